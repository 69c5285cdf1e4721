/*
 * Turns a finished infrared tube scan into a verdict and a picture. Each timer tick polls the
 * globals that the bench's scan thread fills; once the thread has ended with one value per step,
 * the values are copied, analysed, reported through the host and, if the setting asks for it,
 * saved. Painting works from that private copy, so it never reads the shared map. ClearImage has
 * to come before a new scan, because the complete and incomplete marks keep a handled scan from
 * being handled again.
 */
#include "factorytest/tube_chart.h"

#include "boards/families/tube_bench.h"
#include "core/log.h"
#include "core/painted_text.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <cstdlib>

namespace {

const char *const kResultTitle = "测试结果";

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

LightImgWidget::LightImgWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(800, 300);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LightImgWidget::UpdateImg);
}

// Forgets the last scan but leaves the running flag, the step count and the analyse and return
// requests alone; the dialog sets those itself when it starts a scan. Dropping both end marks is
// what lets TakeCompleteScan look at the bench again.
void LightImgWidget::ClearImage()
{
    m_image = QImage();
    m_complete = false;
    m_incomplete = false;
    m_valuesWritten = 0; // each scan's values are saved once
    m_values.clear();
    m_lines.clear();
    m_passed = false;
    update();
}

void LightImgWidget::StartRefreshTimer(int ms)
{
    Pub_LogMessage(LOG_GUI, "LightImgWidget::StartRefreshTimer", 6, "  Start refreshTimer! %d ms, LightDeviceTest", ms);
    m_refreshTimer.start(ms);
}

void LightImgWidget::UpdateImg()
{
    TakeCompleteScan();
    update();
}

// Both requirements are read from the settings at the moment of use, so a slider moved during a
// scan still counts in the verdict. Type 0 takes the receiver limits, any other type the sender
// limits.
int LightImgWidget::AmplitudeRequirement() const
{
    return m_lightType == 0 ? g_nLightRecvMinValue : g_nLightSendMinValue;
}

int LightImgWidget::AngleRequirement() const
{
    return m_lightType == 0 ? g_nLightRecvMinAngle : g_nLightSendMinAngle;
}

void LightImgWidget::TakeCompleteScan()
{
    static const char *fn = "LightImgWidget::UpdateImg";
    if (!m_running || m_complete || m_incomplete)
        return;
    // Whether the scan thread still runs is read before the count: once it has ended, the count
    // is final.
    const bool scanning = IRTubeScanRunning();
    const int have = g_mapIrTubeRotateNumAndValue.size();
    if (have > 0)
        Pub_LogMessage(LOG_GUI, fn, 7, "  g_mapIrTubeRotateNumAndValue.size() == %d", have);
    // An ended thread with 800 values for 1320 steps gets no further, so it is reported now; with
    // the thread still running, 800 values just mean waiting for the next tick.
    if (!scanning && have != m_stepNum) {
        ScanIncomplete(have);
        return;
    }
    // The scan is taken once every step has its value and the scan thread has finished, so the
    // currents and the centre step of its last reports are in.
    if (have != m_stepNum || scanning)
        return;
    // This is a second read of the shared map, so the size is checked again before the indexed
    // loop below relies on it.
    m_values = g_mapIrTubeRotateNumAndValue.values();
    if (int(m_values.size()) != m_stepNum)
        return;
    // Set before the host is called: the file dialog can run an event loop in which the timer
    // ticks again, and this mark makes those nested calls return at once.
    m_complete = true;
    for (int i = 0; i < m_stepNum; ++i)
        Pub_LogMessage(LOG_GUI, fn, 7, "  Value[%d]:%d", i, m_values[size_t(i)]);
    // One analysis per start. If AnalyseTubeScan returns false the result lines stay empty, yet
    // the motor return and the saving below still go ahead.
    if (m_analysePending) {
        m_analysePending = 0;
        m_nPhysicalCenterStep = g_nIrTubeCenterStep.load();
        if (AnalyseTubeScan(m_values, m_centerSampleNum, g_nLightMinValuePercent, AmplitudeRequirement(), &m_analysis))
            SetTestResult();
    }
    if (!m_returnAsked) {
        m_returnAsked = 1;
        if (m_host)
            m_host->DealWithReset();
    }
    // Saving comes last because choosing a file can block; by then the verdict is shown and the
    // motor has been asked to return. The count is recorded before the call, so a declined choice
    // is not asked again.
    if (g_nLightData == 1 && m_valuesWritten != m_stepNum) {
        m_valuesWritten = m_stepNum;
        WriteDataFile();
    }
}

void LightImgWidget::ScanIncomplete(int have)
{
    // The bench stalled or went away part way: nothing more will come, so the chart stops
    // refreshing and the result says why there is no verdict.
    m_incomplete = true;
    m_refreshTimer.stop();
    Pub_LogMessage(LOG_GUI, "LightImgWidget::UpdateImg", 3, "  scan incomplete: %d of %d values", have, m_stepNum);
    // Stored before the host check, so resultLines() gives the reason even without a dialog, for
    // example a text ending in (800/1320).
    m_lines = QStringList{GetLangStr(942) + QStringLiteral(" (%1/%2)").arg(have).arg(m_stepNum)};
    if (!m_host)
        return;
    m_host->ClearResultText();
    m_host->AppendResultText(GUI_GetRedText(m_lines.back()));
}

void LightImgWidget::SetTestResult()
{
    static const char *fn = "LightImgWidget::SetTestResult";
    const TubeAnalysis &a = m_analysis;
    const int testSnd = g_nTubeTestSndElec.load(), stdSnd = g_nTubeStdSndElec.load();
    Pub_LogMessage(LOG_GUI, fn, 6, "  TubeTestSndElec:%d, TubeStdSndElec:%d", testSnd, stdSnd);
    if (m_host) {
        m_host->SetSndCurrentText(0, QString::number(double(TubeCurrentMa(testSnd)), 'g', 6));
        m_host->SetSndCurrentText(1, QString::number(double(TubeCurrentMa(stdSnd)), 'g', 6));
    }
    const double minAngle = std::min(a.leftMinValueAngle, a.rightMinValueAngle);
    const double dps = kTubeDegreesPerStep;
    // Cut to whole degrees: a deviation of 1.9 degrees is reported as 1.
    const int offset = int(std::abs(a.centerValueStep - m_nPhysicalCenterStep) * dps);
    m_passed = TubeTestPasses(a, m_lightType, AngleRequirement(), AmplitudeRequirement());
    m_lines = QStringList{
        QString::fromUtf8(kResultTitle),
        QStringLiteral("实测最大幅度:%1 实测最小可用幅度:%2").arg(a.maxValue).arg(a.threshold),
        QStringLiteral("远方设备标准 最大幅度:%1 mW/sr 最小可用幅度:%2 mW/sr")
            .arg(twoDecimals(TubeRadiantIntensity(a.maxValue)), twoDecimals(TubeRadiantIntensity(a.threshold))),
        QStringLiteral("环境噪声:%1  大于最低值采样点个数:%2").arg(a.noiseValue).arg(a.normalValueSampleNum),
        QStringLiteral("最小可用信号幅度要求:%1 实测最小可用信号幅度:%2").arg(AmplitudeRequirement()).arg(a.threshold),
        QStringLiteral("物理中心与实测波形中心偏差:%1度").arg(offset),
        QStringLiteral("可用角度要求:%1度 实测最小可用角度:%2度 实测总可用角度:%3度")
            .arg(twoDecimals(AngleRequirement()), twoDecimals(minAngle),
                 twoDecimals(a.leftMinValueAngle + a.rightMinValueAngle)),
        m_passed ? QStringLiteral("测试通过") : QStringLiteral("测试不通过"),
    };
    if (!m_host)
        return;
    m_host->ClearResultText();
    // The first seven of the eight lines go out as they are. The verdict follows separately so
    // that it alone is coloured, while m_lines keeps it as plain text.
    for (int i = 0; i + 1 < m_lines.size(); ++i)
        m_host->AppendResultText(m_lines[i]);
    m_host->AppendResultText(m_passed ? GUI_GetGreenText(m_lines.back()) : GUI_GetRedText(m_lines.back()));
}

void LightImgWidget::WriteDataFile()
{
    static const char *fn = "LightTestDataLog";
    const QString path = m_host ? m_host->ChooseDataFile() : QString();
    if (path.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  no data file chosen, %d values not saved", int(m_values.size()));
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "  open (%s) failed", qPrintable(path));
        return;
    }
    QByteArray text;
    for (int v : m_values)
        text += QByteArray::number(v) + ' ';
    // The flush belongs to the check because QFile buffers: a full disk may show only when the
    // buffer is written out.
    if (f.write(text) != text.size() || !f.flush())
        Pub_LogMessage(LOG_GUI, fn, 3, "  write (%s) failed", qPrintable(path));
    else
        Pub_LogMessage(LOG_GUI, fn, 6, "  %d values saved to (%s)", int(m_values.size()), qPrintable(path));
}

// Row of a value, counted down from the top: at a full scale of 5000, 5000 gives 0, 2500 gives 125
// and 0 gives 250, just under the last row. The product is formed in 64 bits so that large
// readings do not overflow. Values above full scale give negative rows, which the painter clips.
int LightImgWidget::levelY(int value) const
{
    return kImageHeight - int(qint64(kImageHeight) * value / m_fullScale);
}

void LightImgWidget::paintEvent(QPaintEvent *)
{
    // At least one step, so that the division holds. 1320 steps give about 0.45 pixels each, which
    // puts step 660 at x 300.
    const int steps = m_stepNum > 0 ? m_stepNum : 1;
    const float pps = float(kImageWidth) / float(steps);
    m_image = QImage(kImageWidth, kImageHeight, QImage::Format_RGB32);
    if (m_image.isNull()) {
        Pub_LogMessage(LOG_GUI, "LightImgWidget::paintEvent", 3, "  new m_Image error!!");
        return;
    }
    m_image.fill(m_lightType == 1 ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80));
    if (m_running && m_complete) {
        // This painter lives only in this block, so it has ended before the image is drawn onto
        // the widget.
        QPainter ip(&m_image);
        QPolygonF curve;
        for (int i = 0; i < int(m_values.size()); ++i)
            curve << QPointF(i * pps, levelY(m_values[size_t(i)]));
        ip.setPen(QPen(m_lightType == 1 ? QColor(Qt::darkMagenta) : QColor(Qt::yellow)));
        ip.drawPolyline(curve);
        const auto vertical = [&](int step, const QColor &c) {
            ip.setPen(QPen(c, 1, Qt::SolidLine));
            const float x = step * pps;
            ip.drawLine(QPointF(x, 0), QPointF(x, kImageHeight - 1));
        };
        vertical(m_analysis.centerValueStep, Qt::red);
        vertical(m_analysis.leftMinValueStep, Qt::blue);
        vertical(m_analysis.rightMinValueStep, Qt::blue);
        const auto level = [&](int value, const QColor &c) {
            ip.setPen(QPen(c, 1, Qt::DotLine));
            ip.drawLine(0, levelY(value), 629, levelY(value));
        };
        level(m_analysis.noiseValue, Qt::red);
        level(m_analysis.maxValue, Qt::red);
        level(m_analysis.threshold, Qt::green);
    }
    QPainter p(this);
    DrawAxis(p);
    DrawImage(p);
}

void LightImgWidget::DrawAxis(QPainter &p)
{
    const int steps = m_stepNum > 0 ? m_stepNum : 1;
    const float pps = float(kImageWidth) / float(steps);
    const int bottom = kImageHeight - 1, right = kImageLeft + kImageWidth - 1;
    // Pixels per 500 units: 250 * 500 / 5000 = 25, with eleven labels from 0 to 5000.
    const int pitch = kImageHeight * 500 / m_fullScale;
    // The value labels have 30 pixels left of the plot: a small font keeps "5000" whole.
    QFont small = p.font();
    small.setPixelSize(10);
    p.setFont(small);
    for (int i = 0; i <= m_fullScale / 500; ++i) {
        const int y = bottom - i * pitch;
        p.setPen(Qt::black);
        slate::drawBoxedText(p, QRect(0, y, 30, pitch), Qt::AlignLeft | Qt::AlignTop, QString::number(i * 500));
        slate::drawBoxedText(p, QRect(right, y, 90, pitch), Qt::AlignLeft | Qt::AlignTop,
                             twoDecimals(TubeRadiantIntensity(i * 500)));
        p.setPen(Qt::red);
        slate::drawBoxedText(p, QRect(right + 60, 0, 60, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("mW/sr"));
        p.setPen(Qt::green);
        p.drawLine(15, y, 30, y);
        p.drawLine(right, y, right + 15, y);
    }
    p.setFont(font());
    p.setPen(Qt::black);
    if (m_running && m_complete) {
        // These are columns of the plot, which starts 30 pixels into the widget. The centre and
        // right labels add that offset; the left label is centred on the bare column, which keeps
        // it to the left of its line.
        const int leftX = int(m_analysis.leftMinValueStep * pps);
        const int centreX = int(m_analysis.centerValueStep * pps);
        const int rightX = int(m_analysis.rightMinValueStep * pps);
        slate::drawBoxedText(p, QRect(leftX - 30, bottom, 60, 40), Qt::AlignCenter,
                             QStringLiteral("-") + twoDecimals(m_analysis.leftMinValueAngle));
        slate::drawBoxedText(p, QRect(centreX + 30, bottom, 30, 40), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("0"));
        slate::drawBoxedText(p, QRect(rightX + 30, bottom, 60, 40), Qt::AlignLeft | Qt::AlignVCenter,
                             twoDecimals(m_analysis.rightMinValueAngle));
        // The triangle's tip marks the physical centre, so its distance from the red centre line
        // shows the deviation given in the result.
        const float x = m_nPhysicalCenterStep * pps;
        const QPointF tri[3] = {{x + 30, double(bottom)}, {x + 20, bottom + 20.0}, {x + 40, bottom + 20.0}};
        p.setPen(Qt::red);
        p.setBrush(Qt::red);
        p.drawPolygon(tri, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
    }
    // The axis ends are half the swept angle either way, in whole degrees: a sweep of 181 degrees
    // prints -90 and 90.
    const int half = int(kTubeDegreesPerStep * m_stepNum) / 2;
    slate::drawBoxedText(p, QRect(30, bottom, 60, 40), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("-%1").arg(half));
    slate::drawBoxedText(p, QRect(585, bottom, 60, 40), Qt::AlignLeft | Qt::AlignVCenter, QString::number(half));
}

void LightImgWidget::DrawImage(QPainter &p)
{
    p.drawImage(kImageLeft, 0, m_image);
}

void LightImgWidget::mousePressEvent(QMouseEvent *event)
{
    Pub_LogMessage(LOG_GUI, "LightImgWidget::mousePressEvent", 6, "  mousePress, startX:%d", int(std::lround(event->localPos().x())));
    QWidget::mousePressEvent(event);
}

void LightImgWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

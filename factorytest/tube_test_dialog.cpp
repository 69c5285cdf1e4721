/*
 * Runs the tube test from the operator's side: it sets the bench mode, checks the typed scan
 * parameters, starts the scan, hands the chart its settings and shows what the chart sends back
 * through the host calls. DealWithStart leads to StartTest, then to the chart's polling and, once
 * the scan is complete, to DealWithReset, whose progress timer follows the motor back. Each limit
 * lives in a global setting, a slider and a text field, kept in step by the slider slots. Closing
 * the window stops the bench and the chart.
 */
#include "factorytest/tube_test_dialog.h"

#include "boards/families/tube_bench.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <cstring>

namespace slate::factorytest {

// One set of hooks shared by the whole process and built on first use. Each may be empty: a set
// saveFileName takes the place of the file dialog, and a set windowClosed is called when the test
// window closes.
TubeTestLinks &tubeTestLinks()
{
    static TubeTestLinks links;
    return links;
}

} // namespace slate::factorytest

using slate::factorytest::tubeTestLinks;

namespace {

const char *const kFn = "InfraredLightTest";

// The text of a text number with a follow-on text number (a label and " failed", for example).
QString tubeTextPair(int first, int second)
{
    return GetLangStr(first) + GetLangStr(second);
}

// Leaves *out untouched when the text is not a decimal number within int range, so the caller
// keeps its earlier value.
bool parseInt(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

InfraredLightTest::InfraredLightTest(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowTitle(GetLangStr(609));
    lbLightType->setText(GetLangStr(659));
    cbLightType->addItem(GetLangStr(560)); // receiver tube
    cbLightType->addItem(GetLangStr(554)); // sender tube
    lbScanCircle->setText(GetLangStr(607));
    lbRotate->setText(GetLangStr(608));
    lbSampleCircle->setText(GetLangStr(614));
    pbReset->setText(GetLangStr(610));
    pbStart->setText(GetLangStr(542));
    pbStepForward->setText(GetLangStr(612));
    pbStepBackward->setText(GetLangStr(613));
    pbStop->setText(GetLangStr(548));
    pbSave->setText(GetLangStr(478));
    pbClose->setText(GetLangStr(10));

    // Digits with at least one non-zero among them: 007 passes, 000 does not. The rotation field
    // gets no such validator here, and StartTest accepts a negative count in it.
    const QRegularExpression positive(QStringLiteral("^[0-9]*[1-9][0-9]*$"));
    leScanCircle->setValidator(new QRegularExpressionValidator(positive, leScanCircle));
    leSampleCircle->setValidator(new QRegularExpressionValidator(positive, leSampleCircle));

    m_status = new QLabel(statusBar);
    m_status->setMinimumHeight(30);
    statusBar->addWidget(m_status, 1);
    m_progress = new QProgressBar(statusBar);
    statusBar->addPermanentWidget(m_progress);
    m_progress->hide();

    pbStart->setEnabled(false);
    pbSave->setEnabled(false);
    // The sliders are filled before their slots are connected below, so loading the settings
    // cannot write values clamped by a slider back into them. The receiver limits match the first
    // entry of the type list.
    hsMinValuePercent->setValue(g_nLightMinValuePercent);
    leMinValuePercent->setText(QString::number(g_nLightMinValuePercent));
    hsMinAngleNeed->setValue(g_nLightRecvMinAngle);
    leMinAngleNeed->setText(QString::number(g_nLightRecvMinAngle));
    hsMinValueNeed->setValue(g_nLightRecvMinValue);
    leMinValueNeed->setText(QString::number(g_nLightRecvMinValue));

    lightImg->SetHost(this);
    m_startTimer.setSingleShot(true);

    connect(pbReset, &QPushButton::clicked, this, &InfraredLightTest::DealWithReset);
    connect(pbStart, &QPushButton::clicked, this, &InfraredLightTest::DealWithStart);
    connect(pbStepForward, &QPushButton::clicked, this, &InfraredLightTest::DealWithStepForward);
    connect(pbStepBackward, &QPushButton::clicked, this, &InfraredLightTest::DealWithStepBackward);
    connect(pbStop, &QPushButton::clicked, this, &InfraredLightTest::DealWithStop);
    connect(pbSave, &QPushButton::clicked, this, &InfraredLightTest::DealWithSave);
    connect(pbClose, &QPushButton::clicked, this, &QDialog::close);
    connect(pbSet, &QPushButton::clicked, this, &InfraredLightTest::DealWithSet);
    connect(cbLightType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InfraredLightTest::DealWithSelectLightType);
    connect(hsMinValuePercent, &QSlider::valueChanged, this, &InfraredLightTest::SetMinValuePercentLineEditValue);
    connect(hsMinAngleNeed, &QSlider::valueChanged, this, &InfraredLightTest::SetMinAngelNeedLineEditValue);
    connect(hsMinValueNeed, &QSlider::valueChanged, this, &InfraredLightTest::SetMinValueNeedLineEditValue);
    connect(leMinValuePercent, &QLineEdit::editingFinished, this,
            &InfraredLightTest::SlotMinValuePercentEditingFinished);
    connect(leMinAngleNeed, &QLineEdit::editingFinished, this, &InfraredLightTest::SlotMinAngelNeedEditingFinished);
    connect(leMinValueNeed, &QLineEdit::editingFinished, this, &InfraredLightTest::SlotMinValueNeedEditingFinished);
    connect(&m_startTimer, &QTimer::timeout, this, &InfraredLightTest::StartTest);
    connect(&m_progressTimer, &QTimer::timeout, this, &InfraredLightTest::UpdateProgress);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - rect().center());
    }
}

void InfraredLightTest::ShowRed(const QString &text)
{
    m_status->setText(GUI_GetRedText(text));
}

void InfraredLightTest::ShowGreen(const QString &text)
{
    m_status->setText(GUI_GetGreenText(text));
}

// Hands out the setting itself rather than a copy, so the slider slots write through it. Which
// setting that is depends on m_lightType, as with AmplitudeLimit, so the type must be up to date
// before either is called.
int &InfraredLightTest::AngleLimit()
{
    return m_lightType == 0 ? g_nLightRecvMinAngle : g_nLightSendMinAngle;
}

int &InfraredLightTest::AmplitudeLimit()
{
    return m_lightType == 0 ? g_nLightRecvMinValue : g_nLightSendMinValue;
}

void InfraredLightTest::DealWithSet()
{
    const int index = cbLightType->currentIndex();
    // Entries 0 and 2 give mode 0; everything else gives mode 1, including -1 when nothing is
    // selected.
    const int mode = index != 0 && index != 2 ? 1 : 0;
    if (IRTubeDevTestSwitchMode_Start(mode) != 0) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "  IRTubeDevTestSwitchMode_Start(%d) Failed", mode);
        ShowRed(QStringLiteral("设置模式失败"));
        return;
    }
    Pub_LogMessage(LOG_GUI, kFn, 6, "  IRTubeDevTestSwitchMode_Start(%d) OK", mode);
    ShowGreen(QStringLiteral("设置模式成功"));
    pbStart->setEnabled(true);
}

void InfraredLightTest::DealWithStart()
{
    pbSave->setEnabled(true);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  start startTimer, LightDeviceTest");
    // StartTest runs from the event loop a millisecond later, after this handler has returned.
    // Clearing the status line here therefore cannot wipe out a refusal that StartTest writes.
    m_startTimer.start(1);
    m_status->clear();
}

void InfraredLightTest::StartTest()
{
    // Every refusal ends the same way: Start is usable again and Save, which DealWithStart had
    // enabled, is withdrawn. An empty text leaves the status line alone; that is the case for a
    // field that fails to parse, which is only logged.
    const auto refuse = [this](const QString &red) {
        if (!red.isEmpty())
            ShowRed(red);
        pbStart->setEnabled(true);
        pbSave->setEnabled(false);
    };
    const struct
    {
        QLineEdit *field;
        int label;
    } required[] = {{leScanCircle, 607}, {leRotate, 608}, {leSampleCircle, 614}};
    for (const auto &r : required)
        if (r.field->text().isEmpty())
            return refuse(tubeTextPair(r.label, 599));
    const struct
    {
        QLineEdit *field;
        int *out;
        const char *log;
    } numbers[] = {{leScanCircle, &m_scanCircle, "  leScanCircle: %s to Int Error"},
                   {leRotate, &m_stepNum, "  leRotate: %s to Int Error"},
                   {leSampleCircle, &m_sampleCircle, "  leSampleCircle: %s to Int Error"},
                   {leCenterSampleNum, &m_centerSampleNum, "  leCenterSampleNum: %s to Int Error"}};
    // The numbers go straight into the members, so a failure at the third field leaves the first
    // two already changed although no scan starts. An empty centre sample field is caught here, as
    // it is not among the required ones above.
    for (const auto &n : numbers)
        if (!parseInt(n.field->text(), n.out)) {
            Pub_LogMessage(LOG_GUI, kFn, 3, n.log, qPrintable(n.field->text()));
            return refuse(QString());
        }
    // The chart's angle table covers 1320 steps: a longer scan (or none) is refused.
    const int magnitude = m_stepNum < 0 ? -m_stepNum : m_stepNum;
    // Only the size is limited, while the sign keeps the direction: -1320 and 1320 pass, 0 and
    // 1321 do not.
    if (magnitude < 1 || magnitude > kTubeTableSteps) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "  StepNum:%d out of 1..%d", m_stepNum, kTubeTableSteps);
        return refuse(tubeTextPair(608, 1320));
    }
    m_lightType = cbLightType->currentIndex();
    Pub_LogMessage(LOG_GUI, kFn, 6, "  ScanCircle:%d, StepNum:%d, sampleCircle:%d, LightType:%d, centerSampleNum:%d",
                   m_scanCircle, m_stepNum, m_sampleCircle, m_lightType, m_centerSampleNum);
    // The chart is left alone until the bench has accepted the start, so a failed start keeps the
    // previous curve and result.
    const int r =
        IRTubeDevTest_Start(m_scanCircle, m_stepNum, m_sampleCircle, &m_sndGain, &m_rcvGain, &m_stdSndGain, &m_stdRcvGain);
    if (r != 0) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "  call ComInterface IRTubeDevTest_Start failed, nRet :%d", r);
        return refuse(GetLangStr(547));
    }
    Pub_LogMessage(LOG_GUI, kFn, 6, "   IRTubeDevTest_Start OK, SndGain:%f, RcvGain:%f, StdSndGain:%f, StdRcvGain:%f",
                   double(m_sndGain), double(m_rcvGain), double(m_stdSndGain), double(m_stdRcvGain));
    leRcvGain->setText(QString::number(double(m_rcvGain), 'g', 6));
    leSndGain->setText(QString::number(double(m_sndGain), 'g', 6));
    leStdRcvGain->setText(QString::number(double(m_stdRcvGain), 'g', 6));
    leStdSndGain->setText(QString::number(double(m_stdSndGain), 'g', 6));
    lightImg->SetLightType(m_lightType);
    lightImg->SetCenterSampleNum(m_centerSampleNum);
    // The chart's timer cannot tick before this slot returns, so it never sees these settings half
    // made. Clearing drops the end marks of the previous scan, and the two flags request one motor
    // return and one analysis. The step count is passed without its sign because the chart
    // compares it with the number of values.
    lightImg->ClearImage();
    teResult->clear();
    lightImg->SetStepNum(magnitude);
    lightImg->SetReturnFlag(0);
    lightImg->SetAnalyseFlag(1);
    lightImg->SetRunning(1);
    lightImg->SetNoiseValue(0);
    lightImg->StartRefreshTimer(100);
}

bool InfraredLightTest::ParseRotate(int *steps, int buttonText)
{
    if (parseInt(leRotate->text(), steps))
        return true;
    Pub_LogMessage(LOG_GUI, kFn, 3, "  leRotate: %s to Int Error", qPrintable(leRotate->text()));
    ShowRed(tubeTextPair(buttonText, 611));
    return false;
}

// Serves both the Reset button and the chart, which calls it once after a complete scan. The
// movement is the negated rotation field, so a scan of 1320 steps is undone with -1320 and one of
// -1320 with 1320. The field is read afresh, so editing it after the scan changes the way back.
void InfraredLightTest::DealWithReset()
{
    int steps = 0;
    if (!ParseRotate(&steps, 610))
        return;
    m_lastMovement = -steps;
    Pub_LogMessage(LOG_GUI, kFn, 6, "  call Com Interface: IRTubeTestMotor_Reset(%d)", m_lastMovement);
    const int r = IRTubeTestMotor_Reset(m_lastMovement);
    if (r != 0) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "   IRTubeTestMotor_Reset Error, nRet:%d", r);
        ShowRed(tubeTextPair(610, 611));
        return;
    }
    pbStart->setEnabled(true);
    Pub_LogMessage(LOG_GUI, kFn, 6, "   IRTubeTestMotor_Reset OK");
    // The return takes a while: its progress is shown until the bench reports the whole way.
    m_progress->setRange(0, m_lastMovement < 0 ? -m_lastMovement : m_lastMovement);
    m_progress->setValue(0);
    m_progress->show();
    m_progressTimer.start(100);
}

void InfraredLightTest::UpdateProgress()
{
    const int position = g_ulIrTubeResetCurRotateNum.load();
    Pub_LogMessage(LOG_GUI, kFn, 7, "  g_ulIrTubeResetCurRotateNum==%d", position);
    m_progress->setValue(position);
    const int target = m_lastMovement < 0 ? -m_lastMovement : m_lastMovement;
    // The position is compared first, so a motor thread that has already ended at the target still
    // counts as success. With a target of 1320, position 1320 shows the green message, while 700
    // with no worker left only hides the bar.
    if (position == target) {
        m_progressTimer.stop();
        m_progress->hide();
        ShowGreen(tubeTextPair(610, 591));
    } else if (IRTubeWorkersRunning() == 0) {
        // The motor thread ended short of the target (a silent bench or a stop).
        m_progressTimer.stop();
        m_progress->hide();
    }
}

void InfraredLightTest::StepMotorBy(int forwardSign, int stepButtonText)
{
    int steps = 0;
    if (!ParseRotate(&steps, stepButtonText))
        return;
    // The rotation field supplies the sense, not the distance: a press moves 10 steps. With 1320
    // in the field, forward is 10 and backward -10; with -1320 they are -10 and 10. A 0 counts
    // like a negative number.
    const int along = steps >= 1 ? 10 : -10;
    IRTubeTestMotor_Reset(forwardSign * along);
}

void InfraredLightTest::DealWithStepForward()
{
    StepMotorBy(1, 612);
}

void InfraredLightTest::DealWithStepBackward()
{
    StepMotorBy(-1, 613);
}

void InfraredLightTest::DealWithStop()
{
    const int r = IRTubeDevTest_Stop();
    m_progress->hide();
    m_progressTimer.stop();
    if (r == 0) {
        Pub_LogMessage(LOG_GUI, kFn, 6, "   Stop light Device test OK");
        // Turning the flag off also keeps the chart from reporting the cut short scan as
        // incomplete on its next tick. If the stop fails, the chart goes on polling.
        lightImg->SetRunning(0);
        lightImg->update();
    } else {
        Pub_LogMessage(LOG_GUI, kFn, 3, "   call Com Interface: IRTubeDevTest_Stop Error, nRet:%d", r);
    }
}

void InfraredLightTest::DealWithSelectLightType(int index)
{
    // Set first, because both limit accessors choose by it. The slider signals are blocked while
    // the limits of the new type are loaded: a limit outside a slider's range would otherwise be
    // clamped and the clamped value written back to the setting.
    m_lightType = index;
    hsMinAngleNeed->blockSignals(true);
    hsMinAngleNeed->setValue(AngleLimit());
    hsMinAngleNeed->blockSignals(false);
    leMinAngleNeed->setText(QString::number(AngleLimit()));
    leMinValueNeed->setText(QString::number(AmplitudeLimit()));
    hsMinValueNeed->blockSignals(true);
    hsMinValueNeed->setValue(AmplitudeLimit());
    hsMinValueNeed->blockSignals(false);
    lightImg->SetLightType(index);
    lightImg->update();
}

void InfraredLightTest::SetMinValuePercentLineEditValue(int v)
{
    // One percentage serves both light types. The chart reads it when it takes the scan, so a
    // change made while the scan runs still applies.
    g_nLightMinValuePercent = v;
    leMinValuePercent->setText(QString::number(v));
}

void InfraredLightTest::SetMinAngelNeedLineEditValue(int v)
{
    AngleLimit() = v;
    leMinAngleNeed->setText(QString::number(v));
}

void InfraredLightTest::SetMinValueNeedLineEditValue(int v)
{
    AmplitudeLimit() = v;
    leMinValueNeed->setText(QString::number(v));
}

namespace {

// A limit field's text onto its slider: not a number counts as 0, the slider clamps to its range
// and its value-changed slot writes the limit; the field then shows what the slider took.
void fieldToSlider(QLineEdit *field, QSlider *slider)
{
    int v = 0;
    if (!parseInt(field->text(), &v))
        v = 0;
    slider->setValue(v);
    // Needed even though the slider's slot also writes the field: a slider that already stands at
    // the resulting value sends no signal, and the rejected text would stay visible.
    field->setText(QString::number(slider->value()));
}

} // namespace

void InfraredLightTest::SlotMinValuePercentEditingFinished()
{
    fieldToSlider(leMinValuePercent, hsMinValuePercent);
}

void InfraredLightTest::SlotMinAngelNeedEditingFinished()
{
    fieldToSlider(leMinAngleNeed, hsMinAngleNeed);
}

void InfraredLightTest::SlotMinValueNeedEditingFinished()
{
    fieldToSlider(leMinValueNeed, hsMinValueNeed);
}

void InfraredLightTest::SetSndCurrentText(int field, const QString &text)
{
    (field == 0 ? leTestSndCurrent : leStdSndCurrent)->setText(text);
}

void InfraredLightTest::ClearResultText()
{
    teResult->clear();
}

void InfraredLightTest::AppendResultText(const QString &text)
{
    teResult->append(text);
}

namespace {

QString askSaveName(QWidget *parent, const QString &folder, const QString &filter)
{
    if (tubeTestLinks().saveFileName)
        return tubeTestLinks().saveFileName(parent, folder, filter);
    return QFileDialog::getSaveFileName(parent, QString(), folder, filter);
}

} // namespace

// The chart calls this from within its refresh, after the verdict. Without a configuration folder
// no name is suggested, and an empty answer makes the chart leave the values unsaved.
QString InfraredLightTest::ChooseDataFile()
{
    const QString folder = QString::fromUtf8(g_szConfigPath);
    const QString suggested = folder.isEmpty() ? QString() : folder + QStringLiteral("/lighttestdata.txt");
    return askSaveName(this, suggested, QStringLiteral("TXT (*.txt)"));
}

void InfraredLightTest::DealWithSave()
{
    // The status line is cleared before the picture is taken, so an old message does not get into
    // it, and the picture is taken before the file dialog opens, so it shows the window as it was
    // at the press.
    m_status->clear();
    // The whole dialog, whatever its size: every field, the chart, the result and the status line.
    const QPixmap picture = grab();
    const QString name = askSaveName(this, QString::fromUtf8(g_gui_szLightImgPath), QStringLiteral("PNG (*.png);;BMP (*.bmp)"));
    if (name.isEmpty())
        return;
    m_lastImageName = name;
    Pub_LogMessage(LOG_GUI, kFn, 6, "  g_gui_szMultiImgName == %s", qPrintable(name));
    if (!picture.save(name)) {
        ShowRed(GetLangStr(590) + name + GetLangStr(546));
        Pub_LogMessage(LOG_GUI, kFn, 3, "   Save Image to %s error", qPrintable(name));
        return;
    }
    // For /data/p.png the slash is at 5 and the folder is /data. Without a slash the index is -1
    // and left() returns the whole name, which is why the check below also wants an index of at
    // least 0.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = name.left(slash).toUtf8();
    // A folder too long for the setting keeps the previous one.
    if (slash >= 0 && folder.size() < int(sizeof g_gui_szLightImgPath)) {
        // The size is counted in UTF-8 bytes, where a Chinese character usually takes three, and
        // is strictly below the array size, which leaves room for the closing zero.
        std::memcpy(g_gui_szLightImgPath, folder.constData(), size_t(folder.size()));
        g_gui_szLightImgPath[folder.size()] = 0;
    }
    Pub_LogMessage(LOG_GUI, kFn, 6, "  nIndex: %d", slash);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  g_gui_szLightImgPath: %s", g_gui_szLightImgPath);
    Pub_LogMessage(LOG_GUI, kFn, 6, "   Save Image to %s ok", qPrintable(name));
    ShowGreen(GetLangStr(590) + name + GetLangStr(591));
}

void InfraredLightTest::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through close() so that closeEvent stops the bench, where QDialog's own handling
    // would call reject(). Other keys are ignored, so Enter does not press a default button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore();
}

void InfraredLightTest::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (tubeTestLinks().windowClosed)
        tubeTestLinks().windowClosed();
    m_progressTimer.stop();
    const int r = IRTubeDevTest_Stop();
    if (r == 0)
        Pub_LogMessage(LOG_GUI, kFn, 6, "   Stop light Device test OK");
    else
        Pub_LogMessage(LOG_GUI, kFn, 3, "   call Com Interface: IRTubeDevTest_Stop Error, nRet:%d", r);
    // Turned off whether or not the stop succeeded, unlike in DealWithStop, so a chart that still
    // ticks takes no scan and opens no file dialog once the window is closed.
    lightImg->SetRunning(0);
    // Scanning for boards resumes after the bench has been told to stop, and only when
    // g_nNeedConnect is 1.
    if (g_nNeedConnect == 1) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
}

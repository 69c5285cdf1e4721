/*
 * Draws the levels of a multi-IR frame as curves and bars, with scale and numbers, and lets the
 * user save the picture. Each timer tick asks for a repaint; paintEvent then calls renderImages,
 * which copies the levels, has them judged, fixes the view size, draws the images and composes
 * them into m_SaveImage, the picture both shown and written to file. Nothing is rendered or saved
 * unless the run flag is 1. A double click switches between all receivers in two rows and one
 * receiver in detail, using the same column layout as the drawing.
 */
#include "factorytest/multiir_imgwidget.h"

#include "boards/families/multiir_leveltest.h"
#include "core/log.h"
#include "core/painted_text.h"
#include "core/settings/cfgvars.h"
#include "factorytest/multiir_state.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace slate::factorytest;

namespace {

// DrawAxis and mouseDoubleClickEvent hold the matching rows (199, 251, 449) as plain numbers, and
// fixViewSize the heights 250 and 500, so all of them must change together.
constexpr int kImgHeight = 200;

// Receivers 0 .. R/2 - 1 form the first half, R/2 .. R - 1 the second.
int halfOf(int r)
{
    // With an odd count the second half is the larger: 5 receivers split into 0..1 and 2..4.
    return r / 2;
}

int sendersOf(const MultiIRInfo &m, int first, int end)
{
    // The normal view gives each sender one pixel column, so this sum is also the width of a row
    // in pixels.
    int n = 0;
    for (int j = first; j < end; ++j)
        n += multiIRSendCount(m, j);
    return n;
}

// A number written downwards, one digit per line, in the box.
void drawVerticalNumber(QPainter &p, int x, int y, int lineHeight, int n)
{
    // The digits are centred on x: 123 at line height 12 puts its boxes at y, y + 12 and y + 24.
    const QString digits = QString::number(n);
    for (int i = 0; i < digits.size(); ++i)
        slate::drawBoxedText(p, QRect(x - 5, y + i * lineHeight, 10, lineHeight), Qt::AlignCenter, QString(digits[i]));
}

} // namespace

MultiIRImgWidget::MultiIRImgWidget(QWidget *parent) : QWidget(parent)
{
    if (const QScreen *s = QGuiApplication::primaryScreen())
        m_screen = s->geometry().size();
    connect(&refreshTimer, &QTimer::timeout, this, &MultiIRImgWidget::UpdateImg);
}

MultiIRImgWidget::~MultiIRImgWidget() = default;

void MultiIRImgWidget::SetViewMode(int mode)
{
    // Takes effect at the next fixViewSize. Mode 0 alone does not give the detail view; a valid
    // selected receiver is needed too.
    m_nViewMode = mode;
}

void MultiIRImgWidget::SetSN(const QString &sn)
{
    m_strSN = sn;
    Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::SetSN", 6, "  SN == %s", qPrintable(sn));
}

void MultiIRImgWidget::StartRefreshTimer(int ms)
{
    Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::StartRefreshTimer", 6, "start refreshTimer! %d ms", ms);
    refreshTimer.start(ms);
}

void MultiIRImgWidget::StopRefreshTimer()
{
    if (!refreshTimer.isActive())
        return;
    Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::StopRefreshTimer", 6, "stop refreshTimer!!");
    refreshTimer.stop();
}

void MultiIRImgWidget::ClearImage()
{
    // m_SaveImage is kept, so the last composed picture can still be written.
    m_AnsysImage = QImage();
    m_SecondImage = QImage();
}

void MultiIRImgWidget::UpdateImg()
{
    update();
}

QString MultiIRImgWidget::GetRecvInfo() const
{
    return multiIRRecvInfo(g_stCurMultiIRInfo, m_nSelRecv);
}

int MultiIRImgWidget::levelY(int level) const
{
    // Higher levels lie further up: with a maximum of 4096, level 1024 gives 200 - 50 = 150. Level
    // 0 gives 200, just under the last row, and levels above the maximum go negative; Canvas clips
    // both. renderImages keeps m_maxLevel at 1 or more, so the division holds.
    return kImgHeight - level * kImgHeight / m_maxLevel;
}

QSize MultiIRImgWidget::fixViewSize()
{
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const int r = multiIRRecvCount(m);
    // Every condition must hold, or both rows are shown even in mode 0. The sender count above 0
    // also protects the divisions by it here and in drawReceivers.
    m_detail = m_nViewMode == 0 && m_nSelRecv >= 0 && m_nSelRecv < r && multiIRSendCount(m, m_nSelRecv) > 0;
    if (!m_detail) {
        // Both rows are as wide as the wider half, so no receiver is cut off.
        const int w = std::max(1, std::max(sendersOf(m, 0, halfOf(r)), sendersOf(m, halfOf(r), r)));
        m_ImgSize = m_SecondImgSize = QSize(w, kImgHeight);
        // Two bands of 250: 200 rows of image and 50 for the numbers below it.
        setFixedSize(w + kMargins, 500);
        return QSize(w + kMargins, 500);
    }
    const int n = multiIRSendCount(m, m_nSelRecv);
    // The width is a whole multiple of the sender count, so all senders get equally wide columns.
    // With 1870 pixels left after the margins and 64 senders, each gets 29 and the image is 1856
    // wide. With more senders than pixels each gets 1, and the widget grows past the screen.
    m_ImgSize = QSize(std::max(1, (m_screen.width() - kMargins) / n) * n, kImgHeight);
    setFixedSize(std::max(m_screen.width(), m_ImgSize.width() + kMargins), 250);
    // Size of the composed picture, which may be narrower than the widget fixed above.
    return QSize(m_ImgSize.width() + kMargins, 250);
}

void MultiIRImgWidget::SetRunFlag(int run)
{
    m_nRunFlag = run;
    // A running image takes the size of its view at once, so it is laid out and painted.
    if (run == 1)
        fixViewSize();
}

// Does the whole work of one repaint, including the messages to the host and the update of the
// error lists. Returns false when not running or when an image cannot be allocated; the caller
// then must not paint m_SaveImage.
bool MultiIRImgWidget::renderImages()
{
    static const char *fn = "MultiIRImgWidget::paintEvent";
    if (m_nRunFlag != 1)
        return false;
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const int r = multiIRRecvCount(m);
    m_params.eightBit = g_nMultiIR8BitData == 1;
    // At least 1, because levelY, the deviation bars and the axis divide by it.
    m_maxLevel = std::max(1, g_nMultiIRMaxLevel);
    m_nScaleStep = m_params.eightBit ? 50 : 500;

    // One read of every level of the model, then the judgement over that copy.
    m_levels.shape(m);
    // k counts from 0 within a receiver, while the level test takes sender ids, hence the added
    // start id. The arrays must already be shaped, as set() writes without a range check.
    for (int j = 0; j < r; ++j) {
        const int n = multiIRSendCount(m, j);
        for (int k = 0; k < n; ++k)
            m_levels.set(j, k, MultiIRTest_CurValue(j, m.nStartID[j] + k), MultiIRTest_BaseValue(j, m.nStartID[j] + k));
    }
    // The flags are laid out like m_levels, so drawing reads them with the same j and k; neither
    // may be reshaped before the drawing is done.
    analyseMultiIR(m, m_levels, m_params, &m_result);
    m_nHighWaveNum = m_result.highWaveNum;
    if (m_host) {
        m_host->SetHighWaveCountText(QString::number(m_nHighWaveNum));
        m_host->SetWaveHighMsg(multiIRWaveHighText(m_result));
        // Sent only when a differing pair was found; otherwise no call is made, unlike the wave
        // text, which is also sent when empty.
        if (m_result.adjacentFirst >= 0)
            m_host->SetAdjacentDiffMsg(multiIRAdjacentText(m_result));
    }

    // Must come before the images are created, since it decides m_detail and sets both image
    // sizes.
    const QSize saveSize = fixViewSize();
    const bool detail = m_detail;
    if (!detail) {
        m_SecondImage = QImage(m_SecondImgSize, QImage::Format_RGB32);
        if (m_SecondImage.isNull()) {
            Pub_LogMessage(LOG_GUI, fn, 3, "new m_SecondImage Error!!");
            return false;
        }
    }
    m_AnsysImage = QImage(m_ImgSize, QImage::Format_RGB32);
    if (m_AnsysImage.isNull()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "new m_AnsysImage Error!!");
        return false;
    }
    m_SaveImage = QImage(saveSize, QImage::Format_RGB32);
    if (m_SaveImage.isNull()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "new m_SaveImage Error!!");
        return false;
    }
    // A new QImage has undefined pixels, and the drawing below does not cover the margins.
    m_SaveImage.fill(QColor(Qt::lightGray));

    if (m_result.refreshWanted) {
        if (detail)
            Pub_LogMessage(LOG_GUI, fn, 7,
                           "  Call IRMULTDeviceTest_Refresh to update Basic Value, Total ErrLight Num (%d), DetailView",
                           m_result.errLightTotal);
        else
            Pub_LogMessage(LOG_GUI, fn, 7,
                           "  Call IRMULTDeviceTest_Refresh to update Basic Value, Total ErrLight Num (%d), NormalView",
                           m_result.errLightTotal);
        // The judgement is already made, so this repaint still shows the old references. No
        // refresh is requested while g_nSendImgShowing is 1.
        if (g_nSendImgShowing != 1)
            IRMULTDeviceTest_Refresh();
    }

    if (detail) {
        drawReceivers(m_AnsysImage, m_nSelRecv, m_nSelRecv + 1, true);
    } else {
        drawReceivers(m_AnsysImage, 0, halfOf(r), false);
        drawReceivers(m_SecondImage, halfOf(r), r, false);
    }
    {
        // The inner scope ends the painter before the picture is shown or saved.
        QPainter save(&m_SaveImage);
        DrawImage(save);
        DrawAxis(save);
    }
    updateMultiIRErrorLists(m, m_levels, m_result, &g_stMultiIRErrLists);
    return true;
}

namespace {

// Pixels are written straight into the picture: a repaint draws a few bars and segments per
// sender for every pair of the frame, far too many small shapes for a painter each time.
struct Canvas
{
    // Expects a 32-bit format, and the image must outlive the canvas. The stride is counted in
    // pixels and taken from bytesPerLine, which is the true distance between rows.
    explicit Canvas(QImage &img)
        : px(reinterpret_cast<QRgb *>(img.bits())), w(img.width()), h(img.height()),
          stride(img.bytesPerLine() / int(sizeof(QRgb)))
    {
    }
    void fillRect(int x, int y, int rw, int rh, QRgb c)
    {
        // Clips to the image, with exclusive ends: x = -2 and rw = 5 fill columns 0 to 2. Callers
        // rely on this and pass rectangles that reach past the edges.
        const int x0 = std::max(x, 0), x1 = std::min(x + rw, w);
        const int y0 = std::max(y, 0), y1 = std::min(y + rh, h);
        // std::fill must not be given a range whose end lies before its start; the row loop needs
        // no such test.
        if (x1 <= x0)
            return;
        for (int yy = y0; yy < y1; ++yy)
            std::fill(px + size_t(yy) * size_t(stride) + x0, px + size_t(yy) * size_t(stride) + x1, c);
    }
    // One sender's part of a level curve: the segment from x to x + step at y, joined by a
    // vertical segment at x to the previous sender's height.
    void curveStep(int x, int step, int y, int prevY, QRgb c)
    {
        fillRect(x, y, step + 1, 1, c);
        // A negative prevY marks a receiver's first sender, which has nothing to join. From 150 to
        // 120 the segment covers rows 120 to 150, 31 pixels with both ends.
        if (prevY != y && prevY >= 0)
            fillRect(x, std::min(prevY, y), 1, std::abs(prevY - y) + 1, c);
    }
    QRgb *px;
    int w, h, stride;
};

} // namespace

// Paints one row of receivers, later layers covering earlier ones: current levels, references, the
// line of the lowest acceptable level, then deviation and fault bars. In detail the range is a
// single receiver, whose sender count sets the column width.
void MultiIRImgWidget::drawReceivers(QImage &image, int firstRecv, int endRecv, bool detail)
{
    image.fill(Qt::black);
    Canvas canvas(image);
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const int step = detail ? image.width() / multiIRSendCount(m, firstRecv) : 1;
    const QRgb green = QColor(Qt::green).rgb(), magenta = QColor(Qt::darkMagenta).rgb();
    const QRgb yellow = QColor(Qt::yellow).rgb(), red = QColor(Qt::red).rgb(), cyan = QColor(Qt::cyan).rgb();
    // The current levels of every receiver, then the references over them.
    for (int pass = 0; pass < 2; ++pass) {
        int x = 0;
        for (int j = firstRecv; j < endRecv; ++j) {
            // Reset for each receiver, so the curves of neighbours are not joined.
            int prevY = -1;
            for (int k = 0; k < multiIRSendCount(m, j); ++k, x += step) {
                const int y = levelY(pass == 0 ? m_levels.cur_at(j, k) : m_levels.ref_at(j, k));
                canvas.curveStep(x, step, y, prevY, pass == 0 ? green : magenta);
                prevY = y;
            }
        }
    }
    // A basic value of 500 with a maximum of 4096 lies 24 pixels up, at row 176.
    const int basicY = levelY(m_params.basicValue);
    canvas.fillRect(0, basicY, image.width(), 1, yellow);

    int x = 0;
    for (int j = firstRecv; j < endRecv; ++j) {
        const int n = multiIRSendCount(m, j);
        for (int k = 0; k < n; ++k, x += step) {
            const int cur = m_levels.cur_at(j, k), ref = m_levels.ref_at(j, k);
            const uint8_t f = m_result.flag(m_levels, j, k);
            // The bar hangs from the top edge. A deviation of 400 with a maximum of 4096 is 19
            // pixels long, and 5 in the detail view, where it is cut to 30 percent.
            int dev = std::abs(ref - cur) * kImgHeight / m_maxLevel;
            if (detail)
                dev = dev * 30 / 100;
            canvas.fillRect(x, 0, step, dev, (f & MULTIIR_ERR_LIGHT) ? red : cyan);
            // Fills from the current level down; the height is more than what is left, and Canvas
            // cuts it at the bottom. The dip is drawn before the basic bar here and after it in
            // the normal view, but both are the same red, so the result is equal.
            if (detail && (f & MULTIIR_DIP))
                canvas.fillRect(x, levelY(cur), step, kImgHeight, red);
            if (f & MULTIIR_BELOW_BASIC)
                canvas.fillRect(x, basicY, step, kImgHeight, red);
            if (!detail && (f & MULTIIR_DIP))
                canvas.fillRect(x, levelY(cur), step, kImgHeight, red);
        }
    }
}

void MultiIRImgWidget::DrawImage(QPainter &p) const
{
    p.drawImage(m_firstAt, m_AnsysImage);
    if (!m_detail)
        p.drawImage(m_secondAt, m_SecondImage);
}

void MultiIRImgWidget::DrawAxis(QPainter &p) const
{
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const int r = multiIRRecvCount(m);
    const bool normal = !m_detail;
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    const QPen green(Qt::green, 1), black(Qt::black, 1);
    // Pixels per scale step, rounded down: 500 of 4096 gives 24, and 4096 / 500 gives 8 steps,
    // labelled 0 to 4000.
    const int s = m_nScaleStep * kImgHeight / m_maxLevel;
    const int steps = m_maxLevel / m_nScaleStep;
    // The last image row of each band; the numbers start one row below.
    const int bottoms[2] = {199, 449};
    for (int row = 0; row < (normal ? 2 : 1); ++row) {
        const int bottom = bottoms[row];
        for (int i = 0; i <= steps; ++i) {
            const int y = bottom - i * s;
            p.setPen(black);
            slate::drawBoxedText(p, QRect(0, y, kScaleMargin, s), Qt::AlignLeft | Qt::AlignTop,
                                 QString::number(i * m_nScaleStep));
            p.setPen(green);
            p.drawLine(kScaleMargin - 10, y, kScaleMargin, y);
        }
        // The band below the image: separators and numbers.
        const int bandTop = bottom + 1;
        if (normal) {
            const int first = row == 0 ? 0 : halfOf(r), end = row == 0 ? halfOf(r) : r;
            int a = 0;
            for (int j = first; j < end; ++j) {
                const int n = multiIRSendCount(m, j);
                p.setPen(green);
                p.drawLine(kScaleMargin + a, bandTop, kScaleMargin + a, bandTop + 49);
                p.setPen(black);
                // Receiver number, centred under its senders; a advances by the sender count
                // exactly as x does in drawReceivers.
                drawVerticalNumber(p, kScaleMargin + a + n / 2, bandTop, 12, j);
                a += n;
            }
            p.setPen(green);
            // Closes the right side of the last receiver, as the loop draws only left edges.
            p.drawLine(kScaleMargin + a, bandTop, kScaleMargin + a, bandTop + 49);
        } else if (m_nSelRecv >= 0 && m_nSelRecv < r) {
            const int n = multiIRSendCount(m, m_nSelRecv);
            // The same column width as in drawReceivers, because m_AnsysImage is created with
            // m_ImgSize. The loop runs to n inclusive to draw the closing line, and the numbers
            // are sender ids, not places.
            const int step = n > 0 ? m_ImgSize.width() / n : 0;
            for (int k = 0; k <= n; ++k) {
                p.setPen(green);
                p.drawLine(kScaleMargin + k * step, bandTop, kScaleMargin + k * step, bandTop + 49);
                if (k < n) {
                    p.setPen(black);
                    drawVerticalNumber(p, kScaleMargin + k * step + step / 2, bandTop, 12, m.nStartID[m_nSelRecv] + k);
                }
            }
        }
    }
}

void MultiIRImgWidget::paintEvent(QPaintEvent *)
{
    if (!renderImages())
        return;
    // The widget shows the composed picture: the images with their scale and numbers.
    QPainter p(this);
    p.drawImage(0, 0, m_SaveImage);
}

void MultiIRImgWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Cleared first, so a click that hits no receiver leaves none selected.
    m_nSelRecv = -1;
    if (m_nRunFlag != 1) {
        update();
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // From mode 0 any double click goes back to both rows, wherever it lands.
    if (m_nViewMode == 0) {
        m_nViewMode = 1;
        g_nMultiIRNormalView = 1;
        if (m_host) {
            m_host->SetRecvImgVisible(true);
            m_host->SetSelRecvInfo(QString());
        }
        update();
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const int r = multiIRRecvCount(m);
    const int x = qRound(event->localPos().x()), y = qRound(event->localPos().y());
    // Walks the receivers as DrawAxis does. The strict comparisons leave out the separator column:
    // 64 senders at a = 0 are hit at offsets 1 to 63. A receiver without senders cannot be hit.
    const auto pick = [&](int first, int end, int top, int bottom) {
        if (y < top || y > bottom)
            return;
        int a = 0;
        for (int j = first; j < end; ++j) {
            const int n = multiIRSendCount(m, j);
            if (x > kScaleMargin + a && x < kScaleMargin + a + n)
                m_nSelRecv = j;
            a += n;
        }
    };
    // Clicks in the number bands, such as row 220, select nothing.
    pick(0, halfOf(r), 1, 199);
    pick(halfOf(r), r, 251, 449);
    if (m_nSelRecv >= 0) {
        if (m_host) {
            // GetRecvInfo reads m_nSelRecv, so the pick has to be finished before this.
            m_host->SetSelRecvInfo(GetRecvInfo());
            m_host->SetSelRecv(m_nSelRecv);
        }
        m_nViewMode = 0;
        g_nMultiIRNormalView = 0;
        if (m_host)
            m_host->SetRecvImgVisible(false);
        update();
    }
    QWidget::mouseDoubleClickEvent(event);
}

// Writes the last composed picture without rendering again; the suffix of the name decides the
// format. Returns 0 on success and -1 when not running, without a picture or when saving fails.
int MultiIRImgWidget::WriteImgToFile(const QString &fileName)
{
    if (m_nRunFlag != 1 || m_SaveImage.isNull())
        return -1;
    if (!m_SaveImage.save(fileName)) {
        Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::SaveImgToFile", 3, "   save %s error", qPrintable(fileName));
        return -1;
    }
    // "/a/b/x.png" gives "/a/b". The path is kept as UTF-8, as SaveImgToFile reads it back that
    // way, and the strict size test leaves room for the closing zero.
    const QByteArray folder = fileName.left(fileName.lastIndexOf('/')).toUtf8();
    // A folder too long for the setting keeps the last one that fitted.
    if (folder.size() < int(sizeof g_gui_szMultiIRImgPath)) {
        std::snprintf(g_gui_szMultiIRImgPath, sizeof g_gui_szMultiIRImgPath, "%s", folder.constData());
        Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::SaveImgToFile", 6, "  g_gui_szMultiIRImgPath: %s",
                       g_gui_szMultiIRImgPath);
    }
    return 0;
}

// Returns -2 when the user cancels the dialog, so callers can tell that from a failure, which is
// -1.
int MultiIRImgWidget::SaveImgToFile()
{
    if (m_nRunFlag != 1)
        return -1;
    const QString name = QFileDialog::getSaveFileName(this, QString(), QString::fromUtf8(g_gui_szMultiIRImgPath),
                                                      QStringLiteral("PNG (*.png);;BMP (*.bmp)"));
    if (name.isEmpty())
        return -2;
    Pub_LogMessage(LOG_GUI, "MultiIRImgWidget::SaveImgToFile", 6, "  g_gui_szMultiImgName == %s", qPrintable(name));
    // The run flag is tested again in there, since it may have changed while the dialog was open.
    return WriteImgToFile(name);
}

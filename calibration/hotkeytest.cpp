// The hotkey test page.

#include "calibration/hotkeytest.h"

#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "calibration/sample_run.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "input/calmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

// Keeps an off-screen image the size of the main screen and paints pen, touch and key samples into
// it; paintEvent merely copies the exposed part to the widget, so a change shows up once markDirty
// has scheduled its area. Callers hand over one sample at a time, and each entry method opens a
// short-lived QPainter on the image and passes it down to the helpers. The layout is fixed in the
// constructor from the screen size and the board in slot gui_seqNo. Closing the page drops the
// image, after which ready() makes the drawing methods return early.
int g_nPenSpeed[kPenSpeedIds] = {};

namespace {

const QColor kBackground(100, 100, 100);
const QColor kPanelFill(128, 128, 128);
const QColor kPlum(221, 160, 221);
const QColor kRed(255, 0, 0);
const QColor kWhite(Qt::white);
// A strip of the key layout holds at most 50 keys.
constexpr int kMaxStripKeys = 50;

// Saturates instead of wrapping: 3000000000 becomes 2147483647. Positions and shown values are
// computed in 64 bits from raw report data and narrowed here, so an extreme sample ends up at the
// limit and not at an unrelated place.
int clampInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Text of the board family shown in the header; 0 for none.
int boardTypeText(int type)
{
    switch (type) {
    case 0:
        return 2;
    case 1:
    case 10:
    case 12:
        return 3;
    case 2:
        return 4;
    case 3:
        return 5;
    case 7:
    case 11:
        return 475;
    case 8:
    case 16:
        return 531;
    case 9:
    case 14:
        return 532;
    case 13:
        return 688;
    case 15:
        return 707;
    default:
        // drawHeader tests for this 0 and leaves the family name empty rather than looking up a
        // text with that id.
        return 0;
    }
}

} // namespace

HotKeyTest::HotKeyTest(QWidget *parent) : QWidget(parent)
{
    setPalette(QPalette(QColor(Qt::black)));
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    // The page deletes itself once a close is accepted, so it must be created with new, and
    // pointers to it dangle afterwards. Qt defers the deletion to the event loop, which lets the
    // input handlers finish their work after close().
    setAttribute(Qt::WA_DeleteOnClose);
    m_pFocusTimer = new QTimer(this);
    connect(m_pFocusTimer, &QTimer::timeout, this, &HotKeyTest::hotkeytestSetFocus);
    if (!m_pFocusTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, "HotKeyTest::HotKeyTest", 6, "hotkeytest:: focusTimer->start(1000)");
        m_pFocusTimer->start(1000);
    }
    m_pSpeedTimer = new QTimer(this);
    connect(m_pSpeedTimer, &QTimer::timeout, this, &HotKeyTest::UpdatePenSpeed);
    m_pSpeedTimer->start(2000);
    gui_WidgetType = 2;
    g_gui_nTestComNo = -1; // no sample of this opening yet

    m_nW = g_nMainScreenX;
    m_nH = g_nMainScreenY;
    // The three anchors of the text layout. On a 1920 x 1080 screen the text column starts at x =
    // 720, the header's last baseline is m_nE = 135 and the sample lines are placed around m_nB =
    // 675.
    m_nX0 = (3 * m_nW) / 8;
    m_nE = m_nH / 8;
    m_nB = 5 * m_nE;
    if (board()) {
        const HOTKEYINFO &h = g_cPool.HotInfo[gui_seqNo];
        // Both side strips share one key height, taken from the left count or, if that is zero,
        // from the right one. With 8 keys on a 1080 pixel screen it is 810 / (8 + 2) = 81. A count
        // of zero or less gives height 0 and avoids the division.
        const int n = h.nHasLeftKey != 0 ? h.nHasLeftKey : h.nHasRightKey;
        m_nKeyHeight = n > 0 ? int(((3 * m_nH) / 4) / (int64_t(n) + 2)) : 0;
        m_nKeyWidth = h.nHasLevelKey > 0 ? int(((3 * m_nW) / 4) / (int64_t(h.nHasLevelKey) + 2)) : 0;
    }
    // Without a known screen size the image stays null, ready() answers false and nothing is
    // drawn.
    if (m_nW > 0 && m_nH > 0)
        m_image = QImage(m_nW, m_nH, QImage::Format_RGB32);
    m_font = QApplication::font();
    m_font.setPointSize(15);
    // The member was built from the font before its size was set. It has to be taken again here
    // because text() and drawBoardHeader() size their repaint areas from its ascent and height.
    m_fm = QFontMetrics(m_font);
    m_nSpeedBoxes = 0;
}

HotKeyTest::~HotKeyTest() = default; // both timers are children of the page

const CONNECTINFO *HotKeyTest::board() const
{
    // The sign is tested first, so IsUsed is not asked about a negative slot. A null answer means
    // there is no board to show; callers check it before they index the pool with gui_seqNo.
    return gui_seqNo >= 0 && g_cPool.IsUsed(gui_seqNo) ? &g_cPool.ConInfo[gui_seqNo] : nullptr;
}

// Guards both drawStripUp and drawKey before they read the pool. A strip counts as shown only with
// a board present, g_nHotKeyFlag set, key type 0 and at least one key; a strip number other than 0
// or 1 is taken as the bottom strip.
bool HotKeyTest::stripShown(int strip) const
{
    if (!board() || g_nHotKeyFlag == 0)
        return false;
    const HOTKEYINFO &h = g_cPool.HotInfo[gui_seqNo];
    const int keys = strip == 0 ? h.nHasLeftKey : strip == 1 ? h.nHasRightKey : h.nHasLevelKey;
    return h.nKeyType == 0 && keys > 0;
}

// ---- Drawing primitives -------------------------------------------------------------------------

void HotKeyTest::frameRect(QPainter &p, int x, int y, int w)
{
    // y is the baseline of the text that follows, not the top of the box: for y = 630 the box
    // starts at 610 and is 25 high. Callers pass the same x and y to text(), and the fill erases
    // the figures written there before.
    const QRect r(x, y - 20, w, 25);
    p.setPen(QPen(kWhite, 1));
    p.setBrush(kPanelFill);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    // QPainter draws the outline of a rectangle one pixel beyond its right and lower edge, so the
    // repaint area is grown to include it.
    markDirty(r.adjusted(-1, -1, 2, 2));
}

void HotKeyTest::text(QPainter &p, int x, int y, const QString &s, QColor colour)
{
    p.setPen(QPen(colour, 1));
    p.drawText(x, y, s);
    // Texts run from their start to the right; the repaint covers the line to the page's edge.
    markDirty(QRect(x - 2, y - m_fm.ascent() - 2, m_image.width() - x + 4, m_fm.height() + 4));
    if (m_recorder)
        m_recorder(QPoint(x, y), s, colour);
}

void HotKeyTest::dot(QPainter &p, int x, int y, const QPen &pen)
{
    p.setPen(pen);
    p.drawPoint(x, y);
    const int r = int(pen.widthF()) + 2;
    markDirty(QRect(x - r, y - r, 2 * r + 1, 2 * r + 1));
}

void HotKeyTest::keyBox(QPainter &p, const QRect &r)
{
    p.setPen(QPen(kWhite, 1));
    p.setBrush(kPlum);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    markDirty(r.adjusted(-1, -1, 2, 2));
}

void HotKeyTest::markDirty(const QRect &r)
{
    // Only schedules a repaint; Qt merges the areas of several calls into a later paintEvent.
    // Image and widget share one coordinate system, so the rectangle needs no conversion.
    update(r);
}

void HotKeyTest::shownValues(int x, int y, int *sx, int *sy)
{
    slate::calibration::PageRandom r{uint32_t(Pub_GetDayTimeMs())};
    const int r1 = r.next() % 10, r2 = r.next() % 10;
    // Held in 64 bits so that the products below cannot overflow before they are clamped. With a
    // factor of 10, a raw x of 1234 is shown as a value from 12340 to 12349.
    const int64_t f = g_nFrequenceTimes;
    *sx = clampInt(f * x + r1);
    *sy = clampInt(f * y + r2);
}

double HotKeyTest::frequency(int period) const
{
    const CONNECTINFO *b = board();
    // A zero period or a missing board shows as 0.00 instead of dividing by zero. The base is
    // converted to double first to keep the fraction: base 1000 and period 7 give 142.86.
    return period == 0 || !b ? 0.0 : double(b->nFreqBase) / period;
}

// ---- Whole page and header ----------------------------------------------------------------------

void HotKeyTest::drawBackground(QPainter &p, const QRect &area)
{
    p.fillRect(area, kBackground);
    // Dotted lines: one pixel on, two off from each line's start. Only the part inside the area
    // is stroked, started on the line's own dot phase, so a partial redraw matches the whole.
    p.setPen(QPen(QColor(Qt::black), 1, Qt::DotLine));
    const int W = g_nMainScreenX, H = g_nMainScreenY;
    // Rounds the start down to a multiple of 3, the length of the dot pattern: an area starting at
    // y = 100 strokes its vertical lines from 99. Starting at 100 would shift the dots against
    // those already on the page.
    const int top = area.top() - area.top() % 3, left = area.left() - area.left() % 3;
    const int bottom = std::min(H, area.bottom()), right = std::min(W, area.right());
    // The factor is 1/32, so 31 lines in each direction cut the screen into 32 parts; at a width
    // of 1920 the vertical lines are 60 pixels apart.
    for (int i = 1; i <= 31; ++i) {
        const int x = int(i * W * 0.03125), y = int(i * H * 0.03125);
        if (x >= area.left() && x <= area.right() && top <= bottom)
            p.drawLine(x, std::max(0, top), x, bottom);
        if (y >= area.top() && y <= area.bottom() && left <= right)
            p.drawLine(std::max(0, left), y, right, y);
    }
    markDirty(area);
}

void HotKeyTest::drawHeader(QPainter &p)
{
    const CONNECTINFO *b = board();
    // m_bCalibrated is set in this method alone. The sample and key methods draw their dots only
    // while it is 1, so a change of calibration takes effect on them with the next header redraw.
    if (!b || g_cPool.CalInfo[gui_seqNo].IsCalibrateOK == 0) {
        text(p, m_nX0, m_nE - 40, GetLangStr(160), kRed);
        m_bCalibrated = 0;
    } else {
        m_bCalibrated = 1;
    }
    text(p, m_nX0, m_nE - 20,
         GetLangStr(300) + QString::asprintf("(%4d, %4d)", g_nMainScreenX, g_nMainScreenY), kWhite);
    const int typeText = b ? boardTypeText(b->boardType) : 0;
    QString line = (typeText ? GetLangStr(typeText) : QString()) + QStringLiteral("   ");
    if (g_gui_nTestComNo != -1)
        line += GetLangStr(307) + QString::number(g_gui_nTestComNo);
    text(p, m_nX0, m_nE, line, kWhite);
}

void HotKeyTest::drawTestPage()
{
    if (!ready())
        return;
    {
        // The inner block ends this painter before the strip methods run. They open their own
        // painter on the same image, and Qt allows just one active painter on an image at a time.
        QPainter p(&m_image);
        p.setFont(m_font);
        GetScreenInfo();
        drawBackground(p, m_image.rect());
        drawHeader(p);
    }
    // The strips follow the background, which fills the whole image and would wipe them out. The
    // calibration points come last so that they lie on top.
    drawLeftKeyImageUp();
    drawRightKeyImageUp();
    drawLevelKeyImageUp();
    drawPoints();
}

void HotKeyTest::drawBoardHeader()
{
    if (!ready())
        return;
    QPainter p(&m_image);
    p.setFont(m_font);
    // The header lines overlap each other's glyphs: their band is cleared and written again.
    const QRect band(m_nX0, m_nE - 40 - m_fm.ascent() - 2, m_image.width() - m_nX0, 40 + m_fm.height() + 4);
    // Clipping holds glyph parts and line ends inside the band, so what samples have drawn around
    // it survives. The band reaches from the ascent of the baseline at m_nE - 40 to below the one
    // at m_nE.
    p.setClipRect(band);
    drawBackground(p, band);
    drawHeader(p);
}

// ---- Strips and keys ----------------------------------------------------------------------------

void HotKeyTest::drawStripUp(int strip)
{
    if (!ready() || !stripShown(strip))
        return;
    const HOTKEYINFO &h = g_cPool.HotInfo[gui_seqNo];
    const CONNECTINFO &c = g_cPool.ConInfo[gui_seqNo];
    const int KH = m_nKeyHeight, KW = m_nKeyWidth;
    QPainter p(&m_image);
    p.setFont(m_font);
    auto figures = [](int l1, int v1, int l2, int v2, int l3, int v3) {
        return GetLangStr(l1) + QString::asprintf("%d,", v1) + GetLangStr(l2) + QString::asprintf("%d,", v2) +
               GetLangStr(l3) + QString::asprintf("%d,", v3);
    };
    int keys = 0;
    switch (strip) {
    case 0:
        text(p, m_nX0, m_nE + 60, figures(313, h.nHeight, 314, h.nInterval, 315, h.nLeftOff), kWhite);
        keys = h.nHasLeftKey;
        break;
    case 1:
        text(p, m_nX0, m_nE + 80, figures(318, h.nRightHeight, 314, h.nRightInterval, 315, h.nRightOff), kWhite);
        keys = h.nHasRightKey;
        break;
    default:
        text(p, m_nX0, m_nE + 100, figures(319, h.nLeftWidth, 314, h.nLeftInterval, 320, h.nLevelOff), kWhite);
        keys = h.nHasLevelKey;
        break;
    }
    // The count comes from the board's record and is capped here. Boxes repeat every key size plus
    // 4 pixels: with a key height of 81 on a 1080 pixel screen the left boxes start at y = 135,
    // 220, 305 and so on.
    for (int i = 0; i < std::min(keys, kMaxStripKeys); ++i) {
        if (strip == 0)
            keyBox(p, QRect(4, g_nMainScreenY / 8 + i * (KH + 4), 30, KH));
        else if (strip == 1)
            keyBox(p, QRect(c.ActScreenX - 35, c.ActScreenY / 8 + i * (KH + 4), 30, KH));
        else
            keyBox(p, QRect(c.ActScreenX / 8 + i * (KW + 4), c.ActScreenY - 50, KW, 30));
    }
}

void HotKeyTest::drawLeftKeyImageUp()
{
    // The log line reads the pool before stripShown has checked the slot, so an out-of-range
    // gui_seqNo reads slot 0 here. The drawing itself still goes by gui_seqNo.
    const int seq = gui_seqNo >= 0 && gui_seqNo < MAX_POOL_NUM ? gui_seqNo : 0;
    Pub_LogMessage(LOG_GUI, "HotKeyTest::drawLeftKeyImageUp", 6,
                   "drawLeftKeyImageUp   (g_cPool.HotInfo[gui_seqNo].nKeyType=%d)"
                   "(g_cPool.HotInfo[gui_seqNo].nHasLeftKey=%d)",
                   g_cPool.HotInfo[seq].nKeyType, g_cPool.HotInfo[seq].nHasLeftKey);
    drawStripUp(0);
}

void HotKeyTest::drawRightKeyImageUp()
{
    drawStripUp(1);
}

void HotKeyTest::drawLevelKeyImageUp()
{
    drawStripUp(2);
}

// posFlag indexes the format table directly and must be 0, 1 or 2. drawKey passes its strip
// number, which has the same order of left, right, bottom.
void HotKeyTest::disWorkerea(QPainter &p, int posFlag, const TESTBUTTONINFO &b)
{
    int sx, sy;
    shownValues(b.offX, b.offY, &sx, &sy);
    static constexpr const char *kFormats[3] = {"  Left Button:%d, offSetX:%d, offSetY:%d",
                                                "  Right Button:%d, offSetX:%d, offSetY:%d",
                                                "  Level Button:%d, offSetX:%d, offSetY:%d"};
    const QString s = GetLangStr(331) + QString::asprintf(kFormats[posFlag], b.buttonNo, sx, sy);
    frameRect(p, m_nX0, m_nB - 45, 550);
    text(p, m_nX0, m_nB - 45, s, kRed);
    Pub_LogMessage(LOG_GUI, "HotKeyTest::disWorkerea", 6, "  HotkeyButton Info: %s", s.toUtf8().constData());
}

void HotKeyTest::disWorkereaUp(QPainter &p)
{
    Pub_LogMessage(LOG_GUI, "HotKeyTest::disWorkereaUp", 6, "Enter disWorkereaUp Function");
    // Clears the key line that disWorkerea wrote, then replaces the pen id panel above it with the
    // text for the released state.
    frameRect(p, m_nX0, m_nB - 45, 550);
    frameRect(p, m_nX0, m_nB - 70, 250);
    text(p, m_nX0, m_nB - 70, GetLangStr(330), kWhite);
}

void HotKeyTest::drawWorkereaUp()
{
    if (!ready())
        return;
    {
        QPainter p(&m_image);
        p.setFont(m_font);
        disWorkereaUp(p);
    }
}

void HotKeyTest::drawKey(int strip, const TESTBUTTONINFO &b)
{
    if (!ready() || !stripShown(strip))
        return;
    const HOTKEYINFO &h = g_cPool.HotInfo[gui_seqNo];
    const CONNECTINFO &c = g_cPool.ConInfo[gui_seqNo];
    // Widened to 64 bits because the formulas below multiply before they divide, which keeps the
    // precision but could exceed an int for large offsets.
    const int64_t KH = m_nKeyHeight, KW = m_nKeyWidth, n = b.buttonNo, ox = b.offX, oy = b.offY;
    // The strip's first-key rectangle.
    const int64_t x0 = strip == 0 ? h.nLeftL : strip == 1 ? h.nRightL : h.nLevelL;
    const int64_t y0 = strip == 0 ? h.nLeftT : strip == 1 ? h.nRightT : h.nLevelT;
    const int64_t x1 = strip == 0 ? h.nLeftR : strip == 1 ? h.nRightR : h.nLevelR;
    const int64_t y1 = strip == 0 ? h.nLeftB : strip == 1 ? h.nRightB : h.nLevelB;
    // The extents of the first key in board units scale the touch offset into the drawn box. For
    // the left strip, an offset of 50 on a key 200 wide gives 30 * 50 / 200 + 4 = 11. The absolute
    // value allows corners stored in either order, and a zero extent yields position 0 instead of
    // a division by zero.
    const int64_t dx = std::llabs(x0 - x1), dy = std::llabs(y0 - y1);
    // Uses the box pitch of drawStripUp, with keys counted from 0: key 2 at height 81 on a 1080
    // pixel screen starts at 135 + 2 * 85 = 305.
    const int64_t sideTop = g_nMainScreenY / 8 + n * (KH + 4);
    int64_t x = 0, y = 0;
    if (strip == 0) {
        Pub_LogMessage(LOG_GUI, "HotKeyTest::drawLeftKeyImage", 6, "pixYLU   (pixYLU=%d)(buttonNo=%d)",
                       clampInt(sideTop), b.buttonNo);
        x = dx ? 30 * ox / dx + 4 : 0;
        y = dy ? sideTop + KH * oy / dy : 0;
    } else if (strip == 1) {
        x = dx ? c.ActScreenX - 35 + 30 * ox / dx : 0;
        y = dy ? sideTop + KH * oy / dy : 0;
    } else {
        // Along the bottom strip the key number moves x instead of y. With ActScreenX 1920, key
        // width 120 and key 1, the box starts at 240 + 124 = 364, and a touch in the middle of the
        // key is marked at 424.
        x = dx ? c.ActScreenX / 8 + n * (KW + 4) + KW * ox / dx : 0;
        y = dy ? c.ActScreenY - 50 + 30 * oy / dy : 0;
    }
    {
        QPainter p(&m_image);
        p.setFont(m_font);
        disWorkerea(p, strip, b);
        if (m_bCalibrated)
            dot(p, clampInt(x), clampInt(y), QPen(kRed, 3));
    }
}

void HotKeyTest::drawLeftKeyImage(const TESTBUTTONINFO &button)
{
    drawKey(0, button);
}

void HotKeyTest::drawRightKeyImage(const TESTBUTTONINFO &button)
{
    drawKey(1, button);
}

void HotKeyTest::drawLevelKeyImage(const TESTBUTTONINFO &button)
{
    drawKey(2, button);
}

// ---- Samples ------------------------------------------------------------------------------------

void HotKeyTest::drawAdjustPointImage(int comNo, int t, const TESTPOINTINFO &pt)
{
    constexpr const char *fn = "HotKeyTest::drawAdjustPointImage";
    if (!ready())
        return;
    const CONNECTINFO *b = board();
    // Without a board this is -1, which matches none of the families below, so no sample line or
    // dot is drawn.
    const int G = b ? b->boardType : -1;
    Pub_LogMessage(LOG_GUI, fn, 6,
                   "drawAdjustPointImage   (g_cPool.ConInfo[gui_seqNo].boardType=%d)(boardType=%d)(penType=%d)"
                   "(penID=%d)(comNo==%d)(OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d)",
                   G, t, pt.penType, pt.penID, comNo, pt.OrgX, pt.OrgY, pt.pixX, pt.pixY);
    // The ids position the lines and pick the colours; a negative one is a broken report.
    if (pt.penID < 0 || pt.MTPenID < 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "  sample with negative pen id (penID=%d)(MTPenID=%d) dropped", pt.penID,
                       pt.MTPenID);
        return;
    }
    int X, Y;
    shownValues(pt.OrgX, pt.OrgY, &X, &Y);
    // Boards of these two families deliver both kinds of sample, so t decides which path is taken.
    // For the other families the board type alone decides.
    const bool emir = G == 7 || G == 11;
    const bool em = G == 1 || G == 10 || G == 12 || (emir && t == 1);
    const bool touch = G == 0 || G == 2 || G == 3 || G == 8 || G == 9 || G == 13 || G == 14 || G == 15 ||
                       (emir && t == 0);
    {
        QPainter p(&m_image);
        p.setFont(m_font);
        // A sample outside the strips clears the key line left by the last key press; one inside a
        // strip leaves it readable.
        if (pt.inHotkey == 0)
            frameRect(p, m_nX0, m_nB - 45, 550);
        if (em || touch) {
            frameRect(p, m_nX0, m_nB - 70, 250);
            text(p, m_nX0, m_nB - 70, QString::asprintf(" penID: %d, penType: %d", pt.penID, pt.penType), kWhite);
        }
        if (em)
            drawEmSample(p, G, pt, X, Y, emir);
        else if (touch)
            drawTouchSample(p, G, t, pt, X, Y);
    }
}

void HotKeyTest::drawEmSample(QPainter &p, int G, const TESTPOINTINFO &pt, int X, int Y, bool emir)
{
    constexpr const char *fn = "HotKeyTest::drawAdjustPointImage";
    if (emir)
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "drawAdjustPointImage   EMIR(Em point data)(g_cPool.ConInfo[gui_seqNo].boardType=%d)"
                       "(penType=%d)(penID=%d)(pixX=%d)(pixY=%d)",
                       G, pt.penType, pt.penID, pt.pixX, pt.pixY);
    else
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "drawAdjustPointImage   EM(g_cPool.ConInfo[gui_seqNo].boardType=%d)(penType=%d)(penID=%d)"
                       "(pixX=%d)(pixY=%d)",
                       G, pt.penType, pt.penID, pt.pixX, pt.pixY);
    const int Y0 = pt.penID == 2 ? m_nB + 20 : m_nB;
    const int parm1 = pt.reserved[0], parm3 = pt.reserved[2], parm4 = pt.reserved[3];
    const bool pen12 = pt.penID == 1 || pt.penID == 2;
    QPen pen(kWhite, 1);
    // Doubles as a flag: while it stays null, neither the dot nor the coordinate line is drawn.
    const char *log = nullptr;
    QString line, further;
    switch (pt.penType) {
    case 1:
        if (pt.penID == 1)
            pen = QPen(emir ? QColor(128, 0, 128) : kRed, 2);
        else if (pt.penID == 2)
            pen = QPen(emir ? QColor(153, 51, 0) : QColor(0, 255, 0), 2);
        log = "PEN_LEFTDOWN, drawPoint(%d, %d)";
        line = QString::asprintf("PenID:%d, X:%6d, Y:%6d, Freq:%6.2f", pt.penID, X, Y, frequency(parm1));
        break;
    case 3:
        if (pen12)
            pen = QPen(QColor(240, 255, 240), 2);
        log = "PEN_LEFTUP, drawPoint(%d, %d)";
        line = QString::asprintf("PenID:%d, X:%6d, Y:%6d, Freq:%6.2f", pt.penID, X, Y, frequency(parm1));
        break;
    case 4:
        pen = QPen(QColor(255, 255, 0), 2);
        log = "PEN_RIGHTDOWN, drawPoint(%d, %d)";
        line = QString::asprintf("X:%6d, Y:%6d, Freq:%6.2f", X, Y, frequency(parm1));
        break;
    case 5:
        if (pen12)
            pen = QPen(QColor(0, 0, 255), 2);
        log = "PEN_RESERVED, drawPoint(%d, %d)";
        line = QString::asprintf("X:%6d, Y:%6d Freq1:%6.2f", X, Y, frequency(parm1));
        break;
    case 6:
        pen = QPen(QColor(255, 255, 0), 4);
        log = "PEN_ERASER, drawPoint(%d, %d)";
        line = QString::asprintf("X:%6d, Y:%6d, Freq:%6.2f", X, Y, frequency(parm1));
        break;
    // For this type reserved[0] is shown as an angle and not used as a period. The two rates come
    // from reserved[2] and reserved[3] and go into the second box.
    case 11:
        pen = QPen(QColor(30, 144, 255), 4);
        log = "PEN_BRUSHDOWN, drawPoint(%d, %d)";
        line = QString::asprintf("X:%6d, Y:%6d  Angle:%6d", X, Y, parm1);
        further = QString::asprintf("Freq1:%6.2f, Freq2:%6.2f", frequency(parm3), frequency(parm4));
        break;
    // Leaves log null, so only the second box with the rates is refreshed and the last coordinates
    // stay on the page.
    case 13:
        further = QString::asprintf("Freq1:%6.2f, Freq2:%6.2f", frequency(parm3), frequency(parm4));
        break;
    default:
        return;
    }
    if (log) {
        Pub_LogMessage(LOG_GUI, fn, 6, log, pt.pixX, pt.pixY);
        if (m_bCalibrated)
            dot(p, pt.pixX, pt.pixY, pen);
        frameRect(p, m_nX0, Y0 - 20, 550);
        text(p, m_nX0, Y0 - 20, line, kWhite);
    }
    if (!further.isEmpty()) {
        frameRect(p, m_nX0, Y0 + 30, 550);
        text(p, m_nX0, Y0 + 30, further, kWhite);
    }
}

void HotKeyTest::drawTouchSample(QPainter &p, int G, int t, const TESTPOINTINFO &pt, int X, int Y)
{
    constexpr const char *fn = "HotKeyTest::drawAdjustPointImage";
    const int parm1 = pt.reserved[0], parm2 = pt.reserved[1];
    switch (pt.penType) {
    case 1:
    case 8:
    case 14:
    case 15: {
        static const QColor kColours[4] = {QColor(Qt::red), QColor(Qt::green), QColor(Qt::magenta),
                                           QColor(Qt::blue)};
        if ((G == 7 || G == 11) && t == 0)
            Pub_LogMessage(LOG_GUI, fn, 6,
                           "EMIR(ir point data), (g_cPool.ConInfo[gui_seqNo].boardType=%d)(penType=%d)(penID=%d)"
                           "(pixX=%d)(pixY=%d)",
                           G, pt.penType, pt.penID, pt.pixX, pt.pixY);
        // Four colours are reused in turn, so id 5 has the colour of id 1. The caller has dropped
        // negative ids, which keeps the index within 0 to 3.
        if (m_bCalibrated)
            dot(p, pt.pixX, pt.pixY, QPen(kColours[pt.penID % 4], 2));
        // The line of id n sits at B + 20 n - 20; ids whose line lies below the page draw none.
        const int64_t y = int64_t(m_nB) + 20 * int64_t(pt.penID) - 20;
        // With m_nB = 675 and an image height of 1080, id 22 is the last with a line (y = 1095,
        // box top 1075). The check also ensures that y fits an int when it is narrowed below; the
        // dot has been drawn by then.
        if (y - 20 >= m_image.height())
            return;
        frameRect(p, m_nX0, int(y), 550);
        text(p, m_nX0, int(y),
             G == 2 ? QString::asprintf("PenID:%d, X:%6d, Y:%6d   Resistance:%6d", pt.penID, X, Y, parm1)
                    : QString::asprintf("PenID:%d, X:%6d, Y:%6d", pt.penID, X, Y),
             kWhite);
        break;
    }
    case 10: {
        // Splits the low four bits into single digits, highest first in the text: a value of 5 is
        // shown as 0 1 0 1.
        const int n4 = (parm2 >> 3) & 1, n3 = (parm2 >> 2) & 1, n2 = (parm2 >> 1) & 1, n1 = parm2 & 1;
        Pub_LogMessage(LOG_GUI, fn, 6, "parm2 == %d", parm2);
        Pub_LogMessage(LOG_GUI, fn, 6, "nLow == %d", parm2 & 0xF);
        Pub_LogMessage(LOG_GUI, fn, 6, "n4 == %d, n3 == %d, n2 == %d, n1 == %d", n4, n3, n2, n1);
        frameRect(p, m_nX0, m_nB - 20, 550);
        text(p, m_nX0, m_nB - 20,
             QString::asprintf("PEN_TRAY: %4x, params:(0x%x) %d %d %d %d", unsigned(parm1), unsigned(parm2), n4, n3,
                               n2, n1),
             kWhite);
        break;
    }
    default:
        break;
    }
}

// ---- Calibration points and pen rates -----------------------------------------------------------

void HotKeyTest::drawPoints()
{
    constexpr const char *fn = "HotKeyTest::drawPoints";
    const CONNECTINFO *b = board();
    // Needs the calibration flag to be exactly 1. The board test stands before it because the flag
    // is read from the pool by gui_seqNo.
    if (!ready() || !b || g_cPool.CalInfo[gui_seqNo].IsCalibrateOK != 1)
        return;
    const CALINFO &cal = g_cPool.CalInfo[gui_seqNo];
    const QPen pen(QColor(255, 255, 200), 5);
    {
        QPainter p(&m_image);
        p.setFont(m_font);
        for (int i = 0; i < CAL_POINT_NUM; ++i) {
            const POINTXY raw = cal.points[i];
            Pub_LogMessage(LOG_GUI, fn, 6, "  priPoint[%d]: x:%6d, y:%6d", i, raw.x, raw.y);
            int px[2] = {0, 0};
            Pub_PixlMap(b->comNo, raw.x, raw.y, px);
            Pub_LogMessage(LOG_GUI, fn, 6, "  After Pub_PixlMap, pixPoint[%d]: x:%6d, y:%6d", i, px[0], px[1]);
            // The first nine points are drawn for every family, and points 15 and 16 only for
            // family 3. The remaining ones are still mapped and logged above.
            const bool extra = b->boardType == 3 && (i == 15 || i == 16);
            if (i > 8 && !extra)
                continue;
            dot(p, px[0], px[1], pen);
            // Labels normally start 20 pixels below their point and run to the right. Those of
            // points 3, 4 and 5 start 150 pixels further left: point 4 at (1900, 540) is labelled
            // at (1750, 560).
            int lx = px[0], ly = px[1] + 20;
            if (i == 4 || i == 5 || i == 3)
                lx -= 150;
            if (i == 3 && b->boardType == 3)
                ly = px[1] + 50;
            text(p, lx, ly, QStringLiteral("[%1,%2]").arg(raw.x).arg(raw.y), pen.color());
        }
    }
}

void HotKeyTest::UpdatePenSpeed()
{
    bool any = false;
    for (int i = 0; i < kPenSpeedIds; ++i) {
        // The table is global and is refreshed even when the page has no image to draw on.
        g_nPenSpeed[i] = Pub_CalcPenDownSpeed(i, 0, 1);
        any = any || g_nPenSpeed[i] > 0;
    }
    // Nothing is drawn until some pen has a rate. Once boxes exist, drawing goes on even if all
    // rates are zero, because the old figures must be cleared.
    if (!ready() || (!any && m_nSpeedBoxes == 0))
        return;
    {
        QPainter p(&m_image);
        p.setFont(m_font);
        const int x = (3 * m_nW) / 8 - 200;
        for (int i = 0; i < kPenSpeedIds; ++i) {
            const int y = (5 * m_nH) / 8 + 20 * i;
            // Every id gets its box, also without a rate: the empty box is what removes the figure
            // of a pen that has stopped.
            frameRect(p, x, y, 100);
            if (g_nPenSpeed[i] > 0)
                text(p, x, y, QString::asprintf("%3d p/s", g_nPenSpeed[i]), kWhite);
            ++m_nSpeedBoxes;
        }
    }
}

void HotKeyTest::hotkeytestSetFocus()
{
    // Called every 1000 ms by the focus timer, since Escape, C and Delete reach keyPressEvent only
    // while the page has the keyboard focus.
    setFocus(Qt::OtherFocusReason);
}

// ---- Input and closing --------------------------------------------------------------------------

void HotKeyTest::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_C:
    case Qt::Key_Delete:
        drawTestPage();
        // The redraw has wiped the speed boxes, so the count starts again and UpdatePenSpeed waits
        // for the next pen with a rate.
        m_nSpeedBoxes = 0;
        break;
    case Qt::Key_Escape:
        // Test mode ends before close(), which runs closeEvent at once and may request another
        // work mode there.
        Pub_EndTestMode();
        setCursor(Qt::ArrowCursor);
        Pub_LogMessage(LOG_GUI, "HotKeyTest::keyPressEvent", 6, "quit hotkeytest page !!!");
        close();
        gui_WidgetType = -1;
        break;
    default:
        QWidget::keyPressEvent(e);
        break;
    }
}

void HotKeyTest::mousePressEvent(QMouseEvent *e)
{
    // Other buttons are swallowed here, so only a right click leaves the page, by the same steps
    // as Escape.
    if (e->button() != Qt::RightButton)
        return;
    Pub_EndTestMode();
    setCursor(Qt::ArrowCursor);
    Pub_LogMessage(LOG_GUI, "HotKeyTest::mousePressEvent", 6, "Mouse right key quit hotkeytest page !!!");
    close();
    gui_WidgetType = -1;
}

void HotKeyTest::paintEvent(QPaintEvent *e)
{
    if (!ready())
        return;
    QPainter p(this);
    p.drawImage(e->rect(), m_image, e->rect());
}

void HotKeyTest::closeEvent(QCloseEvent *e)
{
    constexpr const char *fn = "HotKeyTest::closeEvent";
    e->accept();
    gui_WidgetType = -1;
    // A result of 0 means that no mode is requested; any other value is passed on, while 5 and 7
    // are also logged by name.
    const int mode = WorkModeAfterPage(WbHskInfo.supportMode, g_nUseMergeMode);
    if (mode == 5)
        Pub_LogMessage(LOG_GUI, fn, 6, "  Switch to HID_WMODE_MERGE(%d)", mode);
    else if (mode == 7)
        Pub_LogMessage(LOG_GUI, fn, 6, "  Switch to HID_WMODE_SPECIAL(%d)", mode);
    if (mode != 0)
        Pub_RequestWorkMode(mode);
    // Deletion happens later than this event, so the timers are stopped now to prevent further
    // ticks on a closed page.
    m_pFocusTimer->stop();
    m_pSpeedTimer->stop();
    // A full-screen image is not kept for a closed page.
    m_image = QImage();
}

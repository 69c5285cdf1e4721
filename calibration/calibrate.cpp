// The calibration page: targets, sample acceptance, sequences and storage.

#include "calibration/calibrate.h"

#include "calibration/calib_state.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>

using slate::calibration::calibrationLinks;
using slate::calibration::SampleRun;

namespace {

// Lattice targets that reach the stored set, and the entry each fills.
constexpr int kLatticeEntry[21] = {1, -1, 2, -1, 3, -1, -1, -1, -1, 8, 0, 4, -1, -1, -1, -1, 7, -1, 6, -1, 5};
// The ValdorBoard sequence: the nine standard targets column by column.
constexpr int kValdorOrder[9] = {1, 8, 7, 2, 0, 6, 3, 4, 5};
// Corners in the order they are measured, as standard target numbers: top left, top right, bottom
// right, bottom left. The forward and backward steps of this sequence both index it with
// m_nAdjustCount.
constexpr int kFourCorners[4] = {1, 3, 5, 7};

} // namespace

// Takes the limits from the board's own pool entry and falls back to 50 points, offset 500 and
// jump 1200 for a negative or unused slot, so OnWBClicked can call it before a board is known.
CalThresholds CalibrateThresholds(int seq)
{
    if (seq >= 0 && g_cPool.IsUsed(seq)) {
        const CONNECTINFO &c = g_cPool.ConInfo[seq];
        return {c.CalibratePoints, c.CalibrateOffset, c.CalibrateJump};
    }
    return {50, 500, 1200};
}

// Maps the two settings to the work mode to request when a page closes, 0 meaning no request. For
// example, (2, 1) answers 5, (2, 2) answers 7 and (3, 2) answers 0.
int WorkModeAfterPage(int supportMode, int useMergeMode)
{
    if ((supportMode > 0 && useMergeMode == 1) || (supportMode == 1 && useMergeMode == 2))
        return 5; // HID_WMODE_MERGE
    if (supportMode == 2 && useMergeMode == 2)
        return 7; // HID_WMODE_SPECIAL
    return 0;
}

// WA_DeleteOnClose makes the page free itself once closed, so it has to be created with new, and a
// pointer kept elsewhere is dead after the close. m_bValdorBoard also decides the cross size and
// the target sequence later on.
Calibrate::Calibrate(QWidget *parent) : QDialog(parent)
{
    m_bValdorBoard = g_nManufacture == 22 || g_nManufacture == 23;
    QPalette pal(m_bValdorBoard ? QColor(Qt::white) : QColor(Qt::black));
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    setAttribute(Qt::WA_DeleteOnClose);
}

Calibrate::~Calibrate() = default; // the four timers are children of the page

// Looks the slot up again on each call, since gui_seqNo can change while the page is open and the
// slot can fall empty. Callers then get null and must test for it.
const CONNECTINFO *Calibrate::board() const
{
    return gui_seqNo >= 0 && g_cPool.IsUsed(gui_seqNo) ? &g_cPool.ConInfo[gui_seqNo] : nullptr;
}

const HOTKEYINFO *Calibrate::hotkeys() const
{
    return board() ? &g_cPool.HotInfo[gui_seqNo] : nullptr;
}

int Calibrate::boardType() const
{
    const CONNECTINFO *b = board();
    return b ? b->boardType : -1;
}

// Strip 0 is the left one, 1 the right one and any other number the level one. Without a board no
// strip exists.
bool Calibrate::hasStrip(int strip) const
{
    const HOTKEYINFO *h = hotkeys();
    if (!h)
        return false;
    return (strip == 0 ? h->nHasLeftKey : strip == 1 ? h->nHasRightKey : h->nHasLevelKey) != 0;
}

// Decides whether the key strips are measured after the regular targets. An expressKey of 0 or 16
// rules them out, and so does a missing board.
bool Calibrate::hotkeyCondition() const
{
    const HOTKEYINFO *h = hotkeys();
    return h && g_nHotKeyFlag != 0 && h->expressKey != 0 && h->expressKey != 16 && h->CheckKey != 0;
}

// On such a board the standard sequence goes on to steps 17 and 18 after its strips; the other
// three sequences complete instead.
bool Calibrate::specialLayout() const
{
    const HOTKEYINFO *h = hotkeys();
    return h && boardType() == 2 && h->expressKey == 3;
}

// Resets the run, lays out the targets and creates three timers, of which only the focus timer
// starts at once. The area must be set before initTargets, which derives its positions from it.
void Calibrate::OnInitDialog()
{
    // Area of the calibrated screen.
    if (g_gui_bIsSubScreen) {
        m_nAreaWidth = g_nSubScreenX;
        m_nAreaHeight = g_nSubScreenY;
    } else {
        m_nAreaWidth = g_gui_nBoardPosition != 0 ? g_nMainScreenX / 2 : g_nMainScreenX;
        m_nAreaHeight = g_nMainScreenY;
    }
    m_bBoardConnected = 1;
    gui_WidgetType = 1;
    m_dTargetWidth = m_dTargetHeight = 20.0;
    m_bBlinkOn = false;
    m_bShowProgress = false;
    m_nAdjustCount = 0;
    m_nHistoryDepth = 0;
    m_history[0] = {0, 0};
    // The four-corner and Valdor sequences begin at target 1, the first entry of kFourCorners and
    // kValdorOrder.
    m_nPaintCount = (g_gui_nCalibrateMode == 2 || m_bValdorBoard) ? 1 : 0;
    m_run = SampleRun();
    m_bQuit = m_bCalibrateOK = 0;
    m_quitPaints = m_disconnectPaints = m_okPaints = {};
    m_nFlashSaveStatus = 0;
    m_bSaved = m_bRefused = false;
    initTargets();

    m_pSaveTimer = new QTimer(this);
    m_pSaveTimer->setSingleShot(true);
    connect(m_pSaveTimer, &QTimer::timeout, this, &Calibrate::SaveCalibrate);
    m_pFlashStatusTimer = new QTimer(this);
    connect(m_pFlashStatusTimer, &QTimer::timeout, this, &Calibrate::CheckCalFlashSaveStatus);
    m_pFocusTimer = new QTimer(this);
    connect(m_pFocusTimer, &QTimer::timeout, this, &Calibrate::CalibrateSetFocus);
    if (!m_pFocusTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, "Calibrate::OnInitDialog", 6, "calibrate setFocusTimer start!");
        m_pFocusTimer->start(100);
    }
    if (g_nDualMode == 3)
        gui_seqNo = -1; // the first board to send a sample is calibrated
    else
        SetHotkeyPictureInfo();
}

// Computes the rectangles, cross lines and labels of both numberings. Standard target 0 is the
// centre, 1 to 8 run clockwise from the top left, and 9 and 10 lie on the top row at a quarter and
// three quarters of the width.
void Calibrate::initTargets()
{
    const int W = m_nAreaWidth, H = m_nAreaHeight;
    auto rect = [](int x, int y) { return QRect(QPoint(x, y), QPoint(x + 19, y + 19)); };
    // Positions of the lattice: the middle ones centre the target, the others subtract half a
    // target from the fraction of the area (in double arithmetic, truncated).
    auto at = [](int v) { return int(double(v) - 10.0); };
    // For an area of 1920 by 1080 the columns start at 50, 950 and 1850 and the rows at 23, 530
    // and 1036; integer division drops the fraction of 1080 / 32 before half a target is taken
    // off.
    const int colL = at(W / 32), colM = (W - 20) / 2, colR = at(W * 31 / 32);
    const int rowT = at(H / 32), rowM = (H - 20) / 2, rowB = at(H * 31 / 32);
    const QPoint std[11] = {{colM, rowM}, {colL, rowT},      {colM, rowT},         {colR, rowT},
                            {colR, rowM}, {colR, rowB},      {colM, rowB},         {colL, rowB},
                            {colL, rowM}, {at(W / 4), rowT}, {at(W * 3 / 4), rowT}};
    for (int i = 0; i < 11; ++i) {
        m_rcTarget[i] = rect(std[i].x(), std[i].y());
        const QRect &r = m_rcTarget[i];
        const int ext = m_bValdorBoard ? 10 : 20;
        m_hLine[i] = QLine(r.left() - ext, r.top() + 10, r.right() + ext, r.top() + 10);
        m_vLine[i] = QLine(r.left() + 10, r.top() - ext, r.left() + 10, r.bottom() + ext);
    }
    // The extra lattice lines lie midway between the standard ones: 17/64 is the mean of 2/64 and
    // 32/64, and 47/64 that of 32/64 and 62/64. With W = 1920 they start at 500 and 1400.
    const int cols[5] = {colL, at(W * 17 / 64), colM, at(W * 47 / 64), colR};
    const int rows[5] = {rowT, at(H * 17 / 64), rowM, at(H * 47 / 64), rowB};
    int k = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            // Leaving out the four cells next to the centre turns 25 cells into 21. k counts the
            // kept cells row by row, and kLatticeEntry relies on this order: the centre comes out
            // as 10.
            if ((r == 1 && c == 2) || (r == 2 && (c == 1 || c == 3)) || (r == 3 && c == 2))
                continue;
            m_rcFakeTarget[k] = rect(cols[c], rows[r]);
            const QRect &t = m_rcFakeTarget[k];
            m_fakeHLine[k] = QLine(t.left() - 25, t.top() + 12, t.right() + 25, t.top() + 12);
            m_fakeVLine[k] = QLine(t.left() + 12, t.top() - 25, t.left() + 12, t.bottom() + 25);
            ++k;
        }
    // Label positions (progress bar and coordinate label of each step).
    auto label = [](const QLine &h, const QLine &v, int kind) {
        const int hx1 = h.x1(), vy1 = v.y1(), vy2 = v.y2();
        // Kinds 0 and 3 put the label below the cross, kinds 1 and 2 above it. The bottom row
        // needs the latter: with H = 1080 and arms of 20 pixels its cross ends at 1075, and a
        // label 12 pixels lower would lie outside the area.
        switch (kind) {
        case 0:
            return QPoint(hx1 + 10, vy2 + 12);
        case 1:
            return QPoint(hx1 + 10, vy1 - 12);
        case 2:
            return QPoint(hx1 - 10, vy1 - 12);
        default:
            return QPoint(hx1 - 10, vy2 + 12);
        }
    };
    for (int i = 0; i < 11; ++i) {
        const int kind = (i == 1 || i == 8) ? 0 : i == 7 ? 1 : (i == 5 || i == 6) ? 2 : 3;
        m_ptLabel[i] = label(m_hLine[i], m_vLine[i], kind);
    }
    for (int i = 0; i < 21; ++i) {
        const int kind = (i == 0 || i == 5 || i == 9 || i == 12) ? 0 : i == 16 ? 1 : i >= 17 ? 2 : 3;
        m_ptFakeLabel[i] = label(m_fakeHLine[i], m_fakeVLine[i], kind);
    }
    // Two positions for each strip: left, right, then level. Their indexes, 11 to 16 in the
    // standard numbering and 21 to 26 in the lattice one, equal the step numbers of the strip
    // keys.
    const QPoint strips[6] = {{30, H / 4 - 25},  {30, H - 110}, {W - 90, H / 4 - 25},
                              {W - 90, H - 110}, {250, H - 25}, {W - 310, H - 25}};
    for (int i = 0; i < 6; ++i) {
        m_ptLabel[11 + i] = strips[i];
        m_ptFakeLabel[21 + i] = strips[i];
    }
    // Middle of the left and right edges, for the two extra steps of the special layout.
    m_ptLabel[17] = QPoint(30, H / 2 - 55);
    m_ptLabel[18] = QPoint(W - 90, H / 2 - 55);
}

void Calibrate::StartFlashTimer()
{
    m_pFlashTimer = new QTimer(this);
    connect(m_pFlashTimer, &QTimer::timeout, this, &Calibrate::FlashCalibrate);
    m_pFlashTimer->start(50);
}

// The counter runs from 0 to 20, so at 50 ms a tick one cycle takes 21 ticks, about 1.05 seconds.
void Calibrate::FlashCalibrate()
{
    if (++m_nFlashCount > 20)
        m_nFlashCount = 0;
    update();
}

// Runs every 100 ms to take back the keyboard focus, since Escape and Backspace reach
// keyPressEvent only while the page has it.
void Calibrate::CalibrateSetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

// ---- Samples ---------------------------------------------------------------------------------

void Calibrate::OnWBClicked(int x, int y)
{
    // Each sample goes into m_run, and once enough of them have been counted their mean becomes a
    // point for the sequence of the current mode. The last position is stored even for a sample
    // that is then ignored or that comes after completion.
    constexpr const char *fn = "Calibrate::OnWBClicked";
    Pub_LogMessage(LOG_GUI, fn, 6, "OnWBClicked");
    m_nLastX = x;
    m_nLastY = y;
    m_bShowProgress = true;
    if (m_bCalibrateOK)
        return;
    // A sample from another board moves the page to that board, even in the middle of a run. The
    // limits are read after the switch, so that they belong to the new board.
    if (g_nDualMode == 3) {
        const int current = g_nCurrentSeqNo.load();
        if (current >= 0 && current != gui_seqNo) {
            gui_seqNo = current;
            SetHotkeyPictureInfo();
        }
    }
    const CalThresholds t = CalibrateThresholds(gui_seqNo);
    Pub_LogMessage(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(m_nPreX=%d, m_nPreY=%d)!!!!", m_run.preX, m_run.preY);
    Pub_LogMessage(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(nX=%d, nY=%d, m_nEffectivePoints=%d)!!!!", x, y,
                   m_run.count);
    Pub_LogMessage(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(m_nOldX=%d, m_nOldY=%d)!!!!", m_run.oldX, m_run.oldY);
    Pub_LogMessage(
        LOG_GUI, fn, 6,
        "Calibrate::OnWBClicked1(m_nEffectiveX=%d, m_nEffectiveY=%d, CalibrateOffset=%d,CalibrateJump=%d)!!!!",
        m_run.meanX, m_run.meanY, t.offset, t.jump);
    // Kept from before feed, so that the message for a broken run shows the distance to the mean
    // as it stood before this sample.
    const int meanX = m_run.meanX, meanY = m_run.meanY;
    switch (m_run.feed(x, y, t.offset, t.jump)) {
    case SampleRun::Ignored:
        Pub_LogMessage(LOG_GUI, fn, 6, "still click on the last position, will return");
        Pub_LogMessage(LOG_GUI, fn, 6, "  Actual CalibrateJump:%d, Min CalibrateJump Need:%d",
                       std::abs(x - m_run.oldX) + std::abs(y - m_run.oldY), t.jump);
        return;
    case SampleRun::Broken:
        Pub_LogMessage(LOG_GUI, fn, 6, "OnWBClicked333333333 click on invalid area");
        Pub_LogMessage(LOG_GUI, fn, 6, "  CalibrateOffsetX:%d, CalibrateOffsetY:%d, Max CalibrateOffset Allowed:%d",
                       std::abs(x - meanX), std::abs(y - meanY), t.offset);
        return;
    case SampleRun::Settling:
    case SampleRun::Counted:
        break;
    }
    Pub_LogMessage(
        LOG_GUI, fn, 6,
        "Calibrate::OnWBClicked222(nX=%d,m_nEffectiveX=%d) (nY=%d, m_nEffectiveY=%d)(CalibrateOffset=%d)!!!!", x,
        m_run.meanX, y, m_run.meanY, t.offset);
    Pub_LogMessage(LOG_GUI, fn, 6, "Calibrate::OnWBClicked44444444(m_nEffectivePoints=%d,CalibratePoints=%d)!!!!",
                   m_run.count, t.points);
    // The count must exceed the limit: with the default of 50, a point is taken at a count of 51.
    if (m_run.count <= t.points)
        return;
    const int px = m_run.meanX, py = m_run.meanY;
    Pub_LogMessage(LOG_GUI, fn, 6, "Get One Effective Point (%d, %d)", px, py);
    m_run.reset();
    if (g_gui_nCalibrateMode == 1)
        FakeGotoNextPoint(px, py);
    else if (g_gui_nCalibrateMode == 2)
        Fake4GotoNextPoint(px, py);
    else if (m_bValdorBoard)
        ValdorBoardGotoNextPoint(px, py);
    else
        GotoNextPoint(px, py);
}

// Common step of the four sequences. The old reference goes onto m_history before accept is
// called, so that a step back can return to it. The bound keeps the index inside the array; a
// point beyond it is accepted without being recorded.
void Calibrate::acceptPoint(int x, int y)
{
    if (m_nHistoryDepth + 1 < int(std::size(m_history))) {
        ++m_nHistoryDepth;
        m_history[m_nHistoryDepth] = {m_run.oldX, m_run.oldY};
    }
    m_run.accept(x, y);
    ++m_nAdjustCount;
}

// ---- Sequences --------------------------------------------------------------------------------

int Calibrate::nextStripStep(int from) const
{
    // Strips begin at the odd steps 11, 13 and 15, which (s - 11) / 2 turns into strips 0, 1 and
    // 2, so from has to be odd. The answer 0 means that no strip is left.
    for (int s = from; s <= 15; s += 2)
        if (hasStrip((s - 11) / 2))
            return s;
    return 0;
}

int Calibrate::afterStrip(int s) const
{
    if (s % 2 == 1 && s <= 15)
        return s + 1; // the lower (or right) key of the same strip
    // An even step ends a strip. From 12, with no right strip but a level one, the search starts
    // at 13 and answers 15; from 16 it starts at 17 and finds nothing.
    if (s <= 16) {
        if (const int n = nextStripStep(s + 1))
            return n;
        // The special layout measures the frame's middle targets after its strips.
        if (specialLayout())
            return hasStrip(0) ? 17 : 18;
        return 0;
    }
    if (s == 17)
        return 18;
    return 0;
}

// Ends the run: with m_bCalibrateOK set, later samples and step-backs return early. endStep lies
// past the last measured step of the numbering in use, 18 or 20 for the standard steps and 28 for
// the lattice.
void Calibrate::complete(int endStep)
{
    m_bCalibrateOK = 1;
    m_bShowProgress = false;
    m_nPaintCount = endStep;
    // Entries 9 to 14 hold the strip keys, two for each strip, so a missing right strip clears 11
    // and 12. This keeps leftover values out of the stored set.
    for (int strip = 0; strip < 3; ++strip)
        if (!hasStrip(strip))
            m_Pointsbuf[9 + 2 * strip] = m_Pointsbuf[10 + 2 * strip] = {0, 0};
    Pub_LogMessage(LOG_GUI, "Calibrate::GotoNextPoint", 6, "Calibrate Ok, exit calibrate page");
    if (g_gui_nCalibrateMode == 0)
        update();
}

// Stores the point by its step, then picks the next step. Steps 0 to 8 fill the entry of the same
// number and 11 to 16 fill 9 to 14. Entries 15 and 16 serve steps 9 and 10 on board type 3 and
// steps 17 and 18 on the special layout, which needs board type 2, so the two uses do not meet.
void Calibrate::GotoNextPoint(int x, int y)
{
    const int s = m_nPaintCount;
    // Without strips the strip decision step waits for a quit.
    if (s >= 11 && s <= 16 && !hasStrip((s - 11) / 2))
        return;
    acceptPoint(x, y);
    int next = 0;
    if (s <= 8) {
        m_Pointsbuf[s] = {x, y};
        next = s + 1;
    } else if (s == 9 || s == 10) {
        m_Pointsbuf[s + 6] = {x, y};
        next = s + 1;
    } else if (s <= 16) {
        m_Pointsbuf[s - 2] = {x, y};
        next = afterStrip(s);
    } else if (s == 17 || s == 18) {
        m_Pointsbuf[s - 2] = {x, y};
        next = afterStrip(s);
    }
    // After the regular targets (two more on a CCD board) come the strips.
    if (next == 9 && boardType() != 3)
        next = 11;
    // Reached after step 8, or after step 10 on board type 3. If the strip condition holds but no
    // strip is reported, next stays 11, and the guard at the top drops further points until the
    // user quits or steps back.
    if (next == 11) {
        const HOTKEYINFO *h = hotkeys();
        Pub_LogMessage(LOG_GUI, "Calibrate::GotoNextPoint", 6,
                       "g_strForceKey.hotkeyFlag == %d, expressKey == %d, CheckKey == %d", g_nHotKeyFlag,
                       h ? h->expressKey : 0, h ? h->CheckKey : 0);
        if (!hotkeyCondition())
            next = 0;
        else if (const int first = nextStripStep(11))
            next = first;
    }
    Pub_LogMessage(LOG_GUI, "Calibrate::GotoNextPoint", 6, "  GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d",
                   m_nAdjustCount, next);
    // The special layout ends at 20 because 18 is a measured step there.
    if (next == 0)
        complete(specialLayout() ? 20 : 18);
    else
        m_nPaintCount = next;
}

// Walks the nine targets column by column, then the strips. m_nAdjustCount tells how far the run
// is, since the step numbers jump: 1, 8, 7, 2 and so on. It is read before acceptPoint raises it,
// so that the point lands in the entry of the target just measured.
void Calibrate::ValdorBoardGotoNextPoint(int x, int y)
{
    const int s = m_nPaintCount;
    if (m_nAdjustCount >= 9 && s >= 11 && s <= 16 && !hasStrip((s - 11) / 2))
        return;
    const int index = m_nAdjustCount; // before this point
    acceptPoint(x, y);
    int next = 0; // 0 completes
    if (index < 9) {
        m_Pointsbuf[kValdorOrder[index]] = {x, y};
        if (index + 1 < 9) {
            m_nPaintCount = kValdorOrder[index + 1];
            Pub_LogMessage(LOG_GUI, "Calibrate::ValdorBoardGotoNextPoint", 6,
                           "  GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d", m_nAdjustCount, m_nPaintCount);
            return;
        } else
            next = hotkeyCondition() ? (nextStripStep(11) ? nextStripStep(11) : 11) : 0;
    } else {
        m_Pointsbuf[s - 2] = {x, y};
        next = s <= 16 ? afterStrip(s) : 0;
        if (next >= 17)
            next = 0;
    }
    Pub_LogMessage(LOG_GUI, "Calibrate::ValdorBoardGotoNextPoint", 6,
                   "  GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d", m_nAdjustCount, next);
    if (next == 0)
        complete(18);
    else
        m_nPaintCount = next;
}

// Measures the 21 lattice targets and then the strips, whose steps lie 10 higher than in the
// standard numbering. Only nine of the 21 also reach m_Pointsbuf: step 16, the bottom left target,
// fills entry 7, while step 12 stays in the lattice buffer alone.
void Calibrate::FakeGotoNextPoint(int x, int y)
{
    const int s = m_nPaintCount;
    if (s >= 21 && s <= 26 && !hasStrip((s - 21) / 2))
        return;
    acceptPoint(x, y);
    if (s < 27)
        m_FakePointsbuf[s] = {x, y};
    int next = 0;
    if (s <= 20) {
        if (kLatticeEntry[s] >= 0)
            m_Pointsbuf[kLatticeEntry[s]] = {x, y};
        next = s + 1;
        if (next == 21) {
            const HOTKEYINFO *h = hotkeys();
            Pub_LogMessage(LOG_GUI, "Calibrate::FakeGotoNextPoint", 6,
                           "g_strForceKey.hotkeyFlag == %d, expressKey == %d, CheckKey == %d", g_nHotKeyFlag,
                           h ? h->expressKey : 0, h ? h->CheckKey : 0);
            if (!hotkeyCondition())
                next = 0;
            else if (const int first = nextStripStep(11))
                next = first + 10;
        }
    } else {
        // Steps 21 to 26 land in entries 9 to 14, as standard steps 11 to 16 do. Taking off 10
        // lets afterStrip do the walk: from 22 with only a level strip left it is asked about 12,
        // answers 15, and the page goes to 25.
        m_Pointsbuf[s - 12] = {x, y};
        const int n = afterStrip(s - 10);
        next = (n == 0 || n >= 17) ? 0 : n + 10;
    }
    Pub_LogMessage(LOG_GUI, "Calibrate::FakeGotoNextPoint", 6, "FakeGotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d",
                   m_nAdjustCount, next);
    if (next == 0)
        complete(28);
    else
        m_nPaintCount = next;
}

// Measures the four corners, then the strips if there are any, and computes the other five regular
// entries at the end. m_nAdjustCount tells corners from strip keys.
void Calibrate::Fake4GotoNextPoint(int x, int y)
{
    const int s = m_nPaintCount;
    if (m_nAdjustCount >= 4 && s >= 11 && s <= 16 && !hasStrip((s - 11) / 2))
        return;
    const int corner = m_nAdjustCount;
    acceptPoint(x, y);
    int next = 0;
    if (corner < 4) {
        m_Pointsbuf[kFourCorners[corner]] = {x, y};
        if (corner < 3) {
            next = kFourCorners[corner + 1];
        } else {
            const HOTKEYINFO *h = hotkeys();
            Pub_LogMessage(LOG_GUI, "Calibrate::Fake4GotoNextPoint", 6,
                           "g_nHotKeyFlag == %d, expressKey == %d, CheckKey == %d", g_nHotKeyFlag,
                           h ? h->expressKey : 0, h ? h->CheckKey : 0);
            next = hotkeyCondition() ? (nextStripStep(11) ? nextStripStep(11) : 11) : 0;
        }
    } else {
        m_Pointsbuf[s - 2] = {x, y};
        next = afterStrip(s);
        if (next >= 17)
            next = 0;
    }
    Pub_LogMessage(LOG_GUI, "Calibrate::Fake4GotoNextPoint", 6,
                   "Fake4GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d", m_nAdjustCount, next);
    if (next != 0) {
        m_nPaintCount = next;
        return;
    }
    // The edge middles and the centre follow from the corners.
    POINTXY *p = m_Pointsbuf;
    // Integer division drops the remainder: corners (1000, 1000) and (9000, 1201) give (5000,
    // 1100) for the middle of their edge.
    auto mean2 = [](POINTXY a, POINTXY b) { return POINTXY{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    p[2] = mean2(p[1], p[3]);
    p[4] = mean2(p[3], p[5]);
    p[6] = mean2(p[5], p[7]);
    p[8] = mean2(p[7], p[1]);
    p[0] = {(p[1].x + p[3].x + p[5].x + p[7].x) / 4, (p[1].y + p[3].y + p[5].y + p[7].y) / 4};
    complete(18);
}

// ---- Step back ----------------------------------------------------------------------------------

int Calibrate::backFromStrip(int s, int lastRegular) const
{
    // Standard numbering of strip steps; answers the step shown after stepping back from s.
    if (s == 18)
        return hasStrip(0) ? 17 : backFromStrip(17, lastRegular);
    // Steps back over absent strips, as afterStrip skips them going forward. From 18 with a right
    // strip only, 17 was not measured, so the recursive call takes 17, goes on as 15 and answers
    // 14.
    if (s == 17) {
        if (hasStrip(2))
            return 16;
        s = 15;
    }
    // lastRegular is the target shown before the first strip: 8 in the standard sequence, 10 on
    // board type 3 and in the shifted lattice numbering, 7 for the four corners.
    if (s == 15)
        return hasStrip(1) ? 14 : hasStrip(0) ? 12 : lastRegular;
    if (s == 13)
        return hasStrip(0) ? 12 : lastRegular;
    if (s == 11)
        return lastRegular;
    return s - 1;
}

namespace {
// Takes the newest recorded reference off the history and puts it back into the run, so that a
// repeated target starts from the reference it had the first time. With nothing recorded the
// reference becomes (0, 0).
void popJumpReference(SampleRun &run, POINTXY *history, int &depth)
{
    if (depth > 0) {
        run.oldX = history[depth].x;
        run.oldY = history[depth].y;
        --depth;
    } else {
        run.oldX = run.oldY = 0;
    }
}
} // namespace

// Goes back one target in the standard sequence. The stored point is not erased; GotoNextPoint
// overwrites it when the target is measured again.
void Calibrate::GotoPrePoint()
{
    if (m_bCalibrateOK)
        return;
    popJumpReference(m_run, m_history, m_nHistoryDepth);
    const int s = m_nPaintCount;
    if (s == 0)
        return;
    const int lastRegular = boardType() == 3 ? 10 : 8;
    m_nPaintCount = s >= 11 ? backFromStrip(s, lastRegular) : s - 1;
    --m_nAdjustCount;
    Pub_LogMessage(LOG_GUI, "Calibrate::GotoPrePoint", 6, "  GotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
                   m_nAdjustCount, m_nPaintCount);
}

// Finds the corner by the count, as the corner steps are not consecutive: with three corners taken
// the page shows 7, the count drops to 2 and step 5 comes back.
void Calibrate::Fake4GotoPrePoint()
{
    if (m_bCalibrateOK)
        return;
    popJumpReference(m_run, m_history, m_nHistoryDepth);
    const int s = m_nPaintCount;
    if (m_nAdjustCount == 0)
        return;
    --m_nAdjustCount;
    if (s >= 11)
        m_nPaintCount = backFromStrip(s, 7);
    else
        m_nPaintCount = kFourCorners[m_nAdjustCount];
    // Step 7 is the fourth corner, so the count must be 3 for its point to be stored as a corner
    // and not as a strip key.
    if (m_nPaintCount == 7)
        m_nAdjustCount = 3;
    Pub_LogMessage(LOG_GUI, "Calibrate::Fake4GotoPrePoint", 6, "Fake4GotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
                   m_nAdjustCount, m_nPaintCount);
}

void Calibrate::FakeGotoPrePoint()
{
    if (m_bCalibrateOK)
        return;
    popJumpReference(m_run, m_history, m_nHistoryDepth);
    const int s = m_nPaintCount;
    if (s == 0)
        return;
    if (s - 1 < 27)
        m_FakePointsbuf[s - 1] = {0, 0};
    // From step 21 this asks about 11, gets 10 and shows 20, the last lattice target.
    m_nPaintCount = s >= 21 ? backFromStrip(s - 10, 10) + 10 : s - 1;
    --m_nAdjustCount;
    Pub_LogMessage(LOG_GUI, "Calibrate::FakeGotoPrePoint", 6, "FakeGotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
                   m_nAdjustCount, m_nPaintCount);
}

// ---- Keys, mouse, close ---------------------------------------------------------------------

void Calibrate::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Escape and the right mouse button only raise this flag; neither handler closes the page
        // itself.
        m_bQuit = 1;
    } else if (e->key() == Qt::Key_Backspace) {
        // The mode is tested in the same order as in OnWBClicked, so a step back uses the
        // numbering of the sequence that moved forward. The Valdor sequence has no step back and
        // ignores the key.
        if (g_gui_nCalibrateMode == 1)
            FakeGotoPrePoint();
        else if (g_gui_nCalibrateMode == 2)
            Fake4GotoPrePoint();
        else if (!m_bValdorBoard)
            GotoPrePoint();
    } else {
        QWidget::keyPressEvent(e);
    }
}

void Calibrate::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton)
        m_bQuit = 1;
}

// Marks that no page takes board points any more before a work mode is requested. If
// WorkModeAfterPage answers 0, no request is made.
void Calibrate::closeEvent(QCloseEvent *e)
{
    Pub_LogMessage(LOG_GUI, "Calibrate::closeEvent", 6, "close Calibrate page !!! closeEvent");
    gui_WidgetType = -1;
    const int mode = WorkModeAfterPage(WbHskInfo.supportMode, g_nUseMergeMode);
    if (mode == 5)
        Pub_LogMessage(LOG_GUI, "Calibrate::closeEvent", 6, "  Switch to HID_WMODE_MERGE(%d)", mode);
    else if (mode == 7)
        Pub_LogMessage(LOG_GUI, "Calibrate::closeEvent", 6, "  Switch to HID_WMODE_SPECIAL(%d)", mode);
    if (mode != 0)
        Pub_RequestWorkMode(mode);
    if (m_pFocusTimer)
        m_pFocusTimer->stop();
    e->accept();
}

// Closing steps of the end states.
void Calibrate::finishPage()
{
    slate::calibration::closeFullScreenPage(this, m_pFlashTimer, m_bClosing);
}

// ---- Storage ----------------------------------------------------------------------------------

void Calibrate::SaveCalibrate()
{
    // Stores the finished set in stages, each tried only if the one before succeeded:
    // Pub_SaveCalibrateParm, then the settings file, then the flash of a board with connect type
    // 2.
    constexpr const char *fn = "Calibrate::SaveCalibrate";
    Pub_LogMessage(LOG_GUI, fn, 8, "SaveCalibrate()");
    if (m_pSaveTimer->isActive())
        m_pSaveTimer->stop();
    for (int i = 0; i < CAL_POINT_NUM; ++i) {
        Pub_LogMessage(LOG_GUI, fn, 8, "m_Pointsbuf[%2d].x == %5d, m_Pointsbuf[%2d].y == %5d", i, m_Pointsbuf[i].x, i,
                       m_Pointsbuf[i].y);
        Pub_LogMessage(LOG_KEY, fn, 6, "  point index=%2d, x[%5d],y[%5d]", i, m_Pointsbuf[i].x, m_Pointsbuf[i].y);
    }
    Pub_LogMessage(LOG_GUI, fn, 8, "time 1");
    // Stays -1 when the slot holds no board, so that case takes the refusal path as well.
    int kept = -1;
    if (g_nDualMode == 3) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  call Pub_SaveCalibrateParm, g_gui_nBoardPosition== %d", g_gui_nBoardPosition);
        kept = Pub_SaveCalibrateParm(0, CAL_POINT_NUM, m_Pointsbuf, g_gui_nBoardPosition);
    } else if (const CONNECTINFO *b = board()) {
        kept = Pub_SaveCalibrateParm(b->comNo, CAL_POINT_NUM, m_Pointsbuf, g_gui_nBoardPosition);
    }
    m_bSaved = true;
    if (kept != 0) {
        // The set was not kept (its points do not make a mapping, or the board is gone): nothing
        // goes to the settings file or to the board's flash, and the page says so.
        Pub_LogMessage(LOG_GUI, fn, 3, "   calibration not kept: nothing written to the file or the board");
        m_bRefused = true;
        return;
    }
    const QString path = QString::fromUtf8(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
    SetCfgFileAttributes(g_szConfigPath, 0);
    slate::settings::IniFile ini(path, slate::settings::IniFile::System);
    if (g_nDualMode == 3) {
        const int cur = g_nCurrentSeqNo.load();
        // Only a half-screen calibration ties a board to a side: position 1 fills entry 0 and
        // LeftSN, position 2 fills entry 1 and RightSN.
        if ((g_gui_nBoardPosition == 1 || g_gui_nBoardPosition == 2) && cur >= 0 && g_cPool.IsUsed(cur)) {
            BOARDPOSINFO &e = g_stBoardPos[g_gui_nBoardPosition - 1];
            e.position = g_gui_nBoardPosition;
            // qstrnlen stops at the end of the field, so a serial number that fills it without a
            // terminator is not read past its end.
            slate::settings::copyText(
                e.SN, 31,
                QByteArray(g_cPool.ConInfo[cur].SN, qstrnlen(g_cPool.ConInfo[cur].SN, sizeof g_cPool.ConInfo[cur].SN)));
            ini.setValue(g_gui_nBoardPosition == 1 ? QStringLiteral("BoardPosition/LeftSN")
                                                   : QStringLiteral("BoardPosition/RightSN"),
                         QString::fromUtf8(e.SN));
        }
        for (int i = 0; i < 2; ++i) {
            Pub_LogMessage(LOG_GUI, fn, 6, "  g_stBoardPos[%d].position: %d", i, g_stBoardPos[i].position);
            Pub_LogMessage(LOG_GUI, fn, 6, "  g_stBoardPos[%d].SN: %s", i, g_stBoardPos[i].SN);
        }
    }
    Pub_LogMessage(LOG_GUI, fn, 8, "time 2");
    // All sets are written, not just the one calibrated now, under keys such as PointInfo0/px3.
    for (int n = 0; n < CALIBRATE_SETS; ++n)
        for (int i = 0; i < CALIBRATE_POINTS; ++i) {
            Pub_LogMessage(LOG_GUI, fn, 7,
                           "CalibratePage(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!",
                           n, i, g_pCalibratePoints[n][i].x, n, i, g_pCalibratePoints[n][i].y);
            ini.setValue(QStringLiteral("PointInfo%1/px%2").arg(n).arg(i), g_pCalibratePoints[n][i].x);
            ini.setValue(QStringLiteral("PointInfo%1/py%2").arg(n).arg(i), g_pCalibratePoints[n][i].y);
        }
    for (int k = 0; k < 2; ++k) {
        const BOARDPOSINFO &e = g_stBoardScr[k];
        ini.setValue(QStringLiteral("BoardScreen%1/SN").arg(k + 1),
                     QString::fromUtf8(e.SN, int(qstrnlen(e.SN, sizeof e.SN))));
        ini.setValue(QStringLiteral("BoardScreen%1/position").arg(k + 1), e.position);
    }
    // The threshold setting is written once, with the calibration.
    ini.setValue(QStringLiteral("COMMON/threshold"), g_nThreshold);
    Pub_LogMessage(LOG_GUI, fn, 8, "time 3");
    const bool written = ini.sync();
    // Stands after sync and before the test of its result, so the failure path puts the attribute
    // back too.
    SetCfgFileAttributes(g_szConfigPath, 1);
    if (!written) {
        Pub_LogMessage(LOG_GUI, fn, 3, "write %s failed: calibration not stored", path.toUtf8().constData());
        m_nFlashSaveStatus = -1;
        return;
    }
    const CONNECTINFO *b = board();
    if (!b || b->connectType != 2)
        return;
    Pub_LogMessage(LOG_GUI, fn, 6, "  save CalibrateInfo to Flash start");
    auto &links = calibrationLinks();
    int started = -1;
    if (g_gui_nNoDriverCalibrate == 1) {
        // Starts as zeros, which m_nKx, m_nKy and the offsets take over when the call-out is
        // empty.
        int result[4] = {};
        m_nAutoCalValid = 0;
        if (links.saveAutoCalToFlashStart)
            started = links.saveAutoCalToFlashStart(m_Pointsbuf, result);
        m_nKx = result[0];
        m_nKy = result[1];
        m_nXOffset = result[2];
        m_nYOffset = result[3];
        m_nAutoCalValid = 1;
    } else if (links.saveHidCalToFlashStart) {
        started = links.saveHidCalToFlashStart(gui_seqNo);
    }
    if (started != 0) {
        // No request could be raised: the flash keeps its old set.
        Pub_LogMessage(LOG_GUI, fn, 3, "   save CalibrateInfo to Flash Error");
        m_nFlashSaveStatus = -1;
        return;
    }
    // Started only when a request was raised; it then asks once a second until
    // CheckCalFlashSaveStatus stops it.
    m_pFlashStatusTimer->start(1000);
}

// Polls the request that SaveCalibrate raised, so it picks the call-out by the same no-driver
// flag. Status 1 leaves the timer running, while 0 and -1 stop it. An empty call-out counts as -1,
// which ends the polling at the first tick.
void Calibrate::CheckCalFlashSaveStatus()
{
    auto &links = calibrationLinks();
    int status = -1;
    if (g_gui_nNoDriverCalibrate == 1)
        status = links.saveAutoCalToFlashStatus ? links.saveAutoCalToFlashStatus() : -1;
    else
        status = links.saveHidCalToFlashStatus ? links.saveHidCalToFlashStatus(gui_seqNo) : -1;
    m_nFlashSaveStatus = status;
    if (status == -1) {
        m_pFlashStatusTimer->stop();
        Pub_LogMessage(LOG_GUI, "Calibrate::CheckCalFlashSaveStatus", 3, "   save CalibrateInfo to Flash Error");
    } else if (status == 0) {
        m_pFlashStatusTimer->stop();
        Pub_LogMessage(LOG_GUI, "Calibrate::CheckCalFlashSaveStatus", 6, "  save CalibrateInfo to Flash OK");
    }
}

// The hotkey-strip calibration page.

#include "calibration/hotkeycalibrate.h"

#include "burning/hotkey_geometry.h"
#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

using slate::calibration::calibrationLinks;
using slate::calibration::SampleRun;

// Two points per strip: entries 0 and 1 are left, 2 and 3 right, 4 and 5 bottom. The page passes
// them on when it completes, not target by target.
POINTXY g_pHotkeyCalibratePoints[6] = {};
REALHOTKEYINFO g_stRealHotkeyInfo{};

namespace {

// Lies above the target indexes 0 to 5 and is written to both counters at the end, so every "below
// 6" test fails and no target is prompted for or accepted any more.
constexpr int kComplete = 7;
constexpr int kProgressWidth = 60;
constexpr int kProgressHeight = 10;

const slate::burning::HotkeyGeometryNames kNames = {
    "HotkeyCalibrate::SaveHotkeyCalibrateParm", "HotkeyCalibrate::SetHotkeyBoundInfo", "g_pHotkeyCalibratePoints",
    "g_stRealHotkeyInfo", "g_stKeyInfo"};

// Strip 0 is left, 1 is right and any other value is taken as bottom, so callers must stay within
// 0 to 2.
int stripKeys(int strip)
{
    return strip == 0 ? g_stBoardInfo.nLeftHotkeyNum
                      : strip == 1 ? g_stBoardInfo.nRightHotkeyNum : g_stBoardInfo.nBottomHotkeyNum;
}

// The sign of gui_seqNo is tested before it is used as a slot index. Without a board in the slot
// the result is -1, which is passed on to Pub_EndCalibrate as it is.
int slotComNo()
{
    return gui_seqNo >= 0 && g_cPool.IsUsed(gui_seqNo) ? g_cPool.ConInfo[gui_seqNo].comNo : -1;
}

} // namespace

HotkeyCalibrate::HotkeyCalibrate(QWidget *parent) : QDialog(parent)
{
    setPalette(QPalette(QColor(Qt::black)));
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    setAttribute(Qt::WA_DeleteOnClose);
}

HotkeyCalibrate::~HotkeyCalibrate() = default; // the flash timer is a child of the page

// Each strip owns two neighbouring targets, so halving the index gives the strip: targets 2 and 3
// both give 1, the right strip. An index outside 0 to 5 answers false.
bool HotkeyCalibrate::hasStrip(int target) const
{
    return target >= 0 && target < 6 && stripKeys(target / 2) != 0;
}

// Run this before the first paint or sample. It chooses the starting target, clears the run and
// end states and places the six targets for the main screen's size.
void HotkeyCalibrate::OnInitDialog()
{
    gui_WidgetType = 3;
    Pub_LogMessage(LOG_GUI, "HotkeyCalibrate::OnInitDialog", 6, "HotkeyCalibrate::OnInitDialog");
    const int W = g_nMainScreenX, H = g_nMainScreenY;
    m_nWidth = W;
    m_nHeight = H;
    m_bShowProgress = true;
    // Starts at the first target of the first strip that has keys: a board with only bottom keys
    // starts at 4. With no keys at all it falls back to 0, and OnWBClicked then drops every
    // sample.
    const int first = g_stBoardInfo.nLeftHotkeyNum != 0    ? 0
                      : g_stBoardInfo.nRightHotkeyNum != 0 ? 2
                      : g_stBoardInfo.nBottomHotkeyNum != 0 ? 4
                                                            : 0;
    m_nAdjustCount = m_nPaintCount = first;
    m_run = SampleRun();
    m_bQuit = m_bCalibrateOK = 0;
    m_quitPaints = m_okPaints = {};
    m_ptCentre = QPoint(int((W - 20) * 0.5), int((H - 20) * 0.5));
    // These are the top left corners of the 60-pixel progress bars, placed symmetrically. On a
    // 1920 by 1080 screen target 0 is at (30,245) and target 2 at (1830,245), both leaving 30
    // pixels to the edge; targets 4 and 5 start at x = 250 and x = 1610.
    m_ptTarget[0] = QPoint(30, H / 4 - 25);
    m_ptTarget[1] = QPoint(30, H - 110);
    m_ptTarget[2] = QPoint(W - 90, H / 4 - 25);
    m_ptTarget[3] = QPoint(W - 90, H - 110);
    m_ptTarget[4] = QPoint(250, H - 25);
    m_ptTarget[5] = QPoint(W - 310, H - 25);
}

// A repeated call restarts the existing timer instead of adding a second one, which would speed up
// the closing countdowns in paintEvent.
void HotkeyCalibrate::StartFlashTimer()
{
    if (!m_pFlashTimer) {
        m_pFlashTimer = new QTimer(this);
        connect(m_pFlashTimer, &QTimer::timeout, this, &HotkeyCalibrate::FlashCalibrate);
    }
    m_pFlashTimer->start(50);
}

void HotkeyCalibrate::FlashCalibrate()
{
    update();
}

// Averages one stream of samples for the current target and hands the mean to GotoNextPoint once
// enough have been counted.
void HotkeyCalibrate::OnWBClicked(int x, int y)
{
    constexpr const char *fn = "HotkeyCalibrate::OnWBClicked";
    Pub_LogMessage(LOG_GUI, fn, 8, "g_stBoardInfo.nLeftHotkeyNum == %d", g_stBoardInfo.nLeftHotkeyNum);
    Pub_LogMessage(LOG_GUI, fn, 8, "g_stBoardInfo.nRightHotkeyNum == %d", g_stBoardInfo.nRightHotkeyNum);
    Pub_LogMessage(LOG_GUI, fn, 8, "g_stBoardInfo.nBottomHotkeyNum == %d", g_stBoardInfo.nBottomHotkeyNum);
    if (stripKeys(0) == 0 && stripKeys(1) == 0 && stripKeys(2) == 0)
        return;
    // Samples are dropped while a closing message is up. The count test still holds after
    // paintEvent has cleared m_bCalibrateOK, so a late sample cannot reopen a finished
    // calibration.
    if (m_bCalibrateOK || m_bQuit || m_nAdjustCount >= kComplete)
        return;
    m_bShowProgress = true;
    const CalThresholds t = CalibrateThresholds(gui_seqNo);
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(m_nPreX=%d, m_nPreY=%d)!!!!", m_run.preX,
                   m_run.preY);
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(nX=%d, nY=%d, m_nEffectivePoints=%d)!!!!", x, y,
                   m_run.count);
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(m_nOldX=%d, m_nOldY=%d)!!!!", m_run.oldX,
                   m_run.oldY);
    Pub_LogMessage(LOG_GUI, fn, 6,
                   "HotkeyCalibrate::OnWBClicked1(m_nEffectiveX=%d, m_nEffectiveY=%d, "
                   "CalibrateOffset=%d,CalibrateJump=%d)!!!!",
                   m_run.meanX, m_run.meanY, t.offset, t.jump);
    Pub_LogMessage(LOG_GUI, fn, 6,
                   "HotkeyCalibrate::OnWBClicked222(nX=%d,m_nEffectiveX=%d) (nY=%d, "
                   "m_nEffectiveY=%d)(CalibrateOffset=%d)!!!!",
                   x, m_run.meanX, y, m_run.meanY, t.offset);
    // Anything but a counted sample leaves the target's progress where it is, so the threshold
    // test below is needed only after Counted.
    if (m_run.feed(x, y, t.offset, t.jump) != SampleRun::Counted)
        return;
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked3333(m_nEffectivePoints=%d,CalibratePoints=%d)!!!!",
                   m_run.count, t.points);
    // The comparison is strict: with 20 points configured, the 21st counted sample moves on. The
    // bar is already full at 20. The composite page moves on at 20 itself.
    if (m_run.count > t.points) {
        // The mean is copied before the reset so that clearing the run cannot change the values
        // handed on.
        const int mx = m_run.meanX, my = m_run.meanY;
        m_run.reset();
        GotoNextPoint(mx, my);
    }
}

// Stores the mean for the current target and picks the next one, passing over strips without keys.
// With left and bottom keys the order is 0, 1, 4, 5; with only right keys it is 2, 3. When no
// strip is left it calls complete().
void HotkeyCalibrate::GotoNextPoint(int x, int y)
{
    constexpr const char *fn = "HotkeyCalibrate::GotoNextPoint";
    // Keeps the write into the six-element array in range, and turns away calls after completion,
    // when the count is 7.
    if (m_nAdjustCount < 0 || m_nAdjustCount >= 6)
        return;
    m_run.accept(x, y);
    m_HotkeyPoints[m_nAdjustCount] = {x, y};
    const int c = ++m_nAdjustCount;
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::m_nAdjustCount == %d", m_nAdjustCount);
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::m_nPaintCount == %d", m_nPaintCount);
    // The switch looks at the count after the increment. Odd values mean that the second target of
    // the same strip follows; 2 and 4 mean that a strip is finished and the next one with keys has
    // to be found.
    switch (c) {
    case 1:
        m_nPaintCount = 1;
        return;
    case 2:
        if (hasStrip(2)) {
            m_nPaintCount = 2;
            return;
        }
        if (hasStrip(4)) {
            // Both counters must jump. The adjust count is also the index for storing the next
            // point, so leaving it at 2 would put the first bottom point into the right strip's
            // place.
            m_nAdjustCount = m_nPaintCount = 4;
            return;
        }
        break;
    case 3:
        m_nPaintCount = 3;
        return;
    case 4:
        if (hasStrip(4)) {
            m_nPaintCount = 4;
            return;
        }
        break;
    case 5:
        m_nPaintCount = 5;
        return;
    // The count is 6 here, after the second bottom target, and no strip can follow.
    default:
        break;
    }
    complete();
}

// Both counters are set to the end value first, which stops further samples. The remaining steps
// then depend on their order: the points are saved before the key bounds are worked out from them.
void HotkeyCalibrate::complete()
{
    constexpr const char *fn = "HotkeyCalibrate::GotoNextPoint";
    Pub_LogMessage(LOG_GUI, fn, 6, "GtoNextPoint:: m_nAdjustCount >=7");
    m_bShowProgress = false;
    m_nAdjustCount = m_nPaintCount = kComplete;
    m_bCalibrateOK = 1;
    // Strips without keys were never measured. Their pairs are zeroed because OnInitDialog does
    // not clear the array, so values of an earlier run could otherwise be saved with the new ones.
    for (int strip = 0; strip < 3; ++strip)
        if (stripKeys(strip) == 0)
            m_HotkeyPoints[2 * strip] = m_HotkeyPoints[2 * strip + 1] = {0, 0};
    Pub_LogMessage(LOG_GUI, fn, 6, "Hotkey Calibrate Ok,exit");
    Pub_EndCalibrate(slotComNo());
    // Hands over all six points and the real hotkey info. SetHotkeyBoundInfo below reads both
    // globals, so it must not be called before this.
    SaveHotkeyCalibrateParm(6, m_HotkeyPoints);
    auto &links = calibrationLinks();
    // The key totals and the write button belong to the board-information window; without it
    // the steps are not taken.
    if (links.burnUpdateHotkeyTotalNum)
        links.burnUpdateHotkeyTotalNum();
    else
        Pub_LogMessage(LOG_GUI, fn, 3, "UpdateHotkeyTotalNum not available: key totals not updated");
    // Runs whether or not the key totals could be updated. Its result is not looked at, so the
    // button below is enabled in either case.
    SetHotkeyBoundInfo();
    if (links.burnSetButtonEnabled)
        links.burnSetButtonEnabled(5, 1);
    else
        Pub_LogMessage(LOG_GUI, fn, 3, "BurnBoardInfo::SetButtonEnabled not available: write button not enabled");
}

void HotkeyCalibrate::SaveHotkeyCalibrateParm(int pointsNum, const POINTXY *points)
{
    slate::burning::SaveHotkeyCalibrateParm(pointsNum, points, &g_stRealHotkeyInfo, g_stBoardInfo,
                                            g_pHotkeyCalibratePoints, kNames);
}

int HotkeyCalibrate::SetHotkeyBoundInfo()
{
    return slate::burning::SetHotkeyBoundInfo(&g_stKeyInfo, g_stRealHotkeyInfo, g_pHotkeyCalibratePoints, kNames);
}

// Draws the page and also steps its closing countdowns, so the page closes from inside a repaint
// once a message has been up for long enough.
void HotkeyCalibrate::paintEvent(QPaintEvent *)
{
    constexpr const char *fn = "HotkeyCalibrate::paintEvent";
    QPainter p(this);
    QPen pen(QColor(Qt::green), 1.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    const int W = m_nWidth, H = m_nHeight;
    const int cx = m_ptCentre.x(), cy = m_ptCentre.y();
    if (m_nPaintCount != kComplete) {
        const int type = g_stBoardInfo.nBoardType;
        p.drawText(cx - 90, cy - 80, GetLangStr(type == 0 || type == 2 || type == 3 ? 101 : 100));
    }
    // The strip test leaves out targets that were passed over: with left and bottom keys and a
    // paint count of 4, only targets 0 and 1 are printed. After completion the limit of 6 covers
    // every measured target.
    for (int t = 0; t < qMin(m_nPaintCount, 6); ++t) {
        if (!hasStrip(t))
            continue;
        // Coordinates at the two right-hand targets are moved 85 to the left, since they would
        // otherwise start only 90 pixels from the edge.
        const QPoint at = m_ptTarget[t] - QPoint(t == 2 || t == 3 ? 85 : 0, 0);
        p.drawText(at, QStringLiteral("[%1,%2]").arg(m_HotkeyPoints[t].x).arg(m_HotkeyPoints[t].y));
    }
    if (m_nPaintCount >= 0 && m_nPaintCount < 6 && hasStrip(m_nPaintCount)) {
        static constexpr int kTexts[6] = {104, 105, 106, 107, 94, 95};
        const QString text = GetLangStr(kTexts[m_nPaintCount]);
        // The width of the translated text is measured so that the right-hand prompts can end at a
        // fixed margin. On a 1920-wide screen a text 300 wide starts at x = 1590 and ends 30
        // pixels from the edge.
        const int T = QFontMetrics(font).horizontalAdvance(text);
        const QPoint at[6] = {{100, H / 4},         {100, H - 130},    {W - T - 30, H / 4 + 10},
                              {W - T - 30, H - 130}, {140, H - 40},     {W - T - 40, H - 40}};
        p.drawText(at[m_nPaintCount], text);
    }
    if (m_bQuit) {
        Pub_LogMessage(LOG_GUI, fn, 6, "ESC or RightButton: quit Hotkey calibrate ");
        p.drawText(cx - 90, cy - 30, GetLangStr(102));
        if (m_quitPaints.step(20)) {
            // Quitting has to end calibration mode itself. The success branch below does not,
            // because complete() has already done so.
            Pub_EndCalibrate(slotComNo());
            if (slate::calibration::closeFullScreenPage(this, m_pFlashTimer, m_bClosing))
                gui_WidgetType = -1;
            m_bQuit = 0;
        }
    }
    if (m_bCalibrateOK) {
        p.drawText(cx - 90, cy - 30, GetLangStr(103));
        if (m_okPaints.step(10)) {
            if (slate::calibration::closeFullScreenPage(this, m_pFlashTimer, m_bClosing))
                gui_WidgetType = -1;
            m_bCalibrateOK = 0;
        }
    }
    if (m_bShowProgress && m_nPaintCount >= 0 && m_nPaintCount < 6) {
        const QPoint at = m_ptTarget[m_nPaintCount];
        const int points = CalibrateThresholds(gui_seqNo).points;
        // No sample count configured: the bar is full.
        const int filled = points > 0 ? qMin(kProgressWidth, int(double(m_run.count) / points * kProgressWidth))
                                      : kProgressWidth;
        p.drawRect(at.x(), at.y(), kProgressWidth, kProgressHeight);
        if (filled > 0)
            p.fillRect(at.x(), at.y(), filled, kProgressHeight, Qt::yellow);
    }
}

// Escape is kept from QDialog, which would close the page at once and skip the quit message and
// the end of calibration mode. Other keys get the usual dialog handling.
void HotkeyCalibrate::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        m_bQuit = 1;
    else
        QDialog::keyPressEvent(e);
}

// Clears the active page type here too, for a close that did not go through the countdowns in
// paintEvent.
void HotkeyCalibrate::closeEvent(QCloseEvent *e)
{
    e->accept();
    gui_WidgetType = -1;
}

// The slot is selected before the page is created because its thresholds and its comNo are looked
// up through gui_seqNo. The opened callback receives the page before it is shown. The page deletes
// itself on closing, so the returned pointer is good only until then.
HotkeyCalibrate *OpenHotkeyCalibrate()
{
    // The board of slot 0 is calibrated: its thresholds count and its calibration mode ends.
    if (g_cPool.IsUsed(0))
        gui_seqNo = 0;
    auto *page = new HotkeyCalibrate(nullptr);
    if (calibrationLinks().hotkeyCalibratePageOpened)
        calibrationLinks().hotkeyCalibratePageOpened(page);
    slate::calibration::ShowBoardInfoPage(page, "BurnBoardInfo::CreateHotkeyCalibrate", "Calibrate");
    return page;
}

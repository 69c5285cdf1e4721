// The EM+IR composite calibration page.

#include "calibration/complexbrd.h"

#include "boards/families/reader_state.h"
#include "calibration/bilinear.h"
#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "core/log.h"
#include "core/pool/boardinfo_records.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/lang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstring>

using slate::calibration::calibrationLinks;
using slate::calibration::SampleRun;

namespace {
// Both counters are handed to SampleRun::feed by pointer and live outside the page object, so they
// outlast a page. OnInitDialog leaves them alone: a page closed while settling passes what they
// hold on to the next one. They go back to zero in ResetSkipCounts and whenever a target is
// completed.
int g_nEmSkip = 0;
int g_nIrSkip = 0;
int g_nComplexBlink = 0;
// Each stream has its own settling limit, passed to feed together with that stream's counter, so
// one sensor's settling does not use up the other's.
constexpr int kEmSettle = 15;
constexpr int kIrSettle = 5;
} // namespace

void ComplexBrdCalibrate::ResetSkipCounts()
{
    g_nEmSkip = g_nIrSkip = 0;
}

// The page deletes itself once a close is accepted, so it has to be created with new, and a
// pointer to it must not be used after it closes.
ComplexBrdCalibrate::ComplexBrdCalibrate(QWidget *parent) : QDialog(parent)
{
    setPalette(QPalette(QColor(Qt::black)));
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    setAttribute(Qt::WA_DeleteOnClose);
}

// Run this before the first paint or sample: until then the target rectangles and bar anchors are
// empty. It also puts the runs, counters and end flags back to their start values. The layout
// comes from g_nMainScreenX and g_nMainScreenY, not from the widget's own size.
void ComplexBrdCalibrate::OnInitDialog()
{
    gui_WidgetType = 4;
    Pub_LogMessage(LOG_GUI, "ComplexBrdCalibrate::OnInitDialog", 6, "ComplexBrdCalibrate::OnInitDialog");
    const int W = g_nMainScreenX, H = g_nMainScreenY;
    m_bConnected = 1;
    m_bBlinkOn = m_bSampling = false;
    m_nAdjustCount = m_nPaintCount = 0;
    m_em = SampleRun();
    m_ir = SampleRun();
    m_bQuit = m_bDone = 0;
    m_bMapFailed = false;
    m_quitPaints = m_donePaints = m_disconnectPaints = {};
    m_rcCentre = QRect((W - 20) / 2, (H - 20) / 2, 20, 20);
    // Clockwise from the top left, the order in which the points are collected. Integer division
    // rounds down: on a 1920 by 1080 screen the centres are (60,33), (1860,33), (1860,1046) and
    // (60,1046).
    const QPoint centres[4] = {
        {W / 32, H / 32}, {W * 31 / 32, H / 32}, {W * 31 / 32, H * 31 / 32}, {W / 32, H * 31 / 32}};
    for (int k = 0; k < 4; ++k) {
        const QRect r(centres[k].x() - 10, centres[k].y() - 10, 20, 20);
        m_rcTarget[k] = r;
        m_rcRaised[k] = QRect(r.left(), centres[k].y() - 20, 20, 20);
        // QRect::right() is left + width - 1, so the arms differ by a pixel: for the first target
        // at 1920 by 1080 the box starts at (50,23) and the horizontal line runs from x = 30 to x
        // = 89 at y = 33.
        m_hLine[k] = QLine(r.left() - 20, r.top() + 10, r.right() + 20, r.top() + 10);
        m_vLine[k] = QLine(r.left() + 10, r.top() - 20, r.left() + 10, r.bottom() + 20);
        // The progress bars lie on the inner side of each corner, below the top targets and above
        // the bottom ones, to stay on the screen. At 1920 by 1080 the first EM bar starts at
        // (40,74); the IR bar starts 10 higher at (40,64) and, being 10 high, ends where the EM
        // bar begins.
        const int ax = (k == 0 || k == 3) ? r.left() - 10 : r.left() - 30;
        const int ay = (k == 0 || k == 1) ? r.bottom() + 32 : r.top() - 32;
        m_emAnchor[k] = QPoint(ax, ay);
        m_irAnchor[k] = QPoint(ax, ay - 10);
    }
}

// The timer does more than blink the cross: its repaints are also the clock that paintEvent uses
// to count down the closing messages. Without it a finished or abandoned page would depend on
// other repaints to close.
void ComplexBrdCalibrate::StartFlashTimer()
{
    m_pFlashTimer = new QTimer(this);
    connect(m_pFlashTimer, &QTimer::timeout, this, &ComplexBrdCalibrate::FlashCalibrate);
    m_pFlashTimer->start(50);
}

// EM and IR samples arrive in one sequence but feed separate runs, so their order does not matter.
// A sample reaches the completion test at the bottom only if feed counted it; the target is
// finished when both runs have enough samples.
void ComplexBrdCalibrate::OnWBClicked(int type, int x, int y)
{
    constexpr const char *fn = "ComplexBrdCalibrate::OnWBClicked";
    if (m_bDone)
        return;
    const CalThresholds t = CalibrateThresholds(gui_seqNo);
    if (type == 1 || type == 0) {
        // From the first sample on, paintEvent draws the progress bars. The flag stays set between
        // targets and is cleared when the fourth is accepted.
        m_bSampling = true;
        const bool em = type == 1;
        SampleRun &run = em ? m_em : m_ir;
        if (em) {
            Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked1(m_nEmPreX=%d, m_nEmPreY=%d)!!!!",
                           run.preX, run.preY);
            Pub_LogMessage(LOG_GUI, fn, 6,
                           "ComplexBrdCalibrate::OnWBClicked1(nEmX=%d, nEmY=%d, m_nEmEffectivePoints=%d)!!!!", x, y,
                           run.count);
        } else {
            Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked1(m_nIrPreX=%d, m_nIrPreY=%d)!!!!",
                           run.preX, run.preY);
            Pub_LogMessage(LOG_GUI, fn, 6,
                           "ComplexBrdCalibrate::OnWBClicked1(nIrX=%d, nIrY=%d, m_nIrEffectivePoints=%d)!!!!", x, y,
                           run.count);
        }
        // The settling counter is passed by address so that feed can carry it from one sample to
        // the next. Of its results, Ignored, Settling and Broken all leave the method here, since
        // none of them can have completed the target.
        const SampleRun::Result r =
            run.feed(x, y, t.offset, t.jump, em ? &g_nEmSkip : &g_nIrSkip, em ? kEmSettle : kIrSettle);
        if (r == SampleRun::Ignored) {
            Pub_LogMessage(LOG_GUI, fn, 6, "  %s sample still on the last target, ignored", em ? "EM" : "IR");
            return;
        }
        if (r == SampleRun::Settling)
            return;
        if (r == SampleRun::Broken) {
            Pub_LogMessage(LOG_GUI, fn, 6, "  %s sample moved beyond CalibrateOffset(%d), mean restarted",
                           em ? "EM" : "IR", t.offset);
            return;
        }
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "ComplexBrdCalibrate::OnWBClicked3333(m_n%sEffectivePoints=%d,CalibratePoints=%d)!!!!",
                       em ? "Em" : "Ir", run.count, t.points);
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "  EmEffectivePoints == %d, EmPointsNeed == %d", m_em.count, t.points);
    Pub_LogMessage(LOG_GUI, fn, 6, "  IrEffectivePoints == %d, IrPointsNeed == %d", m_ir.count, t.points);
    // The faster stream keeps averaging while it waits for the slower one. With 20 points needed,
    // 35 EM and 19 IR samples are not enough; the next counted IR sample moves on, with the EM
    // mean taken over its longer run.
    if (m_em.count >= t.points && m_ir.count >= t.points) {
        const int ex = m_em.meanX, ey = m_em.meanY, ix = m_ir.meanX, iy = m_ir.meanY;
        // Both streams have to settle again on the next target, so the shared counts are cleared
        // before moving on.
        g_nEmSkip = g_nIrSkip = 0;
        GotoNextPoint(ex, ey, ix, iy);
    }
}

// Stores one EM and IR pair per corner under the same index, which is what lets the map
// computation match the two sensors. The first three calls only move to the next target; the
// fourth ends the board's calibration, saves the points, computes the map and updates the burn
// button.
void ComplexBrdCalibrate::GotoNextPoint(int emX, int emY, int irX, int irY)
{
    constexpr const char *fn = "ComplexBrdCalibrate::GotoNextPoint";
    Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrdCalibrate::GotoNextPoint");
    // Keeps the index n - 1 within the four-element arrays, also for a direct call to this public
    // method after the last target.
    if (m_nAdjustCount >= 4)
        return;
    const int n = ++m_nAdjustCount;
    m_em.accept(emX, emY);
    m_ir.accept(irX, irY);
    m_emPts[n - 1] = {emX, emY};
    m_irPts[n - 1] = {irX, irY};
    Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrdCalibrate::m_nAdjustCount == %d", m_nAdjustCount);
    Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrdCalibrate::m_nPaintCount == %d", m_nPaintCount);
    if (n < 4) {
        // The paint count serves two purposes: it is the index of the target to blink next and the
        // number of finished targets whose coordinates are printed. After the first point it is 1,
        // so corner 0 shows its values and corner 1 blinks.
        m_nPaintCount = n;
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "GtoNextPoint:: m_nAdjustCount >=4");
    m_bSampling = false;
    // A value of 5 lies outside the 0 to 3 range that draws a blinking cross, while the coordinate
    // loop caps it at 4 and so still prints all four results.
    m_nPaintCount = 5;
    m_bDone = 1;
    Pub_LogMessage(LOG_GUI, fn, 6, "ComplexBrd Calibrate Ok,exit");
    // Calibration mode is ended before the map is computed, so the board leaves it even when the
    // computation fails. The slot is checked first because the board may no longer occupy it.
    if (g_cPool.IsUsed(gui_seqNo))
        Pub_EndCalibrate(g_cPool.ConInfo[gui_seqNo].comNo);
    // The points are published before the map is tested. After a failure the global point arrays
    // therefore hold the new corners while the coefficients are still the earlier ones.
    SaveCalibrateParm(4, m_emPts, m_irPts);
    // The result goes into a local array first, so a failed computation cannot leave the global
    // coefficients half overwritten.
    double coefficients[8];
    if (Pub_CalcBilinearParams(m_emPts, m_irPts, coefficients) != 0) {
        // The four EM points give no map: the last good coefficients stay and nothing is burnt.
        m_bMapFailed = true;
        Pub_LogMessage(LOG_GUI, fn, 3, "EM points give no map (on a line or equal): coefficients kept");
        return;
    }
    for (int i = 0; i < 8; ++i) {
        g_dTransforParam[i] = coefficients[i];
        Pub_LogMessage(LOG_GUI, fn, 6, "g_dTransforParam[%d] == %.32f", i, g_dTransforParam[i]);
        g_fTransforParam[i] = float(coefficients[i]);
    }
    // Raised only after both the double and the float copies are filled. It is not touched on
    // failure, so an earlier good map still counts as known.
    g_nTransforParamKnown = 1;
    for (int i = 0; i < 8; ++i)
        Pub_LogMessage(LOG_GUI, fn, 6, "g_fTransforParam[%d] == %.32f", i, double(g_fTransforParam[i]));
    auto &links = calibrationLinks();
    const int type = g_stBoardInfo.nBoardType;
    // Other board types leave the burn button as it is. Type 11 gets state 2 when some strip has
    // hotkeys and their coordinates are not reported valid, otherwise state 5. With 4 left keys
    // and no validity callback, valid is 0 and the state is 2; the hotkey page later sets 5 when
    // it completes.
    if (type == 7) {
        Pub_LogMessage(LOG_GUI, fn, 6, "After ComplexBoard calibrate, set writehotkeyButton Enabled");
        if (links.burnSetButtonEnabled)
            links.burnSetButtonEnabled(5, 1);
    } else if (type == 11) {
        const bool keys = g_stBoardInfo.nLeftHotkeyNum != 0 || g_stBoardInfo.nRightHotkeyNum != 0 ||
                          g_stBoardInfo.nBottomHotkeyNum != 0;
        const int valid = links.burnIsHotkeyCoordValid ? links.burnIsHotkeyCoordValid() : 0;
        if (links.burnSetButtonEnabled)
            links.burnSetButtonEnabled(keys && valid != 1 ? 2 : 5, 1);
    }
}

void ComplexBrdCalibrate::SaveCalibrateParm(int count, const POINTXY *em, const POINTXY *ir)
{
    constexpr const char *fn = "ComplexBrdCalibrate::SaveCalibrateParm";
    // The second limit protects the four-element global arrays against a larger count. With a
    // smaller count the remaining entries keep their earlier values.
    for (int i = 0; i < count && i < 4; ++i) {
        g_pEmCalibratePoints[i] = em[i];
        g_pIrCalibratePoints[i] = ir[i];
        Pub_LogMessage(LOG_GUI, fn, 6, "g_pEmCalibratePoints[%d].x == %d", i, em[i].x);
        Pub_LogMessage(LOG_GUI, fn, 6, "g_pEmCalibratePoints[%d].y == %d", i, em[i].y);
        Pub_LogMessage(LOG_GUI, fn, 6, "g_pIrCalibratePoints[%d].x == %d", i, ir[i].x);
        Pub_LogMessage(LOG_GUI, fn, 6, "g_pIrCalibratePoints[%d].y == %d", i, ir[i].y);
    }
}

// The quit, disconnect and done states in paintEvent all leave through here, so the timer and the
// closing flag are handled in one way for each of them.
void ComplexBrdCalibrate::finishPage()
{
    if (slate::calibration::closeFullScreenPage(this, m_pFlashTimer, m_bClosing))
        gui_WidgetType = -1;
}

// Besides drawing, this runs the end of the page: each repaint steps the counter of an active end
// state, and the page closes from here when that counter reports true. At the timer's 50 ms, 20
// repaints take about a second and 10 about half a second.
void ComplexBrdCalibrate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPen pen(QColor(Qt::green), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    p.setPen(pen);
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    for (int k = 0; k < 4; ++k) {
        // A one-pixel pen draws a QRect one pixel wider and higher than its size, so the rectangle
        // is shrunk to keep the outline inside the 20 by 20 target.
        p.drawRect(m_rcTarget[k].adjusted(0, 0, -1, -1));
        p.drawText(m_rcTarget[k].left() + 6, m_rcTarget[k].top() + 18, QString::number(k + 1));
    }
    const int cx = m_rcCentre.left(), cy = m_rcCentre.top();
    if (!m_bDone)
        p.drawText(cx - 90, cy - 80, GetLangStr(100));
    const CalThresholds t = CalibrateThresholds(gui_seqNo);
    // Scales the sample count to a bar of 60 pixels: 5 of 20 samples give 15, and 35 of 20 are
    // capped at 60 because one stream may run ahead. A threshold of zero or less gives a full bar
    // and avoids the division.
    auto width = [&](int count) { return t.points > 0 ? qMin(60, int(double(count) / t.points * 60.0)) : 60; };
    const int emWidth = width(m_em.count), irWidth = width(m_ir.count);
    for (int k = 0; k < qMin(m_nPaintCount, 4); ++k) {
        // Text at the right corners is moved 100 to the left to stay on the screen. The IR line
        // ends up 20 below the EM line: its anchor is 10 higher, but 30 is added.
        const int dx = (k == 0 || k == 3) ? 20 : -100;
        p.drawText(m_emAnchor[k].x() + dx, m_emAnchor[k].y(),
                   QStringLiteral("[%1,%2]").arg(m_emPts[k].x).arg(m_emPts[k].y));
        p.drawText(m_irAnchor[k].x() + dx, m_irAnchor[k].y() + 30,
                   QStringLiteral("[%1,%2]").arg(m_irPts[k].x).arg(m_irPts[k].y));
    }
    if (m_bQuit) {
        Pub_LogMessage(LOG_GUI, "ComplexBrdCalibrate::paintEvent", 6,
                       "ESC or RightButton: quit ComplexBrdCalibrate calibrate ");
        p.drawText(cx - 90, cy - 30, GetLangStr(102));
        // The message is shown over several repaints before the page goes. Only then is
        // calibration mode ended on the board, and clearing the flag stops a later repaint from
        // doing it twice.
        if (m_quitPaints.step(20)) {
            if (g_cPool.IsUsed(gui_seqNo))
                Pub_EndCalibrate(g_cPool.ConInfo[gui_seqNo].comNo);
            finishPage();
            m_bQuit = 0;
        }
    }
    if (!m_bConnected) {
        Pub_LogMessage(LOG_GUI, "ComplexBrdCalibrate::paintEvent", 6, "  BoardDisconect: quit Complexbrd Calibrate");
        p.drawText(cx - 90, cy + 130, GetLangStr(602));
        if (m_disconnectPaints.step(20)) {
            if (g_cPool.IsUsed(gui_seqNo))
                Pub_EndCalibrate(g_cPool.ConInfo[gui_seqNo].comNo);
            finishPage();
        }
    }
    if (m_bDone) {
        // A failed map stays on screen until the operator quits.
        p.drawText(cx - 90, cy - 30, GetLangStr(m_bMapFailed ? 917 : 103));
        // Calibration mode is not ended here, since GotoNextPoint did that when the fourth target
        // was accepted.
        if (m_donePaints.step(10) && !m_bMapFailed) {
            finishPage();
            m_bDone = 0;
        }
    }
    // Toggles the cross on every tenth repaint, about twice a second with the flash timer. Any
    // extra repaint counts too, and the counter carries over between pages.
    if (++g_nComplexBlink >= 10) {
        g_nComplexBlink = 0;
        m_bBlinkOn = !m_bBlinkOn;
    }
    if (m_nPaintCount >= 0 && m_nPaintCount <= 3) {
        const int k = m_nPaintCount;
        QPen cross = pen;
        // Black on the black background makes the cross vanish in the off phase.
        cross.setColor(m_bBlinkOn ? QColor(Qt::green) : QColor(Qt::black));
        p.setPen(cross);
        p.drawLine(m_hLine[k]);
        p.drawLine(m_vLine[k]);
        if (m_bSampling) {
            p.setPen(pen);
            p.drawRect(m_emAnchor[k].x(), m_emAnchor[k].y(), 60, 10);
            p.drawRect(m_irAnchor[k].x(), m_irAnchor[k].y(), 60, 10);
            if (emWidth > 0)
                p.fillRect(m_emAnchor[k].x(), m_emAnchor[k].y(), emWidth, 10, Qt::yellow);
            if (irWidth > 0)
                p.fillRect(m_irAnchor[k].x(), m_irAnchor[k].y(), irWidth, 10, Qt::yellow);
        }
    }
}

// Escape only sets a flag. Passing it to QDialog would reject the dialog at once, before the quit
// message and the end of calibration mode in paintEvent.
void ComplexBrdCalibrate::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        m_bQuit = 1;
    else
        e->ignore();
}

void ComplexBrdCalibrate::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton)
        m_bQuit = 1;
}

// Undoes what OpenComplexBrdCalibrate switched on. Doing it here rather than in finishPage
// restores the normal work mode for a close that did not come from paintEvent as well.
void ComplexBrdCalibrate::closeEvent(QCloseEvent *e)
{
    Pub_LogMessage(LOG_GUI, "ComplexBrdCalibrate::closeEvent", 6,
                   "  Close complexBrd calibrate, EMIRHID_ChangeDoubleModToNormal");
    g_nIREMSPECIAL = 0;
    gui_WidgetType = -1;
    e->accept();
    EMIRHID_ChangeDoubleModToNormal();
}

// The special flag and the double work mode are set before the page exists, so both streams are
// requested before it waits for samples. The opened callback gets the page before it is shown. The
// page deletes itself on closing, which ends the life of the returned pointer.
ComplexBrdCalibrate *OpenComplexBrdCalibrate()
{
    g_nIREMSPECIAL = 1;
    EMIRHID_ChangeNormalModToDouble();
    auto *page = new ComplexBrdCalibrate(nullptr);
    if (calibrationLinks().complexPageOpened)
        calibrationLinks().complexPageOpened(page);
    slate::calibration::ShowBoardInfoPage(page, "BurnBoardInfo::DealWithMultiCalibrate", "MultiCalibrate");
    return page;
}

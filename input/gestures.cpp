/*
 * Turns calibrated samples into mouse output, or into pen signals for the companion application,
 * through the out functions. The two entry points taking only a board number look up the pool slot
 * and drop samples of unknown boards; the in-slot versions do the work and expect a valid slot.
 * Touch samples may be held back while a right click is still possible, and are replayed or
 * discarded once that is settled. Pen samples instead pass through counters that ignore short runs
 * of tool and button codes. The application state, work pen and held points are shared by all
 * slots, while the right-click flags are kept per slot.
 */
#include "input/gestures.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/composite.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"

#include <cstdlib>

namespace out = slate::input::out;

namespace {

const char *const kIR = "ProcessIRData";

// Start of the running press-and-hold of each slot's work pen.
AtomicPoint s_rightHoldPos[MAX_POOL_NUM];
std::atomic<int64_t> s_rightHoldTime[MAX_POOL_NUM];

// Answers -1 for an invalid slot or pen ID, so the result must be tested before it indexes a pen
// table.
int penIndexOf(int seq, int penID)
{
    return Pub_ValidSeq(seq) && Pub_ValidPenID(penID) ? Pub_PenIndex(seq, penID) : -1;
}

// The ID must be above 0, or a pen without one would match while g_nWorkPenID is 0.
bool isWorkPen(int idx)
{
    return idx >= 0 && g_nMTPenID[idx] > 0 && g_nMTPenID[idx] == g_nWorkPenID;
}

// Replays the held points of a right-click hold: the first is a left down while the pen is idle.
void replayHeldPoints(int comNo, int idx, const char *text)
{
    const int n = g_nHoldNum;
    // The pen state is read anew for each point, so the press is followed by moves as soon as the
    // state is no longer 3. With idx -1 every point goes out as a move.
    for (int i = 0; i < n && i < HOLD_POINTS; ++i) {
        const int x = g_stHoldPoints[i].x, y = g_stHoldPoints[i].y;
        if (idx >= 0 && g_nPenState[idx] == 3) {
            Pub_LogMessage(LOG_PUB, kIR, 6, "%s (%d, %d)(%d, %d)(%d, %d)", text, x, y, g_stHoldPoints[0].x.load(),
                           g_stHoldPoints[0].y.load(), n, i);
            out::mouseDown(1, comNo, x, y);
        } else {
            out::mouseMove(comNo, x, y);
        }
    }
    // Emptied so that the same points are not replayed again by the next sample.
    g_nHoldNum = 0;
}

// Scrolls one wheel step each time the pens travel more than 2500 units vertically from the start
// point while staying within 1000 horizontally. With the start at Y 30000, a sample at Y 27400 is
// 2600 away and smaller, so it sends -1.
void roverGesture(int seq, int comNo, const PENPOINTINFO &pt)
{
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    ROVERINFO &rv = g_stRover[seq];
    g_nAppState = 8;
    if (g_nRover == 2) { // middle-button drag
        out::mouseMove(comNo, pt.Xpos, pt.Ypos);
        // The flag lets the middle button go out once per drag; later samples only move the
        // pointer.
        if (g_nMiddleDown == 0) {
            g_nMiddleDown = 1;
            out::middleClick(0);
        }
    } else if (rv.count > 0 && std::abs(pt.Xpos - rv.start.x) < 1000 && std::abs(pt.Ypos - rv.start.y) > 2500) {
        // The screen position is worked out for the log line alone; the scroll test uses
        // calibrated units.
        const int sx = int(pt.Xpos / 65535.0 * con.ActScreenX) + con.ActScreenStartX;
        const int sy = int(pt.Ypos / 65535.0 * con.ActScreenY) + con.ActScreenStartY;
        out::mouseWheel(pt.Ypos < rv.start.y ? -1 : 1);
        Pub_LogMessage(LOG_PUB, kIR, 6, "One-Scroll, (%d, %d) ->> (%d, %d)", rv.start.x.load(), rv.start.y.load(), sx,
                       sy);
        // With the count at 0, the increment below makes this same sample the start of the next
        // scroll step.
        rv.count = 0;
    }
    if (++rv.count == 1) {
        rv.start.set(pt.Xpos, pt.Ypos);
        Pub_LogMessage(LOG_PUB, kIR, 6, "Begin Rover, (%d, %d)", pt.Xpos, pt.Ypos);
    } else {
        rv.last.set(pt.Xpos, pt.Ypos);
    }
}

// An idle pen enters state 8 and presses at once. A pen already in a stroke first has every pen of
// the board ended, so that the earlier stroke is closed before the eraser presses. Once state 8 is
// running, samples only move the pointer.
void eraser(int seq, int comNo, int idx, const PENPOINTINFO &pt)
{
    if (idx >= 0 && g_nPenState[idx] == 3) {
        out::enterSpecialStatus(seq, 8, 0);
        g_nAppState = 8;
        out::pause(1);
        out::mouseDown(1, comNo, pt.Xpos, pt.Ypos);
    } else if (g_nAppState != 8) {
        Pub_PenLeftBoard(comNo, 0, pt.penWidth, pt.penHeight, 0, 6);
        out::enterSpecialStatus(seq, 8, 0);
        g_nAppState = 8;
        out::pause(1);
        g_nWorkPenID = 1;
        out::mouseDown(1, comNo, pt.Xpos, pt.Ypos);
    } else {
        out::mouseMove(comNo, pt.Xpos, pt.Ypos);
    }
}

} // namespace

void ProcessIRData(int comNo, PENPOINTINFO pt)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq >= 0)
        slate::input::processIRDataInSlot(seq, comNo, pt);
}

void slate::input::processIRDataInSlot(int seq, int comNo, const PENPOINTINFO &pt)
{
    const int idx = penIndexOf(seq, pt.penID);
    Pub_LogMessage(LOG_PUB, kIR, 7,
                   "    ProcessIRData(penID=%d, penType=%d, AbsX=%d, AbsY=%d, parm1=%d, parm2=%d), g_nWorkPenID:%d, "
                   "g_nRightKeyMode=%d, g_nHoldForRightKey=%d, g_nNeedCheckRightKey=%d, g_nHoldNum=%d, "
                   "g_nAppState=%d, Pub_GetPenNum=%d, g_nLastRoverTime=%d, penWidth=%d, penHeight=%d",
                   pt.penID, pt.penType, pt.Xpos, pt.Ypos, pt.parm1, pt.parm2, g_nWorkPenID.load(),
                   g_nRightKeyMode[seq].load(), g_nHoldForRightKey[seq].load(), g_nNeedCheckRightKey[seq].load(),
                   g_nHoldNum.load(), g_nAppState.load(), Pub_GetPenNum(seq), 0, pt.penWidth, pt.penHeight);
    const int boardType = g_cPool.ConInfo[seq].boardType;
    if (pt.penType == 3) {
        if (g_nAppState != 8)
            Pub_PenLeftBoard(comNo, pt.penID, pt.penWidth, pt.penHeight, 0, 5);
        // On board types 7 and 11, pen IDs from 3 up are also reported to the composite handling,
        // even in state 8.
        if ((boardType == 7 || boardType == 11) && pt.penID >= 3)
            Pub_CompositePenLeft(pt.penID, true);
        return;
    }
    // A second pen ends the wait for a right click. The held points stay stored, and the next type
    // 1 sample replays them as an ordinary stroke.
    if (g_nHoldForRightKey[seq] == 1 && Pub_GetPenNum(seq) > 1 && pt.penType != 8) {
        Pub_LogMessage(LOG_PUB, kIR, 6, "    Begin double pen, don't simulate rightMouse!");
        g_nNeedCheckRightKey[seq] = 0;
        g_nHoldForRightKey[seq] = 0;
        g_nRightKeyMode[seq] = 0;
    }
    if (pt.penType == 1) {
        // An ordinary touch forgets the rover start, so a later rover does not measure its travel
        // from an old point.
        g_stRover[seq].count = 0;
        if (!isWorkPen(idx)) {
            // The work pen's held points go out before the other pen's signal, so its delayed
            // press is not left waiting behind a second pen.
            if (g_nHoldNum > 0)
                replayHeldPoints(comNo, penIndexOf(seq, GetPenIndexByMTPenID(g_nWorkPenID)), "    RightClick out 2!!!");
            out::sendPenSignal(comNo, pt.penID, 1, pt.penWidth, pt.penHeight, pt.penKind, pt.frameFlag, pt.Xpos,
                               pt.Ypos, pt.parm1, 0, pt.reserved1, pt.reserved2);
            return;
        }
        if (g_nRightKeyMode[seq] == 1)
            return; // the right click was given: ignore the pen until it lifts
        // The hold for a right click is watched only while it is being checked: the time and the
        // hold window are worked out then alone.
        const bool checkRightKey = g_nNeedCheckRightKey[seq] == 1;
        int64_t now = 0;
        if (checkRightKey) {
            now = slate::nowMs();
            // Until the hold has begun, each checked sample renews the start time and position;
            // after that both stay fixed and the hold is measured against them.
            if (g_nHoldForRightKey[seq] == 0) {
                s_rightHoldTime[seq] = now;
                s_rightHoldPos[seq].set(pt.Xpos, pt.Ypos);
            }
        }
        if (g_nRightClick == 1 && checkRightKey) {
            const CONNECTINFO &con = g_cPool.ConInfo[seq];
            const int factor = boardType == 9 ? 6 : 3;
            // The window is a few pixels wide in calibrated units, with integer division first: a
            // width of 1920 gives 65536 / 1920 = 34, times 3 = 102. A screen size of 0 gives a
            // window of 0, which no distance is below, so no hold starts.
            const int winX = con.ActScreenX > 0 ? 65536 / con.ActScreenX * factor : 0;
            const int winY = con.ActScreenY > 0 ? 65536 / con.ActScreenY * factor : 0;
            if (std::abs(pt.Xpos - s_rightHoldPos[seq].x) < winX && std::abs(pt.Ypos - s_rightHoldPos[seq].y) < winY) {
                // After more than 600 ms the right button is pressed and the held points are
                // discarded, so this touch gives no left press. Mode 1 then swallows its further
                // samples.
                if (now - s_rightHoldTime[seq] > 600) {
                    out::mouseRight(1, comNo, pt.Xpos, pt.Ypos);
                    g_nRightKeyMode[seq] = 1;
                    g_nHoldForRightKey[seq] = 0;
                    g_nHoldNum = 0;
                } else {
                    g_nHoldForRightKey[seq] = 1;
                    // While the hold is undecided the pointer follows the pen but the left press
                    // waits in this list. The count stops at HOLD_POINTS - 1, so a long hold
                    // overwrites the last entry instead of writing past the array.
                    const int n = g_nHoldNum;
                    g_stHoldPoints[n].set(pt.Xpos, pt.Ypos);
                    if (n < HOLD_POINTS - 1)
                        g_nHoldNum = n + 1;
                    out::mouseMove(comNo, pt.Xpos, pt.Ypos);
                }
                return;
            }
        }
        // The pen left the window or the check is off, so this is a plain stroke. The held points
        // must go out before the current sample to keep the stroke in order and start it where the
        // pen touched.
        if (g_nHoldNum != 0) // nothing held: nothing to replay
            replayHeldPoints(comNo, idx, "    RightClick out!!!");
        // Clearing the check keeps a later pause in the same stroke from starting a new hold.
        g_nNeedCheckRightKey[seq] = 0;
        g_nHoldForRightKey[seq] = 0;
        // The index is valid here because isWorkPen refused -1 above.
        if (g_nPenState[idx] == 3)
            out::mouseDown(1, comNo, pt.Xpos, pt.Ypos);
        else
            out::mouseMove(comNo, pt.Xpos, pt.Ypos);
        return;
    }
    if (pt.penType == 8) {
        // Several pens are down, so the held points are dropped rather than drawn as a left
        // stroke.
        g_nHoldNum = 0;
        if (g_nRoverGesture == 1)
            roverGesture(seq, comNo, pt);
        else
            eraser(seq, comNo, idx, pt);
    }
}

void ProcessEMData(int comNo, int penID, int penType, int absX, int absY, int parm1, int parm2, int reserved10,
                   int reserved11)
{
    if (g_nEMLMD < 1)
        g_nEMLMD = 1;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq >= 0)
        slate::input::processEMDataInSlot(
            seq, comNo, PENPOINTINFO{penID, penType, 0, 0, 0, 0, absX, absY, parm1, parm2, reserved10, reserved11},
            absX, absY);
}

void slate::input::processEMDataInSlot(int seq, int comNo, const PENPOINTINFO &pt, int absX, int absY)
{
    const int penID = pt.penID, parm1 = pt.parm1, parm2 = pt.parm2, reserved10 = pt.reserved1,
              reserved11 = pt.reserved2;
    int penType = pt.penType;
    // Repeated from ProcessEMData because the dispatcher calls this function directly. A value of
    // at least 1 keeps the sample threshold below at 5 or more.
    if (g_nEMLMD < 1)
        g_nEMLMD = 1;
    Pub_LogMessage(LOG_PUB, "ProcessEMData", 7,
                   "    ProcessEMData(penID=%d, penType=%d, AbsX=%d, AbsY=%d, parm1=%d, parm2=%d), g_nWorkPenID:%d, "
                   "g_nRightKeyMode=%d, g_nHoldForRightKey=%d, g_nNeedCheckRightKey=%d",
                   penID, penType, absX, absY, parm1, parm2, g_nWorkPenID.load(), g_nRightKeyMode[seq].load(),
                   g_nHoldForRightKey[seq].load(), g_nNeedCheckRightKey[seq].load());
    const int idx = penIndexOf(seq, penID);
    if (idx < 0)
        return;
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    if (penType == 11 && g_nAppState != 11) { // a brush takes over
        // Pen ID 0 ends every pen of the board before the brush gets its own ID. If no ID is
        // given, g_nWorkPenID becomes 0 and the work-pen test below drops the sample.
        Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 20);
        out::pause(20);
        const int mtid = GiveMTPenID(seq, con.boardType, penID);
        g_nWorkPenID = mtid > 0 ? mtid : 0;
        slate::input::markPenOnBoard(idx);
        g_nPenDownFlag[idx] = 1;
    }
    const bool work = isWorkPen(idx);
    // Pens other than the work pen matter only for touching (1) and lifting (3); the tool and
    // button codes are taken from the work pen alone.
    if (!work && penType != 1 && penType != 3)
        return;
    const int lmd5 = g_nEMLMD * 5;
    if (penType == 6 || penType == 8) { // pen-tray tools
        // A tool that differs from the current state must be seen six times: counts 1 to 5 return,
        // and the sixth sample goes on.
        if (penType != g_nAppState && ++g_nEMDebounce <= 5)
            return;
        g_nEMDebounce = 0;
        if (g_nPenState[idx] == 3) {
            out::enterSpecialStatus(seq, penType, 0);
            g_nAppState = penType;
            out::pause(5);
            out::mouseDown(1, comNo, absX, absY);
        } else {
            out::mouseMove(comNo, absX, absY);
        }
        return;
    }
    // The up counters are used for IDs 0 to 9; any other ID shares entry 0.
    const int upSlot = penID >= 0 && penID < 10 ? penID : 0;
    if (penType == 4) { // side button
        if (g_nNeedARightKey[seq] == 1)
            return;
        // With g_nEMLMD at 1, the fifth side-button sample arms the right click. Nothing is sent
        // yet: the work pen's next type 3 sample sends it, while a type 1 sample cancels it.
        if (++g_nEMDebounce >= lmd5) {
            g_nEMDebounce = 0;
            g_nNeedARightKey[seq] = 1;
            g_nPenUpCount[upSlot] = 0;
        }
        return;
    }
    if (penType == 11 || penType == 13) {
        if (out::appRunning()) {
            out::sendPenSignal(comNo, 1, penType, 0, 0, 0, 0, absX, absY, parm1, parm2, reserved10, reserved11);
            return;
        }
        // Without the companion application the brush acts as an ordinary pen: 11 is handled as 1
        // and 13 as 3.
        penType = penType == 11 ? 1 : 3;
    }
    if (penType == 5) {
        // Only a type 1 sample of the work pen sets g_nEMActive, so the special status is entered
        // at most once between two such samples.
        if (g_nEMActive == 0)
            return;
        if (++g_nEMDebounce >= lmd5) {
            g_nEMDebounce = 0;
            g_nEMActive = 0;
            if (out::appRunning())
                out::enterSpecialStatus(seq, 5, 0);
        }
        return;
    }
    // Samples that get this far break a run of tool or button codes, so scattered stray codes do
    // not add up to the threshold.
    g_nEMDebounce = 0;
    // The signal must precede the mouse press below, because it is sent only while the pen is
    // still idle.
    if (penType == 1 && g_nPenState[idx] == 3 && (con.boardType == 7 || con.boardType == 11) && g_nEMIRTogether == 1 &&
        con.comStatus == COMSTATUS_NORMAL && out::appRunning())
        out::sendPenSignal(comNo, penID, 17, 0, 0, 0, 0, absX, absY, parm1, parm2, 0, 0);
    int reason = 0;
    if (work) {
        if (penType == 1) {
            if (g_nPenState[idx] == 1)
                out::mouseMove(comNo, absX, absY);
            else
                out::mouseDown(1, comNo, absX, absY);
            g_nNeedARightKey[seq] = 0;
            g_nPenUpCount[upSlot] = 0;
            g_nEMActive = 1;
        } else if (penType == 3) {
            // An armed right click replaces the hover move and is cleared at once, so one arming
            // gives one click.
            if (g_nNeedARightKey[seq] == 1) {
                out::mouseRight(1, comNo, absX, absY);
                g_nNeedARightKey[seq] = 0;
            } else if (g_nPenState[idx] == 3) {
                out::mouseMove(comNo, absX, absY);
            }
            if (g_nPenUpCount[upSlot] < 10)
                ++g_nPenUpCount[upSlot];
            reason = 8;
        }
    } else if (penType == 1) {
        out::sendPenSignal(comNo, penID, 1, 0, 0, 0, 0, absX, absY, parm1, parm2, reserved10, reserved11);
    } else if (penType == 3) {
        if (g_nPenUpCount[upSlot] < 10)
            ++g_nPenUpCount[upSlot];
        reason = 7;
    }
    // One type 3 sample does not end a pen: the count must reach 2. A type 1 sample of the work
    // pen sets its count back to 0, so a single dropout leaves its stroke whole.
    if (penType == 3 && g_nPenUpCount[upSlot] > 1 && g_nPenDownFlag[idx] == 1)
        Pub_PenLeftBoard(comNo, penID, 0, 0, 1, reason);
}

// Pen up: releases a pen's button or contact, turns a short tap into a click or a double click,
// fires a pending express key and frees the pen's multi-touch id.

#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/calmap.h"
#include "input/composite.h"
#include "input/dispatcher.h"
#include "input/entry.h"
#include "input/keys.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"

#include <cstdlib>

namespace out = slate::input::out;

namespace {

const char *const kFunc = "Pub_PenLeftBoard";

std::atomic<int64_t> s_lastRoverTime{0};

// When this holds and leftType is 0, onePenLeft reports the up through mervoSetPenNoSignal and
// skips the button releases and the double-click test. Board types 8 and 13 are excepted.
bool mervoOwnsPens(int boardType)
{
    return out::appRunning() && g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && boardType != 8 && boardType != 13;
}

// The double-click decision at the up of the work pen.
void doubleClick(int seq, int comNo, int penID, int x, int y, int64_t now)
{
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    // Units per screen pixel on an axis of 65535, rounded down: a width of 1920 gives 34, a height
    // of 1080 gives 60. An unknown size gives 0, and then only two ups at exactly the same
    // coordinate pass.
    const int offX = con.ActScreenX > 0 ? 65535 / con.ActScreenX : 0;
    const int offY = con.ActScreenY > 0 ? 65535 / con.ActScreenY : 0;
    const int64_t t0 = g_nLastUpTime;
    const int x0 = g_stLastUpPos.x, y0 = g_stLastUpPos.y;
    Pub_LogMessage(LOG_PUB, kFunc, 6,
                   "  DClick, t0=%lld, t1=%lld, x0=%d, x1=%d, y0=%d, y1=%d, g_nIsClick0=%d, g_nIsClick1=%d, "
                   "g_nPenDownFlag=%d",
                   (long long)t0, (long long)now, x0, x, y0, y, g_nIsClick0.load(), g_nIsClick1.load(), 1);
    if (g_nDoubleClick == 1 && g_nIsClick0 == 1 && g_nIsClick1 == 1) {
        const int64_t diffT = now - t0;
        const int diffX = std::abs(x - x0), diffY = std::abs(y - y0);
        Pub_LogMessage(LOG_PUB, kFunc, 6,
                       "    pixOffX=%d, pixOffY=%d, diffT=%lld, diffX=%d, diffY=%d, g_DclickTime=%d, g_DclickOffset=%d",
                       offX, offY, (long long)diffT, diffX, diffY, g_DclickTime.load(), g_DclickOffset.load());
        const int bt = con.boardType;
        // Longest time between the two ups in ms: 800 for board types 8 to 11 and above 12, 2000
        // for the rest, type 12 included.
        const int limit = (bt >= 8 && bt <= 11) || bt > 12 ? 800 : 2000;
        // Two clicks this close are left to the system, as a simulated double click would come on
        // top of its own. After resetPipelineAll g_DclickTime is 0, so an elapsed time of 0 or
        // more never gets in here.
        if (diffT < g_DclickTime && diffX <= g_DclickOffset * offX && diffY <= g_DclickOffset * offY) {
            Pub_LogMessage(LOG_PUB, kFunc, 6, "Let System to Do Dclick!");
            Pub_LogMessage(LOG_PUB, kFunc, 6, "    Too Far or Too close, don't SimulateMouseDClick!");
        } else if (diffT < limit && diffX <= 6 * offX && diffY <= 6 * offY) {
            out::mouseDClick(1, comNo, x, y);
            // Clearing both keeps a third tap from pairing with the second: noteClick then moves a
            // 0 into g_nIsClick0, and two fresh clicks are needed.
            g_nIsClick0 = 0;
            g_nIsClick1 = 0;
            Pub_LogMessage(LOG_PUB, kFunc, 6, "    After SimulateMouseDClick, t0=%lld, x0=%d, y0=%d", (long long)t0, x0,
                           y0);
            ReleaseMTPenID(seq, penID);
        } else {
            Pub_LogMessage(LOG_PUB, kFunc, 6, "    Too Far or Too close, don't SimulateMouseDClick!");
        }
    } else {
        Pub_LogMessage(LOG_PUB, kFunc, 6, "    Not click, don't SimulateMouseDClick!");
    }
    // Done whatever was decided above, so the next up is always measured against this one.
    g_stLastUpPos.set(x, y);
    g_nLastUpTime = now;
    Pub_LogMessage(LOG_PUB, kFunc, 6, "    After PenLeftBoard, t0=%lld, x0=%d, y0=%d", (long long)now, x, y);
}

// Keeps the last two results: the former newest moves to g_nIsClick0 before the new one is stored.
void noteClick(int isClick)
{
    g_nIsClick0 = g_nIsClick1.load();
    g_nIsClick1 = isClick;
}

// Takes one pen off the board. The work pen first settles its click, express key or right click,
// then the up goes out by one of several routes, and last the down flag and the id are cleared.
void onePenLeft(int seq, int comNo, int penID, int penWidth, int penHeight, int leftType, int position)
{
    const int idx = Pub_PenIndex(seq, penID);
    int expected = 0;
    // The flag goes from 0 to 1 in one atomic step, so when two threads report the same up only
    // one carries on and the click is not sent twice.
    if (!g_nPenLeftFlag[idx].compareExchange(expected, 1))
        return; // already up
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const int boardType = con.boardType;
    const int mtid = g_nMTPenID[idx];
    // The test for mtid above 0 matters because g_nWorkPenID is 0 when no pen drives the mouse,
    // and a pen without an id would match it.
    const bool work = mtid > 0 && mtid == g_nWorkPenID;
    Pub_CompositePenLeft(penID, boardType == 7 || boardType == 11);
    Pub_ResetSmooth(mtid);
    g_nFilterRateState = 1;

    // Samples were still held back by the close-pen test when the pen left. Setting the hold flag
    // sends this up through the still-tap branch below, so the tap is not lost, and the cursor
    // first goes to the first held position.
    if (work && g_nClosePenNum[idx] > 0) {
        g_nHoldForRightKey[seq] = 1;
        out::mouseMove(comNo, g_stClosePenPos[idx][0].x, g_stClosePenPos[idx][0].y);
    }
    g_nClosePenNum[idx] = 0;

    const int x = g_pPenPos[idx].x, y = g_pPenPos[idx].y;
    const bool wasDown = g_nPenDownFlag[idx] == 1;
    Pub_LogMessage(LOG_PUB, kFunc, 6,
                   "Pub_PenLeftBoard(leftType=%d, comNo=%d, penID=%d, g_nWorkPenID=%d, MTPenID=%d, position=%d) "
                   "g_pPenPos(%d, %d) g_nPenState=%d, g_nHoldForRightKey=%d, g_nAppState=%d, g_nNeedARightKey=%d, "
                   "g_nPreButtonNo=%d, g_nPenDownFlag = %d",
                   leftType, comNo, penID, g_nWorkPenID.load(), mtid, position, x, y, g_nPenState[idx].load(),
                   g_nHoldForRightKey[seq].load(), g_nAppState.load(), g_nNeedARightKey[seq].load(),
                   g_nPreButtonNo.load(), wasDown ? 1 : 0);

    const int64_t now = slate::nowMs();
    if (work) {
        // Unless g_nPortable is 1 the down goes out three times with pauses between, followed by a
        // single up. It counts as a click without any test of distance or time.
        if (g_nHoldForRightKey[seq] == 1) { // a tap held still: a left click
            if (g_nPortable != 1) {
                out::mouseDown(1, comNo, x, y);
                out::pause(1);
                out::mouseDown(1, comNo, x, y);
                out::pause(1);
            }
            out::mouseDown(1, comNo, x, y);
            out::pause(1);
            out::mouseUp(1, comNo, x, y);
            noteClick(1);
        } else if (wasDown) {
            const int key = g_nPreButtonNo;
            if (key == -1) {
                const int offX = con.ActScreenX > 0 ? 65535 / con.ActScreenX : 0;
                const int offY = con.ActScreenY > 0 ? 65535 / con.ActScreenY : 0;
                const int fx = g_stHoldPos[idx].x, fy = g_stHoldPos[idx].y;
                const int64_t ft = g_nHoldTime[idx];
                // A click must end less than 10 pixels from the hold start on both axes and within
                // 2000 ms; at 34 units per pixel that is under 340 units in x. If the screen size
                // is unknown the limit is 0 and no up counts as a click.
                const int isClick =
                    std::abs(x - fx) < offX * 10 && std::abs(y - fy) < offY * 10 && now - ft < 2000 ? 1 : 0;
                Pub_LogMessage(LOG_PUB, kFunc, 6, "   FirstD(%d, %d, %lld), LastU(%d, %d), Flag=%d, off(%d, %d)", fx,
                               fy, (long long)ft, x, y, isClick, offX, offY);
                noteClick(isClick);
            } else {
                // The pending key takes the place of the click, and the 0 noted here keeps a key
                // press from becoming half of a double click.
                DoKeyPress(comNo, key);
                noteClick(0);
            }
        }
        if (g_nNeedARightKey[seq] == 1) {
            out::mouseRight(1, comNo, x, y);
            g_nNeedARightKey[seq] = 0;
        }
        // Dropped even if the key was not fired, for instance after a still tap, so it cannot fire
        // at a later up.
        g_nPreButtonNo = -1;
        const bool mtMain =
            g_nMTSupport == 1 && g_nEnableMT == 1 && Pub_IsMainScreenStart(con.ActScreenStartX, con.ActScreenStartY);
        g_nNeedCheckRightKey[seq] = mtMain ? 0 : 1;
        g_nRightKeyMode[seq] = 0;
        g_nHoldForRightKey[seq] = 0; // the hold ended with this up
    }
    g_nHoldNum = 0;

    if (mervoOwnsPens(boardType) && leftType == 0) {
        out::mervoSetPenNoSignal(seq, penID, 1, 3, x, y);
    } else if (con.comStatus == COMSTATUS_NORMAL) {
        // A pen with an id that does not drive the mouse only ends its own contact. It returns
        // before the button and double-click steps, which would act on the work pen's mouse. The
        // id is freed after the message, so no other pen can be given it while the message goes
        // out.
        if (mtid > 0 && !work) {
            Pub_LogMessage(LOG_PUB, kFunc, 6, "APP_SendPenSignal, penID=%d, MTPenID=%d, LEFTUP, (%d, %d)", penID, mtid,
                           x, y);
            out::sendPenSignal(comNo, penID, 3, penWidth, penHeight, 0, 0, x, y, 0, 0, 0, 0);
            ReleaseMTPenID(seq, penID);
            g_nPenDownFlag[idx] = 0;
            return;
        }
        // Only the work pen or a pen without an id gets this far.
        switch (g_nAppState) {
        case 6:
            out::mouseUp(1, comNo, x, y);
            out::enterSpecialStatus(seq, 7, 0);
            break;
        case 8:
            if (g_nRoverGesture != 1) {
                out::mouseUp(1, comNo, x, y);
                out::enterSpecialStatus(seq, 9, 0);
            }
            break;
        case 11:
            out::sendPenSignal(comNo, penID, 13, penWidth, penHeight, 0, 0, x, y, 0, 0, 0, 0);
            break;
        default:
            break;
        }
        // State 1 means this pen holds the left button, which would stay pressed without this
        // release.
        if (g_nPenState[idx] == 1)
            out::mouseUp(1, comNo, x, y);
        // Comes after the button is up, so a simulated double click starts from a released button.
        if (work && wasDown)
            doubleClick(seq, comNo, penID, x, y, now);
    } else {
        out::penLeftBoard(comNo);
    }
    g_nPenDownFlag[idx] = 0;
    ReleaseMTPenID(seq, penID);
}

// Takes every pen of the slot off the board, then ends the gesture that spanned them. The per-pen
// ups come first because they still read the tool, the work pen id and the pending key that are
// reset afterwards.
void allPensLeft(int seq, int comNo, int penWidth, int penHeight, int position)
{
    Pub_LogMessage(LOG_PUB, kFunc, 6,
                   "User stop operation,Pub_PenLeftBoard(penID=0, comNo=%d) IsCalibrateOK=%d, g_nWorkPenID=%d, "
                   "position=%d, penWidth:%d, penHeight:%d",
                   comNo, g_cPool.CalInfo[seq].IsCalibrateOK.load(), g_nWorkPenID.load(), position, penWidth,
                   penHeight);
    if (g_nTouchOffLongPress == 1) { // a long press on a key with touch off switches touch over
        g_nTouchOffLongPress = 0;
        // Cleared before the pens go up, or onePenLeft would also fire the key whose long press
        // has just switched touch.
        g_nPreButtonNo = -1;
        g_nEnableTouch = g_nEnableTouch == 0 ? 1 : 0;
        out::refreshMenu();
    }
    g_nRoverGate = 0;
    if (g_nAppState == 8)
        s_lastRoverTime = slate::nowMs();
    // Tries all ids from 1 to 254; onePenLeft returns at once for pens already up. Id 0 is left
    // out because it stands for the whole board.
    for (int pen = 1; pen < PEN_IDS; ++pen)
        onePenLeft(seq, comNo, pen, penWidth, penHeight, 0, 1);
    Pub_ResetCompositeAll();
    Pub_ResetEMHover();
    g_nFilterRateState = 1;
    l_preAbsX = 0;
    l_preAbsY = 0;
    g_nRoverSendCount = 0;
    g_nEMStartFlag = 0;

    int workingSeq = -1, workingPen = -1;
    for (int s = 0; s < MAX_POOL_NUM && workingSeq < 0; ++s) {
        if (!g_cPool.IsUsed(s))
            continue;
        for (int pen = 1; pen < PEN_IDS; ++pen)
            if (g_nPenLeftFlag[Pub_PenIndex(s, pen)] == 0) {
                workingSeq = s;
                workingPen = pen;
                break;
            }
    }
    // The work pen id is shared by all slots, so it is given up only when no slot in use has a pen
    // on the board. Otherwise a pen on another board could lose the mouse in mid-stroke.
    if (workingSeq < 0) {
        Pub_LogMessage(LOG_PUB, kFunc, 6, "   g_nWorkPenID(%d) Released!!!!", g_nWorkPenID.load());
        g_nWorkPenID = 0;
    } else {
        Pub_LogMessage(LOG_PUB, kFunc, 6, "   (seqNo=%d, PenId=%d) is Working!!!!", workingSeq, workingPen);
    }

    ROVERINFO &rv = g_stRover[seq];
    // Fewer than three samples make no gesture. From (5000, 4000) to (3500, 4200), dx is -1500 and
    // dy is 200: mostly sideways and over 1000, so function key 1 is sent; the same way to the
    // right sends 2. With g_nRover at 2 the gesture was a middle-button drag and only the button
    // is released.
    if (rv.count >= 3) {
        const int dx = rv.last.x - rv.start.x, dy = rv.last.y - rv.start.y;
        const int horizontal = std::abs(dx) > std::abs(dy) ? 1 : 0;
        Pub_LogMessage(LOG_PUB, kFunc, 6, "End Rover, (%d)(%d, %d) ->> (%d, %d), dir=%d, diff=%d", rv.count.load(),
                       rv.start.x.load(), rv.start.y.load(), rv.last.x.load(), rv.last.y.load(), horizontal, dx);
        if (g_nRover == 2) {
            if (g_nMiddleDown == 1) {
                out::middleUp(0);
                g_nMiddleDown = 0;
                Pub_LogMessage(LOG_PUB, kFunc, 6, "mouse middle click is up");
            }
        } else if (horizontal && std::abs(dx) > 1000) {
            out::functionKey(comNo, dx < 0 ? 1 : 2);
        }
    }
    if (g_nMiddleDown == 1) { // a drag shorter than three samples
        out::middleUp(0);
        g_nMiddleDown = 0;
    }
    rv.count = 0;
    rv.start.set(0, 0);
    rv.last.set(0, 0);
    // Back to the pen only now, since onePenLeft chose its release by the tool that was active.
    g_nAppState = 3;
    Pub_ResetCompositeAll();
}

} // namespace

// Entry for every pen up. An installed tap with a penLeft handler takes the call over completely,
// and an unknown comNo is ignored. Pen id 0 means all pens of the board, 1 to 254 a single pen.
void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->penLeft) {
        tap->penLeft(comNo, penID, leftType, position);
        return;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    if (penID == 0) {
        // The readers' board-silence path serialises itself with the dispatcher.
        slate::input::SampleScope sampleScope;
        // Stays empty unless position is 0. Being declared after the scope, it is released first
        // on return, and the calls put off run without the lock.
        SampleLock lock;
        if (position == 0) {
            lock = SampleLock(g_mutexCursor, std::defer_lock);
            // Keeps trying until it has the lock rather than giving up as a sample does, because a
            // skipped up would leave the pens marked as on the board.
            while (!lock.try_lock())
                slate::sleepMs(1);
        }
        allPensLeft(seq, comNo, penWidth, penHeight, position);
        return;
    }
    if (!Pub_ValidPenID(penID)) {
        Pub_LogMessage(LOG_PUB, kFunc, 3, "   penID(%d) out of range", penID);
        return;
    }
    onePenLeft(seq, comNo, penID, penWidth, penHeight, leftType, position);
}

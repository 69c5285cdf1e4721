/*
 * Decides, sample by sample, whether the IR touch or the EM pen drives a combined board; a parm2
 * of 0 marks a sample as IR. Early IR down points wait in a queue until there are enough to count
 * as a touch, then go back through Pub_ProcessCursorData and arrive here again. The deciding flag
 * must therefore be set before a replay, or the points would be queued once more. The separate
 * policy gives the whole board to one source, while the together policy tracks a start flag per
 * touch.
 */
#include "input/composite.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"

#include <cstdlib>

// Changed inside the sample lock, and reset by pens leaving outside it.
AtomicWord g_nEMIRFlag{-1};
AtomicWord g_nEMIRPenFlag{-1};

namespace {

constexpr int kQueuePens = 10;
constexpr int kQueueDepth = 20;
// Room for each pen's full queue, 10 * 20 = 200 points.
constexpr int kOrderCap = kQueuePens * kQueueDepth;

struct LastPoint
{
    // A t of 0 means no timed EM position was recorded; IR touches in the together policy store x
    // and y only.
    int x = 0, y = 0;
    int64_t t = 0;
};

AtomicWord g_nIRDataNum[kQueuePens];
POINTXY g_stIRDataQueue[kQueuePens][kQueueDepth];
AtomicWord g_nIRDataSeq{0};
struct Order
{
    // Points into g_stIRDataQueue, so the arrival order across pens survives the per-pen storage.
    int pen, index;
} g_stIRDataOrder[kOrderCap];
LastPoint g_stEMIRLastPoint[kQueuePens];
AtomicWord g_nIRStartFlag[PEN_IDS];

void logLine(const char *text)
{
    Pub_LogMessage(LOG_PUB, "Pub_ProcessCursorData", 6, "%s", text);
}

void clearQueue()
{
    for (auto &n : g_nIRDataNum)
        n = 0;
    g_nIRDataSeq = 0;
}

// Appends the point; answers how many pens have queued points, -1 when it does not fit.
int queuePoint(int pen, int x, int y)
{
    // The order count needs its own check because a pen's count can be cleared without it.
    if (pen < 0 || pen >= kQueuePens || g_nIRDataNum[pen] >= kQueueDepth || g_nIRDataSeq >= kOrderCap)
        return -1;
    const int index = g_nIRDataNum[pen];
    g_stIRDataQueue[pen][index] = POINTXY{x, y};
    g_stIRDataOrder[g_nIRDataSeq] = Order{pen, index};
    Pub_LogMessage(LOG_PUB, "Pub_ProcessCursorData", 6, "Put into queue, g_nIRDataSeq=%d(%d, %d)!!!",
                   g_nIRDataSeq.load(), pen, index);
    ++g_nIRDataSeq;
    ++g_nIRDataNum[pen];
    // The pen just queued is counted too, so the first point of an empty queue answers 1.
    int pens = 0;
    for (const auto &n : g_nIRDataNum)
        pens += n > 0;
    return pens;
}

PENPOINTINFO replayPoint(const PENPOINTINFO &cur, int pen, POINTXY p)
{
    // Type 1 makes it a down sample and the parm2 of 0 sends it along the IR path again; parm1 and
    // the reserved values come from the current sample, since the queue keeps positions only.
    return PENPOINTINFO{pen, 1, 0, 0, 0, 0, p.x, p.y, cur.parm1, 0, cur.reserved1, cur.reserved2};
}

// Replays every queued point in arrival order (the lock is released) and empties the queue.
// The queue is copied first: the replays re-enter the dispatcher, which changes it.
void replayAll(int comNo, const PENPOINTINFO &cur, bool markStarted)
{
    const int n = g_nIRDataSeq;
    PENPOINTINFO pts[kOrderCap];
    for (int i = 0; i < n; ++i) {
        const Order o = g_stIRDataOrder[i];
        pts[i] = replayPoint(cur, o.pen, g_stIRDataQueue[o.pen][o.index]);
        if (markStarted)
            g_nIRStartFlag[o.pen] = 1;
    }
    clearQueue();
    for (int i = 0; i < n; ++i)
        Pub_ProcessCursorData(comNo, pts[i]);
}

void replayPen(int comNo, const PENPOINTINFO &cur, int pen)
{
    // The caller must have released the sample lock, because the dispatcher only tries the lock
    // and drops a sample that finds it held.
    if (pen < 0 || pen >= kQueuePens)
        return;
    const int n = g_nIRDataNum[pen];
    PENPOINTINFO pts[kQueueDepth];
    for (int i = 0; i < n; ++i)
        pts[i] = replayPoint(cur, pen, g_stIRDataQueue[pen][i]);
    g_nIRDataNum[pen] = 0;
    g_nIRDataSeq = 0;
    for (int i = 0; i < n; ++i)
        Pub_ProcessCursorData(comNo, pts[i]);
}

void recordEM(const PENPOINTINFO &pt)
{
    if (pt.penID >= 0 && pt.penID < kQueuePens)
        g_stEMIRLastPoint[pt.penID] = LastPoint{pt.Xpos, pt.Ypos, slate::nowMs()};
}

// An EM pen (1 or 2) wrote near the point within windowMs.
bool shadowedByEM(const PENPOINTINFO &pt, int windowMs, bool needTime)
{
    const int64_t now = slate::nowMs();
    for (int pen = 1; pen <= 2; ++pen) {
        const LastPoint &lp = g_stEMIRLastPoint[pen];
        if (needTime && lp.t == 0)
            continue;
        // Both axes must be closer than 1000. With an EM point at (5000, 5000) 300 ms ago, a touch
        // at (5900, 4200) is shadowed for a window of 500 but not for 200.
        if (now - lp.t < windowMs && std::abs(pt.Xpos - lp.x) < 1000 && std::abs(pt.Ypos - lp.y) < 1000)
            return true;
    }
    return false;
}

void irTakesBoard()
{
    g_nEMIRFlag = 0;
    g_nEMIRPenFlag = 0;
}

bool separatePolicy(int seq, int comNo, PENPOINTINFO &pt, int &effType, SampleLock &lock)
{
    const bool ir = pt.parm2 == 0;
    if (ir && g_nEMIRPenFlag == 1 && shadowedByEM(pt, 500, true)) {
        logLine("Return 3");
        return false;
    }
    if (g_nEMIRFlag == -1) {
        if (ir && pt.penType == 1) {
            const int pens = queuePoint(pt.penID, pt.Xpos, pt.Ypos);
            if (pens < 0)
                return false;
            // Keeps waiting until one pen has 5 points or a third pen touches, whichever comes
            // first.
            if (g_nIRDataNum[pt.penID] < 5 && pens <= 2)
                return false;
            irTakesBoard();
            slate::input::releaseSampleLock(lock);
            slate::input::out::enterSpecialStatus(seq, 16, 0);
            slate::input::out::pause(1);
            replayAll(comNo, pt, false);
            return false;
        }
        // A touch lifted before the decision is a short tap: its held points are replayed so it is
        // not lost, and the leave call takes the place of this up sample.
        if (ir && pt.penType == 3) {
            irTakesBoard();
            slate::input::releaseSampleLock(lock);
            replayPen(comNo, pt, pt.penID);
            Pub_PenLeftBoard(comNo, 0, pt.penWidth, pt.penHeight, 0, 19);
            return false;
        }
        if (ir) {
            irTakesBoard();
            if (pt.penID >= 0 && pt.penID < kQueuePens)
                g_nIRDataNum[pt.penID] = 0;
            effType = 0;
            // Ids 1 and 2 are the ones looked up as EM pens, so IR pen 1 goes on as 3.
            pt.penID += 2;
            return true;
        }
        // EM wins an undecided board with its first sample, and the IR points held so far are
        // dropped without replay.
        clearQueue();
        g_nEMIRFlag = 1;
        g_nEMIRPenFlag = 1;
        slate::input::out::enterSpecialStatus(seq, 17, 0);
        slate::input::out::pause(1);
        recordEM(pt);
        effType = 1;
        return true;
    }
    const bool calibrating = g_cPool.ConInfo[seq].comStatus == COMSTATUS_CALIBRATE;
    // During calibration both sources pass, whichever owns the board.
    if (g_nEMIRFlag == (ir ? 0 : 1) || calibrating) {
        if (ir) {
            effType = 0;
            pt.penID += 2;
        } else {
            recordEM(pt);
            effType = 1;
        }
        return true;
    }
    if (ir) { // EM owns the board
        logLine("Return 4");
        return false;
    }
    logLine("FORCE Switch !!!!!!!!!, IR -->>> EM");
    // The IR pens leave before the flags are set, so that a reset made on leaving cannot undo the
    // switch to EM.
    Pub_PenLeftBoard(comNo, 0, pt.penWidth, pt.penHeight, 0, 9);
    g_nEMIRFlag = 1;
    g_nEMIRPenFlag = 1;
    slate::input::out::enterSpecialStatus(seq, 17, 0);
    slate::input::out::pause(10);
    recordEM(pt);
    effType = 1;
    return true;
}

bool togetherPolicy(int comNo, PENPOINTINFO &pt, int &effType, SampleLock &lock)
{
    const int pen = pt.penID;
    Pub_LogMessage(LOG_PUB, "Pub_ProcessCursorData", 6, "   复合白板，g_nEMStartFlag=%d, g_nIRStartFlag=%d",
                   g_nEMStartFlag.load(), pen >= 0 && pen < PEN_IDS ? g_nIRStartFlag[pen].load() : 0);
    if (pt.parm2 == 0) {
        if (shadowedByEM(pt, 200, false)) {
            logLine("      复合白板，红外干扰数据！！！");
            if (pen >= 0 && pen < kQueuePens)
                g_nIRDataNum[pen] = 0;
            return false;
        }
        // Only a touch not yet started is held back, and only while no EM pen is writing;
        // otherwise the sample passes straight on.
        if (g_nEMStartFlag == 0 && pen >= 0 && pen < PEN_IDS && g_nIRStartFlag[pen] == 0 && g_nAppState != 8) {
            if (pt.penType == 1) {
                const int pens = queuePoint(pen, pt.Xpos, pt.Ypos);
                if (pens < 0)
                    return false;
                // The tenth point of one pen or the first of a third pen releases the queue;
                // replayAll marks each queued pen as started, so the replays skip this branch.
                if (g_nIRDataNum[pen] >= 10 || pens >= 3) {
                    slate::input::releaseSampleLock(lock);
                    replayAll(comNo, pt, true);
                }
                return false;
            }
            if (pt.penType == 3) {
                slate::input::releaseSampleLock(lock);
                // An up with nothing held is dropped, as no down point was ever passed on for it.
                if (pen < kQueuePens && g_nIRDataNum[pen] > 0) {
                    g_nIRStartFlag[pen] = 1;
                    replayPen(comNo, pt, pen);
                    Pub_PenLeftBoard(comNo, 0, pt.penWidth, pt.penHeight, 0, 19);
                }
                return false;
            }
        }
        // Start flags use the id before the shift by 2, while the position below is stored under
        // the shifted id.
        if (pen >= 0 && pen < PEN_IDS)
            g_nIRStartFlag[pen] = 1;
        pt.penID += 2;
        if (pt.penID >= 0 && pt.penID < kQueuePens) {
            g_stEMIRLastPoint[pt.penID].x = pt.Xpos;
            g_stEMIRLastPoint[pt.penID].y = pt.Ypos;
        }
        effType = 0;
        return true;
    }
    // Slot 3 holds the last position of IR pen 1. If that touch is the work pen and the EM sample
    // lands close to it, the touch is released first so the pen can take over.
    const LastPoint &touch = g_stEMIRLastPoint[3];
    if (g_nIRStartFlag[1] == 1 && g_nWorkPenID == 3 && std::abs(pt.Xpos - touch.x) < 1000 &&
        std::abs(pt.Ypos - touch.y) < 1000) {
        logLine("FORCE Switch2 !!!!!!!!!, IR -->>> EM");
        Pub_PenLeftBoard(comNo, 0, pt.penWidth, pt.penHeight, 0, 9);
        slate::input::out::pause(1);
    }
    // A gate above 10 makes Pub_CheckMultiPenClose answer 0, so touches are not merged into a
    // rover around the time the pen writes.
    g_nRoverGate = 20;
    g_nEMStartFlag = 1;
    recordEM(pt);
    effType = 1;
    return true;
}

} // namespace

bool Pub_ArbitrateComposite(int seq, int comNo, PENPOINTINFO &pt, int &effType, SampleLock &lock)
{
    if (g_nEMIRTogether == 1)
        return togetherPolicy(comNo, pt, effType, lock);
    return separatePolicy(seq, comNo, pt, effType, lock);
}

int Pub_CompositeQueued()
{
    return g_nIRDataSeq;
}

void Pub_ResetCompositeAll()
{
    g_nEMIRFlag = -1;
    g_nEMIRPenFlag = -1;
    g_nEMStartFlag = 0;
    for (auto &f : g_nIRStartFlag)
        f = 0;
    clearQueue();
}

void Pub_ResetCompositeOnConnect()
{
    g_nEMIRPenFlag = -1;
    for (auto &f : g_nIRStartFlag)
        f = 0;
}

void Pub_CompositePenLeft(int penID, bool compositeBoard)
{
    if (penID >= 0 && penID < kQueuePens)
        g_nIRDataNum[penID] = 0;
    g_nIRDataSeq = 0;
    // The id arrives shifted, so pen 3 leaving clears start flag 1 and the next touch with that id
    // is held back again.
    if (compositeBoard && penID - 2 >= 0 && penID - 2 < PEN_IDS)
        g_nIRStartFlag[penID - 2] = 0;
}

/*
 * Holds the state tables of the input pipeline and the few functions that change them as a whole.
 * Calls put off during a sample wait in a per-thread list until the outermost sample scope ends.
 * Multi-touch ids come from one set shared by all slots, so giving and freeing them goes through
 * one lock. A reset brings a slot, or everything, back to pens up and gestures idle, and the hooks
 * installed here let the pool reach these functions without calling the pipeline directly.
 */
#include "input/pen_tables.h"
#include "input/companion/companion.h"

#include "core/log.h"
#include "core/pool/pool_hooks.h"
#include "input/composite.h"
#include "input/entry.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/system_input.h"
#include "platform/clock.h"

std::mutex g_mutexCursor;

namespace slate::input {
namespace {
constexpr int kDeferredRoom = 32;
thread_local DeferredCall t_deferred[kDeferredRoom];
} // namespace
constinit thread_local int detail::t_sampleDepth = 0;
constinit thread_local int detail::t_deferredCount = 0;

// Runs when the depth is already back at 0, so deferUntilSampleEnd refuses new entries and the
// count cannot grow under the loop. The count is cleared last, so sampleHasDeferred still answers
// true while the calls run.
void detail::runDeferredCalls()
{
    // Calls put off may put off nothing more: the scope is over.
    for (int i = 0; i < t_deferredCount; ++i)
        t_deferred[i].run(t_deferred[i]);
    t_deferredCount = 0;
}

bool deferUntilSampleEnd(const DeferredCall &call)
{
    // The list holds 32 calls for each thread. On false nothing was stored, and the caller has to
    // make the call itself.
    if (detail::t_sampleDepth == 0 || detail::t_deferredCount >= kDeferredRoom)
        return false;
    t_deferred[detail::t_deferredCount++] = call;
    return true;
}

bool sampleHasDeferred()
{
    return detail::t_deferredCount > 0;
}

} // namespace slate::input

AtomicWord g_nWorkPenID;
AtomicWord g_nAppState{3};

AtomicWord g_nMTPenID[PEN_TABLE];
AtomicWord g_nMTPenIDUsed[PEN_IDS];
AtomicWord g_nPenLeftFlag[PEN_TABLE];
std::atomic<uint64_t> slate::input::g_penOnBoardMask[MAX_POOL_NUM][PEN_MASK_WORDS];
std::atomic<int64_t> slate::input::g_penTimeFloor[MAX_POOL_NUM];
std::atomic<uint32_t> slate::input::g_penMarks[MAX_POOL_NUM];
AtomicWord g_nPenDownFlag[PEN_TABLE];
std::atomic<int64_t> g_nPenDownTime[PEN_TABLE];
AtomicPoint g_stPenDownPos[PEN_TABLE];
std::atomic<int64_t> g_nPenLastTime[PEN_TABLE];
AtomicPoint g_pPenPos[PEN_TABLE];
AtomicWord g_nPenState[PEN_TABLE];
AtomicPoint g_stHoldPos[PEN_TABLE];
std::atomic<int64_t> g_nHoldTime[PEN_TABLE];
AtomicWord g_nClosePenNum[PEN_TABLE];
AtomicPoint g_stClosePenPos[PEN_TABLE][CLOSE_PEN_HELD];
AtomicWord g_nTestUpCount[PEN_TABLE];

AtomicWord l_preAbsX, l_preAbsY;
AtomicWord g_nRoverSendCount;
AtomicWord g_nRoverGate;
AtomicWord g_nFilterRateState{1};
AtomicWord g_nTouchOffLongPress;
std::atomic<int64_t> g_nTouchOffStartTime{0};
AtomicWord g_nEMStartFlag;

AtomicWord g_nNeedCheckRightKey[MAX_POOL_NUM];
AtomicWord g_nHoldForRightKey[MAX_POOL_NUM];
AtomicWord g_nRightKeyMode[MAX_POOL_NUM];
AtomicWord g_nNeedARightKey[MAX_POOL_NUM];
ROVERINFO g_stRover[MAX_POOL_NUM];

AtomicWord g_nHoldNum;
AtomicPoint g_stHoldPoints[HOLD_POINTS];
AtomicWord g_nIsClick0, g_nIsClick1;
AtomicPoint g_stLastUpPos;
std::atomic<int64_t> g_nLastUpTime{0};
AtomicWord g_nMiddleDown;
AtomicWord g_nRoverGesture{1};
AtomicWord g_nEMDebounce;
AtomicWord g_nEMActive;
AtomicWord g_nPenUpCount[10];
AtomicWord g_DclickTime{300};
AtomicWord g_DclickOffset{2};
AtomicWord g_nPreButtonNo{-1};
AtomicWord g_nDoKeyPressLast{-1};
AtomicWord g_nEMIRInputSource{2};

AtomicWord g_nSmoothCount[PEN_IDS];

namespace {
std::mutex s_mtIdLock; // giving and freeing multi-touch ids runs inside and outside the sample lock
}

// Gives the pen the lowest free id from 1 to 254; 0 stands for no id. Returns -1 for a slot or pen
// id out of range, or when all ids are taken.
int slate::input::detail::giveNewMTPenID(int seq, int penID)
{
    if (seq < 0 || seq >= MAX_POOL_NUM)
        return -1;
    if (penID < 0 || penID >= PEN_IDS) {
        Pub_LogMessage(LOG_PUB, "GiveMTPenID", 3, "   penID(%d) too large", penID);
        return -1;
    }
    const int idx = Pub_PenIndex(seq, penID);
    std::lock_guard<std::mutex> l(s_mtIdLock);
    // GiveMTPenID looked without the lock, so another thread may have given this pen an id since;
    // without this second look the pen would take two ids and one would never be freed.
    if (const int id = g_nMTPenID[idx]; id > 0)
        return id;
    for (int id = 1; id < PEN_IDS; ++id) {
        if (g_nMTPenIDUsed[id] == 0) {
            g_nMTPenIDUsed[id] = 1;
            g_nMTPenID[idx] = id;
            return id;
        }
    }
    return -1;
}

// Freeing twice does no harm: the first call leaves 0 in the pen's entry, and 0 frees nothing.
void ReleaseMTPenID(int seq, int penID)
{
    if (!Pub_ValidSeq(seq) || penID < 0 || penID >= PEN_IDS)
        return;
    std::lock_guard<std::mutex> l(s_mtIdLock);
    const int idx = Pub_PenIndex(seq, penID);
    const int id = g_nMTPenID[idx];
    if (id > 0 && id < PEN_IDS)
        g_nMTPenIDUsed[id] = 0;
    g_nMTPenID[idx] = 0;
}

// The result is the pen id alone, without its slot. 0 means not found.
int GetPenIndexByMTPenID(int id)
{
    if (id <= 0)
        return 0;
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq)
        for (int pen = 0; pen < PEN_IDS; ++pen)
            if (g_nMTPenID[Pub_PenIndex(seq, pen)] == id)
                return pen;
    return 0;
}

int Pub_GetPenNum(int seq)
{
    if (!Pub_ValidSeq(seq))
        return 0;
    int n = 0;
    slate::input::forEachPenOnBoard(seq, [&n](int) { ++n; });
    return n;
}

namespace slate::input {

void resetPipelineSlot(int seq)
{
    if (!Pub_ValidSeq(seq))
        return;
    for (int pen = 0; pen < PEN_IDS; ++pen) {
        const int idx = Pub_PenIndex(seq, pen);
        // Has to come while the pen's entry still holds its id, because that entry is how the id
        // is found in the table of used ids.
        ReleaseMTPenID(seq, pen);
        g_nPenLeftFlag[idx] = 1;
        g_nPenDownFlag[idx] = 0;
        g_nPenDownTime[idx] = 0;
        g_stPenDownPos[idx].set(0, 0);
        g_nPenLastTime[idx] = 0;
        g_pPenPos[idx].set(0, 0);
        g_nPenState[idx] = 3;
        g_stHoldPos[idx].set(0, 0);
        g_nHoldTime[idx] = 0;
        // With the count at 0 the held positions in g_stClosePenPos no longer matter, so they are
        // left as they are.
        g_nClosePenNum[idx] = 0;
        g_nTestUpCount[idx] = 0;
    }
    for (auto &word : g_penOnBoardMask[seq])
        word = 0; // every flag is 1 now
    g_nNeedCheckRightKey[seq] = 1;
    g_nHoldForRightKey[seq] = 0;
    g_nRightKeyMode[seq] = 0;
    g_nNeedARightKey[seq] = 0;
    g_stRover[seq].count = 0;
    g_stRover[seq].start.set(0, 0);
    g_stRover[seq].last.set(0, 0);
    // A connecting board starts its settling time now; resetPipelineAll takes this back to 0
    // afterwards.
    g_nCalEndTime[seq] = slate::nowMs();
    Pub_ResetCompositeOnConnect();
}

// The slots go first, since each slot reset stamps g_nCalEndTime with the current time and the
// later loop must overwrite it.
void resetPipelineAll()
{
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq)
        resetPipelineSlot(seq);
    for (auto &u : g_nMTPenIDUsed)
        u = 0;
    for (auto &c : g_nSmoothCount)
        c = 0;
    g_nWorkPenID = 0;
    g_nAppState = 3;
    g_nHoldNum = 0;
    g_nIsClick0 = 0;
    g_nIsClick1 = 0;
    g_stLastUpPos.set(0, 0);
    g_nLastUpTime = 0;
    g_nMiddleDown = 0;
    g_nRoverGesture = 1;
    g_nRoverGate = 0;
    g_nRoverSendCount = 0;
    l_preAbsX = 0;
    l_preAbsY = 0;
    g_nCurrentSeqNo = -1;
    g_nFilterRateState = 1;
    g_nTouchOffLongPress = 0;
    g_nTouchOffStartTime = 0;
    g_nEMStartFlag = 0;
    g_nPreButtonNo = -1;
    g_nEMIRInputSource = 2;
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq)
        g_nCalEndTime[seq] = 0; // nothing connected yet: no settling time
    // Cleared at start; a double click is then always simulated by the driver.
    g_DclickTime = 0;
    g_DclickOffset = 0;
}

void installPipelineHooks()
{
    PoolHooks &h = poolHooks();
    h.resetPipelineSlot = [](int seq) { resetPipelineSlot(seq); };
    h.resetPipelineAll = [] { resetPipelineAll(); };
    h.setNeedCheckRightKey = [](int seq, int value) {
        if (Pub_ValidSeq(seq))
            g_nNeedCheckRightKey[seq] = value;
    };
    h.mtPenId = [](int seq, int i) {
        return Pub_ValidSeq(seq) && i >= 0 && i < PEN_IDS ? int(g_nMTPenID[Pub_PenIndex(seq, i)]) : 0;
    };
    // leftType is passed as 0 and the reason goes in as position. With pen id 0, a reason of 0
    // makes Pub_PenLeftBoard take the sample lock itself.
    h.penLeftBoard = [](int comNo, int penID, int w, int hgt, int reason) {
        Pub_PenLeftBoard(comNo, penID, w, hgt, 0, reason);
        return 0;
    };
    // The virtual driver library, loaded at start and again for a board connected after the last
    // one left (a leaving board marks the library as not in use).
    h.initMT = [] { return InitMT(); };
    slate::companion::installCompanionLinks();
}

} // namespace slate::input

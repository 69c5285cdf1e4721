#pragma once
// State of the input pipeline shared by the dispatcher, the gesture logic and the pen-up logic.
// Per-pen tables hold one entry per pool slot and pen id 0..254, addressed as slot x 255 + pen id;
// they are reset for a slot when a board connects. Entries are read and written whole by reader
// threads inside and outside the sample lock and by the GUI thread, so each one is atomic.

#include "core/pool/atomic_word.h"
#include "core/pool/pool_records.h"
#include "input/sysinput/system_input.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int PEN_IDS = 255;                      // pen ids 0..254 per slot
constexpr int PEN_TABLE = MAX_POOL_NUM * PEN_IDS; // entries of a per-pen table
constexpr int CLOSE_PEN_HELD = 8;                 // held samples per pen of the close-pen test
constexpr int HOLD_POINTS = 200;                  // held points of the press-and-hold right click
constexpr int SMOOTH_RING = 60;

// A pen id the per-pen tables can hold.
inline bool Pub_ValidPenID(int penID)
{
    return penID >= 1 && penID < PEN_IDS;
}
inline bool Pub_ValidSeq(int seq)
{
    return seq >= 0 && seq < MAX_POOL_NUM;
}
inline int Pub_PenIndex(int seq, int penID)
{
    return seq * PEN_IDS + penID;
}

// A position whose two words are each read and written whole.
struct AtomicPoint
{
    AtomicWord x, y;
    void set(int nx, int ny)
    {
        x = nx;
        y = ny;
    }
};

// The sample lock: tried by Pub_ProcessCursorData, never waited for on the sample path.
extern std::mutex g_mutexCursor;
// A sample's hold of it.
using SampleLock = std::unique_lock<std::mutex>;
namespace slate::input {
// Releases the sample lock: the sample's batched output calls take their places in the output
// order before the release and are put there, waking the output thread, after it (see
// OutputBatch); so a sample never waits for room in the output queue while holding the lock.
inline void releaseSampleLock(SampleLock &lock)
{
    const OutputTurn turn = reserveOutputTurn();
    lock.unlock();
    handOffOutputBatch(turn);
    wakeOutput();
}
// Releases a held sample lock that way when it goes out of scope; declared after the lock.
class SampleLockRelease
{
public:
    explicit SampleLockRelease(SampleLock &lock) : m_lock(lock) {}
    ~SampleLockRelease()
    {
        if (m_lock.owns_lock())
            releaseSampleLock(m_lock);
    }
    SampleLockRelease(const SampleLockRelease &) = delete;
    SampleLockRelease &operator=(const SampleLockRelease &) = delete;

private:
    SampleLock &m_lock;
};
} // namespace slate::input

namespace slate::input {

// Work that may wait (a synchronous send to the companion application) must not run while the
// sample lock is held, or the samples of every other board meeting the lock are lost meanwhile.
// A SampleScope marks the calling thread as handling a sample; declared before the lock, it ends
// after the lock is released and then carries out, in order, the calls put off meanwhile.
struct DeferredCall
{
    void (*run)(const DeferredCall &call);
    uint32_t msg;
    int64_t a, b;
    int c;
};
namespace detail {
// The calling thread's sample scopes alive and its calls put off.
extern constinit thread_local int t_sampleDepth;
extern constinit thread_local int t_deferredCount;
// Carries out the calls put off, in order.
void runDeferredCalls();
} // namespace detail
class SampleScope
{
public:
    SampleScope() { ++detail::t_sampleDepth; }
    ~SampleScope()
    {
        if (--detail::t_sampleDepth == 0 && detail::t_deferredCount != 0)
            detail::runDeferredCalls();
    }
    SampleScope(const SampleScope &) = delete;
    SampleScope &operator=(const SampleScope &) = delete;
};
// Puts a call off until the calling thread's sample scope ends: false (the caller runs it now)
// when the thread handles no sample or the room for put-off calls is full.
bool deferUntilSampleEnd(const DeferredCall &call);
// Whether the calling thread has calls put off (later messages keep their order behind them).
bool sampleHasDeferred();

} // namespace slate::input

extern AtomicWord g_nWorkPenID; // multi-touch id of the pen driving the system mouse; 0 none
extern AtomicWord g_nAppState;  // tool last announced to the application: 3 pen, 6 tray pen, 8 eraser, 11 brush

extern AtomicWord g_nMTPenID[PEN_TABLE];
extern AtomicWord g_nMTPenIDUsed[PEN_IDS];
extern AtomicWord g_nPenLeftFlag[PEN_TABLE];
extern AtomicWord g_nPenDownFlag[PEN_TABLE];
extern std::atomic<int64_t> g_nPenDownTime[PEN_TABLE];
extern AtomicPoint g_stPenDownPos[PEN_TABLE];
extern std::atomic<int64_t> g_nPenLastTime[PEN_TABLE];
extern AtomicPoint g_pPenPos[PEN_TABLE];
extern AtomicWord g_nPenState[PEN_TABLE];  // 3 idle, 1 left button held by this pen
extern AtomicPoint g_stHoldPos[PEN_TABLE]; // hold start of the work pen
extern std::atomic<int64_t> g_nHoldTime[PEN_TABLE];
extern AtomicWord g_nClosePenNum[PEN_TABLE];
extern AtomicPoint g_stClosePenPos[PEN_TABLE][CLOSE_PEN_HELD];
extern AtomicWord g_nTestUpCount[PEN_TABLE]; // up samples of the pen on the test page

namespace slate::input {

// The pens of each slot that may be on the board, so that walks over a slot's pens visit only
// those instead of all 255 ids. g_nPenLeftFlag stays the authority: a pen's bit is set whenever
// its flag is cleared (markPenOnBoard) and is taken out only by a walk that finds the flag set
// again and re-checks it afterwards, so a pen whose flag is 0 never misses its bit, whichever
// threads clear and set flags meanwhile.
constexpr int PEN_MASK_WORDS = (PEN_IDS + 63) / 64;
extern std::atomic<uint64_t> g_penOnBoardMask[MAX_POOL_NUM][PEN_MASK_WORDS];

// A time no later than the g_nPenLastTime of any pen of the slot whose g_nPenLeftFlag is 0, so
// that the silence check skips its walk while even that time is recent. Every road that puts a
// pen on the board or gives a pen on the board an earlier time lowers it (lowerPenTimeFloor); only
// the silence check raises it, to the earliest time its walk found, and only when no pen was put
// on the board meanwhile (g_penMarks counts them).
extern std::atomic<int64_t> g_penTimeFloor[MAX_POOL_NUM];
extern std::atomic<uint32_t> g_penMarks[MAX_POOL_NUM];
inline void lowerPenTimeFloor(int seq, int64_t t)
{
    std::atomic<int64_t> &floor = g_penTimeFloor[seq];
    int64_t cur = floor.load();
    while (t < cur && !floor.compare_exchange_weak(cur, t)) {
    }
}

// Clears the pen's g_nPenLeftFlag (the pen is on the board) and sets its bit.
inline void markPenOnBoard(int seq, int pen)
{
    const int idx = seq * PEN_IDS + pen;
    g_penMarks[seq].fetch_add(1);
    g_nPenLeftFlag[idx] = 0;
    g_penOnBoardMask[seq][pen / 64].fetch_or(uint64_t(1) << (pen % 64));
    lowerPenTimeFloor(seq, g_nPenLastTime[idx]);
}
inline void markPenOnBoard(int idx)
{
    markPenOnBoard(idx / PEN_IDS, idx % PEN_IDS);
}

// Calls f(pen) in ascending order for every pen 0..254 of the slot whose g_nPenLeftFlag is 0
// (read when its turn comes), dropping the bits of pens found up.
template <class F>
void forEachPenOnBoard(int seq, F &&f)
{
    for (int w = 0; w < PEN_MASK_WORDS; ++w) {
        std::atomic<uint64_t> &word = g_penOnBoardMask[seq][w];
        for (uint64_t bits = word.load(); bits != 0; bits &= bits - 1) {
            const int pen = w * 64 + __builtin_ctzll(bits);
            const uint64_t bit = uint64_t(1) << (pen % 64);
            AtomicWord &left = g_nPenLeftFlag[seq * PEN_IDS + pen];
            if (left == 1) {
                word.fetch_and(~bit);
                if (left == 1)
                    continue;
                word.fetch_or(bit); // put back on the board meanwhile
            }
            f(pen);
        }
    }
}

} // namespace slate::input

extern AtomicWord l_preAbsX, l_preAbsY; // last averaged Rover position
extern AtomicWord g_nRoverSendCount;
extern AtomicWord g_nRoverGate; // 20: close-pen test off until the next pen leaves
extern AtomicWord g_nFilterRateState;
extern AtomicWord g_nTouchOffLongPress;
extern std::atomic<int64_t> g_nTouchOffStartTime;
extern AtomicWord g_nEMStartFlag;

// Gesture state per slot.
extern AtomicWord g_nNeedCheckRightKey[MAX_POOL_NUM];
extern AtomicWord g_nHoldForRightKey[MAX_POOL_NUM];
extern AtomicWord g_nRightKeyMode[MAX_POOL_NUM];
extern AtomicWord g_nNeedARightKey[MAX_POOL_NUM];
struct ROVERINFO
{
    AtomicWord count;
    AtomicPoint start;
    AtomicPoint last;
};
extern ROVERINFO g_stRover[MAX_POOL_NUM];

// Process-wide gesture state.
extern AtomicWord g_nHoldNum;
extern AtomicPoint g_stHoldPoints[HOLD_POINTS];
extern AtomicWord g_nIsClick0, g_nIsClick1;
extern AtomicPoint g_stLastUpPos;
extern std::atomic<int64_t> g_nLastUpTime;
extern AtomicWord g_nMiddleDown;
extern AtomicWord g_nRoverGesture;
extern AtomicWord g_nEMDebounce;
extern AtomicWord g_nEMActive;
extern AtomicWord g_nPenUpCount[10];
extern AtomicWord g_DclickTime;
extern AtomicWord g_DclickOffset;
extern AtomicWord g_nPreButtonNo; // pending express key, -1 none
extern AtomicWord g_nDoKeyPressLast;
extern AtomicWord g_nEMIRInputSource; // 2 both, else 0 IR or 1 EM only

// Smoothing history per multi-touch id.
extern AtomicWord g_nSmoothCount[PEN_IDS];

// The calibration's slot, its end time per slot and the pressure sum of board type 2 belong to the
// work modes.
#include "core/pool/workmode.h"

// Multi-touch ids.
namespace slate::input::detail {
// GiveMTPenID for a pen without an id (and the refusals).
int giveNewMTPenID(int seq, int penID);
} // namespace slate::input::detail
inline int GiveMTPenID(int seq, int boardType, int penID)
{
    (void)boardType;
    // A pen that has its id (every sample after its first) needs no lock.
    if (Pub_ValidSeq(seq) && penID >= 0 && penID < PEN_IDS)
        if (const int id = g_nMTPenID[Pub_PenIndex(seq, penID)]; id > 0)
            return id;
    return slate::input::detail::giveNewMTPenID(seq, penID);
}
void ReleaseMTPenID(int seq, int penID);
int GetPenIndexByMTPenID(int id);
int Pub_GetPenNum(int seq);

namespace slate::input {

// Every per-pen and per-slot state of the slot fresh, pens up (a board connected).
void resetPipelineSlot(int seq);
// Every slot fresh, every multi-touch id free, the double-click timing cleared (start).
void resetPipelineAll();
// Fills the pool's hooks with the pipeline's reset and pen-up functions.
void installPipelineHooks();

} // namespace slate::input

#pragma once
// Multi-IR recognition engine: the per-slot receiver model and its set-up.
//
// A multi-IR frame has emitters and receivers along its four sides; every receiver sees a
// contiguous range of emitters opposite it. The board reports one level per emitter-receiver
// pair; CBaseInfo holds the layout (tube summary, receiver records, emitter positions), the
// map from a frame's value index to its pair, the signal arrays and the baseline state.
// One object per pool slot (g_cBaseInfo[seq]); the control reader of a multi-IR board sets it
// up when the board connects, then the processing thread drives it frame by frame.
//
// All coordinates are logical units: the frame's width and height each map onto 0..32767.

#include <atomic>
#include <cstddef>
#include <cstdint>

// Engine table bounds. A layout beyond them is refused at set-up.
enum {
    MULTIIR_SLOTS = 8,
    MULTIIR_MAX_RCV = 150,       // receivers
    MULTIIR_MAX_SND = 1000,      // emitters
    MULTIIR_MAX_FULLDATA = 8000, // values of one full-data frame
    MULTIIR_MAX_RANGE = 300,     // signal array length of a receiver
    MULTIIR_MAX_SNDNUM = 250,    // emitters one receiver may see
    MULTIIR_MAX_BAD = 90,        // bad emitters held
    MULTIIR_HISTORY = 5,         // baseline history copies
};

// The settings block shared by the five engine objects of a slot: 28 signed 32-bit words.
struct MULTIIRPARAM
{
    int32_t workMode;         // 0: data layout of the board (1, 2, 3, 7 or 8)
    int32_t changeLimit;      // 1: more changed pairs than this in a frame request a new baseline
    int32_t spare2;           // 2
    int32_t changeThreshold;  // 3: percent of the base at or above which a pair counts as changed
    int32_t releaseAge;       // 4: a tracked point of this age is released
    int32_t confirmCount;     // 5: a new point is reported once seen in more frames than this
    int32_t spare6;           // 6
    int32_t spare7;           // 7
    int32_t minBase;          // 8: a base value below it marks the emitter bad
    int32_t mergeDist;        // 9: candidates closer than this are merged
    int32_t pointLimit;       // 10
    int32_t baseFromHardware; // 11: 1 the board delivers the baseline itself
    int32_t getBaseOK;        // 12: 1 a baseline is held and recognition runs
    int32_t crossSet;         // 13: 1 the flush log reports the second crossing set
    int32_t dataSeq;          // 14: value order of a full-data frame
    int32_t spare15;          // 15
    int32_t gain[4];          // 16-19: gain of each side
    int32_t ledTime[4];       // 20-23: emitter open and close times
    int32_t rcvXFirst;        // 24: x of receiver 0
    int32_t rcvXLast;         // 25: x of receiver tbrcvnum - 1
    int32_t rcvYFar;          // 26: y of receiver tbrcvnum + rlrcvnum - 1
    int32_t rcvYNear;         // 27: y of receiver tbrcvnum
};
static_assert(sizeof(MULTIIRPARAM) == 28 * 4);
static_assert(offsetof(MULTIIRPARAM, getBaseOK) == 12 * 4);
static_assert(offsetof(MULTIIRPARAM, gain) == 16 * 4);
static_assert(offsetof(MULTIIRPARAM, ledTime) == 20 * 4);
static_assert(offsetof(MULTIIRPARAM, rcvYNear) == 27 * 4);

// One receiver: 913 signed 32-bit words.
struct RCVINFO
{
    int32_t seq;       // index of the receiver
    int32_t sndStart;  // first emitter it sees
    int32_t sndEnd;    // last emitter it sees
    int32_t subStart1; // sub-range 1, -1 when none
    int32_t subEnd1;
    int32_t subStart2; // sub-range 2, -1 when none
    int32_t subEnd2;
    int32_t sndNum; // sndEnd - sndStart + 1
    int32_t side;
    int32_t Grp; // group (work mode 2: 0..3 horizontal sides, 4..7 vertical sides)
    int32_t x;
    int32_t y;
    int32_t value[MULTIIR_MAX_RANGE];   // base level per emitter offset
    int32_t changed;                    // 1 when a pair of this receiver changed in this frame
    int32_t change[MULTIIR_MAX_RANGE];  // base minus current level per offset
    int32_t percent[MULTIIR_MAX_RANGE]; // change in percent of the base per offset
};
static_assert(sizeof(RCVINFO) == 913 * 4);
static_assert(offsetof(RCVINFO, value) == 12 * 4);
static_assert(offsetof(RCVINFO, changed) == 312 * 4);
static_assert(offsetof(RCVINFO, change) == 313 * 4);
static_assert(offsetof(RCVINFO, percent) == 613 * 4);

// A position (emitter) or a (receiver, emitter offset) pair of the full-data map.
struct MULTIIRPOS
{
    int32_t x;
    int32_t y;
};
struct MULTIIRMAPENTRY
{
    int32_t rcv; // receiver index, -1 none
    int32_t off; // emitter offset within the receiver's range, -1 none
};
static_assert(sizeof(MULTIIRPOS) == 8 && sizeof(MULTIIRMAPENTRY) == 8);

// The tables of emitters, receivers, the full-data map, the baseline history and the frame bytes
// (3.4 MB an object) carry no initializers: the only objects are the static g_cBaseInfo, which
// are zero before any constructor runs, and value-initializing them again would write 27 MB at
// program start that a driver without multi-IR boards never uses.
class CBaseInfo
{
public:
    CBaseInfo();

    // --- set-up, in this order, by the control reader of the slot ---
    // Writes the work mode and shares the settings block with the slot's other objects.
    void SetWorkMode(int mode);
    // Stores the tube summary and the emitter and receiver totals; 0 (and nothing stored) when
    // a count is negative or the totals exceed the engine's tables.
    int SetTubeNum(int tbrcv, int rlrcv, int tbsnd, int rlsnd, float fMaxX, float fMaxY, float fOffsetX,
                   float fOffsetY, float first0, float first1, float first2, float first3);
    // The reader then writes m_SndPos and m_nSndSection of every emitter.
    // Stores receiver record.seq when it is a receiver of the summary; sndNum is recomputed.
    void SetRcvInfo(RCVINFO info);
    // Writes the four side gains and shares the settings block.
    void SetParm(int gain0, int gain1, int gain2, int gain3);
    // Validates the layout, derives the work mode, builds the full-data map and enters baseline
    // mode. 1 on success; 0 when a receiver's range or the map does not fit the tables.
    int FinishSet(int slot, int requestedMode);

    // --- afterwards ---
    // Copies receiver n into out; 0 when n is not a receiver.
    int GetRcvInfo(int n, RCVINFO *out) const;
    // 64-byte packets in one bulk frame (data packets plus a first and a last packet).
    int GetBulkPackNum() const { return m_nPackNum.load(std::memory_order_acquire); }
    // Whether FinishSet accepted the layout.
    int IsSetOK() const { return m_nSetOK.load(std::memory_order_acquire); }
    const MULTIIRPARAM &Param() const { return m_stParam; }
    MULTIIRPARAM &Param() { return m_stParam; }

    // --- data, public as the readers and the engine stages read them directly ---
    int seqNo = 0;
    MULTIIRPARAM m_stParam{};
    std::atomic<int> m_nSetOK{0};
    int tbrcvnum = 0, rlrcvnum = 0, tbsndnum = 0, rlsndnum = 0;
    float maxX = 0, maxY = 0, offsetX = 0, offsetY = 0;
    float offsetfirst[4] = {0, 0, 0, 0};
    int m_nSndTotal = 0;
    MULTIIRPOS m_SndPos[MULTIIR_MAX_SND];
    int m_nSndSection[MULTIIR_MAX_SND];
    int m_nRcvTotal = 0;
    RCVINFO m_RcvInfo[MULTIIR_MAX_RCV];
    int m_nChangeNum = 0;
    int m_nBadNum = 0;
    int m_nBadSnd[MULTIIR_MAX_BAD]{};
    int m_nFullDataNum = 0;
    MULTIIRMAPENTRY m_FullDataMap[MULTIIR_MAX_FULLDATA];
    int m_nBaseRound = 0;
    RCVINFO m_BaseHistory[MULTIIR_HISTORY][MULTIIR_MAX_RCV];

    // --- frames and baseline (processing thread) ---
    // Runs the frames pending after a first packet was taken from the slot's ring.
    void ProcessFrames();
    // Processes one frame whose first packet was taken; 1 when it also took the first packet
    // of a further complete frame.
    int StartFlushProcess();
    void SetFullSignal(int j, int v);
    void SetIncrSignal(int j, int v);
    void UpdateSignal(int r, int e, int d);
    void EndOneRound();
    void EndBaseSignal();
    void RefreshBase();
    // Clears the per-frame change marks of every receiver.
    void ClearFrameMarks();
    // Forgets the bad emitters.
    void ClearBad();

    // Bad-emitter flags of m_nBadSnd, by emitter number.
    uint8_t m_bBadSnd[MULTIIR_MAX_SND]{};
    // The data bytes of the frame being decoded.
    uint8_t m_FrameBuf[MULTIIR_MAX_FULLDATA + 64];

    // Side-local position of receiver r (its index minus the receivers of the sides before it).
    int SideLocalPos(int r) const;
    // Full-data values of the current layout and work mode, and the packets they need
    // (-1, -1 when the values exceed the table).
    void CalcFullDataNum(int *fullDataNum, int *packNum) const;

private:
    // Copies the settings block (and the slot number) to the slot's other four objects.
    void ShareParam();
    void AssignGroups();
    bool BuildFullDataMap();
    bool CheckReceivers() const;
    void LogSummary() const;
    void DecodeFrame(int s);
    void InterpolateBad();

    std::atomic<int> m_nPackNum{2};
};

// One per pool slot; object i serves slot i.
extern CBaseInfo g_cBaseInfo[MULTIIR_SLOTS];

namespace slate::multiir {
// Links from the set-up to the slot's other engine stages: the settings block copy and entering
// baseline mode. Filled by the stages themselves; until they exist both do nothing.
void shareParam(int slot, const MULTIIRPARAM &param);
void enterBaselineMode(int slot);
} // namespace slate::multiir

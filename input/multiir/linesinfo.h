#pragma once
// Multi-IR blocked lines: for every receiver that lost light in this frame, the runs of emitters
// whose light it lost, each turned into a line from the receiver to the weighted centre of the
// run. Lines seen from both ends are merged and counted per receiver group; the counts give an
// estimate of the touches on the frame.

#include "input/multiir/baseinfo.h"

enum {
    MULTIIR_MAX_PEAKS = 30,
    MULTIIR_MAX_LINES = 90,
};

struct LINEINFO
{
    int32_t nUsed; // chosen points that used this line in this frame
    int32_t Grp;   // group of the receiver
    int32_t type;  // 1 run at the first emitter, 2 at the last, 3 wide, 4 inside, 9 merged away
    int32_t rcvX, rcvY;
    int32_t sndX, sndY;
};
static_assert(sizeof(LINEINFO) == 7 * 4);

class CLinesInfo
{
public:
    CLinesInfo();

    // Rebuilds the lines of the current frame from the slot's receivers; 0 when it did nothing.
    int RefreshAll();
    // Estimated number of touch points (work mode 2; 0 in the others).
    int GetActPointNum() const;
    // The group pair 0..3 whose lines best match the estimate.
    int GetRightColor() const;
    // Peaks of one receiver's percent curve into m_nPeak.
    void FindPeaks(const RCVINFO &ri);
    // Adds the line of the run start..end, weighted over lo..hi.
    void AddSpanLine(int lo, int hi, int start, int end, int r);
    // Work mode 2: merges type 1 and 2 lines of one group seen from both ends.
    void MergeLines();
    // Counts the lines of every group (merged lines excepted).
    void CountGroups();
    // Work mode 2: how many points one line of each group may serve; returns the estimate.
    int ComputeNeedUse();

    int m_nGrpLineNum[8]{};
    int seqNo = -1;
    MULTIIRPARAM m_stParam{};
    int m_nPeakNum = 0;
    int m_nPeak[MULTIIR_MAX_PEAKS]{};
    int m_nThreshold = 35;
    int m_nTolerance = 15;
    int m_nLineNum = 0;
    LINEINFO m_Lines[MULTIIR_MAX_LINES]{};
    int m_nNeedUse[8]{};

private:
    void AddLine(const LINEINFO &line);
    void AddRunLines(int r);
    bool SingleRowMode() const { return m_stParam.workMode == 1 && m_stParam.dataSeq == 2; }
};

extern CLinesInfo g_cLinesInfo[MULTIIR_SLOTS];

#pragma once
// Multi-IR candidate points and touch tracking: the tightest groups of crossings become the
// frame's candidates, which are matched to up to 29 tracked touches with stable ids 1..29,
// confirmed after three frames, released after two frames unseen and sent to the input
// pipeline through the output sink on the processing thread.

#include "input/multiir/baseinfo.h"
#include "input/multiir/crossinfo.h"
#include "input/multiir/linesinfo.h"

#include "core/pool/pool_records.h"

enum {
    MULTIIR_MAX_PRE = 29,
    MULTIIR_MAX_GROUPS = 40,
    MULTIIR_MAX_POINTS = 30, // ids 1..29; entry 0 is never used
};

struct PREPOINT
{
    int32_t valid;
    int32_t x, y;
};

struct POINTGRP
{
    int32_t count;
    int32_t cross[4]; // crossing index per colour, -1 none
    int32_t x, y;
    int32_t avgDist;
};

struct TRACKPOINT
{
    int32_t id;
    int32_t age;   // frames since the point was last reported
    int32_t state; // 0 new, 1 down, 2 free
    int32_t seen;  // frames in which a new point was matched
    int32_t matched;
    int32_t x, y;
};
static_assert(sizeof(TRACKPOINT) == 7 * 4);

struct MULTIIRREPORT
{
    int32_t id, penType, x, y;
};

class CPrePoints
{
public:
    CPrePoints();

    // Per-frame entry once a baseline is held.
    void RefreshAll();
    // Point groups of the frame; the chosen one in m_Grp[0]. Number of groups, 0 when none.
    int GetOneMostCloseGrp2(int act);
    void AddToPreList(int x, int y);
    void PostProcess2();
    void PostProcess();
    int GetPointInfo(int k, TRACKPOINT *out) const;
    // Frees every tracked point without reporting it (a new board on the slot).
    void ResetTracking();
    // Runs the candidate search of a work-mode-2 frame.
    void FindCandidates(int act);

    int seqNo = -1;
    MULTIIRPARAM m_stParam{};
    int m_nPreNum = 0;
    PREPOINT m_PrePoints[MULTIIR_MAX_PRE + 1]{};
    int m_nGrpNum = 0;
    POINTGRP m_Grp[MULTIIR_MAX_GROUPS]{};
    TRACKPOINT m_Points[MULTIIR_MAX_POINTS]{};
    MULTIIRPOS m_PrevPos[MULTIIR_MAX_POINTS]{};
    int m_nReportNum = 0;
    MULTIIRREPORT m_Reports[2 * MULTIIR_MAX_POINTS]{};
    int m_nLastReportNum = 0;

private:
    int BorderPoint(int border);
    void Output();
    void Report(int id, int penType, int x, int y);
};

extern CPrePoints g_cPrePoints[MULTIIR_SLOTS];

namespace slate::multiir {

// Where recognised touches go. The default sends them into the input pipeline
// (Pub_ProcessCursorData, Pub_PenLeftBoard) and, in the multi-IR test mode, refreshes the test
// window instead. Called on the slot's processing thread.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void cursor(int slot, int comNo, const PENPOINTINFO &pt) = 0;
    virtual void penLeft(int slot, int comNo) = 0;
    virtual void refreshGui(int slot) = 0;
};
// Installs a sink (nullptr: the input pipeline). Call while no processing thread runs.
void setSink(Sink *sink);

} // namespace slate::multiir

#pragma once
// Multi-IR crossings: in work mode 2 a line of group g (horizontal sides) and a line of group
// g + 4 (vertical sides) cross where a touch shadows both; the four group pairs are the colours.

#include "input/multiir/baseinfo.h"

enum { MULTIIR_MAX_CROSS = 240 };

struct CROSSINFO
{
    int32_t line1; // line of group g
    int32_t line2; // line of group g + 4
    int32_t color; // g
    int32_t x, y;
    int32_t used; // 1 while it belongs to the last chosen point group
};
static_assert(sizeof(CROSSINFO) == 6 * 4);

class CCrossInfo
{
public:
    CCrossInfo();

    // Lines, then crossings of the current frame; 0 while the test mode shows raw levels.
    int RefreshAll();
    // Work mode 2: the crossings of the slot's current lines.
    void ComputeCrossings();
    // Marks crossing k used and counts it on both its lines; 0 when k is not a crossing.
    int MarkUsed(int k);
    // Whether crossing k may join a point group.
    bool Usable(int k) const;

    int seqNo = -1;
    MULTIIRPARAM m_stParam{};
    int m_nCrossNum = 0;
    CROSSINFO m_Cross[MULTIIR_MAX_CROSS]{};
    int m_nColorNum[4]{};
    int m_nMaxColor = -1;
    // The second crossing set: never filled, its count is reported by the flush log.
    int m_nCross2Num = 0;
};

extern CCrossInfo g_cCrossInfo[MULTIIR_SLOTS];

// Intersection of the infinite line through (x1, y1), (x2, y2) with the one through (x3, y3),
// (x4, y4), truncated toward zero. 0 (out untouched) for parallel or zero-length lines.
int Pub_GetCrossPoint(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int out[2]);

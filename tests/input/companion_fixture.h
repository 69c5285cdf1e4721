#pragma once
// Boards in the pool for the companion application's tests: a 1920 x 1080 screen area and an
// express-key solution.

#include "core/pool/pool.h"

namespace slate::test {

inline void addBoard(int comNo, int boardType, int solution, int startX = 0, int maxPoints = 0)
{
    g_cPool.RemoveFromPool(comNo);
    CONNECTINFO con{};
    con.comNo = comNo;
    con.boardType = boardType;
    con.ActScreenX = 1920;
    con.ActScreenY = 1080;
    con.ActScreenStartX = startX;
    con.nMaxPoints = maxPoints;
    HOTKEYINFO hk{};
    hk.expressKey = solution;
    FREQINFO fq{};
    g_cPool.AddToPool(con, hk, fq);
}

inline void clearPool()
{
    for (int s = 0; s < MAX_POOL_NUM; ++s)
        if (g_cPool.IsUsed(s))
            g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
}

} // namespace slate::test

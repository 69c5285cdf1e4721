/*
 * Turns each changed receiver's percent curve into blocked lines and estimates the number of
 * touches from them. RefreshAll picks the limits for the work mode, then AddRunLines finds peaks,
 * widens each into a run and hands it to AddSpanLine, which computes the end point and stores the
 * line through AddLine. In mode 2 merging comes before counting, and counting before the per-line
 * allowance, since each step reads the result of the one before. The methods work on shared
 * members and on g_cBaseInfo of the same slot, so seqNo must be valid before the helpers are
 * called.
 */
#include "input/multiir/linesinfo.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"

#include <algorithm>
#include <cstdlib>

CLinesInfo g_cLinesInfo[MULTIIR_SLOTS];

namespace {
const char *const kLogName = "CLinesInfo";
}

CLinesInfo::CLinesInfo() = default;

// Two-state scan: while rising, c holds the highest value and cand its index; while falling, c
// holds the lowest. A swing of more than 15 changes the state, so smaller ripples make no extra
// peak. With threshold 30, the curve 0, 40, 60, 40, 50, 70, 20 gives peaks 2 and 5: 40 is 20 below
// 60, and 70 is 30 above 40.
void CLinesInfo::FindPeaks(const RCVINFO &ri)
{
    m_nPeakNum = 0;
    int c = 0, cand = 0;
    bool rising = true;
    auto record = [&](int at) {
        if (m_nPeakNum < MULTIIR_MAX_PEAKS)
            m_nPeak[m_nPeakNum++] = at;
    };
    for (int i = 0; i < ri.sndNum; ++i) {
        const int v = ri.percent[i];
        if (rising) {
            // Equality counts as rising, so a flat top is recorded at its last emitter.
            if (v >= c) {
                cand = i;
                c = v;
            } else if (c > m_nThreshold && c - v > 15) {
                record(cand);
                rising = false;
                c = v;
            }
        } else if (v < c) {
            c = v;
        } else if (v > c + 15) {
            cand = i;
            c = v;
            rising = true;
        }
    }
    // A curve still high at the last emitter has no fall to confirm it, so its peak is recorded
    // here.
    if (rising && c > m_nThreshold)
        record(cand);
}

void CLinesInfo::AddLine(const LINEINFO &line)
{
    const int mode = m_stParam.workMode;
    if (mode == 2 || mode == 3 || mode >= 7) {
        if (m_nLineNum < MULTIIR_MAX_LINES)
            m_Lines[m_nLineNum++] = line;
        return;
    }
    // Two peaks joined by a gentle dip widen to the same run and give identical lines; these modes
    // keep just one of them.
    if (m_nLineNum >= 45)
        return;
    for (int i = 0; i < m_nLineNum; ++i) {
        const LINEINFO &h = m_Lines[i];
        if (h.Grp == line.Grp && h.rcvX == line.rcvX && h.rcvY == line.rcvY && h.sndX == line.sndX &&
            h.sndY == line.sndY)
            return;
    }
    m_Lines[m_nLineNum++] = line;
}

void CLinesInfo::AddSpanLine(int lo, int hi, int start, int end, int r)
{
    const CBaseInfo &base = g_cBaseInfo[seqNo];
    if (r < 0 || r >= base.m_nRcvTotal)
        return;
    const int mode = m_stParam.workMode;
    // Checked before AddLine applies its own limit, so the lower one rules: 45 in single-row mode,
    // 64 in mode 2 and from 7 up, 25 in the rest.
    const int cap = (SingleRowMode() || mode == 2 || mode >= 7) ? 64 : 25;
    if (m_nLineNum >= cap)
        return;
    const RCVINFO &ri = base.m_RcvInfo[r];
    lo = std::max(lo, 0);
    hi = std::min(hi, ri.sndNum - 1);
    double s = 0, sx = 0, sy = 0;
    for (int i = lo; i <= hi; ++i) {
        const double w = ri.percent[i];
        const MULTIIRPOS &p = base.m_SndPos[ri.sndStart + i];
        s += w;
        sx += double(p.x) * w;
        sy += double(p.y) * w;
    }
    // An empty range or a run without weight has no centre, and the division below needs a
    // positive sum.
    if (s <= 0)
        return;
    LINEINFO line;
    line.nUsed = 0;
    line.Grp = SingleRowMode() ? 0 : ri.Grp;
    // Width is tested first and includes the border emitters: run 5..11 inside a longer row has lo
    // 4 and hi 12, so it is type 3. A narrow run touching both ends becomes type 1.
    line.type = hi - lo > 7 ? 3 : start == 0 ? 1 : end != ri.sndNum - 1 ? 4 : 2;
    line.rcvX = ri.x;
    line.rcvY = ri.y;
    line.sndX = int(sx / s);
    line.sndY = int(sy / s);
    AddLine(line);
}

void CLinesInfo::AddRunLines(int r)
{
    const RCVINFO &ri = g_cBaseInfo[seqNo].m_RcvInfo[r];
    const int *pct = ri.percent;
    const int last = ri.sndNum - 1;
    const int th = m_nThreshold, tol = m_nTolerance;
    FindPeaks(ri);
    for (int k = 0; k < m_nPeakNum; ++k) {
        const int p = m_nPeak[k];
        int i = p, prev = pct[p];
        // Walks outward until a value is under the threshold or falls more than the tolerance in
        // one step; rises do not stop it. With limits 35 and 15, the curve 10, 40, 50, 45, 20 and
        // peak 2 give lo 0 and hi 4, with the run itself being 1..3.
        while (i > 0 && pct[i] >= th && prev - pct[i] <= tol) {
            prev = pct[i];
            --i;
        }
        const int lo = i;
        i = p;
        prev = pct[p];
        while (i < last && pct[i] >= th && prev - pct[i] <= tol) {
            prev = pct[i];
            ++i;
        }
        const int hi = i;
        const int start = (lo == 0 && pct[0] >= th) ? 0 : lo + 1;
        const int end = (hi == last && pct[hi] >= th) ? hi : hi - 1;
        // A wide run that stopped on a steep step can leave blocked emitters beyond it. That
        // shoulder is followed down to the threshold and becomes a line of its own, entered before
        // the main run.
        if (m_stParam.workMode == 1 && hi - lo > 5) {
            if (pct[lo] > th) {
                int a = lo;
                while (a > 0 && pct[a] >= th)
                    --a;
                if (a + 1 != lo)
                    AddSpanLine(a, lo, a + 1, lo, r);
            }
            if (pct[hi] > th) {
                int b = hi;
                while (b < last && pct[b] >= th)
                    ++b;
                if (b - 1 != hi)
                    AddSpanLine(hi, b, hi, b - 1, r);
            }
        }
        AddSpanLine(lo, hi, start, end, r);
    }
}

int CLinesInfo::RefreshAll()
{
    if (g_nMultiIRTest == 2 || seqNo < 0 || seqNo >= MULTIIR_SLOTS)
        return 0;
    const CBaseInfo &base = g_cBaseInfo[seqNo];
    const int mode = m_stParam.workMode;
    m_nThreshold = 35;
    m_nTolerance = 15;
    if (mode == 1)
        m_nThreshold = 30;
    if (mode == 2 || mode == 3 || mode >= 7) {
        m_nThreshold = 30;
        m_nTolerance = 20;
    }
    m_nLineNum = 0;
    std::fill(std::begin(m_nGrpLineNum), std::end(m_nGrpLineNum), 0);
    for (int r = 0; r < base.m_nRcvTotal; ++r)
        if (base.m_RcvInfo[r].changed)
            AddRunLines(r);
    // These modes leave before counting, so their group counts stay at the zeros set above.
    if (SingleRowMode() || mode == 3 || mode >= 7)
        return 1;
    if (mode == 2)
        MergeLines();
    CountGroups();
    if (mode == 2) {
        const int act = ComputeNeedUse();
        if (m_nLineNum > 0)
            Pub_LogMessage(LOG_PUB, kLogName, 7,
                           " Get line num:%d(%d, %d, %d, %d, %d, %d, %d, %d), GetActPointNum=%d", m_nLineNum,
                           m_nGrpLineNum[0], m_nGrpLineNum[1], m_nGrpLineNum[2], m_nGrpLineNum[3], m_nGrpLineNum[4],
                           m_nGrpLineNum[5], m_nGrpLineNum[6], m_nGrpLineNum[7], act);
    }
    return 1;
}

// Finds the largest k up to 9 that at least two groups reach, which is the second highest count.
// Counts 4, 2 and 1 give 2, so one group with surplus lines cannot raise the estimate alone.
int CLinesInfo::GetActPointNum() const
{
    if (m_stParam.workMode != 2)
        return 0;
    int best = 0;
    for (int k = 1; k <= 9; ++k) {
        int groups = 0;
        for (int g = 0; g < 8; ++g)
            if (std::min(m_nGrpLineNum[g], 9) >= k)
                ++groups;
        if (groups >= 2)
            best = k;
    }
    return best;
}

// Prefers a pair in which both groups match the estimate, then a match in groups 0 to 3, then one
// in 4 to 7 mapped back by 4. With counts 3 and 2 in groups 0 and 1, and 2 in both 4 and 5, the
// estimate is 2 and the result is 1.
int CLinesInfo::GetRightColor() const
{
    const int act = GetActPointNum();
    for (int g = 0; g < 4; ++g)
        if (m_nGrpLineNum[g] == act && m_nGrpLineNum[g + 4] == act)
            return g;
    for (int g = 0; g < 4; ++g)
        if (m_nGrpLineNum[g] == act)
            return g;
    for (int g = 4; g < 8; ++g)
        if (m_nGrpLineNum[g] == act)
            return g - 4;
    return 0;
}

void CLinesInfo::MergeLines()
{
    for (int i = 0; i < m_nLineNum; ++i) {
        LINEINFO &a = m_Lines[i];
        if (a.type != 1 && a.type != 2)
            continue;
        for (int j = i + 1; j < m_nLineNum; ++j) {
            LINEINFO &b = m_Lines[j];
            if ((b.type != 1 && b.type != 2) || b.Grp != a.Grp)
                continue;
            // Two lines match when each receiver lies within 800 of the other's emitter end on
            // both axes. Receiver x 0 and emitter x 400 average to 200. The second line is only
            // marked 9, so indices stay valid during the loops.
            if (std::abs(a.rcvX - b.sndX) < 800 && std::abs(a.rcvY - b.sndY) < 800 &&
                std::abs(b.rcvX - a.sndX) < 800 && std::abs(b.rcvY - a.sndY) < 800) {
                const int rx = (a.rcvX + b.sndX) / 2, ry = (a.rcvY + b.sndY) / 2;
                const int sx = (b.rcvX + a.sndX) / 2, sy = (b.rcvY + a.sndY) / 2;
                a.rcvX = rx;
                a.rcvY = ry;
                a.sndX = sx;
                a.sndY = sy;
                b.type = 9;
            }
        }
    }
}

void CLinesInfo::CountGroups()
{
    std::fill(std::begin(m_nGrpLineNum), std::end(m_nGrpLineNum), 0);
    for (int i = 0; i < m_nLineNum; ++i)
        if (m_Lines[i].type != 9 && m_Lines[i].Grp >= 0 && m_Lines[i].Grp < 8)
            ++m_nGrpLineNum[m_Lines[i].Grp];
}

int CLinesInfo::ComputeNeedUse()
{
    const int act = GetActPointNum();
    // A group showing fewer lines than touches must have touches sharing a line. With an estimate
    // of 3, a group of 3 lines allows 1 use per line, a group of 2 allows 2, and a group of 1
    // allows 3.
    for (int g = 0; g < 8; ++g)
        m_nNeedUse[g] = std::max(1, act - m_nGrpLineNum[g] + 1);
    return act;
}

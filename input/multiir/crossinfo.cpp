/*
 * Intersects the blocked lines of paired receiver groups and keeps account of which crossings are
 * taken. RefreshAll rebuilds the slot's lines in g_cLinesInfo first, because the crossings store
 * indices into that array and hold only until the lines are rebuilt. Usable and MarkUsed then
 * share the nUsed counters of those lines: one compares them with the group's allowance, the other
 * raises them.
 */
#include "input/multiir/crossinfo.h"
#include "input/multiir/linesinfo.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"

#include <algorithm>

CCrossInfo g_cCrossInfo[MULTIIR_SLOTS];

namespace {
const char *const kLogName = "CCrossInfo";
}

// Solves both line equations by determinants, multiplying in double so that large coordinates do
// not overflow int. For (0,0)-(10,10) and (0,10)-(10,0), d is -200, a is 0 and b is -100, which
// gives (5, 5).
int Pub_GetCrossPoint(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int out[2])
{
    const double d = double(x1 - x2) * double(y3 - y4) - double(y1 - y2) * double(x3 - x4);
    if (d == 0)
        return 0;
    const double a = double(x1) * y2 - double(y1) * x2;
    const double b = double(x3) * y4 - double(y3) * x4;
    const double x = (a * double(x3 - x4) - double(x1 - x2) * b) / d;
    const double y = (a * double(y3 - y4) - double(y1 - y2) * b) / d;
    // Nearly parallel lines meet far outside the frame; clamp so the conversion stays defined.
    const double lim = 1e9;
    out[0] = int(std::clamp(x, -lim, lim));
    out[1] = int(std::clamp(y, -lim, lim));
    return 1;
}

CCrossInfo::CCrossInfo() = default;

int CCrossInfo::RefreshAll()
{
    if (g_nMultiIRTest == 2 || seqNo < 0 || seqNo >= MULTIIR_SLOTS)
        return 0;
    // Cleared before the mode test, so modes other than 2 return 1 with no crossings left from an
    // earlier frame.
    m_nCrossNum = 0;
    m_nCross2Num = 0;
    g_cLinesInfo[seqNo].RefreshAll();
    if (m_stParam.workMode != 2)
        return 1;
    ComputeCrossings();
    return 1;
}

void CCrossInfo::ComputeCrossings()
{
    const CLinesInfo &lines = g_cLinesInfo[seqNo];
    m_nCrossNum = 0;
    std::fill(std::begin(m_nColorNum), std::end(m_nColorNum), 0);
    m_nMaxColor = -1;
    int most = 0;
    for (int i = 0; i < lines.m_nLineNum && m_nCrossNum < MULTIIR_MAX_CROSS; ++i) {
        const LINEINFO &a = lines.m_Lines[i];
        // Merged lines keep their place in the array and must be skipped here. Groups 4 to 7 are
        // met only as partners in the inner loop, so no pair is entered twice.
        if (a.type == 9 || a.Grp < 0 || a.Grp >= 4)
            continue;
        for (int j = 0; j < lines.m_nLineNum && m_nCrossNum < MULTIIR_MAX_CROSS; ++j) {
            const LINEINFO &b = lines.m_Lines[j];
            if (b.type == 9 || b.Grp != a.Grp + 4)
                continue;
            int pt[2];
            if (!Pub_GetCrossPoint(a.rcvX, a.rcvY, a.sndX, a.sndY, b.rcvX, b.rcvY, b.sndX, b.sndY, pt))
                continue;
            m_Cross[m_nCrossNum++] = {i, j, a.Grp, pt[0], pt[1], 0};
            // Strictly greater, so on a tie the colour that reached the count first stays
            // m_nMaxColor.
            if (++m_nColorNum[a.Grp] > most) {
                most = m_nColorNum[a.Grp];
                m_nMaxColor = a.Grp;
            }
        }
    }
    if (m_nCrossNum > 0)
        Pub_LogMessage(LOG_PUB, kLogName, 7, " CrossNum:%d(%d, %d, %d, %d), maxColor:%d", m_nCrossNum, m_nColorNum[0],
                       m_nColorNum[1], m_nColorNum[2], m_nColorNum[3], m_nMaxColor);
}

bool CCrossInfo::Usable(int k) const
{
    if (seqNo < 0 || seqNo >= MULTIIR_SLOTS || !g_cBaseInfo[seqNo].IsSetOK() || k < 0 || k >= m_nCrossNum ||
        m_Cross[k].used)
        return false;
    const CLinesInfo &lines = g_cLinesInfo[seqNo];
    for (int li : {m_Cross[k].line1, m_Cross[k].line2}) {
        if (li < 0 || li >= lines.m_nLineNum)
            return false;
        const LINEINFO &l = lines.m_Lines[li];
        // A line serves a limited number of points: with m_nNeedUse 2 for its group, it still
        // qualifies at nUsed 1 but not at 2.
        if (l.type == 9 || l.Grp < 0 || l.Grp >= 8 || l.nUsed >= lines.m_nNeedUse[l.Grp])
            return false;
    }
    return true;
}

// Does not test the used flag, so a second call for the same k counts both lines again; ask Usable
// first.
int CCrossInfo::MarkUsed(int k)
{
    if (seqNo < 0 || seqNo >= MULTIIR_SLOTS || !g_cBaseInfo[seqNo].IsSetOK() || k < 0 || k >= m_nCrossNum)
        return 0;
    CLinesInfo &lines = g_cLinesInfo[seqNo];
    m_Cross[k].used = 1;
    for (int li : {m_Cross[k].line1, m_Cross[k].line2})
        if (li >= 0 && li < lines.m_nLineNum)
            ++lines.m_Lines[li].nUsed;
    return 1;
}

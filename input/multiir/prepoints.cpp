/*
 * Turns the crossings of one board frame into numbered touches and hands them to the current sink.
 * RefreshAll drives a frame: in work mode 2, FindCandidates repeatedly asks GetOneMostCloseGrp2
 * for the tightest group, which arrives in m_Grp[0], and collects the group centres in
 * m_PrePoints. PostProcess2 then matches these candidates to the tracked points, fills m_Reports
 * and calls Output. seqNo selects the slot in the global tables, so it must be set before a frame
 * runs. Tracked points live on between frames, while candidates and reports are rebuilt.
 */
#include "input/multiir/prepoints.h"
#include "input/multiir/bulkbuffer.h"

#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"

#include <cmath>

CPrePoints g_cPrePoints[MULTIIR_SLOTS];

namespace {
const char *const kLogName = "CPrePoints";

class PipelineSink : public slate::multiir::Sink
{
public:
    void cursor(int, int comNo, const PENPOINTINFO &pt) override { Pub_ProcessCursorData(comNo, pt); }
    void penLeft(int, int comNo) override { Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 20); }
    void refreshGui(int) override { g_pubComClass.EmitRefreshIRGui(); }
};
PipelineSink g_pipelineSink;
slate::multiir::Sink *g_sink = &g_pipelineSink;

// Coordinates are widened to double before the subtraction, so neither the differences nor their
// squares can overflow int.
inline double dist(int x1, int y1, int x2, int y2)
{
    const double dx = double(x1) - x2, dy = double(y1) - y2;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

// A null sink restores the built-in one, so g_sink is never null and the calls through it need no
// check.
void slate::multiir::setSink(Sink *sink)
{
    g_sink = sink ? sink : &g_pipelineSink;
}

CPrePoints::CPrePoints()
{
    ResetTracking();
}

// Every entry becomes free (state 2) with its index as id. Clearing m_nLastReportNum as well keeps
// the next empty frame from sending a pen-left for touches that belonged to the previous tracking.
void CPrePoints::ResetTracking()
{
    for (int k = 0; k < MULTIIR_MAX_POINTS; ++k) {
        m_Points[k] = {k, 0, 2, 0, 0, 0, 0};
        m_PrevPos[k] = {-1, -1};
    }
    m_nPreNum = 0;
    m_nReportNum = 0;
    m_nLastReportNum = 0;
}

int CPrePoints::GetPointInfo(int k, TRACKPOINT *out) const
{
    if (!out || k < 0 || k >= MULTIIR_MAX_POINTS)
        return 0;
    *out = m_Points[k];
    return 1;
}

// Estimates a single touch when one half of the line groups is empty. The crossings found are
// averaged and the mean is snapped to a receiver edge, in x for border 1 and in y otherwise. A
// mean 1500 or more from both edges, or no crossing at all, gives 0.
int CPrePoints::BorderPoint(int border)
{
    const CLinesInfo &lines = g_cLinesInfo[seqNo];
    Pub_LogMessage(LOG_PUB, kLogName, 7, "     Near the border:%d", border);
    bool seen[8] = {};
    long sx = 0, sy = 0;
    int num = 0;
    for (int i = 0; i < lines.m_nLineNum; ++i) {
        const LINEINFO &a = lines.m_Lines[i];
        if (a.Grp < 0 || a.Grp >= 8 || seen[a.Grp])
            continue;
        seen[a.Grp] = true;
        // This loop marks each later group as seen, so the first line with a group of 0..7 is
        // paired with the first line of every other group, and no further pairs are formed.
        for (int j = i + 1; j < lines.m_nLineNum; ++j) {
            const LINEINFO &b = lines.m_Lines[j];
            if (b.Grp < 0 || b.Grp >= 8 || seen[b.Grp])
                continue;
            seen[b.Grp] = true;
            int pt[2];
            if (Pub_GetCrossPoint(a.rcvX, a.rcvY, a.sndX, a.sndY, b.rcvX, b.rcvY, b.sndX, b.sndY, pt)) {
                sx += pt[0];
                sy += pt[1];
                ++num;
            }
        }
    }
    if (num == 0)
        return 0;
    int x = int(sx / num), y = int(sy / num);
    Pub_LogMessage(LOG_PUB, kLogName, 7, "     totalCross:%d, (%5d, %5d)", num, x, y);
    const MULTIIRPARAM &p = m_stParam;
    if (border == 1) {
        if (std::abs(x - p.rcvXFirst) < 1500)
            x = p.rcvXFirst;
        else if (std::abs(x - p.rcvXLast) < 1500)
            x = p.rcvXLast;
        else
            return 0;
    } else {
        if (std::abs(y - p.rcvYFar) < 1500)
            y = p.rcvYFar;
        else if (std::abs(y - p.rcvYNear) < 1500)
            y = p.rcvYNear;
        else
            return 0;
    }
    // The crossing indices stay -1 because this point belongs to no entry of the crossing table;
    // FindCandidates then has nothing to mark as used.
    m_Grp[0] = {0, {-1, -1, -1, -1}, x, y, 0};
    m_nGrpNum = 1;
    return 1;
}

int CPrePoints::GetOneMostCloseGrp2(int act)
{
    m_nGrpNum = 0;
    for (auto &g : m_Grp)
        g = {0, {-1, -1, -1, -1}, 0, 0, 0};
    if (seqNo < 0 || seqNo >= MULTIIR_SLOTS)
        return 0;
    const CLinesInfo &lines = g_cLinesInfo[seqNo];
    const CCrossInfo &cross = g_cCrossInfo[seqNo];
    // With one expected touch, groups 0..3 all empty lead to the x-edge estimate, and groups 4..7
    // all empty to the y-edge estimate. The normal grouping is then skipped.
    if (act == 1) {
        const int *n = lines.m_nGrpLineNum;
        if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0)
            return BorderPoint(1);
        if (n[4] == 0 && n[5] == 0 && n[6] == 0 && n[7] == 0)
            return BorderPoint(2);
    }
    const int rc = lines.GetRightColor();
    Pub_LogMessage(LOG_PUB, kLogName, 7, "  actNum=%d, totalCross=%d, rightColor=%d", act, cross.m_nCrossNum, rc);
    // Each usable crossing of the colour rc seeds its own group, until the table is full. The
    // other three colours only extend these seeds, so without a usable rc crossing the frame
    // yields no group.
    for (int k = 0; k < cross.m_nCrossNum && m_nGrpNum < MULTIIR_MAX_GROUPS; ++k) {
        if (cross.m_Cross[k].color != rc || !cross.Usable(k))
            continue;
        POINTGRP &g = m_Grp[m_nGrpNum++];
        g.count = 1;
        g.cross[rc] = k;
        g.x = cross.m_Cross[k].x;
        g.y = cross.m_Cross[k].y;
    }
    int maxNum = 1;
    for (int pass = 1; pass <= 3; ++pass) {
        // Visits the remaining colours in cyclic order: rc = 2 gives 3, 0, 1.
        const int color = (rc + pass) % 4;
        for (int gi = 0; gi < m_nGrpNum; ++gi) {
            POINTGRP &g = m_Grp[gi];
            int best = -1;
            double bestD = 0;
            for (int k = 0; k < cross.m_nCrossNum; ++k) {
                if (cross.m_Cross[k].color != color || !cross.Usable(k))
                    continue;
                const double d = dist(g.x, g.y, cross.m_Cross[k].x, cross.m_Cross[k].y);
                if (best < 0 || d < bestD) {
                    best = k;
                    bestD = d;
                }
            }
            // The limit of 200 is measured from the centre as moved by earlier passes, not from
            // the seed. Nothing is marked here, so one crossing can join several groups.
            if (best < 0 || bestD > 200)
                continue;
            // Running mean: a centre at 1000 with count 1 joined by 1100 moves to 1050, and a
            // third crossing at 1110 moves it to (1050 * 2 + 1110) / 3 = 1070. The count must be
            // raised after both coordinates are updated.
            g.x = int((long(g.x) * g.count + cross.m_Cross[best].x) / (g.count + 1));
            g.y = int((long(g.y) * g.count + cross.m_Cross[best].y) / (g.count + 1));
            ++g.count;
            g.cross[color] = best;
            maxNum = std::max(maxNum, g.count);
        }
    }
    if (m_nGrpNum == 0)
        return 0;
    int chosen = -1;
    for (int gi = 0; gi < m_nGrpNum; ++gi) {
        POINTGRP &g = m_Grp[gi];
        // Once some group has three colours, groups more than one short of the best are dropped:
        // maxNum 4 needs at least 3 crossings, maxNum 3 at least 2. Below that, even groups of one
        // crossing compete.
        if (maxNum >= 3 && g.count < maxNum - 1)
            continue;
        double sum = 0;
        for (int c = 0; c < 4; ++c)
            if (g.cross[c] >= 0)
                sum += dist(g.x, g.y, cross.m_Cross[g.cross[c]].x, cross.m_Cross[g.cross[c]].y);
        g.avgDist = int(sum / g.count);
        // On equal average distance the earlier group stays chosen.
        if (g.avgDist < 900 && (chosen < 0 || g.avgDist < m_Grp[chosen].avgDist))
            chosen = gi;
    }
    if (chosen < 0)
        return 0;
    // Callers read the winner from entry 0; the return value is the number of groups, not its
    // index.
    m_Grp[0] = m_Grp[chosen];
    Pub_LogMessage(LOG_PUB, kLogName, 7, "   GrpNum=%d，PointGrp(%5d, %5d), totalNum=%d, avgDist=%d, maxNum=%d", m_nGrpNum,
                   m_Grp[0].x, m_Grp[0].y, m_Grp[0].count, m_Grp[0].avgDist, maxNum);
    return m_nGrpNum;
}

void CPrePoints::AddToPreList(int x, int y)
{
    // A full list returns before the merge test, so a nearby point no longer shifts an existing
    // candidate either.
    if (m_nPreNum >= MULTIIR_MAX_PRE)
        return;
    for (int i = 0; i < m_nPreNum; ++i) {
        PREPOINT &p = m_PrePoints[i];
        if (dist(p.x, p.y, x, y) < m_stParam.mergeDist) {
            // The first candidate within mergeDist takes the point, even if a later one is nearer.
            // The midpoint is unweighted: 100 merged with 110 gives 105, and then 115 gives 110.
            p.x = (p.x + x) / 2;
            p.y = (p.y + y) / 2;
            Pub_LogMessage(LOG_PUB, kLogName, 7, "  Merge PrePonit (%d)！！！！", i);
            return;
        }
    }
    m_PrePoints[m_nPreNum++] = {1, x, y};
}

void CPrePoints::FindCandidates(int act)
{
    CCrossInfo &cross = g_cCrossInfo[seqNo];
    for (int n = 0; n < act; ++n) {
        // m_Grp[0] holds a result only after a nonzero return, so the search ends at the first
        // empty one.
        if (GetOneMostCloseGrp2(act) == 0)
            break;
        AddToPreList(m_Grp[0].x, m_Grp[0].y);
        for (int k = 0; k < cross.m_nCrossNum; ++k)
            cross.m_Cross[k].used = 0;
        for (int c = 0; c < 4; ++c)
            if (m_Grp[0].cross[c] >= 0)
                cross.MarkUsed(m_Grp[0].cross[c]);
    }
}

void CPrePoints::RefreshAll()
{
    if (seqNo < 0 || seqNo >= MULTIIR_SLOTS)
        return;
    const CBaseInfo &base = g_cBaseInfo[seqNo];
    // Too many changed signals hand the slot to the bulk buffer. The frame ends before tracking,
    // so touches neither age nor get reported.
    if (base.m_nChangeNum > m_stParam.changeLimit) {
        Pub_LogMessage(LOG_PUB, kLogName, 6, "   信号变化总数量：%d, 启动自适应处理 ！！！！", base.m_nChangeNum);
        g_cBulkBuffer[seqNo].SetStatus(1);
        return;
    }
    g_cCrossInfo[seqNo].RefreshAll();
    const int mode = m_stParam.workMode;
    if ((mode == 1 && m_stParam.dataSeq == 2) || mode >= 7) {
        if (g_nMultiIRTest == 1)
            g_sink->refreshGui(seqNo);
        return;
    }
    const int act = g_cLinesInfo[seqNo].GetActPointNum();
    m_nPreNum = 0;
    if (mode == 2) {
        FindCandidates(act);
        PostProcess2();
        return;
    }
    PostProcess();
}

void CPrePoints::Report(int id, int penType, int x, int y)
{
    // Reports beyond the array's capacity are dropped.
    if (m_nReportNum < int(std::size(m_Reports)))
        m_Reports[m_nReportNum++] = {id, penType, x, y};
}

void CPrePoints::PostProcess2()
{
    // Ages rise before matching, so a down touch that is matched falls back to 0 and one that is
    // missed keeps the increment. Entry 0 is skipped because ids start at 1.
    for (int k = 1; k < MULTIIR_MAX_POINTS; ++k) {
        if (m_Points[k].state == 2)
            continue;
        ++m_Points[k].age;
        m_Points[k].matched = 0;
    }
    m_nReportNum = 0;
    // Each round takes the closest remaining pair of candidate and touch, up to 800 apart. If
    // candidate A is 300 from touch 1 and 100 from touch 2, touch 2 gets A and touch 1 must find
    // another. A round uses up one candidate, so the loop ends.
    for (;;) {
        int bc = -1, bk = -1;
        double bd = 0;
        for (int c = 0; c < m_nPreNum; ++c) {
            if (!m_PrePoints[c].valid)
                continue;
            for (int k = 1; k < MULTIIR_MAX_POINTS; ++k) {
                const TRACKPOINT &t = m_Points[k];
                if (t.state == 2 || t.matched)
                    continue;
                const double d = dist(t.x, t.y, m_PrePoints[c].x, m_PrePoints[c].y);
                if (d <= 800 && (bc < 0 || d < bd)) {
                    bc = c;
                    bk = k;
                    bd = d;
                }
            }
        }
        if (bc < 0)
            break;
        Pub_LogMessage(LOG_PUB, kLogName, 7, "  Match one, preSeq=%d, penID=%d, dist=%6.2f", bc, bk, bd);
        PREPOINT &c = m_PrePoints[bc];
        TRACKPOINT &t = m_Points[bk];
        c.valid = 0;
        t.matched = 1;
        m_PrevPos[bk] = {t.x, t.y};
        t.x = c.x;
        t.y = c.y;
        // Creation already counts as one sighting. With confirmCount 2, seen runs 1, 2, 3 and the
        // point goes down on its third frame. Age is not reset until then, so confirmation has to
        // come before releaseAge is reached.
        if (t.state == 0 && ++t.seen > m_stParam.confirmCount)
            t.state = 1;
        if (t.state == 1) {
            Report(bk, 1, t.x, t.y);
            t.age = 0;
        }
    }
    // Unmatched candidates take the lowest free id and wait unreported for confirmation; with no
    // free entry they are dropped.
    for (int c = 0; c < m_nPreNum; ++c) {
        if (!m_PrePoints[c].valid)
            continue;
        for (int k = 1; k < MULTIIR_MAX_POINTS; ++k) {
            TRACKPOINT &t = m_Points[k];
            if (t.state != 2)
                continue;
            t.x = m_PrePoints[c].x;
            t.y = m_PrePoints[c].y;
            t.age = 0;
            t.state = 0;
            t.seen = 1;
            t.matched = 0;
            break;
        }
    }
    // Release comes after new points are placed, so an id freed here cannot be reused within the
    // same frame. Points that never went down vanish without a report.
    for (int k = 0; k < MULTIIR_MAX_POINTS; ++k) {
        TRACKPOINT &t = m_Points[k];
        if (t.state == 2 || t.age < m_stParam.releaseAge)
            continue;
        if (t.state == 1)
            Report(k, 3, t.x, t.y);
        t.state = 2;
        m_PrevPos[k] = {-1, -1};
    }
    Output();
}

void CPrePoints::PostProcess()
{
    // No candidates are tracked in these modes; the empty list only lets Output send a pending
    // pen-left.
    m_nReportNum = 0;
    Output();
}

void CPrePoints::Output()
{
    const int comNo = g_cPool.ConInfo[seqNo].comNo;
    if (g_nMultiIRTest == 0) {
        for (int i = 0; i < m_nReportNum; ++i) {
            PENPOINTINFO pt{};
            pt.penID = m_Reports[i].id;
            pt.penType = m_Reports[i].penType;
            pt.Xpos = m_Reports[i].x;
            pt.Ypos = m_Reports[i].y;
            g_sink->cursor(seqNo, comNo, pt);
        }
        // Pen-left is sent on the change from some reports to none: counts of 1, 0, 0 send it
        // once, on the second frame.
        if (m_nReportNum == 0 && m_nLastReportNum > 0)
            g_sink->penLeft(seqNo, comNo);
        m_nLastReportNum = m_nReportNum;
    } else if (g_nMultiIRTest == 1) {
        g_sink->refreshGui(seqNo);
    }
    if (Pub_LogWanted(LOG_PUB, 7)) {
        for (int i = 0; i < m_nReportNum; ++i) {
            const MULTIIRREPORT &r = m_Reports[i];
            const MULTIIRPOS &prev = m_PrevPos[r.id];
            Pub_LogMessage(LOG_PUB, kLogName, 7, "  Act Points：ID=%d, (%5d, %5d) type=%d, jump=(%d, %d)", r.id, r.x,
                           r.y, r.penType, prev.x - r.x, prev.y - r.y);
        }
    }
}

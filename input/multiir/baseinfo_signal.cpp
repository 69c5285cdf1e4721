// Frames and baseline of the multi-IR engine: decoding a full-data frame into the levels,
// changes and percents of every pair, and learning the baseline from quiet frames.

#include "input/multiir/baseinfo.h"
#include "input/multiir/bulkbuffer.h"
#include "input/multiir/prepoints.h"

#include "core/log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
const char *const kLogName = "CBaseInfo";
}

// Runs before each frame because UpdateSignal sets changed and counts m_nChangeNum up but never
// resets them; the base levels in value stay.
void CBaseInfo::ClearFrameMarks()
{
    m_nChangeNum = 0;
    for (int r = 0; r < m_nRcvTotal; ++r) {
        RCVINFO &ri = m_RcvInfo[r];
        ri.changed = 0;
        memset(ri.change, 0, sizeof(int32_t) * size_t(ri.sndNum));
        memset(ri.percent, 0, sizeof(int32_t) * size_t(ri.sndNum));
    }
}

// Expects the first packet of a frame to be taken already; a return of 1 means the next frame's
// first packet was taken too, so the condition holds again.
void CBaseInfo::ProcessFrames()
{
    while (IsSetOK()) {
        ClearFrameMarks();
        if (StartFlushProcess() != 1)
            break;
    }
}

void CBaseInfo::DecodeFrame(int s)
{
    const int n = m_nFullDataNum;
    const uint8_t *b = m_FrameBuf;
    // Levels are compared with the held base, except in the first round of a baseline the engine
    // learns itself: there is no reference yet, so that frame is stored as the levels and its
    // changes are 0.
    if (s == 0 && !(m_stParam.baseFromHardware == 0 && m_stParam.getBaseOK == 0 && m_nBaseRound == 0)) {
        for (int j = 0; j < n; ++j)
            SetIncrSignal(j, b[j]);
        if (m_stParam.getBaseOK == 1 && m_nBadNum > 0)
            InterpolateBad();
    } else {
        for (int j = 0; j < n; ++j)
            SetFullSignal(j, b[j]);
    }
}

int CBaseInfo::StartFlushProcess()
{
    if (!IsSetOK() || seqNo < 0 || seqNo >= MULTIIR_SLOTS)
        return 0;
    CBulkBuffer &buf = g_cBulkBuffer[seqNo];
    const int n = GetBulkPackNum();
    const int need = n - 1;
    buf.ServiceRequests();
    const int s = buf.GetStatus();
    const int pending = buf.PendingNum();
    if (pending < need)
        return 0;
    if (pending > MULTIIR_RING_BEHIND) {
        buf.Empty();
        return 0;
    }
    memset(m_FrameBuf, 0, sizeof(m_FrameBuf));
    BULKPACK pack;
    for (int k = 0; k < n - 2; ++k) {
        buf.GetOneBulkPack(&pack);
        if ((s == 0 && pack.type != 2) || (s == 1 && pack.type != 5)) {
            Pub_LogMessage(LOG_PUB, kLogName, 3, "Something must be Wrong 1(%d)!!!!!", k);
            return 0;
        }
        // Packets that would run past m_FrameBuf are still taken from the ring, so the read index
        // stays in step with the frame, but their bytes are not copied.
        if (64 * (k + 1) <= int(sizeof(m_FrameBuf)))
            memcpy(m_FrameBuf + 64 * k, pack.data, 64);
    }
    DecodeFrame(s);
    buf.GetOneBulkPack(&pack);
    if (s == 0) {
        if (pack.type != 3) {
            Pub_LogMessage(LOG_PUB, kLogName, 3, "Something must be Wrong 2(%d)!!!!!", pack.type);
            return 0;
        }
        EndOneRound();
    } else if (s == 1) {
        if (pack.type != 6) {
            Pub_LogMessage(LOG_PUB, kLogName, 3, "Something must be Wrong 2(%d)!!!!!", pack.type);
            return 0;
        }
        EndBaseSignal();
    } else {
        EndBaseSignal();
    }
    const int remain = buf.PendingNum();
    if (s == 0 && Pub_LogWanted(LOG_PUB, 7)) {
        const CLinesInfo &lines = g_cLinesInfo[seqNo];
        if (lines.m_nLineNum > 0) {
            const CCrossInfo &cross = g_cCrossInfo[seqNo];
            const CPrePoints &pre = g_cPrePoints[seqNo];
            Pub_LogMessage(LOG_PUB, kLogName, 7,
                           "End One Flush, Line:%d, Cross:%d, act:%d, Pre:%d, real:%d, remainNum=%d\n",
                           lines.m_nLineNum, m_stParam.crossSet == 1 ? cross.m_nCross2Num : cross.m_nCrossNum,
                           lines.GetActPointNum(), pre.m_nPreNum, pre.m_nLastReportNum, remain);
        }
    }
    // Another round needs a whole frame, first packet included: with n = 10, need is 9 and at
    // least 10 packets must be waiting.
    if (remain <= need)
        return 0;
    buf.GetOneBulkPack(&pack);
    const int want = s == 0 ? 1 : s == 1 ? 4 : pack.type;
    if (pack.type != want) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "Something must be Wrong 3(%d)!!!!!", pack.type);
        return 0;
    }
    return 1;
}

void CBaseInfo::SetFullSignal(int j, int v)
{
    if (!IsSetOK() || j < 0 || j >= m_nFullDataNum)
        return;
    const MULTIIRMAPENTRY e = m_FullDataMap[j];
    if (e.rcv < 0 || e.rcv >= m_nRcvTotal || e.off < 0 || e.off >= m_RcvInfo[e.rcv].sndNum)
        return;
    RCVINFO &ri = m_RcvInfo[e.rcv];
    ri.value[e.off] = v;
    ri.change[e.off] = 0;
    ri.percent[e.off] = 0;
}

void CBaseInfo::SetIncrSignal(int j, int v)
{
    if (!IsSetOK() || j < 0 || j >= m_nFullDataNum)
        return;
    const MULTIIRMAPENTRY e = m_FullDataMap[j];
    if (e.rcv < 0 || e.rcv >= m_nRcvTotal || e.off < 0 || e.off >= m_RcvInfo[e.rcv].sndNum)
        return;
    UpdateSignal(e.rcv, e.off, m_RcvInfo[e.rcv].value[e.off] - v);
}

namespace {
// The sign is dropped, so a rise counts as much as a fall: 50 or -50 on a base of 200 is 25. A
// base of 0 yields 0 instead of a division by zero.
inline int percentOf(int d, int base)
{
    return base == 0 ? 0 : int(double(std::abs(d)) * 100.0 / double(base));
}
} // namespace

void CBaseInfo::UpdateSignal(int r, int e, int d)
{
    if (r < 0 || r >= m_nRcvTotal)
        return;
    RCVINFO &ri = m_RcvInfo[r];
    if (e < 0 || e >= ri.sndNum)
        return;
    // A bad emitter inside the range takes the mean of its neighbours once the whole frame is
    // in (InterpolateBad): its neighbour further on is not decoded yet at this point.
    if (m_stParam.getBaseOK == 1 && e > 0 && e < ri.sndNum - 1 && m_bBadSnd[ri.sndStart + e])
        return;
    ri.change[e] = d;
    ri.percent[e] = percentOf(d, ri.value[e]);
    if (ri.percent[e] >= m_stParam.changeThreshold) {
        ri.changed = 1;
        ++m_nChangeNum;
    }
}

// Fills bad emitters from the offsets on either side: percents of 40 and 60 give 50. The first and
// last offset of a range lack a second neighbour; they keep the reading UpdateSignal stored for
// them.
void CBaseInfo::InterpolateBad()
{
    for (int b = 0; b < m_nBadNum; ++b) {
        const int snd = m_nBadSnd[b];
        for (int r = 0; r < m_nRcvTotal; ++r) {
            RCVINFO &ri = m_RcvInfo[r];
            const int e = snd - ri.sndStart;
            if (e <= 0 || e >= ri.sndNum - 1)
                continue;
            ri.change[e] = (ri.change[e - 1] + ri.change[e + 1]) / 2;
            ri.percent[e] = (ri.percent[e - 1] + ri.percent[e + 1]) / 2;
            if (ri.percent[e] >= m_stParam.changeThreshold) {
                ri.changed = 1;
                ++m_nChangeNum;
            }
        }
    }
}

// Round 0 with getBaseOK 0 makes DecodeFrame store the next full-data frame as the new reference.
// ShareParam comes last so that it hands on the cleared flag.
void CBaseInfo::RefreshBase()
{
    Pub_LogMessage(LOG_PUB, kLogName, 6, "  进入驱动程序内部的获取基准值模式！！！！ ");
    m_stParam.getBaseOK = 0;
    m_nBaseRound = 0;
    ClearBad();
    ShareParam();
}

void CBaseInfo::EndOneRound()
{
    if (!IsSetOK())
        return;
    if (m_stParam.getBaseOK == 1) {
        g_cPrePoints[seqNo].RefreshAll();
        return;
    }
    if (m_stParam.baseFromHardware == 1)
        return;
    // More than 20 changed pairs mean the frame is not quiet. Going back to round 0 makes the next
    // frame the reference, so the rounds that count follow one another unbroken.
    if (m_nChangeNum > 20) {
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  基准值模式下，变化值太多(%d)，已获取轮次(%d)。重新开始获取！！！！ ",
                       m_nChangeNum, m_nBaseRound);
        m_nBaseRound = 0;
        return;
    }
    Pub_LogMessage(LOG_PUB, kLogName, 7, "  基准值模式下，已获取轮次(%d)，本轮变化个数(%d)", m_nBaseRound, m_nChangeNum);
    // Rounds 0 to 30 must all be quiet, 31 frames in a row, before the base is set; the five
    // copies then come from rounds 26 to 30.
    memcpy(m_BaseHistory[m_nBaseRound % MULTIIR_HISTORY], m_RcvInfo, sizeof(RCVINFO) * size_t(m_nRcvTotal));
    ++m_nBaseRound;
    if (m_nBaseRound <= 30)
        return;
    Pub_LogMessage(LOG_PUB, kLogName, 6, "  基准值模式下，获取成功！！！！ ");
    for (int r = 0; r < m_nRcvTotal; ++r) {
        RCVINFO &ri = m_RcvInfo[r];
        for (int e = 0; e < MULTIIR_MAX_RANGE; ++e) {
            // change is base minus level, so subtracting the mean of these six terms moves the
            // base towards the measured level: a base of 100 with a sum of 12 becomes 98.
            int sum = ri.change[e];
            for (int h = 0; h < MULTIIR_HISTORY; ++h)
                sum += m_BaseHistory[h][r].change[e];
            ri.value[e] -= sum / 6;
        }
    }
    EndBaseSignal();
}

void CBaseInfo::ClearBad()
{
    m_nBadNum = 0;
    memset(m_bBadSnd, 0, sizeof(m_bBadSnd));
}

void CBaseInfo::EndBaseSignal()
{
    ClearBad();
    if (!IsSetOK())
        return;
    for (int r = 0; r < m_nRcvTotal; ++r) {
        const RCVINFO &ri = m_RcvInfo[r];
        for (int e = 0; e < ri.sndNum; ++e) {
            if (ri.value[e] >= m_stParam.minBase)
                continue;
            const int snd = ri.sndStart + e;
            // Several receivers can see one emitter; the flag puts it in the list once, so
            // InterpolateBad does not count its pairs twice.
            if (m_bBadSnd[snd] || m_nBadNum >= MULTIIR_MAX_BAD)
                continue;
            m_bBadSnd[snd] = 1;
            m_nBadSnd[m_nBadNum++] = snd;
        }
    }
    // Up to three bad emitters are accepted. With four or more, getBaseOK is not set here and
    // round 0 starts the learning again.
    if (m_nBadNum >= 4) {
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  基准值模式下，坏管太多(%d)，重新获取！！！！ ", m_nBadNum);
        m_nBaseRound = 0;
        return;
    }
    m_stParam.getBaseOK = 1;
    ShareParam();
    CBulkBuffer &buf = g_cBulkBuffer[seqNo];
    // A board that delivered the baseline is moved on to full-data mode, which also empties the
    // ring. Otherwise the mode stays and just the queued packets are dropped.
    if (m_stParam.baseFromHardware == 1)
        buf.SetStatus(0);
    else
        buf.Empty();
    Pub_LogMessage(LOG_PUB, kLogName, 6, "基准值获取完毕，坏管总数量:%d", m_nBadNum);
}

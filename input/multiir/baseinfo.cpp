#include "input/multiir/baseinfo.h"

#include "core/log.h"

#include <cstring>

CBaseInfo g_cBaseInfo[MULTIIR_SLOTS];

namespace {
const char *const kLogName = "CBaseInfo";
} // namespace

// The full-data map is filled (unused entries -1) when a layout is set up, before any frame can
// read it, so nothing of the tables is written here.
CBaseInfo::CBaseInfo() = default;

void CBaseInfo::ShareParam()
{
    // The table index is the slot: the set-up shares the block before FinishSet stores seqNo.
    const std::ptrdiff_t index = this - g_cBaseInfo;
    slate::multiir::shareParam(index >= 0 && index < MULTIIR_SLOTS ? int(index) : seqNo, m_stParam);
}

void CBaseInfo::SetWorkMode(int mode)
{
    m_stParam.workMode = mode;
    ShareParam();
}

int CBaseInfo::SetTubeNum(int tbrcv, int rlrcv, int tbsnd, int rlsnd, float fMaxX, float fMaxY, float fOffsetX,
                          float fOffsetY, float first0, float first1, float first2, float first3)
{
    // The totals index the engine's fixed tables: a layout beyond them is refused here, and
    // FinishSet then finds no receivers and fails.
    const long rcvTotal = 2L * (long(tbrcv) + long(rlrcv));
    const long sndTotal = 2L * (long(tbsnd) + long(rlsnd));
    if (tbrcv < 0 || rlrcv < 0 || tbsnd < 0 || rlsnd < 0 || rcvTotal > MULTIIR_MAX_RCV || sndTotal > MULTIIR_MAX_SND) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "tube layout refused: rcv(%d, %d) snd(%d, %d) beyond %d receivers, %d emitters",
                       tbrcv, rlrcv, tbsnd, rlsnd, int(MULTIIR_MAX_RCV), int(MULTIIR_MAX_SND));
        m_nSetOK.store(0, std::memory_order_release);
        tbrcvnum = rlrcvnum = tbsndnum = rlsndnum = 0;
        m_nSndTotal = m_nRcvTotal = 0;
        return 0;
    }
    tbrcvnum = tbrcv;
    rlrcvnum = rlrcv;
    tbsndnum = tbsnd;
    rlsndnum = rlsnd;
    maxX = fMaxX;
    maxY = fMaxY;
    offsetX = fOffsetX;
    offsetY = fOffsetY;
    offsetfirst[0] = first0;
    offsetfirst[1] = first1;
    offsetfirst[2] = first2;
    offsetfirst[3] = first3;
    m_nSndTotal = int(sndTotal);
    m_nRcvTotal = int(rcvTotal);
    return 1;
}

void CBaseInfo::SetRcvInfo(RCVINFO info)
{
    const int n = info.seq;
    if (n < 0 || n >= m_nRcvTotal)
        return;
    info.sndNum = info.sndEnd - info.sndStart + 1;
    memcpy(&m_RcvInfo[n], &info, sizeof(RCVINFO));
}

void CBaseInfo::SetParm(int gain0, int gain1, int gain2, int gain3)
{
    m_stParam.gain[0] = gain0;
    m_stParam.gain[1] = gain1;
    m_stParam.gain[2] = gain2;
    m_stParam.gain[3] = gain3;
    ShareParam();
}

int CBaseInfo::GetRcvInfo(int n, RCVINFO *out) const
{
    if (!out || n < 0 || n >= m_nRcvTotal)
        return 0;
    memcpy(out, &m_RcvInfo[n], sizeof(RCVINFO));
    return 1;
}

int CBaseInfo::SideLocalPos(int r) const
{
    if (r < tbrcvnum)
        return r;
    if (r < tbrcvnum + rlrcvnum)
        return r - tbrcvnum;
    if (r < 2 * tbrcvnum + rlrcvnum)
        return r - tbrcvnum - rlrcvnum;
    return r - 2 * tbrcvnum - rlrcvnum;
}

void CBaseInfo::CalcFullDataNum(int *fullDataNum, int *packNum) const
{
    long full = m_nFullDataNum;
    long bytes = 0;
    const int mode = m_stParam.workMode;
    bool oneByte = true;
    const long sectLast = m_nSndTotal > 0 ? m_nSndSection[m_nSndTotal - 1] : 0;
    if (mode == 2)
        full = 4L * m_nSndTotal;
    else if (mode == 3 || (mode == 1 && m_stParam.dataSeq == 2))
        full = 8L * m_nSndTotal;
    else if (mode == 7)
        full = 4L * (sectLast + m_nSndTotal) + 4;
    else if (mode == 8)
        full = 8L * (sectLast + m_nSndTotal) + 8;
    else
        oneByte = false;
    bytes = oneByte ? full : 2 * full;
    if (full < 0 || full > MULTIIR_MAX_FULLDATA) {
        *fullDataNum = -1;
        *packNum = -1;
        return;
    }
    *fullDataNum = int(full);
    *packNum = int((bytes + 128 + 63) / 64);
}

bool CBaseInfo::CheckReceivers() const
{
    if (m_nRcvTotal <= 0 || m_nSndTotal <= 0)
        return false;
    for (int r = 0; r < m_nRcvTotal; ++r) {
        const RCVINFO &ri = m_RcvInfo[r];
        if (ri.sndNum < 1 || ri.sndNum > MULTIIR_MAX_SNDNUM)
            return false;
        if (ri.sndStart < 0 || ri.sndEnd >= m_nSndTotal)
            return false;
    }
    return true;
}

void CBaseInfo::AssignGroups()
{
    for (int i = 0; i < tbrcvnum; ++i) {
        m_RcvInfo[i].Grp = (i + 1) % 4;
        m_RcvInfo[2 * tbrcvnum + rlrcvnum - 1 - i].Grp = (i + 3) % 4;
    }
    for (int i = 0; i < rlrcvnum; ++i) {
        m_RcvInfo[2 * (tbrcvnum + rlrcvnum) - 1 - i].Grp = (i + 3) % 4 + 4;
        m_RcvInfo[tbrcvnum + i].Grp = (i + 1) % 4 + 4;
    }
}

// Fills the map from the value index of a full-data frame to its (receiver, emitter offset)
// pair. false when an entry or an offset would fall outside the tables.
bool CBaseInfo::BuildFullDataMap()
{
    for (auto &e : m_FullDataMap)
        e = {-1, -1};
    const int mode = m_stParam.workMode;
    const int full = m_nFullDataNum;
    const int half = full / 2;
    const bool logDup = mode != 2;

    auto put = [&](int index, int limitLo, int limitHi, int r, int off) {
        if (index < limitLo || index >= limitHi || off < 0 || off >= m_RcvInfo[r].sndNum)
            return false;
        MULTIIRMAPENTRY &e = m_FullDataMap[index];
        if (logDup && e.rcv >= 0)
            Pub_LogMessage(LOG_PUB, kLogName, 6, "DUP %d(%d, %d)", index, e.rcv, e.off);
        e = {r, off};
        return true;
    };
    // Walks sub-range 1 (first pass) and sub-range 2 (second pass) of every receiver.
    auto subRanges = [&](auto &&indexOf) {
        for (int r = 0; r < m_nRcvTotal; ++r) {
            const RCVINFO &ri = m_RcvInfo[r];
            if (ri.subStart1 >= 0) {
                for (int i = 0; i <= ri.subEnd1 - ri.subStart1; ++i) {
                    const int s = ri.subStart1 + i;
                    const int idx = indexOf(r, s);
                    if (idx < 0 || !put(idx, 0, half, r, ri.subStart1 - ri.sndStart + i))
                        return false;
                }
            }
            if (ri.subStart2 >= 0) {
                for (int i = 0; i <= ri.subEnd2 - ri.subStart2; ++i) {
                    const int s = ri.subStart2 + i;
                    const int idx = indexOf(r, s);
                    if (idx < 0 || !put(half + idx, half, full, r, ri.subStart2 - ri.sndStart + i))
                        return false;
                }
            }
        }
        return true;
    };

    if (mode == 2) {
        m_stParam.minBase = 2;
        m_stParam.changeLimit = 300;
        for (int r = 0; r < m_nRcvTotal; ++r) {
            const RCVINFO &ri = m_RcvInfo[r];
            const int c = SideLocalPos(r) % 4;
            for (int e = 0; e < ri.sndNum; ++e)
                if (!put((ri.sndStart + e) * 4 + c, 0, full, r, e))
                    return false;
        }
        return true;
    }
    if (mode == 3 || (mode == 1 && m_stParam.dataSeq == 2)) {
        m_stParam.minBase = 0;
        m_stParam.changeLimit = 300;
        return subRanges([&](int r, int s) { return s >= 0 && s < m_nSndTotal ? s * 4 + SideLocalPos(r) % 4 : -1; });
    }
    if (mode == 7 || mode == 8) {
        m_stParam.minBase = 0;
        m_stParam.changeLimit = 300;
        const int k = mode == 7 ? 2 : 4;
        return subRanges([&](int r, int s) {
            if (s < 0 || s >= m_nSndTotal || m_nSndSection[s] < 0 || m_nSndSection[s] > MULTIIR_MAX_FULLDATA)
                return -1;
            return (s + m_nSndSection[s] + 1) * k + SideLocalPos(r) % k;
        });
    }
    return true;
}

int CBaseInfo::FinishSet(int slot, int requestedMode)
{
    m_nFullDataNum = 0;
    ClearBad();
    m_nSetOK.store(0, std::memory_order_release);
    if (slot < 0 || slot >= MULTIIR_SLOTS || !CheckReceivers()) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "receiver layout refused (slot %d, %d receivers, %d emitters)", slot,
                       m_nRcvTotal, m_nSndTotal);
        return 0;
    }

    seqNo = slot;
    MULTIIRPARAM &p = m_stParam;
    p.changeLimit = 200;
    p.spare2 = 300;
    p.changeThreshold = 30;
    p.releaseAge = 2;
    p.confirmCount = 2;
    p.spare6 = 600;
    p.spare7 = 600;
    p.minBase = 150;
    p.mergeDist = 320;
    p.pointLimit = 4;
    p.baseFromHardware = 0;
    p.getBaseOK = 0;
    p.crossSet = 0;
    p.dataSeq = 0;
    p.spare15 = 0;
    auto rcvAt = [&](int r) -> const RCVINFO * { return r >= 0 && r < m_nRcvTotal ? &m_RcvInfo[r] : nullptr; };
    const RCVINFO *r24 = rcvAt(0), *r25 = rcvAt(tbrcvnum - 1), *r26 = rcvAt(tbrcvnum + rlrcvnum - 1),
                  *r27 = rcvAt(tbrcvnum);
    p.rcvXFirst = r24 ? r24->x : 0;
    p.rcvXLast = r25 ? r25->x : 0;
    p.rcvYFar = r26 ? r26->y : 0;
    p.rcvYNear = r27 ? r27->y : 0;

    if (requestedMode >= 7) {
        p.workMode = requestedMode;
        p.dataSeq = 3;
    } else if (rlrcvnum == 0) {
        p.workMode = 1;
        p.pointLimit = 2;
        p.changeThreshold = 35;
        p.dataSeq = 2;
        p.spare15 = 10;
    } else {
        p.workMode = m_RcvInfo[0].subStart1 == m_RcvInfo[0].subStart2 ? 2 : 3;
        p.dataSeq = 3;
    }
    if (p.workMode == 2)
        AssignGroups();

    ShareParam();
    Pub_LogMessage(LOG_PUB, kLogName, 6,
                   "灯管分布信息获取完毕，参数初始化(seqNo=%d)！！！！, workMode=%d, dataSeq=%d", seqNo, p.workMode,
                   p.dataSeq);

    int full = 0, packs = 0;
    CalcFullDataNum(&full, &packs);
    if (full < 0) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "full-data frame beyond %d values refused", int(MULTIIR_MAX_FULLDATA));
        return 0;
    }
    m_nFullDataNum = full;
    if (!BuildFullDataMap()) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "full-data map outside the frame refused");
        m_nFullDataNum = 0;
        return 0;
    }
    m_nPackNum.store(packs, std::memory_order_release);
    m_nSetOK.store(1, std::memory_order_release);
    LogSummary();
    slate::multiir::enterBaselineMode(seqNo);
    return m_nSetOK.load(std::memory_order_acquire);
}

void CBaseInfo::LogSummary() const
{
    if (!Pub_LogWanted(LOG_PUB, 6))
        return;
    Pub_LogMessage(LOG_PUB, kLogName, 6, "接收管总数量：%d, 发射管总数量：%d, 坏管总数量：%d, 全数据包字节数：%d, XY(%7.1f, %7.1f)",
                   m_nRcvTotal, m_nSndTotal, m_nBadNum, GetBulkPackNum() * 64, double(maxX), double(maxY));
    Pub_LogMessage(LOG_PUB, kLogName, 6, "全部接收管坐标以及下辖发射管数量信息：");
    for (int r = 0; r < m_nRcvTotal; ++r) {
        const RCVINFO &ri = m_RcvInfo[r];
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  seq:%2d, x:%5d, y:%5d, side:%d, Grp:%d, sndNum:(%3d - %3d)%d", r, ri.x,
                       ri.y, ri.side, ri.Grp, ri.sndStart, ri.sndEnd, ri.sndNum);
    }
    Pub_LogMessage(LOG_PUB, kLogName, 6, "前64个发射管的坐标信息");
    for (int i = 0; i < 64 && i < m_nSndTotal; ++i)
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  seq:%2d, x:%5d, y:%5d", i, m_SndPos[i].x, m_SndPos[i].y);
    Pub_LogMessage(LOG_PUB, kLogName, 6, "前250个全数据序号对应表：");
    for (int i = 0; i < 250 && i < MULTIIR_MAX_FULLDATA; ++i)
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  seq:%2d, (%3d, %3d)", i, m_FullDataMap[i].rcv, m_FullDataMap[i].off);
    const int mid = m_nFullDataNum / 2;
    Pub_LogMessage(LOG_PUB, kLogName, 6, "中间 %5d 开始的250个全数据序号对应表：", mid);
    for (int i = mid; i < mid + 250 && i < MULTIIR_MAX_FULLDATA; ++i)
        Pub_LogMessage(LOG_PUB, kLogName, 6, "  seq:%2d, (%3d, %3d)", i, m_FullDataMap[i].rcv, m_FullDataMap[i].off);
    Pub_LogMessage(LOG_PUB, kLogName, 6, "准备开始获取基准值！！！！！！！！！！！！！！！");
}

#pragma once
// Small hand-made multi-IR layouts for the engine tests: a tube summary and receivers whose
// ranges a test chooses, set up on one engine slot.

#include "input/multiir/bulkbuffer.h"
#include "input/multiir/crossinfo.h"
#include "input/multiir/linesinfo.h"
#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace slate::test {

struct MultiIRLayout
{
    int tbrcv = 4, rlrcv = 4, tbsnd = 25, rlsnd = 25;
    // Receiver r's (sndStart, sndEnd); default: emitters 6r .. 6r + 5, no two receivers alike.
    std::function<std::pair<int, int>(int r)> range;
    // Receiver r's sub-ranges (subStart1, subEnd1, subStart2, subEnd2); default: both the whole range.
    std::function<std::array<int, 4>(int r, int start, int end)> sub;
    // Emitter s's position; default (1000 s, 2000).
    std::function<MULTIIRPOS(int s)> pos;
};

inline RCVINFO makeRcv(int seq, int start, int end)
{
    RCVINFO ri;
    memset(&ri, 0, sizeof(ri));
    ri.seq = seq;
    ri.sndStart = start;
    ri.sndEnd = end;
    ri.subStart1 = ri.subStart2 = start;
    ri.subEnd1 = ri.subEnd2 = end;
    return ri;
}

// Sets slot up with the layout; the FinishSet result.
inline int setUpMultiIR(int slot, const MultiIRLayout &l, int requestedMode = 1)
{
    CBaseInfo &b = g_cBaseInfo[slot];
    if (!b.SetTubeNum(l.tbrcv, l.rlrcv, l.tbsnd, l.rlsnd, 1000.f, 600.f, 10.f, 10.f, 5.f, 5.f, 5.f, 5.f))
        return -1;
    const int snd = 2 * (l.tbsnd + l.rlsnd), rcv = 2 * (l.tbrcv + l.rlrcv);
    for (int s = 0; s < snd; ++s) {
        b.m_SndPos[s] = l.pos ? l.pos(s) : MULTIIRPOS{1000 * s, 2000};
        b.m_nSndSection[s] = 0;
    }
    for (int r = 0; r < rcv; ++r) {
        auto [start, end] = l.range ? l.range(r) : std::pair<int, int>{6 * r, 6 * r + 5};
        RCVINFO ri = makeRcv(r, start, end);
        if (l.sub) {
            const auto s = l.sub(r, start, end);
            ri.subStart1 = s[0];
            ri.subEnd1 = s[1];
            ri.subStart2 = s[2];
            ri.subEnd2 = s[3];
        }
        ri.x = 100 * r;
        ri.y = 200 * r;
        b.SetRcvInfo(ri);
    }
    const int ok = b.FinishSet(slot, requestedMode);
    g_cBulkBuffer[slot].ClearSwitchPending();
    return ok;
}

// A bulk frame of the slot's size with the full-data markers and the given data bytes.
inline std::vector<uint8_t> bulkFrame(int slot, const std::vector<uint8_t> &values, bool baseline = false)
{
    const int n = g_cBaseInfo[slot].GetBulkPackNum();
    std::vector<uint8_t> f(size_t(n) * 64, 0);
    memcpy(f.data(), baseline ? kMultiIRBaseStart : kMultiIRFullStart, 6);
    memcpy(f.data() + size_t(n - 1) * 64, baseline ? kMultiIRBaseEnd : kMultiIRFullEnd, 6);
    if (!values.empty()) // an empty vector's data() may be null, which memcpy must not get
        memcpy(f.data() + 64, values.data(), std::min(values.size(), size_t(n - 2) * 64));
    return f;
}

} // namespace slate::test

/*
 * Judges one snapshot of infrared light levels, taken per receiver and sender pair, and words the
 * findings for display. MultiIRLevelSnapshot::shape lays out the level arrays from the model and
 * must run before levels are stored or analysed. analyseMultiIR then derives means, alarms and
 * per-pair flags, and updateMultiIRErrorLists gathers the flagged pairs over successive passes.
 * The text functions turn a result, or a sender number from the model, into a message.
 */
#include "factorytest/multiir_analysis.h"

#include "core/settings/lang.h"

#include <algorithm>
#include <cstdlib>

namespace slate::factorytest {

// Bounds the receiver loops here, so a count out of range in the model cannot index past
// MULTIIR_MAX_RECV.
int multiIRRecvCount(const MultiIRInfo &model)
{
    return std::clamp(model.nTotalRecvNum, 0, MULTIIR_MAX_RECV);
}

int multiIRSendCount(const MultiIRInfo &model, int j)
{
    return std::max(model.nSendNum[j], 0);
}

// Packs the pairs of all receivers into flat arrays, with offset holding where each receiver
// begins and one extra entry for the total. Send counts 3, 0 and 2 give offsets 0, 3, 3, 5, so
// receiver 2, sender 1 is element 4. Earlier levels are reset to zero.
void MultiIRLevelSnapshot::shape(const MultiIRInfo &model)
{
    const int r = multiIRRecvCount(model);
    offset.resize(size_t(r) + 1);
    int n = 0;
    for (int j = 0; j < r; ++j) {
        offset[size_t(j)] = n;
        n += multiIRSendCount(model, j);
    }
    offset[size_t(r)] = n;
    cur.assign(size_t(n), 0);
    ref.assign(size_t(n), 0);
}

namespace {

bool isErrLight(int cur, int ref, const MultiIRAnalysisParams &p)
{
    // A deviation counts in both directions. With diffPercent 20 and ref 1000, a cur of 790 or
    // 1210 is an error; a level below basicValue is one whatever its reference.
    return float(std::abs(ref - cur)) > float(p.diffPercent) / 100.0f * float(ref) || cur < p.basicValue;
}

} // namespace

void analyseMultiIR(const MultiIRInfo &model, const MultiIRLevelSnapshot &levels, const MultiIRAnalysisParams &p,
                    MultiIRAnalysis *out)
{
    const int r = multiIRRecvCount(model);
    // 95 % of full scale: a level counts as saturated from 244 in eight-bit mode and from 3892
    // otherwise.
    const double satLevel = 0.95 * (p.eightBit ? 256 : 4096);

    // Saturated receivers and the mean level of every receiver.
    out->highWaveNum = 0;
    out->recvMean.assign(size_t(r), 0);
    for (int j = 0; j < r; ++j) {
        const int n = multiIRSendCount(model, j);
        // A receiver without senders keeps mean 0 and is not counted as saturated; this also
        // avoids dividing by zero below.
        if (n == 0)
            continue;
        long long sum = 0;
        int high = 0;
        for (int k = 0; k < n; ++k) {
            const int v = levels.cur_at(j, k);
            sum += v;
            if (double(v) >= satLevel)
                ++high;
        }
        if (double(high) >= 0.7 * n)
            ++out->highWaveNum;
        out->recvMean[size_t(j)] = int(sum / n);
    }
    out->waveHigh = double(out->highWaveNum) >= 0.5 * r;

    // The first pair of neighbouring receivers on one side whose means differ by more than 1000.
    out->adjacentFirst = -1;
    // Running ends of the sides, in the order bottom, right, top, left. With 10, 6 and 10
    // receivers, i = 9, 15 and 25 are skipped, because there the next receiver sits on another
    // side.
    const int b = model.nBottomRecvNum, br = b + model.nRightRecvNum, brt = br + model.nTopRecvNum;
    for (int i = 0; i + 1 < r; ++i) {
        if (i == b - 1 || i == br - 1 || i == brt - 1)
            continue;
        if (std::abs(out->recvMean[size_t(i)] - out->recvMean[size_t(i + 1)]) > 1000) {
            out->adjacentFirst = i;
            break;
        }
    }

    // Flags of every pair and the error-light total.
    out->flags.assign(levels.cur.size(), 0);
    out->errLightTotal = 0;
    for (int j = 0; j < r; ++j) {
        const int n = multiIRSendCount(model, j);
        for (int k = 0; k < n; ++k) {
            const int cur = levels.cur_at(j, k), ref = levels.ref_at(j, k);
            uint8_t f = 0;
            if (isErrLight(cur, ref, p)) {
                f |= MULTIIR_ERR_LIGHT;
                ++out->errLightTotal;
            }
            if (cur < p.basicValue)
                f |= MULTIIR_BELOW_BASIC;
            // The end senders have a neighbour on one side only and are never marked as dips.
            // Neighbours of 1000 and 1200 give a mean of 1100; with comparePercent 30 a level of
            // 700 is a dip, as 400 exceeds 330.
            if (k > 0 && k < n - 1) {
                const int mean = (levels.cur_at(j, k - 1) + levels.cur_at(j, k + 1)) / 2;
                if (float(mean - cur) > float(p.comparePercent) / 100.0f * float(mean))
                    f |= MULTIIR_DIP;
            }
            out->flags[size_t(levels.offset[size_t(j)] + k)] = f;
        }
    }
    out->refreshWanted = out->errLightTotal > 60;
}

// The lists carry over from pass to pass and are emptied only when a pass flags nothing. The three
// lists are parallel: entry i of each describes the same pair, so they must grow and shrink
// together.
void updateMultiIRErrorLists(const MultiIRInfo &model, const MultiIRLevelSnapshot &levels,
                             const MultiIRAnalysis &result, MultiIRErrorLists *lists)
{
    const int r = multiIRRecvCount(model);
    bool any = false;
    for (int j = 0; j < r; ++j) {
        const int n = multiIRSendCount(model, j);
        for (int k = 0; k < n; ++k) {
            // MULTIIR_BELOW_BASIC needs no test of its own, since such a pair also carries
            // MULTIIR_ERR_LIGHT.
            if (!(result.flag(levels, j, k) & (MULTIIR_ERR_LIGHT | MULTIIR_DIP)))
                continue;
            any = true;
            if (lists->sendId.size() >= MULTIIR_ERR_LIST_MAX) {
                lists->recvId.removeFirst();
                lists->sendId.removeFirst();
                lists->value.removeFirst();
            }
            const int s = model.nStartID[j] + k;
            if (lists->recvId.contains(j) && lists->sendId.contains(s))
                continue;
            lists->recvId.append(j);
            lists->sendId.append(s);
            lists->value.append(levels.cur_at(j, k));
        }
    }
    if (!any)
        lists->clear();
}

QString multiIRWaveHighText(const MultiIRAnalysis &result)
{
    return result.waveHigh ? QStringLiteral("波形过高") : QString();
}

QString multiIRAdjacentText(const MultiIRAnalysis &result)
{
    if (result.adjacentFirst < 0)
        return QString();
    return QStringLiteral("相邻接收管整体信号差异过大,编号为:") + QString::number(result.adjacentFirst) +
           QStringLiteral("和") + QString::number(result.adjacentFirst + 1);
}

// Returns the side as 0 bottom, 1 right, 2 top, 3 left, or -1 when no side holds the sender.
// Ranges include both ends, and pcb and pos count from 1: if a side's second board covers 33 to
// 64, sender 40 gives pcb 2, pos 8. Both stay -1 when no board of the side covers the sender.
int multiIRSenderPlace(const MultiIRInfo &model, int sendId, int *pcb, int *pos)
{
    struct Side
    {
        int start, end, pcbNum;
        const int *pcbStart, *pcbEnd;
    };
    const Side sides[4] = {
        {model.nBottomStart, model.nBottomEnd, model.nBottomPcbNum, model.nBottomPcbStart, model.nBottomPcbEnd},
        {model.nRightStart, model.nRightEnd, model.nRightPcbNum, model.nRightPcbStart, model.nRightPcbEnd},
        {model.nTopStart, model.nTopEnd, model.nTopPcbNum, model.nTopPcbStart, model.nTopPcbEnd},
        {model.nLeftStart, model.nLeftEnd, model.nLeftPcbNum, model.nLeftPcbStart, model.nLeftPcbEnd},
    };
    *pcb = *pos = -1;
    for (int i = 0; i < 4; ++i) {
        const Side &sd = sides[i];
        if (sendId < sd.start || sendId > sd.end)
            continue;
        const int num = std::clamp(sd.pcbNum, 0, MULTIIR_MAX_PCB);
        for (int k = 0; k < num; ++k) {
            if (sendId >= sd.pcbStart[k] && sendId <= sd.pcbEnd[k]) {
                *pcb = k + 1;
                *pos = sendId - sd.pcbStart[k] + 1;
            }
        }
        return i;
    }
    return -1;
}

QString multiIRSegmentText(const MultiIRInfo &model, int sendId)
{
    // Indexed by the side multiIRSenderPlace returns, so the order must match its table.
    static const int sideText[4] = {555, 556, 557, 558};
    int pcb = -1, pos = -1;
    const int side = multiIRSenderPlace(model, sendId, &pcb, &pos);
    QString text;
    if (side >= 0)
        text = GetLangStr(sideText[side]) + QString::number(pcb) + GetLangStr(559) + QStringLiteral("PCB");
    return text + GetLangStr(576) + QString::number(pos) + GetLangStr(559) + GetLangStr(579);
}

QString multiIRRecvInfo(const MultiIRInfo &model, int recv)
{
    if (recv < 0 || recv >= multiIRRecvCount(model))
        return QString();
    // Senders of a receiver are numbered consecutively: a start of 40 with 32 senders ends at 71.
    const int first = model.nStartID[recv], last = first + multiIRSendCount(model, recv) - 1;
    return GetLangStr(584) + GetLangStr(554) + QStringLiteral(":") + multiIRSegmentText(model, first) +
           QStringLiteral(";") + GetLangStr(585) + GetLangStr(554) + QStringLiteral(":") +
           multiIRSegmentText(model, last);
}

} // namespace slate::factorytest

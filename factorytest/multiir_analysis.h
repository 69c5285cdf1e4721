#pragma once
// Judgement of a multi-IR frame on the test bench: compares the level of every emitter-receiver
// pair with its learned reference and with fixed limits, counts saturated receivers, compares
// neighbouring receivers and keeps the list of abnormal pairs. Pure code over a snapshot of the
// level tables, so the GUI thread reads each level once per repaint and the judgement can be
// tested without a window.

#include "core/pool/boarddata.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace slate::factorytest {

// The levels of every pair of a model, copied out of the device test's tables: the senders of
// receiver j are at offset[j] .. offset[j] + nSendNum - 1 of cur and ref.
struct MultiIRLevelSnapshot
{
    std::vector<int> offset;
    std::vector<int> cur, ref;
    int cur_at(int j, int k) const { return cur[size_t(offset[size_t(j)] + k)]; }
    int ref_at(int j, int k) const { return ref[size_t(offset[size_t(j)] + k)]; }
    // Sizes the arrays for the model (keeps their capacity; every level reads 0).
    void shape(const MultiIRInfo &model);
    // The level of sender (first id + k) of receiver j; used to fill the arrays.
    void set(int j, int k, int curLevel, int refLevel)
    {
        cur[size_t(offset[size_t(j)] + k)] = curLevel;
        ref[size_t(offset[size_t(j)] + k)] = refLevel;
    }
};

// The receivers the judgement goes over: the model's count, kept within the model record.
int multiIRRecvCount(const MultiIRInfo &model);
// The senders of receiver j (0 for a receiver without a range).
int multiIRSendCount(const MultiIRInfo &model, int j);

struct MultiIRAnalysisParams
{
    int diffPercent = 15;    // allowed deviation from the reference, percent
    int comparePercent = 33; // allowed dip below the mean of both neighbours, percent
    int basicValue = 500;    // lowest acceptable level
    bool eightBit = false;   // the board delivers 8-bit levels (saturation base 256, else 4096)
};

enum MultiIRSenderFlag : uint8_t {
    MULTIIR_ERR_LIGHT = 1,
    MULTIIR_BELOW_BASIC = 2,
    MULTIIR_DIP = 4,
};

struct MultiIRAnalysis
{
    int highWaveNum = 0;     // saturated receivers
    bool waveHigh = false;   // at least half of the receivers are saturated
    int adjacentFirst = -1;  // first receiver i whose mean differs from i + 1 by more than 1000
    int errLightTotal = 0;   // error lights over every pair of the model
    bool refreshWanted = false; // more than 60 error lights: the references are to be learned anew
    std::vector<int> recvMean;
    std::vector<uint8_t> flags; // per pair, laid out as the snapshot; MultiIRSenderFlag bits
    uint8_t flag(const MultiIRLevelSnapshot &s, int j, int k) const { return flags[size_t(s.offset[size_t(j)] + k)]; }
};

// Saturation, neighbouring receivers, per-sender flags and the error-light total.
void analyseMultiIR(const MultiIRInfo &model, const MultiIRLevelSnapshot &levels, const MultiIRAnalysisParams &p,
                    MultiIRAnalysis *out);

// The abnormal pairs (error lights and dips) of the last judgements: parallel lists of receiver
// id, sender id and level, at most 100 entries, the oldest dropped first.
struct MultiIRErrorLists
{
    QList<int> recvId, sendId, value;
    void clear()
    {
        recvId.clear();
        sendId.clear();
        value.clear();
    }
};
constexpr int MULTIIR_ERR_LIST_MAX = 100;
// Adds the abnormal pairs of a judgement. A pair is appended unless its receiver id occurs
// anywhere in the receiver list and its sender id anywhere in the sender list (two separate
// lookups). Without any abnormal pair the lists are emptied.
void updateMultiIRErrorLists(const MultiIRInfo &model, const MultiIRLevelSnapshot &levels,
                             const MultiIRAnalysis &result, MultiIRErrorLists *lists);

// The dialog's texts of a judgement.
QString multiIRWaveHighText(const MultiIRAnalysis &result); // empty when not too high
// Empty when no neighbouring receivers differ too much.
QString multiIRAdjacentText(const MultiIRAnalysis &result);

// The side range holding a sender (0 bottom, 1 right, 2 top, 3 left; bottom first), or -1. pcb
// (from 1) is the last PCB of that side whose range holds it and pos its place on that PCB (from
// 1), both -1 when no PCB holds it.
int multiIRSenderPlace(const MultiIRInfo &model, int sendId, int *pcb, int *pos);

// The position of a sender on the frame: side, PCB and place on the PCB, from the model's ranges.
QString multiIRSegmentText(const MultiIRInfo &model, int sendId);
// The description of a picked receiver: its first and last sender's positions.
QString multiIRRecvInfo(const MultiIRInfo &model, int recv);

} // namespace slate::factorytest

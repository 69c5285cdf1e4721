/*
 * Switches pool slots between normal, calibration, linear-test and test-page work by writing
 * comStatus, which other threads poll. Callers name a board by comNo and GetSeq finds its slot;
 * dual mode 3 and the test page act on the used slots together. Pen release and the discovery
 * steps leave through poolHooks(). The two measure tables gather samples per pen between calls and
 * have no lock of their own, so calls that touch them must not overlap.
 */
#include "core/pool/workmode.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <functional>

std::atomic<int> g_nCurrentSeqNo{-1};
std::atomic<int> totalCalPoints{0};
std::atomic<int> g_nTotalCalValue{0};
std::atomic<int64_t> g_nCalEndTime[MAX_POOL_NUM] = {};
WBHSKINFO WbHskInfo = {};
std::atomic<int> g_nWorkModeRequest{0};
std::atomic<int> g_nRequestedWorkMode{0};
std::atomic<int> g_nMultiIRTestMode{0};
std::atomic<int> g_gui_nIsScanning{0};

namespace {

constexpr int kPenIds = 255;
constexpr int kDriftPens = 12;

struct PenSpeed
{
    // Down samples since the entry was last cleared; first and last are their slate::nowMs times
    // in milliseconds.
    int count;
    int64_t first;
    int64_t last;
    int rate;
};
PenSpeed g_astPenSpeed[kPenIds];

struct PenDrift
{
    int count;
    POINTXY first;
    // Sum of the offsets from first, not of the positions themselves.
    POINTXY sum;
};
PenDrift g_astPenDrift[kDriftPens];

void releasePens(int comNo, int leftType)
{
    if (poolHooks().penLeftBoard)
        poolHooks().penLeftBoard(comNo, 0, 0, 0, leftType);
}

// Runs one discovery step through its hook; a step whose service is not built answers -1.
int runStep(const std::function<int()> &step, const char *name)
{
    if (!step) {
        Pub_LogMessage(LOG_PUB, "Pub_Scan", 3, "%s not available", name);
        return -1;
    }
    return step();
}

} // namespace

int Pub_StartCalibrate(int comNo)
{
    // Cleared before the lookup, so a call for an unknown board, answered with 1, also leaves no
    // current slot.
    g_nCurrentSeqNo = -1;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return 1;
    // In dual mode 3 comNo only has to be in the pool; every used slot enters calibration with it.
    if (g_nDualMode == 3) {
        for (int s = 0; s < MAX_POOL_NUM; ++s) {
            if (!g_cPool.IsUsed(s))
                continue;
            g_cPool.ConInfo[s].comStatus = COMSTATUS_CALIBRATE;
            Pub_LogMessage(LOG_PUB, "Pub_StartCalibrate", 6, "Pub_StartCalibrate(seq=%d, comNo=%d, DualMode!!)!!!!", s,
                           g_cPool.ConInfo[s].comNo);
        }
    } else {
        g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
        Pub_LogMessage(LOG_PUB, "Pub_StartCalibrate", 6, "Pub_StartCalibrate(seq=%d, comNo=%d)!!!!", seq, comNo);
    }
    // A run that ended with 100 samples or fewer keeps its totals, so they are emptied here before
    // the next average.
    totalCalPoints = 0;
    g_nTotalCalValue = 0;
    return 0;
}

void Pub_EndCalibrate(int comNo)
{
    // This branch ignores comNo and returns early: no pens are released and the threshold stays as
    // it was.
    if (g_nDualMode == 3) {
        for (int s = 0; s < MAX_POOL_NUM; ++s) {
            if (!g_cPool.IsUsed(s))
                continue;
            g_cPool.ConInfo[s].comStatus = COMSTATUS_NORMAL;
            g_nCalEndTime[s] = slate::nowMs();
        }
        return;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    // The pens end while the slot is still in calibration mode, before comStatus returns to
    // normal.
    releasePens(comNo, 2);
    Pub_LogMessage(LOG_PUB, "Pub_EndCalibrate", 6, "Pub_EndCalibrate(seq=%d, comNo=%d)!!!! totalCalPoints=%d", seq,
                   comNo, totalCalPoints.load());
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
    g_nCalEndTime[seq] = slate::nowMs();
    // Read once, so that the test and the division use the same count even if the input pipeline
    // adds a sample in between.
    const int counted = totalCalPoints;
    // The minimum also rules out division by zero. A sum of 30300 over 101 samples gives a
    // threshold of 300.
    if (g_cPool.ConInfo[seq].boardType == 2 && counted > 100) {
        g_nThreshold = g_nTotalCalValue / counted;
        totalCalPoints = 0;
        g_nTotalCalValue = 0;
    }
}

int Pub_StartLinearTest(int comNo)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return 1;
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_LINEARTEST;
    Pub_LogMessage(LOG_PUB, "Pub_StartLinearTest", 6, "Pub_StartLinearTest(seq=%d, comNo=%d)!!!!", seq, comNo);
    return 0;
}

void Pub_EndLinearTest(int comNo)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
    Pub_LogMessage(LOG_PUB, "Pub_EndLinearTest", 6, "Pub_EndLinearTest(seq=%d, comNo=%d)!!!!", seq, comNo);
}

void Pub_StartTestMode()
{
    for (int s = 0; s < MAX_POOL_NUM; ++s) {
        if (!g_cPool.IsUsed(s))
            continue;
        g_cPool.ConInfo[s].comStatus = COMSTATUS_TESTPAGE;
        Pub_LogMessage(LOG_PUB, "Pub_StartTestMode", 6, "Pub_StartTestMode(seq=%d, ComNo=%d)!!!!", s,
                       g_cPool.ConInfo[s].comNo);
    }
}

void Pub_EndTestMode()
{
    for (int s = 0; s < MAX_POOL_NUM; ++s) {
        if (!g_cPool.IsUsed(s))
            continue;
        // As after a calibration, pens are ended before the mode changes, here with leftType 3.
        releasePens(g_cPool.ConInfo[s].comNo, 3);
        g_cPool.ConInfo[s].comStatus = COMSTATUS_NORMAL;
        Pub_LogMessage(LOG_PUB, "Pub_EndTestMode", 6, "Pub_EndTestMode(seq=%d, ComNo=%d)!!!!", s,
                       g_cPool.ConInfo[s].comNo);
    }
}

int Pub_RequestWorkMode(int mode)
{
    Pub_LogMessage(LOG_PUB, "Pub_RequestWorkMode", 6, "Pub_RequestWorkMode(%d)", mode);
    // Raising the flag first could let the reader take the previous mode. A second request before
    // pickup replaces the first.
    g_nRequestedWorkMode = mode;
    g_nWorkModeRequest = 1;
    return mode;
}

void Pub_SetMultiIRTestMode(int mode)
{
    Pub_LogMessage(LOG_PUB, "Pub_SetMultiIRTestMode", 6, "Pub_SetMultiIRTestMode(%d)", mode);
    g_nMultiIRTestMode = mode;
}

void Pub_ClearMultiIRTestMode()
{
    Pub_LogMessage(LOG_PUB, "Pub_ClearMultiIRTestMode", 6, "Pub_ClearMultiIRTestMode()");
    g_nMultiIRTestMode = 0;
}

int Pub_StartScan()
{
    const PoolHooks &h = poolHooks();
    // A failing step does not hold back the next one; its result is dropped.
    runStep(h.deviceScanStart, "DeviceScan_Start");
    if (g_nSmartPenScan == 1)
        runStep(h.smartPenScanStart, "SmartPenDeviceScan_Start");
    return runStep(h.startSocketThread, "StartSocketThread");
}

int Pub_StopScan()
{
    const PoolHooks &h = poolHooks();
    runStep(h.endSocketThread, "EndSocketThread");
    runStep(h.deviceScanStop, "DeviceScan_Stop");
    if (g_nSmartPenScan == 1)
        runStep(h.smartPenScanStop, "SmartPenDeviceScan_Stop");
    return runStep(h.threadsStop, "Threads_Stop");
}

void StopScan()
{
    // Claim the running discovery so that two callers never stop it twice.
    int running = 1;
    // The value 2 marks a stop under way. A second caller finds 2 or 0 and returns at once,
    // without waiting for the first to finish.
    if (!g_gui_nIsScanning.compare_exchange_strong(running, 2))
        return;
    const PoolHooks &h = poolHooks();
    Pub_LogMessage(LOG_PUB, "StopScan", 6, "EndSocketThread().....");
    runStep(h.endSocketThread, "EndSocketThread");
    Pub_LogMessage(LOG_PUB, "StopScan", 6, "DeviceScan_Stop().....");
    runStep(h.deviceScanStop, "DeviceScan_Stop");
    // Unlike in Pub_StopScan, this step does not depend on g_nSmartPenScan.
    runStep(h.smartPenScanStop, "SmartPenDeviceScan_Stop");
    Pub_LogMessage(LOG_PUB, "StopScan", 6, "Threads_Stop().....");
    runStep(h.threadsStop, "Threads_Stop");
    g_gui_nIsScanning = 0;
}

int Pub_CalcPenDownSpeed(int penID, int penType, int mode)
{
    if (penID < 0 || penID >= kPenIds || penType < 0 || mode < 0)
        return -1;
    PenSpeed &e = g_astPenSpeed[penID];
    if (mode == 1) {
        // A single sample has first equal to last, so there is no span to divide by; the entry is
        // kept and can go on counting.
        if (e.count == 0 || e.last <= e.first)
            return -1;
        const int64_t span = e.last - e.first;
        // 50 samples over 490 ms give 50 * 1000 / 490 = 102 per second. The product is formed in
        // 64 bits so that it cannot overflow.
        e.rate = int(int64_t(e.count) * 1000 / span);
        Pub_LogMessage(LOG_PUB, "Pub_CalcPenDownSpeed", 6, "pen[%d] counts[%d] in [%d]ms, speed[%d]", penID, e.count,
                       int(span), e.rate);
        const int rate = e.rate;
        e = PenSpeed{0, 0, 0, rate};
        return rate;
    }
    if (penType == 1) {
        const int64_t now = slate::nowMs();
        if (e.count == 0)
            e.first = now;
        e.last = now;
        ++e.count;
    } else if (penType == 3) {
        // Pen up discards the count, so the rate must be asked for with mode 1 before the release
        // is passed in.
        e = PenSpeed{};
    }
    return -1;
}

// The caller's out array is indexed by MTPenID and needs room for 12 entries.
int Pub_AverageTestPoints(const TESTPOINTINFO *point, POINTXY *out)
{
    if (!point || !out || point->MTPenID < 0 || point->MTPenID >= kDriftPens || point->penType < 0)
        return -1;
    PenDrift &d = g_astPenDrift[point->MTPenID];
    if (point->penType == 1) {
        if (d.count == 0) {
            d.first = {point->OrgX, point->OrgY};
            d.sum = {0, 0};
        } else {
            d.sum.x += point->OrgX - d.first.x;
            d.sum.y += point->OrgY - d.first.y;
        }
        // The first sample counts too, with offset 0. For x values 100, 104 and 108 the sum is 12
        // and the count 3, so the average drift is 4.
        ++d.count;
    } else if (point->penType == 3 && d.count > 0) {
        out[point->MTPenID] = {d.sum.x / d.count, d.sum.y / d.count};
        // Clearing the count is enough, since the next down sample sets first and sum anew. A
        // release without earlier down samples leaves out untouched and still answers 0.
        d.count = 0;
    }
    return 0;
}

void Pub_ResetTestMeasures()
{
    for (auto &e : g_astPenSpeed)
        e = PenSpeed{};
    for (auto &d : g_astPenDrift)
        d = PenDrift{};
}

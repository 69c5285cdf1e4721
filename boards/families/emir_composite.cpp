/*
 * Runs a board with two HID interfaces on three threads. The main thread opens the first
 * interface, marks which halves exist, starts a thread for each and then checks every few
 * milliseconds for pen silence and lost halves. Both halves go through one loop, runHalf, and
 * differ by a table of paths, modes and functions. They report through atomics: a running flag,
 * set before the start and cleared by the half when it ends, and the time and presence of the pen.
 * The sub-state goes the other way and tells them to stop. As these are globals, one such board
 * can run at a time.
 */
#include "boards/families/emir_composite.h"

#include "boards/families/em_press.h"
#include "boards/families/hid_readers.h"
#include "boards/families/hid_touch.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/vos_thread.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstring>
#include <memory>
#include <string>

std::atomic<int> g_nEMIRIRRunning{0};
std::atomic<int> g_nEMIREMRunning{0};
std::atomic<int> g_nEMIRSubState{0};
std::atomic<int> g_nEMIRHalf{-1};

namespace {

constexpr const char *kMainFn = "NEWEMIRHID_ThreadFn";
constexpr int kReportLength = 64;
constexpr int kReleaseMs = 80;
constexpr int kSilenceMs = 6000;
constexpr int kWatchMs = 5;
constexpr int kSubWaitLimitMs = 120000;
constexpr int kEmPathKey = 1;
constexpr int kIrPathKey = 0;

// Written by both halves, read by the main thread.
std::atomic<int> g_penAbsent{1};
std::atomic<int64_t> g_lastPenTime{0};

void penSeen(bool present)
{
    // The time is stored before the flag is cleared. The main thread tests the flag first and then
    // the time, so in the other order it could pair a new contact with an old time and release the
    // pen at once. Without a pen the time still restarts, which puts off a pending release.
    g_lastPenTime = slate::nowMs();
    if (present)
        g_penAbsent = 0;
}

// What differs between the two halves.
struct Half
{
    const char *fn;
    const char *name; // "EM" / "IR"
    // A reference to the global flag, so the main thread sees the half end as soon as it is
    // cleared.
    std::atomic<int> &running;
    int driverMode;
    const char *modeFailed;
    const char *endModeFailed;
    const char *silent;
    // The interface path of this half for the board type (empty: none).
    std::string (*path)(const CONNECTINFO &);
    // Serves what the half serves between reads.
    void (*serve)(HIDDevice &, const CONNECTINFO &, int seq, int64_t &lastReport);
    // A report: true when it counts (the times restart), with the pen present unless it was a
    // heartbeat (answered here).
    bool (*process)(HIDDevice &, const CONNECTINFO &, int seq, const unsigned char *, int);
};

std::string emPath(const CONNECTINFO &ci)
{
    // The record's own name is the EM interface on type 12; otherwise the path comes from the
    // discovery and may be empty, which makes runHalf give up.
    return ci.boardType == 12 ? std::string(ci.sDeviceName) : HID_GetEMIRDevPath(kEmPathKey);
}

std::string irPath(const CONNECTINFO &ci)
{
    // A type-12 board names its EM interface first; its IR interface is the other one, when found.
    return ci.boardType == 11 ? std::string(ci.sDeviceName) : HID_GetEMIRDevPath(kIrPathKey);
}

// runHalf calls serve without a null test, so a half with nothing to do needs an empty function.
void serveNothing(HIDDevice &, const CONNECTINFO &, int, int64_t &) {}

// A calSaveStatus of 1 asks for the write-back, and the result then takes its place, which also
// ends the request. No reports are read during the write, so both times restart afterwards;
// otherwise the pause could count as silence or as a lifted pen.
void serveCalibration(HIDDevice &dev, const CONNECTINFO &, int seq, int64_t &lastReport)
{
    AtomicWord &status = g_cPool.ConInfo[seq].calSaveStatus;
    if (status != 1)
        return;
    status = HIDReaders_WriteBackCal(&dev, seq);
    lastReport = slate::nowMs();
    penSeen(false);
}

bool processEm(HIDDevice &dev, const CONNECTINFO &ci, int seq, const unsigned char *report, int length)
{
    // A reference into the pool and not a copy, so a change of the windows applies from the next
    // report on.
    const FREQINFO &windows = g_cPool.FreqInfo[seq];
    const int res = EMCOM_PressXYPos(ci.comNo, report, length, &windows, ci.boardType);
    // A guarded press counts as no report: neither the silence time nor the pen time restarts.
    if (res == EM_PRESS_GUARDED)
        return false;
    if (res == EM_PRESS_HEARTBEAT) {
        penSeen(false);
        EMHID_SendReplyHB(&dev, ci.comNo, kReportLength);
    } else {
        penSeen(true);
    }
    return true;
}

bool processIr(HIDDevice &dev, const CONNECTINFO &ci, int seq, const unsigned char *report, int length)
{
    // Reports that begin with two zero bytes carry nothing to handle and do not keep the half
    // alive.
    if (report[0] == 0 && report[1] == 0)
        return false;
    const int res = IRMULTHID_PressXYPos(ci.comNo, seq, report, length, 8);
    if (res == HID_PRESS_HEARTBEAT) {
        penSeen(false);
        // A failed reply is logged, but the heartbeat still counts as a sign of life.
        if (IRHID_SendReplyHB(&dev, 0, kReportLength) != 0)
            Pub_LogMessage(LOG_COM, "NEWEMIR_IRThreadFn", 3, "send reply heartbeat failed");
    } else {
        penSeen(true);
    }
    return true;
}

const Half kEmHalf = {"NEWEMIR_EMThreadFn",
                      "EM",
                      g_nEMIREMRunning,
                      HID_WMODE_DRIVER_EM,
                      "[%d]set em to driver mode failed",
                      "[%d]set em to no driver mode failed.",
                      "[%d]em long time no data",
                      emPath,
                      serveNothing,
                      processEm};
const Half kIrHalf = {"NEWEMIR_IRThreadFn",
                      "IR",
                      g_nEMIRIRRunning,
                      HID_WMODE_DRIVER,
                      "[%d]set ir to driver mode failed",
                      "[%d]set ir to no driver mode failed.",
                      "[%d]ir long time no data",
                      irPath,
                      serveCalibration,
                      processIr};

// Body of both half threads. It owns the record copy and frees it on each way out. Each exit must
// also clear the running flag, or the main thread would take the half for alive and wait for it
// when closing.
unsigned runHalf(const Half &half, void *arg)
{
    ReaderRunning counted;
    std::unique_ptr<CONNECTINFO> copy(static_cast<CONNECTINFO *>(arg));
    if (!copy) {
        half.running = 0;
        return 1;
    }
    const CONNECTINFO &ci = *copy;
    const int seq = g_cPool.GetSeq(ci.comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, half.fn, 0, "GetSeq return [%d] error.", seq);
        half.running = 0;
        return 1;
    }
    Pub_LogMessage(LOG_COM, half.fn, 6, "%s Begin", half.name);
    const std::string path = half.path(ci);
    HIDDevice dev;
    if (path.empty() || dev.OpenHID(path.c_str(), 1) <= 0) {
        Pub_LogMessage(LOG_COM, half.fn, 3, "failed to open(%s)", path.c_str());
        half.running = 0;
        return 1;
    }
    if (HID_WB_SetWorkMode(&dev, path.c_str(), static_cast<unsigned char>(half.driverMode)) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, half.fn, 3, half.modeFailed, ci.comNo);
        half.running = 0;
        return 1;
    }
    // Counted after the interface is open and in driver mode, so a half that failed earlier does
    // not add to it.
    g_nEMIRConnected.fetch_add(1);

    int64_t lastReport = slate::nowMs();
    unsigned char report[HID_REPORT_BUF];
    // The halves watch the shared sub-state and not nStatus, because their record is a copy that
    // no longer follows the pool.
    while (g_nEMIRSubState.load() >= 2) {
        half.serve(dev, ci, seq, lastReport);
        std::memset(report, 0, sizeof report);
        const int n = dev.ReadHID(report, kReportLength);
        if (n <= 0) {
            // Burn-page mode suspends the limit. Otherwise 6000 ms without a counted report end
            // the half, even if uncounted reports came in between.
            if (!g_nBurnPageMode.load() && slate::elapsedMs(lastReport) >= kSilenceMs) {
                Pub_LogMessage(LOG_COM, half.fn, 3, half.silent, ci.comNo);
                // Clearing the flag here, before the loop is left, makes the mode reset below skip
                // an interface that has stopped answering.
                half.running = 0;
                break;
            }
            slate::sleepMs(1);
            continue;
        }
        // Limits the length to one report: a result of 65 would be handled as 64.
        const int len = n < kReportLength ? n : kReportLength;
        Pub_LogMessage(LOG_COM, half.fn, 7, "got [%s]", COM_BytesToHex(report, len));
        if (half.process(dev, ci, seq, report, len))
            lastReport = slate::nowMs();
        else
            slate::sleepMs(1);
    }
    if (g_nEMIRSubState.load() < 2)
        Pub_LogMessage(LOG_COM, half.fn, 6, "[%d] status changed, thread exit( %04x )", ci.comNo, ci.subType);
    // The flag is still 1 only when the stop came from the sub-state; then the interface is taken
    // out of driver mode before it is closed.
    if (half.running.load() == 1 && HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0)
        Pub_LogMessage(LOG_COM, half.fn, 3, half.endModeFailed, ci.comNo);
    dev.CloseHID();
    half.running = 0;
    Pub_LogMessage(LOG_COM, half.fn, 6, "%s end", half.name);
    return 0;
}

// Opens a path and closes it again: whether the interface is there.
bool canOpen(const std::string &path)
{
    if (path.empty())
        return false;
    HIDDevice test;
    const bool ok = test.OpenHID(path.c_str(), 1) > 0;
    test.CloseHID();
    return ok;
}

// Starts a half whose flag the main thread has set to 1. The flag is set before the thread exists
// because the watch loop reads 0 as a lost half.
bool startHalf(const Half &half, VOS_ThreadRoutine routine, const CONNECTINFO &record)
{
    if (half.running.load() != 1)
        return false;
    // The new thread takes over the copy; it is deleted here only if no thread was created.
    auto *copy = new CONNECTINFO(record);
    VOS_ThreadId tid;
    if (VOS_CreateThread(&tid, routine, copy) != 0) {
        delete copy;
        half.running = 0;
        Pub_LogMessage(LOG_COM, kMainFn, 3, "%s thread create failed.", half.name[0] == 'E' ? "em" : "ir");
        return false;
    }
    Pub_LogMessage(LOG_COM, kMainFn, 6, "%s thread create success.", half.name[0] == 'E' ? "em" : "ir");
    return true;
}

} // namespace

unsigned NEWEMIR_EMThreadFn(void *arg)
{
    return runHalf(kEmHalf, arg);
}

unsigned NEWEMIR_IRThreadFn(void *arg)
{
    return runHalf(kIrHalf, arg);
}

// Keeps the first interface open until the end, while the halves open their own handles. Lowering
// nStatus below 2 stops the board from outside.
unsigned NEWEMIRHID_ThreadFn(void *arg)
{
    ReaderRunning counted;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, kMainFn, 0, "invalid input parameter.");
        return 1;
    }
    const int comNo = info->comNo;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, kMainFn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    const int type = info->boardType;
    const int subType = info->subType;
    Pub_LogMessage(LOG_COM, kMainFn, 6, "emir main thread Begin");
    slate::sleepMs(250);
    Pub_LogMessage(LOG_COM, kMainFn, 6, "current board type[%d]", type);

    const std::string first(info->sDeviceName);
    const std::string em = HID_GetEMIRDevPath(kEmPathKey);
    HIDDevice dev;
    if ((type != 11 && type != 12) || dev.OpenHID(first.c_str(), 1) <= 0) {
        Pub_LogMessage(LOG_COM, kMainFn, 3, "[%d]Open first hid failed.", comNo);
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    Pub_LogMessage(LOG_COM, kMainFn, 6, "[%d]Open first board(%04x)OK.", comNo, subType);
    if (type == 11) {
        g_nEMIRIRRunning = 1;
        // The second interface is optional: if it does not open, its flag stays 0 and the board
        // runs with one half.
        if (canOpen(em)) {
            Pub_LogMessage(LOG_COM, kMainFn, 6, "[%d]Open second board(em) OK.", comNo);
            g_nEMIREMRunning = 1;
        } else {
            Pub_LogMessage(LOG_COM, kMainFn, 3, "[%d]Open second hid(em) failed.", comNo);
        }
    } else {
        g_nEMIREMRunning = 1;
        if (canOpen(HID_GetEMIRDevPath(kIrPathKey))) {
            Pub_LogMessage(LOG_COM, kMainFn, 6, "[%d]Open second board(ir) OK.", comNo);
            g_nEMIRIRRunning = 1;
        } else {
            Pub_LogMessage(LOG_COM, kMainFn, 3, "[%d]Open second hid(ir) failed.", comNo);
        }
    }

    // The halves run while the sub-state is 2; it is set before they start so that a half never
    // sees a stale stop from an earlier board.
    g_nEMIRSubState = 2;
    const CONNECTINFO record = *info;
    const bool irStarted = startHalf(kIrHalf, NEWEMIR_IRThreadFn, record);
    const bool emStarted = startHalf(kEmHalf, NEWEMIR_EMThreadFn, record);
    if (!irStarted && !emStarted) {
        info->nStatus = 0;
        g_nEMIRSubState = 0;
        Pub_BoardDisconnected(comNo);
        dev.CloseHID();
        return 1;
    }
    // For type 12 the watch loop sets the same value on its first pass, since a half that did not
    // start has its flag at 0.
    if (type == 11) {
        if (!emStarted)
            g_nEMIRHalf = 0;
        else if (!irStarted)
            g_nEMIRHalf = 1;
    }
    info->nStatus = 2;
    g_lastPenTime = slate::nowMs();
    g_penAbsent = 1;

    bool movedToEm = false;
    bool bothGone = false;
    while (info->nStatus.load() >= 2) {
        // With a last pen report at 1000 ms the release is due at 1080 ms and is sent on the next
        // pass, about 5 ms later at most. Setting the flag then keeps it to one pen-left per
        // contact.
        if (g_penAbsent.load() == 0 && slate::elapsedMs(g_lastPenTime.load()) >= kReleaseMs) {
            Pub_LogMessage(LOG_COM, kMainFn, 6, "Pub_PenLeftBoard, emtime[%d], lastpenTime:%d",
                           int(slate::nowMs() % 100000000), int(g_lastPenTime.load() % 100000000));
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            g_penAbsent = 1;
        }
        const bool ir = g_nEMIRIRRunning.load() == 1;
        const bool emRuns = g_nEMIREMRunning.load() == 1;
        // Both halves have already ended, so no stop has to be sent and the wait below passes at
        // once.
        if (!ir && !emRuns) {
            Pub_LogMessage(LOG_COM, kMainFn, 3, "em+ir disconnected");
            bothGone = true;
            break;
        }
        if (!ir) {
            g_nEMIRConnected = 1;
            g_nEMIRHalf = 1;
            // The connection now lives on the EM interface (written once).
            if (!movedToEm && !em.empty()) {
                std::snprintf(info->sDeviceName, sizeof info->sDeviceName, "%s", em.c_str());
                movedToEm = true;
            }
        } else if (!emRuns) {
            g_nEMIRConnected = 1;
            g_nEMIRHalf = 0;
        }
        slate::sleepMs(kWatchMs);
    }
    if (!bothGone) {
        // Below 2 the halves leave their loops at the next pass, and each takes its interface out
        // of driver mode on the way out.
        g_nEMIRSubState = 1;
        Pub_LogMessage(LOG_COM, kMainFn, 6, "[%d] status changed, thread exit( %04x )", comNo, subType);
    }
    const int64_t waitStart = slate::nowMs();
    while (g_nEMIRIRRunning.load() == 1 || g_nEMIREMRunning.load() == 1) {
        // Gives up after two minutes, so a half stuck in a call cannot hold the disconnect
        // forever.
        if (slate::elapsedMs(waitStart) >= kSubWaitLimitMs) {
            Pub_LogMessage(LOG_COM, kMainFn, 3, "waiting too long...quit");
            break;
        }
        slate::sleepMs(10);
        Pub_LogMessage(LOG_COM, kMainFn, 7, "waiting for sub thread to quit");
    }
    g_nEMIRConnected = 0;
    g_nEMIRHalf = -1;
    slate::sleepMs(250);
    dev.CloseHID();
    // The handle is closed and the status is 0 before the disconnect is announced.
    info->nStatus = 0;
    g_nEMIRSubState = 1;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, kMainFn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}

void EMIRComposite_Init()
{
    HID_RegisterReader(HIDREADER_NEWEMIR, NEWEMIRHID_ThreadFn);
    // The pool calls this when it needs the value, so it reads the current half and not the one at
    // registration.
    poolHooks().emirHalf = [] { return g_nEMIRHalf.load(); };
}

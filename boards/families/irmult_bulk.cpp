/*
 * Drives multi-IR boards with three threads per pool slot. The control thread sets up the slot's
 * geometry, switches the board to raw data over HID and starts a receiver and a processor. Bulk
 * data goes from libusb into the slot's ring in g_cBulkBuffer, from which the processor feeds the
 * engine. They share SlotState, where lastData reveals a silent board, and info->nStatus, which
 * must stay at 2 or more for the control and processing loops to go on. At the end the control
 * thread stops both data threads and waits for them before it closes HID and reports the
 * disconnect.
 */
#include "boards/families/irmult_bulk.h"
#include "boards/families/multiir_leveltest.h"

#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/hid_touch.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_protocol.h"
#include "boards/hid/hid_tube_config.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "boards/transport/usb_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstring>

std::atomic<int> g_nIrMultDevTestStop{-1};
std::atomic<int> g_nIrMultTestConnected{0};
std::mutex g_mapMultiIRLock;
std::map<int, std::map<int, int>> g_mapMultiIRBaseValue;
std::map<int, std::map<int, int>> g_mapMultiIRCurValue;

namespace {

// Room for 1000 bulk packets of 64 bytes; the receiver cuts longer requests down to this.
constexpr int kRcvBufLen = 64000;
constexpr int kFlashAttempts = 10;
constexpr int kDataThreadsWaitMs = 3000;

// Per slot: the receive stop flag, the time of the last data from the board (bulk or HID) and
// which data threads run.
struct SlotState
{
    // Starts as stopped. The control thread clears it before it creates the receiver and sets it
    // again on every way out after that point.
    std::atomic<int> rcvStop{1};
    std::atomic<int64_t> lastData{0};
    // Set by the control thread before the thread is created and cleared by that thread's Running
    // object, or by the control thread itself when creation fails.
    std::atomic<int> rcvRunning{0};
    std::atomic<int> procRunning{0};
    VOS_ThreadId rcvId{0};
    VOS_ThreadId procId{0};
    // Written by the slot's receiver alone; being static it keeps 64000 bytes off that thread's
    // stack.
    unsigned char rcvBuf[kRcvBufLen];
};
SlotState g_slots[MAX_POOL_NUM];

MultiIRGeometryLinks g_links{HID_GetFlashIRTubConfigInfo, MultiIR_SetUpFromDesign};

// The slot whose pool record a data thread was handed, by the record's place in the pool (for
// another record, the slot of its board); -1 when none.
int recordSlot(const CONNECTINFO *info)
{
    if (!info)
        return -1;
    // Comparing addresses finds the slot without asking the pool for the board number. Running
    // depends on this: it has to clear the flag of the very slot on which the control thread
    // counted it.
    for (int s = 0; s < MAX_POOL_NUM; ++s)
        if (info == &g_cPool.ConInfo[s])
            return s;
    return g_cPool.GetSeq(info->comNo);
}

// Marks a data thread of a slot as running for its whole life. The control thread counted it as
// running before it started, so every way out clears the flag, also one taken before the thread
// found its board in the pool: the control thread waits for that flag when the board goes.
class Running
{
public:
    // The member pointer selects rcvRunning or procRunning. A null record gives slot -1 and a null
    // m_flag, so nothing is marked and the destructor has nothing to clear.
    explicit Running(std::atomic<int> SlotState::*flag, const CONNECTINFO *info)
    {
        const int s = recordSlot(info);
        m_flag = s >= 0 ? &(g_slots[s].*flag) : nullptr;
        if (m_flag)
            m_flag->store(1);
    }
    ~Running()
    {
        if (m_flag)
            m_flag->store(0);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    std::atomic<int> *m_flag = nullptr;
    // Members are destroyed after the destructor body, so the slot's flag drops first and the
    // ReaderRunning count ends after it.
    ReaderRunning m_reader;
};

const char *hex(const unsigned char *data, int len)
{
    return COM_BytesToHex(data, len);
}

// The control thread's variant: the HID controller (geometry from flash or a design, libusb
// drain, gains) or a touch-protocol board (geometry from a design only).
struct CtrlVariant
{
    const char *fn;
    // True sets the geometry up before the device is opened and leaves out the gains, the flash
    // read and the bulk drain.
    bool touchBoard;
};

// Succeeds only if the design is found and FinishSet returns 1. A missing design leaves silenceMs
// untouched.
bool setUpFromDesign(const CtrlVariant &v, const char *name, int seq, int *silenceMs)
{
    int workMode = 0, snd = 0, rcv = 0;
    if (!g_links.SetUpFromPcbDesign || g_links.SetUpFromPcbDesign(name, seq, &workMode, &snd, &rcv) != 0) {
        Pub_LogMessage(LOG_COM, v.fn, 3, "frame design (%s) not found", name);
        return false;
    }
    Pub_LogMessage(LOG_COM, v.fn, 6, "sndernum[%d], rcvernum[%d], name(%s)", snd, rcv, name);
    if (!v.touchBoard) {
        // Each gain is loaded once into a local, so the log shows exactly what SetParm received
        // even if a setting changes in between.
        const int g[4] = {g_nSideGain[0].load(), g_nSideGain[1].load(), g_nSideGain[2].load(), g_nSideGain[3].load()};
        g_cBaseInfo[seq].SetParm(g[0], g[1], g[2], g[3]);
        Pub_LogMessage(LOG_COM, v.fn, 6, "set gain[%d %d %d %d]", g[0], g[1], g[2], g[3]);
    }
    const int ok = g_cBaseInfo[seq].FinishSet(seq, workMode);
    Pub_LogMessage(LOG_COM, v.fn, 6, "finishset return[%d]", ok);
    *silenceMs = v.touchBoard ? 2000 : 30000;
    return ok == 1;
}

// Tries up to ten times with 60 ms after each failure, so a board that never answers costs at
// least 600 ms. A FinishSet that fails also leads to a new flash read, because the geometry just
// read was not usable. On success pcbType is left for the caller, which uses it to decide on the
// drain.
bool setUpFromFlash(const CtrlVariant &v, HIDDevice &dev, int comNo, int seq, int *pcbType)
{
    for (int attempt = 0; attempt < kFlashAttempts; ++attempt) {
        if (g_links.HID_GetFlashIRTubConfigInfo && g_links.HID_GetFlashIRTubConfigInfo(&dev, comNo, pcbType) == 0) {
            g_cBaseInfo[seq].SetWorkMode(*pcbType);
            if (g_cBaseInfo[seq].FinishSet(seq, 1) == 1) {
                const int g[4] = {g_nSideGain[0].load(), g_nSideGain[1].load(), g_nSideGain[2].load(),
                                  g_nSideGain[3].load()};
                g_cBaseInfo[seq].SetParm(g[0], g[1], g[2], g[3]);
                Pub_LogMessage(LOG_COM, v.fn, 6, "set gain[%d %d %d %d]", g[0], g[1], g[2], g[3]);
                return true;
            }
        }
        slate::sleepMs(60);
    }
    Pub_LogMessage(LOG_COM, v.fn, 3, "[%d]fetch irtube config failed too much", comNo);
    return false;
}

// Reads and drops one block the board may still hold on its bulk endpoint.
void drainBulk(const CtrlVariant &v)
{
    LIBUSBDevice usb;
    if (usb.Open() <= 0) {
        Pub_LogMessage(LOG_COM, v.fn, 3, "libusb read failed");
        usb.Close();
        return;
    }
    Pub_LogMessage(LOG_COM, v.fn, 6, "open libusb OK");
    unsigned char block[64];
    const int n = usb.Read(block, sizeof block);
    if (n > 0)
        Pub_LogMessage(LOG_COM, v.fn, 6, "libusb read[%d](%s)", n, hex(block, n < 64 ? n : 64));
    else
        Pub_LogMessage(LOG_COM, v.fn, 3, "libusb read failed");
    usb.Close();
}

// Turns the ring's pending status into a mode block and sends it. Status 4, for example, gives {1,
// 0, 30, 0, 0, 0}, and -1 is treated the same way; status 3 sends all zeros.
void switchDataMode(const CtrlVariant &v, HIDDevice &dev, int seq)
{
    CBulkBuffer &buf = g_cBulkBuffer[seq];
    const int s = buf.GetStatus();
    Pub_LogMessage(LOG_COM, v.fn, 8, "get status [%d]", s);
    unsigned char block[6] = {0, 0, 0, 0, 0, 0};
    const char *text = nullptr;
    if (s == 3) {
        text = "switch to simple full data mode return(%d)";
    } else if (s == 4 || s == -1) {
        block[0] = 1;
        block[2] = 30;
        text = "switch to benchmark full data mode return(%d)";
    } else if (s == 5) {
        block[0] = 2;
        block[2] = 30;
        text = "switch to diff data mode return(%d)";
    } else {
        // Other statuses ask for no switch, so the pass causes no HID traffic and leaves the
        // pending mark alone.
        return;
    }
    const int r = IRMULTHID_BulkSwitchMode(&dev, block);
    Pub_LogMessage(LOG_COM, v.fn, r == 0 ? 6 : 3, text, r);
    // Not retried: the board's answer is logged and the switch counts as done.
    buf.ClearSwitchPending();
}

bool isScanNotice(const unsigned char *r)
{
    static const unsigned char notice[6] = {0x05, 0x08, 0x01, 0x08, 0x08, 0x08};
    return std::memcmp(r, notice, 6) == 0;
}

// Waits (on the clock) until the slot's data threads have ended.
void joinDataThreads(const CtrlVariant &v, int seq)
{
    SlotState &st = g_slots[seq];
    g_cBulkBuffer[seq].Wake();
    for (int ms = 0; ms < kDataThreadsWaitMs && (st.rcvRunning.load() || st.procRunning.load()); ++ms)
        slate::sleepMs(1);
    if (st.rcvRunning.load() || st.procRunning.load())
        Pub_LogMessage(LOG_COM, v.fn, 3, "data threads still running");
}

unsigned runControl(const CtrlVariant &v, void *arg)
{
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, v.fn, 0, "invalid input parameter.");
        return 1;
    }
    const int comNo = info->comNo;
    const int seq = g_cPool.GetSeq(comNo);
    // The slot indexes arrays of two sizes, the pool's and the engine's, so it has to be below
    // both limits.
    if (seq < 0 || seq >= MAX_POOL_NUM || seq >= MULTIIR_SLOTS) {
        Pub_LogMessage(LOG_COM, v.fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    SlotState &st = g_slots[seq];
    const int subType = info->subType;
    int silenceMs = 2000;
    // For failures before the data threads exist, so there is nobody to wait for. Pass null while
    // the device is not open.
    auto giveUp = [&](HIDDevice *dev) {
        if (dev)
            dev->CloseHID();
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
    };

    // A touch-protocol board is set up from its design before the device is opened.
    if (v.touchBoard) {
        const char *name = g_nLedUsePcbCfg == 1 ? g_szLedPcbCfgName : info->firmwareName;
        if (!setUpFromDesign(v, name, seq, &silenceMs)) {
            giveUp(nullptr);
            return 1;
        }
    }
    Pub_LogMessage(LOG_COM, v.fn, 6, "Begin");
    slate::sleepMs(250);
    HIDDevice dev;
    // The last byte is never copied over and stays zero, so the path is terminated even if the
    // record's name fills its field. The copy also serves the mode switch at the end.
    char path[HID_PATH_LEN] = {0};
    std::memcpy(path, info->sDeviceName, sizeof path - 1);
    if (dev.OpenHID(path, 1) <= 0) {
        Pub_LogMessage(LOG_COM, v.fn, 3, "[%d]Open hid(%s) failed.", comNo, path);
        giveUp(nullptr);
        return 1;
    }
    Pub_LogMessage(LOG_COM, v.fn, 6, "[%d]Open hid (type:%04x)OK.", comNo, subType);

    int pcbType = 0;
    // This set-up comes after the open because the flash is read through the device. With a design
    // pcbType is 0, so the drain below still takes place.
    if (!v.touchBoard) {
        const bool ok = g_nLedUsePcbCfg == 1 ? setUpFromDesign(v, g_szLedPcbCfgName, seq, &silenceMs)
                                             : setUpFromFlash(v, dev, comNo, seq, &pcbType);
        if (!ok) {
            giveUp(&dev);
            return 1;
        }
        if (g_nLedUsePcbCfg == 1)
            pcbType = 0;
    }
    // Must be cleared before the receiver is created, which would otherwise leave its loop at
    // once.
    st.rcvStop = 0;
    if (!v.touchBoard && pcbType < 2)
        drainBulk(v);
    if (HID_WB_SetWorkMode(&dev, path, HID_WMODE_RAWDATA) != 0) {
        Pub_LogMessage(LOG_COM, v.fn, 3, "[%d]set to bulk transport mode(T0=%d) failed", comNo, HID_WMODE_RAWDATA);
        st.rcvStop = 1;
        giveUp(&dev);
        return 0;
    }

    // The processor's loop runs only while nStatus is at least 2, so this has to precede its
    // creation.
    info->nStatus = 2;
    // Starts the silence timer now; a time left by an earlier board in this slot would end the
    // loop on its first pass.
    st.lastData = slate::nowMs();
    st.rcvRunning = 1; // counted from here, so the end waits even for a thread still starting
    if (VOS_CreateThread(&st.rcvId, IRMULTLIBUSBRcv_ThreadFn, info) == 0) {
        Pub_LogMessage(LOG_COM, v.fn, 6, "create receiver thread OK");
    } else {
        // No thread means no Running object to clear the flag, and joinDataThreads would wait its
        // full limit for nothing.
        st.rcvRunning = 0;
        Pub_LogMessage(LOG_COM, v.fn, 3, "create receiver thread failed");
    }
    st.procRunning = 1;
    if (VOS_CreateThread(&st.procId, IRMULTLIBUSBProc_ThreadFn, info) == 0) {
        Pub_LogMessage(LOG_COM, v.fn, 6, "create process thread OK");
    } else {
        st.procRunning = 0;
        Pub_LogMessage(LOG_COM, v.fn, 3, "create process thread failed");
    }

    bool silent = false;
    unsigned char report[HID_REPORT_BUF];
    while (info->nStatus >= 2) {
        // 1 is the request to write the calibration back, and the result replaces it. The timer is
        // restarted because the time spent writing is not silence of the board.
        if (info->calSaveStatus == 1) {
            info->calSaveStatus = HIDReaders_WriteBackCal(&dev, seq);
            st.lastData = slate::nowMs();
        }
        // Both HID reports and the receiver's bulk reads refresh lastData, so either one keeps the
        // board alive. With a limit of 2000 and the last data at 10000, a pass at 12000 ends the
        // loop.
        if (slate::elapsedMs(st.lastData.load()) >= silenceMs) {
            if (info->calSaveStatus == 1) {
                st.lastData = slate::nowMs();
            } else {
                silent = true;
                break;
            }
        }
        if (HIDReaders_ServeSleepInterval(&dev, seq))
            st.lastData = slate::nowMs();
        // A request of 1 is replaced by the call's result, so it is served again on the next pass
        // only if that result is 1.
        if (g_nBulkSetIncrStatus == 1)
            g_nBulkSetIncrStatus = IRMULTHID_BulkSetIncrInfo(&dev);
        switchDataMode(v, dev, seq);

        // After a short read the notice check and the press decoder see zeros here, not leftovers
        // of the previous report.
        std::memset(report, 0, sizeof report);
        const int n = dev.ReadHID(report, 64);
        // Having no report is normal while touches travel over bulk; the loop goes round so that
        // requests and the silence limit are still checked.
        if (n <= 0) {
            slate::sleepMs(1);
            continue;
        }
        st.lastData = slate::nowMs();
        Pub_LogMessage(LOG_COM, v.fn, 7, "[%d]get data[%d]:(%s)", comNo, n, hex(report, n < 64 ? n : 64));
        // Touches of these boards come from the engine; the board's own touch reports and its
        // scan-interval notice are dropped.
        if (isScanNotice(report) || (report[0] == 0x01 && (report[1] == 0x07 || report[1] == 0x04))) {
            slate::sleepMs(1);
            continue;
        }
        const int res = IRMULTHID_PressXYPos(comNo, seq, report, n < 64 ? n : 64, 8);
        Pub_LogMessage(LOG_COM, v.fn, 7, "[%d]press result[%d]", comNo, res);
    }

    if (silent) {
        Pub_LogMessage(LOG_COM, v.fn, 3, "[%d] End(%04x), long time no data!!", comNo, subType);
        // When a test stop was requested the receiver has quit by itself, so silence is expected
        // and the firmware is left alone.
        if (g_nIrMultDevTestStop.load() != 1) {
            HID_ResetFirmware(&dev);
            Pub_LogMessage(LOG_COM, v.fn, 3, "[%d]End(%04x)reset firmware", comNo, subType);
            slate::sleepMs(500);
        }
    } else {
        Pub_LogMessage(LOG_COM, v.fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, subType);
    }
    g_nIrMultTestConnected = 0;
    slate::sleepMs(250);
    if (dev.IsOpenHID() && HID_WB_SetWorkMode(&dev, path, HID_WMODE_NODRIVER) != 0)
        Pub_LogMessage(LOG_COM, v.fn, 3, "[%d]set to no driver mode(T0=%d) failed", comNo, HID_WMODE_NODRIVER);
    slate::sleepMs(250);
    // The receiver watches rcvStop and the processor watches nStatus, so both change before the
    // wait below.
    st.rcvStop = 1;
    // The data threads read the pool record: they end before the slot is given up.
    info->nStatus = 0;
    joinDataThreads(v, seq);
    dev.CloseHID();
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, v.fn, 6, "[%d] End(%04x)", comNo, subType);
    // The stop request is answered last, so whoever sees -1 knows that this thread has already
    // reported the board as disconnected.
    if (g_nIrMultDevTestStop.load() == 1) {
        slate::sleepMs(500);
        g_nIrMultDevTestStop = -1;
    }
    return 0;
}

// The device test's copy of every receiver's levels, by emitter number.
void copyTestTables(int seq)
{
    const CBaseInfo &base = g_cBaseInfo[seq];
    std::lock_guard<std::mutex> l(g_mapMultiIRLock);
    for (int r = 0; r < base.m_nRcvTotal; ++r) {
        const RCVINFO &ri = base.m_RcvInfo[r];
        auto &b = g_mapMultiIRBaseValue[r];
        auto &c = g_mapMultiIRCurValue[r];
        // The level arrays are indexed by distance from the receiver's first emitter: with
        // sndStart 40, emitter 42 is at index 2. The maps keep the absolute emitter number, and
        // sndEnd is included.
        for (int e = ri.sndStart; e <= ri.sndEnd; ++e) {
            b[e] = ri.value[e - ri.sndStart];
            c[e] = ri.value[e - ri.sndStart] + ri.change[e - ri.sndStart];
            // Called with g_mapMultiIRLock held; the mutex is not recursive, so the callee must
            // not lock it again.
            MultiIRTest_SetValues(r, e, c[e], b[e]);
        }
    }
}

} // namespace

// Gives out the live table by reference, so an entry replaced here is used by the next set-up.
MultiIRGeometryLinks &multiIRGeometryLinks()
{
    return g_links;
}

unsigned IRMULTCtrlHID_ThreadFn(void *arg)
{
    static const CtrlVariant v{"IRMULTCtrlHID_ThreadFn", false};
    return runControl(v, arg);
}

unsigned IRMCtrlBulk_ThreadFn(void *arg)
{
    static const CtrlVariant v{"IRMCtrlBulk_ThreadFn", true};
    return runControl(v, arg);
}

unsigned IRMULTLIBUSBRcv_ThreadFn(void *arg)
{
    static const char *fn = "IRMULTLIBUSBRcv_ThreadFn";
    auto *info = static_cast<CONNECTINFO *>(arg);
    // Built before any check, so that each early return below also clears the flag the control
    // thread has set.
    Running running(&SlotState::rcvRunning, info);
    if (!info)
        return 1;
    const int comNo = info->comNo;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    SlotState &st = g_slots[seq];
    const int subType = info->subType;
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    LIBUSBDevice usb;
    // A failed open ends only this thread. The control thread keeps running and stops through its
    // silence limit if no HID reports arrive either.
    if (usb.Open() <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]Open libusb failed.", comNo);
        usb.Close();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]Open libusb OK.", comNo);
    CBulkBuffer &buf = g_cBulkBuffer[seq];
    while (st.rcvStop.load() != 1) {
        if (g_nIrMultDevTestStop.load() == 1) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]irmult test is stopped", comNo);
            break;
        }
        // Asked on every pass, so a changed packet count applies from the next read. 20 packets
        // give 1280 bytes; 1200 would give 76800 and are cut to 64000.
        int want = g_cBaseInfo[seq].GetBulkPackNum() * 64;
        if (want > kRcvBufLen)
            want = kRcvBufLen;
        Pub_LogMessage(LOG_COM, fn, 7, "need read len[%d]", want);
        const int n = usb.Read(st.rcvBuf, want);
        if (n <= 0) {
            slate::sleepMs(1);
            continue;
        }
        st.lastData = slate::nowMs();
        Pub_LogMessage(LOG_COM, fn, 7, "[%d]get data[%d]:(%s)", comNo, n, hex(st.rcvBuf, n < 64 ? n : 64));
        // Hands over the n bytes really read, which may be fewer than were asked for.
        buf.PutOneBulkData(seq, n, st.rcvBuf);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, subType);
    usb.Close();
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}

unsigned IRMULTLIBUSBProc_ThreadFn(void *arg)
{
    static const char *fn = "IRMULTLIBUSBProc_ThreadFn";
    auto *info = static_cast<CONNECTINFO *>(arg);
    Running running(&SlotState::procRunning, info);
    if (!info)
        return 1;
    const int comNo = info->comNo;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM || seq >= MULTIIR_SLOTS) {
        Pub_LogMessage(LOG_COM, fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    const int subType = info->subType;
    CBulkBuffer &buf = g_cBulkBuffer[seq];
    while (info->nStatus >= 2) {
        if (g_nIrMultDevTestStop.load() == 1) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]irmult test is stopped, process quit", comNo);
            break;
        }
        // Whole frames only: the receiver publishes each frame once it is complete.
        if (MultiIR_ProcessPass(seq) == 0) {
            // Without a complete frame the thread waits here instead of spinning, then checks
            // nStatus and the test stop again.
            buf.WaitForData(50);
            continue;
        }
        // Only 0 means that a test is running; at -1 the copying and its lock are skipped.
        if (g_nIrMultDevTestStop.load() == 0)
            copyTestTables(seq);
        Pub_LogMessage(LOG_COM, fn, 8, "[%d]end one process data circle.", comNo);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, subType);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}

int IRMULTHID_BulkSwitchMode(HIDDevice *device, const unsigned char block[6])
{
    static const char *fn = "IRMULTHID_BulkSwitchMode";
    if (!device || !block)
        return 1;
    // Four header bytes, then the first four of the block, then zeros up to 64. Mode 1 with
    // parameter 30 goes out as 05 06 01 00 01 00 1E 00.
    unsigned char req[64] = {0x05, 0x06, 0x01, 0x00, block[0], block[1], block[2], block[3]};
    if (device->WriteHID(req, 64) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write (%s)", hex(req, 8));
    unsigned char reply[64] = {0};
    if (device->ReadHID(reply, 64) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get (%s)", hex(reply, 7));
    // Byte 4 has to repeat the requested mode and byte 5 has to be zero, so a reply to another
    // mode does not count as confirmation.
    if (reply[0] != 0x05 || reply[2] != 0x01 || reply[3] != 0x00 || reply[4] != block[0] || reply[5] != 0x00) {
        Pub_LogMessage(LOG_COM, fn, 3, "response data is invalid");
        return 1;
    }
    // The size comes low byte first: 0x00 and 0x04 in bytes 6 and 7 mean 1024. It is only logged.
    if (block[0] == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "bulk transport size [%d]", reply[6] | (reply[7] << 8));
    return 0;
}

void IRMultBulk_Init()
{
    HID_RegisterReader(HIDREADER_IRMULTCTRL, IRMULTCtrlHID_ThreadFn);
    HID_RegisterReader(HIDREADER_IRMCTRLBULK, IRMCtrlBulk_ThreadFn);
    DeviceScanFamilies &fam = deviceScanFamilies();
    // Opens the device just to answer yes or no and closes it at once, leaving it free for the
    // threads that open it later.
    fam.LibUsb_CanOpen = [] {
        LIBUSBDevice usb;
        const int ok = usb.Open() > 0 ? 1 : 0;
        usb.Close();
        return ok;
    };
    // Called on the control thread after a calibration write: the processing thread makes the
    // change, as the single consumer of the slot's ring.
    fam.BulkBuffer_SetStatus = [](int seq, int status) {
        // A slot outside the engine's range is ignored without a message.
        if (seq >= 0 && seq < MULTIIR_SLOTS)
            g_cBulkBuffer[seq].RequestStatus(status);
    };
}

/*
 * Looks for boards on serial, USB, LAN and HID transports from one background thread and hands
 * each candidate to a family callback from the scan registry. A pass first retries the last
 * recorded connection, then walks the transports in a fixed order. Port scans ask the pool whether
 * a port's number is already taken, so connected boards are not opened again. The pool's total is
 * compared with the limit again between transports, since an earlier one may have used the last
 * place. Start, stop and the thread's exit are coordinated through one atomic state, with a
 * condition variable for the stopper.
 */
#include "boards/scan/device_scan.h"

#include "boards/families/em_protocol.h"
#include "boards/families/lan_em.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "platform/clock.h"
#include "platform/serial.h"

#include <QDebug>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// Start moves this from idle to running and a stop from running to stopping. The scan thread puts
// it back to idle as it leaves, so any other value blocks a new start.
std::atomic<int> g_nDeviceScanState{SCAN_IDLE};

namespace {

VOS_ThreadId g_scanThreadId{0};
// Raised by a stop request: the scan thread's sleeps and handshake waits end at once.
std::atomic<bool> g_scanStopRequested{false};
// Signalled when the scan thread has left.
std::mutex g_exitLock;
std::condition_variable g_exitCv;
// Guards the number list below, which is replaced as a whole and handed out as a copy.
std::mutex g_comLock;
std::vector<int> g_comNumbers;

// The last-connection values are settings variables read by the GUI at quit; the scan is their
// only writer while it runs.
void logPassSkipped(const char *pass)
{
    Pub_LogMessage(LOG_COM, "DeviceScan", 7, "%s not available", pass);
}

// The COM number in a friendly name: the digits after "COM" up to the first ")"; -1 when none.
int comNumberOf(const std::string &name)
{
    // Characters other than digits are skipped, so "USB-SERIAL CH341 (COM12)" gives 12. The bound
    // on value keeps the result at six digits at most: further digits are dropped instead of
    // overflowing the int.
    const size_t at = name.find("COM");
    if (at == std::string::npos)
        return -1;
    int value = 0;
    bool digits = false;
    for (size_t i = at + 3; i < name.size() && name[i] != ')'; ++i) {
        if (name[i] >= '0' && name[i] <= '9' && value < 100000) {
            value = value * 10 + (name[i] - '0');
            digits = true;
        }
    }
    return digits ? value : -1;
}

bool isBoardPortName(const std::string &name)
{
    if (name.find("COM") == std::string::npos)
        return false;
    for (const char *chip : {"CP210", "Proli", "CH341"})
        if (name.find(chip) != std::string::npos)
            return true;
    // This name carries no chip marker, so it counts as a board port only under this one
    // manufacturer setting.
    return g_nManufacture == 10 && name.find("USB Serial Port") != std::string::npos;
}

// Keeps the catalog's order. A port without a number in its name is dropped before the filter sees
// it, so accept only has to judge names.
template <typename Accept>
std::vector<int> enumerateComPorts(const char *fn, Accept accept)
{
    std::vector<int> numbers;
    for (const slate::serial::PortInfo &port : slate::serial::catalog().ports()) {
        Pub_LogMessage(LOG_COM, fn, 7, "get com dev name[%s]", port.friendlyName.c_str());
        const int number = comNumberOf(port.friendlyName);
        if (number >= 0 && accept(port.friendlyName))
            numbers.push_back(number);
        slate::sleepMs(1);
    }
    return numbers;
}

// Callers pass port index plus comNo base plus 1, which keeps equal indexes on different
// transports apart: index 3 is 4 as a plain COM port (base 0) and 205 as /dev/ttyS3 (base 201).
bool comNoFree(int comNo)
{
    return g_cPool.GetSeq(comNo) < 0;
}

// A serial EM board, else a serial IR board, on one port. Answers the family that connected:
// 1 EM, 0 IR, -1 none.
int emThenIr(int port, const char *name, int emConnType, int emBase, int irConnType, int irBase, int dongleId)
{
    // The order matters: IR is tried only when the EM scan is unregistered or did not answer 0. An
    // unregistered family counts as no connection, and the dongle id reaches the IR scan alone.
    const DeviceScanFamilies &fam = deviceScanFamilies();
    if (fam.EMCOM_Scan && fam.EMCOM_Scan(port, name, emConnType, emBase) == 0)
        return 1;
    if (fam.IRCOM_Scan && fam.IRCOM_Scan(port, name, irConnType, irBase, dongleId) == 0)
        return 0;
    return -1;
}

} // namespace

bool DeviceScan_BelowLimit()
{
    return g_cPool.m_nTotalNum < g_nTotalConnectNum;
}

bool DeviceScan_Stopping()
{
    return g_nDeviceScanState.load() == SCAN_STOPPING;
}

void DeviceScan_RecordConnection(int boardType, int connType, int port, int baud)
{
    // The bound is -1 and not 0 because -1 is itself stored as a board type; KEEP_BOARD_TYPE is -2
    // and falls below it.
    if (boardType >= -1)
        g_nConnBoardType = boardType;
    g_nConnType = connType;
    g_nConnPort = port;
    g_nConnBaud = baud;
}

int DeviceScan_Start()
{
    static const char *fn = "DeviceScan_Start";
    Pub_LogMessage(LOG_COM, fn, 6, "Begin.");
    int expected = SCAN_IDLE;
    // The exchange lets one of several simultaneous callers through, so there is one scan thread
    // at most. A scan that is still stopping is not idle either and refuses the start too.
    if (!g_nDeviceScanState.compare_exchange_strong(expected, SCAN_RUNNING))
        return 0;
    // A previous stop leaves the flag raised; without this reset the new thread's waits would all
    // end at once.
    g_scanStopRequested = false;
    if (VOS_CreateThread(&g_scanThreadId, &DeviceScan, &g_nDeviceScanState) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Create DeviceScan Thread Error");
        // Without this a failed creation would block later starts, and a stop would wait for a
        // thread that does not exist.
        g_nDeviceScanState = SCAN_IDLE;
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Create DeviceScan Thread OK");
    return 1;
}

int DeviceScan_Stop()
{
    static const char *fn = "DeviceScan_Stop";
    Pub_LogMessage(LOG_COM, fn, 3, "DeviceScan_Stoping .....");
    // Only a running scan is asked to stop: a stop request left behind by an idle scan would
    // refuse every later start.
    int expected = SCAN_RUNNING;
    if (g_nDeviceScanState.compare_exchange_strong(expected, SCAN_STOPPING)) {
        // Raised before the wake-up, so that a woken sleeper finds the flag set.
        g_scanStopRequested = true;
        slate::wakeSleepers();
    }
    // The pass in progress ends at its next wait. The wait for it is bounded (real time: the
    // caller's own budget), so that a wait that cannot be cut short never holds up the quit.
    std::unique_lock<std::mutex> l(g_exitLock);
    // The condition is tested before waiting, so an idle scan answers 0 immediately. After a
    // timeout the state stays at stopping; a second call then skips the request above and simply
    // waits again.
    if (!g_exitCv.wait_for(l, std::chrono::milliseconds(DEVICE_SCAN_PERIOD_MS),
                           [] { return g_nDeviceScanState.load() == SCAN_IDLE; })) {
        Pub_LogMessage(LOG_COM, fn, 3, "the scan pass did not end within %d ms, not waiting any longer",
                       DEVICE_SCAN_PERIOD_MS);
        return -1;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "DeviceScan_Stoped!!!");
    return 0;
}

void DeviceScan_RunPass()
{
    static const char *fn = "DeviceScan";
    const DeviceScanFamilies &fam = deviceScanFamilies();
    // Portable mode leaves out the serial, panel and USB passes below; the LAN and HID passes
    // still run.
    const int portable = g_nPortable == 1;
    Pub_LogMessage(LOG_COM, fn, 6, "scan specialCOM(%d), COM12(%d), COM(%d), USB(%d), HID(%d), portable(%d)",
                   g_nScanSpecialCom, g_nScanCom12, g_nScanCom, g_nScanUsb, g_nScanHID, portable);
    if (DeviceScan_BelowLimit())
        DevicePreConnScan();
    if (DeviceScan_BelowLimit() && LAN_GetSettings().enableLan != 0) {
        if (fam.LANDEV_Scan)
            fam.LANDEV_Scan();
        else
            logPassSkipped("LAN scan");
    }
    // Zero is a valid port number here; only a negative setting turns this pass off.
    if (DeviceScan_BelowLimit() && g_nScanSpecialCom >= 0 && !portable)
        SpecialCOMDEV_Scan();

    Pub_LogMessage(LOG_COM, fn, 7, "scan screen(%d), aio(%d)", g_nScreenType, g_nIntegratedMachineType);
    // The panel pass runs even when the board limit is reached.
    if (g_nScreenType == 1 && !portable)
        PANELCOMDEV_Scan();

    if (DeviceScan_BelowLimit() && g_nScanCom12 == 1 && !portable)
        COM12DEV_Scan();
    if (DeviceScan_BelowLimit() && g_nScanUsb && !portable)
        USBDEV_Scan();
    if (DeviceScan_BelowLimit() && g_nScanHID)
        HIDDEV_Scan();

    HIDOTHERDEV_Scan();
    OEMDEV_Scan();

    const int nfc = devtype.load();
    // Machine type 1 with devtype 0 gets the serial pass even at the limit; COMDEV_Scan repeats
    // the machine type exemption for each port.
    if ((DeviceScan_BelowLimit() || (g_nIntegratedMachineType == 1 && nfc == 0)) && g_nScanCom && !portable)
        COMDEV_Scan();
}

unsigned DeviceScan(void *arg)
{
    static const char *fn = "DeviceScan";
    auto *state = static_cast<std::atomic<int> *>(arg);
    if (!state)
        return 0;
    Pub_LogMessage(LOG_COM, fn, 6, "DeviceScan Thread Begin");
    // Every wait of a pass (handshakes, replies, the sleep between passes) ends at a stop request.
    slate::setThreadStopFlag(&g_scanStopRequested);
    while (state->load() != SCAN_STOPPING) {
        DeviceScan_RunPass();
        // Leaves before the waiting loop, so a stop during the pass is not followed by another
        // round's log line.
        if (state->load() == SCAN_STOPPING)
            break;
        // Taken after the pass, so the period is the gap between passes: a pass of 3000 ms makes
        // the next one begin 11000 ms after it began.
        const int64_t start = slate::nowMs();
        while (state->load() != SCAN_STOPPING) {
            // A sleep can end early, so the rest is worked out again each time: woken after 3000
            // ms, the thread sleeps for the remaining 5000.
            const int64_t left = DEVICE_SCAN_PERIOD_MS - slate::elapsedMs(start);
            if (left <= 0)
                break;
            slate::sleepMs(int(left));
        }
        Pub_LogMessage(LOG_COM, fn, 3, "DeviceScan Again");
    }
    slate::setThreadStopFlag(nullptr);
    Pub_LogMessage(LOG_COM, fn, 6, "DeviceScan Exit");
    {
        // Notified under the lock: the stopper cannot return (and the program end destroy the
        // condition) while this thread still touches it.
        std::lock_guard<std::mutex> l(g_exitLock);
        // Changed under the lock so that the stopper cannot test the state, miss this notification
        // and then sleep out its whole time limit.
        state->store(SCAN_IDLE);
        g_exitCv.notify_all();
    }
    return 0;
}

void DevicePreConnScan()
{
    static const char *fn = "DevicePreConnScan";
    const int b = g_nConnBoardType;
    const int t = g_nConnType;
    const int p = g_nConnPort;
    // Each enabled transport demands its own connection type, so two enabled ones can never both
    // be satisfied. The quick reconnect therefore happens only with at most one of COM, USB and
    // HID switched on.
    if (g_nScanCom && t != 0)
        return;
    if (g_nScanUsb && t != 1)
        return;
    if (g_nScanHID && t != 2)
        return;
    const DeviceScanFamilies &fam = deviceScanFamilies();
    char name[256] = {0};
    if (t == 2) {
        // The stored index comes from the settings, so it is checked against the list size before
        // use. HID boards use pool numbers from 601 up.
        if (p < 0 || p >= HID_LIST_SIZE || !comNoFree(p + 601))
            return;
        const int n = HID_ScanDevToList();
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 6, "find no hid dev");
            HID_Scan(p);
        } else if (n > 1) {
            Pub_LogMessage(LOG_COM, fn, 6, "only one hid in preconnect");
            HID_Scan(0);
        } else {
            HID_Scan(p);
        }
        return;
    }
    // Board types 1 and 2 go to the EM scan, type 0 falls through to the IR scans below, and other
    // types are not retried.
    if (b != 0) {
        if (b != 1 && b != 2)
            return;
        if (t == 0 && comNoFree(p + 1) && fam.EMCOM_Scan) {
            // The numbers passed on match the check above: base 0 gives p + 1 here, and base 201
            // gives p + 202 in the next branch.
            COM_GetComNameByIndex(p, name);
            fam.EMCOM_Scan(p, name, 0, 0);
        } else if (t == 5 && p >= 0 && p <= 3 && comNoFree(p + 202) && fam.EMCOM_Scan) {
            std::snprintf(name, sizeof name, "/dev/ttyS%d", p);
            fam.EMCOM_Scan(p, name, 5, 201);
        }
        return;
    }
    if (t == 1 && comNoFree(p + 301)) {
        if (fam.IRUSB_Scan)
            fam.IRUSB_Scan(p);
    } else if (t == 0 && comNoFree(p + 1) && fam.IRCOM_Scan) {
        COM_GetComNameByIndex(p, name);
        fam.IRCOM_Scan(p, name, 0, 0, -1);
    }
}

int COMDEV_Scan()
{
    static const char *fn = "COMDEV_Scan";
    const DeviceScanFamilies &fam = deviceScanFamilies();
    const int n = COM_GetValidWBCom();
    if (n <= 0) {
        int port = -1;
        int inner = -1;
        // A dongle is reached through a serial port, so with no candidate port left its remembered
        // details are out of date.
        if (fam.Dongle_IfDongleExist && fam.Dongle_IfDongleExist(&port, &inner) == 1 && fam.Dongle_ResetDongleInfo)
            fam.Dongle_ResetDongleInfo();
        return -1;
    }
    for (int i = 0; i < n && i < COM_INDEX_ENTRIES; ++i) {
        char name[256] = {0};
        const int c = COM_GetComNameByIndex(i, name);
        // Decided before anything opens the port: entries without a usable name and ports that
        // already belong to a connected board are passed over.
        if (std::strlen(name) < 3 || c < 0 || !comNoFree(c + 1))
            continue;
        if (g_nSupportOEMBoard == 1 && fam.VGEMCOM_Scan) {
            fam.VGEMCOM_Scan(c, name, 0, 57600);
            fam.VGEMCOM_Scan(c, name, 0, 19200);
            // Success is read from the pool, not from the two return values.
            if (!comNoFree(c + 1))
                continue; // a VG board answered: its reader owns the port now
        }
        if (DeviceScan_Stopping())
            return -1;
        // An earlier port in this loop may have filled the last place, so the limit is tested for
        // each port.
        if (!DeviceScan_BelowLimit() && g_nIntegratedMachineType != 1)
            return -1;
        if (g_nSupportKvlb == 1 && fam.EMCOM_KvlbScan && fam.EMCOM_KvlbScan(c, name, 0) == 0) {
            DeviceScan_RecordConnection(KEEP_BOARD_TYPE, 0, c, 19200);
            continue;
        }
        int innerId = 0;
        if (g_nScanWireless == 1 && fam.Dongle_IfDongleExist) {
            int port = -1;
            int inner = 0;
            const int r = fam.Dongle_IfDongleExist(&port, &inner);
            Pub_LogMessage(LOG_COM, fn, 6, "IfDongleExist return[%d], comno[%d], innerid[%d]", r, port, inner);
            // Two cases lead through the dongle: it is already known, or probing this port finds
            // one. An inner id of -1 means no active node and rules out both.
            const bool viaDongle = (r == 1 && inner != -1) || (r == 0 && fam.Dongle_CheckIfSupportRF &&
                                                               fam.Dongle_CheckIfSupportRF(c) == 1 && inner != -1);
            if (viaDongle) {
                if (fam.Dongle_SetPortName)
                    fam.Dongle_SetPortName(name);
                // The handshake needs both a COM number and a node id; otherwise just the port
                // name is kept. Either way the port is not tried as a directly attached board.
                if (port >= 0 && inner >= 0) {
                    Pub_LogMessage(LOG_COM, "Dongle_HandShake", 6, "Begin");
                    emThenIr(port, name, 3, 0, 3, 0, inner);
                }
                continue;
            }
            innerId = inner;
        }
        const int r = emThenIr(c, name, 0, 0, 0, 0, innerId);
        if (r == 1)
            DeviceScan_RecordConnection(KEEP_BOARD_TYPE, 0, c, 115200);
        else if (r == 0)
            DeviceScan_RecordConnection(0, 0, c, 57600);
    }
    return 0;
}

int COM12DEV_Scan()
{
    for (int i = 0; i < 4; ++i) {
        // The four ports take pool numbers 202 to 205, that is base 201 plus index plus 1.
        if (!comNoFree(i + 202))
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "/dev/ttyS%d", i);
        if (DeviceScan_Stopping() || !DeviceScan_BelowLimit())
            return -1;
        const int r = emThenIr(i, name, 5, 201, 0, 201, -1);
        // Board type 1 with connection type 5 is the pair that leads DevicePreConnScan back to
        // this /dev/ttyS port.
        if (r == 1)
            DeviceScan_RecordConnection(1, 5, i, 115200);
        else if (r == 0)
            DeviceScan_RecordConnection(0, 5, i, 57600);
    }
    return 0;
}

int SpecialCOMDEV_Scan()
{
    const int p = g_nScanSpecialCom;
    char name[256] = {0};
    if (COM_GetComName(p, name) != 0) {
        Pub_LogMessage(LOG_COM, "SpecialCOMDEV_Scan", 3, "get COM name failed");
        return 1;
    }
    if (std::strlen(name) < 3)
        return 1;
    // Base 205 below plus the port plus 1. A port that is already connected answers 0, while a
    // missing name answers 1.
    if (!comNoFree(p + 206))
        return 0;
    if (DeviceScan_Stopping() || !DeviceScan_BelowLimit())
        return -1;
    const int r = emThenIr(p, name, 0, 205, 0, 205, -1);
    if (r == 1)
        DeviceScan_RecordConnection(1, 0, p, 115200);
    else if (r == 0)
        DeviceScan_RecordConnection(0, 0, p, 57600);
    return 0;
}

int PANELCOMDEV_Scan()
{
    // Refreshes the list first; the loop then walks its own copy and holds no lock while a panel
    // is probed.
    COM_GetAllCom();
    const auto panel = deviceScanFamilies().PanelCOM_Scan;
    for (int number : COM_GetComNumberList()) {
        char name[256] = {0};
        COM_GetComName(number, name);
        if (panel && panel(name) == 0)
            return 0;
    }
    Pub_LogMessage(LOG_COM, "PANELCOMDEV_Scan", 3, "no panel com found");
    return 1;
}

int USBDEV_Scan()
{
    // Only device index 0 is tried, and its pool number is 301.
    if (!comNoFree(301))
        return 0;
    if (DeviceScan_Stopping() || !DeviceScan_BelowLimit())
        return -1;
    const auto usb = deviceScanFamilies().IRUSB_Scan;
    if (!usb) {
        logPassSkipped("USB IR scan");
        return 0;
    }
    // USB has no baud rate, so -1 is recorded in its place.
    if (usb(0) == 0)
        DeviceScan_RecordConnection(0, 1, 0, -1);
    return 0;
}

int COM_GetAllCom()
{
    static const char *fn = "COM_GetAllCom";
    const std::vector<int> numbers = enumerateComPorts(fn, [](const std::string &) { return true; });
    Pub_LogMessage(LOG_COM, fn, 6, "  All COM NO:");
    for (int n : numbers)
        Pub_LogMessage(LOG_COM, fn, 6, "      COM:%d", n);
    // Taken only after the enumeration, which pauses at each port, so readers of the list are not
    // held up meanwhile.
    std::lock_guard<std::mutex> l(g_comLock);
    g_comNumbers = numbers;
    return int(numbers.size());
}

std::vector<int> COM_GetComNumberList()
{
    std::lock_guard<std::mutex> l(g_comLock);
    return g_comNumbers;
}

int COM_GetValidWBCom()
{
    static const char *fn = "COM_GetValidWBCom";
    // Cleared first so that entries past the new count read -1 instead of a port from an earlier
    // pass.
    for (int &e : ComIndexTable)
        e = -1;
    const std::vector<int> numbers = enumerateComPorts(fn, isBoardPortName);
    int count = 0;
    for (int n : numbers) {
        // Ports beyond the table are dropped: ten matching ports leave the first eight.
        if (count >= COM_INDEX_ENTRIES)
            break;
        ComIndexTable[count] = n;
        Pub_LogMessage(LOG_COM, fn, 6, "get com port index[%d][%d]", count, n);
        ++count;
    }
    return count;
}

void Threads_Stop()
{
    if (g_cPool.m_nTotalNum > 0)
        g_cPool.CloseAllConnect();
    Pub_LogMessage(LOG_COM, "Threads_Stop", 3, "close all connect.");
}

void CommDevInit()
{
    // The empty mark is -1 because the name parser accepts 0 as a COM number.
    for (int &e : ComIndexTable)
        e = -1;
    HidDevList_Reset();
}

void DeviceScan_InstallPoolHooks()
{
    PoolHooks &h = poolHooks();
    // The lambdas give the hooks one shape: routines without a result of their own report 0.
    h.deviceScanStart = [] { return DeviceScan_Start(); };
    h.deviceScanStop = [] { return DeviceScan_Stop(); };
    h.threadsStop = [] {
        Threads_Stop();
        return 0;
    };
    h.commDevInit = [] {
        CommDevInit();
        return 0;
    };
}

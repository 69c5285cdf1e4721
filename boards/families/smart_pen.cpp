/*
 * Finds the receiver of a smart pen among the HID devices and turns its reports into actions on
 * the host. A scan thread repeats a pass about every 8000 ms; a pass shakes hands over a
 * short-lived handle, closes it and starts a reader thread that opens the path again. The reader
 * hands its reports to a handler, which answers heartbeats and forwards key numbers to a
 * dispatcher that acts through the family hooks. The scan state and the reader's thread id keep
 * either thread from being started twice. Stopping ends the scan before the reader, because the
 * scan is what starts readers.
 */
#include "boards/families/smart_pen.h"

#include "boards/families/family_hooks.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Start moves this from 0 to 1, stop sets 2, and the scan thread itself puts it back to 0 as it
// exits.
std::atomic<int> g_nSmartPenScanState{0};
VOS_ThreadId g_hSmartPenThread{0};
// Starting at 6 means the first press of key 5 sends 8, the next one 6.
std::atomic<int> g_nSmartPenWritingMode{6};

namespace {

constexpr int kStopPollMs = 50;
// Slept before each handshake read, so five wrong answers cost at least 300 ms.
constexpr int kExchangeWaitMs = 60;
constexpr int kHandshakeTries = 5;
// Slept by the reader before it opens the device, and again when silence makes it give up.
constexpr int kReaderSettleMs = 250;

VOS_ThreadId g_smartPenScanThreadId{0};
// Raised by a stop request: the scan thread's sleeps (between passes and within one) end at once.
std::atomic<bool> g_smartPenScanStopRequested{false};
// Ends the pen's reader thread when the scan stops (quit, burn, hand-over): its reads and sleeps
// end at once, so it never outlives the program's shutdown.
std::atomic<bool> g_smartPenReaderStopRequested{false};
// Only the scan thread is created through this pointer; the reader thread calls VOS_CreateThread
// directly.
SmartPenThreadCreator g_createThread = VOS_CreateThread;

// Virtual keys of the pen's chords (the keys of Pub_GetVirtualKey and two letters).
enum : int {
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_F4 = 0x73,
    VK_F5 = 0x74,
};

// The paint programs looked for, first installed wins.
const char *const kPaintPrograms[] = {"/usr/bin/kolourpaint", "/usr/bin/pinta", "/usr/bin/mtpaint"};
// Guards g_paintCandidates, which the reader thread walks when key 7 is pressed and which can be
// replaced from another thread.
std::mutex g_paintLock;
std::vector<std::string> g_paintCandidates(std::begin(kPaintPrograms), std::end(kPaintPrograms));

// Sends the head bytes followed by zeros up to the full 64-byte report. The result is 0 for
// success and 1 for failure, the reverse of WriteHID's positive count. The copy loop has no bound
// check, so a head must not exceed 64 bytes.
int writeReport(HIDDevice *dev, std::initializer_list<unsigned char> head)
{
    unsigned char buf[SMARTPEN_REPORT_LEN] = {0};
    int i = 0;
    for (unsigned char b : head)
        buf[i++] = b;
    return dev->WriteHID(buf, SMARTPEN_REPORT_LEN) > 0 ? 0 : 1;
}

// Passes all keys of a chord in one hook call, as an array and a count: Ctrl+P arrives as {0x11,
// 'P'} with count 2. Without the hook the press is logged and dropped.
void chord(std::initializer_list<int> keys)
{
    const FamilyHooks &h = familyHooks();
    if (!h.keyChord) {
        Pub_LogMessage(LOG_COM, "HID_ProcessSmartPenKeypress", 3, "no key output");
        return;
    }
    // The array lives only until this function returns, so a hook that needs the keys later has to
    // copy them.
    const std::vector<int> v(keys);
    h.keyChord(v.data(), int(v.size()));
}

// Must be checked before anything that uses the first pool entry, as sendButtonToApp does.
bool boardConnected()
{
    return g_cPool.m_nTotalNum > 0;
}

// Whether a process runs the program (by its executable, not by a window).
bool programRunning(const QString &program)
{
    // Both sides are resolved to canonical paths, so a program reached through a symbolic link
    // still equals the target of its /proc exe link.
    const QString target = QFileInfo(program).canonicalFilePath();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        // Entries of /proc whose names are not numbers, such as "self" or "meminfo", are not
        // process directories and are skipped.
        pid.toInt(&ok);
        if (!ok)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
        // The exe link can be unreadable for processes of other users, which gives an empty path.
        // Without the empty test, such a process would match a target that is itself empty because
        // the program file has gone.
        if (!exe.isEmpty() && exe == target)
            return true;
    }
    return false;
}

// Leaves a running instance alone, so repeated presses of the key do not open a second one.
void startPaint()
{
    constexpr const char *fn = "HID_ProcessSmartPenKeypress";
    const std::string program = SmartPen_PaintProgram();
    if (program.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "no paint program installed");
        return;
    }
    const QString path = QString::fromStdString(program);
    if (programRunning(path)) {
        Pub_LogMessage(LOG_COM, fn, 6, "paint program (%s) already runs", program.c_str());
        return;
    }
    const FamilyHooks &h = familyHooks();
    // A missing hook counts as a failed start and is logged as such.
    const bool started = h.startProgram && h.startProgram(path);
    Pub_LogMessage(LOG_COM, fn, started ? 6 : 3, "start (%s) %s", program.c_str(), started ? "OK" : "failed");
}

// A button to the companion application, or its start with the value.
void sendButtonToApp(int value)
{
    const FamilyHooks &h = familyHooks();
    const bool running = h.appRunning && h.appRunning();
    // The application is launched only when g_nHowToStartApp is 1 and it is not running; otherwise
    // the value is sent as a button. With the setting at 1, no running application and value 8, it
    // is started with 8. A missing appRunning hook counts as not running.
    if (g_nHowToStartApp != 1 || running) {
        if (h.appSendButton)
            h.appSendButton(g_cPool.ConInfo[0].comNo, h.workPenId ? h.workPenId() : 0, 1, 6, value, 1, 0, 0);
    } else if (h.appStartWithValue) {
        h.appStartWithValue(value);
    }
}

// DevCtrlChoose selects the target: 0 builds a panel frame from Pad, 1 builds a module frame from
// AIO, and other values do nothing. A setting without a frame returns before any hook is called,
// and a missing command hook yields -1, which is handled as a failure.
void deviceControl()
{
    constexpr const char *fn = "HID_ProcessSmartPenKeypress";
    const FamilyHooks &h = familyHooks();
    if (g_stSmartPenFunc.DevCtrlChoose == 0) {
        const int pad = g_stSmartPenFunc.Pad;
        unsigned char frame[11];
        if (!SmartPen_PanelFrame(pad, frame))
            return;
        const int r = h.panelCtrlCmd ? h.panelCtrlCmd(frame) : -1;
        if (r == 0)
            Pub_LogMessage(LOG_COM, fn, 3, "   SendCtrlCmdToPanel_Start (%s) success, CurDevCtrlPadCheck:%d",
                           COM_BytesToHex(frame, 11), pad);
        else
            Pub_LogMessage(LOG_COM, fn, 6, "  SendCtrlCmdToPanel_Start (%s) failed, CurDevCtrlPadCheck:%d",
                           COM_BytesToHex(frame, 11), pad);
    } else if (g_stSmartPenFunc.DevCtrlChoose == 1) {
        const int aio = g_stSmartPenFunc.AIO;
        unsigned char frame[7];
        if (!SmartPen_AioFrame(aio, frame))
            return;
        // Values 3 and 4 call a zoom hook in addition to the frame, which still goes to aioCtrlCmd
        // afterwards with zeros in its two variable bytes.
        if (aio == 3 && h.dspZoomIn)
            h.dspZoomIn();
        else if (aio == 4 && h.dspZoomOut)
            h.dspZoomOut();
        const int r = h.aioCtrlCmd ? h.aioCtrlCmd(frame, 7) : -1;
        if (r == 0)
            Pub_LogMessage(LOG_COM, fn, 3, "   SendCtrlCmdToNFC_Start (%s) success, CurDevCtrlAIOCheck:%d",
                           COM_BytesToHex(frame, 7), aio);
        else
            Pub_LogMessage(LOG_COM, fn, 6, "  SendCtrlCmdToNFC_Start (%s) failed, CurDevCtrlAIOCheck:%d",
                           COM_BytesToHex(frame, 7), aio);
    }
}

} // namespace

// Only the tenth byte depends on pad: pad 2 puts 0x57 between 0x01 and 0xCF. The range check
// protects the table index, and on false the caller's buffer is left untouched.
bool SmartPen_PanelFrame(int pad, unsigned char frame[11])
{
    static const unsigned char codes[5] = {0x35, 0x15, 0x57, 0x07, 0x02};
    if (pad < 0 || pad > 4)
        return false;
    const unsigned char f[11] = {0x7F, 0x08, 0x99, 0xA2, 0xB3, 0xC4, 0x02, 0xFF, 0x01, codes[pad], 0xCF};
    std::memcpy(frame, f, sizeof f);
    return true;
}

// Only the fifth and sixth bytes depend on aio: aio 1 gives 7E 05 00 7A A1 04 CE. As with the
// panel frame, a value outside 0 to 4 leaves the buffer unwritten.
bool SmartPen_AioFrame(int aio, unsigned char frame[7])
{
    static const unsigned char codes[5][2] = {{0xA1, 0x05}, {0xA1, 0x04}, {0xA2, 0x00}, {0x00, 0x00}, {0x00, 0x00}};
    if (aio < 0 || aio > 4)
        return false;
    const unsigned char f[7] = {0x7E, 0x05, 0x00, 0x7A, codes[aio][0], codes[aio][1], 0xCE};
    std::memcpy(frame, f, sizeof f);
    return true;
}

// Checks the disk on every call, so a program installed or removed meanwhile is noticed. The path
// is returned by value because the list may be replaced once the lock is released.
std::string SmartPen_PaintProgram()
{
    std::lock_guard<std::mutex> l(g_paintLock);
    for (const std::string &p : g_paintCandidates) {
        const QFileInfo fi(QString::fromStdString(p));
        // Relative paths are skipped even if they exist, so the result does not depend on the
        // working directory.
        if (fi.isAbsolute() && fi.isFile() && fi.isExecutable())
            return p;
    }
    return std::string();
}

// The pointer is neither atomic nor locked, so set it while no other thread can be starting the
// scan.
void SmartPen_SetThreadCreator(SmartPenThreadCreator creator)
{
    g_createThread = creator ? creator : VOS_CreateThread;
}

void SmartPen_SetPaintCandidates(const char *const *paths, int count)
{
    std::lock_guard<std::mutex> l(g_paintLock);
    // count is ignored for a null list. Otherwise the strings are copied, so the caller's array
    // need not outlive the call, and a count of 0 leaves no candidate at all.
    if (!paths)
        g_paintCandidates.assign(std::begin(kPaintPrograms), std::end(kPaintPrograms));
    else
        g_paintCandidates.assign(paths, paths + count);
}

// ---- Scan thread --------------------------------------------------------------------------------

int SmartPenDeviceScan_Start()
{
    constexpr const char *fn = "SmartPenDeviceScan_Start";
    Pub_LogMessage(LOG_COM, fn, 6, "Begin.");
    int idle = 0;
    // The exchange lets just one of several simultaneous callers go on. It also refuses a start
    // while a stop is pending, since the state is then 2 and not 0.
    if (!g_nSmartPenScanState.compare_exchange_strong(idle, 1))
        return 0;
    // A previous stop leaves this flag raised. It has to be lowered before the thread exists, or
    // the sleeps of the new scan would end at once.
    g_smartPenScanStopRequested = false;
    if (g_createThread(&g_smartPenScanThreadId, SmartPenDeviceScan, nullptr) != 0) {
        // A later start must be able to try again.
        g_nSmartPenScanState = 0;
        Pub_LogMessage(LOG_COM, fn, 3, "Create SmartPenDeviceScan Thread Error");
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Create SmartPenDeviceScan Thread OK");
    return 1;
}

int SmartPenDeviceScan_Stop()
{
    constexpr const char *fn = "SmartPenDeviceScan_Stop";
    if (g_nSmartPenScanState.load() != 0) {
        // The state changes before the flag is raised and the sleepers are woken, because the
        // woken thread decides by the state. In the other order it could wake, still read 1 and
        // run its wait loop without really sleeping.
        g_nSmartPenScanState = 2;
        g_smartPenScanStopRequested = true;
        slate::wakeSleepers();
        Pub_LogMessage(LOG_COM, fn, 6, "SmartPenDeviceScan_Stoping .....");
        // This wait and the one for the reader each have their own 8000 ms limit, so the limits
        // add up if both threads are slow to end.
        slate::waitUntil([] { return g_nSmartPenScanState.load() == 0; }, SMARTPEN_SCAN_PERIOD_MS, kStopPollMs);
        Pub_LogMessage(LOG_COM, fn, 6, "SmartPenDeviceScan_Stoped!!!");
    }
    // The scan has ended, so no new reader starts; the running one ends at its next read or sleep.
    if (g_hSmartPenThread.load() != 0) {
        g_smartPenReaderStopRequested = true;
        slate::wakeSleepers();
        slate::waitUntil([] { return g_hSmartPenThread.load() == 0; }, SMARTPEN_SCAN_PERIOD_MS, kStopPollMs);
        // Lowered again after the wait, since a raised flag would make the next reader leave its
        // loop before the first read.
        g_smartPenReaderStopRequested = false;
    }
    return 0;
}

// Runs one pass straight away, then one per period until the state becomes 2. The result of a pass
// is ignored, so a failed open or handshake is simply tried again in the next pass.
unsigned SmartPenDeviceScan(void *)
{
    constexpr const char *fn = "SmartPenDeviceScan";
    Pub_LogMessage(LOG_COM, fn, 6, "SmartPenDeviceScan Thread Begin");
    // The sleep between passes (and every wait of a pass) ends at once on a stop request.
    slate::setThreadStopFlag(&g_smartPenScanStopRequested);
    while (g_nSmartPenScanState.load() != 2) {
        HID_SmartPen_Scan();
        if (g_nSmartPenScanState.load() == 2)
            break;
        // A sleep may return early, so the remaining time is computed again each round: a wake
        // after 3000 ms leaves 5000 ms to sleep. This keeps unrelated wake-ups from triggering a
        // pass too soon.
        const int64_t start = slate::nowMs();
        while (g_nSmartPenScanState.load() != 2) {
            const int64_t left = SMARTPEN_SCAN_PERIOD_MS - slate::elapsedMs(start);
            if (left <= 0)
                break;
            slate::sleepMs(int(left));
        }
        Pub_LogMessage(LOG_COM, fn, 6, "SmartPenDeviceScan Again");
    }
    slate::setThreadStopFlag(nullptr);
    // Set after the loop has ended, because a 0 releases the waiting stop call and allows a new
    // start.
    g_nSmartPenScanState = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "SmartPenDeviceScan Exit");
    return 0;
}

// Records the receiver's path in SmartPenDevList. The whole list is searched for the path first,
// whatever state its slots are in, so a free slot near the front cannot lead to a second entry.
// With no free slot the path is not recorded.
void HID_ScanSmartPenToList()
{
    constexpr const char *fn = "HID_ScanSmartPenToList";
    if (g_nIsSmartPenIn.load() != 1)
        return;
    const std::string path = HID_GetSmartPenPath();
    for (int i = 0; i < HID_LIST_SIZE; ++i)
        if (HidDevList_Path(SmartPenDevList, i) == path) {
            Pub_LogMessage(LOG_COM, fn, 7, "smart pen already exist");
            return;
        }
    for (int i = 0; i < HID_LIST_SIZE; ++i) {
        const int state = SmartPenDevList[i].state.load();
        if (state == HIDLIST_UNUSED || state == HIDLIST_CLOSED) {
            HidDevList_Set(SmartPenDevList, i, HIDLIST_LISTED, path.c_str());
            Pub_LogMessage(LOG_COM, fn, 6, "smart pen list[%d] is [%s]", i, path.c_str());
            return;
        }
    }
}

int HID_SmartPen_Scan()
{
    constexpr const char *fn = "HID_SmartPen_Scan";
    Pub_LogMessage(LOG_COM, fn, 6, "Smart pen scan");
    HID_FindAllDevice();
    HID_ScanSmartPenToList();
    const std::string path = HID_GetSmartPenPath();
    // This also rejects an empty path, which cannot contain the fragment.
    if (path.find(SMARTPEN_FRAGMENT) == std::string::npos) {
        Pub_LogMessage(LOG_COM, fn, 6, "Smart pen dev name(%s) invalid", path.c_str());
        return -1;
    }
    // Checked before opening, so the handshake never reads from a device whose reports a running
    // reader is consuming. Discovery and the list update above still happen in such a pass.
    if (g_hSmartPenThread.load() != 0)
        return 0;
    HIDDevice dev;
    // A positive result means the device is open, and it is passed on to the handshake as the read
    // length.
    const int len = dev.OpenHID(path.c_str(), 0);
    if (len <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    dev.CreateThread();
    Pub_LogMessage(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), len);
    if (HID_SmartPenHandShake(&dev, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "   hid smartpen handshake failed.");
        return 1;
    }
    // The handle served only the handshake. It is closed before the reader starts, because the
    // reader opens the path for itself.
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "  hid smartnpen handshake ok");
    // The id stored here makes later passes return early until the reader removes it on exit.
    if (VOS_CreateThread(&g_hSmartPenThread, SmartPenHID_ThreadFn, nullptr) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   create SmartPenHID_Thread failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  create SmartPenHID_Thread success");
    return 0;
}

// Writes the request once and then reads up to five times. A report that is not the answer uses up
// one try, while a read without data fails the handshake at once.
int HID_SmartPenHandShake(HIDDevice *dev, int length)
{
    constexpr const char *fn = "HID_SmartPenHandShake";
    if (!dev)
        return 1;
    if (writeReport(dev, {0x08, 0xAA, 0xC1, 0x11}) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    // At least 3 bytes are needed to recognise the answer, and the buffer holds 64: a length of 1
    // becomes 3, and 65 becomes 64.
    const int want = std::clamp(length, 3, SMARTPEN_REPORT_LEN);
    for (int attempt = 0; attempt < kHandshakeTries; ++attempt) {
        slate::sleepMs(kExchangeWaitMs);
        unsigned char ans[SMARTPEN_REPORT_LEN] = {0};
        const int n = dev->ReadHID(ans, want);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "[HID_SmartPenHandShake]read failed.");
            return 1;
        }
        // Limits the dump to the buffer should the returned count be larger.
        const int shown = std::min(n, SMARTPEN_REPORT_LEN);
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(ans, shown));
        if (n >= 3 && ans[0] == 0x07 && ans[1] == 0xAA && ans[2] == 0xC1) {
            Pub_LogMessage(LOG_COM, fn, 6, "OK");
            return 0;
        }
        Pub_LogMessage(LOG_COM, fn, 3, "read data wrong.");
    }
    return 1;
}

// Success means only that the write went through; no answer is awaited.
int HID_SmartPen_SwitchWorkMode(HIDDevice *dev)
{
    constexpr const char *fn = "HID_SmartPen_SwitchWorkMode";
    if (!dev || writeReport(dev, {0x08, 0xAA, 0xC5, 0x22}) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OK");
    return 0;
}

int HID_SmartPen_ReplyHeartbeat(HIDDevice *dev)
{
    return dev ? writeReport(dev, {0x08, 0xAA, 0xFF, 0xD1}) : 1;
}

// Acts on reports that begin with 07 AA and have at least 4 bytes, since report[3] is read. Other
// reports with data are ignored but still return true, so they count as a sign of life, and so
// does a heartbeat whose reply could not be written.
bool SmartPen_HandleReport(HIDDevice *dev, const unsigned char *report, int len)
{
    constexpr const char *fn = "SmartPenHID_ThreadFn";
    if (!report || len < 2 || (report[0] == 0 && report[1] == 0))
        return false;
    if (len >= 4 && report[0] == 0x07 && report[1] == 0xAA) {
        if (report[2] == 0xFF && report[3] == 0xD2) {
            if (HID_SmartPen_ReplyHeartbeat(dev) != 0)
                Pub_LogMessage(LOG_COM, fn, 3, "   smart pen send reply heartbeat failed");
        } else if (report[2] == 0x55) {
            HID_ProcessSmartPenKeypress(report[3]);
        }
        Pub_LogMessage(LOG_COM, fn, 7, "end one process data circle.");
    }
    return true;
}

// Owns its device handle from open to close. Every way out lowers the thread's stop flag pointer
// and removes the thread id; an id left behind would keep the scan from starting another reader
// and make a stop wait its full time.
unsigned SmartPenHID_ThreadFn(void *)
{
    constexpr const char *fn = "SmartPenHID_ThreadFn";
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    // Registered before the first sleep, so a stop request can cut even the settling pause short.
    slate::setThreadStopFlag(&g_smartPenReaderStopRequested);
    slate::sleepMs(kReaderSettleMs);
    const std::string path = HID_GetSmartPenPath();
    HIDDevice dev;
    if (path.empty() || dev.OpenHID(path.c_str(), 0) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "   Open hid(%s) failed.", path.c_str());
        slate::setThreadStopFlag(nullptr);
        VOS_RemoveThread(&g_hSmartPenThread);
        return 1;
    }
    dev.CreateThread();
    Pub_LogMessage(LOG_COM, fn, 6, "  Open hid(%s) OK.", path.c_str());
    int endLevel = 6;
    if (HID_SmartPen_SwitchWorkMode(&dev) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, " HID_SmartPen_SwitchWorkMode failed.");
        endLevel = 3;
    } else {
        // The silence is measured from here at first, so a receiver that accepts the mode switch
        // but then sends nothing is given up after 6000 ms.
        int64_t lastData = slate::nowMs();
        unsigned char report[SMARTPEN_REPORT_LEN];
        while (!g_smartPenReaderStopRequested.load()) {
            // Cleared before each read, so a short report is not followed by bytes of the previous
            // one.
            std::memset(report, 0, sizeof report);
            const int n = dev.ReadHID(report, SMARTPEN_REPORT_LEN);
            if (n <= 0) {
                // A read without data is normal between reports, so only 6000 ms without a useful
                // one ends the reader. A later scan pass can then find the receiver again and
                // start a new reader.
                if (slate::elapsedMs(lastData) >= SMARTPEN_SILENCE_MS) {
                    Pub_LogMessage(LOG_COM, fn, 3, "End, long time no data!!");
                    slate::sleepMs(kReaderSettleMs);
                    break;
                }
                slate::sleepMs(1);
                continue;
            }
            const int len = std::min(n, SMARTPEN_REPORT_LEN);
            Pub_LogMessage(LOG_COM, fn, 7, "get data[%d]:(%s)", len, COM_BytesToHex(report, len));
            if (!SmartPen_HandleReport(&dev, report, len)) {
                slate::sleepMs(1);
                continue;
            }
            // Reached only for reports that carry data; empty ones took the continue above and
            // leave the silence running.
            lastData = slate::nowMs();
        }
    }
    // The device is closed before the id is removed, since a scan pass that sees no reader may
    // open the same path immediately.
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, endLevel, "End");
    slate::setThreadStopFlag(nullptr);
    VOS_RemoveThread(&g_hSmartPenThread);
    return 0;
}

// ---- Keys ---------------------------------------------------------------------------------------

void HID_ProcessSmartPenKeypress(int keyNo)
{
    constexpr const char *fn = "HID_ProcessSmartPenKeypress";
    const SMARTPENFUNC &f = g_stSmartPenFunc;
    Pub_LogMessage(LOG_COM, fn, 6,
                   "keyNo:%d, curPenFunction:%d, curSystemFunctionCheck:%d, curPPTFunctionCheck:%d, "
                   "curWriteSoftFunctionCheck:%d",
                   keyNo, f.PenFuction, f.SystemFuction, f.PPTFuction, f.WriteSoft);
    const FamilyHooks &h = familyHooks();
    // Keys 1, 3 and 5 have fixed actions and return from here. Only key 7 goes on to the
    // configurable part below, and other numbers are ignored.
    switch (keyNo) {
    case 1:
        chord({VK_PRIOR});
        return;
    case 3:
        chord({VK_NEXT});
        return;
    case 5: {
        if (!boardConnected()) {
            Pub_LogMessage(LOG_COM, fn, 6, "  No board connected now");
            return;
        }
        // The toggle follows the board check, so a press without a board leaves the mode as it
        // was. The new mode is stored before it is sent and is kept even if the application does
        // not receive it.
        const int mode = g_nSmartPenWritingMode.load() == 6 ? 8 : 6;
        g_nSmartPenWritingMode = mode;
        Pub_LogMessage(LOG_COM, fn, 6, " Pen:3, short click, howToStartApp:%d, IsAppRunning:%d", g_nHowToStartApp,
                       h.appRunning && h.appRunning() ? 1 : 0);
        Pub_LogMessage(LOG_COM, fn, 6, "  Send Button to App, CurWritingMode:%d", mode);
        sendButtonToApp(mode);
        return;
    }
    case 7:
        break;
    default:
        return;
    }
    // PenFuction picks the group for key 7, and each group reads its own setting: PenFuction 1
    // with PPTFuction 3 sends Ctrl+P, whatever SystemFuction holds. Values without a case do
    // nothing.
    switch (f.PenFuction) {
    case 0:
        switch (f.SystemFuction) {
        case 0:
            startPaint();
            break;
        case 1:
            chord({VK_MENU, VK_F4});
            break;
        case 2:
            chord({VK_F5});
            break;
        case 3:
            chord({VK_ESCAPE});
            break;
        default:
            break;
        }
        break;
    case 1:
        switch (f.PPTFuction) {
        case 0:
            chord({VK_F5});
            break;
        case 1:
            // A letter's virtual key is its uppercase character code, so no Shift is implied.
            chord({'W'});
            break;
        case 2:
            chord({'B'});
            break;
        case 3:
            chord({VK_CONTROL, 'P'});
            break;
        default:
            break;
        }
        break;
    case 2:
        if (!boardConnected()) {
            Pub_LogMessage(LOG_COM, fn, 6, "  No board connected now");
            return;
        }
        Pub_LogMessage(LOG_COM, fn, 6, " Pen:4, short click, howToStartApp:%d, IsAppRunning:%d", g_nHowToStartApp,
                       h.appRunning && h.appRunning() ? 1 : 0);
        Pub_LogMessage(LOG_COM, fn, 6, "  Send Button to App, %d", f.WriteSoft);
        // Sends the configured value as it is; the mode that key 5 toggles is neither read nor
        // changed.
        sendButtonToApp(f.WriteSoft);
        break;
    case 3:
        if (!boardConnected()) {
            Pub_LogMessage(LOG_COM, fn, 6, "  Device control, No board connected now");
            return;
        }
        deviceControl();
        break;
    default:
        break;
    }
}

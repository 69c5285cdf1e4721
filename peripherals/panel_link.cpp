/*
 * Looks for a panel by sending a fixed handshake on a serial port, then serves it in two separate
 * ways. The scan uses a port object of its own, closes it, fills the shared record and publishes
 * it by setting the atomic state to 1. From then on a command sender reopens the recorded port for
 * each frame, under one lock. The heartbeat thread only sends datagrams and never touches the
 * serial port. Its stop object must be begun before the thread is created and is closed by the
 * thread itself.
 */
#include "peripherals/panel_link.h"

#include "boards/transport/com_device.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "peripherals/device_heartbeat.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/serial_wait.h"
#include "peripherals/worker_stop.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

PANELINFO g_stPanelInfo;
VOS_ThreadId g_PanelThreadId;

namespace {

constexpr int kBaud = 19200;
constexpr int kAnswerDelayMs = 60;
constexpr int kAnswerWaitMs = 1000;
constexpr unsigned char kHandshake[PANEL_FRAME_LEN] = {0x7F, 0x08, 0x99, 0xA2, 0xB3, 0xC4,
                                                       0x02, 0xFF, 0x01, 0x31, 0xCF};

// Open only inside SendCtrlCmdToPanel_Start; the scan uses a local device and so needs no command
// lock.
COMDevice g_cPanelCom;
std::mutex g_panelCmdLock; // one command at a time: they share g_cPanelCom and the port
slate::peripherals::WorkerStop g_panelStop; // the heartbeat thread's

} // namespace

// Byte 10 is left out of the test because it carries the panel type, which differs between panels.
// Bytes past the twelfth are ignored.
bool PanelCOM_IsHandshakeAnswer(const unsigned char *a, int length)
{
    return a && length >= PANEL_ANSWER_LEN && a[0] == 0x7F && a[9] == 0x31 && a[11] == 0xCF;
}

// Makes a single attempt, unlike PanelCOM_Control. The type may be null and is written only on
// success.
int PanelCOM_HandShake(COMDevice *dev, int *type)
{
    constexpr const char *fn = "PanelCOM_HandShake";
    if (!dev) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid paramters");
        return -1;
    }
    if (!dev->WriteCom(kHandshake, PANEL_FRAME_LEN)) {
        Pub_LogMessage(LOG_COM, fn, 3, "write (%s) failed", COM_BytesToHex(kHandshake, PANEL_FRAME_LEN));
        return 1;
    }
    slate::sleepMs(kAnswerDelayMs);
    unsigned char answer[PANEL_ANSWER_LEN] = {};
    // A partial answer counts as no answer, so the test below always sees 12 received bytes.
    if (Peripheral_WaitBytes(*dev, answer, PANEL_ANSWER_LEN, kAnswerWaitMs, false) != PANEL_ANSWER_LEN) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    if (!PanelCOM_IsHandshakeAnswer(answer, PANEL_ANSWER_LEN))
        return 1;
    if (type)
        *type = answer[10];
    return 0;
}

// Returning 0 means only that 12 bytes arrived: their content is left to the caller, whose buffer
// must hold all 12. A missing answer is retried, a failed write is not.
int PanelCOM_Control(COMDevice *dev, const unsigned char *frame, int length, unsigned char *answer)
{
    constexpr const char *fn = "PanelCOM_Control";
    if (!dev || !frame || !answer || length < 0)
        return -1;
    // With no answer at all, two attempts can take about 2 x (60 + 1000) = 2120 ms, which is why
    // the stop is checked before each one.
    constexpr int kAttempts = 2;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // A stop of the calling thread (a control service at program end) ends the exchange.
        if (slate::sleepInterrupted()) {
            Pub_LogMessage(LOG_COM, fn, 6, "stop requested, exchange given up");
            return 1;
        }
        if (!dev->WriteCom(frame, length)) {
            Pub_LogMessage(LOG_COM, fn, 3, "write failed");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "write (%s) OK", COM_BytesToHex(frame, length));
        slate::sleepMs(kAnswerDelayMs);
        if (Peripheral_WaitBytes(*dev, answer, PANEL_ANSWER_LEN, kAnswerWaitMs, false) == PANEL_ANSWER_LEN)
            return 0;
        Pub_LogMessage(LOG_COM, fn, 3, "read data failed");
        if (attempt == kAttempts)
            Pub_LogMessage(LOG_COM, fn, 3, "tried %d, failed", attempt);
    }
    return 1;
}

int PanelCOM_Scan(const char *portPath)
{
    constexpr const char *fn = "PanelCOM_Scan";
    if (!portPath) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid input parameters");
        return -1;
    }
    // A panel is found once per run: the scan stops at the one it knows.
    if (g_stPanelInfo.state.load() == 1)
        return 0;
    COMDevice dev;
    if (dev.OpenCom(portPath, kBaud, 8, '1', 'N') < 1) {
        // Saved at once, because the log call and CloseCom may change errno.
        const int e = errno;
        Pub_LogMessage(LOG_COM, fn, 3, "Open COM %s failled (%d)(%s)!", portPath, e, std::strerror(e));
        dev.CloseCom();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 5, "Open COM (%s) OK, baud=%d", portPath, kBaud);
    int type = 0;
    if (PanelCOM_HandShake(&dev, &type) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "handshake failed.");
        dev.CloseCom();
        return 1;
    }
    // Closed before the state is published, since a command sender opens the same port by its
    // path.
    dev.CloseCom();
    Pub_LogMessage(LOG_COM, fn, 5, "handshake OK");

    std::memset(g_stPanelInfo.path, 0, sizeof g_stPanelInfo.path);
    std::snprintf(g_stPanelInfo.path, sizeof g_stPanelInfo.path, "%s", portPath);
    g_stPanelInfo.baud = kBaud;
    std::memset(g_stPanelInfo.model, 0, sizeof g_stPanelInfo.model);
    // The text has 11 characters and the field 12 bytes, so the zeroed last byte ends the string.
    std::memcpy(g_stPanelInfo.model, "panel-472.8", 11);
    // The record is complete before its state says so: command senders read it after the state.
    g_stPanelInfo.state.store(1);

    StartServiceThread();
    StartCentralCtrlSocketServiceThread();
    Pub_LogMessage(LOG_COM, fn, 6, "create panel socket thread");
    if (!g_panelStop.begin()) {
        Pub_LogMessage(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    if (VOS_CreateThread(&g_PanelThreadId, PANELCOM_ProcThread, &g_stPanelInfo) != 0) {
        // No thread will run the Scope that ends this run, so it is ended here.
        g_panelStop.end();
        Pub_LogMessage(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "create panel thread %d", 0);
    return 0;
}

// Only the first two bytes are checked; the caller must supply 11 readable bytes and room for 12
// in the answer.
int SendCtrlCmdToPanel_Start(const unsigned char *frame, unsigned char *answer)
{
    constexpr const char *fn = "SendCtrlCmdToPanel_Start";
    if (!frame || !answer || frame[0] != 0x7F || frame[1] != 0x08) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid cmd(%x %x", frame ? frame[0] : 0, frame ? frame[1] : 0);
        return -1;
    }
    // Held from open to close, so commands cannot mix on the port and PanelCOM_Reset cannot clear
    // the path in mid-exchange.
    std::lock_guard<std::mutex> l(g_panelCmdLock);
    const bool known = g_stPanelInfo.state.load() == 1;
    const char *path = known ? g_stPanelInfo.path : "";
    if (!known || g_cPanelCom.OpenCom(path, g_stPanelInfo.baud, 8, '1', 'N') < 1) {
        // With no known panel no open was tried and errno would be stale, so ENODEV is logged
        // instead.
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed(%d)", path, known ? errno : ENODEV);
        g_cPanelCom.CloseCom();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OpenCom(%s) OK.", path);
    const int r = PanelCOM_Control(&g_cPanelCom, frame, PANEL_FRAME_LEN, answer);
    g_cPanelCom.CloseCom();
    Pub_LogMessage(LOG_COM, fn, r == 0 ? 6 : 3, "nfc control return %d", r);
    return r;
}

unsigned PANELCOM_ProcThread(void *arg)
{
    constexpr const char *fn = "PANELCOM_ProcThread";
    auto *record = static_cast<PANELINFO *>(arg);
    // Declared first so that it is destroyed last: on both returns the thread id is removed before
    // the run ends.
    const slate::peripherals::WorkerStop::Scope run(g_panelStop);
    if (!record) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid parameters");
        VOS_RemoveThread(&g_PanelThreadId);
        return 0;
    }
    unsigned char datagram[DEVICE_HEARTBEAT_LEN];
    // The panel's own copy: its state is 1, so the flag is 0.
    DeviceHeartbeat_Build(datagram, 0, "panel-ops");
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    // Starting from now puts the first heartbeat one full period after the thread begins.
    int64_t last = slate::nowMs();
    while (!g_panelStop.requested()) {
        const int64_t waited = slate::elapsedMs(last);
        if (waited < DEVICE_HEARTBEAT_PERIOD_MS) {
            // Nothing else to do until the next heartbeat is due.
            slate::sleepMs(int(DEVICE_HEARTBEAT_PERIOD_MS - waited));
            continue;
        }
        HeartbeatSocket socket;
        int error = 0;
        // A failed open yields -1 with its errno, so it shares the error log with a failed send.
        const int sent = socket.Open() ? socket.Send(datagram, &error) : (error = errno, -1);
        if (sent > 0)
            Pub_LogMessage(LOG_COM, fn, 7, "send com heartbeat");
        else if (sent < 0)
            Pub_LogMessage(LOG_COM, fn, 3, "sendto  Failed::(%d, %s)", error, std::strerror(error));
        socket.Close();
        // Set after failures too, so a failed heartbeat is not retried before the next period.
        last = slate::nowMs();
    }
    VOS_RemoveThread(&g_PanelThreadId);
    return 0;
}

void PanelCOM_RequestStop()
{
    g_panelStop.request();
}

int PanelCOM_StopThread(int waitMs)
{
    // The stop ends the thread's sleep at once; its end is waited for in real time, whatever clock
    // runs.
    return g_panelStop.stop(waitMs, "PanelCOM_StopThread", "PANELCOM_ProcThread");
}

// The thread is stopped before the lock is taken; the lock then waits for a command in progress.
// PanelCOM_Scan does not take this lock, so the two must not run together.
void PanelCOM_Reset()
{
    PanelCOM_StopThread();
    std::lock_guard<std::mutex> l(g_panelCmdLock);
    g_stPanelInfo.state.store(0);
    std::memset(g_stPanelInfo.path, 0, sizeof g_stPanelInfo.path);
    g_stPanelInfo.baud = 0;
    std::memset(g_stPanelInfo.model, 0, sizeof g_stPanelInfo.model);
}

// The packet-loss test of the wireless set-up: the dongle sends a numbered series of frames and
// the test counts those that arrive. Four integers, each written by one side: the requested
// count and the stop request by the dialog, the received count and the progress by the thread.

#include "boards/families/dongle_frames.h"
#include "boards/families/vek_wireless.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/vos_thread.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kBaud = 115200;
constexpr int kFrameLen = 15;
constexpr int kReadWindowMs = 100;

std::atomic<int> g_nPkgNeed{0};
std::atomic<int> g_nPkgReal{0};
std::atomic<int> g_nPkgProgress{0};
std::atomic<int> g_nPkgStop{0};
std::atomic<int> g_nPkgThreads{0};
VOS_ThreadId g_pkgThreadId{0};

std::mutex g_nameLock;
char g_szDonglePortName[256] = {0};

} // namespace

void Dongle_SetPortName(const char *portName)
{
    std::lock_guard<std::mutex> l(g_nameLock);
    std::snprintf(g_szDonglePortName, sizeof g_szDonglePortName, "%s", portName ? portName : "");
}

int DongleDataPkgTest_Start(int count)
{
    constexpr const char *fn = "DongleDataPkgTest_Start";
    // The frame carries the count in one byte: a larger count could never be confirmed.
    if (count <= 0 || count > 255) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid count (%d)", count);
        return 1;
    }
    // One test on the dongle's port at a time: while an earlier test's thread has not let go of
    // the port (a stopped one ends within its read window) a new test is refused, and the earlier
    // thread's stop request stays raised.
    int idle = 0;
    if (!g_nPkgThreads.compare_exchange_strong(idle, 1)) {
        Pub_LogMessage(LOG_COM, fn, 3, "the last test's thread still runs");
        return 1;
    }
    g_nPkgStop = 0;
    g_nPkgNeed = count;
    Pub_LogMessage(LOG_COM, fn, 6, "start (%d) packages test", count);
    if (VOS_CreateThread(&g_pkgThreadId, DongleDataPkgTst_ThreadFn, nullptr) != 0) {
        g_nPkgThreads.fetch_sub(1);
        Pub_LogMessage(LOG_COM, fn, 3, "data package test thread create failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "data package test thread create OK.");
    Pub_LogMessage(LOG_COM, fn, 6, "start success");
    return 0;
}

int DongleDataPkgTest_Status(int *received, int *progress)
{
    const int real = g_nPkgReal.load(), done = g_nPkgProgress.load();
    if (received)
        *received = real;
    if (progress)
        *progress = done;
    Pub_LogMessage(LOG_COM, "DongleDataPkgTest_Status", 7, "real num[%d], need num[%d]", real, g_nPkgNeed.load());
    return 0;
}

void DongleDataPkgTest_Stop()
{
    g_nPkgStop = 1;
    Pub_LogMessage(LOG_COM, "DongleDataPkgTest_Stop", 6, "stopped");
}

int DongleDataPkgTest_Running()
{
    return g_nPkgThreads.load();
}

unsigned DongleDataPkgTst_ThreadFn(void *)
{
    constexpr const char *fn = "DongleDataPkgTst_ThreadFn";
    char name[256];
    {
        std::lock_guard<std::mutex> l(g_nameLock);
        std::snprintf(name, sizeof name, "%s", g_szDonglePortName);
    }
    const int need = g_nPkgNeed.load();
    COMDevice com;
    if (com.OpenCom(name, kBaud, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) with 115200 failed", name);
        g_nPkgThreads.fetch_sub(1);
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s), baud=115200 OK", name);
    g_nPkgReal = 0;
    g_nPkgProgress = 0;
    int last = -1;
    unsigned char cmd[8];
    const int n = Dongle_BuildPkgTest(need, cmd);
    if (!com.WriteCom(cmd, n)) {
        Pub_LogMessage(LOG_COM, fn, 3, "send cmd(%s) failed", COM_BytesToHex(cmd, n));
        com.CloseCom();
        g_nPkgThreads.fetch_sub(1);
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "send cmd(%s) OK", COM_BytesToHex(cmd, n));
    unsigned char f[kFrameLen];
    while (g_nPkgProgress.load() < need) {
        if (g_nPkgStop.load()) {
            g_nPkgProgress = need;
            break;
        }
        // One frame: its start byte, then the rest.
        if (com.GetIRData(f, 1, kReadWindowMs) != 1 || f[0] != DONGLE_START)
            continue;
        if (com.GetIRData(f + 1, kFrameLen - 1, kReadWindowMs) != kFrameLen - 1)
            continue;
        const int seq = Dongle_PkgTestFrame(f, kFrameLen, need);
        if (seq >= 0) {
            if (seq != last) {
                g_nPkgReal.fetch_add(1);
                last = seq;
            }
            g_nPkgProgress = seq + 1;
        }
        slate::sleepMs(1);
    }
    com.CloseCom();
    g_nPkgThreads.fetch_sub(1);
    return 0;
}

#include "boards/families/multiir_linetest.h"

#include "boards/families/multiir_leveltest.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "core/vos_thread.h"
#include "platform/clock.h"

#include <cstring>
#include <mutex>
#include <string>

std::atomic<int> g_nIrMultLineTestStop{1};

namespace {

// The device path of the board under the draw-line test: written by the start before the reader
// starts, read by the reader.
char g_szIrMultLinePath[256] = {0};
VOS_ThreadId g_lineThreadId{0};
std::atomic<int> g_lineReaders{0};

std::mutex g_receiverLock;
MultiIRLineReceiver g_receiver;

void deliver(const unsigned char *report, int len)
{
    std::lock_guard<std::mutex> l(g_receiverLock);
    if (g_receiver.report)
        g_receiver.report(report, len);
}

void deliverLost()
{
    std::lock_guard<std::mutex> l(g_receiverLock);
    if (g_receiver.lost)
        g_receiver.lost();
}

// Counted from before its thread starts until it returns.
unsigned lineReader(void *arg)
{
    const unsigned r = IRMULTDevLineTst_ThreadFn(arg);
    --g_lineReaders;
    return r;
}

} // namespace

void IRMULTDevLineTest_SetReceiver(MultiIRLineReceiver receiver)
{
    std::lock_guard<std::mutex> l(g_receiverLock);
    g_receiver = std::move(receiver);
}

int IRMULTDevLineTest_Start()
{
    static const char *fn = "IRMULTDevLineTest_Start";
    if (!MultiIR_TakeFirstDevice(fn, g_szIrMultLinePath, sizeof g_szIrMultLinePath))
        return 1;
    HIDDevice dev;
    if (dev.OpenHID(g_szIrMultLinePath, 1) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed", g_szIrMultLinePath);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK", g_szIrMultLinePath);
    dev.CloseHID();
    slate::sleepMs(800);
    // One reader on the frame at a time: a level test that was just stopped has ended by now,
    // one that still runs (or an earlier draw-line reader) keeps the frame.
    if (IRMULTDeviceTest_ReaderRunning() || IRMULTDevLineTest_ReaderRunning()) {
        Pub_LogMessage(LOG_COM, fn, 3, "another test still reads the frame, start refused");
        return 1;
    }
    g_nIrMultLineTestStop = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "line test begin to start");
    ++g_lineReaders;
    if (VOS_CreateThread(&g_lineThreadId, lineReader, nullptr) != 0) {
        --g_lineReaders;
        Pub_LogMessage(LOG_COM, fn, 3, "ir-mult device line test thread create failed.");
        g_nIrMultLineTestStop = 1;
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "ir-mult device line test thread create OK.");
    slate::sleepMs(250);
    Pub_LogMessage(LOG_COM, fn, 6, "start success");
    return 0;
}

int IRMULTDevLineTest_Stop()
{
    g_nIrMultLineTestStop = 1;
    Pub_LogMessage(LOG_COM, "IRMULTDevLineTest_Stop", 6, "called to stop...");
    return 0;
}

bool IRMULTDevLineTest_ReaderRunning()
{
    return g_lineReaders.load() > 0;
}

unsigned IRMULTDevLineTst_ThreadFn(void *)
{
    static const char *fn = "IRMULTDevLineTst_ThreadFn";
    Pub_LogMessage(LOG_COM, fn, 6, "thread begin");
    const std::string path = g_szIrMultLinePath;
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), 1) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        return 1;
    }
    slate::sleepMs(250);
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_LINETEST) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode T0=%d failed.", int(HID_WMODE_LINETEST));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set ir-mult line test work mode OK");
    unsigned char report[64];
    while (g_nIrMultLineTestStop.load() != 1) {
        std::memset(report, 0, sizeof report);
        // The read waits for a report (at most 50 ms), so an idle board costs no polling.
        const int n = dev.ReadHID(report, 64);
        if (n < 0) {
            // The frame is gone: a failed read returns at once, so going on would only poll it.
            Pub_LogMessage(LOG_COM, fn, 3, "read failed, the frame is gone");
            g_nIrMultLineTestStop = 1; // idle again
            deliverLost();
            break;
        }
        if (n == 0) {
            slate::sleepMs(1);
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "get (%s)", COM_BytesToHex(report, 64));
        deliver(report, 64);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "stopped");
    slate::sleepMs(250);
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode to no-driver(T0=%d) failed", int(HID_WMODE_NODRIVER));
    dev.CloseHID();
    g_szIrMultLinePath[0] = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "thread end");
    return 0;
}

bool MultiIRLine_ParseReport(const unsigned char *r, int len, std::vector<DrawLinePoint> *points)
{
    points->clear();
    if (!r || len < 62 || r[2] != 0 || r[3] != 1)
        return false;
    const int count = int(int8_t(r[4]));
    if (count > 8)
        return false;
    for (int k = 0; k < count; ++k) {
        const unsigned char *p = r + 5 + 7 * k;
        DrawLinePoint pt;
        pt.id = p[0];
        pt.extra = p[1];
        pt.state = p[2];
        pt.x = double(int16_t(uint16_t(p[3] | (p[4] << 8))));
        pt.y = double(int16_t(uint16_t(p[5] | (p[6] << 8))));
        points->push_back(pt);
    }
    return true;
}

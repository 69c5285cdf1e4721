/*
 * Connects an IR board on a USB interrupt device and reads its touches on a thread. IRUSB_Scan
 * opens the device, runs the handshake, closes it and passes the record on with IRUSB_ThreadFn as
 * its reader, which opens the same device by the name in the record. The reader polls 8-byte
 * packets, lets subType choose the parser and sends cursor, pen-leave and pen-tray calls. It ends
 * when nStatus drops below 2, after 6 s without data or after too many errors in a row, and it
 * shares the rate request globals with the serial readers.
 */
#include "boards/families/ir_usb.h"

#include "boards/families/board_connect.h"
#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/reader_state.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/usb_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

VOS_ThreadId g_IRUSBThreadId[MAX_POOL_NUM];

namespace {

constexpr int kStepMs = 25;
constexpr int kComNoBase = 300;
constexpr int kPacketLen = 8;
// Length given to the parsers, although only kPacketLen bytes are read; the rest of the cleared
// buffer is zero.
constexpr int kParseLen = 15;
constexpr int kReleaseMs = 40;
constexpr int kSilenceEndMs = 6000;
constexpr int kErrorLimit = 500;
constexpr const char *kDeviceName = "/dev/vekwb-usb";

// One handshake step with one retry after 25 ms.
template <typename Step>
bool twice(Step step)
{
    if (step() == 0)
        return true;
    // Reached only after a failed first try; the second result is final.
    slate::sleepMs(kStepMs);
    return step() == 0;
}

// Closes the device itself; IRUSB_Scan calls CloseUSB again when the handshake fails.
int fail(USBDevice *dev, const char *text)
{
    Pub_LogMessage(LOG_COM, "IRUSB_HandShake", 3, "%s", text);
    dev->CloseUSB();
    return 1;
}

// Scales every type to hundredths, absolute samples included, whereas the serial reader turns
// those into screen positions first.
void sendSample(int comNo, int penType, double x, double y)
{
    PENPOINTINFO pt{};
    pt.penID = 1;
    pt.penType = penType;
    pt.Xpos = int(x * 100);
    pt.Ypos = int(y * 100);
    Pub_ProcessCursorData(comNo, pt);
}

} // namespace

// The order is stop, version, detect, start, with one retry each and a 25 ms pause between steps.
// Only the version step fills info; the detect step brings no counts back.
int IRUSB_HandShake(USBDevice *dev, CONNECTINFO *info)
{
    constexpr const char *fn = "IRUSB_HandShake";
    if (!dev || !info)
        return 1;
    if (dev->CMD_Stop() != 0) {
        slate::sleepMs(kStepMs);
        Pub_LogMessage(LOG_COM, fn, 3, "CMD_Stop Error!");
        if (dev->CMD_Stop() != 0)
            return fail(dev, "CMD_Stop Error!");
    }
    Pub_LogMessage(LOG_COM, fn, 6, "CMD_Stop OK!");
    slate::sleepMs(kStepMs);
    if (!twice([&] { return dev->CMD_GetVer(info); }))
        return fail(dev, "CMD_GetVer Error!");
    slate::sleepMs(kStepMs);
    if (!twice([&] { return dev->CMD_Detect(); }))
        return fail(dev, "CMD_Detect Error.");
    slate::sleepMs(kStepMs);
    if (!twice([&] { return dev->CMD_Start(); }))
        return fail(dev, "CMD_Start Error.");
    slate::sleepMs(kStepMs);
    Pub_LogMessage(LOG_COM, fn, 6, "End.");
    return 0;
}

int IRUSB_SetParamRate(USBDevice *dev, int kind, unsigned value)
{
    if (!dev)
        return 1;
    return IR_SendRate(
        "IRUSB_SetParamRate", kind, value, true, [&](unsigned char *b, int n) { return dev->WriteUSB(b, n); },
        [&](unsigned char *b, int n) { return dev->ReadUSB(b, n); });
}

int IRUSB_Scan(int index)
{
    constexpr const char *fn = "IRUSB_Scan";
    if (g_cPool.m_nTotalNum >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 6, "reach max connect num [%d]", int(g_cPool.m_nTotalNum));
        return 1;
    }
    char name[64];
    // Index 0 opens the device name ending in 0 and becomes board number 301 below.
    std::snprintf(name, sizeof name, "%s%d", kDeviceName, index);
    USBDevice usb;
    if (usb.OpenUSB(name) != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "Open USB %s failled with errno(%d)(%s)!", name, errno, std::strerror(errno));
        usb.CloseUSB();
        return 1;
    }
    CONNECTINFO info{};
    if (IRUSB_HandShake(&usb, &info) != 0) {
        usb.CloseUSB();
        Pub_LogMessage(LOG_COM, fn, 3, "IRUSB_HandShake failed.");
        return 1;
    }
    // Closed before the reader starts, since that opens the same device itself.
    usb.CloseUSB();

    IR_FillConnectInfo(&info, 1, index + 1 + kComNoBase, 0, 500, name);
    HOTKEYINFO hot{};
    IR_SetHotkeyInfo(&info, &hot);
    IR_SetSnInfo(&info, &hot);
    const BoardConnectTexts texts{nullptr, "connect pool get invalid number(%d)", "IRUSB_ThreadFn create failed",
                                  nullptr};
    const BoardConnectResult r =
        Board_ConnectAndStartReader(fn, info, hot, FREQINFO{}, kComNoBase, g_IRUSBThreadId, true, IRUSB_ThreadFn, texts);
    // As with serial boards, a refusal by the pool is not reported as a failure.
    return (r == BOARD_CONNECT_FAILED || r == BOARD_THREAD_FAILED) ? 1 : 0;
}

unsigned IRUSB_ThreadFn(void *arg)
{
    constexpr const char *fn = "IRUSB_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, fn, 0, "invalid input parameter.");
        return 1;
    }
    const int comNo = info->comNo;
    const int subType = info->subType;
    const bool parser16 = IRUSB_UsesParser16(subType);
    char name[sizeof info->sDeviceName];
    std::memcpy(name, info->sDeviceName, sizeof name);
    name[sizeof name - 1] = 0;

    slate::sleepMs(kStepMs);
    USBDevice usb;
    if (usb.OpenUSB(name) != 1) {
        // Disconnected here once; the end of the reader below is for a device that was read.
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]openUSB(%s) failed.", comNo, name);
        slate::sleepMs(kStepMs);
        usb.CloseUSB();
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] m_Usb_OpenUSB OK( %04x )", comNo, subType);
    info->nStatus = 2;
    // 1 when no pen is held. A touch sample of code 1 sets it again, so only absolute and other
    // samples arm the silence release; touches end with the board's no-touch packet.
    bool released = true;
    bool ratesSent = false;
    // Cleared only by the error limit; after a silent end or a change of nStatus the board still
    // gets its stop command.
    bool stopBoard = true;
    int errors = 0;
    int count = 0;
    // Time of the last data of any kind, not just of the last touch as in the serial reader.
    int64_t last = slate::nowMs();
    unsigned char buf[kParseLen + 1];
    while (info->nStatus >= 2) {
        // The count starts again with each good packet, so this takes 501 errors in a row.
        if (errors > kErrorLimit) {
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            Pub_LogMessage(LOG_COM, fn, 3, "Pub_PenLeftBoard, [%d]have no patient on so much error data.", comNo);
            stopBoard = false;
            break;
        }
        // Sends both stored rates once, without the serial reader's test for values other than 0.
        if (g_nIRShowSetMenu == 1 && !ratesSent) {
            IRUSB_SetParamRate(&usb, IR_RATE_RESPONSE, unsigned(g_nIRLMD));
            IRUSB_SetParamRate(&usb, IR_RATE_EQUABLE, unsigned(g_nIRWDD));
            ratesSent = true;
        }
        // Taking the request also clears it, so whichever reader gets here first, serial or USB,
        // is the one that sends it.
        if (const int v = g_nIRResponseRate.exchange(-1); v != -1)
            IRUSB_SetParamRate(&usb, IR_RATE_RESPONSE, unsigned(v));
        if (const int v = g_nIREquableRate.exchange(-1); v != -1)
            IRUSB_SetParamRate(&usb, IR_RATE_EQUABLE, unsigned(v));

        // The parser is told 15 bytes while at most 8 arrive; without clearing, it could read
        // leftovers of the packet before.
        std::memset(buf, 0, sizeof buf);
        if (usb.ReadUSB(buf, kPacketLen) <= 0) {
            // Runs only when a read brings nothing; released then keeps the pen-leave from being
            // repeated on every empty read.
            if (!released && slate::elapsedMs(last) >= kReleaseMs) {
                Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, preTime:%lld", static_cast<long long>(last));
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                released = true;
            }
            // Empty reads also count as errors, so the 6 s are reached before the error limit only
            // if a miss takes more than about 12 ms on average (6000 / 500).
            if (slate::elapsedMs(last) >= kSilenceEndMs) {
                Pub_LogMessage(LOG_COM, fn, 3, "[%d]End(%04x), long time no data!!", comNo, subType);
                break;
            }
            slate::sleepMs(1);
            ++errors;
            continue;
        }
        // Set before parsing, so even a packet the parser refuses puts off the silence release and
        // the 6 s end.
        last = slate::nowMs();
        ++count;
        double x = 0, y = 0;
        int flag = 0;
        unsigned char mode = 0;
        const int code = parser16 ? IRUSB_PressXYPos16(buf, kParseLen, &x, &y, &flag, &mode)
                                  : IRUSB_PressXYPos8(buf, kParseLen, &x, &y, &flag, &mode);
        if (code < 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]IRUSB_PressXYPos8 return -1", comNo);
            ++errors;
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 7, "[%d]IRUSB_PressXYPos8 return nPenStatus(%d)-(%s).", comNo, code,
                       COM_BytesToHex(buf, kPacketLen));
        errors = 0;
        // Arms the silence release for every parsed packet; the touch branch takes it back, the
        // others leave it armed.
        released = false;
        if (code == IR_PRESS_TOUCH) {
            released = true;
            sendSample(comNo, 1, x, y);
        } else if (code == IR_PRESS_ABSOLUTE || code == IR_PRESS_OTHER) {
            // The parser's code doubles as the pen type, 8 or 6.
            sendSample(comNo, code, x, y);
        } else if (code == IR_PRESS_KEYS) {
            Pub_LogMessage(LOG_COM, fn, 7, "pentray Pub_PenLeftBoard2222");
            // The pen is lifted before the key or tray code is reported.
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            // Tray code 11 reports pen 2 at once, where the serial reader would only remember it.
            // Keys 1 to 5 go with pen 0, and other codes are dropped.
            if (flag >= IR_TRAY_FIRST && flag <= IR_TRAY_FIRST + 3)
                Pub_ProcessPentrayData(comNo, flag - IR_TRAY_FIRST + 1, flag);
            else if (flag >= 1 && flag <= 5)
                Pub_ProcessPentrayData(comNo, 0, flag);
        } else {
            Pub_LogMessage(LOG_COM, fn, 7, "Pub_PenLeftBoard4444");
            // All remaining codes end the stroke, the no-touch ones among them.
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
        }
        Pub_LogMessage(LOG_COM, fn, 8, "[%d] Status nStatus = %04d,nDataCount = %04d,nErr = %04d", comNo,
                       int(info->nStatus), count, errors);
    }
    if (stopBoard) {
        slate::sleepMs(kStepMs);
        usb.CMD_Stop();
    }
    slate::sleepMs(1);
    usb.CloseUSB();
    // Set after the device is closed; from the disconnect on, only the local comNo and subType are
    // used.
    info->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}

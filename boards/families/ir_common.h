#pragma once
// What serial, USB and HID IR boards share: the connection record's IR fields, the express-key
// layout from the ir_usb.dat table, the serial-number text, the pen-tray codes and the pending
// rate requests of the IR parameter dialog.

#include "core/pool/pool_records.h"

#include <atomic>

// The pending response-rate and equable-rate requests (g_nIRResponseRate, g_nIREquableRate)
// that the IR readers send to their boards.
#include "boards/families/flash_requests.h"

// The four characters that begin the serial number of every IR board.
constexpr const char *IR_SN_PREFIX = "VKI-";

// boardType 0 (IR), connectType, calibrateFlag 1 and nHwParam 256; nothing for a null record or a
// negative connectType.
void IR_InitConnectInfo(CONNECTINFO *info, int connectType);
// The record of a handshaken IR board: IR_InitConnectInfo, then comNo, baud rate, the
// calibration acceptance (50 points, offset, 3200), device name, hDevice 1, nStatus 0 and
// FlashUsedTimes -1.
void IR_FillConnectInfo(CONNECTINFO *info, int connectType, int comNo, int baud, int calibrateOffset,
                        const char *deviceName);
// Sends a rate command through write (4 bytes) and reads the 8-byte answer through read after
// 25 ms: 0 confirmed, 1 otherwise (USB boards accept the ranges from 1).
template <typename Write, typename Read>
int IR_SendRate(const char *fn, int kind, unsigned value, bool usb, Write write, Read read);
// The express-key layout of the record's subType from the ir_usb.dat table (zeros when absent).
void IR_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hotkey);
// Serial number of an IR board: prefix, "U"/"C"/"X" with the subType, and the key-layout suffix.
void IR_SetSnInfo(CONNECTINFO *info, const HOTKEYINFO *hotkey);
// Pen-tray code 1..4 of an IR board: the tool taken from the tray.
void IR_ProcessPentray(int comNo, int code);
// Registers the serial and USB IR discovery with the device scan.
void IR_Init();

#include "boards/families/ir_packets.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "platform/clock.h"

template <typename Write, typename Read>
int IR_SendRate(const char *fn, int kind, unsigned value, bool usb, Write write, Read read)
{
    unsigned char cmd[4];
    if (!IR_BuildRateCommand(kind, value, usb, cmd)) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid parameter (%d, %u)", kind, value);
        return 1;
    }
    if (write(cmd, 4) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write response rate failed");
        return 1;
    }
    slate::sleepMs(25);
    unsigned char a[8] = {0};
    if (read(a, 8) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read response rate failed");
        return 1;
    }
    if (IR_RateAnswerAccepted(kind, value, a)) {
        Pub_LogMessage(LOG_COM, fn, 6, "set response rate success");
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "get (%s)", COM_BytesToHex(a, 8));
    return 1;
}

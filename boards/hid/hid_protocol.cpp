/*
 * Runs the request-and-reply exchanges with HID boards: a function builds a report, writes it,
 * pauses, reads into a cleared 64-byte buffer and checks header bytes before it uses the payload.
 * The handshakes identify a board and fill its connection record, the work-mode exchange switches
 * what it sends, and the flash functions move blocks of settings. HID_FlashRead and HID_FlashWrite
 * carry the block protocol; the named flash readers decode what the former returns. Some results
 * stay in process-wide variables, so they describe the last board that answered. The caller opens
 * the device, and a successful HID_ResetFirmware closes it.
 */
#include "boards/hid/hid_protocol.h"

#include "boards/families/hid_touch.h"
#include "boards/hid/hid_identify.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

std::atomic<int> g_nIRHidXCount{0};
std::atomic<int> g_nIRHidYCount{0};
std::atomic<int> g_nWorkMode{0};
// Empty until a version exchange succeeds, then eight characters such as "20.05.12"; a failed
// exchange keeps the earlier text.
char g_szInFwDrvVersion[50] = {0};
std::atomic<int> g_nSideGain[4];
std::atomic<int> g_nSleepParm[3];
std::atomic<int> g_nBoardCapLMD{0};

// The work mode tested here is one value for the whole process, stored by HID_WB_SetWorkMode, so
// the last board that confirmed a mode decides the answer for every connected board.
bool HID_SpecialWorkMode()
{
    return WbHskInfo.supportMode == 2 && g_nWorkMode.load() == HID_WMODE_SPECIAL;
}

namespace {

constexpr int kReplyPollMs = 60;
constexpr int kWorkModePollEmMs = 250;
constexpr int kLongWaitMs = 10000;
constexpr int kVersionWaitMs = 2000;
constexpr int kHandshakeTries = 5;

// Paths of boards that take the work-mode request as a 64-byte report.
const char *const kLongWorkModeFragments[] = {
    "#vid_4623&pid_0117&mi_01",
    "#vid_4623&pid_011a&mi_01",
    "#vid_2757&pid_0100&mi_01",
};

int writeRequest(HIDDevice *dev, const unsigned char *req, int len)
{
    return dev->WriteHID(req, len);
}

// One read into a zero-filled 64-byte buffer; > 0 when a report came.
int readReply(HIDDevice *dev, unsigned char *reply, int len)
{
    // Clears all 64 bytes even for a 32-byte report, so bytes the board did not send read as 0 and
    // nothing left from an earlier reply can pass a header check.
    std::memset(reply, 0, HID_REPORT_BUF);
    return dev->ReadHID(reply, len > HID_REPORT_BUF ? HID_REPORT_BUF : len);
}

// Requests and replies live in 64-byte stack buffers; a length above that would make the device
// write read past the request.
bool validLen(int len)
{
    return len > 0 && len <= HID_REPORT_BUF;
}

} // namespace

// Types 9 and 14 and negative values end in the default branch with 32, while a type from 15 up
// gets 64 without a case of its own.
int HID_GetReportLength(int boardType)
{
    switch (boardType) {
    case 3:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
        return 64;
    default:
        return boardType >= 15 ? 64 : 32;
    }
}

// Writes the request once and then reads up to five times, which gives a slow board about 300 ms
// of pauses without a second request. A failed read and a reply with a wrong header each use up
// one try; an interrupted sleep ends the loop early and counts as failure.
int HID_HandShake(HIDDevice *dev, unsigned char *result, int len)
{
    static const char *fn = "HID_HandShake";
    if (!dev || !result || !validLen(len))
        return 1;
    unsigned char req[HID_REPORT_BUF] = {0x04, 0x01, 0x00};
    if (writeRequest(dev, req, len) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write hid (%d)-(%s).", len, COM_BytesToHex(req, 3));
    unsigned char reply[HID_REPORT_BUF];
    for (int attempt = 1; attempt <= kHandshakeTries && !slate::sleepInterrupted(); ++attempt) {
        slate::sleepMs(kReplyPollMs);
        const int n = readReply(dev, reply, len);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "[HID_HandShake]read failed.");
            if (attempt == kHandshakeTries) {
                Pub_LogMessage(LOG_COM, fn, 3, "return Failure.");
                return 1;
            }
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, len));
        // Byte 5 must be 0 as well as the echoed 04 01. A reply starting 04 01 00 00 03 00
        // therefore succeeds and hands back 3.
        if (reply[0] == req[0] && reply[1] == req[1] && reply[5] == 0) {
            *result = reply[4];
            Pub_LogMessage(LOG_COM, fn, 6, "OK");
            return 0;
        }
        Pub_LogMessage(LOG_COM, fn, 3, "read data wrong.");
    }
    return 1;
}

// Decodes a single handshake reply into the record. The record is not written until the exchange
// has succeeded and the type byte is nonzero, so those failures leave the caller's values as they
// were.
int HID_WB_HandShake(HIDDevice *dev, CONNECTINFO *info, unsigned char *type, int len)
{
    static const char *fn = "HID_WB_HandShake";
    if (!dev || !info || !type || !validLen(len))
        return 1;
    unsigned char r[HID_REPORT_BUF] = {0};
    if (COM_WB_HandShake(dev, len, r) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "wb handshake failed");
        return 1;
    }
    // Device type 0 would make board type -1, which no table knows: not a board of ours.
    if (r[2] == 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid device type (%d)", r[2]);
        return 1;
    }
    // The date is big-endian, unlike the emitter counts and gains: bytes 01 02 03 04 give
    // 0x01020304. The unsigned casts keep a high first byte from being shifted into the sign of an
    // int.
    info->firmwareDate = int32_t(uint32_t(r[7]) << 24 | uint32_t(r[8]) << 16 | uint32_t(r[9]) << 8 | r[10]);
    info->nBulkMode = r[15];
    info->touchprotocol = r[16];
    bool areasZero = true;
    for (int i = 18; i <= 29; ++i)
        areasZero = areasZero && r[i] == 0;
    // With byte 17 equal to 1 the state depends on bytes 18 to 29: all zero gives 1, a single
    // nonzero byte gives 2. Byte 17 equal to 2 gives 2 whatever those bytes hold, and other values
    // give 0.
    if (r[17] == 1)
        info->hskState = areasZero ? 1 : 2;
    else
        info->hskState = r[17] == 2 ? 2 : 0;
    // The board counts types from 1 and the program from 0, so a reply byte of 4 becomes type 3.
    // This must be set before HID_GetIRXYCount runs, which picks its report length from the
    // record.
    info->boardType = r[2] - 1;
    *type = static_cast<unsigned char>(info->boardType);
    g_nConnBoardType = info->boardType;

    // Type 0 needs a second exchange for its emitter counts. The result is not checked: a board
    // that does not deliver them still completes the handshake, and the count variables keep their
    // earlier values.
    if (info->boardType == 0) {
        IRHID_GetHardwareInfo(r, info);
        HID_GetIRXYCount(dev, info);
    } else if (info->boardType == 3 || info->boardType == 9) {
        HID_GetVersionFromWbReply(r, info);
    } else {
        EMHID_GetHardwareInfo(r, info);
        info->firmwareType[1] = r[19];
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OK");
    return 0;
}

// Sends the mode once and polls for its echo. The report length comes from the device path, not
// the board type: 64 bytes when the path contains one of the listed fragments, otherwise 32. The
// match is case-sensitive, so the path must be in lower case to be recognised.
int HID_WB_SetWorkMode(HIDDevice *dev, const char *devicePath, unsigned char mode)
{
    static const char *fn = "HID_WB_SetWorkMode";
    if (!dev || !devicePath) {
        Pub_LogMessage(LOG_COM, fn, 3, "input parameter invalid.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "begin.");
    int len = 32;
    for (const char *fragment : kLongWorkModeFragments)
        if (std::strstr(devicePath, fragment))
            len = 64;
    slate::sleepMs(250);
    unsigned char req[HID_REPORT_BUF] = {0x02, 0x04, mode};
    if (writeRequest(dev, req, len) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write (%d)-(%s).", len, COM_BytesToHex(req, 3));
    const int64_t start = slate::nowMs();
    unsigned char reply[HID_REPORT_BUF];
    while (slate::elapsedMs(start) <= kLongWaitMs && !slate::sleepInterrupted()) {
        // The EM driver mode is polled every 250 ms, at most about 40 times within the limit, the
        // other modes every 60 ms. The limit is tested before the pause, so the last poll can end
        // slightly after 10000 ms.
        slate::sleepMs(mode == HID_WMODE_DRIVER_EM ? kWorkModePollEmMs : kReplyPollMs);
        const int n = readReply(dev, reply, len);
        if (n <= 0) {
            slate::sleepMs(1);
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, len));
        // An echo of another mode is skipped and polling goes on. The shared mode changes only on
        // a matching echo, so a request that times out leaves the last confirmed mode in place.
        if (reply[0] == 0x02 && reply[1] == 0x04 && reply[2] == mode) {
            g_nWorkMode.store(mode);
            Pub_LogMessage(LOG_COM, fn, 6, "end OK");
            return 0;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 3, "no answer to work mode %d", mode);
    return 1;
}

// Picks the mode from the pool record first and the board type second. Type 3 gets no request at
// all and reports success. A seq outside the pool skips the raw-data test and is treated as an
// ordinary board.
int HID_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice *dev, int seq, int boardType, const char *devicePath)
{
    static const char *fn = "HID_ChangeToDriverModeAfterSavingCaliInfo";
    if (boardType == 3)
        return 0;
    // The bulk flag came from byte 15 of the whiteboard handshake; 0xAA there means the board goes
    // back to raw data instead of a driver mode.
    if (seq >= 0 && seq < MAX_POOL_NUM && g_cPool.ConInfo[seq].nBulkMode == HID_WMODE_RAWDATA) {
        const int r = HID_WB_SetWorkMode(dev, devicePath, HID_WMODE_RAWDATA);
        slate::sleepMs(10);
        if (r != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", HID_WMODE_RAWDATA);
            return 1;
        }
        slate::sleepMs(10);
        Pub_LogMessage(LOG_COM, fn, 6, "set work mode to driver (%d) OK.", HID_WMODE_RAWDATA);
        // The hook is optional and may be unset. It is called only after the board confirmed
        // raw-data mode, so a failed switch does not touch the buffer status.
        if (deviceScanFamilies().BulkBuffer_SetStatus)
            deviceScanFamilies().BulkBuffer_SetStatus(seq, 0);
        return 0;
    }
    const bool em = boardType == 1 || boardType == 7 || boardType == 10 || boardType == 12;
    const unsigned char mode = em ? HID_WMODE_DRIVER_EM : HID_WMODE_DRIVER;
    if (HID_WB_SetWorkMode(dev, devicePath, mode) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", mode);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set work mode to driver (%d) OK.", mode);
    return 0;
}

// Makes one write and one read, with no retry. Callers must provide room for 59 bytes whatever len
// is, because the full payload is copied: with len 32 at most 27 of them come from the board and
// the rest are 0. On a nonzero result out is untouched.
int HID_FlashRead(HIDDevice *dev, unsigned char area, unsigned char *out, int len)
{
    static const char *fn = "HID_FlashRead";
    if (!dev || !out || !validLen(len))
        return 1;
    unsigned char req[HID_REPORT_BUF] = {0x02, 0xF2, area, 0x00};
    if (writeRequest(dev, req, len) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", len, COM_BytesToHex(req, 4));
    slate::sleepMs(kReplyPollMs);
    unsigned char reply[HID_REPORT_BUF];
    const int n = readReply(dev, reply, len);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read [%d](%s)", n, COM_BytesToHex(reply, len));
    // The answer code is the request code plus one, F2 to F3, and the area must match, so a late
    // reply for another area is not taken as this block.
    if (reply[0] == 0x02 && reply[1] == 0xF3 && reply[2] == area && reply[3] == 0x00) {
        std::memcpy(out, reply + 5, HID_FLASH_READ_LEN);
        return 0;
    }
    if (reply[1] == 0xFF) {
        Pub_LogMessage(LOG_COM, fn, 6, "get hid old protocol");
        return 2;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "get data error");
    return 1;
}

// Reads 60 bytes from data whatever len is; with the 4 header bytes they fill the 64-byte request
// exactly. With len 32 only the first 28 data bytes go out. Failed reads and unrelated replies are
// skipped until the confirmation comes or the wait ends.
int HID_FlashWrite(HIDDevice *dev, unsigned char area, const unsigned char *data, int len)
{
    static const char *fn = "HID_FlashWrite";
    if (!dev || !data || !validLen(len))
        return 1;
    unsigned char req[HID_REPORT_BUF] = {0x02, 0xF0, area, 0x00};
    std::memcpy(req + 4, data, HID_FLASH_WRITE_LEN);
    if (writeRequest(dev, req, len) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", len, COM_BytesToHex(req, len));
    const int64_t start = slate::nowMs();
    unsigned char reply[HID_REPORT_BUF];
    while (slate::elapsedMs(start) <= kLongWaitMs && !slate::sleepInterrupted()) {
        slate::sleepMs(kReplyPollMs);
        const int n = readReply(dev, reply, len);
        if (n <= 0)
            continue;
        Pub_LogMessage(LOG_COM, fn, 6, "return [%d](%s)", n, COM_BytesToHex(reply, len));
        if (reply[0] == 0x02 && reply[1] == 0xF1 && reply[2] == area && reply[3] == 0x00 && reply[4] == 0x00)
            return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "no confirmation of area 0x%02X", area);
    return 1;
}

// The markers are ordinary block writes of 60 zero bytes to areas 0x51 and 0x50, so they need the
// same confirmation as data. Other codes are refused, which keeps this function from zeroing a
// real settings area.
int HID_FlashBeginEnd(HIDDevice *dev, unsigned char code, int len)
{
    if ((code != HID_AREA_BEGIN && code != HID_AREA_END) || !validLen(len))
        return 1;
    const unsigned char zeros[HID_FLASH_WRITE_LEN] = {0};
    return HID_FlashWrite(dev, code, zeros, len);
}

int HID_GetFlashState(HIDDevice *dev, int boardType, int len)
{
    (void)boardType;
    unsigned char data[HID_FLASH_READ_LEN] = {0};
    const int r = HID_FlashRead(dev, HID_AREA_INIT, data, len);
    // A read result of 2 passes through unchanged and equals HID_FLASH_OLD, so a board of the
    // older protocol is reported without a separate test.
    if (r != 0)
        return r;
    if (std::memcmp(data, "VEKHID", 6) == 0)
        return HID_FLASH_NEW;
    Pub_LogMessage(LOG_COM, "HID_GetFlashState", 6, "can't find (VEKHID) flag.");
    return HID_FLASH_UNINIT;
}

// The name buffer must hold 16 bytes. The 15 characters are copied without looking for an end, so
// a shorter name ends at its own zero byte.
int HID_GetFlashFirmwareNameInfo(HIDDevice *dev, char *name)
{
    static const char *fn = "HID_GetFlashFirmwareNameInfo";
    if (!dev || !name)
        return -1;
    unsigned char data[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(dev, HID_AREA_FWNAME, data, 64) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read firmware name info failed");
        return 1;
    }
    std::memcpy(name, data, 15);
    name[15] = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "get firmware name info(%s) OK", name);
    return 0;
}

// Checks the four output pointers before talking to the board and fills them only after a
// successful read, so a failure leaves the caller's gains unchanged.
int HID_GetFlashTubDevGainInfo(HIDDevice *dev, float *g0, float *g1, float *g2, float *g3)
{
    static const char *fn = "HID_GetFlashTubDevGainInfo";
    if (!dev)
        return -1;
    float *gains[4] = {g0, g1, g2, g3};
    for (float *g : gains)
        if (!g)
            return -1;
    unsigned char data[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(dev, HID_AREA_TUBEGAIN, data, 64) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write gain failed");
        return 1;
    }
    float g[4];
    HID_TubeGainsFromBlock(data, int(sizeof data), g);
    for (int i = 0; i < 4; ++i)
        *gains[i] = g[i];
    return 0;
}

// Each gain starts at 1.0 and is replaced only by a usable value, so one bad entry does not affect
// the others. A block of 12 bytes yields three gains and leaves the fourth at 1.0. Bytes 00 00 00
// 40 form 0x40000000, which is 2.0.
void HID_TubeGainsFromBlock(const unsigned char *block, int len, float gains[4])
{
    static const char *fn = "HID_GetFlashTubDevGainInfo";
    const bool blank = len >= 4 && block[0] == 0xFF && block[1] == 0xFF && block[2] == 0xFF && block[3] == 0xFF;
    for (int i = 0; i < 4; ++i) {
        gains[i] = 1.0f;
        if (blank)
            continue;
        if (len < 4 * i + 4) {
            Pub_LogMessage(LOG_COM, fn, 3, "gain[%d] missing from a block of %d bytes, 1.0 taken", i, len);
            continue;
        }
        const unsigned char *b = block + 4 * i;
        const float g = std::bit_cast<float>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                             uint32_t(b[3]) << 24);
        if (std::isfinite(g) && g >= kTubeGainMin && g <= kTubeGainMax)
            gains[i] = g;
        else
            Pub_LogMessage(LOG_COM, fn, 3, "gain[%d] (%02x %02x %02x %02x: %g) not usable, 1.0 taken", i, b[0], b[1],
                           b[2], b[3], double(g));
    }
}

int HID_GetIRXYCount(HIDDevice *dev, const CONNECTINFO *info)
{
    static const char *fn = "HID_GetIRXYCount";
    if (!dev || !info)
        return 1;
    const int len = HID_GetReportLength(info->boardType);
    // Gives the board time after the previous exchange; HID_WB_HandShake calls this right after
    // its own reply.
    slate::sleepMs(250);
    // The request is a 32-byte report whatever the family length.
    unsigned char req[HID_REPORT_BUF] = {0x03, 0x07};
    if (writeRequest(dev, req, 32) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    slate::sleepMs(25);
    unsigned char reply[HID_REPORT_BUF];
    const int n = readReply(dev, reply, len);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed(%d).", n);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, len));
    if (reply[0] != 0x03 || reply[1] != 0x07) {
        Pub_LogMessage(LOG_COM, fn, 3, "get data error.");
        return 1;
    }
    // Low byte first: 0x40 then 0x01 gives 0x0140, 320 emitters. Both counts are stored only after
    // the header check.
    const int x = reply[2] | reply[3] << 8;
    const int y = reply[4] | reply[5] << 8;
    g_nIRHidXCount.store(x);
    g_nIRHidYCount.store(y);
    Pub_LogMessage(LOG_COM, fn, 6, "OK(%d, %d).", x, y);
    return 0;
}

bool HID_DriverVersionBytes(const char *version, unsigned char out[3])
{
    if (!version)
        return false;
    const std::string text(version);
    const size_t a = text.find('.');
    const size_t b = a == std::string::npos ? a : text.find('.', a + 1);
    if (b == std::string::npos)
        return false;
    // The third part is cut to two characters, so text after it is ignored. Digits are read as
    // hexadecimal because the board holds the version that way; a part without hexadecimal digits
    // becomes 0.
    const std::string parts[3] = {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1, 2)};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<unsigned char>(std::strtoul(parts[i].c_str(), nullptr, 16));
    return true;
}

// Sends our version and reads back the one in the firmware. A reply with a wrong header is skipped
// until 2000 ms have passed, but a failed read ends the exchange at once. The -1 result is a valid
// answer, and the version text is already stored by then.
int HID_GetInFwDrvVersion(HIDDevice *dev)
{
    static const char *fn = "HID_GetInFwDrvVersion";
    if (!dev)
        return 1;
    if (!g_szDriverVersion[0])
        Pub_InitDriverVersion();
    unsigned char v[3];
    if (!HID_DriverVersionBytes(g_szDriverVersion, v)) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid driver version");
        return 1;
    }
    unsigned char req[HID_REPORT_BUF] = {0x02, 0x05, 0x00, v[0], v[1], v[2]};
    if (writeRequest(dev, req, 64) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    const int64_t start = slate::nowMs();
    unsigned char reply[HID_REPORT_BUF];
    while (slate::elapsedMs(start) <= kVersionWaitMs && !slate::sleepInterrupted()) {
        slate::sleepMs(kReplyPollMs);
        const int n = readReply(dev, reply, 64);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, 64));
        if (reply[0] != 0x02 || reply[1] != 0x05 || reply[2] != 0x00 || reply[3] != 0x00) {
            Pub_LogMessage(LOG_COM, fn, 3, "get data wrong.");
            continue;
        }
        std::snprintf(g_szInFwDrvVersion, sizeof g_szInFwDrvVersion, "%02X.%02X.%02X", reply[4], reply[5], reply[6]);
        Pub_LogMessage(LOG_COM, fn, 6, "in firmware driver version:%s", g_szInFwDrvVersion);
        // Combines the bytes into one number for the comparison. Version 20.05.12 is 0x20, 0x05,
        // 0x12, so 32 + 0.05 + 0.0018 = 32.0518; firmware at 20.06.01 gives 32.0601 and returns
        // -1.
        const double cur = v[0] + v[1] / 100.0 + v[2] / 10000.0;
        const double inFw = reply[4] + reply[5] / 100.0 + reply[6] / 10000.0;
        Pub_LogMessage(LOG_COM, fn, 6, "  CurDrivVersion:%f, InFwDrvVersion:%f", cur, inFw);
        if (inFw > cur)
            return -1;
        Pub_LogMessage(LOG_COM, fn, 6, "OK");
        return 0;
    }
    return 1;
}

int HID_GetIncrInfoFromFlash(HIDDevice *dev)
{
    static const char *fn = "HID_GetIncrInfoFromFlash";
    unsigned char data[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(dev, HID_AREA_INCR, data, 64) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read increment failed");
        return -1;
    }
    // Flash stores the distance from 7: a byte of 2 becomes gain 5, and 0 becomes 7. A failed read
    // returns earlier and keeps the old gains.
    for (int i = 0; i < 4; ++i)
        g_nSideGain[i].store(7 - data[i]);
    Pub_LogMessage(LOG_COM, fn, 6, "read increment OK");
    return 0;
}

int HID_ResetFirmware(HIDDevice *dev)
{
    static const char *fn = "HID_ResetFirmware";
    if (!dev)
        return 1;
    unsigned char req[HID_REPORT_BUF];
    std::memset(req, 0xFF, sizeof req);
    req[0] = 0x04;
    if (writeRequest(dev, req, 64) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Write reset USB command success!");
    slate::sleepMs(kReplyPollMs);
    unsigned char reply[HID_REPORT_BUF];
    const int n = readReply(dev, reply, 64);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, 64));
    Pub_LogMessage(LOG_COM, fn, 6, "OK");
    // The handle is closed only on success, so the caller must open the device again before
    // another exchange; after a failure it is still open.
    dev->CloseHID();
    return 0;
}

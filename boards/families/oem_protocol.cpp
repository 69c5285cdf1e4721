/*
 * Speaks the OEM board's 64-byte request and answer protocol over an open HIDDevice and turns its
 * touch reports into cursor input. Flash access rests mainly on two exchanges, OEM_Read and
 * OEM_Write, which move one 61-byte area at a time; the readers unpack an area into board, key or
 * point records and the writers pack them back. OEM_SetFlashInfo and OEM_SaveCalibrateInfo open a
 * write sequence with OEM_AREA_BEGIN, write their areas and close it with OEM_AREA_END.
 * OEMIRM_PressXYPos stands apart: it needs only a received report, no device, and passes accepted
 * touches to Pub_ProcessCursorData.
 */
#include "boards/families/oem_protocol.h"

#include "boards/hid/hid_discovery.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Pause before each attempt to read an answer; the polling loops of OEM_Write and OEM_SetWorkMode
// repeat it between reads.
constexpr int kExchangeWaitMs = 60;
constexpr int kAnswerLimitMs = 10000;
// With the 60 ms pause before each read, a handshake spends at least 300 ms before it gives up on
// wrong answers.
constexpr int kHandshakeTries = 5;
// The array also holds the terminating 0, so its users take sizeof minus 1 and handle the 6
// letters only.
const char kInitMarker[] = "VEKHID";

// Step codes of OEM_SetFlashInfo.
enum {
    // The codes start at 10, so none can be mistaken for 0 (success) or 1 (bad arguments or no
    // device). FLASH_STEP_FRAME stands for a failure of either the begin or the end area.
    FLASH_STEP_INIT = 10,
    FLASH_STEP_SUBTYPE = 11,
    FLASH_STEP_SN = 12,
    FLASH_STEP_DEFAULT = 13,
    FLASH_STEP_PRIVATE = 14,
    FLASH_STEP_HOTKEY = 30,
    FLASH_STEP_AUTOCALI = 31,
    FLASH_STEP_FRAME = 51,
};

// Turns the byte count of WriteHID into the 0 or 1 of this protocol. The full 64 bytes go out
// however short the command is, so buf must be a whole report with its unused tail zeroed.
int writeRequest(HIDDevice *dev, unsigned char *buf)
{
    return dev->WriteHID(buf, OEM_REPORT_LEN) > 0 ? 0 : 1;
}

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped.
void putLE(unsigned char *p, int v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
// Reads the two bytes as unsigned, so the result lies between 0 and 65535.
int getLE(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

// A bounded text of n bytes from a flash field: stops at the first 0 or 0xFF.
void takeText(char *dst, int capacity, const unsigned char *src, int n)
{
    // The capacity must be at least 1, because the terminator is written even when no character is
    // taken. With capacity 13 and n 12 up to 12 characters fit; with capacity 8 the text is cut to
    // 7.
    int i = 0;
    for (; i < n && i < capacity - 1 && src[i] != 0 && src[i] != 0xFF; ++i)
        dst[i] = static_cast<char>(src[i]);
    dst[i] = 0;
}
// Copies up to the terminator, n or the source field's capacity, whichever comes first. It writes
// no terminator or padding, so the caller has to pass a zeroed area; a text that fills all n bytes
// is stored without a 0, which takeText copes with by its own bound.
void putText(unsigned char *dst, const char *src, int capacity, int n)
{
    for (int i = 0; i < n && i < capacity && src[i]; ++i)
        dst[i] = static_cast<unsigned char>(src[i]);
}

// Writes a key-table row of area 0x24 from one rectangle and its key bytes.
void putKeyRect(unsigned char *d, int x0, int y0, int x1, int y1)
{
    // The corners may come in either order: (300, 200) and (100, 50) are stored as 100, 50, 300,
    // 200. Only these 8 bytes are written here; the callers add the key bytes behind them.
    putLE(d + 0, std::min(x0, x1));
    putLE(d + 2, std::min(y0, y1));
    putLE(d + 4, std::max(x0, x1));
    putLE(d + 6, std::max(y0, y1));
}

} // namespace

// Sends one area and polls until the board confirms that same area with status 0. Other reports
// that arrive meanwhile, such as touches, are read and dropped, so touch input is lost during a
// write. A nonzero status does not end the wait; the result is then 1 once the limit has passed.
int OEM_Write(HIDDevice *dev, unsigned char area, const unsigned char *data)
{
    constexpr const char *fn = "OEM_Write";
    if (!dev || !data)
        return 1;
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_CMD_WRITE, area};
    // Three header bytes and 61 data bytes fill the report exactly, so data must point to
    // OEM_AREA_LEN readable bytes even if the caller uses fewer.
    std::memcpy(buf + 3, data, OEM_AREA_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", OEM_REPORT_LEN, COM_BytesToHex(buf, OEM_REPORT_LEN));
    if (writeRequest(dev, buf) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    const int64_t start = slate::nowMs();
    unsigned char ans[OEM_REPORT_LEN];
    // The limit is tested before the pause and the read, so a call can last somewhat longer than
    // 10 seconds. A caller that keeps timers of its own must allow for this.
    while (slate::elapsedMs(start) < kAnswerLimitMs) {
        slate::sleepMs(kExchangeWaitMs);
        std::memset(ans, 0, sizeof ans);
        const int n = dev->ReadHID(ans, OEM_REPORT_LEN);
        if (n <= 0)
            continue;
        Pub_LogMessage(LOG_COM, fn, 6, "return [%d](%s)", n, COM_BytesToHex(ans, std::min(n, OEM_REPORT_LEN)));
        // The area is compared as well, so a late confirmation of an earlier area is not taken for
        // this one.
        if (n >= 4 && ans[0] == OEM_HEAD && ans[1] == OEM_ANS_WRITE && ans[2] == area && ans[3] == 0)
            return 0;
    }
    return 1;
}

// Unlike OEM_Write this makes a single read after the pause: if another report is delivered first,
// the call fails and is not repeated. The caller's data are written only on success, and must have
// room for OEM_AREA_LEN bytes.
int OEM_Read(HIDDevice *dev, unsigned char area, unsigned char *data)
{
    constexpr const char *fn = "OEM_Read";
    if (!dev || !data)
        return 1;
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_CMD_READ, area};
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", 3, COM_BytesToHex(buf, 3));
    if (writeRequest(dev, buf) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    slate::sleepMs(kExchangeWaitMs);
    unsigned char ans[OEM_REPORT_LEN] = {0};
    const int n = dev->ReadHID(ans, OEM_REPORT_LEN);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read [%d](%s)", n, COM_BytesToHex(ans, std::min(n, OEM_REPORT_LEN)));
    // The data fill the whole report: a shorter answer is not one.
    if (n < OEM_REPORT_LEN || ans[0] != OEM_HEAD || ans[1] != OEM_ANS_READ || ans[2] != area) {
        Pub_LogMessage(LOG_COM, fn, 3, "get data error");
        return 1;
    }
    std::memcpy(data, ans + 3, OEM_AREA_LEN);
    return 0;
}

// Sends the request once, then looks through up to five reports for the answer. A report of
// another kind uses up one attempt, whereas a read that returns nothing ends the handshake at
// once. On success out receives the bytes that follow the two header bytes.
int OEM_HandShake(HIDDevice *dev, unsigned char *out, int length)
{
    constexpr const char *fn = "OEM_HandShake";
    if (!dev || !out || length < 8)
        return 1;
    // At most 62 bytes can follow the header in a 64-byte report. A larger request is cut to that,
    // so out may be filled only in part.
    length = std::min(length, OEM_REPORT_LEN - 2);
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_CMD_HANDSHAKE};
    if (writeRequest(dev, buf) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write(%s) failed.", COM_BytesToHex(buf, 2));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write (%s)", COM_BytesToHex(buf, 2));
    for (int attempt = 0; attempt < kHandshakeTries; ++attempt) {
        slate::sleepMs(kExchangeWaitMs);
        unsigned char ans[OEM_REPORT_LEN] = {0};
        const int n = dev->ReadHID(ans, OEM_REPORT_LEN);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(ans, std::min(n, OEM_REPORT_LEN)));
        // The answer must hold all the bytes asked for: with length 8 at least 10 bytes have to
        // arrive.
        if (n >= 2 + length && ans[0] == OEM_HEAD && ans[1] == OEM_ANS_HANDSHAKE) {
            std::memcpy(out, ans + 2, size_t(length));
            return 0;
        }
        Pub_LogMessage(LOG_COM, fn, 3, "get data wrong.");
    }
    return 1;
}

// Asks for a work mode and polls like OEM_Write until the board echoes it. The path argument is
// ignored; the open device alone decides which board is addressed. The mode travels in one byte,
// hence the range check.
int OEM_SetWorkMode(HIDDevice *dev, const char *, int mode)
{
    constexpr const char *fn = "OEM_SetWorkMode";
    if (!dev || mode < 0 || mode > 0xFF) {
        Pub_LogMessage(LOG_COM, fn, 3, "input parameter invalid.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "begin.");
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_CMD_WORKMODE, static_cast<unsigned char>(mode)};
    if (writeRequest(dev, buf) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write (%d)-(%s).", 3, COM_BytesToHex(buf, 3));
    const int64_t start = slate::nowMs();
    unsigned char ans[OEM_REPORT_LEN];
    while (slate::elapsedMs(start) < kAnswerLimitMs) {
        slate::sleepMs(kExchangeWaitMs);
        std::memset(ans, 0, sizeof ans);
        const int n = dev->ReadHID(ans, OEM_REPORT_LEN);
        if (n <= 0)
            continue;
        Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(ans, std::min(n, OEM_REPORT_LEN)));
        // The echoed mode must equal the requested one, so the answer to an earlier change to
        // another mode is skipped.
        if (n >= 3 && ans[0] == OEM_HEAD && ans[1] == OEM_ANS_WORKMODE && ans[2] == buf[2]) {
            Pub_LogMessage(LOG_COM, fn, 6, "end OK");
            return 0;
        }
    }
    return 1;
}

// Puts the board in work mode 1, the same mode the reader thread sets at its start.
// OEM_SaveCalibrateInfo calls it after a failed write sequence.
int OEM_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice *dev)
{
    constexpr const char *fn = "OEM_ChangeToDriverModeAfterSavingCaliInfo";
    if (OEM_SetWorkMode(dev, nullptr, 1) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", 1);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "set work mode to driver (%d) OK.", 1);
    return 0;
}

// Sends the host's side of the heartbeat and waits for no answer, so the reader thread can call it
// between two touch reports without delay.
int OEM_ReplyHeartbeat(HIDDevice *dev)
{
    if (!dev)
        return 1;
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_HOST_HEARTBEAT};
    return writeRequest(dev, buf);
}

// ---- Flash readers ------------------------------------------------------------------------------

int OEM_GetFlashState(HIDDevice *dev)
{
    // The three results stay distinct: 1 when the area cannot be read, OEM_FLASH_UNINIT (4) when
    // the marker is absent and OEM_FLASH_INIT (5) when it is there. A caller must not treat every
    // nonzero value as a failure.
    unsigned char d[OEM_AREA_LEN];
    if (OEM_Read(dev, OEM_AREA_INIT, d) != 0)
        return 1;
    if (std::memcmp(d, kInitMarker, sizeof kInitMarker - 1) != 0) {
        Pub_LogMessage(LOG_COM, "OEM_GetFlashState", 3, "can't find (VEKHID) flag.");
        return OEM_FLASH_UNINIT;
    }
    return OEM_FLASH_INIT;
}

// Fills only entry 0 of the key arrays and keynum; the other entries keep what the caller put
// there, so the record should be zeroed beforehand. It makes its own exchange because it accepts
// answers shorter than the full report that OEM_Read demands.
int OEM_GetHotkeyInfo(HIDDevice *dev, KEYINFO *keys)
{
    constexpr const char *fn = "OEM_GetHotkeyInfo";
    if (!dev || !keys)
        return 1;
    unsigned char buf[OEM_REPORT_LEN] = {OEM_HEAD, OEM_CMD_READ, OEM_AREA_HOTKEY};
    if (writeRequest(dev, buf) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write(%s) failed.", COM_BytesToHex(buf, 4));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s) OK.", 4, COM_BytesToHex(buf, 4));
    slate::sleepMs(kExchangeWaitMs);
    unsigned char ans[OEM_REPORT_LEN] = {0};
    const int n = dev->ReadHID(ans, OEM_REPORT_LEN);
    // Byte 16 is the last one used below, so 17 bytes are the least that will do. This also covers
    // a failed read, which gives zero or less.
    if (n < 17) {
        Pub_LogMessage(LOG_COM, fn, 3, "read data failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read data [%d](%s) OK.", n, COM_BytesToHex(ans, std::min(n, OEM_REPORT_LEN)));
    keys->nSeqNo[0] = ans[4];
    keys->X0[0] = getLE(ans + 5);
    keys->Y0[0] = getLE(ans + 7);
    keys->X1[0] = getLE(ans + 9);
    keys->Y1[0] = getLE(ans + 11);
    keys->K0[0] = ans[13];
    keys->K1[0] = ans[14];
    keys->K3[0] = ans[15];
    keys->keynum = ans[16];
    return 0;
}

// A null device is caught by OEM_Read. The values go to the log only, and the result tells
// OEM_GetFlashInfo whether the area could be read.
int OEM_GetAutoCaliInfo(HIDDevice *dev)
{
    constexpr const char *fn = "OEM_GetAutoCaliInfo";
    unsigned char d[OEM_AREA_LEN];
    if (OEM_Read(dev, OEM_AREA_AUTOCALI, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read auto cali info failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read auto cali info success");
    Pub_LogMessage(LOG_COM, fn, 6, "read auto cali(kx=%d,ky=%d,xoff=%d,yoff=%d) info OK", getLE(d), getLE(d + 2),
                   getLE(d + 4), getLE(d + 6));
    return 0;
}

// Fills the first OEM_CAL_POINTS entries of points, which must have room for 15. Nothing is
// written to them if the read fails.
int OEM_GetCalibrateInfo(HIDDevice *dev, POINTXY *points)
{
    constexpr const char *fn = "OEM_GetCalibrateInfo";
    unsigned char d[OEM_AREA_LEN];
    if (!points || OEM_Read(dev, OEM_AREA_CALIBRATE, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read calibrate info failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read cali info success");
    for (int i = 0; i < OEM_CAL_POINTS; ++i) {
        // Byte 0 is skipped and each point takes 4 bytes, so 15 points end exactly at byte 60, the
        // last of the area. Coordinates are stored high byte first, unlike the other 16-bit values
        // of the flash: 01 2C is 300.
        const unsigned char *p = d + 1 + 4 * i;
        points[i].x = (p[0] << 8) | p[1];
        points[i].y = (p[2] << 8) | p[3];
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read calibate info OK");
    return 0;
}

// Reads the areas one after another into the same buffer, so each must be unpacked before the next
// read. The first failure ends the call with 1 and leaves the records partly filled; they should
// be used only after a 0.
int OEM_GetFlashInfo(HIDDevice *dev, BOARDINFO *b, KEYINFO *keys)
{
    constexpr const char *fn = "OEM_GetFlashInfo";
    if (!dev || !b || !keys)
        return 1;
    unsigned char d[OEM_AREA_LEN];
    if (OEM_Read(dev, OEM_AREA_SUBTYPE, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read subtype failed.");
        return 1;
    }
    // The subtype takes bytes 0 to 11 and the next text bytes 12 to 26, the layout that
    // OEM_SetSubtypeInfo writes.
    takeText(b->acSubType, sizeof b->acSubType, d, 12);
    takeText(b->acBomNo, sizeof b->acBomNo, d + 12, 15);
    Pub_LogMessage(LOG_COM, fn, 6, "read subtype(%s), bom(%s) OK.", b->acSubType, b->acBomNo);

    if (OEM_Read(dev, OEM_AREA_SN, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read sn failed.");
        return 1;
    }
    // The bytes before the first 0xFF (erased flash), kept as a terminated text of the field.
    int len = 0;
    while (len < int(sizeof b->acSerialNum) && d[len] != 0xFF)
        ++len;
    // A field filled to its last byte gives up that byte for the terminator.
    len = std::min(len, int(sizeof b->acSerialNum) - 1);
    std::memcpy(b->acSerialNum, d, size_t(len));
    b->acSerialNum[len] = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "read sn(%s) OK.", b->acSerialNum);

    if (OEM_Read(dev, OEM_AREA_DEFAULT, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read default parameters failed.");
        return 1;
    }
    BoardInfoSetDefaultParams(b, d);
    Pub_LogMessage(LOG_COM, fn, 6, "read default parameters OK.");

    if (OEM_Read(dev, OEM_AREA_PRIVATE, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read private parameters failed.");
        return 1;
    }
    // All 30 bytes are copied whatever the count says, and byte 0 serves twice: as the first
    // parameter byte and as nParmNum.
    std::memcpy(b->acParm, d, 30);
    b->nParmNum = d[0];
    Pub_LogMessage(LOG_COM, fn, 6, "read private parameters OK.");

    if (OEM_GetHotkeyInfo(dev, keys) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get hotkey info failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get hotkey info OK.");
    if (OEM_GetAutoCaliInfo(dev) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get auto cali info failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "get auto cali info OK.");
    return 0;
}

// ---- Flash writers ------------------------------------------------------------------------------

int OEM_SetInitInfo(HIDDevice *dev)
{
    unsigned char d[OEM_AREA_LEN] = {0};
    // The rest of the area stays zero. OEM_GetFlashState looks for these letters at the start of
    // the area and reports the flash as initialised once they are there.
    std::memcpy(d, kInitMarker, sizeof kInitMarker - 1);
    return OEM_Write(dev, OEM_AREA_INIT, d);
}

// Packs both texts into one area. Like the writers below, it leaves the check of a null device to
// OEM_Write.
int OEM_SetSubtypeInfo(HIDDevice *dev, const BOARDINFO *b)
{
    if (!b)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    putText(d, b->acSubType, sizeof b->acSubType, 12);
    putText(d + 12, b->acBomNo, sizeof b->acBomNo, 15);
    return OEM_Write(dev, OEM_AREA_SUBTYPE, d);
}

// Stores at most 30 characters; a longer text is cut without an error, and the unused bytes become
// 0 rather than 0xFF.
int OEM_SetSnInfo(HIDDevice *dev, const BOARDINFO *b)
{
    if (!b)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    putText(d, b->acSerialNum, sizeof b->acSerialNum, 30);
    return OEM_Write(dev, OEM_AREA_SN, d);
}

// Stores eight settings as single bytes in the order of the table below, so that order is part of
// the flash layout. Only the low byte survives: 300 would be stored as 44.
int OEM_SetDefaultInfo(HIDDevice *dev, const BOARDINFO *b)
{
    if (!b)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    const int32_t values[8] = {b->nExpressKey,  b->nLeftHotkeyNum, b->nRightHotkeyNum, b->nBottomHotkeyNum,
                               b->nHardkeyNum,  b->nHotkeyWidth,   b->nHotkeyHeight,   b->nHotkeyInterval};
    for (int i = 0; i < 8; ++i)
        d[i] = static_cast<unsigned char>(values[i] & 0xFF);
    return OEM_Write(dev, OEM_AREA_DEFAULT, d);
}

int OEM_SetPrivateInfo(HIDDevice *dev, const BOARDINFO *b)
{
    if (!b)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    // The count bounds the copy in both directions: 45 becomes 30 and -2 becomes 0, which writes
    // an all-zero area. Without the lower bound a negative count would turn into a huge size_t.
    const int n = std::clamp(int(b->nParmNum), 0, 30);
    std::memcpy(d, b->acParm, size_t(n));
    return OEM_Write(dev, OEM_AREA_PRIVATE, d);
}

// Writes the key table one row per OEM_Write, all to the same area, with byte 0 telling the rows
// apart. Entries whose nSeqNo is 0 are skipped and the rows are numbered without gaps: with
// entries 0 and 2 in use, they become rows 0 and 1. If keynum is nonzero but no entry is in use,
// nothing is written and the result is 0.
int OEM_SetHotkeyInfo(HIDDevice *dev, const KEYINFO *k)
{
    constexpr const char *fn = "OEM_SetHotkeyInfo";
    if (!dev || !k)
        return 1;
    int rows = 0;
    for (int j = 0; j < KEYINFO_MAX_KEYS; ++j) {
        unsigned char d[OEM_AREA_LEN] = {0};
        if (k->keynum == 0) {
            // No keys: one empty row clears the table; its answer does not change the result.
            if (OEM_Write(dev, OEM_AREA_HOTKEY, d) == 0)
                Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d][%s] OK.", j, 0, COM_BytesToHex(d, 13));
            else
                Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d] failed.", j, 0);
            break;
        }
        if (k->nSeqNo[j] == 0)
            continue;
        // The limit is met only when a further used entry turns up, so by then 30 rows have
        // already been written.
        if (rows >= OEM_MAX_KEY_ROWS) {
            Pub_LogMessage(LOG_COM, fn, 3, "get key info error.");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 7, "X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", k->X0[j], k->Y0[j],
                       k->X1[j], k->Y1[j], k->K0[j], k->K1[j], k->K3[j], k->keynum);
        d[0] = static_cast<unsigned char>(rows);
        putKeyRect(d + 1, k->X0[j], k->Y0[j], k->X1[j], k->Y1[j]);
        d[9] = k->K0[j];
        d[10] = k->K1[j];
        d[11] = k->K3[j];
        d[12] = static_cast<unsigned char>(k->keynum & 0xFF);
        if (OEM_Write(dev, OEM_AREA_HOTKEY, d) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d] failed.", j, rows);
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d][%s] OK.", j, rows, COM_BytesToHex(d, 13));
        ++rows;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set key info OK.");
    return 0;
}

// Packs the left, right and bottom keys into a single area write, in contrast to the row-by-row
// table of OEM_SetHotkeyInfo. With none of them defined the area is written as zeros.
int OEM_SetSpecialHotkeyInfo(HIDDevice *dev, const BOARDINFO *b)
{
    constexpr const char *fn = "OEM_SetSpecialHotkeyInfo";
    if (!dev || !b)
        return 1;
    struct Special
    {
        int x0, y0, x1, y1;
        unsigned char k0, k1, k3;
    };
    const Special keys[3] = {
        {b->hotLX0, b->hotLY0, b->hotLX1, b->hotLY1, b->leftK0, b->leftK1, b->leftK3},
        {b->hotRX0, b->hotRY0, b->hotRX1, b->hotRY1, b->rightK0, b->rightK1, b->rightK3},
        {b->hotBX0, b->hotBY0, b->hotBX1, b->hotBY1, b->bottomK0, b->bottomK1, b->bottomK3},
    };
    // A key counts as present as soon as one of its coordinates or key bytes is nonzero.
    auto defined = [](const Special &s) { return s.x0 || s.y0 || s.x1 || s.y1 || s.k0 || s.k1 || s.k3; };
    const int count = int(std::count_if(std::begin(keys), std::end(keys), defined));
    unsigned char d[OEM_AREA_LEN] = {0};
    for (int i = 0; i < 3; ++i) {
        if (!defined(keys[i]))
            continue;
        // Each key has a fixed 12-byte place: left at bytes 1 to 12, right at 13 to 24, bottom at
        // 25 to 36. An absent key leaves its place zero and the others do not move up. With only
        // left and bottom present, the count 2 is stored in bytes 12 and 36.
        unsigned char *p = d + 1 + 12 * i;
        putKeyRect(p, keys[i].x0, keys[i].y0, keys[i].x1, keys[i].y1);
        p[8] = keys[i].k0;
        p[9] = keys[i].k1;
        p[10] = keys[i].k3;
        p[11] = static_cast<unsigned char>(count);
    }
    if (OEM_Write(dev, OEM_AREA_HOTKEY, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set key info failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set key info [%s] OK.", COM_BytesToHex(d, 37));
    return 0;
}

// The counterpart of OEM_GetCalibrateInfo: byte 0 stays zero and 15 points follow, high byte
// first, so x = 300 is stored as 01 2C. The points array must hold at least OEM_CAL_POINTS
// entries; only the low 16 bits of a coordinate are kept.
int OEM_SetCalibrateInfo(HIDDevice *dev, const POINTXY *points)
{
    constexpr const char *fn = "OEM_SetCalibrateInfo";
    if (!points)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    for (int i = 0; i < OEM_CAL_POINTS; ++i) {
        unsigned char *p = d + 1 + 4 * i;
        p[0] = static_cast<unsigned char>((points[i].x >> 8) & 0xFF);
        p[1] = static_cast<unsigned char>(points[i].x & 0xFF);
        p[2] = static_cast<unsigned char>((points[i].y >> 8) & 0xFF);
        p[3] = static_cast<unsigned char>(points[i].y & 0xFF);
    }
    if (OEM_Write(dev, OEM_AREA_CALIBRATE, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write calibrate info failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write calibrate info OK");
    return 0;
}

// Writes four 16-bit values, low byte first, at the start of the area; the rest stays zero.
int OEM_SetAutoCaliInfo(HIDDevice *dev, const BOARDINFO *b)
{
    constexpr const char *fn = "OEM_SetAutoCaliInfo";
    if (!b)
        return 1;
    unsigned char d[OEM_AREA_LEN] = {0};
    putLE(d + 0, b->nkx);
    putLE(d + 2, b->xoffset);
    putLE(d + 4, b->nky);
    putLE(d + 6, b->yoffset);
    if (OEM_Write(dev, OEM_AREA_AUTOCALI, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write auto cali info failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write auto cali info OK");
    return 0;
}

// Opens the burn target itself and closes it on every path, so the caller needs no open device.
// Apart from the step codes it returns 1 for a null argument or a device that cannot be opened.
// The first failed step ends the call, except for the calibration points.
int OEM_SetFlashInfo(const BOARDINFO *b, const KEYINFO *k)
{
    constexpr const char *fn = "OEM_SetFlashInfo";
    if (!b || !k) {
        Pub_LogMessage(LOG_COM, fn, 3, "get input parameter invalid.");
        return 1;
    }
    const std::string path = HID_BurnTargetPath(fn, true);
    HIDDevice dev;
    if (path.empty() || dev.OpenHID(path.c_str(), 1) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
    const unsigned char zero[OEM_AREA_LEN] = {0};
    if (OEM_Write(&dev, OEM_AREA_BEGIN, zero) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
        return FLASH_STEP_FRAME;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device start write OK.");

    struct Step
    {
        int code;
        const char *ok;
        const char *failed;
        // A plain function pointer, so the table can hold the writers directly; OEM_SetInitInfo
        // takes no board and is wrapped in a lambda without captures to fit.
        int (*run)(HIDDevice *, const BOARDINFO *);
    };
    static const Step steps[] = {
        {FLASH_STEP_INIT, "set init OK", "set init failed with (%d)",
         [](HIDDevice *d, const BOARDINFO *) { return OEM_SetInitInfo(d); }},
        {FLASH_STEP_SUBTYPE, "set subtype OK", "set subtype failed with (%d)", OEM_SetSubtypeInfo},
        {FLASH_STEP_SN, "set sn OK", "set sn failed with (%d)", OEM_SetSnInfo},
        {FLASH_STEP_DEFAULT, "set default OK", "set default failed with (%d)", OEM_SetDefaultInfo},
        {FLASH_STEP_PRIVATE, "set private OK", "set private failed with (%d)", OEM_SetPrivateInfo},
    };
    for (const Step &s : steps) {
        if (s.run(&dev, b) != 0) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, s.failed, s.code);
            return s.code;
        }
        Pub_LogMessage(LOG_COM, fn, 5, "%s", s.ok);
    }

    // Stays 0 when the board has no keys, which lets the check below pass without any write. The
    // special keys come first: with nSpecialKey equal to 1 the table in k is ignored even if
    // hotkey counts are set.
    int keys = 0;
    bool wroteKeys = false;
    if (b->nSpecialKey == 1) {
        keys = OEM_SetSpecialHotkeyInfo(&dev, b);
        wroteKeys = true;
    } else if (b->nLeftHotkeyNum || b->nRightHotkeyNum || b->nBottomHotkeyNum) {
        keys = OEM_SetHotkeyInfo(&dev, k);
        wroteKeys = true;
    }
    if (keys != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "set hotkey info failed.");
        return FLASH_STEP_HOTKEY;
    }
    if (wroteKeys)
        Pub_LogMessage(LOG_COM, fn, 5, "set hotkey info OK.");

    // The points are reset to zero with every burn. A failure here is only logged and the sequence
    // goes on, so a result of 0 does not prove that this area was written.
    const POINTXY zeroPoints[OEM_CAL_POINTS] = {};
    if (OEM_SetCalibrateInfo(&dev, zeroPoints) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "set initial calibrate info to flash failed");
    else
        Pub_LogMessage(LOG_COM, fn, 3, "set initial calibrate info to flash success");

    if (OEM_SetAutoCaliInfo(&dev, b) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "set auto cali failed with (%d)", FLASH_STEP_AUTOCALI);
        return FLASH_STEP_AUTOCALI;
    }
    Pub_LogMessage(LOG_COM, fn, 5, "set auto cali OK");

    if (OEM_Write(&dev, OEM_AREA_END, zero) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "can not end flash to write.");
        return FLASH_STEP_FRAME;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device end write OK.");
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "close (%s) OK.", path.c_str());
    return 0;
}

// Runs begin, calibration and end on a device the caller has already opened and keeps open. Bad
// arguments give -1 before anything is sent. The slot is only checked for its range; the points
// come from the caller, and just the first 15 are stored even if count is larger.
int OEM_SaveCalibrateInfo(HIDDevice *dev, int slot, const POINTXY *points, int count)
{
    constexpr const char *fn = "OEM_SaveCalibrateInfo";
    if (!dev || !points || slot < 0 || slot >= MAX_POOL_NUM || count < OEM_CAL_POINTS) {
        Pub_LogMessage(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    const unsigned char zero[OEM_AREA_LEN] = {0};
    const char *failure = nullptr;
    if (OEM_Write(dev, OEM_AREA_BEGIN, zero) != 0) {
        failure = "can not start flash to write.";
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "hid device start writing OK.");
        if (OEM_SetCalibrateInfo(dev, points) != 0) {
            failure = "set calibrate info to flash failed";
        } else {
            Pub_LogMessage(LOG_COM, fn, 6, "set calibrate info to flash success");
            if (OEM_Write(dev, OEM_AREA_END, zero) != 0)
                failure = "Can't end flash writing.";
        }
    }
    if (failure) {
        Pub_LogMessage(LOG_COM, fn, 3, "%s", failure);
        // The board is put back in work mode 1 so that it can go on reporting touches. The outcome
        // is ignored, because the save has failed in either case.
        OEM_ChangeToDriverModeAfterSavingCaliInfo(dev);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device end writing OK.");
    Pub_LogMessage(LOG_COM, fn, 6, "save calibrate info OK");
    return 0;
}

// ---- Touch reports ------------------------------------------------------------------------------

int OEMIRM_PressXYPos(int comNo, const unsigned char *report, int length)
{
    if (!report || comNo < 0 || length < 2)
        return OEM_PRESS_BAD;
    // Protocol reports are sorted out before the length check for touches, since two bytes are
    // enough to recognise a heartbeat.
    if (report[0] == OEM_HEAD)
        return report[1] == OEM_BOARD_HEARTBEAT ? OEM_PRESS_HEARTBEAT : OEM_PRESS_OTHER;
    // One report byte and ten 6-byte entries make 61, so the length check keeps the loop within
    // the report.
    if (report[0] != OEM_TOUCH_REPORT || length < 61)
        return OEM_PRESS_BAD;
    int count = 0;
    for (int i = 0; i < 10; ++i) {
        const unsigned char *e = report + 1 + 6 * i;
        const int status = e[0];
        const int id = e[1];
        // An entry is taken only if its id is below 10, its position is at most one past its id
        // and its status is known. With id 0, for example, only positions 0 and 1 are accepted.
        if (id >= 10 || i > id + 1 || (status != 0x07 && status != 0x04))
            continue;
        PENPOINTINFO pt{};
        pt.penID = id + 1;
        // Status 7 becomes pen type 1 and status 4 becomes 3. Pen ids are passed on from 1, so
        // board id 0 is pen 1.
        pt.penType = status == 0x07 ? 1 : 3;
        pt.Xpos = e[2] | (e[3] << 8);
        pt.Ypos = e[4] | (e[5] << 8);
        Pub_ProcessCursorData(comNo, pt);
        // Weighs touching entries against lifted ones. Two touching and one lifted give 1, a
        // touch; a single lifted entry gives -1, which is OEM_PRESS_UP. A balance of 0, including
        // a report with no accepted entry, still counts as a touch.
        count += status == 0x07 ? 1 : -1;
    }
    return count < 0 ? OEM_PRESS_UP : OEM_PRESS_TOUCH;
}

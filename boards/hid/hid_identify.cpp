/*
 * Identifies a HID board and turns what it reports into a connection record. On the main path
 * HID_GetBasicConnInfo opens the device, does two handshakes, asks for the flash state and, for
 * initialised flash, has HID_GetFlashInfo gather the areas, OEM_ConvertBoardInfo carry them over
 * and HID_SetConnCaliInfo check the calibration. The handshakes must come first, because the board
 * type they yield selects the report length and the areas to read. Some flash values go to globals
 * instead of the record. Separate helpers fill express-key layouts by type and keep the device
 * paths of an EM and IR pair in a locked map.
 */
#include "boards/hid/hid_identify.h"

#include "boards/families/em_protocol.h"
#include "boards/families/hid_touch.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Guards g_mapEMIRDevPath; the three accessors below take it for the whole of their work.
std::mutex g_emirLock;
std::map<int, std::string> g_mapEMIRDevPath;

// Bounded copy that ends with a terminator. It stops at the first zero byte, at n bytes or at cap
// - 1, whichever comes first, so the source may be an unterminated flash field. cap must be at
// least 1, since cap - 1 would wrap round at 0.
void copyText(char *to, size_t cap, const char *from, size_t n)
{
    const size_t len = strnlen(from, n < cap - 1 ? n : cap - 1);
    std::memcpy(to, from, len);
    to[len] = 0;
}

// High byte first: 0x12, 0x34 gives 0x1234. Calibration points use this order, while the
// express-key and sleep areas use le16.
int be16(const unsigned char *p)
{
    return p[0] << 8 | p[1];
}

// Low byte first: 0x34, 0x12 gives 0x1234.
int le16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

// x then y, each big-endian, for count points from data.
void takePoints(const unsigned char *data, POINTXY *points, int count)
{
    // Four bytes are consumed per point, so data must hold 4 * count bytes; point 2 starts at byte
    // 8.
    for (int i = 0; i < count; ++i) {
        points[i].x = be16(data + 4 * i);
        points[i].y = be16(data + 4 * i + 2);
    }
}

// One express-key layout, matched by subType. A non-zero heightFactor makes the key height follow
// the x to y count ratio of the board, and fixedHeight is then ignored.
struct IRHotkeyRow
{
    int subType;
    int expressKey, nKeyNum, nHasLeftKey, nHasRightKey, nHasLevelKey;
    int heightFactor; // nHeight = trunc(r * factor); 0: fixed height
    int fixedHeight, nWidth;
};

// Express-key layouts of IR boards by sub-type (CheckKey 1, nKeyType 0, nInterval 0).
const IRHotkeyRow kIRHotkeys[] = {
    {0x3175, 104, 13, 13, 13, 11, 82, 0, 67}, {0x3282, 2, 12, 12, 12, 0, 82, 0, 67},
    {0x3283, 6, 15, 15, 15, 0, 7, 0, 7},      {0x3284, 4, 23, 23, 23, 0, 7, 0, 7},
    {0x3285, 3, 25, 25, 25, 0, 7, 0, 7},      {0x3296, 2, 12, 12, 0, 0, 0, 50, 30},
    {0x3297, 6, 15, 15, 0, 0, 7, 0, 7},       {0x3298, 4, 23, 25, 0, 0, 7, 0, 7},
    {0x3299, 3, 25, 25, 0, 0, 7, 0, 7},
};

// Clears the whole record before filling it, so no field of an earlier layout survives.
void setHotkeys(HOTKEYINFO *hot, int expressKey, int checkKey, int keyNum, int left, int right, int level, int height,
                int width, int interval)
{
    *hot = HOTKEYINFO{};
    hot->expressKey = expressKey;
    hot->CheckKey = checkKey;
    hot->nKeyType = 0;
    hot->nKeyNum = keyNum;
    hot->nHasLeftKey = left;
    hot->nHasRightKey = right;
    hot->nHasLevelKey = level;
    hot->nHeight = height;
    hot->nWidth = width;
    hot->nInterval = interval;
}

} // namespace

// Returns a copy made under the lock, so the caller may keep it while other threads change the
// map. An unknown key gives an empty string and, thanks to find, adds no entry.
std::string HID_GetEMIRDevPath(int key)
{
    std::lock_guard<std::mutex> l(g_emirLock);
    auto it = g_mapEMIRDevPath.find(key);
    return it == g_mapEMIRDevPath.end() ? std::string() : it->second;
}

// A second call with the same key replaces the earlier path.
void HID_SetEMIRDevPath(int key, const std::string &path)
{
    std::lock_guard<std::mutex> l(g_emirLock);
    g_mapEMIRDevPath[key] = path;
}

void HID_ClearEMIRDevPaths()
{
    std::lock_guard<std::mutex> l(g_emirLock);
    g_mapEMIRDevPath.clear();
}

// Fills the fixed connection values. The port number is derived from the list position: index 0
// gives 601, index 2 gives 603. HID_GetBasicConnInfo writes the same constants, but with 601
// whatever the position.
void HID_InitConnInfo(CONNECTINFO *info, int listIndex)
{
    if (!info)
        return;
    info->comNo = 601 + listIndex;
    info->connectType = 2;
    info->baudrate = 0;
    info->CalibratePoints = 50;
    info->CalibrateOffset = 500;
    info->CalibrateJump = 1200;
    info->hDevice = 1;
    info->nStatus = 0;
}

// Needs a reply of at least 11 bytes: bytes 3 to 10 become the eight version bytes. Byte 4 is
// stored twice, as the second version byte and as firmwareType[1].
void HID_GetVersionFromWbReply(const unsigned char *reply, CONNECTINFO *info)
{
    if (!reply || !info)
        return;
    info->firmwareVersion[0] = reply[3];
    info->firmwareVersion[1] = reply[4];
    std::memcpy(info->firmwareVersion + 2, reply + 5, 6);
    info->firmwareType[1] = reply[4];
}

// Leaves both records untouched for board types other than 1, 7, 10, 11 and 12.
void HID_SetEMFreqInfo(CONNECTINFO *info, FREQINFO *freq)
{
    if (!info || !freq)
        return;
    const int t = info->boardType;
    if (t != 1 && t != 7 && t != 10 && t != 11 && t != 12)
        return;
    // Must precede EMHID_SetFREQInfo, which is handed the same record; it replaces the value taken
    // from the handshake reply.
    if (t == 7)
        info->firmwareType[1] = 41;
    EMHID_SetFREQInfo(info, freq);
}

// Puts the sub-type in hex before the serial: sub-type 0x3175 with serial "ABC" becomes
// "3175-ABC". At most nine characters of the old serial are kept. Call it once per record, as a
// second call would add the prefix again.
void HID_SetIRSnText(CONNECTINFO *info)
{
    if (!info)
        return;
    // Runs before subType and SN are read below, so whatever it sets in the record goes into the
    // text.
    if (info->boardType == 0)
        IRHID_SetHardwareInfo(info);
    // The new text is built from the old one and written back to the same field, hence the copy.
    char old[10] = {0};
    copyText(old, sizeof old, info->SN, 9);
    char sn[64];
    std::snprintf(sn, sizeof sn, "%X-%s", static_cast<unsigned>(info->subType), old);
    copyText(info->SN, sizeof info->SN, sn, sizeof sn);
}

// Looks up the layout by sub-type and scales the key height by the x to y count ratio. A y count
// of 0 leaves hot as it was, whereas an unlisted sub-type clears it.
void IRHID_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot)
{
    if (!info || !hot)
        return;
    const int x = g_nIRHidXCount.load();
    const int y = g_nIRHidYCount.load();
    if (y == 0) {
        Pub_LogMessage(LOG_COM, "IRHID_SetHotkeyInfo", 3, "y count is 0");
        return;
    }
    // The casts keep the fraction. With counts 160 and 90, r is 1.777..., and factor 82 gives
    // 145.7..., cut to a height of 145; integer division would have given 82.
    const double r = double(x) / double(y);
    for (const IRHotkeyRow &row : kIRHotkeys) {
        if (row.subType != info->subType)
            continue;
        const int height = row.heightFactor ? int(r * row.heightFactor) : row.fixedHeight;
        setHotkeys(hot, row.expressKey, 1, row.nKeyNum, row.nHasLeftKey, row.nHasRightKey, row.nHasLevelKey, height,
                   row.nWidth, 0);
        return;
    }
    // No row matched: CheckKey 0 and no keys.
    setHotkeys(hot, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void TKCCDHID_SetHotkeyInfo(HOTKEYINFO *hot)
{
    if (hot)
        setHotkeys(hot, 6, 1, 15, 15, 15, 0, 100, 100, 10);
}

// Picks the layout source by board type. Types other than 0, 1 and 9 leave hot unchanged, so the
// caller must have initialised it.
void HID_SetHotkeyInfoByType(const CONNECTINFO *info, HOTKEYINFO *hot)
{
    if (!info || !hot)
        return;
    switch (info->boardType) {
    case 0:
        IRHID_SetHotkeyInfo(info, hot);
        break;
    case 1:
        EMCOM_SetHotkeyInfo(info, hot);
        break;
    case 9:
        TKCCDHID_SetHotkeyInfo(hot);
        break;
    default:
        break;
    }
}

// Carries the express-key layout, the sub-type and the serial texts from the flash record to the
// connection records. The key flag is derived: it is 1 as soon as one of the left, right or bottom
// counts is non-zero.
void OEM_ConvertBoardInfo(const BOARDINFO *b, CONNECTINFO *c, HOTKEYINFO *h)
{
    if (!b || !c || !h)
        return;
    h->CheckKey = (b->nLeftHotkeyNum || b->nRightHotkeyNum || b->nBottomHotkeyNum) ? 1 : 0;
    h->expressKey = b->nExpressKey;
    h->nHasLeftKey = b->nLeftHotkeyNum;
    h->nHasRightKey = b->nRightHotkeyNum;
    h->nHasLevelKey = b->nBottomHotkeyNum;
    h->nHeight = b->nHotkeyHeight;
    h->nWidth = b->nHotkeyWidth;
    h->nInterval = b->nHotkeyInterval;

    // The flash fields may fill their arrays without a terminator, so the local copies have one
    // byte more.
    char sub[sizeof b->acSubType + 1] = {0};
    copyText(sub, sizeof sub, b->acSubType, sizeof b->acSubType);
    int value = 0;
    // Reads the leading decimal digits and stops at the first other character: "3175 B" gives
    // 3175, and text without a leading digit gives 0. The bound on value admits a ninth digit but
    // no tenth, so the result stays at or below 999999999 and fits an int.
    for (const char *p = sub; *p >= '0' && *p <= '9' && value < 100000000; ++p)
        value = value * 10 + (*p - '0');
    c->subType = value;
    // Cuts the text at the first blank for the serial prefix: sub-type "3175 B" and serial "0042"
    // give "3175-0042".
    if (char *blank = std::strchr(sub, ' '))
        *blank = 0;
    char serial[sizeof b->acSerialNum + 1] = {0};
    copyText(serial, sizeof serial, b->acSerialNum, sizeof b->acSerialNum);
    char sn[80];
    std::snprintf(sn, sizeof sn, "%s-%s", sub, serial);
    copyText(c->SN, sizeof c->SN, sn, sizeof sn);
    copyText(c->SN2, sizeof c->SN2, b->acBomNo, sizeof b->acBomNo);
}

// Sends a block-read request for the express-key area and decodes the reply into keys. It returns
// 1 for bad arguments or a failed transfer, and 0 both for a decoded key and for a reply of
// another kind, which clears keys.
int HID_GetFlashHotkeyInfo(HIDDevice *dev, KEYINFO *keys, int len)
{
    static const char *fn = "HID_GetFlashHotkeyInfo";
    if (!dev || !keys || len <= 0 || len > HID_REPORT_BUF)
        return 1;
    // The rest of the buffer is zero, so the len bytes sent after the four header bytes carry no
    // stray data. len was checked against the buffer size above.
    unsigned char req[HID_REPORT_BUF] = {0x02, 0xF2, HID_AREA_HOTKEY, 0x00};
    if (dev->WriteHID(req, len) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write(%s) failed.", COM_BytesToHex(req, 4));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s) OK.", len, COM_BytesToHex(req, 4));
    // Gives the board time to prepare its reply before the read.
    slate::sleepMs(60);
    unsigned char r[HID_REPORT_BUF] = {0};
    const int n = dev->ReadHID(r, len);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read data failed.");
        return 1;
    }
    // Only a block-read reply of the express-key area carries a key; any other report that
    // happens to arrive (a pen report, a heartbeat) is not one. The board then has no express
    // keys, and connects all the same.
    if (r[0] != 0x02 || r[1] != 0xF3 || r[2] != HID_AREA_HOTKEY || r[3] != 0x00) {
        Pub_LogMessage(LOG_COM, fn, 3, "reply (%s) is not the express-key area: no express keys",
                       COM_BytesToHex(r, 5));
        *keys = KEYINFO{};
        return 0;
    }
    // One reply describes one key, so only index 0 of the arrays is filled. Coordinates are low
    // byte first: 0x10, 0x27 is 10000.
    keys->nSeqNo[0] = r[4];
    keys->X0[0] = le16(r + 5);
    keys->Y0[0] = le16(r + 7);
    keys->X1[0] = le16(r + 9);
    keys->Y1[0] = le16(r + 11);
    keys->K0[0] = r[13];
    keys->K1[0] = r[14];
    keys->K3[0] = r[15];
    keys->keynum = r[16];
    Pub_LogMessage(LOG_COM, fn, 6, "read data [%d](%s) OK.", n, COM_BytesToHex(r, 17));
    return 0;
}

// Reads the flash areas one after another into b, keys and a few globals. The caller must set
// b->nBoardType first, as it selects the report length and the areas. A failed read returns 1,
// except for the sleep area, and what was decoded up to then stays in place.
int HID_GetFlashInfo(HIDDevice *dev, BOARDINFO *b, KEYINFO *keys)
{
    static const char *fn = "HID_GetFlashInfo";
    if (!dev || !b || !keys)
        return 1;
    const int t = b->nBoardType;
    const int len = HID_GetReportLength(t);
    unsigned char d[HID_FLASH_READ_LEN];

    // Clears the shared buffer before each read, so bytes the new area does not deliver are zero
    // and not left over from the area before.
    auto read = [&](unsigned char area, const char *failText, int level = 3) {
        std::memset(d, 0, sizeof d);
        if (HID_FlashRead(dev, area, d, len) == 0)
            return true;
        Pub_LogMessage(LOG_COM, fn, level, "%s", failText);
        return false;
    };

    if (!read(HID_AREA_SUBTYPE, "read subtype failed."))
        return 1;
    copyText(b->acSubType, sizeof b->acSubType, reinterpret_cast<const char *>(d), 12);
    copyText(b->acBomNo, sizeof b->acBomNo, reinterpret_cast<const char *>(d + 12), 15);
    Pub_LogMessage(LOG_COM, fn, 6, "read subtype(%s), bom(%s) OK.", b->acSubType, b->acBomNo);

    if (!read(HID_AREA_SN, "read sn failed."))
        return 1;
    // Counts the bytes before the first 0xFF, at most 30. The bytes 'A', 'B', 'C', 0, 0xFF give n
    // = 4, and the terminator is then set again at index 3. With 0xFF at the start n is 0 and the
    // serial stays empty.
    int n = 0;
    while (n < 30 && d[n] != 0xFF)
        ++n;
    std::memset(b->acSerialNum, 0, sizeof b->acSerialNum);
    if (n > 0) {
        std::memcpy(b->acSerialNum, d, size_t(n));
        b->acSerialNum[n - 1] = 0; // the board stores the terminator
    }
    Pub_LogMessage(LOG_COM, fn, 6, "read sn(%s) OK.", b->acSerialNum);

    if (!read(HID_AREA_DEFAULT, "read default parameters failed."))
        return 1;
    BoardInfoSetDefaultParams(b, d);
    Pub_LogMessage(LOG_COM, fn, 6, "read default parameters OK.");

    // Type 14 ends here, so keys and the private fields keep what the caller put in them.
    if (t == 14) {
        Pub_LogMessage(LOG_COM, fn, 6, "finished");
        return 0;
    }
    // Type 7 takes its private parameters from an area of its own, with fixed counts; the gesture
    // fields are not set for it.
    if (t == 7) {
        if (!read(HID_AREA_EMIR_EMPRIVATE, "read emir em private parameters failed."))
            return 1;
        std::memcpy(b->acEMParm, d, 30);
        b->nParmNum = 15;
        b->nParmNum2 = 3;
        Pub_LogMessage(LOG_COM, fn, 6, "read emir em private parameters success.");
    } else {
        if (!read(HID_AREA_PRIVATE, "read private parameters failed."))
            return 1;
        std::memcpy(b->acParm, d, 30);
        // A first value, which stays for types 8 and 15; the switch below replaces it for the
        // others.
        b->nParmNum = d[26];
        b->nSupportGes = d[31];
        // Low byte first: d[32] = 44 and d[33] = 1 give 300.
        b->nGesStartY = d[33] * 256 + d[32];
        b->nGesEndY = d[35] * 256 + d[34];
        Pub_LogMessage(LOG_COM, fn, 6, "  supportGes:%d, GesStartY:%d, GesEndY:%d", b->nSupportGes, b->nGesStartY,
                       b->nGesEndY);
        switch (t) {
        case 0:
            b->nParmNum = 15;
            break;
        case 1:
            b->nParmNum = 3;
            break;
        case 3:
            b->nParmNum = 7;
            break;
        case 8:
            break;
        case 15:
            // Kept in a global, not in the board record, so it reflects the type 15 board read
            // last.
            g_nBoardCapLMD.store(d[1]);
            break;
        default:
            b->nParmNum = 0;
            break;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "read private parameters OK.");
    }

    // Fails only when the transfer itself fails; a board that answers with another report goes on
    // without express keys.
    if (HID_GetFlashHotkeyInfo(dev, keys, len) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get hotkey info failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get hotkey info OK.");

    // Types 1 and 10 skip both the display and the pentray area, and their SCR fields stay as the
    // caller set them.
    if (t != 1 && t != 10) {
        if (!read(HID_AREA_DISPLAY, "read display failed."))
            return 1;
        b->SCRX0 = d[1] * 256 + d[0];
        b->SCRY0 = d[3] * 256 + d[2];
        b->SCRX1 = d[5] * 256 + d[4];
        b->SCRY1 = d[7] * 256 + d[6];
        Pub_LogMessage(LOG_COM, fn, 6, "read display OK.");
        // A failure is logged at level 6 instead of 3, yet still ends the whole read with 1.
        if (!read(HID_AREA_PENTRAY, "read pentray failed.", 6))
            return 1;
        Pub_LogMessage(LOG_COM, fn, 6, "read pentray OK.");
    }

    if (t == 7 || t == 11) {
        if (!read(HID_AREA_POSRATE, "read emir pos rate failed."))
            return 1;
        for (int i = 0; i < 8; ++i) {
            float rate;
            // Copying the bytes avoids reading a float through a byte pointer that may not be
            // aligned. The value is taken in the byte order of this machine.
            std::memcpy(&rate, d + 4 * i, sizeof rate);
            g_afEM2IRPosRate[i] = rate;
            Pub_LogMessage(LOG_COM, fn, 6, "em2ir rate[%d] [%f]", i, double(rate));
        }
        Pub_LogMessage(LOG_COM, fn, 6, "read emir pos rate OK.");
    }

    if (t == 13) {
        if (!read(HID_AREA_INCR, "read increment failed"))
            return 1;
        for (int i = 0; i < 4; ++i)
            g_nSideGain[i].store(7 - d[i]);
        // The flash holds the distance from 7: a stored 2 becomes gain 5, and a stored 7 becomes
        // gain 0.
        Pub_LogMessage(LOG_COM, fn, 6, "read increment OK");
    }
    if (t != 13 && t != 8)
        return 0;

    // Optional: when this read fails the globals keep their former values and the function still
    // returns 0.
    if (read(HID_AREA_SLEEP, "read sleep time parms failed")) {
        for (int i = 0; i < 3; ++i)
            g_nSleepParm[i].store(le16(d + 2 * i));
        Pub_LogMessage(LOG_COM, fn, 6, "read sleep time parms OK, Parms:(%d, %d, %d)", g_nSleepParm[0].load(),
                       g_nSleepParm[1].load(), g_nSleepParm[2].load());
    }
    return 0;
}

// Reads 17 calibration points from three areas, 5 + 6 + 6. Returns 1 when an area cannot be read
// or the flash is blank, and then neither info nor points has been changed. points must have room
// for CAL_POINT_NUM entries.
int HID_SetConnCaliInfo(HIDDevice *dev, CONNECTINFO *info, POINTXY *points)
{
    static const char *fn = "HID_SetConnCaliInfo";
    if (!dev || !info || !points)
        return 1;
    const int len = HID_GetReportLength(info->boardType);
    unsigned char d[HID_FLASH_READ_LEN];
    const unsigned char areas[3] = {HID_AREA_CAL1, HID_AREA_CAL2, HID_AREA_CAL3};
    const char *okText[3] = {"read first group success", "read second group success", "read third group success"};
    // The points are collected here first, so a failure in the second or third area leaves the
    // caller's points whole.
    POINTXY read[CAL_POINT_NUM] = {};
    int usedTimes = 0;
    for (int g = 0; g < 3; ++g) {
        std::memset(d, 0, sizeof d);
        const int r = HID_FlashRead(dev, areas[g], d, len);
        if (r != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "%s",
                           r == 2 ? "don't support calibrate info" : "read calibrate info failed.");
            return 1;
        }
        // The first area starts with the use counter, which moves its points to byte 1 and leaves
        // five of them; the other two areas start with a point.
        if (g == 0) {
            usedTimes = d[0];
            takePoints(d + 1, read, 5);
        } else {
            takePoints(d, read + (g == 1 ? 5 : 11), 6);
        }
        Pub_LogMessage(LOG_COM, fn, 6, "%s", okText[g]);
    }
    // Flash that was never written reads as FF: no calibration is kept in the board.
    bool blank = true;
    // A single coordinate other than 0xFFFF is enough for the calibration to count as present.
    for (const POINTXY &p : read)
        blank = blank && p.x == 0xFFFF && p.y == 0xFFFF;
    if (blank) {
        Pub_LogMessage(LOG_COM, fn, 3, "read calibrate info OK but return all 0xFF");
        return 1;
    }
    info->FlashUsedTimes = usedTimes;
    std::memcpy(points, read, sizeof read);
    Pub_LogMessage(LOG_COM, fn, 6, "read calibate info OK");
    return 0;
}

// Opens the board at a list position just to learn its type, then closes it. Returns 0 on success,
// 1 for a bad position or failed open, 2 for a failed first handshake and 3 for a failed
// whiteboard handshake. *boardType is written on success only.
int HID_DeviceDetect(int listPosition, int *boardType)
{
    static const char *fn = "HID_DeviceDetect";
    // A local copy of the list, so the position check and the path below refer to the same entries
    // even if the list changes meanwhile.
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    if (!boardType || listPosition < 0 || listPosition >= int(paths.size())) {
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    const std::string &path = paths[size_t(listPosition)];
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), 1);
    if (len <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    unsigned char result = 0;
    if (HID_HandShake(&dev, &result, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid handshake failed.");
        return 2;
    }
    // The handshake needs a connection record to fill; apart from the board type it is thrown
    // away.
    CONNECTINFO scratch{};
    unsigned char type = 0;
    if (HID_WB_HandShake(&dev, &scratch, &type, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid whiteboard handshake failed.");
        return 3;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid whiteboard handshake OK, boartype[%d].", scratch.boardType);
    *boardType = scratch.boardType;
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "device (%s) closed.", path.c_str());
    return 0;
}

// Fills info for the board at devicePath and closes the device again on each way out. Returns 0 on
// success, -1 for null arguments and 1 for a full pool or a failed step; after a failure info may
// be partly filled.
int HID_GetBasicConnInfo(const char *devicePath, CONNECTINFO *info)
{
    static const char *fn = "HID_GetBasicConnInfo";
    if (!devicePath || !info)
        return -1;
    // Checked before opening, so a full pool costs no traffic with the board.
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        Pub_LogMessage(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    // -1 means no calibration count is known; it stays unless HID_SetConnCaliInfo succeeds.
    info->FlashUsedTimes = -1;
    HIDDevice dev;
    const int len = dev.OpenHID(devicePath, 1);
    if (len <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "Open (%s) failed.", devicePath);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", devicePath, len);
    unsigned char result = 0;
    unsigned char type = 0;
    if (HID_HandShake(&dev, &result, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid handshake failed.");
        return 1;
    }
    if (HID_WB_HandShake(&dev, info, &type, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid wb handshake failed.");
        return 1;
    }
    // Type 8 returns with what the handshake filled in; the port number, the calibration constants
    // and the device name below are not set on this path.
    if (info->boardType == 8) {
        Pub_LogMessage(LOG_COM, fn, 6, "irmult board, no need further info");
        dev.CloseHID();
        return 0;
    }
    // State 1 is a failure. A state that is neither uninitialised nor new skips the flash and goes
    // straight to the fixed values, leaving SN as the handshake left it.
    const int state = HID_GetFlashState(&dev, info->boardType, len);
    if (state == 1) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "HID_GetFlashState failed.");
        return 1;
    }
    info->comNo = 601;
    info->connectType = 2;
    info->baudrate = 0;
    if (state == HID_FLASH_UNINIT) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get new protocol, but uninit flash");
        copyText(info->SN, sizeof info->SN, "none", 5);
    } else if (state == HID_FLASH_NEW) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get new protocol.");
        BOARDINFO board{};
        KEYINFO keys{};
        // Must be set before HID_GetFlashInfo, which chooses its areas by it.
        board.nBoardType = info->boardType;
        if (HID_GetFlashInfo(&dev, &board, &keys) != 0) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            return 1;
        }
        info->nMaxPoints = board.nMaxPoints;
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashInfo OK");
        HOTKEYINFO hot{};
        OEM_ConvertBoardInfo(&board, info, &hot);
        POINTXY points[CAL_POINT_NUM];
        // Not fatal: a board without a readable calibration still connects, with FlashUsedTimes at
        // -1. The points stay local here; what reaches info is the count.
        if (HID_SetConnCaliInfo(&dev, info, points) != 0) {
            info->FlashUsedTimes = -1;
            Pub_LogMessage(LOG_COM, fn, 3, "set calibrate info to pool failed");
        }
    }
    dev.CloseHID();
    info->CalibratePoints = 50;
    info->CalibrateOffset = 500;
    info->CalibrateJump = 1200;
    info->hDevice = 1;
    info->nStatus = 0;
    copyText(info->sDeviceName, sizeof info->sDeviceName, devicePath, sizeof info->sDeviceName);
    return 0;
}

// Sets up the connection of an EM and IR pair, where type 11 has path key 0 and type 12 has key 1.
// Returns 1 for a null path, when the connected counter is already 1 or 2, or for type 12 with two
// devices listed; otherwise 0.
int HID_SetNewEMIRConnConfig(int boardType, const char *devicePath)
{
    static const char *fn = "HID_SetNewEMIRConnConfig";
    if (!devicePath) {
        Pub_LogMessage(LOG_COM, fn, 3, "device name is null");
        return 1;
    }
    // These globals are set before the counter is examined, so they hold even when the function
    // returns 1.
    g_nEMIRBoardFlag.store(1);
    g_nTotalConnectNum = 2;
    g_nDualMode = 0;
    const int counter = g_nEMIRConnected.load();
    if (counter == 1) {
        // With one pool entry, a type 11 or 12 connection is marked with status 1. The sequence
        // number is checked first because it indexes ConInfo.
        if (g_cPool.m_nTotalNum == 1) {
            const int seq = g_cPool.GetFirstValidSeq();
            if (seq >= 0 && seq < MAX_POOL_NUM &&
                (g_cPool.ConInfo[seq].boardType == 11 || g_cPool.ConInfo[seq].boardType == 12)) {
                g_cPool.ConInfo[seq].nStatus = 1;
                Pub_LogMessage(LOG_COM, fn, 6, "disconnect former emir[%d] connection", g_cPool.ConInfo[seq].boardType);
            }
        }
        return 1;
    }
    if (counter == 2) {
        Pub_LogMessage(LOG_COM, fn, 6, "emir board is connected");
        return 1;
    }
    if (counter != 0)
        return 0;
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    const std::string path(devicePath);
    const bool two = paths.size() == 2;
    // With two listed devices this is the one that is not path. With another number of devices it
    // is empty, and that empty text is stored for the partner, replacing an older path.
    const std::string other = !two ? std::string() : (path == paths[1] ? paths[0] : paths[1]);
    if (boardType == 11) {
        HID_SetEMIRDevPath(0, path);
        HID_SetEMIRDevPath(1, other);
        return 0;
    }
    if (boardType == 12) {
        HID_SetEMIRDevPath(1, path);
        HID_SetEMIRDevPath(0, other);
        // Both paths are recorded before this return, so the type 11 side, which returns 0, can
        // still find its partner.
        if (two) {
            Pub_LogMessage(LOG_COM, fn, 6, "when em+ir, using ir calibrate info");
            return 1;
        }
        return 0;
    }
    return 0;
}

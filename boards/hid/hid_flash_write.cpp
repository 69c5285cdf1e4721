/*
 * Packs board settings into zero-filled buffers and writes them to numbered flash areas of a HID
 * board. Small area writers each fill one kind of record; HID_SetCommonFlashInfo chains them in a
 * fixed order and turns a failed step into its own error code. The page burns open their target
 * through BurnTarget, enter configuration mode, send the areas and an end marker, then change the
 * mode again. The sequences for a connected board borrow the caller's open device instead, and
 * those given a pool index find its path and board type in g_cPool.
 */
#include "boards/hid/hid_flash_write.h"

#include "boards/families/family_hooks.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Stores the low 16 bits, low byte first, and drops the rest: 0x1234 becomes the bytes 34 12, and
// 70000 is stored as 4464.
void le16(unsigned char *d, int v)
{
    d[0] = uint8_t(v & 0xFF);
    d[1] = uint8_t((v >> 8) & 0xFF);
}

// The length follows the board type in the record, not the device that was opened, so bi must be
// non-null and describe the board being written.
int familyLen(const BOARDINFO *bi)
{
    return HID_GetReportLength(bi->nBoardType);
}

// Folds every nonzero result into 1, so the area writers can pass it on as their own result. The
// callers hand in a buffer of HID_FLASH_WRITE_LEN bytes, whatever len is.
int writeArea(HIDDevice *dev, unsigned char area, const unsigned char *d, int len)
{
    return HID_FlashWrite(dev, area, d, len) == 0 ? 0 : 1;
}

// One express-key record of area 0x30.
void keyRecord(unsigned char *d, int ordinal, int x0, int y0, int x1, int y1, int k0, int k1, int k3, int count)
{
    // Callers reuse one buffer for successive keys; clearing it keeps bytes of an earlier record
    // out and leaves everything past byte 12 zero.
    std::memset(d, 0, HID_FLASH_WRITE_LEN);
    d[0] = uint8_t(ordinal);
    // The corners are sorted, so the record holds the smaller x and y first however the rectangle
    // was drawn: (300,50)-(100,80) is stored as 100, 50, 300, 80.
    le16(d + 1, std::min(x0, x1));
    le16(d + 3, std::min(y0, y1));
    le16(d + 5, std::max(x0, x1));
    le16(d + 7, std::max(y0, y1));
    d[9] = uint8_t(k0);
    d[10] = uint8_t(k1);
    d[11] = uint8_t(k3);
    d[12] = uint8_t(count);
}

// Gives the pool entry's own text, not a copy, so it is only good while that entry stays as it is.
// An index outside the pool gives an empty path.
const char *devicePathOf(int seq)
{
    return seq >= 0 && seq < MAX_POOL_NUM ? g_cPool.ConInfo[seq].sDeviceName : "";
}
// An index outside the pool gives -1 instead of reading past ConInfo.
int boardTypeOf(int seq)
{
    return seq >= 0 && seq < MAX_POOL_NUM ? g_cPool.ConInfo[seq].boardType : -1;
}

// Configuration mode and start marker of a run-time write: 0, or 1 (after putting the board back
// into its working mode when the mode change failed).
int beginWrite(HIDDevice *dev, int seq, const char *fn)
{
    const char *path = devicePathOf(seq);
    // The mode change comes first; the start marker is sent only to a board that has accepted
    // configuration mode.
    if (HID_WB_SetWorkMode(dev, path, HID_WMODE_CONFIG) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode to config (%d) failed.", HID_WMODE_CONFIG);
        HID_ChangeToDriverModeAfterSavingCaliInfo(dev, seq, boardTypeOf(seq), path);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set work mode to config (%d) OK.", HID_WMODE_CONFIG);
    if (HID_FlashBeginEnd(dev, HID_AREA_BEGIN, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device start writing OK.");
    return 0;
}

// Counterpart of beginWrite: the end marker closes the write, and only after it is accepted does
// the board go back to its working mode, with the type and path the pool holds for seq.
int endWrite(HIDDevice *dev, int seq, const char *fn)
{
    if (HID_FlashBeginEnd(dev, HID_AREA_END, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Can't end flash writing.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device end writing OK.");
    HID_ChangeToDriverModeAfterSavingCaliInfo(dev, seq, boardTypeOf(seq), devicePathOf(seq));
    return 0;
}

// Opens a listed board of the burn page; the device closes when this goes out of scope.
struct BurnTarget
{
    HIDDevice dev;
    std::string path;
    // Closes only a device that was really opened, so the burns can return from any step without
    // closing it themselves.
    ~BurnTarget()
    {
        if (dev.IsOpenHID()) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, "HID_SetFlashInfo", 6, "close (%s) OK.", path.c_str());
        }
    }
    // OpenHID reports success with a value above 0. An empty path, which HID_BurnTargetPath gives
    // when it can't settle on one board, is refused before any device is touched. The path is
    // stored first because mode() and the destructor use it later.
    bool open(const char *fn, const std::string &p)
    {
        path = p;
        if (path.empty() || dev.OpenHID(path.c_str(), 1) <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
            return false;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
        return true;
    }
    // Needs a successful open() before it; the burns ensure this by joining the two calls with a
    // short-circuit test.
    bool mode(const char *fn, int m)
    {
        if (HID_WB_SetWorkMode(&dev, path.c_str(), uint8_t(m)) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set work mode (%d) failed.", m);
            return false;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set work mode (%d) OK.", m);
        return true;
    }
};

// Passes the gains in the order bottom, right, top, left, which becomes the byte order in flash. A
// failure comes back as ERR_HID_HOTKEY, so the code alone doesn't tell a gain failure from a
// hotkey failure.
int sideGains(HIDDevice *dev, const BOARDINFO *bi, const char *fn)
{
    const int g[4] = {bi->nBottomGain, bi->nRightGain, bi->nTopGain, bi->nLeftGain};
    if (HID_SetFlashIncrInfo(dev, g) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set increment info failed.");
        return ERR_HID_HOTKEY;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set increment info OK.");
    return 0;
}

} // namespace

// ---- Area writers -------------------------------------------------------------------------------

int HID_SetFlashInitInfo(HIDDevice *dev, int len)
{
    // The six letters fill bytes 0 to 5 and the initializer leaves the rest of the buffer zero.
    unsigned char d[HID_FLASH_WRITE_LEN] = {'V', 'E', 'K', 'H', 'I', 'D'};
    return dev ? writeArea(dev, HID_AREA_INIT, d, len) : 1;
}

int HID_SetFlashSubtypeInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    if (!dev || !bi)
        return 1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    // Fixed fields: the subtype takes bytes 0-11 and the BOM number bytes 12-26. A shorter text is
    // zero-padded, so "AB12" fills bytes 0-3 and leaves 4-11 zero; a text that fills its field has
    // no terminating zero.
    std::memcpy(d, bi->acSubType, strnlen(bi->acSubType, 12));
    std::memcpy(d + 12, bi->acBomNo, strnlen(bi->acBomNo, 15));
    return writeArea(dev, HID_AREA_SUBTYPE, d, familyLen(bi));
}

int HID_SetFlashSnInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    if (!dev || !bi)
        return 1;
    // An empty serial number counts as success and sends nothing, so a burn without one does not
    // overwrite the area with zeros.
    if (bi->acSerialNum[0] == '\0')
        return 0;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    // Copies the whole field, including whatever follows the terminator, so acSerialNum must not
    // grow beyond HID_FLASH_WRITE_LEN.
    std::memcpy(d, bi->acSerialNum, sizeof bi->acSerialNum);
    return writeArea(dev, HID_AREA_SN, d, familyLen(bi));
}

int HID_SetFlashDefaultInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    if (!dev || !bi)
        return 1;
    // The array order is the byte order in flash, so entries must not be rearranged. Each value
    // keeps only its low byte: a hotkey width of 300 would be stored as 44.
    const int32_t v[8] = {bi->nExpressKey, bi->nLeftHotkeyNum, bi->nRightHotkeyNum, bi->nBottomHotkeyNum,
                          bi->nHardkeyNum, bi->nHotkeyWidth,   bi->nHotkeyHeight,   bi->nHotkeyInterval};
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    for (int i = 0; i < 8; ++i)
        d[i] = uint8_t(v[i] & 0xFF);
    return writeArea(dev, HID_AREA_DEFAULT, d, familyLen(bi));
}

int HID_SetFlashPrivateInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    if (!dev || !bi)
        return 1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    // The clamp bounds the copy below; a negative count would otherwise turn into a huge size_t.
    const int n = std::clamp(bi->nParmNum, 0, 30);
    std::memcpy(d, bi->acParm, size_t(n));
    d[26] = uint8_t(n);
    d[31] = uint8_t(bi->nSupportGes);
    le16(d + 32, bi->nGesStartY);
    le16(d + 34, bi->nGesEndY);
    // Type 7 keeps its parameters in two areas: this buffer goes to the IR area and acEMParm
    // follows in a second write. Every other type writes this buffer to the ordinary private area
    // and is done.
    const bool emir = bi->nBoardType == 7;
    if (writeArea(dev, emir ? HID_AREA_EMIR_IRPRIVATE : HID_AREA_PRIVATE, d, familyLen(bi)) != 0)
        return 1;
    if (!emir)
        return 0;
    // The second buffer carries the parameter bytes alone, without a count or the gesture fields.
    // It is written only after the first area succeeded.
    unsigned char e[HID_FLASH_WRITE_LEN] = {0};
    std::memcpy(e, bi->acEMParm, size_t(std::clamp(bi->nParmNum2, 0, 30)));
    return writeArea(dev, HID_AREA_EMIR_EMPRIVATE, e, familyLen(bi));
}

int HID_SetFlashDisplayInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    if (!dev || !bi)
        return 1;
    // Two corners as four 16-bit values, low byte first, in bytes 0-7. An SCRX1 of 1920 (0x0780)
    // puts 80 07 in bytes 4 and 5.
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    le16(d, bi->SCRX0);
    le16(d + 2, bi->SCRY0);
    le16(d + 4, bi->SCRX1);
    le16(d + 6, bi->SCRY1);
    return writeArea(dev, HID_AREA_DISPLAY, d, familyLen(bi));
}

int HID_SetFlashPentrayInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    return dev && bi ? 0 : 1;
}

// Writes the point table across three areas. All CAL_POINT_NUM entries of p are read whatever
// flashCount says, so the caller must supply that many; flashCount is only stored, as the low
// byte, in byte 0 of the first area.
int HID_SetFlashCalibrateInfo(HIDDevice *dev, int flashCount, const POINTXY *p, int len)
{
    if (!dev || !p)
        return 1;
    // Calibration coordinates go high byte first, unlike the other 16-bit fields here, so le16
    // can't replace this: 0x1234 becomes 12 34.
    auto be = [](unsigned char *d, int v) {
        d[0] = uint8_t((v >> 8) & 0xFF);
        d[1] = uint8_t(v & 0xFF);
    };
    unsigned char g[3][HID_FLASH_WRITE_LEN] = {};
    g[0][0] = uint8_t(flashCount);
    for (int i = 0; i < CAL_POINT_NUM; ++i) {
        // Four bytes per point: points 0-4 follow the count byte in the first area, 5-10 fill the
        // second from byte 0, and 11 onward go to the third. Point 4 starts at byte 17 of the
        // first area, point 10 at byte 20 of the second.
        unsigned char *at = i < 5 ? g[0] + 1 + 4 * i : i < 11 ? g[1] + 4 * (i - 5) : g[2] + 4 * (i - 11);
        be(at, p[i].x);
        be(at + 2, p[i].y);
    }
    const unsigned char areas[3] = {HID_AREA_CAL1, HID_AREA_CAL2, HID_AREA_CAL3};
    // Stops at the first failure; areas already written keep their new content, as nothing is
    // rolled back.
    for (int a = 0; a < 3; ++a)
        if (writeArea(dev, areas[a], g[a], len) != 0)
            return 1;
    return 0;
}

// Sends one record per used slot, where a nonzero nSeqNo marks a slot as used. Records are
// numbered by what was sent, not by slot: with slots 0 and 3 used, the ordinals are 0 and 1, and
// both carry keynum as the count.
int HID_SetFlashHotkeyInfo(HIDDevice *dev, const KEYINFO *keys, const BOARDINFO *bi)
{
    static const char *fn = "HID_SetFlashHotkeyInfo";
    if (!dev || !keys || !bi)
        return 1;
    unsigned char d[HID_FLASH_WRITE_LEN];
    int written = 0;
    for (int s = 0; s < KEYINFO_MAX_KEYS; ++s) {
        // At most 30 records go out. The test comes before the slot is looked at, so after the
        // thirtieth even an unused slot ends the call with 1.
        if (written > 29) {
            Pub_LogMessage(LOG_COM, fn, 3, "get key info error.");
            return 1;
        }
        // Without keys, types below 8 send nothing. From type 8 on, the loop looks for the first
        // unused slot, sends a single all-zero record there and stops.
        if (keys->keynum == 0) {
            if (bi->nBoardType < 8)
                break;
            if (keys->nSeqNo[s] == 0) {
                std::memset(d, 0, sizeof d); // clears the board's keys
                if (writeArea(dev, HID_AREA_HOTKEY, d, familyLen(bi)) != 0)
                    Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d] failed.", written, s);
                break;
            }
            continue;
        }
        if (keys->nSeqNo[s] == 0)
            continue;
        keyRecord(d, written, keys->X0[s], keys->Y0[s], keys->X1[s], keys->Y1[s], keys->K0[s], keys->K1[s],
                  keys->K3[s], keys->keynum);
        Pub_LogMessage(LOG_COM, fn, 7, "X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", keys->X0[s],
                       keys->Y0[s], keys->X1[s], keys->Y1[s], keys->K0[s], keys->K1[s], keys->K3[s], keys->keynum);
        if (writeArea(dev, HID_AREA_HOTKEY, d, familyLen(bi)) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set key info[%d][%d] failed.", written, s);
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set key info[%d][%d][%s] OK.", written, s, "30");
        ++written;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set key info OK.");
    return 0;
}

int HID_SetFlashSpecialHotkeyInfo(HIDDevice *dev, const BOARDINFO *bi, int len)
{
    static const char *fn = "HID_SetFlashSpecialHotkeyInfo";
    if (!dev || !bi)
        return 1;
    struct Strip
    {
        bool present;
        int x0, y0, x1, y1, k0, k1, k3;
    };
    // Order left, right, bottom decides the numbering. A strip exists when either of its x values
    // is nonzero, so one starting at x 0 and ending at 500 still counts, while y values alone
    // don't make one.
    const Strip strips[3] = {
        {bi->hotLX0 != 0 || bi->hotLX1 != 0, bi->hotLX0, bi->hotLY0, bi->hotLX1, bi->hotLY1, bi->leftK0, bi->leftK1,
         bi->leftK3},
        {bi->hotRX0 != 0 || bi->hotRX1 != 0, bi->hotRX0, bi->hotRY0, bi->hotRX1, bi->hotRY1, bi->rightK0,
         bi->rightK1, bi->rightK3},
        {bi->hotBX0 != 0 || bi->hotBX1 != 0, bi->hotBX0, bi->hotBY0, bi->hotBX1, bi->hotBY1, bi->bottomK0,
         bi->bottomK1, bi->bottomK3}};
    // Each record carries the total, so it has to be known before the first write. With only the
    // right and bottom strips set, the records are numbered 0 and 1, both with count 2.
    const int count = strips[0].present + strips[1].present + strips[2].present;
    int n = 0;
    unsigned char d[HID_FLASH_WRITE_LEN];
    for (const Strip &s : strips) {
        if (!s.present)
            continue;
        keyRecord(d, n, s.x0, s.y0, s.x1, s.y1, s.k0, s.k1, s.k3, count);
        // Counted up before the write, so the log numbers keys from 1 while the record itself
        // starts at 0.
        ++n;
        if (writeArea(dev, HID_AREA_HOTKEY, d, len) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set key[%d] info failed.", n);
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set key[%d] info [%s] OK.", n, "30");
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set key info OK");
    return 0;
}

int HID_SetFlashIncrInfo(HIDDevice *dev, const int gains[4])
{
    if (!dev)
        return -1;
    if (!gains)
        return 1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    for (int i = 0; i < 4; ++i) {
        // All four gains are checked before the write below, so one value outside 0-7 leaves the
        // flash as it was.
        if (gains[i] < 0 || gains[i] > 7) {
            Pub_LogMessage(LOG_COM, "HID_SetFlashIncrInfo", 3, "invalid increment value");
            return 1;
        }
        // Flash holds the gain inverted: 0 is stored as 7, 2 as 5 and 7 as 0.
        d[i] = uint8_t(7 - gains[i]);
    }
    if (HID_FlashWrite(dev, HID_AREA_INCR, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, "HID_SetFlashIncrInfo", 3, "write increment failed");
        return 1;
    }
    return 0;
}

// Fills all eight entries through the family hook; an unset hook is never called and counts as no
// rates. It serves both as the check before a composite burn and as the source for the write
// itself.
bool HID_GetPosRates(float rates[8], const char *fn)
{
    // The rates come from the composite calibration; without one there is nothing to write, and
    // zeros would replace the board's own rates.
    const auto &source = familyHooks().emirPosRates;
    if (!source || !source(rates)) {
        Pub_LogMessage(LOG_COM, fn, 3, "no position rates known: run the composite calibration first");
        return false;
    }
    return true;
}

int HID_SetFlashPosRateInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    static const char *fn = "HID_SetFlashPosRateInfo";
    if (!dev || !bi)
        return 1;
    float rates[8] = {};
    if (!HID_GetPosRates(rates, fn))
        return 1;
    for (int i = 0; i < 8; ++i)
        Pub_LogMessage(LOG_COM, fn, 6, "get param[%d] is [%f]", i, double(rates[i]));
    // Type 7 gets two reports of four floats, other types one report of eight. Byte 0 is the
    // report index and the floats follow from byte 1 in host byte order; for type 7 the second
    // report carries rates[4] to rates[7] in bytes 1-16.
    const int n = bi->nBoardType == 7 ? 2 : 1;
    for (int k = 0; k < n; ++k) {
        unsigned char d[HID_FLASH_WRITE_LEN] = {uint8_t(k)};
        std::memcpy(d + 1, rates + (8 / n) * k, sizeof(float) * size_t(8 / n));
        if (HID_FlashWrite(dev, HID_AREA_POSRATE, d, HID_REPORT_BUF) != 0)
            return 1;
        slate::sleepMs(250);
    }
    return 0;
}

// Writes the areas shared by the full and the easy burn, and stops at the first fatal step without
// undoing earlier ones. The caller must already have the board in configuration mode and sends the
// begin and end markers itself.
int HID_SetCommonFlashInfo(HIDDevice *dev, const BOARDINFO *bi)
{
    static const char *fn = "HID_SetCommonFlashInfo";
    if (!dev || !bi) {
        Pub_LogMessage(LOG_COM, fn, 3, "get input parameters invalid");
        return ERR_HID_OPEN;
    }
    const int t = bi->nBoardType;
    // For these types a failed init or default write is logged and the sequence goes on; a failure
    // in the other steps still ends it.
    const bool em = t == 1 || t == 10 || t == 12;
    if (HID_SetFlashInitInfo(dev, familyLen(bi)) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "flash init failed.");
        if (!em)
            return ERR_HID_INIT;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device init OK.");
    if (HID_SetFlashSubtypeInfo(dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set subtype info failed");
        return ERR_HID_SUBTYPE;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set subtype info OK.");
    // Type 0 gets no serial number through this sequence.
    if (t != 0) {
        if (HID_SetFlashSnInfo(dev, bi) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set sn info failed");
            return ERR_HID_SN;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set sn info OK.");
    }
    if (HID_SetFlashDefaultInfo(dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set default info failed");
        if (!em)
            return ERR_HID_DEFAULT;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set default info OK.");
    if (HID_SetFlashPrivateInfo(dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set private info failed");
        return ERR_HID_PRIVATE;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set private info OK.");
    if (HID_SetFlashDisplayInfo(dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set display info failed");
        return ERR_HID_DISPLAY;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set display info OK.");
    // Types 1 and 10 finish here; type 12 shares their tolerance of failures above but continues.
    if (t == 1 || t == 10)
        return 0;
    if (HID_SetFlashPentrayInfo(dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set pentray info failed.");
        return ERR_HID_PENTRAY;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set pentray info OK.");
    return 0;
}

// ---- Burns of the board-information page --------------------------------------------------------

int HID_SetFlashInfo(const BOARDINFO *bi)
{
    static const char *fn = "HID_SetFlashInfo";
    if (!bi)
        return ERR_HID_OPEN;
    BurnTarget t;
    // The mode is only tried on an opened device, and both failures return ERR_HID_OPEN. With
    // several interfaces listed, this burn asks for the preferred fragment, unlike the other two
    // page burns.
    if (!t.open(fn, HID_BurnTargetPath(fn, true)) || !t.mode(fn, HID_WMODE_CONFIG))
        return ERR_HID_OPEN;
    slate::sleepMs(100);
    const int type = bi->nBoardType;
    // A lambda because the moment of the begin marker depends on the type: 0, 7, 11, 13 and 15 get
    // it before the first area, 1 and 3 only after the areas, just ahead of the end marker.
    auto begin = [&] {
        if (HID_FlashBeginEnd(&t.dev, HID_AREA_BEGIN, familyLen(bi)) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
            return false;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "hid device start write OK.");
        return true;
    };
    if ((type == 0 || type == 7 || type == 11 || type == 13 || type == 15) && !begin())
        return ERR_HID_BEGIN;
    if (const int r = HID_SetCommonFlashInfo(&t.dev, bi)) {
        Pub_LogMessage(LOG_COM, fn, 3, "HID_SetCommonFlashInfo failed with (%d)", r);
        return r;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "HID_SetCommonFlashInfo OK");
    // A full burn overwrites the stored calibration with zero points and a count of 10. A failure
    // here is logged but doesn't stop the burn.
    const POINTXY zeros[CAL_POINT_NUM] = {};
    if (HID_SetFlashCalibrateInfo(&t.dev, 10, zeros, familyLen(bi)) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "set initial calibrate info to flash failed");
    else
        Pub_LogMessage(LOG_COM, fn, 6, "set initial calibrate info to flash success");
    if (type == 13)
        if (const int r = sideGains(&t.dev, bi, fn))
            return r;
    if ((type == 1 || type == 3) && !begin())
        return ERR_HID_BEGIN;
    if (HID_FlashBeginEnd(&t.dev, HID_AREA_END, familyLen(bi)) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid device end failed.");
        return ERR_HID_END;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device end OK.");
    // The last mode change counts here: if it fails, the burn reports ERR_HID_OPEN although the
    // areas and the end marker were accepted.
    return t.mode(fn, HID_WMODE_NODRIVER) ? OK_HID_FLASH : ERR_HID_OPEN;
}

int HID_SetEasyFlashInfo(const BOARDINFO *bi, const KEYINFO *keys)
{
    static const char *fn = "HID_SetEasyFlashInfo";
    if (!bi || !keys)
        return ERR_HID_OPEN;
    // A composite board's burn needs the rates of its composite calibration: without them it is
    // refused before the board is touched, not half-way through its write sequence.
    float rates[8] = {};
    // These values serve only as the check; HID_SetFlashPosRateInfo asks the hook again when it
    // writes, so its own failure still has to be handled further down.
    if (bi->nBoardType == 11 && !HID_GetPosRates(rates, fn)) {
        Pub_LogMessage(LOG_COM, fn, 3, "set emir position rate info failed.");
        return ERR_HID_HOTKEY;
    }
    BurnTarget t;
    if (!t.open(fn, HID_BurnTargetPath(fn, false)) || !t.mode(fn, HID_WMODE_CONFIG))
        return ERR_HID_OPEN;
    slate::sleepMs(100);
    if (HID_FlashBeginEnd(&t.dev, HID_AREA_BEGIN, familyLen(bi)) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
        return ERR_HID_BEGIN;
    }
    if (const int r = HID_SetCommonFlashInfo(&t.dev, bi))
        return r;
    const int type = bi->nBoardType;
    // nSpecialKey 1 writes the edge strips from bi; otherwise the slots of keys are used. Types
    // below 8 with all three hotkey counts at zero skip the step, but higher types still make the
    // call, since that is how an empty key set reaches the board as a zero record.
    if (bi->nSpecialKey == 1) {
        if (HID_SetFlashSpecialHotkeyInfo(&t.dev, bi, familyLen(bi)) != 0)
            return ERR_HID_HOTKEY;
    } else if (!(bi->nLeftHotkeyNum == 0 && bi->nRightHotkeyNum == 0 && bi->nBottomHotkeyNum == 0 && type < 8)) {
        if (HID_SetFlashHotkeyInfo(&t.dev, keys, bi) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set hotkey info failed.");
            return ERR_HID_HOTKEY;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set hotkey info OK.");
    }
    if (type == 11) {
        if (HID_SetFlashPosRateInfo(&t.dev, bi) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set emir position rate info failed.");
            return ERR_HID_HOTKEY;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "set emir position rate info OK.");
    }
    if (type == 13)
        if (const int r = sideGains(&t.dev, bi, fn))
            return r;
    if (HID_FlashBeginEnd(&t.dev, HID_AREA_END, familyLen(bi)) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid device end failed.");
        return ERR_HID_END;
    }
    if (type == 0)
        slate::sleepMs(3000);
    // The result is not checked, unlike in HID_SetFlashInfo: once the end marker is accepted, the
    // burn counts as done.
    t.mode(fn, HID_WMODE_NODRIVER);
    return OK_HID_FLASH;
}

// Replaces the serial number alone and leaves the other areas untouched. An empty serial passes
// HID_SetFlashSnInfo as success, so the call can return OK_HID_FLASH without having written one.
int HID_SetIROnlySnFlashInfo(const BOARDINFO *bi)
{
    static const char *fn = "HID_SetIROnlySnFlashInfo";
    if (!bi)
        return ERR_HID_OPEN;
    BurnTarget t;
    if (!t.open(fn, HID_BurnTargetPath(fn, false)) || !t.mode(fn, HID_WMODE_CONFIG))
        return ERR_HID_OPEN;
    if (HID_FlashBeginEnd(&t.dev, HID_AREA_BEGIN, bi->nBoardType == 8 ? 64 : 32) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
        return ERR_HID_BEGIN;
    }
    if (HID_SetFlashSnInfo(&t.dev, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set sn info failed");
        return ERR_HID_SN;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set sn info OK.");
    if (HID_FlashBeginEnd(&t.dev, HID_AREA_END, familyLen(bi)) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid device end failed.");
        return ERR_HID_END;
    }
    slate::sleepMs(3000);
    t.mode(fn, HID_WMODE_NODRIVER);
    return OK_HID_FLASH;
}

// ---- Sequences of a connected board -------------------------------------------------------------

int HID_SetIncrInfoToFlash(HIDDevice *dev, const char *devicePath)
{
    static const char *fn = "HID_SetIncrInfoToFlash";
    if (!dev)
        return -1;
    // The only early exit after the null check: without configuration mode no marker or gain is
    // sent.
    if (HID_WB_SetWorkMode(dev, devicePath, HID_WMODE_CONFIG) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode (%d) failed.", HID_WMODE_CONFIG);
        return -1;
    }
    // Every step is tried; the sequence fails when any of them failed (the side gains may not
    // have reached the flash).
    bool ok = true;
    if (HID_FlashBeginEnd(dev, HID_AREA_BEGIN, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "can not start flash to write.");
        ok = false;
    }
    int gains[4];
    // Each gain is loaded separately, so a change made meanwhile can show up in some of the four
    // and not in others. The index is passed straight through, so g_nSideGain has to use the same
    // side order as sideGains.
    for (int i = 0; i < 4; ++i)
        gains[i] = g_nSideGain[i].load();
    if (HID_SetFlashIncrInfo(dev, gains) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write sidegain failed");
        ok = false;
    }
    if (HID_FlashBeginEnd(dev, HID_AREA_END, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid device end failed.");
        ok = false;
    }
    // Also reached after a failed step, so that the board does not remain in configuration mode;
    // if this change fails, the result is -1 whatever went before.
    if (HID_WB_SetWorkMode(dev, devicePath, HID_WMODE_RAWDATA) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode (%d) failed", HID_WMODE_RAWDATA);
        return -1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set work mode to test OK");
    return ok ? 0 : -1;
}

int HID_SetAutoCalibrateInfo(HIDDevice *dev, int seq, int nkx, int nky, int xoffset, int yoffset)
{
    static const char *fn = "HID_SetAutoCalibrateInfo";
    if (!dev || seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    if (beginWrite(dev, seq, fn) != 0)
        return 1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    // Flash order is nkx, xoffset, nky, yoffset, which differs from the parameter order. An nkx of
    // 1000 puts E8 03 in bytes 0 and 1.
    le16(d, nkx);
    le16(d + 2, xoffset);
    le16(d + 4, nky);
    le16(d + 6, yoffset);
    if (HID_FlashWrite(dev, HID_AREA_AUTOCAL, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set auto calibrate params to flash failed");
        return -1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set auto calibrate params to flash success");
    if (endWrite(dev, seq, fn) != 0)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "save auto calibrate info OK");
    return 0;
}

int HID_WriteBackCal(HIDDevice *dev, int seq, int flashCount, int pointCount, const POINTXY *points)
{
    static const char *fn = "HID_WriteBackCal";
    if (!dev || !points || seq < 0 || seq >= MAX_POOL_NUM || flashCount < 0 || pointCount < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    const int type = boardTypeOf(seq);
    const int len = HID_GetReportLength(type);
    // Type 3 skips the mode change and the start marker and goes straight to the calibration
    // areas; endWrite still runs for it.
    if (type != 3 && beginWrite(dev, seq, fn) != 0)
        return 1;
    if (HID_SetFlashCalibrateInfo(dev, flashCount, points, len) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set calibrate info to flash failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set calibrate info to flash success");
    if (endWrite(dev, seq, fn) != 0)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "save calibrate info OK");
    return 0;
}

int HID_WriteFlashCapLMD(HIDDevice *dev, int seq, int type, int value)
{
    static const char *fn = "HID_WriteFlashCapLMD";
    if (!dev || seq < 0 || seq >= MAX_POOL_NUM)
        return -1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {uint8_t(type), uint8_t(value)};
    // Types 1 and 3 are sent as a single report without configuration mode or markers, and the
    // write's result does not affect the return value. Only type 2 goes through the full begin,
    // write and end sequence.
    if (type == 1 || type == 3) {
        HID_FlashWrite(dev, HID_AREA_CAPLMD, d, HID_REPORT_BUF);
        return 0;
    }
    if (type != 2) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    // Set before the write, so the global holds the new value even when a later step fails.
    g_nBoardCapLMD = value;
    if (beginWrite(dev, seq, fn) != 0)
        return 1;
    if (HID_FlashWrite(dev, HID_AREA_CAPLMD, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set cap lmd info to flash failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set cap lmd info to flash success");
    if (endWrite(dev, seq, fn) != 0)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "save cap lmd info OK");
    return 0;
}

int HID_WriteFlashSleepInterval(HIDDevice *dev, int seq, int p0, int p1, int p2)
{
    static const char *fn = "HID_WriteFlashSleepInterval";
    if (!dev || seq < 0 || seq >= MAX_POOL_NUM)
        return -1;
    if (beginWrite(dev, seq, fn) != 0)
        return -1;
    unsigned char d[HID_FLASH_WRITE_LEN] = {0};
    // Three 16-bit values in bytes 0-5, low byte first; a p0 of 300 is stored as 2C 01.
    le16(d, p0);
    le16(d + 2, p1);
    le16(d + 4, p2);
    if (HID_FlashWrite(dev, HID_AREA_SLEEP, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set sleep time params to flash failed");
        return -1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set sleep time params to flash success");
    // Updated only after the board accepted the write, so a failed write keeps the old values; a
    // failing end marker comes too late to prevent the update.
    g_nSleepParm[0] = p0;
    g_nSleepParm[1] = p1;
    g_nSleepParm[2] = p2;
    if (endWrite(dev, seq, fn) != 0)
        return -1;
    Pub_LogMessage(LOG_COM, fn, 6, "save sleep time parms OK");
    return 0;
}

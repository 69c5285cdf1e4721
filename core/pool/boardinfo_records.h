#pragma once
// Board-information records, held by the settings and the pool and written and read by the flash
// burning: the in-memory board description BOARDINFO, the 788-byte general configuration
// COMMBOARDINFO of the newer flash protocol (a flash format, every offset fixed) and the key
// table of the board-information page.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The board-information record. Filled from a model's configuration file, from board flash and by
// the board-information page; never stored as a whole, so only its field order matters.
struct BOARDINFO
{
    char acSubType[20]; // sub-type text; its leading decimal number is the board's sub-type
    int32_t nBoardType;
    char acSerialNum[30];
    char acBomNo[18];
    int32_t nExpressKey; // express-key solution (layout number)
    int32_t nLeftHotkeyNum;
    int32_t nRightHotkeyNum;
    int32_t nBottomHotkeyNum;
    int32_t nHotkeyWidth;
    int32_t nHotkeyHeight;
    int32_t nHotkeyInterval;
    int32_t nHardkeyNum;
    int32_t nKeyType;
    int32_t SCRX0, SCRY0, SCRX1, SCRY1; // writing area in board units
    int32_t hotLX0, hotLY0, hotLX1, hotLY1;
    int32_t hotRX0, hotRY0, hotRX1, hotRY1;
    int32_t hotBX0, hotBY0, hotBX1, hotBY1;
    int32_t nSupportGes;
    int32_t nGesStartY;
    int32_t nGesEndY;
    int32_t nMaxPoints;
    int32_t nMirroring;
    // Mapping used when the board runs without a driver (auto-calibration values).
    int32_t nkx, nky, xoffset, yoffset;
    uint8_t nlport, nlpin, i2ctype, sclport, sclpin, sdaport, sdapin;
    uint8_t ucSupportGes; // low byte of nSupportGes
    int32_t nGesStartYCopy;
    int32_t nGesEndYCopy;
    uint8_t sinport, sinpin, ackport, ackpin, ledport, ledpin;
    uint8_t supportpen, penreserve;
    uint8_t uartrcvport, uartrcvpin, uartsndport, uartsndpin;
    int16_t xPixelRatio, yPixelRatio;
    int32_t nExtraNum; // bytes used in acExtra, at most 32
    uint8_t acExtra[32];
    int32_t nPrivateRowNum;      // rows filled in acPrivateRows
    uint8_t acPrivateRows[8000]; // the private configuration area, 250 rows of 32 bytes
    int32_t nParmNum;            // private parameter count
    uint8_t acParm[32];          // private parameter bytes
    int32_t nBottomGain, nRightGain, nTopGain, nLeftGain;
    int32_t nParmNum2;    // second parameter count (EM boards)
    uint8_t acEMParm[32]; // EM private parameter bytes
    int32_t nSpecialKey;  // 1 when the special-key bytes below are present
    uint8_t leftK0, leftK1, leftK3;
    uint8_t rightK0, rightK1, rightK3;
    uint8_t bottomK0, bottomK1, bottomK3;
    uint8_t devicetype;
    uint8_t touchwidthsupport;
    uint8_t uartmsgsupport;
    int16_t screenleft, screenright, screentop, screenbottom;
    int16_t x10mmdistance, y10mmdistance;
};
static_assert(std::is_standard_layout_v<BOARDINFO> && std::is_trivially_copyable_v<BOARDINFO>);
static_assert(offsetof(BOARDINFO, nBoardType) == 20 && offsetof(BOARDINFO, acSerialNum) == 24 &&
              offsetof(BOARDINFO, acBomNo) == 54 && offsetof(BOARDINFO, nExpressKey) == 72 &&
              offsetof(BOARDINFO, SCRX0) == 108 && offsetof(BOARDINFO, hotLX0) == 124 &&
              offsetof(BOARDINFO, nSupportGes) == 172 && offsetof(BOARDINFO, nkx) == 192 &&
              offsetof(BOARDINFO, nlport) == 208 && offsetof(BOARDINFO, nGesStartYCopy) == 216 &&
              offsetof(BOARDINFO, sinport) == 224 && offsetof(BOARDINFO, uartrcvport) == 232 &&
              offsetof(BOARDINFO, xPixelRatio) == 236 && offsetof(BOARDINFO, nExtraNum) == 240 &&
              offsetof(BOARDINFO, nPrivateRowNum) == 276 && offsetof(BOARDINFO, acPrivateRows) == 280 &&
              offsetof(BOARDINFO, nParmNum) == 8280 && offsetof(BOARDINFO, nBottomGain) == 8316 &&
              offsetof(BOARDINFO, nParmNum2) == 8332 && offsetof(BOARDINFO, nSpecialKey) == 8368 &&
              offsetof(BOARDINFO, leftK0) == 8372 && offsetof(BOARDINFO, devicetype) == 8381 &&
              offsetof(BOARDINFO, screenleft) == 8384 && offsetof(BOARDINFO, x10mmdistance) == 8392 &&
              sizeof(BOARDINFO) == 8396);

constexpr int BOARDINFO_MAX_PRIVATE_ROWS = 250;
constexpr int BOARDINFO_PRIVATE_ROW_LEN = 32;
constexpr int BOARDINFO_MAX_EXTRA = 32;

constexpr int KEYINFO_MAX_KEYS = 150;

// Key table of the board-information page: a key slot is in use when its nSeqNo is not 0.
struct KEYINFO
{
    int32_t keynum;
    int32_t nSeqNo[KEYINFO_MAX_KEYS];
    int32_t X0[KEYINFO_MAX_KEYS];
    int32_t X1[KEYINFO_MAX_KEYS];
    int32_t Y0[KEYINFO_MAX_KEYS];
    int32_t Y1[KEYINFO_MAX_KEYS];
    uint8_t K0[KEYINFO_MAX_KEYS];
    uint8_t K1[KEYINFO_MAX_KEYS];
    uint8_t K3[KEYINFO_MAX_KEYS];
};
static_assert(std::is_standard_layout_v<KEYINFO> && std::is_trivially_copyable_v<KEYINFO>);

// One express-key layout of the burn tool: which of the 150 key slots are used (indices 0-49 left
// strip, 50-99 right, 100-149 bottom), their corners and key codes.
struct KEYBOUNDINFO
{
    int32_t nSolutionId;
    int32_t nTotalNum; // keys of the layout
    int32_t nLeftNum, nRightNum, nBottomNum;
    int32_t nSeqNo[KEYINFO_MAX_KEYS]; // non-zero: the slot is used
    int32_t X0[KEYINFO_MAX_KEYS];
    int32_t X1[KEYINFO_MAX_KEYS];
    int32_t Y0[KEYINFO_MAX_KEYS];
    int32_t Y1[KEYINFO_MAX_KEYS];
    uint8_t K0[KEYINFO_MAX_KEYS];
    uint8_t K1[KEYINFO_MAX_KEYS];
    uint8_t K3[KEYINFO_MAX_KEYS];
};
static_assert(std::is_standard_layout_v<KEYBOUNDINFO> && std::is_trivially_copyable_v<KEYBOUNDINFO>);
static_assert(offsetof(KEYBOUNDINFO, nSeqNo) == 20 && offsetof(KEYBOUNDINFO, K0) == 20 + 5 * 600 &&
              sizeof(KEYBOUNDINFO) == 3472);

struct COMMPOINT
{
    int32_t x;
    int32_t y;
};
struct COMMSHORTPOINT
{
    int16_t x;
    int16_t y;
};

// One express key of the general configuration (28 bytes).
struct MIXHOTKEYINFO
{
    int32_t index;     // position among the used keys, from 0
    COMMPOINT Edge[2]; // smaller x/y corner first, larger second
    int8_t key[4];     // K0, K1, K3, 0
    int32_t C0;        // total number of keys of the layout
};
static_assert(sizeof(MIXHOTKEYINFO) == 28);

constexpr int COMMBOARDINFO_SIZE = 788;
constexpr int COMMBOARDINFO_SUMLEN = 780; // bytes covered by the checksum

// General configuration of boards of the newer flash protocol, byte for byte as in flash
// (little-endian). Move it in and out of byte buffers with memcpy only.
struct COMMBOARDINFO
{
    int32_t BoardType;
    char SubType[20];
    char SN[32];
    char BomNo[16];
    int32_t ExpressKey;
    int32_t LeftHotkeyNum;
    int32_t RightHotkeyNum;
    int32_t BottomHotkeyNum;
    int32_t HotkeyWidth;
    int32_t HotkeyHeight;
    int32_t HotkeyInterval;
    int32_t HardkeyNum;
    int32_t KeyType;
    int8_t TouchSopportWidth;
    int8_t DeviceType;
    int8_t uartmsgsupport;
    uint8_t reserved111;
    int16_t screenleft, screenright, screentop, screenbottom;
    int16_t x10distance, y10distance;
    int32_t LX0, LY0, LX1, LY1;
    int32_t RX0, RY0, RX1, RY1;
    int32_t BX0, BY0, BX1, BY1;
    int8_t penTray[4];
    COMMPOINT CalibratePoints[17];
    int32_t MaxPoints;
    int32_t Mirroring;
    MIXHOTKEYINFO stMixHotkey[6];
    int32_t kx, ky, xoff, yoff;
    uint8_t nlport, nlpin, i2ctype, sclport, sclpin, sdaport, sdapin, supportges;
    int32_t gesstart, gesend;
    uint8_t sinport, sinpin, ackport, ackpin, ledport, ledpin, supportpen, penreserve;
    uint32_t MagicNum; // 0xABCD
    uint8_t RLFlag;
    uint8_t UDFlag;
    uint8_t reserved534[2];
    COMMSHORTPOINT AdjCalibrate[9];
    float fRate[4];
    COMMPOINT anAdjCalibrate[9];
    uint8_t uartrcvport, uartrcvpin, uartsndport, uartsndpin;
    int16_t xPixelRatio, yPixelRatio;
    uint8_t reserved668[112];
    int32_t SumLen;    // 780 once written
    uint32_t CheckSum; // sum of bytes 0..779 taken as unsigned bytes
};
static_assert(std::is_standard_layout_v<COMMBOARDINFO> && std::is_trivially_copyable_v<COMMBOARDINFO>);
static_assert(sizeof(COMMBOARDINFO) == COMMBOARDINFO_SIZE);
static_assert(offsetof(COMMBOARDINFO, SubType) == 4 && offsetof(COMMBOARDINFO, SN) == 24 &&
              offsetof(COMMBOARDINFO, BomNo) == 56 && offsetof(COMMBOARDINFO, ExpressKey) == 72 &&
              offsetof(COMMBOARDINFO, KeyType) == 104 && offsetof(COMMBOARDINFO, TouchSopportWidth) == 108 &&
              offsetof(COMMBOARDINFO, screenleft) == 112 && offsetof(COMMBOARDINFO, x10distance) == 120 &&
              offsetof(COMMBOARDINFO, LX0) == 124 && offsetof(COMMBOARDINFO, penTray) == 172 &&
              offsetof(COMMBOARDINFO, CalibratePoints) == 176 && offsetof(COMMBOARDINFO, MaxPoints) == 312 &&
              offsetof(COMMBOARDINFO, Mirroring) == 316 && offsetof(COMMBOARDINFO, stMixHotkey) == 320 &&
              offsetof(COMMBOARDINFO, kx) == 488 && offsetof(COMMBOARDINFO, nlport) == 504 &&
              offsetof(COMMBOARDINFO, gesstart) == 512 && offsetof(COMMBOARDINFO, sinport) == 520 &&
              offsetof(COMMBOARDINFO, MagicNum) == 528 && offsetof(COMMBOARDINFO, RLFlag) == 532 &&
              offsetof(COMMBOARDINFO, AdjCalibrate) == 536 && offsetof(COMMBOARDINFO, fRate) == 572 &&
              offsetof(COMMBOARDINFO, anAdjCalibrate) == 588 && offsetof(COMMBOARDINFO, uartrcvport) == 660 &&
              offsetof(COMMBOARDINFO, xPixelRatio) == 664 && offsetof(COMMBOARDINFO, reserved668) == 668 &&
              offsetof(COMMBOARDINFO, SumLen) == 780 && offsetof(COMMBOARDINFO, CheckSum) == 784);

constexpr uint32_t COMMBOARDINFO_MAGIC = 0xABCD;
constexpr int COMMBOARDINFO_MAX_KEYS = 6;
// The general configuration area of the newer flash protocol: the record and 12 padding bytes.
constexpr int COMMBOARDINFO_AREA_SIZE = 800;

// The plain sum of bytes 0..779 of the record, each taken as unsigned. The caller stores it.
uint32_t Pub_CheckSumOfCommBoardInfo(COMMBOARDINFO info);

// Builds the general configuration of a board from its board information and key layout: every
// field that has a source in them, the express keys from the used key slots (at most six), the
// layout marker, the length word and the checksum. Fields without a source stay zero.
COMMBOARDINFO CommBoardInfoFromBoardInfo(const BOARDINFO &bi, const KEYBOUNDINFO &keys);
// Fills the express-key entries from the used slots of the layout in slot order: the walk runs
// only when the layout has keys or the board type is 8 or more; slots past the sixth do not fit
// and are logged. Returns the number of entries filled.
int CommBoardInfoSetMixHotkeys(COMMBOARDINFO *info, const KEYBOUNDINFO &keys, int boardType);
// Takes the nine bytes of the default-parameter area of a board's flash, in their stored order:
// express-key solution, left, right and bottom key counts, hard keys, key width, height and
// interval, key type.
void BoardInfoSetDefaultParams(BOARDINFO *b, const unsigned char *d);
// Copies a text field that need not be terminated into dest (size bytes, always terminated).
void BurnCopyText(char *dest, int size, const char *src, int srcSize);

// The key table as a layout: the key count of a flash read becomes the layout's total; the solution
// id and the strip counts are left as they are.
void KeyBoundFromKeyTable(KEYBOUNDINFO *layout, const KEYINFO &table);
// The layout as the key table the flash writers take: the layout's total becomes the key count.
void KeyTableFromKeyBound(KEYINFO *table, const KEYBOUNDINFO &layout);

// The strip geometry measured from the six strip points, board units: key height, width and
// interval of each strip, and the rectangle of each strip's first key.
struct REALHOTKEYINFO
{
    int32_t nHeight, nWidth, nInterval;
    int32_t nHeightR, nWidthR, nIntervalR;
    int32_t nHeightB, nWidthB, nIntervalB;
    int32_t nX0L, nY0L, nX1L, nY1L;
    int32_t nX0R, nY0R, nX1R, nY1R;
    int32_t nX0B, nY0B, nX1B, nY1B;
};
static_assert(std::is_standard_layout_v<REALHOTKEYINFO> && sizeof(REALHOTKEYINFO) == 21 * 4 &&
              offsetof(REALHOTKEYINFO, nX0L) == 36 && offsetof(REALHOTKEYINFO, nX0B) == 68);

// Instances of the board-information page: the board being edited and its key layout (written by
// the hotkey-strip calibration, burnt by the board-information page).
extern BOARDINFO g_stBoardInfo;
extern KEYBOUNDINFO g_stKeyInfo;

#pragma once
// Records of a connected board, kept per slot by the connection pool: the connection record, the
// express-key strips, the pen-frequency windows and the slot calibration.

#include "core/pool/atomic_word.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int MAX_POOL_NUM = 8;     // boards connected at once
constexpr int CAL_POINT_NUM = 17;   // points of a calibration set
constexpr int CAL_POINT_SLOTS = 20; // room kept in CALINFO::points
constexpr int STANDARD_POINT_NUM = 13;

// Work modes of a slot (CONNECTINFO::comStatus).
enum {
    COMSTATUS_NORMAL = 0,
    COMSTATUS_CALIBRATE = 1,
    COMSTATUS_TESTPAGE = 2,
    COMSTATUS_LINEARTEST = 3,
};

// A point in board units.
struct POINTXY
{
    int32_t x;
    int32_t y;
};

// One connected board. Copied by value from the device layer into the pool. The words that one
// thread writes while another polls them (work mode, reader state, flash write request) are
// atomic; everything else is written by one owner before the reader starts.
struct CONNECTINFO
{
    int32_t comNo;    // connection number, the key of the board
    int32_t baudrate; // 0 for HID; 254 on multi-IR boards marks the "IRT" frame variant
    int32_t boardType;
    int32_t connectType; // 0 COM, 1 USB, 2 HID, 3 WCOM, 4 WHID, 5 internal COM12, 7 LAN
    int32_t touchprotocol;
    int32_t hskState;
    int32_t subType;
    int32_t nMaxPoints;
    int32_t calibrateFlag;
    AtomicWord comStatus; // COMSTATUS_*
    uint8_t firmwareType[4];
    uint8_t firmwareVersion[8];
    int32_t nHwParam;
    char SN[30];
    char SN2[16];
    char firmwareName[20];
    int32_t CalibratePoints; // acceptance: minimum samples of a target
    int32_t CalibrateOffset; // acceptance: maximum spread of the samples
    int32_t CalibrateJump;
    int32_t ActScreenX;
    int32_t ActScreenY;
    int32_t ActScreenStartX;
    int32_t ActScreenStartY;
    int32_t nBoardPosition; // 0 whole screen, 1 left, 2 right
    uint64_t hThread;
    int32_t hDevice;
    AtomicWord nStatus; // the reader runs while it is 2 or more; 1 asks it to stop
    char sDeviceName[256];
    int32_t nPara1;
    int32_t nPara2;
    int32_t nPara3;
    int32_t nPara4;
    int32_t FlashUsedTimes;   // -1: the calibration is stored on the PC
    AtomicWord calSaveStatus; // flash write of the calibration: 1 requested, 0 done, -1 failed
    AtomicWord calSaveWanted; // 1 while a new calibration waits for the flash
    int32_t needSaveAndSet;   // 1: calibration kept in the default set of the map type
    int32_t nIsEMIR;
    int32_t nIsTouchBoard;
    int32_t nFreqBase;
    int32_t nBulkMode; // 0xAA: multi-IR controller in bulk mode
    int32_t firmwareDate;
};
static_assert(std::is_standard_layout_v<CONNECTINFO>);
static_assert(offsetof(CONNECTINFO, firmwareType) == 40 && offsetof(CONNECTINFO, SN) == 56 &&
              offsetof(CONNECTINFO, SN2) == 86 && offsetof(CONNECTINFO, firmwareName) == 102 &&
              offsetof(CONNECTINFO, CalibratePoints) == 124 && offsetof(CONNECTINFO, hThread) == 160 &&
              offsetof(CONNECTINFO, sDeviceName) == 176 && offsetof(CONNECTINFO, firmwareDate) == 480 &&
              sizeof(CONNECTINFO) == 488);

// Express-key strips of a board; the second half is derived by CConnectPool::SetCalInfo.
struct HOTKEYINFO
{
    int32_t expressKey; // layout (solution) number, 0 none
    int32_t CheckKey;   // 1 when the strips take part in input
    int32_t nKeyType;   // 0 strips measured by calibration, 1 fixed set of nKeyNum keys
    int32_t nKeyNum;
    int32_t nHasLeftKey;
    int32_t nHasRightKey;
    int32_t nHasLevelKey;
    int32_t nHeight;
    int32_t nWidth;
    int32_t nInterval;
    int32_t nLeftL, nLeftT, nLeftR, nLeftB;
    int32_t nRightL, nRightT, nRightR, nRightB;
    int32_t nLevelL, nLevelT, nLevelR, nLevelB;
    int32_t nLeftOff, nRightOff, nLevelOff;
    int32_t nLeftHeight, nLeftWidth, nLeftInterval;
    int32_t nRightHeight, nRightWidth, nRightInterval;
    int32_t nLevelHeight, nLevelWidth, nLevelInterval;
};
static_assert(std::is_standard_layout_v<HOTKEYINFO> && std::is_trivially_copyable_v<HOTKEYINFO>);
static_assert(sizeof(HOTKEYINFO) == 34 * 4 && offsetof(HOTKEYINFO, nLeftL) == 40);

// Pen-frequency windows (minimum, maximum) of an EM board.
struct FREQINFO
{
    int32_t nFREQ_PENUP_MIN, nFREQ_PENUP_MAX;
    int32_t nFREQ_PENDOWN_MIN, nFREQ_PENDOWN_MAX;
    int32_t nFREQ_PENRIGHT_MIN, nFREQ_PENRIGHT_MAX;
    int32_t nFREQ_RESERVED_MIN, nFREQ_RESERVED_MAX;
    int32_t nFREQ_ERASER_MIN, nFREQ_ERASER_MAX;
    int32_t nFREQ_PAIBIL_MIN, nFREQ_PAIBIL_MAX;
    int32_t nFREQ_PAIBIH_MIN, nFREQ_PAIBIH_MAX;
    int32_t nFREQ_PAIBIUP_MIN, nFREQ_PAIBIUP_MAX;
    int32_t nFREQ_PENUP_MIN2, nFREQ_PENUP_MAX2;
    int32_t nFREQ_PENDOWN_MIN2, nFREQ_PENDOWN_MAX2;
    int32_t nFREQ_PENRIGHT_MIN2, nFREQ_PENRIGHT_MAX2;
    int32_t nFREQ_RESERVED_MIN2, nFREQ_RESERVED_MAX2;
};
static_assert(std::is_standard_layout_v<FREQINFO> && sizeof(FREQINFO) == 24 * 4);

// Calibration of a slot.
struct CALINFO
{
    AtomicWord IsCalibrateOK;
    POINTXY points[CAL_POINT_SLOTS]; // 0..16 hold the calibration set
    int32_t nRLFlag;
    int32_t nUDFlag;
    POINTXY StandardPoints[STANDARD_POINT_NUM];
    double R1, R2, R3, R4, R5, R6;
};
static_assert(std::is_standard_layout_v<CALINFO>);
static_assert(offsetof(CALINFO, points) == 4 && offsetof(CALINFO, nRLFlag) == 164 &&
              offsetof(CALINFO, StandardPoints) == 172 && offsetof(CALINFO, R1) == 280 && sizeof(CALINFO) == 328);

// A test-page sample carried by the signal hub.
struct TESTPOINTINFO
{
    int32_t penID;
    int32_t MTPenID;
    int32_t OrgX;
    int32_t OrgY;
    int32_t pixX;
    int32_t pixY;
    int32_t penType;
    int32_t inHotkey;
    int32_t reserved[4];
};
static_assert(std::is_standard_layout_v<TESTPOINTINFO> && std::is_trivially_copyable_v<TESTPOINTINFO>);
static_assert(sizeof(TESTPOINTINFO) == 48 && offsetof(TESTPOINTINFO, inHotkey) == 28);

// An express-key press on the test page.
struct TESTBUTTONINFO
{
    int32_t buttonNo;
    int32_t posFlag; // 0 left, 1 right, 2 bottom strip
    int32_t offX;
    int32_t offY;
    int32_t parm1;
    int32_t parm2;
};
static_assert(std::is_standard_layout_v<TESTBUTTONINFO> && std::is_trivially_copyable_v<TESTBUTTONINFO>);
static_assert(sizeof(TESTBUTTONINFO) == 24);

// One pen sample, passed by value through the input pipeline.
struct PENPOINTINFO
{
    int32_t penID;
    int32_t penType; // 1 down/move, 3 up, 4 right button, 8 eraser or Rover, 15 hover, ...
    int32_t penWidth;
    int32_t penHeight;
    int32_t penKind;   // 1 stylus pen
    int32_t frameFlag; // low byte: the stylus frame flag
    int32_t Xpos;
    int32_t Ypos;
    int32_t parm1; // pressure or a family value
    int32_t parm2; // composite EM+IR boards: 0 IR, 1 EM
    int32_t reserved1;
    int32_t reserved2;
};
static_assert(std::is_standard_layout_v<PENPOINTINFO> && std::is_trivially_copyable_v<PENPOINTINFO>);
static_assert(sizeof(PENPOINTINFO) == 12 * 4 && offsetof(PENPOINTINFO, Xpos) == 24);

// One TUIO cursor of a touch report: pen number, penType, two words 0, position 0..1.
struct TUIOCURSORINFO
{
    int32_t penID;
    int32_t penType;
    int32_t reserved1;
    int32_t reserved2;
    float x;
    float y;
};
static_assert(sizeof(TUIOCURSORINFO) == 24);
constexpr int TUIO_CURSOR_RECORDS = 10;

// The whiteboard handshake record of the connected HID touch board.
struct WBHSKINFO
{
    uint32_t dwInfo1;    // reply bytes 18..21
    uint32_t dwInfo2;    // reply bytes 22..25
    uint32_t dwInfo3;    // reply bytes 26..29
    uint8_t deviceType;  // reply byte 32
    uint8_t supportMode; // reply byte 33: 0 no merge modes, 1 merge, 2 merge and special
    uint8_t reserved[2];
};
static_assert(sizeof(WBHSKINFO) == 16);

#pragma once
// The report protocol of HID whiteboards and touch frames: handshakes, work modes, the driver
// version exchange, the IR emitter counts, the reset and the block protocol of the board's
// configuration flash. Each function is one exchange on a device its caller opened; replies are
// accepted on their header bytes only.

#include "core/pool/pool_records.h"

#include <atomic>

class HIDDevice;

// Work modes (byte 2 of the work-mode request).
enum {
    HID_WMODE_DRIVER_EM = 0,
    HID_WMODE_CONFIG = 1,
    HID_WMODE_NODRIVER = 2,
    HID_WMODE_DRIVER = 3,
    HID_WMODE_MERGE = 5,
    HID_WMODE_DOUBLE = 6,
    HID_WMODE_SPECIAL = 7,
    HID_WMODE_LINETEST = 10,
    HID_WMODE_RAWDATA = 0xAA,
};

// Flash areas (byte 2 of a block request).
enum {
    HID_AREA_INIT = 0x20,
    HID_AREA_SUBTYPE = 0x21,
    HID_AREA_SN = 0x22,
    HID_AREA_DEFAULT = 0x23,
    HID_AREA_PRIVATE = 0x24,
    HID_AREA_SLEEP = 0x25,
    HID_AREA_AUTOCAL = 0x26,
    HID_AREA_HOTKEY = 0x30,
    HID_AREA_DISPLAY = 0x31,
    HID_AREA_PENTRAY = 0x32,
    HID_AREA_POSRATE = 0x33,
    HID_AREA_EMIR_IRPRIVATE = 0x34,
    HID_AREA_EMIR_EMPRIVATE = 0x35,
    HID_AREA_CAL1 = 0x40,
    HID_AREA_CAL2 = 0x41,
    HID_AREA_CAL3 = 0x42,
    HID_AREA_INCR = 0x44,
    HID_AREA_END = 0x50,
    HID_AREA_BEGIN = 0x51,
    HID_AREA_TUBE1 = 0x60,
    HID_AREA_TUBE2 = 0x61,
    HID_AREA_TUBE3 = 0x62,
    HID_AREA_FWNAME = 0x69,
    HID_AREA_TUBEGAIN = 0x80,
    HID_AREA_CAPLMD = 0xA1,
};

constexpr int HID_FLASH_WRITE_LEN = 60; // data bytes of a block write
constexpr int HID_FLASH_READ_LEN = 59;  // data bytes of a block read (reply bytes 5..63)
constexpr int HID_REPORT_BUF = 64;

// Results of HID_GetFlashState.
enum {
    HID_FLASH_OLD = 2,    // a board of the older protocol
    HID_FLASH_UNINIT = 4, // newer protocol, flash never initialised
    HID_FLASH_NEW = 5,    // newer protocol with initialised flash
};

// The values the last exchanges left. Written by the thread that talked to the board, read by
// others (dialogs, readers), so atomic.
extern std::atomic<int> g_nIRHidXCount;
extern std::atomic<int> g_nIRHidYCount;
extern std::atomic<int> g_nWorkMode;
extern char g_szInFwDrvVersion[50];
extern std::atomic<int> g_nSideGain[4]; // bottom, right, top, left
extern std::atomic<int> g_nSleepParm[3];
extern std::atomic<int> g_nBoardCapLMD;

// Whether boards run the special (stylus) work mode: the whiteboard handshake supports it
// (support mode 2) and HID_WMODE_SPECIAL is the last work mode a board confirmed. Their stylus
// and eraser samples then report screen positions 0..32767 and go to the companion application.
bool HID_SpecialWorkMode();

// 64 for board types 3, 7, 8, 10..13 and 15 up; 32 for the others.
int HID_GetReportLength(int boardType);
// 04 01 00: 0 with reply byte 4 in *result, 1 on failure.
int HID_HandShake(HIDDevice *dev, unsigned char *result, int len);
// 02 01 00: fills the board type, burn protocol, handshake state, firmware date, bulk flag and
// firmware fields of the record; the board type also goes to *type. 0 or 1.
int HID_WB_HandShake(HIDDevice *dev, CONNECTINFO *info, unsigned char *type, int len);
// 02 04 mode: 0 when the board echoes it within 10000 ms, 1 otherwise.
int HID_WB_SetWorkMode(HIDDevice *dev, const char *devicePath, unsigned char mode);
// Puts a board back into its driver mode after a flash write. 0 or 1.
int HID_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice *dev, int seq, int boardType, const char *devicePath);
// 02 F2 area 00: 0 with 59 data bytes in out; 2 the board is of the old protocol; 1 failure.
int HID_FlashRead(HIDDevice *dev, unsigned char area, unsigned char *out, int len);
// 02 F0 area 00 + 60 data bytes: 0 confirmed, 1 failed or not confirmed within 10000 ms.
int HID_FlashWrite(HIDDevice *dev, unsigned char area, const unsigned char *data, int len);
// Start (0x51) or end (0x50) of a flash write sequence.
int HID_FlashBeginEnd(HIDDevice *dev, unsigned char code, int len);
// 5, 4, or the read's failure code (1 or 2).
int HID_GetFlashState(HIDDevice *dev, int boardType, int len);
// 15 characters and a terminator: 0; -1 null arguments; 1 read failed.
int HID_GetFlashFirmwareNameInfo(HIDDevice *dev, char *name);
// Four gains: 0; -1 null device; 1 read failed.
int HID_GetFlashTubDevGainInfo(HIDDevice *dev, float *g0, float *g1, float *g2, float *g3);
// The gains of a tube bench scale its raw readings (value times gain, kept as an int). Flash
// holds whatever was last written: a gain is taken only when it is finite and within this range,
// two orders of magnitude either side of the neutral 1.0, which keeps every scaled 16-bit reading
// well inside an int.
constexpr float kTubeGainMin = 0.01f;
constexpr float kTubeGainMax = 100.0f;
// The four gains of a gains block (len bytes): 1.0 each when the block was never written (its
// first four bytes FF); otherwise the little-endian floats at bytes 0, 4, 8 and 12 (sender,
// receiver, standard sender, standard receiver), each 1.0 with a log line when it is missing,
// not finite or outside the range.
void HID_TubeGainsFromBlock(const unsigned char *block, int len, float gains[4]);
// 03 07: 0 with g_nIRHidXCount and g_nIRHidYCount set, 1 otherwise.
int HID_GetIRXYCount(HIDDevice *dev, const CONNECTINFO *info);
// 02 05: 0 the firmware's driver version is not newer than ours; -1 it is newer; 1 failure.
int HID_GetInFwDrvVersion(HIDDevice *dev);
// Side gains of area 0x44: 0, or -1 when the read failed.
int HID_GetIncrInfoFromFlash(HIDDevice *dev);
// 04 FF FF..: 0 after the reset went out and a reply came (the device is then closed); 1 otherwise.
int HID_ResetFirmware(HIDDevice *dev);
// The version text's three parts as the board compares them ("20.05.12" -> 0x20, 0x05, 0x12).
// false when the text has fewer than three parts.
bool HID_DriverVersionBytes(const char *version, unsigned char out[3]);

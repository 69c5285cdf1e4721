#pragma once
// The OEM HID touch board: a multi-touch frame of another maker that speaks its own 64-byte report
// protocol over the HID transport. Requests and their answers start FE <command>; the board sends
// touch reports (01, ten 6-byte entries) and heartbeats (FE <heartbeat code>). Its flash is kept
// in areas of 61 data bytes written and read one at a time, a write sequence framed by the areas
// F0 and F1. This file holds the exchanges, the flash readers and writers and the touch decoder;
// oem_reader.cpp holds the scan of one listed board and its reader thread.

#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

class HIDDevice;

constexpr int OEM_REPORT_LEN = 64;
constexpr int OEM_AREA_LEN = 61; // data bytes of one flash area (report bytes 3..63)
constexpr int OEM_CAL_POINTS = 15;
constexpr int OEM_BOARD_TYPE = 8;       // registered as a multi-IR board
constexpr int OEM_BURN_BOARD_TYPE = 16; // what the burn tools are told
constexpr int OEM_MAX_KEY_ROWS = 30;

// Report codes (byte 1). The handshake and heartbeat codes are fixed by the board's firmware.
enum : unsigned char {
    OEM_HEAD = 0xFE,
    OEM_TOUCH_REPORT = 0x01,
    OEM_CMD_HANDSHAKE = 0xA0,
    OEM_ANS_HANDSHAKE = 0xA1,
    OEM_CMD_WORKMODE = 0xA2,
    OEM_ANS_WORKMODE = 0xA3,
    OEM_CMD_WRITE = 0xB0,
    OEM_ANS_WRITE = 0xB1,
    OEM_CMD_READ = 0xB2,
    OEM_ANS_READ = 0xB3,
    OEM_BOARD_HEARTBEAT = 0xC0, // board → host
    OEM_HOST_HEARTBEAT = 0xC1,  // host → board
};

// Flash areas.
enum : unsigned char {
    OEM_AREA_INIT = 0x10,
    OEM_AREA_SUBTYPE = 0x20,
    OEM_AREA_SN = 0x21,
    OEM_AREA_DEFAULT = 0x22,
    OEM_AREA_PRIVATE = 0x23,
    OEM_AREA_HOTKEY = 0x24,
    OEM_AREA_CALIBRATE = 0x25,
    OEM_AREA_AUTOCALI = 0x26,
    OEM_AREA_BEGIN = 0xF0,
    OEM_AREA_END = 0xF1,
};

// Results of OEM_GetFlashState.
enum { OEM_FLASH_UNINIT = 4, OEM_FLASH_INIT = 5 };

// Results of OEMIRM_PressXYPos.
enum {
    OEM_PRESS_BAD = -1,
    OEM_PRESS_OTHER = 0,
    OEM_PRESS_TOUCH = 1,
    OEM_PRESS_UP = 3,
    OEM_PRESS_HEARTBEAT = 10,
};

// Exchanges: 0 success, 1 failure.
int OEM_Write(HIDDevice *dev, unsigned char area, const unsigned char *data);
int OEM_Read(HIDDevice *dev, unsigned char area, unsigned char *data);
int OEM_HandShake(HIDDevice *dev, unsigned char *out, int length);
int OEM_SetWorkMode(HIDDevice *dev, const char *path, int mode);
int OEM_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice *dev);
int OEM_ReplyHeartbeat(HIDDevice *dev);

// Flash readers.
int OEM_GetFlashState(HIDDevice *dev);
int OEM_GetFlashInfo(HIDDevice *dev, BOARDINFO *board, KEYINFO *keys);
int OEM_GetCalibrateInfo(HIDDevice *dev, POINTXY *points);
int OEM_GetHotkeyInfo(HIDDevice *dev, KEYINFO *keys);
int OEM_GetAutoCaliInfo(HIDDevice *dev);

// Flash writers: 0 or 1.
int OEM_SetInitInfo(HIDDevice *dev);
int OEM_SetSubtypeInfo(HIDDevice *dev, const BOARDINFO *board);
int OEM_SetSnInfo(HIDDevice *dev, const BOARDINFO *board);
int OEM_SetDefaultInfo(HIDDevice *dev, const BOARDINFO *board);
int OEM_SetPrivateInfo(HIDDevice *dev, const BOARDINFO *board);
int OEM_SetHotkeyInfo(HIDDevice *dev, const KEYINFO *keys);
int OEM_SetSpecialHotkeyInfo(HIDDevice *dev, const BOARDINFO *board);
int OEM_SetCalibrateInfo(HIDDevice *dev, const POINTXY *points);
int OEM_SetAutoCaliInfo(HIDDevice *dev, const BOARDINFO *board);
// The whole board information in one write sequence: 0, or the failing step's code.
int OEM_SetFlashInfo(const BOARDINFO *board, const KEYINFO *keys);
// The calibration of a pool slot in one write sequence: 0, 1, or -1 for bad arguments.
int OEM_SaveCalibrateInfo(HIDDevice *dev, int slot, const POINTXY *points, int count = OEM_CAL_POINTS);

// The decoder of one report (length bytes, at least 64 to be read as a touch report).
int OEMIRM_PressXYPos(int comNo, const unsigned char *report, int length = OEM_REPORT_LEN);

// Discovery and burn-mode detection (oem_reader.cpp).
int OEM_Detect(int hidIndex, int *boardType);
int OEM_Scan(int hidIndex);
unsigned OEMIRM_ThreadFn(void *arg);
// Registers the OEM pass and the burn-mode detection in the device scan's family table.
void OEMBoard_Init();

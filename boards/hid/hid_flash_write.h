#pragma once
// Writers of the configuration flash of HID boards of the older flash areas: one writer per area,
// the burns of a whole board for the board-information page, and the sequences the reader threads
// run between two reads (calibration, auto-calibration, capacitive sensitivity, sleep interval,
// side gains). A sequence puts the board into configuration mode, writes the start marker, the
// areas and the end marker, then puts the board back into its working mode.

#include "burning/burn_records.h"
#include "core/pool/pool_records.h"

class HIDDevice;

// Burn result codes of the board-information writers.
enum {
    OK_HID_FLASH = 0,
    ERR_HID_OPEN = 1,
    ERR_HID_INIT = 20,
    ERR_HID_SUBTYPE = 21,
    ERR_HID_SN = 22,
    ERR_HID_DEFAULT = 23,
    ERR_HID_PRIVATE = 24,
    ERR_HID_HOTKEY = 30,
    ERR_HID_DISPLAY = 31,
    ERR_HID_PENTRAY = 32,
    ERR_HID_END = 50,
    ERR_HID_BEGIN = 51,
};

int HID_SetFlashInitInfo(HIDDevice *dev, int len);
int HID_SetFlashSubtypeInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashSnInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashDefaultInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashPrivateInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashDisplayInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashPentrayInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetFlashCalibrateInfo(HIDDevice *dev, int flashCount, const POINTXY *points, int len);
int HID_SetFlashHotkeyInfo(HIDDevice *dev, const KEYINFO *keys, const BOARDINFO *bi);
int HID_SetFlashSpecialHotkeyInfo(HIDDevice *dev, const BOARDINFO *bi, int len);
int HID_SetFlashIncrInfo(HIDDevice *dev, const int gains[4]);
// The eight EM-to-IR position rates of the last composite calibration (familyHooks().emirPosRates):
// false, with a log line under fn, while no calibration has computed them.
bool HID_GetPosRates(float rates[8], const char *fn);
// The position rates into area 0x33: 0, or 1 when a write failed or no rates are known.
int HID_SetFlashPosRateInfo(HIDDevice *dev, const BOARDINFO *bi);
int HID_SetCommonFlashInfo(HIDDevice *dev, const BOARDINFO *bi);

// Burns of the board-information page (the scan is stopped; they open the listed board).
int HID_SetFlashInfo(const BOARDINFO *bi);
int HID_SetEasyFlashInfo(const BOARDINFO *bi, const KEYINFO *keys);
int HID_SetIROnlySnFlashInfo(const BOARDINFO *bi);

// Sequences of a connected board on its reader's device.
int HID_SetIncrInfoToFlash(HIDDevice *dev, const char *devicePath);
int HID_SetAutoCalibrateInfo(HIDDevice *dev, int seq, int nkx, int nky, int xoffset, int yoffset);
int HID_WriteBackCal(HIDDevice *dev, int seq, int flashCount, int pointCount, const POINTXY *points);
int HID_WriteFlashCapLMD(HIDDevice *dev, int seq, int type, int value);
int HID_WriteFlashSleepInterval(HIDDevice *dev, int seq, int p0, int p1, int p2);

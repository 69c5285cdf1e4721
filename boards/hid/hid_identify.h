#pragma once
// Identification of HID boards: the probe of the burn tools, the board information read from
// flash, the express keys and calibration kept in flash, and the filling of the connection and
// express-key records that the HID connection hands to the pool. Also the pairing of the two
// interfaces of a composite EM+IR board.

#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

#include <string>

class HIDDevice;

// 0 with the board type; 1 not opened; 2 handshake failed; 3 whiteboard handshake failed.
int HID_DeviceDetect(int listPosition, int *boardType);
// Handshakes and the flash information of the board at path: 0, 1, or -1 for null arguments.
int HID_GetBasicConnInfo(const char *devicePath, CONNECTINFO *info);
// Reads the board information areas of the preset board type: 0 or 1.
int HID_GetFlashInfo(HIDDevice *dev, BOARDINFO *board, KEYINFO *keys);
// The first express key of area 0x30: 0 or 1.
int HID_GetFlashHotkeyInfo(HIDDevice *dev, KEYINFO *keys, int len);
// The calibration kept in flash (17 points) and the flash-write count: 0 or 1 (also 1 when the
// flash holds no calibration).
int HID_SetConnCaliInfo(HIDDevice *dev, CONNECTINFO *info, POINTXY *points);
void HID_InitConnInfo(CONNECTINFO *info, int listIndex);
void HID_GetVersionFromWbReply(const unsigned char *reply, CONNECTINFO *info);
void HID_SetEMFreqInfo(CONNECTINFO *info, FREQINFO *freq);
void HID_SetIRSnText(CONNECTINFO *info);
void HID_SetHotkeyInfoByType(const CONNECTINFO *info, HOTKEYINFO *hot);
void IRHID_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot);
void TKCCDHID_SetHotkeyInfo(HOTKEYINFO *hot);
// Pairs the interfaces of a composite EM+IR board (type 11 or 12): 0 or 1.
int HID_SetNewEMIRConnConfig(int boardType, const char *devicePath);
// Board information into the connection and express-key records.
void OEM_ConvertBoardInfo(const BOARDINFO *board, CONNECTINFO *info, HOTKEYINFO *hot);

// Paths of the two interfaces of the composite EM+IR board: key 0 the type-11 interface, key 1
// the type-12 interface. Read by the composite reader on its own thread, so behind a lock.
std::string HID_GetEMIRDevPath(int key);
void HID_SetEMIRDevPath(int key, const std::string &path);
void HID_ClearEMIRDevPaths();

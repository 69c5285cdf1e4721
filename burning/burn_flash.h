#pragma once
// Flash services of the two HID burn protocols used while boards connect and run: FW_ for touch
// protocol 1, FU_ for touch protocol 2. Every function takes an open HIDDevice of the board.
// The burn protocols themselves are not part of this build yet: until they are, every flash
// access reports failure (its failure code and a "not available" log line), never success.

#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

#include <QByteArray>

class HIDDevice;

// 7 when the flash-init package carries the "VEKHID" marker, 4 without it, 1 on a failed read.
int FW_GetFlashState(HIDDevice *device);
// 0 with the board information read from the configuration packages; 1 on a failed read.
int FW_GetFlashInfo(HIDDevice *device, BOARDINFO *info);
// 0 with the multi-IR firmware name in conInfo->firmwareName; 1 on failure.
int FW_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo);
// 0 with the 17 calibration points; -2 when the flash holds only FF bytes; 1 on a failed read.
int FW_SetConnCaliInfo(HIDDevice *device, CONNECTINFO *conInfo, POINTXY *points);
// 0 after writing the 17 points into the flash; non-zero on failure.
int FW_SetFlashCalibrateInfo(HIDDevice *device, const POINTXY *points);
// Writes the capacitive sensitivity into the configuration data and commits it.
int FW_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value);
// 0 after one command report and its reply; non-zero otherwise.
int FW_HID_DataWrite(HIDDevice *device, unsigned char cmd, const unsigned char *data, int len);

// 0 with the general configuration read from flash; 1 for a null argument; else the error code.
int FU_GetCommCfgInfoFromFlash(HIDDevice *device, COMMBOARDINFO *info);
// Burns the record (length word and checksum set first) as the general configuration: 0, or a
// non-zero error code.
int FU_WriteGeneralConfigToDevice(HIDDevice *device, COMMBOARDINFO info);
// Sets the capacitive parameters in the private configuration: 0, or -1 for a null device, a
// negative slot or status 1.
int FU_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value, int p1, int p2, int p3, int p4);
// 0 with the multi-IR firmware name and tube thresholds; -2 for an empty name; else non-zero.
int FU_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo);
// 0 with the capacitive private parameters; non-zero on a failed read.
int FU_CAP_GetPrivateParms(HIDDevice *device, int *sensitivity, int *blackboardCover, int *realtimeThreshold,
                           int *edgeSensitivity, int *stylusEraser);
// Copies sub-type, serial number, BOM number and express keys of the general configuration into
// the records of a connecting board. Nothing happens when an argument is missing.
void FU_SetDevInfoFromCommBoardInfo(const COMMBOARDINFO *info, CONNECTINFO *conInfo, HOTKEYINFO *hotInfo);
// Logs every field of the record at level 6.
void FU_PutCommboardInfoToLog(COMMBOARDINFO info);
// Copies the bytes of a byte array into a buffer of size bytes (at most size bytes are written).
void ByteArrayToCharList(const QByteArray &bytes, char *dest, int size);

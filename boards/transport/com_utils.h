#pragma once
// Small helpers the board protocols share: hex text for log lines, COM port names, elapsed
// time, the EM-to-IR position map, the calibrated size of an IR board's screen area and the
// whiteboard handshake over HID.

#include "core/hex_text.h"      // COM_BytesToHex
#include "core/pool/workmode.h" // WbHskInfo, filled by COM_WB_HandShake

#include <cstdint>

class HIDDevice;

// The COM numbers of ports on known USB-serial chips (at most 8, -1 for empty entries), filled
// by the serial discovery.
extern int ComIndexTable[8];

// The device name of COM number n ("\\.\COMn"), empty for 0. 0, or -1 for n < 0 or null out.
int COM_GetComName(int comNo, char *name);
// The device name of the port in ComIndexTable[index]: its COM number, or -1.
int COM_GetComNameByIndex(int index, char *name);
// The current time on the program's monotonic clock; the start value for COM_ElapsedMs.
int64_t COM_NowMs();
// Milliseconds since start (a COM_NowMs value); 0 for a negative start.
int64_t COM_ElapsedMs(int64_t start);
// The EM-to-IR position map with g_afEM2IRPosRate, in single precision, truncated.
void COM_MapXY(int x, int y, int *out);
int COM_ScaleValue(float value, float divisor, int factor);
float COM_GetFloat(const float *value);
// Width and height of the calibrated area of the board's pool slot: 0, or -1.
int COM_IRGetRealScreenXY(int comNo, int *width, int *height);
// The whiteboard handshake: 0 with the 64-byte reply in reply, 1 on failure.
int COM_WB_HandShake(HIDDevice *device, int reportLength, unsigned char *reply);

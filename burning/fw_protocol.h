#pragma once
// The older HID flash protocol: 64-byte reports of id 0x02 with a command byte; the firmware
// (ConfigType 1, 57 bytes per package, bootloader only), the general configuration (ConfigType 2,
// 17 packages of 50 bytes) and the private configuration (ConfigType 3, 50 bytes per package)
// are announced, written package by package and committed. Holds the burn tool's connect,
// disconnect, burn and serial-number burn, and the reads and writes the board communication
// makes at run time.

#include "burning/burn_records.h"
#include "burning/burn_state.h"
#include "core/pool/pool_records.h"

#include <QByteArray>

class HIDDevice;

enum {
    FW_CMD_BOOTLOADER = 0xE0,
    FW_CMD_LEAVE_BOOTLOADER = 0xE1,
    FW_CMD_UPGRADE = 0xE2,
    FW_CMD_READ = 0xE3,
    FW_CMD_WRITE = 0xE4,
    FW_CMD_BOOT_HANDSHAKE = 0xE5,
    FW_CMD_COMMIT = 0xEE,
};
enum { FW_TYPE_APP = 1, FW_TYPE_GENERAL = 2, FW_TYPE_PRIVATE = 3 };
constexpr int FW_APP_PKG_LEN = 57;
constexpr int FW_CFG_PKG_LEN = 50;
constexpr int FW_GENERAL_PKG_NUM = 17;
constexpr int FW_PAYLOAD_LEN = 60;
constexpr int FW_FLASH_INIT_PKG = 3;
constexpr int FW_CAL1_PKG = 10;
constexpr int FW_CAL2_PKG = 11;
constexpr int FW_GAIN_PKG = 13;
// Burn type bits.
enum { BURN_APP = 1, BURN_GENERAL = 2, BURN_PRIVATE = 4 };

// Reply test of the protocol (exposed for the parser's fuzz target): 0 accepted, -2 an accepted
// read reply for an empty package, 1 not a reply to this request. For the read command the 50
// data bytes are copied to data when it is not null.
int FW_CheckReply(const unsigned char *request, const unsigned char *reply, int replyLen, unsigned char *data);

// One request and its accepted reply within 10 s: 0, or 1 (missing argument, write failure, no
// accepted reply). EasyWrite pauses delayMs before its first read.
int FW_HID_DataEasyWrite(HIDDevice *device, unsigned char cmd, const unsigned char *payload, int len, int delayMs);
int FW_HID_DataWrite(HIDDevice *device, unsigned char cmd, const unsigned char *payload, int len);
// One package: 0 with its 50 data bytes in dest, -2 when it is empty, 1 on failure.
int FW_HID_DataRead(HIDDevice *device, unsigned char cmd, int pkgIndex, int configType, unsigned char *dest, int len,
                    int pauseMs);
int FW_Write_UpgradeCmd(HIDDevice *device, int configType, int pkgCount, int len);
int FW_FlashWriteCmd(HIDDevice *device, int len);
int FW_CfgDataRequest(int configType, int count);

// Burn tool operations (worker thread, through the burn tool's device).
int FW_ConnectDev(char *version, int switchToBootloader);
int FW_ConnectDevice(char *version, BOARDINFO *info);
int FW_DisConnectDevice();
int FW_BootloaderDisconnect(int flag);
void FW_GetTotalPkgNum(int burnType, const QByteArray &app, const BOARDINFO &privateRows);
int FW_WriteAppToDevice(const QByteArray &app);
int FW_WriteConfigToDevice(int configType, int pkgCount, BOARDINFO info, KEYBOUNDINFO keys);
int FW_WriteConfigByPkg(HIDDevice *device, int pkgIndex, int configType, BOARDINFO info, KEYBOUNDINFO keys);
// Appends the 50 data bytes of express-key package 14 or 15 to out.
int FW_SetHotkeyInfo(int pkgIndex, QByteArray *out, BOARDINFO info, KEYBOUNDINFO keys);
int FW_BurnToDevice(int burnType, const QByteArray &app, BOARDINFO general, BOARDINFO privateRows, KEYBOUNDINFO keys);
// Burns a 14-character serial number; with the model's sub type given, a board holding another
// sub type is refused before anything is written.
int FW_BurnSNToDevice(const char *sn, const char *modelSubType = nullptr);

// Reads of a connected board (its own device).
int FW_GetFlashInfo(HIDDevice *device, BOARDINFO *info);
int FW_GetSideGainFromFlash(HIDDevice *device, int gains[4]);

// Run-time access (the caller's device).
int FW_GetFlashState(HIDDevice *device);
int FW_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo);
int FW_SetConnCaliInfo(HIDDevice *device, CONNECTINFO *conInfo, POINTXY *points);
int FW_SetFlashCalibrateInfo(HIDDevice *device, const POINTXY *points);
int FW_OrganizeConfigDataByByteIndexOfPkg(HIDDevice *device, int configType, int pkgIndex, int byteIndex, int value,
                                          unsigned char *buffer);
int FW_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value);
int FW_WriteFlashIRGain(HIDDevice *device, int seq, int gain);

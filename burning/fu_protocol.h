#pragma once
// The newer HID flash protocol: a board's flash is addressed by area (firmware, general
// configuration, private configuration), each with a 4-byte identifier from the whiteboard
// handshake. An area is rewritten as a whole: a start command with its total size, 32-byte data
// packages, an end command; a board that cannot rewrite an area while its application runs asks
// for a restart into its bootloader. Holds the burn tool's connect, burns and serial-number burn,
// the general configuration read and write, and the private configuration access of a running
// board.

#include "burning/burn_records.h"
#include "burning/burn_state.h"
#include "core/pool/pool_records.h"

#include <QByteArray>

class HIDDevice;

enum { FU_CMD_READ = 0xA0, FU_CMD_START = 0xEE, FU_CMD_END = 0xEF, FU_CMD_DATA = 0xE0 };
constexpr int FU_PKG_LEN = 32;
constexpr int FU_GENERAL_PKG_NUM = 25;
constexpr int FU_PRIVATE_BLOCK_PKGS = 244;
constexpr int FU_PRIVATE_BLOCK_LEN = FU_PRIVATE_BLOCK_PKGS * FU_PKG_LEN; // 7808
constexpr int FU_PRIVATE_LENGTH_AT = 7796;
constexpr int FU_PRIVATE_CHECKSUM_AT = 7800;
constexpr int FU_TRIES_PER_PKG = 5;
// Boards of this firmware version word (connection bytes 4-7) store no checksum.
constexpr uint32_t FU_NO_CHECKSUM_FIRMWARE = 0x14071520;

// Reply test (exposed for the parser's fuzz target): 0 when reply answers request (bytes 0-12 of
// a read, start or end; bytes 0-8 of a data request), with the return code in *retCode; 1 when it
// is some other report, or a read reply too short to hold the data asked for.
int FU_CheckReply(const unsigned char *request, const unsigned char *reply, int replyLen, int *retCode);

int FU_ReadFlash_Std(HIDDevice *device, unsigned areaId, int pkgIndex, int offset, int dataLen, unsigned char *dest,
                     int *retCode);
int FU_BurnStart(HIDDevice *device, int type, int pkgSize, unsigned areaId, int total, int *retCode);
int FU_BurnEnd(HIDDevice *device, int type, int pkgSize, unsigned areaId, int total, int *retCode);
int FU_Burn(HIDDevice *device, int pkgIndex, int offset, int dataLen, const unsigned char *data, int *retCode);
// One area transfer: 0 or a burn result code. On the burn tool's device the board may restart
// into its bootloader and the device is reopened on the listed board; any other device (a board
// in use) fails with 14 when its board asks for that restart.
int FU_BurnData(HIDDevice *device, const unsigned char *data, unsigned areaId, int total, int pkgCount);

int FU_ConnectDev(char *version);
int FU_ConnectDevice(char *version, BOARDINFO *info);
void FU_GetTotalPkgNum(int burnType, const QByteArray &app, const BOARDINFO &privateRows);
int FU_WriteAppToDevice(const QByteArray &app);
int FU_WriteGeneralConfigToDevice(HIDDevice *device, COMMBOARDINFO info);
int FU_WritePrivateConfigToDevice(BOARDINFO privateRows);
int FU_BurnToDevice(int burnType, const QByteArray &app, COMMBOARDINFO general, BOARDINFO privateRows);
// Burns a 14-character serial number into the general configuration record; with the model's sub
// type given, a board holding another sub type is refused before anything is written.
int FU_BurnSNToDevice(const char *sn, const char *modelSubType = nullptr);
// Reads the 25 packages of the general area into the record; a package answered with a non-zero
// return code reads as zeros. 0, the failed read's result, or 1 for a missing argument.
int FU_GetCommCfgInfoFromFlash(HIDDevice *device, COMMBOARDINFO *info);
// The same for a read that will be written back: any non-zero return code fails (1), so a
// transient error never turns into zeros in the board's flash.
int FU_GetCommCfgInfoStrict(HIDDevice *device, COMMBOARDINFO *info);
// True when the stored checksum equals the computed one.
bool FU_CommBoardInfoChecksumOK(const COMMBOARDINFO &info);
// The record's checksum is to be trusted: a length word, and a checksum that verifies unless the
// board's firmware version word marks a firmware that stores none.
bool FU_CommBoardInfoChecksumAccepted(const COMMBOARDINFO &info, uint32_t firmwareWord);
// The flash identifiers of the device's board: false with a log line when none are known.
bool FU_BoardIds(HIDDevice *device, const char *fn, BurnBoardIds *ids);

// Private configuration of a running board.
int FU_GetPrivateCfgInfoFromFlash(HIDDevice *device, unsigned char *dest, int pkgCount);
int FU_CAP_GetPrivateParms(HIDDevice *device, int *sensitivity, int *blackboardCover, int *realtimeThreshold,
                           int *edgeSensitivity, int *stylusEraser);
int FU_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value, int blackboardCover, int realtimeThreshold,
                        int edgeSensitivity, int stylusEraser);
int FU_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo);
int FU_IRMULT_GetSideGain(HIDDevice *device, int gains[4]);
int FU_BurnGainToFlash(HIDDevice *device, const int gains[4]);
// A 244-package private block is present unless its length word is 0 or all ones.
bool FU_PrivateBlockPresent(const unsigned char *block);
// After bytes of a private block changed (old holds the block before): the block checksum grows
// by every new byte value and shrinks by every old one. The length and checksum words are not
// counted.
void FU_AdjustPrivateChecksum(unsigned char *block, const unsigned char *old);

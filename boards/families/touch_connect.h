#pragma once
// Connection of HID touch boards whose whiteboard handshake reports touch protocol 1 or 2: their
// configuration is read through the older (FW_) or newer (FU_) flash protocol, the board is
// registered in the pool and its new-touch reader started. Protocol 2 boards whose general
// configuration, read cleanly, does not pass the validity test are repaired from the backup file
// "flashComm.dat" of the configuration directory when that file was made from the same board.

#include "burning/burn_records.h"
#include "burning/burn_state.h"
#include "core/pool/pool_records.h"

#include <mutex>

class HIDDevice;

// The last general configuration read at a connection, and one copy per pool slot that the
// new-touch reader changes and writes back, with the flash identifiers of that slot's board
// (all guarded by g_commBoardInfoLock).
extern COMMBOARDINFO g_stCommBoardInfo;
extern COMMBOARDINFO g_stSlotCommBoardInfo[MAX_POOL_NUM];
extern BurnBoardIds g_stSlotBoardIds[MAX_POOL_NUM];
extern std::mutex g_commBoardInfoLock;

// Both take over the open device of the scan and close it: 0 connected (or refused by the pool),
// 1 failed.
int HID_ConnectTouch(HIDDevice *device, CONNECTINFO *info, int hidIndex);
int HID_ConnectTouchNew(HIDDevice *device, CONNECTINFO *info, int hidIndex);

// The general configuration counts as written: board type 1..254, a length word, and a checksum
// that verifies unless the board's firmware version word (connection bytes 4-7) marks a firmware
// that stores none.
bool TouchConnect_CommBoardInfoValid(const COMMBOARDINFO &info, const CONNECTINFO &conInfo);
// Reads the backup file for the board whose flash holds onBoard: true with the record only when
// the file is exactly 788 bytes, its length word and checksum are right, its board type is
// boardType and it was made from this board (the same serial number as onBoard).
bool TouchConnect_ReadBackup(const char *path, int boardType, const COMMBOARDINFO &onBoard, COMMBOARDINFO *out);
// True when both records carry the same, non-empty serial number.
bool TouchConnect_SameSerial(const COMMBOARDINFO &a, const COMMBOARDINFO &b);
// A record the board's flash now holds (a calibration saved at run time): it becomes the backup
// unless the backup file holds another board's record.
void TouchConnect_UpdateBackup(const COMMBOARDINFO &rec);
// The backup file's path in the configuration directory.
std::string TouchConnect_BackupPath();

void TouchConnect_Init();

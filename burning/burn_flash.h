#pragma once
// Flash services of the two HID burn protocols used while boards connect and run: FW_ for touch
// protocol 1, FU_ for touch protocol 2 (every function takes an open HIDDevice of the board), and
// the conversion and log form of the general configuration.

#include "burning/fu_protocol.h"
#include "burning/fw_protocol.h"
#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

#include <QByteArray>

class HIDDevice;

// Copies sub-type, serial number, BOM number and express keys of the general configuration into
// the records of a connecting board. Nothing happens when an argument is missing.
void FU_SetDevInfoFromCommBoardInfo(const COMMBOARDINFO *info, CONNECTINFO *conInfo, HOTKEYINFO *hotInfo);
// Logs every field of the record at level 6.
void FU_PutCommboardInfoToLog(COMMBOARDINFO info);
// Copies the bytes of a byte array into a buffer of size bytes (at most size bytes are written).
void ByteArrayToCharList(const QByteArray &bytes, char *dest, int size);

#pragma once
// IR boards on serial ports (direct at 57600 baud, or behind the wireless dongle at 115200 with
// every handshake command wrapped in a dongle frame): the handshake, the rate commands, the
// discovery of a board on one port and its reader thread.

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

class COMDevice;

// Writes the command one byte per write, 25 ms apart: 0 written, 1 failure.
int IRCOM_SendCmd(COMDevice *dev, const unsigned char *bytes, int length);
// One handshake command each: 0 when the expected answer came within its window. The detect
// answer's X and Y counts go into info->nPara1 and nPara2 (the counts of this connection).
int IRCOM_Detect(COMDevice *dev, int replyLength, int connectType, int dongleId, CONNECTINFO *info);
int IRCOM_Stop(COMDevice *dev, int replyLength, int connectType, int dongleId);
int IRCOM_GetVer(COMDevice *dev, CONNECTINFO *info, int replyLength, int connectType, int dongleId);
int IRCOM_Start(COMDevice *dev, CONNECTINFO *info, int replyLength, int connectType, int dongleId);
// Stop, version, detect, start with their retries; closes the port on failure. 0 success.
int IRCOM_HandShake(COMDevice *dev, CONNECTINFO *info, int replyLength, int connectType, int dongleId);
// Response rate (kind 1) or equable rate (kind 0): 0 confirmed by the board, 1 otherwise.
int IRCOM_SetParamRate(COMDevice *dev, int kind, unsigned value);

// Opens the port, handshakes and starts the reader: 0 connected (or refused by the pool), 1
// failure.
int IRCOM_Scan(int portIndex, const char *portName, int connectType, int comNoBase, int dongleId);
// Reader of one serial IR board; the argument is the board's pool record.
unsigned IRCOM_ThreadFn(void *arg);

// Thread ids of the serial IR readers by pool slot.
extern VOS_ThreadId g_IRCOMThreadId[MAX_POOL_NUM];

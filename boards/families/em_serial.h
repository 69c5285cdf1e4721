#pragma once
// EM boards on serial ports: the handshake that identifies and proves a board, the heartbeat
// answer, the proximity-threshold command, the discovery of a board on one port and its reader.

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

class COMDevice;

int EMCOM_HandShake(COMDevice *dev, const char *portName, CONNECTINFO *info);
int EMCOM_GetHardwareInfo(COMDevice *dev, CONNECTINFO *info);
int EMCOM_GetSubTypeNew(COMDevice *dev, const char *portName, CONNECTINFO *info, unsigned char key);
int EMCOM_GetSubTypeOld(COMDevice *dev, CONNECTINFO *info, unsigned char key);
void EMCOM_SendReplyHB(COMDevice *dev, int comNo, int id);
void PS_SetThreshold(COMDevice *dev, int threshold);

// Opens the port, identifies the board and starts its reader: 0 connected (or refused by the
// pool), 1 failure.
int EMCOM_Scan(int portIndex, const char *portName, int connectType, int comNoBase);
// Reader of one serial EM board; the argument is the board's pool record.
unsigned EMCOM_ThreadFn(void *arg);
// Registers the serial EM discovery with the device scan.
void EMCOM_Init();

// Thread ids of the serial EM readers by pool slot, and of the NFC module thread.
extern VOS_ThreadId g_EMCOMThreadId[MAX_POOL_NUM];
extern VOS_ThreadId g_NFCThreadId;

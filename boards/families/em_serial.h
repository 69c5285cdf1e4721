#pragma once
// EM boards on serial ports: the handshake that identifies and proves a board, the heartbeat
// answer and the proximity-threshold command.

#include "core/pool/pool_records.h"

class COMDevice;

int EMCOM_HandShake(COMDevice *dev, const char *portName, CONNECTINFO *info);
int EMCOM_GetHardwareInfo(COMDevice *dev, CONNECTINFO *info);
int EMCOM_GetSubTypeNew(COMDevice *dev, const char *portName, CONNECTINFO *info, unsigned char key);
int EMCOM_GetSubTypeOld(COMDevice *dev, CONNECTINFO *info, unsigned char key);
void EMCOM_SendReplyHB(COMDevice *dev, int comNo, int id);
void PS_SetThreshold(COMDevice *dev, int threshold);

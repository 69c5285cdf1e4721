#pragma once
// IR boards on the USB interrupt transport: the handshake, the rate commands, the discovery and
// the reader thread.

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

class USBDevice;

// Stop, version, detect and start, each retried once: 0 success; closes the device on failure.
int IRUSB_HandShake(USBDevice *dev, CONNECTINFO *info);
// Response rate (kind 1, 1..254) or equable rate (kind 0, 1..100): 0 confirmed, 1 otherwise.
int IRUSB_SetParamRate(USBDevice *dev, int kind, unsigned value);
// Opens device index, handshakes and starts the reader: 0 connected (or refused by the pool), 1
// failure.
int IRUSB_Scan(int index);
// Reader of the USB IR board; the argument is the board's pool record.
unsigned IRUSB_ThreadFn(void *arg);

extern VOS_ThreadId g_IRUSBThreadId[MAX_POOL_NUM];

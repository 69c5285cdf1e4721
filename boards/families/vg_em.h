#pragma once
// VG EM boards on a serial port: 32-byte text commands (handshake, version, pen type, the host's
// heartbeat) and 6-byte reports that the port's circular read mode hands out (COMDevice::OpenVGCom,
// COMDevice::ReadVGCom).

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

class COMDevice;

constexpr int VGEM_COMMAND_LEN = 32;
constexpr int VGEM_ANSWER_LEN = 5;
constexpr int VGEM_REPORT_LEN = 6;
constexpr int VGEM_HEARTBEAT_LEN = 5;
constexpr int VGEM_SUBTYPE = 230;
constexpr int VGEM_ACTIVE_HB_MS = 1500;
// The text a VG board answers its handshake with.
constexpr char VGEM_HANDSHAKE_ANSWER[VGEM_ANSWER_LEN + 1] = "RFHOK";

// Results of VGEMCOM_PressXYPos besides the penType (1, 3, 4) or 0.
constexpr int VGEM_PRESS_HEARTBEAT = 10;

// A command text padded with 00 to 32 bytes into out.
void VGEM_BuildCommand(const char *text, unsigned char *out);

int VGEMCOM_HandShake(COMDevice *dev, CONNECTINFO *info);
int VGEMCOM_GetVer(COMDevice *dev, unsigned char answer[2]);
int VGEMCOM_GetPenType(COMDevice *dev, unsigned char answer[2]);
int VGEMCOM_SendActiveHB(COMDevice *dev);
// Decodes one report of length bytes (5 for the heartbeat, 6 for a sample) and delivers it.
int VGEMCOM_PressXYPos(int comNo, const unsigned char *report, int length, const FREQINFO *windows);
// The fixed express-key layout of VG boards; 1 for a null argument, else 0.
int VGEMCOM_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot);
// Discovery on one port at 57600 or 19200 baud: 0 connected (or refused by the pool), 1 failure.
int VGEMCOM_Scan(int portIndex, const char *portName, int comNoBase, int baud);
// Reader of one VG board; the argument is the board's pool record.
unsigned VGEMCOM_ThreadFn(void *arg);
// Registers the VG discovery with the device scan.
void VGEM_Init();

extern VOS_ThreadId g_VGEMThreadId[MAX_POOL_NUM];

#pragma once
// The NFC module of an all-in-one installation, on the serial port the EM handshake found it on
// (115200 baud, 8N1). Its thread owns the module while at least one board is connected: it
// writes the Wi-Fi record and the projector command set when a dialog asks for it, reads the
// module's reports in 45-byte pieces (card ids go to the companion application) and sends the
// device heartbeat. Other threads send single control frames through SendCtrlCmdToNFC_Start.

#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "peripherals/projector_info.h"

#include <atomic>

class COMDevice;

constexpr int NFC_PIECE_LEN = 45;
constexpr int NFC_ANSWER_LEN = 7;
constexpr int NFC_MAX_ITEM_DATA = 124;
constexpr int NFC_CARD_ID_MAX = 31; // characters of an accepted card id

// Items the host writes.
enum NfcItem : unsigned char {
    NFC_ITEM_SSID = 0x65,
    NFC_ITEM_PWD = 0x66,
    NFC_ITEM_IP_NDEF = 0x67,
    NFC_ITEM_SSID5G = 0x68,
    NFC_ITEM_PWD5G = 0x69,
    NFC_ITEM_COMMIT = 0x6F,
    NFC_ITEM_PJT_SERIAL = 0x91, // then 0x92 to 0x99: the projector commands
    NFC_ITEM_PJT_LAST = 0x99,
};

// devtype lives with the EM handshake that sets it (boards/families/em_protocol.h).
extern char g_szNfcComPath[256];
extern std::atomic<int> g_com_nSaveAPInfoStatus; // -1 idle, 1 pending, 0 done, 2 failed
extern std::atomic<int> g_com_nSavePjtInfoStatus;
extern ProjectorInfo g_stNfcProjectorInfo; // under the record lock (core/settings/apinfo.h)
extern std::atomic<int> g_nNfcModuleType;
extern char g_szNfcCardId[32];

// Thread entry: 1 when the port cannot be opened, else 0. The link ends when no board is left,
// when its port hangs up, or at its stop.
unsigned NFCCOM_ProcThread(void *arg);
// Stops the link's thread and waits up to waitMs of real time for its end (program end): 0 when it
// ended or none ran, else -1. Its exchanges give up at the stop.
int NFCCOM_StopLink(int waitMs = 1000);
// Asks the link's thread to end, without waiting.
void NFCCOM_RequestStop();

// Writes the 7-byte control frame and leaves the module's 7-byte answer in answer: 0, 1 on
// failure, -1 on a missing argument.
int SendCtrlCmdToNFC_Start(const unsigned char *frame, unsigned char *answer);
int SetAPInfoToNFC_Start();
int SetAPInfoToNFC_Status();
int SetProjectorParamToNFC_Start(const ProjectorInfo &record);
int SetProjectorParamToNFC_Status();

int NFCCOM_Control(COMDevice *dev, const unsigned char *frame, int length, unsigned char *answer);
int NFCCOM_Write(COMDevice *dev, unsigned char item, const unsigned char *data, int n);
int NFCCOM_WriteAP(COMDevice *dev, unsigned char item);
int NFCCOM_CheckRspData(COMDevice *dev, unsigned char item);
int NFCCOM_SaveAPInfo(COMDevice *dev);
int NFCCOM_SaveProjectorInfo(COMDevice *dev, const ProjectorInfo *record);
// Handles one piece of module output: -1 when it is missing or shorter than 5 bytes, else 1.
int NFCCOM_ProcessData(COMDevice *dev, const unsigned char *piece, int length);

// Frame of one item with n data bytes (n + 6 bytes) into out: its size, or -1 for n outside
// 0..124.
int NFC_BuildFrame(unsigned char item, const unsigned char *data, int n, unsigned char *out);
// The data of an AP item (101 to 105) from a record into out (at least 44 bytes): its size, or
// -1 for another item. *cut tells when item 103's texts did not fit.
int NFC_APItemData(const APInfo &record, unsigned char item, unsigned char *out, bool *cut = nullptr);

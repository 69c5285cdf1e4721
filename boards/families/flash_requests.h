#pragma once
// Request pairs through which dialogs get values written into a board's flash by the reader
// thread that owns the board: a _Start stores the values and raises the request, the reader
// serves it between two reads and writes the outcome (0 done, -1 failed), the dialog polls the
// _Status. Also the entry points of the board-information page, which open the board themselves
// while the device scan is stopped.

#include "burning/burn_records.h"
#include "core/pool/pool_records.h"

#include <atomic>

class HIDDevice;

// The four further capacitive values of a capacitive request: black-board cover, real-time
// threshold, edge sensitivity, stylus and eraser.
extern std::atomic<int> g_com_nCapSetLMDParm[4];
// LED open/close times of the gains request of multi-IR boards.
extern std::atomic<int> g_nBulkSetIncrLedTime[4];
// IR response and equable rates for the IR serial and USB readers (-1 idle).
extern std::atomic<int> g_nIRResponseRate;
extern std::atomic<int> g_nIREquableRate;
// 1 while the board-information page is open.
extern std::atomic<int> g_nBoardInfoMode;

int CAPHIDAdjustLMD_Start(int cmdType, int nLMD, int nIsBlackBrdCover, int nRealtimeValueThreshold,
                          int nEdgeSensitivity, int nIsStylusAndEraserOn);
int CAPHIDAdjustLMD_Status();
// nkx, nky, xoffset, yoffset of the board's driverless mapping from the 17 calibration points.
void CalcAutoCalibrateParams(const POINTXY *points, int out[4]);
void SaveAutoCaliInfoToFlash_Start(const POINTXY *points, int out[4]);
int SaveAutoCaliInfoToFlash_Status();
void GetSleepIntervalParams(int *p0, int *p1, int *p2);
void SetSleepIntervalToFlash_Start(int p0, int p1, int p2);
int SetSleepIntervalToFlash_Status();
int SaveHIDCalibrateInfoToFlash_Start(int seq);
int SaveHIDCalibrateInfoToFlash_Status(int seq);
int SetIRParamRate_Start(int responseRate, int equableRate);
// Proximity threshold of AR boards (300..3000); with apply 1 every connected board of type 2 is
// asked to take it. 0, or -1 for a threshold out of range.
int SetPSThreshold_Start(int threshold, int apply);
void SwitchToDualPen();
void SwitchToSinglePen();
// The pen-count switch with its outcome: raises the request (SwitchToDualPen or SwitchToSinglePen)
// and waits up to waitMs on the program clock for an IR HID reader to serve it. 0 when the reader
// sent it and the board answered, 1 when that exchange failed, -1 when no reader took it in time
// (the request is then withdrawn: a board connected later does not get it).
int SwitchPenStatus_Send(bool dual, int waitMs);
// How long the companion application's pen-mode request waits for the reader.
constexpr int kPenStatusWaitMs = 1000;
void StartBoardInfoMode();
void StopBoardInfoMode();
int IRMULTHID_BulkSetIncrInfo_Start(int g0, int g1, int g2, int g3, int t0, int t1, int t2, int t3);
int IRMULTHID_BulkSetIncrInfo_Status();
// 05 07, the four side gains and the four LED times: 0, or -1 on a failed write.
int IRMULTHID_BulkSetIncrInfo(HIDDevice *dev);

int ReadHidFlashInfo_Start(BOARDINFO *bi, KEYINFO *keys);
int WriteFullInfoToHidFlash_Start(const BOARDINFO *bi);
int WriteEasyInfoToHidFlash_Start(const BOARDINFO *bi, const KEYINFO *keys);
int WriteHotkeyToHidFlash_Start(const KEYINFO *keys, const BOARDINFO *bi);

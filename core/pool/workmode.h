#pragma once
// Work modes of the pool slots (the calibration, hotkey test and linear test pages switch a slot
// and the input pipeline routes each sample by it), the work-mode request to new-protocol touch
// boards, the multi-IR test mode, discovery start and stop, and the test-page measures.

#include "core/pool/pool_records.h"

#include <atomic>
#include <cstdint>

// In dual mode 3, the slot whose board delivered the current calibration point; -1 after
// Pub_StartCalibrate. Set by the input pipeline.
extern std::atomic<int> g_nCurrentSeqNo;
// Calibration statistics of AR boards: samples counted and the running sum of their value, added
// by the input pipeline during a calibration.
extern std::atomic<int> totalCalPoints;
extern std::atomic<int> g_nTotalCalValue;
// Program clock (slate::nowMs) at the end of each slot's last calibration; the dispatcher ignores
// the slot's samples for 2000 ms after it.
extern std::atomic<int64_t> g_nCalEndTime[MAX_POOL_NUM];
// Work-mode request: the requester writes the mode, then raises the flag; the reader of
// new-protocol touch boards takes the mode and clears the flag.
extern std::atomic<int> g_nWorkModeRequest;
extern std::atomic<int> g_nRequestedWorkMode;
// The whiteboard handshake of the connected HID touch board, filled by the board protocol; its
// support mode says which merge work modes the board takes.
extern WBHSKINFO WbHskInfo;
// Multi-IR test mode: 0 off, 1 or 2 test behaviour of the recognition engine.
extern std::atomic<int> g_nMultiIRTestMode;
// 1 while discovery runs; set by whoever calls Pub_StartScan.
extern std::atomic<int> g_gui_nIsScanning;

int Pub_StartCalibrate(int comNo);
void Pub_EndCalibrate(int comNo);
int Pub_StartLinearTest(int comNo);
void Pub_EndLinearTest(int comNo);
void Pub_StartTestMode();
void Pub_EndTestMode();
int Pub_RequestWorkMode(int mode);
void Pub_SetMultiIRTestMode(int mode);
void Pub_ClearMultiIRTestMode();

// Starts the device scan, the smart-pen scan (when "SMARTPEN/scan" is 1) and the companion
// application server; answers the result of the last step.
int Pub_StartScan();
// Stops the server, the device scan, the smart-pen scan (when enabled) and every board
// connection; answers the result of the last step.
int Pub_StopScan();
// Stops discovery once while g_gui_nIsScanning is 1 (tool windows of the tray menu).
void StopScan();

// Pen-down rate of the hotkey test page, by multi-touch pen id 0..254. Mode 1 answers the rate in
// samples per second (and clears the entry), or -1; other modes count a down sample (pen type 1)
// or clear the entry (pen type 3) and answer -1.
int Pub_CalcPenDownSpeed(int penID, int penType, int mode);
// Average drift of the hotkey test page: pen type 1 collects offsets from the pen's first sample,
// pen type 3 writes the average into out[MTPenID]. 0, or -1 for a bad argument.
int Pub_AverageTestPoints(const TESTPOINTINFO *point, POINTXY *out);
// Empties the two measure tables.
void Pub_ResetTestMeasures();

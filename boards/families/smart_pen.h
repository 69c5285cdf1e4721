#pragma once
// Smart pens: a wireless presenter pen whose receiver is a HID device. It is not a board (no pool
// slot, no calibration). A scan thread looks for the receiver every 8000 ms, shakes hands with it
// and starts one reader thread that switches the pen into driver mode, answers its heartbeats and
// turns key reports into page keys, slide-show keys, companion-application buttons and control
// frames for the classroom peripherals (through the family hooks).

#include "core/vos_thread.h"

#include <atomic>
#include <string>

class HIDDevice;

constexpr const char *SMARTPEN_FRAGMENT = "#vid_26e3&pid_af02&mi_01";
constexpr int SMARTPEN_REPORT_LEN = 64;
constexpr int SMARTPEN_SCAN_PERIOD_MS = 8000;
constexpr int SMARTPEN_SILENCE_MS = 6000;

// 0 idle, 1 running, 2 stop requested.
extern std::atomic<int> g_nSmartPenScanState;
// The reader thread's id (0 when none runs).
extern VOS_ThreadId g_hSmartPenThread;
// The writing mode key 5 sends; toggles between 6 and 8.
extern std::atomic<int> g_nSmartPenWritingMode;

// 1 when the scan thread started; 0 when the scan already runs or the thread did not start.
int SmartPenDeviceScan_Start();
// Asks the scan to stop and waits (at most 8000 ms) until it has. 0.
int SmartPenDeviceScan_Stop();
unsigned SmartPenDeviceScan(void *arg);

// One scan pass: 0 the reader runs or was started, 1 failure, -1 the found path is no receiver.
int HID_SmartPen_Scan();
void HID_ScanSmartPenToList();
int HID_SmartPenHandShake(HIDDevice *dev, int length);
int HID_SmartPen_SwitchWorkMode(HIDDevice *dev);
int HID_SmartPen_ReplyHeartbeat(HIDDevice *dev);
unsigned SmartPenHID_ThreadFn(void *arg);
// Handles one report of the receiver (heartbeat answer, key press). false when it carries no
// data (shorter than 2 bytes or starting 00 00), so it does not count against the silence.
bool SmartPen_HandleReport(HIDDevice *dev, const unsigned char *report, int len);
void HID_ProcessSmartPenKeypress(int keyNo);

// The control frames of the device-control function: 11 bytes for the panel, 7 for the
// all-in-one module. false when the command value has no frame.
bool SmartPen_PanelFrame(int pad, unsigned char frame[11]);
bool SmartPen_AioFrame(int aio, unsigned char frame[7]);

// The paint program key 7 starts: the first of the known programs installed (absolute paths),
// empty when none is. Tests replace the candidates.
std::string SmartPen_PaintProgram();
void SmartPen_SetPaintCandidates(const char *const *paths, int count); // nullptr: the built-in list

// How the scan thread is started (tests inject a failing start; nullptr: VOS_CreateThread).
using SmartPenThreadCreator = int (*)(VOS_ThreadId *, VOS_ThreadRoutine, void *);
void SmartPen_SetThreadCreator(SmartPenThreadCreator creator);

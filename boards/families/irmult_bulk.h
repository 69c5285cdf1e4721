#pragma once
// Multi-IR controller boards in bulk mode. The board sends the raw level of every
// emitter-receiver pair as USB bulk frames and the recognition engine of the input layer finds
// the touches; its HID interface stays open for control (work modes, data-mode switches,
// gains, pen tray, remote control). Each such board runs three threads: the control thread
// (HID), the receive thread (libusb bulk reads into the slot's ring) and the processing thread
// (the slot's engine).

#include "core/callout_table.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class HIDDevice;

// The multi-IR device test's stop request: -1 no test, 0 running, 1 stop requested (the control
// thread answers by setting -1), and its connection flag (0 once the control thread ends).
extern std::atomic<int> g_nIrMultDevTestStop;
extern std::atomic<int> g_nIrMultTestConnected;
// While the device test runs, the processing thread copies every receiver's levels here:
// receiver -> emitter -> value (base, and base minus change). Guarded by g_mapMultiIRLock.
extern std::mutex g_mapMultiIRLock;
extern std::map<int, std::map<int, int>> g_mapMultiIRBaseValue;
extern std::map<int, std::map<int, int>> g_mapMultiIRCurValue;

// Where the control threads get a frame's geometry: the board's flash areas and the frame
// designs (tests may put their own in). An empty entry fails the set-up.
struct MultiIRGeometryLinks
{
    // Reads the geometry from the board's flash into the engine of the board's slot: 0 done
    // (pcbType out), 1 a read failed, -1 no device or no slot.
    int (*HID_GetFlashIRTubConfigInfo)(HIDDevice *device, int comNo, int *pcbType) = nullptr;
    // Sets the engine of the slot up from the named frame design: 0 done (its work mode and
    // emitter and receiver totals out), -1 no such design.
    int (*SetUpFromPcbDesign)(const char *name, int slot, int *workMode, int *sndTotal, int *rcvTotal) = nullptr;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kMultiIRGeometryLinkEntries =
    std::make_tuple(SLATE_CALLOUT(MultiIRGeometryLinks, HID_GetFlashIRTubConfigInfo),
                    SLATE_CALLOUT(MultiIRGeometryLinks, SetUpFromPcbDesign));
static_assert(slate::listsWholeTable(kMultiIRGeometryLinkEntries),
              "kMultiIRGeometryLinkEntries must list every member of MultiIRGeometryLinks");
MultiIRGeometryLinks &multiIRGeometryLinks();

// Thread routines; the argument is the board's pool record.
unsigned IRMULTCtrlHID_ThreadFn(void *arg);
unsigned IRMCtrlBulk_ThreadFn(void *arg);
unsigned IRMULTLIBUSBRcv_ThreadFn(void *arg);
unsigned IRMULTLIBUSBProc_ThreadFn(void *arg);

// Switches the board's data mode with the 6-byte block (mode, 0, parameter, 0, 0, 0):
// 0 confirmed, 1 otherwise.
int IRMULTHID_BulkSwitchMode(HIDDevice *device, const unsigned char block[6]);
// The gains and LED-times request (IRMULTHID_BulkSetIncrInfo and its _Start/_Status) is in
// flash_requests.h; the control thread serves it like the other HID readers.

// Registers the control reader for bulk-mode boards and the scan's libusb probe.
void IRMultBulk_Init();

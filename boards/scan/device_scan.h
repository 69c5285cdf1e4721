#pragma once
// The device scan: one background thread that runs a discovery pass over every enabled transport
// every 8000 ms until it is stopped. It chooses candidates, keeps count against the allowed number
// of boards and records the last successful connection; the families open, identify and register
// the boards (see scan_registry.h).

#include <atomic>
#include <vector>

// Scan states.
enum {
    SCAN_IDLE = 0,
    SCAN_RUNNING = 1,
    SCAN_STOPPING = 2,
};

extern std::atomic<int> g_nDeviceScanState;

constexpr int DEVICE_SCAN_PERIOD_MS = 8000;
constexpr int COM_INDEX_ENTRIES = 8;

// 1 when the scan thread was started, 0 when it was already running or could not start.
int DeviceScan_Start();
// Asks the scan to stop and waits until no pass runs any more: 0, or -1 when the pass in
// progress did not end within DEVICE_SCAN_PERIOD_MS (logged; the scan ends on its own later).
int DeviceScan_Stop();
// The thread routine; its argument is &g_nDeviceScanState.
unsigned DeviceScan(void *state);
// One pass over every enabled transport (the body of the scan loop).
void DeviceScan_RunPass();

void DevicePreConnScan();
int COMDEV_Scan();
int COM12DEV_Scan();
int SpecialCOMDEV_Scan();
int PANELCOMDEV_Scan();
int USBDEV_Scan();
// Every COM number of the system into the COM number list: the count, 0 when the list is unreadable.
int COM_GetAllCom();
// COM numbers of ports on known USB-serial chips into ComIndexTable: the count.
int COM_GetValidWBCom();
// The COM number list of the latest COM_GetAllCom.
std::vector<int> COM_GetComNumberList();
// Closes every board connection.
void Threads_Stop();
// Empties ComIndexTable and both HID device lists.
void CommDevInit();

// Whether fewer boards are connected than allowed.
bool DeviceScan_BelowLimit();
// Whether the scan has been asked to stop.
bool DeviceScan_Stopping();
// Records the last successful connection (the settings group CONNECTION); boardType < -1 leaves
// the stored board type unchanged.
void DeviceScan_RecordConnection(int boardType, int connType, int port, int baud);
constexpr int KEEP_BOARD_TYPE = -2;

// Fills the pool's scan start/stop, Threads_Stop and CommDevInit hooks.
void DeviceScan_InstallPoolHooks();

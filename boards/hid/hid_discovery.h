#pragma once
// Discovery and connection of HID boards: candidate interface paths by fragment, the board device
// list (a path is listed from its second sighting on), the HID scan passes, the connection of one
// listed board (handshakes, flash information, pool registration, reader thread) and the
// detection entry points of the burn tools.

#include <atomic>
#include <string>
#include <vector>

extern std::atomic<int> g_nIsSmartPenIn;
extern std::atomic<int> g_nDetectedHidIndex;
extern char g_szMultiIRHidPath[256];
extern std::atomic<int> g_nOtherBoardType;
extern std::atomic<int> g_nEMIRBoardFlag; // 1 after a composite EM+IR board was configured
extern std::atomic<int> g_nEMIRConnected; // opened halves of the composite board

// The candidate paths of the latest enumeration (sorted, without duplicates).
std::vector<std::string> HID_GetListHidDevPath();
void HID_SetListHidDevPath(const std::vector<std::string> &paths);
// The smart-pen receiver's path of the latest enumeration (empty when none).
std::string HID_GetSmartPenPath();
// How often a path was identified (1 once seen, 0 never).
int HID_GetUsedTimes(const std::string &path);

std::vector<std::string> HID_FindAllDevice();
int HID_FindDeviceByVPID(const char *fragment);
int HID_ScanDevToList();
int HIDDEV_Scan();
int OEMDEV_Scan();
void HIDOTHERDEV_Scan();
int HID_Scan(int hidIndex);
int DetectHidDevice_Start(int *boardType);
int ConnectHidDevice_Start();
int DetectNewFlashProtocol_Start(int *protocol);

// Forgets every path, the used-times map and the composite-board state (tests, restart).
void HID_ResetDiscovery();

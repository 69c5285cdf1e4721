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
// Burn-mode detection: identifies the one board that answers among the listed interfaces (the
// two interfaces of a composite EM+IR board are one board) and names it for the burns and reads
// that follow. 0 with its board type; 1 when no board answers or several do (a burn never picks
// one of several boards: the operator unplugs the others).
int DetectHidDevice_Start(int *boardType);
// The interface a burn of the board-information page writes: the one listed interface; with
// several, one of the board the last detection named (with preferFragments the first of its
// interfaces whose path holds a fragment the full burn prefers, else its first). Empty, with a
// log line under fn, when several interfaces are listed and none belongs to a detected board.
std::string HID_BurnTargetPath(const char *fn, bool preferFragments);
int ConnectHidDevice_Start();
int DetectNewFlashProtocol_Start(int *protocol);

// Forgets every path, the used-times map and the composite-board state (tests, restart).
void HID_ResetDiscovery();

/*
 * Finds supported HID boards on the bus, brings them into the connection pool and picks the board
 * a burn works on. In normal scanning the enumeration filters interface paths, the list pass
 * enters unconnected ones into HidDevList, and a shared pass hands each candidate to a connect
 * function; HID_Scan handshakes, fills the records, claims a pool slot and starts the reader. The
 * burn functions enumerate on their own, and a successful detection is remembered for
 * HID_BurnTargetPath and ConnectHidDevice_Start. One mutex guards the path list, use counts, smart
 * pen path and detected board, while flags read across threads are atomics.
 */
#include "boards/hid/hid_discovery.h"

#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "platform/clock.h"
#include "platform/hid.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

std::atomic<int> g_nIsSmartPenIn{0};
// Position in the latest path list, -1 while no board is detected. It means something only
// together with the list it was taken from.
std::atomic<int> g_nDetectedHidIndex{-1};
char g_szMultiIRHidPath[256] = {0};
std::atomic<int> g_nOtherBoardType{0};
// At 1, HID_Scan may swap in the remembered interface path and the scan pass stops after one
// connection. A board of a type other than 11 or 12 sets it back to 0.
std::atomic<int> g_nEMIRBoardFlag{0};
// At 2, HID_Scan refuses every further board.
std::atomic<int> g_nEMIRConnected{0};

namespace {

// Enumerates the candidate HID interfaces and records them as the latest list; logs an empty one.
std::vector<std::string> enumerateCandidates(const char *fn)
{
    std::vector<std::string> paths = HID_FindAllDevice();
    HID_SetListHidDevPath(paths);
    if (paths.empty())
        Pub_LogMessage(LOG_COM, fn, 6, "find no hid dev");
    return paths;
}

// Interface fragments of supported boards, tested in this order.
const char *const kBoardFragments[] = {
    "#vid_1cbe&pid_0114&mi_01", "#vid_1cbe&pid_0117&mi_01",       "#vid_4623&pid_0117&mi_01",
    "#vid_4623&pid_011a&mi_01", "#vid_1477&pid_1223&mi_01",       "#vid_1477&pid_1124&mi_01",
    "#vid_2757&pid_0100&mi_01", "#vid_2757&pid_0101&mi_01&col01",
};
const char *const kSmartPenFragment = "#vid_26e3&pid_af02&mi_01";
// Ends in "col0" without a further digit, so it matches col01 and col02 alike.
const char *const kOtherBoardFragment = "#vid_2309&pid_1001&col0";

// Guards the path list, use counts, smart pen path and detected board. It is not recursive, so
// none of the locking functions may be called while it is held.
std::mutex g_lock;
std::vector<std::string> g_listHidDevPath;
// No entry means never seen. The list pass sets 1 at first sight, and HID_Scan adds one each time
// a board gets past its handshakes.
std::map<std::string, int> g_mapHidUsedTimes;
std::string g_strSmartPenPath;
// Interfaces of the board the last burn-mode detection named (the chosen one first; a composite
// board adds its EM interface). Empty while none is named.
std::vector<std::string> g_detectedBoard;

// Interfaces whose path the full burn prefers when several are listed.
const char *const kBurnPreferredFragments[] = {"#vid_4623&pid_011a&mi_01", "#vid_2757&pid_0100&mi_01"};

bool hasPreferredFragment(const std::string &path)
{
    for (const char *f : kBurnPreferredFragments)
        if (path.find(f) != std::string::npos)
            return true;
    return false;
}

// Identifies the board at list position j: the HID board protocol first, then the OEM board's own
// handshake. 0 with the type.
int identifyBurnBoard(int j, int *type)
{
    if (HID_DeviceDetect(j, type) == 0)
        return 0;
    const auto oemDetect = deviceScanFamilies().OEM_Detect;
    return oemDetect ? oemDetect(j, type) : 1;
}

// Thread ids of the readers started for each pool slot (zeroed by the ending thread).
VOS_ThreadId g_readerThreadId[MAX_POOL_NUM];

// A case-sensitive substring search: the fragments are lower case, so the paths from the bus have
// to be as well.
bool isBoardPath(const std::string &path)
{
    for (const char *f : kBoardFragments)
        if (path.find(f) != std::string::npos)
            return true;
    return false;
}

// Cuts an overlong source to cap - 1 characters and always closes it with a zero; cap must be at
// least 1.
void copyPath(char *to, size_t cap, const char *from)
{
    const size_t n = strnlen(from, cap - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// The reader a board type selects.
int readerKindFor(const CONNECTINFO &ci)
{
    // Types 8 and 13 also depend on the bulk mode, so that must be settled before the call. A type
    // not named here gets the EM reader.
    switch (ci.boardType) {
    case 0:
        return HIDREADER_IR;
    case 7:
        return HIDREADER_EMIR;
    case 8:
    case 13:
        return ci.nBulkMode == HID_WMODE_RAWDATA ? HIDREADER_IRMULTCTRL : HIDREADER_IRMULT;
    case 9:
    case 14:
        return HIDREADER_TKCCD;
    case 11:
    case 12:
        return HIDREADER_NEWEMIR;
    case 15:
        return HIDREADER_CAP;
    default:
        return HIDREADER_EM;
    }
}

// The list pass shared by the HID and OEM scans.
int scanPass(const char *fn, int (*connect)(int))
{
    // The pass returns -1 when a stop request or the connection limit ends it, otherwise 0, even
    // if nothing was connected.
    int n = HID_ScanDevToList();
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "find no hid dev");
        n = 0;
    }
    // HIDOTHERDEV_Scan counts the other board as one connection. Taking the count back to 0 keeps
    // that from using up the limit HID_Scan checks.
    if (n > 0 && g_nSupportOtherBrd == 1 && g_nOtherBoardType.load() != 0)
        g_cPool.m_nTotalNum = 0;
    // Exactly two listed boards raise the limit to 2. A dual mode that is already set is kept;
    // only 0 becomes 1.
    if (n == 2) {
        g_nTotalConnectNum = 2;
        if (g_nDualMode == 0)
            g_nDualMode = 1;
        Pub_LogMessage(LOG_COM, fn, 6, "set dualmode %d, connectnum %d", g_nDualMode, 2);
    }
    // With three boards listed and a limit of 1, a single candidate is tried.
    if (g_nTotalConnectNum < n) {
        Pub_LogMessage(LOG_COM, fn, 6, "find hid num[%d] > allow connect num[%d]", n, g_nTotalConnectNum);
        n = g_nTotalConnectNum;
    }
    // The entries in the listed state are the candidates: an entry whose board vanished was
    // dropped by the list pass, so a board listed behind it is still reached.
    int tried = 0;
    // The bound counts attempts, not positions: with n = 1 and entry 0 already connected, entry 0
    // is skipped and entry 1 still gets its try.
    for (int i = 0; i < HID_LIST_SIZE && tried < n; ++i) {
        // List position i belongs to pool number 601 + i, so a number found in the pool means that
        // this position is connected already.
        if (HidDevList[i].state.load() != HIDLIST_LISTED || g_cPool.GetSeq(i + 601) >= 0)
            continue;
        if (DeviceScan_Stopping() || !DeviceScan_BelowLimit())
            return -1;
        ++tried;
        // The OEM connect function comes from the registry and can be null; this is noticed only
        // once there is a candidate.
        if (!connect) {
            Pub_LogMessage(LOG_COM, fn, 3, "no connect function registered");
            return 0;
        }
        if (connect(i) == 0) {
            DeviceScan_RecordConnection(KEEP_BOARD_TYPE, 2, i, -1);
            // Two interfaces can belong to one composite board, so after one connection the other
            // is not tried as a board of its own in this pass.
            if (g_nEMIRBoardFlag.load() == 1)
                break;
        }
    }
    return 0;
}

} // namespace

// Returns a copy, so the caller can walk the list while another thread replaces it.
std::vector<std::string> HID_GetListHidDevPath()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_listHidDevPath;
}

void HID_SetListHidDevPath(const std::vector<std::string> &paths)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_listHidDevPath = paths;
}

std::string HID_GetSmartPenPath()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_strSmartPenPath;
}

int HID_GetUsedTimes(const std::string &path)
{
    std::lock_guard<std::mutex> l(g_lock);
    // Looked up with find, because indexing would add an entry for a path that was merely asked
    // about.
    auto it = g_mapHidUsedTimes.find(path);
    return it == g_mapHidUsedTimes.end() ? 0 : it->second;
}

// Clearing the use counts also means that each board has to be seen once more before the list pass
// enters it again. HidDevList itself is left alone.
void HID_ResetDiscovery()
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_listHidDevPath.clear();
        g_mapHidUsedTimes.clear();
        g_strSmartPenPath.clear();
        g_detectedBoard.clear();
    }
    g_nIsSmartPenIn = 0;
    g_nDetectedHidIndex = -1;
    g_szMultiIRHidPath[0] = 0;
    g_nOtherBoardType = 0;
    g_nEMIRBoardFlag = 0;
    g_nEMIRConnected = 0;
    HID_ClearEMIRDevPaths();
}

// Returns the paths without storing them as the latest list; callers that want them there pass
// them to HID_SetListHidDevPath. Only the smart pen state is updated here.
std::vector<std::string> HID_FindAllDevice()
{
    static const char *fn = "HID_FindAllDevice";
    g_nIsSmartPenIn = 0;
    std::vector<std::string> found;
    std::string smartPen;
    int index = 0;
    for (const slate::hid::InterfaceInfo &info : slate::hid::bus().enumerate()) {
        const std::string &path = info.path;
        Pub_LogMessage(LOG_COM, fn, 7, "[%d]device path:%s", index++, path.c_str());
        if (isBoardPath(path)) {
            found.push_back(path.substr(0, HID_PATH_LEN - 1));
            Pub_LogMessage(LOG_COM, fn, 6, "get it (%s)", path.c_str());
        }
        if (path.find(kSmartPenFragment) != std::string::npos) {
            smartPen = path;
            g_nIsSmartPenIn = 1;
            Pub_LogMessage(LOG_COM, fn, 6, " get smartpen device(%s)", path.c_str());
        }
    }
    // Sorting makes positions independent of the order the bus reports, which matters because
    // boards are later addressed by position. It also brings equal paths together, as unique
    // requires.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (size_t i = 0; i < found.size(); ++i)
        Pub_LogMessage(LOG_COM, fn, 6, "list[%d] is [%s]", int(i), found[i].c_str());
    Pub_LogMessage(LOG_COM, fn, 6, "Finally, IsSmartPenIn:%d", g_nIsSmartPenIn.load());
    std::lock_guard<std::mutex> l(g_lock);
    // Stored even when empty, so unplugging the pen clears its old path.
    g_strSmartPenPath = smartPen;
    return found;
}

// 0 means found; a null fragment gives the same 1 as no match.
int HID_FindDeviceByVPID(const char *fragment)
{
    if (!fragment)
        return 1;
    for (const slate::hid::InterfaceInfo &info : slate::hid::bus().enumerate()) {
        if (info.path.find(fragment) != std::string::npos) {
            Pub_LogMessage(LOG_COM, "HID_FindDeviceByVPID", 6, "get (%s)", info.path.c_str());
            return 0;
        }
    }
    return 1;
}

int HID_ScanDevToList()
{
    static const char *fn = "HID_ScanDevToList";
    const std::vector<std::string> paths = HID_FindAllDevice();
    HID_SetListHidDevPath(paths);
    const int n = int(paths.size());

    // Listed entries whose board is gone would be tried forever: dropped.
    HidDevList_DropStale(HidDevList, paths);
    if (n < 1) {
        Pub_LogMessage(LOG_COM, fn, 6, "find no hid dev");
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "find total hid num(%d), connected[%d]", n, int(g_cPool.m_nTotalNum));

    for (const std::string &path : paths) {
        {
            std::lock_guard<std::mutex> l(g_lock);
            // Indexing creates a missing entry with 0. A path seen for the first time is only
            // marked and skipped, so a newly plugged board enters the list on the second pass at
            // the earliest.
            int &times = g_mapHidUsedTimes[path];
            if (times == 0) {
                times = 1;
                Pub_LogMessage(LOG_COM, fn, 6, "first time passed [%s]", path.c_str());
                continue;
            }
        }
        bool connected = false;
        for (int s = 0; s < MAX_POOL_NUM && !connected; ++s) {
            if (!g_cPool.IsUsed(s)) {
                Pub_LogMessage(LOG_COM, fn, 7, "slot[%d] is invalid", s);
                continue;
            }
            const char *name = g_cPool.ConInfo[s].sDeviceName;
            Pub_LogMessage(LOG_COM, fn, 7, "slot[%d]-(%s)", s, name);
            Pub_LogMessage(LOG_COM, fn, 7, "hid[%d]-(%s)", s, path.c_str());
            // The pool stores the interface path as the device name, so an equal name means that
            // this board is already connected.
            connected = std::strncmp(name, path.c_str(), sizeof g_cPool.ConInfo[s].sDeviceName) == 0;
        }
        if (connected) {
            Pub_LogMessage(LOG_COM, fn, 7, "connect already exist");
            continue;
        }
        const int entry = HidDevList_Add(HidDevList, path);
        if (entry == -2)
            continue;
        if (entry >= 0)
            Pub_LogMessage(LOG_COM, fn, 6, "save to list[%d], name(%s)", entry, path.c_str());
        Pub_LogMessage(LOG_COM, fn, 6, "find dev name(%s)", path.c_str());
    }
    for (int e = 0; e < n && e < HID_LIST_SIZE; ++e)
        Pub_LogMessage(LOG_COM, fn, 7, "info list[%d] flag[%d], name(%s)", e, HidDevList[e].state.load(),
                       HidDevList_Path(HidDevList, e).c_str());
    // Counts all boards found on the bus, including connected ones and those seen for the first
    // time. Which of them are candidates is told by the entry states.
    return n;
}

int HIDDEV_Scan()
{
    return scanPass("HIDDEV_Scan", &HID_Scan);
}

int OEMDEV_Scan()
{
    // The function is fetched from the registry on each call, so an OEM family registered later is
    // picked up by the next scan.
    return scanPass("OEMDEV_Scan", deviceScanFamilies().OEM_Scan);
}

void HIDOTHERDEV_Scan()
{
    static const char *fn = "HIDOTHERDEV_Scan";
    if (g_nSupportOtherBrd != 1 || DeviceScan_Stopping())
        return;
    if (HID_FindDeviceByVPID(kOtherBoardFragment) == 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  found otherbrd, m_nTotalNum:%d, otherbrdtype:%d", int(g_cPool.m_nTotalNum),
                       g_nOtherBoardType.load());
        // Acts only on the change from absent to present, so repeated scans neither overwrite the
        // pool count nor refresh the menu again.
        if (g_nOtherBoardType.load() == 0) {
            g_cPool.m_nTotalNum = 1;
            g_nOtherBoardType = 1;
            g_pubComClass.EmitRefreshMenu();
        }
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "  otherbrd not found, m_nTotalNum:%d, otherbrdtype:%d",
                       int(g_cPool.m_nTotalNum), g_nOtherBoardType.load());
        // The mirror case: only a board noted as present is taken out of the count.
        if (g_nOtherBoardType.load() == 1) {
            g_cPool.m_nTotalNum = 0;
            g_nOtherBoardType = 0;
            g_pubComClass.EmitRefreshMenu();
        }
    }
}

// Connects the board at list position i: 0 when it was connected or the pool refused it, 1 on
// failure. Until the pool takes the record, a failure only has to close the device; after that it
// has to release the slot too.
int HID_Scan(int i)
{
    static const char *fn = "HID_Scan";
    if (i < 0 || i >= HID_LIST_SIZE)
        return 1;
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        Pub_LogMessage(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    if (g_nEMIRConnected.load() == 2) {
        Pub_LogMessage(LOG_COM, fn, 3, "only one emir is allowed");
        return 1;
    }
    CONNECTINFO ci{};
    // -1 stands while no calibration has come from the flash, and it is put back if reading that
    // calibration fails.
    ci.FlashUsedTimes = -1;
    HOTKEYINFO hot{};
    FREQINFO freq{};
    POINTXY points[CAL_POINT_NUM] = {};
    int pointCount = CAL_POINT_NUM;
    bool flashCal = false;

    std::string path = HidDevList_Path(HidDevList, i);
    const std::string emirIr = HID_GetEMIRDevPath(0);
    // With the composite flag set and exactly two interfaces listed, the remembered path replaces
    // that of the entry. The length test leaves out an empty or stub path.
    if (g_nEMIRBoardFlag.load() == 1 && HID_GetListHidDevPath().size() == 2 && emirIr.size() > 3)
        path = emirIr;
    // HID_ScanDevToList recognises a connected board by this name, so it must be the path that is
    // really opened.
    copyPath(ci.sDeviceName, sizeof ci.sDeviceName, path.c_str());

    HIDDevice dev;
    // A positive result is also the length passed on to the handshakes and the flash query.
    const int len = dev.OpenHID(path.c_str(), 1);
    if (len <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), len);

    unsigned char result = 0;
    if (HID_HandShake(&dev, &result, len) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid handshake failed.");
        // A handshake cut short by a stop request is no reason to reset the board.
        if (!slate::sleepInterrupted())
            HID_ResetFirmware(&dev);
        dev.CloseHID();
        return 1;
    }
    unsigned char type = 0;
    if (HID_WB_HandShake(&dev, &ci, &type, len) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid wb handshake failed.");
        return 1;
    }
    const DeviceScanFamilies &fam = deviceScanFamilies();
    // Touch boards leave the common path here. Their connect function gets the device still open,
    // but the object is local, so the pointer is good only until this function returns.
    if (ci.touchprotocol == 1 || ci.touchprotocol == 2) {
        // A wrong driver version is signalled to the user interface but does not stop the
        // connection.
        if (ci.touchprotocol == 2 && HID_GetInFwDrvVersion(&dev) == -1)
            g_pubComClass.EmitSignalDriverVersionIncorrect();
        auto connect = ci.touchprotocol == 1 ? fam.HID_ConnectTouch : fam.HID_ConnectTouchNew;
        if (!connect) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, "no connection for touch protocol %d", ci.touchprotocol);
            return 1;
        }
        return connect(&dev, &ci, i);
    }
    if (ci.boardType == 11 || ci.boardType == 12) {
        ci.firmwareType[1] = 0x25;
        if (HID_SetNewEMIRConnConfig(ci.boardType, path.c_str()) != 0) {
            dev.CloseHID();
            return 1;
        }
    } else {
        g_nEMIRBoardFlag = 0;
    }
    int times = 0;
    {
        // Counted only after both handshakes, so a board that fails them does not raise its count.
        std::lock_guard<std::mutex> l(g_lock);
        times = ++g_mapHidUsedTimes[path];
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid name[%s], used times[%d]", path.c_str(), times);

    int state;
    // For types 9 and 14 the flash state follows from the type, so the board is not asked.
    if (ci.boardType == 9)
        state = HID_FLASH_OLD;
    else if (ci.boardType == 14)
        state = HID_FLASH_NEW;
    else
        state = HID_GetFlashState(&dev, ci.boardType, len);
    if (state == 1) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "HID_GetFlashState failed.");
        return 1;
    }
    // Has to come before the steps below, which take ci as their input or overwrite single fields
    // of it.
    HID_InitConnInfo(&ci, i);
    HID_SetEMFreqInfo(&ci, &freq);

    if (state == HID_FLASH_OLD) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get old protocol.");
        HID_SetHotkeyInfoByType(&ci, &hot);
        HID_SetIRSnText(&ci);
    } else if (state == HID_FLASH_UNINIT) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get new protocol, but uninit flash");
        if (ci.boardType == 12) {
            // A type 12 interface with uninitialised flash borrows the board information kept from
            // the last type 11 interface, so that one must be scanned first for the data to fit.
            OEM_ConvertBoardInfo(&g_stEMIRBoardInfo, &ci, &hot);
            ci.FlashUsedTimes = 1;
            Pub_LogMessage(LOG_COM, fn, 6, "special setting for em(ir)");
        } else {
            copyPath(ci.SN, sizeof ci.SN, "none");
        }
    } else if (state == HID_FLASH_NEW) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get new protocol.");
        BOARDINFO board{};
        KEYINFO keys{};
        // The type goes in before the call, which receives it through no other argument.
        board.nBoardType = ci.boardType;
        if (HID_GetFlashInfo(&dev, &board, &keys) != 0) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            return 1;
        }
        KeyBoundFromKeyTable(&g_stKeyInfo, keys);
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashInfo OK");
        ci.nMaxPoints = board.nMaxPoints;
        if (ci.boardType == 13)
            HID_GetFlashFirmwareNameInfo(&dev, ci.firmwareName);
        OEM_ConvertBoardInfo(&board, &ci, &hot);
        if (ci.boardType == 11)
            g_stEMIRBoardInfo = board;
        // Failure is not fatal: the board still connects, but flashCal stays false and no points
        // are copied to the pool.
        if (HID_SetConnCaliInfo(&dev, &ci, points) != 0) {
            pointCount = 0;
            ci.FlashUsedTimes = -1;
            Pub_LogMessage(LOG_COM, fn, 3, "set calibrate info to pool failed");
        } else {
            flashCal = true;
            // For these types a count of 79 is kept, while 80 or more starts again at 1.
            if ((ci.boardType == 8 || ci.boardType >= 10) && ci.FlashUsedTimes >= 80)
                ci.FlashUsedTimes = 1;
        }
    }
    // The reader gets only the pool record, not this handle, so the device is released before the
    // thread starts.
    dev.CloseHID();

    // Raw bulk reading needs libusb. This is settled before the pool takes the record, because the
    // choice of reader later depends on the mode stored there.
    if (ci.boardType == 13 && g_nLedUseBulk == 1 && ci.nBulkMode == HID_WMODE_RAWDATA) {
        if (!fam.LibUsb_CanOpen || fam.LibUsb_CanOpen() <= 0) {
            ci.nBulkMode = 0;
            Pub_LogMessage(LOG_COM, fn, 6, "open libusb failed, switch to non-bulk mode");
        }
    }
    // A refusal by the pool returns 0, so the caller does not treat it as a failed board.
    if (Pub_BoardConnected(ci, hot, freq) == -1)
        return 0;
    const int s = g_cPool.GetSeq(ci.comNo);
    if (s < 0 || s >= MAX_POOL_NUM) {
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "getseq from pool is [%d]", s);
        return 1;
    }
    // Points from the flash are used only if they were read completely and the setting is 0. For
    // type 11 they also go to the first row of the global calibration table.
    if (flashCal && g_nCaliSavePos == 0) {
        g_cPool.SetCalInfo(s, pointCount, points);
        if (ci.boardType == 11)
            for (int p = 0; p < CAL_POINT_NUM; ++p)
                g_pCalibratePoints[0][p] = {points[p].x, points[p].y};
    }
    CONNECTINFO &slot = g_cPool.ConInfo[s];
    if (slot.comNo <= 600)
        return 0;
    if (slot.boardType == 8 || slot.boardType == 13) {
        copyPath(g_szMultiIRHidPath, sizeof g_szMultiIRHidPath, path.c_str());
        // Applied to the pool record before readerKindFor looks at it, so the setting also steers
        // which reader is chosen.
        if (g_nLedUseBulk == 0)
            slot.nBulkMode = 0;
    }
    const int kind = readerKindFor(slot);
    const VOS_ThreadRoutine reader = HID_GetReader(kind);
    // Without a reader the board would sit in the pool unread: release it again.
    if (!reader || VOS_CreateThread(&g_readerThreadId[s], reader, &slot) != 0) {
        // The slot was claimed above, so it must be given back on this path.
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "thread create failed.");
        if (!reader)
            Pub_LogMessage(LOG_COM, fn, 3, "no reader for board type %d", ci.boardType);
        return 1;
    }
    slot.hThread = g_readerThreadId[s].load();
    Pub_LogMessage(LOG_COM, fn, 6, "thread create success.");
    return 0;
}

// Succeeds only when exactly one board answers, where the two interfaces of a composite board
// count as one. The type is written on success only.
int DetectHidDevice_Start(int *boardType)
{
    static const char *fn = "DetectHidDevice_Start";
    // A failed detection names no board: a burn after it must not reach the board of an earlier one.
    g_nDetectedHidIndex = -1;
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_detectedBoard.clear();
    }
    if (!boardType)
        return 1;
    const std::vector<std::string> paths = enumerateCandidates(fn);
    if (paths.empty())
        return 1;
    int chosen = -1;
    int type = -1;
    std::vector<std::string> board;
    if (paths.size() == 1) {
        // Positions refer to the list that enumerateCandidates has just stored.
        if (identifyBurnBoard(0, &type) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "no board answered on (%s)", paths[0].c_str());
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "open hid device success.");
        chosen = 0;
        board.push_back(paths[0]);
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "only one hid in burn mode");
        // Every interface is asked, so that a second board is seen and refused rather than left
        // out by the choice of the first.
        int boards = 0;
        std::vector<std::string> emHalves;
        for (int j = 0; j < int(paths.size()); ++j) {
            int t = -1;
            if (identifyBurnBoard(j, &t) != 0)
                continue;
            // Type 12 is not counted as a board. If path 0 answers 11 and path 1 answers 12,
            // boards is 1, chosen is 0 and both paths belong to the detected board.
            if (t == 12) {
                // The EM interface of a composite board: remembered, the IR interface is chosen.
                HID_SetEMIRDevPath(1, paths[size_t(j)]);
                emHalves.push_back(paths[size_t(j)]);
                Pub_LogMessage(LOG_COM, fn, 6, "emir board, forget em board");
                continue;
            }
            // No EM interface is known yet, so the next path in sorted order is assumed to be it.
            // A later answer of type 12 overwrites that assumption.
            if (t == 11 && HID_GetEMIRDevPath(1).empty()) {
                Pub_LogMessage(LOG_COM, fn, 6, "emir board, waiting for em found");
                if (j + 1 < int(paths.size()))
                    HID_SetEMIRDevPath(1, paths[size_t(j) + 1]);
            }
            ++boards;
            if (chosen < 0) {
                chosen = j;
                type = t;
                Pub_LogMessage(LOG_COM, fn, 6, "open hid device success.");
            }
        }
        if (boards > 1) {
            Pub_LogMessage(LOG_COM, fn, 3, "only one hid in burn mode: %d boards answered, unplug the others", boards);
            return 1;
        }
        // Also reached when only type 12 answered: an EM interface alone is not enough to choose a
        // board.
        if (chosen < 0) {
            Pub_LogMessage(LOG_COM, fn, 6, "find new emir device connect error");
            return 1;
        }
        board.push_back(paths[size_t(chosen)]);
        if (type == 11)
            board.insert(board.end(), emHalves.begin(), emHalves.end());
    }
    *boardType = type;
    HidDevList_Set(HidDevList, 0, HidDevList[0].state.load(), paths[size_t(chosen)].c_str());
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_detectedBoard = board;
    }
    // Set last, after the list entry and the detected board, so a thread that sees a valid index
    // finds both in place.
    g_nDetectedHidIndex = chosen;
    return 0;
}

std::string HID_BurnTargetPath(const char *fn, bool preferFragments)
{
    std::vector<std::string> paths, board;
    {
        std::lock_guard<std::mutex> l(g_lock);
        paths = g_listHidDevPath;
        board = g_detectedBoard;
    }
    // A single listed interface needs no detection before it; an empty list gives an empty path.
    if (paths.size() <= 1)
        return paths.empty() ? std::string() : paths[0];
    // The detected board's interfaces that are still listed, in list order.
    std::vector<std::string> own;
    for (const std::string &p : paths)
        if (std::find(board.begin(), board.end(), p) != board.end())
            own.push_back(p);
    if (own.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "%d hid devices listed and no board detected among them: detect the board first",
                       int(paths.size()));
        return std::string();
    }
    // If the board owns A and B and only B carries a preferred fragment, the result is B with the
    // preference and A without it.
    if (preferFragments)
        for (const std::string &p : own)
            if (hasPreferredFragment(p))
                return p;
    return own[0];
}

int ConnectHidDevice_Start()
{
    const int index = g_nDetectedHidIndex.load();
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    // The list may have been replaced since the detection, so the remembered index is checked
    // against its present size.
    if (index < 0 || index >= int(paths.size())) {
        Pub_LogMessage(LOG_COM, "ConnectHidDevice_Start", 3, "get hid index [%d] error", index);
        return 1;
    }
    HidDevList_Set(HidDevList, 0, HidDevList[0].state.load(), paths[size_t(index)].c_str());
    return HID_Scan(0);
}

// Reports 1 or 2 for the burn protocol and 0 for a board that speaks neither. Only the first
// listed path is asked, and the output is written on success only.
int DetectNewFlashProtocol_Start(int *protocol)
{
    static const char *fn = "DetectNewFlashProtocol_Start";
    if (!protocol)
        return 1;
    const std::vector<std::string> paths = enumerateCandidates(fn);
    if (paths.empty())
        return 1;
    HIDDevice dev;
    if (dev.OpenHID(paths[0].c_str(), 1) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK.", paths[0].c_str());
    unsigned char r[HID_REPORT_BUF] = {0};
    if (COM_WB_HandShake(&dev, 64, r) == 0) {
        // The flash protocol marker sits where the whiteboard handshake reply carries it: byte 17,
        // with the area ids in bytes 18..29.
        bool areasZero = true;
        // One non-zero byte among the twelve is enough to clear the flag. Marker 1 with all of
        // them zero gives protocol 1, marker 1 with any area id set gives 2.
        for (int b = 18; b <= 29; ++b)
            areasZero = areasZero && r[b] == 0;
        if (r[17] == 1) {
            *protocol = areasZero ? 1 : 2;
        } else if (r[17] == 2) {
            *protocol = 2;
            if (HID_GetInFwDrvVersion(&dev) == -1)
                g_pubComClass.EmitSignalDriverVersionIncorrect();
        } else {
            *protocol = 0;
        }
    } else {
        // An OEM board answers only its own handshake; it speaks neither burn protocol.
        const auto oemHandShake = deviceScanFamilies().OEM_HandShake;
        unsigned char version[8];
        // Only the success of the handshake matters; the version bytes are not used.
        if (!oemHandShake || oemHandShake(&dev, version, sizeof version) != 0) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, "wb handshake failed");
            return 1;
        }
        *protocol = 0;
    }
    dev.CloseHID();
    // The pause follows the close on success only; the failure paths return without it.
    slate::sleepMs(60);
    Pub_LogMessage(LOG_COM, fn, 6, "get protocol %d", *protocol);
    return 0;
}

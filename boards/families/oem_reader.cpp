// Discovery, burn-mode detection and the reader thread of the OEM HID touch board.

#include "boards/families/oem_protocol.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstring>
#include <string>

namespace {

// Time without a touch after which the reader lifts the pen itself, in case the board sent no
// lift.
constexpr int kReleaseMs = 80;
// A board that has sent nothing at all for this long is taken as gone. Heartbeats count as data
// and keep an untouched board alive.
constexpr int kSilenceMs = 6000;
constexpr int kEndSettleMs = 60;

// One id per pool slot, in static storage because the thread creation writes through its address.
VOS_ThreadId g_oemThreadId[MAX_POOL_NUM];

// Cuts the text to fit and always terminates it. The capacity must be at least 1, since cap - 1
// would wrap around at 0.
void copyText(char *to, size_t cap, const char *from)
{
    const size_t n = strnlen(from, cap - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// A reader that ends with a calibration save still pending answers it as failed, so that the
// dialog polling it sees a final result.
void failPendingSave(CONNECTINFO *info)
{
    int pending = 1;
    // The exchange succeeds only while the status is still 1, so a result already stored (0 or -1)
    // is not overwritten.
    info->calSaveStatus.compareExchange(pending, -1);
}

// The text is the log format and must contain one %d. The remainder keeps the last eight digits of
// the 64-bit time, which fit in an int.
void releasePen(int comNo, const char *text, int64_t reference)
{
    Pub_LogMessage(LOG_COM, "OEMIRM_ThreadFn", 6, text, int(reference % 100000000));
    Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
}

} // namespace

// Probes one listed HID device with a handshake and closes it again. It returns 1 for a bad index
// or a failed open and 3 when the device opens but does not answer; boardType is set only on
// success.
int OEM_Detect(int hidIndex, int *boardType)
{
    constexpr const char *fn = "OEM_Detect";
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    if (!boardType || hidIndex < 0 || hidIndex >= int(paths.size())) {
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    const std::string &path = paths[size_t(hidIndex)];
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), 1) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    unsigned char version[8];
    if (OEM_HandShake(&dev, version, sizeof version) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid whiteboard handshake failed.");
        return 3;
    }
    *boardType = OEM_BURN_BOARD_TYPE;
    Pub_LogMessage(LOG_COM, fn, 6, "handshake OK, boartype[%d].", *boardType);
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "device (%s) closed.", path.c_str());
    return 0;
}

// Identifies the listed device, gathers its flash data, enters it in the pool and starts its
// reader. The device is closed before the thread starts, because OEMIRM_ThreadFn opens it anew
// from sDeviceName. A 0 does not always mean a running reader: it is also returned when
// Pub_BoardConnected gives -1.
int OEM_Scan(int i)
{
    constexpr const char *fn = "OEM_Scan";
    if (i < 0 || i >= HID_LIST_SIZE)
        return 1;
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        Pub_LogMessage(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    CONNECTINFO ci{};
    ci.FlashUsedTimes = 0;
    HOTKEYINFO hot{};
    FREQINFO freq{};
    POINTXY points[CAL_POINT_NUM] = {};
    bool flashCal = false;

    const std::string path = HidDevList_Path(HidDevList, i);
    copyText(ci.sDeviceName, sizeof ci.sDeviceName, path.c_str());
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), 1);
    if (len <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), len);

    unsigned char version[8];
    if (OEM_HandShake(&dev, version, sizeof version) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "hid handshake failed.");
        return 1;
    }
    // The copy takes its size from the target field, which therefore must not be larger than the 8
    // bytes read.
    std::memcpy(ci.firmwareVersion, version, sizeof ci.firmwareVersion);
    ci.boardType = OEM_BOARD_TYPE;
    g_nEMIRBoardFlag = 0;

    const int state = OEM_GetFlashState(&dev);
    // Only a failed read ends the scan. A board with uninitialised flash is still registered, with
    // "none" as its serial number and without stored calibration.
    if (state == 1) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "OEM_GetFlashState failed.");
        return 1;
    }
    ci.connectType = 2;
    // List position 0 becomes 601, so boards found here have numbers above 600; the check before
    // the thread creation relies on it.
    ci.comNo = i + 601;
    ci.baudrate = 254;
    ci.CalibratePoints = 50;
    ci.CalibrateOffset = 500;
    ci.CalibrateJump = 1200;
    ci.hDevice = 1;
    ci.nStatus = 0;
    if (state == OEM_FLASH_UNINIT) {
        Pub_LogMessage(LOG_COM, fn, 5, "HID_GetFlashState get new protocol, but uninit flash");
        copyText(ci.SN, sizeof ci.SN, "none");
    } else {
        Pub_LogMessage(LOG_COM, fn, 5, "get new protocol.");
        BOARDINFO board{};
        KEYINFO keys{};
        board.nBoardType = OEM_BOARD_TYPE;
        if (OEM_GetFlashInfo(&dev, &board, &keys) != 0) {
            dev.CloseHID();
            Pub_LogMessage(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            return 1;
        }
        KeyBoundFromKeyTable(&g_stKeyInfo, keys);
        ci.nMaxPoints = board.nMaxPoints;
        Pub_LogMessage(LOG_COM, fn, 5, "get flash info OK");
        OEM_ConvertBoardInfo(&board, &ci, &hot);
        if (OEM_GetCalibrateInfo(&dev, points) != 0) {
            // Unreadable calibration does not reject the board. It is marked with -1, and flashCal
            // stays false so that the zeroed points are not put in the pool.
            ci.FlashUsedTimes = -1;
            Pub_LogMessage(LOG_COM, fn, 3, "set calibrate info to pool failed");
        } else {
            ci.FlashUsedTimes = 1;
            flashCal = true;
        }
    }
    dev.CloseHID();

    if (Pub_BoardConnected(ci, hot, freq) == -1)
        return 0;
    const int s = g_cPool.GetSeq(ci.comNo);
    if (s < 0 || s >= MAX_POOL_NUM) {
        // The board has been announced as connected by now, so every failure from here on has to
        // take that back.
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "getseq from pool is [%d]", s);
        return 1;
    }
    // Done before the thread exists, so the reader's first touch already finds the stored
    // calibration.
    if (flashCal)
        g_cPool.SetCalInfo(s, CAL_POINT_NUM, points);
    CONNECTINFO &slot = g_cPool.ConInfo[s];
    if (slot.comNo <= 600)
        return 0;
    copyText(g_szMultiIRHidPath, sizeof g_szMultiIRHidPath, path.c_str());
    if (VOS_CreateThread(&g_oemThreadId[s], OEMIRM_ThreadFn, &slot) != 0) {
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    slot.hThread = g_oemThreadId[s].load();
    Pub_LogMessage(LOG_COM, fn, 6, "thread create success.");
    return 0;
}

// Owns the open device for as long as the board runs: it decodes reports, answers heartbeats,
// lifts a stale pen and carries out calibration saves that others request through calSaveStatus.
// It ends when nStatus falls below 2 or the board goes silent, and then releases the pool slot.
unsigned OEMIRM_ThreadFn(void *arg)
{
    constexpr const char *fn = "OEMIRM_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, fn, 0, "invalid input parameter.");
        return 1;
    }
    const int comNo = info->comNo;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    const int subType = info->subType;
    // Slow smoothing stays off while this board runs.
    g_nSlowSmoothLMD = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    char path[HID_PATH_LEN];
    copyText(path, sizeof path, info->sDeviceName);
    HIDDevice dev;
    if (dev.OpenHID(path, 1) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", comNo, path);
        failPendingSave(info);
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", comNo, subType);
    if (OEM_SetWorkMode(&dev, path, 1) != 0) {
        dev.CloseHID();
        failPendingSave(info);
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", comNo, 1);
        return 0;
    }
    // Set only after the board has accepted work mode 1. Another thread stops the reader by
    // lowering this value, which the loop tests on each pass.
    info->nStatus = 2;
    int64_t lastData = slate::nowMs();
    int64_t lastTouch = lastData;
    bool released = true;

    unsigned char report[OEM_REPORT_LEN];
    while (info->nStatus >= 2) {
        // A save is requested by setting the status to 1 and done here, between two reads, so that
        // its answers are not taken by the report loop. The status ends as 0 or -1.
        if (info->calSaveStatus == 1) {
            const int r = OEM_SaveCalibrateInfo(&dev, seq, g_cPool.CalInfo[seq].points, CAL_POINT_NUM);
            info->calSaveStatus = r == 0 ? 0 : -1;
            // The save can wait up to about 10 seconds per area. Without restarting both clocks,
            // that time would count as silence and could end the reader.
            lastData = lastTouch = slate::nowMs();
        }
        // Measured from the last touch, not the last data, so a board that sends only heartbeats
        // still gets its pen lifted. A touch at 1000 ms with nothing but heartbeats after it is
        // released from 1080 ms on.
        if (!released && slate::elapsedMs(lastTouch) >= kReleaseMs) {
            releasePen(comNo, "Pub_PenLeftBoard, lastpendownTime:%d", lastTouch);
            lastTouch = slate::nowMs();
            released = true;
        }
        std::memset(report, 0, sizeof report);
        const int n = dev.ReadHID(report, OEM_REPORT_LEN);
        if (n > 0) {
            const int len = n < OEM_REPORT_LEN ? n : OEM_REPORT_LEN;
            Pub_LogMessage(LOG_COM, fn, 6, "[%d]get data[%d]:(%s)", comNo, len, COM_BytesToHex(report, len));
            const int res = OEMIRM_PressXYPos(comNo, report, len);
            Pub_LogMessage(LOG_COM, fn, 6, "[%d]PressXYPos return(%d)", comNo, res);
            lastData = slate::nowMs();
            if (res == OEM_PRESS_HEARTBEAT) {
                if (OEM_ReplyHeartbeat(&dev) != 0)
                    Pub_LogMessage(LOG_COM, fn, 3, "send reply heartbeat failed");
            } else {
                // Any report other than a heartbeat arms the release, but only a touch restarts
                // its clock. After a lift report the final release thus comes 80 ms after the last
                // touch.
                released = false;
                if (res == OEM_PRESS_TOUCH)
                    lastTouch = slate::nowMs();
            }
            Pub_LogMessage(LOG_COM, fn, 6, "[%d]end one process data circle.", comNo);
            continue;
        }
        // Checks again after an empty read, since time may have passed in ReadHID; this time the
        // last data of any kind count.
        if (!released && slate::elapsedMs(lastData) >= kReleaseMs) {
            releasePen(comNo, "Pub_PenLeftBoard, preTime:%d", lastData);
            released = true;
        }
        if (slate::elapsedMs(lastData) < kSilenceMs) {
            slate::sleepMs(1);
            continue;
        }
        // A save may have been requested since the check at the top of the loop. The silence clock
        // is restarted so that the next pass carries it out instead of ending.
        if (info->calSaveStatus == 1) {
            lastData = slate::nowMs();
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 3, "[%d] End(%04x), long time no data!!", comNo, subType);
        break;
    }
    if (info->nStatus < 2)
        Pub_LogMessage(LOG_COM, fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, subType);
    slate::sleepMs(kEndSettleMs);
    // A board that has gone away cannot answer, so failure is only logged. The call may wait about
    // 10 seconds, and the slot stays taken until then.
    if (OEM_SetWorkMode(&dev, path, 0) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", comNo, 0);
    dev.CloseHID();
    // The pending save is answered before the status is cleared and the board disconnected, while
    // the slot still belongs to this reader.
    failPendingSave(info);
    info->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}

void OEMBoard_Init()
{
    // The device scan reaches this board only through these table entries, so they have to be set
    // before a scan runs.
    deviceScanFamilies().OEM_Scan = OEM_Scan;
    deviceScanFamilies().OEM_Detect = OEM_Detect;
    deviceScanFamilies().OEM_HandShake = OEM_HandShake;
}

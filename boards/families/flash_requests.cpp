/*
 * Passes values from dialogs to the reader threads through process-wide atomics and gives the
 * outcome back through the same words. Where a request has both values and a flag, the values are
 * stored first, because a reader that sees the flag uses them at once. There is one set of values
 * per kind of request, so a later start overwrites an earlier one; the calibration save is the
 * exception and is kept per pool slot. The board-information calls at the end work on the caller's
 * thread instead: reading and hot-key writing find the device by its detected index in the HID
 * path list and close it before they return.
 */
#include "boards/families/flash_requests.h"

#include "boards/families/oem_protocol.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_flash_write.h"
#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

std::atomic<int> g_com_nCapSetLMDParm[4] = {};
std::atomic<int> g_nBulkSetIncrLedTime[4] = {};
std::atomic<int> g_nIRResponseRate{-1};
std::atomic<int> g_nIREquableRate{-1};
std::atomic<int> g_nBoardInfoMode{0};

// The command type doubles as the pending flag: the status word holds 1 to 3 until the reader puts
// 0 or -1 there. A type outside that range would look like an outcome, so it is refused.
int CAPHIDAdjustLMD_Start(int cmdType, int nLMD, int nIsBlackBrdCover, int nRealtimeValueThreshold,
                          int nEdgeSensitivity, int nIsStylusAndEraserOn)
{
    Pub_LogMessage(LOG_COM, "CAPHIDAdjustLMD_Start", 6,
                   "  CmdType:%d, nLMD:%d, nIsBlackBrdCover:%d, nRealtimeValueThreshold:%d, nEdgeSensitivity:%d, "
                   "nIsStylusAndEraserOn:%d",
                   cmdType, nLMD, nIsBlackBrdCover, nRealtimeValueThreshold, nEdgeSensitivity, nIsStylusAndEraserOn);
    if (cmdType < 1 || cmdType > 3 || nLMD >= 256)
        return -1;
    g_com_nCapSetLMDValue = nLMD;
    g_com_nCapSetLMDParm[0] = nIsBlackBrdCover;
    g_com_nCapSetLMDParm[1] = nRealtimeValueThreshold;
    g_com_nCapSetLMDParm[2] = nEdgeSensitivity;
    g_com_nCapSetLMDParm[3] = nIsStylusAndEraserOn;
    g_com_nCapSetLMDStatus = cmdType; // raised last: the reader reads the values after it
    return 0;
}

int CAPHIDAdjustLMD_Status()
{
    return g_com_nCapSetLMDStatus;
}

// Fits one line per axis that sends the first reference to 1023 and the second to 1023 + 30719 =
// 31742. Example: xs1 500 and xs2 31219 give kx 1 and an x offset of int(1023 - 500 + 0.5) = 523.
// Null input leaves out untouched.
void CalcAutoCalibrateParams(const POINTXY *p, int out[4])
{
    if (!p || !out)
        return;
    // Each reference is the mean of two points, halved in whole numbers before the conversion: 101
    // and 200 give 150, not 150.5.
    const float xs1 = float((p[7].x + p[1].x) / 2), xs2 = float((p[5].x + p[3].x) / 2);
    const float ys1 = float((p[3].y + p[1].y) / 2), ys2 = float((p[7].y + p[5].y) / 2);
    // Two equal references would divide by zero; slope 0 is used instead, which makes the offset
    // 1023 and the scaled slope 0.
    const float kx = xs1 == xs2 ? 0.0f : 30719.0f / (xs2 - xs1);
    const float ky = ys1 == ys2 ? 0.0f : 30719.0f / (ys2 - ys1);
    const int xoffset = std::abs(int(1023.0f - kx * xs1 + 0.5f));
    const int yoffset = std::abs(int(1023.0f - ky * ys1 + 0.5f));
    // The slopes are fractions but go out as integers, so they are scaled first: with a factor of
    // 1000, a slope of 1.5 becomes 1500. The sign is dropped, so a mirrored axis (xs2 below xs1)
    // also gives a positive value.
    const int m = g_nNoDriverCaliMultipleValue;
    const int nkx = std::abs(int(float(m) * kx + 0.5f));
    const int nky = std::abs(int(float(m) * ky + 0.5f));
    Pub_LogMessage(LOG_COM, "CalcAutoCalibrateParams", 6,
                   "xs1[%f],xs2[%f],ys1[%f],ys2[%f], kx=%f,ky=%f,xoffset=%d,yoffset=%d,nkx=%d,nky=%d", double(xs1),
                   double(xs2), double(ys1), double(ys2), double(kx), double(ky), xoffset, yoffset, nkx, nky);
    out[0] = nkx;
    out[1] = nky;
    out[2] = xoffset;
    out[3] = yoffset;
}

void SaveAutoCaliInfoToFlash_Start(const POINTXY *points, int out[4])
{
    // Zeroed beforehand because the calculation writes nothing when points is null.
    int v[4] = {0, 0, 0, 0};
    CalcAutoCalibrateParams(points, v);
    for (int i = 0; i < 4; ++i) {
        g_nAutoCaliParm[i] = v[i];
        if (out)
            out[i] = v[i];
    }
    // Raised after the four values, since the reader copies them as soon as it sees 1.
    g_nAutoCaliSaveStatus = 1;
}

int SaveAutoCaliInfoToFlash_Status()
{
    return g_nAutoCaliSaveStatus;
}

void GetSleepIntervalParams(int *p0, int *p1, int *p2)
{
    if (p0)
        *p0 = g_nSleepParm[0];
    if (p1)
        *p1 = g_nSleepParm[1];
    if (p2)
        *p2 = g_nSleepParm[2];
}

// May be called while an earlier write is running: the status then goes from REQUEST_TAKEN back to
// 1, the reader's closing exchange fails, and the new values are written on its next pass.
void SetSleepIntervalToFlash_Start(int p0, int p1, int p2)
{
    g_nSleepParm[0] = p0;
    g_nSleepParm[1] = p1;
    g_nSleepParm[2] = p2;
    g_nSleepSaveStatus = 1;
}

int SetSleepIntervalToFlash_Status()
{
    // Read once, so the test and the returned value agree even if the reader changes the word in
    // between. A write in progress is reported as 1, so the dialog sees one pending value until 0
    // or -1 arrives.
    const int status = g_nSleepSaveStatus;
    return status == REQUEST_TAKEN ? 1 : status;
}

// Returns 0 for every valid slot number, also when no save was raised, so the caller cannot take 0
// as proof of a queued write.
int SaveHIDCalibrateInfoToFlash_Start(int seq)
{
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, "SaveHIDCalibrateInfoToFlash_Start", 3, "invalid parameter, seqno is [%d]", seq);
        return -1;
    }
    CONNECTINFO &c = g_cPool.ConInfo[seq];
    // The count limits the saves of a slot: at 79 the save is raised and the count becomes 80,
    // after which this test refuses more.
    if (c.connectType == 2 && c.calSaveWanted == 1 && c.FlashUsedTimes >= 0 && c.FlashUsedTimes < 80) {
        // Cleared so that one wanted save raises one request. The count goes up when the save is
        // requested, not when it succeeds, and before the status is raised because the reader
        // hands the count to the flash write.
        c.calSaveWanted = 0;
        ++c.FlashUsedTimes;
        c.calSaveStatus = 1;
    }
    return 0;
}

int SaveHIDCalibrateInfoToFlash_Status(int seq)
{
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, "SaveHIDCalibrateInfoToFlash_Status", 3, "invalid parameter, seqno is [%d]", seq);
        return -1;
    }
    const CONNECTINFO &c = g_cPool.ConInfo[seq];
    // A slot with another connect type reports 0, the same value as a finished save.
    return c.connectType == 2 ? int(c.calSaveStatus) : 0;
}

// Both rates are checked before either is stored, so a bad equable rate also leaves the former
// response rate in place. Errors return 1 here, not -1.
int SetIRParamRate_Start(int responseRate, int equableRate)
{
    if (responseRate < 0 || responseRate > 254) {
        Pub_LogMessage(LOG_COM, "SetIRParamRate_Start", 3, "invalid input paramter(%d)", responseRate);
        return 1;
    }
    if (equableRate < 0 || equableRate > 100) {
        Pub_LogMessage(LOG_COM, "SetIRParamRate_Start", 3, "invalid input paramter(%d)", equableRate);
        return 1;
    }
    g_nIRResponseRate = responseRate;
    g_nIREquableRate = equableRate;
    Pub_LogMessage(LOG_COM, "SetIRParamRate_Start", 6, "response rate[%d], equable rate[%d]", responseRate,
                   equableRate);
    return 0;
}

int SetPSThreshold_Start(int threshold, int apply)
{
    static const char *fn = "SetPSThreshold_Start";
    static std::atomic<int> stored{-1};
    if (threshold < 300 || threshold > 3000) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid ps threshold %d", threshold);
        return -1;
    }
    // The exchange stores the new threshold and returns the former one in a single step, so of two
    // callers bringing the same new value only one goes on.
    if (stored.exchange(threshold) == threshold)
        return 0;
    // Stored before the request flag is raised: the reader sends it after seeing the flag.
    g_nPSParamThreshold = threshold;
    if (apply != 1)
        return 0;
    if (g_cPool.m_nTotalNum <= 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "no connection");
        return 0;
    }
    for (int s = 0; s < MAX_POOL_NUM; ++s) {
        if (!g_cPool.IsUsed(s) || g_cPool.ConInfo[s].boardType != 2)
            continue;
        g_nPSThresholdRequest = 1;
        Pub_LogMessage(LOG_COM, fn, 6, "set ps threshold");
    }
    // Blocks the calling thread for one second. The 0 that follows does not tell whether a board
    // took the value.
    slate::sleepMs(1000);
    return 0;
}

void SwitchToDualPen()
{
    g_nIRPenStatusRequest = 1;
}

void SwitchToSinglePen()
{
    // 0 is a pending request, not the idle state; idle is -1.
    g_nIRPenStatusRequest = 0;
}

int SwitchPenStatus_Send(bool dual, int waitMs)
{
    const int status = dual ? 1 : 0;
    // Cleared before the request is raised, so the result of an earlier switch cannot be taken for
    // this one's.
    g_nIRPenStatusResult = -1;
    dual ? SwitchToDualPen() : SwitchToSinglePen();
    const auto served = [] { return g_nIRPenStatusRequest.load() == -1; };
    if (!slate::waitUntil(served, waitMs)) {
        // Withdrawn only while no reader has taken it; a taken request is being sent to the
        // board, and its answer is waited for (the exchange has its own time-outs).
        int pending = status;
        if (g_nIRPenStatusRequest.compare_exchange_strong(pending, -1)) {
            Pub_LogMessage(LOG_COM, "SwitchPenStatus_Send", 3, "no IR HID reader took the pen status %d", status);
            return -1;
        }
        constexpr int kExchangeMs = 1000; // far beyond the write, two 25 ms pauses and the read
        if (!slate::waitUntil(served, kExchangeMs)) {
            Pub_LogMessage(LOG_COM, "SwitchPenStatus_Send", 3, "the pen status %d was not answered", status);
            return -1;
        }
    }
    // An IR reader that ends with the request open also sets the request word to -1 but leaves the
    // result at -1, which comes out here as 1.
    return g_nIRPenStatusResult.load() == 0 ? 0 : 1;
}

void StartBoardInfoMode()
{
    g_nBoardInfoMode = 1;
}

void StopBoardInfoMode()
{
    g_nBoardInfoMode = 0;
}

int IRMULTHID_BulkSetIncrInfo_Start(int g0, int g1, int g2, int g3, int t0, int t1, int t2, int t3)
{
    const int g[4] = {g0, g1, g2, g3}, t[4] = {t0, t1, t2, t3};
    for (int i = 0; i < 4; ++i) {
        g_nSideGain[i] = g[i];
        g_nBulkSetIncrLedTime[i] = t[i];
    }
    // Raised after the eight values, which the reader thread picks up one by one when it builds
    // the report.
    g_nBulkSetIncrStatus = 1;
    return 0;
}

int IRMULTHID_BulkSetIncrInfo_Status()
{
    return g_nBulkSetIncrStatus;
}

// Called on the reader thread. The gains take bytes 2 to 5 and the times bytes 6 to 13, low byte
// first: a time of 300 (0x012C) is sent as 2C 01.
int IRMULTHID_BulkSetIncrInfo(HIDDevice *dev)
{
    static const char *fn = "IRMULTHID_BulkSetIncrInfo";
    if (!dev)
        return -1;
    unsigned char r[HID_REPORT_BUF] = {0x05, 0x07};
    // The state of pool slot 0 chooses the gain scale: with hskState 2 a gain goes out as it is,
    // otherwise mirrored as 7 - g, so 2 is sent as 5.
    const bool asStored = g_cPool.ConInfo[0].hskState == 2;
    for (int i = 0; i < 4; ++i) {
        const int g = g_nSideGain[i];
        r[2 + i] = uint8_t(asStored ? g : 7 - g);
        const int t = g_nBulkSetIncrLedTime[i];
        r[6 + 2 * i] = uint8_t(t & 0xFF);
        r[7 + 2 * i] = uint8_t((t >> 8) & 0xFF);
    }
    if (dev->WriteHID(r, HID_REPORT_BUF) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write increment failed");
        return -1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", HID_REPORT_BUF, COM_BytesToHex(r, 14));
    Pub_LogMessage(LOG_COM, fn, 6, "write increment OK");
    return 0;
}

// ---- Board-information page ---------------------------------------------------------------------

int ReadHidFlashInfo_Start(BOARDINFO *bi, KEYINFO *keys)
{
    static const char *fn = "ReadHidFlashInfo_Start";
    if (!bi || !keys)
        return 1;
    int type = -1;
    if (DetectHidDevice_Start(&type) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "detect hid device failed.");
        return 1;
    }
    // Stored before the flash is read, so the caller has the type even when a later step fails.
    bi->nBoardType = type;
    const int index = g_nDetectedHidIndex;
    if (index < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get hid index [%d] error", index);
        return 1;
    }
    // The board the detection named, at its position in the list it was detected in.
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    // The list is fetched anew and may be shorter than the index expects; the empty path then
    // stops the call before the open.
    const std::string path = index < int(paths.size()) ? paths[size_t(index)] : std::string();
    HIDDevice dev;
    if (path.empty() || dev.OpenHID(path.c_str(), 1) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open hid device failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open hid device(%s) success.", path.c_str());
    const int r = HID_GetFlashInfo(&dev, bi, keys);
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, r == 0 ? 6 : 3, r == 0 ? "get flash info success." : "get flash info failed.");
    return r == 0 ? 0 : 1;
}

int WriteFullInfoToHidFlash_Start(const BOARDINFO *bi)
{
    return bi ? HID_SetFlashInfo(bi) : 1;
}

int WriteEasyInfoToHidFlash_Start(const BOARDINFO *bi, const KEYINFO *keys)
{
    if (!bi || !keys)
        return 1;
    // Type 0 takes the serial-number write only when a serial number is given; with an empty one
    // it falls through to the easy write at the end.
    if (bi->nBoardType == 0 && bi->acSerialNum[0] != '\0')
        return HID_SetIROnlySnFlashInfo(bi);
    if (bi->nBoardType == OEM_BURN_BOARD_TYPE)
        return OEM_SetFlashInfo(bi, keys);
    return HID_SetEasyFlashInfo(bi, keys);
}

// The order on the wire is configuration mode, start marker, hot keys, position rates for types 7
// and 11, end marker, no-driver mode. The error code names the step that failed.
int WriteHotkeyToHidFlash_Start(const KEYINFO *keys, const BOARDINFO *bi)
{
    static const char *fn = "WriteHotkeyToHidFlash_Start";
    if (!keys || !bi)
        return ERR_HID_OPEN;
    // EM+IR and composite boards get the composite calibration's rates with their keys: without
    // them nothing is sent (a refusal after the start marker would leave the board in
    // configuration mode with half a sequence).
    const int t = bi->nBoardType;
    // Only the existence of the rates matters here; the array is not passed on.
    float rates[8] = {};
    if ((t == 7 || t == 11) && !HID_GetPosRates(rates, fn))
        return ERR_HID_HOTKEY;
    const int index = g_nDetectedHidIndex;
    const std::vector<std::string> paths = HID_GetListHidDevPath();
    if (index < 0 || index >= int(paths.size())) {
        Pub_LogMessage(LOG_COM, fn, 3, "get hid index [%d] error", index);
        return ERR_HID_OPEN;
    }
    const std::string &path = paths[size_t(index)];
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), 1) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        return ERR_HID_OPEN;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
    // Every return after the successful open goes through this, so the device is closed whatever
    // the code.
    auto close = [&](int code) {
        dev.CloseHID();
        return code;
    };
    slate::sleepMs(500);
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_CONFIG) != 0)
        return close(ERR_HID_OPEN);
    Pub_LogMessage(LOG_COM, fn, 6, "set work mode (%d) OK.", HID_WMODE_CONFIG);
    const int len = HID_GetReportLength(t);
    // The start marker is sent for types 0, 7 and 11 only, the end marker further down for every
    // type, both with the same report length.
    if ((t == 0 || t == 7 || t == 11) && HID_FlashBeginEnd(&dev, HID_AREA_BEGIN, len) != 0)
        return close(ERR_HID_BEGIN);
    if (HID_SetFlashHotkeyInfo(&dev, keys, bi) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set hotkey info failed.");
        return close(ERR_HID_HOTKEY);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set hotkey info OK.");
    if (t == 7 || t == 11) {
        if (HID_SetFlashPosRateInfo(&dev, bi) != 0)
            return close(ERR_HID_HOTKEY);
    } else {
        HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_CONFIG);
    }
    if (HID_FlashBeginEnd(&dev, HID_AREA_END, len) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "hid device end failed.");
        return close(ERR_HID_END);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid device end OK.");
    // The only switch out of configuration mode in this function, made once the end marker has
    // been accepted.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode (%d) failed.", HID_WMODE_NODRIVER);
        return close(ERR_HID_OPEN);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set work mode (%d) OK.", HID_WMODE_NODRIVER);
    return close(OK_HID_FLASH);
}

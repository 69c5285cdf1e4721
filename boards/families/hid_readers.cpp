/*
 * Runs the same read loop for every USB board family and keeps the differences in one table row
 * per family: modes, time limits, report filter, decoder, result handling and the requests it
 * serves. A thread entry hands its row to the loop, which opens the slot's device, sets the start
 * mode and then alternates between serving dialog requests, releasing a pen that fell silent and
 * reading one report. A report passes the filter, the decoder and the result handler, whose
 * verdict drives heartbeat replies and the times that pen release and the silence limit are
 * measured from. Requests arrive through shared atomics, so their device traffic stays on the
 * reader's thread, between two reads. After a successful start every end of the loop leads to one
 * closing routine, which sets the end mode, closes the device and reports the disconnect.
 */
#include "boards/families/hid_readers.h"

#include "boards/families/em_press.h"
#include "boards/families/flash_requests.h"
#include "boards/families/hid_touch.h"
#include "boards/families/irmult_bulk.h"
#include "boards/families/reader_state.h"
#include "boards/families/touch_connect.h"
#include "boards/hid/hid_flash_write.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_flash.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace {

// Means that no mode switch is sent at all; the start and the end of a reader both skip the
// exchange on it.
constexpr int kNoMode = -1;
// Firmware dates carry year, month and day in their hex digits, so a plain number comparison
// orders them: 0x20120816 is larger than 0x20120731.
constexpr uint32_t kTkccdModeDate = 0x20120816;
constexpr uint32_t kMultiIrHeartbeatDate = 0x20120731;
constexpr int kActiveHeartbeatMs = 2000;

// Requests a family serves between reads (bits).
enum : unsigned {
    // A request is looked at only when the family's row has its bit, so readers of other families
    // leave it pending.
    REQ_CAL = 1u << 0,
    REQ_AUTOCAL = 1u << 1,
    REQ_SLEEP = 1u << 2,
    REQ_INCR = 1u << 3,
    REQ_WORKMODE = 1u << 4,
    REQ_CAPLMD = 1u << 5,
    REQ_PENSTATUS = 1u << 6,
    REQ_DOUBLE = 1u << 7,
};

struct Reader;

// One row per family.
struct HidFamily
{
    const char *fn;
    int settleMs;                          // pause before opening
    int (*startMode)(const CONNECTINFO &); // kNoMode: none
    int (*endMode)(const CONNECTINFO &);   // kNoMode: none
    int (*reportLength)(const CONNECTINFO &);
    // Time after which a pen that stopped reporting is announced as gone. It is far below
    // silenceMs in every row, so a release can go out long before the reader gives up.
    int releaseMs;
    bool releaseFromPenDown; // reference of the release: last pen-down, else last report
    // Time without a counted report after which the reader ends and the board is reported
    // disconnected.
    int silenceMs;
    // When true, a calibration save that is still pending starts the silence time again instead of
    // letting the reader end.
    bool postponeOnCalSave;
    int endSettleMs;
    bool (*accept)(Reader &, const unsigned char *report, int length); // false: skip the report
    int (*decode)(Reader &, const unsigned char *report, int length);
    void (*onResult)(Reader &, int result);
    unsigned requests;
};

// The state of one running reader.
struct Reader
{
    // Must be the row itself, not a copy: the code tells families apart by the row's address.
    const HidFamily &fam;
    CONNECTINFO *info;
    int comNo;
    int seq;
    int length;     // the family's report length (writes)
    int readLength; // the longest input report read: the family's or the device's own
    HIDDevice dev;
    char path[HID_PATH_LEN] = {0};
    FREQINFO windows{};
    // Time of the last report that counted; skipped and guarded reports do not move it.
    int64_t lastReport = 0;
    int64_t lastPenDown = 0;
    int64_t lastActiveHb = 0;
    // Keeps a release from being sent twice: the timed releases run only while this is false.
    bool penAbsent = true;
    // True after an IR board has asked for a heartbeat reply; the reader then stops sending its
    // own heartbeats until a plain heartbeat result comes in.
    bool deviceHeartbeat = false;
    bool refreshLastReport = true; // false: the decoder asked not to count the report
    // Set by a request that needs the board connected again; the loop leaves before it touches the
    // device once more.
    bool endNow = false;
    // Takes its log name from fam while the reader is being constructed, so it has to stay
    // declared after fam.
    LogRun badReports{LOG_COM, fam.fn, 3, "Data type error"};

    // Only a down moves lastPenDown. In families that measure the release from the pen-down, other
    // results keep the pen present but let the release time run on.
    void penPresent(bool down)
    {
        penAbsent = false;
        if (down)
            lastPenDown = slate::nowMs();
    }
    // Serving a request takes time in which no report is read. Without this restart the gap would
    // count towards the pen release and the silence limit.
    void restartTimes() { lastReport = lastPenDown = slate::nowMs(); }
};

// Sends head followed by zeros up to length. The caller keeps length within HID_REPORT_BUF, as the
// buffer is not checked here.
int writeReport(HIDDevice &dev, int length, std::initializer_list<unsigned char> head)
{
    unsigned char buf[HID_REPORT_BUF] = {0};
    int i = 0;
    for (unsigned char b : head)
        buf[i++] = b;
    return dev.WriteHID(buf, length);
}

// Real-time round-robin at the top priority for the calling thread.
bool raiseThreadPriority()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    // The system may refuse this to a process without the needed privilege; the reader then logs
    // it and runs at its normal priority.
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

bool setMode(Reader &r, int mode)
{
    return HID_WB_SetWorkMode(&r.dev, r.path, static_cast<unsigned char>(mode)) == 0;
}

// ---- Family pieces ------------------------------------------------------------------------------

int mode3(const CONNECTINFO &)
{
    return HID_WMODE_DRIVER;
}
int mode2(const CONNECTINFO &)
{
    return HID_WMODE_NODRIVER;
}
int emStart(const CONNECTINFO &)
{
    return HID_WMODE_DRIVER_EM;
}
int emirStart(const CONNECTINFO &)
{
    return g_nBurnPageMode.load() ? HID_WMODE_DOUBLE : HID_WMODE_DRIVER_EM;
}
// Boards with firmware older than the limit get no mode switch, neither at the start nor at the
// end.
int tkccdMode(const CONNECTINFO &ci, int mode)
{
    return uint32_t(ci.firmwareDate) >= kTkccdModeDate ? mode : kNoMode;
}
int tkccdStart(const CONNECTINFO &ci)
{
    return tkccdMode(ci, HID_WMODE_DRIVER);
}
int tkccdEnd(const CONNECTINFO &ci)
{
    return tkccdMode(ci, HID_WMODE_NODRIVER);
}
// Merge setting 1 needs any support value above 0. Setting 2 gives merge mode for support 1 and
// special mode for support 2. All other pairs, such as support 0 with setting 1, get the plain
// driver mode.
int newTouchStart(const CONNECTINFO &)
{
    const int support = WbHskInfo.supportMode;
    if ((support > 0 && g_nUseMergeMode == 1) || (support == 1 && g_nUseMergeMode == 2))
        return HID_WMODE_MERGE;
    if (support == 2 && g_nUseMergeMode == 2)
        return HID_WMODE_SPECIAL;
    return HID_WMODE_DRIVER;
}
int len32(const CONNECTINFO &)
{
    return 32;
}
int len64(const CONNECTINFO &)
{
    return 64;
}
int emLen(const CONNECTINFO &ci)
{
    return HID_GetReportLength(ci.boardType);
}

bool acceptAll(Reader &, const unsigned char *, int)
{
    return true;
}
bool acceptNonZero(Reader &, const unsigned char *p, int n)
{
    // A report shorter than two bytes, or one starting with two zero bytes, carries nothing for
    // the decoders of these families.
    return n >= 2 && (p[0] || p[1]);
}
bool acceptEmFrame(Reader &r, const unsigned char *p, int n)
{
    // Byte 3 has to be 0xFA in an EM frame. The first good frame closes the run of bad ones in the
    // log.
    if (n > 3 && p[3] == 0xFA) {
        r.badReports.end();
        return true;
    }
    r.badReports.hit("[%d] Data type error(%02X[%02X])", r.comNo, n > 3 ? p[3] : 0, n > 4 ? p[4] : 0);
    return false;
}

int decodeIr(Reader &r, const unsigned char *p, int n)
{
    double x = 0, y = 0;
    int reserved = 0;
    unsigned char rover = 0;
    // The position is used here for the log line only; what goes on to the loop is the result
    // code.
    const int res = IRHID_PressXYPos(r.comNo, p, n, &x, &y, &reserved, &rover);
    Pub_LogMessage(LOG_COM, r.fam.fn, 7, "[%d]IRHID_PressXYPos return(%d), x[%f], y[%f]", r.comNo, res, x, y);
    return res;
}
int decodeEm(Reader &r, const unsigned char *p, int n)
{
    return EMCOM_PressXYPos(r.comNo, p, n, &r.windows, r.info->boardType);
}
int decodeMulti8(Reader &r, const unsigned char *p, int n)
{
    return IRMULTHID_PressXYPos(r.comNo, r.seq, p, n, 8);
}
int decodeMultiType(Reader &r, const unsigned char *p, int n)
{
    return IRMULTHID_PressXYPos(r.comNo, r.seq, p, n, r.info->boardType);
}
int decodeEmIr(Reader &r, const unsigned char *p, int n)
{
    // Composite boards send both kinds of report through one device. A first byte of 0x80 marks an
    // EM report; everything else is decoded as multi-touch.
    return p[0] == 0x80 ? decodeEm(r, p, n) : decodeMulti8(r, p, n);
}
int decodeStd(Reader &r, const unsigned char *p, int n)
{
    return IRStdModuleHID_PressXYPos(r.comNo, r.seq, p, n);
}

void replyHeartbeat(Reader &r, unsigned char value, int length)
{
    if (IRHID_SendReplyHB(&r.dev, value, length) != 0)
        Pub_LogMessage(LOG_COM, r.fam.fn, 3, "send reply heartbeat failed");
}

// Answers an ask with value 1 and leaves the heartbeat to the board from then on; a plain
// heartbeat hands it back to the reader and starts its period anew.
void resultIr(Reader &r, int res)
{
    if (res == HID_PRESS_HEARTBEAT) {
        r.deviceHeartbeat = false;
        r.lastActiveHb = slate::nowMs();
    } else if (res == HID_PRESS_HEARTBEAT_ASK) {
        r.deviceHeartbeat = true;
        replyHeartbeat(r, 1, 32);
    } else if (res == HID_PRESS_DOWN || res == HID_PRESS_UP || res == HID_PRESS_ROVER) {
        // Up and hover move the pen-down time as well, so the 40 ms release counts from the last
        // of the three. Any other result marks the pen absent without a release call.
        r.penPresent(true);
    } else {
        r.penAbsent = true;
    }
}
void resultEm(Reader &r, int res)
{
    if (res == EM_PRESS_HEARTBEAT)
        EMHID_SendReplyHB(&r.dev, r.comNo, r.length);
    else
        r.penPresent(false);
    // EM families measure the release from the last report. A guarded report is left out of that
    // time, so a run of them lets the pen be released.
    if (res == EM_PRESS_GUARDED)
        r.refreshLastReport = false;
}
// Every result except a heartbeat keeps the pen present, but only a down postpones the release,
// which therefore follows 80 ms after the last down.
void resultCap(Reader &r, int res)
{
    if (res == HID_PRESS_HEARTBEAT)
        replyHeartbeat(r, 0, 64);
    else
        r.penPresent(res == HID_PRESS_DOWN);
}
void resultTkccd(Reader &r, int res)
{
    if (res == HID_PRESS_HEARTBEAT) {
        replyHeartbeat(r, 0, 32);
    } else if (res == HID_PRESS_DOWN) {
        r.penPresent(true);
    } else if (res == HID_PRESS_UP) {
        Pub_LogMessage(LOG_COM, r.fam.fn, 6, "Pub_PenLeftBoard, get PEN_LEFTUP");
        // The up is passed on at once instead of waiting for the timed release; marking the pen
        // absent then keeps the timed release from sending it again.
        Pub_PenLeftBoard(r.comNo, 0, 0, 0, 0, 0);
        r.penAbsent = true;
    } else {
        r.penAbsent = true;
    }
}
void resultMulti(Reader &r, int res)
{
    if (res == HID_PRESS_HEARTBEAT) {
        // Older firmware gets no reply. Its heartbeat still counts as a report and so holds off
        // the silence limit.
        if (uint32_t(r.info->firmwareDate) >= kMultiIrHeartbeatDate)
            replyHeartbeat(r, 0, 64);
    } else {
        r.penPresent(res == HID_PRESS_DOWN);
    }
}
// Only the plain heartbeat is answered. The asking kind just counts as a sign of life, through the
// report time the loop refreshes afterwards.
void resultNewTouch(Reader &r, int res)
{
    if (res == HID_PRESS_HEARTBEAT)
        replyHeartbeat(r, 0, 64);
    else if (res == HID_PRESS_HEARTBEAT_ASK)
        Pub_LogMessage(LOG_COM, r.fam.fn, 7, "update heartbeat timeclick");
    else
        r.penPresent(res == HID_PRESS_DOWN);
}

// The only row that serves the pen-count request, and the only family whose reader sends
// heartbeats of its own.
const HidFamily kIr = {
    "IRHID_ThreadFn",       250, mode3, mode2, len32, 40, true, 6000, true, 250, acceptNonZero, decodeIr, resultIr,
    REQ_CAL | REQ_PENSTATUS};
// The silence limit is 8000 ms here against 6000 in the other rows, and the release counts from
// the last report instead of the last pen-down.
const HidFamily kEm = {"EMHID_ThreadFn", 250,      emStart,  mode2,  emLen, 80, false, 8000, true, 250,
                       acceptEmFrame,    decodeEm, resultEm, REQ_CAL};
const HidFamily kEmIr = {
    "EMIRHID_ThreadFn", 250,      emirStart,           mode2, len64, 80, false, 6000, true, 250, acceptAll,
    decodeEmIr,         resultEm, REQ_CAL | REQ_DOUBLE};
const HidFamily kCap = {
    "CAPHID_ThreadFn",   250, mode3, mode2, len64, 80, true, 6000, true, 250, acceptNonZero, decodeMulti8, resultCap,
    REQ_CAL | REQ_CAPLMD};
// The only row in which silence ends the reader even with a calibration save pending.
const HidFamily kTkccd = {
    "TKCCDHID_ThreadFn", 25,          tkccdStart, tkccdEnd, len32, 40, true, 6000, false, 250, acceptNonZero,
    decodeMultiType,     resultTkccd, REQ_CAL};
const HidFamily kMulti = {"IRMULTHID_ThreadFn",
                          250,
                          mode3,
                          mode2,
                          len64,
                          80,
                          true,
                          6000,
                          true,
                          250,
                          acceptAll,
                          decodeMulti8,
                          resultMulti,
                          REQ_CAL | REQ_AUTOCAL | REQ_SLEEP | REQ_INCR};
const HidFamily kNewTouch = {"NEWTOUCHHID_ThreadFn",
                             250,
                             newTouchStart,
                             mode2,
                             len64,
                             80,
                             true,
                             6000,
                             true,
                             60,
                             acceptAll,
                             decodeStd,
                             resultNewTouch,
                             REQ_CAL | REQ_AUTOCAL | REQ_SLEEP | REQ_INCR | REQ_WORKMODE | REQ_CAPLMD};

// ---- Requests -----------------------------------------------------------------------------------

bool isNewTouch(const Reader &r)
{
    return &r.fam == &kNewTouch;
}

// The flash identifiers the connect learnt from the slot's board, for the reader's own device.
BurnBoardIds slotBoardIds(int seq)
{
    // Returns a copy made under the lock, so the slow flash write can use the identifiers without
    // holding it.
    std::lock_guard<std::mutex> l(g_commBoardInfoLock);
    return g_stSlotBoardIds[seq];
}

// Rewrites the slot's copy of the general configuration after change() edited it: up to three
// attempts. 0 or -1. A record that reached the flash also becomes the board's backup.
template<typename Change>
int writeSlotCommBoardInfo(Reader &r, const char *what, Change change)
{
    COMMBOARDINFO rec;
    {
        // The edit and the copy happen together under the lock; the write then works on the copy,
        // so other threads are not held up by as many as three attempts. The slot's record keeps
        // the edit even if every attempt fails.
        std::lock_guard<std::mutex> l(g_commBoardInfoLock);
        change(g_stSlotCommBoardInfo[r.seq]);
        rec = g_stSlotCommBoardInfo[r.seq];
    }
    // Named so that it lives until the function returns; an unnamed temporary would be gone before
    // the first write.
    BurnIdsScope ids(&r.dev, slotBoardIds(r.seq));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (FU_WriteGeneralConfigToDevice(&r.dev, rec) == 0) {
            TouchConnect_UpdateBackup(rec);
            return 0;
        }
        Pub_LogMessage(LOG_COM, r.fam.fn, 3, "   FU_WriteGeneralConfigToDevice error, %s, retrytimes:%d", what,
                       attempt);
    }
    return -1;
}

// The calibration of the slot into the general configuration record of a protocol-2 board.
void putCalibration(Reader &r, COMMBOARDINFO &c)
{
    const CALINFO &cal = g_cPool.CalInfo[r.seq];
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        c.CalibratePoints[i] = {cal.points[i].x, cal.points[i].y};
    c.RLFlag = uint8_t(cal.nRLFlag);
    c.UDFlag = uint8_t(cal.nUDFlag);
    for (int i = 0; i < 9; ++i) {
        const POINTXY &p = cal.StandardPoints[i];
        // Each standard point is stored twice, once cast to 16 bits and once without a cast.
        c.AdjCalibrate[i] = {int16_t(p.x), int16_t(p.y)};
        c.anAdjCalibrate[i] = {p.x, p.y};
        Pub_LogMessage(LOG_COM, r.fam.fn, 6, "  AdjCalibrate[%d], x[%d], y[%d]", i, p.x, p.y);
    }
    const double rates[4] = {cal.R1, cal.R2, cal.R3, cal.R4};
    for (int i = 0; i < 4; ++i)
        c.fRate[i] = float(rates[i]);
}

void serveCalibration(Reader &r)
{
    // A reference into the slot's connect record, so assigning the result here is what
    // SaveHIDCalibrateInfoToFlash_Status later returns.
    AtomicWord &status = r.info->calSaveStatus;
    if (status != 1)
        return;
    if (isNewTouch(r) && r.info->touchprotocol == 1) {
        POINTXY points[CAL_POINT_NUM];
        // Copied once, so all attempts send the same points even if the pool's calibration changes
        // meanwhile.
        std::memcpy(points, g_cPool.CalInfo[r.seq].points, sizeof points);
        int result = -1;
        for (int attempt = 1; attempt <= 3 && result != 0; ++attempt) {
            result = FW_SetFlashCalibrateInfo(&r.dev, points) == 0 ? 0 : -1;
            if (result != 0)
                Pub_LogMessage(LOG_COM, r.fam.fn, 3, "   FW_SetFlashCalibrateInfo error, Calibrate info, retrytimes:%d",
                               attempt);
        }
        status = result;
        IRStdModuleHID_ClearPenTables();
    } else if (isNewTouch(r) && r.info->touchprotocol == 2) {
        status = writeSlotCommBoardInfo(r, "Calibrate info", [&](COMMBOARDINFO &c) { putCalibration(r, c); });
        IRStdModuleHID_ClearPenTables();
    } else if (isNewTouch(r)) {
        status = -1; // no flash protocol to write it with
    } else {
        // All other families share the plain write-back, which makes a single call and does not
        // repeat it here.
        status = HIDReaders_WriteBackCal(&r.dev, r.seq);
    }
    r.restartTimes();
    // This board has to connect again after a save, whether the write succeeded or not. Setting
    // endNow stops the loop, and the closing routine reports the disconnect.
    if (&r.fam == &kEm && r.info->boardType == 10) {
        Pub_LogMessage(LOG_COM, r.fam.fn, 3, "emir2, need to re-connect after saving calibration");
        slate::sleepMs(200);
        r.endNow = true;
    }
}

void serveAutoCalibration(Reader &r)
{
    const int v[4] = {g_nAutoCaliParm[0], g_nAutoCaliParm[1], g_nAutoCaliParm[2], g_nAutoCaliParm[3]};
    if (!isNewTouch(r)) {
        g_nAutoCaliSaveStatus = HID_SetAutoCalibrateInfo(&r.dev, r.seq, v[0], v[1], v[2], v[3]) == 0 ? 0 : -1;
    } else if (r.info->touchprotocol == 2) {
        const int result = writeSlotCommBoardInfo(r, "AutoCali", [&](COMMBOARDINFO &c) {
            c.kx = v[0];
            c.ky = v[1];
            c.xoff = v[2];
            c.yoff = v[3];
        });
        g_nAutoCaliSaveStatus = result;
        // The firmware is reset only after a good write; a failed one leaves the board running as
        // it was.
        if (result == 0)
            HID_ResetFirmware(&r.dev);
        IRStdModuleHID_ClearPenTables();
    } else {
        // Leaving before the times are restarted matters: the request comes back on every pass,
        // and a restart each time would hold off the pen release and the silence limit for good.
        return; // other protocols leave the request pending
    }
    r.restartTimes();
}

void serveCapLMD(Reader &r)
{
    // Carries the command type, 1 to 3, besides being the pending flag, so it is read before the
    // outcome overwrites it.
    const int status = g_com_nCapSetLMDStatus;
    const int value = g_com_nCapSetLMDValue;
    int result;
    if (!isNewTouch(r)) {
        result = HID_WriteFlashCapLMD(&r.dev, r.seq, status, value);
    } else {
        Pub_LogMessage(LOG_COM, r.fam.fn, 6, " g_com_nCapSetLMDStatus:%d, g_com_nCapSetLMDValue:%d", status, value);
        if (r.info->touchprotocol == 2) {
            BurnIdsScope ids(&r.dev, slotBoardIds(r.seq));
            result = FU_WriteFlashCapLMD(&r.dev, r.seq, status, value, g_com_nCapSetLMDParm[0], g_com_nCapSetLMDParm[1],
                                         g_com_nCapSetLMDParm[2], g_com_nCapSetLMDParm[3]);
            HID_ResetFirmware(&r.dev);
        } else {
            result = FW_WriteFlashCapLMD(&r.dev, r.seq, status, value);
            const unsigned char leave[60] = {1};
            // Sent after the write whatever its result. A failure here is only logged and does not
            // change the outcome the dialog sees.
            if (FW_HID_DataWrite(&r.dev, 0xE1, leave, 64) != 0)
                Pub_LogMessage(LOG_COM, r.fam.fn, 3, " Bootloader disconnect failed");
        }
    }
    // The dialog learns whether the value reached the flash.
    g_com_nCapSetLMDStatus = result == 0 ? 0 : -1;
    r.restartTimes();
}

// Runs once per pass before the read. Several requests can be served in one pass, and each one
// served restarts the times.
void serveRequests(Reader &r)
{
    const unsigned req = r.fam.requests;
    if (req & REQ_CAL)
        serveCalibration(r);
    if ((req & REQ_AUTOCAL) && g_nAutoCaliSaveStatus == 1)
        serveAutoCalibration(r);
    if ((req & REQ_SLEEP) && HIDReaders_ServeSleepInterval(&r.dev, r.seq))
        r.restartTimes();
    if ((req & REQ_INCR) && g_nBulkSetIncrStatus == 1) {
        // The write returns 0 or -1, so either outcome also clears the pending 1.
        g_nBulkSetIncrStatus = IRMULTHID_BulkSetIncrInfo(&r.dev);
        r.restartTimes();
    }
    if ((req & REQ_WORKMODE) && g_nWorkModeRequest == 1) {
        const int mode = g_nRequestedWorkMode;
        if (setMode(r, mode))
            Pub_LogMessage(LOG_COM, r.fam.fn, 6, "  Set workmode to %d success", mode);
        else
            Pub_LogMessage(LOG_COM, r.fam.fn, 3, "   Set workmode to %d failed", mode);
        // Cleared after a failure too, so a refused mode is not tried again on the next pass.
        g_nWorkModeRequest = 0;
        r.restartTimes();
    }
    // -1 is the answer of an earlier request, not a new one.
    if ((req & REQ_CAPLMD) && g_com_nCapSetLMDStatus > 0)
        serveCapLMD(r);
    // The pen count request is taken (moved to REQUEST_TAKEN) before the exchange, so the asker
    // never withdraws a request that is being sent to the board.
    if (int status = g_nIRPenStatusRequest.load(); (req & REQ_PENSTATUS) && (status == 0 || status == 1) &&
                                                    g_nIRPenStatusRequest.compare_exchange_strong(status, REQUEST_TAKEN)) {
        const int sent = IRHID_SwitchPenStatus(&r.dev, status, 32);
        if (sent != 0)
            Pub_LogMessage(LOG_COM, r.fam.fn, 3, "IRHID_SwitchPenStatus(0x%02x) failed.", status);
        else
            Pub_LogMessage(LOG_COM, r.fam.fn, 5, "IRHID_SwitchPenStatus(%02x) OK", status);
        // Stored before the request word returns to -1, because the waiting caller reads the
        // result as soon as it sees -1.
        g_nIRPenStatusResult = sent == 0 ? 0 : 1;
        // A new request that came during the exchange stays pending for the next pass.
        int taken = REQUEST_TAKEN;
        g_nIRPenStatusRequest.compare_exchange_strong(taken, -1);
        r.restartTimes();
    }
    // Cleared on success only; after a failure the flag stays up and the next pass tries again.
    if ((req & REQ_DOUBLE) && g_nEMIRDoubleMode != 0) {
        if (setMode(r, HID_WMODE_DOUBLE)) {
            Pub_LogMessage(LOG_COM, r.fam.fn, 6, "[%d]set to double mode OK", r.comNo);
            g_nEMIRDoubleMode = 0;
        } else {
            Pub_LogMessage(LOG_COM, r.fam.fn, 3, "[%d]set to double work mode T0=%d failed", r.comNo, HID_WMODE_DOUBLE);
        }
        r.restartTimes();
    }
}

// ---- The skeleton -------------------------------------------------------------------------------

void releasePen(Reader &r, const char *text, int64_t reference)
{
    // The times are 64-bit milliseconds; the remainder keeps the last eight digits so they fit the
    // %d fields: 1234567890123 is logged as 67890123.
    Pub_LogMessage(LOG_COM, r.fam.fn, 6, text, int(reference % 100000000), int(r.lastPenDown % 100000000));
    Pub_PenLeftBoard(r.comNo, 0, 0, 0, 0, 0);
    r.penAbsent = true;
}

void finish(Reader &r, int subType)
{
    slate::sleepMs(r.fam.endSettleMs);
    // The end mode has to be sent while the device is still open. A failure is logged and the
    // closing goes on.
    const int mode = r.fam.endMode(*r.info);
    if (mode != kNoMode && !setMode(r, mode))
        Pub_LogMessage(LOG_COM, r.fam.fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", r.comNo, mode);
    r.dev.CloseHID();
    // A pen-count request still open is withdrawn with the reader that would have served it, so
    // its caller stops waiting and a board connected later does not get it.
    if (&r.fam == &kIr)
        g_nIRPenStatusRequest = -1;
    // The device is closed and the status is 0 before the disconnect is reported, so whoever
    // reacts to the report finds the reader finished with it.
    r.info->nStatus = 0;
    Pub_BoardDisconnected(r.comNo);
    Pub_LogMessage(LOG_COM, r.fam.fn, 6, "[%d] End(%04x)", r.comNo, subType);
}

unsigned runReader(const HidFamily &fam, void *arg)
{
    // Lives for the whole function, so each early return ends it as well.
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, fam.fn, 0, "invalid input parameter.");
        return 1;
    }
    // The slot number indexes all the per-slot tables used below, so a bad one stops the reader
    // before it touches any of them.
    const int seq = g_cPool.GetSeq(info->comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fam.fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    Reader r{fam, info, info->comNo, seq, fam.reportLength(*info), 0, HIDDevice{}};
    const int subType = info->subType;
    // A copy of the slot's windows for this run; the EM decoder works on it and not on the pool's
    // record.
    r.windows = g_cPool.FreqInfo[seq];
    if (&fam == &kMulti) {
        if (raiseThreadPriority())
            Pub_LogMessage(LOG_COM, fam.fn, 6, "set thread priority success");
        else
            Pub_LogMessage(LOG_COM, fam.fn, 3, "set thread priority to realtime failed");
    }
    Pub_LogMessage(LOG_COM, fam.fn, 6, "Begin");
    slate::sleepMs(fam.settleMs);
    // Copies one byte less than the buffer holds; the buffer started zeroed, so the path stays
    // terminated even at full length.
    std::memcpy(r.path, info->sDeviceName, sizeof r.path - 1);
    if (r.dev.OpenHID(r.path, 1) <= 0) {
        Pub_LogMessage(LOG_COM, fam.fn, 3, &fam == &kEm ? "[%d]Open (%s) failed." : "[%d]Open hid(%s) failed.", r.comNo,
                       r.path);
        info->nStatus = 0;
        Pub_BoardDisconnected(r.comNo);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fam.fn, 6, "[%d]Open hid (type:%04x)OK.", r.comNo, subType);
    // A device whose own input reports are longer than the family's (a TKCCD board with ten
    // touch records) is read whole.
    r.readLength = r.dev.InputReadLength(r.length);
    if (r.readLength != r.length)
        Pub_LogMessage(LOG_COM, fam.fn, 6, "[%d]reports of %d bytes read", r.comNo, r.readLength);
    if (&fam == &kNewTouch)
        r.dev.CreateThread();

    // Start mode (EM boards of type 1 pass through the no-driver mode first).
    bool started = true;
    int failedMode = 0;
    if (&fam == &kEm && info->boardType == 1 && !setMode(r, HID_WMODE_NODRIVER)) {
        started = false;
        failedMode = HID_WMODE_NODRIVER;
    }
    const int start = fam.startMode(*info);
    // Not attempted when the first switch failed, so failedMode names the mode that really went
    // wrong.
    if (started && start != kNoMode && !setMode(r, start)) {
        started = false;
        failedMode = start;
    }
    if (!started) {
        r.dev.CloseHID();
        info->nStatus = 0;
        Pub_BoardDisconnected(r.comNo);
        Pub_LogMessage(LOG_COM, fam.fn, 3,
                       &fam == &kEmIr ? "[%d]set work mode T0=%d failed" : "[%d]HID_SetWorkMode T0=%d failed.", r.comNo,
                       failedMode);
        return 0;
    }
    if (&fam == &kEm)
        Pub_LogMessage(LOG_COM, fam.fn, 6, "[%d]HID_SetWorkMode T0=%d OK", r.comNo, start);
    // Marks the reader as running. The loop goes on while the status is at least 2, so lowering it
    // from outside is how the reader is told to end.
    info->nStatus = 2;
    r.restartTimes();
    r.lastActiveHb = r.lastReport;
    if (&fam == &kNewTouch)
        IRStdModuleHID_ClearPenTables();

    unsigned char report[HID_REPORT_BUF];
    while (info->nStatus >= 2 && !r.endNow) {
        serveRequests(r);
        if (r.endNow)
            break;
        // Example for an IR board with 40 ms: with the last pen-down at 1000 and nothing since,
        // the pen is reported gone on the first pass at 1040 or later.
        const int64_t reference = fam.releaseFromPenDown ? r.lastPenDown : r.lastReport;
        if (!r.penAbsent && slate::elapsedMs(reference) >= fam.releaseMs) {
            releasePen(r, "Pub_PenLeftBoard, activetime[%d], lastpendownTime:%d", reference);
            (fam.releaseFromPenDown ? r.lastPenDown : r.lastReport) = slate::nowMs();
        }
        // Sent when more than 2000 ms have passed since the last own heartbeat or the board's
        // plain one. A failed write is taken as a lost device and ends the loop.
        if (&fam == &kIr && !r.deviceHeartbeat && slate::elapsedMs(r.lastActiveHb) > kActiveHeartbeatMs) {
            r.lastActiveHb = slate::nowMs();
            if (writeReport(r.dev, 32, {0x02, 0x03}) <= 0) {
                Pub_LogMessage(LOG_COM, fam.fn, 3, "send active heartbeat failed");
                break;
            }
        }
        // Cleared so that bytes behind a short report read as zero and not as the rest of the
        // report before it.
        std::memset(report, 0, sizeof report);
        const int n = r.dev.ReadHID(report, r.readLength);
        if (n <= 0) {
            // With no data the release is measured from the last report in every family. The
            // report time is left alone, so the silence time keeps running.
            if (!r.penAbsent && slate::elapsedMs(r.lastReport) >= fam.releaseMs) {
                Pub_LogMessage(LOG_COM, fam.fn, 6, "Pub_PenLeftBoard, preTime:%d", int(r.lastReport % 100000000));
                Pub_PenLeftBoard(r.comNo, 0, 0, 0, 0, 0);
                r.penAbsent = true;
            }
            // While the burning page is open a composite board may stay silent for any time
            // without losing its reader.
            const bool silenceEnds = !(&fam == &kEmIr && g_nBurnPageMode.load());
            if (silenceEnds && slate::elapsedMs(r.lastReport) >= fam.silenceMs) {
                // Ending now would leave the save at 1 with no reader to serve it, so the silence
                // time starts again.
                if (fam.postponeOnCalSave && info->calSaveStatus == 1) {
                    r.lastReport = slate::nowMs();
                } else {
                    Pub_LogMessage(LOG_COM, fam.fn, 3,
                                   &fam == &kEm ? "[%d] End(%04x), long time no receive!!"
                                                : "[%d] End(%04x), long time no data!!",
                                   r.comNo, subType);
                    break;
                }
            }
            // Keeps the loop from spinning at full speed when reads come back empty at once.
            slate::sleepMs(1);
            continue;
        }
        const int len = n < r.readLength ? n : r.readLength;
        Pub_LogMessage(LOG_COM, fam.fn, 7, "[%d]got (%s)", r.comNo, COM_BytesToHex(report, len));
        // A skipped report does not refresh the report time, so it does not count as a sign of
        // life.
        if (!fam.accept(r, report, len)) {
            slate::sleepMs(1);
            continue;
        }
        // Set again for each report, because a result handler may switch it off for the one it is
        // judging.
        r.refreshLastReport = true;
        const int res = fam.decode(r, report, len);
        fam.onResult(r, res);
        if (r.refreshLastReport)
            r.lastReport = slate::nowMs();
        Pub_LogMessage(LOG_COM, fam.fn, 8, "[%d]end one process data circle.", r.comNo);
    }
    // A loop left by break normally still has status 2 here, so this message marks an end asked
    // for from outside.
    if (info->nStatus < 2)
        Pub_LogMessage(LOG_COM, fam.fn, 6,
                       &fam == &kEmIr ? "[%d] status changed, thread exit( %04x )"
                                      : "[%d] Status changed, thread exit( %04x )",
                       r.comNo, subType);
    finish(r, subType);
    return 0;
}

} // namespace

unsigned IRHID_ThreadFn(void *arg)
{
    return runReader(kIr, arg);
}
unsigned EMHID_ThreadFn(void *arg)
{
    return runReader(kEm, arg);
}
unsigned EMIRHID_ThreadFn(void *arg)
{
    return runReader(kEmIr, arg);
}
unsigned CAPHID_ThreadFn(void *arg)
{
    return runReader(kCap, arg);
}
unsigned TKCCDHID_ThreadFn(void *arg)
{
    return runReader(kTkccd, arg);
}
unsigned IRMULTHID_ThreadFn(void *arg)
{
    return runReader(kMulti, arg);
}
unsigned NEWTOUCHHID_ThreadFn(void *arg)
{
    return runReader(kNewTouch, arg);
}

void EMHID_SendReplyHB(HIDDevice *device, int comNo, int length)
{
    if (!device || length <= 0)
        return;
    unsigned char buf[HID_REPORT_BUF] = {0x80, 0x04, 0x00, 0x7A, 0x52, 0xCE};
    // The report is padded with zeros up to the length, which is cut to the buffer size if the
    // caller asks for more.
    const int n = length < HID_REPORT_BUF ? length : HID_REPORT_BUF;
    if (device->WriteHID(buf, n) > 0)
        Pub_LogMessage(LOG_COM, "EMHID_SendReplyHB", 6, "[%d]SendBackIdle (%s)", comNo, COM_BytesToHex(buf, 6));
    else
        Pub_LogMessage(LOG_COM, "EMHID_SendReplyHB", 3, "wirte (%s) failed", COM_BytesToHex(buf, 6));
}

int IRHID_SendReplyHB(HIDDevice *device, unsigned char value, int length)
{
    if (!device || length <= 0)
        return 1;
    return writeReport(*device, length < HID_REPORT_BUF ? length : HID_REPORT_BUF, {0x02, 0x03, value}) > 0 ? 0 : 1;
}

// Returns 0 once the command was written and a report came back, 1 otherwise. The loop reads no
// touch reports during the exchange, which takes at least the two 25 ms pauses.
int IRHID_SwitchPenStatus(HIDDevice *device, int status, int length)
{
    constexpr const char *fn = "IRHID_SwitchPenStatus";
    if (!device || (status != 0 && status != 1) || length <= 0)
        return 1;
    const int n = length < HID_REPORT_BUF ? length : HID_REPORT_BUF;
    unsigned char buf[HID_REPORT_BUF] = {0x03, 0x0D, static_cast<unsigned char>(status)};
    if (device->WriteHID(buf, n) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write irhid(%s) failed", COM_BytesToHex(buf, 3));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 5, "write irhid(%s) OK", COM_BytesToHex(buf, 3));
    slate::sleepMs(25);
    unsigned char reply[HID_REPORT_BUF] = {0};
    // Any report that arrives counts as the answer; its bytes are only logged.
    if (device->ReadHID(reply, n) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 5, "get (%s) OK", COM_BytesToHex(reply, 5));
    slate::sleepMs(25);
    return 0;
}

int HIDReaders_WriteBackCal(HIDDevice *dev, int seq)
{
    if (seq < 0 || seq >= MAX_POOL_NUM)
        return -1;
    POINTXY points[CAL_POINT_NUM];
    std::memcpy(points, g_cPool.CalInfo[seq].points, sizeof points);
    // For a save raised through SaveHIDCalibrateInfoToFlash_Start the count already includes this
    // write.
    return HID_WriteBackCal(dev, seq, g_cPool.ConInfo[seq].FlashUsedTimes, CAL_POINT_NUM, points) == 0 ? 0 : -1;
}

bool HIDReaders_ServeSleepInterval(HIDDevice *dev, int seq)
{
    int pending = 1;
    // The exchange lets exactly one reader take the request when several boards are connected.
    if (!g_nSleepSaveStatus.compare_exchange_strong(pending, REQUEST_TAKEN))
        return false;
    // A failed write is stored as -1 and the function still returns true: true means that the
    // request was taken, not that it succeeded.
    const int result =
        HID_WriteFlashSleepInterval(dev, seq, g_nSleepParm[0], g_nSleepParm[1], g_nSleepParm[2]) == 0 ? 0 : -1;
    // A new request that came during the write stays pending for the next pass.
    int taken = REQUEST_TAKEN;
    g_nSleepSaveStatus.compare_exchange_strong(taken, result);
    return true;
}

void HIDReaders_Init()
{
    // The device scan finds a family's thread function through these entries, so they have to be
    // in place before it starts.
    HID_RegisterReader(HIDREADER_IR, IRHID_ThreadFn);
    HID_RegisterReader(HIDREADER_EMIR, EMIRHID_ThreadFn);
    HID_RegisterReader(HIDREADER_IRMULT, IRMULTHID_ThreadFn);
    HID_RegisterReader(HIDREADER_TKCCD, TKCCDHID_ThreadFn);
    HID_RegisterReader(HIDREADER_CAP, CAPHID_ThreadFn);
    HID_RegisterReader(HIDREADER_EM, EMHID_ThreadFn);
}

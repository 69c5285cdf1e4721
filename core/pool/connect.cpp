/*
 * Takes boards into the pool and out of it, and keeps their calibration and screen area in step.
 * On connection the records are normalised and added to the pool, then the slot gets its
 * calibration points and its screen, and listeners are told last. A finished calibration goes back
 * through Pub_SaveCalibrateParm into the tables that the next connection reads. The calibration
 * tables carry the pool slot of the board they belong to, so connecting, saving and disconnecting
 * must agree on that link. Pub_FreshScreenInfo measures the screens into the shared screen globals
 * and then moves the boards in the pool accordingly.
 */
#include "core/pool/connect.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/save.h"
#include "core/vos_thread.h"
#include "platform/screens.h"

#include <QByteArray>
#include <QPoint>
#include <cstring>

// Screen geometry as last measured by Pub_FreshScreenInfo. A second screen of size 0 by 0 means
// that none was found next to the main one.
int g_nMainScreenX = 0;
int g_nMainScreenY = 0;
std::atomic<int> g_nMainStartX{0};
std::atomic<int> g_nMainStartY{0};
int g_nSubScreenX = 0;
int g_nSubScreenY = 0;
int g_nSubStartX = 0;
int g_nSubStartY = 0;
int g_nTwoMonitors = 0;
// Set in PubInit only when two monitors are reported and the maximum height is not 0; otherwise it
// keeps its value.
double g_dMaxResAspect = 0.0;
double g_dMainScreenAspect = 0.0;

namespace {

// The record fields may be filled to the last byte without a terminator, so the length is bounded
// by the field's capacity.
QByteArray fieldText(const char *field, size_t capacity)
{
    return QByteArray(field, int(strnlen(field, capacity)));
}

QByteArray boardSN(const CONNECTINFO &ci)
{
    return fieldText(ci.SN, sizeof ci.SN);
}

// Negative so that it stays distinct from position 0, which is a valid entry.
constexpr int kNoEntry = -1;

// The entry of a board table (side or screen) listing this board's serial number; entries with
// five characters or fewer never match. Answers the entry's position (any value, 0 included), or
// kNoEntry when no entry lists the board.
int tablePosition(const BOARDPOSINFO *table, const QByteArray &sn)
{
    for (int i = 0; i < 2; ++i) {
        const QByteArray entry = fieldText(table[i].SN, sizeof table[i].SN);
        if (entry.size() > 5 && entry == sn)
            return table[i].position;
    }
    return kNoEntry;
}

bool hasSubScreen()
{
    return g_nSubScreenX != 0 || g_nSubScreenY != 0;
}

// The hook is optional; without it the rule is simply not passed on.
void setNeedCheckRightKey(int seq, int value)
{
    if (poolHooks().setNeedCheckRightKey)
        poolHooks().setNeedCheckRightKey(seq, value);
}

// Assigns the area and the right-click emulation rule of one slot.
void setScreen(int seq, int width, int height, int startX, int startY)
{
    // Writes the pool's record directly, so seq must be a valid slot. Callers that start from a
    // communication number resolve it with GetSeq first.
    CONNECTINFO &ci = g_cPool.ConInfo[seq];
    ci.ActScreenX = width;
    ci.ActScreenY = height;
    ci.ActScreenStartX = startX;
    ci.ActScreenStartY = startY;
    Pub_LogMessage(LOG_PUB, "Pub_SetScreenParm", 6, "Pub_SetScreenParm(seqNo=%d, comNo=%d)(%d, %d)(%d, %d)", seq,
                   ci.comNo, width, height, startX, startY);
    // Multi-touch output serves boards on the main screen only; the others keep the
    // press-and-hold right click of the pipeline.
    const bool mtOnly = g_nMTSupport == 1 && g_nEnableMT == 1 && Pub_IsMainScreenStart(startX, startY);
    setNeedCheckRightKey(seq, mtOnly ? 0 : 1);
}

void setMainScreen(int seq)
{
    setScreen(seq, g_nMainScreenX, g_nMainScreenY, g_nMainStartX.load(), g_nMainStartY.load());
}

void logConnectRecords(const CONNECTINFO &c, const HOTKEYINFO &h, const FREQINFO &f)
{
    const char *fn = "Pub_BoardConnected";
// Prints the field's own name by stringizing it and casts the value to int, so one macro serves
// fields of different integer types. Text and version arrays need their own log calls.
#define LOGI(rec, field) Pub_LogMessage(LOG_PUB, fn, 6, "      " #field ":%d", int(rec.field))
    Pub_LogMessage(LOG_PUB, fn, 6, "  CONNECTINFO:");
    LOGI(c, comNo);
    LOGI(c, baudrate);
    LOGI(c, boardType);
    LOGI(c, connectType);
    LOGI(c, touchprotocol);
    LOGI(c, hskState);
    LOGI(c, subType);
    LOGI(c, nMaxPoints);
    LOGI(c, calibrateFlag);
    LOGI(c, comStatus);
    Pub_LogMessage(LOG_PUB, fn, 6, "      firmwareType:%d.%d.%d.%d", c.firmwareType[0], c.firmwareType[1],
                   c.firmwareType[2], c.firmwareType[3]);
    const uint8_t *v = c.firmwareVersion;
    Pub_LogMessage(LOG_PUB, fn, 6, "      firmwareVersion:%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", v[0], v[1], v[2],
                   v[3], v[4], v[5], v[6], v[7]);
    LOGI(c, nHwParam);
    Pub_LogMessage(LOG_PUB, fn, 6, "      SN:[%s]", boardSN(c).constData());
    Pub_LogMessage(LOG_PUB, fn, 6, "      SN2:[%s]", fieldText(c.SN2, sizeof c.SN2).constData());
    Pub_LogMessage(LOG_PUB, fn, 6, "      firmwareName:%s",
                   fieldText(c.firmwareName, sizeof c.firmwareName).constData());
    LOGI(c, CalibratePoints);
    LOGI(c, CalibrateOffset);
    LOGI(c, CalibrateJump);
    LOGI(c, ActScreenX);
    LOGI(c, ActScreenY);
    LOGI(c, ActScreenStartX);
    LOGI(c, ActScreenStartY);
    LOGI(c, nBoardPosition);
    LOGI(c, hDevice);
    LOGI(c, nStatus);
    Pub_LogMessage(LOG_PUB, fn, 6, "      sDeviceName:%s", fieldText(c.sDeviceName, sizeof c.sDeviceName).constData());
    LOGI(c, nPara1);
    LOGI(c, nPara2);
    LOGI(c, nPara3);
    LOGI(c, nPara4);
    LOGI(c, FlashUsedTimes);
    LOGI(c, calSaveStatus);
    LOGI(c, calSaveWanted);
    LOGI(c, needSaveAndSet);
    LOGI(c, nIsEMIR);
    LOGI(c, nIsTouchBoard);
    LOGI(c, nFreqBase);
    LOGI(c, nBulkMode);
    LOGI(c, firmwareDate);
    Pub_LogMessage(LOG_PUB, fn, 6, "  HOTKEYINFO:");
    LOGI(h, expressKey);
    LOGI(h, CheckKey);
    LOGI(h, nKeyType);
    LOGI(h, nKeyNum);
    LOGI(h, nHasLeftKey);
    LOGI(h, nHasRightKey);
    LOGI(h, nHasLevelKey);
    LOGI(h, nHeight);
    LOGI(h, nWidth);
    LOGI(h, nInterval);
    Pub_LogMessage(LOG_PUB, fn, 6, "  FREQINFO:");
    LOGI(f, nFREQ_PENUP_MIN);
    LOGI(f, nFREQ_PENUP_MAX);
    LOGI(f, nFREQ_PENDOWN_MIN);
    LOGI(f, nFREQ_PENDOWN_MAX);
    LOGI(f, nFREQ_PENRIGHT_MIN);
    LOGI(f, nFREQ_PENRIGHT_MAX);
    LOGI(f, nFREQ_RESERVED_MIN);
    LOGI(f, nFREQ_RESERVED_MAX);
    LOGI(f, nFREQ_ERASER_MIN);
    LOGI(f, nFREQ_ERASER_MAX);
    LOGI(f, nFREQ_PAIBIL_MIN);
    LOGI(f, nFREQ_PAIBIL_MAX);
    LOGI(f, nFREQ_PAIBIH_MIN);
    LOGI(f, nFREQ_PAIBIH_MAX);
    LOGI(f, nFREQ_PAIBIUP_MIN);
    LOGI(f, nFREQ_PAIBIUP_MAX);
    LOGI(f, nFREQ_PENUP_MIN2);
    LOGI(f, nFREQ_PENUP_MAX2);
    LOGI(f, nFREQ_PENDOWN_MIN2);
    LOGI(f, nFREQ_PENDOWN_MAX2);
    LOGI(f, nFREQ_PENRIGHT_MIN2);
    LOGI(f, nFREQ_PENRIGHT_MAX2);
    LOGI(f, nFREQ_RESERVED_MIN2);
    LOGI(f, nFREQ_RESERVED_MAX2);
#undef LOGI
}

// The tables and the pool use different point types, hence one overload for each direction. Both
// read and write exactly CAL_POINT_NUM points, so the two arrays must be at least that long.
void copyPoints(POINTXY *to, const CALPOINT *from)
{
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        to[i] = {from[i].x, from[i].y};
}

void copyPoints(CALPOINT *to, const POINTXY *from)
{
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        to[i] = {from[i].x, from[i].y};
}

// A set counts as present as soon as one point has a nonzero x; y is not looked at.
bool hasPoints(const BOARDCALINFO &e)
{
    for (const CALPOINT &p : e.points)
        if (p.x != 0)
            return true;
    return false;
}

// No board is in a slot yet at start, so the link is cleared to -1. The valid mark is derived
// again from the points, and Pub_SaveCalibrateParm later takes entries with valid 0 as free ones.
void prepareCalTable(BOARDCALINFO *table, int i)
{
    BOARDCALINFO &e = table[i];
    e.seq = -1;
    e.valid = hasPoints(e) ? 1 : 0;
    if (e.valid)
        Pub_LogMessage(LOG_PUB, "PubInit", 6, "Seq %d, (%s) has Cal Info!", i,
                       fieldText(e.SN, sizeof e.SN).constData());
}

} // namespace

// Chooses the row of g_pCalibratePoints that boards of this type share, or -1 when the type has
// none; callers must check for that before indexing. Two boards of the same row share one stored
// set, except type 1 in dual mode 1 or 2, where the position separates them: position 1 uses row
// 4, position 2 row 5, and other positions fall back to row 1.
int GetCalibrateSeq(const CONNECTINFO &ci)
{
    switch (ci.boardType) {
    case 0:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 15:
        return 0;
    case 1:
        if (g_nDualMode == 1 || g_nDualMode == 2) {
            if (ci.nBoardPosition == 1)
                return 4;
            if (ci.nBoardPosition == 2)
                return 5;
        }
        return 1;
    case 2:
        return 2;
    case 3:
    case 9:
    case 14:
        return 3;
    default:
        return -1;
    }
}

// The order of the two parts decides the outcome: the manufacturer rule comes first and the hotkey
// flag can then override it. With flag 0, a type 2 board under that rule is first given layout 9
// with 13 level keys, and then layout and key counts are cleared again, while CheckKey stays 1.
// With any flag other than 0 and 3, the manufacturer values or the board's own remain.
void Pub_SetDefaultHotkeyInfo(HOTKEYINFO *h, int boardType)
{
    if (!h)
        return;
    const int flag = g_nHotKeyFlag;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && flag != 3) {
        if (boardType == 8 || boardType == 13) {
            g_nEnableMT = 1;
        } else {
            h->expressKey = 9;
            h->CheckKey = 1;
            h->nKeyType = 0;
            h->nHasLeftKey = 0;
            h->nHasRightKey = 0;
            h->nHasLevelKey = 13;
        }
    }
    if (flag == 0) {
        h->expressKey = 0;
        h->nHasLeftKey = h->nHasRightKey = h->nHasLevelKey = 0;
        h->nHeight = h->nWidth = h->nInterval = 0;
    } else if (flag == 3) {
        h->CheckKey = 1;
        h->nKeyType = 0;
        h->expressKey = g_strForceKey.expressKey;
        h->nHasLeftKey = g_strForceKey.leftKey;
        h->nHasRightKey = g_strForceKey.rightKey;
        h->nHasLevelKey = g_strForceKey.levelKey;
        h->nHeight = g_strForceKey.height;
        h->nWidth = g_strForceKey.width;
        h->nInterval = g_strForceKey.interval;
    }
}

// PubInit has to come first, because it clears the slot links and marks the filled entries of the
// calibration tables, which a connecting board then searches.
void PubInitAll()
{
    PubInit();
    if (poolHooks().commDevInit)
        poolHooks().commDevInit();
    else
        Pub_LogMessage(LOG_PUB, "PubInitAll", 3, "CommDevInit not available");
}

void PubInit()
{
    const PoolHooks &hooks = poolHooks();
    // A portable installation turns multi-touch off and does not load the virtual driver. Without
    // the hook the start continues and only logs the gap.
    if (g_nPortable == 1)
        g_nEnableMT = 0;
    else if (hooks.initMT)
        hooks.initMT();
    else
        Pub_LogMessage(LOG_PUB, "PubInit", 3, "InitMT not available");

    GetOSVersion();
    Pub_LogMessage(LOG_PUB, "PubInit", 6, "%s", g_strOSVersion.toLocal8Bit().constData());

    Pub_GetMaxResolution(&g_nMaxScreenWidth, &g_nMaxScreenHeight);
    if (g_nWin8Family != 0) {
        if (GetDisplayMonitorMode() == 2) {
            g_nTwoMonitors = 1;
            // A height of 0 would make the division meaningless, so the ratio is then left as it
            // was.
            if (g_nMaxScreenHeight != 0)
                g_dMaxResAspect = double(g_nMaxScreenWidth) / g_nMaxScreenHeight;
        } else {
            g_nTwoMonitors = 0;
        }
    }
    Pub_LogMessage(LOG_PUB, "PubInit", 6, "max resolution: width[%d], height[%d]", g_nMaxScreenWidth,
                   g_nMaxScreenHeight);

    g_nWriteFlash = 0;
    g_nLightTest = 0;
    Pub_InitDriverVersion();
    Pub_LogMessage(LOG_PUB, "PubInit", 6, "Driver version:%s", g_szDriverVersion);
    Pub_LogMessage(LOG_PUB, "PubInit", 6,
                   "g_nManufacture=%d, g_nLanguage=%d, g_nSupportOEMBoard=%d, g_nSupportOEMSoftware=%d, "
                   "g_nHotKeyFlag=%d",
                   g_nManufacture, g_nLanguage, g_nSupportOEMBoard, g_nSupportOEMSoftware, int(g_nHotKeyFlag));

    // Every pen of every slot up, every multi-touch pen id free, double-click timing cleared.
    if (hooks.resetPipelineAll)
        hooks.resetPipelineAll();

    // Both tables get the same treatment, although Pub_BoardConnected searches only
    // g_stAutoCalInfo by serial number.
    for (int i = 0; i < BOARDCAL_ENTRIES; ++i) {
        prepareCalTable(g_stBoardCalInfo, i);
        prepareCalTable(g_stAutoCalInfo, i);
    }

    VOS_ResetThreadTable();

    // Besides being logged, the count of 2 lets Pub_BoardConnected accept shorter serial numbers
    // when it looks for a stored calibration.
    if (g_nDualMode == 3)
        g_nTotalConnectNum = 2;
    Pub_LogMessage(LOG_PUB, "PubInit", 6, "g_nDualMode=%d, g_nTotalConnectNum=%d", g_nDualMode, g_nTotalConnectNum);
}

// Works on its own copies of the three records, adjusts them and hands them to AddToPool. From
// then on the record in g_cPool.ConInfo is the live one, and changes to the local ci no longer
// reach the pool. Returns 0 once the board is connected, even if it has no calibration, and -1
// when the pool refuses it or the slot has already gone.
int Pub_BoardConnected(CONNECTINFO ci, HOTKEYINFO hot, FREQINFO freq)
{
    const char *fn = "Pub_BoardConnected";
    const PoolHooks &hooks = poolHooks();
    Pub_LogMessage(LOG_PUB, fn, 6,
                   "Pub_BoardConnected!!!! g_nEnableMT=%d, g_nHotKeyFlag=%d, g_nShowTouchMenu=%d, g_nEnableTouch=%d",
                   g_nEnableMT, int(g_nHotKeyFlag), g_nShowTouchMenu, g_nEnableTouch);
    // A board that leaves marks the virtual driver library unused (g_nIsMTOK 0); the next board
    // takes it up again, as the start did. Portable installations never use it.
    if (g_nPortable != 1 && hooks.initMT)
        hooks.initMT();
    // Done before the board enters the pool, so that the slot starts with the overridden key
    // layout and SetCalInfo measures the strips by it.
    Pub_SetDefaultHotkeyInfo(&hot, ci.boardType);
    ci.calSaveWanted = 0;
    // The serial number may fill its field without a terminator: trim a terminated copy.
    char sn[sizeof ci.SN + 1] = {};
    std::memcpy(sn, ci.SN, sizeof ci.SN);
    Pub_TrimString(sn);
    std::memset(ci.SN, 0, sizeof ci.SN);
    // The field is cleared first so that nothing of a longer, untrimmed text remains behind. The
    // trimmed serial number is the key for the calibration and position tables, where stray blanks
    // would prevent a match.
    std::memcpy(ci.SN, sn, strnlen(sn, sizeof ci.SN));
    // The log shows the records before the board-class marks and the rule for layout 16 below are
    // applied.
    logConnectRecords(ci, hot, freq);

    ci.nIsEMIR = (ci.boardType == 7 || ci.boardType == 11) ? 1 : 0;
    const int t = ci.boardType;
    ci.nIsTouchBoard = (t == 0 || t == 2 || t == 7 || t == 8 || t == 11) ? 1 : 0;
    // With CheckKey 0 and key type 1, SetCalInfo skips measuring the key strips for this layout.
    if (hot.expressKey == 16) {
        hot.CheckKey = 0;
        hot.nKeyType = 1;
    }

    if (g_cPool.AddToPool(ci, hot, freq) != 0)
        return -1;
    const int seq = g_cPool.GetSeq(ci.comNo);
    if (seq < 0)
        return -1; // gone again at once

    // All zeros is what SetCalInfo takes as not calibrated, so a board for which no points are
    // found below ends up in that state without further handling.
    POINTXY points[CAL_POINT_NUM] = {};
    int needSaveAndSet = 1;
    // The points come from the PC when the communication number is below 600, when the flash use
    // count is negative, or when g_nCaliSavePos asks for it. The search by serial number then
    // decides between the board's own set and the set shared by its type.
    if (ci.comNo < 600 || ci.FlashUsedTimes < 0 || g_nCaliSavePos != 0) {
        Pub_LogMessage(LOG_PUB, fn, 6, "  Get calibrate parms from PC config file");
        const QByteArray serial = boardSN(ci);
        // A serial number must be long enough to tell boards apart: normally 15 characters, or 14
        // when two boards are expected, where the placeholder of zeros is excluded. Shorter ones
        // leave needSaveAndSet at 1 and use the type's shared set.
        const bool search =
            (g_nTotalConnectNum == 2 && serial.size() >= 14 && serial != "00000000000000") || serial.size() >= 15;
        if (search) {
            // Cleared before the search, not on a match: a board with a usable serial number but
            // no entry starts uncalibrated instead of taking over the points of another board of
            // its type.
            needSaveAndSet = 0;
            for (int i = 0; i < BOARDCAL_ENTRIES; ++i) {
                BOARDCALINFO &e = g_stAutoCalInfo[i];
                if (fieldText(e.SN, sizeof e.SN) != serial)
                    continue;
                // Links the entry to the slot, so that a later Pub_SaveCalibrateParm updates this
                // entry instead of using up another one.
                e.seq = seq;
                copyPoints(points, e.points);
                Pub_LogMessage(LOG_PUB, fn, 6, "   Found Cal Info(seq=%d, SN=%s)", seq, serial.constData());
                break;
            }
        }
        // With this setting the shared set wins: if the type has a row, its points replace those
        // just found by serial number.
        if (g_nCaliSavePos == 1)
            needSaveAndSet = 1;
    } else {
        // An HID board that keeps its calibration in flash: its reader loads it.
        needSaveAndSet = ci.boardType == 12 ? 1 : 0;
    }
    // Kept in the pool because Pub_SaveCalibrateParm reads it to decide whether the serial number
    // table is written.
    g_cPool.ConInfo[seq].needSaveAndSet = needSaveAndSet;
    if (needSaveAndSet == 1) {
        const int map = GetCalibrateSeq(g_cPool.ConInfo[seq]);
        if (map >= 0)
            copyPoints(points, g_pCalibratePoints[map]);
    }

    if (hooks.resetPipelineSlot)
        hooks.resetPipelineSlot(seq);
    setNeedCheckRightKey(seq, (g_nMTSupport == 1 && g_nEnableMT == 1 && g_nUseSocketWithAPP != 1) ? 0 : 1);

    // The new board is already in the pool, so the refresh visits it too and judges it by the
    // start position it arrived with. The call after it puts the board on the main screen
    // regardless, and the tables below may then move it.
    Pub_FreshScreenInfo();
    setMainScreen(seq);

    const QByteArray serial = boardSN(g_cPool.ConInfo[seq]);
    // In dual mode 3 the table gives the board's side, not its screen, so the board stays on the
    // main screen and only its position changes.
    if (g_nDualMode == 3) {
        const int pos = tablePosition(g_stBoardPos, serial);
        if (pos != kNoEntry)
            g_cPool.ConInfo[seq].nBoardPosition = pos;
    } else if (hasSubScreen()) {
        // A listed board goes to the main screen for position 1 and to the second screen for
        // any other position, 0 included.
        const int pos = tablePosition(g_stBoardScr, serial);
        if (pos == 1)
            setMainScreen(seq);
        else if (pos != kNoEntry)
            Pub_SetScreenParm(ci.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
    }

    // Comes after the slot is otherwise set up and before the signal, so that listeners find the
    // area, the position and the calibration state in place.
    g_cPool.SetCalInfo(seq, CAL_POINT_NUM, points);
    g_pubComClass.EmitBoardConnected(ci.comNo);
    // Collected for the log line only; without the hook they are shown as 0.
    int ids[10] = {};
    for (int i = 0; i < 10 && hooks.mtPenId; ++i)
        ids[i] = hooks.mtPenId(seq, i);
    Pub_LogMessage(LOG_PUB, fn, 6,
                   "At the end, IsCalibrateOK:%d, needSaveAndSet=%d, g_nMTPenID=(%d, %d, %d, %d, %d, %d, %d, %d, %d, "
                   "%d)",
                   g_cPool.CalInfo[seq].IsCalibrateOK.load(), needSaveAndSet, ids[0], ids[1], ids[2], ids[3], ids[4],
                   ids[5], ids[6], ids[7], ids[8], ids[9]);
    return 0;
}

// The pen hook runs even when the number is not in the pool. The remaining steps, the signal
// included, need a slot.
void Pub_BoardDisconnected(int comNo)
{
    const PoolHooks &hooks = poolHooks();
    Pub_LogMessage(LOG_PUB, "Pub_BoardDisconnected", 6, "Pub_BoardDisconnected(%d)!!!!", comNo);
    if (hooks.penLeftBoard)
        hooks.penLeftBoard(comNo, 0, 0, 0, 4);
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    // Must happen before the slot is given up. Slot numbers can be used again, and a link left
    // behind would let the next board's calibration overwrite the points stored for this one.
    for (BOARDCALINFO &e : g_stAutoCalInfo)
        if (e.seq == seq)
            e.seq = -1;
    g_cPool.RemoveFromPool(comNo);
    g_pubComClass.EmitBoardDisconnectd(comNo);
    // Pub_BoardConnected calls the multi-touch start again for the next board, unless the
    // installation is portable.
    g_nIsMTOK = 0;
    Pub_LogMessage(LOG_PUB, "Pub_BoardDisconnected", 6, "set MTOK to %d", g_nIsMTOK.load());

    // Applies to the board whose number directly follows the dongle's: with the dongle at 700 that
    // is board 701. The support check may change whether the dongle counts as present, so presence
    // is asked a second time and the menu refreshed only if it has gone.
    if (hooks.dongleExists && hooks.dongleComNo && hooks.dongleExists() && comNo == hooks.dongleComNo() + 1) {
        if (hooks.dongleCheckIfSupportRF)
            hooks.dongleCheckIfSupportRF(hooks.dongleComNo());
        if (!hooks.dongleExists())
            g_pubComClass.EmitRefreshMenu();
    }
}

// Puts a new calibration into effect and records it. The set goes to the row of the board type,
// then to the slot through SetCalInfo, and for some boards also to the table by serial number. A
// return of -1 means that nothing was changed.
int Pub_SaveCalibrateParm(int comNo, int pointsNum, const POINTXY *points, int pos)
{
    const char *fn = "Pub_SaveCalibrateParm";
    Pub_LogMessage(LOG_PUB, fn, 6, "Pub_SaveCalibrateParm(comNo=%d, pointsNum=%d, pos=%d)!!!!", comNo, pointsNum, pos);
    // A calibration is always a full set; anything else would be read past its end.
    if (!points || pointsNum != CAL_POINT_NUM) {
        Pub_LogMessage(LOG_PUB, fn, 3, "   invalid calibration (%d points), not saved", pointsNum);
        return -1;
    }
    for (int i = 0; i < pointsNum; ++i)
        Pub_LogMessage(LOG_PUB, fn, 6, "    Point%d(%d, %d)", i, points[i].x, points[i].y);
    // In dual mode 3 the board is taken from g_nCurrentSeqNo, and comNo serves only for the log.
    const int seq = g_nDualMode == 3 ? g_nCurrentSeqNo.load() : g_cPool.GetSeq(comNo);
    if (!g_cPool.IsUsed(seq))
        return -1;
    // A set the geometry refuses is not kept anywhere: saved, it would leave the board
    // uncalibrated at every reconnect.
    if (const char *why = g_cPool.CalSetRefusal(seq, pointsNum, points)) {
        Pub_LogMessage(LOG_PUB, fn, 3, "   calibration refused (%s), not saved", why);
        return -1;
    }
    CONNECTINFO &ci = g_cPool.ConInfo[seq];
    const int map = GetCalibrateSeq(ci);
    if (map >= 0) {
        Pub_LogMessage(LOG_PUB, fn, 6, "   GetCalibrateSeq() = %d", map);
        copyPoints(g_pCalibratePoints[map], points);
    }
    ci.calSaveWanted = 1;
    if (g_nDualMode == 3)
        ci.nBoardPosition = pos;
    g_cPool.SetCalInfo(seq, pointsNum, points);

    // Only a board with flash use count -1 that did not take the shared set goes on to the serial
    // number table. For the others the row of the type and calSaveWanted are all that is recorded
    // here.
    if (ci.FlashUsedTimes != -1 || ci.needSaveAndSet != 0)
        return 0;
    const QByteArray serial = boardSN(ci);
    // Takes over an entry completely: slot, valid mark, serial number and points. The serial
    // number is cut to leave a terminator in the field.
    auto keep = [&](BOARDCALINFO &e, const char *how) {
        e.seq = seq;
        e.valid = 1;
        std::memset(e.SN, 0, sizeof e.SN);
        std::memcpy(e.SN, serial.constData(), qMin<size_t>(serial.size(), sizeof e.SN - 1));
        copyPoints(e.points, points);
        Pub_LogMessage(LOG_PUB, fn, 6, "   %s, Save Cal Info(seq=%d, SN=%s)", how, seq, serial.constData());
    };
    // The entry is chosen in three steps: the one already linked to this slot, else the first free
    // one, else a random one whose previous board loses its stored points.
    BOARDCALINFO *found = nullptr;
    for (BOARDCALINFO &e : g_stAutoCalInfo)
        if (!found && e.seq == seq)
            found = &e;
    if (found) {
        // Serial number and valid mark already belong to this board, so only the points change.
        copyPoints(found->points, points);
        Pub_LogMessage(LOG_PUB, fn, 6, "   Found, Save Cal Info(seq=%d, SN=%s)", seq, serial.constData());
    } else {
        for (BOARDCALINFO &e : g_stAutoCalInfo)
            if (!found && e.valid == 0)
                found = &e;
        if (found)
            keep(*found, "Not Found");
        else
            keep(g_stAutoCalInfo[Pub_GetRandom() % BOARDCAL_ENTRIES], "Full");
    }
    // A failed write is logged but does not change the result, since the calibration is already in
    // effect for the running session.
    if (SaveAutoCalInfo() != 0)
        Pub_LogMessage(LOG_PUB, fn, 3, "   saving the calibrations by serial number failed");
    return 0;
}

// A number that is not in the pool is ignored silently.
void Pub_SetScreenParm(int comNo, int width, int height, int startX, int startY)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq >= 0)
        setScreen(seq, width, height, startX, startY);
}

// Compares the origin only. The size is not considered, so a change of resolution alone does not
// move a board off the main screen.
bool Pub_IsMainScreenStart(int startX, int startY)
{
    return startX == g_nMainStartX.load() && startY == g_nMainStartY.load();
}

void Pub_FreshScreenInfo()
{
    // Which boards are on the main screen is judged against the origin the main screen had
    // until now: on X11 the primary monitor need not be at (0, 0), and it may move.
    const int oldMainX = g_nMainStartX.load(), oldMainY = g_nMainStartY.load();
    // The first screen of the list is taken as the primary one. With no screens at all the main
    // size becomes 0 and its origin (0, 0).
    const QList<QRect> screens = slate::screenProvider().screens();
    const QRect primary = screens.isEmpty() ? QRect() : screens.first();
    QRect desktop;
    for (const QRect &r : screens)
        desktop = desktop.united(r);
    g_nMainScreenX = primary.width();
    g_nMainScreenY = primary.height();
    g_nMainStartX.store(primary.isValid() ? primary.x() : 0);
    g_nMainStartY.store(primary.isValid() ? primary.y() : 0);
    g_nSubScreenX = g_nSubScreenY = g_nSubStartX = g_nSubStartY = 0;
    // If the joined area is no larger than the primary screen, the others only mirror it or lie
    // within it, and there is no second screen to look for.
    if (desktop.size() != primary.size()) {
        const int w = primary.width(), h = primary.height();
        // Points ten pixels outside the primary screen, five along each edge in the order top,
        // right, bottom, left. For a 1920 by 1080 primary at (0, 0) and a second screen starting
        // at (1920, 0), the top row misses and (1930, 0) is the first hit. With several neighbours
        // this order decides which one becomes the second screen.
        const QPoint probes[20] = {{0, -10},    {w / 4, -10},    {w / 2, -10},    {3 * w / 4, -10},    {w, -10},
                                   {w + 10, 0}, {w + 10, h / 4}, {w + 10, h / 2}, {w + 10, 3 * h / 4}, {w + 10, h},
                                   {0, h + 10}, {w / 4, h + 10}, {w / 2, h + 10}, {3 * w / 4, h + 10}, {w, h + 10},
                                   {-10, 0},    {-10, h / 4},    {-10, h / 2},    {-10, 3 * h / 4},    {-10, h}};
        bool found = false;
        for (const QPoint &p : probes) {
            // Starts at 1 to leave out the primary screen itself.
            for (int i = 1; i < screens.size() && !found; ++i) {
                // The probes are relative to the primary screen, so its origin is added before
                // they are compared with desktop coordinates.
                if (screens[i].contains(p + primary.topLeft())) {
                    g_nSubStartX = screens[i].x();
                    g_nSubStartY = screens[i].y();
                    g_nSubScreenX = screens[i].width();
                    g_nSubScreenY = screens[i].height();
                    found = true;
                }
            }
            if (found)
                break;
        }
    }
    Pub_LogMessage(LOG_PUB, "Pub_FreshScreenInfo", 6, "Screen(%d, %d) (%d, %d -- %d, %d)", g_nMainScreenX,
                   g_nMainScreenY, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);

    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        CONNECTINFO &ci = g_cPool.ConInfo[seq];
        // If the main screen moves from (0, 0) to (1280, 0), a board starting at (0, 0) still
        // counts as being on it and follows. Compared with the new origin, it would be mistaken
        // for a board on the second screen.
        const bool wasOffMain = ci.ActScreenStartX != oldMainX || ci.ActScreenStartY != oldMainY;
        bool onSubScreen = false;
        if (hasSubScreen()) {
            const int pos = tablePosition(g_stBoardScr, boardSN(ci));
            // Position 0 counts as the second screen here, as it does in Pub_BoardConnected; only
            // a board with no entry is left undecided.
            onSubScreen = pos != kNoEntry && pos != 1;
            if (pos == 1)
                setMainScreen(seq);
            else if (onSubScreen)
                setScreen(seq, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
        }
        if (GetDisplayMonitorMode() == 2) {
            // Two monitors on one adapter: boards go to the main screen, except those the user
            // assigned to the second screen (a refresh must not undo that assignment).
            if (!onSubScreen && !wasOffMain)
                setMainScreen(seq);
            g_nTwoMonitors = 1;
            if (g_nMainScreenY != 0)
                g_dMainScreenAspect = double(g_nMainScreenX) / g_nMainScreenY;
        } else {
            g_nTwoMonitors = 0;
        }
        // A board on the second screen follows it; when the second screen is gone it falls back
        // to the main screen rather than to an empty area. A board on the main screen follows the
        // main screen's new size and origin.
        const bool offMain = onSubScreen || wasOffMain;
        if (offMain && hasSubScreen()) {
            ci.ActScreenX = g_nSubScreenX;
            ci.ActScreenY = g_nSubScreenY;
            ci.ActScreenStartX = g_nSubStartX;
            ci.ActScreenStartY = g_nSubStartY;
        } else if (offMain) {
            setMainScreen(seq);
        } else {
            ci.ActScreenX = g_nMainScreenX;
            ci.ActScreenY = g_nMainScreenY;
            ci.ActScreenStartX = g_nMainStartX.load();
            ci.ActScreenStartY = g_nMainStartY.load();
        }
    }
}

// The pen sample dispatcher: every sample of every board enters the input pipeline here, is routed
// by its board's work mode, filtered, calibrated and handed to the gesture logic.

#include "input/dispatcher.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/calmap.h"
#include "input/composite.h"
#include "input/entry.h"
#include "input/gestures.h"
#include "input/hotkey_area.h"
#include "input/keys.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/system_input.h"
#include "platform/clock.h"

#include <cstdlib>

namespace out = slate::input::out;

namespace {

const char *const kFunc = "Pub_ProcessCursorData";

void logReturn(const char *text)
{
    Pub_LogMessage(LOG_PUB, kFunc, 6, "%s", text);
}

AtomicWord s_calRightCount;           // right-button samples in a row during calibration
AtomicWord s_slotCount[MAX_POOL_NUM]; // samples per slot since the last report
std::atomic<int64_t> s_countReportTime{0};
AtomicWord s_startingApp; // the application was started by a sample
AtomicWord s_hoverLatch, s_lowPressureCount;
std::atomic<uint64_t> s_busyDrops{0};

bool isCompositeType(int t)
{
    return t == 7 || t == 11;
}

// The calibration and linear-test work modes: the sample goes to the dialog in board units.
void calibrationMode(int seq, int comNo, const PENPOINTINFO &pt, int effType, int boardType)
{
    if (pt.penType == 4) {
        if (++s_calRightCount >= 5)
            out::quitCalibrate(comNo);
        logReturn("  RightDown!!! Quit Calibrate!!!!");
        return;
    }
    s_calRightCount = 0;
    if (pt.penType != 1) {
        logReturn("Return 5");
        return;
    }
    int expected = -1;
    if (!g_nCurrentSeqNo.compare_exchange_strong(expected, seq) && expected != seq) {
        logReturn("Return 6");
        return;
    }
    out::getCalibratePoint(effType, pt.Xpos, pt.Ypos);
    if (boardType == 2) {
        g_nTotalCalValue += pt.parm1;
        ++totalCalPoints;
    }
    Pub_LogMessage(LOG_PUB, kFunc, 6,
                   "Pub_ProcessCursorData(comNo=%d, penID=%d) Normal End!! Calibrate Mode!! boardType=%d, "
                   "g_nCurrentSeqNo=%d\n",
                   comNo, pt.penID, boardType, g_nCurrentSeqNo.load());
}

void testPageMode(int seq, int comNo, PENPOINTINFO pt, int effType, int mtid)
{
    int abs[2] = {0, 0};
    const int r = Pub_MapWBToAbsulate(comNo, pt.penID, pt.penType, pt.Xpos, pt.Ypos, abs);
    if (r != 0 && r != 2)
        abs[0] = abs[1] = 0;
    const int pixX = int(g_nMainScreenX / 65535.0 * abs[0]);
    const int pixY = int(g_nMainScreenY / 65535.0 * abs[1]);
    if (g_cPool.ConInfo[seq].boardType == 2)
        Pub_FilterEMHover(seq, &pt.penType, pt.parm1, abs[0], abs[1]);
    const int idx = Pub_PenIndex(seq, pt.penID);
    if (pt.penType == 3) {
        ++g_nTestUpCount[idx];
        if (g_nPenDownFlag[idx] == 1)
            Pub_PenLeftBoard(comNo, pt.penID, pt.penWidth, pt.penHeight, 1, 10);
    } else {
        g_nTestUpCount[idx] = 0;
    }
    Pub_LogMessage(LOG_PUB, kFunc, 7,
                   "  Send to Test program(comNo=%d, boardType=%d, penID=%d, (OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d), "
                   "penType=%d, parm1=%d)",
                   comNo, effType, pt.penID, pt.Xpos, pt.Ypos, pixX, pixY, pt.penType, pt.parm1);
    TESTPOINTINFO info{pt.penID,   mtid,           pt.Xpos,
                       pt.Ypos,    pixX,           pixY,
                       pt.penType, r == 3 ? 1 : 0, {pt.parm1, pt.parm2, pt.reserved1, pt.reserved2}};
    out::getTestPoint(comNo, effType, info);
}

// Releases the slot's pens that fell silent by the sample's time now.
void releaseSilentPens(int seq, int comNo, const PENPOINTINFO &pt, int effType, int boardType, int64_t now)
{
    if (g_nAppState == 8)
        return;
    int limit = 120;
    if (effType == 3)
        limit = 60;
    if (isCompositeType(boardType) || effType == 8 || g_cPool.ConInfo[seq].connectType == 3)
        limit = 100;
    std::atomic<int64_t> &floor = slate::input::g_penTimeFloor[seq];
    const int64_t floor0 = floor.load();
    if (now - floor0 <= limit)
        return; // every pen on the board sent within the limit
    std::atomic<uint32_t> &marks = slate::input::g_penMarks[seq];
    const uint32_t marks0 = marks.load();
    int64_t earliest = now;
    slate::input::forEachPenOnBoard(seq, [&](int pen) {
        const int64_t last = g_nPenLastTime[Pub_PenIndex(seq, pen)];
        if (last < earliest)
            earliest = last;
        if (pen == 0 || pen == pt.penID)
            return;
        if (now - last > limit)
            Pub_PenLeftBoard(comNo, pen, pt.penWidth, pt.penHeight, 0, 11);
    });
    int64_t expected = floor0;
    floor.compare_exchange_strong(expected, earliest);
    // A pen put on the board during the walk may have been passed over: keep the old bound.
    if (marks.load() != marks0)
        slate::input::lowerPenTimeFloor(seq, floor0);
}

// Replays the held close-pen samples of pens 1..3 as down samples and empties their queues.
void replayClosePens(int seq, int comNo, const PENPOINTINFO &pt)
{
    for (int pen = 1; pen <= 3; ++pen) {
        const int idx = Pub_PenIndex(seq, pen);
        const int n = g_nClosePenNum[idx];
        if (n == 0)
            continue; // nothing held (the usual case)
        g_nClosePenNum[idx] = 0;
        for (int i = 0; i < n && i < CLOSE_PEN_HELD; ++i) {
            const PENPOINTINFO held{pen,
                                    1,
                                    pt.penWidth,
                                    pt.penHeight,
                                    pt.penKind,
                                    pt.frameFlag,
                                    g_stClosePenPos[idx][i].x,
                                    g_stClosePenPos[idx][i].y,
                                    pt.parm1,
                                    pt.parm2,
                                    pt.reserved1,
                                    pt.reserved2};
            ProcessIRData(comNo, held);
        }
    }
}

} // namespace

uint64_t slate::input::samplesLostToBusyLock()
{
    return s_busyDrops.load(std::memory_order_relaxed);
}

void Pub_ResetEMHover()
{
    s_hoverLatch = 0;
    s_lowPressureCount = 0;
}

namespace {

// The sample position the jump filter mapped last on this thread, for the express-key step of the
// same sample: one sample is mapped with one reading of its slot's calibration (nothing on the
// sample's way between the two steps changes it).
struct JumpMapped
{
    int seq = -1, x = 0, y = 0, out[2] = {0, 0};
};
__attribute__((tls_model("initial-exec"))) thread_local JumpMapped t_jumpMapped;

// Pub_MapWBToAbsulate for the slot `seq` of comNo (-1: none) at time `now`; `repeat`: the jump
// filter mapped the position already on this sample.
int mapWBToAbsolute(int seq, int comNo, int64_t now, int penID, int penType, int x, int y, int *out, bool repeat)
{
    if (seq < 0)
        return -1;
    if (now - g_nCalEndTime[seq] < 2000)
        return -2;
    if (g_cPool.CalInfo[seq].IsCalibrateOK == 0) {
        Pub_LogMessage(LOG_PUB, "Pub_MapWBToAbsulate", 6, "   Not yet calibrated!");
        return 2;
    }
    JumpMapped &j = t_jumpMapped;
    if (repeat && j.seq == seq && j.x == x && j.y == y) {
        out[0] = j.out[0];
        out[1] = j.out[1];
    } else if (repeat) {
        Pub_MapToCalibratedSeqRepeat(seq, x, y, out);
    } else {
        Pub_MapToCalibratedSeq(seq, x, y, out);
    }
    j.seq = -1;
    int keyNo = 0, side = HOTKEY_NONE, offL = 0, offT = 0, keyX = 0, keyY = 0;
    Pub_IsInHotkeyAreaSeq(seq, x, y, &keyNo, &side, &offL, &offT, &keyX, &keyY);
    if (side == HOTKEY_NONE) {
        g_nPreButtonNo = -1;
        return 0;
    }
    Pub_LogMessage(LOG_PUB, "Pub_MapWBToAbsulate", 6, "   Express Button(side:%d, KeyNo:%d, (%d, %d))", side, keyNo, x,
                   y);
    Pub_ProcessKeyPress(comNo, penID, penType, keyNo, side, offL, offT, keyX, keyY);
    return 3;
}

// Pub_IsDataJump; *mapped tells whether it mapped the position (x, y).
int dataJump(int seq, int penID, int penType, int x, int y, bool *mapped)
{
    if (penType != 1 || !Pub_ValidSeq(seq) || !Pub_ValidPenID(penID))
        return 0;
    const int idx = Pub_PenIndex(seq, penID);
    if (g_nPenDownFlag[idx] != 1 || g_cPool.CalInfo[seq].IsCalibrateOK == 0 || g_nAppState == 8)
        return 0;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1)
        return 0;
    int now[2] = {0, 0}, before[2] = {0, 0};
    // The pen's last down position is the position of its previous sample, mapped then.
    JumpMapped &j = t_jumpMapped;
    j.seq = -1;
    if (slate::input::mapTwoRemembered(seq, x, y, now, g_stPenDownPos[idx].x, g_stPenDownPos[idx].y, before))
        j = JumpMapped{seq, x, y, {now[0], now[1]}};
    *mapped = true;
    const int limit = g_cPool.ConInfo[seq].boardType == 2 ? 2500 : 6000;
    return std::abs(now[0] - before[0]) > limit || std::abs(now[1] - before[1]) > limit ? 1 : 0;
}

} // namespace

int Pub_MapWBToAbsulate(int comNo, int penID, int penType, int x, int y, int *out)
{
    return mapWBToAbsolute(g_cPool.GetSeq(comNo), comNo, slate::nowMs(), penID, penType, x, y, out, false);
}

int Pub_IsDataJump(int seq, int penID, int penType, int x, int y)
{
    bool mapped = false;
    return dataJump(seq, penID, penType, x, y, &mapped);
}

int Pub_FilterEMHover(int seq, int *penType, int pressure, int absX, int absY)
{
    if (!Pub_ValidSeq(seq) || g_cPool.ConInfo[seq].boardType != 2 || g_cPool.CalInfo[seq].IsCalibrateOK == 0 ||
        g_nRover == 0 || absX < 101 || absX > 65435 || absY < 101 || absY > 65435)
        return 1;
    const bool cornerX = absX <= 16000 || absX >= 50000, cornerY = absY <= 16000 || absY >= 50000;
    const int m = cornerX && cornerY ? 20 : 0;
    if (s_hoverLatch == 2) {
        *penType = 8;
        return s_hoverLatch + 1;
    }
    if (*penType != 1)
        return 1;
    if (pressure >= g_nThreshold - m - 40) {
        s_lowPressureCount = 0;
        return 1;
    }
    if (++s_lowPressureCount < 5)
        return 0;
    if (g_cPool.ConInfo[seq].comStatus == COMSTATUS_TESTPAGE) {
        *penType = 15;
        return 3;
    }
    s_hoverLatch = 2;
    g_nNeedCheckRightKey[seq] = 0;
    g_nHoldForRightKey[seq] = 0;
    g_nRightKeyMode[seq] = 0;
    *penType = 8;
    return 3;
}

int Pub_CheckMultiPenClose(int seq, int penID, int absX, int absY)
{
    if (g_nEMStartFlag == 1 || g_nRover == 0)
        return 0;
    if (g_nAppState == 8)
        return 1;
    if (g_nRoverGate > 10 || !Pub_ValidSeq(seq) || !Pub_ValidPenID(penID))
        return 0;
    const int idx = Pub_PenIndex(seq, penID);
    const int held = g_nClosePenNum[idx];
    if (held >= 4) {
        g_nRoverGate = 20;
        return 0;
    }
    g_stClosePenPos[idx][held].set(absX, absY);
    g_nClosePenNum[idx] = held + 1;
    if (Pub_GetPenNum(seq) < 3)
        return 2;
    for (int a = 1; a <= 9; ++a) {
        const int ia = Pub_PenIndex(seq, a);
        if (g_nPenDownFlag[ia] != 1)
            continue;
        for (int b = a + 1; b <= 9; ++b) {
            const int ib = Pub_PenIndex(seq, b);
            if (g_nPenDownFlag[ib] != 1)
                continue;
            if (std::abs(g_stPenDownPos[ia].x - g_stPenDownPos[ib].x) > 7000 ||
                std::abs(g_stPenDownPos[ia].y - g_stPenDownPos[ib].y) > 7000)
                return 0;
        }
    }
    for (int pen = 0; pen < PEN_IDS; ++pen)
        g_nClosePenNum[Pub_PenIndex(seq, pen)] = 0;
    return 1;
}

namespace {
// pt: the sample, the caller's own copy; the steps change it.
void processCursorData(int comNo, PENPOINTINFO &pt);
}

void Pub_ProcessCursorData(int comNo, PENPOINTINFO pt)
{
    // The tap is tested before the dispatcher's own frame is set up: a decoder feeding a tap
    // pays a call, not the dispatcher's entry.
    if (const auto *tap = slate::input::entryTap(); tap && tap->cursor) {
        tap->cursor(comNo, pt);
        return;
    }
    processCursorData(comNo, pt);
}

namespace {
__attribute__((noinline)) void processCursorData(int comNo, PENPOINTINFO &pt)
{
    // 1. One sample at a time; a sample meeting the lock held is lost. Sends to the application
    // made meanwhile wait until the lock is released (the scope ends after the lock).
    slate::input::SampleScope sampleScope;
    slate::input::OutputBatch outputBatch; // the sample's output calls go out together
    SampleLock lock(g_mutexCursor, std::try_to_lock);
    if (!lock.owns_lock()) {
        s_busyDrops.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const slate::input::SampleLockRelease release(lock);

    // 2. The board's slot.
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0) {
        logReturn("Return 1");
        return;
    }
    if (pt.penID <= 0) {
        logReturn("Return 2");
        return;
    }
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const int boardType = con.boardType;

    // 3. Dual mode: the second board's pens follow the first board's.
    if (g_nDualMode == 1 && (boardType == 1 || boardType == 10) &&
        !Pub_IsMainScreenStart(con.ActScreenStartX, con.ActScreenStartY))
        pt.penID += 2;

    // 4.
    Pub_LogMessage(LOG_PUB, kFunc, 7,
                   "Pub_ProcessCursorData(seq=%d, comNo=%d, penID=%d, penType=%d, Xpos=%d, Ypos=%d, parm1=%d, "
                   "parm2=%d) status=%d, CalibrateOK=%d, g_nWorkPenID=%d, g_nEMIRPenFlag=%d, g_nEMIRFlag=%d, "
                   "g_nEnableTouch=%d, g_nIRDataNum=%d",
                   seq, comNo, pt.penID, pt.penType, pt.Xpos, pt.Ypos, pt.parm1, pt.parm2, con.comStatus.load(),
                   g_cPool.CalInfo[seq].IsCalibrateOK.load(), g_nWorkPenID.load(), g_nEMIRPenFlag.load(),
                   g_nEMIRFlag.load(), g_nEnableTouch, Pub_CompositeQueued());

    const int64_t now = slate::nowMs();
    // 5. Touch off: only a long press on an express key is watched (it switches touch back on).
    if (g_nEnableTouch == 0) {
        int keyNo = 0, side = HOTKEY_NONE, offL = 0, offT = 0, keyX = 0, keyY = 0;
        Pub_IsInHotkeyArea(comNo, pt.Xpos, pt.Ypos, &keyNo, &side, &offL, &offT, &keyX, &keyY);
        if (side == HOTKEY_NONE) {
            g_nTouchOffLongPress = 0;
            g_nTouchOffStartTime = 0;
        } else if (g_nTouchOffStartTime == 0) {
            g_nTouchOffStartTime = now;
        } else if (now - g_nTouchOffStartTime > 3000) {
            g_nTouchOffLongPress = 1;
        }
        return;
    }
    // 6.
    g_nTouchOffStartTime = 0;
    ++s_slotCount[seq];
    if (now - s_countReportTime >= 2000) {
        Pub_LogMessage(LOG_PUB, kFunc, 4, "  Points in 2 seconds = (%d, %d, %d, %d, %d)", s_slotCount[0].load(),
                       s_slotCount[1].load(), s_slotCount[2].load(), s_slotCount[3].load(), s_slotCount[4].load());
        for (int i = 0; i < 5; ++i)
            s_slotCount[i] = 0;
        s_countReportTime = now;
    }
    // 7. Pen kinds that always count as pen 1.
    if (pt.penType == 6 || pt.penType == 8 || pt.penType == 10)
        pt.penID = 1;

    // 8. Source of combined EM+IR boards.
    int effType = boardType;
    if (isCompositeType(boardType)) {
        if (g_nEMIRInputSource != 2 && g_nEMIRInputSource != pt.parm2)
            return;
        if (!Pub_ArbitrateComposite(seq, comNo, pt, effType, lock))
            return;
    }
    // The per-pen tables hold ids 1..254 only.
    if (!Pub_ValidPenID(pt.penID)) {
        Pub_LogMessage(LOG_PUB, kFunc, 3, "   penID(%d) out of range, sample dropped", pt.penID);
        return;
    }
    const int idx = Pub_PenIndex(seq, pt.penID);

    // 9. Jump filter.
    bool jumpMapped = false; // the jump filter mapped the sample's position
    if (effType != 0 && effType != 8 && effType != 13 &&
        dataJump(seq, pt.penID, pt.penType, pt.Xpos, pt.Ypos, &jumpMapped)) {
        logReturn("  DATA JUMP!!!!!!!!!   ABANDON！！！！！");
        return;
    }
    // 10. An up of a pen that is already up.
    if (effType == 0 && pt.penType == 3 && g_nPenLeftFlag[idx] == 1)
        return;
    // 11. Pen swap of one OEM configuration.
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && boardType == 1 &&
        (con.baudrate == 115200 || con.baudrate == 0)) {
        pt.penID = pt.penID == 1 ? 2 : 1;
    }
    const int pidx = Pub_PenIndex(seq, pt.penID);
    // 12.
    slate::input::markPenOnBoard(seq, pt.penID);
    const int mtid = GiveMTPenID(seq, effType, pt.penID);

    // 13. Work modes of the dialogs.
    const int status = con.comStatus;
    if (status == COMSTATUS_CALIBRATE) {
        calibrationMode(seq, comNo, pt, effType, boardType);
        return;
    }
    if (status == COMSTATUS_LINEARTEST) {
        out::getOriginData(effType, pt.Xpos, pt.Ypos);
        return;
    }
    // 14. Stylus hand-off.
    {
        const auto &special = slate::input::pipelineLinks().stylusSpecialMode;
        int r = 3;
        if (special && special(seq))
            r = Pub_ProcessStylusData(seq, comNo, pt.frameFlag & 0xFF, pt.penKind, pt);
        else if (boardType == 15 && g_nUseSocketWithAPP != 0)
            r = Pub_ProcessStylusData(seq, comNo, pt.frameFlag & 0xFF, Pub_CapPenState(seq, pt.penID), pt);
        if (r != 3)
            return;
    }
    // 15. Smoothing and the rate filter of down samples.
    if (pt.penType == 1) {
        if (boardType != 1 && boardType != 2 && boardType != 7 && boardType != 10 && boardType != 11) {
            int p[2] = {pt.Xpos, pt.Ypos};
            Pub_SmoothPoints(effType, mtid, p);
            Pub_LogMessage(LOG_PUB, kFunc, 8, "  After Smooth(MTID=%d, g_nPHDLevel=(%d, %d)(%d, %d) )", mtid, pt.Xpos,
                           pt.Ypos, p[0], p[1]);
            if (p[0] == 0 && p[1] == 0)
                return;
            pt.Xpos = p[0];
            pt.Ypos = p[1];
        }
        if (g_nFilterRate == 1) {
            const int state = g_nFilterRateState;
            g_nFilterRateState = state == 1 ? 2 : state == 2 ? 0 : 1;
            if (state == 0)
                return;
        }
        g_nPenDownTime[pidx] = now;
        g_stPenDownPos[pidx].set(pt.Xpos, pt.Ypos);
        g_nPenDownFlag[pidx] = 1;
    }
    // 16. Test page.
    if (status == COMSTATUS_TESTPAGE) {
        testPageMode(seq, comNo, pt, effType, mtid);
        return;
    }
    // 17. Normal input.
    if (g_cPool.CalInfo[seq].IsCalibrateOK == 0)
        return;
    g_nPenLastTime[pidx] = now;
    slate::input::lowerPenTimeFloor(seq, now);
    if (g_nWorkPenID == 0 && pt.penType != 3 && mtid > 0) {
        g_nWorkPenID = mtid;
        Pub_LogMessage(LOG_PUB, kFunc, 6, "  Set as MainID:%d", mtid);
        if (out::mervoRecordExists() && out::appRunning() && boardType != 8 && boardType != 13 &&
            out::mervoMainPen() != mtid) {
            out::mervoSetMainPen(mtid);
            out::mervoSendMsg(0x63B, mtid == 1 ? 2 : 1, mtid == 1 ? 1 : 2);
        }
        int cal[2] = {0, 0};
        Pub_MapToCalibratedSeq(seq, pt.Xpos, pt.Ypos, cal);
        out::switchToPen(seq, cal[0], cal[1]);
    }
    // 18. Calibrated position, express keys.
    int abs[2] = {0, 0};
    const int r = mapWBToAbsolute(seq, comNo, now, pt.penID, pt.penType, pt.Xpos, pt.Ypos, abs, jumpMapped);
    Pub_LogMessage(LOG_PUB, kFunc, 7, "  Pub_MapWBToAbsulate ret=%d(%d, %d), boardType=%d", r, abs[0], abs[1],
                   boardType);
    if (r != 0) {
        logReturn("Return 11");
        return;
    }
    // 19. Pens that fell silent.
    releaseSilentPens(seq, comNo, pt, effType, boardType, now);
    // 20. Whether an EM pen is writing on a combined board.
    if (g_nEMIRTogether == 1 && isCompositeType(boardType)) {
        int writing = 0;
        for (int pen = 1; pen <= 2; ++pen) {
            const int i = Pub_PenIndex(seq, pen);
            if (g_nPenLeftFlag[i] == 0 && now - g_nPenLastTime[i] < 60)
                writing = 1;
        }
        g_nEMStartFlag = writing;
    }
    // 21. Last calibrated position; hold start of the work pen.
    if (pt.penType != 3)
        g_pPenPos[pidx].set(abs[0], abs[1]);
    if (pt.penType == 1 && mtid > 0 && mtid == g_nWorkPenID && g_nPenState[pidx] == 3) {
        g_stHoldPos[pidx].set(abs[0], abs[1]);
        g_nHoldTime[pidx] = now;
    }
    // 22. Pens owned by the other driver family's application.
    // The settings are tested first: asking whether the application runs costs a call.
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && boardType != 8 && boardType != 13 && out::appRunning()) {
        if (out::mervoRecordExists())
            out::mervoSetPenNoSignal(seq, pt.penID, 0, pt.penType, abs[0], abs[1]);
        return;
    }
    // 23. Start the application with the first touch.
    if (g_nHowToStartApp == 2) {
        if (!out::appRunning()) {
            if (pt.penType == 3) {
                logReturn("Return 13");
            } else if (s_startingApp == 0) {
                s_startingApp = 1;
                out::startApp(0, 0, 0);
            } else {
                logReturn("Return 12");
            }
            return;
        }
        s_startingApp = 0;
    }
    // 24. Several pens pressed close together.
    if ((effType == 0 || effType == 7 || effType == 8 || effType == 11 || effType == 13) && pt.penType == 1) {
        const int c = Pub_CheckMultiPenClose(seq, pt.penID, abs[0], abs[1]);
        if (c == 2)
            return;
        if (c == 1) {
            pt.penType = 8;
            Pub_LogMessage(LOG_PUB, kFunc, 6,
                           "    MultiPen very close, set to ROVER!!!, penID=%d, l_preAbsX=%d, l_preAbsY=%d", pt.penID,
                           l_preAbsX.load(), l_preAbsY.load());
            if (mtid != g_nWorkPenID)
                pt.penID = GetPenIndexByMTPenID(g_nWorkPenID);
            if (l_preAbsX != 0 || l_preAbsY != 0) {
                abs[0] = (abs[0] + l_preAbsX) / 2;
                abs[1] = (abs[1] + l_preAbsY) / 2;
            }
            l_preAbsX = abs[0];
            l_preAbsY = abs[1];
            const int n = ++g_nRoverSendCount;
            if (n < 4)
                return;
            g_nRoverSendCount = 0;
        } else {
            replayClosePens(seq, comNo, pt);
        }
    }
    // 25. Output by board family.
    if (effType == 1 || effType == 4 || effType == 5 || effType == 10) {
        slate::input::processEMDataInSlot(seq, comNo, pt, abs[0], abs[1]);
    } else if (effType == 7 || effType == 11 || effType == 12 || effType > 15) {
        // no output
    } else {
        // The sample goes on with its calibrated position.
        pt.Xpos = abs[0];
        pt.Ypos = abs[1];
        slate::input::processIRDataInSlot(seq, comNo, pt);
    }
    slate::input::releaseSampleLock(lock);
    Pub_LogMessage(LOG_PUB, kFunc, 7, "Pub_ProcessCursorData(comNo=%d, penID=%d) Normal End!!\n", comNo, pt.penID);
}
} // namespace

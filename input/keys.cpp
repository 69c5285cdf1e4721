#include "input/keys.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/boarddata.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/calmap.h"
#include "input/composite.h"
#include "input/entry.h"
#include "input/hotkey_area.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"

#include <algorithm>
#include <mutex>

namespace out = slate::input::out;

namespace {

constexpr int kMaxSolutions = 40;
constexpr int kCapKindsNeeded = 5;
constexpr int kCapBuffered = 6;

std::mutex s_solutionLock;
std::vector<EXPRESSKEYSOLUTION> s_solutions;

std::atomic<int64_t> s_keyPressTime{0}; // when the pending key was first pressed (0: long press sent)
AtomicWord s_keySide;
AtomicPoint s_keyPos;
AtomicWord s_lastKey{-1};
// The pending key after a long press was sent, and the key it was sent for.
constexpr int kLongPressSent = -2;
AtomicWord s_longPressKey{-1};
std::atomic<int64_t> s_lastKeyTime{0};
AtomicWord s_keyPenDown[MAX_POOL_NUM];

// Capacitive and stylus state per pen.
AtomicWord s_capKindCount[PEN_TABLE];
AtomicWord s_capFinalKind[PEN_TABLE];
PENPOINTINFO s_capBuffer[PEN_TABLE][kCapBuffered]; // reader thread of the one board only
int s_capLastKind[PEN_TABLE];
AtomicWord s_stylusState[PEN_TABLE];
AtomicWord s_stylusTouch[PEN_TABLE];
AtomicWord s_stylusPenID{-1};

int solutionOf(int seq)
{
    return g_cPool.HotInfo[seq].expressKey;
}

// The key number of a board as the application knows it.
int numberKey(int seq, int key, int side)
{
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    if (solutionOf(seq) == 104 && side == HOTKEY_LEVEL)
        key += 100;
    if (g_nDualMode == 1) {
        const int mainX = g_nMainStartX.load();
        bool right = con.ActScreenStartX > mainX;
        if (!right && con.ActScreenStartX == mainX && g_cPool.m_nTotalNum == 2) {
            for (int s = 0; s < MAX_POOL_NUM; ++s)
                if (s != seq && g_cPool.IsUsed(s) && g_cPool.ConInfo[s].ActScreenStartX < mainX)
                    right = true;
        }
        if (right)
            key += 150;
    } else if (g_nDualMode == 3 && con.nBoardPosition == 2) {
        key += 150;
    }
    return key;
}

bool penBoard(int seq)
{
    const int t = g_cPool.ConInfo[seq].boardType;
    return t == 1 || t == 7 || t == 10 || t == 12 || (t == 11 && g_nEMIRFlag != 0);
}

int capKindOf(const PENPOINTINFO &pt)
{
    if (pt.penWidth >= 1 && pt.penWidth <= 99)
        return 1;
    if (pt.penWidth > 255 || pt.penHeight > 255)
        return 2;
    return 3;
}

// The one-stylus rule: false when the sample of a stylus pen is refused.
bool stylusAllowed(const PENPOINTINFO &pt, bool stylus, const char *refusedText)
{
    if (!stylus)
        return true;
    const int cur = s_stylusPenID;
    if (cur == -1) {
        if (pt.penType != 3)
            s_stylusPenID = pt.penID;
        return true;
    }
    if (cur == pt.penID || g_nSupportMultiStylusPen == 1)
        return true;
    Pub_LogMessage(LOG_PUB, "Pub_ProcessCursorData", 6, refusedText, cur, pt.penID);
    return false;
}

} // namespace

void Pub_SetExpressKeySolutions(const std::vector<EXPRESSKEYSOLUTION> &solutions)
{
    std::lock_guard<std::mutex> l(s_solutionLock);
    s_solutions.assign(solutions.begin(),
                       solutions.begin() + std::min<size_t>(solutions.size(), size_t(kMaxSolutions)));
}

void Pub_LoadExpressKeySolutions()
{
    std::vector<EXPRESSKEYSOLUTION> table;
    for (const auto &row : g_astSolutionKeys) {
        if (row[0].solutionId == 0)
            continue;
        EXPRESSKEYSOLUTION sol;
        sol.id = row[0].solutionId;
        const int n = std::clamp(row[0].buttonCount, 0, SOLUTION_BUTTONS);
        for (int b = 0; b < n; ++b)
            sol.buttons.push_back({row[b].type, row[b].function});
        table.push_back(std::move(sol));
    }
    Pub_SetExpressKeySolutions(table);
}

const EXPRESSKEYSOLUTION *Pub_FindExpressKeySolution(int id)
{
    std::lock_guard<std::mutex> l(s_solutionLock);
    for (const auto &s : s_solutions)
        if (s.id == id)
            return &s;
    return nullptr;
}

void Pub_ResetKeyState()
{
    s_keyPressTime = 0;
    s_lastKey = -1;
    s_longPressKey = -1;
    s_lastKeyTime = 0;
    s_stylusPenID = -1;
    g_nPreButtonNo = -1;
    for (auto &d : s_keyPenDown)
        d = 0;
    for (int i = 0; i < PEN_TABLE; ++i) {
        s_capKindCount[i] = 0;
        s_capFinalKind[i] = -1;
        s_stylusState[i] = -1;
        s_stylusTouch[i] = 0;
    }
}

void Pub_ProcessKeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int offsetLeft, int offsetTop,
                         int keyX, int keyY)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->keyPress) {
        tap->keyPress(comNo, penID, penType, buttonNo, posFlag, offsetLeft, offsetTop, keyX, keyY);
        return;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    int solution = solutionOf(seq);
    const int idx = Pub_ValidPenID(penID) ? Pub_PenIndex(seq, penID) : -1;
    const int status = g_cPool.ConInfo[seq].comStatus;
    Pub_LogMessage(LOG_PUB, "Pub_ProcessKeyPress", 6,
                   "Pub_ProcessKeyPress(comNo=%d, ButtonNo=%d, status=%d, solutionID=%d, preButtonNo=%d, "
                   "preButtomTime=%lld, MTPenID=%d, g_nWorkPenID=%d, posFlag=%d)",
                   comNo, buttonNo, status, solution, g_nPreButtonNo.load(), (long long)s_keyPressTime.load(),
                   idx >= 0 ? g_nMTPenID[idx].load() : 0, g_nWorkPenID.load(), posFlag);
    int key = buttonNo;
    if (posFlag == 3) { // a physical button: key buttonNo - 1 of solution 6
        key = buttonNo - 1;
        solution = 6;
    }
    if (status == COMSTATUS_TESTPAGE) {
        if (penType == 1)
            out::getTestButton(comNo, TESTBUTTONINFO{key, posFlag, offsetLeft, offsetTop, 0, 0});
        return;
    }
    if (status != COMSTATUS_NORMAL || solution == 0)
        return;
    if (key == 48 || key == 49) {
        if (penType == 1)
            g_nPreButtonNo = key;
        return;
    }
    key = numberKey(seq, key, posFlag);
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const int sx = int(double(keyX) / 65536 * con.ActScreenX) + con.ActScreenStartX;
    const int sy = int(double(keyY) / 65536 * con.ActScreenY) + con.ActScreenStartY;
    const int mtid = idx >= 0 ? int(g_nMTPenID[idx]) : 0;
    if (penBoard(seq)) {
        if (penType == 1) {
            g_nPreButtonNo = key;
            s_keySide = posFlag;
            s_keyPos.set(sx, sy);
            s_keyPenDown[seq] = 1;
            if (idx >= 0)
                slate::input::markPenOnBoard(idx);
        } else if (penType == 3) {
            const int pending = g_nPreButtonNo;
            if (pending != -1 && s_keyPenDown[seq] == 1) {
                DoKeyPress(comNo, pending);
                s_keyPenDown[seq] = 0;
                if (mtid > 0)
                    Pub_ResetSmooth(mtid);
            }
            if (key != pending) {
                g_nPreButtonNo = key;
                out::sendButtonToApp(comNo, mtid, 3, solution, key, posFlag, sx, sy);
            }
        }
        return;
    }
    if (penType != 1)
        return;
    const int64_t now = slate::nowMs();
    if (g_nPreButtonNo == kLongPressSent && s_longPressKey == key)
        return; // still held after its long press: nothing more until the pen leaves
    if (g_nPreButtonNo != key) {
        g_nPreButtonNo = key;
        s_keySide = posFlag;
        s_keyPos.set(sx, sy);
        s_keyPressTime = now;
        return;
    }
    const int64_t since = s_keyPressTime;
    if (since == 0)
        return; // the long press was already sent
    if (g_nHotkeyMode == 1) {
        if (now - since > 3000)
            g_nTouchOffLongPress = 1;
        return;
    }
    if (now - since > 800 && out::appRunning()) {
        out::sendButtonToApp(comNo, mtid, 3, solution, key, posFlag, sx, sy);
        s_keyPressTime = 0;
        s_longPressKey = key;
        g_nPreButtonNo = kLongPressSent; // held: nothing more fires on pen up
    }
}

void Pub_ProcessButtonData(int comNo, int buttonNo)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->button) {
        tap->button(comNo, buttonNo);
        return;
    }
    Pub_LogMessage(LOG_PUB, "Pub_ProcessButtonData", 6, "Pub_ProcessButtonData(comNo=%d, ButtonNo=%d)", comNo,
                   buttonNo);
    if (g_cPool.GetSeq(comNo) >= 0)
        Pub_ProcessKeyPress(comNo, 1, 1, buttonNo, 3, 0, 0, 0, 0);
}

void DoKeyPress(int comNo, int keyNo)
{
    Pub_LogMessage(LOG_PUB, "DoKeyPress", 6, "DoKeyPress(%d, %d) g_nDoKeyPress=%d\n", comNo, keyNo, s_lastKey.load());
    if (keyNo < 0)
        return;
    const int64_t now = slate::nowMs();
    if (keyNo == s_lastKey && now - s_lastKeyTime < 200)
        return;
    s_lastKey = keyNo;
    s_lastKeyTime = now;
    if (keyNo == 48) {
        out::functionKey(comNo, 11);
        return;
    }
    if (keyNo == 49) {
        out::functionKey(comNo, 18);
        return;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    const int solution = solutionOf(seq);
    const int side = s_keySide;
    if ((solution == 6 && (g_nManufacture == 25 || g_nManufacture == 26)) || solution == 13 || solution == 14 ||
        solution == 17 || solution == 18) {
        out::sendButtonToApp(comNo, g_nWorkPenID, 1, solution, keyNo, side, s_keyPos.x, s_keyPos.y);
        return;
    }
    const EXPRESSKEYSOLUTION *sol = Pub_FindExpressKeySolution(solution);
    if (!sol) {
        Pub_LogMessage(LOG_PUB, "DoKeyPress", 6, "   Can't find solutionID(%d)", solution);
        return;
    }
    const int local = keyNo % 150 % 100; // the board's own key number
    if (local >= int(sol->buttons.size()))
        return;
    const auto &b = sol->buttons[size_t(local)];
    const bool running = out::appRunning();
    Pub_LogMessage(LOG_PUB, "DoKeyPress", 6, "   solutionID=%d, KeyType=%d, IsAppRuning=%d\n", solution, b.keyType,
                   running ? 1 : 0);
    if (b.keyType == 1 || (b.keyType == 2 && !running)) {
        out::functionKey(comNo, b.function);
    } else if (running) {
        out::sendButtonToApp(comNo, g_nWorkPenID, 1, solution, keyNo, side, s_keyPos.x, s_keyPos.y);
    } else if (g_nSupportOEMSoftware != 1) {
        out::startApp(0, solution, keyNo);
    }
}

void Pub_SimulateKeyPress(int solutionID, int buttonID)
{
    if (!out::appRunning())
        return;
    const EXPRESSKEYSOLUTION *sol = Pub_FindExpressKeySolution(solutionID);
    if (!sol) {
        Pub_LogMessage(LOG_PUB, "Pub_SimulateKeyPress", 6, "Pub_SimulateKeyPress, Can't find solutionID(%d)",
                       solutionID);
        return;
    }
    if (buttonID < 0 || buttonID >= int(sol->buttons.size())) {
        Pub_LogMessage(LOG_PUB, "Pub_SimulateKeyPress", 6, "Pub_SimulateKeyPress, wrong buttonID(%d)(max=%d)", buttonID,
                       int(sol->buttons.size()));
        return;
    }
    const int keyType = sol->buttons[size_t(buttonID)].keyType;
    Pub_LogMessage(LOG_PUB, "Pub_SimulateKeyPress", 6, "Pub_SimulateKeyPress(solutionID=%d, buttonID=%d, keyType=%d",
                   solutionID, buttonID, keyType);
    if (keyType != 1 && g_nSupportOEMSoftware != 1)
        out::sendButtonToApp(0, 1, 1, solutionID, buttonID, 0, 0, 0);
}

void Pub_ProcessPentrayData(int comNo, int penNo, int flag)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->pentray) {
        tap->pentray(comNo, penNo, flag);
        return;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    const int status = g_cPool.ConInfo[seq].comStatus;
    Pub_LogMessage(LOG_PUB, "Pub_ProcessPentrayData", 6,
                   "Pub_ProcessPentrayData(seq=%d, comNo=%d, penSelected=%d, parm1=%d) status=%d", seq, comNo, penNo,
                   flag, status);
    if (status == COMSTATUS_TESTPAGE)
        out::getTestPoint(comNo, 2, TESTPOINTINFO{1, 1, 0, 0, 0, 0, 10, 0, {penNo, flag, 0, 0}});
    else if (status == COMSTATUS_NORMAL)
        out::enterSpecialStatus(seq, 10, flag + penNo * 65536);
}

int Pub_CapPenState(int seq, int penID)
{
    if (!Pub_ValidSeq(seq) || !Pub_ValidPenID(penID))
        return -1;
    return s_capFinalKind[Pub_PenIndex(seq, penID)];
}

int Pub_ProcessStylusData(int seq, int comNo, int frameFlag, int penKind, PENPOINTINFO pt)
{
    if (pt.penID > 254 || pt.penID < 0) {
        Pub_LogMessage(LOG_PUB, "Pub_ProcessStylusData", 3, "   penID:%d, more than %d, penKind:%d", pt.penID, 254,
                       penKind);
        return 0;
    }
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    int sx, sy;
    const auto &special = slate::input::pipelineLinks().stylusSpecialMode;
    if (special && special(seq)) {
        sx = int(double(pt.Xpos) / 32767 * con.ActScreenX) + con.ActScreenStartX;
        sy = int(double(pt.Ypos) / 32767 * con.ActScreenY) + con.ActScreenStartY;
    } else {
        int c[2] = {0, 0};
        Pub_MapToCalibratedSeq(seq, pt.Xpos, pt.Ypos, c);
        sx = int(double(c[0]) / 65535 * con.ActScreenX) + con.ActScreenStartX;
        sy = int(double(c[1]) / 65535 * con.ActScreenY) + con.ActScreenStartY;
    }
    const int idx = Pub_PenIndex(seq, pt.penID);
    const bool up = pt.penType == 3;
    if (up && frameFlag == 0) {
        Pub_LogMessage(LOG_PUB, "Pub_ProcessStylusData", 6, "  Pen left up, penID:%d, framNum:%d", pt.penID, 0);
        s_stylusState[idx] = -1;
    }
    const char *fn = "Pub_ProcessStylusData";
    if (penKind == 1 || penKind == 2) {
        const bool stylus = penKind == 1;
        int code = 0;
        if (!up) {
            const bool first = s_stylusTouch[idx] == 0;
            s_stylusTouch[idx] = 1;
            s_stylusState[idx] = penKind;
            Pub_LogMessage(LOG_PUB, fn, 6, "%s",
                           stylus ? (first ? "  Pentype:STYLUS_PEN_TOUCH_ON" : "  Pentype:STYLUS_PEN_TOUCH_HOVER")
                                  : (first ? "  Pentype:ERASER_TOUCH_ON" : "  Pentype:ERASER_TOUCH_HOVER"));
            code = stylus ? (first ? 33 : 32) : (first ? 40 : 36);
        } else {
            Pub_LogMessage(LOG_PUB, fn, 6, "%s",
                           stylus ? "  Pentype:STYLUS_PEN_TOUCH_OFF" : "  Pentype:ERASER_TOUCH_OFF");
            s_stylusTouch[idx] = 0;
            if (stylus && s_stylusPenID == pt.penID)
                s_stylusPenID = -1;
        }
        if (g_nUseSocketWithAPP != 0)
            out::stylusFrame(pt.penID, sx, sy, code, penKind);
        Pub_LogMessage(LOG_PUB, fn, 7,
                       "Pub_ProcessCursorData(comNo=%d, penID=%d, penType=%d, realX=%d, realY=%d) Normal End!!Stylus "
                       "pen data\n",
                       comNo, pt.penID, pt.penType, sx, sy);
        return 0;
    }
    if (up)
        Pub_LogMessage(LOG_PUB, fn, 6, "  Pentype:bold pen up, penID=%d", pt.penID);
    else
        Pub_LogMessage(LOG_PUB, fn, 6, "  Pentype:bold pen down, penID=%d", pt.penID);
    s_stylusState[idx] = up ? -1 : 3;
    return 3;
}

void Pub_ProcessCapSocketData(int comNo, PENPOINTINFO pt)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || !Pub_ValidPenID(pt.penID))
        return;
    const int idx = Pub_PenIndex(seq, pt.penID);
    const char *fn = "Pub_ProcessCapSocketData";
    const int kind = capKindOf(pt);
    Pub_LogMessage(LOG_PUB, fn, 7,
                   kind == 1   ? "  stylus_pen data ++, penType:%d"
                   : kind == 2 ? "  eraser data ++, penType:%d"
                               : "  bold pen data ++, penType:%d",
                   pt.penType);
    auto decideAndReplay = [&](bool atUp) {
        const int n = s_capKindCount[idx];
        Pub_LogMessage(LOG_PUB, fn, 6, "  PenKindsList[%d] size = %d", pt.penID, n);
        const int fin = n > 0 ? s_capLastKind[idx] : kind;
        s_capFinalKind[idx] = fin;
        Pub_LogMessage(LOG_PUB, fn, 6, "  FinalPenKinds[nSeqNo][%d]=%d", pt.penID, fin);
        s_capKindCount[idx] = 0;
        for (int i = 0; i < n && i < kCapBuffered; ++i) {
            PENPOINTINFO b = s_capBuffer[idx][i];
            b.frameFlag = i == 0 ? 1 : 0;
            if (!stylusAllowed(b, fin == 1,
                               atUp ? "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up when sample data "
                                      "still in buffer"
                                    : "  Only one styluspen(%d) allowed, ID:%d abandon"))
                continue;
            Pub_LogMessage(LOG_PUB, fn, 7, "  Send buffed frame:%d", i);
            Pub_ProcessCursorData(comNo, b);
        }
    };
    if (pt.penType != 3) {
        if (s_capFinalKind[idx] == -1 || s_capFinalKind[idx] == 0) {
            const int n = s_capKindCount[idx];
            if (n < kCapKindsNeeded) {
                s_capBuffer[idx][n] = pt;
                s_capLastKind[idx] = kind;
                s_capKindCount[idx] = n + 1;
                return;
            }
            s_capBuffer[idx][n < kCapBuffered ? n : kCapBuffered - 1] = pt;
            s_capLastKind[idx] = kind;
            s_capKindCount[idx] = n + 1;
            decideAndReplay(false);
            return;
        }
        if (!stylusAllowed(pt, s_capFinalKind[idx] == 1, "  Only one styluspen(%d) allowed, ID:%d abandon"))
            return;
        Pub_ProcessCursorData(comNo, pt);
        return;
    }
    if (s_capKindCount[idx] > 0) {
        Pub_LogMessage(LOG_PUB, fn, 6, "  Pen up when sample data still in buffer, intdex:%d, total Num:%d", pt.penID,
                       s_capKindCount[idx].load());
        decideAndReplay(true);
    }
    if (s_capFinalKind[idx] == 1 && s_stylusPenID != -1 && s_stylusPenID != pt.penID && g_nSupportMultiStylusPen != 1) {
        Pub_LogMessage(LOG_PUB, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up", s_stylusPenID.load(),
                       pt.penID);
        s_capFinalKind[idx] = -1;
        return;
    }
    Pub_ProcessCursorData(comNo, pt);
    s_capFinalKind[idx] = -1;
}

void Pub_ProcessSpecialModeStylusAndEraserData(int comNo, PENPOINTINFO pt)
{
    if (pt.penKind == 1) {
        const int cur = s_stylusPenID;
        if (cur == -1) {
            if (pt.penType != 3)
                s_stylusPenID = pt.penID;
        } else if (cur != pt.penID && g_nSupportMultiStylusPen == 0) {
            Pub_LogMessage(LOG_PUB, "Pub_ProcessSpecialModeStylusAndEraserData", 6,
                           pt.penType == 3 ? "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up"
                                           : "  Only one styluspen(%d) allowed, ID:%d abandon",
                           cur, pt.penID);
            return;
        }
    }
    Pub_ProcessCursorData(comNo, pt);
}

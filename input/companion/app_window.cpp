// Window mode: the messages the companion application sends to the main window and the
// notifications the program posts to the window the application registered.

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "input/companion/companion.h"
#include "input/companion/companion_internal.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/sysinput_links.h"
#include "platform/clock.h"

#include <cstring>

namespace companion = slate::companion;
using slate::bus::LRESULT;
using slate::bus::WindowHandle;

namespace {

constexpr const char *kFn = "WinAPP";

std::atomic<WindowHandle> s_appWindow{0};
std::atomic<int> s_registered{0};
std::atomic<int> s_statusPosted{0}; // UM_WBSTATUSMSG (2, 0) of the registration, once per process
std::atomic<int> s_coordMode{0};
std::atomic<int> s_penMode{0};
std::atomic<int> s_preParm{-1}; // the last pen-tray value
// Whether the registered window was alive at the last check, and when it was checked: the
// check opens a connection, so the sample path reuses the answer for a short while.
std::atomic<int> s_alive{0};
std::atomic<int64_t> s_aliveCheckedAt{-1};
std::atomic<WindowHandle> s_aliveWindow{0};
constexpr int kAliveCacheMs = 500;

// Pen states of the pens reported as UM_WBPENMSG, by multi-touch id: 3 up, 1 down.
AtomicWord s_winPenState[PEN_IDS];

WinMsgReply reply(LRESULT v)
{
    return WinMsgReply{true, v};
}
WinMsgReply noReply()
{
    return WinMsgReply{};
}

bool oemSoftware()
{
    return g_nSupportOEMSoftware == 1;
}

int firstSeq()
{
    return g_cPool.GetFirstValidSeq();
}

bool postNow(uint32_t msg, int64_t wParam, int64_t lParam)
{
    const WindowHandle w = s_appWindow;
    if (w == 0)
        return false;
    return slate::bus::messageBus().postMessage(w, msg, wParam, lParam);
}

bool sendNow(uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs)
{
    const WindowHandle w = s_appWindow;
    if (w == 0)
        return false;
    LRESULT r = 0;
    return slate::bus::messageBus().sendMessageTimeout(w, msg, wParam, lParam, timeoutMs, &r);
}

// A post keeps its place behind a send put off by the sample being handled.
bool postToApp(uint32_t msg, int64_t wParam, int64_t lParam)
{
    if (slate::input::sampleHasDeferred() && s_appWindow != 0 &&
        slate::input::deferUntilSampleEnd(
            {[](const slate::input::DeferredCall &c) { postNow(c.msg, c.a, c.b); }, msg, wParam, lParam, 0}))
        return true;
    return postNow(msg, wParam, lParam);
}

// A send waits for the application's answer (up to timeoutMs): made while a sample is handled, it
// is put off until the sample lock is released. No caller uses the answer.
bool sendToApp(uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs)
{
    if (s_appWindow != 0 &&
        slate::input::deferUntilSampleEnd(
            {[](const slate::input::DeferredCall &c) { sendNow(c.msg, c.a, c.b, c.c); }, msg, wParam, lParam, timeoutMs}))
        return true;
    return sendNow(msg, wParam, lParam, timeoutMs);
}

void setAppWindow(WindowHandle w)
{
    s_appWindow = w;
    s_aliveCheckedAt = -1;
}

// Screen position of the work pen from its last calibrated position.
bool workPenScreenPos(int *x, int *y)
{
    *x = 0;
    *y = 0;
    const int id = g_nWorkPenID;
    if (id <= 0)
        return false;
    for (int i = 0; i < PEN_TABLE; ++i)
        if (g_nMTPenID[i] == id) {
            const int seq = i / PEN_IDS;
            companion::screenOf(seq, g_pPenPos[i].x, g_pPenPos[i].y, x, y);
            return true;
        }
    return false;
}

void emitDoCalibrate(int comNo)
{
    g_pubComClass.EmitDoCalibrate(comNo);
}

// The language numbers of Windows language ids; ids 1 and 1025 + 1024 k (k 0..15) are Arabic.
struct LangRow
{
    int langId;
    int language;
};
constexpr LangRow kLanguages[] = {
    {2052, 1},  {1045, 3},  {1038, 4},  {1054, 5},  {1040, 6},  {1042, 7},  {1049, 8},  {2073, 8},  {1043, 9},
    {2067, 9},  {1031, 10}, {2055, 10}, {1028, 11}, {1034, 12}, {2058, 12}, {3082, 12}, {4106, 12}, {1036, 13},
    {2060, 13}, {3084, 13}, {4108, 13}, {1057, 14}, {1065, 15}, {1, 16},    {1030, 17}, {1061, 18}, {1035, 19},
    {1037, 20}, {1048, 21}, {2072, 21}, {1051, 22}, {1053, 23}, {2077, 23}, {1029, 24},
};

} // namespace

namespace slate::companion {

void screenOf(int seq, int a, int b, int *x, int *y)
{
    *x = 0;
    *y = 0;
    if (!Pub_ValidSeq(seq))
        return;
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    *x = int(double(con.ActScreenX) * a / 65535) + con.ActScreenStartX;
    *y = int(double(con.ActScreenY) * b / 65535) + con.ActScreenStartY;
}

int languageOfLangId(int langId)
{
    for (const LangRow &r : kLanguages)
        if (r.langId == langId)
            return r.language;
    if (langId >= 1025 && (langId - 1025) % 1024 == 0 && (langId - 1025) / 1024 <= 15)
        return 16;
    return 2;
}

LRESULT copyDataReply(const QByteArray &bytes)
{
    const int textLen = int(sizeof(kCopyDataReplyText)) - 1;
    const int n = std::min<int>(int(bytes.size()), textLen);
    if (n == 0)
        return 0;
    uint32_t r = kCopyDataReplySeed;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(bytes[i]) ^ uint8_t(kCopyDataReplyText[i]);
        r = ((r << 5) | (r >> 27)) ^ b;
    }
    return r == 0 ? LRESULT(kCopyDataReplySeed) : LRESULT(r);
}

bool handleWindowMessage(const bus::Message &m, LRESULT *result)
{
    WinMsgReply r;
    if (m.hasCopyData || m.msg == bus::WM_COPYDATA)
        r = WinAPP_ProcessWinMsg_CopyData(m.dwData, m.copyData);
    else if (m.msg == UM_WBCOMMANDMSG)
        r = WinAPP_ProcessWinMsg(int(m.wParam), m.lParam);
    else if (m.msg == WM_BOARD_COMM)
        r = WinAPP_ProcessWinMsg_Boardcom(int(m.wParam), WindowHandle(m.lParam));
    else if (m.msg == WM_BOARD_DUALPENCHK)
        r = WinAPP_ProcessWinMsg_DualPenCheck(m.wParam, m.lParam);
    else
        return false;
    if (result)
        *result = r.replied ? r.value : 0;
    return true;
}

int penMode()
{
    return s_penMode;
}
int otherPenCoordMode()
{
    return s_coordMode;
}
bus::WindowHandle appWindow()
{
    return s_appWindow;
}

void resetWindowState()
{
    setAppWindow(0);
    s_registered = 0;
    s_statusPosted = 0;
    s_coordMode = 0;
    s_penMode = 0;
    s_preParm = -1;
    for (auto &s : s_winPenState)
        s = 3;
    slate::sysinput::links().penNotice = 0;
    slate::sysinput::links().appRunning = 0;
    slate::sysinput::links().appWindowRegistered = 0;
}

} // namespace slate::companion

// ---- Received messages ---------------------------------------------------------------------

WinMsgReply WinAPP_ProcessWinMsg(int command, int64_t value64)
{
    const int value = int(value64);
    Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg", 6, "WinAPP_ProcessWinMsg(%d, %d) g_nUseSocketWithAPP=%d\n", command,
                   value, g_nUseSocketWithAPP);
    if (g_nUseSocketWithAPP != 0)
        return noReply();
    const int seq = firstSeq();
    const bool board = seq >= 0;
    switch (command) {
    case 100:
        // The application passes its window handle; handles stay below 2^31 on the bus.
        setAppWindow(WindowHandle(uint32_t(value)));
        s_registered = 1;
        slate::sysinput::links().appWindowRegistered = 1;
        g_nRoverGesture = 0;
        return reply(board ? 1 : 0);
    case 101:
    case 102:
    case 103:
    case 104:
    case 227:
    case 230:
    case 231:
    case 232:
    case 233:
    case 235:
        return reply(0);
    case 105:
        return reply(g_cPool.m_nTotalNum);
    case 220:
        g_nDoubleClick = value;
        return reply(1);
    case 221:
        g_nRightClick = value;
        return reply(1);
    case 222:
    case 240:
        return reply(1);
    case 223:
        g_nDoubleClick = value;
        g_nRightClick = value;
        return reply(1);
    case 224:
        return reply(board ? g_cPool.ConInfo[seq].boardType : 0);
    case 225:
        return reply(board ? 1 : 0);
    case 226:
        return reply(board ? g_cPool.HotInfo[seq].expressKey : 0);
    case 228:
        g_nLanguage = companion::languageOfLangId(value);
        GetLangInfo();
        slate::input::out::refreshMenu();
        return reply(1);
    case 229: {
        if (!board)
            return reply(-1);
        const CONNECTINFO &con = g_cPool.ConInfo[seq];
        switch (con.boardType) {
        case 11:
            return reply(7);
        case 8:
        case 13:
            return reply(con.nMaxPoints == 2 ? 0 : 8);
        case 10:
        case 12:
            return reply(1);
        default:
            return reply(con.boardType);
        }
    }
    case 234: {
        if (value != 1 && value != 2)
            return noReply();
        // The answer tells whether a board took the new pen mode; only then is it the mode in use.
        const auto &request = companion::companionLinks().requestPenMode;
        if (!request || !request(value)) {
            Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg", 3, "  pen mode %d not sent to a board", value);
            return reply(0);
        }
        s_penMode = value;
        slate::input::out::refreshMenu();
        return reply(1);
    }
    case 241:
    case 242:
    case 243:
        if (g_nMTSupport == 0 || g_nEnableMT != 1)
            return noReply();
        (command == 241 ? g_nMTPenPressure : command == 242 ? g_nMTPenWidth : g_nMTPenHeight) = value;
        return reply(1);
    case 244:
        slate::sysinput::links().penNotice = value;
        return reply(1);
    case 245:
        s_coordMode = value;
        return reply(1);
    case 246:
        g_nEMIRInputSource = value;
        return reply(1);
    case 247:
        g_nRover = value;
        return reply(1);
    case 248:
        g_nRoverGesture = value;
        return reply(1);
    case 249:
        g_nEnableMT = value;
        return reply(1);
    case 250:
        g_nEnableTouch = value;
        return reply(1);
    case 400:
        if (board)
            emitDoCalibrate(g_cPool.ConInfo[seq].comNo);
        return noReply();
    case 460:
        Pub_InitDriverVersion();
        return reply(g_nDriverVersion);
    default:
        return reply(0);
    }
}

WinMsgReply WinAPP_ProcessWinMsg_Boardcom(int code, WindowHandle window)
{
    Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg_Boardcom", 6, "Get WM_BOARD_COMM(%X, %X)", code, unsigned(window));
    const int seq = firstSeq();
    if (code == 0x634)
        return reply(0xA0 + (seq >= 0 ? 1 : 0));
    if (code != 0x631)
        return noReply();
    if (window == 0 || !slate::bus::messageBus().isWindow(window))
        return reply(0);
    setAppWindow(window);
    s_registered = 1;
    slate::sysinput::links().appWindowRegistered = 1;
    if (seq < 0)
        return noReply();
    const int type = g_cPool.ConInfo[seq].boardType;
    if (type == 8 || type > 12)
        return noReply();
    if (s_statusPosted.exchange(1) == 0)
        postToApp(UM_WBSTATUSMSG, 2, 0);
    return reply(2);
}

WinMsgReply WinAPP_ProcessWinMsg_DualPenCheck(int64_t wParam, int64_t lParam)
{
    Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg_DualPenCheck", 6, "Get WM_BOARD_DUALPENCHK(%X, %X)", unsigned(wParam),
                   unsigned(lParam));
    if (g_cPool.m_nTotalNum == 0) {
        postToApp(UM_WBSTATUSMSG, 0, 0);
        return noReply();
    }
    for (int s = 0; s < MAX_POOL_NUM; ++s) {
        if (!g_cPool.IsUsed(s))
            continue;
        const int type = g_cPool.ConInfo[s].boardType;
        if (type == 8 || type > 12) {
            Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg_DualPenCheck", 6, "return nothing");
            break;
        }
        postToApp(UM_WBSTATUSMSG, 2, 0);
    }
    return noReply();
}

WinMsgReply WinAPP_ProcessWinMsg_CopyData(uint64_t dwData, const QByteArray &payload)
{
    Pub_LogMessage(LOG_PUB, "WinAPP_ProcessWinMsg_CopyData", 6, "Get WM_copydata!!!");
    QByteArray bytes;
    if (dwData == COPYDATA_TEXT8) {
        const int n = int(qstrnlen(payload.constData(), uint(payload.size())));
        bytes = payload.left(n);
    } else if (dwData == COPYDATA_TEXT16) {
        // The low byte of each UTF-16 character, at most 64 characters, up to a zero character.
        for (int i = 0; i + 1 < payload.size() && bytes.size() < 64; i += 2) {
            if (payload[i] == 0 && payload[i + 1] == 0)
                break;
            bytes.append(payload[i]);
        }
    }
    return reply(companion::copyDataReply(bytes));
}

// ---- Presence -------------------------------------------------------------------------------

bool IsAppRuning()
{
    if (g_nUseSocketWithAPP != 0)
        return g_nAppRunning.load() == 1;
    bool alive = false;
    const WindowHandle w = s_appWindow;
    if (s_registered == 1 && w != 0) {
        const int64_t now = slate::nowMs();
        const int64_t at = s_aliveCheckedAt;
        if (at >= 0 && s_aliveWindow == w && now - at < kAliveCacheMs) {
            alive = s_alive == 1;
        } else {
            alive = slate::bus::messageBus().isWindow(w);
            s_alive = alive ? 1 : 0;
            s_aliveWindow = w;
            s_aliveCheckedAt = now;
        }
    }
    slate::sysinput::links().appRunning = alive ? 1 : 0;
    if (!alive)
        g_nEMIRInputSource = 2;
    return alive;
}

// ---- Notifications --------------------------------------------------------------------------

void WinApp_ConnectedChanged(int connected)
{
    Pub_LogMessage(LOG_PUB, "WinApp_ConnectedChanged", 6, "WinApp_ConnectedChanged(%d)", connected);
    const bool running = IsAppRuning();
    if (g_nHowToStartApp == 3 && !running) {
        if (connected == 1)
            APP_Start(0, 0, 0);
        return;
    }
    if (!running || g_nUseSocketWithAPP != 0)
        return;
    if (oemSoftware())
        postToApp(UM_WBSTATUSMSG, connected == 1 ? 2 : 1, 0);
    else
        postToApp(UM_WBCOMMANDMSG, 10, connected);
}

namespace {
void postSwitch(int mtPenID, int x, int y)
{
    for (int i = 0; i < 4; ++i)
        postToApp(UM_WBCOMMANDMSG, int64_t(mtPenID) * 65536 + 12, int64_t(x) * 65536 + y);
}
} // namespace

void WinAPP_SwitchToPen(int seq, int mtPenID, int absX, int absY)
{
    if (oemSoftware())
        return;
    int x, y;
    companion::screenOf(seq, absX, absY, &x, &y);
    Pub_LogMessage(LOG_PUB, "WinAPP_SwitchToPen", 6, "WinAPP_SwitchToPen(MTPenID=%d, rel_x=%d, rel_y=%d)", mtPenID, x,
                   y);
    postSwitch(mtPenID, x, y);
}

void WinAPP_SwitchToPen_MT(int seq, int mtPenID, int x, int y)
{
    (void)seq;
    Pub_LogMessage(LOG_PUB, "WinAPP_SwitchToPen_MT", 6, "WinAPP_SwitchToPen_MT(MTPenID=%d, rel_x=%d, rel_y=%d)",
                   mtPenID, x, y);
    if (!IsAppRuning())
        return;
    postSwitch(mtPenID, x, y);
}

void WinAPP_EnterSpecialStatus(int seq, int state, int parm)
{
    const bool running = IsAppRuning();
    Pub_LogMessage(LOG_PUB, "WinAPP_EnterSpecialStatus", 6,
                   "WinAPP_EnterSpecialStatus(seqNo=%d, %d, %d) preParm=%d, penID=%d, APP=%d", seq, state, parm,
                   s_preParm.load(), g_nWorkPenID.load(), running ? 1 : 0);
    int x = 0, y = 0;
    if (state >= 5 && state <= 9) {
        workPenScreenPos(&x, &y);
        Pub_LogMessage(LOG_PUB, "WinAPP_EnterSpecialStatus", 7, "dual mode=%d, rel_x=%d, rel_y=%d", g_nDualMode, x, y);
    }
    // Boards of solutions 13 and 14 switch the application's tool by its command line.
    if (Pub_ValidSeq(seq) && g_cPool.IsUsed(seq)) {
        const int solution = g_cPool.HotInfo[seq].expressKey;
        const int pen = parm / 65536;
        if ((solution == 13 || solution == 14) && pen >= 1 && pen <= 4) {
            static const char *const kTools[4] = {"drawing pen red", "drawing pen black", "drawing pen blue",
                                                  "drawing eraser"};
            companion::runAppVerb(kTools[pen - 1]);
            return;
        }
    }
    Pub_LogMessage(LOG_PUB, "WinAPP_EnterSpecialStatus", 6, "WinAPP_EnterSpecialStatus(SendMsg %d)", state);
    const int64_t pos = int64_t(x) * 65536 + y;
    switch (state) {
    case 5:
        if (running)
            postToApp(UM_WBCOMMANDMSG, 22, pos);
        break;
    case 6:
        sendToApp(UM_WBCOMMANDMSG, 20, pos, 200);
        g_nAppState = 6;
        break;
    case 7:
        sendToApp(UM_WBCOMMANDMSG, 21, pos, 200);
        g_nAppState = 3;
        break;
    case 8:
        sendToApp(UM_WBCOMMANDMSG, 40, pos, 200);
        g_nAppState = 8;
        break;
    case 9:
        sendToApp(UM_WBCOMMANDMSG, 41, pos, 200);
        g_nAppState = 3;
        break;
    case 10: {
        if (s_preParm.exchange(parm) == parm)
            break;
        int pen = parm / 65536;
        if (Pub_ValidSeq(seq)) {
            const CONNECTINFO &con = g_cPool.ConInfo[seq];
            if (!Pub_IsMainScreenStart(con.ActScreenStartX, con.ActScreenStartY))
                pen += 5;
        }
        if (g_nHowToStartApp == 1 && !running)
            APP_Start(pen, 0, 0);
        else
            postToApp(UM_WBCOMMANDMSG, 30, pen);
        break;
    }
    case 14:
    case 15:
        workPenScreenPos(&x, &y);
        postToApp(UM_WBCOMMANDMSG, state == 14 ? 23 : 24, int64_t(x) * 65536 + y);
        break;
    case 16:
    case 17:
        postToApp(UM_WBCOMMANDMSG, 71, state == 16 ? 2 : 1);
        break;
    default:
        break;
    }
}

void WinAPP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int absX, int absY, int parm1)
{
    const int seq = g_cPool.GetSeq(comNo);
    const int idx = (seq >= 0 && Pub_ValidPenID(penID)) ? Pub_PenIndex(seq, penID) : -1;
    const int mtid = idx >= 0 ? int(g_nMTPenID[idx]) : 0;
    Pub_LogMessage(LOG_PUB, "WinAPP_SendPenSignal", 7,
                   "WinAPP_SendPenSignal(comNo=%d, penID=%d, MTPenID=%d, penType=%d, penWidth=%d, penHeight=%d, x=%d, "
                   "y=%d, parm1=%d)g_nManufacture=%d, g_nSupportOEMSoftware=%d",
                   comNo, penID, mtid, penType, penWidth, penHeight, absX, absY, parm1, g_nManufacture,
                   g_nSupportOEMSoftware);
    if (seq < 0)
        return;
    int sx, sy;
    companion::screenOf(seq, absX, absY, &sx, &sy);
    const char *fn = "WinAPP_SendPenSignal";
    if (penType == 17) {
        Pub_LogMessage(LOG_PUB, fn, 6, "   复合白板，电磁笔落笔位置PenID=%d(%d, %d)", penID, sx, sy);
        postToApp(UM_WBCOMMANDMSG, 72, int64_t(sx) * 65536 + sy);
        return;
    }
    const int64_t lBrush = sy + int64_t(parm1) * 65536;
    if (penType == 11) {
        if (g_nAppState != 11) {
            bool anyDown = false;
            for (int p = 0; p < PEN_IDS; ++p)
                anyDown = anyDown || g_nPenDownFlag[Pub_PenIndex(seq, p)] == 1;
            if (anyDown) {
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 22);
                slate::input::out::pause(10);
            }
            WinAPP_SwitchToPen_MT(seq, 100, sx, sy);
            g_nAppState = 11;
            Pub_LogMessage(LOG_PUB, fn, 6, "   排笔初次落下(%d: %d, %d)", penID, sx, sy);
            postToApp(UM_WBPENMSG, 301 * 65536 + sx, lBrush);
        } else {
            Pub_LogMessage(LOG_PUB, fn, 7, "   排笔落下移动(%d: %d, %d)", penID, sx, sy);
            postToApp(UM_WBPENMSG, 302 * 65536 + sx, lBrush);
        }
        return;
    }
    if (penType == 13) {
        g_nAppState = 3;
        Pub_LogMessage(LOG_PUB, fn, 6, "   排笔抬起(%d: %d, %d)", penID, sx, sy);
        postToApp(UM_WBPENMSG, 300 * 65536 + sx, lBrush);
        return;
    }
    int x = absX, y = absY;
    if (s_coordMode == 1) {
        x = sx;
        y = sy;
    } else if (mtid != 1 && mtid != 2) {
        return;
    }
    if (mtid <= 0 || mtid >= PEN_IDS)
        return;
    AtomicWord &st = s_winPenState[mtid];
    int k;
    if (penType == 3) {
        if (st != 1)
            return;
        st = 3;
        k = 0;
        Pub_LogMessage(LOG_PUB, fn, 6, "   非主控笔(%d)抬笔(%d, %d)", mtid, x, y);
    } else if (st != 1) {
        st = 1;
        k = 1;
        Pub_LogMessage(LOG_PUB, fn, 6, "   非主控笔(%d)初次落下(%d, %d)", mtid, x, y);
    } else {
        k = 2;
        Pub_LogMessage(LOG_PUB, fn, 7, "   非主控笔(%d)落下移动(%d, %d)", mtid, x, y);
    }
    postToApp(UM_WBPENMSG, (int64_t(3) * mtid + k) * 65536 + x, y);
}

namespace {

// The verbs of solutions 13, 14 and 18 (with "COMMON/manufacture" 23), by key.
const char *const kVerbs13[] = {"application new",
                                "document addpage",
                                "document next",
                                "document previous",
                                "drawing tool select",
                                "drawing pen black",
                                "drawing eraser",
                                "document undo",
                                "drawing tool text",
                                "drawing tool handwritingrecognition",
                                "drawing tool shaperecognition",
                                "application showkeyboard",
                                "application importtomediabank",
                                "application saveas"};
const char *const kVerbs14[] = {"document addpage",
                                "document next",
                                "document previous",
                                "drawing tool select",
                                "drawing pen black",
                                "drawing eraser",
                                "document undo",
                                "drawing tool handwritingrecognition",
                                "drawing tool shaperecognition",
                                "application showkeyboard",
                                "application saveas"};
const char *const kVerbs18[] = {"application minimise", "document addpage",    "application saveas", "document undo",
                                "document redo",        "drawing tool select", "drawing pen black",  "drawing pen red",
                                "drawing pen blue",     "drawing eraser"};

template <size_t N>
const char *verbOf(const char *const (&table)[N], int key)
{
    return key >= 0 && key < int(N) ? table[key] : nullptr;
}

// The key-message offsets of keys 1 to 11 of solutions 9 and 17.
constexpr int kKeyMsgOffsets[11] = {0, 1, 2, 3, 5, 6, 8, 9, 10, 12, 14};

} // namespace

namespace slate::companion {
const char *applicationVerb(int solution, int key)
{
    switch (solution) {
    case 13:
        return verbOf(kVerbs13, key);
    case 14:
        return verbOf(kVerbs14, key);
    case 18:
        return verbOf(kVerbs18, key);
    default:
        return nullptr;
    }
}
} // namespace slate::companion

void WinAPP_SendButtonToApp(int comNo, int penID, int penType, int solution, int keyNo, int posFlag, int x, int y)
{
    Pub_LogMessage(LOG_PUB, "WinAPP_SendButtonToApp", 6,
                   "WinAPP_SendButtonToApp(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d, pixX=%d, "
                   "pixY=%d) g_nHowToStartApp=%d, g_nManufacture=%d, g_nSupportOEMSoftware=%d",
                   penID, penType, solution, keyNo, posFlag, x, y, g_nHowToStartApp, g_nManufacture,
                   g_nSupportOEMSoftware);
    const bool down = penType == 1;
    if (oemSoftware() && penType == 3)
        return;
    if (solution == 6 && g_nManufacture == 25) {
        QuarnelSimulateKeyPress(keyNo);
        return;
    }
    if (solution == 6 && g_nManufacture == 26) {
        MorbekSimulateKeyPress(keyNo);
        return;
    }
    if (solution == 9 || solution == 17) {
        if (!down)
            return;
        if (keyNo == 0) {
            emitDoCalibrate(comNo);
        } else if (keyNo == 12) {
            const QString path = QString::fromUtf8(g_acHotkeyCustomedAppFullPath);
            if (path.size() >= 3) {
                Pub_LogMessage(LOG_PUB, "WinAPP_SendButtonToApp", 6, "open [%s]", g_acHotkeyCustomedAppFullPath);
                companion::startProgram(path, {});
            }
        } else if (keyNo >= 1 && keyNo <= 11 && IsAppRuning()) {
            const int c = kKeyMsgOffsets[keyNo - 1];
            postToApp(UM_WBKEYDOWNMSG, c + 1526, 0);
            postToApp(UM_WBKEYUPMSG, c + 1527, 0);
        }
        return;
    }
    if ((solution == 13 || solution == 14 || solution == 18) && g_nManufacture == 23) {
        if (!down)
            return;
        if ((solution == 13 && keyNo == 14) || (solution == 14 && keyNo == 11)) {
            emitDoCalibrate(comNo);
            return;
        }
        if (const char *verb = companion::applicationVerb(solution, keyNo))
            companion::runAppVerb(verb);
        return;
    }
    if (solution == 18 && g_nManufacture == 22) {
        ValdorSimulateKeyPress(keyNo);
        return;
    }
    if (solution == 19 && keyNo >= 15 && keyNo <= 19) {
        OverseaSimulateKeyPress(keyNo);
        return;
    }
    const bool running = IsAppRuning();
    if (!down && !running)
        return;
    if (g_nHowToStartApp == 1 && !running) {
        APP_Start(0, solution, keyNo);
        return;
    }
    const int k = posFlag == 1 ? keyNo + 50 : keyNo;
    const int64_t w = int64_t(solution) * 2 + (down ? 0 : 1);
    const int64_t l = y + (int64_t(k) + int64_t(penID) * 1000) * 10000;
    Pub_LogMessage(LOG_PUB, "WinAPP_SendButtonToApp", 6, "SendButtonMsg To APP(%8lld, %8lld)", (long long)w,
                   (long long)l);
    postToApp(UM_WBBUTTONMSG, w, l);
}

// ---- The other driver family's application ------------------------------------------------

namespace {
MERVOPENSTATE s_mervo{};
std::mutex s_mervoLock;
AtomicWord s_mervoDown[PEN_TABLE];
} // namespace

namespace slate::companion {
MERVOPENSTATE mervoRecord()
{
    std::lock_guard<std::mutex> l(s_mervoLock);
    return s_mervo;
}
void setMervoRecord(const MERVOPENSTATE &r)
{
    std::lock_guard<std::mutex> l(s_mervoLock);
    s_mervo = r;
}
bool mervoRecordPresent()
{
    return mervoRecord().present == 1 && s_registered == 1 && s_appWindow != 0;
}
void resetMervoState()
{
    setMervoRecord(MERVOPENSTATE{});
    for (auto &d : s_mervoDown)
        d = 0;
}
} // namespace slate::companion

void Mervo_SendMsgToApp(uint32_t message, int wParam, int lParam, int extra)
{
    if (!companion::mervoRecordPresent())
        return;
    if (message == WM_MERVO_MAINPEN) {
        Pub_LogMessage(LOG_PUB, "Mervo_SendMsgToApp", 6, "    通知高层主控笔切换(%d -> %d)", wParam, lParam);
        sendToApp(message, wParam, lParam, slate::bus::kDefaultSendTimeoutMs);
        return;
    }
    const int pen = (wParam & 0xFFFF) == 1 ? 1 : 2;
    Pub_LogMessage(LOG_PUB, "Mervo_SendMsgToApp", 7, "    pen %d %s", pen, (wParam >> 16) == 2 ? "down" : "up");
    sendToApp(message, wParam, lParam + int64_t(extra) * 65536, slate::bus::kDefaultSendTimeoutMs);
    slate::input::out::pause(10);
}

void Mervo_PostMsgToApp(int pen, uint32_t message, int code, int x, int y)
{
    Pub_LogMessage(LOG_PUB, "Mervo_PostMsgToApp", 7, "非主控笔，Mervo_PostMessage(nPen=%d, MainID=%d) (%02X, %d, %d)",
                   pen, int(companion::mervoRecord().mainPen), code, x, y);
    postToApp(message, code, x + int64_t(y) * 65536);
}

void Mervo_SetPenNoSignal(int seq, int penID, int noSignal, int penType, int absX, int absY)
{
    const MERVOPENSTATE rec = companion::mervoRecord();
    Pub_LogMessage(LOG_PUB, "Mervo_SetPenNoSignal", 7,
                   "Mervo_SetPenNoSignal(penID=%d, NoSignal=%d, penType=%d, AbsX=%d, AbsY=%d)nOldPendId=%d, "
                   "g_nWorkPenID=%d",
                   penID, noSignal, penType, absX, absY, int(rec.mainPen), g_nWorkPenID.load());
    {
        std::lock_guard<std::mutex> l(s_mervoLock);
        (penID == 1 ? s_mervo.noSignal1 : s_mervo.noSignal2) = uint8_t(noSignal);
    }
    if ((absX == 0 && absY == 0) || !Pub_ValidSeq(seq) || !Pub_ValidPenID(penID))
        return;
    const int idx = Pub_PenIndex(seq, penID);
    const int mtid = g_nMTPenID[idx];
    if (mtid == rec.mainPen)
        return; // the main pen is pointer input on the dispatcher's path
    int code;
    if (penType == 3) {
        code = s_mervoDown[idx] == 1 ? 243 : 0;
        s_mervoDown[idx] = 0;
    } else {
        code = s_mervoDown[idx] == 1 ? 242 : 241;
        s_mervoDown[idx] = 1;
    }
    Mervo_PostMsgToApp(mtid, WM_MERVO_PENNOTICE, code, absX, absY);
}

// The APP_ functions: the pipeline's single entry for notifications to the companion
// application. In socket mode ("COMMON/usesocket" not 0) they queue frames for the TCP client;
// otherwise they post window messages. Also connects this module into the pipeline, system input
// and the pool.

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "input/companion/companion_internal.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/sysinput_links.h"
#include "platform/clock.h"

namespace companion = slate::companion;

namespace {

// Indexed by Pub_PenIndex and kept apart from g_nPenState, which the multi-touch road uses. The up
// value written here is 3.
AtomicWord s_sockPenState[PEN_TABLE]; // socket pen frames: 1 down, else up
// It starts at -1 so that the first real value differs from it and is sent.
AtomicWord s_sockPreParm{-1};         // the last pen-tray value sent in socket mode

bool socketMode()
{
    return g_nUseSocketWithAPP != 0;
}
bool clientConnected()
{
    return g_nAppRunning.load() == 1;
}

// Sends one whole frame. The caller lists every byte, and the second one must equal the frame's
// total length, markers included: F3 04 22 F4 is 4 bytes. The buffer is not bounds-checked, so a
// frame may have at most 32 bytes; the longest here has 15. Values are cut to their low 8 bits.
void queue(std::initializer_list<int> bytes)
{
    unsigned char f[32];
    int n = 0;
    for (int b : bytes)
        f[n++] = static_cast<unsigned char>(b & 0xFF);
    PutToSendBuffer(f, n);
}

// With lo, splits a value into the two bytes of a 16-bit field, high byte first in the frames:
// 1000 gives 3 and 232. Bits above the 16th are lost.
int hi(int v)
{
    return (v >> 8) & 0xFF;
}
int lo(int v)
{
    return v & 0xFF;
}

} // namespace

// Window mode hands everything on. In socket mode a known state becomes at most one frame, and
// g_nAppState remembers the tool announced last so that repeats can be dropped.
void APP_EnterSpecialStatus(int seq, int state, int parm)
{
    if (!socketMode()) {
        WinAPP_EnterSpecialStatus(seq, state, parm);
        return;
    }
    if (!clientConnected()) {
        // The pen sits above the low 16 bits of parm: 131072 is pen 2, and anything from 0 to
        // 65535 is pen 0, which starts nothing. This road leaves s_sockPreParm alone, so the same
        // value is still sent once a client is connected.
        const int pen = parm / 65536;
        if (state == 10 && g_nHowToStartApp == 1 && pen != 0)
            APP_Start(pen, 0, 0);
        return;
    }
    Pub_LogMessage(LOG_PUB, "APP_EnterSpecialStatus", 6, "APP_EnterSpecialStatus(%d, %d) preParm=%d", state, parm,
                   s_sockPreParm.load());
    // The tool the state announces, and whether announcing it again is skipped.
    auto announce = [](int appState) {
        if (g_nAppState == appState)
            return false;
        g_nAppState = appState;
        return true;
    };
    switch (state) {
    case 5:
        queue({0xF3, 0x04, 0x22, 0xF4});
        break;
    case 6:
        // Unlike the states that go through announce, this one is sent again even when it is
        // already current.
        g_nAppState = 6;
        queue({0xF3, 0x05, 0x21, 1, 0xF4});
        break;
    case 7:
        // States 7 and 9 both return to tool 3, so whichever comes first sends its frame and the
        // other then sends nothing until another tool has been announced.
        if (announce(3))
            queue({0xF3, 0x05, 0x21, 0, 0xF4});
        break;
    case 8:
    case 14:
    case 15:
        if (announce(state))
            queue({0xF3, 0x05, 0x20, 1, 0xF4});
        break;
    case 9:
        if (announce(3))
            queue({0xF3, 0x05, 0x20, 0, 0xF4});
        break;
    case 10:
        // The exchange stores and compares in one step, so two threads bringing the same new value
        // queue one frame between them. The whole parm is compared although only its upper part is
        // sent.
        if (s_sockPreParm.exchange(parm) != parm)
            queue({0xF3, 0x05, 0x11, parm / 65536, 0xF4});
        break;
    default:
        // An unknown state leaves before the pause, whereas a skipped repeat of a known one still
        // reaches it.
        return;
    }
    // The application's moment to take the tool switch is a pause of the ordered output, never a
    // sleep of the thread (which may hold the sample lock).
    slate::input::out::pause(20);
}

void APP_SendButtonToApp(int comNo, int penID, int penType, int solution, int keyNo, int posFlag, int x, int y)
{
    // Manufacture 26 takes the window road for buttons even in socket mode.
    if (!socketMode() || g_nManufacture == 26) {
        WinAPP_SendButtonToApp(comNo, penID, penType, solution, keyNo, posFlag, x, y);
        return;
    }
    if (penType != 1 || !clientConnected())
        return;
    Pub_LogMessage(LOG_PUB, "APP_SendButtonToApp", 6,
                   "APP_SendButtonToApp(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d)", penID, penType,
                   solution, keyNo, posFlag);
    // The position is folded into the key number: key 7 goes out as 7, 57 or 107 for posFlag 0, 1
    // or 2.
    const int key = posFlag == 1 ? keyNo + 50 : posFlag == 2 ? keyNo + 100 : keyNo;
    queue({0xF3, 0x0B, 0x10, key, solution, 0, hi(x), lo(x), hi(y), lo(y), 0xF4});
}

// Picks one road for a pen event, and the order of the tests matters: type 17 first, then
// multi-touch output, then window messages, and last the socket frames. A multi-touch event never
// falls through to the later roads.
void APP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int penKind, int frameFlag,
                       int absX, int absY, int parm1, int parm2, int reserved10, int reserved11)
{
    (void)penKind;
    (void)frameFlag;
    (void)parm2;
    (void)reserved10;
    (void)reserved11;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    // -1 marks a pen without a table place. Each use of the pen tables below tests for it first;
    // types 11 and 13 need no place and work without one.
    const int idx = Pub_ValidPenID(penID) ? Pub_PenIndex(seq, penID) : -1;
    // The screen position, worked out only on the roads that send it.
    int sx = 0, sy = 0;
    const auto toScreen = [&] { companion::screenOf(seq, absX, absY, &sx, &sy); };
    if (Pub_LogWanted(LOG_PUB, 7)) {
        toScreen();
        Pub_LogWrite(LOG_PUB, "APP_SendPenSignal", 7,
                     "APP_SendPenSignal(penID=%d, MTPenID=%d, penType=%d)g_nEnableMT=%d, g_nIsMTOK=%d, g_nMTSupport=%d, "
                     "realX=%d, realY=%d, penWidth=%d, penHeight=%d",
                     penID, idx >= 0 ? g_nMTPenID[idx].load() : 0, penType, g_nEnableMT, g_nIsMTOK.load(),
                     g_nMTSupport, sx, sy, penWidth, penHeight);
    }
    if (penType == 17) {
        if (!socketMode())
            WinAPP_SendPenSignal(comNo, penID, penType, penWidth, penHeight, absX, absY, parm1);
        return;
    }
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    // A connected socket client takes precedence over multi-touch output, which also needs the
    // board's screen area to begin on the main screen.
    const bool mtOutput = g_nIsMTOK == 1 && g_nMTSupport != 0 && g_nEnableMT == 1 &&
                          !(g_nUseSocketWithAPP == 1 && clientConnected()) &&
                          Pub_IsMainScreenStart(con.ActScreenStartX, con.ActScreenStartY);
    if (mtOutput) {
        if (penType == 1 && idx >= 0) {
            toScreen();
            MT_MouseDown(seq, penID, sx, sy);
            g_nPenState[idx] = 1;
        } else if (penType == 3 && idx >= 0) {
            // An up counts only after a down, so a repeated or stray up is swallowed.
            if (g_nPenState[idx] == 1) {
                MT_MouseUp(seq, penID);
                g_nPenState[idx] = 3;
            }
        } else if (IsAppRuning()) {
            // Reached by other pen types, and by downs and ups of pens without a table place.
            WinAPP_SendPenSignal(comNo, penID, penType, penWidth, penHeight, absX, absY, parm1);
        }
        return;
    }
    if (!IsAppRuning())
        return;
    if (!socketMode()) {
        WinAPP_SendPenSignal(comNo, penID, penType, penWidth, penHeight, absX, absY, parm1);
        return;
    }
    toScreen();
    if (penType == 11) {
        // The stroke step is 0 for the first event, 2 for the following ones and 1 for the end, so
        // types 11, 11, 13 send 0, 2, 1. As g_nAppState is shared with APP_EnterSpecialStatus, a
        // tool announced in between makes the next event a first one again.
        const int s = g_nAppState == 11 ? 2 : 0;
        g_nAppState = 11;
        queue({0xF3, 0x0B, 0x30, s, hi(sx), lo(sx), hi(sy), lo(sy), hi(parm1), lo(parm1), 0xF4});
        return;
    }
    if (penType == 13) {
        // Without a running type 11 sequence there is nothing to end.
        if (g_nAppState != 11)
            return;
        g_nAppState = 3;
        queue({0xF3, 0x0B, 0x30, 1, hi(sx), lo(sx), hi(sy), lo(sy), hi(parm1), lo(parm1), 0xF4});
        return;
    }
    if (idx < 0 || (penType != 1 && penType != 3))
        return;
    int s;
    if (penType == 1) {
        // The same steps as above, but kept per pen, so several pens can be down at once without
        // disturbing each other.
        s = s_sockPenState[idx] == 1 ? 2 : 0;
        s_sockPenState[idx] = 1;
    } else {
        if (s_sockPenState[idx] != 1)
            return;
        s_sockPenState[idx] = 3;
        s = 1;
    }
    // One nonzero dimension is enough for the longer frame. Both forms carry 0x41, and the length
    // byte, 14 or 10, tells them apart.
    if (penWidth != 0 || penHeight != 0) {
        Pub_LogMessage(LOG_PUB, "APP_SendPenSignal", 7, "  With pen with and height, realX:%d, realY:%d", sx, sy);
        queue({0xF3, 0x0E, 0x41, penID, s, hi(sx), lo(sx), hi(sy), lo(sy), hi(penWidth), lo(penWidth), hi(penHeight),
               lo(penHeight), 0xF4});
    } else {
        Pub_LogMessage(LOG_PUB, "APP_SendPenSignal", 7, "  No pen width or height, realX:%d, realY:%d", sx, sy);
        queue({0xF3, 0x0A, 0x41, penID, s, hi(sx), lo(sx), hi(sy), lo(sy), 0xF4});
    }
}

void APP_SwitchToPen(int seq, int absX, int absY)
{
    // Each mode has its own test for a reachable application: IsAppRuning for windows, the
    // connected client for the socket.
    if (!socketMode()) {
        if (!IsAppRuning())
            return; // the source filter is back to both boards
    } else if (!clientConnected()) {
        return;
    }
    // Read once, so the id that is tested is also the id that is sent.
    const int id = g_nWorkPenID;
    if (id <= 0)
        return;
    if (socketMode()) {
        Pub_LogMessage(LOG_PUB, "APP_SwitchToPen", 6, "APP_SwitchToPen(penID=%d, AbsX=%d, AbsY=%d)", id, absX, absY);
        queue({0xF3, 0x05, 0x40, id, 0xF4});
    } else {
        WinAPP_SwitchToPen(seq, id, absX, absY);
    }
}

// Turns a stylus record into a 15-byte frame. The record must hold at least 12 bytes, as r[11] is
// read for code 0. Returns -1 for a null record, -2 without socket mode or a client, and 0 once
// the frame is handed to the queue.
int ProcessStylusPenAndEraser(const unsigned char *r)
{
    Pub_LogMessage(LOG_PUB, "ProcessStylusPenAndEraser", 7,
                   "  Process stlus pen and eraser, useSocketWithAPP:%d, IsAppRuning:%d", g_nUseSocketWithAPP,
                   g_nAppRunning.load());
    if (!r)
        return -1;
    if (!socketMode() || !clientConnected())
        return -2;
    const int code = r[1];
    // The record has the low byte first and the frame the high byte first: E8 03 is read as 1000
    // and leaves as 03 E8.
    const int x = r[2] | (r[3] << 8), y = r[4] | (r[5] << 8);
    const int w = r[6] | (r[7] << 8), h = r[8] | (r[9] << 8);
    int kind, s;
    // The code gives both kind and step, with 0 for the first, 2 for the following and 1 for the
    // end. Code 0 says nothing about the kind, so the record's last byte supplies it. An unknown
    // code is still sent, with 255 in both fields.
    switch (code) {
    case 33:
        kind = 1, s = 0;
        break;
    case 32:
        kind = 1, s = 2;
        break;
    case 40:
        kind = 2, s = 0;
        break;
    case 36:
        kind = 2, s = 2;
        break;
    case 0:
        kind = r[11], s = 1;
        break;
    default:
        kind = 0xFF, s = 0xFF;
        break;
    }
    queue({0xF3, 0x0F, 0x42, kind, r[10], s, hi(x), lo(x), hi(y), lo(y), hi(w), lo(w), hi(h), lo(h), 0xF4});
    return 0;
}

namespace slate::companion {

namespace {
CompanionLinks s_links;

// The stylus record: 6, code, x, y, width, height (low byte first), pen id, kind.
void stylusFrame(int penID, int x, int y, int code, int kind)
{
    const unsigned char r[12] = {6,
                                 static_cast<unsigned char>(code),
                                 static_cast<unsigned char>(x),
                                 static_cast<unsigned char>(x >> 8),
                                 static_cast<unsigned char>(y),
                                 static_cast<unsigned char>(y >> 8),
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<unsigned char>(penID),
                                 static_cast<unsigned char>(kind)};
    // The result is dropped: without a connected socket client the event is simply lost.
    ProcessStylusPenAndEraser(r);
}
} // namespace

CompanionLinks &companionLinks()
{
    return s_links;
}

void fillPipelineLinks(input::PipelineLinks &l)
{
    l.appRunning = [] { return IsAppRuning(); };
    l.sendPenSignal = APP_SendPenSignal;
    l.enterSpecialStatus = APP_EnterSpecialStatus;
    l.switchToPen = APP_SwitchToPen;
    l.startApp = APP_Start;
    l.sendButtonToApp = APP_SendButtonToApp;
    l.stylusFrame = stylusFrame;
    l.mervoRecordExists = [] { return mervoRecordPresent(); };
    l.mervoMainPen = [] { return int(mervoRecord().mainPen); };
    l.mervoSetMainPen = [](int pen) {
        // The record is copied, changed in one field and written back whole, so the other fields
        // keep the values they had when it was read. The pen is cut to 16 bits.
        MERVOPENSTATE r = mervoRecord();
        r.mainPen = uint16_t(pen);
        setMervoRecord(r);
    };
    l.mervoSendMsg = [](unsigned msg, int w, int lp) { Mervo_SendMsgToApp(msg, w, lp, 0); };
    l.mervoSetPenNoSignal = Mervo_SetPenNoSignal;
}

void installCompanionLinks()
{
    fillPipelineLinks(input::pipelineLinks());
    PoolHooks &h = poolHooks();
    h.connectedChanged = WinApp_ConnectedChanged;
    h.startSocketThread = StartSocketThread;
    h.endSocketThread = EndSocketThread;
    auto &calls = sysinput::companionCalls();
    calls.postPenNotice = [](unsigned wParam, int lParam) {
        // The window is looked up for each notice rather than kept, and a notice without a window
        // is dropped.
        const bus::WindowHandle w = appWindow();
        if (w != 0)
            bus::messageBus().postMessage(w, UM_WBPENMSG, wParam, lParam);
    };
    calls.switchToPenMT = WinAPP_SwitchToPen_MT;
    calls.startCompanionApp = [] { APP_Start(0, 0, 0); };
    calls.emitDoCalibrate = [](int comNo) { g_pubComClass.EmitDoCalibrate(comNo); };
}

void resetCompanionState()
{
    resetWindowState();
    resetMervoState();
    resetServerState();
    resetAppProcess();
    // With every pen up, the next down begins with step 0 instead of continuing an old stroke.
    for (auto &s : s_sockPenState)
        s = 3;
    // Lets the next pen-tray value through even if it equals the last one sent before the reset.
    s_sockPreParm = -1;
    g_nAppRunning = 0;
}

} // namespace slate::companion

// Mouse operations of the work pen and the multi-touch contact tables.

#include "input/sysinput/sysinput.h"

#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "input/sysinput/sysinput_links.h"
#include "input/sysinput/system_input.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdint>
#include <mutex>

using slate::input::Out;
using slate::input::post;
using namespace slate::sysinput;

std::atomic<int> g_nLeftDown{0};
std::atomic<int> g_nMTWorkPenID{0};

namespace {

constexpr int kQueuePlaces = 20;
constexpr int kQueueHoldMs = 80;
constexpr int kQueueReplayPauseMs = 70;

// The last screen position given to the mouse.
std::atomic<int> g_nLastMouseX{0};
std::atomic<int> g_nLastMouseY{0};

// Multi-touch contacts by multi-touch id. Pen releases run beside the sample path, so these
// tables change only under their own lock; it is re-entrant because a replay goes through
// MT_MouseDown again.
struct ContactTables
{
    std::recursive_mutex lock;
    int down[256] = {};
    int queueX[256][kQueuePlaces] = {};
    int queueY[256][kQueuePlaces] = {};
    int queueNum[256] = {};
    int queuePending[256] = {};
    int64_t lastLiftTime = 0;
    int lastLiftId = 0;
};

ContactTables &contacts()
{
    static ContactTables *t = new ContactTables;
    return *t;
}

bool libraryLoaded()
{
    return g_nIsMTOK.load() == 1 && slate::input::virtualDriver() != nullptr;
}

bool mtOn()
{
    return g_nMTSupport == 1 && g_nEnableMT == 1;
}

// Multi-touch output serves the boards on the main screen.
bool mtOnMainScreen(const SlotView &s)
{
    return mtOn() && Pub_IsMainScreenStart(s.actScreenStartX, s.actScreenStartY);
}

// The work pen's mouse actions are also posted to the companion application when it asked for
// them, it runs and multi-touch output is not in use.
bool penNoticeWanted()
{
    return links().penNotice.load() == 1 && links().appRunning.load() != 0 && !mtOn();
}

// Screen position of a calibrated position on the slot's active screen; with flag other than 1
// the last position is used again.
void screenPosition(int flag, const SlotView &s, int a, int b, int *x, int *y)
{
    if (flag == 1) {
        *x = int(s.actScreenX * (a / 65535.0)) + s.actScreenStartX;
        *y = int(s.actScreenY * (b / 65535.0)) + s.actScreenStartY;
        g_nLastMouseX.store(*x);
        g_nLastMouseY.store(*y);
        return;
    }
    *x = g_nLastMouseX.load();
    *y = g_nLastMouseY.load();
}

unsigned noticeParam(int id, int code, int x)
{
    return unsigned(3 * id + code) * 65536u + unsigned(x);
}

int workPenOfSlot(const SlotView &s)
{
    return penIdOfMTId(s.seq, links().workPenId->load());
}

// The work pen's multi-touch id with its slot and screen position; 0 (nothing to do) without a
// work pen or when the comNo is in no slot.
int workPenTarget(int flag, int comNo, int a, int b, SlotView *s, int *x, int *y)
{
    const int id = links().workPenId->load();
    if (id == 0 || !slotOfComNo(comNo, s))
        return 0;
    screenPosition(flag, *s, a, b, x, y);
    return id;
}

} // namespace

void SimulateMouseDown(int flag, int comNo, int a, int b)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseDown", 7, "SimulateMouseDown(flag=%d, comNo=%d, a=%d, b=%d)", flag, comNo, a,
                   b);
    SlotView s;
    int x, y;
    const int id = workPenTarget(flag, comNo, a, b, &s, &x, &y);
    if (id == 0)
        return;
    setWorkPenState(1);
    const int wasDown = g_nLeftDown.load();
    if (penNoticeWanted() && !wasDown) {
        Pub_LogMessage(LOG_PUB, "SimulateMouseDown", 7, "主控笔首次落下(ID=%d, x=%d, y=%d)", id, x, y);
        postPenNotice(noticeParam(id, 1, x), y);
    }
    if (libraryLoaded()) {
        if (mtOnMainScreen(s)) {
            MT_MouseDown(s.seq, workPenOfSlot(s), x, y);
        } else {
            post(Out::MoveTo, x, y);
            if (!wasDown)
                post(Out::LeftDown, 1);
        }
    } else {
        post(Out::CursorPos, x, y);
        post(Out::Mouse, int(MOUSEEVENTF_LEFTDOWN));
    }
    g_nLeftDown.store(1);
}

void SimulateMouseMove(int comNo, int a, int b)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseMove", 8, "SimulateMouseMove(comNo=%d, a=%d, b=%d)", comNo, a, b);
    SlotView s;
    int x, y;
    const int id = workPenTarget(1, comNo, a, b, &s, &x, &y);
    if (id == 0)
        return;
    const bool down = g_nLeftDown.load() != 0;
    if (down && penNoticeWanted()) {
        Pub_LogMessage(LOG_PUB, "SimulateMouseMove", 8, "主控笔落下移动(ID=%d, x=%d, y=%d)", id, x, y);
        postPenNotice(noticeParam(id, 2, x), y);
    }
    if (!libraryLoaded()) {
        post(Out::CursorMove, x, y);
    } else if (mtOnMainScreen(s)) {
        if (down)
            MT_MouseDown(s.seq, workPenOfSlot(s), x, y);
        else if (penCountOnBoard(s.seq) <= 1)
            post(Out::CursorPos, x, y);
    } else if (down) {
        post(Out::MoveTo, x, y);
    } else {
        post(Out::CursorPos, x, y);
    }
}

void SimulateMouseUp(int flag, int comNo, int a, int b)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseUp", 7, "SimulateMouseUp(flag=%d, comNo=%d, a=%d, b=%d)", flag, comNo, a, b);
    SlotView s;
    int x, y;
    const int id = workPenTarget(flag, comNo, a, b, &s, &x, &y);
    if (id == 0)
        return;
    setWorkPenState(3);
    const bool down = g_nLeftDown.load() != 0;
    if (down && penNoticeWanted()) {
        Pub_LogMessage(LOG_PUB, "SimulateMouseUp", 7, "主控笔抬笔(ID=%d, x=%d, y=%d)", id, x, y);
        postPenNotice(noticeParam(id, 0, x), y);
    }
    if (!libraryLoaded()) {
        post(Out::CursorPos, x, y);
        post(Out::Mouse, int(MOUSEEVENTF_LEFTUP));
    } else if (!mtOnMainScreen(s)) {
        post(Out::MoveTo, x, y);
        if (down) {
            Pub_LogMessage(LOG_PUB, "SimulateMouseUp", 7, "VirtualMouseUp");
            post(Out::LeftUp, 1);
        }
        slate::input::pause(20);
    } else if (down) {
        MT_MouseUp(s.seq, workPenOfSlot(s));
    }
    g_nLeftDown.store(0);
}

void SimulateMouseRight(int flag, int comNo, int a, int b)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseRight", 7, "SimulateMouseRight(flag=%d, comNo=%d, a=%d, b=%d)", flag, comNo,
                   a, b);
    SlotView s;
    if (!slotOfComNo(comNo, &s))
        return;
    int x, y;
    screenPosition(flag, s, a, b, &x, &y);
    if (libraryLoaded()) {
        post(Out::MoveTo, x, y);
        post(Out::RightDown, 1);
        slate::input::pause(5);
        post(Out::RightUp, 1);
    } else {
        post(Out::CursorPos, x, y);
        post(Out::Mouse, int(MOUSEEVENTF_RIGHTDOWN));
        post(Out::Mouse, int(MOUSEEVENTF_RIGHTUP));
    }
}

void SimulateMouseDClick(int flag, int comNo, int a, int b)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseDClick", 7, "SimulateMouseDClick(flag=%d, comNo=%d, a=%d, b=%d)", flag, comNo,
                   a, b);
    SlotView s;
    if (!slotOfComNo(comNo, &s))
        return;
    // Multi-touch output leaves double clicks to the system's touch handling.
    if ((s.boardType == 0 || s.boardType == 8 || s.boardType >= 13) && mtOn())
        return;
    if (g_nPortable == 1)
        return;
    int x, y;
    screenPosition(flag, s, a, b, &x, &y);
    // Two full clicks: a second down without an up in between is no click to the system.
    const bool lib = libraryLoaded();
    if (lib)
        post(Out::MoveTo, x, y);
    else
        post(Out::CursorPos, x, y);
    auto button = [lib](bool down) {
        if (lib)
            post(down ? Out::LeftDown : Out::LeftUp, 1);
        else
            post(Out::Mouse, int(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP));
    };
    button(true);
    slate::input::pause(1);
    button(false);
    slate::input::pause(1);
    button(true);
    slate::input::pause(4);
    button(false);
}

void SimulateMouseWheel(int delta)
{
    Pub_LogMessage(LOG_PUB, "SimulateMouseWheel", 7, "SimulateMouseWheel(%d)！！！", delta);
    if (libraryLoaded())
        post(Out::Wheel, delta);
    else
        post(Out::Mouse, int(MOUSEEVENTF_WHEEL), 0, 0, delta);
}

void SimulateMiddleClick(int data)
{
    Pub_LogMessage(LOG_PUB, "SimulateMiddleClick", 7, "SimulateMiddleClick(%d)！！！", data);
    post(Out::Mouse, int(MOUSEEVENTF_MIDDLEDOWN), 0, 0, data);
}

void SimulateMiddleUp(int data)
{
    Pub_LogMessage(LOG_PUB, "SimulateMiddleUp", 7, "SimulateMiddleUp(%d)！！！", data);
    post(Out::Mouse, int(MOUSEEVENTF_MIDDLEUP), 0, 0, data);
}

namespace {

// Sends the queued positions of a contact, after the replay pause when several were held.
void replayQueue(ContactTables &t, int seq, int penID, int id, bool pauseFirst)
{
    const int n = t.queueNum[id];
    int qx[kQueuePlaces], qy[kQueuePlaces];
    for (int i = 0; i < n; ++i) {
        qx[i] = t.queueX[id][i];
        qy[i] = t.queueY[id][i];
    }
    t.queueNum[id] = 0;
    if (pauseFirst)
        slate::input::pause(kQueueReplayPauseMs);
    for (int i = 0; i < n; ++i)
        MT_MouseDown(seq, penID, qx[i], qy[i]);
}

} // namespace

void MT_MouseDown(int seq, int penID, int x, int y)
{
    const int id = mtPenIdOf(seq, penID);
    if (id <= 0 || id > 254)
        return;
    ContactTables &t = contacts();
    std::lock_guard<std::recursive_mutex> l(t.lock);

    // Contact queue (a workaround for one system's touch stack; off unless its flag is set): a
    // contact coming back soon after another lifted is held until 80 ms have passed.
    if (g_nIsWin8OrLater != 0 && !t.down[id] && t.queuePending[id]) {
        const int before = t.queueNum[id];
        if (before < kQueuePlaces) {
            t.queueX[id][before] = x;
            t.queueY[id][before] = y;
            t.queueNum[id] = before + 1;
        } else {
            // Full: keep the newest position in the last place so the contact ends where it is.
            t.queueX[id][kQueuePlaces - 1] = x;
            t.queueY[id][kQueuePlaces - 1] = y;
        }
        if (slate::nowMs() - t.lastLiftTime < kQueueHoldMs && id != t.lastLiftId)
            return;
        t.queuePending[id] = 0;
        replayQueue(t, seq, penID, id, before > 1);
        if (before > 1)
            touchSlotPens(seq);
        return;
    }

    if (!t.down[id] && g_nMTWorkPenID.load() == 0) {
        g_nMTWorkPenID.store(id);
        if (id != links().workPenId->load() && !workPenDown()) {
            switchToPenMT(seq, id, x, y);
            links().workPenId->store(id);
            g_nLeftDown.store(1);
        }
    }

    // Duplicated displays with a panel aspect other than the screen's: the system stretches the
    // touch area over the panel, so compress the contact about the screen centre.
    if (g_nWin8Family != 0 && links().twoMonitors.load() == 1 && g_nMTConfigDuplicate == 1 &&
        std::fabs(links().maxResAspect - links().mainScreenAspect) > 0.05 && g_nMaxScreenWidth > 0 &&
        g_nMaxScreenHeight > 0) {
        const double W = links().mainScreenX.load(), H = links().mainScreenY.load();
        const double maxW = g_nMaxScreenWidth, maxH = g_nMaxScreenHeight;
        if (H > 0 && W > 0) {
            if (links().maxResAspect > links().mainScreenAspect)
                x = int((x - W / 2) * W * maxH / (H * maxW) + W * 0.5);
            else
                y = int((y - H / 2) * H * maxW / (W * maxH) + H * 0.5);
        }
    }

    const int p = g_nMTPenPressure, w = g_nMTPenWidth, h = g_nMTPenHeight;
    post(Out::Contact, id, x, y, p, w, h);
    t.down[id] = 1;
    Pub_LogMessage(LOG_PUB, "MT_MouseDown", 7,
                   "             End MT_MouseDown(MTPenID=%d, x=%d, y=%d, P=%d, W=%d, H=%d)", id, x, y, p, w, h);
}

void MT_MouseUp(int seq, int penID)
{
    const int id = mtPenIdOf(seq, penID);
    ContactTables &t = contacts();
    std::lock_guard<std::recursive_mutex> l(t.lock);
    const int idx = (id > 0 && id <= 254) ? id : 0;
    Pub_LogMessage(LOG_PUB, "MT_MouseUp", 7,
                   "             MT_MouseUp(seqNo=%d, penID=%d, MTPenID=%d, g_nMTWorkPenID=%d, g_nMTDownFlag=(%d, %d), "
                   "g_nWorkPenID=%d",
                   seq, penID, id, g_nMTWorkPenID.load(), t.down[1], t.down[2], links().workPenId->load());
    if (idx == 0)
        return;
    const bool queueMode = g_nIsWin8OrLater != 0;
    if (queueMode && t.queueNum[idx] > 0) {
        t.queuePending[idx] = 0;
        replayQueue(t, seq, penID, idx, true);
    }
    if (t.down[idx])
        post(Out::Liftoff, idx);
    t.down[idx] = 0;
    bool anyDown = false;
    for (int i = 1; i < 255 && !anyDown; ++i)
        anyDown = t.down[i] != 0;
    if (!anyDown) {
        g_nMTWorkPenID.store(0);
        Pub_LogMessage(LOG_PUB, "MT_MouseUp", 7, "g_nMTWorkPenID released!!!");
    }
    if (queueMode) {
        t.queuePending[idx] = 1;
        t.lastLiftTime = slate::nowMs();
        t.lastLiftId = idx;
    }
    Pub_LogMessage(LOG_PUB, "MT_MouseUp", 7, "             End MT_MouseUp(MTPenID=%d)", idx);
}

void MT_ResetContacts()
{
    ContactTables &t = contacts();
    std::lock_guard<std::recursive_mutex> l(t.lock);
    for (int i = 0; i < 256; ++i) {
        t.down[i] = 0;
        t.queueNum[i] = 0;
        t.queuePending[i] = 0;
    }
    t.lastLiftTime = 0;
    t.lastLiftId = 0;
    g_nMTWorkPenID.store(0);
    g_nLeftDown.store(0);
}

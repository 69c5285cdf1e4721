#include "input/sysinput/system_input.h"

#include "core/log.h"
#include "core/vos_thread.h"
#include "input/sysinput/system_backends.h"
#include "platform/clock.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <chrono>
#include <condition_variable>
#include <linux/input-event-codes.h>
#include <mutex>

namespace {

struct KeyRow
{
    int vk;
    unsigned scan; // PC scan code set 1, without the extended prefix
    int linuxKey;
    unsigned long keysym;
};

// Digits and letters are filled in by rowOf(); everything else is listed here.
const KeyRow kKeys[] = {
    {VK_BACK, 0x0E, KEY_BACKSPACE, XK_BackSpace},
    {VK_TAB, 0x0F, KEY_TAB, XK_Tab},
    {VK_RETURN, 0x1C, KEY_ENTER, XK_Return},
    {VK_SHIFT, 0x2A, KEY_LEFTSHIFT, XK_Shift_L},
    {VK_CONTROL, 0x1D, KEY_LEFTCTRL, XK_Control_L},
    {VK_MENU, 0x38, KEY_LEFTALT, XK_Alt_L},
    {VK_ESCAPE, 0x01, KEY_ESC, XK_Escape},
    {VK_PRIOR, 0x49, KEY_PAGEUP, XK_Prior},
    {VK_NEXT, 0x51, KEY_PAGEDOWN, XK_Next},
    {VK_LWIN, 0x5B, KEY_LEFTMETA, XK_Super_L},
    {VK_RWIN, 0x5C, KEY_RIGHTMETA, XK_Super_R},
    {VK_F1, 0x3B, KEY_F1, XK_F1},
    {VK_F2, 0x3C, KEY_F2, XK_F2},
    {VK_F3, 0x3D, KEY_F3, XK_F3},
    {VK_F4, 0x3E, KEY_F4, XK_F4},
    {VK_F5, 0x3F, KEY_F5, XK_F5},
    {VK_F6, 0x40, KEY_F6, XK_F6},
    {VK_F7, 0x41, KEY_F7, XK_F7},
    {VK_F8, 0x42, KEY_F8, XK_F8},
    {VK_F9, 0x43, KEY_F9, XK_F9},
    {VK_F10, 0x44, KEY_F10, XK_F10},
    {VK_F11, 0x57, KEY_F11, XK_F11},
    {VK_F12, 0x58, KEY_F12, XK_F12},
    {VK_LSHIFT, 0x2A, KEY_LEFTSHIFT, XK_Shift_L},
    {VK_RSHIFT, 0x36, KEY_RIGHTSHIFT, XK_Shift_R},
    {VK_LCONTROL, 0x1D, KEY_LEFTCTRL, XK_Control_L},
    {VK_RCONTROL, 0x1D, KEY_RIGHTCTRL, XK_Control_R},
    {VK_LMENU, 0x38, KEY_LEFTALT, XK_Alt_L},
    {VK_RMENU, 0x38, KEY_RIGHTALT, XK_Alt_R},
    {VK_VOLUME_DOWN, 0x2E, KEY_VOLUMEDOWN, XF86XK_AudioLowerVolume},
    {VK_VOLUME_UP, 0x30, KEY_VOLUMEUP, XF86XK_AudioRaiseVolume},
};

bool rowOf(int vk, KeyRow *row)
{
    // Set-1 scan codes of the main block equal the Linux key codes.
    static const int digitKeys[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static const int letterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                       KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                       KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    if (vk >= '0' && vk <= '9') {
        const int k = digitKeys[vk - '0'];
        *row = {vk, unsigned(k), k, XK_0 + unsigned(vk - '0')};
        return true;
    }
    if (vk >= 'A' && vk <= 'Z') {
        const int k = letterKeys[vk - 'A'];
        *row = {vk, unsigned(k), k, XK_a + unsigned(vk - 'A')};
        return true;
    }
    for (const KeyRow &r : kKeys)
        if (r.vk == vk) {
            *row = r;
            return true;
        }
    return false;
}

} // namespace

unsigned MapVirtualKeyW(unsigned code, unsigned mapType)
{
    KeyRow row;
    return mapType == MAPVK_VK_TO_VSC && rowOf(int(code), &row) ? row.scan : 0;
}

namespace slate::input {

int linuxKeyOfVirtualKey(int vk)
{
    KeyRow row;
    return rowOf(vk, &row) ? row.linuxKey : 0;
}

unsigned long keysymOfVirtualKey(int vk)
{
    KeyRow row;
    return rowOf(vk, &row) ? row.keysym : 0;
}

namespace {

std::atomic<VirtualDriver *> g_driver{nullptr};
std::atomic<SystemInput *> g_installed{nullptr};
std::atomic<int> g_desktopWidth{1920};
std::atomic<int> g_desktopHeight{1080};

struct SystemChoice
{
    std::once_flag once;
    SystemInput *backend = nullptr;
    const char *name = "log";
};

SystemChoice &systemChoice()
{
    // Never destroyed: the output thread may still use it while the process ends.
    static SystemChoice *choice = new SystemChoice;
    std::call_once(choice->once, [] {
        if (SystemInput *u = makeUinputSystemInput()) {
            choice->backend = u;
            choice->name = "uinput";
        } else if (SystemInput *x = makeXTestSystemInput()) {
            choice->backend = x;
            choice->name = "xtest";
        } else {
            choice->backend = makeLogSystemInput();
            choice->name = "log";
        }
        Pub_LogMessage(LOG_PUB, "systemInput", 6, "system input goes to %s", choice->name);
    });
    return *choice;
}

struct OutCmd
{
    Out op;
    int a[6];
};

class OutputQueue
{
public:
    // Appends the calls in order. Returns whether the output thread waits for work and must be
    // woken (wake()); the wake may come after the caller released its own locks.
    bool post(const OutCmd *cmds, int n)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return appendLocked(l, cmds, n);
    }
    // As post, in the place of a turn taken with takeTurn(): the calls go in after those of every
    // earlier turn (waiting for their hand-off) and before those of every later one.
    bool postInTurn(const OutCmd *cmds, int n, uint64_t turn)
    {
        std::unique_lock<std::mutex> l(m_lock);
        if (m_nextTurn != turn) {
            ++m_turnWaiters;
            m_turnCv.wait(l, [&] { return m_nextTurn == turn; });
            --m_turnWaiters;
        }
        const bool waiting = appendLocked(l, cmds, n);
        ++m_nextTurn;
        if (m_turnWaiters)
            m_turnCv.notify_all();
        return waiting;
    }
    // A place in the output order, taken without the queue's lock.
    uint64_t takeTurn() { return m_turns.fetch_add(1, std::memory_order_relaxed); }

    // Woken after the queue's lock is released, the output thread does not block on it.
    void wake() { m_workCv.notify_one(); }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_idleCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_count == 0 && !m_busy; });
    }

private:
    static constexpr int kCapacity = 4096;
    static constexpr int kDrain = 64; // calls taken out per turn of the output thread

    bool appendLocked(std::unique_lock<std::mutex> &l, const OutCmd *cmds, int n)
    {
        startLocked();
        for (int i = 0; i < n; ++i) {
            if (m_count == kCapacity) {
                // A full ring means the desktop side is far behind; wait for room rather than
                // lose a button release.
                if (m_waiting)
                    m_workCv.notify_one();
                m_spaceCv.wait(l, [this] { return m_count < kCapacity; });
            }
            m_ring[(m_head + m_count) % kCapacity] = cmds[i];
            ++m_count;
        }
        return m_waiting;
    }

    void startLocked()
    {
        if (m_started)
            return;
        m_started = true;
        VOS_CreateThread(&m_threadId, &OutputQueue::run, this);
    }

    static unsigned run(void *arg)
    {
        auto *q = static_cast<OutputQueue *>(arg);
        OutCmd cmds[kDrain];
        for (;;) {
            int n = 0;
            {
                std::unique_lock<std::mutex> l(q->m_lock);
                q->m_busy = false;
                if (q->m_count == 0)
                    q->m_idleCv.notify_all();
                while (q->m_count == 0) {
                    q->m_waiting = true;
                    q->m_workCv.wait(l);
                    q->m_waiting = false;
                }
                const bool wasFull = q->m_count == kCapacity;
                n = q->m_count < kDrain ? q->m_count : kDrain;
                for (int i = 0; i < n; ++i)
                    cmds[i] = q->m_ring[(q->m_head + i) % kCapacity];
                q->m_head = (q->m_head + n) % kCapacity;
                q->m_count -= n;
                q->m_busy = true;
                if (wasFull)
                    q->m_spaceCv.notify_all();
            }
            for (int i = 0; i < n; ++i)
                carryOut(cmds[i]);
        }
        return 0;
    }

    static void carryOut(const OutCmd &c)
    {
        if (c.op == Out::Pause) {
            slate::sleepMs(c.a[0]);
            return;
        }
        if (c.op >= Out::CursorPos) {
            SystemInput &s = systemInput();
            if (c.op == Out::CursorPos)
                s.SetCursorPos(c.a[0], c.a[1]);
            else if (c.op == Out::Mouse)
                s.mouse_event(unsigned(c.a[0]), c.a[1], c.a[2], c.a[3]);
            else
                s.keybd_event(c.a[0], c.a[1], unsigned(c.a[2]));
            return;
        }
        VirtualDriver *d = virtualDriver();
        if (!d)
            return;
        switch (c.op) {
        case Out::LeftDown:
            d->LeftDown(c.a[0]);
            break;
        case Out::LeftUp:
            d->LeftUp(c.a[0]);
            break;
        case Out::RightDown:
            d->RightDown(c.a[0]);
            break;
        case Out::RightUp:
            d->RightUp(c.a[0]);
            break;
        case Out::MoveTo:
            d->MoveTo_Ex(c.a[0], c.a[1]);
            break;
        case Out::Contact:
            d->Mt_Contact(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5]);
            break;
        case Out::Liftoff:
            d->Mt_Liftoff(c.a[0]);
            break;
        case Out::Wheel:
            d->MouseWheel(c.a[0]);
            break;
        default:
            break;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_workCv, m_spaceCv, m_idleCv, m_turnCv;
    std::atomic<uint64_t> m_turns{0}; // turns taken
    uint64_t m_nextTurn = 0;          // the turn whose calls go in next
    int m_turnWaiters = 0;
    OutCmd m_ring[kCapacity] = {};
    int m_head = 0;
    int m_count = 0;
    bool m_busy = false;
    bool m_waiting = false; // the output thread waits for work
    bool m_started = false;
    VOS_ThreadId m_threadId{0};
};

OutputQueue &outputQueue()
{
    // Never destroyed: its thread runs until the process ends.
    static OutputQueue *q = new OutputQueue;
    return *q;
}

} // namespace

VirtualDriver *virtualDriver()
{
    return g_driver.load(std::memory_order_acquire);
}
void setVirtualDriver(VirtualDriver *driver)
{
    g_driver.store(driver, std::memory_order_release);
}

SystemInput &systemInput()
{
    if (SystemInput *s = g_installed.load(std::memory_order_acquire))
        return *s;
    return *systemChoice().backend;
}

void setSystemInput(SystemInput *input)
{
    g_installed.store(input, std::memory_order_release);
}

const char *systemBackendName()
{
    return systemChoice().name;
}

void setDesktopSize(int width, int height)
{
    if (width > 0 && height > 0) {
        g_desktopWidth.store(width);
        g_desktopHeight.store(height);
    }
}
int desktopWidth()
{
    return g_desktopWidth.load();
}
int desktopHeight()
{
    return g_desktopHeight.load();
}

namespace {
// Calls posted while the thread's OutputBatch lives, handed over together.
constexpr int kBatchRoom = 64;
struct Batch
{
    int depth = 0;
    int count = 0;
    bool wakeOwed = false;
    OutCmd cmds[kBatchRoom];
};
// The program is one executable: its thread-local data can sit at a fixed offset from the
// thread pointer, read without a call.
__attribute__((tls_model("initial-exec"))) thread_local Batch t_batch;
} // namespace

void post(Out op, int a, int b, int c, int d, int e, int f)
{
    const OutCmd cmd{op, {a, b, c, d, e, f}};
    Batch &batch = t_batch;
    if (batch.depth == 0) {
        if (outputQueue().post(&cmd, 1))
            outputQueue().wake();
        return;
    }
    if (batch.count == kBatchRoom)
        stageOutputBatch();
    batch.cmds[batch.count++] = cmd;
}

void stageOutputBatch()
{
    handOffOutputBatch(reserveOutputTurn());
}

OutputTurn reserveOutputTurn()
{
    return t_batch.count ? OutputTurn{outputQueue().takeTurn(), true} : OutputTurn{};
}

void handOffOutputBatch(OutputTurn turn)
{
    Batch &batch = t_batch;
    if (!turn.taken)
        return;
    if (outputQueue().postInTurn(batch.cmds, batch.count, turn.number))
        batch.wakeOwed = true;
    batch.count = 0;
}

void wakeOutput()
{
    Batch &batch = t_batch;
    if (!batch.wakeOwed)
        return;
    batch.wakeOwed = false;
    outputQueue().wake();
}

OutputBatch::OutputBatch()
{
    ++t_batch.depth;
}

OutputBatch::~OutputBatch()
{
    stageOutputBatch();
    wakeOutput();
    --t_batch.depth;
}

bool waitOutputIdle(int timeoutMs)
{
    return outputQueue().waitIdle(timeoutMs);
}

} // namespace slate::input

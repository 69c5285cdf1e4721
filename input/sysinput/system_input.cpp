#include "input/sysinput/system_input.h"

#include "core/log.h"
#include "core/vos_thread.h"
#include "input/sysinput/system_backends.h"
#include "platform/clock.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <chrono>
#include <condition_variable>
#include <linux/futex.h>
#include <linux/input-event-codes.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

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

std::atomic<SystemInput *> g_installed{nullptr};
std::atomic<int> g_desktopWidth{1920};
std::atomic<int> g_desktopHeight{1080};

struct SystemChoice
{
    std::once_flag once;
    SystemInput *backend = nullptr;
    const char *name = "log";
};

__attribute__((noinline)) SystemChoice &systemChoice()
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

// systemInput(), read without a call where the backend is installed.
inline SystemInput &installedOrChosenInput()
{
    if (SystemInput *s = g_installed.load(std::memory_order_acquire))
        return *s;
    return *systemChoice().backend;
}

using detail::OutCmd;

// The output queue: a ring of calls with one place per position in the output order. A position
// is taken with one atomic add (no lock), so a sample takes its calls' positions while it holds
// the sample lock and fills them after releasing it. Each place carries the position it expects
// next: p while free for position p, p + 1 once position p's call is in it, p + kCapacity once
// the output thread took that call out (free for the position one lap later). The output thread
// carries the calls out in position order and sleeps on a futex when the next one is not in yet;
// writers wake it only when it sleeps. A writer whose place is still taken (the ring is full)
// waits for room on a condition; so does a wait for the queue to run empty.
class OutputQueue
{
public:
    OutputQueue()
    {
        for (uint64_t i = 0; i < kCapacity; ++i)
            m_ring[i].seq.store(i, std::memory_order_relaxed);
    }

    // Positions for n calls, after every position taken before (the output thread runs: see
    // runningQueue()).
    uint64_t take(int n) { return m_tail.fetch_add(uint64_t(n), std::memory_order_relaxed); }

    // Puts the calls in their positions from first on (taken with take()). Returns whether the
    // output thread sleeps and must be woken (wake()); the wake may come after the caller
    // released its own locks.
    bool fill(const OutCmd *cmds, int n, uint64_t first)
    {
        for (int i = 0; i < n; ++i) {
            const uint64_t pos = first + uint64_t(i);
            Place &place = m_ring[pos & kMask];
            if (place.seq.load(std::memory_order_acquire) != pos)
                waitForRoom(place, pos);
            place.cmd = cmds[i];
            place.seq.store(pos + 1, std::memory_order_release);
        }
        return sleeping();
    }

    // Whether the output thread sleeps after calls were filled in.
    bool sleeping()
    {
        // Pairs with the fence of the sleeping output thread: either it sees the calls filled
        // in, or this sees it sleeping.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return m_sleeping.load(std::memory_order_relaxed) != 0;
    }

    void wake()
    {
        if (m_sleeping.exchange(0, std::memory_order_acq_rel) != 0)
            futexWake(&m_sleeping);
    }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_idleWaiters.fetch_add(1);
        const bool idle = m_idleCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] {
            return m_done.load() == m_tail.load();
        });
        m_idleWaiters.fetch_sub(1);
        return idle;
    }

private:
    static constexpr uint64_t kCapacity = 4096; // a power of two
    static constexpr uint64_t kMask = kCapacity - 1;
    static constexpr int kDrain = 64; // calls taken out per turn of the output thread

    struct Place
    {
        std::atomic<uint64_t> seq;
        OutCmd cmd;
    };

    static void futexWait(std::atomic<uint32_t> *word, uint32_t seen)
    {
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
    static void futexWake(std::atomic<uint32_t> *word)
    {
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

public:
    // Starts the output thread once; publishes the queue as running when it does.
    void start(std::atomic<OutputQueue *> &running)
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (running.load(std::memory_order_relaxed))
            return;
        VOS_CreateThread(&m_threadId, &OutputQueue::run, this);
        running.store(this, std::memory_order_release);
    }

private:

    // A full ring means the desktop side is far behind; wait for room rather than lose a button
    // release. Out of line: the filling of a place with room stays a few instructions.
    __attribute__((noinline, cold)) void waitForRoom(Place &place, uint64_t pos)
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_roomWaiters.fetch_add(1);
        m_roomCv.wait(l, [&] { return place.seq.load() == pos; });
        m_roomWaiters.fetch_sub(1);
    }

    // Wakes the waiters of a condition; the lock orders the wake after a waiter's check.
    void notifyLocked(std::condition_variable &cv)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
        }
        cv.notify_all();
    }

    static unsigned run(void *arg)
    {
        auto *q = static_cast<OutputQueue *>(arg);
        OutCmd cmds[kDrain];
        uint64_t head = 0;
        for (;;) {
            int n = 0;
            while (n < kDrain) {
                Place &place = q->m_ring[head & kMask];
                if (place.seq.load(std::memory_order_acquire) != head + 1)
                    break;
                cmds[n++] = place.cmd;
                place.seq.store(head + kCapacity, std::memory_order_release);
                ++head;
            }
            if (n == 0) {
                q->m_done.store(head);
                if (q->m_idleWaiters.load() != 0)
                    q->notifyLocked(q->m_idleCv);
                q->sleepUntilFilled(q->m_ring[head & kMask], head + 1);
                continue;
            }
            // Pairs with a writer waiting for room: either it sees the places freed, or this
            // sees it waiting.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (q->m_roomWaiters.load(std::memory_order_relaxed) != 0)
                q->notifyLocked(q->m_roomCv);
            for (int i = 0; i < n; ++i)
                carryOut(cmds[i]);
        }
        return 0;
    }

    void sleepUntilFilled(const Place &place, uint64_t filled)
    {
        m_sleeping.store(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        while (place.seq.load(std::memory_order_acquire) != filled && m_sleeping.load(std::memory_order_acquire) != 0)
            futexWait(&m_sleeping, 1);
        m_sleeping.store(0, std::memory_order_relaxed);
    }

    // One switch over every kind of call: each goes to its backend with one indirect jump.
    static void carryOut(const OutCmd &c)
    {
        VirtualDriver *d;
        switch (c.op) {
        case Out::Pause:
            slate::sleepMs(c.a[0]);
            return;
        case Out::CursorPos:
            installedOrChosenInput().SetCursorPos(c.a[0], c.a[1]);
            return;
        case Out::CursorMove: {
            SystemInput &s = installedOrChosenInput();
            s.SetCursorPos(c.a[0], c.a[1]);
            s.mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0);
            return;
        }
        case Out::Mouse:
            installedOrChosenInput().mouse_event(unsigned(c.a[0]), c.a[1], c.a[2], c.a[3]);
            return;
        case Out::Key:
            installedOrChosenInput().keybd_event(c.a[0], c.a[1], unsigned(c.a[2]));
            return;
        case Out::LeftDown:
            if ((d = virtualDriver()))
                d->LeftDown(c.a[0]);
            return;
        case Out::LeftUp:
            if ((d = virtualDriver()))
                d->LeftUp(c.a[0]);
            return;
        case Out::RightDown:
            if ((d = virtualDriver()))
                d->RightDown(c.a[0]);
            return;
        case Out::RightUp:
            if ((d = virtualDriver()))
                d->RightUp(c.a[0]);
            return;
        case Out::MoveTo:
            if ((d = virtualDriver()))
                d->MoveTo_Ex(c.a[0], c.a[1]);
            return;
        case Out::Contact:
            if ((d = virtualDriver()))
                d->Mt_Contact(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5]);
            return;
        case Out::Liftoff:
            if ((d = virtualDriver()))
                d->Mt_Liftoff(c.a[0]);
            return;
        case Out::Wheel:
            if ((d = virtualDriver()))
                d->MouseWheel(c.a[0]);
            return;
        }
    }

    Place m_ring[kCapacity];
    alignas(64) std::atomic<uint64_t> m_tail{0}; // positions taken
    alignas(64) std::atomic<uint64_t> m_done{0}; // positions carried out while the thread looks for more
    std::atomic<uint32_t> m_sleeping{0};         // the output thread sleeps (futex word)
    std::atomic<int> m_roomWaiters{0}, m_idleWaiters{0};
    std::mutex m_lock;
    std::condition_variable m_roomCv, m_idleCv;
    VOS_ThreadId m_threadId{0};
};

OutputQueue &outputQueue()
{
    // Never destroyed: its thread runs until the process ends. Made at the first output call: a
    // program that never posts one does not touch its ring.
    static OutputQueue *q = new OutputQueue;
    return *q;
}

// The queue once its output thread runs; null before the first call is posted. Zero-initialised:
// nothing runs for it at start-up.
constinit std::atomic<OutputQueue *> g_running{nullptr};

__attribute__((noinline, cold)) OutputQueue &startQueue()
{
    OutputQueue &q = outputQueue();
    q.start(g_running);
    return q;
}

// The queue with its output thread running, made and started at the first call posted.
inline OutputQueue &runningQueue()
{
    if (OutputQueue *q = g_running.load(std::memory_order_acquire))
        return *q;
    return startQueue();
}

} // namespace

constinit std::atomic<VirtualDriver *> detail::g_driver{nullptr};

void setVirtualDriver(VirtualDriver *driver)
{
    detail::g_driver.store(driver, std::memory_order_release);
}

SystemInput &systemInput()
{
    return installedOrChosenInput();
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

constinit __attribute__((tls_model("initial-exec"))) thread_local detail::OutputBatchState detail::t_outputBatch;

void detail::postNow(const OutCmd &cmd)
{
    if (t_outputBatch.depth != 0) { // the batch is full
        stageOutputBatch();
        t_outputBatch.cmds[t_outputBatch.count++] = cmd;
        return;
    }
    OutputQueue &q = runningQueue();
    if (q.fill(&cmd, 1, q.take(1)))
        q.wake();
}

void detail::flushOutputBatch()
{
    stageOutputBatch();
    wakeOutput();
}

void stageOutputBatch()
{
    handOffOutputBatch(reserveOutputTurn());
}

OutputTurn detail::takeOutputTurn(int count)
{
    return OutputTurn{runningQueue().take(count), count};
}

namespace {
// Calls posted after a turn was taken (none on the sample path) follow in a turn of their own.
__attribute__((noinline, cold)) void handOffRest(int handedOff)
{
    detail::OutputBatchState &batch = detail::t_outputBatch;
    const int rest = batch.count - handedOff;
    for (int i = 0; i < rest; ++i)
        batch.cmds[i] = batch.cmds[handedOff + i];
    batch.count = rest;
    stageOutputBatch();
}
} // namespace

void detail::handOffTurn(OutputTurn turn)
{
    OutputBatchState &batch = t_outputBatch;
    if (runningQueue().fill(batch.cmds, turn.count, turn.number))
        batch.wakeOwed = true;
    if (batch.count == turn.count)
        batch.count = 0;
    else
        handOffRest(turn.count);
}

void detail::wakeOutputNow()
{
    t_outputBatch.wakeOwed = false;
    runningQueue().wake();
}

bool waitOutputIdle(int timeoutMs)
{
    return outputQueue().waitIdle(timeoutMs);
}

} // namespace slate::input

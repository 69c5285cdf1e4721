#pragma once
// The operating-system input of the program: the virtual driver library's entry points and the
// plain mouse and key calls used without it, behind two small interfaces so tests can record
// them. Every call goes out through one output thread in order; pauses between calls are queued
// too, so a caller on the sample path never sleeps.

#include <atomic>
#include <cstdint>

// mouse_event flags.
constexpr unsigned MOUSEEVENTF_MOVE = 0x0001;
constexpr unsigned MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr unsigned MOUSEEVENTF_LEFTUP = 0x0004;
constexpr unsigned MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr unsigned MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr unsigned MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr unsigned MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr unsigned MOUSEEVENTF_WHEEL = 0x0800;
constexpr int WHEEL_DELTA = 120;
// keybd_event flags.
constexpr unsigned KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr unsigned KEYEVENTF_KEYUP = 0x0002;
// Virtual keys used by the program (digits and letters are their ASCII codes).
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_VOLUME_DOWN = 0xAE,
    VK_VOLUME_UP = 0xAF,
};
constexpr unsigned MAPVK_VK_TO_VSC = 0;

// The keyboard scan code of a virtual key (MAPVK_VK_TO_VSC); 0 for a key not in the table.
unsigned MapVirtualKeyW(unsigned code, unsigned mapType);

namespace slate::input {

// A virtual key's Linux key code (KEY_*), and its X keysym; 0 when unknown.
int linuxKeyOfVirtualKey(int vk);
unsigned long keysymOfVirtualKey(int vk);

// The thirteen entry points of the virtual mouse and multi-touch driver library.
class VirtualDriver
{
public:
    virtual ~VirtualDriver() = default;
    virtual int Init(int key) = 0;
    virtual int End() = 0;
    virtual int LeftDown(int data) = 0;
    virtual int LeftUp(int data) = 0;
    virtual int RightDown(int data) = 0;
    virtual int RightUp(int data) = 0;
    virtual int LeftDoubleClick() = 0;
    virtual int MoveTo_Ex(int x, int y) = 0;
    virtual int Mt_Contact(int id, int x, int y, int pressure, int width, int height) = 0;
    virtual int Mt_Liftoff(int id) = 0;
    virtual int GetDriverDeviceCount() = 0;
    virtual int MouseWheel(int delta) = 0;
    virtual int MiddleClick(int data) = 0;
};

// The plain mouse and key calls.
class SystemInput
{
public:
    virtual ~SystemInput() = default;
    virtual void SetCursorPos(int x, int y) = 0;
    virtual void mouse_event(unsigned flags, int dx, int dy, int data) = 0;
    virtual void keybd_event(int vk, int scan, unsigned flags) = 0;
};

// The working library, nullptr while none is loaded. Installing one (tests) does not change
// g_nIsMTOK; the loader sets both.
namespace detail {
extern std::atomic<VirtualDriver *> g_driver;
} // namespace detail
// Inline: a moved pen asks it every sample.
inline VirtualDriver *virtualDriver()
{
    return detail::g_driver.load(std::memory_order_acquire);
}
void setVirtualDriver(VirtualDriver *driver);

// The system input backend: the installed one, else the first that works of uinput (when
// /dev/uinput is writable), XTest (on an X11 display) and the log. nullptr restores that choice.
SystemInput &systemInput();
void setSystemInput(SystemInput *input);
// Name of the backend chosen for the system ("uinput", "xtest" or "log"); chooses it when needed.
const char *systemBackendName();

// The desktop size in pixels that absolute positions refer to (set by the loader at start).
void setDesktopSize(int width, int height);
int desktopWidth();
int desktopHeight();

// Output queue. Calls are carried out in the order they were posted, on the output thread.
enum class Out : uint8_t {
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    MoveTo,
    Contact,
    Liftoff,
    Wheel,
    CursorPos,
    CursorMove, // SetCursorPos, then a mouse_event MOUSEEVENTF_MOVE of 0, 0: one place for the pair
    Mouse,
    Key,
    Pause,
};
// Calls posted by a thread while an OutputBatch of it lives are kept by the thread and handed to
// the output thread together: stageOutputBatch() queues them (in order, behind everything posted
// before) without waking the output thread, wakeOutput() then wakes it once for all of them, and
// the end of the batch does both. A sample takes its calls' place in the output order before it
// releases the sample lock, so the calls of samples keep the order in which the samples held the
// lock, and queues them and wakes the output thread after the release, so it never waits for the
// queue while holding the lock and the woken thread never preempts a holder of the lock.
namespace detail {
struct OutCmd
{
    Out op;
    int a[6];
};
constexpr int kBatchRoom = 64;
// The calling thread's batch: the batches alive, the calls kept and whether the output thread is
// owed a wake for calls queued already.
struct OutputBatchState
{
    int depth = 0;
    int count = 0;
    bool wakeOwed = false;
    OutCmd cmds[kBatchRoom]{};
};
// The program is one executable: the thread's batch sits at a fixed offset from the thread
// pointer, read without a call (the initial-exec model tells the compiler so, so that code using it
// keeps its registers as around no call).
extern constinit __attribute__((tls_model("initial-exec"))) thread_local OutputBatchState t_outputBatch;
// Queues a call at once (no batch, or the batch is full).
void postNow(const OutCmd &cmd);
// The end of the outermost batch with calls kept or a wake owed: stages them and wakes.
void flushOutputBatch();
} // namespace detail

inline void post(Out op, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0)
{
    detail::OutputBatchState &batch = detail::t_outputBatch;
    const detail::OutCmd cmd{op, {a, b, c, d, e, f}};
    if (batch.depth != 0 && batch.count < detail::kBatchRoom) {
        batch.cmds[batch.count++] = cmd;
        return;
    }
    detail::postNow(cmd);
}
inline void pause(int ms)
{
    post(Out::Pause, ms);
}
class OutputBatch
{
public:
    OutputBatch() { ++detail::t_outputBatch.depth; }
    ~OutputBatch()
    {
        detail::OutputBatchState &batch = detail::t_outputBatch;
        if (batch.count != 0 || batch.wakeOwed)
            detail::flushOutputBatch();
        --batch.depth;
    }
    OutputBatch(const OutputBatch &) = delete;
    OutputBatch &operator=(const OutputBatch &) = delete;
};
void stageOutputBatch();
// stageOutputBatch in two steps, so that a sample holds its lock for the first only:
// reserveOutputTurn() takes the places of the batch's calls in the output order (an atomic add, no
// lock), and handOffOutputBatch() puts the calls in those places, where the output thread carries
// them out after the calls of every earlier place. Every turn reserved must be handed off, by the
// same thread, with nothing posted in between. Both cost a test when the batch is empty, as it is
// for most samples (touches that go to the companion application post nothing).
struct OutputTurn
{
    uint64_t number = 0; // the first place
    int count = 0;       // calls in the turn; 0: nothing to hand off
};
namespace detail {
OutputTurn takeOutputTurn(int count);
void handOffTurn(OutputTurn turn);
void wakeOutputNow();
} // namespace detail
inline OutputTurn reserveOutputTurn()
{
    const int n = detail::t_outputBatch.count;
    return n ? detail::takeOutputTurn(n) : OutputTurn{};
}
inline void handOffOutputBatch(OutputTurn turn)
{
    if (turn.count != 0)
        detail::handOffTurn(turn);
}
inline void wakeOutput()
{
    if (detail::t_outputBatch.wakeOwed)
        detail::wakeOutputNow();
}
// Waits (real time) until every posted call has been carried out; false after timeoutMs.
bool waitOutputIdle(int timeoutMs = 5000);

} // namespace slate::input

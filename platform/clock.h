#pragma once
// The one clock of the program. Every time-out and elapsed-time test uses nowMs(), a monotonic
// millisecond count, and every wait or sleep goes through sleepMs(), so tests can swap in a
// virtual clock and never wait out real periods.

#include <atomic>
#include <cstdint>
#include <functional>

namespace slate {

class WakeEvent;

class Clock
{
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; only differences are meaningful.
    virtual int64_t nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
    // Waits until the descriptor has data to read (or is hung up) or timeoutMs has passed on this
    // clock: 1 readable, 0 time-out, -1 failure. The system clock blocks in poll(); a virtual
    // clock lets its own time run meanwhile.
    virtual int waitReadable(int fd, int timeoutMs);
    // Sleeps like sleepMs, ending as soon as stop is raised; wake() makes such sleepers look at
    // their flag again.
    virtual void sleepMsUnless(int ms, const std::atomic<bool> &stop)
    {
        if (!stop.load())
            sleepMs(ms);
    }
    virtual void wake() {}
};

// The clock in use: the system's monotonic clock unless a test installed another.
Clock &clock();
// Installs a clock (nullptr restores the system clock). Not thread-safe: call while no worker runs.
void setClock(Clock *c);

inline int64_t nowMs()
{
    return clock().nowMs();
}
// Sleeps on the clock in use; a thread with a stop flag (below) wakes as soon as it is raised.
void sleepMs(int ms);

// Waits a stop request may cut short. A thread that installs a stop flag has every sleepMs end at
// once while the flag is raised, and wakeSleepers() wakes its sleeps in progress; its wait loops
// ask sleepInterrupted() and give up. A thread that also names the event its stopper signals after
// raising the flag has its waits through waitReadableUnlessStopped() end at the stop as well.
// nullptr removes the flag (and the event).
void setThreadStopFlag(const std::atomic<bool> *flag, WakeEvent *stopEvent = nullptr);
bool sleepInterrupted();
void wakeSleepers();
inline int waitReadable(int fd, int timeoutMs)
{
    return clock().waitReadable(fd, timeoutMs);
}
// waitReadable that a stop of the calling thread ends at once, answering 0 as a time-out would;
// on a thread without a stop event it is waitReadable.
int waitReadableUnlessStopped(int fd, int timeoutMs);
inline int64_t elapsedMs(int64_t since)
{
    return clock().nowMs() - since;
}

// Polls pred every stepMs until it holds or timeoutMs has passed on the clock in use.
// Returns the last answer of pred.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs, int stepMs = 1);

class SystemClock : public Clock
{
public:
    int64_t nowMs() override;
    void sleepMs(int ms) override;
    void sleepMsUnless(int ms, const std::atomic<bool> &stop) override;
    void wake() override;
};

} // namespace slate

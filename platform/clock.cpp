/*
 * Routes the program's time reads, sleeps and descriptor waits through one replaceable clock, and
 * lets a stop request cut a worker's waits short. Each thread keeps its own pointers to a stop
 * flag and event, so the flag and event must outlive their installation. Sleeps watch the flag
 * through one condition variable shared by all threads, while descriptor waits watch the event. A
 * stopper therefore raises the flag first, then signals the event and calls wakeSleepers().
 */
#include "platform/clock.h"

#include "platform/wake_event.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace slate {

namespace {
SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};
thread_local const std::atomic<bool> *t_stopFlag = nullptr;
thread_local WakeEvent *t_stopEvent = nullptr;
std::mutex g_wakeLock;
std::condition_variable g_wakeCv;
} // namespace

void sleepMs(int ms)
{
    const std::atomic<bool> *stop = t_stopFlag;
    if (!stop) {
        clock().sleepMs(ms);
        return;
    }
    clock().sleepMsUnless(ms, *stop);
}

void setThreadStopFlag(const std::atomic<bool> *flag, WakeEvent *stopEvent)
{
    t_stopFlag = flag;
    t_stopEvent = flag ? stopEvent : nullptr;
}

int waitReadableUnlessStopped(int fd, int timeoutMs)
{
    const std::atomic<bool> *stop = t_stopFlag;
    WakeEvent *event = t_stopEvent;
    if (!stop || !event || event->fd() < 0)
        return waitReadable(fd, timeoutMs);
    const int64_t start = nowMs();
    for (;;) {
        if (stop->load())
            return 0;
        // Recomputed on each pass, so clearing a stale event does not restart the time-out: with
        // 500 ms asked and 120 ms gone, 380 remain.
        const int64_t left = timeoutMs - (nowMs() - start);
        const int r = event->waitWith(fd, left > 0 ? int(left) : 0);
        if (r <= 0 || stop->load())
            return r < 0 ? r : 0;
        // The port itself, or the event alone: one left signalled by an earlier stop of this
        // thread's owner, which is cleared before the wait goes on.
        const int ready = waitReadable(fd, 0);
        if (ready != 0)
            return ready;
        event->clear();
        if (left <= 0)
            return 0;
    }
}

bool sleepInterrupted()
{
    const std::atomic<bool> *stop = t_stopFlag;
    return stop && stop->load();
}

void wakeSleepers()
{
    clock().wake();
}

void SystemClock::sleepMsUnless(int ms, const std::atomic<bool> &stop)
{
    if (stop.load())
        return;
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::unique_lock<std::mutex> l(g_wakeLock);
    // The predicate keeps a sleeper waiting out its remaining time when the wake was meant for
    // another thread's flag.
    g_wakeCv.wait_for(l, std::chrono::milliseconds(ms), [&stop] { return stop.load(); });
}

void SystemClock::wake()
{
    // Taking the lock orders the wake after a sleeper's look at its flag.
    { std::lock_guard<std::mutex> l(g_wakeLock); }
    g_wakeCv.notify_all();
}

Clock &clock()
{
    return *g_clock.load(std::memory_order_acquire);
}

void setClock(Clock *c)
{
    g_clock.store(c ? c : &g_systemClock, std::memory_order_release);
}

int64_t SystemClock::nowMs()
{
    using namespace std::chrono;
    // steady_clock is not moved by changes to the wall time, so differences stay valid.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(int ms)
{
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int Clock::waitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return -1;
    pollfd p = {fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : 0);
        if (r < 0 && errno == EINTR)
            continue;
        // poll() also reports a hang-up or error as an event, so 1 can mean that the next read
        // fails or finds the end.
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs, int stepMs)
{
    const int64_t start = nowMs();
    for (;;) {
        if (pred())
            return true;
        // pred is asked once more at the deadline, since it may have come true after the first
        // look; even a zero time-out can call it twice.
        if (nowMs() - start >= timeoutMs)
            return pred();
        sleepMs(stepMs);
    }
}

} // namespace slate

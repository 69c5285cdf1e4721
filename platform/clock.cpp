#include "platform/clock.h"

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

void setThreadStopFlag(const std::atomic<bool> *flag)
{
    t_stopFlag = flag;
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
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs, int stepMs)
{
    const int64_t start = nowMs();
    for (;;) {
        if (pred())
            return true;
        if (nowMs() - start >= timeoutMs)
            return pred();
        sleepMs(stepMs);
    }
}

} // namespace slate

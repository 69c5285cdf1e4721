#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <chrono>
#include <thread>

namespace slate {

namespace {
SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};
} // namespace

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

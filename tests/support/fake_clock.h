#pragma once
// Virtual clock for tests. In AutoAdvance mode a sleep moves virtual time forward at once, so
// long periods pass instantly; in Manual mode sleepers block until the test calls advance().

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>

namespace slate::test {

class FakeClock : public Clock
{
public:
    enum Mode { AutoAdvance, Manual };
    explicit FakeClock(Mode mode = AutoAdvance, int64_t start = 1000000) : m_mode(mode), m_now(start) {}

    int64_t nowMs() override { return m_now.load(); }

    void sleepMs(int ms) override { sleepMsUnless(ms, m_never); }

    // A raised stop flag ends the sleep at once, without moving the time.
    void sleepMsUnless(int ms, const std::atomic<bool> &stop) override
    {
        if (stop.load())
            return;
        if (m_mode == AutoAdvance) {
            m_now.fetch_add(ms > 0 ? ms : 0);
            std::this_thread::yield();
            return;
        }
        std::unique_lock<std::mutex> l(m_lock);
        const int64_t until = m_now.load() + (ms > 0 ? ms : 0);
        if (m_released) {
            // After teardown began time runs on with every sleep, so a wait loop still ends.
            if (m_now.load() < until)
                m_now.store(until);
            return;
        }
        ++m_sleepers;
        const auto deadline = m_deadlines.insert(until);
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_now.load() >= until || m_released || stop.load(); });
        if (m_now.load() < until && !stop.load())
            m_now.store(until);
        m_deadlines.erase(deadline);
        --m_sleepers;
    }

    // Looks at the descriptor once per virtual millisecond, so a reader blocked on its port
    // still lets virtual time run (and counts as a sleeper while it waits).
    int waitReadable(int fd, int timeoutMs) override
    {
        if (fd < 0)
            return -1;
        const int64_t start = nowMs();
        for (;;) {
            pollfd p = {fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 0);
            if (r != 0)
                return r > 0 ? 1 : -1;
            if (nowMs() - start >= timeoutMs)
                return 0;
            waitStep(start + timeoutMs);
        }
    }

    void wake() override
    {
        { std::lock_guard<std::mutex> l(m_lock); }
        m_cv.notify_all();
    }

    void advance(int64_t ms)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_now.fetch_add(ms);
        }
        m_cv.notify_all();
    }

    // Manual mode: wakes every sleeper for good (teardown); from then on every sleep moves the
    // time on by its length.
    void releaseAll()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_released = true;
        }
        m_cv.notify_all();
    }

    int sleepers()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_sleepers;
    }

    // Manual mode: true when every sleeper whose time has come has woken up (so moving the time
    // on again cannot overtake a thread that has not run yet).
    bool settled()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_deadlines.empty() || *m_deadlines.begin() > m_now.load();
    }

protected:
    // One step of a descriptor wait that found nothing yet (deadline: when the wait ends): time
    // moves on by a millisecond.
    virtual void waitStep(int64_t deadline)
    {
        (void)deadline;
        sleepMs(1);
    }

private:
    Mode m_mode;
    std::atomic<int64_t> m_now;
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_sleepers = 0;
    std::multiset<int64_t> m_deadlines;
    bool m_released = false;
    const std::atomic<bool> m_never{false};
};

// Waits in real time until pred holds, at most ms (for tests whose program clock is virtual or
// frozen). Answers the last answer of pred.
inline bool waitReal(const std::function<bool()> &pred, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// Installs a clock for the lifetime of the guard.
class ScopedClock
{
public:
    explicit ScopedClock(Clock *c) { setClock(c); }
    ~ScopedClock() { setClock(nullptr); }
};

} // namespace slate::test

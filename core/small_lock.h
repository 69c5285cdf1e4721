#pragma once
// A lock for data that is mostly taken by one thread at a time: taking and giving it back are one
// atomic operation each when nobody waits, and a thread that finds it held sleeps on it until the
// holder gives it back (0 free, 1 held, 2 held with a sleeper). Meets the standard's Lockable
// requirements, so std::lock_guard and std::unique_lock take it.

#include <atomic>

namespace slate {

class SmallLock
{
public:
    bool try_lock()
    {
        int state = 0;
        return m_state.compare_exchange_strong(state, 1, std::memory_order_acquire);
    }
    void lock()
    {
        int state = 0;
        if (m_state.compare_exchange_strong(state, 1, std::memory_order_acquire))
            return;
        if (state != 2)
            state = m_state.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            m_state.wait(2, std::memory_order_relaxed);
            state = m_state.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock()
    {
        if (m_state.exchange(0, std::memory_order_release) != 1)
            m_state.notify_one();
    }

private:
    std::atomic<int> m_state{0};
};

} // namespace slate

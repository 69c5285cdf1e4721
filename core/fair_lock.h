#pragma once
// A recursive lock handed over in the order it was asked for. A thread that gives it back and
// asks for it again at once queues behind the threads already waiting, so a thread that holds it
// nearly all the time (a worker waiting on a port under it) cannot keep the others out however
// the threads are scheduled. Meets the standard's Lockable requirements for std::lock_guard.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace slate {

class FairRecursiveLock
{
public:
    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> l(m_lock);
        if (m_depth > 0 && m_owner == self) {
            ++m_depth;
            return;
        }
        const uint64_t ticket = m_next++;
        m_turn.wait(l, [&] { return m_serving == ticket; });
        m_owner = self;
        m_depth = 1;
    }
    void unlock()
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (--m_depth > 0)
            return;
        m_owner = std::thread::id();
        ++m_serving;
        m_turn.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_turn;
    uint64_t m_next = 0;    // the ticket of the next thread that asks
    uint64_t m_serving = 0; // the ticket whose thread may hold the lock
    std::thread::id m_owner;
    int m_depth = 0;
};

} // namespace slate

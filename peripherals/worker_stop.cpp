#include "peripherals/worker_stop.h"

#include "core/log.h"
#include "platform/clock.h"

#include <chrono>

namespace slate::peripherals {

bool WorkerStop::begin()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_running)
        return false;
    m_running = true;
    m_stop = false;
    m_event.clear();
    return true;
}

void WorkerStop::end()
{
    // Told under the lock: the stopper cannot return (and the program end destroy this object)
    // while the notification still runs.
    std::lock_guard<std::mutex> l(m_lock);
    m_running = false;
    m_ended.notify_all();
}

bool WorkerStop::running()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_running;
}

void WorkerStop::request()
{
    // The flag first: a thread that finds the event signalled then sees the stop.
    m_stop = true;
    m_event.signal();
    slate::wakeSleepers();
}

bool WorkerStop::waitEnded(int ms)
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_ended.wait_for(l, std::chrono::milliseconds(ms), [this] { return !m_running; });
}

int WorkerStop::awaitEnd(int ms, const char *fn, const char *thread)
{
    if (waitEnded(ms))
        return 0;
    Pub_LogMessage(LOG_COM, fn, 3, "%s did not end within %d ms", thread, ms);
    return -1;
}

int WorkerStop::stop(int ms, const char *fn, const char *thread)
{
    request();
    return awaitEnd(ms, fn, thread);
}

WorkerStop::Scope::Scope(WorkerStop &stop) : m_stop(stop)
{
    slate::setThreadStopFlag(&m_stop.m_stop, &m_stop.m_event);
}

WorkerStop::Scope::~Scope()
{
    slate::setThreadStopFlag(nullptr);
    m_stop.end();
}

} // namespace slate::peripherals

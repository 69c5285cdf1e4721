#pragma once
// The stop of one peripheral worker thread (the NFC link, the control-panel heartbeat, each
// control service). The stop is the thread's own stop flag on the program clock, with an event: a
// raised stop ends the thread's sleeps and its waits on a port at once, so an exchange it is in
// gives up instead of waiting out its time-outs. The stopper waits (in real time, bounded) for the
// thread's last step, so the thread is gone before the log files close.

#include "platform/wake_event.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace slate::peripherals {

class WorkerStop
{
public:
    // A run begins (on the starter or on the thread itself): false while an earlier run has not
    // ended; otherwise the run counts from now and an earlier stop is forgotten.
    bool begin();
    // The run ended, or never got its thread: a stopper waiting is told.
    void end();
    bool running();

    // Raises the stop and wakes the thread's waits.
    void request();
    bool requested() const { return m_stop.load(); }
    // Waits up to ms of real time (whatever clock the program runs on) for the end of the run:
    // true when it ended.
    bool waitEnded(int ms);
    // waitEnded, with a log line (under fn) naming the thread when it did not end: 0 or -1.
    int awaitEnd(int ms, const char *fn, const char *thread);
    // request() and awaitEnd().
    int stop(int ms, const char *fn, const char *thread);

    // Held by the worker thread for its run: its sleeps and port waits watch the stop, and leaving
    // the scope ends the run.
    class Scope
    {
    public:
        explicit Scope(WorkerStop &stop);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        WorkerStop &m_stop;
    };

private:
    std::atomic<bool> m_stop{false};
    WakeEvent m_event;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_running = false; // under m_lock
};

} // namespace slate::peripherals

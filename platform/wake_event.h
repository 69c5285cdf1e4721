#pragma once
// A wake-up another thread can block on through the program clock: an eventfd that stays
// readable from signal() until clear(). A producer signals after it published data; a consumer
// clears, looks for data once more, and only then waits, so no signal falls between the look and
// the wait. With the system clock the wait blocks in poll(); a virtual clock lets its own time run.

namespace slate {

class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    void signal();
    void clear();
    // Waits until signalled or timeoutMs has passed on the program clock: 1 signalled, 0 time-out.
    // Without a descriptor (the system refused one) it sleeps a millisecond and answers 0, so a
    // consumer still looks again in time.
    int wait(int timeoutMs);
    // Waits until fd is readable (or hung up), the event is signalled, or timeoutMs has passed on
    // the program clock: 1 either is ready, 0 time-out, -1 failure. Both are watched through one
    // descriptor, so a virtual clock still lets its own time run.
    int waitWith(int fd, int timeoutMs);
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_set = -1; // an epoll set holding the event and, during waitWith, the other descriptor
};

} // namespace slate

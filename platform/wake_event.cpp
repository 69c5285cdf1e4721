/*
 * Wraps a non-blocking eventfd as a wake-up flag: signal() raises its counter, clear() empties it,
 * and both waits watch it through the program clock without consuming it.
 */
#include "platform/wake_event.h"

#include "platform/clock.h"

#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace slate {

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (m_set >= 0)
        ::close(m_set);
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeEvent::signal()
{
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeEvent::clear()
{
    if (m_fd < 0)
        return;
    uint64_t v;
    // One read zeroes the whole count, so three signals need one clear(); with none pending it
    // fails with EAGAIN, which ends the loop.
    while (::read(m_fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

int WakeEvent::wait(int timeoutMs)
{
    if (m_fd < 0) {
        // A time-out of 250 becomes 1, while 0 or less passes unchanged.
        sleepMs(timeoutMs < 1 ? timeoutMs : 1);
        return 0;
    }
    return waitReadable(m_fd, timeoutMs) > 0 ? 1 : 0;
}

int WakeEvent::waitWith(int fd, int timeoutMs)
{
    if (fd < 0 || m_fd < 0)
        return -1;
    if (m_set < 0) {
        m_set = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_fd;
        if (m_set >= 0 && ::epoll_ctl(m_set, EPOLL_CTL_ADD, m_fd, &ev) != 0) {
            ::close(m_set);
            m_set = -1;
        }
        if (m_set < 0)
            return -1;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(m_set, EPOLL_CTL_ADD, fd, &ev) != 0)
        return -1;
    // An epoll descriptor is itself readable while a member is ready, so one wait covers both.
    const int r = waitReadable(m_set, timeoutMs);
    ::epoll_ctl(m_set, EPOLL_CTL_DEL, fd, nullptr);
    return r;
}

} // namespace slate

#include "platform/shared_clock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace slate {

namespace {

int64_t systemMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t *futexWord(SharedClockState &s)
{
    return reinterpret_cast<uint32_t *>(&s.generation);
}

// Not the private futex operations: the word lives in a mapping shared with another process.
void futexWait(SharedClockState &s, uint32_t seen, const timespec *relative)
{
    syscall(SYS_futex, futexWord(s), FUTEX_WAIT, seen, relative, nullptr, 0);
}

void bumpAndWake(SharedClockState &s)
{
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, futexWord(s), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

SharedClockState *mapSharedClock(const char *path, bool create)
{
    if (!path || !*path) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path, (create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (create && ::ftruncate(fd, sizeof(SharedClockState)) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(SharedClockState))) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    void *p = ::mmap(nullptr, sizeof(SharedClockState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    auto *s = static_cast<SharedClockState *>(p);
    if (create) {
        s->offsetMs.store(0);
        s->heldAtMs.store(-1);
        s->latestMs.store(0);
        s->magic = kSharedClockMagic;
        s->generation.store(0, std::memory_order_release);
    } else if (s->magic != kSharedClockMagic) {
        ::munmap(p, sizeof(SharedClockState));
        errno = EINVAL;
        return nullptr;
    }
    return s;
}

void unmapSharedClock(SharedClockState *state)
{
    if (state)
        ::munmap(state, sizeof(SharedClockState));
}

int64_t sharedClockNow(SharedClockState &s)
{
    // The held value first: run() stores the offset before it clears the hold.
    const int64_t held = s.heldAtMs.load(std::memory_order_acquire);
    const int64_t t = held >= 0 ? held : systemMs() + s.offsetMs.load(std::memory_order_acquire);
    // A reading taken while another side holds or runs the clock may be later than the new
    // state's time: nobody is ever given a time before one already given.
    int64_t latest = s.latestMs.load(std::memory_order_acquire);
    while (t > latest) {
        if (s.latestMs.compare_exchange_weak(latest, t, std::memory_order_acq_rel))
            return t;
    }
    return latest;
}

void sharedClockHold(SharedClockState &s)
{
    if (s.heldAtMs.load(std::memory_order_acquire) < 0) {
        s.heldAtMs.store(sharedClockNow(s) + 1, std::memory_order_release);
        bumpAndWake(s);
    }
}

void sharedClockAdvance(SharedClockState &s, int64_t ms)
{
    if (ms <= 0)
        return;
    if (s.heldAtMs.load(std::memory_order_acquire) >= 0)
        s.heldAtMs.store(sharedClockNow(s) + ms, std::memory_order_release);
    else
        s.offsetMs.fetch_add(ms, std::memory_order_acq_rel);
    bumpAndWake(s);
}

void sharedClockRun(SharedClockState &s)
{
    if (s.heldAtMs.load(std::memory_order_acquire) < 0)
        return;
    s.offsetMs.store(sharedClockNow(s) - systemMs(), std::memory_order_release);
    s.heldAtMs.store(-1, std::memory_order_release);
    bumpAndWake(s);
}

int64_t SharedClock::nowMs()
{
    return sharedClockNow(m_s);
}

void SharedClock::sleepMs(int ms)
{
    static const std::atomic<bool> never{false};
    sleepMsUnless(ms, never);
}

void SharedClock::sleepMsUnless(int ms, const std::atomic<bool> &stop)
{
    if (stop.load())
        return;
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    const int64_t end = nowMs() + ms;
    for (;;) {
        // The generation is read before the state is looked at: a change or wake() after this
        // point makes the futex wait return at once.
        const uint32_t seen = m_s.generation.load(std::memory_order_acquire);
        if (stop.load())
            return;
        const int64_t left = end - nowMs();
        if (left <= 0)
            return;
        if (m_s.heldAtMs.load(std::memory_order_acquire) >= 0) {
            futexWait(m_s, seen, nullptr); // until the test moves the clock, or wake()
        } else {
            const timespec rest = {time_t(left / 1000), long(left % 1000) * 1000000};
            futexWait(m_s, seen, &rest);
        }
    }
}

int SharedClock::waitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return -1;
    const int64_t end = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // While the clock is held the remaining time does not shrink: the poll wakes once per
        // the wait's own period and looks whether the test moved the time past its end.
        const int64_t left = end - nowMs();
        pollfd p = {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r != 0)
            return r > 0 ? 1 : -1;
        if (nowMs() >= end)
            return 0;
    }
}

void SharedClock::wake()
{
    bumpAndWake(m_s);
}

int installSharedClockFromEnvironment()
{
    const char *path = std::getenv("SLATE_TEST_CLOCK");
    if (!path || !*path)
        return 0;
    SharedClockState *state = mapSharedClock(path, false);
    if (!state) {
        std::fprintf(stderr, "SLATE_TEST_CLOCK: %s is no clock control file\n", path);
        return -1;
    }
    // Lives as long as the program.
    static SharedClock clock(*state);
    setClock(&clock);
    return 1;
}

} // namespace slate

#pragma once
// The system clock, counting the short sleeps (1 ms or less) and the descriptor waits it is asked
// for. A thread that polls on a timer shows up as a stream of short sleeps; one that blocks on
// its descriptor shows up as a few waits.

#include "platform/clock.h"

#include <atomic>

namespace slate::test {

class CountingClock : public SystemClock
{
public:
    void sleepMs(int ms) override
    {
        if (ms <= 1)
            ++shortSleeps;
        SystemClock::sleepMs(ms);
    }
    void sleepMsUnless(int ms, const std::atomic<bool> &stop) override
    {
        if (ms <= 1)
            ++shortSleeps;
        SystemClock::sleepMsUnless(ms, stop);
    }
    int waitReadable(int fd, int timeoutMs) override
    {
        ++waits;
        return SystemClock::waitReadable(fd, timeoutMs);
    }
    void reset()
    {
        shortSleeps = 0;
        waits = 0;
    }

    std::atomic<int> shortSleeps{0};
    std::atomic<int> waits{0};
};

} // namespace slate::test

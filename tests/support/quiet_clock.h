#pragma once
// A virtual clock for a caller that waits on a socket for a peer in the same process (a simulator
// on loopback). A wait on a descriptor ends as soon as bytes come; virtual time moves on only
// while every other thread is blocked and nothing is in flight on the peer's port, so a reply can
// never be overtaken by the clock however slowly a loaded machine lets the peer run. Once the
// peer is quiet, a wait that nothing will end jumps to its end at once (after one more look at
// the descriptor), and sleeps pass at once.

#include "tests/support/fake_clock.h"
#include "tests/support/quiescence.h"

#include <thread>

namespace slate::test {

class QuietClock : public FakeClock
{
public:
    // port: the peer's TCP port on loopback (0: look at the threads only).
    explicit QuietClock(int port = 0) : FakeClock(FakeClock::AutoAdvance), m_port(port) {}

protected:
    void waitStep(int64_t deadline) override
    {
        if (otherThreadsBlocked() && (m_port == 0 || loopbackTcpQuiet(m_port)))
            sleepMs(int(deadline - nowMs()));
        else
            std::this_thread::yield();
    }

private:
    const int m_port;
};

} // namespace slate::test

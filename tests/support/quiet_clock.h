#pragma once
// A virtual clock for a caller that waits on a socket for a peer in the same process (a simulator
// on loopback). A wait on a descriptor ends as soon as bytes come; virtual time moves on only
// while every other thread is blocked and nothing is in flight on the peer's port, so a reply can
// never be overtaken by the clock however slowly a loaded machine lets the peer run. Once the
// peer is quiet, a wait that nothing will end jumps to its end at once, and sleeps pass at once.

#include "tests/support/fake_clock.h"
#include "tests/support/quiescence.h"

#include <poll.h>
#include <thread>

namespace slate::test {

class QuietClock : public FakeClock
{
public:
    // port: the peer's TCP port on loopback (0: look at the threads only).
    explicit QuietClock(int port = 0) : FakeClock(FakeClock::AutoAdvance), m_port(port) {}
    void setPort(int port) { m_port = port; }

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
            if (otherThreadsBlocked() && (m_port == 0 || loopbackTcpQuiet(m_port))) {
                // Nothing can come any more: look once again, then let the whole wait pass.
                p.revents = 0;
                const int again = ::poll(&p, 1, 0);
                if (again != 0)
                    return again > 0 ? 1 : -1;
                sleepMs(int(timeoutMs - (nowMs() - start)));
                return 0;
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int> m_port;
};

} // namespace slate::test

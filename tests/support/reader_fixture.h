#pragma once
// A board reader under test: an empty pool with one screen, the entry points recorded, and a
// manual virtual clock that the test moves forward one millisecond at a time while the threads
// under test sleep on it, so silence periods pass in virtual time and land on exact values, on a
// fast machine or a loaded one alike.

#include "boards/families/em_press.h"
#include "boards/families/reader_state.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "platform/screens.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pty_board.h"
#include "tests/support/quiescence.h"

#include <QRect>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <thread>

namespace slate::test {

class ReaderFixture
{
public:
    ReaderFixture()
    {
        g_cPool = CConnectPool();
        resetPoolHooks();
        g_nTotalConnectNum = 8;
        EMCOM_ResetPenState();
        slate::setScreenProvider(&screens);
    }
    ~ReaderFixture()
    {
        // Ends whatever still runs: every reader is asked to stop and every sleep returns.
        for (auto &ci : g_cPool.ConInfo)
            if (ci.nStatus >= 2)
                ci.nStatus = 1;
        clock.releaseAll();
        waitReal([] { return g_nBoardReadersRunning.load() == 0; }, 30000);
        // A reader that ignores its stop request would go on sleeping on this clock after it is
        // gone and feed the next test's pool: stop here with the cause rather than later at random.
        if (g_nBoardReadersRunning.load() > 0)
            qFatal("a board reader still runs 30 s after its stop request");
        slate::setScreenProvider(nullptr);
    }

    // Moves virtual time on by 1 ms whenever the threads sleeping on the clock have all caught up
    // with it and every other thread of the test is blocked too (nothing still on its way to a
    // sleep, a read or an answer), until cond holds or maxMs of virtual time have passed. Answers
    // cond's last value.
    bool pumpUntil(const std::function<bool()> &cond, int maxMs)
    {
        const int64_t end = clock.nowMs() + maxMs;
        // Real time bounds only a stall: with no thread sleeping on the clock, or a thread that
        // never blocks, time would never move. However slowly time moves, it is not a failure.
        constexpr auto kStall = std::chrono::seconds(30);
        auto stallEnd = std::chrono::steady_clock::now() + kStall;
        for (;;) {
            if (cond())
                return true;
            if (clock.nowMs() >= end)
                return cond();
            if (clock.sleepers() > 0 && clock.settled() && quiet()) {
                // One millisecond at a time: a thread blocked in a real-time wait (a port's read
                // time-out) must not see its program-clock budget pass in one step.
                clock.advance(1);
                stallEnd = std::chrono::steady_clock::now() + kStall;
            } else if (std::chrono::steady_clock::now() > stallEnd) {
                return cond();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    // Every other thread blocked, with nothing on its way to one of them: bytes a thread wrote to
    // a pty before it blocked are handed over, and a reader they wake counts as running.
    bool quiet()
    {
        if (!otherThreadsBlocked())
            return false;
        PtyBoard::settleAll();
        return otherThreadsBlocked() && (!peerIdle || peerIdle());
    }
    // Lets virtual time run for ms milliseconds.
    void pump(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }
    bool readersEnded(int maxMs)
    {
        return pumpUntil([] { return g_nBoardReadersRunning.load() == 0; }, maxMs);
    }
    int64_t now() { return clock.nowMs(); }
    // Runs a call that waits on the clock (a discovery, a search) on a thread of its own while
    // virtual time moves; answers its result.
    int runWhilePumping(const std::function<int()> &call, int maxMs = 30000)
    {
        std::atomic<int> result{kRunning};
        std::thread t([&] { result = call(); });
        pumpUntil([&] { return result.load() != kRunning; }, maxMs);
        t.join();
        return result;
    }
    // Waits until the recorded entry lines contain text; answers the virtual time it appeared.
    int64_t timeOf(const QString &text, int maxMs)
    {
        if (!pumpUntil([&] { return entries.lines().join('\n').contains(text); }, maxMs))
            return -1;
        return now();
    }

    // A peer outside this process's threads' view (a scripted board on a pty) that must have taken
    // everything written to it before time moves on; unset: none.
    std::function<bool()> peerIdle;

    static constexpr int kRunning = -100000;
    FakeClock clock{FakeClock::Manual};
    ScopedClock scopedClock{&clock};
    FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
    EntryRecorder entries;
};

} // namespace slate::test

#pragma once
// A clock another process steers: the program's time lives in a small file both map shared, so an
// end-to-end test can hold the program's time, move it on by exact amounts and let it run again,
// and the program's time-outs depend on the test's steps rather than on how fast a loaded machine
// runs. Switched on only by the environment variable SLATE_TEST_CLOCK (the control file's path),
// installed before any thread starts; without it the program runs on the system clock as always.
//
// Running, the time is the system's monotonic milliseconds plus an offset; held, it is the held
// value. Time never goes back: every reading is at least the latest one anybody got. Waits while
// the clock is held block on the generation word of the file (a futex shared between processes),
// which every change of the state and every wake() bumps.

#include "platform/clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace slate {

struct SharedClockState
{
    std::atomic<uint32_t> generation; // bumped (and futex-woken) on every change and wake()
    uint32_t magic;                   // kSharedClockMagic: the file is a clock control file
    std::atomic<int64_t> offsetMs;    // running: system monotonic ms + offsetMs
    std::atomic<int64_t> heldAtMs;    // held: the time; -1 while running
    std::atomic<int64_t> latestMs;    // the latest time anybody was given
};
constexpr uint32_t kSharedClockMagic = 0x4b434c53; // "SLCK"
static_assert(std::is_standard_layout_v<SharedClockState>);
static_assert(sizeof(SharedClockState) == 32);
static_assert(offsetof(SharedClockState, offsetMs) == 8 && offsetof(SharedClockState, heldAtMs) == 16 &&
              offsetof(SharedClockState, latestMs) == 24);
// The words are shared between processes: they must not hide a lock.
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Maps a control file shared. With create the file is made (or emptied) and set running at the
// system time; without, it must already be a control file. nullptr on failure (errno set).
SharedClockState *mapSharedClock(const char *path, bool create);
void unmapSharedClock(SharedClockState *state);

// The time on the shared clock (either side may ask).
int64_t sharedClockNow(SharedClockState &s);
// The controls of the steering side. hold() stops the time just past its current value,
// advance() moves a held clock on by ms, run() lets it run on from where it stands.
void sharedClockHold(SharedClockState &s);
void sharedClockAdvance(SharedClockState &s, int64_t ms);
void sharedClockRun(SharedClockState &s);

class SharedClock : public Clock
{
public:
    explicit SharedClock(SharedClockState &state) : m_s(state) {}
    int64_t nowMs() override;
    void sleepMs(int ms) override;
    void sleepMsUnless(int ms, const std::atomic<bool> &stop) override;
    int waitReadable(int fd, int timeoutMs) override;
    void wake() override;

private:
    SharedClockState &m_s;
};

// With SLATE_TEST_CLOCK set, maps the file it names and installs the clock on it: 1 installed,
// 0 not asked for, -1 asked for but the file is no control file (the caller ends: a test that
// steers the clock must not get a program on the real one). Call before any thread starts.
int installSharedClockFromEnvironment();

} // namespace slate

#pragma once
// The LAN record's lock, held by another thread while a window stores the record: the device scan
// copies the record on its own thread under that lock, so a window must change it only under the
// lock too.

#include "boards/families/lan_em.h"
#include "tests/support/fake_clock.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <thread>

namespace slate::test {

// Runs change on the calling thread while another thread holds the LAN record's lock, and answers
// the record's IP address as that thread read it just before letting go. A change made under the
// lock waits for it and is not seen; one that ignores the lock is (the holder waits up to 200 ms
// of real time for the change to end). Answers an empty text when the lock was never taken.
inline QByteArray lanIpSeenUnderLock(const std::function<void()> &change)
{
    std::atomic<int> held{0}, changed{0};
    QByteArray seen;
    std::thread holder([&] {
        LAN_UpdateSettings([&](LANINFO &lan) {
            held = 1;
            waitReal([&] { return changed.load() == 1; }, 200);
            seen = QByteArray(lan.IP);
        });
    });
    if (waitReal([&] { return held.load() == 1; }))
        change();
    changed = 1;
    holder.join();
    return seen;
}

} // namespace slate::test

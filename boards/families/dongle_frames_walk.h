/*
 * Scans a buffer once from front to back, hands each node frame to sink and leaves the field
 * decoding to Dongle_ParseNodeFrame.
 */
#pragma once
// Template part of dongle_frames.h.

#include "core/log.h"
#include "core/log_run.h"

template <typename Sink>
int Dongle_WalkNodeFrames(const unsigned char *buf, int len, int protocol, const unsigned char *dongleId,
                          const char *name, Sink sink)
{
    // A run of bytes that start no frame is logged once with a count, per reading thread.
    thread_local LogRun badBytes(LOG_PUB, "Dongle_WalkNodeFrames", 6, "  invalid dongle bytes");
    int found = 0;
    int i = 0;
    while (len - i > 19) {
        if (buf[i] != DONGLE_START) {
            badBytes.hit("  %s: Invalid Header(%d)(%02X)", name, i, buf[i]);
            ++i;
            continue;
        }
        const int l = buf[i + 1];
        // Passing this check means L + 2 bytes are held, as the parser requires: L 30 at i 0 needs
        // len 32.
        if (i + l + 1 >= len || buf[i + l + 1] != DONGLE_END) {
            const int at = i + l + 1;
            badBytes.hit("  %s: Invalid Ender(%d)(%02X)", name, at, at < len ? buf[at] : 0);
            // Moves one byte only, so a frame starting inside the false one is still found.
            ++i;
            continue;
        }
        badBytes.end();
        DongleNodeFrame f;
        if (Dongle_ParseNodeFrame(buf + i, protocol, dongleId, &f)) {
            sink(f);
            ++found;
        }
        // Well-formed frames of other kinds are skipped whole too.
        i += l + 2;
    }
    return found;
}

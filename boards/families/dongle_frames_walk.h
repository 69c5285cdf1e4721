#pragma once
// Template part of dongle_frames.h.

#include "core/log.h"

template <typename Sink>
int Dongle_WalkNodeFrames(const unsigned char *buf, int len, int protocol, const unsigned char *dongleId,
                          const char *name, Sink sink)
{
    int found = 0;
    int i = 0;
    while (len - i > 19) {
        if (buf[i] != DONGLE_START) {
            Pub_LogMessage(LOG_PUB, name, 6, "  Invalid Header(%d)(%02X)", i, buf[i]);
            ++i;
            continue;
        }
        const int l = buf[i + 1];
        if (i + l + 1 >= len || buf[i + l + 1] != DONGLE_END) {
            const int at = i + l + 1;
            Pub_LogMessage(LOG_PUB, name, 6, "  Invalid Ender(%d)(%02X)", at, at < len ? buf[at] : 0);
            ++i;
            continue;
        }
        DongleNodeFrame f;
        if (Dongle_ParseNodeFrame(buf + i, protocol, dongleId, &f)) {
            sink(f);
            ++found;
        }
        i += l + 2;
    }
    return found;
}

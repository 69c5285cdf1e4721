#pragma once
// Shared by the fuzz targets of the TCP byte streams: the input goes straight into the frame
// cutter the client socket uses, as the socket hands it the bytes that arrive, and every frame
// the cutter gives out is handed to the target.

#include "boards/transport/lan_sockets.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace slate::fuzz {

// Feeds the input through a cutter whose frames end with endByte and hands each frame (at most
// capacity bytes) to take.
inline void feedFrames(unsigned char endByte, const uint8_t *data, size_t size, int capacity,
                       const std::function<void(const unsigned char *, int)> &take)
{
    static LanFrameCutter frames;
    frames.clear();
    frames.SetEndByte(endByte);
    unsigned char frame[LAN_RING_SIZE];
    if (capacity > int(sizeof frame))
        capacity = int(sizeof frame);
    size_t at = 0;
    for (;;) {
        int n;
        while ((n = frames.cut(frame, capacity)) > 0) {
            if (n > capacity)
                std::abort(); // a frame longer than the buffer it was cut for
            take(frame, n);
        }
        if (at >= size)
            break;
        const int took = frames.append(data + at, int(size - at < LAN_RING_SIZE ? size - at : LAN_RING_SIZE));
        if (took <= 0)
            std::abort(); // a ring full of bytes from which no frame can be cut
        at += size_t(took);
    }
}

} // namespace slate::fuzz

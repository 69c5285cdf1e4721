// The byte stream a Wi-Fi box sends on its TCP connection: the client socket's frame cutter cuts
// it into frames (start byte 0x7E, length, end byte 0x6F checked) and each frame goes through the
// reply check of the link, which copies a get reply's value only from a reply long enough to hold
// it.

#include "fuzz/frame_feed.h"
#include "peripherals/wifi_box.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // The input as one frame of exactly its length.
    unsigned char value[36];
    APParam_ParseReply(data, int(size), value);

    slate::fuzz::feedFrames(0x6F, data, size, 257, [&](const unsigned char *frame, int n) {
        if (APParam_ParseReply(frame, n, value) == 0x20 && n < 41)
            std::abort(); // a value copied from a reply too short to hold it
    });
    return 0;
}

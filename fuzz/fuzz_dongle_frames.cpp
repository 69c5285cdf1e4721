// Dongle frames: the receive step's head cleaning, the node-frame walk of both module
// generations, probe, bind, signal and packet-loss answers over the input as it stands.

#include "boards/families/dongle_frames.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned char buf[2000];
    const int n = size > sizeof buf ? int(sizeof buf) : int(size);
    std::memcpy(buf, data, size_t(n));
    const int held = Dongle_CleanHead(buf, n);
    const unsigned char id[DONGLE_ID_LEN] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int protocol = 0; protocol <= 1; ++protocol)
        Dongle_WalkNodeFrames(buf, held, protocol, id, "fuzz", [](const DongleNodeFrame &) {});
    unsigned char out[DONGLE_ID_LEN];
    Dongle_NewProbeAnswer(data, int(size), out);
    Dongle_OldProbeAnswer(data, int(size), out);
    Dongle_BindAnswer(data, int(size), 0x08);
    DONGLESIGNAL s;
    Dongle_SignalReport(data, int(size), &s);
    Dongle_SignalStopAnswer(data, int(size));
    Dongle_PkgTestFrame(data, int(size), size > 13 ? data[13] : 0);
    return 0;
}

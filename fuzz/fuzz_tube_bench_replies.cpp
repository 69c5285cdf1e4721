// What the IR tube bench answers when a test starts: the first byte picks the handshake reply
// (checked for the bench's device type) or the gains block read from its flash; the rest is the
// reply. The gains taken then scale the largest raw reading, as a scan does.

#include "boards/families/tube_bench.h"
#include "boards/hid/hid_protocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *reply = data + 1;
    const int len = int(size - 1 < 64 ? size - 1 : 64);
    if (data[0] % 2 == 0) {
        int type = -1;
        const int r = IRTubeHandshakeReply(reply, len, kTubeBenchType, &type);
        if (r != TUBE_HANDSHAKE_WRONG && (type < 0 || type > 255))
            std::abort();
        return 0;
    }
    float g[4];
    HID_TubeGainsFromBlock(reply, len, g);
    for (const float v : g)
        if (!std::isfinite(v) || v < kTubeGainMin || v > kTubeGainMax)
            std::abort(); // a gain the scaling cannot take
    g_fIrTubeSndGain = g[0];
    g_fIrTubeRcvGain = g[1];
    g_mapIrTubeRotateNumAndValue.clear();
    const unsigned char scan[9] = {0x06, 0x04, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    int index = 0;
    for (int mode = 0; mode < 2; ++mode) {
        g_nIrTubeLightMode = mode;
        IRTubeTakeScanReport(scan, int(sizeof scan), &index);
    }
    return 0;
}

// Reports of the IR tube bench during a scan: the first byte picks the light mode (0 receiver, 1
// sender, other unscaled), the rest are reports of up to 64 bytes as the scan thread reads them.
// The values taken are then analysed as the chart would once the scan is complete.

#include "boards/families/tube_analysis.h"
#include "boards/families/tube_bench.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    g_nIrTubeLightMode = data[0] % 3 == 2 ? -1 : data[0] % 3;
    g_fIrTubeSndGain = 1.5f;
    g_fIrTubeRcvGain = 0.7f;
    g_mapIrTubeRotateNumAndValue.clear();
    int index = 0;
    for (size_t at = 1; at < size; at += 64) {
        unsigned char report[64] = {};
        const size_t n = std::min<size_t>(size - at, 64);
        std::memcpy(report, data + at, n);
        if (IRTubeTakeScanReport(report, int(n), &index) == TUBE_REPORT_ENDED)
            break;
    }
    TubeAnalysis a;
    AnalyseTubeScan(g_mapIrTubeRotateNumAndValue.values(), 400, data[0] % 101, 1000, &a);
    return 0;
}

// Draw-line reports of a multi-IR frame in its line-test mode: the input is cut into reports
// (the first byte of each chunk gives its length, up to 70), each read as the draw-line window
// reads it.

#include "boards/families/multiir_linetest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<DrawLinePoint> points;
    size_t at = 0;
    while (at < size) {
        const size_t len = std::min<size_t>(data[at] % 71, size - at - 1);
        ++at;
        std::vector<unsigned char> report(data + at, data + at + len);
        at += len;
        if (MultiIRLine_ParseReport(report.data(), int(report.size()), &points)) {
            if (points.size() > 8)
                __builtin_trap();
            for (const DrawLinePoint &p : points)
                if (p.x < -32768 || p.x > 32767 || p.y < -32768 || p.y > 32767)
                    __builtin_trap();
        }
    }
    return 0;
}

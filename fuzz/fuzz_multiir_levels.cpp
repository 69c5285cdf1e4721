// Level reports of the multi-IR level test: the input is cut into reports (the first byte of
// each chunk gives its length, up to 64), each classified and its levels taken into the tables
// by the reference learning, as the level reader does. A refresh request is raised now and then
// from the input.

#include "boards/families/multiir_leveltest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MultiIRLevelLearner learner;
    size_t at = 0;
    while (at < size) {
        const size_t len = std::min<size_t>(data[at] % 65, size - at - 1);
        ++at;
        unsigned char report[64] = {};
        std::memcpy(report, data + at, len);
        at += len;
        if (len > 0 && report[0] == 0xEE)
            IRMULTDeviceTest_Refresh();
        const MultiIRLevelRecord rec = MultiIRLevel_Classify(report, int(len));
        for (int i = 0; i < rec.count; ++i)
            (void)rec.level(i);
        learner.take(rec);
        if (rec.kind == MultiIRLevelKind::Data && rec.count > 0)
            (void)MultiIRTest_BaseValue(rec.recv, rec.last);
    }
    return 0;
}

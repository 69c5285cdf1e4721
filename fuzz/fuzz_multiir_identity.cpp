// The identity a multi-IR frame's flash gives the level test when it starts: the first byte picks
// the serial number's payload (block 0x22), the subtype's payload (block 0x21), or a report read
// raw after a failed flash read, taken as the reply of one of the two blocks; the rest is the
// payload or the report.

#include "boards/families/multiir_leveltest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A text field is terminated within its size.
void checkText(const char *text, size_t size)
{
    if (std::memchr(text, 0, size) == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *bytes = data + 1;
    int len = int(size - 1 < 64 ? size - 1 : 64);
    MultiIRDevInfo info{};
    switch (data[0] % 4) {
    case 0:
        MultiIRDev_SerialFromPayload(bytes, len, info.SN);
        if (std::strlen(info.SN) > 29)
            std::abort();
        break;
    case 1:
        MultiIRDev_SubtypeFromPayload(bytes, len, info.subType);
        if (std::strlen(info.subType) > 12)
            std::abort();
        break;
    default: {
        const int area = data[0] % 4 == 2 ? 0x22 : 0x21;
        int plen = 0;
        const unsigned char *p = MultiIRDev_FlashReplyPayload(bytes, len, area, &plen);
        if (!p)
            break;
        if (p < bytes || plen < 0 || p + plen > bytes + len)
            std::abort(); // a payload reaching past the report
        if (area == 0x22)
            MultiIRDev_SerialFromPayload(p, plen, info.SN);
        else
            MultiIRDev_SubtypeFromPayload(p, plen, info.subType);
        break;
    }
    }
    checkText(info.SN, sizeof info.SN);
    checkText(info.subType, sizeof info.subType);
    return 0;
}

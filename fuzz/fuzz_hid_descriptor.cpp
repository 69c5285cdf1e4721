// HID report descriptors as a device hands them over: parsed, then every collection's report
// lengths and ids read back, and one report converted to the Windows form with the lengths found.

#include "platform/hid.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    slate::hid::Descriptor d;
    slate::hid::parseReportDescriptor(data, size, &d);
    uint8_t out[64];
    for (const slate::hid::Collection &c : d.collections) {
        const int in = c.inputReportLength();
        (void)c.outputReportLength();
        (void)c.featureReportLength();
        (void)c.hasReportId(1);
        slate::hid::toWindowsForm(data, int(size < 64 ? size : 64), d.numbered, in, out, int(sizeof out));
    }
    return 0;
}

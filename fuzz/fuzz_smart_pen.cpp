// Smart-pen receiver: the handshake replies and the reports of the reader (heartbeats, keys).
// Key actions go nowhere: the family hooks are empty.

#include "boards/families/smart_pen.h"
#include "boards/transport/hid_device.h"
#include "fuzz/scripted_hid.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = "\\\\?\\hid#vid_26e3&pid_af02&mi_01#fuzz";
    slate::fuzz::ScriptedHid bus(data, size, path);
    HIDDevice dev;
    if (dev.OpenHID(path, 0) > 0) {
        HID_SmartPenHandShake(&dev, 64);
        // Each remaining 4-byte window as a report, including the short tail.
        for (size_t at = 0; at < size; at += 4)
            SmartPen_HandleReport(&dev, data + at, int(size - at < 64 ? size - at : 64));
        dev.CloseHID();
    }
    return 0;
}

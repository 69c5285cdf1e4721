// OEM HID board: the touch and heartbeat reports, and the board's answers to the handshake, the
// work mode and the flash reads. The input is the decoder's report and then the script of answers.

#include "boards/families/oem_protocol.h"
#include "boards/transport/hid_device.h"
#include "fuzz/scripted_hid.h"
#include "input/entry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const slate::input::EntryTap tap{[](int, const PENPOINTINFO &) {}, [](int, int, int, int) {},
                                            [](int, int, int) {}, [](int, int) {},
                                            [](int, int, int, int, int, int, int, int, int) {}};
    slate::input::setEntryTap(&tap);
    OEMIRM_PressXYPos(601, data, int(size));

    const char *path = "\\\\?\\hid#vid_4623&pid_011a&mi_01#fuzz";
    slate::fuzz::ScriptedHid bus(data, size, path);
    HIDDevice dev;
    if (dev.OpenHID(path, 1) > 0) {
        unsigned char version[8];
        OEM_HandShake(&dev, version, sizeof version);
        OEM_SetWorkMode(&dev, path, 1);
        OEM_GetFlashState(&dev);
        BOARDINFO board{};
        KEYINFO keys{};
        OEM_GetFlashInfo(&dev, &board, &keys);
        POINTXY points[OEM_CAL_POINTS];
        OEM_GetCalibrateInfo(&dev, points);
        dev.CloseHID();
    }
    slate::input::setEntryTap(nullptr);
    return 0;
}

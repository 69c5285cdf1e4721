// HID board reports and handshake replies. The first byte picks the decoder, the board type and
// the pool slot; the rest is the report as the HID reader hands it over (report id first).
// Handshake replies are read from a 64-byte buffer, as the reader's reply buffer always is.

#include "boards/families/hid_touch.h"
#include "boards/hid/hid_identify.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int pick = data[0];
    const unsigned char *report = data + 1;
    const int length = static_cast<int>(size - 1);
    const int slot = (pick >> 3) & 7;
    const int comNo = 601 + slot;

    switch (pick & 7) {
    case 0: {
        double x = 0, y = 0;
        int reserved = 0;
        unsigned char rover = 0;
        IRHID_PressXYPos(comNo, report, length, &x, &y, &reserved, &rover);
        break;
    }
    case 1:
        IRMULTHID_PressXYPos(comNo, slot, report, length, (pick & 0x40) ? 9 : 6);
        break;
    case 2:
        IRStdModuleHID_PressXYPos(comNo, slot, report, length);
        break;
    case 3:
        if (length >= 3) {
            int pen = 0, colour = 0;
            PENTRAY_GetPenColor(report, &pen, &colour);
        }
        if (length >= 7)
            ScreenRemoteControlProcess(report, comNo);
        break;
    default: {
        unsigned char reply[64] = {0};
        std::memcpy(reply, report, size_t(length < 64 ? length : 64));
        CONNECTINFO info;
        std::memset(&info, 0, sizeof info);
        info.comNo = comNo;
        FREQINFO freq;
        std::memset(&freq, 0, sizeof freq);
        if ((pick & 7) == 4) {
            IRHID_GetHardwareInfo(reply, &info);
            IRHID_SetHardwareInfo(&info);
        } else if ((pick & 7) == 5) {
            EMHID_GetHardwareInfo(reply, &info);
            EMHID_SetFREQInfo(&info, &freq);
        } else {
            HID_GetVersionFromWbReply(reply, &info);
        }
        break;
    }
    }
    return 0;
}

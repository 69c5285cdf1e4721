// A serial EM board's byte stream: frames found the way the serial reader finds them, each
// decoded by the EM frame processor. The first byte picks the board type and the transport (serial,
// or the HID connection range, whose frames start with another byte).

#include "boards/families/em_press.h"
#include "boards/transport/com_device.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int boardType = data[0] & 0x0F;
    const int comNo = (data[0] & 0x80) ? 601 : 3;
    const unsigned char *bytes = data + 1;
    const int end = static_cast<int>(size - 1);

    FREQINFO windows;
    std::memset(&windows, 0, sizeof windows);
    windows.nFREQ_PENUP_MIN = 10;
    windows.nFREQ_PENUP_MAX = 40;
    windows.nFREQ_PENDOWN_MIN = 41;
    windows.nFREQ_PENDOWN_MAX = 90;

    int start = 0;
    for (;;) {
        int at = 0;
        const int len = COM_FindEMFrame(bytes, start, end, &at);
        if (len < 0)
            break;
        unsigned char frame[20];
        std::memcpy(frame, bytes + at, size_t(len));
        EMCOM_PressXYPos(comNo, frame, len, &windows, boardType);
        start = at + len;
    }
    // The processor also takes frames as a transport hands them over, without the search.
    if (end > 0)
        EMCOM_PressXYPos(comNo, bytes, end, &windows, boardType);
    return 0;
}

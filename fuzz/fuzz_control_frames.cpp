// The control services' receive buffers: the input, in a buffer of its own exact size, is walked
// for frames and handed to both services' parsers. Every frame acted on must lie whole inside
// the buffer, be 11 bytes from 0x7F to 0xCF, and carry the panel flag or an NFC module frame;
// the NFC module and the panel are stand-ins that check what reaches them. The rings are emptied
// after each input.

#include "peripherals/peripheral_services.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool linked = [] {
        ControlServiceLinks &l = controlServiceLinks();
        l.nfcCommand = [](const unsigned char *frame, unsigned char *answer) {
            if (frame[0] != 0x7E || frame[4] < 0xA0 || frame[4] > 0xA2)
                std::abort();
            std::memcpy(answer, frame, 7);
            return 0;
        };
        l.panelCommand = [](const unsigned char *frame, unsigned char *answer) {
            if (frame[0] != 0x7F || frame[1] != 0x08 || frame[2] != 0x99 || frame[10] != 0xCF)
                std::abort();
            std::memcpy(answer, frame, 11);
            return 0;
        };
        return true;
    }();
    (void)linked;
    const std::vector<unsigned char> buffer(data, data + size);
    const unsigned char *b = buffer.empty() ? nullptr : buffer.data();
    const int n = int(buffer.size());
    CentralCtrlFrame_Walk(b, n, "fuzz", [&](const unsigned char *f) {
        if (f < b || f + CTRL_FRAME_LEN > b + n || f[0] != 0x7F || f[1] != 0x08 || f[10] != 0xCF)
            std::abort();
        if (f[2] != 0x99 && !(f[2] == 0xAA && f[3] == 0x7E))
            std::abort();
    });
    ProcessAppCmdData(b, n);
    ProcessCentralCtrlAppCmdData(b, n);
    unsigned char reply[CTRL_SLOT_BYTES];
    int len = 0;
    while (GetFromSendBuffer(reply, &len)) {
        if (len != CTRL_FRAME_LEN)
            std::abort();
        PopSendBuffer();
    }
    while (GetFromCentralCtrlSendBuffer(reply, &len)) {
        if (len != CTRL_FRAME_LEN)
            std::abort();
        PopCentralCtrlSendBuffer();
    }
    return 0;
}

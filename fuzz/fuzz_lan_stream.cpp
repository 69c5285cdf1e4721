// The byte stream of a LAN board's module, as it arrives on the TCP connection: the client
// socket's frame cutter cuts it into frames (start byte, length, end byte checked) and each board
// frame goes to the EM frame processor, as the LAN reader does. The first byte picks the board
// type.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/lan_em.h"
#include "fuzz/frame_feed.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int boardType = data[0] & 0x0F;
    FREQINFO windows;
    std::memset(&windows, 0, sizeof windows);
    windows.nFREQ_PENUP_MIN = 10;
    windows.nFREQ_PENUP_MAX = 40;
    windows.nFREQ_PENDOWN_MIN = 41;
    windows.nFREQ_PENDOWN_MAX = 90;
    slate::fuzz::feedFrames(0xCE, data + 1, size - 1, LAN_FRAME_MAX, [&](const unsigned char *frame, int n) {
        if (n > 4 && frame[3] == EM_DIR_FROM_BOARD)
            EMCOM_PressXYPos(501, frame, n, &windows, boardType);
    });
    return 0;
}

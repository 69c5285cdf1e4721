// Replies of the two HID flash protocols and the flash records a board hands back: the first
// byte picks the request kind, the next 64 bytes are the request, the rest is the board's reply
// (or a general configuration / private block read from its flash).

#include "boards/families/touch_connect.h"
#include "burning/burn_flash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    unsigned char req[64] = {0};
    std::memcpy(req, data, size < 64 ? size : 64);
    const uint8_t *reply = size > 64 ? data + 64 : data;
    const int replyLen = int(size > 64 ? size - 64 : size);
    switch (kind % 4) {
    case 0: {
        unsigned char out[50];
        FW_CheckReply(req, reply, replyLen, out);
        break;
    }
    case 1: {
        int rc = 0;
        FU_CheckReply(req, reply, replyLen, &rc);
        break;
    }
    case 2: {
        // A general configuration as read from flash: converted and checked as the connect does.
        COMMBOARDINFO c{};
        std::memcpy(&c, data, size < sizeof c ? size : sizeof c);
        CONNECTINFO ci{};
        HOTKEYINFO hot{};
        FU_SetDevInfoFromCommBoardInfo(&c, &ci, &hot);
        TouchConnect_CommBoardInfoValid(c, ci);
        break;
    }
    default: {
        // A private block as read back, rewritten as a gains change does.
        std::vector<unsigned char> block(FU_PRIVATE_BLOCK_LEN, 0);
        std::memcpy(block.data(), data, size < block.size() ? size : block.size());
        if (FU_PrivateBlockPresent(block.data())) {
            const std::vector<unsigned char> before = block;
            block[44] = uint8_t(block[44] + 1);
            FU_AdjustPrivateChecksum(block.data(), before.data());
        }
        break;
    }
    }
    return 0;
}

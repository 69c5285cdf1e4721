// IR board packets and handshake answers of serial and USB boards: every parser over the input
// as it stands and with the dongle's five framing bytes.

#include "boards/families/ir_packets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int n = size > 64 ? 64 : int(size);
    double x = 0, y = 0;
    int aux = 0, flag = 0;
    unsigned char f = 0, mode = 0;
    IRCOM_PressXYPos16(data, n, &x, &y, &aux, &f);
    IRCOM_PressXYPos8(data, n, &x, &y, &aux, &f);
    IRUSB_PressXYPos16(data, n, &x, &y, &flag, &mode);
    IRUSB_PressXYPos8(data, n, &x, &y, &flag, &mode);
    if (n > IR_DONGLE_OFFSET)
        IRCOM_PressXYPos16(data + IR_DONGLE_OFFSET, n - IR_DONGLE_OFFSET, &x, &y, &aux, &f);
    if (n >= IR_ANSWER_LEN) {
        CONNECTINFO info{};
        for (int c = IRCMD_DETECT; c <= IRCMD_START; ++c)
            if (IRCOM_AnswerAccepted(IRCommand(c), data) && c == IRCMD_GETVER)
                IRCOM_ApplyVersionAnswer(data, &info);
        int xc = 0, yc = 0;
        IRCOM_DetectCounts(data, &xc, &yc);
        IR_RateAnswerAccepted(IR_RATE_RESPONSE, data[0], data);
    }
    return 0;
}

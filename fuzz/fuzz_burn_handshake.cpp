// The whiteboard handshake reply as the two burn protocols read it, answered by a board's
// application or by its bootloader: mode, board type, flash protocol flag, firmware version and
// the three flash area identifiers. The input is the reply as the board sent it.

#include "burning/burn_state.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BurnWbReply reply;
    Burn_ParseWbReply(data, size > size_t(INT_MAX) ? INT_MAX : int(size), &reply);
    return 0;
}

// Answers of a LAN module and its board: the search answer, the port answer and the TCP handshake
// answer. First byte picks the key, the rest is the datagram or frame as it arrived.

#include "boards/families/lan_em.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char key = data[0];
    const unsigned char *ans = data + 1;
    const int len = static_cast<int>(size - 1);

    LANMODULEINFO module;
    if (LAN_ParseSearchAnswer(ans, len, &module))
        LAN_ParsePortAnswer(ans, len, module.mac);
    const unsigned char mac[6] = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    LAN_ParsePortAnswer(ans, len, mac);
    CONNECTINFO info;
    std::memset(&info, 0, sizeof info);
    LAN_ParseHandshakeAnswer(ans, len, key, &info);
    return 0;
}

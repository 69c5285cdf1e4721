// EM board answers to the firmware query and to the new and old handshakes: first byte picks the
// key, the rest is the answer as the port delivered it.

#include "boards/families/em_protocol.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char key = data[0];
    const unsigned char *ans = data + 1;
    const int len = static_cast<int>(size - 1);

    CONNECTINFO info;
    std::memset(&info, 0, sizeof info);
    EMCOM_ParseFirmwareAnswer(true, ans, len, &info);
    EMCOM_ParseFirmwareAnswer(false, ans, len, &info);
    EMCOM_ParseNewHandshakeAnswer(ans, len, key, &info);
    char name[6] = {};
    EMCOM_ParseOldHandshakeAnswer(ans, len, key, &info, name);
    return 0;
}

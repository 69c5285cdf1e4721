// Reports of KVLB and VG EM boards as their readers take them from the port: the KVLB handshake
// answer and report (5 bytes, after the key is removed) and VG reports of 5 or 6 bytes.

#include "boards/families/kvlb.h"
#include "boards/families/vg_em.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= KVLB_REPORT_LEN) {
        KVLB_ModelSubType(data);
        KVLB_IsHeartbeat(data);
        EMCOM_KvlbPressXYPos(1, data);
    }
    const FREQINFO windows{};
    VGEMCOM_PressXYPos(1, data, static_cast<int>(size > 6 ? 6 : size), &windows);
    return 0;
}

// Tube configuration from a multi-IR board's flash: 12 bytes of the summary area, 32 bytes of the
// emitter geometry area, then the receiver stream as 64-byte replies. Every accepted value is
// handed to the engine of slot 0, as the reader does.

#include "boards/hid/hid_tube_config.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned char head[64] = {};
    unsigned char sender[64] = {};
    std::memcpy(head, data, std::min<size_t>(size, 12));
    if (size > 12)
        std::memcpy(sender, data + 12, std::min<size_t>(size - 12, 32));
    IRTUBFLASHHEAD h{};
    HID_ParseIRTubSummary(head, &h);
    if (!MultiIR_TubeCountsFit(h.tbrcvnum, h.rlrcvnum, h.tbsndnum, h.rlsndnum))
        return 0;
    IRTUBSUMMARY s{};
    HID_ParseIRTubSnder(sender, &s);
    s.tbrcvnum = h.tbrcvnum;
    s.rlrcvnum = h.rlrcvnum;
    s.tbsndnum = h.tbsndnum;
    s.rlsndnum = h.rlsndnum;
    HID_CalcIRTubSnderLogicPosNew(0, h.startPos, h.scanDir, s);
    CBaseInfo &engine = g_cBaseInfo[0];
    if (engine.SetTubeNum(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum, s.maxX, s.maxY, s.offsetX, s.offsetY,
                          s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2], s.offsetfirst[3]) != 1)
        return 0;
    static IRTUBRCVREC records[MULTIIR_MAX_RCV];
    std::memset(records, 0, sizeof records);
    for (size_t at = 44; at < size; at += 64) {
        unsigned char reply[64] = {};
        const size_t n = std::min<size_t>(size - at, 64);
        std::memcpy(reply, data + at, n);
        int last = -1;
        if (HID_ParseIRTubRcverReply(reply, int(n), engine.m_nRcvTotal, engine.m_nSndTotal, records, &last) < 0)
            return 0;
    }
    HID_CalcIRTubRcverLogicPos(0, h.startPos, h.scanDir, s, records);
    HID_CalcIR2TubRcverLogicPos(0, s, records);
    return 0;
}

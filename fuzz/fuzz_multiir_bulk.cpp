// Multi-IR bulk frames: the input goes to the slot's ring twice, once as the bulk read it is
// (length and markers checked) and once wrapped into a frame of the right size with valid
// markers, so its bytes reach the level decoding, the baseline and the recognition. The first
// byte picks the data mode.

#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class NullSink : public slate::multiir::Sink
{
public:
    void cursor(int, int, const PENPOINTINFO &) override {}
    void penLeft(int, int) override {}
    void refreshGui(int) override {}
};

// A small work-mode-2 frame: 4 + 4 receivers per side pair, 100 emitters.
bool setUp()
{
    static NullSink sink;
    slate::multiir::setSink(&sink);
    CBaseInfo &b = g_cBaseInfo[0];
    b.SetTubeNum(4, 4, 25, 25, 1000.f, 600.f, 10.f, 10.f, 5.f, 5.f, 5.f, 5.f);
    for (int s = 0; s < 100; ++s)
        b.m_SndPos[s] = {330 * s, (s * 7919) % 32768};
    for (int r = 0; r < 16; ++r) {
        RCVINFO ri;
        memset(&ri, 0, sizeof ri);
        ri.seq = r;
        ri.sndStart = ri.subStart1 = ri.subStart2 = 6 * r;
        ri.sndEnd = ri.subEnd1 = ri.subEnd2 = 6 * r + 5;
        ri.x = r < 4 || (r >= 8 && r < 12) ? 2000 * r : (r % 2) * 32767;
        ri.y = r < 4 ? 32767 : r >= 8 && r < 12 ? 0 : 2000 * r;
        b.SetRcvInfo(ri);
    }
    return b.FinishSet(0, 1) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 1)
        return 0;
    CBulkBuffer &buf = g_cBulkBuffer[0];
    const int mode = data[0] % 3;
    if (buf.m_nStatus.load() != mode && mode != 2)
        buf.SetStatus(mode);
    buf.ClearSwitchPending();
    ++data;
    --size;
    buf.PutOneBulkData(0, int(size), data);
    while (MultiIR_ProcessPass(0) > 0) {
    }
    const int n = g_cBaseInfo[0].GetBulkPackNum();
    static std::vector<uint8_t> frame;
    frame.assign(size_t(n) * 64, 0);
    const bool full = buf.m_nStatus.load() == 0;
    memcpy(frame.data(), full ? kMultiIRFullStart : kMultiIRBaseStart, 6);
    memcpy(frame.data() + size_t(n - 1) * 64, full ? kMultiIRFullEnd : kMultiIRBaseEnd, 6);
    memcpy(frame.data() + 64, data, std::min(size, size_t(n - 2) * 64));
    // Repeat the frame so the baseline is learnt and later frames are recognised.
    for (int i = 0; i < 40; ++i) {
        buf.PutOneBulkData(0, int(frame.size()), frame.data());
        while (MultiIR_ProcessPass(0) > 0) {
        }
    }
    return 0;
}

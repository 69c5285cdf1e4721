/*
 * Translates the physical layout of a board's emitters and receivers into logical coordinates,
 * where the full width or height is 32767, and stores them in the slot's g_cBaseInfo engine. There
 * are two routes. The HID_Calc functions work from a summary and flash records and derive
 * numbering from the start side and scan direction, except for the two-sided variant, whose order
 * is fixed. HID_GetIRTubConfigInfoFromPcbdesign takes positions directly from a design, after
 * checking it whole. Slot and tube counts are verified before an engine is touched, because they
 * bound the table indices used afterwards.
 */
#include "input/multiir/tube_config.h"

#include "core/log.h"
#include "input/multiir/pcbdesign.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int kLogical = 32767;

// Non-negative remainder: LED groups are 0..3 whatever side the numbering starts on.
int mod(int v, int m)
{
    // In C++ the remainder takes the sign of the dividend, so -5 % 2 is -1 and becomes 1 here.
    const int r = v % m;
    return r < 0 ? r + m : r;
}

bool validSlot(int slot)
{
    return slot >= 0 && slot < MULTIIR_SLOTS;
}

} // namespace

// Scales value / size to the logical range and truncates: 50 of 200 gives 8191. A zero size gives
// 0. The result is not clamped, so a negative value or one beyond size lands outside 0..32767.
int MultiIR_LogicPos(float value, float size)
{
    if (size == 0.0f)
        return 0;
    const float p = float(kLogical) * value / size;
    // Keep the conversion defined for any value a file or a board sends.
    if (!std::isfinite(p) || std::fabs(p) > 1.0e9f)
        return 0;
    return int(p);
}

// Adds up the tube counts of the sides passed before the wanted one. With startPos 1, scanDir 0,
// tb 10 and rl 6, B starts at 0, C at 6, D at 16 and A at 22. Invalid arguments also give 0, which
// a caller cannot tell from a real first index.
int GetIRTubSideStartIndex(int side, int startPos, int scanDir, int tb, int rl)
{
    if (side < 0 || side > 3 || startPos < 0 || startPos > 3 || (scanDir != 0 && scanDir != 1))
        return 0;
    // Scan direction 0 runs A, B, C, D from side startPos; direction 1 runs D, C, B, A from the
    // side before it (D, A, B, C for start positions 0..3).
    const int step = scanDir == 0 ? 1 : 3;
    int cur = scanDir == 0 ? startPos : (startPos + 3) % 4;
    int first = 0;
    // Steps of 1 or 3 modulo 4 go round the frame forwards or backwards and reach every side, so
    // at most three counts are added. The range check above is what guarantees an end: a side
    // outside 0..3 would never be met.
    while (cur != side) {
        first += (cur % 2 == 0) ? tb : rl;
        cur = (cur + step) % 4;
    }
    return first;
}

int GetIRTubStartIndex(int startPos, int scanDir, int tb, int rl)
{
    return GetIRTubSideStartIndex(0, startPos, scanDir, tb, rl);
}

bool MultiIR_TubeCountsFit(int tbrcv, int rlrcv, int tbsnd, int rlsnd)
{
    // Each count stands for one side of an opposite pair, hence the doubling. Negative counts are
    // refused first, as they could otherwise offset a large one in the sum.
    return tbrcv >= 0 && rlrcv >= 0 && tbsnd >= 0 && rlsnd >= 0 && 2L * (long(tbrcv) + rlrcv) <= MULTIIR_MAX_RCV &&
           2L * (long(tbsnd) + rlsnd) <= MULTIIR_MAX_SND;
}

// Computes emitter positions from the first offset and the pitch of each side. Returns 0 when done
// and -1, with nothing written, for a bad slot or counts that do not fit.
int HID_CalcIRTubSnderLogicPosNew(int slot, int startPos, int scanDir, const IRTUBSUMMARY &s)
{
    static const char *fn = "HID_CalcIRTubSnderLogicPosNew";
    if (!validSlot(slot) || !MultiIR_TubeCountsFit(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum))
        return -1;
    CBaseInfo &engine = g_cBaseInfo[slot];
    const int tb = s.tbsndnum, rl = s.rlsndnum;
    for (int side = 0; side < 4; ++side) {
        // Even sides (A and C) run horizontally and use the top/bottom count and offsetX; odd
        // sides use the other count and offsetY.
        const int count = side % 2 == 0 ? tb : rl;
        const int first = GetIRTubSideStartIndex(side, startPos, scanDir, tb, rl);
        for (int i = 0; i < count; ++i) {
            // Along-side coordinate: sides A and D count up with direction 0, B and C down.
            const float up = side == 0 || side == 3 ? 1.0f : -1.0f;
            const float pitch = side % 2 == 0 ? s.offsetX : s.offsetY;
            const float sign = scanDir == 0 ? up : scanDir == 1 ? -up : 0.0f;
            // For a first offset of 100 and a pitch of 10, the emitter with i = 2 lies at 120 on
            // side A in direction 0, and at 80 in direction 1.
            const float along = (scanDir == 0 || scanDir == 1) ? s.offsetfirst[side] + sign * float(i) * pitch : 0.0f;
            MULTIIRPOS pos{};
            // The fixed coordinate puts the emitter on its edge. Logical y grows downwards, so
            // side A at the bottom has 32767 and side C at the top has 0.
            if (side == 0)
                pos = {MultiIR_LogicPos(along, s.maxX), kLogical};
            else if (side == 1)
                pos = {kLogical, MultiIR_LogicPos(along, s.maxY)};
            else if (side == 2)
                pos = {MultiIR_LogicPos(along, s.maxX), 0};
            else
                pos = {0, MultiIR_LogicPos(along, s.maxY)};
            const int n = first + i;
            if (n < 0 || n >= MULTIIR_MAX_SND)
                continue;
            engine.m_SndPos[n] = pos;
            Pub_LogMessage(LOG_COM, fn, 7, "sndindex[%d], x=[%d], y=[%d]", n, pos.x, pos.y);
        }
    }
    return 0;
}

namespace {

// A fresh engine record for receiver n from its flash record.
std::unique_ptr<RCVINFO> receiverFrom(const IRTUBRCVREC &rec, int n)
{
    // Fields that the flash record does not supply, such as the sub-ranges, stay 0. The caller
    // still has to fill in side, position and Grp.
    auto r = std::make_unique<RCVINFO>();
    std::memset(r.get(), 0, sizeof *r);
    r->seq = n;
    r->sndStart = rec.sndStart;
    r->sndEnd = rec.sndEnd;
    r->sndNum = rec.sndNum;
    return r;
}

} // namespace

// Takes receiver positions from the flash records instead of computing them from a pitch. The
// records are indexed by scan number, so the array must hold 2 * (tbrcvnum + rlrcvnum) entries.
// Returns 0, or -1 before any write when an argument is refused.
int HID_CalcIRTubRcverLogicPos(int slot, int startPos, int scanDir, const IRTUBSUMMARY &s, const IRTUBRCVREC *records)
{
    static const char *fn = "HID_CalcIRTubRcverLogicPos";
    if (!validSlot(slot) || !records || !MultiIR_TubeCountsFit(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum))
        return -1;
    CBaseInfo &engine = g_cBaseInfo[slot];
    const int tb = s.tbrcvnum, rl = s.rlrcvnum;
    for (int side = 0; side < 4; ++side) {
        const int count = side % 2 == 0 ? tb : rl;
        const int first = GetIRTubSideStartIndex(side, startPos, scanDir, tb, rl);
        for (int i = 0; i < count; ++i) {
            const int n = first + i;
            if (n < 0 || n >= MULTIIR_MAX_RCV)
                continue;
            const IRTUBRCVREC &rec = records[n];
            auto r = receiverFrom(rec, n);
            switch (side) {
            case 0: // A, bottom
                // The engine counts sides the other way round: A, B, C, D become 3, 2, 1, 0.
                r->side = 3;
                r->x = MultiIR_LogicPos(rec.x, s.maxX);
                r->y = kLogical;
                // Neighbouring receivers alternate between two groups: 2 and 3 on the horizontal
                // sides A and C, 0 and 1 on the vertical sides B and D.
                r->Grp = mod(n, 2) + 2;
                break;
            case 1: // B, right
                r->side = 2;
                r->x = kLogical;
                r->y = MultiIR_LogicPos(rec.y, s.maxY);
                // n - tb is negative when B is numbered before A. With startPos 1, scanDir 0 and
                // tb 5, B's first receiver has n = 0, and mod(-5, 2) gives group 1.
                r->Grp = mod(n - tb, 2);
                break;
            case 2: // C, top
                r->side = 1;
                r->x = MultiIR_LogicPos(rec.x, s.maxX);
                r->y = 0;
                r->Grp = mod(n - rl, 2) + 2;
                break;
            default: // D, left
                r->side = 0;
                r->x = 0;
                r->y = MultiIR_LogicPos(rec.y, s.maxY);
                r->Grp = mod(n, 2);
                break;
            }
            Pub_LogMessage(LOG_COM, fn, 7, "rcvindex[%d], submin[%d], submax[%d], x[%d], y[%d], ledgrp[%d]", n,
                           r->sndStart, r->sndEnd, r->x, r->y, r->Grp);
            engine.SetRcvInfo(*r);
        }
    }
    return 0;
}

// Variant for receivers on the bottom and top only. Numbering is fixed, side A first and then side
// C, so neither start side nor scan direction is needed. rlrcvnum takes part in the size check but
// adds no receivers.
int HID_CalcIR2TubRcverLogicPos(int slot, const IRTUBSUMMARY &s, const IRTUBRCVREC *records)
{
    static const char *fn = "HID_CalcIR2TubRcverLogicPos";
    if (!validSlot(slot) || !records || !MultiIR_TubeCountsFit(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum))
        return -1;
    CBaseInfo &engine = g_cBaseInfo[slot];
    const int tb = s.tbrcvnum;
    // Group order along the top, where the bottom simply cycles 0, 1, 2, 3. With tb = 6, receivers
    // 6, 7, 8 and 9 get groups 2, 1, 0 and 3.
    static const int topGroup[4] = {2, 1, 0, 3};
    for (int n = 0; n < 2 * tb && n < MULTIIR_MAX_RCV; ++n) {
        const IRTUBRCVREC &rec = records[n];
        auto r = receiverFrom(rec, n);
        r->x = MultiIR_LogicPos(rec.x, s.maxX);
        if (n < tb) {
            r->side = 3;
            r->y = kLogical;
            r->Grp = n % 4;
        } else {
            r->side = 1;
            r->y = 0;
            r->Grp = topGroup[(n - tb) % 4];
        }
        Pub_LogMessage(LOG_COM, fn, 7, "rcvindex[%d], submin[%d], submax[%d], x[%d], y[%d], ledgrp[%d]", n,
                       r->sndStart, r->sndEnd, r->x, r->y, r->Grp);
        engine.SetRcvInfo(*r);
    }
    return 0;
}

// Loads a complete design into the slot's engine. Returns 0 on success, -1 for a null design or
// bad slot, and 1 when the design does not fit or the engine refuses the tube counts.
int HID_GetIRTubConfigInfoFromPcbdesign(const PcbDesignInfo *design, int slot)
{
    static const char *fn = "HID_GetIRTubConfigInfoFromPcbdesign";
    if (!design) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid parameter");
        return -1;
    }
    if (!validSlot(slot)) {
        Pub_LogMessage(LOG_COM, fn, 3, "GetSeq return (%d).", slot);
        return -1;
    }
    const PcbDesignInfo &d = *design;
    const int tbr = d.tbrcvnum, rlr = d.rlrcvnum, tbs = d.tbsndnum, rls = d.rlsndnum;
    Pub_LogMessage(LOG_COM, fn, 7, "irtube summary config: tbsndnum=%d, rlsndnum=%d, tbrcvnum=%d, rlrcvnum=%d", tbs,
                   rls, tbr, rlr);

    // The design is checked whole against the engine's tables before anything is written.
    bool fits = MultiIR_TubeCountsFit(tbr, rlr, tbs, rls) && d.rcvNum == 2 * (tbr + rlr) &&
                d.sndNum == 2 * (tbs + rls) && d.sndNum > 0 && d.secNum >= 0 && d.secNum <= PCB_SEC_MAX;
    // Testing fits in the loop condition keeps rcvInfo from being read when rcvNum itself was
    // refused, and stops at the first bad receiver.
    for (int n = 0; fits && n < d.rcvNum; ++n) {
        const PcbRcvInfo &r = d.rcvInfo[n];
        // Both ends are included: emitters 10 to 19 make 10.
        const int count = r.maxSnd - r.minSnd + 1;
        fits = r.minSnd >= 0 && r.maxSnd < d.sndNum && count >= 1 && count <= MULTIIR_MAX_SNDNUM;
        // The sub-range bounds may be -1 as well as a valid emitter index.
        for (int v : {r.subStart1, r.subEnd1, r.subStart2, r.subEnd2})
            fits = fits && v >= -1 && v < d.sndNum;
    }
    if (!fits) {
        Pub_LogMessage(LOG_COM, fn, 3,
                       "design refused: %d receivers, %d emitters (%d, %d, %d, %d) do not fit %d receivers, %d emitters, "
                       "%d emitters per receiver",
                       d.rcvNum, d.sndNum, tbr, rlr, tbs, rls, int(MULTIIR_MAX_RCV), int(MULTIIR_MAX_SND),
                       int(MULTIIR_MAX_SNDNUM));
        return 1;
    }

    CBaseInfo &engine = g_cBaseInfo[slot];
    // The mode changes only for a design without left/right receivers; otherwise the engine keeps
    // the mode it had.
    if (rlr == 0)
        engine.SetWorkMode(1);

    const float maxX = float(d.maxx), maxY = float(d.maxy);
    // Declared outside the loop so that an emitter in a gap inherits its predecessor's section.
    // With sections 0..9 and 12..20, emitters 10 and 11 stay in section 0; emitters ahead of any
    // section also get 0.
    int section = 0;
    for (int i = 0; i < d.sndNum; ++i) {
        engine.m_SndPos[i] = {MultiIR_LogicPos(float(d.sndX[i]), maxX), MultiIR_LogicPos(float(d.sndY[i]), maxY)};
        // The first section holding the emitter; else the section of the emitter before it.
        for (int k = 0; k < d.secNum; ++k) {
            if (d.secInfo[k].firstSnd <= i && i <= d.secInfo[k].lastSnd) {
                section = k;
                break;
            }
        }
        engine.m_nSndSection[i] = section;
        Pub_LogMessage(LOG_COM, fn, 6, "SndIndex:%d, SectIndex:%d", i, section);
    }

    IRTUBSUMMARY s{};
    s.tbrcvnum = tbr;
    s.rlrcvnum = rlr;
    s.tbsndnum = tbs;
    s.rlsndnum = rls;
    s.maxX = maxX;
    s.maxY = maxY;
    s.offsetX = float(d.offsetx);
    s.offsetY = float(d.offsety);
    // The guard matters when rls is 0: with tbs = 10 there are 20 emitters, and the first index of
    // side D is also 20, one past the end, so 0.0 is used.
    auto sndX = [&](int i) { return i >= 0 && i < d.sndNum ? d.sndX[i] : 0.0; };
    auto sndY = [&](int i) { return i >= 0 && i < d.sndNum ? d.sndY[i] : 0.0; };
    // Assumes emitters are stored in the order A, B, C, D. With tbs = 10 and rls = 6 the sides
    // start at 0, 10, 16 and 26. For C and D the offset is measured from the far edge: x = 190 on
    // a width of 200 gives 10.
    s.offsetfirst[0] = float(sndX(0));
    s.offsetfirst[1] = float(sndY(tbs));
    s.offsetfirst[2] = float(d.maxx - sndX(tbs + rls));
    s.offsetfirst[3] = float(d.maxy - sndY(2 * tbs + rls));
    Pub_LogMessage(LOG_COM, fn, 7, "maxX=%f, maxY=%f, offsetX=%f, offsetY=%f, offsetfirst[%f][%f][%f][%f]", s.maxX,
                   s.maxY, s.offsetX, s.offsetY, s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2],
                   s.offsetfirst[3]);
    // Any result but 1 ends the setup here, when the emitter positions and sections are already
    // written but no receiver is.
    if (engine.SetTubeNum(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum, s.maxX, s.maxY, s.offsetX, s.offsetY,
                          s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2], s.offsetfirst[3]) != 1)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "get irtube sender config OK");

    auto r = std::make_unique<RCVINFO>();
    for (int n = 0; n < d.rcvNum; ++n) {
        const PcbRcvInfo &pr = d.rcvInfo[n];
        // One record is reused for all receivers, so it is cleared each time to keep values from
        // the previous one out. Grp is not set on this route and stays 0.
        std::memset(r.get(), 0, sizeof *r);
        r->seq = n;
        r->sndStart = pr.minSnd;
        r->sndEnd = pr.maxSnd;
        r->subStart1 = pr.subStart1;
        r->subEnd1 = pr.subEnd1;
        r->subStart2 = pr.subStart2;
        r->subEnd2 = pr.subEnd2;
        r->sndNum = pr.sndNum;
        r->side = pr.side;
        r->x = MultiIR_LogicPos(float(pr.x), maxX);
        r->y = MultiIR_LogicPos(float(pr.y), maxY);
        engine.SetRcvInfo(*r);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get irtube receiver config OK");
    return 0;
}

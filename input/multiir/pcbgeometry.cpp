// Tube geometry of a multi-IR frame: the common-PCB layout, the frame geometry in its two
// variants (sides walked one way or the other), receiver windows, sections and the remap from
// the board's scan order.

#include "input/multiir/pcbdesign.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A double that counts something, turned into an int only when it is a sane number.
bool toInt(double v, int &out)
{
    // Converting a NaN or an out-of-range double to int is undefined behaviour, so such values are
    // refused first. On false, out keeps its old value.
    if (!std::isfinite(v) || v < -1.0e6 || v > 1.0e6)
        return false;
    // 12.9 becomes 12 and -0.5 becomes 0, so callers still have to test for counts that are too
    // small.
    out = int(v); // toward zero
    return true;
}

bool finite(std::initializer_list<double> values)
{
    // Needed beside the sign tests in calculate(), because infinity passes a test such as maxx >
    // 0.
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

void CCommPcbTable::ComputeCurCommPcb()
{
    CommPcbInfo &k = m_stCur;
    const double I = k.interval;
    // The order matters: rcvnum is known to be positive before it serves as divisor. On refusal
    // the derived fields keep their old contents, so they may be used only while m_nCurValid is 1.
    if (!(std::isfinite(I) && I > 0) || k.rcvnum <= 0 || k.sndnum <= 0 || k.sndnum % k.rcvnum != 0) {
        m_nCurValid = 0;
        return;
    }
    const double w = PCB_TUBE_WIDTH;
    const double e = w / 2;
    const int d = k.sndnum / k.rcvnum;
    // True when a receiver of width w fits midway between two emitters without touching them. At I
    // = 2w exactly the layout counts as narrow. calculate() repeats this test and must stay in
    // step with it.
    const bool wide = I / 2 - w > 0;
    const bool F = m_nPcbMode != 0;
    const double g = w - (I - w);
    k.tubeWidth = w;
    k.sub = d;
    // The narrow form equals sndnum * I + rcvnum * g. With w = 6, I = 10, 2 receivers and 16
    // emitters: 18 * 6 + 14 * 4 = 164, which is 160 + 2 * 2.
    k.length = wide ? k.sndnum * I : (k.rcvnum + k.sndnum) * w + (k.sndnum - k.rcvnum) * (I - w);
    // Positions beyond the kept ones are not stored; the frame geometry does not use them.
    const int nr = std::min(k.rcvnum, COMMPCB_RCV_POS);
    const int ns = std::min(k.sndnum, COMMPCB_SND_POS);
    for (int i = 0; i < nr; ++i) {
        // With F set, the board begins with an emitter at e and receiver 0 follows it; otherwise
        // receiver 0 comes first at e and emitter 0 at 3e. In the wide case receiver i lies midway
        // between emitters i * d and i * d + 1.
        if (F && wide)
            k.rcvPos[i] = i * d * I + e + I / 2;
        else if (F)
            k.rcvPos[i] = i == 0 ? 3 * e : i == 1 ? (d - 2) * I + 3 * e + 2 * w : k.rcvPos[i - 1] + (d - 1) * I + 2 * w;
        else
            k.rcvPos[i] = i == 0 ? e : i == 1 ? (d - 1) * I + e + 2 * w : k.rcvPos[i - 1] + d * I + 2 * w;
    }
    for (int i = 0; i < ns; ++i) {
        if (F && wide) {
            k.sndPos[i] = i * I + e;
        } else if (F) {
            // The group is the number of receivers already passed, each of which pushed the row on
            // by g. With d = 8, emitter 0 is in group 0, emitters 1 to 7 in group 1 and 8 to 15 in
            // group 2.
            const int group = i == 0 ? 0 : i < d ? 1 : i < 2 * d ? 2 : i < 3 * d ? 3 : i < 4 * d ? 4 : 0;
            k.sndPos[i] = i * I + e + group * g;
        } else {
            k.sndPos[i] = (i / d) * g + i * I + 3 * e;
        }
    }
    m_nCurValid = 1;
}

int CPCBDesign::CalculateParm()
{
    // Any scandir other than 1 goes in as variant 0; calculate() then refuses it unless it is 0.
    return calculate(m_stCur.scandir == 1 ? 1 : 0);
}

int CPCBDesign::CalculateParm1()
{
    // Forces the second variant whatever scandir says. The log name follows the variant, so
    // CalculateParm() with scandir 1 also logs as CalculateParm1.
    return calculate(1);
}

namespace {

// One PCB to be placed along a side.
struct PcbPlan
{
    int side;
    // 0 for a full or special short PCB, 1 for the last PCB of a horizontal side, 2 for the last
    // of a vertical one.
    int type;
    double length;
    int snd;
    int rcv; // receivers it is planned to hold
    int sub;
    // Marks the PCB that takes up the rest of the side and carries its closing receiver.
    bool last;
};

// A side's walk: its start point and unit direction.
struct SideWalk
{
    int side;
    double sx, sy, dx, dy;
    // Exactly one of dx and dy is nonzero, so their sum is the direction itself.
    int sign() const { return dx + dy > 0 ? 1 : -1; } // direction along the side's own axis
};

bool horizontal(int side)
{
    // Sides 1 and 3 lie at y = 0 and y = my and run along x; sides 0 and 2 lie at x = 0 and x = mx
    // and run along y.
    return side == 1 || side == 3;
}

} // namespace

// Works in stages that each rely on the one before: check the design, fetch its common PCB, clear
// the geometry, divide each side into PCBs, place the tubes, then derive windows, sections,
// emitter ranges and the largest angle, and finally remap and merge. Returns 1 on success. A
// refusal returns 0 with m_nCurValid at 0, possibly leaving geometry half filled, so results must
// not be read after it.
int CPCBDesign::calculate(int variant)
{
    PcbDesignInfo &D = m_stCur;
    const char *fn = variant ? "CalculateParm1" : "CalculateParm";
    m_nCurValid = 0;
    // One byte longer than the field, so the copy is terminated even if the name fills the field
    // completely.
    char designName[sizeof D.name + 1] = {};
    std::memcpy(designName, D.name, sizeof D.name);
    auto invalid = [&](const char *why) {
        Pub_LogMessage(LOG_GUI, fn, 3, "design(%s) invalid: %s", designName, why);
        m_nCurValid = 0;
        return 0;
    };

    // Variant 1 needs offsets above zero, while variant 0 accepts zero.
    const bool offsetsOk = variant ? (D.offsetx > 0 && D.offsety > 0) : (D.offsetx >= 0 && D.offsety >= 0);
    // Written as !(x > 0) so that NaN fails too.
    if (!(D.maxx > 0 && D.maxy > 0) || !offsetsOk || (D.pcbflag != 0 && D.pcbflag != 1) ||
        (D.scandir != 0 && D.scandir != 1) ||
        !finite({D.maxx, D.maxy, D.offsetx, D.offsety, D.failedlen, D.pcblenlimit, D.pcblenmin, D.extendsize}))
        return invalid("frame size, offsets, pcbflag or scandir");

    char kindName[sizeof D.commonpcb + 1] = {};
    std::memcpy(kindName, D.commonpcb, sizeof D.commonpcb);
    CommPcbInfo kind;
    if (!g_cCommPcbTable.GetCommPcb(kindName, &kind))
        return invalid("common PCB not found");
    // The record is read back after it is made current, because length, sub and tubeWidth used
    // below are the derived values from ComputeCurCommPcb().
    g_cCommPcbTable.SetCurCommPcb(kind);
    if (!g_cCommPcbTable.GetCurCommPcb(&kind))
        return invalid("common PCB invalid");
    // Set this early because Remap() does nothing unless it is 1. Every refusal from here on must
    // therefore leave through invalid(), which clears it again.
    m_nCurValid = 1;

    // A fresh geometry block: every receiver range -1.
    D.rcvNum = D.sndNum = D.tbrcvnum = D.rlrcvnum = D.tbsndnum = D.rlsndnum = 0;
    D.tbPcbNum = D.rlPcbNum = D.tbSecNum = D.rlSecNum = D.pcbNum = D.secNum = 0;
    std::memset(D.rcvInfo, 0, sizeof D.rcvInfo);
    // 0 is a valid tube number, so "none" has to be -1 and zeroing alone is not enough.
    for (PcbRcvInfo &r : D.rcvInfo) {
        r.minSnd = r.maxSnd = -1;
        r.subStart1 = r.subEnd1 = r.subStart2 = r.subEnd2 = -1;
        r.L = r.R = r.LRcv = r.RRcv = r.faceRcv = r.minLR = -1;
    }
    std::memset(D.sndX, 0, sizeof D.sndX);
    std::memset(D.sndY, 0, sizeof D.sndY);
    std::memset(D.pcbInfo, 0, sizeof D.pcbInfo);
    std::memset(D.secInfo, 0, sizeof D.secInfo);
    D.maxAngle = 0;
    D.maxAngleSnd = D.maxAngleRcv = -1;
    D.maxPcbLen = D.tbLeftLen = D.rlLeftLen = 0;

    const double I = kind.interval;
    const double w = kind.tubeWidth;
    const double L = kind.length;
    const int d = kind.sub;
    const double e = w / 2;
    const double gap = I - w;
    // Room that a receiver between two emitters adds to the row, 0 once the pitch is at least two
    // tube widths.
    const double t = std::max(0.0, 2 * w - I);
    const double m = D.failedlen;
    const int F = D.pcbmode;
    const bool wide = I / 2 - w > 0;
    const bool fourSided = D.pcbflag == 0;
    // Length of the cycle in which receivers get their AD number. It is also compared with the sum
    // of the two jumps further down.
    const int G = (D.algmethod == 1 && D.workMode != 7) ? 4 : 2;

    // F is the slot within each group of d emitters at which a receiver is placed: with d = 8 and
    // F = 1, before emitters 1, 9 and 17. A slot of d or more would never come up.
    if (F < 0 || F >= d)
        return invalid("pcbmode leaves the full PCBs without receivers");

    // The special short PCB, worked out only when a side needs it.
    auto specialPcb = [&](PcbPlan &p) {
        int snd = L < 400 ? 16 : 24;
        double len = L < 400 ? 160 : 240;
        int rcv = 0;
        if (I < 9)
            snd = kind.sndnum / 2;
        if (I < 9 && variant == 0) {
            rcv = kind.rcvnum / 2;
        } else {
            // A rate of -1 would divide by zero. Lower rates give a negative receiver count, which
            // the test below refuses.
            if (D.specialsndrate + 1 == 0)
                return false;
            rcv = snd / (D.specialsndrate + 1);
        }
        if (I < 9)
            len = (snd + rcv) * w + (snd - rcv) * gap;
        if (rcv <= 0 || snd <= 0 || snd / rcv <= F)
            return false;
        p.snd = snd;
        p.rcv = rcv;
        p.sub = snd / rcv;
        p.length = len;
        return true;
    };

    if (Pub_LogWanted(LOG_GUI, 6)) {
        if (variant == 0)
            Pub_LogMessage(LOG_GUI, fn, 6,
                           " %s, maxX=%7.2f, maxY=%7.2f, offX=%7.2f, offY=%7.2f, pcbFlag=%d, scandir=%d, "
                           "ComPCB(%d, %d, len=%7.2f), comLen3=%6.1f, extendSize=%6.1f",
                           designName, D.maxx, D.maxy, D.offsetx, D.offsety, D.pcbflag, D.scandir, kind.rcvnum,
                           kind.sndnum, L, std::max(L / kind.rcvnum, 180.0) * 1.5, D.extendsize);
        else
            Pub_LogMessage(LOG_GUI, fn, 6,
                           " maxX=%7.2f, maxY=%7.2f, offX=%7.2f, offY=%7.2f, pcbFlag=%d, scandir=%d, "
                           "ComPCB(%d, %d, len=%7.2f), extendSize=%6.1f",
                           D.maxx, D.maxy, D.offsetx, D.offsety, D.pcbflag, D.scandir, kind.rcvnum, kind.sndnum, L,
                           D.extendsize);
    }

    // The frame extended by E on every side; the design keeps its own values.
    const double E = D.extendsize;
    // The offsets grow with the frame, so the usable length of a side does not change: maxx 1000,
    // offsetx 20 and E 5 give 1010 - 2 * 25 = 960, the same as without E. Only the coordinates
    // shift.
    const double mx = D.maxx + 2 * E, my = D.maxy + 2 * E, ox = D.offsetx + E, oy = D.offsety + E;

    // With y pointing up, variant 0 goes clockwise round the frame and variant 1
    // counter-clockwise. Later steps depend on this: facing sides are two entries apart with four
    // sides and one apart with two, and they are walked in opposite directions.
    SideWalk walks[4];
    int nSides = 0;
    if (variant == 0) {
        walks[nSides++] = {3, ox, my, 1, 0};
        if (fourSided)
            walks[nSides++] = {2, mx, my - oy, 0, -1};
        walks[nSides++] = {1, mx - ox, 0, -1, 0};
        if (fourSided)
            walks[nSides++] = {0, 0, oy, 0, 1};
    } else {
        walks[nSides++] = {3, mx - ox, my, -1, 0};
        if (fourSided)
            walks[nSides++] = {0, 0, my - oy, 0, -1};
        walks[nSides++] = {1, ox, 0, 1, 0};
        if (fourSided)
            walks[nSides++] = {2, mx, oy, 0, 1};
    }

    // PCBs of every side.
    PcbPlan plans[PCB_PCB_MAX];
    int planCount = 0;
    // One entry more than there are sides, so planStart[si + 1] also ends the last side.
    int planStart[5] = {};
    double leftLen[4] = {};
    for (int si = 0; si < nSides; ++si) {
        const int side = walks[si].side;
        planStart[si] = planCount;
        const double U = horizontal(side) ? mx - 2 * ox : my - 2 * oy;
        int n = 0;
        if (!(U > 0) || !toInt(std::floor(U / L), n))
            return invalid("no room for PCBs on a side");
        double r = U - n * L;
        bool special = false;
        PcbPlan sp{};
        // A rest that is too short is lengthened at the cost of a full PCB. With a minimum of 190
        // and a limit of 470, U = 1000 and L = 240 leave 40, which joins a full PCB to make 280.
        // With L = 480 that would be 520, so one full PCB becomes a special one of 240 and the
        // last is 40 + 480 - 240 = 280.
        if (r < D.pcblenmin) {
            if (D.pcblenlimit >= r + L) {
                --n;
                r += L;
            } else {
                if (!specialPcb(sp))
                    return invalid("special short PCB without receivers");
                special = true;
                r += L - sp.length;
            }
        }
        // Both ways of lengthening the rest need a full PCB to give up. With n = 0 a side is
        // accepted only if its rest is long enough by itself.
        if (n < 0 || (special && n < 1))
            return invalid("side shorter than one PCB");
        if (planCount + n + 1 > PCB_PCB_MAX)
            return invalid("too many PCBs");
        for (int i = 0; i < n; ++i) {
            PcbPlan p{side, 0, L, kind.sndnum, kind.rcvnum, d, false};
            if (special && i == n - 1) {
                p.snd = sp.snd;
                p.rcv = sp.rcv;
                p.sub = sp.sub;
                p.length = sp.length;
            }
            plans[planCount++] = p;
        }
        // The last PCB of the side, of length r.
        const double u = 2 * t;
        int M = 0, O = 0, sub = d;
        double left = 0;
        if (F) {
            if (!toInt((r + w - 2 * m - u) / I, M))
                return invalid("last PCB length");
            // The two end emitters are set aside and the others grouped by d; up to 3 left over
            // get no receiver of their own. With d = 8, M = 28 gives 3 + 1 = 4 receivers and M =
            // 30 gives 3 + 2 = 5.
            O = (M - 2) / d + (((M - 2) % d) <= 3 ? 1 : 2);
            if (D.algmethod != 0) {
                if (D.specialsndrate == 0)
                    return invalid("specialsndrate 0 gives no receiver count for the last PCB");
                O = std::max(2, M / D.specialsndrate + 1);
            }
            // Replaces the count from above. O comes from the first M, then M is worked out again
            // because each of the O receivers takes t of the length, so the two steps cannot be
            // swapped.
            if (I < 9) {
                O = M / d + ((M % d) > 0.7 * d ? 2 : 1);
                if (!toInt((r + gap - 2 * m - O * t) / I, M))
                    return invalid("last PCB length");
            }
            left = I / 2 > w ? r - M * I + w - m : r - (O + M) * w - (M - O - 1) * gap - m;
            // The receivers before the last one are spread over the emitters but the two ends.
            if (O < 2 || M < 2)
                return invalid("last PCB with fewer than two receivers or emitters");
            // One receiver is kept for the end of the side, so O - 1 share the emitters: M = 28
            // and O = 4 give 26 / 3 = 8. The test above keeps the divisor from being zero.
            sub = (M - 2) / (O - 1);
            if (sub < 1)
                return invalid("last PCB without emitters per receiver");
        } else {
            if (!toInt((r - I / 2 - 2 * m - u) / I, M))
                return invalid("last PCB length");
            // Up to 3 left-over emitters again get no receiver of their own: with d = 8, M = 26
            // gives 4 receivers and M = 28 gives 5. The closing receiver is included.
            O = M / d + ((M % d) <= 3 ? 1 : 2);
            left = r - M * I - I / 2 - 2 * m;
            if (M < 1)
                return invalid("last PCB without emitters");
        }
        plans[planCount++] = {side, horizontal(side) ? 1 : 2, r, M, O, sub, true};
        leftLen[si] = left;
    }
    planStart[nSides] = planCount;

    int plannedRcv = 0, plannedSnd = 0;
    for (int i = 0; i < planCount; ++i) {
        plannedRcv += plans[i].rcv;
        plannedSnd += plans[i].snd;
    }
    // A total equal to the array size is refused as well, not only a larger one.
    if (plannedRcv >= PCB_RCV_MAX || plannedSnd >= PCB_SND_MAX)
        return invalid("150 receivers or 1200 emitters or more");

    // Place the tubes PCB by PCB.
    int rcv = 0, snd = 0;
    int sideRcvStart[5] = {}, sideSndStart[5] = {};
    bool overflow = false;
    for (int si = 0; si < nSides; ++si) {
        const SideWalk &wk = walks[si];
        sideRcvStart[si] = rcv;
        sideSndStart[si] = snd;
        // The AD cycle and the previous emitter start afresh on each side, so no receiver gets a
        // neighbour from round the corner. Both carry on from one PCB to the next within a side.
        int ad = 0;
        int prevSnd = -1;
        double px = wk.sx, py = wk.sy; // start of the next PCB
        auto coord = [&](double x, double y) { return horizontal(wk.side) ? x : y; };
        for (int pi = planStart[si]; pi < planStart[si + 1]; ++pi) {
            const PcbPlan &p = plans[pi];
            PcbInfo &rec = D.pcbInfo[pi];
            rec.interval = I;
            rec.tubeWidth = w;
            rec.sndnum = p.snd;
            rec.length = p.length;
            rec.sub = p.sub;
            rec.side = wk.side;
            rec.dir = variant;
            rec.type = p.type;
            rec.startX = px;
            rec.startY = py;
            rec.endX = px + p.length * wk.dx;
            rec.endY = py + p.length * wk.dy;
            rec.firstRcv = rcv;
            rec.firstSnd = snd;
            const double startX = px, startY = py;
            auto at = [&](double s, double &x, double &y) {
                x = startX + s * wk.dx;
                y = startY + s * wk.dy;
            };
            // The neighbours are sorted by coordinate, not by number, so L is the emitter at the
            // smaller x or y whichever way the side is walked. Emitter B may not be laid yet,
            // which is why its coordinate is passed in.
            auto placeRcv = [&](double dist, int nbA, double nbACoord, int nbB, double nbBCoord) {
                if (rcv >= PCB_RCV_MAX) {
                    overflow = true;
                    return;
                }
                PcbRcvInfo &ri = D.rcvInfo[rcv];
                at(dist, ri.x, ri.y);
                ri.side = wk.side;
                const double c = coord(ri.x, ri.y);
                ri.L = ri.R = -1;
                if (nbA >= 0 && nbB >= 0) {
                    const bool aFirst = nbACoord <= nbBCoord;
                    ri.L = aFirst ? nbA : nbB;
                    ri.R = aFirst ? nbB : nbA;
                } else {
                    // With a single neighbour, its place relative to the receiver decides between
                    // L and R, and the other one stays -1.
                    const int nb = nbA >= 0 ? nbA : nbB;
                    const double nc = nbA >= 0 ? nbACoord : nbBCoord;
                    if (nb >= 0)
                        (nc < c ? ri.L : ri.R) = nb;
                }
                ri.minLR = std::min(ri.L, ri.R);
                ri.AD = ad % G;
                ri.pos = 0;
                ++ad;
                ++rcv;
            };
            double s = 0;
            int placedHere = 0;
            double lastSndDist = 0;
            for (int k = 0; k < p.snd && !overflow; ++k) {
                if (snd >= PCB_SND_MAX) {
                    overflow = true;
                    break;
                }
                const bool lastOfSide = p.last && k == p.snd - 1;
                const double prevCoord =
                    prevSnd >= 0 ? coord(D.sndX[prevSnd], D.sndY[prevSnd]) : 0.0;
                // On the last PCB of a side one receiver is held back for the closing step, even
                // if another slot comes up.
                if (k % p.sub == F && (!p.last || placedHere < p.rcv - 1)) {
                    double dist;
                    // Adding t first opens the gap: in the narrow case the receiver then lies
                    // exactly one tube width from the emitter on either side, in the wide case
                    // midway between them.
                    if (F) {
                        s += t;
                        dist = wide ? s - I / 2 + e + m : s - e + m;
                    } else {
                        dist = s + e + m;
                    }
                    // Emitter k's place once it is laid (step b may first move s on).
                    double kx, ky;
                    at(s + (lastOfSide ? t : 0) + (F ? e : 3 * e) + m, kx, ky);
                    placeRcv(dist, prevSnd, prevCoord, snd, coord(kx, ky));
                    ++placedHere;
                }
                // Every side ends with a receiver. With F set it goes between the last two
                // emitters, otherwise beyond the last one. The earlier demand for at least two
                // emitters ensures that lastSndDist is already set in the first case.
                if (lastOfSide && !overflow) {
                    if (F) {
                        const double dist = lastSndDist + (wide ? I / 2 : 2 * e);
                        double kx, ky;
                        at(s + t + e + m, kx, ky);
                        placeRcv(dist, prevSnd, prevCoord, snd, coord(kx, ky));
                    } else {
                        // Emitter k is laid below once s has grown by t; the receiver lies 2e beyond it.
                        const double kDist = s + t + 3 * e + m;
                        double kx, ky;
                        at(kDist, kx, ky);
                        placeRcv(kDist + 2 * e, -1, 0.0, snd, coord(kx, ky));
                    }
                    ++placedHere;
                    s += t;
                }
                if (overflow)
                    break;
                lastSndDist = s + (F ? e : 3 * e) + m;
                at(lastSndDist, D.sndX[snd], D.sndY[snd]);
                prevSnd = snd;
                ++snd;
                s += I;
            }
            if (overflow)
                return invalid("150 receivers or 1200 emitters or more");
            // The number really placed, which need not match the plan.
            rec.rcvnum = placedHere;
            rec.lastRcv = rcv - 1;
            rec.lastSnd = snd - 1;
            D.maxPcbLen = std::max(D.maxPcbLen, p.length);
            px = rec.endX;
            py = rec.endY;
        }
        // The receivers at the two ends of the side.
        const int first = sideRcvStart[si], last = rcv - 1;
        if (last < first)
            return invalid("a side without receivers");
        const bool firstSmaller =
            coord(D.rcvInfo[first].x, D.rcvInfo[first].y) <= coord(D.rcvInfo[last].x, D.rcvInfo[last].y);
        // 1 marks the end with the smaller coordinate, 2 the other. The first receiver is written
        // last, so a side with only one receiver gets 1.
        D.rcvInfo[last].pos = firstSmaller ? 2 : 1;
        D.rcvInfo[first].pos = firstSmaller ? 1 : 2;
    }
    sideRcvStart[nSides] = rcv;
    sideSndStart[nSides] = snd;
    D.pcbNum = planCount;
    D.rcvNum = rcv;
    D.sndNum = snd;
    // Counts for one side, not for the pair: the facing side has the same usable length and is
    // divided in the same way.
    D.tbrcvnum = sideRcvStart[1] - sideRcvStart[0];
    D.tbsndnum = sideSndStart[1] - sideSndStart[0];
    D.tbPcbNum = planStart[1] - planStart[0];
    D.tbLeftLen = leftLen[0];
    if (fourSided) {
        D.rlrcvnum = sideRcvStart[2] - sideRcvStart[1];
        D.rlsndnum = sideSndStart[2] - sideSndStart[1];
        D.rlPcbNum = planStart[2] - planStart[1];
        D.rlLeftLen = leftLen[1];
    }
    D.tbSecNum = D.tbrcvnum - 1;
    D.rlSecNum = D.rlrcvnum < 2 ? 0 : D.rlrcvnum - 1;

    if (Pub_LogWanted(LOG_GUI, 6)) {
        if (variant == 0)
            Pub_LogMessage(LOG_GUI, fn, 6, " rcvNum=%d, sndNum=%d, %4d, %4d, %4d, %4d, pcbNum=%d, maxLen=%7.2f",
                           D.rcvNum, D.sndNum, D.tbrcvnum, D.rlrcvnum, D.tbsndnum, D.rlsndnum, D.pcbNum, D.maxPcbLen);
        else
            Pub_LogMessage(LOG_GUI, fn, 6,
                           " rcvNum=%d, sndNum=%d, %4d, %4d, %4d, %4d, pcbNum=%d, maxLen=%7.2f, failLen=%7.2f",
                           D.rcvNum, D.sndNum, D.tbrcvnum, D.rlrcvnum, D.tbsndnum, D.rlsndnum, D.pcbNum, D.maxPcbLen,
                           D.failedlen);
        for (int i = 0; i < D.pcbNum; ++i) {
            const PcbInfo &p = D.pcbInfo[i];
            if (variant == 0)
                Pub_LogMessage(LOG_GUI, fn, 6,
                               " pcbInfo, seq=%2d, len=%7.2f, (%7.2f, %7.2f) - (%7.2f, %7.2f), side=%d, sub=%d, dir=%d, "
                               "type=%d, rcvNum=%d, sndNum=%d, (%d, %d)",
                               i, p.length, p.startX, p.startY, p.endX, p.endY, p.side, p.sub, p.dir, p.type,
                               p.rcvnum, p.sndnum, p.firstSnd, p.lastSnd);
            else
                Pub_LogMessage(LOG_GUI, fn, 6,
                               " pcbInfo, seq=%2d, len=%7.2f, (%7.2f, %7.2f) - (%7.2f, %7.2f), side=%d, sub=%d, dir=%d, "
                               "type=%d, rcvNum=%d, sndNum=%d",
                               i, p.length, p.startX, p.startY, p.endX, p.endY, p.side, p.sub, p.dir, p.type,
                               p.rcvnum, p.sndnum);
        }
    }

    // One frame model is built with two receivers moved by a pitch.
    if (std::strcmp(designName, "K204_19T") == 0 && D.rcvNum > 22) {
        D.rcvInfo[7].x -= I;
        D.rcvInfo[22].x += I;
        // Done before windows, sections and ranges are built, since all of them read L and R.
        for (int n : {7, 22}) {
            --D.rcvInfo[n].L;
            --D.rcvInfo[n].R;
        }
        Pub_LogMessage(LOG_GUI, fn, 6, "Found K204_19T !");
    }

    if (Pub_LogWanted(LOG_GUI, 7)) {
        for (int i = 0; i < D.sndNum; ++i)
            Pub_LogMessage(LOG_GUI, fn, 7, " sndInfo, seq=%4d, (%7.2f, %7.2f)", i, D.sndX[i], D.sndY[i]);
        for (int i = 0; i < D.rcvNum; ++i) {
            const PcbRcvInfo &r = D.rcvInfo[i];
            Pub_LogMessage(LOG_GUI, fn, 7, " rcvInfo, seq=%4d, (%7.2f, %7.2f), side=%d, pos=%d, L=%4d, R=%4d, AD=%d", i,
                           r.x, r.y, r.side, r.pos, r.L, r.R, r.AD);
        }
    }

    // Windows: which receivers of the opposite side bound what each receiver sees.
    auto sideOf = [&](int n) {
        int si = 0;
        while (si + 1 < nSides && n >= sideRcvStart[si + 1])
            ++si;
        return si;
    };
    // Follows the order of walks: 0 faces 2 and 1 faces 3 with four sides, 0 faces 1 with two.
    auto opposite = [&](int si) { return fourSided ? (si + 2) % 4 : (si + 1) % 2; };
    auto firstOf = [&](int si) { return sideRcvStart[si]; };
    auto lastOf = [&](int si) { return sideRcvStart[si + 1] - 1; };
    // Neighbouring emitters toward higher and lower receiver numbers (the walking direction).
    auto higherNb = [&](int n) {
        const PcbRcvInfo &r = D.rcvInfo[n];
        // Tube numbers rise along the walk. If the walk goes toward larger coordinates the next
        // emitter is R, otherwise L.
        return walks[sideOf(n)].sign() > 0 ? r.R : r.L;
    };
    auto lowerNb = [&](int n) {
        const PcbRcvInfo &r = D.rcvInfo[n];
        return walks[sideOf(n)].sign() > 0 ? r.L : r.R;
    };
    // A bound taken from a receiver: the given neighbour, or the outer one at a side's end.
    auto bound = [&](int n, bool towardHigher) {
        // At the ends of a side the requested direction is ignored and the outer emitter is taken.
        // With F = 0 there is none, and the result is -1.
        const int si = sideOf(n);
        if (n == firstOf(si))
            return lowerNb(n);
        if (n == lastOf(si))
            return higherNb(n);
        return towardHigher ? higherNb(n) : lowerNb(n);
    };
    for (int si = 0; si < nSides; ++si) {
        const int side = walks[si].side;
        const int osi = opposite(si);
        const int oFirst = firstOf(osi), oLast = lastOf(osi);
        for (int n = firstOf(si); n <= lastOf(si); ++n) {
            const int i = n - firstOf(si);
            PcbRcvInfo &r = D.rcvInfo[n];
            // Facing sides are walked in opposite directions, so the i-th receiver from the start
            // faces the i-th from the end. If the other side holds receivers 15 to 24, the one at
            // i = 2 faces 22. The clamp covers sides with different counts.
            const int f = std::clamp(oLast - i, oFirst, oLast);
            r.faceRcv = f;
            const int lj = D.leftjump, rj = D.rightjump;
            // The signs differ by side and variant so that, for jumps of zero or more, LRcv is the
            // bound at the smaller coordinate and RRcv the one at the larger. On side 3 in variant
            // 0 the facing numbers rise toward smaller x, so f = 22 with both jumps 1 gives LRcv
            // 23 and RRcv 21.
            int a = f, b = f;
            if (variant == 0) {
                if (fourSided) {
                    if (side == 3)
                        a = f + lj, b = f - rj;
                    else if (side == 0)
                        a = f + rj, b = f - lj;
                    else
                        a = f - rj, b = f + lj;
                } else {
                    if (side == 3)
                        a = f + lj, b = f - rj;
                    else
                        a = f - lj, b = f + rj;
                }
            } else {
                if (fourSided) {
                    if (side == 3 || side == 0)
                        a = f - rj, b = f + lj;
                    else
                        a = f + rj, b = f - lj;
                } else {
                    if (side == 3)
                        a = f - rj, b = f + lj;
                    else
                        a = f + lj, b = f - rj;
                }
            }
            r.LRcv = std::clamp(a, oFirst, oLast);
            r.RRcv = std::clamp(b, oFirst, oLast);
            // LRcv can have the higher number, so the halves of the window are sorted by number
            // before use.
            const int fwd = std::max(r.LRcv, r.RRcv), bwd = std::min(r.LRcv, r.RRcv);
            const bool firstOfSide = n == firstOf(si), lastOfSide = n == lastOf(si);
            // The window is split at the facing receiver: the first half runs from it to fwd, the
            // second from bwd to it. An end receiver has only one half, and the other keeps -1.
            if (variant == 0) {
                if (!firstOfSide) {
                    r.subStart1 = bound(f, true);
                    r.subEnd1 = bound(fwd, false);
                }
                if (!lastOfSide) {
                    r.subStart2 = bound(bwd, true);
                    r.subEnd2 = bound(f, false);
                }
            } else if (!fourSided) {
                // In variant 1 the halves change places, with the lower numbers first. With four
                // sides they are left at -1 here and are filled only if the jumps add up to G.
                const int back = std::clamp(f - rj, oFirst, oLast), ahead = std::clamp(f + lj, oFirst, oLast);
                if (!lastOfSide) {
                    r.subStart1 = bound(back, true);
                    r.subEnd1 = bound(f, false);
                }
                if (!firstOfSide) {
                    r.subStart2 = bound(f, true);
                    r.subEnd2 = bound(ahead, false);
                }
            }
        }
    }

    // Sections: the emitters between two neighbouring receivers of a side.
    for (int si = 0; si < nSides; ++si) {
        const int side = walks[si].side;
        const int osi = opposite(si);
        const int oFirst = firstOf(osi), oLast = lastOf(osi);
        const bool outerEnds = F != 0 || (variant == 0 && !fourSided);
        for (int n = firstOf(si); n < lastOf(si); ++n) {
            if (D.secNum >= PCB_SEC_MAX)
                return invalid("too many sections");
            PcbSectInfo &sec = D.secInfo[D.secNum++];
            const int f = D.rcvInfo[n].faceRcv;
            sec.flag = (variant == 1 && fourSided) ? 1 : 0;
            sec.side = side;
            // Normally the section runs from the emitter after receiver n to the one before n + 1.
            // With F = 1 and d = 8 that is 1 to 8, and outerEnds widens the first section to 0 to
            // 8, because emitter 0 lies before the first receiver.
            sec.firstSnd = (outerEnds && n == firstOf(si)) ? lowerNb(n) : higherNb(n);
            sec.lastSnd = (outerEnds && n + 1 == lastOf(si)) ? higherNb(n + 1) : lowerNb(n + 1);
            int upper, lower;
            // On side 3 in variant 0 the result is what two neighbouring receivers both see. With
            // f = 22 and both jumps 2, receiver n reaches 20 to 24 and n + 1 reaches 19 to 23,
            // leaving 20 to 23; hence the - 1.
            const bool useRight = variant == 0 ? (!fourSided && side == 1) : (fourSided && (side == 1 || side == 2));
            if (useRight)
                upper = f + D.rightjump - 1, lower = f - D.leftjump;
            else
                upper = f + D.leftjump - 1, lower = f - D.rightjump;
            sec.upperRcv = std::clamp(upper, oFirst, oLast);
            sec.lowerRcv = std::clamp(lower, oFirst, oLast);
            sec.faceRcv = f;
            sec.interFlag = n == firstOf(si) ? 1 : n + 1 == lastOf(si) ? 2 : 0;
        }
    }

    // Emitter range of every receiver.
    for (int n = 0; n < D.rcvNum; ++n) {
        PcbRcvInfo &r = D.rcvInfo[n];
        const PcbRcvInfo &lo = D.rcvInfo[r.LRcv];
        const PcbRcvInfo &hi = D.rcvInfo[r.RRcv];
        // The range uses the inner emitters of the two bounding receivers. With F set, an end
        // receiver has another emitter outside it, which is taken instead so that it is not lost.
        r.minSnd = (F && lo.pos == 1) ? lo.L : lo.R;
        r.maxSnd = (F && hi.pos == 2) ? hi.R : hi.L;
        // On a side walked toward smaller coordinates, the bound at the smaller coordinate has the
        // higher number.
        if (r.maxSnd < r.minSnd)
            std::swap(r.minSnd, r.maxSnd);
        r.sndNum = r.maxSnd - r.minSnd + 1;
        // Overwrites both halves from above with the full range, also those still at -1.
        if (D.leftjump + D.rightjump == G) {
            r.subStart1 = r.subStart2 = r.minSnd;
            r.subEnd1 = r.subEnd2 = r.maxSnd;
        }
    }

    // The largest viewing angle.
    for (int n = 0; n < D.rcvNum; ++n) {
        const PcbRcvInfo &r = D.rcvInfo[n];
        // Only the two ends of the range are tried, as the angle grows with the distance along the
        // side.
        for (int sn : {r.maxSnd, r.minSnd}) {
            if (sn < 0 || sn >= D.sndNum)
                continue;
            const double dx = D.sndX[sn] - r.x, dy = D.sndY[sn] - r.y;
            const double dist = std::hypot(dx, dy);
            if (!(dist > 0))
                continue;
            const double a = std::fabs(horizontal(r.side) ? dx : dy);
            // Measured from straight across, in degrees: 300 along the side at a distance of 500
            // is asin(0.6), about 36.9. The min() keeps rounding from pushing the ratio above 1,
            // where asin gives NaN.
            const double angle = std::asin(std::min(1.0, a / dist)) / 3.1415926 * 180;
            if (angle > D.maxAngle) {
                D.maxAngle = angle;
                D.maxAngleSnd = sn;
                D.maxAngleRcv = n;
            }
        }
    }
    if (Pub_LogWanted(LOG_GUI, 6)) {
        Pub_LogMessage(LOG_GUI, fn, 6, " max angle=%7.2f(rcvSeq=%d, sndSeq=%d)", D.maxAngle, D.maxAngleRcv,
                       D.maxAngleSnd);
        for (int n = 0; n < D.rcvNum; ++n) {
            const PcbRcvInfo &r = D.rcvInfo[n];
            if (variant == 0)
                Pub_LogMessage(LOG_GUI, fn, 6,
                               " rcvInfo, seq=%4d, minSnd=%4d, maxSnd=%4d, LRcv=%2d, RRcv=%2d (%5d - %5d) (%5d - %5d)",
                               n, r.minSnd, r.maxSnd, r.LRcv, r.RRcv, r.subStart1, r.subEnd1, r.subStart2, r.subEnd2);
            else
                Pub_LogMessage(LOG_GUI, fn, 6,
                               " rcvInfo, seq=%4d, minSnd=%4d, maxSnd=%4d, LRcv=%2d, RRcv=%2d, (%5d - %5d) (%5d - %5d)",
                               n, r.minSnd, r.maxSnd, r.LRcv, r.RRcv, r.subStart1, r.subEnd1, r.subStart2, r.subEnd2);
        }
    }

    // Has to run before the merge below, so the maps number the PCBs as they were placed.
    Remap();

    // PCB 1 is absorbed into PCB 0 by doubling counts and length and moving the end on by the old
    // length: a PCB from x = 20 to 500 then ends at 980. Tube records are not touched.
    if (D.pcbcombine == 1 && D.pcbNum >= 2) {
        PcbInfo &a = D.pcbInfo[0];
        const PcbInfo &b = D.pcbInfo[1];
        const double oldLen = a.length;
        const double ux = oldLen > 0 ? (a.endX - a.startX) / oldLen : 0, uy = oldLen > 0 ? (a.endY - a.startY) / oldLen : 0;
        a.rcvnum *= 2;
        a.sndnum *= 2;
        a.length *= 2;
        a.endX += oldLen * ux;
        a.endY += oldLen * uy;
        a.lastSnd = b.lastSnd;
        // The two ranges overlap, which memcpy does not allow. With just two PCBs the size is 0.
        std::memmove(&D.pcbInfo[1], &D.pcbInfo[2], sizeof(PcbInfo) * size_t(D.pcbNum - 2));
        --D.pcbNum;
        std::memset(&D.pcbInfo[D.pcbNum], 0, sizeof(PcbInfo));
    }

    // The design keeps its own size and offsets (the coordinates stay those of the extended frame).
    return 1;
}

// Each map is indexed by the number from the geometry and gives the position in the board's scan
// order. Without a valid geometry the maps are left as they are.
void CPCBDesign::Remap()
{
    PcbDesignInfo &D = m_stCur;
    const char *fn = "Remap";
    if (m_nCurValid != 1)
        return;
    if (D.scandir == 1) {
        // With scandir 1 both orders agree. The whole arrays are filled, not only the entries in
        // use.
        for (int i = 0; i < PCB_PCB_MAX; ++i)
            D.pcbMap[i] = i;
        for (int i = 0; i < PCB_RCV_MAX; ++i)
            D.rcvMap[i] = i;
        for (int i = 0; i < PCB_SND_MAX; ++i)
            D.sndMap[i] = i;
        for (int i = 0; i < PCB_SEC_MAX; ++i)
            D.secMap[i] = i;
        if (Pub_LogWanted(LOG_GUI, 6)) {
            for (int i = 0; i < D.pcbNum; ++i)
                Pub_LogMessage(LOG_GUI, fn, 6, "PCB Map(%2d) snd(%3d  -> %3d)", i, D.pcbInfo[i].firstSnd,
                               D.pcbInfo[i].lastSnd);
            for (int i = 0; i < D.secNum; ++i) {
                const PcbSectInfo &s = D.secInfo[i];
                Pub_LogMessage(LOG_GUI, fn, 6, "Sec Map(%2d)(snd: %3d, %3d, rcv: %2d, %2d, %2d, interFlag=%d)", i,
                               s.firstSnd, s.lastSnd, s.upperRcv, s.lowerRcv, s.faceRcv, s.interFlag);
            }
        }
        return;
    }
    // Entries of a block the scan order leaves out stay -1 (unassigned).
    std::fill(std::begin(D.pcbMap), std::end(D.pcbMap), -1);
    std::fill(std::begin(D.rcvMap), std::end(D.rcvMap), -1);
    std::fill(std::begin(D.sndMap), std::end(D.sndMap), -1);
    std::fill(std::begin(D.secMap), std::end(D.secMap), -1);

    // Geometric ranges of one block (side 3 - block): [first, end) in each numbering.
    struct Range
    {
        int first, end;
    };
    // The records of one side: [first, end) of a numbering whose records are grouped by side.
    auto rangeOf = [](int count, int side, auto sideAt) {
        // A side without records gives an empty range, for which assign() does nothing.
        Range r{0, 0};
        bool found = false;
        for (int i = 0; i < count; ++i) {
            if (sideAt(i) != side)
                continue;
            if (!found)
                r.first = i;
            found = true;
            r.end = i + 1;
        }
        return r;
    };
    auto pcbRange = [&](int side) { return rangeOf(D.pcbNum, side, [&](int i) { return D.pcbInfo[i].side; }); };
    auto rcvRange = [&](int side) { return rangeOf(D.rcvNum, side, [&](int i) { return D.rcvInfo[i].side; }); };
    auto secRange = [&](int side) { return rangeOf(D.secNum, side, [&](int i) { return D.secInfo[i].side; }); };
    auto assign = [](int *map, Range r, bool reverse, int &counter) {
        // The counter is shared by successive calls, so each block continues where the last one
        // stopped. A reversed range [10, 14) with the counter at 5 gives 13 -> 5, 12 -> 6, 11 -> 7
        // and 10 -> 8.
        for (int k = 0; k < r.end - r.first; ++k)
            map[reverse ? r.end - 1 - k : r.first + k] = counter++;
    };
    int pcbCounter = 0, sndCounter = 0, secCounter = 0, rcvCounter = 0;
    for (int i = 0; i < 4; ++i) {
        const int sb = D.sndScanSide[i];
        // With pcbflag 1, blocks 1 and 3 stand for the vertical sides 2 and 0, which have no
        // tubes. Such entries are skipped without using up any numbers.
        if (sb >= 0 && sb <= 3 && !(D.pcbflag == 1 && (sb == 1 || sb == 3))) {
            // Blocks 0 to 3 mean sides 3, 2, 1, 0, the order in which variant 0 walks them. The
            // reader's default of side i and direction 0 thus maps each number to itself there.
            const int side = 3 - sb;
            const bool rev = D.sndScandir[i] != 0;
            const Range pr = pcbRange(side);
            assign(D.pcbMap, pr, rev, pcbCounter);
            // Emitters have no side of their own, so their range comes from the first and last PCB
            // of the side. The test prevents an access at pr.end - 1 when there is none.
            if (pr.end > pr.first)
                assign(D.sndMap, {D.pcbInfo[pr.first].firstSnd, D.pcbInfo[pr.end - 1].lastSnd + 1}, rev, sndCounter);
            assign(D.secMap, secRange(side), rev, secCounter);
        }
        // Receivers follow their own list of sides and directions, independent of the emitters.
        const int rb = D.rcvScanSide[i];
        if (rb >= 0 && rb <= 3 && !(D.pcbflag == 1 && (rb == 1 || rb == 3)))
            assign(D.rcvMap, rcvRange(3 - rb), D.rcvScandir[i] != 0, rcvCounter);
    }
    if (Pub_LogWanted(LOG_GUI, 6)) {
        for (int i = 0; i < D.pcbNum; ++i)
            Pub_LogMessage(LOG_GUI, fn, 6, "PCB Map(%2d ->> %2d) snd(%3d  -> %3d)", i, D.pcbMap[i],
                           D.pcbInfo[i].firstSnd, D.pcbInfo[i].lastSnd);
        for (int i = 0; i < D.rcvNum; ++i)
            Pub_LogMessage(LOG_GUI, fn, 6, "Rcv Map(%2d ->> %2d) l=%3d, r=%3d", i, D.rcvMap[i], D.rcvInfo[i].L,
                           D.rcvInfo[i].R);
        for (int i = 0; i < D.secNum; ++i) {
            const PcbSectInfo &s = D.secInfo[i];
            Pub_LogMessage(LOG_GUI, fn, 6, "Sec Map(%2d ->> %2d)(snd: %3d, %3d, rcv: %2d, %2d, %2d, interFlag:%d)", i,
                           D.secMap[i], s.firstSnd, s.lastSnd, s.upperRcv, s.lowerRcv, s.faceRcv, s.interFlag);
        }
    }
}

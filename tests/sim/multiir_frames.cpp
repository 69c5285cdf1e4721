/*
 * Lays emitters and receivers along the four sides of a touch frame from a design's values, turns
 * scripted touches into bulk frames and scores what the recognition engine reports for them.
 * fromDesign fills the tube positions and the receivers' emitter windows, and the renderer draws
 * one base level per receiver and emitter in a window. A run then sets the engine slot up from the
 * same geometry, feeds empty frames until the baseline is taken, and plays the scenario frame by
 * frame. Reports arrive through a sink into file-level variables that the next run clears, so runs
 * must not overlap.
 */
#include "tests/sim/multiir_frames.h"

#include "input/multiir/baseinfo.h"
#include "input/multiir/bulkbuffer.h"
#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"
#include "input/multiir/pcbdesign.h"
#include "core/settings/ini.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace slate::sim {

// Logical position: 32767 x v / size in single precision, truncated.
int MultiIRGeometry::logX(double mm) const
{
    return widthMm > 0 ? int(32767.0f * float(mm) / float(widthMm)) : 0;
}
int MultiIRGeometry::logY(double mm) const
{
    return heightMm > 0 ? int(32767.0f * float(mm) / float(heightMm)) : 0;
}

std::string MultiIRGeometry::defaultDesignDir()
{
    return SLATE_SIM_DESIGN_DIR;
}

MultiIRGeometry MultiIRGeometry::design(const std::string &name)
{
    MultiIRGeometry g;
    std::string why;
    if (!fromDesign(defaultDesignDir(), name, g, &why)) {
        fprintf(stderr, "frame design %s: %s\n", name.c_str(), why.c_str());
        abort();
    }
    return g;
}

namespace {

// One PCB to lay along a side: its emitters, receivers, emitters per receiver and length.
struct PlannedPcb
{
    int snd, rcv, sub;
    double length;
    bool last;
};

// A side's walk: where it starts and which way it goes.
struct Walk
{
    int side;
    double x0, y0, dx, dy;
    bool towardLarger() const { return dx + dy > 0; }
};

} // namespace

// Works in three passes: plan the PCBs of a side, place their tubes while numbering them along the
// walk, then derive the windows once the opposite sides exist. out is assigned at the very end, so
// a false return leaves it as it was.
bool MultiIRGeometry::fromDesign(const std::string &dir, const std::string &name, MultiIRGeometry &out,
                                 std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    using slate::settings::NoteCfgFile;
    const NoteCfgFile designs((dir + "/pcbdesign.dat").c_str());
    const NoteCfgFile kinds((dir + "/commpcb.dat").c_str());
    auto key = [](int n, const char *k) { return (std::to_string(n) + "/" + k); };
    int rec = 0;
    for (int n = 1; n <= 100 && !rec; ++n)
        if (designs.string(key(n, "name").c_str()) == QString::fromStdString(name))
            rec = n;
    if (!rec)
        return fail("no design of that name");
    auto dbl = [&](const char *k) { return designs.doubleValue(key(rec, k).c_str()); };
    auto num = [&](const char *k) {
        const QString v = designs.string(key(rec, k).c_str());
        return v.isEmpty() ? 0 : v.toInt();
    };
    const double maxx = dbl("maxx"), maxy = dbl("maxy"), ox = dbl("offsetx"), oy = dbl("offsety");
    const double m = dbl("failedlen");
    const double lenLimit = dbl("pcblenlimit") == 0.0 ? 470.0 : dbl("pcblenlimit");
    const double lenMin = dbl("pcblenmin") == 0.0 ? 190.0 : dbl("pcblenmin");
    const int F = num("pcbmode"), alg = num("algmethod"), rate = num("specialsndrate");
    int lj = num("leftjump"), rj = num("rightjump");
    // A zero or missing left jump replaces both jumps, even a right jump that was set: 2 and 2 for
    // alg 1, otherwise 1 and 1.
    if (lj == 0)
        lj = rj = alg == 1 ? 2 : 1;
    const int G = (alg == 1 && num("workMode") != 7) ? 4 : 2;
    if (!(maxx > 0 && maxy > 0 && ox >= 0 && oy >= 0))
        return fail("frame size or offsets");
    if (num("scandir") != 0 || num("pcbflag") != 0 || dbl("extendsize") != 0.0 || name == "K204_19T")
        return fail("the simulator lays out four-sided first-variant designs without extension only");
    if (lj + rj != G)
        return fail("windows with two emitter sub-ranges (not a work-mode-2 frame)");

    // The common PCB kind.
    const QString kindName = designs.string(key(rec, "commonpcb").c_str());
    int kr = 0;
    for (int n = 1; n <= 50 && !kr; ++n)
        if (!kindName.isEmpty() && kinds.string(key(n, "name").c_str()) == kindName)
            kr = n;
    if (!kr)
        return fail("common PCB kind not found");
    const double I = kinds.doubleValue(key(kr, "interval").c_str());
    const int kRcv = kinds.value(key(kr, "rcvnum").c_str()), kSnd = kinds.value(key(kr, "sndnum").c_str());
    if (!(I > 0) || kRcv <= 0 || kSnd <= 0 || kSnd % kRcv != 0)
        return fail("common PCB kind invalid");
    if (I < 9)
        return fail("pitches below 9 mm are not laid out by the simulator");
    // w is the 5 mm taken per tube and e half of it. t is the extra room a receiver needs between
    // two emitters: 1 mm at a pitch of 9, and 0 from 10 mm up.
    const double w = 5.0, e = w / 2, gap = I - w, t = std::max(0.0, 2 * w - I);
    const bool wide = I / 2 - w > 0;
    // Both forms agree at a pitch of 10. Below it a receiver widens the PCB by t: 32 emitters and
    // 8 receivers at 9 mm take 40 x 5 + 24 x 4 = 296 mm, not 288.
    const double L = wide ? kSnd * I : (kRcv + kSnd) * w + (kSnd - kRcv) * gap;
    const int d = kSnd / kRcv;
    // F is the place of the receiver within its group of d emitters, so from d upwards k % sub
    // would not reach it on a full PCB.
    if (F < 0 || F >= d)
        return fail("pcbmode leaves the PCBs without receivers");

    MultiIRGeometry g;
    g.widthMm = maxx;
    g.heightMm = maxy;
    g.designDir = dir;
    g.designName = name;
    // The walk goes along the bottom from the left, up the right side, back along the top and down
    // the left side. Opposite sides therefore run against each other, which the facing rule below
    // relies on.
    const Walk walks[4] = {{3, ox, maxy, 1, 0}, {2, maxx, maxy - oy, 0, -1}, {1, maxx - ox, 0, -1, 0}, {0, 0, oy, 0, 1}};
    int sideFirst[5] = {};
    for (int si = 0; si < 4; ++si) {
        const Walk &wk = walks[si];
        sideFirst[si] = g.rcvTotal();
        const bool horiz = wk.side == 3 || wk.side == 1;
        // PCBs of the side: full ones, maybe the special short one, and the last one.
        const double U = horiz ? maxx - 2 * ox : maxy - 2 * oy;
        // With L = 320, lenMin = 190 and lenLimit = 470, a side of 1400 leaves 120, so the last
        // PCB absorbs a full one and becomes 440 beside three full ones. A side of 1440 leaves
        // 160, and 480 would be too long, so the fourth PCB becomes the 160 mm special one and the
        // last one is 320.
        int n = int(std::floor(U / L));
        double r = U - n * L;
        std::vector<PlannedPcb> pcbs;
        PlannedPcb special{0, 0, 0, 0, false};
        if (r < lenMin) {
            if (lenLimit >= r + L) {
                --n;
                r += L;
            } else {
                special.snd = L < 400 ? 16 : 24;
                special.length = L < 400 ? 160 : 240;
                special.rcv = special.snd / (rate + 1);
                if (special.rcv <= 0)
                    return fail("special short PCB without receivers");
                special.sub = special.snd / special.rcv;
                r += L - special.length;
            }
        }
        if (n < 0 || (special.snd && n < 1))
            return fail("a side shorter than one PCB");
        for (int i = 0; i < n; ++i)
            pcbs.push_back(special.snd && i == n - 1 ? special : PlannedPcb{kSnd, kRcv, d, L, false});
        int M, O, sub = d;
        const double u = 2 * t;
        if (F) {
            // The two end emitters are left out of the receiver spacing here. For alg 0, r = 320,
            // I = 10, d = 4 and no m or t, M is 32, O is 30 / 4 + 1 = 8 and sub becomes 30 / 7 =
            // 4. A remainder above 3 earns one more receiver.
            M = int((r + w - 2 * m - u) / I);
            O = (M - 2) / d + ((M - 2) % d <= 3 ? 1 : 2);
            if (alg != 0)
                O = std::max(2, rate ? M / rate + 1 : 2);
            if (O < 2 || M < 2)
                return fail("last PCB too short");
            sub = (M - 2) / (O - 1);
        } else {
            M = int((r - I / 2 - 2 * m - u) / I);
            O = M / d + (M % d <= 3 ? 1 : 2);
        }
        if (M < 1 || sub < 1)
            return fail("last PCB too short");
        pcbs.push_back({M, O, sub, r, true});

        // The tubes, PCB by PCB along the walk.
        auto at = [&](double along, double &x, double &y) {
            x = wk.x0 + along * wk.dx;
            y = wk.y0 + along * wk.dy;
        };
        // A receiver at distance along with the emitter behind it and the one ahead of it.
        auto addRcv = [&](double along, int behind, int ahead) {
            MultiIRReceiver rc;
            at(along, rc.x, rc.y);
            rc.side = wk.side;
            rc.channel = (g.rcvTotal() - sideFirst[si]) % 4;
            (wk.towardLarger() ? rc.L : rc.R) = behind;
            (wk.towardLarger() ? rc.R : rc.L) = ahead;
            g.receivers.push_back(rc);
        };
        double pcbStart = 0;
        // Carries over from one PCB to the next, so a receiver at a joint still knows the emitter
        // behind it; -1 is left for a receiver ahead of the side's first emitter.
        int prev = -1;
        for (const PlannedPcb &p : pcbs) {
            double s = 0, prevAt = 0;
            int placed = 0;
            for (int k = 0; k < p.snd; ++k) {
                const int snd = g.sndTotal();
                // On the last PCB one receiver is held back for the end of the side, which the
                // block below places whatever k % sub gives. With 32 emitters, sub 4 and F 2, a
                // full PCB gets receivers before emitters 2, 6 and so on up to 30.
                if (k % p.sub == F && (!p.last || placed < p.rcv - 1)) {
                    if (F) {
                        s += t;
                        // Halfway between the emitters around it: at pitch 12 that is 6 mm before
                        // the next one. In the narrow case the gap including t is 10 mm, so 2 * e
                        // is the middle too.
                        addRcv(pcbStart + (wide ? s - I / 2 + e + m : s - e + m), prev, snd);
                    } else {
                        addRcv(pcbStart + s + e + m, prev, snd);
                    }
                    ++placed;
                }
                // With F set, the closing receiver goes before the last emitter, so it has one on
                // both sides. With F = 0 it goes 5 mm beyond the last emitter and has none ahead,
                // hence the -1.
                if (p.last && k == p.snd - 1) {
                    if (F)
                        addRcv(prevAt + (wide ? I / 2 : 2 * e), prev, snd);
                    else
                        addRcv(pcbStart + s + t + 3 * e + m + 2 * e, snd, -1);
                    s += t;
                }
                prevAt = pcbStart + s + (F ? e : 3 * e) + m;
                double x, y;
                at(prevAt, x, y);
                g.sndX.push_back(x);
                g.sndY.push_back(y);
                prev = snd;
                s += I;
            }
            pcbStart += p.length;
        }
        const int first = sideFirst[si], last = g.rcvTotal() - 1;
        if (last < first)
            return fail("a side without receivers");
        g.receivers[size_t(first)].pos = wk.towardLarger() ? 1 : 2;
        g.receivers[size_t(last)].pos = wk.towardLarger() ? 2 : 1;
        if (si == 0) {
            // Counting one side of a pair is enough: the opposite side has the same length U and
            // so gets the same plan.
            g.tbrcv = g.rcvTotal();
            g.tbsnd = g.sndTotal();
        } else if (si == 1) {
            g.rlrcv = g.rcvTotal() - g.tbrcv;
            g.rlsnd = g.sndTotal() - g.tbsnd;
        }
    }
    sideFirst[4] = g.rcvTotal();
    if (g.rcvTotal() >= 150 || g.sndTotal() >= 1200)
        return fail("150 receivers or 1200 emitters or more");

    // Windows: each receiver faces the receiver as many places before the end of the opposite
    // side as it stands after the start of its own, and sees the emitters between the receivers
    // a jump beyond the facing one on either hand.
    for (int si = 0; si < 4; ++si) {
        const int os = (si + 2) % 4, oFirst = sideFirst[os], oLast = sideFirst[os + 1] - 1;
        const int side = walks[si].side;
        for (int n = sideFirst[si]; n < sideFirst[si + 1]; ++n) {
            MultiIRReceiver &rc = g.receivers[size_t(n)];
            const int f = std::clamp(oLast - (n - sideFirst[si]), oFirst, oLast);
            // Whether numbers rise or fall with the coordinate depends on the side, so the sign of
            // the jump does too: a ends up at the smaller coordinate and b at the larger. Clamping
            // cuts the window short near the corners.
            int a, b;
            if (side == 3)
                a = f + lj, b = f - rj;
            else if (side == 0)
                a = f + rj, b = f - lj;
            else
                a = f - rj, b = f + lj;
            rc.face = f;
            rc.LRcv = std::clamp(a, oFirst, oLast);
            rc.RRcv = std::clamp(b, oFirst, oLast);
        }
    }
    for (MultiIRReceiver &rc : g.receivers) {
        const MultiIRReceiver &lo = g.receivers[size_t(rc.LRcv)], &hi = g.receivers[size_t(rc.RRcv)];
        // The window normally ends at the emitters just inside its two end receivers. With F set,
        // a receiver at the end of the side has an emitter beyond it too, and the window is
        // widened to take that one in.
        int a = (F && lo.pos == 1) ? lo.L : lo.R;
        int b = (F && hi.pos == 2) ? hi.R : hi.L;
        // Where emitter numbers fall as the coordinate grows, a comes out above b. After the swap
        // a is the lower number, so testing it alone catches a -1 from either receiver. Both
        // window ends are inclusive.
        if (b < a)
            std::swap(a, b);
        if (a < 0)
            return fail("a receiver window without an emitter at one end");
        rc.sndStart = a;
        rc.sndEnd = b;
    }
    out = std::move(g);
    return true;
}

int MultiIRGeometry::applyTo(int slot) const
{
    int workMode = 0;
    return loadInto(slot, &workMode) ? g_cBaseInfo[slot].FinishSet(slot, workMode) : 0;
}

bool MultiIRGeometry::loadInto(int slot, int *workMode) const
{
    ReadCommPcbDat(slate::settings::NoteCfgFile((designDir + "/commpcb.dat").c_str()));
    ReadPcbDesignDat(slate::settings::NoteCfgFile((designDir + "/pcbdesign.dat").c_str()));
    int mode = 0, snd = 0, rcv = 0;
    if (MultiIR_SetUpFromDesign(designName.c_str(), slot, &mode, &snd, &rcv) != 0)
        return false;
    if (workMode)
        *workMode = mode;
    return true;
}

// geo is kept by reference and has to outlive the renderer. Base levels and later noise come from
// one generator, so the same seed, geometry and sequence of calls repeat the same frames.
MultiIRRenderer::MultiIRRenderer(const MultiIRGeometry &geo, uint32_t seed) : m_geo(geo), m_rng(seed)
{
    std::uniform_real_distribution<double> base(140.0, 230.0);
    for (const MultiIRReceiver &r : geo.receivers) {
        m_baseIndex.push_back(int(m_base.size()));
        for (int s = r.sndStart; s <= r.sndEnd; ++s)
            m_base.push_back(base(m_rng));
    }
    m_dead.assign(size_t(geo.sndTotal()), 0);
}

void MultiIRRenderer::setDeadEmitter(int snd)
{
    if (snd >= 0 && snd < int(m_dead.size()))
        m_dead[size_t(snd)] = 1;
}

namespace {
// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double segDist(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}
const double kBeamHalfWidth = 1.5; // mm
} // namespace

void MultiIRRenderer::render(const std::vector<SimTouch> &touches, std::vector<uint8_t> &frame, bool baseline)
{
    // One packet for each marker and the values between, rounded up: 100 emitters give 400 bytes
    // and (400 + 191) / 64 = 9 packets, of which seven hold values.
    const int n = m_geo.packNum();
    frame.assign(size_t(n) * 64, 0);
    memcpy(frame.data(), baseline ? kMultiIRBaseStart : kMultiIRFullStart, 6);
    memcpy(frame.data() + size_t(n - 1) * 64, baseline ? kMultiIRBaseEnd : kMultiIRFullEnd, 6);
    uint8_t *values = frame.data() + 64;
    for (int r = 0; r < m_geo.rcvTotal(); ++r) {
        const MultiIRReceiver &rc = m_geo.receivers[size_t(r)];
        const double *base = &m_base[size_t(m_baseIndex[size_t(r)])];
        for (int s = rc.sndStart; s <= rc.sndEnd; ++s) {
            double level = m_dead[size_t(s)] ? 0.0 : base[s - rc.sndStart] * m_gain;
            for (const SimTouch &t : touches) {
                const double d = segDist(t.x, t.y, rc.x, rc.y, m_geo.sndX[size_t(s)], m_geo.sndY[size_t(s)]);
                // A 5 mm finger blocks the beam fully up to 3.5 mm from its centre, half at 5 mm
                // and not at all from 6.5 mm. The factors multiply, so two half blocks leave a
                // quarter of the level.
                const double occ = std::clamp((t.radius + kBeamHalfWidth - d) / (2 * kBeamHalfWidth), 0.0, 1.0);
                level *= 1.0 - occ;
            }
            if (m_noise > 0 && level > 0)
                level += m_noise * m_gauss(m_rng);
            // Four bytes per emitter, one per channel; pairs outside the windows stay 0. Receivers
            // four places apart share a channel. With jumps of 2 and 2, those facing 10 and 14 see
            // 8 to 12 and 12 to 16, which meet without sharing an emitter, so neither overwrites
            // the other.
            values[s * 4 + rc.channel] = uint8_t(std::clamp(std::lround(level), 0L, 255L));
        }
    }
}

// ---- scenarios ----

namespace {

using Frames = std::vector<std::vector<SimTouch>>;

void hold(Frames &f, const std::vector<SimTouch> &t, int n)
{
    for (int i = 0; i < n; ++i)
        f.push_back(t);
}
void idle(Frames &f, int n)
{
    hold(f, {}, n);
}
// One finger moving from (x0, y0) to (x1, y1) at step mm per frame.
void drag(Frames &f, int id, double x0, double y0, double x1, double y1, double step, double r = 5)
{
    const double len = std::hypot(x1 - x0, y1 - y0);
    // Rounding up keeps the real step at or below the one asked for: 1250 mm at 30 gives 42 steps
    // of 29.8 mm and 43 frames. At least one step avoids dividing by zero when both points are the
    // same.
    const int n = std::max(1, int(std::ceil(len / step)));
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        f.push_back({{id, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r}});
    }
}

MultiIRScenario make(const std::string &name, Frames frames, double noise = 1.0)
{
    MultiIRScenario s;
    s.name = name;
    s.noise = noise;
    // The trailing empty frames give the last touch time for its up report, without which it would
    // not enter the release latency. frames is a copy, so the caller's list does not grow.
    idle(frames, 6);
    s.frames = std::move(frames);
    return s;
}

} // namespace

std::vector<MultiIRScenario> standardMultiIRScenarios(double W, double H)
{
    std::vector<MultiIRScenario> out;
    Frames f;
    hold(f, {{1, 612, 437, 5}}, 20);
    out.push_back(make("tap", f));

    for (double step : {2.0, 10.0, 30.0}) {
        f.clear();
        drag(f, 1, 200, 300, 1400, 650, step);
        out.push_back(make("drag " + std::to_string(int(step)) + " mm/frame", f));
    }
    for (int n : {2, 5, 10}) {
        f.clear();
        std::vector<SimTouch> t;
        for (int i = 0; i < n; ++i)
            t.push_back({i + 1, 180.0 + 1240.0 * (i % 5) / 4.0 + 35.0 * (i / 5), 230.0 + 420.0 * (i / 5) + 31.0 * i, 5});
        hold(f, t, 25);
        out.push_back(make(std::to_string(n) + " fingers", f));
    }
    f.clear();
    hold(f, {{1, 400, 250, 5}, {2, 1200, 650, 5}}, 25);
    out.push_back(make("2 fingers diagonal", f));
    f.clear();
    for (int i = 0; i <= 40; ++i) {
        const double d = 300 - 6.0 * i;
        f.push_back({{1, 800 - d, 450 - d * 0.5, 5}, {2, 800 + d, 450 + d * 0.5, 5}});
    }
    out.push_back(make("pinch", f));
    f.clear();
    hold(f, {{1, 300, 450, 5}, {2, 800, 450, 5}, {3, 1300, 450, 5}}, 25);
    out.push_back(make("3 fingers on a row", f));
    f.clear();
    hold(f, {{1, 800, 150, 5}, {2, 800, 450, 5}, {3, 800, 750, 5}}, 25);
    out.push_back(make("3 fingers on a column", f));
    f.clear();
    for (auto [x, y] : {std::pair{15.0, 450.0}, {1585.0, 450.0}, {800.0, 15.0}, {800.0, 885.0}, {20.0, 20.0},
                        {1580.0, 880.0}}) {
        hold(f, {{1, x, y, 5}}, 12);
        // Id 1 comes back at the next place. The gap makes the runner count a new touch, and the
        // up report has to arrive within these 4 frames to be measured.
        idle(f, 4);
    }
    out.push_back(make("edges and corners", f));
    // Single taps over a 5 x 4 grid of the frame.
    f.clear();
    for (int i = 0; i < 20; ++i) {
        hold(f, {{1, 100.0 + 350.0 * (i % 5), 120.0 + 220.0 * (i / 5), 5}}, 8);
        idle(f, 4);
    }
    out.push_back(make("taps over the frame", f));
    // Two fingers on a diagonal, their centres d mm apart, at four places of the frame.
    for (double d : {20.0, 30.0, 40.0, 60.0}) {
        f.clear();
        const double h = d / 2 / std::sqrt(2.0);
        for (auto [cx, cy, sx] : {std::tuple{400.0, 300.0, 1.0}, {1150.0, 600.0, 1.0}, {700.0, 450.0, -1.0},
                                  {1300.0, 250.0, -1.0}}) {
            hold(f, {{1, cx - h * sx, cy - h, 5}, {2, cx + h * sx, cy + h, 5}}, 12);
            idle(f, 4);
        }
        out.push_back(make("2 fingers diagonal " + std::to_string(int(d)) + " mm", f));
    }
    // Taps d mm (finger centre) from each edge, at its middle and near its ends, and in the
    // corners d mm from both edges.
    for (double d : {8.0, 15.0, 25.0}) {
        const std::string at = " " + std::to_string(int(d)) + " mm";
        const std::pair<const char *, std::vector<std::pair<double, double>>> places[] = {
            {"bottom edge", {{W / 2, H - d}, {200, H - d}, {W - 200, H - d}}},
            {"top edge", {{W / 2, d}, {200, d}, {W - 200, d}}},
            {"left edge", {{d, H / 2}, {d, 150}, {d, H - 150}}},
            {"right edge", {{W - d, H / 2}, {W - d, 150}, {W - d, H - 150}}},
            {"corners", {{d, d}, {W - d, d}, {d, H - d}, {W - d, H - d}}},
        };
        for (const auto &[where, points] : places) {
            f.clear();
            for (auto [x, y] : points) {
                hold(f, {{1, x, y, 5}}, 12);
                idle(f, 4);
            }
            out.push_back(make(std::string(where) + at, f));
        }
    }
    for (double noise : {3.0, 6.0, 12.0}) {
        f.clear();
        drag(f, 1, 300, 600, 1300, 300, 10);
        out.push_back(make("noise " + std::to_string(int(noise)), f, noise));
    }
    f.clear();
    drag(f, 1, 200, 450, 1400, 450, 10);
    MultiIRScenario bad = make("2 dead emitters", f);
    bad.deadEmitters = {40, 250};
    out.push_back(bad);
    f.clear();
    hold(f, {{1, 900, 500, 5}}, 20);
    MultiIRScenario dist = make("baseline disturbed", f);
    dist.disturbedBaselineFrames = 10;
    out.push_back(dist);
    f.clear();
    for (int i = 0; i < 4; ++i) {
        hold(f, {{i + 1, 500.0 + 150 * i, 400, 5}}, 10);
        idle(f, 4);
    }
    out.push_back(make("lift and re-touch", f));
    return out;
}

namespace {

std::vector<MultiIRReport> g_reports;
int g_penLeft = 0;
int g_frame = 0;

class RecordingSink : public slate::multiir::Sink
{
public:
    void cursor(int, int, const PENPOINTINFO &pt) override
    {
        g_reports.push_back({g_frame, pt.penID, pt.penType, pt.Xpos, pt.Ypos});
    }
    void penLeft(int, int) override { ++g_penLeft; }
    void refreshGui(int) override {}
};

struct Truth
{
    int firstFrame = -1, lastFrame = -1;
    int firstReport = -1;
    int engineId = -1;
};

} // namespace

const std::vector<MultiIRReport> &lastMultiIRReports()
{
    return g_reports;
}
int lastMultiIRPenLeftCount()
{
    return g_penLeft;
}

MultiIRResult runMultiIRScenario(const MultiIRGeometry &geo, const MultiIRScenario &sc, int slot)
{
    MultiIRResult res;
    res.name = sc.name;
    g_reports.clear();
    g_penLeft = 0;
    g_frame = -1;
    RecordingSink sink;
    // sink is a local object, so both ways out of the function have to unset it, or the engine
    // could be left with a dangling pointer.
    slate::multiir::setSink(&sink);
    if (!geo.applyTo(slot)) {
        slate::multiir::setSink(nullptr);
        return res;
    }
    CBulkBuffer &buf = g_cBulkBuffer[slot];
    buf.ClearSwitchPending(); // the board has switched to full data
    MultiIRRenderer ren(geo, 20261217u);
    ren.setNoise(sc.noise);
    for (int d : sc.deadEmitters)
        ren.setDeadEmitter(d);
    std::vector<uint8_t> frame;
    // Runs the engine until a pass returns nothing more to do, so the reports of a frame are
    // recorded under its number before the next one is rendered.
    auto feed = [&](const std::vector<SimTouch> &t) {
        ren.render(t, frame);
        buf.PutOneBulkData(slot, int(frame.size()), frame.data());
        while (MultiIR_ProcessPass(slot) > 0) {
        }
    };
    for (int i = 0; i < sc.disturbedBaselineFrames; ++i)
        feed({{99, 700, 400, 5}});
    // Stops after 200 empty frames even without a baseline; the scenario still runs then, and
    // baselineOk tells the two cases apart.
    for (int i = 0; i < 200 && g_cBaseInfo[slot].Param().getBaseOK != 1; ++i)
        feed({});
    res.baselineOk = g_cBaseInfo[slot].Param().getBaseOK;
    g_reports.clear();
    g_penLeft = 0;

    std::map<int, Truth> truth;
    std::vector<double> errs;
    std::vector<int> detect, release;
    std::map<int, int> upReported; // engine id -> frame of its up report
    size_t seen = 0;
    for (size_t f = 0; f < sc.frames.size(); ++f) {
        g_frame = int(f);
        const auto &touches = sc.frames[f];
        for (const SimTouch &t : touches) {
            Truth &tr = truth[t.id];
            // An id absent for a frame or more starts afresh: last seen in 11, frame 12 continues
            // it and 13 begins a new touch. A release still waiting is lost with the reset.
            if (tr.firstFrame < 0 || tr.lastFrame < int(f) - 1) { // a new touch (or a re-touch)
                tr = Truth{};
                tr.firstFrame = int(f);
            }
            tr.lastFrame = int(f);
        }
        feed(touches);
        std::vector<MultiIRReport> downs;
        // seen keeps its place in the growing list, so this takes just the reports of the current
        // frame. Type 1 counts as a position and type 3 as a lift; others are ignored.
        for (; seen < g_reports.size(); ++seen) {
            const MultiIRReport &r = g_reports[seen];
            if (r.type == 1)
                downs.push_back(r);
            else if (r.type == 3)
                upReported[r.id] = int(f);
        }
        res.maxReportedAtOnce = std::max(res.maxReportedAtOnce, int(downs.size()));
        // Greedy nearest matching of touches and reports within 25 mm.
        std::vector<char> used(downs.size(), 0);
        std::vector<std::tuple<double, size_t, size_t>> pairs;
        for (size_t ti = 0; ti < touches.size(); ++ti)
            for (size_t ri = 0; ri < downs.size(); ++ri) {
                const double e = std::hypot(geo.mmX(downs[ri].x) - touches[ti].x, geo.mmY(downs[ri].y) - touches[ti].y);
                if (e <= 25)
                    pairs.emplace_back(e, ti, ri);
            }
        // Closest pairs go first: a report 3 mm from one touch and 8 mm from another goes to the
        // first, and the second has to find a different report or stay unmatched.
        std::sort(pairs.begin(), pairs.end());
        std::vector<char> tMatched(touches.size(), 0);
        for (auto [e, ti, ri] : pairs) {
            if (tMatched[ti] || used[ri])
                continue;
            tMatched[ti] = used[ri] = 1;
            errs.push_back(e);
            Truth &tr = truth[touches[ti].id];
            if (tr.firstReport < 0) {
                tr.firstReport = int(f);
                detect.push_back(int(f) - tr.firstFrame + 1);
            }
            if (tr.engineId >= 0 && tr.engineId != downs[ri].id)
                ++res.idSwaps;
            tr.engineId = downs[ri].id;
        }
        // A touch gets two frames of grace. Misses count per touch, so two unmatched fingers in
        // one frame add two.
        for (size_t ti = 0; ti < touches.size(); ++ti)
            if (!tMatched[ti] && int(f) - truth[touches[ti].id].firstFrame >= 2)
                ++res.misses;
        // A second report beside an already matched touch is a ghost as well, however close it is.
        for (size_t ri = 0; ri < downs.size(); ++ri)
            if (!used[ri])
                ++res.ghosts;
        // Releases: a touch that ended in the previous frames and has its up report now.
        for (auto &[id, tr] : truth) {
            if (tr.lastFrame >= int(f) || tr.engineId < 0)
                continue;
            auto it = upReported.find(tr.engineId);
            // An up report from while the touch was still down does not count. Last touched in 11
            // and up in 13 gives 2. Erasing the entry keeps an old report from being credited to a
            // later touch with the same engine id.
            if (it != upReported.end() && it->second > tr.lastFrame) {
                release.push_back(it->second - tr.lastFrame);
                upReported.erase(it);
                tr.engineId = -1;
            }
        }
    }
    res.frames = int(sc.frames.size());
    res.samples = int(errs.size());
    if (!errs.empty()) {
        double sum = 0;
        for (double e : errs)
            sum += e;
        res.meanErrMm = sum / double(errs.size());
        std::vector<double> s = errs;
        std::sort(s.begin(), s.end());
        // Nearest rank: of 10 errors, 0.95 x 10 rounds up to 10, so index 9, the largest, is
        // taken.
        res.p95ErrMm = s[std::min(s.size() - 1, size_t(std::ceil(0.95 * double(s.size()))) - 1)];
        res.maxErrMm = s.back();
    }
    auto mean = [](const std::vector<int> &v) {
        double s = 0;
        for (int x : v)
            s += x;
        // Measured latencies start at 1, so a mean of 0 says that nothing was measured.
        return v.empty() ? 0.0 : s / double(v.size());
    };
    res.detectLatency = mean(detect);
    res.releaseLatency = mean(release);
    slate::multiir::setSink(nullptr);
    return res;
}

} // namespace slate::sim

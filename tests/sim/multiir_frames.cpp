#include "tests/sim/multiir_frames.h"

#include "input/multiir/baseinfo.h"
#include "input/multiir/bulkbuffer.h"
#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace slate::sim {

namespace {

// Window offset of each group, in receiver spacings: each colour looks at its own angle.
const double kGroupOffset[4] = {-1.8, -0.6, 0.6, 1.8};

struct SideSpec
{
    int nrcv, nsnd;
    double length;  // along the side, mm
    bool vertical;  // along coordinate from the bottom
};

} // namespace

int MultiIRGeometry::logX(double mm) const
{
    return widthMm > 0 ? int(float(32767.0 * mm / widthMm)) : 0;
}
int MultiIRGeometry::logY(double mm) const
{
    return heightMm > 0 ? int(float(32767.0 * mm / heightMm)) : 0;
}

MultiIRGeometry MultiIRGeometry::synthetic(double W, double H, double pitch, int k)
{
    MultiIRGeometry g;
    g.widthMm = W;
    g.heightMm = H;
    const int tb = int(std::lround(W / pitch)), rl = int(std::lround(H / pitch));
    g.tbsnd = tb;
    g.rlsnd = rl;
    g.tbrcv = tb / k;
    g.rlrcv = rl / k;
    const int total = 2 * (tb + rl);
    g.sndX.resize(size_t(total));
    g.sndY.resize(size_t(total));
    for (int j = 0; j < tb; ++j) { // A bottom, from the left
        g.sndX[size_t(j)] = (j + 0.5) * W / tb;
        g.sndY[size_t(j)] = H;
    }
    for (int j = 0; j < rl; ++j) { // B right, from the bottom
        g.sndX[size_t(tb + j)] = W;
        g.sndY[size_t(tb + j)] = H - (j + 0.5) * H / rl;
    }
    for (int j = 0; j < tb; ++j) { // C top, from the right
        g.sndX[size_t(tb + rl + j)] = W - (j + 0.5) * W / tb;
        g.sndY[size_t(tb + rl + j)] = 0;
    }
    for (int j = 0; j < rl; ++j) { // D left, from the top
        g.sndX[size_t(2 * tb + rl + j)] = 0;
        g.sndY[size_t(2 * tb + rl + j)] = (j + 0.5) * H / rl;
    }
    // Emitter number of the a-th emitter (from the left, or from the bottom) of a side.
    auto numA = [&](int a) { return a; };
    auto numB = [&](int a) { return tb + a; };
    auto numC = [&](int a) { return tb + rl + tb - 1 - a; };
    auto numD = [&](int a) { return 2 * tb + rl + rl - 1 - a; };

    const int trc = g.tbrcv, rrc = g.rlrcv;
    auto addSide = [&](int count, int side, bool fromEnd, bool vertical, int groupBase, int groupShift,
                       auto &&oppositeNum, int oppositeCount) {
        const double len = vertical ? H : W;
        for (int q = 0; q < count; ++q) {
            const int i = fromEnd ? count - 1 - q : q; // from the left / from the bottom
            const int grp = (i + groupShift) % 4;
            MultiIRReceiver r;
            const double along = (i + 0.5) * len / count;
            if (vertical) {
                r.x = side == 2 ? W : 0;
                r.y = H - along;
            } else {
                r.x = along;
                r.y = side == 3 ? H : 0;
            }
            r.side = side;
            r.channel = q % 4;
            const double rho = double(oppositeCount) / count;
            const int L = int(std::floor(4 * rho));
            int a0 = int(std::floor(i * rho + rho / 2 - L / 2.0 + kGroupOffset[grp] * rho));
            int a1 = a0 + L - 1;
            a0 = std::clamp(a0, 0, oppositeCount - 1);
            a1 = std::clamp(a1, 0, oppositeCount - 1);
            const int n0 = oppositeNum(a0), n1 = oppositeNum(a1);
            r.sndStart = std::min(n0, n1);
            r.sndEnd = std::max(n0, n1);
            (void)groupBase;
            g.receivers.push_back(r);
        }
    };
    addSide(trc, 3, false, false, 0, 1, numC, tb); // A bottom from the left, sees the top
    addSide(rrc, 2, false, true, 4, 1, numD, rl);  // B right from the bottom, sees the left
    addSide(trc, 1, true, false, 0, 3, numA, tb);  // C top from the right, sees the bottom
    addSide(rrc, 0, true, true, 4, 3, numB, rl);   // D left from the top, sees the right
    return g;
}

int MultiIRGeometry::applyTo(int slot) const
{
    return loadInto(slot) ? g_cBaseInfo[slot].FinishSet(slot, 1) : 0;
}

bool MultiIRGeometry::loadInto(int slot) const
{
    CBaseInfo &b = g_cBaseInfo[slot];
    if (!b.SetTubeNum(tbrcv, rlrcv, tbsnd, rlsnd, float(widthMm), float(heightMm), float(widthMm / tbsnd),
                      float(heightMm / rlsnd), float(sndX[0]), float(sndY[size_t(tbsnd)]), 0.f, 0.f))
        return false;
    for (int s = 0; s < sndTotal() && s < MULTIIR_MAX_SND; ++s) {
        b.m_SndPos[s] = {logX(sndX[size_t(s)]), logY(sndY[size_t(s)])};
        b.m_nSndSection[s] = 0;
    }
    for (int r = 0; r < rcvTotal(); ++r) {
        const MultiIRReceiver &rc = receivers[size_t(r)];
        RCVINFO ri;
        memset(&ri, 0, sizeof(ri));
        ri.seq = r;
        ri.sndStart = rc.sndStart;
        ri.sndEnd = rc.sndEnd;
        ri.subStart1 = ri.subStart2 = rc.sndStart;
        ri.subEnd1 = ri.subEnd2 = rc.sndEnd;
        ri.side = rc.side;
        ri.x = logX(rc.x);
        ri.y = logY(rc.y);
        b.SetRcvInfo(ri);
    }
    return true;
}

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
                const double occ = std::clamp((t.radius + kBeamHalfWidth - d) / (2 * kBeamHalfWidth), 0.0, 1.0);
                level *= 1.0 - occ;
            }
            if (m_noise > 0 && level > 0)
                level += m_noise * m_gauss(m_rng);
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
    idle(frames, 6);
    s.frames = std::move(frames);
    return s;
}

} // namespace

std::vector<MultiIRScenario> standardMultiIRScenarios()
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
        idle(f, 4);
    }
    out.push_back(make("edges and corners", f));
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
    auto feed = [&](const std::vector<SimTouch> &t) {
        ren.render(t, frame);
        buf.PutOneBulkData(slot, int(frame.size()), frame.data());
        while (MultiIR_ProcessPass(slot) > 0) {
        }
    };
    for (int i = 0; i < sc.disturbedBaselineFrames; ++i)
        feed({{99, 700, 400, 5}});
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
            if (tr.firstFrame < 0 || tr.lastFrame < int(f) - 1) { // a new touch (or a re-touch)
                tr = Truth{};
                tr.firstFrame = int(f);
            }
            tr.lastFrame = int(f);
        }
        feed(touches);
        std::vector<MultiIRReport> downs;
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
        for (size_t ti = 0; ti < touches.size(); ++ti)
            if (!tMatched[ti] && int(f) - truth[touches[ti].id].firstFrame >= 2)
                ++res.misses;
        for (size_t ri = 0; ri < downs.size(); ++ri)
            if (!used[ri])
                ++res.ghosts;
        // Releases: a touch that ended in the previous frames and has its up report now.
        for (auto &[id, tr] : truth) {
            if (tr.lastFrame >= int(f) || tr.engineId < 0)
                continue;
            auto it = upReported.find(tr.engineId);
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
        res.p95ErrMm = s[std::min(s.size() - 1, size_t(std::ceil(0.95 * double(s.size()))) - 1)];
        res.maxErrMm = s.back();
    }
    auto mean = [](const std::vector<int> &v) {
        double s = 0;
        for (int x : v)
            s += x;
        return v.empty() ? 0.0 : s / double(v.size());
    };
    res.detectLatency = mean(detect);
    res.releaseLatency = mean(release);
    slate::multiir::setSink(nullptr);
    return res;
}

} // namespace slate::sim

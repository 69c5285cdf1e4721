#include "input/calmap.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Distances from lines, in thirds of a board unit, by Heron's formula: with c the length of the
// line's base, a and b the lengths from the point to the base's first and second end and
// s = (a + b + c) / 2, the distance is sqrt((s - c) s (s - a) (s - b)) * 2 / c; a base of length
// 0 gives a (the distance from its one point).
double heron(double a, double b, double c)
{
    if (c <= 0)
        return a;
    const double s = (a + b + c) * 0.5;
    // Rounding can make the radicand slightly negative for a point on the line.
    const double r = (s - c) * s * (s - a) * (s - b);
    return std::sqrt(r > 0 ? r : 0.0) * 2 / c;
}

double baseLength(POINTXY a, POINTXY b)
{
    return std::hypot(b.x / 3.0 - a.x / 3.0, b.y / 3.0 - a.y / 3.0);
}

// Base lengths of calibration lines, kept per thread by their end points: a reader thread maps
// the points of one board, whose calibration lines stay the same from sample to sample. A line
// not found (first use, another calibration, two lines on one entry) is measured anew; an entry
// never holds another line's length. Zeroed entries hold the line (0, 0)-(0, 0) of length 0.
struct BaseEntry
{
    POINTXY a, b;
    double c;
};
__attribute__((tls_model("initial-exec"))) thread_local BaseEntry t_bases[32];

double knownBaseLength(POINTXY a, POINTXY b)
{
    const unsigned h = (unsigned(a.x) * 3u + unsigned(a.y) * 5u + unsigned(b.x) * 7u + unsigned(b.y) * 11u) % 31u;
    BaseEntry &e = t_bases[h];
    if (e.a.x != a.x || e.a.y != a.y || e.b.x != b.x || e.b.y != b.y)
        e = BaseEntry{a, b, baseLength(a, b)};
    return e.c;
}

// The four corners of a calibration cell seen from one point: the length from the point to each
// corner is computed once and shared by the lines through that corner. Every distance equals the
// one Pub_PointLineDistance gives for the line on its own (the same operations on the same
// values; the sign of a difference does not change a length).
class Cell
{
public:
    Cell(int x, int y, POINTXY c0, POINTXY c1, POINTXY c2, POINTXY c3) : m_corner{c0, c1, c2, c3}
    {
        const double qx = x / 3.0, qy = y / 3.0;
        for (int i = 0; i < 4; ++i)
            m_length[i] = std::hypot(qx - m_corner[i].x / 3.0, qy - m_corner[i].y / 3.0);
    }
    // Distance from the line through corners i and j.
    double line(int i, int j) const
    {
        return heron(m_length[i], m_length[j], knownBaseLength(m_corner[i], m_corner[j]));
    }

private:
    POINTXY m_corner[4];
    double m_length[4];
};

// The position tests of the map in screen directions; the board's axis senses come from the
// orientation flags (nRLFlag 1: board X grows to the right; nUDFlag 1: board Y grows downward).
struct Frame
{
    const CALINFO &cal;
    const POINTXY *S; // standard points
    bool rl, ud;

    // X of a line x = p.x + r * (y - p.y) at height y.
    static double lineX(POINTXY p, double r, int y) { return p.x + r * (y - p.y); }
    static double lineY(POINTXY p, double r, int x) { return p.y + r * (x - p.x); }
    bool rightOf(int x, double lx) const { return rl ? x > lx : x < lx; }
    bool leftOf(int x, double lx) const { return rl ? x < lx : x > lx; }
    bool below(int y, double ly) const { return ud ? y > ly : y < ly; }
    bool above(int y, double ly) const { return ud ? y < ly : y > ly; }
    // Clamps x not to lie further left (toLeft) or right than edge.
    void clampX(int &x, int edge, bool toLeft) const
    {
        if (toLeft ? leftOf(x, edge) : rightOf(x, edge))
            x = edge;
    }
    void clampY(int &y, int edge, bool toTop) const
    {
        if (toTop ? above(y, edge) : below(y, edge))
            y = edge;
    }
};


int mid(int a, int b)
{
    return (a + b) / 2;
}

// share of the cell: dNear / (dNear + dFar), 0 for a degenerate cell.
double share(double dNear, double dFar)
{
    const double sum = dNear + dFar;
    return sum > 0 ? 65535.0 / sum * dNear : 0.0;
}

// Top half of board type 3: four bands of a quarter each.
void mapQuarter(const Frame &f, bool left, int a, int b, double &X, double &Y)
{
    const POINTXY *S = f.S;
    double dTop, dCentre;
    // Each band's cell is measured after the clamping moved the point.
    if (left) {
        if (f.rightOf(a, Frame::lineX(S[10], f.cal.R5, b))) {
            f.clampY(b, mid(S[2].y, S[9].y), true);
            const Cell c(a, b, S[9], S[10], S[2], S[0]);
            const double d1 = c.line(0, 1), d2 = c.line(2, 3);
            X = 16383.75 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = c.line(0, 2);
            dCentre = c.line(1, 3);
        } else {
            f.clampX(a, mid(S[1].x, S[8].x), true);
            f.clampY(b, mid(S[9].y, S[1].y), true);
            const Cell c(a, b, S[1], S[8], S[9], S[10]);
            const double d1 = c.line(0, 1), d2 = c.line(2, 3);
            X = 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = c.line(0, 2);
            dCentre = c.line(1, 3);
        }
    } else {
        if (f.rightOf(a, Frame::lineX(S[12], f.cal.R6, b))) {
            f.clampX(a, mid(S[3].x, S[4].x), false);
            f.clampY(b, mid(S[11].y, S[3].y), true);
            const Cell c(a, b, S[11], S[12], S[3], S[4]);
            const double d1 = c.line(0, 1), d2 = c.line(2, 3);
            X = 49151.25 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = c.line(2, 0);
            dCentre = c.line(3, 1);
        } else {
            f.clampY(b, mid(S[2].y, S[11].y), true);
            const Cell c(a, b, S[0], S[2], S[11], S[12]);
            const double d1 = c.line(0, 1), d2 = c.line(2, 3);
            X = 32767.5 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = c.line(1, 2);
            dCentre = c.line(0, 3);
        }
    }
    Y = share(dTop, dCentre) * 0.5;
}

} // namespace

double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int px, int py)
{
    const double qx = px / 3.0, qy = py / 3.0;
    const POINTXY a{x1, y1}, b{x2, y2};
    return heron(std::hypot(qx - a.x / 3.0, qy - a.y / 3.0), std::hypot(qx - b.x / 3.0, qy - b.y / 3.0),
                 baseLength(a, b));
}

int Pub_RoundCalibrated(double v)
{
    if (!(v > 0)) // negative and NaN
        return 0;
    if (v >= 65535)
        return 65535;
    int t = int(v);
    if (v - t >= 0.6 && t < 65535)
        ++t;
    return t >= 65535 ? 65535 : t;
}

void Pub_MapToCalibratedSeq(int seq, int x, int y, int *out)
{
    if (!g_cPool.IsUsed(seq) || g_cPool.CalInfo[seq].IsCalibrateOK == 0)
        return;
    const CALINFO &cal = g_cPool.CalInfo[seq];
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const Frame f{cal, cal.StandardPoints, cal.nRLFlag == 1, cal.nUDFlag == 1};
    const POINTXY *S = cal.StandardPoints;
    int a = x, b = y;

    // Quadrant by the centre lines.
    bool left, top;
    if (!f.rightOf(a, Frame::lineX(S[0], cal.R1, b)) && !f.below(b, Frame::lineY(S[0], cal.R2, a))) {
        left = top = true;
    } else if (f.leftOf(a, Frame::lineX(S[0], cal.R1, b)) || f.below(b, Frame::lineY(S[0], cal.R4, a))) {
        top = false;
        left = !f.rightOf(a, Frame::lineX(S[0], cal.R3, b)) && !f.above(b, Frame::lineY(S[0], cal.R2, a));
    } else {
        top = true;
        left = false;
    }

    double X, Y;
    if (con.boardType == 3 && top) {
        mapQuarter(f, left, a, b, X, Y);
    } else {
        // The quadrant's cell: the centre S0, the outer corner, the outer ends of the vertical and
        // of the horizontal centre line. Its outer vertical edge runs from v1 to v2, its outer
        // horizontal edge from h1 to h2.
        const POINTXY outer = left ? (top ? S[1] : S[7]) : (top ? S[3] : S[5]);
        const POINTXY centreV = top ? S[2] : S[6], centreH = left ? S[8] : S[4];
        const bool bottomRight = !left && !top, hFromOuter = left == top;
        const POINTXY v1 = bottomRight ? centreH : outer, v2 = bottomRight ? outer : centreH;
        const POINTXY h1 = hFromOuter ? outer : centreV, h2 = hFromOuter ? centreV : outer;
        f.clampX(a, mid(v1.x, v2.x), left);
        f.clampY(b, mid(h1.y, h2.y), top);
        const Cell c(a, b, S[0], outer, centreV, centreH);
        const double dOuterV = bottomRight ? c.line(3, 1) : c.line(1, 3);
        const double dCentreV = c.line(0, 2);
        const double dOuterH = hFromOuter ? c.line(1, 2) : c.line(2, 1);
        const double dCentreH = c.line(0, 3);
        X = left ? share(dOuterV, dCentreV) * 0.5 : share(dCentreV, dOuterV) * 0.5 + 32767.5;
        Y = top ? share(dOuterH, dCentreH) * 0.5 : share(dCentreH, dOuterH) * 0.5 + 32767.5;
    }
    int rx = Pub_RoundCalibrated(X), ry = Pub_RoundCalibrated(Y);

    switch (con.nBoardPosition) { // the part of the range the board covers
    case 1:
        rx /= 2;
        break;
    case 2:
        rx = rx / 2 + 32767;
        break;
    case 3:
        rx /= 2, ry /= 2;
        break;
    case 4:
        rx /= 2, ry = ry / 2 + 32767;
        break;
    case 5:
        rx = rx / 2 + 32767, ry /= 2;
        break;
    case 6:
        rx = rx / 2 + 32767, ry = ry / 2 + 32767;
        break;
    default:
        break;
    }
    out[0] = rx;
    out[1] = ry;
}

namespace {

// What the map of a slot reads besides the point: the calibration from the orientation flags on
// (the standard points and the ratios) and the two words of the board record.
constexpr size_t kCalReadFrom = offsetof(CALINFO, nRLFlag);
constexpr size_t kCalReadBytes = sizeof(CALINFO) - kCalReadFrom;

struct RepeatEntry
{
    int x, y, out[2];
    bool used;
};

struct RepeatCache
{
    int seq = -1;
    int boardType = 0, position = 0;
    unsigned char cal[kCalReadBytes] = {};
    RepeatEntry entries[8] = {};

    bool matches(int s, const CALINFO &c, const CONNECTINFO &con) const
    {
        return seq == s && boardType == con.boardType && position == con.nBoardPosition &&
               std::memcmp(cal, reinterpret_cast<const unsigned char *>(&c) + kCalReadFrom, kCalReadBytes) == 0;
    }
    void take(int s, const CALINFO &c, const CONNECTINFO &con)
    {
        seq = s;
        boardType = con.boardType;
        position = con.nBoardPosition;
        std::memcpy(cal, reinterpret_cast<const unsigned char *>(&c) + kCalReadFrom, kCalReadBytes);
        for (RepeatEntry &e : entries)
            e.used = false;
    }
};
__attribute__((tls_model("initial-exec"))) thread_local RepeatCache t_repeat;

} // namespace

void Pub_MapToCalibratedSeqRepeat(int seq, int x, int y, int *out)
{
    if (!g_cPool.IsUsed(seq) || g_cPool.CalInfo[seq].IsCalibrateOK == 0)
        return;
    const CALINFO &cal = g_cPool.CalInfo[seq];
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    RepeatCache &c = t_repeat;
    if (!c.matches(seq, cal, con))
        c.take(seq, cal, con);
    RepeatEntry &e = c.entries[(unsigned(x) * 7u + unsigned(y)) & 7u];
    if (!e.used || e.x != x || e.y != y) {
        int m[2] = {0, 0};
        Pub_MapToCalibratedSeq(seq, x, y, m);
        e = RepeatEntry{x, y, {m[0], m[1]}, true};
    }
    out[0] = e.out[0];
    out[1] = e.out[1];
}

void Pub_MapToCalibrated(int comNo, int x, int y, int *out)
{
    Pub_MapToCalibratedSeq(g_cPool.GetSeq(comNo), x, y, out);
}

void Pub_PixlMap(int comNo, int x, int y, int *out)
{
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || g_cPool.CalInfo[seq].IsCalibrateOK == 0)
        return;
    int c[2] = {0, 0};
    Pub_MapToCalibratedSeq(seq, x, y, c);
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    out[0] = int(double(con.ActScreenX) * c[0] / 65536) + con.ActScreenStartX;
    out[1] = int(double(con.ActScreenY) * c[1] / 65536) + con.ActScreenStartY;
}

namespace {
POINTXY s_smoothRing[PEN_IDS][SMOOTH_RING]; // used only inside the sample lock
}

void Pub_ResetSmooth(int mtPenID)
{
    if (mtPenID > 0 && mtPenID < PEN_IDS)
        g_nSmoothCount[mtPenID] = 0;
}

void Pub_SmoothPoints(int boardType, int mtPenID, int *point)
{
    if (mtPenID <= 0 || mtPenID >= PEN_IDS)
        return;
    int factor = 120;
    switch (boardType) {
    case 0:
        factor = 130;
        break;
    case 1:
        factor = 80;
        break;
    case 2:
        factor = 40;
        break;
    case 3:
        factor = 110;
        break;
    default:
        break;
    }
    const int reach = (g_nSlowSmoothLMD / 10) * factor;
    POINTXY *ring = s_smoothRing[mtPenID];
    const int n = g_nSmoothCount[mtPenID];
    g_nSmoothCount[mtPenID] = n + 1;
    const int j = n % SMOOTH_RING; // this point's place; the earlier points lie before it
    const auto before = [](int at) { return at == 0 ? SMOOTH_RING - 1 : at - 1; };
    const POINTXY ref = n >= 1 ? ring[before(j)] : POINTXY{point[0], point[1]};
    const int m = n < 6 ? n : 6;
    long long sx = 0, sy = 0;
    int k = 0;
    for (int i = 1, at = j; i <= m; ++i) {
        at = before(at);
        const POINTXY p = ring[at];
        if (std::abs(p.x - ref.x) > reach || std::abs(p.y - ref.y) > reach)
            break;
        sx += p.x;
        sy += p.y;
        ++k;
    }
    point[0] = int((2LL * point[0] + sx) / (k + 2));
    point[1] = int((2LL * point[1] + sy) / (k + 2));
    Pub_LogMessage(LOG_PUB, "Pub_SmoothPoints", 8, "      j=%d, m=%d, usedPoints=%d", j, m, k + 2);
    ring[j] = POINTXY{point[0], point[1]};
}

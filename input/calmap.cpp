#include "input/calmap.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"

#include <cmath>
#include <cstdlib>

namespace {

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

double dist(POINTXY a, POINTXY b, int x, int y)
{
    return Pub_PointLineDistance(a.x, a.y, b.x, b.y, x, y);
}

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
    if (left) {
        if (f.rightOf(a, Frame::lineX(S[10], f.cal.R5, b))) {
            f.clampY(b, mid(S[2].y, S[9].y), true);
            const double d1 = dist(S[9], S[10], a, b), d2 = dist(S[2], S[0], a, b);
            X = 16383.75 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = dist(S[9], S[2], a, b);
            dCentre = dist(S[10], S[0], a, b);
        } else {
            f.clampX(a, mid(S[1].x, S[8].x), true);
            f.clampY(b, mid(S[9].y, S[1].y), true);
            const double d1 = dist(S[1], S[8], a, b), d2 = dist(S[9], S[10], a, b);
            X = 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = dist(S[1], S[9], a, b);
            dCentre = dist(S[8], S[10], a, b);
        }
    } else {
        if (f.rightOf(a, Frame::lineX(S[12], f.cal.R6, b))) {
            f.clampX(a, mid(S[3].x, S[4].x), false);
            f.clampY(b, mid(S[11].y, S[3].y), true);
            const double d1 = dist(S[11], S[12], a, b), d2 = dist(S[3], S[4], a, b);
            X = 49151.25 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = dist(S[3], S[11], a, b);
            dCentre = dist(S[4], S[12], a, b);
        } else {
            f.clampY(b, mid(S[2].y, S[11].y), true);
            const double d1 = dist(S[0], S[2], a, b), d2 = dist(S[11], S[12], a, b);
            X = 32767.5 + 0.25 * (d1 + d2 > 0 ? 65535.0 * d1 / (d1 + d2) : 0);
            dTop = dist(S[2], S[11], a, b);
            dCentre = dist(S[0], S[12], a, b);
        }
    }
    Y = share(dTop, dCentre) * 0.5;
}

} // namespace

double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int px, int py)
{
    const double ax = x1 / 3.0, ay = y1 / 3.0, bx = x2 / 3.0, by = y2 / 3.0, qx = px / 3.0, qy = py / 3.0;
    const double c = std::hypot(bx - ax, by - ay);
    const double a = std::hypot(qx - ax, qy - ay);
    if (c <= 0)
        return a; // no line: the distance from its one point
    const double b = std::hypot(bx - qx, by - qy);
    const double s = (a + b + c) * 0.5;
    // Rounding can make the radicand slightly negative for a point on the line.
    const double r = (s - c) * s * (s - a) * (s - b);
    return std::sqrt(r > 0 ? r : 0.0) * 2 / c;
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
        // Outer corner points of the quadrant's cell: vertical edge (e1, e2), horizontal edge (h1, h2).
        const POINTXY v1 = left ? (top ? S[1] : S[7]) : (top ? S[3] : S[4]);
        const POINTXY v2 = left ? S[8] : (top ? S[4] : S[5]);
        const POINTXY h1 = top ? (left ? S[1] : S[2]) : (left ? S[6] : S[5]);
        const POINTXY h2 = top ? (left ? S[2] : S[3]) : (left ? S[7] : S[6]);
        f.clampX(a, mid(v1.x, v2.x), left);
        f.clampY(b, mid(h1.y, h2.y), top);
        const double dOuterV = dist(v1, v2, a, b);
        const double dCentreV = dist(S[0], top ? S[2] : S[6], a, b);
        const double dOuterH = dist(h1, h2, a, b);
        const double dCentreH = dist(S[0], left ? S[8] : S[4], a, b);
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
    const POINTXY ref = n >= 1 ? ring[(n - 1) % SMOOTH_RING] : POINTXY{point[0], point[1]};
    const int m = n < 6 ? n : 6;
    long long sx = 0, sy = 0;
    int k = 0;
    for (int i = 1; i <= m; ++i) {
        const POINTXY p = ring[(n - i) % SMOOTH_RING];
        if (std::abs(p.x - ref.x) > reach || std::abs(p.y - ref.y) > reach)
            break;
        sx += p.x;
        sy += p.y;
        ++k;
    }
    point[0] = int((2LL * point[0] + sx) / (k + 2));
    point[1] = int((2LL * point[1] + sy) / (k + 2));
    Pub_LogMessage(LOG_PUB, "Pub_SmoothPoints", 8, "      j=%d, m=%d, usedPoints=%d", n % SMOOTH_RING, m, k + 2);
    ring[n % SMOOTH_RING] = POINTXY{point[0], point[1]};
}

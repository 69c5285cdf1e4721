#include "input/calmap.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"

#include <algorithm>
#include <climits>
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
    // Rounding can make the radicand slightly negative for a point on the line: it counts as 0.
    const double r = (s - c) * s * (s - a) * (s - b);
    return std::sqrt(r > 0 ? r : 0.0) * 2 / c;
}

// Length between two points given in thirds of a board unit.
double length(double x1, double y1, double x2, double y2)
{
    return std::hypot(x2 - x1, y2 - y1);
}

// Truncation, plus one when the dropped fraction is 0.6 or more; below 0 (and NaN) gives 0, from
// 65535 on 65535.
int roundCalibrated(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    const int t = int(v); // 0..65534: one more is still in range
    return v - t >= 0.6 ? t + 1 : t;
}

int mid(int a, int b)
{
    return (a + b) / 2;
}

// The near line's share of a cell, in 0..65535: 65535 / (dNear + dFar) x dNear, 0 for a cell of
// no width.
double share(double dNear, double dFar)
{
    const double sum = dNear + dFar;
    return sum > 0 ? 65535.0 / sum * dNear : 0.0;
}

// One cell of the map, a quadrant or a quarter band of the upper half of a CCD board, with all
// that depends on the calibration alone: its four corners, the four lines between them with
// their lengths, the clamps into its outer edges and where its part of the range starts.
struct Cell
{
    // A line between two corners of the cell. The order of the ends is kept: Heron's formula
    // takes the two lengths in that order, and a different rounding of a distance can change a
    // calibrated value.
    struct Line
    {
        int from = 0, to = 0;
        double base = 0; // the line's length
    };

    double cornerX[4] = {}, cornerY[4] = {}; // in thirds of a board unit
    // The lines whose distances give the shares: X near and far, Y near and far.
    Line xNear, xFar, yNear, yFar;
    // A coordinate is kept at or above, or at or below, the cell's outer edge; the other bound
    // stays open.
    int loX = INT_MIN, hiX = INT_MAX, loY = INT_MIN, hiY = INT_MAX;
    // A band's X is its start plus a quarter of its share; a quadrant's X and Y are their start
    // plus half of their share.
    bool band = false;
    double fromX = 0, fromY = 0;

    void setCorners(const POINTXY (&k)[4])
    {
        for (int i = 0; i < 4; ++i) {
            cornerX[i] = k[i].x / 3.0;
            cornerY[i] = k[i].y / 3.0;
        }
    }
    Line line(int from, int to) const
    {
        return Line{from, to, length(cornerX[from], cornerY[from], cornerX[to], cornerY[to])};
    }

    // The calibrated position (before rounding) of the board position (a, b) in this cell.
    void map(int a, int b, double &X, double &Y) const
    {
        // The point clamped into the cell's outer edges, in thirds of a board unit.
        const double px = std::clamp(a, loX, hiX) / 3.0, py = std::clamp(b, loY, hiY) / 3.0;
        // Its lengths to the four corners, each shared by the two lines through that corner.
        double len[4];
        for (int i = 0; i < 4; ++i)
            len[i] = length(cornerX[i], cornerY[i], px, py);
        // Its distances from the lines.
        const auto distance = [&](const Line &l) { return heron(len[l.from], len[l.to], l.base); };
        const double dxNear = distance(xNear), dxFar = distance(xFar);
        const double dyNear = distance(yNear), dyFar = distance(yFar);
        // The shares.
        if (band)
            X = fromX + 0.25 * (dxNear + dxFar > 0 ? 65535.0 * dxNear / (dxNear + dxFar) : 0);
        else
            X = share(dxNear, dxFar) * 0.5 + fromX;
        Y = share(dyNear, dyFar) * 0.5 + fromY;
    }
};

// What the map of a slot reads besides the point: the calibration from the orientation flags on
// (the standard points and the ratios), and the board type and position of the board record.
constexpr size_t kCalReadFrom = offsetof(CALINFO, nRLFlag);
constexpr size_t kCalReadBytes = sizeof(CALINFO) - kCalReadFrom;

// The map of one slot, made from a copy of what it reads. Directions are screen directions; the
// board's axis senses come from the orientation flags (nRLFlag 1: board X grows to the right;
// nUDFlag 1: board Y grows downward).
class SlotMap
{
public:
    // Whether the map was made from the slot's calibration bytes, board type and position as
    // they are now.
    bool madeFrom(const unsigned char *cal, int boardType, int position) const
    {
        return m_made && m_boardType == boardType && m_position == position &&
               std::memcmp(m_cal, cal, kCalReadBytes) == 0;
    }

    // Works out the cells of the calibration.
    void make(const unsigned char *cal, int boardType, int position)
    {
        std::memcpy(m_cal, cal, kCalReadBytes);
        m_boardType = boardType;
        m_position = position;
        CALINFO c{};
        std::memcpy(reinterpret_cast<unsigned char *>(&c) + kCalReadFrom, m_cal, kCalReadBytes);
        const POINTXY *S = c.StandardPoints;
        m_rl = c.nRLFlag == 1;
        m_ud = c.nUDFlag == 1;
        m_ccd = boardType == 3;
        m_S0 = {double(S[0].x), double(S[0].y)};
        m_S10 = {double(S[10].x), double(S[10].y)};
        m_S12 = {double(S[12].x), double(S[12].y)};
        m_R1 = c.R1, m_R2 = c.R2, m_R3 = c.R3, m_R4 = c.R4, m_R5 = c.R5, m_R6 = c.R6;
        for (bool top : {true, false})
            for (bool left : {true, false})
                m_cells[quadrant(left, top)] = quadrantCell(S, left, top);
        makeBands(S);
        for (Remembered &r : m_remembered)
            r.used = false;
        m_made = true;
    }

    // The calibrated position of the board position (x, y): the point's cell, its place in the
    // cell, the rounding and the part of the range the board covers.
    void map(int x, int y, int *out) const
    {
        double X, Y;
        m_cells[cellOf(x, y)].map(x, y, X, Y);
        int rx = roundCalibrated(X), ry = roundCalibrated(Y);
        switch (m_position) {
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
        default: // 0: the whole range
            break;
        }
        out[0] = rx;
        out[1] = ry;
    }

    // The same, answered from the points this map gave last when the point is one of them.
    void mapRemembered(int x, int y, int *out)
    {
        Remembered &r = m_remembered[(unsigned(x) * 7u + unsigned(y)) & 7u];
        if (!r.used || r.x != x || r.y != y) {
            map(x, y, r.out);
            r.x = x;
            r.y = y;
            r.used = true;
        }
        out[0] = r.out[0];
        out[1] = r.out[1];
    }

private:
    struct Remembered
    {
        int x = 0, y = 0, out[2] = {0, 0};
        bool used = false;
    };
    // A point of the calibration in doubles (differences of board positions are exact in them).
    struct Point
    {
        double x, y;
    };
    enum { kBand1 = 4, kBand2, kBand3, kBand4 };

    static int quadrant(bool left, bool top) { return (top ? 0 : 2) + (left ? 0 : 1); }
    // The line x = p.x + r (y - p.y) at height y; the line y = p.y + r (x - p.x) at x.
    static double lineX(Point p, double r, double y) { return p.x + r * (y - p.y); }
    static double lineY(Point p, double r, double x) { return p.y + r * (x - p.x); }
    bool rightOf(double x, double lx) const { return m_rl ? x > lx : x < lx; }
    bool leftOf(double x, double lx) const { return m_rl ? x < lx : x > lx; }
    bool below(double y, double ly) const { return m_ud ? y > ly : y < ly; }
    bool above(double y, double ly) const { return m_ud ? y < ly : y > ly; }

    // The cell of a point: the quadrant by the centre lines; in the upper half of a CCD board the
    // quarter band by the quarter lines. The point's own position decides, before any clamping.
    int cellOf(int ia, int ib) const
    {
        const double a = ia, b = ib;
        const double upper = lineX(m_S0, m_R1, b);
        bool left, top;
        if (!rightOf(a, upper) && !below(b, lineY(m_S0, m_R2, a))) {
            left = top = true;
        } else if (leftOf(a, upper) || below(b, lineY(m_S0, m_R4, a))) {
            top = false;
            left = !rightOf(a, lineX(m_S0, m_R3, b)) && !above(b, lineY(m_S0, m_R2, a));
        } else {
            top = true;
            left = false;
        }
        if (!m_ccd || !top)
            return quadrant(left, top);
        if (left)
            return rightOf(a, lineX(m_S10, m_R5, b)) ? kBand2 : kBand1;
        return rightOf(a, lineX(m_S12, m_R6, b)) ? kBand4 : kBand3;
    }

    // A cell's X is kept from lying further left (toLeft) or right than its edge; Y from lying
    // higher (toTop) or lower. Left of an edge is below it when board X grows rightward.
    void clampX(Cell &c, int edge, bool toLeft) const { (m_rl == toLeft ? c.loX : c.hiX) = edge; }
    void clampY(Cell &c, int edge, bool toTop) const { (m_ud == toTop ? c.loY : c.hiY) = edge; }

    // A quadrant's cell: the centre S0, the outer corner, the outer ends of the vertical and of
    // the horizontal centre line. Its outer vertical edge runs from v1 to v2, its outer horizontal
    // edge from h1 to h2. X is the share of the line nearer the point's side: the outer edge on
    // the left, the vertical centre line on the right; Y likewise (the outer edge on top).
    Cell quadrantCell(const POINTXY *S, bool left, bool top) const
    {
        Cell c;
        const POINTXY outer = left ? (top ? S[1] : S[7]) : (top ? S[3] : S[5]);
        const POINTXY centreV = top ? S[2] : S[6], centreH = left ? S[8] : S[4];
        const bool bottomRight = !left && !top, hFromOuter = left == top;
        const POINTXY v1 = bottomRight ? centreH : outer, v2 = bottomRight ? outer : centreH;
        const POINTXY h1 = hFromOuter ? outer : centreV, h2 = hFromOuter ? centreV : outer;
        clampX(c, mid(v1.x, v2.x), left);
        clampY(c, mid(h1.y, h2.y), top);
        enum { kCentre, kOuter, kCentreV, kCentreH };
        c.setCorners({S[0], outer, centreV, centreH});
        const Cell::Line outerV = bottomRight ? c.line(kCentreH, kOuter) : c.line(kOuter, kCentreH);
        const Cell::Line outerH = hFromOuter ? c.line(kOuter, kCentreV) : c.line(kCentreV, kOuter);
        const Cell::Line lineV = c.line(kCentre, kCentreV), lineH = c.line(kCentre, kCentreH);
        c.xNear = left ? outerV : lineV;
        c.xFar = left ? lineV : outerV;
        c.yNear = top ? outerH : lineH;
        c.yFar = top ? lineH : outerH;
        c.fromX = left ? 0 : 32767.5;
        c.fromY = top ? 0 : 32767.5;
        return c;
    }

    // The top half of board type 3: four bands of a quarter each. X is the band's start plus a
    // quarter of the share of its first line against its second; Y the share of the top edge
    // against the centre line.
    void makeBands(const POINTXY *S)
    {
        struct Band
        {
            int index;
            int corner[4];
            int top[2], centre[2];
            double from;
        };
        static constexpr Band kBands[4] = {{kBand1, {1, 8, 9, 10}, {0, 2}, {1, 3}, 0},
                                           {kBand2, {9, 10, 2, 0}, {0, 2}, {1, 3}, 16383.75},
                                           {kBand3, {0, 2, 11, 12}, {1, 2}, {0, 3}, 32767.5},
                                           {kBand4, {11, 12, 3, 4}, {2, 0}, {3, 1}, 49151.25}};
        for (const Band &b : kBands) {
            Cell &c = m_cells[b.index];
            c = Cell{};
            c.setCorners({S[b.corner[0]], S[b.corner[1]], S[b.corner[2]], S[b.corner[3]]});
            c.xNear = c.line(0, 1);
            c.xFar = c.line(2, 3);
            c.yNear = c.line(b.top[0], b.top[1]);
            c.yFar = c.line(b.centre[0], b.centre[1]);
            c.band = true;
            c.fromX = b.from;
        }
        // Each band's clamps (the outer bands also at their side edge).
        clampX(m_cells[kBand1], mid(S[1].x, S[8].x), true);
        clampY(m_cells[kBand1], mid(S[9].y, S[1].y), true);
        clampY(m_cells[kBand2], mid(S[2].y, S[9].y), true);
        clampY(m_cells[kBand3], mid(S[2].y, S[11].y), true);
        clampX(m_cells[kBand4], mid(S[3].x, S[4].x), false);
        clampY(m_cells[kBand4], mid(S[11].y, S[3].y), true);
    }

    bool m_made = false;
    unsigned char m_cal[kCalReadBytes] = {};
    int m_boardType = 0, m_position = 0;
    bool m_rl = false, m_ud = false, m_ccd = false;
    Point m_S0{}, m_S10{}, m_S12{};
    double m_R1 = 0, m_R2 = 0, m_R3 = 0, m_R4 = 0, m_R5 = 0, m_R6 = 0;
    Cell m_cells[8] = {};
    Remembered m_remembered[8] = {};
};

// Each thread keeps the maps of the slots it mapped: a reader thread maps the points of its board
// with the same calibration from sample to sample. A map answers only while what it was made
// from is what the slot holds now (compared on every call); otherwise it is made anew. (The
// initial-exec model: the program is one executable, so the maps are found without a call.)
__attribute__((tls_model("initial-exec"))) thread_local SlotMap t_maps[MAX_POOL_NUM];

// The slot's map as its calibration, board type and position are now; nullptr when the slot is
// free or not calibrated.
SlotMap *slotMap(int seq)
{
    if (!g_cPool.IsUsed(seq) || g_cPool.CalInfo[seq].IsCalibrateOK == 0)
        return nullptr;
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const unsigned char *cal = reinterpret_cast<const unsigned char *>(&g_cPool.CalInfo[seq]) + kCalReadFrom;
    SlotMap &m = t_maps[seq];
    if (!m.madeFrom(cal, con.boardType, con.nBoardPosition))
        m.make(cal, con.boardType, con.nBoardPosition);
    return &m;
}

} // namespace

double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int px, int py)
{
    const double ax = x1 / 3.0, ay = y1 / 3.0, bx = x2 / 3.0, by = y2 / 3.0, qx = px / 3.0, qy = py / 3.0;
    return heron(length(ax, ay, qx, qy), length(bx, by, qx, qy), length(ax, ay, bx, by));
}

int Pub_RoundCalibrated(double v)
{
    return roundCalibrated(v);
}

void Pub_MapToCalibratedSeq(int seq, int x, int y, int *out)
{
    if (const SlotMap *m = slotMap(seq))
        m->map(x, y, out);
}

void Pub_MapToCalibratedSeqRepeat(int seq, int x, int y, int *out)
{
    if (SlotMap *m = slotMap(seq))
        m->mapRemembered(x, y, out);
}

bool slate::input::mapTwoRemembered(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2)
{
    SlotMap *m = slotMap(seq);
    if (!m)
        return false;
    // The second point first: the jump filter's previous position, mapped on the previous
    // sample; a new point kept in the same place then stays remembered for the next sample.
    m->mapRemembered(x2, y2, out2);
    m->mapRemembered(x1, y1, out1);
    return true;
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

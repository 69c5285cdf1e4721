#include "input/calmap.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define SLATE_CALMAP_AVX 1
#include <immintrin.h>
#endif

namespace {

// IEEE square root, larger, smaller of doubles (for v < 0 or NaN the square root is NaN; the
// library's error report is not wanted); plain C++ where SSE2 is missing.
#if defined(__SSE2__)
inline double squareRoot(double v)
{
    const __m128d x = _mm_set_sd(v);
    return _mm_cvtsd_f64(_mm_sqrt_sd(x, x));
}
// max(a, b) is b unless a > b, min(a, b) b unless a < b (so NaN b wins).
inline double larger(double a, double b)
{
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
inline double smaller(double a, double b)
{
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
#else
inline double squareRoot(double v)
{
    return std::sqrt(v);
}
inline double larger(double a, double b)
{
    return a > b ? a : b;
}
inline double smaller(double a, double b)
{
    return a < b ? a : b;
}
#endif

// Distances from lines, in thirds of a board unit, by Heron's formula: with c the length of the
// line's base, a and b the lengths from the point to the base's first and second end and
// s = (a + b + c) / 2, the distance is sqrt((s - c) s (s - a) (s - b)) * 2 / c; a base of length
// 0 gives a (the distance from its one point).
__attribute__((always_inline)) inline double heron(double a, double b, double c)
{
    if (c <= 0)
        return a;
    const double s = (a + b + c) * 0.5;
    // Rounding can make the radicand slightly negative (or not a number) for a point on the
    // line: it counts as 0.
    const double r = (s - c) * s * (s - a) * (s - b);
    return squareRoot(larger(r, 0.0)) * 2 / c;
}

double baseLength(POINTXY a, POINTXY b)
{
    return std::hypot(b.x / 3.0 - a.x / 3.0, b.y / 3.0 - a.y / 3.0);
}

// The length from a point to a corner, both given in thirds of a board position (x / 3.0 of an
// int x), as std::hypot gives it without the call: the square root of the sum of squares,
// corrected by its rounding error worked out from exact differences (Borges' correction, the C
// library's own method). The map measures four lengths per point, and a length that differs in
// its last bit can move a calibrated value across the rounding threshold. For such positions
// each difference is 0 or between 1/3 and 2^31 in size, where the library takes this same way:
// a side of 0 gives the other, any other pair its corrected root.
__attribute__((always_inline)) inline double thirdsLength(double dx, double dy)
{
    const double fx = std::fabs(dx), fy = std::fabs(dy);
    const double ax = larger(fy, fx), ay = smaller(fy, fx);
    if (ay == 0)
        return ax;
    const double h = squareRoot(ax * ax + ay * ay);
    double t1, t2;
    if (h <= 2.0 * ay) {
        const double delta = h - ay;
        t1 = ax * (2.0 * delta - ax);
        t2 = (delta - 2.0 * (ax - ay)) * delta;
    } else {
        const double delta = h - ax;
        t1 = 2.0 * delta * (ax - 2.0 * ay);
        t2 = (4.0 * delta - ay) * ay + delta * delta;
    }
    return h - (t1 + t2) / (2.0 * h);
}

inline int roundCalibrated(double v)
{
    if (!(v > 0)) // negative and NaN
        return 0;
    if (v >= 65535)
        return 65535;
    const int t = int(v); // 0..65534: one more is still in range
    return v - t >= 0.6 ? t + 1 : t;
}

#if defined(SLATE_CALMAP_AVX)
// roundCalibrated of two values at once, with the same operations on each.
__attribute__((target("avx"))) inline __m128i roundCalibratedPair(__m128d v)
{
    const __m128i t = _mm_cvttpd_epi32(v); // in range wherever the result is used
    const __m128d up = _mm_cmp_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(t)), _mm_set1_pd(0.6), _CMP_GE_OQ);
    const __m128d low = _mm_cmp_pd(v, _mm_setzero_pd(), _CMP_NGT_UQ); // negative, 0 and NaN
    const __m128d high = _mm_cmp_pd(v, _mm_set1_pd(65535), _CMP_GE_OQ);
    // The masks' low halves line up with the two 32-bit results.
    const auto halves = [](__m128d m) { return _mm_shuffle_epi32(_mm_castpd_si128(m), 0x08); };
    __m128i r = _mm_sub_epi32(t, halves(up));
    r = _mm_andnot_si128(halves(low), r);
    return _mm_blendv_epi8(r, _mm_set1_epi32(65535), halves(high));
}
// The two rounded values written to out[0] and out[1].
__attribute__((target("avx"))) inline void roundCalibratedTo(double x, double y, int *out)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), roundCalibratedPair(_mm_set_pd(y, x)));
}
#endif

int mid(int a, int b)
{
    return (a + b) / 2;
}

// share of the cell: dNear / (dNear + dFar), 0 for a degenerate cell.
inline double share(double dNear, double dFar)
{
    const double sum = dNear + dFar;
    return sum > 0 ? 65535.0 / sum * dNear : 0.0;
}

#if defined(SLATE_CALMAP_AVX)
// Where the processor has AVX, the four lengths and the four distances of a point are worked out
// four at a time, with the same operations on each value as thirdsLength and heron (so the same
// results). Tests switch it off to check the other way too.
bool wideMapAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
std::atomic<bool> s_wide{wideMapAvailable()};
#endif

// One cell of the map (a quadrant, or a quarter band of the upper half of a CCD board) with all
// that depends on the calibration alone: its four corners, the base lengths of the lines between
// them, the clamps into its outer edges and the offsets of its part of the range. A point costs
// the four lengths from it to the corners and the four distances from the lines.
struct Cell
{
    alignas(32) double cx[4], cy[4]; // corners, in thirds of a board unit
    alignas(32) double c[4];         // base lengths of the lines, in the order below
    uint8_t from[4], to[4];          // the lines by their corners: X near, X far, Y near, Y far
    // The same as lane selectors for the four-at-a-time road: all bits set for the upper pair of
    // corners (upper*), bit 1 for the second of the pair (pick*).
    alignas(32) int64_t pickFrom[4], pickTo[4], upperFrom[4], upperTo[4];
    alignas(16) double off[2]; // the offsets of X and Y
    bool band;                 // X = off[0] + 0.25 * share of the first line (else share * 0.5 + off[0])
    bool flat;               // a line of the cell has no length
    // A coordinate is kept within the cell's outer edge: at or above it, or at or below it (the
    // other bound stays open).
    int loX = INT_MIN, hiX = INT_MAX, loY = INT_MIN, hiY = INT_MAX;

    void setCorners(const POINTXY (&k)[4])
    {
        for (int i = 0; i < 4; ++i) {
            cx[i] = k[i].x / 3.0;
            cy[i] = k[i].y / 3.0;
        }
    }
    // Line n runs from corner i to corner j. The order of the ends is kept: Heron's formula
    // multiplies its terms in that order, and a different rounding of a distance can change a
    // result.
    void setLine(int n, const POINTXY (&k)[4], int i, int j)
    {
        from[n] = uint8_t(i);
        to[n] = uint8_t(j);
        pickFrom[n] = (i & 1) << 1;
        pickTo[n] = (j & 1) << 1;
        upperFrom[n] = i >= 2 ? -1 : 0;
        upperTo[n] = j >= 2 ? -1 : 0;
        c[n] = baseLength(k[i], k[j]);
        flat = flat || !(c[n] > 0);
    }

#if defined(SLATE_CALMAP_AVX)
    __attribute__((target("avx"))) void distancesWide(double qx, double qy, double *d) const;
#endif

    // Wide: the road built for AVX (see SlotMap), where the distances are worked out four at a
    // time unless a line has no length.
    // The point clamped into the cell, in thirds of a board unit.
    __attribute__((always_inline)) void clamped(int a, int b, double &qx, double &qy) const
    {
        qx = std::min(std::max(a, loX), hiX) / 3.0; // the bounds never cross
        qy = std::min(std::max(b, loY), hiY) / 3.0;
    }
#if defined(SLATE_CALMAP_AVX)
    // The rounded calibrated position of a point of a quadrant (not a band) with no line of no
    // length, on the AVX road: the two shares, their halves and offsets worked out as a pair, as
    // map below does each.
    __attribute__((target("avx"))) void mapQuadrantTo(int a, int b, int *out) const;
#endif

    template <bool Wide> __attribute__((always_inline)) void map(int a, int b, double &X, double &Y) const
    {
        double qx, qy;
        clamped(a, b, qx, qy);
        double d0, d1, d2, d3;
#if defined(SLATE_CALMAP_AVX)
        if (Wide && !flat) {
            alignas(32) double d[4];
            distancesWide(qx, qy, d);
            d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
        } else
#endif
        {
            const double len[4] = {thirdsLength(qx - cx[0], qy - cy[0]), thirdsLength(qx - cx[1], qy - cy[1]),
                                   thirdsLength(qx - cx[2], qy - cy[2]), thirdsLength(qx - cx[3], qy - cy[3])};
            d0 = heron(len[from[0]], len[to[0]], c[0]);
            d1 = heron(len[from[1]], len[to[1]], c[1]);
            d2 = heron(len[from[2]], len[to[2]], c[2]);
            d3 = heron(len[from[3]], len[to[3]], c[3]);
        }
        if (band)
            X = off[0] + 0.25 * (d0 + d1 > 0 ? 65535.0 * d0 / (d0 + d1) : 0);
        else
            X = share(d0, d1) * 0.5 + off[0];
        Y = share(d2, d3) * 0.5 + off[1];
    }
};

#if defined(SLATE_CALMAP_AVX)
__attribute__((target("avx"))) inline __m256d select(__m256d mask, __m256d a, __m256d b)
{
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

__attribute__((target("avx"))) inline void Cell::distancesWide(double qx, double qy, double *d) const
{
    const __m256d two = _mm256_set1_pd(2.0), zero = _mm256_setzero_pd();
    const __m256d absolute = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    // The lengths to the four corners, as thirdsLength.
    const __m256d fx = _mm256_and_pd(_mm256_sub_pd(_mm256_set1_pd(qx), _mm256_load_pd(cx)), absolute);
    const __m256d fy = _mm256_and_pd(_mm256_sub_pd(_mm256_set1_pd(qy), _mm256_load_pd(cy)), absolute);
    const __m256d ax = _mm256_max_pd(fy, fx), ay = _mm256_min_pd(fy, fx);
    const __m256d h = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ax, ax), _mm256_mul_pd(ay, ay)));
    const __m256d twoAy = _mm256_mul_pd(two, ay);
    const __m256d dA = _mm256_sub_pd(h, ay), dB = _mm256_sub_pd(h, ax);
    const __m256d t1A = _mm256_mul_pd(ax, _mm256_sub_pd(_mm256_mul_pd(two, dA), ax));
    const __m256d t2A = _mm256_mul_pd(_mm256_sub_pd(dA, _mm256_mul_pd(two, _mm256_sub_pd(ax, ay))), dA);
    const __m256d t1B = _mm256_mul_pd(_mm256_mul_pd(two, dB), _mm256_sub_pd(ax, twoAy));
    const __m256d t2B = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), dB), ay), ay),
                                      _mm256_mul_pd(dB, dB));
    const __m256d nearAy = _mm256_cmp_pd(h, twoAy, _CMP_LE_OQ);
    const __m256d t = _mm256_add_pd(select(nearAy, t1A, t1B), select(nearAy, t2A, t2B));
    const __m256d corrected = _mm256_sub_pd(h, _mm256_div_pd(t, _mm256_mul_pd(two, h)));
    const __m256d len = select(_mm256_cmp_pd(ay, zero, _CMP_EQ_OQ), ax, corrected);
    // The four distances, as heron, from the lengths to each line's ends: each lane takes its
    // corner from the lower or the upper pair of lengths.
    const __m256d lower = _mm256_permute2f128_pd(len, len, 0x00), upper = _mm256_permute2f128_pd(len, len, 0x11);
    const __m256i pa = _mm256_load_si256(reinterpret_cast<const __m256i *>(pickFrom));
    const __m256i pb = _mm256_load_si256(reinterpret_cast<const __m256i *>(pickTo));
    const __m256d a = select(_mm256_load_pd(reinterpret_cast<const double *>(upperFrom)),
                             _mm256_permutevar_pd(upper, pa), _mm256_permutevar_pd(lower, pa));
    const __m256d b = select(_mm256_load_pd(reinterpret_cast<const double *>(upperTo)),
                             _mm256_permutevar_pd(upper, pb), _mm256_permutevar_pd(lower, pb));
    const __m256d base = _mm256_load_pd(c);
    const __m256d s = _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(a, b), base), _mm256_set1_pd(0.5));
    const __m256d r = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(s, base), s), _mm256_sub_pd(s, a)), _mm256_sub_pd(s, b));
    _mm256_store_pd(d, _mm256_div_pd(_mm256_mul_pd(_mm256_sqrt_pd(_mm256_max_pd(r, zero)), two), base));
}

__attribute__((target("avx"))) inline void Cell::mapQuadrantTo(int a, int b, int *out) const
{
    double qx, qy;
    clamped(a, b, qx, qy);
    alignas(32) double d[4];
    distancesWide(qx, qy, d);
    const __m128d nearLine = _mm_set_pd(d[2], d[0]), farLine = _mm_set_pd(d[3], d[1]);
    const __m128d sum = _mm_add_pd(nearLine, farLine);
    const __m128d positive = _mm_cmp_pd(sum, _mm_setzero_pd(), _CMP_GT_OQ); // else the share is 0
    const __m128d share = _mm_and_pd(positive, _mm_mul_pd(_mm_div_pd(_mm_set1_pd(65535.0), sum), nearLine));
    const __m128d xy = _mm_add_pd(_mm_mul_pd(share, _mm_set1_pd(0.5)), _mm_load_pd(off));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), roundCalibratedPair(xy));
}
#endif

// What the map of a slot reads besides the point: the calibration from the orientation flags on
// (the standard points and the ratios) and the two words of the board record.
constexpr size_t kCalReadFrom = offsetof(CALINFO, nRLFlag);
constexpr size_t kCalReadBytes = sizeof(CALINFO) - kCalReadFrom;

// The map of one slot, made from a copy of what it reads. Directions are screen directions; the
// board's axis senses come from the orientation flags (nRLFlag 1: board X grows to the right;
// nUDFlag 1: board Y grows downward).
//
// Each use runs on one of two roads, the same steps with the same results: where the processor has
// AVX (and tests have not switched it off) the road built for AVX, which compares the calibration
// 32 bytes at a time and works out the distances four at a time; the plain road otherwise.
class SlotMap
{
public:
    template <bool Wide> __attribute__((always_inline)) bool madeFrom(const unsigned char *cal, int boardType,
                                                                     int position) const
    {
        return m_made && m_boardType == boardType && m_position == position && sameCalibration<Wide>(cal);
    }
    __attribute__((noinline, cold)) void make(const unsigned char *cal, int boardType, int position)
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
        for (int top = 0; top < 2; ++top)
            for (int left = 0; left < 2; ++left)
                makeQuadrant(m_cells[quadrant(left, top)], S, left, top);
        makeBands(S);
        forgetPoints();
        m_made = true;
    }

    template <bool Wide> __attribute__((always_inline)) void map(int x, int y, int *out) const
    {
        double X, Y;
        const Cell *cell = &m_cells[cellOf(x, y)];
        asm("" : "+r"(cell)); // the cell's address is worked out once and kept
#if defined(SLATE_CALMAP_AVX)
        if (Wide && !cell->band && !cell->flat) {
            cell->mapQuadrantTo(x, y, out);
            if (m_position != 0) // the part of the range the board covers (0: all of it)
                placeInRange(out[0], out[1]);
            return;
        }
#endif
        cell->template map<Wide>(x, y, X, Y);
#if defined(SLATE_CALMAP_AVX)
        if constexpr (Wide) {
            roundCalibratedTo(X, Y, out);
            if (m_position != 0) // the part of the range the board covers (0: all of it)
                placeInRange(out[0], out[1]);
            return;
        }
#endif
        int rx = roundCalibrated(X), ry = roundCalibrated(Y);
        if (m_position != 0)
            placeInRange(rx, ry);
        out[0] = rx;
        out[1] = ry;
    }
    void placeInRange(int &rx, int &ry) const
    {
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
        default:
            break;
        }
    }

    __attribute__((noinline)) void mapPlain(int x, int y, int *out) const { map<false>(x, y, out); }

    // The same, answered from the points mapped last when the point is one of them.
    template <bool Wide> __attribute__((always_inline)) void mapRemembered(int x, int y, int *out)
    {
        Remembered &e = m_remembered[place(x, y)];
        if (e.x != x || e.y != y) {
#if defined(SLATE_CALMAP_AVX)
            if constexpr (Wide)
                rememberWide(e, x, y);
            else
#endif
                rememberPlain(e, x, y);
        }
        std::memcpy(out, e.out, sizeof e.out);
    }

private:
#if defined(SLATE_CALMAP_AVX)
    __attribute__((target("avx"))) bool sameCalibrationWide(const unsigned char *cal) const
    {
        static_assert(kCalReadBytes >= 32);
        // (A lambda would not be built for AVX.)
        const float *saved = reinterpret_cast<const float *>(m_cal), *now = reinterpret_cast<const float *>(cal);
        constexpr size_t last = (kCalReadBytes - 32) / 4; // the last 32 bytes
        __m256 differ = _mm256_xor_ps(_mm256_loadu_ps(saved + last), _mm256_loadu_ps(now + last));
#pragma GCC unroll 16
        for (size_t at = 0; at + 8 <= kCalReadBytes / 4; at += 8)
            differ = _mm256_or_ps(differ, _mm256_xor_ps(_mm256_loadu_ps(saved + at), _mm256_loadu_ps(now + at)));
        const __m256i bits = _mm256_castps_si256(differ);
        return _mm256_testz_si256(bits, bits) != 0;
    }
#endif

    struct Remembered
    {
        int x, y, out[2];
    };
    static unsigned place(int x, int y) { return (unsigned(x) * 7u + unsigned(y)) & 7u; }
    // An empty place holds a point that is never looked up there: one whose own place is the next.
    void forgetPoints()
    {
        for (unsigned i = 0; i < 8; ++i)
            m_remembered[i] = Remembered{0, int((i + 1) & 7u), {0, 0}};
    }
    __attribute__((noinline)) void rememberPlain(Remembered &e, int x, int y) const
    {
        map<false>(x, y, e.out);
        e.x = x;
        e.y = y;
    }
#if defined(SLATE_CALMAP_AVX)
    __attribute__((noinline, target("avx"))) void rememberWide(Remembered &e, int x, int y) const
    {
        map<true>(x, y, e.out);
        e.x = x;
        e.y = y;
    }
#endif

    static int quadrant(bool left, bool top) { return (top ? 0 : 2) + (left ? 0 : 1); }
    // A standard point in doubles: differences of two board positions are exact in doubles.
    struct Point
    {
        double x, y;
    };
    static double lineX(Point p, double r, double y) { return p.x + r * (y - p.y); } // x = p.x + r (y - p.y)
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

    void clampsX(Cell &c, int edge, bool toLeft) const
    {
        // Left of the left edge: below it when X grows rightward.
        (m_rl == toLeft ? c.loX : c.hiX) = edge;
    }
    void clampsY(Cell &c, int edge, bool toTop) const
    {
        (m_ud == toTop ? c.loY : c.hiY) = edge;
    }

    // The quadrant's cell: the centre S0, the outer corner, the outer ends of the vertical and of
    // the horizontal centre line. Its outer vertical edge runs from v1 to v2, its outer
    // horizontal edge from h1 to h2.
    void makeQuadrant(Cell &c, const POINTXY *S, bool left, bool top) const
    {
        c = Cell{};
        const POINTXY outer = left ? (top ? S[1] : S[7]) : (top ? S[3] : S[5]);
        const POINTXY centreV = top ? S[2] : S[6], centreH = left ? S[8] : S[4];
        const bool bottomRight = !left && !top, hFromOuter = left == top;
        const POINTXY v1 = bottomRight ? centreH : outer, v2 = bottomRight ? outer : centreH;
        const POINTXY h1 = hFromOuter ? outer : centreV, h2 = hFromOuter ? centreV : outer;
        clampsX(c, mid(v1.x, v2.x), left);
        clampsY(c, mid(h1.y, h2.y), top);
        const POINTXY k[4] = {S[0], outer, centreV, centreH};
        c.setCorners(k);
        // The outer vertical edge from v1 to v2, the vertical centre line, the outer horizontal
        // edge from h1 to h2, the horizontal centre line.
        const int outerV[2] = {bottomRight ? 3 : 1, bottomRight ? 1 : 3};
        const int outerH[2] = {hFromOuter ? 1 : 2, hFromOuter ? 2 : 1};
        // X measures the share of the line nearer the point's side of the cell: the outer edge
        // first on the left, the centre line first on the right; Y likewise (outer edge first on top).
        const auto pair = [&](int n, bool outerFirst, const int(&outer)[2], int centreEnd) {
            c.setLine(outerFirst ? n : n + 1, k, outer[0], outer[1]);
            c.setLine(outerFirst ? n + 1 : n, k, 0, centreEnd);
        };
        pair(0, left, outerV, 2);
        pair(2, top, outerH, 3);
        c.off[0] = left ? 0 : 32767.5;
        c.off[1] = top ? 0 : 32767.5;
    }

    // Top half of board type 3: four bands of a quarter each. X is the band's start plus a quarter
    // of the share of its first line; Y the share of the top edge against the centre line.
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
            const POINTXY k[4] = {S[b.corner[0]], S[b.corner[1]], S[b.corner[2]], S[b.corner[3]]};
            c.setCorners(k);
            c.setLine(0, k, 0, 1);
            c.setLine(1, k, 2, 3);
            c.setLine(2, k, b.top[0], b.top[1]);
            c.setLine(3, k, b.centre[0], b.centre[1]);
            c.band = true;
            c.off[0] = b.from;
            c.off[1] = 0;
        }
        // Each band's clamps (the outer bands also at their side edge).
        clampsX(m_cells[kBand1], mid(S[1].x, S[8].x), true);
        clampsY(m_cells[kBand1], mid(S[9].y, S[1].y), true);
        clampsY(m_cells[kBand2], mid(S[2].y, S[9].y), true);
        clampsY(m_cells[kBand3], mid(S[2].y, S[11].y), true);
        clampsX(m_cells[kBand4], mid(S[3].x, S[4].x), false);
        clampsY(m_cells[kBand4], mid(S[11].y, S[3].y), true);
    }

    enum { kBand1 = 4, kBand2, kBand3, kBand4 };

    // Whether the slot's calibration bytes are those the map was made from (every byte).
    template <bool Wide> __attribute__((always_inline)) bool sameCalibration(const unsigned char *cal) const
    {
#if defined(SLATE_CALMAP_AVX)
        if constexpr (Wide)
            return sameCalibrationWide(cal);
#endif
#if defined(__SSE2__)
        static_assert(kCalReadBytes >= 16);
        const auto saved = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_cal + at)); };
        const auto now = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(cal + at)); };
        __m128i differ = _mm_xor_si128(saved(kCalReadBytes - 16), now(kCalReadBytes - 16)); // the last 16
#pragma GCC unroll 16
        for (size_t at = 0; at + 16 <= kCalReadBytes; at += 16)
            differ = _mm_or_si128(differ, _mm_xor_si128(saved(at), now(at)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
        return std::memcmp(m_cal, cal, kCalReadBytes) == 0;
#endif
    }

    bool m_made = false;
    alignas(16) unsigned char m_cal[kCalReadBytes] = {};
    int m_boardType = 0, m_position = 0;
    bool m_rl = false, m_ud = false, m_ccd = false;
    Point m_S0{}, m_S10{}, m_S12{};
    double m_R1 = 0, m_R2 = 0, m_R3 = 0, m_R4 = 0, m_R5 = 0, m_R6 = 0;
    Cell m_cells[8] = {};
    Remembered m_remembered[8] = {};
};

// Each thread keeps the maps of the slots it mapped: a reader thread maps the points of its board
// with the same calibration from sample to sample. A map answers only while what it was made
// from is what the slot holds now (compared on every call); otherwise it is made anew.
__attribute__((tls_model("initial-exec"))) thread_local SlotMap t_maps[MAX_POOL_NUM];

inline bool mappable(int seq)
{
    return g_cPool.IsUsed(seq) && g_cPool.CalInfo[seq].IsCalibrateOK != 0;
}

// Whether the road built for AVX is taken.
inline bool wideRoad()
{
#if defined(SLATE_CALMAP_AVX)
    return s_wide.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

template <bool Wide> __attribute__((always_inline)) inline SlotMap &slotMap(int seq)
{
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    const int boardType = con.boardType, position = con.nBoardPosition;
    const unsigned char *cal = reinterpret_cast<const unsigned char *>(&g_cPool.CalInfo[seq]) + kCalReadFrom;
    SlotMap *slot = &t_maps[seq];
    // The map's address is worked out once and kept (the compiler would otherwise work the
    // thread-local address out anew at each use).
    asm("" : "+r"(slot));
    SlotMap &m = *slot;
    if (!m.madeFrom<Wide>(cal, boardType, position))
        m.make(cal, boardType, position);
    return m;
}

// The uses of a slot on each road; nothing without a slot or without calibration.
template <bool Wide> __attribute__((always_inline)) inline void mapOne(int seq, int x, int y, int *out)
{
    if (!mappable(seq))
        return;
    if constexpr (Wide)
        slotMap<Wide>(seq).template map<Wide>(x, y, out);
    else
        slotMap<Wide>(seq).mapPlain(x, y, out);
}
template <bool Wide> __attribute__((always_inline)) inline void mapOneRemembered(int seq, int x, int y, int *out)
{
    if (mappable(seq))
        slotMap<Wide>(seq).template mapRemembered<Wide>(x, y, out);
}
template <bool Wide>
__attribute__((always_inline)) inline bool mapTwo(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2)
{
    if (!mappable(seq))
        return false;
    SlotMap &m = slotMap<Wide>(seq);
    // The previous position first: it was mapped on the previous sample, and a new point that
    // shares its place then stays remembered for the next sample.
    m.mapRemembered<Wide>(x2, y2, out2);
    m.mapRemembered<Wide>(x1, y1, out1);
    return true;
}

__attribute__((noinline)) void mapOnePlain(int seq, int x, int y, int *out)
{
    mapOne<false>(seq, x, y, out);
}
__attribute__((noinline)) void mapOneRememberedPlain(int seq, int x, int y, int *out)
{
    mapOneRemembered<false>(seq, x, y, out);
}
__attribute__((noinline)) bool mapTwoPlain(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2)
{
    return mapTwo<false>(seq, x1, y1, out1, x2, y2, out2);
}
#if defined(SLATE_CALMAP_AVX)
__attribute__((noinline, target("avx"))) void mapOneWide(int seq, int x, int y, int *out)
{
    mapOne<true>(seq, x, y, out);
}
__attribute__((noinline, target("avx"))) void mapOneRememberedWide(int seq, int x, int y, int *out)
{
    mapOneRemembered<true>(seq, x, y, out);
}
__attribute__((noinline, target("avx"))) bool mapTwoWide(int seq, int x1, int y1, int *out1, int x2, int y2,
                                                        int *out2)
{
    return mapTwo<true>(seq, x1, y1, out1, x2, y2, out2);
}
#else
void mapOneWide(int seq, int x, int y, int *out)
{
    mapOnePlain(seq, x, y, out);
}
void mapOneRememberedWide(int seq, int x, int y, int *out)
{
    mapOneRememberedPlain(seq, x, y, out);
}
bool mapTwoWide(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2)
{
    return mapTwoPlain(seq, x1, y1, out1, x2, y2, out2);
}
#endif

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
    return roundCalibrated(v);
}

void Pub_MapToCalibratedSeq(int seq, int x, int y, int *out)
{
    if (wideRoad())
        mapOneWide(seq, x, y, out);
    else
        mapOnePlain(seq, x, y, out);
}

void Pub_MapToCalibratedSeqRepeat(int seq, int x, int y, int *out)
{
    if (wideRoad())
        mapOneRememberedWide(seq, x, y, out);
    else
        mapOneRememberedPlain(seq, x, y, out);
}

bool slate::input::mapTwoRemembered(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2)
{
    return wideRoad() ? mapTwoWide(seq, x1, y1, out1, x2, y2, out2) : mapTwoPlain(seq, x1, y1, out1, x2, y2, out2);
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

void slate::input::calMapWide(bool on)
{
#if defined(SLATE_CALMAP_AVX)
    s_wide = on && wideMapAvailable();
#else
    (void)on;
#endif
}

/*
 * Works out where the express keys lie on a board, in two steps that must run in order.
 * SaveHotkeyCalibrateParm fills the geometry record with key sizes and a first rectangle per
 * strip, then SetHotkeyBoundInfo repeats that rectangle along the strip. Side strips run along y
 * and are scaled, the bottom strip runs along x at nominal size. The record does not hold a
 * strip's direction, so the second step compares the points again and needs those the first step
 * used.
 */
#include "burning/hotkey_geometry.h"

#include "core/log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace slate::burning {

namespace {

// The operands are widened to 64 bits so that the subtraction cannot overflow. A point nearer the
// origin than half a key folds back: 100 - 250 gives 150, not -150.
int32_t absDiff(int64_t a, int64_t b)
{
    return int32_t(std::llabs(a - b));
}

// A scaled size as an integer truncated toward zero; false when the value has no int form.
bool truncated(double v, int32_t *out)
{
    // Casting NaN, an infinity or a value beyond int32_t is undefined, so these are turned away
    // first and *out stays untouched. 2147483647.9 passes, since it truncates to 2147483647.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return false;
    *out = int32_t(std::trunc(v));
    return true;
}

struct Rect
{
    int32_t *x0, *y0, *x1, *y1;
};

// The first key's rectangle centred on the measured point; its corners swap when the strip runs
// the other way (the differences fold back as absolute values).
void firstKey(POINTXY first, bool forward, int32_t hw, int32_t hh, Rect r)
{
    // With a centre of (1000, 2000) and halves 300 and 100, forward stores x 700 to 1300 and y
    // 1900 to 2100; otherwise x is 1300 to 700 and y 2100 to 1900.
    if (forward) {
        *r.x0 = absDiff(first.x, hw);
        *r.x1 = int32_t(int64_t(first.x) + hw);
        *r.y0 = absDiff(first.y, hh);
        *r.y1 = int32_t(int64_t(first.y) + hh);
    } else {
        *r.x0 = int32_t(int64_t(first.x) + hw);
        *r.x1 = absDiff(first.x, hw);
        *r.y0 = int32_t(int64_t(first.y) + hh);
        *r.y1 = absDiff(first.y, hh);
    }
}

void sideStrip(const char *fn, const char *strip, int keys, POINTXY first, POINTXY last, const BOARDINFO &b,
               int32_t *height, int32_t *width, int32_t *interval, Rect r)
{
    if (keys <= 0 || first.x <= 0)
        return;
    const int64_t pitch = int64_t(b.nHotkeyHeight) + b.nHotkeyInterval;
    // Either case would divide by zero in the scale below; a single key also has no second key to
    // measure to.
    if (keys == 1 || pitch == 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "  %s strip of %d key(s) with key height plus interval %lld has no scale: kept",
                       strip, keys, static_cast<long long>(pitch));
        return;
    }
    // The outer key centres are keys - 1 pitches apart. With 11 keys, 25000 units between the
    // points, height 1500 and interval 500, s is 25000 / 10 / 2000 = 1.25, so the height becomes
    // 1875 and the interval 625.
    const double s = std::fabs(double(first.y) - double(last.y)) / double(keys - 1) / double(pitch);
    int32_t h, w, i;
    // The sizes go to locals first, so a failed conversion cannot leave a strip half updated.
    if (!truncated(b.nHotkeyHeight * s, &h) || !truncated(b.nHotkeyWidth * s, &w) ||
        !truncated(b.nHotkeyInterval * s, &i)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "  %s strip scale %f gives no key size: kept", strip, s);
        return;
    }
    *height = h;
    *width = w;
    *interval = i;
    firstKey(first, first.y < last.y, w / 2, h / 2, r);
}

// Must keep the order of the int32_t fields in REALHOTKEYINFO, because SaveHotkeyCalibrateParm
// logs name i beside the i-th value copied from the record.
constexpr const char *kGeometryFields[21] = {"nHeight", "nWidth",    "nInterval", "nHeightR", "nWidthR", "nIntervalR",
                                             "nHeightB", "nWidthB",  "nIntervalB", "nX0L",    "nY0L",    "nX1L",
                                             "nY1L",     "nX0R",     "nY0R",       "nX1R",    "nY1R",    "nX0B",
                                             "nY0B",     "nX1B",     "nY1B"};

// Fixed areas of the first three bottom keys of solution 16: X0, X1, Y0, Y1.
constexpr int32_t kSolution16Bottom[3][4] = {
    {588, 14297, 31757, 32298}, {18417, 32158, 31990, 32474}, {15452, 17426, 31941, 32442}};

int32_t stepped(int32_t v, int64_t d, bool forward)
{
    return int32_t(forward ? int64_t(v) + d : int64_t(v) - d);
}

} // namespace

// n limits only the copying and logging. The strips read p[0] to p[3] whatever n is, and p[4] and
// p[5] when the board has bottom keys, so p needs six points.
void SaveHotkeyCalibrateParm(int n, const POINTXY *p, REALHOTKEYINFO *g, const BOARDINFO &b, POINTXY *copy,
                             const HotkeyGeometryNames &names)
{
    const char *fn = names.function;
    Pub_LogMessage(LOG_GUI, fn, 6, "HotkeyCalibrate::SaveHotkeyCalibrateParm   pointsNum[%d]", n);
    for (int i = 0; i < n && i < 6; ++i) {
        copy[i] = p[i];
        Pub_LogMessage(LOG_GUI, fn, 6, "%s[%d] x:%d, y:%d", names.points, i, p[i].x, p[i].y);
    }
    sideStrip(fn, "left", b.nLeftHotkeyNum, p[0], p[1], b, &g->nHeight, &g->nWidth, &g->nInterval,
              {&g->nX0L, &g->nY0L, &g->nX1L, &g->nY1L});
    sideStrip(fn, "right", b.nRightHotkeyNum, p[2], p[3], b, &g->nHeightR, &g->nWidthR, &g->nIntervalR,
              {&g->nX0R, &g->nY0R, &g->nX1R, &g->nY1R});
    if (b.nBottomHotkeyNum > 0 && p[4].x > 0) {
        g->nHeightB = b.nHotkeyHeight;
        g->nWidthB = b.nHotkeyWidth;
        g->nIntervalB = b.nHotkeyInterval;
        firstKey(p[4], p[4].x < p[5].x, b.nHotkeyWidth / 2, b.nHotkeyHeight / 2,
                 {&g->nX0B, &g->nY0B, &g->nX1B, &g->nY1B});
    }
    if (Pub_LogWanted(LOG_GUI, 6)) {
        int32_t v[21];
        std::memcpy(v, g, sizeof v);
        for (int i = 0; i < 21; ++i)
            Pub_LogMessage(LOG_GUI, fn, 6, "%s.%s == %d", names.geometry, kGeometryFields[i], v[i]);
    }
}

int SetHotkeyBoundInfo(KEYBOUNDINFO *k, const REALHOTKEYINFO &g, const POINTXY *q, const HotkeyGeometryNames &names)
{
    const char *fn = names.keysFunction;
    Pub_LogMessage(LOG_GUI, fn, 6, "SetHotkeyBoundInfo()");
    for (int j = 0; j < KEYINFO_MAX_KEYS; ++j) {
        if (k->nSeqNo[j] == 0)
            continue;
        Pub_LogMessage(LOG_GUI, fn, 6, "%s.nSeqNo[%d] == %d", names.keys, j, k->nSeqNo[j]);
        if (j < 50) {
            // Slot 0 gets d = 0 and so the first rectangle itself. With height 1875 and interval
            // 625, slot 3 moves by 7500: a Y0 of 20000 becomes 27500, or 12500 when the strip runs
            // the other way.
            const int64_t d = int64_t(j) * (int64_t(g.nHeight) + g.nInterval);
            const bool fwd = q[0].y < q[1].y;
            k->X0[j] = g.nX0L;
            k->X1[j] = g.nX1L;
            k->Y0[j] = stepped(g.nY0L, d, fwd);
            k->Y1[j] = stepped(g.nY1L, d, fwd);
        } else if (j < 100) {
            const int64_t d = int64_t(j - 50) * (int64_t(g.nHeightR) + g.nIntervalR);
            const bool fwd = q[2].y < q[3].y;
            k->X0[j] = g.nX0R;
            k->X1[j] = g.nX1R;
            k->Y0[j] = stepped(g.nY0R, d, fwd);
            k->Y1[j] = stepped(g.nY1R, d, fwd);
        } else {
            const int64_t d = int64_t(j - 100) * (int64_t(g.nWidthB) + g.nIntervalB);
            const bool fwd = q[4].x < q[5].x;
            k->Y0[j] = g.nY0B;
            k->Y1[j] = g.nY1B;
            k->X0[j] = stepped(g.nX0B, d, fwd);
            k->X1[j] = stepped(g.nX1B, d, fwd);
        }
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.X0[%d] == %d", names.keys, j, k->X0[j]);
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.X1[%d] == %d", names.keys, j, k->X1[j]);
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.Y0[%d] == %d", names.keys, j, k->Y0[j]);
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.Y1[%d] == %d", names.keys, j, k->Y1[j]);
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.K0[%d] == %X", names.keys, j, unsigned(k->K0[j]));
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.K1[%d] == %X", names.keys, j, unsigned(k->K1[j]));
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s.K3[%d] == %X", names.keys, j, unsigned(k->K3[j]));
    }
    // Runs after the loop so that the fixed areas replace the computed ones in slots 100 to 102,
    // including slots the loop skipped for a zero nSeqNo.
    if (k->nSolutionId == 16) {
        for (int i = 0; i < 3; ++i) {
            k->X0[100 + i] = kSolution16Bottom[i][0];
            k->X1[100 + i] = kSolution16Bottom[i][1];
            k->Y0[100 + i] = kSolution16Bottom[i][2];
            k->Y1[100 + i] = kSolution16Bottom[i][3];
        }
    }
    return 0;
}

} // namespace slate::burning

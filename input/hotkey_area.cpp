#include "input/hotkey_area.h"

#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/calmap.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kExtraKeyMargin = 20;

// A key rectangle in board units with the slot's axis senses.
struct Key
{
    int L, T, R, B;
    bool rl, ud;

    bool inX(int x) const { return rl ? (L <= x && x <= R) : (R <= x && x <= L); }
    bool inY(int y) const { return ud ? (T <= y && y <= B) : (B <= y && y <= T); }
    bool hit(int x, int y) const { return inX(x) && inY(y); }
    // Screen directions: a step "down" or "right" in board units.
    int down(int n) const { return ud ? n : -n; }
    int right(int n) const { return rl ? n : -n; }
    // At least m units above / below / left of / right of the given edge (screen directions).
    bool aboveBy(int y, int edge, int m) const { return ud ? y <= edge - m : y >= edge + m; }
    bool belowBy(int y, int edge, int m) const { return ud ? y >= edge + m : y <= edge - m; }
    bool leftBy(int x, int edge, int m) const { return rl ? x <= edge - m : x >= edge + m; }
    bool rightBy(int x, int edge, int m) const { return rl ? x >= edge + m : x <= edge - m; }
    void moveY(int d)
    {
        T += d;
        B += d;
    }
    void moveX(int d)
    {
        L += d;
        R += d;
    }
};

// Shift of key i of a curved strip whose middle key (12) bulges by c.
int curveShift(int c, int i)
{
    if (i < 12)
        return c * i / 12;
    if (i == 12)
        return c;
    return c * (24 - i) / 12;
}

// Whether v lies outside the range of every key of a strip whose first key spans a..b (either
// order) across the strip and whose last key lies `span` units further (drift times the keys
// after the first): no key can be hit then, whatever the position along the strip.
bool outsideAll(int v, int a, int b, int span)
{
    const int lo = (a < b ? a : b) + (span < 0 ? span : 0);
    const int hi = (a < b ? b : a) + (span > 0 ? span : 0);
    return v < lo || v > hi;
}

struct Hit
{
    int side = HOTKEY_NONE;
    int keyNo = 0;
    Key key{};
};

// A vertical strip (left or right): keys stacked from the top.
bool testVerticalStrip(int side, Key k, int count, int step, int drift, int curve, bool curved, int x, int y, Hit &h)
{
    const bool leftStrip = side == HOTKEY_LEFT;
    // Beside the strip: left of the left strip's right edge, right of the right strip's left edge.
    auto besides = [&](const Key &key) {
        return leftStrip ? key.leftBy(x, key.R, kExtraKeyMargin) : key.rightBy(x, key.L, kExtraKeyMargin);
    };
    if (g_nHotKeyFlag == 2 && k.aboveBy(y, k.T, kExtraKeyMargin) && besides(k)) {
        h.side = side;
        h.keyNo = 48;
        return true;
    }
    const int last = count - 1;
    if (outsideAll(x, k.L, k.R, last * drift)) {
        // No key of the strip holds this X: only the last key's bounds are wanted (key 49).
        k.moveY(last * k.down(step) + (curved ? curveShift(curve, last) : 0));
        k.moveX(last * drift);
    } else {
        for (int i = 0; i < count; ++i) {
            const int w = curved ? curveShift(curve, i) : 0;
            k.moveY(w);
            if (k.hit(x, y)) {
                h = Hit{side, i, k};
                return true;
            }
            if (i == last)
                break;
            k.moveY(-w);
            k.moveY(k.down(step));
            k.moveX(drift);
        }
    }
    if (g_nHotKeyFlag == 2 && k.belowBy(y, k.B, kExtraKeyMargin) && besides(k)) {
        h.side = side;
        h.keyNo = 49;
        return true;
    }
    return false;
}

bool testLevelStrip(Key k, int count, int step, int drift, int x, int y, Hit &h)
{
    if (g_nHotKeyFlag == 2 && k.leftBy(x, k.L, kExtraKeyMargin) && k.belowBy(y, k.T, kExtraKeyMargin)) {
        h.side = HOTKEY_LEVEL;
        h.keyNo = 48;
        return true;
    }
    const int last = count - 1;
    if (outsideAll(y, k.T, k.B, last * drift)) {
        k.moveX(last * k.right(step));
        k.moveY(last * drift);
    } else {
        for (int i = 0; i < count; ++i) {
            if (k.hit(x, y)) {
                h = Hit{HOTKEY_LEVEL, i, k};
                return true;
            }
            if (i == last)
                break;
            k.moveX(k.right(step));
            k.moveY(drift);
        }
    }
    if (g_nHotKeyFlag == 2 && k.rightBy(x, k.R, kExtraKeyMargin) && k.belowBy(y, k.T, kExtraKeyMargin)) {
        h.side = HOTKEY_LEVEL;
        h.keyNo = 49;
        return true;
    }
    return false;
}

// Whether a key of a strip can lie at the position across the strip (X of a left or right strip,
// Y of the level strip): the keys span first..first + drift per further key across the strip;
// with the extra keys (hotkey flag 2) also every position at least 20 units past `edge` (the
// first or last key's edge the extra keys are measured from) toward `lower` (smaller board
// values) or the other way. A position outside all this cannot hit the strip: the test is not
// walked. Computed in 64 bits so that no sum wraps.
inline bool mayHit(int v, int a, int b, int count, int drift, int edge, bool lower, bool extraKeys)
{
    const long long span = (long long)(count - 1) * drift;
    const long long lo = (long long)std::min(a, b) + std::min(span, 0LL);
    const long long hi = (long long)std::max(a, b) + std::max(span, 0LL);
    if (lo <= v && v <= hi)
        return true;
    if (!extraKeys)
        return false;
    const long long e0 = edge, e1 = e0 + span;
    return lower ? v <= std::max(e0, e1) - kExtraKeyMargin : v >= std::min(e0, e1) + kExtraKeyMargin;
}

// The walk over the strips a position may hit, and the hit's offsets and anchor (out of line: most
// positions reach no strip).
__attribute__((noinline)) void walkStrips(int seq, bool left, bool right, bool level, int x, int y, int *keyNo,
                                          int *side, int *offsetLeft, int *offsetTop, int *keyX, int *keyY)
{
    const HOTKEYINFO &hk = g_cPool.HotInfo[seq];
    const CALINFO &cal = g_cPool.CalInfo[seq];
    const bool rl = cal.nRLFlag == 1, ud = cal.nUDFlag == 1;
    const bool curved = g_cPool.ConInfo[seq].boardType == 2 && hk.expressKey == 3;
    Hit h;
    bool found = false;
    if (left) {
        const int c = int(cal.points[15].y - (cal.points[9].y + cal.points[10].y) * 0.5);
        found = testVerticalStrip(HOTKEY_LEFT, Key{hk.nLeftL, hk.nLeftT, hk.nLeftR, hk.nLeftB, rl, ud}, hk.nHasLeftKey,
                                  hk.nLeftHeight + hk.nLeftInterval, hk.nLeftOff, c, curved, x, y, h);
    }
    if (!found && right) {
        const int c = int(cal.points[16].y - (cal.points[11].y + cal.points[12].y) * 0.5);
        found =
            testVerticalStrip(HOTKEY_RIGHT, Key{hk.nRightL, hk.nRightT, hk.nRightR, hk.nRightB, rl, ud},
                              hk.nHasRightKey, hk.nRightHeight + hk.nRightInterval, hk.nRightOff, c, curved, x, y, h);
    }
    if (!found && level)
        found = testLevelStrip(Key{hk.nLevelL, hk.nLevelT, hk.nLevelR, hk.nLevelB, rl, ud}, hk.nHasLevelKey,
                               hk.nLevelWidth + hk.nLevelInterval, hk.nLevelOff, x, y, h);
    if (!found)
        return;
    *side = h.side;
    *keyNo = h.keyNo;
    if (h.keyNo == 48 || h.keyNo == 49)
        return;
    const Key &k = h.key;
    *offsetLeft = std::abs(x - k.L);
    *offsetTop = std::abs(y - k.T);
    int anchor[2] = {0, 0};
    if (h.side == HOTKEY_LEVEL)
        Pub_MapToCalibratedSeq(seq, (k.L + k.R) / 2, k.T < k.B ? k.T : k.B, anchor);
    else
        Pub_MapToCalibratedSeq(seq, k.L < k.R ? k.L : k.R, (k.T + k.B) / 2, anchor);
    *keyX = anchor[0];
    *keyY = anchor[1];
}

} // namespace

void Pub_IsInHotkeyArea(int comNo, int x, int y, int *keyNo, int *side, int *offsetLeft, int *offsetTop, int *keyX,
                        int *keyY)
{
    Pub_IsInHotkeyAreaSeq(g_cPool.GetSeq(comNo), x, y, keyNo, side, offsetLeft, offsetTop, keyX, keyY);
}

// The strips of a slot whose keys are on: the walk over those a position may reach.
void slate::input::testHotkeyStrips(int seq, int flag, int x, int y, int *keyNo, int *side, int *offsetLeft,
                                    int *offsetTop, int *keyX, int *keyY)
{
    const HOTKEYINFO &hk = g_cPool.HotInfo[seq];
    const CALINFO &cal = g_cPool.CalInfo[seq];
    if (hk.expressKey == 0 || hk.nKeyType == 1 || cal.IsCalibrateOK == 0)
        return;
    *keyNo = *offsetLeft = *offsetTop = *keyX = *keyY = 0;
    // The extra keys lie left of the left strip's right edge, right of the right strip's left
    // edge and below the level strip's top edge, on the screen.
    const bool rl = cal.nRLFlag == 1, ud = cal.nUDFlag == 1, extra = flag == 2;
    const bool left =
        hk.nHasLeftKey > 0 && mayHit(x, hk.nLeftL, hk.nLeftR, hk.nHasLeftKey, hk.nLeftOff, hk.nLeftR, rl, extra);
    const bool right =
        hk.nHasRightKey > 0 && mayHit(x, hk.nRightL, hk.nRightR, hk.nHasRightKey, hk.nRightOff, hk.nRightL, !rl, extra);
    const bool level =
        hk.nHasLevelKey > 0 && mayHit(y, hk.nLevelT, hk.nLevelB, hk.nHasLevelKey, hk.nLevelOff, hk.nLevelT, !ud, extra);
    if (left || right || level)
        walkStrips(seq, left, right, level, x, y, keyNo, side, offsetLeft, offsetTop, keyX, keyY);
}

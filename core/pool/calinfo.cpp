// Slot calibration geometry: the mapping data derived from a 17-point calibration set and the
// express-key strip rectangles measured from the strip targets.

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const char *const kFunc = "CConnectPool::SetCalInfo";

// (int) of a double, refusing values that are not finite or do not fit an int, which a
// near-degenerate set (a ratio of a large and a tiny difference) can produce.
bool toInt(double v, int32_t &out)
{
    if (!std::isfinite(v) || v >= 2147483648.0 || v < -2147483648.0)
        return false;
    out = int32_t(v);
    return true;
}

// Key rectangle around centre c with size s: first is T (or L), second B (or R), so that T and L
// lie toward the board's top and left whichever way its axes run.
void keyRange(int c, int s, int flag, int32_t &first, int32_t &second)
{
    if (flag == 1) {
        first = c - s / 2;
        second = c + s - s / 2;
    } else {
        first = c + s / 2;
        second = c + s / 2 - s;
    }
}

struct Strip
{
    int32_t *L, *T, *R, *B, *off, *height, *width, *interval;
};

// Measures one strip from its first and last key targets. alongX: the keys sit side by side
// along x (the bottom strip); otherwise they are stacked along y. Answers the rate, 1.0 when the
// strip is skipped (then its fields keep their values).
double measureStrip(const char *name, int keys, POINTXY first, POINTXY last, bool alongX, const HOTKEYINFO &h,
                    const CALINFO &cal, const Strip &out)
{
    if (keys < 1 || first.x < 1)
        return 1.0;
    const int pitch = alongX ? h.nInterval + h.nWidth : h.nInterval + h.nHeight;
    if (keys < 2 || pitch == 0) {
        // One key (or a zero key pitch) gives no distance between keys to measure by.
        Pub_LogMessage(LOG_PUB, kFunc, 3, "   %s strip of %d key(s), pitch %d: not measured, kept", name, keys, pitch);
        return 1.0;
    }
    const int span = alongX ? std::abs(first.x - last.x) : std::abs(first.y - last.y);
    const double rate = double(span) / (keys - 1) / pitch;
    int32_t height, width, interval;
    if (!toInt(h.nHeight * rate, height) || !toInt(h.nWidth * rate, width) || !toInt(h.nInterval * rate, interval)) {
        Pub_LogMessage(LOG_PUB, kFunc, 3, "   %s strip rate %f out of range: not measured, kept", name, rate);
        return 1.0;
    }
    *out.height = height;
    *out.width = width;
    *out.interval = interval;
    keyRange(first.y, height, cal.nUDFlag, *out.T, *out.B);
    keyRange(first.x, width, cal.nRLFlag, *out.L, *out.R);
    *out.off = alongX ? (last.y - first.y) / (keys - 1) : (last.x - first.x) / (keys - 1);
    return rate;
}

} // namespace

namespace {

// Derives the mapping of a calibration set into c. Answers nullptr, or why the set is refused: a
// set whose axis targets coincide on an axis has no slope.
const char *deriveMapping(const CONNECTINFO &ci, const POINTXY *P, CALINFO &c)
{
    const POINTXY P0 = P[0];
    if (P[2].y == P0.y || P[6].y == P0.y)
        return "vertical axis";
    if (P[8].x == P0.x || P[4].x == P0.x)
        return "horizontal axis";

    for (int i = 0; i < CAL_POINT_NUM; ++i)
        c.points[i] = P[i];
    POINTXY *S = c.StandardPoints;
    for (int i = 0; i <= 8; ++i)
        S[i] = P[i];
    c.nUDFlag = P[2].y < P0.y ? 1 : 0;
    c.nRLFlag = P[8].x < P0.x ? 1 : 0;
    c.R1 = double(P[2].x - P0.x) / (P[2].y - P0.y);
    c.R2 = double(P[8].y - P0.y) / (P[8].x - P0.x);
    c.R3 = double(P[6].x - P0.x) / (P[6].y - P0.y);
    c.R4 = double(P[4].y - P0.y) / (P[4].x - P0.x);

    S[0] = P0;
    S[1] = {P[1].x + (P[1].x - P[2].x) / 15, P[1].y + (P[1].y - P[8].y) / 15};
    S[3] = {P[3].x + (P[3].x - P[2].x) / 15, P[3].y + (P[3].y - P[4].y) / 15};
    S[5] = {P[5].x + (P[5].x - P[6].x) / 15, P[5].y + (P[5].y - P[4].y) / 15};
    S[7] = {P[7].x + (P[7].x - P[6].x) / 15, P[7].y + (P[7].y - P[8].y) / 15};
    S[2].y = P[2].y + (P[2].y - P0.y) / 15;
    S[4].x = P[4].x + (P[4].x - P0.x) / 15;
    S[6].y = P[6].y + (P[6].y - P0.y) / 15;
    S[8].x = P[8].x + (P[8].x - P0.x) / 15;
    if (!toInt((S[2].y - P0.y) * c.R1 + P0.x, S[2].x) || !toInt((S[4].x - P0.x) * c.R4 + P0.y, S[4].y) ||
        !toInt((S[6].y - P0.y) * c.R3 + P0.x, S[6].x) || !toInt((S[8].x - P0.x) * c.R2 + P0.y, S[8].y))
        return "edge points out of range";

    if (ci.boardType == 3) {
        // CCD boards: two extra targets between the centre and the left and right midpoints.
        S[10] = {(S[8].x + P0.x) / 2, (S[8].y + P0.y) / 2};
        S[12] = {(S[4].x + P0.x) / 2, (S[4].y + P0.y) / 2};
        if (P[15].y == S[10].y || P[16].y == S[12].y)
            return "extra targets";
        c.R5 = double(P[15].x - S[10].x) / (P[15].y - S[10].y);
        c.R6 = double(P[16].x - S[12].x) / (P[16].y - S[12].y);
        S[9].y = P[15].y + (P[15].y - S[10].y) / 15;
        S[11].y = P[16].y + (P[16].y - S[12].y) / 15;
        if (!toInt((S[9].y - P[15].y) * c.R5 + P[15].x, S[9].x) ||
            !toInt((S[11].y - P[16].y) * c.R6 + P[16].x, S[11].x))
            return "extra targets out of range";
    }
    return nullptr;
}

bool isUncalibratedMarker(const POINTXY *P)
{
    return (P[0].x == 0 && P[0].y == 0) || (P[0].x == 65535 && P[0].y == 65535);
}

} // namespace

const char *CConnectPool::CalSetRefusal(int seq, int pointsNum, const POINTXY *P) const
{
    if (!IsUsed(seq) || pointsNum != CAL_POINT_NUM || !P)
        return "no such slot or not a full set";
    if (isUncalibratedMarker(P))
        return nullptr;
    CALINFO c = CalInfo[seq];
    return deriveMapping(ConInfo[seq], P, c);
}

int CConnectPool::SetCalInfo(int seq, int pointsNum, const POINTXY *P)
{
    if (!IsUsed(seq) || pointsNum != CAL_POINT_NUM || !P)
        return -1;
    const CONNECTINFO &ci = ConInfo[seq];
    CALINFO &cal = CalInfo[seq];

    if (isUncalibratedMarker(P)) {
        cal.IsCalibrateOK = 0;
        Pub_LogMessage(LOG_PUB, kFunc, 6, "SetCalInfo(seqNo=%d, comNo=%d) Not Calibrated!!!!!!!", seq, ci.comNo);
        return 0;
    }

    // Derive everything into a copy first: a refused set leaves the slot as it was.
    CALINFO c = cal;
    if (const char *why = deriveMapping(ci, P, c)) {
        cal.IsCalibrateOK = 0;
        Pub_LogMessage(LOG_PUB, kFunc, 3,
                       "SetCalInfo(seqNo=%d, comNo=%d) degenerate points (%s), Not Calibrated!!!!!!!", seq, ci.comNo,
                       why);
        return 0;
    }

    c.IsCalibrateOK = 1;
    cal = c;
    Pub_LogMessage(LOG_PUB, kFunc, 6, "SetCalInfo(seqNo=%d, comNo=%d) IsCalibrateOK=%d, mapType=%d", seq, ci.comNo,
                   cal.IsCalibrateOK.load(), ci.nBoardPosition);
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        Pub_LogMessage(LOG_PUB, kFunc, 6, "    Point%d(%5d, %5d)", i, P[i].x, P[i].y);
    Pub_LogMessage(LOG_PUB, kFunc, 6, "   After SetCalInfo, standard point info:");
    Pub_LogMessage(LOG_PUB, kFunc, 6, "   nRLFlag=%d, nUDFlag=%d", cal.nRLFlag, cal.nUDFlag);
    for (int i = 0; i < STANDARD_POINT_NUM; ++i)
        Pub_LogMessage(LOG_PUB, kFunc, 6, "    Standard Point%d(%5d, %5d)", i, cal.StandardPoints[i].x,
                       cal.StandardPoints[i].y);
    Pub_LogMessage(LOG_PUB, kFunc, 6, "    R1=%7.5f, R2=%7.5f, R3=%7.5f, R4=%7.5f, R5=%7.5f, R6=%7.5f", cal.R1, cal.R2,
                   cal.R3, cal.R4, cal.R5, cal.R6);

    HOTKEYINFO &h = HotInfo[seq];
    if (g_nHotKeyFlag != 0 && h.expressKey != 0 && h.CheckKey != 0 && h.nKeyType == 0) {
        const double rate = measureStrip(
            "Left", h.nHasLeftKey, P[9], P[10], false, h, cal,
            {&h.nLeftL, &h.nLeftT, &h.nLeftR, &h.nLeftB, &h.nLeftOff, &h.nLeftHeight, &h.nLeftWidth, &h.nLeftInterval});
        const double rate1 = measureStrip("Right", h.nHasRightKey, P[11], P[12], false, h, cal,
                                          {&h.nRightL, &h.nRightT, &h.nRightR, &h.nRightB, &h.nRightOff,
                                           &h.nRightHeight, &h.nRightWidth, &h.nRightInterval});
        const double rate2 = measureStrip("Level", h.nHasLevelKey, P[13], P[14], true, h, cal,
                                          {&h.nLevelL, &h.nLevelT, &h.nLevelR, &h.nLevelB, &h.nLevelOff,
                                           &h.nLevelHeight, &h.nLevelWidth, &h.nLevelInterval});
        Pub_LogMessage(LOG_PUB, kFunc, 6, "   After SetCalInfo, hotkey info:");
        Pub_LogMessage(LOG_PUB, kFunc, 6, "       Left(L:%d, T:%d, R:%d, B:%d, Off:%d) fRate=%8.2f", h.nLeftL, h.nLeftT,
                       h.nLeftR, h.nLeftB, h.nLeftOff, rate);
        Pub_LogMessage(LOG_PUB, kFunc, 6, "       Right(L:%d, T:%d, R:%d, B:%d, Off:%d) fRate1=%8.2f", h.nRightL,
                       h.nRightT, h.nRightR, h.nRightB, h.nRightOff, rate1);
        Pub_LogMessage(LOG_PUB, kFunc, 6, "       Level(L:%d, T:%d, R:%d, B:%d, Off:%d) fRate2=%8.2f", h.nLevelL,
                       h.nLevelT, h.nLevelR, h.nLevelB, h.nLevelOff, rate2);
        Pub_LogMessage(LOG_PUB, kFunc, 6, "IsCalibrateOK=%d", cal.IsCalibrateOK.load());
        if (ci.boardType == 2 && h.expressKey == 3) {
            Pub_LogMessage(LOG_PUB, kFunc, 6, "MidOffR=%d", P[16].y - (P[12].y + P[11].y) / 2);
            Pub_LogMessage(LOG_PUB, kFunc, 6, "MidOffL=%d", P[15].y - (P[10].y + P[9].y) / 2);
        }
    }
    return 0;
}

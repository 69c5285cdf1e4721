// The calibration map, its rounding, the range folds, the smoothing and the express-key strips.

#include "input/calmap.h"
#include "input/hotkey_area.h"
#include "pipeline_fixture.h"

#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>

using namespace slate::test;

namespace {

// The calibration map written out plainly from its rules, lengths by the C library's hypot: the
// program's map must give the same integers at every position.
namespace plain {

// Distance of (px, py) from the line through p1 and p2 in thirds of a board unit, by Heron's
// formula; a base of no length measures to its one point, a radicand rounded below 0 counts as 0.
double distance(POINTXY p1, POINTXY p2, int px, int py)
{
    const double x1 = p1.x / 3.0, y1 = p1.y / 3.0, x2 = p2.x / 3.0, y2 = p2.y / 3.0;
    const double qx = px / 3.0, qy = py / 3.0;
    const double c = std::hypot(x2 - x1, y2 - y1);
    const double a = std::hypot(qx - x1, qy - y1);
    const double b = std::hypot(x2 - qx, y2 - qy);
    if (c == 0)
        return a;
    const double s = (a + b + c) * 0.5;
    const double r = (s - c) * s * (s - a) * (s - b);
    return std::sqrt(r < 0 ? 0 : r) * 2 / c;
}

// near's share of the cell in 0..65535; a cell of no width gives none.
double share(double near, double far)
{
    return near + far == 0 ? 0 : 65535 / (near + far) * near;
}

int round(double v)
{
    if (!(v >= 0))
        return 0;
    if (v >= 65535)
        return 65535;
    int t = int(v);
    if (v - t >= 0.6)
        ++t;
    return t > 65535 ? 65535 : t;
}

QPoint map(const CALINFO &cal, int boardType, int mapType, int a, int b)
{
    const POINTXY *S = cal.StandardPoints;
    const bool rl = cal.nRLFlag == 1, ud = cal.nUDFlag == 1;
    // Screen directions of a board position against a line's coordinate at the same height.
    const auto rightOf = [&](int x, double lx) { return rl ? x > lx : x < lx; };
    const auto leftOf = [&](int x, double lx) { return rl ? x < lx : x > lx; };
    const auto below = [&](int y, double ly) { return ud ? y > ly : y < ly; };
    const auto above = [&](int y, double ly) { return ud ? y < ly : y > ly; };
    const auto vertical = [&](POINTXY p, double r) { return p.x + r * (b - p.y); };   // x of the line at b
    const auto horizontal = [&](POINTXY p, double r) { return p.y + r * (a - p.x); }; // y of the line at a
    const auto clampX = [&](int edge, bool leftEdge) {
        if (leftEdge ? leftOf(a, edge) : rightOf(a, edge))
            a = edge;
    };
    const auto clampY = [&](int edge, bool topEdge) {
        if (topEdge ? above(b, edge) : below(b, edge))
            b = edge;
    };
    const auto d = [&](int i, int j) { return distance(S[i], S[j], a, b); };

    bool left, top;
    if (!rightOf(a, vertical(S[0], cal.R1)) && !below(b, horizontal(S[0], cal.R2))) {
        left = top = true;
    } else if (leftOf(a, vertical(S[0], cal.R1)) || below(b, horizontal(S[0], cal.R4))) {
        top = false;
        left = !rightOf(a, vertical(S[0], cal.R3)) && !above(b, horizontal(S[0], cal.R2));
    } else {
        top = true;
        left = false;
    }

    double X = 0, Y = 0;
    if (boardType == 3 && top) {
        double d1, d2, dTop, dCentre, from;
        if (left && rightOf(a, vertical(S[10], cal.R5))) { // band 2
            clampY((S[2].y + S[9].y) / 2, true);
            d1 = d(9, 10), d2 = d(2, 0), dTop = d(9, 2), dCentre = d(10, 0), from = 16383.75;
        } else if (left) { // band 1
            clampX((S[1].x + S[8].x) / 2, true);
            clampY((S[9].y + S[1].y) / 2, true);
            d1 = d(1, 8), d2 = d(9, 10), dTop = d(1, 9), dCentre = d(8, 10), from = 0;
        } else if (rightOf(a, vertical(S[12], cal.R6))) { // band 4
            clampX((S[3].x + S[4].x) / 2, false);
            clampY((S[11].y + S[3].y) / 2, true);
            d1 = d(11, 12), d2 = d(3, 4), dTop = d(3, 11), dCentre = d(4, 12), from = 49151.25;
        } else { // band 3
            clampY((S[2].y + S[11].y) / 2, true);
            d1 = d(0, 2), d2 = d(11, 12), dTop = d(2, 11), dCentre = d(0, 12), from = 32767.5;
        }
        X = from + (d1 + d2 == 0 ? 0 : 0.25 * 65535 * d1 / (d1 + d2));
        Y = share(dTop, dCentre) * 0.5;
    } else if (left && top) {
        clampX((S[1].x + S[8].x) / 2, true);
        clampY((S[1].y + S[2].y) / 2, true);
        X = share(d(1, 8), d(0, 2)) * 0.5;
        Y = share(d(1, 2), d(0, 8)) * 0.5;
    } else if (top) {
        clampX((S[3].x + S[4].x) / 2, false);
        clampY((S[2].y + S[3].y) / 2, true);
        X = share(d(0, 2), d(3, 4)) * 0.5 + 32767.5;
        Y = share(d(2, 3), d(0, 4)) * 0.5;
    } else if (left) {
        clampX((S[7].x + S[8].x) / 2, true);
        clampY((S[6].y + S[7].y) / 2, false);
        X = share(d(7, 8), d(0, 6)) * 0.5;
        Y = share(d(0, 8), d(6, 7)) * 0.5 + 32767.5;
    } else {
        clampX((S[4].x + S[5].x) / 2, false);
        clampY((S[5].y + S[6].y) / 2, false);
        X = share(d(0, 6), d(4, 5)) * 0.5 + 32767.5;
        Y = share(d(0, 4), d(5, 6)) * 0.5 + 32767.5;
    }
    int x = round(X), y = round(Y);
    switch (mapType) {
    case 1: x /= 2; break;
    case 2: x = x / 2 + 32767; break;
    case 3: x /= 2, y /= 2; break;
    case 4: x /= 2, y = y / 2 + 32767; break;
    case 5: x = x / 2 + 32767, y /= 2; break;
    case 6: x = x / 2 + 32767, y = y / 2 + 32767; break;
    default: break;
    }
    return {x, y};
}

// An express-key strip hit as its rules give it: side 3 nothing, key 48 / 49 the extra keys.
struct KeyHit
{
    int side = 3, key = 0, offsetLeft = 0, offsetTop = 0, keyX = 0, keyY = 0;
    bool operator==(const KeyHit &o) const
    {
        return side == o.side && key == o.key && offsetLeft == o.offsetLeft && offsetTop == o.offsetTop &&
               keyX == o.keyX && keyY == o.keyY;
    }
};

// The strips of a calibrated slot with the hotkey flag 1 or 2.
KeyHit hotkey(const HOTKEYINFO &hk, const CALINFO &cal, int boardType, int mapType, int flag, int x, int y)
{
    KeyHit r;
    const bool rl = cal.nRLFlag == 1, ud = cal.nUDFlag == 1;
    const auto within = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
    const auto onKey = [&](int L, int T, int R, int B) {
        return (rl ? within(x, L, R) : within(x, R, L)) && (ud ? within(y, T, B) : within(y, B, T));
    };
    // At least 20 units past an edge, in screen directions.
    const auto above = [&](int e) { return ud ? y <= e - 20 : y >= e + 20; };
    const auto below = [&](int e) { return ud ? y >= e + 20 : y <= e - 20; };
    const auto leftOf = [&](int e) { return rl ? x <= e - 20 : x >= e + 20; };
    const auto rightOf = [&](int e) { return rl ? x >= e + 20 : x <= e - 20; };
    const auto hit = [&](int side, int key, int L, int T, int R, int B) {
        r.side = side;
        r.key = key;
        if (key < 48) {
            r.offsetLeft = std::abs(x - L);
            r.offsetTop = std::abs(y - T);
            const QPoint a = side == 2 ? map(cal, boardType, mapType, (L + R) / 2, std::min(T, B))
                                       : map(cal, boardType, mapType, std::min(L, R), (T + B) / 2);
            r.keyX = a.x();
            r.keyY = a.y();
        }
        return true;
    };
    const bool curved = boardType == 2 && hk.expressKey == 3;
    const auto curve = [](int c, int i) { return i < 12 ? c * i / 12 : i == 12 ? c : c * (24 - i) / 12; };
    const auto vertical = [&](int side, int count, int L, int T, int R, int B, int step, int drift, int c) {
        const auto besides = [&](int kL, int kR) { return side == 0 ? leftOf(kR) : rightOf(kL); };
        if (flag == 2 && above(T) && besides(L, R))
            return hit(side, 48, 0, 0, 0, 0);
        int kL = L, kT = T, kR = R, kB = B;
        for (int i = 0; i < count; ++i) {
            const int down = (ud ? step : -step) * i + (curved ? curve(c, i) : 0);
            kL = L + drift * i, kR = R + drift * i, kT = T + down, kB = B + down;
            if (onKey(kL, kT, kR, kB))
                return hit(side, i, kL, kT, kR, kB);
        }
        return flag == 2 && below(kB) && besides(kL, kR) && hit(side, 49, 0, 0, 0, 0);
    };
    const auto level = [&](int count, int L, int T, int R, int B, int step, int drift) {
        if (flag == 2 && leftOf(L) && below(T))
            return hit(2, 48, 0, 0, 0, 0);
        int kL = L, kT = T, kR = R, kB = B;
        for (int i = 0; i < count; ++i) {
            const int along = (rl ? step : -step) * i;
            kL = L + along, kR = R + along, kT = T + drift * i, kB = B + drift * i;
            if (onKey(kL, kT, kR, kB))
                return hit(2, i, kL, kT, kR, kB);
        }
        return flag == 2 && rightOf(kR) && below(kT) && hit(2, 49, 0, 0, 0, 0);
    };
    const POINTXY *P = cal.points;
    if (hk.nHasLeftKey > 0 && vertical(0, hk.nHasLeftKey, hk.nLeftL, hk.nLeftT, hk.nLeftR, hk.nLeftB,
                                       hk.nLeftHeight + hk.nLeftInterval, hk.nLeftOff,
                                       int(P[15].y - (P[9].y + P[10].y) * 0.5)))
        return r;
    if (hk.nHasRightKey > 0 && vertical(1, hk.nHasRightKey, hk.nRightL, hk.nRightT, hk.nRightR, hk.nRightB,
                                        hk.nRightHeight + hk.nRightInterval, hk.nRightOff,
                                        int(P[16].y - (P[11].y + P[12].y) * 0.5)))
        return r;
    if (hk.nHasLevelKey > 0)
        level(hk.nHasLevelKey, hk.nLevelL, hk.nLevelT, hk.nLevelR, hk.nLevelB, hk.nLevelWidth + hk.nLevelInterval,
              hk.nLevelOff);
    return r;
}

} // namespace plain

// A calibration set of 17 points around a board of 0..4000 whose axes run as given, each target
// moved by up to `jitter` units (a fixed sequence per seed): P0 centre, P1..P8 clockwise from the
// top left, no strip targets, P15 and P16 on the top edge at the left and right quarter.
std::array<POINTXY, CAL_POINT_NUM> jitteredSet(unsigned seed, bool rightward, bool downward, int jitter)
{
    unsigned r = seed * 2654435761u + 1;
    const auto next = [&] {
        r = r * 1103515245u + 12345u;
        return int((r >> 8) % unsigned(2 * jitter + 1)) - jitter;
    };
    static const QPoint at[CAL_POINT_NUM] = {{2000, 2000}, {300, 300},   {2000, 300},  {3700, 300}, {3700, 2000},
                                             {3700, 3700}, {2000, 3700}, {300, 3700},  {300, 2000}, {0, 0},
                                             {0, 0},       {0, 0},       {0, 0},       {0, 0},      {0, 0},
                                             {1150, 300},  {2850, 300}};
    std::array<POINTXY, CAL_POINT_NUM> p{};
    for (int i = 0; i < CAL_POINT_NUM; ++i) {
        if (at[i].isNull())
            continue;
        const int x = at[i].x() + next(), y = at[i].y() + next();
        p[i] = {rightward ? x : 4000 - x, downward ? y : 4000 - y};
    }
    return p;
}

} // namespace

class TstCalmap : public QObject
{
    Q_OBJECT
private:
    static QPoint map(int x, int y)
    {
        int out[2] = {-1, -1};
        Pub_MapToCalibrated(kBoardCom, x, y, out);
        return {out[0], out[1]};
    }

private slots:
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("1234.59 keeps") << 1234.59 << 1234;
        QTest::newRow("1234.7 rounds up") << 1234.7 << 1235;
        QTest::newRow("32767.5 keeps") << 32767.5 << 32767;
        QTest::newRow("65534.7 to top") << 65534.7 << 65535;
        QTest::newRow("65535.9 stays") << 65535.9 << 65535;
        QTest::newRow("negative clamps to 0") << -12.0 << 0;
        QTest::newRow("NaN gives 0") << std::nan("") << 0;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(Pub_RoundCalibrated(value), expected);
    }

    void standardPoints_data()
    {
        QTest::addColumn<bool>("rightward");
        QTest::addColumn<bool>("downward");
        QTest::addColumn<QPoint>("board"); // as fractions x 1000 of the plain board's axes
        QTest::addColumn<QPoint>("expected");
        for (bool rl : {true, false})
            for (bool ud : {true, false}) {
                const QByteArray o = QByteArray(rl ? "R" : "L") + (ud ? "D" : "U");
                QTest::newRow(o + " centre") << rl << ud << QPoint(500, 500) << QPoint(32767, 32767);
                QTest::newRow(o + " top left") << rl << ud << QPoint(0, 0) << QPoint(0, 0);
                QTest::newRow(o + " bottom right") << rl << ud << QPoint(1000, 1000) << QPoint(65535, 65535);
                QTest::newRow(o + " quarter") << rl << ud << QPoint(250, 750) << QPoint(16384, 49151);
                QTest::newRow(o + " beyond right edge") << rl << ud << QPoint(1250, 250) << QPoint(65535, 16384);
                QTest::newRow(o + " beyond top edge") << rl << ud << QPoint(250, -100) << QPoint(16384, 0);
            }
    }
    void standardPoints()
    {
        QFETCH(bool, rightward);
        QFETCH(bool, downward);
        QFETCH(QPoint, board);
        QFETCH(QPoint, expected);
        PipelineFixture f;
        g_cPool.CalInfo[f.seq] = plainCalibration(kBoardSpan, rightward, downward);
        // Screen fractions to board units of a board whose axes may run the other way.
        const int bx = rightward ? board.x() * kBoardSpan / 1000 : kBoardSpan - board.x() * kBoardSpan / 1000;
        const int by = downward ? board.y() * kBoardSpan / 1000 : kBoardSpan - board.y() * kBoardSpan / 1000;
        QCOMPARE(map(bx, by), expected);
    }

    // Skewed calibration sets taken through the slot geometry, mapped at points of every quadrant,
    // beyond the edges, and on the four upper bands of a CCD board (type 3). The expected values
    // were worked out apart from this code, from the geometry and map rules.
    void skewedSets_data()
    {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QPoint>("board");
        QTest::addColumn<QPoint>("expected");
        auto row = [](const char *name, const char *set, int type, QPoint b, QPoint e) {
            QTest::newRow(name) << QByteArray(set) << type << b << e;
        };
        // Set A: axes grow right and down, the frame turned and pinched a little.
        row("A centre", "A", 0, {2050, 1980}, {32767, 32767});
        row("A top left", "A", 0, {1000, 1000}, {13357, 14850});
        row("A top right", "A", 0, {3000, 1200}, {50913, 17878});
        row("A bottom left", "A", 0, {900, 3000}, {10853, 51871});
        row("A bottom right", "A", 0, {3100, 2900}, {52874, 49304});
        row("A beyond the top-left corner", "A", 0, {200, 150}, {442, 346});
        row("A beyond the right edge", "A", 0, {3950, 2500}, {65021, 41822});
        row("A beyond the bottom edge", "A", 0, {2500, 3900}, {41167, 65287});
        row("A near the top edge", "A", 0, {1500, 200}, {22946, 121});
        // Set B: axes grow left and up; the centre lines bend at the centre, so each half of a
        // centre line has a slope of its own.
        row("B centre", "B", 0, {1960, 2040}, {32767, 32767});
        row("B top left", "B", 0, {3100, 2900}, {11269, 17293});
        row("B top right", "B", 0, {900, 3000}, {52714, 14876});
        row("B bottom left", "B", 0, {3000, 1200}, {13367, 49108});
        row("B bottom right", "B", 0, {1000, 1000}, {51204, 52199});
        row("B beyond the top-left corner", "B", 0, {3900, 3900}, {1005, 939});
        row("B beyond the right edge", "B", 0, {100, 2500}, {64930, 25799});
        row("B left of the lower vertical line", "B", 0, {1990, 1000}, {31061, 51323});
        row("B below the right horizontal line", "B", 0, {1000, 2100}, {50967, 33153});
        row("B below the left horizontal line", "B", 0, {2800, 2100}, {17770, 33080});
        // Set A on a CCD board: the upper half in four bands, the lower half as any board.
        row("CCD band 1", "A", 3, {800, 800}, {9167, 11100});
        row("CCD band 2", "A", 3, {1600, 900}, {24421, 13028});
        row("CCD band 3", "A", 3, {2400, 700}, {40270, 9045});
        row("CCD band 4", "A", 3, {3300, 900}, {57033, 12084});
        row("CCD band 1 beyond the top", "A", 3, {1000, 100}, {12506, 108});
        row("CCD band 4 beyond the corner", "A", 3, {3900, 100}, {65007, 408});
        row("CCD lower half", "A", 3, {2500, 3000}, {41157, 51052});
    }
    void skewedSets()
    {
        QFETCH(QByteArray, set);
        QFETCH(int, boardType);
        QFETCH(QPoint, board);
        QFETCH(QPoint, expected);
        // P0 centre, P1..P8 clockwise from the top left, P9..P14 strip targets (none here),
        // P15 and P16 the CCD targets on the top edge at the left and right quarter.
        static const POINTXY a[CAL_POINT_NUM] = {{2050, 1980}, {420, 330},   {2010, 300},  {3640, 380},  {3700, 2020},
                                                 {3590, 3650}, {2090, 3700}, {460, 3610},  {380, 1940},  {0, 0},
                                                 {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
                                                 {1210, 310},  {2830, 340}};
        static const POINTXY b[CAL_POINT_NUM] = {{1960, 2040}, {3560, 3620}, {1800, 3690}, {420, 3580}, {330, 2180},
                                                 {450, 380},   {1850, 310},  {3600, 420},  {3680, 2200}, {0, 0},
                                                 {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
                                                 {0, 0},       {0, 0}};
        PipelineFixture f(boardType);
        QCOMPARE(g_cPool.SetCalInfo(f.seq, CAL_POINT_NUM, set == "A" ? a : b), 0);
        QCOMPARE(map(board.x(), board.y()), expected);
    }

    // The map against its rules written out plainly, over a dense grid that reaches beyond the
    // board's edges and over every position of lines through the centre, for calibrations of each
    // axis sense, skewed and plain, the four upper bands of a CCD board and every range fold.
    void matchesItsRules_data()
    {
        QTest::addColumn<int>("set"); // 0..3 plain, 4.. jittered
        QTest::addColumn<bool>("rightward");
        QTest::addColumn<bool>("downward");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("mapType");
        for (bool rl : {true, false})
            for (bool ud : {true, false}) {
                const QByteArray o = QByteArray(rl ? "R" : "L") + (ud ? "D" : "U");
                QTest::newRow(o + " plain") << 0 << rl << ud << 0 << 0;
                QTest::newRow(o + " skewed") << 4 << rl << ud << 0 << 0;
                QTest::newRow(o + " skewed CCD") << 5 << rl << ud << 3 << 0;
                QTest::newRow(o + " pinched CCD") << 6 << rl << ud << 3 << 0;
            }
        for (int m = 1; m <= 6; ++m)
            QTest::newRow(QByteArray("fold ") + QByteArray::number(m)) << 7 << true << true << 0 << m;
    }
    void matchesItsRules()
    {
        QFETCH(int, set);
        QFETCH(bool, rightward);
        QFETCH(bool, downward);
        QFETCH(int, boardType);
        QFETCH(int, mapType);
        PipelineFixture f(boardType);
        g_cPool.ConInfo[f.seq].nBoardPosition = mapType;
        if (set == 0) {
            g_cPool.CalInfo[f.seq] = plainCalibration(kBoardSpan, rightward, downward);
        } else {
            const auto p = jitteredSet(unsigned(set), rightward, downward, set == 6 ? 160 : 70);
            QCOMPARE(g_cPool.SetCalInfo(f.seq, CAL_POINT_NUM, p.data()), 0);
            QCOMPARE(g_cPool.CalInfo[f.seq].IsCalibrateOK.load(), 1);
        }
        const CALINFO cal = g_cPool.CalInfo[f.seq];
        int checked = 0;
        QStringList wrong;
        const auto check = [&](int x, int y, bool repeat) {
            int out[2] = {-1, -1};
            if (repeat)
                Pub_MapToCalibratedSeqRepeat(f.seq, x, y, out);
            else
                Pub_MapToCalibratedSeq(f.seq, x, y, out);
            const QPoint want = plain::map(cal, boardType, mapType, x, y);
            ++checked;
            if (QPoint(out[0], out[1]) != want && wrong.size() < 5)
                wrong << QStringLiteral("(%1, %2): (%3, %4), not (%5, %6)")
                             .arg(x).arg(y).arg(out[0]).arg(out[1]).arg(want.x()).arg(want.y());
        };
        for (int y = -400; y <= 4400; y += 13)
            for (int x = -400; x <= 4400; x += 7)
                check(x, y, false);
        // Every position of lines through and beside the centre and the CCD quarter lines.
        const POINTXY c = cal.StandardPoints[0];
        for (int v = -400; v <= 4400; ++v) {
            for (int off : {-1, 0, 1}) {
                check(v, c.y + off, v % 3 == 0);
                check(c.x + off, v, v % 3 == 1);
            }
            check(v, 1000, false);
            check(1000, v, false);
            check(3000, v, false);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY(checked > 200000);
    }

    void uncalibratedLeavesOutput()
    {
        PipelineFixture f;
        g_cPool.CalInfo[f.seq].IsCalibrateOK = 0;
        QCOMPARE(map(1000, 1000), QPoint(-1, -1));
        int out[2] = {-1, -1};
        Pub_MapToCalibrated(99, 1000, 1000, out); // no slot
        QCOMPARE(out[0], -1);
    }

    void mapTypeFolds_data()
    {
        QTest::addColumn<int>("mapType");
        QTest::addColumn<QPoint>("expected"); // of the unfolded (16384, 49151)
        QTest::newRow("0 whole") << 0 << QPoint(16384, 49151);
        QTest::newRow("1 left half") << 1 << QPoint(8192, 49151);
        QTest::newRow("2 right half") << 2 << QPoint(8192 + 32767, 49151);
        QTest::newRow("3 top left") << 3 << QPoint(8192, 24575);
        QTest::newRow("4 bottom left") << 4 << QPoint(8192, 24575 + 32767);
        QTest::newRow("5 top right") << 5 << QPoint(8192 + 32767, 24575);
        QTest::newRow("6 bottom right") << 6 << QPoint(8192 + 32767, 24575 + 32767);
        QTest::newRow("9 unknown") << 9 << QPoint(16384, 49151);
    }
    void mapTypeFolds()
    {
        QFETCH(int, mapType);
        QFETCH(QPoint, expected);
        PipelineFixture f;
        g_cPool.ConInfo[f.seq].nBoardPosition = mapType;
        QCOMPARE(map(1000, 3000), expected);
    }

    // The remembered points of a thread answer only while the slot's calibration, board type and
    // board position are those they were mapped with.
    void repeatedMapFollowsChanges()
    {
        PipelineFixture f;
        const auto both = [&](int x, int y) {
            int once[2] = {-1, -1}, again[2] = {-1, -1};
            Pub_MapToCalibratedSeq(f.seq, x, y, once);
            Pub_MapToCalibratedSeqRepeat(f.seq, x, y, again);
            Pub_MapToCalibratedSeqRepeat(f.seq, x, y, again);
            return std::make_pair(QPoint(once[0], once[1]), QPoint(again[0], again[1]));
        };
        auto r = both(1000, 3000);
        QCOMPARE(r.second, r.first);
        QCOMPARE(r.first, QPoint(16384, 49151));
        g_cPool.CalInfo[f.seq] = plainCalibration(2000);
        r = both(1000, 3000);
        QCOMPARE(r.second, r.first);
        QCOMPARE(r.first.x(), 32767); // the old span's quarter is the new centre
        g_cPool.ConInfo[f.seq].nBoardPosition = 1;
        r = both(1000, 3000);
        QCOMPARE(r.second, r.first);
        QCOMPARE(r.first.x(), 32767 / 2);
        g_cPool.CalInfo[f.seq].IsCalibrateOK = 0;
        int untouched[2] = {-1, -1};
        Pub_MapToCalibratedSeqRepeat(f.seq, 1000, 3000, untouched);
        QCOMPARE(untouched[0], -1);
    }

    // Right after the map is made anew nothing is remembered: points near the origin, whatever
    // place they are kept in, come out as the plain map gives them; so do two points mapped
    // together that are kept in the same place.
    void rememberedPointsStartEmpty()
    {
        PipelineFixture f;
        g_cPool.CalInfo[f.seq] = plainCalibration(2000);
        for (int k = 0; k < 9; ++k) {
            for (const QPoint p : {QPoint(0, k), QPoint(k, 0)}) {
                int once[2] = {-1, -1}, again[2] = {-1, -1};
                Pub_MapToCalibratedSeqRepeat(f.seq, p.x(), p.y(), again);
                Pub_MapToCalibratedSeq(f.seq, p.x(), p.y(), once);
                QCOMPARE(QPoint(again[0], again[1]), QPoint(once[0], once[1]));
            }
        }
        // (1000, 3000) and (1008, 3000) share a place.
        int a[2] = {-1, -1}, b[2] = {-1, -1}, wantA[2] = {-1, -1}, wantB[2] = {-1, -1};
        Pub_MapToCalibratedSeq(f.seq, 1000, 3000, wantA);
        Pub_MapToCalibratedSeq(f.seq, 1008, 3000, wantB);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(slate::input::mapTwoRemembered(f.seq, 1000, 3000, a, 1008, 3000, b));
            QCOMPARE(QPoint(a[0], a[1]), QPoint(wantA[0], wantA[1]));
            QCOMPARE(QPoint(b[0], b[1]), QPoint(wantB[0], wantB[1]));
        }
    }

    // The remembered map of a slot also follows its board type (the CCD bands) and each single
    // value it reads.
    void mapFollowsBoardTypeAndEveryValue()
    {
        PipelineFixture f(3);
        const auto set = jitteredSet(9, true, true, 70);
        QCOMPARE(g_cPool.SetCalInfo(f.seq, CAL_POINT_NUM, set.data()), 0);
        // A position by both maps, checked against the rules; the rules' result.
        QStringList wrong;
        const auto both = [&](int type, int x = 1500, int y = 900) {
            int once[2] = {-1, -1}, again[2] = {-1, -1};
            Pub_MapToCalibratedSeqRepeat(f.seq, x, y, again);
            Pub_MapToCalibratedSeq(f.seq, x, y, once);
            const QPoint want = plain::map(g_cPool.CalInfo[f.seq], type, 0, x, y);
            if (QPoint(once[0], once[1]) != want || QPoint(again[0], again[1]) != want)
                wrong << QStringLiteral("type %1 at (%2, %3): (%4, %5) and (%6, %7), not (%8, %9)")
                             .arg(type).arg(x).arg(y).arg(once[0]).arg(once[1]).arg(again[0]).arg(again[1])
                             .arg(want.x()).arg(want.y());
            return want;
        };
        const QPoint band = both(3);
        g_cPool.ConInfo[f.seq].boardType = 0;
        QVERIFY(both(0) != band);
        g_cPool.ConInfo[f.seq].boardType = 3;
        QCOMPARE(both(3), band);
        g_cPool.CalInfo[f.seq].R5 = -1; // the left quarter line turns past the point: another band
        QVERIFY(both(3) != band);
        // The right one turns the other way (only the sign of the last value the map reads changes):
        // a point above its centre end lies right of it, then left.
        const int x12 = g_cPool.CalInfo[f.seq].StandardPoints[12].x;
        g_cPool.CalInfo[f.seq].R6 = 0.5;
        const QPoint right = both(3, x12, 900);
        g_cPool.CalInfo[f.seq].R6 = -0.5;
        QVERIFY(both(3, x12, 900) != right);
        g_cPool.CalInfo[f.seq].StandardPoints[9].y -= 40;
        both(3);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    void pointLineDistanceDegenerate()
    {
        // A point on the line: never NaN; a base of length 0 measures to its one point.
        QCOMPARE(Pub_PointLineDistance(0, 0, 3000, 0, 1500, 0), 0.0);
        QVERIFY(!std::isnan(Pub_PointLineDistance(1, 1, 300001, 300001, 150001, 150001)));
        QCOMPARE(Pub_PointLineDistance(0, 0, 0, 0, 300, 400), 500.0 / 3);
        QCOMPARE(Pub_PointLineDistance(0, 0, 0, 3000, 300, 1000), 100.0);
    }

    void smoothing()
    {
        PipelineFixture f;
        g_nSlowSmoothLMD = 10; // reach 130 on board type 0
        int p[2] = {1000, 1000};
        Pub_SmoothPoints(0, 5, p);
        QCOMPARE(p[0], 1000); // the first sample comes back unchanged
        int q[2] = {1030, 1060};
        Pub_SmoothPoints(0, 5, q);
        QCOMPARE(q[0], (2 * 1030 + 1000) / 3);
        QCOMPARE(q[1], (2 * 1060 + 1000) / 3);
        // The reach is measured from the last stored point, not from the new one.
        int far[2] = {3000, 3000};
        Pub_SmoothPoints(0, 5, far);
        QCOMPARE(far[0], (2 * 3000 + 1000 + 1020) / 4);
        // Up to six stored points count, the new one twice.
        Pub_ResetSmooth(5);
        for (int i = 0; i < 7; ++i) {
            int s[2] = {3000, 3000};
            Pub_SmoothPoints(0, 5, s);
        }
        int last[2] = {3080, 3000};
        Pub_SmoothPoints(0, 5, last);
        QCOMPARE(last[0], (2 * 3080 + 6 * 3000) / 8);
        Pub_ResetSmooth(5);
        int again[2] = {10, 10};
        Pub_SmoothPoints(0, 5, again);
        QCOMPARE(again[0], 10);
        int bad[2] = {7, 7};
        Pub_SmoothPoints(0, -1, bad); // an id the ring cannot hold is left alone
        QCOMPARE(bad[0], 7);
    }

    void strips_data()
    {
        QTest::addColumn<int>("hotkeyFlag");
        QTest::addColumn<int>("calibrated");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("key");
        QTest::newRow("flag 0: nothing") << 0 << 1 << QPoint(100, 150) << 3 << 0;
        QTest::newRow("uncalibrated: nothing") << 1 << 0 << QPoint(100, 150) << 3 << 0;
        QTest::newRow("left key 0") << 1 << 1 << QPoint(100, 150) << 0 << 0;
        QTest::newRow("shared edge to upper key") << 1 << 1 << QPoint(100, 300) << 0 << 0;
        QTest::newRow("left key 1 with drift") << 1 << 1 << QPoint(110, 350) << 0 << 1;
        QTest::newRow("30 above, flag 1") << 1 << 1 << QPoint(100, 70) << 3 << 0;
        QTest::newRow("30 above, flag 2: key 48") << 2 << 1 << QPoint(100, 70) << 0 << 48;
        QTest::newRow("below last, flag 2: key 49") << 2 << 1 << QPoint(100, 740) << 0 << 49;
        QTest::newRow("right strip key 2") << 1 << 1 << QPoint(3900, 650) << 1 << 2;
        QTest::newRow("level key 0") << 1 << 1 << QPoint(1100, 3900) << 2 << 0;
        QTest::newRow("level shared edge to left key") << 1 << 1 << QPoint(1300, 3900) << 2 << 0;
        QTest::newRow("level key 3") << 1 << 1 << QPoint(1900, 3900) << 2 << 3;
        QTest::newRow("level beyond right, flag 2: 49") << 2 << 1 << QPoint(3000, 3950) << 2 << 49;
        QTest::newRow("writing area") << 2 << 1 << QPoint(2000, 2000) << 3 << 0;
        // Beside every key of a strip: only the extra keys can be hit, from the last key's edges.
        QTest::newRow("left of left strip, 20 below last, flag 2: 49") << 2 << 1 << QPoint(-30, 720) << 0 << 49;
        QTest::newRow("left of left strip, 19 below last, flag 2") << 2 << 1 << QPoint(-30, 719) << 3 << 0;
        QTest::newRow("right of right strip, below last, flag 2: 49") << 2 << 1 << QPoint(4050, 740) << 1 << 49;
        QTest::newRow("below level strip, 20 right of last, flag 2: 49") << 2 << 1 << QPoint(2320, 4050) << 2 << 49;
        QTest::newRow("below level strip, 19 right of last, flag 2") << 2 << 1 << QPoint(2319, 4050) << 3 << 0;
    }
    void strips()
    {
        QFETCH(int, hotkeyFlag);
        QFETCH(int, calibrated);
        QFETCH(QPoint, point);
        QFETCH(int, side);
        QFETCH(int, key);
        PipelineFixture f;
        g_nHotKeyFlag = hotkeyFlag;
        g_cPool.CalInfo[f.seq].IsCalibrateOK = calibrated;
        HOTKEYINFO &hk = g_cPool.HotInfo[f.seq];
        hk.expressKey = 1;
        hk.nHasLeftKey = 3; // 0..200 wide, 200 high from y 100, drifting 10 right per key
        hk.nLeftL = 0, hk.nLeftT = 100, hk.nLeftR = 200, hk.nLeftB = 300, hk.nLeftHeight = 200, hk.nLeftOff = 10;
        hk.nHasRightKey = 3;
        hk.nRightL = 3800, hk.nRightT = 100, hk.nRightR = 4000, hk.nRightB = 300, hk.nRightHeight = 200;
        hk.nHasLevelKey = 5; // 200 wide from x 1100, gap 50
        hk.nLevelL = 1100, hk.nLevelT = 3800, hk.nLevelR = 1300, hk.nLevelB = 4000, hk.nLevelWidth = 200;
        hk.nLevelInterval = 50;
        int keyNo = -1, s = -1, offL = -1, offT = -1, kx = -1, ky = -1;
        Pub_IsInHotkeyArea(kBoardCom, point.x(), point.y(), &keyNo, &s, &offL, &offT, &kx, &ky);
        QCOMPARE(s, side);
        if (side != 3)
            QCOMPARE(keyNo, key);
        if (side == 0 && key == 0) { // offsets from the key's edges, anchor at its left middle
            QCOMPARE(offL, point.x());
            QCOMPARE(offT, point.y() - 100);
            QCOMPARE(kx, 0);
            QCOMPARE(ky, Pub_RoundCalibrated(65535.0 * 200 / 2000 * 0.5));
        }
    }

    // Every position in and around three strips against the strip rules, for each axis sense,
    // both hotkey flags, straight strips whose keys drift across the strip and the curved
    // strips of board type 2.
    void stripsMatchTheirRules_data()
    {
        QTest::addColumn<bool>("rightward");
        QTest::addColumn<bool>("downward");
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("curved");
        QTest::addColumn<int>("depth"); // of the keys across the strip; shallow keys do not drift
        for (bool rl : {true, false})
            for (bool ud : {true, false}) {
                const QByteArray o = QByteArray(rl ? "R" : "L") + (ud ? "D" : "U");
                for (int flag : {1, 2})
                    for (bool curved : {false, true})
                        QTest::newRow(o + " flag " + QByteArray::number(flag) + (curved ? " curved" : " straight"))
                            << rl << ud << flag << curved << 200;
                // Keys shallower than the extra keys' 20 units.
                QTest::newRow(o + " flag 2 shallow") << rl << ud << 2 << false << 12;
            }
    }
    void stripsMatchTheirRules()
    {
        QFETCH(bool, rightward);
        QFETCH(bool, downward);
        QFETCH(int, flag);
        QFETCH(bool, curved);
        QFETCH(int, depth);
        const int boardType = curved ? 2 : 0;
        PipelineFixture f(boardType);
        g_nHotKeyFlag = flag;
        CALINFO &cal = g_cPool.CalInfo[f.seq];
        cal = plainCalibration(kBoardSpan, rightward, downward);
        // Screen positions to board units of a board whose axes may run the other way.
        const auto bx = [&](int v) { return rightward ? v : kBoardSpan - v; };
        const auto by = [&](int v) { return downward ? v : kBoardSpan - v; };
        cal.points[9].y = by(100), cal.points[10].y = by(3100), cal.points[15].y = by(1600) + 120; // curve 120
        cal.points[11].y = by(150), cal.points[12].y = by(3150), cal.points[16].y = by(1650) - 60; // curve -60
        HOTKEYINFO &hk = g_cPool.HotInfo[f.seq];
        hk.expressKey = curved ? 3 : 1;
        hk.nHasLeftKey = curved ? 25 : 6;
        hk.nLeftL = bx(0), hk.nLeftR = bx(depth), hk.nLeftT = by(100), hk.nLeftB = by(200);
        hk.nLeftHeight = 100, hk.nLeftInterval = curved ? 20 : 15;
        hk.nLeftOff = curved || depth < 20 ? 0 : 7;
        hk.nHasRightKey = curved ? 25 : 5;
        hk.nRightL = bx(4000 - depth), hk.nRightR = bx(4000), hk.nRightT = by(150), hk.nRightB = by(240);
        hk.nRightHeight = 90, hk.nRightInterval = 30;
        hk.nRightOff = curved || depth < 20 ? 0 : -9;
        hk.nHasLevelKey = 7;
        hk.nLevelL = bx(1000), hk.nLevelR = bx(1200), hk.nLevelT = by(4000 - depth), hk.nLevelB = by(4000);
        hk.nLevelWidth = 200, hk.nLevelInterval = 40;
        hk.nLevelOff = depth < 20 ? 0 : 5;
        const CALINFO ref = cal;
        int checked = 0, hits = 0;
        QStringList wrong;
        const auto check = [&](int x, int y) {
            plain::KeyHit got;
            got.side = got.key = -1;
            Pub_IsInHotkeyArea(kBoardCom, x, y, &got.key, &got.side, &got.offsetLeft, &got.offsetTop, &got.keyX,
                               &got.keyY);
            const plain::KeyHit want = plain::hotkey(hk, ref, boardType, 0, flag, x, y);
            ++checked;
            hits += want.side != 3;
            if (!(got == want) && wrong.size() < 5)
                wrong << QStringLiteral("(%1, %2): side %3 key %4 (%5, %6) at (%7, %8), not side %9 key %10 (%11, %12)"
                                        " at (%13, %14)")
                             .arg(x).arg(y).arg(got.side).arg(got.key).arg(got.offsetLeft).arg(got.offsetTop)
                             .arg(got.keyX).arg(got.keyY).arg(want.side).arg(want.key).arg(want.offsetLeft)
                             .arg(want.offsetTop).arg(want.keyX).arg(want.keyY);
        };
        for (int y = -100; y <= 4100; y += 11)
            for (int x = -100; x <= 4100; x += 7)
                check(bx(x), by(y));
        // Every position across the strips (and 100 units beyond them) every few units along.
        for (int along = -100; along <= 4100; along += 13)
            for (int across = -100; across <= 400; ++across) {
                check(bx(across), by(along));
                check(bx(4000 - across), by(along));
                check(bx(along), by(4000 - across));
            }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY(hits > checked / 20);
    }

    void curvedStrip_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("key");
        QTest::newRow("key 0 unshifted") << 50 << 0;
        QTest::newRow("key 6 shifted by c/2") << 705 << 6;
        QTest::newRow("key 12 shifted by c") << 1350 << 12;
        QTest::newRow("key 18 shifted by c/2") << 1905 << 18;
    }
    void curvedStrip()
    {
        QFETCH(int, y);
        QFETCH(int, key);
        PipelineFixture f(2);
        g_nHotKeyFlag = 1;
        CALINFO &cal = g_cPool.CalInfo[f.seq];
        cal.points[9].y = 0, cal.points[10].y = 0, cal.points[15].y = 120; // c = 120
        HOTKEYINFO &hk = g_cPool.HotInfo[f.seq];
        hk.expressKey = 3;
        hk.nHasLeftKey = 25;
        hk.nLeftL = 0, hk.nLeftT = 0, hk.nLeftR = 200, hk.nLeftB = 100, hk.nLeftHeight = 100;
        int keyNo = -1, s = -1, o1, o2, o3, o4;
        Pub_IsInHotkeyArea(kBoardCom, 100, y, &keyNo, &s, &o1, &o2, &o3, &o4);
        QCOMPARE(s, 0);
        QCOMPARE(keyNo, key);
    }
};

QTEST_GUILESS_MAIN(TstCalmap)
#include "tst_calmap.moc"

// Multi-IR frame designs: the store (names, replacement, selection) and the tube geometry of
// small frames worked out by hand, in both variants, plus the designs that must be refused.

#include "core/configdir.h"
#include "input/multiir/pcbdesign.h"
#include "tests/support/pcb_designs.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace slate::test;

namespace {

struct Rcv
{
    double x, y;
    int side, pos, L, R, AD, face, LRcv, RRcv, minSnd, maxSnd, s1, e1, s2, e2;
};

void compareReceivers(const PcbDesignInfo &d, const std::vector<Rcv> &want)
{
    QCOMPARE(d.rcvNum, int(want.size()));
    for (int i = 0; i < int(want.size()); ++i) {
        const PcbRcvInfo &r = d.rcvInfo[i];
        const Rcv &w = want[size_t(i)];
        const QByteArray where = "receiver " + QByteArray::number(i);
        QVERIFY2(qAbs(r.x - w.x) < 1e-9 && qAbs(r.y - w.y) < 1e-9,
                 (where + " at " + QByteArray::number(r.x) + "," + QByteArray::number(r.y)).constData());
        const int got[] = {r.side, r.pos,   r.L,      r.R,      r.AD,      r.faceRcv, r.LRcv,    r.RRcv,
                           r.minSnd, r.maxSnd, r.subStart1, r.subEnd1, r.subStart2, r.subEnd2};
        const int exp[] = {w.side, w.pos, w.L, w.R, w.AD, w.face, w.LRcv, w.RRcv, w.minSnd, w.maxSnd, w.s1, w.e1, w.s2, w.e2};
        for (size_t k = 0; k < sizeof got / sizeof got[0]; ++k)
            QVERIFY2(got[k] == exp[k], (where + " field " + QByteArray::number(int(k)) + ": " +
                                        QByteArray::number(got[k]) + " != " + QByteArray::number(exp[k]))
                                           .constData());
        QCOMPARE(r.sndNum, w.maxSnd - w.minSnd + 1);
        QCOMPARE(r.minLR, std::min(w.L, w.R));
    }
}

void compareEmitters(const PcbDesignInfo &d, const std::vector<std::pair<double, double>> &want)
{
    QCOMPARE(d.sndNum, int(want.size()));
    for (int i = 0; i < int(want.size()); ++i)
        QVERIFY2(qAbs(d.sndX[i] - want[size_t(i)].first) < 1e-9 && qAbs(d.sndY[i] - want[size_t(i)].second) < 1e-9,
                 ("emitter " + QByteArray::number(i) + " at " + QByteArray::number(d.sndX[i]) + "," +
                  QByteArray::number(d.sndY[i]))
                     .constData());
}

void compareSections(const PcbDesignInfo &d, const std::vector<std::array<int, 8>> &want)
{
    QCOMPARE(d.secNum, int(want.size()));
    for (int i = 0; i < int(want.size()); ++i) {
        const PcbSectInfo &s = d.secInfo[i];
        const std::array<int, 8> got{s.flag, s.side, s.firstSnd, s.lastSnd, s.upperRcv, s.lowerRcv, s.faceRcv, s.interFlag};
        QVERIFY2(got == want[size_t(i)], ("section " + QByteArray::number(i)).constData());
    }
}

// Emitters placed along a side: start + d x direction for each distance d.
std::vector<std::pair<double, double>> along(double sx, double sy, double dx, double dy, std::initializer_list<double> ds)
{
    std::vector<std::pair<double, double>> out;
    for (double v : ds)
        out.emplace_back(sx + v * dx, sy + v * dy);
    return out;
}

std::vector<std::pair<double, double>> join(std::initializer_list<std::vector<std::pair<double, double>>> parts)
{
    std::vector<std::pair<double, double>> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

class TstPcbDesign : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        addKinds();
        g_cPcbDesign.Clear();
    }

    void commonKindLayout_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("rcv");
        QTest::addColumn<int>("snd");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("length");
        QTest::addColumn<QList<double>>("rcvPos");
        QTest::addColumn<QList<double>>("sndPos");
        // Wide, F set: receivers between emitters 0 and 1, 4 and 5; emitters at i x 12 + 2.5.
        QTest::newRow("wide F1") << 12.0 << 2 << 8 << 1 << true << 96.0 << QList<double>{8.5, 56.5}
                                 << QList<double>{2.5, 14.5, 26.5, 38.5, 50.5, 62.5, 74.5, 86.5};
        // Narrow, F set, g = 5 - (8 - 5) = 2: receiver 0 at 7.5, 1 at 2 x 8 + 7.5 + 10 = 33.5;
        // emitter i at 8i + 2.5 plus 2 for i 1..3 and 4 for i 4..7.
        QTest::newRow("narrow F1") << 8.0 << 2 << 8 << 1 << true << 10 * 5.0 + 6 * 3.0 << QList<double>{7.5, 33.5}
                                   << QList<double>{2.5, 12.5, 20.5, 28.5, 38.5, 46.5, 54.5, 62.5};
        // F not set: receiver 0 at 2.5, 1 at 3 x 8 + 2.5 + 10 = 36.5; emitter i at
        // floor(i / 4) x 2 + 8i + 7.5.
        QTest::newRow("narrow F0") << 8.0 << 2 << 8 << 0 << true << 68.0 << QList<double>{2.5, 36.5}
                                   << QList<double>{7.5, 15.5, 23.5, 31.5, 41.5, 49.5, 57.5, 65.5};
        QTest::newRow("8 emitters, 3 receivers") << 12.0 << 3 << 8 << 0 << false << 0.0 << QList<double>{}
                                                 << QList<double>{};
        QTest::newRow("no pitch") << 0.0 << 2 << 8 << 0 << false << 0.0 << QList<double>{} << QList<double>{};
        QTest::newRow("no receivers") << 12.0 << 0 << 8 << 0 << false << 0.0 << QList<double>{} << QList<double>{};
    }
    void commonKindLayout()
    {
        QFETCH(double, interval);
        QFETCH(int, rcv);
        QFETCH(int, snd);
        QFETCH(int, mode);
        QFETCH(bool, valid);
        QFETCH(double, length);
        QFETCH(QList<double>, rcvPos);
        QFETCH(QList<double>, sndPos);
        CommPcbInfo k{};
        k.interval = interval;
        k.rcvnum = rcv;
        k.sndnum = snd;
        k.tubeWidth = 5;
        g_cCommPcbTable.m_nPcbMode = mode;
        g_cCommPcbTable.SetCurCommPcb(k);
        CommPcbInfo out{};
        QCOMPARE(g_cCommPcbTable.GetCurCommPcb(&out), valid ? 1 : 0);
        if (!valid)
            return;
        QCOMPARE(out.length, length);
        QCOMPARE(out.sub, snd / rcv);
        for (int i = 0; i < rcvPos.size(); ++i)
            QCOMPARE(out.rcvPos[i], rcvPos[i]);
        for (int i = 0; i < sndPos.size(); ++i)
            QCOMPARE(out.sndPos[i], sndPos[i]);
    }

    void storeNamesAndReplacement()
    {
        g_cCommPcbTable.AddCommPcb("WIDE", 20, 1, 4); // replaces
        g_cCommPcbTable.AddCommPcb("ABCDEFGHIJKLMNOPQRST", 12, 1, 4); // 20 characters: ignored
        g_cCommPcbTable.AddCommPcb("", 12, 1, 4);
        CommPcbInfo k{};
        QCOMPARE(g_cCommPcbTable.GetCommPcb("WIDE", &k), 1);
        QCOMPARE(k.interval, 20.0);
        QCOMPARE(k.tubeWidth, 5.0);
        QCOMPARE(g_cCommPcbTable.m_nNum, 5);
        QCOMPARE(g_cCommPcbTable.GetCommPcb("WID", &k), 0);

        auto a = designA();
        g_cPcbDesign.AddPcbDesign("D1", *a);
        a->maxx = 200;
        g_cPcbDesign.AddPcbDesign("D1", *a); // the second replaces the first
        g_cPcbDesign.AddPcbDesign("ABCDEFGHIJKLMNOPQRST", *a);
        QCOMPARE(g_cPcbDesign.m_nNum, 1);
        QCOMPARE(g_cPcbDesign.Find("D1")->maxx, 200.0);
        PcbDesignInfo *out = new PcbDesignInfo;
        QCOMPARE(g_cPcbDesign.GetParam("ABCDEFGHIJKLMNOPQRST", out), 0);
        QCOMPARE(g_cPcbDesign.GetParam("D", out), 0);
        QCOMPARE(g_cPcbDesign.GetParam("D1", out), 1);
        QCOMPARE(QByteArray(out->name), QByteArray("D1"));
        delete out;

        // Full tables take no new names.
        for (int i = 0; i < COMMPCB_MAX + 2; ++i)
            g_cCommPcbTable.AddCommPcb(QByteArray("K" + QByteArray::number(i)).constData(), 12, 1, 4);
        QCOMPARE(g_cCommPcbTable.m_nNum, COMMPCB_MAX);
        for (int i = 0; i < PCBDESIGN_MAX + 2; ++i)
            g_cPcbDesign.AddPcbDesign(QByteArray("N" + QByteArray::number(i)).constData(), *a);
        QCOMPARE(g_cPcbDesign.m_nNum, PCBDESIGN_MAX);
        QVERIFY(!g_cPcbDesign.Find(QByteArray("N" + QByteArray::number(PCBDESIGN_MAX - 1)).constData()));
    }

    void freshStoreAndStamp()
    {
        const PcbDesignInfo &cur = g_cPcbDesign.m_stCur;
        QCOMPARE(cur.pcbflag, -1);
        QCOMPARE(cur.pcblenlimit, 470.0);
        QCOMPARE(cur.pcblenmin, 190.0);
        QCOMPARE(QByteArray(cur.finishdt), QByteArray("0000-00-00"));
        QCOMPARE(cur.sndMap[1199], 1199);
        QCOMPARE(cur.rcvScanSide[3], 3);
        // Stamping needs a valid current design.
        g_cPcbDesign.SetPcbDesign("S", 1);
        QVERIFY(!g_cPcbDesign.Find("S"));
        auto a = designA();
        QCOMPARE(g_cPcbDesign.SetCurDesign(*a), 1);
        g_cPcbDesign.SetPcbDesign("S", 1);
        QVERIFY(g_cPcbDesign.Find("S"));
        QCOMPARE(QByteArray(g_cPcbDesign.Find("S")->finishdt), QDate::currentDate().toString("yyyy-MM-dd").toLatin1());
    }

    void selectionSetsDefaultJumps()
    {
        auto a = designA();
        a->algmethod = 1; // jumps 2 and 2, G = 4: both ranges equal min..max
        std::strcpy(a->commonpcb, "MISSING");
        g_cPcbDesign.AddPcbDesign("J", *a);
        PcbDesignInfo *out = new PcbDesignInfo;
        QCOMPARE(g_cPcbDesign.GetParam("J", out), 0); // kind not in the table
        QCOMPARE(g_cPcbDesign.Find("J")->leftjump, 0); // a failed selection stores nothing
        std::strcpy(a->commonpcb, "WIDE");
        g_cPcbDesign.AddPcbDesign("J", *a);
        QCOMPARE(g_cPcbDesign.GetParam("J", out), 1);
        QCOMPARE(out->leftjump, 2);
        QCOMPARE(out->rightjump, 2);
        QCOMPARE(g_cPcbDesign.Find("J")->leftjump, 2);
        QCOMPARE(g_cPcbDesign.Find("J")->rcvNum, 8); // the stored design keeps its geometry
        for (int i = 0; i < out->rcvNum; ++i) {
            QCOMPARE(out->rcvInfo[i].subStart1, out->rcvInfo[i].minSnd);
            QCOMPARE(out->rcvInfo[i].subEnd2, out->rcvInfo[i].maxSnd);
            QCOMPARE(out->rcvInfo[i].AD, (i % 4) % 4); // G = 4; four per side here
        }
        delete out;
    }

    void designA_noVerticalFirstVariant()
    {
        auto a = designA();
        // Scan order: side 1 block first and backwards, then side 3 forwards; receivers side 3
        // then side 1 backwards (blocks 1 and 3 are skipped without vertical sides).
        const int sndSide[4] = {2, 0, 1, 3}, sndDir[4] = {1, 0, 0, 0}, rcvSide[4] = {0, 2, 1, 3},
                  rcvDir[4] = {0, 1, 0, 0};
        std::memcpy(a->sndScanSide, sndSide, sizeof sndSide);
        std::memcpy(a->sndScandir, sndDir, sizeof sndDir);
        std::memcpy(a->rcvScanSide, rcvSide, sizeof rcvSide);
        std::memcpy(a->rcvScandir, rcvDir, sizeof rcvDir);
        auto d = selectDesign(*a);
        QVERIFY(d);
        QCOMPARE(d->tbrcvnum, 4);
        QCOMPARE(d->tbsndnum, 12);
        QCOMPARE(d->rlrcvnum, 0);
        QCOMPARE(d->rlsndnum, 0);
        QCOMPARE(d->tbPcbNum, 2);
        QCOMPARE(d->pcbNum, 4);
        QCOMPARE(d->tbSecNum, 3);
        QCOMPARE(d->rlSecNum, 0);
        QCOMPARE(d->maxPcbLen, 96.0);
        QCOMPARE(d->tbLeftLen, 60 - 48 - 6.0);
        QCOMPARE(d->leftjump, 1);
        // Side 3 walks from (10, 100) toward +x: emitter k of a PCB at its start + 12k + 7.5;
        // side 1 from (166, 0) toward -x.
        compareEmitters(*d, join({along(10, 100, 1, 0, {7.5, 19.5, 31.5, 43.5, 55.5, 67.5, 79.5, 91.5}),
                                  along(106, 100, 1, 0, {7.5, 19.5, 31.5, 43.5}),
                                  along(166, 0, -1, 0, {7.5, 19.5, 31.5, 43.5, 55.5, 67.5, 79.5, 91.5}),
                                  along(70, 0, -1, 0, {7.5, 19.5, 31.5, 43.5})}));
        // Receivers at k mod 4 = 0, at the PCB distance + 2.5; the last PCB's last receiver 5
        // beyond its last emitter. Facing: 7 - j on side 3, 3 - i on side 1. Windows (jumps 1
        // and 1): side 3 f + 1 .. f - 1, side 1 f - 1 .. f + 1, clipped. G = 2 = 1 + 1, so both
        // ranges are min..max.
        compareReceivers(*d, {
                                 {12.5, 100, 3, 1, -1, 0, 0, 7, 7, 6, 20, 23, 20, 23, 20, 23},
                                 {60.5, 100, 3, 0, 3, 4, 1, 6, 7, 5, 16, 23, 16, 23, 16, 23},
                                 {108.5, 100, 3, 0, 7, 8, 0, 5, 6, 4, 12, 19, 12, 19, 12, 19},
                                 {154.5, 100, 3, 2, 11, -1, 1, 4, 5, 4, 12, 15, 12, 15, 12, 15},
                                 {163.5, 0, 1, 2, 12, -1, 0, 3, 2, 3, 8, 11, 8, 11, 8, 11},
                                 {115.5, 0, 1, 0, 16, 15, 1, 2, 1, 3, 4, 11, 4, 11, 4, 11},
                                 {67.5, 0, 1, 0, 20, 19, 0, 1, 0, 2, 0, 7, 0, 7, 0, 7},
                                 {21.5, 0, 1, 1, -1, 23, 1, 0, 0, 1, 0, 3, 0, 3, 0, 3},
                             });
        // Sections: outer neighbours at the side ends (no vertical sides); side 1 windows
        // f + rightjump - 1 and f - leftjump.
        compareSections(*d, {{0, 3, -1, 3, 7, 6, 7, 1},
                             {0, 3, 4, 7, 6, 5, 6, 0},
                             {0, 3, 8, -1, 5, 4, 5, 2},
                             {0, 1, -1, 15, 3, 2, 3, 1},
                             {0, 1, 16, 19, 2, 1, 2, 0},
                             {0, 1, 20, -1, 1, 0, 1, 2}});
        // The first largest angle is kept: 50 mm off over 100 mm across, first at receiver 0.
        QCOMPARE(d->maxAngleRcv, 0);
        QCOMPARE(d->maxAngleSnd, 20);
        QVERIFY(qAbs(d->maxAngle - std::asin(50 / std::hypot(50.0, 100.0)) / 3.1415926 * 180) < 1e-9);
        // Remap.
        const int pcbMap[] = {2, 3, 1, 0};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(d->pcbMap[i], pcbMap[i]);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(d->sndMap[i], 12 + i);
            QCOMPARE(d->sndMap[12 + i], 11 - i);
        }
        const int secMap[] = {3, 4, 5, 2, 1, 0};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(d->secMap[i], secMap[i]);
        const int rcvMap[] = {0, 1, 2, 3, 7, 6, 5, 4};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(d->rcvMap[i], rcvMap[i]);
        // PCB records.
        const PcbInfo &p1 = d->pcbInfo[1];
        QCOMPARE(p1.type, 1);
        QCOMPARE(p1.sndnum, 4);
        QCOMPARE(p1.rcvnum, 2);
        QCOMPARE(p1.length, 60.0);
        QCOMPARE(p1.startX, 106.0);
        QCOMPARE(p1.endX, 166.0);
        QCOMPARE(p1.firstSnd, 8);
        QCOMPARE(p1.lastSnd, 11);
        QCOMPARE(p1.firstRcv, 2);
        QCOMPARE(p1.lastRcv, 3);
        QCOMPARE(d->pcbInfo[2].side, 1);
        QCOMPARE(d->pcbInfo[2].startX, 166.0);
        QCOMPARE(d->pcbInfo[2].endX, 70.0);
        QCOMPARE(d->pcbInfo[2].dir, 0);
    }

    void designB_fourSidedNarrowF1()
    {
        auto d = selectDesign(*designB());
        QVERIFY(d);
        QCOMPARE(d->tbrcvnum, 3);
        QCOMPARE(d->tbsndnum, 10);
        QCOMPARE(d->rlrcvnum, 2);
        QCOMPARE(d->rlsndnum, 6);
        QCOMPARE(d->tbPcbNum, 2);
        QCOMPARE(d->rlPcbNum, 1);
        QCOMPARE(d->tbSecNum, 2);
        QCOMPARE(d->rlSecNum, 1);
        QCOMPARE(d->pcbNum, 6);
        QCOMPARE(d->maxPcbLen, 55.0);
        QCOMPARE(d->tbLeftLen, 0.0);
        // Emitters at the walk distance + 2.5, 10 apart; a receiver at k mod 4 = 1, 2.5 before
        // emitter k, and the last PCB's last one 5 beyond its fifth emitter.
        compareEmitters(*d, join({along(5, 65, 1, 0, {2.5, 12.5, 22.5, 32.5}),
                                  along(45, 65, 1, 0, {2.5, 12.5, 22.5, 32.5, 42.5, 52.5}),
                                  along(105, 60, 0, -1, {2.5, 12.5, 22.5, 32.5, 42.5, 52.5}),
                                  along(100, 0, -1, 0, {2.5, 12.5, 22.5, 32.5}),
                                  along(60, 0, -1, 0, {2.5, 12.5, 22.5, 32.5, 42.5, 52.5}),
                                  along(0, 5, 0, 1, {2.5, 12.5, 22.5, 32.5, 42.5, 52.5})}));
        // F set: minSnd is L of LRcv at a side's smaller end, maxSnd R of RRcv at its larger end.
        compareReceivers(*d, {
                                 {12.5, 65, 3, 1, 0, 1, 0, 7, 7, 6, 21, 25, 21, 25, 21, 25},
                                 {52.5, 65, 3, 0, 4, 5, 1, 6, 7, 5, 16, 25, 16, 25, 16, 25},
                                 {92.5, 65, 3, 2, 8, 9, 0, 5, 6, 5, 16, 20, 16, 20, 16, 20},
                                 {105, 52.5, 2, 2, 11, 10, 0, 9, 8, 9, 26, 31, 26, 31, 26, 31},
                                 {105, 12.5, 2, 1, 15, 14, 1, 8, 8, 9, 26, 31, 26, 31, 26, 31},
                                 {92.5, 0, 1, 2, 17, 16, 0, 2, 1, 2, 5, 9, 5, 9, 5, 9},
                                 {52.5, 0, 1, 0, 21, 20, 1, 1, 0, 2, 0, 9, 0, 9, 0, 9},
                                 {12.5, 0, 1, 1, 25, 24, 0, 0, 0, 1, 0, 4, 0, 4, 0, 4},
                                 {0, 12.5, 0, 1, 26, 27, 0, 4, 4, 3, 10, 15, 10, 15, 10, 15},
                                 {0, 52.5, 0, 2, 30, 31, 1, 3, 4, 3, 10, 15, 10, 15, 10, 15},
                             });
        compareSections(*d, {{0, 3, 0, 4, 7, 6, 7, 1},
                             {0, 3, 5, 9, 6, 5, 6, 2},
                             {0, 2, 10, 15, 9, 8, 9, 1},
                             {0, 1, 16, 20, 2, 1, 2, 1},
                             {0, 1, 21, 25, 1, 0, 1, 2},
                             {0, 0, 26, 31, 4, 3, 4, 1}});
        // The default scan order maps every block onto itself.
        for (int i = 0; i < 32; ++i)
            QCOMPARE(d->sndMap[i], i);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(d->rcvMap[i], i);
        QCOMPARE(d->pcbInfo[2].type, 2);
        QCOMPARE(d->pcbInfo[2].startY, 60.0);
        QCOMPARE(d->pcbInfo[2].endY, 5.0);
        QCOMPARE(d->pcbInfo[2].sub, 4);
    }

    void designC_secondVariantWideF1()
    {
        auto d = selectDesign(*designC());
        QVERIFY(d);
        QCOMPARE(d->tbrcvnum, 4);
        QCOMPARE(d->tbsndnum, 14);
        QCOMPARE(d->pcbNum, 4);
        QCOMPARE(d->tbLeftLen, 70 - 72 + 5.0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(d->pcbInfo[i].dir, 1);
        // Side 3 walks from (176, 100) toward -x, side 1 from (10, 0) toward +x; wide pitch:
        // receivers halfway between emitters 0 and 1 and 4 and 5 of a PCB.
        compareEmitters(*d, join({along(176, 100, -1, 0, {2.5, 14.5, 26.5, 38.5, 50.5, 62.5, 74.5, 86.5}),
                                  along(80, 100, -1, 0, {2.5, 14.5, 26.5, 38.5, 50.5, 62.5}),
                                  along(10, 0, 1, 0, {2.5, 14.5, 26.5, 38.5, 50.5, 62.5, 74.5, 86.5}),
                                  along(106, 0, 1, 0, {2.5, 14.5, 26.5, 38.5, 50.5, 62.5})}));
        // Windows of the second variant without vertical sides: side 3 f - 1 .. f + 2, side 1
        // f + 2 .. f - 1; first range between f - 1 and f, second between f and f + 2.
        compareReceivers(*d, {
                                 {167.5, 100, 3, 2, 1, 0, 0, 7, 6, 7, 23, 27, 23, 27, -1, -1},
                                 {119.5, 100, 3, 0, 5, 4, 1, 6, 5, 7, 19, 27, 19, 22, 23, 27},
                                 {71.5, 100, 3, 0, 9, 8, 0, 5, 4, 7, 14, 27, 14, 18, 19, 27},
                                 {23.5, 100, 3, 1, 13, 12, 1, 4, 4, 6, 14, 22, -1, -1, 14, 22},
                                 {18.5, 0, 1, 1, 14, 15, 0, 3, 3, 2, 9, 13, 9, 13, -1, -1},
                                 {66.5, 0, 1, 0, 18, 19, 1, 2, 3, 1, 5, 13, 5, 8, 9, 13},
                                 {114.5, 0, 1, 0, 22, 23, 0, 1, 3, 0, 0, 13, 0, 4, 5, 13},
                                 {162.5, 0, 1, 2, 26, 27, 1, 0, 2, 0, 0, 8, -1, -1, 0, 8},
                             });
        compareSections(*d, {{0, 3, 0, 4, 7, 6, 7, 1},
                             {0, 3, 5, 8, 7, 5, 6, 0},
                             {0, 3, 9, 13, 6, 4, 5, 2},
                             {0, 1, 14, 18, 3, 2, 3, 1},
                             {0, 1, 19, 22, 3, 1, 2, 0},
                             {0, 1, 23, 27, 2, 0, 1, 2}});
        for (int i = 0; i < PCB_SND_MAX; ++i)
            QCOMPARE(d->sndMap[i], i);
    }

    void specialShortPcbAndShorterSide()
    {
        // "LONG" (length 480): U = 580 leaves 100 < 190 and 470 < 580, so the full PCB becomes the
        // special one (24 emitters, 24 / (5 + 1) = 4 receivers, 240 mm) and the last PCB grows
        // to 340: M = trunc(334 / 12) = 27, O = 6 + 1 = 7.
        auto d0 = freshDesign("SP", "LONG");
        d0->maxx = 600;
        d0->maxy = 300;
        d0->offsetx = 10;
        d0->pcbflag = 1;
        d0->pcblenmin = 190;
        d0->specialsndrate = 5;
        auto d = selectDesign(*d0);
        QVERIFY(d);
        QCOMPARE(d->tbPcbNum, 2);
        QCOMPARE(d->pcbInfo[0].sndnum, 24);
        QCOMPARE(d->pcbInfo[0].rcvnum, 4);
        QCOMPARE(d->pcbInfo[0].sub, 6);
        QCOMPARE(d->pcbInfo[0].length, 240.0);
        QCOMPARE(d->pcbInfo[1].length, 340.0);
        QCOMPARE(d->pcbInfo[1].sndnum, 27);
        QCOMPARE(d->pcbInfo[1].rcvnum, 7);
        QCOMPARE(d->tbrcvnum, 11);
        QCOMPARE(d->tbsndnum, 51);
        // With pcblenlimit at least the remainder plus a PCB, one full PCB fewer instead.
        d0->pcblenlimit = 580;
        d = selectDesign(*d0);
        QVERIFY(d);
        QCOMPARE(d->tbPcbNum, 1);
        QCOMPARE(d->pcbInfo[0].length, 580.0);
        QCOMPARE(d->pcbInfo[0].type, 1);
    }

    // A narrow kind of pitch 9.5 (1 receiver, 4 emitters: length 5 x 5 + 3 x 4.5 = 38.5, t = 0.5)
    // with pcbmode 0: U = 98.5 leaves 21.5 < 50 and 470 >= 60, so one PCB fewer: one full PCB
    // and a last one of 60 with M = trunc((60 - 4.75 - 1) / 9.5) = 5 emitters and
    // O = 5 / 4 + 1 = 2 receivers. The last receiver lies 2e = 5 beyond the last emitter, which
    // step b first moves on by t: emitter 8 at 10 + 38.5 + 4 x 9.5 + 0.5 + 7.5 = 94.5, the
    // receiver at 99.5.
    void lastReceiverBeyondLastEmitterWithTubeOverlap()
    {
        g_cCommPcbTable.AddCommPcb("N95", 9.5, 1, 4);
        auto d0 = freshDesign("T", "N95");
        d0->maxx = 118.5;
        d0->maxy = 100;
        d0->offsetx = 10;
        d0->pcbflag = 1;
        auto d = selectDesign(*d0);
        QVERIFY(d);
        QCOMPARE(d->tbsndnum, 9);
        QCOMPARE(d->tbrcvnum, 3);
        const double bottom[9] = {17.5, 27, 36.5, 46, 56, 65.5, 75, 84.5, 94.5};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(d->sndX[i], bottom[i]);
        QCOMPARE(d->rcvInfo[0].x, 12.5);
        QCOMPARE(d->rcvInfo[1].x, 51.0);
        QCOMPARE(d->rcvInfo[2].x, 99.5);
        QCOMPARE(d->rcvInfo[2].L, 8);
        QCOMPARE(d->rcvInfo[2].R, -1);
    }

    void frameModelWithMovedReceivers()
    {
        // "LONG" over U = 1060: a full PCB (10 receivers), the special one (4) and a last one of
        // 340 (7): 21 receivers a side. The model K204_19T has receiver 7 one pitch to the
        // left and receiver 22 one pitch to the right, their neighbours one lower.
        auto d0 = freshDesign("OTHER", "LONG");
        d0->maxx = 1080;
        d0->maxy = 300;
        d0->offsetx = 10;
        d0->pcbflag = 1;
        d0->pcblenmin = 190;
        d0->specialsndrate = 5;
        auto plain = selectDesign(*d0);
        QVERIFY(plain);
        QCOMPARE(plain->rcvNum, 42);
        std::strcpy(d0->name, "K204_19T");
        auto moved = selectDesign(*d0);
        QVERIFY(moved);
        for (int n = 0; n < plain->rcvNum; ++n) {
            const PcbRcvInfo &a = plain->rcvInfo[n], &b = moved->rcvInfo[n];
            const double dx = n == 7 ? -12 : n == 22 ? 12 : 0;
            const int dn = n == 7 || n == 22 ? -1 : 0;
            QCOMPARE(b.x, a.x + dx);
            QCOMPARE(b.L, a.L + dn);
            QCOMPARE(b.R, a.R + dn);
        }
    }

    void extensionAndFailedLength()
    {
        auto a = designA();
        a->extendsize = 5;
        a->failedlen = 1;
        auto d = selectDesign(*a);
        QVERIFY(d);
        // The design keeps its own size; coordinates are those of the frame grown by 5 a side.
        QCOMPARE(d->maxx, 176.0);
        QCOMPARE(d->maxy, 100.0);
        QCOMPARE(d->offsetx, 10.0);
        QCOMPARE(d->offsety, 0.0);
        QCOMPARE(d->rcvInfo[0].x, 15 + 2.5 + 1);
        QCOMPARE(d->rcvInfo[0].y, 110.0);
        QCOMPARE(d->rcvInfo[0].L, -1);
        QCOMPARE(d->sndX[0], 15 + 7.5 + 1);
    }

    void combinedPcbs()
    {
        auto a = designA();
        a->pcbcombine = 1;
        auto d = selectDesign(*a);
        QVERIFY(d);
        QCOMPARE(d->pcbNum, 3);
        QCOMPARE(d->pcbInfo[0].sndnum, 16);
        QCOMPARE(d->pcbInfo[0].rcvnum, 4);
        QCOMPARE(d->pcbInfo[0].length, 192.0);
        QCOMPARE(d->pcbInfo[0].endX, 202.0);
        QCOMPARE(d->pcbInfo[0].lastSnd, 11);
        QCOMPARE(d->pcbInfo[1].side, 1); // the later records moved up
        QCOMPARE(d->pcbInfo[1].firstSnd, 12);
    }

    void invalidDesigns_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("kind 8 emitters 3 receivers") << "kind BAD";
        QTest::newRow("kind not in the table") << "kind NONE";
        QTest::newRow("maxx 0") << "maxx 0";
        QTest::newRow("negative offset") << "offsetx -1";
        QTest::newRow("fresh pcbflag") << "pcbflag -1";
        QTest::newRow("pcbflag 2") << "pcbflag 2";
        QTest::newRow("scandir 2") << "scandir 2";
        QTest::newRow("second variant with offset 0") << "scandir 1";
        QTest::newRow("pcbmode beyond the emitters per receiver") << "pcbmode 4";
        QTest::newRow("negative pcbmode") << "pcbmode -1";
        QTest::newRow("special PCB without receivers") << "special 100";
        QTest::newRow("special PCB dividing by zero") << "special -1";
        QTest::newRow("last PCB with one receiver (F set)") << "pcbmode 1";
        QTest::newRow("algmethod with F set and rate 0") << "algmethod";
        QTest::newRow("side shorter than a PCB") << "maxx 30";
        QTest::newRow("150 receivers or more") << "dense";
        QTest::newRow("too many PCBs") << "maxx 7000";
        QTest::newRow("failedlen not a number") << "nan";
    }
    void invalidDesigns()
    {
        QFETCH(QString, change);
        auto a = designA();
        const QStringList w = change.split(' ');
        if (w[0] == "kind")
            std::strcpy(a->commonpcb, w[1].toLatin1().constData());
        else if (w[0] == "maxx")
            a->maxx = w[1].toDouble();
        else if (w[0] == "offsetx")
            a->offsetx = w[1].toDouble();
        else if (w[0] == "pcbflag")
            a->pcbflag = w[1].toInt();
        else if (w[0] == "scandir")
            a->scandir = w[1].toInt();
        else if (w[0] == "pcbmode")
            a->pcbmode = w[1].toInt();
        else if (w[0] == "special") {
            a->pcblenmin = 100; // remainder 60 below it, and 100 < 60 + 96: the special PCB
            a->pcblenlimit = 100;
            a->specialsndrate = w[1].toInt();
        } else if (w[0] == "algmethod") {
            *a = *designC();
            a->maxx = 200; // last PCB of 80: M = 7, O = max(2, 7 / 0 + 1)
            a->algmethod = 1;
        } else if (w[0] == "dense") {
            std::strcpy(a->commonpcb, "DENSE");
            a->maxx = 1000;
        } else if (w[0] == "nan") {
            a->failedlen = std::nan("");
        }
        g_cPcbDesign.AddPcbDesign("X", *a);
        PcbDesignInfo *out = new PcbDesignInfo;
        QCOMPARE(g_cPcbDesign.GetParam("X", out), 0);
        QCOMPARE(g_cPcbDesign.m_nCurValid, 0);
        delete out;
    }

    void designFileReaders()
    {
        slate::test::TestInstall install;
        install.setUpConfigDir();
        g_cCommPcbTable.Clear();
        auto write = [](const char *name, const QByteArray &text) {
            slate::test::TestInstall::writeFile(QString::fromLocal8Bit(g_szConfigPath) + QLatin1Char('/') +
                                                    QLatin1String(name),
                                                text);
        };
        write("commpcb.dat", "[1]\nname=PCB-A\ninterval=5.5 / mm\nrcvnum=16\nsndnum=16\n"
                             "[2]\nname=\n[3]\nname=PCB-C\ninterval=7\nrcvnum=8\nsndnum=4\n");
        ReadCommPcbDat();
        QCOMPARE(g_cCommPcbTable.m_nNum, 2);
        CommPcbInfo k{};
        QCOMPARE(g_cCommPcbTable.GetCommPcb("PCB-A", &k), 1);
        QCOMPARE(k.interval, 5.5);
        QCOMPARE(g_cCommPcbTable.GetCommPcb("PCB-C", &k), 1);
        QCOMPARE(k.sndnum, 4);

        write("pcbdesign.dat", "[1]\nname=D65\nmaxx=1430.5\ncommonpcb=PCB-A\nsndseq0=1\nsndseq1=6\nsndseq2=9\n"
                               "sndseq3=\nrcvseq0=3\nrcvseq2=-4\npcbmode=2\nalgmethod=\npcblenlimit=0\n"
                               "remarks=" +
                                   QByteArray(300, 'r') +
                                   "\n"
                                   "[2]\nname=D75\npcblenlimit=500\npcblenmin=0\n"
                                   "[3]\nname=D75\nmaxx=75\n"
                                   "[4]\nname=ABCDEFGHIJKLMNOPQRSTU\n");
        ReadPcbDesignDat();
        QCOMPARE(g_cPcbDesign.m_nNum, 2); // D75 twice: the second replaces the first; 21 characters: not stored
        const PcbDesignInfo *d = g_cPcbDesign.Find("D65");
        QVERIFY(d);
        QCOMPARE(d->maxx, 1430.5);
        QCOMPARE(QByteArray(d->commonpcb), QByteArray("PCB-A"));
        QCOMPARE(d->sndScanSide[2], 1); // 9: side 1, direction 2
        QCOMPARE(d->sndScandir[2], 2);
        QCOMPARE(d->sndScanSide[1], 2);
        QCOMPARE(d->sndScandir[1], 1);
        QCOMPARE(d->sndScanSide[3], 3); // empty: side i
        QCOMPARE(d->rcvScanSide[1], 1); // missing: side i
        QCOMPARE(d->rcvScanSide[2], 2); // negative: side i
        QCOMPARE(d->pcbmode, 2);
        QCOMPARE(d->algmethod, -99); // empty is stored
        QCOMPARE(d->minsignal, 0);   // missing
        QCOMPARE(d->pcblenlimit, 470.0);
        QCOMPARE(d->pcblenmin, 190.0);
        QCOMPARE(int(strlen(d->remarks)), int(sizeof d->remarks) - 1);
        const PcbDesignInfo *d2 = g_cPcbDesign.Find("D75");
        QCOMPARE(d2->maxx, 75.0);
        QCOMPARE(d2->pcblenlimit, 470.0);
        QCOMPARE(d2->sndScanSide[0], 0);
    }
};

QTEST_GUILESS_MAIN(TstPcbDesign)
#include "tst_pcbdesign.moc"

// The multi-IR frame simulator: its layout of a frame design worked out by hand, its agreement
// with the engine's own tables of the same design, and scenarios through the real engine on a
// mid-sized 10 mm pitch frame (1600 x 900 mm, 488 emitters, work mode 2) with 10 mm fingers.

#include "input/multiir/baseinfo.h"
#include "tests/sim/multiir_frames.h"

#include <QtTest>
#include <set>

using namespace slate::sim;

class TstMultiIRSim : public QObject
{
    Q_OBJECT
    MultiIRGeometry m_geo = MultiIRGeometry::design("SIM-1600x900");

    MultiIRScenario scenario(const std::string &name)
    {
        for (const MultiIRScenario &s : standardMultiIRScenarios())
            if (s.name == name)
                return s;
        qFatal("no scenario %s", name.c_str());
    }

private slots:
    // Design SIM-800x450: kind 10 mm pitch, 10 receivers and 40 emitters (narrow pitch: length
    // (10 + 40) x 5 + 30 x 5 = 400, t = 0), receivers before every fourth emitter (pcbmode 0),
    // offsets 10, algmethod 1. Bottom and top: usable 780 = one PCB and a last one of 380 with
    // trunc((380 - 5) / 10) = 37 emitters and 37 / 4 + 1 = 10 receivers. Sides: usable 430, the
    // remainder 30 is short and 470 >= 430, so only a last PCB: 42 emitters, 11 receivers.
    void designLayoutWorkedByHand()
    {
        const MultiIRGeometry g = MultiIRGeometry::design("SIM-800x450");
        QCOMPARE(g.tbsnd, 77);
        QCOMPARE(g.tbrcv, 20);
        QCOMPARE(g.rlsnd, 42);
        QCOMPARE(g.rlrcv, 11);
        QCOMPARE(g.sndTotal(), 238);
        QCOMPARE(g.rcvTotal(), 62);
        struct At
        {
            int n;
            double x, y;
        };
        // Bottom walk from x = 10: receiver 2.5 and emitter 7.5 past each step of 10; the last
        // receiver lies 5 beyond the last emitter. Right walk from y = 440 downward, top walk
        // from x = 790 leftward, left walk from y = 10 upward.
        for (At a : {At{0, 17.5, 450}, At{4, 57.5, 450}, At{40, 417.5, 450}, At{76, 777.5, 450}, At{77, 800, 432.5},
                     At{118, 800, 22.5}, At{119, 782.5, 0}, At{195, 22.5, 0}, At{196, 0, 17.5}}) {
            QCOMPARE(g.sndX[size_t(a.n)], a.x);
            QCOMPARE(g.sndY[size_t(a.n)], a.y);
        }
        for (At a : {At{0, 12.5, 450}, At{1, 52.5, 450}, At{10, 412.5, 450}, At{19, 782.5, 450}, At{20, 800, 437.5},
                     At{30, 800, 17.5}, At{50, 17.5, 0}}) {
            QCOMPARE(g.receivers[size_t(a.n)].x, a.x);
            QCOMPARE(g.receivers[size_t(a.n)].y, a.y);
        }
        // Windows reach two receivers beyond the facing one (algmethod 1: jumps 2 and 2).
        // Receiver 0 faces the last receiver of the top (50, nothing beyond it) and sees from
        // that receiver's emitter 195 to the emitter left of receiver 48 (index 17 of the top:
        // k = 28 of its last PCB, emitter 159 + 28 = 187). Receiver 5 faces 45 and sees between
        // receivers 47 (k = 24: emitter 182 on its right) and 43 (k = 8: emitter 167 on its
        // left): emitters 167 .. 182.
        const MultiIRReceiver &r0 = g.receivers[0], &r5 = g.receivers[5];
        QCOMPARE(r0.face, 50);
        QCOMPARE(std::pair(r0.sndStart, r0.sndEnd), std::pair(187, 195));
        QCOMPARE(r5.face, 45);
        QCOMPARE(std::pair(r5.sndStart, r5.sndEnd), std::pair(167, 182));
        // The right side's first receiver faces the left side's last; channels run along a side.
        QCOMPARE(g.receivers[20].face, 61);
        QCOMPARE(g.receivers[20].channel, 0);
        QCOMPARE(g.receivers[23].channel, 3);
        QCOMPARE(g.receivers[24].channel, 0);
    }

    // The engine's tables of the same design files hold the simulator's layout: every emitter
    // and receiver at the same place and every receiver seeing the same emitters.
    void engineAgreesWithTheLayout_data()
    {
        QTest::addColumn<QString>("design");
        for (const char *d : {"SIM-800x450", "SIM-1600x900", "SIM-2000x1200", "SIM-1000x600"})
            QTest::newRow(d) << QString(d);
    }
    void engineAgreesWithTheLayout()
    {
        QFETCH(QString, design);
        const MultiIRGeometry g = MultiIRGeometry::design(design.toStdString());
        QCOMPARE(g.applyTo(0), 1);
        const CBaseInfo &b = g_cBaseInfo[0];
        QCOMPARE(b.Param().workMode, 2);
        QCOMPARE(std::tuple(b.tbrcvnum, b.rlrcvnum, b.tbsndnum, b.rlsndnum), std::tuple(g.tbrcv, g.rlrcv, g.tbsnd, g.rlsnd));
        for (int s = 0; s < g.sndTotal(); ++s) {
            QCOMPARE(b.m_SndPos[s].x, g.logX(g.sndX[size_t(s)]));
            QCOMPARE(b.m_SndPos[s].y, g.logY(g.sndY[size_t(s)]));
        }
        for (int r = 0; r < g.rcvTotal(); ++r) {
            const RCVINFO &e = b.m_RcvInfo[r];
            const MultiIRReceiver &rc = g.receivers[size_t(r)];
            QCOMPARE(std::pair(e.sndStart, e.sndEnd), std::pair(rc.sndStart, rc.sndEnd));
            QCOMPARE(std::pair(e.x, e.y), std::pair(g.logX(rc.x), g.logY(rc.y)));
            QCOMPARE(e.side, rc.side);
        }
    }

    void layout()
    {
        QCOMPARE(m_geo.sndTotal(), 488);
        QCOMPARE(m_geo.rcvTotal(), 124);
        QCOMPARE(m_geo.applyTo(0), 1);
        QCOMPARE(g_cBaseInfo[0].Param().workMode, 2);
        QCOMPARE(g_cBaseInfo[0].GetBulkPackNum(), m_geo.packNum());
    }

    void tapFoundWithinThreeFrames()
    {
        const MultiIRResult r = runMultiIRScenario(m_geo, scenario("tap"));
        QCOMPARE(r.baselineOk, 1);
        QVERIFY(r.samples > 10);
        QVERIFY2(r.detectLatency <= 3, qPrintable(QString::number(r.detectLatency)));
        QVERIFY2(r.maxErrMm <= 2.0, qPrintable(QString::number(r.maxErrMm)));
        QCOMPARE(r.misses, 0);
        QCOMPARE(r.ghosts, 0);
        QCOMPARE(r.releaseLatency, 2.0);
        // The first report is the third frame of the touch, at the finger (612, 437 mm).
        const MultiIRReport &first = lastMultiIRReports().front();
        QCOMPARE(first.frame, 2);
        QCOMPARE(first.type, 1);
        QVERIFY(std::abs(m_geo.mmX(first.x) - 612) < 2 && std::abs(m_geo.mmY(first.y) - 437) < 2);
    }

    void diagonalFingersGiveNoGhost()
    {
        const MultiIRResult r = runMultiIRScenario(m_geo, scenario("2 fingers diagonal"));
        QCOMPARE(r.baselineOk, 1);
        QCOMPARE(r.ghosts, 0);
        QCOMPARE(r.misses, 0);
        QCOMPARE(r.maxReportedAtOnce, 2);
        QVERIFY2(r.p95ErrMm <= 3.0, qPrintable(QString::number(r.p95ErrMm)));
    }

    // Taps anywhere inside the frame's tube rows are found, each within 2 mm, and nothing else.
    void tapsOverTheFrame()
    {
        const MultiIRResult r = runMultiIRScenario(m_geo, scenario("taps over the frame"));
        QCOMPARE(r.baselineOk, 1);
        QCOMPARE(r.misses, 0);
        QCOMPARE(r.ghosts, 0);
        QCOMPARE(r.samples, 20 * 6);
        QVERIFY2(r.maxErrMm <= 2.0, qPrintable(QString::number(r.maxErrMm)));
    }

    // Scenarios the frame handles: every finger found from its third frame on, no ghost, and
    // each report within the given distance of its finger.
    void scenariosWithinReach_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("maxErrMm");
        QTest::newRow("5 fingers") << "5 fingers" << 2.0;
        QTest::newRow("diagonal 30 mm") << "2 fingers diagonal 30 mm" << 2.0;
        QTest::newRow("diagonal 60 mm") << "2 fingers diagonal 60 mm" << 2.0;
        QTest::newRow("drag 30 mm/frame") << "drag 30 mm/frame" << 2.0;
        QTest::newRow("top edge 25 mm") << "top edge 25 mm" << 3.0;
        QTest::newRow("corners 25 mm") << "corners 25 mm" << 4.0;
    }
    void scenariosWithinReach()
    {
        QFETCH(QString, name);
        QFETCH(double, maxErrMm);
        const MultiIRResult r = runMultiIRScenario(m_geo, scenario(name.toStdString()));
        QCOMPARE(r.baselineOk, 1);
        QCOMPARE(r.misses, 0);
        QCOMPARE(r.ghosts, 0);
        QVERIFY2(r.maxErrMm <= maxErrMm, qPrintable(QString::number(r.maxErrMm)));
    }

    void dragKeepsOneId()
    {
        const MultiIRResult r = runMultiIRScenario(m_geo, scenario("drag 10 mm/frame"));
        QCOMPARE(r.baselineOk, 1);
        QCOMPARE(r.idSwaps, 0);
        QCOMPARE(r.ghosts, 0);
        std::set<int> ids;
        for (const MultiIRReport &rep : lastMultiIRReports())
            ids.insert(rep.id);
        QCOMPARE(ids.size(), size_t(1));
        QVERIFY(r.samples > 100);
        QVERIFY2(r.misses <= 2, qPrintable(QString::number(r.misses)));
    }
};

QTEST_GUILESS_MAIN(TstMultiIRSim)
#include "tst_multiir_sim.moc"

// The multi-IR frame simulator through the real engine: a mid-sized 10 mm pitch frame
// (1600 x 900 mm, 500 emitters, work mode 2) with 10 mm fingers.

#include "input/multiir/baseinfo.h"
#include "tests/sim/multiir_frames.h"

#include <QtTest>
#include <set>

using namespace slate::sim;

class TstMultiIRSim : public QObject
{
    Q_OBJECT
    MultiIRGeometry m_geo = MultiIRGeometry::synthetic(1600, 900, 10.0, 4);

    MultiIRScenario scenario(const std::string &name)
    {
        for (const MultiIRScenario &s : standardMultiIRScenarios())
            if (s.name == name)
                return s;
        qFatal("no scenario %s", name.c_str());
    }

private slots:
    void layout()
    {
        QCOMPARE(m_geo.sndTotal(), 500);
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

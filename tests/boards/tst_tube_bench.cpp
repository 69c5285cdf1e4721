// The tube bench protocol against the simulated bench: finding the bench, the handshake, the
// gains, the scan, stop, motor and light-mode commands byte by byte, the scan thread filling the
// value map (gains applied, bad reports dropped, overlong counts cut) and both threads ending
// on their own when the bench falls silent.

#include "boards/families/tube_bench.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/vos_thread.h"
#include "tests/sim/tube_bench_sim.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <limits>
#include <memory>

using namespace slate::test;

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// The bytes of a command report after its header, as far as given.
bool startsWith(const QByteArray &written, const char *h)
{
    return written.startsWith(hex(h));
}

} // namespace

class TstTubeBench : public QObject
{
    Q_OBJECT
    // Virtual time moves only while every thread of the test is blocked, so the 500 ms of
    // silence are the bench's and never a slow machine's.
    std::unique_ptr<ReaderFixture> fx;
    std::unique_ptr<TestInstall> install;
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimTubeBench> bench;

    bool workersEnd() { return fx->pumpUntil([] { return IRTubeWorkersRunning() == 0; }, 5000); }
    // An entry point (they wait on the clock) run while virtual time moves.
    int run(const std::function<int()> &call) { return fx->runWhilePumping(call, 5000); }

    int start(int scanCircle, int steps, int sampleCircle, float *g)
    {
        return run([=] { return IRTubeDevTest_Start(scanCircle, steps, sampleCircle, &g[0], &g[1], &g[2], &g[3]); });
    }

    int scan(int steps, int mode = -1)
    {
        g_nIrTubeLightMode = mode;
        float g[4];
        const int r = start(1, steps, 16, g);
        if (r == 0 && !workersEnd())
            return -1;
        return r;
    }

    QByteArray log()
    {
        Pub_CloseLogFiles();
        return TestInstall::readFile(install->dataDir() + "/debug_com.txt");
    }

private slots:
    void init()
    {
        fx = std::make_unique<ReaderFixture>();
        install = std::make_unique<TestInstall>();
        QCOMPARE(install->setUpConfigDir(), 0);
        g_nDebugLevel = 7;
        HidDevList_Reset();
        HID_ResetDiscovery();
        bus = std::make_unique<FakeHidBus>();
        bench = std::make_unique<SimTubeBench>(*bus);
        g_nIrTubeTestStop = 1;
        g_nIrTubeLightMode = -1;
        g_mapIrTubeRotateNumAndValue.clear();
    }
    void cleanup()
    {
        g_nIrTubeTestStop = 1;
        QVERIFY(workersEnd());
        if (!IRTubeDevPath().empty())
            run(IRTubeDevTest_Stop);
        bench.reset();
        bus.reset();
        fx.reset();
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        install.reset();
    }

    void scanFillsTheMapInStepOrder()
    {
        QCOMPARE(scan(1320), 0);
        QCOMPARE(g_mapIrTubeRotateNumAndValue.values(), TubeCurve::singlePeak().values());
        QCOMPARE(g_nIrTubeCenterStep.load(), 650);
        QCOMPARE(g_nTubeTestSndElec.load(), 10000);
        QCOMPARE(g_nTubeStdSndElec.load(), 12000);
        // Handshake, gains block, then the scan command: 1320 steps (0x0528), ScanCircle 1,
        // direction 1, sampleCircle 16.
        const auto w = bus->writes();
        QVERIFY(w.size() >= 3);
        QVERIFY(startsWith(w[0].data, "02 01 00"));
        QVERIFY(startsWith(w[1].data, "02 F2 80 00"));
        QCOMPARE(w[2].data, hex("06 01 28 05 01 00 01 10 00") + QByteArray(55, 0));
        QVERIFY(log().contains("stopped, centerStep:650"));
        QCOMPARE(bus->openHandles(SimTubeBench::kPath), 0);
    }

    void directionAndMotor()
    {
        // A negative step count scans with direction 0 and its magnitude.
        QCOMPARE(scan(-1320), 0);
        QCOMPARE(g_mapIrTubeRotateNumAndValue.size(), 1320);
        QVERIFY(startsWith(bench->commands().back(), "06 01 28 05 01 00 00 10 00"));
        // The return movement: +1320 steps, direction 1; the thread follows to the target.
        QCOMPARE(run([] { return IRTubeTestMotor_Reset(1320); }), 0);
        QVERIFY(workersEnd());
        QCOMPARE(bench->commands().back(), hex("06 03 28 05 01") + QByteArray(59, 0));
        QCOMPARE(g_ulIrTubeResetCurRotateNum.load(), 1320);
        QVERIFY(log().contains("reset data end"));
        // Ten steps back: magnitude 10, direction 0.
        QCOMPARE(run([] { return IRTubeTestMotor_Reset(-10); }), 0);
        QVERIFY(workersEnd());
        QVERIFY(startsWith(bench->commands().back(), "06 03 0A 00 00"));
        // No movement: the command goes out and the thread ends at once.
        QCOMPARE(run([] { return IRTubeTestMotor_Reset(0); }), 0);
        QVERIFY(workersEnd());
        QVERIFY(startsWith(bench->commands().back(), "06 03 00 00 00"));
    }

    void gainsScaleTheValues_data()
    {
        QTest::addColumn<QByteArray>("block"); // the gains block; empty: never written
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<double>>("gains");
        const auto floats = [](std::initializer_list<float> v) {
            return QByteArray(reinterpret_cast<const char *>(std::data(v)), int(v.size() * sizeof(float)));
        };
        const QByteArray programmed = floats({1.5f, 0.7f, 2.0f, 3.0f});
        const QList<double> taken{1.5, double(0.7f), 2.0, 3.0};
        const QList<double> neutral{1.0, 1.0, 1.0, 1.0};
        QTest::newRow("sender gain 1.5") << programmed << 1 << 1500 << taken;
        QTest::newRow("receiver gain 0.7 truncated") << programmed << 0 << 699 << taken; // 1000 * 0.7f = 699.99998
        QTest::newRow("no light mode sent") << programmed << -1 << 1000 << taken;
        QTest::newRow("unset gains block") << QByteArray() << 1 << 1000 << neutral;
        // Only the first gain written, the rest of the block still FF: those read as NaN.
        const QByteArray half = floats({1.5f}) + QByteArray(12, char(0xFF));
        QTest::newRow("half written, sender") << half << 1 << 1500 << QList<double>{1.5, 1.0, 1.0, 1.0};
        QTest::newRow("half written, receiver") << half << 0 << 1000 << QList<double>{1.5, 1.0, 1.0, 1.0};
        // Zero, negative, beyond the range, infinite: none is a gain.
        const QByteArray wild = floats({0.0f, -2.0f, 1e9f, std::numeric_limits<float>::infinity()});
        QTest::newRow("out of range, sender") << wild << 1 << 1000 << neutral;
        QTest::newRow("out of range, receiver") << wild << 0 << 1000 << neutral;
        QTest::newRow("limits taken") << floats({0.01f, 100.0f, 1.0f, 1.0f}) << 0 << 100000
                                      << QList<double>{double(0.01f), 100.0, 1.0, 1.0};
        QTest::newRow("just beyond the limits")
            << floats({0.0099f, 100.01f, 1.0f, 1.0f}) << 0 << 1000 << neutral;
    }
    void gainsScaleTheValues()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, mode);
        QFETCH(int, stored);
        QFETCH(QList<double>, gains);
        if (!block.isEmpty())
            bench->setGainsBlock(block);
        TubeCurve flat;
        flat.steps = 40;
        flat.noise = 1000;
        bench->setCurve(flat);
        if (mode >= 0)
            QCOMPARE(run([=] { return IRTubeDevTestSwitchMode_Start(mode); }), 0);
        float g[4] = {};
        QCOMPARE(start(1, 40, 16, g), 0);
        QVERIFY(workersEnd());
        QCOMPARE(g_mapIrTubeRotateNumAndValue.values(), std::vector<int>(40, stored));
        QCOMPARE((QList<double>{g[0], g[1], g[2], g[3]}), gains);
        if (mode >= 0)
            QVERIFY(startsWith(bench->commands().front(), mode ? "06 06 01" : "06 06 00"));
        QVERIFY(run([] { return IRTubeDevTestSwitchMode_Start(-1); }) != 0);
    }

    void badReportsAddNothing()
    {
        // A report whose byte 2 is not above byte 3 (bogus 9999s) before the fourth good one.
        bench->setDroppedReport(3);
        QCOMPARE(scan(1320), 0);
        QCOMPARE(g_mapIrTubeRotateNumAndValue.values(), TubeCurve::singlePeak().values());
        // A report that claims 200 values: the 29 it holds are taken, the rest is logged.
        g_mapIrTubeRotateNumAndValue.clear();
        bench->setDroppedReport(-1);
        bench->setOverlongReport(0);
        QCOMPARE(scan(1320), 0);
        QCOMPARE(g_mapIrTubeRotateNumAndValue.values(), TubeCurve::singlePeak().values());
        QVERIFY(log().contains("data count(200) beyond the report, 29 taken"));
    }

    void silentBenchEndsTheThreads()
    {
        const int64_t before = slate::nowMs();
        bench->setStallAfter(10);
        QCOMPARE(scan(1320), 0);
        QCOMPARE(g_mapIrTubeRotateNumAndValue.size(), 290);
        QVERIFY(log().contains("long time no data"));
        QVERIFY(slate::nowMs() - before >= 500);
        // The motor thread too: 3 of 13 positions, then silence.
        bench->setStallAfter(3);
        QCOMPARE(run([] { return IRTubeTestMotor_Reset(1320); }), 0);
        QVERIFY(workersEnd());
        QCOMPARE(g_ulIrTubeResetCurRotateNum.load(), 300);
    }

    // A command while the scan thread holds the bench: two handles, each gets its own reports.
    void commandBesideTheScanThread()
    {
        bench->setStallAfter(5);
        float g[4];
        QCOMPARE(start(1, 1320, 16, g), 0);
        QVERIFY(waitReal([] { return g_mapIrTubeRotateNumAndValue.size() == 145; }));
        QCOMPARE(bus->openHandles(SimTubeBench::kPath), 1);
        QCOMPARE(run([] { return IRTubeDevTestSwitchMode_Start(1); }), 0);
        QVERIFY(workersEnd());
        QCOMPARE(g_mapIrTubeRotateNumAndValue.size(), 145);
        QVERIFY(!log().contains("invalid data"));
    }

    void stopEndsTheScanAndForgetsTheBench()
    {
        bench->setStallAfter(5);
        g_nIrTubeLightMode = -1;
        float g[4];
        QCOMPARE(start(1, 1320, 16, g), 0);
        QCOMPARE(run(IRTubeDevTest_Stop), 0);
        QVERIFY(workersEnd());
        QCOMPARE(g_mapIrTubeRotateNumAndValue.size(), 0);
        QVERIFY(startsWith(bench->commands().back(), "06 02"));
        QVERIFY(IRTubeDevPath().empty());
        // The next entry point searches again.
        QCOMPARE(run([] { return IRTubeDevTestSwitchMode_Start(1); }), 0);
        QCOMPARE(IRTubeDevPath(), std::string(SimTubeBench::kPath));
    }

    void findingTheBench()
    {
        // Another board listed first: not the bench.
        const std::string other =
            "\\\\?\\hid#vid_1477&pid_1223&mi_01#7&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        bus->addDevice(other);
        QCOMPARE(run(IRTubeSearchDev), 1);
        QVERIFY(log().contains("too much(2) hid device"));
        QVERIFY(log().contains("no ir-mult device found"));
        // It is not taken for the bench: a command finds no bench and writes nothing to it.
        QVERIFY(IRTubeDevPath().empty());
        QCOMPARE(run([] { return IRTubeTestMotor_Reset(10); }), 1);
        QVERIFY(bus->writes().empty());
        bus->removeDevice(other);
        // A bench of another type fails the handshake: no scan command.
        bench->setDeviceType(91);
        float g[4];
        QCOMPARE(start(1, 1320, 16, g), 1);
        QVERIFY(bench->commands().empty());
        QVERIFY(log().contains("TO:91, not expect device(90)"));
        // Zero ScanCircle or sampleCircle is refused before any traffic.
        bus->clearWrites();
        QCOMPARE(start(0, 1320, 16, g), 1);
        QCOMPARE(start(1, 1320, 0, g), 1);
        QVERIFY(bus->writes().empty());
        // No bench at all.
        bench.reset();
        bus.reset();
        bus = std::make_unique<FakeHidBus>();
        QCOMPARE(run(IRTubeSearchDev), 1);
        QVERIFY(log().contains("find no hid dev"));
    }
};

QTEST_GUILESS_MAIN(TstTubeBench)
#include "tst_tube_bench.moc"

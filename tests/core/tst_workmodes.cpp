// Work modes of the pool slots, discovery start and stop, and the test-page measures.

#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "tests/support/fake_clock.h"

#include <QtTest>

// Runs the pool's work-mode switches, the scan start and stop and the test-page measures, and
// compares their return values, the boards' states and the hooks they call. Before each test, init
// installs a hand-driven clock, an empty pool and fresh hooks, so a test adds the boards it needs
// and moves time itself. Hooks append to one shared list, which lets a test check the order of
// calls as well as their presence. The clock is taken out again after each test.
class TstWorkModes : public QObject
{
    Q_OBJECT
    slate::test::FakeClock clock{slate::test::FakeClock::Manual};
    QStringList calls;

    // A failed QCOMPARE here returns from this helper only; the test is marked as failed but its
    // body goes on.
    void addBoard(int comNo, int boardType = 0)
    {
        CONNECTINFO ci{};
        ci.comNo = comNo;
        ci.boardType = boardType;
        QCOMPARE(g_cPool.AddToPool(ci, HOTKEYINFO{}, FREQINFO{}), 0);
    }
    // The result of GetSeq is used as an index unchecked, so comNo must belong to a board already
    // added.
    int status(int comNo) { return g_cPool.ConInfo[g_cPool.GetSeq(comNo)].comStatus; }
    void record(std::function<int()> &hook, const QString &name, int result = 0)
    {
        // Name and result are captured by value because the hook runs after this function has
        // returned and its arguments are gone.
        hook = [this, name, result] {
            calls << name;
            return result;
        };
    }

private slots:
    void init()
    {
        slate::setClock(&clock);
        g_cPool = CConnectPool();
        // Has to come before penLeftBoard is set below, or the recorder would be wiped with the
        // other hooks.
        resetPoolHooks();
        calls.clear();
        g_nDualMode = 0;
        g_nSmartPenScan = 0;
        // Only board, pen and type are kept: "penLeft 2 0 2" is board 2, pen 0, type 2.
        poolHooks().penLeftBoard = [this](int comNo, int penID, int, int, int type) {
            calls << QStringLiteral("penLeft %1 %2 %3").arg(comNo).arg(penID).arg(type);
        };
        // The measures keep samples between calls, so leftovers of one test would count in the
        // next.
        Pub_ResetTestMeasures();
    }
    void cleanup() { slate::setClock(nullptr); }

    void calibrateEntersAndLeaves()
    {
        addBoard(1);
        addBoard(2);
        // Values unlike the expected ones make the effect visible: the refused start still sets
        // the current slot to -1 but leaves the 7 points alone.
        g_nCurrentSeqNo = 4;
        totalCalPoints = 7;
        QCOMPARE(Pub_StartCalibrate(99), 1); // not connected: nothing changes
        QCOMPARE(g_nCurrentSeqNo.load(), -1);
        QCOMPARE(totalCalPoints.load(), 7);
        QCOMPARE(status(1), COMSTATUS_NORMAL);

        QCOMPARE(Pub_StartCalibrate(2), 0);
        QCOMPARE(status(2), COMSTATUS_CALIBRATE);
        QCOMPARE(status(1), COMSTATUS_NORMAL);
        QCOMPARE(totalCalPoints.load(), 0);
        clock.advance(500);
        Pub_EndCalibrate(2);
        QCOMPARE(status(2), COMSTATUS_NORMAL);
        // Index 1 is the slot of board 2, the second one added.
        QCOMPARE(g_nCalEndTime[1].load(), clock.nowMs());
        QCOMPARE(calls, QStringList{"penLeft 2 0 2"});
    }

    void dualModeCalibratesEveryBoard()
    {
        g_nDualMode = 3;
        addBoard(1);
        addBoard(2);
        QCOMPARE(Pub_StartCalibrate(1), 0);
        QCOMPARE(status(1), COMSTATUS_CALIBRATE);
        QCOMPARE(status(2), COMSTATUS_CALIBRATE);
        Pub_EndCalibrate(1);
        QCOMPARE(status(1), COMSTATUS_NORMAL);
        QCOMPARE(status(2), COMSTATUS_NORMAL);
        // Slot 1 holds board 2, although the call that ended the calibration named board 1.
        QCOMPARE(g_nCalEndTime[1].load(), clock.nowMs());
    }

    void arThresholdFromCalibration_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("threshold");
        QTest::newRow("100 samples keep it") << 2 << 100 << 55;
        // Integer division: 1000 / 101 gives 9. The total is averaged only above 100 samples.
        QTest::newRow("101 samples replace it") << 2 << 101 << 1000 / 101;
        QTest::newRow("not an AR board") << 0 << 500 << 55;
    }
    void arThresholdFromCalibration()
    {
        QFETCH(int, boardType);
        QFETCH(int, samples);
        QFETCH(int, threshold);
        g_nThreshold = 55;
        addBoard(5, boardType);
        Pub_StartCalibrate(5);
        // Starting sets the point count to 0, so the samples must be put in after it.
        totalCalPoints = samples;
        g_nTotalCalValue = 1000;
        Pub_EndCalibrate(5);
        QCOMPARE(g_nThreshold, threshold);
    }

    void testPageAndLinearTest()
    {
        addBoard(1);
        addBoard(2);
        Pub_StartTestMode();
        QCOMPARE(status(1), COMSTATUS_TESTPAGE);
        QCOMPARE(status(2), COMSTATUS_TESTPAGE);
        Pub_EndTestMode();
        QCOMPARE(status(1), COMSTATUS_NORMAL);
        // Ending the test page reports a pen leaving for each board in slot order, with type 3
        // where calibration gives 2.
        QCOMPARE(calls, (QStringList{"penLeft 1 0 3", "penLeft 2 0 3"}));

        QCOMPARE(Pub_StartLinearTest(3), 1);
        QCOMPARE(Pub_StartLinearTest(2), 0);
        QCOMPARE(status(2), COMSTATUS_LINEARTEST);
        Pub_EndLinearTest(2);
        QCOMPARE(status(2), COMSTATUS_NORMAL);
    }

    void requestsAndMultiIRMode()
    {
        g_nWorkModeRequest = 0;
        QCOMPARE(Pub_RequestWorkMode(6), 6);
        QCOMPARE(g_nRequestedWorkMode.load(), 6);
        QCOMPARE(g_nWorkModeRequest.load(), 1);
        Pub_SetMultiIRTestMode(2);
        QCOMPARE(g_nMultiIRTestMode.load(), 2);
        Pub_ClearMultiIRTestMode();
        QCOMPARE(g_nMultiIRTestMode.load(), 0);
    }

    void scanStartAndStop()
    {
        PoolHooks &h = poolHooks();
        record(h.deviceScanStart, "DeviceScan_Start");
        record(h.smartPenScanStart, "SmartPenDeviceScan_Start");
        // The results 7 and 3 differ from the other hooks' 0, which shows whose result the start
        // and the stop hand back.
        record(h.startSocketThread, "StartSocketThread", 7);
        record(h.endSocketThread, "EndSocketThread");
        record(h.deviceScanStop, "DeviceScan_Stop");
        record(h.smartPenScanStop, "SmartPenDeviceScan_Stop");
        record(h.threadsStop, "Threads_Stop", 3);
        QCOMPARE(Pub_StartScan(), 7);
        QCOMPARE(calls, (QStringList{"DeviceScan_Start", "StartSocketThread"}));
        calls.clear();
        g_nSmartPenScan = 1;
        Pub_StartScan();
        QCOMPARE(calls, (QStringList{"DeviceScan_Start", "SmartPenDeviceScan_Start", "StartSocketThread"}));
        calls.clear();
        QCOMPARE(Pub_StopScan(), 3);
        QCOMPARE(calls, (QStringList{"EndSocketThread", "DeviceScan_Stop", "SmartPenDeviceScan_Stop", "Threads_Stop"}));

        // StopScan stops the smart-pen scan whatever the setting says, and only once.
        calls.clear();
        g_nSmartPenScan = 0;
        StopScan(); // not scanning: nothing
        QVERIFY(calls.isEmpty());
        g_gui_nIsScanning = 1;
        StopScan();
        // The first call left g_gui_nIsScanning at 0, so this one adds nothing and the list holds
        // four names, not eight.
        StopScan();
        QCOMPARE(calls, (QStringList{"EndSocketThread", "DeviceScan_Stop", "SmartPenDeviceScan_Stop", "Threads_Stop"}));
        QCOMPARE(g_gui_nIsScanning.load(), 0);
    }

    void missingScanServiceIsAFailure()
    {
        // No hook is recorded in this test, so both calls meet the state left by resetPoolHooks.
        QCOMPARE(Pub_StartScan(), -1);
        QCOMPARE(Pub_StopScan(), -1);
    }

    void penDownSpeed()
    {
        QCOMPARE(Pub_CalcPenDownSpeed(255, 1, 0), -1);
        QCOMPARE(Pub_CalcPenDownSpeed(-1, 1, 0), -1);
        QCOMPARE(Pub_CalcPenDownSpeed(3, -1, 0), -1);
        QCOMPARE(Pub_CalcPenDownSpeed(3, 1, -1), -1);
        // With a last argument of 0 a call stores a sample and still answers -1; only a last
        // argument of 1 asks for the speed. The clock also moves after the eleventh sample, so 550
        // ms have passed by the question, yet the span runs from first to last sample: 11 * 1000 /
        // 500 = 22, where 550 would give 20.
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(Pub_CalcPenDownSpeed(3, 1, 0), -1);
            clock.advance(50);
        }
        // 11 samples over 500 ms.
        QCOMPARE(Pub_CalcPenDownSpeed(3, 1, 1), 22);
        QCOMPARE(Pub_CalcPenDownSpeed(3, 1, 1), -1); // cleared by the answer
        Pub_CalcPenDownSpeed(4, 1, 0);
        clock.advance(10);
        Pub_CalcPenDownSpeed(4, 1, 0);
        Pub_CalcPenDownSpeed(4, 3, 0); // pen up clears the entry
        QCOMPARE(Pub_CalcPenDownSpeed(4, 1, 1), -1);
        QCOMPARE(Pub_CalcPenDownSpeed(254, 1, 0), -1);
    }

    void averageDrift()
    {
        POINTXY out[12] = {};
        TESTPOINTINFO p{};
        QCOMPARE(Pub_AverageTestPoints(nullptr, out), -1);
        // The pen number indexes the 12 entries of out, so 12 is the first value too high.
        p.MTPenID = 12;
        QCOMPARE(Pub_AverageTestPoints(&p, out), -1);
        p.MTPenID = -1;
        QCOMPARE(Pub_AverageTestPoints(&p, out), -1);
        p.MTPenID = 2;
        p.penType = -1;
        QCOMPARE(Pub_AverageTestPoints(&p, out), -1);

        // Down and up at once: average (0, 0).
        out[2] = {9, 9};
        // Clears the refused penType of -1; the 9s in out[2] prove that the pen-up call really
        // writes the average.
        p = TESTPOINTINFO{};
        p.MTPenID = 2;
        p.penType = 1;
        p.OrgX = 100;
        p.OrgY = 100;
        QCOMPARE(Pub_AverageTestPoints(&p, out), 0);
        p.penType = 3;
        QCOMPARE(Pub_AverageTestPoints(&p, out), 0);
        QCOMPARE(out[2].x, 0);
        QCOMPARE(out[2].y, 0);

        // Offsets 0, 10 and 20 in x and -3 twice in y over three samples.
        const int xs[3] = {100, 110, 120};
        const int ys[3] = {100, 97, 97};
        p.penType = 1;
        for (int i = 0; i < 3; ++i) {
            p.OrgX = xs[i];
            p.OrgY = ys[i];
            Pub_AverageTestPoints(&p, out);
        }
        // The pen-up call closes the stroke without adding its own point: x is (0 + 10 + 20) / 3 =
        // 10 and y is (0 - 3 - 3) / 3 = -2. Counting the last point again would make x 50 / 4 =
        // 12.
        p.penType = 3;
        Pub_AverageTestPoints(&p, out);
        QCOMPARE(out[2].x, 10);
        QCOMPARE(out[2].y, -2);
    }
};

// This main creates no application object, so nothing tested here may depend on a Qt event loop.
QTEST_APPLESS_MAIN(TstWorkModes)
#include "tst_workmodes.moc"

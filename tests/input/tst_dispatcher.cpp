// The dispatcher's routing and filters, the gestures and the composite-board arbitration, driven
// by scripted samples on the virtual clock with every outside call recorded.

#include "input/calmap.h"
#include "input/gestures.h"
#include "pipeline_fixture.h"

#include <QtTest>

using namespace slate::test;

namespace {
// Calibrated value of a board coordinate of the plain calibration.
int cal(int board)
{
    int out[2] = {0, 0};
    Pub_MapToCalibrated(kBoardCom, board, board, out);
    return out[0];
}
QString at(const char *what, int bx, int by)
{
    return QStringLiteral("%1(%2,%3)").arg(QLatin1String(what)).arg(cal(bx)).arg(cal(by));
}
} // namespace

class TstDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void dropsWithoutEffect()
    {
        PipelineFixture f;
        g_nRover = 0;
        g_nRightClick = 0;
        Pub_ProcessCursorData(99, f.sample(1, 1, 100, 100)); // no slot
        for (int id : {0, -1, 255, 300})
            f.send(id, 1, 100, 100); // ids the tables cannot hold
        {
            std::lock_guard<std::mutex> held(g_mutexCursor); // another sample inside
            f.send(1, 1, 100, 100);
        }
        QCOMPARE(f.take(), QStringList());
        QCOMPARE(g_nWorkPenID.load(), 0);
        f.send(1, 1, 1000, 1000);
        QCOMPARE(f.take(), QStringList{at("down", 1000, 1000)});
    }

    void workModes()
    {
        PipelineFixture f;
        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_CALIBRATE;
        for (int i = 0; i < 4; ++i)
            f.send(1, 4, 0, 0);
        f.send(1, 1, 123, 456); // a down restarts the right-button count
        for (int i = 0; i < 5; ++i)
            f.send(1, 4, 0, 0);
        QCOMPARE(f.take(), (QStringList{"calpoint(0,123,456)", "quitcal"}));
        // A second board in calibration mode gets nothing once the first owns the calibration.
        CONNECTINFO other{};
        other.comNo = 22;
        other.comStatus = COMSTATUS_CALIBRATE;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        Pub_ProcessCursorData(22, f.sample(1, 1, 5, 5));
        QCOMPARE(f.take(), QStringList());
        g_cPool.RemoveFromPool(22);
        g_nCurrentSeqNo = -1;

        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_LINEARTEST;
        f.send(1, 1, 77, 88);
        QCOMPARE(f.take(), QStringList{"origin(0,77,88)"});

        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_TESTPAGE;
        f.send(2, 1, 2000, 2000);
        f.send(2, 3, 2000, 2000);
        QCOMPARE(f.take(), (QStringList{"testpoint(0,2,1,0)", "hubpenleft", "testpoint(0,2,3,0)"}));
    }

    void rateFilterKeepsTwoOfThree()
    {
        PipelineFixture f(2); // no smoothing on this type
        g_nRover = 0;
        g_nRightClick = 0;
        g_nFilterRate = 1;
        QStringList expected;
        for (int i = 1; i <= 9; ++i) {
            const int x = 1000 + 50 * i;
            f.send(1, 1, x, 1000);
            if (i % 3 != 0)
                expected << at(i == 1 ? "down" : "move", x, 1000);
        }
        QCOMPARE(f.take(), expected);
    }

    void jumpFilter_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("step"); // board units; 16.38 calibrated units each
        QTest::addColumn<bool>("kept");
        QTest::newRow("type 2, 2490 calibrated") << 2 << 152 << true;
        QTest::newRow("type 2, 2507 calibrated: jump") << 2 << 153 << false;
        QTest::newRow("type 3, 6000+ calibrated: jump") << 3 << 400 << false;
        QTest::newRow("type 0: no jump filter") << 0 << 400 << true;
    }
    void jumpFilter()
    {
        QFETCH(int, boardType);
        QFETCH(int, step);
        QFETCH(bool, kept);
        PipelineFixture f(boardType);
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 1000, 1000);
        f.send(1, 1, 1000 + step, 1000);
        QCOMPARE(f.take().size(), kept ? 2 : 1);
    }

    // What a sample is mapped with is read anew for every sample: a calibration, range fold,
    // board type or express-key change between two samples applies to the second.
    void changesApplyToTheNextSample()
    {
        PipelineFixture f(1); // the jump filter applies, no smoothing
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 1000, 1000);
        QCOMPARE(f.take(), QStringList{"down(16384,16384)"});
        // The same position on a board half the size is its centre; the pen's previous position
        // maps there too, so it is no jump.
        g_cPool.CalInfo[f.seq] = plainCalibration(2000);
        f.send(1, 1, 1000, 1000);
        QCOMPARE(f.take(), QStringList{"move(32767,32767)"});
        g_cPool.ConInfo[f.seq].nBoardPosition = 2;
        f.send(1, 1, 1000, 1000);
        QCOMPARE(f.take(), QStringList{"move(49150,32767)"});
        // X grows leftward: 10 units left of the centre is 10 right on the screen,
        // 32767.5 + 65535 x 10 / 1000 x 0.5.
        g_cPool.ConInfo[f.seq].nBoardPosition = 0;
        g_cPool.CalInfo[f.seq] = plainCalibration(2000, false);
        f.send(1, 1, 990, 1000);
        QCOMPARE(f.take(), QStringList{"move(33095,32767)"});

        // An express key under the pen: no pointer output; the strip gone or the keys off, the same
        // position is pointer input again.
        g_cPool.CalInfo[f.seq] = plainCalibration(2000);
        g_nHotKeyFlag = 1;
        HOTKEYINFO &hk = g_cPool.HotInfo[f.seq];
        hk.expressKey = 1;
        hk.nHasLeftKey = 3;
        hk.nLeftL = 900, hk.nLeftT = 900, hk.nLeftR = 1100, hk.nLeftB = 1100, hk.nLeftHeight = 200;
        f.send(1, 1, 1000, 1000);
        QVERIFY(!f.take().join(' ').contains("move"));
        hk.nLeftL = 1200, hk.nLeftR = 1400;
        f.send(1, 1, 1000, 1000);
        QCOMPARE(f.take(), QStringList{"move(32767,32767)"});
        hk.nLeftL = 900, hk.nLeftR = 1100;
        g_nHotKeyFlag = 0;
        f.send(1, 1, 1001, 1000);
        QCOMPARE(f.take(), QStringList{"move(32800,32767)"});
    }

    // The jump filter maps the sample before smoothing; the pointer goes to the smoothed position.
    void smoothedPositionIsMapped()
    {
        PipelineFixture f(4); // the jump filter and the smoothing apply
        g_nRover = 0;
        g_nRightClick = 0;
        g_nSlowSmoothLMD = 10; // reach 120
        f.send(1, 1, 1000, 1000);
        f.send(1, 1, 1030, 1000); // smoothed to (2 x 1030 + 1000) / 3 = 1020
        QCOMPARE(f.take(), (QStringList{at("down", 1000, 1000), QStringLiteral("move(%1,%2)").arg(cal(1020)).arg(cal(1000))}));
    }

    void silentPenReleased_data()
    {
        QTest::addColumn<int>("connectType");
        QTest::addColumn<int>("silence");
        QTest::addColumn<bool>("released");
        QTest::newRow("IR 119 ms") << 0 << 119 << false;
        QTest::newRow("IR 121 ms") << 0 << 121 << true;
        QTest::newRow("dongle 99 ms") << 3 << 99 << false;
        QTest::newRow("dongle 101 ms") << 3 << 101 << true;
    }
    void silentPenReleased()
    {
        QFETCH(int, connectType);
        QFETCH(int, silence);
        QFETCH(bool, released);
        PipelineFixture f;
        g_nRover = 0;
        g_nRightClick = 0;
        g_cPool.ConInfo[f.seq].connectType = connectType;
        f.send(1, 1, 1000, 1000);
        f.clock.advance(silence);
        f.send(2, 1, 3000, 3000);
        const QStringList calls = f.take();
        QCOMPARE(calls.contains(at("up", 1000, 1000)), released);
        QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, 1)].load(), released ? 1 : 0);
    }

    void silentPensReleasedInIdOrder()
    {
        // Pens over the whole id range fall silent; the next sample of the work pen releases them
        // in ascending id order and leaves the pen that is still fresh; a released pen that comes
        // back is watched again.
        PipelineFixture f;
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 2000, 2000); // the work pen
        for (int pen : {254, 64, 3, 63, 128})
            f.send(pen, 1, 1000, 1000);
        f.clock.advance(70);
        f.send(130, 1, 1000, 1000);
        f.send(1, 1, 2000, 2000);
        f.take();
        f.clock.advance(51); // 121 ms after the first pens, 51 ms after pen 130
        f.send(1, 1, 2000, 2000);
        const QString up = QStringLiteral("pen(%1,3,%2,%2)");
        const int x = cal(1000);
        QCOMPARE(f.take(QStringList{"pen("}),
                 (QStringList{up.arg(3).arg(x), up.arg(63).arg(x), up.arg(64).arg(x), up.arg(128).arg(x),
                              up.arg(254).arg(x)}));
        for (int pen : {3, 63, 64, 128, 254})
            QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, pen)].load(), 1);
        QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, 130)].load(), 0);

        f.send(64, 1, 1000, 1000);
        f.take();
        f.clock.advance(121);
        f.send(1, 1, 2000, 2000);
        QCOMPARE(f.take(QStringList{"pen("}), (QStringList{up.arg(64).arg(x), up.arg(130).arg(x)}));
    }

    // A pen that is back on the board without a sample reaching normal input (here on the test
    // page) keeps the last time of its earlier stroke: the next sample of another pen releases it,
    // however recently the pens on the board before it sent.
    void penBackWithItsOldTimeReleased()
    {
        PipelineFixture f;
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 2000, 2000); // the work pen
        f.send(3, 1, 1000, 1000);
        f.send(3, 3, 1000, 1000);
        for (int i = 0; i < 6; ++i) {
            f.clock.advance(50);
            f.send(1, 1, 2000, 2000);
        }
        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_TESTPAGE;
        f.send(3, 1, 1000, 1000);
        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_NORMAL;
        QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, 3)].load(), 0);
        f.take();
        f.clock.advance(10);
        f.send(1, 1, 2000, 2000);
        QCOMPARE(f.take(QStringList{"pen("}), QStringList{QStringLiteral("pen(3,3,%1,%1)").arg(cal(1000))});
        QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, 3)].load(), 1);
    }

    void holdGivesOneRightClick()
    {
        PipelineFixture f(0, FakeClock::Manual);
        g_nRover = 0;
        for (int t = 0; t <= 700; t += 50) {
            f.send(1, 1, 2000 + (t / 50) % 2, 2000); // within 3 pixels
            f.clock.advance(50);
        }
        QStringList right = f.take({"right", "down"});
        QCOMPARE(right, QStringList{at("right", 2000, 2000)});
        f.send(1, 1, 3000, 3000); // ignored until the pen lifts
        f.send(1, 3, 3000, 3000);
        QCOMPARE(f.take({"right", "down", "move", "up"}), QStringList());
    }

    // A touch held still becomes a right click only after more than 600 ms, within 3 pixels of
    // where it started (6 on board type 9). A board unit here is 16.38 calibrated units; a pixel
    // of the 1920 x 1080 screen is 34 calibrated units across, so 6 board units lie inside 3
    // pixels, 7 outside, and 12 inside 6 pixels. The pen moves right after its first sample and
    // stays there (types 8 and 9 smooth it: it settles within a unit of there long before
    // 600 ms; type 2 does not smooth).
    void rightClickHold_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("held");  // ms from the first sample to the last
        QTest::addColumn<int>("drift"); // board units the pen moves right after its first sample
        QTest::addColumn<bool>("right");
        QTest::newRow("300 ms") << 0 << 300 << 0 << false;
        QTest::newRow("600 ms: not yet") << 0 << 600 << 0 << false;
        QTest::newRow("601 ms") << 0 << 601 << 0 << true;
        QTest::newRow("type 2, 601 ms, 6 units off") << 2 << 601 << 6 << true;
        QTest::newRow("type 2, 601 ms, 7 units off") << 2 << 601 << 7 << false;
        QTest::newRow("type 9, 601 ms, 12 units off") << 9 << 601 << 12 << true;
        QTest::newRow("type 9, 600 ms") << 9 << 600 << 0 << false;
        QTest::newRow("type 8, 601 ms, 12 units off") << 8 << 601 << 12 << false;
    }
    void rightClickHold()
    {
        QFETCH(int, boardType);
        QFETCH(int, held);
        QFETCH(int, drift);
        QFETCH(bool, right);
        PipelineFixture f(boardType, FakeClock::Manual);
        g_nRover = 0;
        f.send(1, 1, 2000, 2000);
        int t = 0;
        for (; t + 50 < held; t += 50) {
            f.clock.advance(50);
            f.send(1, 1, 2000 + drift, 2000);
        }
        f.clock.advance(held - t);
        f.send(1, 1, 2000 + drift, 2000);
        const QStringList calls = f.take({"right", "down"});
        if (drift == 0)
            QCOMPARE(calls, right ? QStringList{at("right", 2000, 2000)} : QStringList());
        else
            QCOMPARE(calls.size() == 1 && calls.first().startsWith("right("), right);
    }

    // A pen's up is a click when it lies within 10 pixels of its first down on both axes (20 board
    // units are 327 calibrated units, 21 are 344; 10 pixels are 340) and less than 2000 ms after
    // it; two clicks close together make a double click.
    void clickWindow_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("drift");
        QTest::addColumn<bool>("click");
        QTest::newRow("100 ms, still") << 100 << 0 << true;
        QTest::newRow("1999 ms") << 1999 << 0 << true;
        QTest::newRow("2000 ms") << 2000 << 0 << false;
        QTest::newRow("20 units away") << 100 << 20 << true;
        QTest::newRow("21 units away") << 100 << 21 << false;
    }
    void clickWindow()
    {
        QFETCH(int, held);
        QFETCH(int, drift);
        QFETCH(bool, click);
        PipelineFixture f(2, FakeClock::Manual); // a board type without smoothing
        g_nRover = 0;
        g_nRightClick = 0;
        int t = 0;
        for (; t + 50 < held; t += 50) {
            f.send(1, 1, 2000 + drift * t / held, 2000);
            f.clock.advance(50);
        }
        f.clock.advance(held - t);
        f.send(1, 1, 2000 + drift, 2000);
        f.send(1, 3, 2000 + drift, 2000);
        // A quick second tap where the first one lifted.
        f.clock.advance(100);
        f.send(1, 1, 2000 + drift, 2000);
        f.clock.advance(100);
        f.send(1, 3, 2000 + drift, 2000);
        QCOMPARE(f.take({"dclick"}).size(), click ? 1 : 0);
    }

    // Two taps make a double click when their ups lie less than 2000 ms apart, 800 ms on board
    // types 8 to 11 and above 12.
    void doubleClickLimit_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("apart"); // ms between the two ups
        QTest::addColumn<bool>("dclick");
        for (int type : {0, 2, 6}) {
            QTest::addRow("type %d, 1999 ms", type) << type << 1999 << true;
            QTest::addRow("type %d, 2000 ms", type) << type << 2000 << false;
        }
        for (int type : {8, 9, 13, 15}) {
            QTest::addRow("type %d, 799 ms", type) << type << 799 << true;
            QTest::addRow("type %d, 800 ms", type) << type << 800 << false;
        }
    }
    void doubleClickLimit()
    {
        QFETCH(int, boardType);
        QFETCH(int, apart);
        QFETCH(bool, dclick);
        PipelineFixture f(boardType, FakeClock::Manual);
        g_nRover = 0;
        auto tap = [&] {
            f.send(1, 1, 2000, 2000);
            f.clock.advance(100);
            f.send(1, 3, 2000, 2000);
        };
        tap();
        f.clock.advance(apart - 100);
        tap();
        QCOMPARE(f.take({"dclick"}).size(), dclick ? 1 : 0);
    }

    // A pen that lifts gives back its multi-touch id: the next pen to touch drives the pointer.
    void liftedPenFreesItsId()
    {
        PipelineFixture f(2, FakeClock::Manual); // a board type without smoothing
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 1000, 1000);
        f.send(1, 3, 1000, 1000);
        f.clock.advance(50);
        f.take();
        f.send(2, 1, 3000, 3000);
        f.clock.advance(10);
        f.send(2, 1, 3010, 3000);
        QCOMPARE(f.take({"down", "move", "pen("}), (QStringList{at("down", 3000, 3000), at("move", 3010, 3000)}));
    }

    void tapAndDoubleTap_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("beforeStart"); // g_DclickTime 300, g_DclickOffset 2
        QTest::addColumn<int>("dclicks");
        QTest::newRow("IR, 300 ms") << 0 << 300 << false << 1;
        QTest::newRow("IR, 500 ms") << 0 << 500 << false << 1;
        QTest::newRow("type 8, 900 ms") << 8 << 900 << false << 0;
        QTest::newRow("ups 200 ms apart: left to the system") << 0 << 100 << true << 0;
    }
    void tapAndDoubleTap()
    {
        QFETCH(int, boardType);
        QFETCH(int, gap);
        QFETCH(bool, beforeStart);
        QFETCH(int, dclicks);
        PipelineFixture f(boardType, FakeClock::Manual);
        g_nRover = 0;
        if (beforeStart) {
            g_DclickTime = 300;
            g_DclickOffset = 2;
        }
        auto tap = [&] {
            f.send(1, 1, 2000, 2000);
            f.clock.advance(100);
            f.send(1, 3, 2000, 2000);
        };
        tap();
        // A tap held still is a left click at the held position.
        const QString d = at("down", 2000, 2000);
        QCOMPARE(f.take(), (QStringList{at("move", 2000, 2000), d, "pause(1)", d, "pause(1)", d, "pause(1)",
                                        at("up", 2000, 2000)}));
        f.clock.advance(gap);
        tap();
        QCOMPARE(f.take({"dclick"}).size(), dclicks);
    }

    void roverScroll()
    {
        PipelineFixture f;
        g_nRoverGesture = 1;
        PENPOINTINFO p = f.sample(1, 8, 30000, 20000);
        ProcessIRData(kBoardCom, p);
        p.Ypos = 21000;
        ProcessIRData(kBoardCom, p);
        p.Xpos = 30500;
        p.Ypos = 23000; // 3000 down, 500 sideways
        ProcessIRData(kBoardCom, p);
        QCOMPARE(f.take(), QStringList{"wheel(1)"});
        QCOMPARE(g_nAppState.load(), 8);
    }

    void closePensBecomeRover()
    {
        PipelineFixture f;
        g_nRightClick = 0;
        g_nRoverGesture = 1;
        int rover = 0;
        for (int round = 0; round < 12; ++round)
            for (int pen = 1; pen <= 3; ++pen) {
                f.send(pen, 1, 2000 + 100 * pen, 2000 + round * 10);
                rover += g_nAppState == 8 ? 1 : 0;
            }
        QVERIFY(rover > 0);
        QCOMPARE(g_nAppState.load(), 8);
        QCOMPARE(f.take({"down", "pen("}), QStringList()); // no pointer input while pens are close
    }

    void compositeSeparate()
    {
        PipelineFixture f(7);
        g_nRover = 0;
        g_nRightClick = 0;
        for (int i = 0; i < 4; ++i)
            f.send(1, 1, 1000 + 50 * i, 1000, 0);
        QCOMPARE(f.take(), QStringList()); // held
        f.send(1, 1, 1200, 1000, 0);
        QStringList expected{"status(16,0)", "pause(1)", at("down", 1000, 1000)};
        for (int i = 1; i < 5; ++i)
            expected << QStringLiteral("move(%1,%2)").arg(cal(1000 + 50 * i)).arg(cal(1000));
        QCOMPARE(f.take(), expected);
        QCOMPARE(g_nPenLeftFlag[Pub_PenIndex(f.seq, 3)].load(), 0); // IR touch 1 runs as pen 3
        // The EM pen forces the switch: everything released, status 17, 10 ms, then the pen.
        f.send(1, 1, 3000, 3000, 1);
        QStringList calls = f.take();
        QVERIFY(calls.size() >= 3);
        QCOMPARE(calls.mid(calls.indexOf("status(17,0)"), 2), (QStringList{"status(17,0)", "pause(10)"}));
        QVERIFY(calls.indexOf(at("up", 1200, 1000)) < calls.indexOf("status(17,0)"));
        QCOMPARE(g_nEMIRFlag.load(), 1);
        // IR while EM owns the board is dropped.
        f.send(1, 1, 1000, 1000, 0);
        QCOMPARE(f.take(), QStringList());
    }

    void compositeShortTouchAndShadow()
    {
        PipelineFixture f(7);
        g_nRover = 0;
        g_nRightClick = 0;
        f.send(1, 1, 1000, 1000, 0);
        f.send(1, 1, 1010, 1000, 0);
        f.send(1, 3, 1010, 1000, 0); // lifts after two samples: both points, then all released
        QStringList calls = f.take({"down", "move", "up"});
        QCOMPARE(calls.first(), at("down", 1000, 1000));
        QVERIFY(calls.last().startsWith("up("));

        // An IR touch 900 units from an EM point 400 ms old.
        for (bool together : {false, true}) {
            Pub_PenLeftBoard(kBoardCom, 0, 0, 0, 0, 0);
            g_nEMIRTogether = together ? 1 : 0;
            f.send(1, 1, 2000, 2000, 1); // EM
            f.send(1, 3, 2000, 2000, 1);
            Pub_PenLeftBoard(kBoardCom, 0, 0, 0, 0, 0);
            g_nEMIRFlag = together ? -1 : 1;
            g_nEMIRPenFlag = 1;
            f.clock.advance(400);
            f.take();
            f.send(1, 1, 2900, 2900, 0);
            QCOMPARE(Pub_CompositeQueued(), together ? 1 : 0);
        }
    }
};

QTEST_GUILESS_MAIN(TstDispatcher)
#include "tst_dispatcher.moc"

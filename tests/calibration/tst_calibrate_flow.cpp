// A whole calibration as the program runs it: the tray slot opens the page, a reader thread feeds
// samples through the input pipeline, the page accepts seventeen-point targets and strips, stores
// the set (pool, settings file, flash request of a HID board), closes itself and asks for the
// board's work mode back.

#include "calibration_fixture.h"
#include "core/pool/hub.h"
#include "core/settings/ini.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "shell/calibration_windows.h"
#include "shell/duzoraruvcomm.h"
#include "tests/support/fake_clock.h"

#include <QtTest>

#include <thread>

using namespace caltest;

class TstCalibrateFlow : public QObject
{
    Q_OBJECT
private slots:
    void standardCalibrationOfAHidBoard()
    {
        CalEnv env;
        slate::test::FakeClock clock;
        slate::test::ScopedClock scoped(&clock);
        slate::input::installPipelineHooks();
        DuzoRaruvComm w;
        g_pubComClass.ConnectSignals(&w);
        InstallCalibrationWindows();
        WbHskInfo.supportMode = 1;
        g_nUseMergeMode = 1;
        g_nWorkModeRequest = 0;
        g_nThreshold = 33;

        BoardSpec b;
        b.connectType = 2;
        b.left = b.right = 4;
        b.bottom = 5;
        b.points = 3;
        b.offset = 500;
        b.jump = 1200;
        const int seq = addCalBoard(9, b);
        QVERIFY(seq >= 0);
        clock.advance(5000);

        w.SlotEnterCalibratePageDirectely(0);
        QPointer<Calibrate> page = qobject_cast<Calibrate *>(w.toolWindow(ToolWindow::Calibrate));
        QVERIFY(page);
        QCOMPARE(gui_WidgetType, 1);
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_CALIBRATE));

        // Board units: four per pixel of the target's centre; the strips' keys lie outside the
        // screen area.
        QVector<POINTXY> targets;
        for (int i = 0; i < 9; ++i) {
            const QPoint c = page->targetRect(i).center();
            targets.push_back({c.x() * 4 + 100, c.y() * 4 + 100});
        }
        targets += {{40, 600}, {40, 3800}, {7900, 600}, {7900, 3800}, {1500, 4500}, {6500, 4500}};
        std::thread reader([&] {
            for (const POINTXY &t : targets) {
                for (int i = 0; i < 4; ++i) {
                    PENPOINTINFO pt{};
                    pt.penID = 1;
                    pt.penType = 1;
                    pt.Xpos = t.x + (i % 2);
                    pt.Ypos = t.y;
                    Pub_ProcessCursorData(9, pt);
                }
                Pub_PenLeftBoard(9, 0, 0, 0, 0, 0);
            }
        });
        reader.join();
        QTRY_VERIFY_WITH_TIMEOUT(page && page->calibrateOK(), 20000);
        // The HID board's reader is asked to write the set into flash; it answers "written".
        QTRY_COMPARE_WITH_TIMEOUT(int(g_cPool.ConInfo[seq].calSaveStatus), 1, 20000);
        QVERIFY(page);
        std::thread([&] { g_cPool.ConInfo[seq].calSaveStatus = 0; }).join();
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 30000);

        // The set: the pool slot, the family row of the settings file, the strip entries.
        QCOMPARE(gui_WidgetType, -1);
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_NORMAL));
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        QCOMPARE(g_cPool.CalInfo[seq].points[0].x, targets[0].x); // mean of x and x + 1, x + 0 ...
        QCOMPARE(g_cPool.CalInfo[seq].points[9].y, 600);
        QCOMPARE(g_cPool.CalInfo[seq].points[14].x, 6500);
        const int row = GetCalibrateSeq(g_cPool.ConInfo[seq]);
        QVERIFY(row >= 0);
        slate::settings::IniFile ini(QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat",
                                     slate::settings::IniFile::System);
        QCOMPARE(ini.integer(QStringLiteral("PointInfo%1/px0").arg(row), -1), targets[0].x);
        QCOMPARE(ini.integer(QStringLiteral("PointInfo%1/py3").arg(row), -1), targets[3].y);
        QCOMPARE(ini.integer(QStringLiteral("PointInfo%1/px12").arg(row), -1), 7900);
        QCOMPARE(ini.integer(QStringLiteral("COMMON/threshold"), -1), 33);
        QVERIFY(ini.contains(QStringLiteral("BoardScreen1/position")));
        // The board's merge work mode is asked for again.
        QCOMPARE(g_nWorkModeRequest.load(), 1);
        QCOMPARE(g_nRequestedWorkMode.load(), 5);
        g_pubComClass.disconnect(&w);
    }
};

QTEST_MAIN(TstCalibrateFlow)
#include "tst_calibrate_flow.moc"

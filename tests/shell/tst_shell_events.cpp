// Board events through the signal hub from a worker thread, the pop-up slots, the native
// messages, the quit's running state and the driver hand-over against a stand-in on the bus.

#include "burning/burn_worker.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/ini.h"
#include "factorytest/lineartest.h"
#include "shell/duzoraruvcomm.h"
#include "shell/module_links.h"
#include "shell/native_sources.h"
#include "shell/shell_links.h"
#include "shell/tool_windows.h"
#include "shell_fixture.h"
#include "tests/support/inprocess_bus.h"
#include "tests/support/recording_prompts.h"

#include <memory>
#include <thread>

using shelltest::ShellEnv;
using slate::test::InProcessBus;
using slate::test::RecordingPrompts;
using slate::test::ScopedBus;
using slate::test::ScopedPrompts;

namespace {
// Reads the setting from the user's file and not from g_nCheckBoardFlag, so a test can tell a
// saved value from one changed only in memory.
int checkboardInFile()
{
    return GetConfigValue("COMMON/checkboard", UserConfigFile().constData());
}
} // namespace

// Sends events to DuzoRaruvComm by the ways it gets them in use: hub signals, direct slot calls,
// native messages and bus replies. Much of the state is global, so most tests build a ShellEnv
// first, set the globals they depend on, and put back links and callbacks that capture their
// locals.
class TstShellEvents : public QObject
{
    Q_OBJECT
private slots:
    void boardEventsFromWorkerThread()
    {
        ShellEnv env;
        // Application-wide boxes, not owned by the window: they are created before the events and
        // deleted at the end of the test.
        CreateAppMessageBoxes();
        // Takes the place of real message boxes, which would block the test, and keeps the title
        // and text of each.
        RecordingPrompts prompts;
        ScopedPrompts scoped(&prompts);
        DuzoRaruvComm w;
        g_pubComClass.ConnectSignals(&w);
        QCOMPARE(checkboardInFile(), 2);

        // Two boards, one without calibration: one notice per connect event.
        ShellEnv::addBoard(1, 1, true);
        ShellEnv::addBoard(2, 1, false);
        // Emits from a thread other than the window's. join() shows just that the signal was sent;
        // the slot runs later in the window's thread, so the checks have to let the event loop
        // run.
        std::thread t([] { g_pubComClass.EmitBoardConnected(2); });
        t.join();
        QTRY_COMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes()[0].text, QString("T160"));
        QCOMPARE(prompts.boxes()[0].title, QString("T671"));
        // The value was 2 before. A connected board sets it to 0 in the file as well as in memory.
        QCOMPARE(checkboardInFile(), 0);
        QCOMPARE(g_nCheckBoardFlag, 0);
        QCOMPARE(w.trayIcon()->toolTip(), QString("T139"));
        QVERIFY(QFileInfo::exists(QString::fromUtf8(g_szConfigPath) + "/about.dat"));
        // Owner-only: nothing for group or others.
        QCOMPARE(int(QFileInfo(QString::fromUtf8(g_szConfigPath) + "/about.dat").permissions()) & 0x0077, 0);

        // A burn window holding the board holds the notice back.
        g_gui_nBurnMode = 1;
        // Called directly, so it has finished on return and an unchanged count proves that no
        // second notice came.
        w.BoardConnected(2);
        QCOMPARE(prompts.boxes().size(), 1);
        g_gui_nBurnMode = 0;

        // Every board gone: the no-board form.
        ShellEnv::clearPool();
        std::thread t2([] { g_pubComClass.EmitBoardDisconnectd(2); });
        t2.join();
        QTRY_COMPARE(w.trayIcon()->toolTip(), QString("T171"));
        DeleteAppMessageBoxes();
    }

    // The tray's linear test entry opens the page of the board in gui_seqNo over the main screen,
    // puts the board into linear-test mode and routes its raw samples from the hub to the page;
    // closing the page ends the mode, frees the one-tool-window lock and stops the routing.
    void linearTestPageFromTray()
    {
        ShellEnv env;
        // Must come before LinearTestDialog(), which opens a page from another module.
        InstallModuleLinks();
        DuzoRaruvComm w;
        g_pubComClass.ConnectSignals(&w);
        // Sets the size the page must fill, and with it the pixel that the raw sample below is
        // drawn at.
        g_nMainScreenX = 800;
        g_nMainScreenY = 600;
        const int seq = ShellEnv::addBoard(4, 2);
        g_cPool.CalInfo[seq].nRLFlag = g_cPool.CalInfo[seq].nUDFlag = 1;
        // The tray entry takes no argument: the board is chosen through this global, which holds
        // its index in the pool.
        gui_seqNo = seq;
        w.LinearTestDialog();
        // QPointer turns null when the page is deleted, which is how the test sees that closing
        // also destroys it.
        QPointer<LinearTest> page = qobject_cast<LinearTest *>(w.toolWindow(ToolWindow::LinearTest));
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QCOMPARE(page->size(), QSize(800, 600));
        QCOMPARE(gui_WidgetType, 5);
        QCOMPARE(g_nDialogShowing, 1);
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, COMSTATUS_LINEARTEST);

        std::thread t([] { g_pubComClass.EmitGetOriginData(2, 10000, 5000); });
        t.join();
        // The raw point (10000, 5000) is drawn in red at (400, 100) of the 800x600 page. The
        // sample comes from another thread, so the pixel is polled.
        QTRY_COMPARE(page->picture().pixel(400, 100), qRgb(255, 0, 0));

        page->close();
        // The page goes once the event loop runs, not inside close(), so this has to wait.
        QTRY_VERIFY(!page);
        QCOMPARE(gui_WidgetType, -1);
        QCOMPARE(g_nDialogShowing, 0);
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, COMSTATUS_NORMAL);
        // The receiver must be cleared along with the page; the sample emitted next would
        // otherwise go to a deleted widget.
        QVERIFY(!pageReceivers().linearOrigin);
        g_pubComClass.EmitGetOriginData(2, 1, 1);
        ResetToolWindows();
    }

    void noticeNotRepeatedWhileShowing()
    {
        ShellEnv env;
        CreateAppMessageBoxes();
        // A box that stays open while a second connect event arrives.
        struct NestedPrompts : slate::Prompts
        {
            int shown = 0;
            DuzoRaruvComm *w = nullptr;
            QMessageBox::StandardButton show(QMessageBox::Icon, const QString &, const QString &,
                                             QMessageBox::StandardButtons, QMessageBox::StandardButton) override
            {
                // The first box sends a second connect event while it is still open, as a real
                // box's own event loop could. The counter limits this to one level, so a failure
                // shows up as a wrong count and not as endless recursion.
                if (++shown == 1)
                    w->BoardConnected(1);
                return QMessageBox::Ok;
            }
        } prompts;
        ScopedPrompts scoped(&prompts);
        DuzoRaruvComm w;
        // The window is created after the prompts, so the pointer is filled in before the first
        // event.
        prompts.w = &w;
        ShellEnv::addBoard(1, 1, false);
        w.BoardConnected(1);
        // The event that came while the box was open adds no second box.
        QCOMPARE(prompts.shown, 1);
        DeleteAppMessageBoxes();
    }

    void calibrationPointRouting_data()
    {
        QTest::addColumn<int>("burnMode");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("irem");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("receiver");
        // Outside burn mode the point goes to the normal calibration.
        QTest::newRow("normal") << 0 << 7 << 1 << 1 << int(CalibrateReceiver::Calibrate);
        QTest::newRow("composite running") << 1 << 11 << 1 << 1 << int(CalibrateReceiver::Complex);
        QTest::newRow("composite board, IR point") << 1 << 7 << 0 << 0 << int(CalibrateReceiver::HotkeyCalibrate);
        // Differs from the "composite running" row in irem alone, 0 instead of 1, and that is
        // enough to drop the point.
        QTest::newRow("composite board, EM point") << 1 << 11 << 0 << 1 << int(CalibrateReceiver::Dropped);
        // With burn mode 2 and another board type, the same irem and family as in the row above
        // reach the hotkey calibration instead of being dropped.
        QTest::newRow("other board in burn mode") << 2 << 3 << 0 << 1 << int(CalibrateReceiver::HotkeyCalibrate);
    }
    void calibrationPointRouting()
    {
        QFETCH(int, burnMode);
        QFETCH(int, boardType);
        QFETCH(int, irem);
        QFETCH(int, family);
        QFETCH(int, receiver);
        // The routing takes all it needs as arguments, so no window or environment is set up here.
        QCOMPARE(int(RouteCalibratePoint(burnMode, boardType, irem, family)), receiver);
    }

    void testPageHeaderForAnotherBoard()
    {
        ShellEnv env;
        DuzoRaruvComm w;
        QStringList calls;
        // Both callbacks write to one list, so the order of header and point is checked as well as
        // their number.
        pageReceivers().testPageBoardChanged = [&] { calls << "header"; };
        pageReceivers().testPagePoint = [&](int comNo, int, const TESTPOINTINFO &) {
            calls << QString("point %1").arg(comNo);
        };
        // No board has been shown yet, so the first point counts as a change. For boards 5, 5, 6
        // the header comes before the first and the third point.
        g_gui_nTestComNo = -1;
        TESTPOINTINFO p{};
        w.GetTestPoint(5, 1, p);
        w.GetTestPoint(5, 1, p);
        w.GetTestPoint(6, 1, p);
        QCOMPARE(calls, (QStringList{"header", "point 5", "point 5", "header", "point 6"}));
        // The callbacks capture the local list, so they must be removed before it goes out of
        // scope.
        pageReceivers() = PageReceivers();
    }

    void popUpsReplaceEachOther()
    {
        ShellEnv env;
        DuzoRaruvComm w;
        w.SlotMessageWidget("Warning", "NFC Is Not Working!");
        QPointer<MessageWidget> first = w.messageWidget();
        QVERIFY(first && first->isVisible());
        w.SlotMessageWidget("Warning", "again");
        // The old box is deleted within the call, before the new one starts its slide; there is no
        // event loop here that could do it later.
        QVERIFY(!first);
        QVERIFY(w.messageWidget()->moveTimer()->isActive());

        w.SlotTipsWidget("tip", 3, nullptr);
        QPointer<TipsWidget> tip = w.tipsWidget();
        w.SlotTipsWidget("tip 2", 3, nullptr);
        QVERIFY(!tip);
        // A tip with a parent goes with it; the next tip is not deleted twice.
        auto *parent = new QWidget;
        // This tip has two parties that could delete it: its parent and the window, when the next
        // tip comes.
        w.SlotTipsWidget("child", 3, parent);
        delete parent;
        // The window's pointer must turn null with the deletion, or the next call would delete the
        // same tip again.
        QVERIFY(!w.tipsWidget());
        w.SlotTipsWidget("after", 3, nullptr);
        QVERIFY(w.tipsWidget());
    }

    void deviceArrivals()
    {
        ShellEnv env;
        DuzoRaruvComm w;
        g_gui_nDeviceArrivals = 0;
        g_nConfig = 1;
        NativeMessage disk;
        disk.message = WM_DEVICECHANGE;
        disk.wParam = DBT_DEVICEARRIVAL;
        disk.deviceType = DBT_DEVTYP_VOLUME;
        // A volume is handled, hence true, but it isn't counted as a device arrival.
        QVERIFY(w.handleNativeMessage(disk));
        QCOMPARE(g_gui_nDeviceArrivals, 0);

        // The first arrival refreshes the menu (a setting changed meanwhile shows), later ones not.
        NativeMessage port = disk;
        // Another device type makes the same message count.
        port.deviceType = 5;
        QVERIFY(w.handleNativeMessage(port));
        QCOMPARE(g_gui_nDeviceArrivals, 1);
        QVERIFY(shelltest::menuEntries(w.trayMenu()).contains("T650(x)"));
        // Changes a setting that the menu shows. The old entry remaining after the second arrival
        // proves that the menu wasn't rebuilt.
        g_nConfig = 0;
        w.handleNativeMessage(port);
        QCOMPARE(g_gui_nDeviceArrivals, 2);
        QVERIFY(shelltest::menuEntries(w.trayMenu()).contains("T650(x)"));
        port.wParam = DBT_DEVICEREMOVECOMPLETE;
        // Each removal takes one off: two arrivals and two removals end at 0, so the next arrival
        // would be a first one again.
        w.handleNativeMessage(port);
        w.handleNativeMessage(port);
        QCOMPARE(g_gui_nDeviceArrivals, 0);

        NativeMessage other;
        other.message = 0x1234;
        // False means the message isn't handled here.
        QVERIFY(!w.handleNativeMessage(other));

        // udev events to device notifications.
        int64_t wParam = 0;
        int type = 0;
        // A partition is reported as a volume; the whole disk in the last check is ignored.
        QVERIFY(NativeSources::deviceMessage("add", "block", "partition", true, &wParam, &type));
        QCOMPARE(type, DBT_DEVTYP_VOLUME);
        QVERIFY(NativeSources::deviceMessage("remove", "tty", "", true, &wParam, &type));
        QCOMPARE(wParam, DBT_DEVICEREMOVECOMPLETE);
        // The same subsystem as the accepted tty above, but with the fourth argument false.
        QVERIFY(!NativeSources::deviceMessage("add", "tty", "", false, &wParam, &type)); // a pseudo-terminal
        // Neither an arrival nor a removal, so there is nothing to report.
        QVERIFY(!NativeSources::deviceMessage("change", "hidraw", "", true, &wParam, &type));
        QVERIFY(!NativeSources::deviceMessage("add", "block", "disk", true, &wParam, &type));
    }

    void displayChangeSwapsScreens()
    {
        ShellEnv env;
        DuzoRaruvComm w;
        qstrcpy(g_stBoardScr[0].SN, "AAA");
        // Positions are 1 for the main screen and 2 for the sub screen, remembered for each serial
        // number.
        g_stBoardScr[0].position = 1;
        qstrcpy(g_stBoardScr[1].SN, "BBB");
        g_stBoardScr[1].position = 2;
        g_gui_nPriScreenIndex = 0;
        NativeMessage m;
        m.message = WM_DISPLAYCHANGE;
        m.screenCount = 2;
        // The primary index goes from 0 to 1, so each board's screen has changed roles and the two
        // positions swap.
        m.primaryIndex = 1;
        QVERIFY(w.handleNativeMessage(m));
        QCOMPARE(g_stBoardScr[0].position, 2);
        QCOMPARE(g_stBoardScr[1].position, 1);
        QCOMPARE(g_gui_nPriScreenIndex, 1);

        // One screen left: a board remembered on the sub screen goes to the main screen.
        const int seq = ShellEnv::addBoard(9, 1, true, "AAA");
        m.screenCount = 1;
        m.primaryIndex = 0;
        w.handleNativeMessage(m);
        QCOMPARE(g_stBoardScr[0].position, 1);
        // The live board gets the main screen's width too, not just the remembered position.
        QCOMPARE(g_cPool.ConInfo[seq].ActScreenX, g_nMainScreenX);
    }

    void closeMessageQuitsAndSaves()
    {
        ShellEnv env;
        g_nSaveLangType = 0;
        g_nMultiIRTest = 0;
        g_nLightTest = 0;
        g_nDualMode = 2;
        qstrcpy(g_stBoardScr[0].SN, "S1");
        g_stBoardScr[0].position = 1;
        // A value without an exact binary form, chosen to show how a float is written to the file.
        g_afEM2IRPosRate[0] = 0.1f;
        CreateAppMessageBoxes();
        DuzoRaruvComm w;
        NativeMessage close;
        close.message = 0x10;
        QVERIFY(w.handleNativeMessage(close));
        QVERIFY(w.quitDone());
        // The quit deletes the boxes itself, so this test has no DeleteAppMessageBoxes() at its
        // end.
        QVERIFY(!g_gui_warningBox && !g_gui_aboutMsgBox && !g_gui_updateMsgBox);
        const QByteArray file = slate::test::TestInstall::readFile(QString::fromUtf8(UserConfigFile()));
        QVERIFY(file.contains("DUAL=2"));
        QVERIFY(file.contains("[BoardScreen1]"));
        QVERIFY(file.contains("SN=S1"));
        // The float widened to double, not its shortest decimal form.
        QVERIFY2(file.contains("posrate0=0.10000000149011"), file.constData());
        // With the three switches above at 0, the saved file has none of these three keys.
        QVERIFY(!file.contains("Langtype"));
        QVERIFY(!file.contains("multiirbasic"));
        QVERIFY(!file.contains("minvaluepercent"));
        QCOMPARE(g_gui_nIsScanning.load(), 0);
        // The order of the groups written.
        const QList<QByteArray> order{"[CONNECTION]", "[BoardScreen1]", "[BoardScreen2]", "[EMIRPARAM]"};
        int last = -1;
        for (const QByteArray &g : order) {
            // indexOf gives -1 for a missing group. As last starts at -1, a missing group fails
            // the same test as one out of order.
            const int at = file.indexOf(g);
            QVERIFY2(at > last, g.constData());
            last = at;
        }
    }

    void handOver_data()
    {
        // What the other driver answers to request 0x634; its other messages are answered with 0.
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("hung");
        QTest::addColumn<bool>("burnJob"); // a burn job runs at the first tick
        QTest::newRow("other driver holds the board") << 0xA1 << false << false;
        QTest::newRow("other driver has no board") << 0xA0 << false << false;
        QTest::newRow("other reply") << 0x17 << false << false;
        QTest::newRow("hung peer") << 0xA1 << true << false;
        QTest::newRow("other driver holds the board, burn job running") << 0xA1 << false << true;
    }
    void handOver()
    {
        QFETCH(int, reply);
        QFETCH(bool, hung);
        QFETCH(bool, burnJob);
        ShellEnv env;
        InProcessBus bus;
        ScopedBus scopedBus(&bus);
        QList<int64_t> received;
        const auto other = bus.registerWindow("DuzoRaruvComm", QString::fromUtf8("无标题 - Pandrel"),
                                              [&](const slate::bus::Message &m) -> slate::bus::LRESULT {
                                                  // Messages 0x630 are logged by their wParam, others
                                                  // by their negated number, so one list shows both
                                                  // kinds in order: message 0x10 appears as -0x10.
                                                  received << (m.msg == 0x630 ? m.wParam : -int64_t(m.msg));
                                                  return m.wParam == 0x634 ? reply : 0;
                                              });
        bus.setUnresponsive(other, hung);
        g_nCheckBoardFlag = 2;
        DuzoRaruvComm w;
        // Starts the 30-second timer. The test then calls the timeout itself rather than waiting
        // for it.
        w.CheckBoard();
        QVERIFY(w.checkTimer()->isActive());
        QCOMPARE(w.checkTimer()->interval(), 30000);

        g_gui_nIsScanning = 0;
        if (burnJob) {
            // Handing the board over ends this program: not while the burn tool's job has not
            // ended (the timer asks again next period).
            auto job = std::make_unique<MyThread>(MyThread::Burn, 0, QByteArray(), BURNCONFIG{}, BOARDINFO{}, 1);
            w.DealWithCheckBrdTimeout();
            QVERIFY(received.isEmpty());
            QVERIFY(w.checkTimer()->isActive());
            QVERIFY(!w.quitDone());
        }
        w.DealWithCheckBrdTimeout();
        // Nothing reached the other window, so nothing is decided: the timer stays on and the
        // question is put again at the next timeout.
        if (hung) {
            QVERIFY(received.isEmpty());
            QVERIFY(w.checkTimer()->isActive());
            QVERIFY(!w.quitDone());
        } else if (reply == 0xA1) {
            // The other driver has the board: this program quits and saves flag 1, so the next
            // start begins in mode 1.
            QCOMPARE(received, (QList<int64_t>{0x631, 0x634}));
            QVERIFY(!w.checkTimer()->isActive());
            QVERIFY(w.quitDone());
            QCOMPARE(g_nCheckBoardFlag, 1);
            QCOMPARE(checkboardInFile(), 1);
        } else if (reply == 0xA0) {
            // The last message arrives only when the event loop runs, so it is waited for. Here
            // the other driver is sent 0x10 and this program starts discovery instead of quitting.
            QTRY_COMPARE(received, (QList<int64_t>{0x631, 0x634, -0x10}));
            QVERIFY(!w.checkTimer()->isActive());
            QVERIFY(!w.quitDone());
            QCOMPARE(g_gui_nIsScanning.load(), 1);
        } else {
            // An unknown reply gets the same two requests but no decision, and the timer keeps
            // running.
            QCOMPARE(received, (QList<int64_t>{0x631, 0x634}));
            QVERIFY(w.checkTimer()->isActive());
        }
        // The handler captures this test's locals, so the window leaves the bus before they go out
        // of scope.
        bus.unregisterWindow(other);
        g_gui_nIsScanning = 0;
    }

    // Mode 1 whose other driver cannot be started: start goes on as in mode 0, and the
    // application boxes still serve (the notice of a missing calibration shows).
    void handOverAtStartThatCannotStart()
    {
        ShellEnv env;
        CreateAppMessageBoxes();
        RecordingPrompts prompts;
        ScopedPrompts scoped(&prompts);
        QStringList execs;
        // Records the path and starts nothing.
        slate::shell::shellLinks().execProgram = [&](const QString &p, const QString &) { execs << p; };
        // An empty directory: the path to the other driver is set, but there is no program in it.
        QTemporaryDir other;
        qstrcpy(g_szMervoDriverPath, other.path().toUtf8().constData());
        g_nCheckBoardFlag = 1;
        DuzoRaruvComm w;
        w.CheckBoard();
        // One attempt is made, and discovery then begins in this program, as the next check shows.
        QCOMPARE(execs, QStringList{other.path() + "/Pandrel"});
        QCOMPARE(g_gui_nIsScanning.load(), 1);
        QVERIFY(!w.quitDone());
        // The boxes must outlive the failed hand-over, because the program keeps running and the
        // notice below needs them.
        QVERIFY(g_gui_warningBox && g_gui_aboutMsgBox && g_gui_updateMsgBox);

        ShellEnv::addBoard(1, 1, false);
        w.BoardConnected(1);
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes()[0].text, QString("T160"));
        DeleteAppMessageBoxes();
        slate::shell::resetShellLinks();
        g_szMervoDriverPath[0] = 0;
        g_gui_nIsScanning = 0;
    }

    void handOverWhileDiscovering()
    {
        ShellEnv env;
        InProcessBus bus;
        ScopedBus scopedBus(&bus);
        g_nCheckBoardFlag = 2;
        QStringList started;
        // Returning true reports a successful start, though nothing is run.
        slate::shell::shellLinks().startProgram = [&](const QString &p, const QStringList &, const QString &) {
            started << p;
            return true;
        };
        QTemporaryDir other;
        qstrcpy(g_szMervoDriverPath, other.path().toUtf8().constData());
        // Unlike in the test before, a file exists at the expected path, so there is something to
        // start.
        slate::test::TestInstall::writeFile(other.path() + "/Pandrel", "#!/bin/sh\n");
        DuzoRaruvComm w;
        w.CheckBoard();

        // A board of ours: checking ends with flag 0.
        g_gui_nIsScanning = 1;
        // Added before the timeout, which finds discovery running and a board in the pool: the
        // timer stops and 0 is saved.
        ShellEnv::addBoard(1, 1);
        w.DealWithCheckBrdTimeout();
        QVERIFY(!w.checkTimer()->isActive());
        QCOMPARE(checkboardInFile(), 0);

        // No board: discovery stops and the other driver starts.
        ShellEnv::clearPool();
        // The first half left the flag at 0, so it is set to 2 again before checking is restarted.
        g_nCheckBoardFlag = 2;
        w.CheckBoard();
        g_gui_nIsScanning = 1;
        w.DealWithCheckBrdTimeout();
        // Discovery ends in the same call that starts the other driver, so the two don't look for
        // the board at the same time.
        QCOMPARE(g_gui_nIsScanning.load(), 0);
        QCOMPARE(started, QStringList{other.path() + "/Pandrel"});
        // Starting the other driver settles nothing yet, so the timer goes on and later timeouts
        // can ask it about the board.
        QVERIFY(w.checkTimer()->isActive());
        // The link captures the local list, so it is reset before the test returns.
        slate::shell::resetShellLinks();
        g_szMervoDriverPath[0] = 0;
    }
};

QTEST_MAIN(TstShellEvents)
#include "tst_shell_events.moc"

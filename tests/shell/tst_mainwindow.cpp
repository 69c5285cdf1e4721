// The tray menus built from settings and pool states, the tray forms, the one-window rule, the
// toggles and the About box.

#include "shell/duzoraruvcomm.h"
#include "shell_fixture.h"
#include "tests/support/recording_prompts.h"

#include <QAction>
#include <QMenu>

using shelltest::menuEntries;
using shelltest::ShellEnv;

// Each test follows the same path: a ShellEnv, then the global settings, then boards in the pool,
// then a DuzoRaruvComm, and finally Gui_UpdateMenu. The checks read the result back through
// trayMenu(), trayIcon() and toolWindow(). Settings and pool are process-wide, so a test states
// the values it depends on before the window is built.
class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before each test function and each data row, so the window factory
    // registered in oneToolWindowAtATime does not carry over into tests that expect unbuilt
    // windows.
    void init() { ResetToolWindows(); }

    void menus_data()
    {
        // Space-separated words, each switching on one setting in menus(). An empty string leaves
        // all of those settings at 0.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QList<int>>("boards"); // board types in the pool
        QTest::addColumn<QStringList>("expected");
        // These entries close every expected menu in this table. "-" is a separator, and "(x)"
        // after a text marks a disabled entry, as for windows without a registered factory.
        const QStringList tail{"-", "T136", "T10"};
        QTest::newRow("no board, defaults") << "" << QList<int>{} << tail;
        // The comparison is exact, so the two neighbouring separators after T450 belong to the
        // expectation. T545 appears here without a board, while a connected type 1 board hides it
        // in a later row.
        QTest::newRow("no board, everything on")
            << "writeflash update diagnose multiir light config ap" << QList<int>{}
            << (QStringList{"T450(x)", "-", "-", "T299(x)", "-", "T593(x)", "-", "T545(x)", "-", "T609(x)", "-",
                            "T650(x)", "-", "T710(x)"} +
                tail);
        QTest::newRow("no board, manufacture 17 hides diagnosis and settings")
            << "diagnose config m17" << QList<int>{} << tail;
        QTest::newRow("board, defaults") << "" << QList<int>{1} << (QStringList{"T130(x)"} + tail);
        // In dual mode 3 the single T130 entry gives way to T664 and T665, with a separator
        // between them.
        QTest::newRow("board, dual mode 3")
            << "dual3" << QList<int>{1, 2} << (QStringList{"T664(x)", "-", "T665(x)"} + tail);
        QTest::newRow("board, every switch")
            << "nodriver hotkeytest update simulate linear diagnose config ap" << QList<int>{1}
            << (QStringList{"T130(x)", "T756(x)", "-", "T134(x)", "-", "T299(x)", "-", "T487(x)", "-", "T570(x)", "-",
                            "T593(x)", "-", "T650(x)", "-", "T710(x)"} +
                tail);
        QTest::newRow("multi-IR test needs a multi-IR or EM+IR board")
            << "multiir" << QList<int>{1} << (QStringList{"T130(x)"} + tail);
        QTest::newRow("multi-IR board") << "multiir" << QList<int>{8}
                                        << (QStringList{"T130(x)", "-", "T545(x)"} + tail);
        QTest::newRow("capacitive board in slot 0")
            << "cap" << QList<int>{15} << (QStringList{"T130(x)", "-", "T724(x)"} + tail);
        QTest::newRow("projector") << "projector" << QList<int>{1} << (QStringList{"T130(x)", "-", "T757(x)"} + tail);
        QTest::newRow("writeflash is cleared at start, but a loaded 1 shows the entry")
            << "writeflash" << QList<int>{1} << (QStringList{"T450(x)", "-", "T130(x)"} + tail);
        // The reduced menu loses T130 although a board is connected, but keeps the separator that
        // leads the T650 group.
        QTest::newRow("other vendor's board: reduced menu")
            << "other config" << QList<int>{1} << (QStringList{"-", "T650(x)"} + tail);
    }
    void menus()
    {
        QFETCH(QString, settings);
        QFETCH(QList<int>, boards);
        QFETCH(QStringList, expected);
        ShellEnv env;
        // Matching is by whole word in the list, not by substring: the row "cap" sets
        // g_nCapSensivity to 1 but leaves g_nIsAPNFC at 0, although "cap" contains "ap".
        const QStringList s = settings.split(' ', Qt::SkipEmptyParts);
        g_nWriteFlash = s.contains("writeflash");
        g_nEnableUpdate = s.contains("update");
        g_nRemoteDiagnose = s.contains("diagnose");
        g_nMultiIRTest = s.contains("multiir");
        g_nLightTest = s.contains("light");
        g_nConfig = s.contains("config");
        g_nIsAPNFC = s.contains("ap") ? 1 : 0;
        g_nManufacture = s.contains("m17") ? 17 : 0;
        g_nDualMode = s.contains("dual3") ? 3 : 0;
        g_nNoDriverCaliShowMenu = s.contains("nodriver");
        g_nHotkeyTestPage = s.contains("hotkeytest");
        g_nSimulateHotkey = s.contains("simulate");
        g_nLinearTest = s.contains("linear");
        g_nCapSensivity = s.contains("cap");
        g_nProjectorShowMenu = s.contains("projector");
        // The projector row needs two values, the menu switch and device type 2, so its one word
        // sets both.
        devtype = s.contains("projector") ? 2 : 0;
        g_nSupportOtherBrd = s.contains("other");
        otherboardtype = s.contains("other");
        // Boards get the numbers 1, 2 and so on in list order, so {1, 2} becomes number 1 with
        // type 1 and number 2 with type 2. A negative result from addBoard ends the row before any
        // menu is compared.
        int comNo = 1;
        for (int type : boards)
            QVERIFY(ShellEnv::addBoard(comNo++, type) >= 0);

        DuzoRaruvComm w;
        Gui_UpdateMenu();
        QCOMPARE(menuEntries(w.trayMenu()), expected);
        // The icon must hold the very menu object that was just checked, not another one with
        // equal entries.
        QCOMPARE(w.trayIcon()->contextMenu(), w.trayMenu());
    }

    void trayForms_data()
    {
        QTest::addColumn<int>("manufacture");
        QTest::addColumn<int>("touch");
        QTest::addColumn<bool>("other");
        QTest::addColumn<bool>("board");
        QTest::addColumn<QString>("icon");
        // The tip depends only on whether a board is present: T171 without one, T139 with one,
        // even when touch is off or the board is another vendor's.
        QTest::addColumn<QString>("tip");
        QTest::newRow("no board") << 0 << 1 << false << false << ":/images/iconerror.png"
                                  << "T171";
        QTest::newRow("no board 17") << 17 << 1 << false << false << ":/images/Quorrin_Error.png"
                                     << "T171";
        QTest::newRow("no board 22") << 22 << 1 << false << false << ":/images/ValdorBoardDisconnect.png"
                                     << "T171";
        QTest::newRow("no board 23") << 23 << 1 << false << false << ":/images/ValdorBoard_RMDisCnt.png"
                                     << "T171";
        QTest::newRow("board") << 0 << 1 << false << true << ":/images/iconok.png"
                               << "T139";
        QTest::newRow("board, touch off") << 0 << 0 << false << true << ":/images/disable.png"
                                          << "T139";
        QTest::newRow("board 17, touch off") << 17 << 0 << false << true << ":/images/Quorrin_Disable.png"
                                             << "T139";
        QTest::newRow("other vendor") << 0 << 1 << true << true << ":/images/otherbrd.png"
                                      << "T139";
        QTest::newRow("board 22") << 22 << 1 << false << true << ":/images/ValdorBoard.png"
                                  << "T139";
        QTest::newRow("board 23") << 23 << 1 << false << true << ":/images/ValdorBoard_RMCnt.png"
                                  << "T139";
        QTest::newRow("board 17") << 17 << 1 << false << true << ":/images/Quorrin_OK.png"
                                  << "T139";
        // Unlike manufacturer 17, manufacturer 22 shows the common disabled picture when touch is
        // off.
        QTest::newRow("board 22, touch off") << 22 << 0 << false << true << ":/images/disable.png"
                                             << "T139";
        // The other vendor's picture wins over every manufacturer picture but the Quorrin one.
        QTest::newRow("other vendor, 17") << 17 << 1 << true << true << ":/images/Quorrin_OK.png"
                                          << "T139";
        QTest::newRow("other vendor, 22") << 22 << 1 << true << true << ":/images/otherbrd.png"
                                          << "T139";
    }
    void trayForms()
    {
        QFETCH(int, manufacture);
        QFETCH(int, touch);
        QFETCH(bool, other);
        QFETCH(bool, board);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        ShellEnv env;
        g_nManufacture = manufacture;
        g_nEnableTouch = touch;
        g_nSupportOtherBrd = other;
        otherboardtype = other;
        if (board)
            ShellEnv::addBoard(3, 1);
        DuzoRaruvComm w;
        Gui_UpdateMenu();
        // A QIcon does not tell which file it was loaded from, so the path is read from the
        // iconPath property and the pixels are compared separately below.
        QCOMPARE(w.trayIcon()->property("iconPath").toString(), icon);
        QCOMPARE(w.trayIcon()->toolTip(), tip);
        // A mistyped or unbundled resource path yields a null pixmap, which this catches before
        // the image comparisons.
        QVERIFY(!QIcon(icon).pixmap(16, 16).isNull());
        // The tray shows exactly that picture, at its own size and scaled down, and offers the
        // sizes the file holds.
        QVERIFY(!w.trayIcon()->icon().isNull());
        QCOMPARE(w.trayIcon()->icon().availableSizes(), QIcon(icon).availableSizes());
        const QSize full = QImage(icon).size();
        for (const QSize &size : {full, QSize(16, 16)}) {
            // QImage equality also requires equal formats, so both sides are converted to ARGB32
            // to leave only the pixels to differ.
            const QImage shown = w.trayIcon()->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage want = QIcon(icon).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!shown.isNull());
            QCOMPARE(shown, want);
        }
    }

    void touchToggleChangesIconAtOnce()
    {
        ShellEnv env;
        ShellEnv::addBoard(3, 1);
        DuzoRaruvComm w;
        Gui_UpdateMenu();
        QCOMPARE(w.trayIcon()->property("iconPath").toString(), QString(":/images/iconok.png"));
        // Gui_UpdateMenu is deliberately not called again: the slot itself has to refresh the
        // icon.
        w.DealWithTouchSupport();
        QCOMPARE(g_nEnableTouch, 0);
        QCOMPARE(w.trayIcon()->property("iconPath").toString(), QString(":/images/disable.png"));
    }

    void toggles()
    {
        ShellEnv env;
        DuzoRaruvComm w;
        g_nEnableMT = 1;
        w.DealWithMTOptions();
        QCOMPARE(g_nEnableMT, 0);
        w.DealWithMTOptions();
        QCOMPARE(g_nEnableMT, 1);
        // The pen mode alternates between 2 and 1, not between 0 and 1 like the multi-touch flag.
        w.DealWithDoubleSinglePen();
        QCOMPARE(g_nPenMode, 2);
        w.DealWithDoubleSinglePen();
        QCOMPARE(g_nPenMode, 1);
    }

    // A tool window opens only while no other one is open; windows that are not built keep their
    // entry disabled and their slot opens nothing.
    void oneToolWindowAtATime()
    {
        ShellEnv env;
        g_nConfig = 1;
        int created = 0;
        // The factory counts its calls through a reference to the local counter, so it must not be
        // called after this test returns.
        RegisterToolWindow(ToolWindow::SetConfig, [&created](QWidget *) {
            ++created;
            return new QWidget;
        });
        DuzoRaruvComm w;
        Gui_UpdateMenu();
        // T650 has no "(x)" here because its window now has a factory.
        QCOMPARE(menuEntries(w.trayMenu()), (QStringList{"-", "T650", "-", "T136", "T10"}));

        w.SetConfigDialog();
        QCOMPARE(created, 1);
        QCOMPARE(g_nDialogShowing, 1);
        QVERIFY(w.toolWindow(ToolWindow::SetConfig)->isVisible());
        w.SetConfigDialog();
        w.SetIRParamDialog();
        QCOMPARE(created, 1);

        slate::test::RecordingPrompts prompts;
        // Declared after prompts, so it is destroyed first and the recorder outlives its use.
        slate::test::ScopedPrompts scoped(&prompts);
        w.About(); // blocked by the open window
        QVERIFY(prompts.boxes().isEmpty());

        // The plain QWidget does not touch g_nDialogShowing, so the test resets it by hand. Left
        // at 1, the flag would block the next slot and the unbuilt case would go untested.
        delete w.toolWindow(ToolWindow::SetConfig);
        g_nDialogShowing = 0;  // the window clears it when it closes
        w.SetLanParamDialog(); // not built: nothing opens and the flag stays clear
        QCOMPARE(g_nDialogShowing, 0);
        QVERIFY(!w.toolWindow(ToolWindow::SetLanParam));
    }

    void aboutBox()
    {
        ShellEnv env;
        CreateAppMessageBoxes();
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        DuzoRaruvComm w;
        // No board and no about.dat: the built text, in red.
        w.About();
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes()[0].title, QString("About"));
        QVERIFY(prompts.boxes()[0].text.startsWith("<h3><font color='red'><p>T30<p>T93T60"));
        QVERIFY(prompts.boxes()[0].text.contains(" SN: ------------------<p>T90"));
        // The flag must be back at 0 once the box is done, or the second About() below would be
        // blocked.
        QCOMPARE(g_nDialogShowing, 0);
        QCOMPARE(gui_seqNo, 0);

        // A board: its description and serial number.
        ShellEnv::addBoard(4, 1, true, "SN123456789012345");
        // With g_nRelease at 1 the text must not contain T692.
        g_nRelease = 1;
        w.About();
        // Boxes are recorded in order, so index 1 is the box with the board's data.
        QCOMPARE(prompts.boxes().size(), 2);
        QVERIFY(prompts.boxes()[1].text.contains(" SN: SN123456789012345"));
        QVERIFY(!prompts.boxes()[1].text.contains("T692"));
        DeleteAppMessageBoxes();
    }
};

// QTEST_MAIN supplies main() with the application object that the widgets and tray icon need. The
// moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"

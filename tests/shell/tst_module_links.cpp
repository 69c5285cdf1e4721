// What the composition root installs for the lower layers: the reasons that hold back the notice
// about boards without calibration are the program's real states, not empty hooks.

#include "boards/families/family_hooks.h"
#include "calibration/calib_state.h"
#include "core/pool/hub.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/setup/setprojector.h"
#include "shell/duzoraruvcomm.h"
#include "shell/module_links.h"
#include "shell/tool_windows.h"
#include "shell_fixture.h"
#include "tests/support/recording_prompts.h"

#include <QAction>
#include <QMenu>

#include <cstring>

using shelltest::menuEntries;
using shelltest::ShellEnv;

class TstModuleLinks : public QObject
{
    Q_OBJECT
private slots:
    void uncalibratedNoticeHeldBack_data()
    {
        QTest::addColumn<int>("burnMode");
        QTest::addColumn<int>("diagnosing");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("supportMode");
        QTest::addColumn<int>("boxes");
        QTest::newRow("nothing holds it back") << 0 << 0 << 0 << 0 << 1;
        QTest::newRow("board-information burn") << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("flash read for the information window") << 2 << 0 << 0 << 0 << 0;
        QTest::newRow("remote diagnosis") << 0 << 1 << 0 << 0 << 0;
        QTest::newRow("device type 2 with a support mode") << 0 << 0 << 2 << 1 << 0;
        QTest::newRow("device type 2 without a support mode") << 0 << 0 << 2 << 0 << 1;
    }
    void uncalibratedNoticeHeldBack()
    {
        QFETCH(int, burnMode);
        QFETCH(int, diagnosing);
        QFETCH(int, deviceType);
        QFETCH(int, supportMode);
        QFETCH(int, boxes);
        ShellEnv env;
        resetPoolHooks();
        InstallModuleLinks();
        ShellEnv::addBoard(5, 3, false);
        g_gui_nBurnMode = burnMode;
        g_gui_nRemoteDiagnosing = diagnosing;
        WbHskInfo = WBHSKINFO{};
        WbHskInfo.deviceType = uint8_t(deviceType);
        WbHskInfo.supportMode = uint8_t(supportMode);
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        GUI_NoticeIfNotCalibrate();
        QCOMPARE(prompts.boxes().size(), boxes);
        g_gui_nBurnMode = 0;
        g_gui_nRemoteDiagnosing = 0;
        WbHskInfo = WBHSKINFO{};
    }

    // The flash writer of composite boards takes its position rates from the composite
    // calibration, and gets none before a calibration computed them.
    void positionRatesComeFromTheCompositeCalibration()
    {
        ShellEnv env;
        InstallModuleLinks();
        const auto &rates = familyHooks().emirPosRates;
        QVERIFY(rates);
        float r[8] = {};
        g_nTransforParamKnown = 0;
        QVERIFY(!rates(r));
        for (int i = 0; i < 8; ++i)
            g_fTransforParam[i] = float(i) + 0.5f;
        g_nTransforParamKnown = 1;
        QVERIFY(rates(r));
        QCOMPARE(r[0], 0.5f);
        QCOMPARE(r[7], 7.5f);
        g_nTransforParamKnown = 0;
    }

    // With a projector-control module and the projector entry switched on, the tray opens the
    // projector dialog, one at a time; closing it lets the next one open.
    void projectorEntryOpensTheDialog()
    {
        ShellEnv env;
        ResetToolWindows();
        InstallModuleLinks();
        g_nProjectorShowMenu = 1;
        devtype = 2;
        QVERIFY(ShellEnv::addBoard(1, 1) >= 0);
        DuzoRaruvComm w;
        Gui_UpdateMenu();
        QVERIFY(menuEntries(w.trayMenu()).contains("T757"));
        w.DealWithSetProjector();
        auto *first = qobject_cast<SetProjector *>(w.toolWindow(ToolWindow::SetProjector));
        QVERIFY(first && first->isVisible());
        QCOMPARE(g_nDialogShowing, 1);
        w.DealWithSetProjector();
        QCOMPARE(w.toolWindow(ToolWindow::SetProjector), first);
        first->close();
        QCOMPARE(g_nDialogShowing, 0);
        w.DealWithSetProjector();
        QVERIFY(qobject_cast<SetProjector *>(w.toolWindow(ToolWindow::SetProjector)));
        w.toolWindow(ToolWindow::SetProjector)->close();
        devtype = 0;
        g_nProjectorShowMenu = 0;
    }

    // The device heartbeat announces the control services only while their settings open them
    // beyond loopback: never with the default settings.
    void heartbeatFollowsTheControlServiceSettings()
    {
        ShellEnv env;
        peripheralLinks() = PeripheralLinks();
        InstallModuleLinks();
        const auto &beyond = peripheralLinks().controlServicesBeyondLoopback;
        QVERIFY(beyond);
        std::strcpy(g_szCtrlServiceBindIP, "127.0.0.1");
        std::strcpy(g_szCtrlServiceAllowPeers, "127.0.0.1");
        QVERIFY(!beyond());
        std::strcpy(g_szCtrlServiceBindIP, "10.0.0.5");
        std::strcpy(g_szCtrlServiceAllowPeers, "10.0.0.9");
        QVERIFY(beyond());
        std::strcpy(g_szCtrlServiceBindIP, "127.0.0.1");
        std::strcpy(g_szCtrlServiceAllowPeers, "127.0.0.1");
        peripheralLinks() = PeripheralLinks();
    }

    void hotkeyCalibrationUpdatesTheKeyTotal()
    {
        // The edited board has left and bottom strips, no right strip: the total counts the
        // layout's left and bottom keys and the right strip's keys are dropped.
        ShellEnv env;
        InstallModuleLinks();
        const auto &update = slate::calibration::calibrationLinks().burnUpdateHotkeyTotalNum;
        QVERIFY(update);
        g_stBoardInfo = BOARDINFO{};
        g_stBoardInfo.nLeftHotkeyNum = 3;
        g_stBoardInfo.nBottomHotkeyNum = 2;
        g_stKeyInfo = KEYBOUNDINFO{};
        g_stKeyInfo.nLeftNum = 3, g_stKeyInfo.nRightNum = 4, g_stKeyInfo.nBottomNum = 2;
        g_stKeyInfo.nSeqNo[0] = 1, g_stKeyInfo.nSeqNo[50] = 1, g_stKeyInfo.nSeqNo[100] = 1;
        update();
        QCOMPARE(g_stKeyInfo.nTotalNum, 5);
        QCOMPARE(g_stKeyInfo.nSeqNo[50], 0);
        QCOMPARE(g_stKeyInfo.nSeqNo[0], 1);
        QCOMPARE(g_stKeyInfo.nSeqNo[100], 1);
        g_stKeyInfo = KEYBOUNDINFO{};
        g_stBoardInfo = BOARDINFO{};
    }
};

QTEST_MAIN(TstModuleLinks)
#include "tst_module_links.moc"

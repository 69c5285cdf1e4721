// What the composition root installs for the lower layers: the reasons that hold back the notice
// about boards without calibration are the program's real states, not empty hooks; the roads from
// a board to the companion application (the special-mode stylus, the remote start, the pen mode)
// reach their end.

#include "boards/families/family_hooks.h"
#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/hid_touch.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_protocol.h"
#include "calibration/calib_state.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "input/companion/companion.h"
#include "input/keys.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/setup/setprojector.h"
#include "shell/duzoraruvcomm.h"
#include "shell/module_links.h"
#include "shell/tool_windows.h"
#include "shell_fixture.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/sim/std_module_report.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/recording_input.h"
#include "tests/support/recording_prompts.h"

#include <QAction>
#include <QMenu>

#include <cstring>

using shelltest::menuEntries;
using shelltest::ShellEnv;

namespace {

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// An IR HID board of 32-byte reports on the simulated bus, and its reader (virtual time).
struct IrHidBoard
{
    static constexpr int kComNo = 601;
    slate::test::ReaderFixture f;
    slate::test::FakeHidBus bus;
    slate::test::SimHidBoardDesc desc;
    slate::test::SimHidBoard board{bus, desc};
    VOS_ThreadId tid{0};

    bool connect()
    {
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 0;
        ci.connectType = 2;
        ci.firmwareDate = int32_t(desc.firmwareDate);
        ci.nMaxPoints = 10;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", desc.path.c_str());
        if (Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}) != 0)
            return false;
        const int seq = g_cPool.GetSeq(kComNo);
        return VOS_CreateThread(&tid, IRHID_ThreadFn, &g_cPool.ConInfo[seq]) == 0 &&
               f.pumpUntil([seq] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000);
    }
    bool wrote(const QByteArray &report) const
    {
        for (const auto &w : bus.writes())
            if (w.data == report)
                return true;
        return false;
    }
};

} // namespace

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

    // A stylus touching a board in the special work mode reaches the companion application as a
    // stylus frame at its screen position (the board reports 0..32767 over the active screen),
    // not through the calibration map; in the merge work mode it is no stylus frame.
    void specialModeStylusReachesTheApplication_data()
    {
        QTest::addColumn<int>("workMode");
        QTest::addColumn<QByteArray>("frame");
        // Stylus on (kind 1, state 0), pen 1, x 960 = 16384 / 32767 * 1920, y 270 = 8192 / 32767 * 1080.
        QTest::newRow("special work mode") << 7 << QByteArray::fromHex("f30f42010100" "03c0010e" "00000000" "f4");
        QTest::newRow("merge work mode") << 5 << QByteArray();
    }
    void specialModeStylusReachesTheApplication()
    {
        QFETCH(int, workMode);
        QFETCH(QByteArray, frame);
        ShellEnv env;
        InstallModuleLinks();
        slate::test::RecordingInput input;
        slate::companion::resetCompanionState();
        Pub_ResetKeyState();
        IRStdModuleHID_ClearPenTables();
        const int seq = ShellEnv::addBoard(IrHidBoard::kComNo, 0, false);
        CONNECTINFO &con = g_cPool.ConInfo[seq];
        con.ActScreenX = 1920;
        con.ActScreenY = 1080;
        con.nMaxPoints = 10;
        WbHskInfo = WBHSKINFO{};
        WbHskInfo.supportMode = 2;
        g_nWorkMode = workMode;
        g_nUseSocketWithAPP = 1;
        g_nAppRunning = 1; // a client of the companion server is connected
        const QByteArray stylusDown = slate::test::stdModuleReport({{0x17, 0, 16384, 8192}}, 1);
        QCOMPARE(IRStdModuleHID_PressXYPos(IrHidBoard::kComNo, seq, bytes(stylusDown), stylusDown.size()), 1);
        unsigned char out[32];
        int length = 0;
        const QByteArray queued =
            GetSendBuffer(out, &length) ? QByteArray(reinterpret_cast<const char *>(out), length) : QByteArray();
        QCOMPARE(queued.toHex(), frame.toHex());
        if (!frame.isEmpty())
            QCOMPARE(input.texts(), QStringList());
        WbHskInfo = WBHSKINFO{};
        g_nWorkMode = 0;
        g_nUseSocketWithAPP = 0;
        g_nAppRunning = 0;
        slate::companion::resetCompanionState();
    }

    // The board's remote-control command 2 starts the companion application, without option,
    // solution or key, through the process starter.
    void remoteCommandStartsTheApplication()
    {
        ShellEnv env;
        InstallModuleLinks();
        slate::companion::resetCompanionState();
        QList<QStringList> started;
        slate::companion::setProcessStarter([&](const QString &program, const QStringList &args, qint64 *) {
            started << (QStringList{program} + args);
            return true;
        });
        g_nHowToStartApp = 1;
        g_nSupportOEMSoftware = 0;
        g_nPortable = 0;
        qstrncpy(g_szAppPath, "/opt/board/whiteboard", sizeof g_szAppPath);
        const QByteArray command = QByteArray::fromHex("030a300000" "0002");
        QCOMPARE(ScreenRemoteControlProcess(bytes(command), IrHidBoard::kComNo), 0);
        QCOMPARE(started, (QList<QStringList>{{"/opt/board/whiteboard", "-solutionid=0", "-keyno=0"}}));
        slate::companion::setProcessStarter(nullptr);
        slate::companion::resetCompanionState();
        g_szAppPath[0] = 0;
        g_nHowToStartApp = 0;
    }

    // The companion application's pen mode (command 234: 1 single, 2 dual pen) reaches the IR HID
    // board as its pen-count request 03 0D 00 or 03 0D 01, and the answer says whether the board
    // took it: 0 when no reader sends it or the board does not answer.
    void penModeReachesTheBoard_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reader");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("reply");
        QTest::newRow("single pen") << 1 << true << true << QByteArray::fromHex("030d00") << 1;
        QTest::newRow("dual pen") << 2 << true << true << QByteArray::fromHex("030d01") << 1;
        QTest::newRow("board does not answer") << 2 << true << false << QByteArray::fromHex("030d01") << 0;
        QTest::newRow("no IR HID reader") << 1 << false << true << QByteArray() << 0;
    }
    void penModeReachesTheBoard()
    {
        QFETCH(int, mode);
        QFETCH(bool, reader);
        QFETCH(bool, answers);
        QFETCH(QByteArray, request);
        QFETCH(int, reply);
        ShellEnv env;
        slate::test::RecordingInput input;
        IrHidBoard rig;
        InstallModuleLinks();
        g_nHowToStartApp = 0;
        g_nUseSocketWithAPP = 0;
        g_nIRPenStatusRequest = -1;
        slate::companion::resetCompanionState();
        if (reader)
            QVERIFY(rig.connect());
        rig.board.setSilent(!answers);
        const int answer = rig.f.runWhilePumping([mode] {
            const WinMsgReply r = WinAPP_ProcessWinMsg(234, mode);
            return r.replied ? int(r.value) : -1;
        });
        QCOMPARE(answer, reply);
        if (!request.isEmpty())
            QVERIFY(rig.wrote(request.leftJustified(32, 0)));
        QCOMPARE(slate::companion::penMode(), reply == 1 ? mode : 0);
        // Nothing is left pending for a board that connects later.
        QCOMPARE(g_nIRPenStatusRequest.load(), -1);
    }

    // Whenever the wait for the board's answer ends, during or after the exchange, the answer
    // agrees with the board: 0 only when the board got the request, and a request the board got
    // is never answered as not sent.
    void penModeAnswerAgreesWithTheBoard()
    {
        ShellEnv env;
        IrHidBoard rig;
        InstallModuleLinks();
        g_nIRPenStatusRequest = -1;
        QVERIFY(rig.connect());
        const QByteArray request = QByteArray::fromHex("030d01").leftJustified(32, 0);
        for (int waitMs = 0; waitMs <= 80; waitMs += 2) {
            rig.bus.clearWrites();
            g_nIRPenStatusRequest = -1;
            const int answer = rig.f.runWhilePumping([waitMs] { return SwitchPenStatus_Send(true, waitMs); });
            QVERIFY(rig.f.pumpUntil([] { return g_nIRPenStatusRequest.load() == -1; }, 2000));
            QVERIFY2((answer == 0) == rig.wrote(request),
                     qPrintable(QStringLiteral("wait %1 ms: answer %2").arg(waitMs).arg(answer)));
        }
    }
};

QTEST_MAIN(TstModuleLinks)
#include "tst_module_links.moc"

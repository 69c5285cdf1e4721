// The program's own wiring of the peripherals: a smart pen's device-control key reaches the
// simulated NFC module through the link's running thread, or the simulated control panel, as the
// composition root connects them; and the stop at program end, which ends the services' work, the
// NFC link and the panel's heartbeat at once.

#include "boards/families/em_serial.h"
#include "boards/families/family_hooks.h"
#include "boards/families/smart_pen.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/apinfo.h"
#include "core/vos_thread.h"
#include "peripherals/peripheral_services.h"
#include "shell/module_links.h"
#include "tests/peripherals/nfc_rig.h"
#include "tests/sim/control_panel.h"
#include "tests/sim/nfc_module.h"
#include "tests/sim/wifi_box_sim.h"
#include "tests/support/net_tables_fixture.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QTcpSocket>
#include <QtTest>
#include <cstdio>
#include <cstring>

using namespace slate::test;

namespace {
// The NFC module on a pty, found by the handshake: the composition root starts its link, which
// takes the port over while another board is in the pool, and the control services. The rig ends
// the link before the test's fixtures go, however the test ends.
struct FoundModule : LinkRig
{
    explicit FoundModule(ReaderFixture &f, int comNo)
        : LinkRig(f, 1, [](const char *port) { familyHooks().nfcModuleFound(port); }, comNo)
    {
    }
};

// A client of the central-control service on loopback.
bool connectCentral(ReaderFixture &f, QTcpSocket &client)
{
    if (!f.pumpUntil([] { return ControlService_ListenPort(true) != 0; }, 3000))
        return false;
    client.connectToHost(QHostAddress::LocalHost, quint16(ControlService_ListenPort(true)));
    return client.waitForConnected(10000);
}
} // namespace

class TestPeripheralWiring : public QObject
{
    Q_OBJECT

    // The simulated panel answers on the board's port, and the device scan's panel search reaches
    // the link through the composition root: the scan's result.
    int findPanel(ReaderFixture &f, PtyBoard &board, slate::sim::ControlPanel &panel)
    {
        board.runScript([&](const QByteArray &rx) { return panel.answer(rx); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        return f.runWhilePumping([&] { return deviceScanFamilies().PanelCOM_Scan(board.comName().constData()); });
    }

private slots:
    void init()
    {
        resetFamilyHooks();
        InstallPeripheralHooks();
        InstallSmartPenHooks();
        g_stSmartPenFunc = SMARTPENFUNC{};
        g_stSmartPenFunc.PenFuction = 3; // device control
        PanelCOM_Reset();
        // Finding a module or a panel starts the control services: on free loopback ports here.
        controlServiceLinks() = ControlServiceLinks();
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
    }
    void cleanup()
    {
        PanelCOM_Reset();
        StopControlServices();
        resetFamilyHooks();
        peripheralLinks() = PeripheralLinks();
        resetWifiBoxEnvironment();
        g_nIsAPNFC = 0;
    }

    // In AP mode 1 the NFC link, on its own thread, reads the record from the Wi-Fi box and
    // writes it into the module on its first pass.
    void nfcLinkWritesTheBoxRecord()
    {
        slate::sim::WifiBoxSim box;
        QVERIFY(box.ok());
        NetTablesFixture tables;
        tables.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
        tables.addRoute(QStringLiteral("enx1"), QStringLiteral("127.0.0.1"));
        tables.addAddress("enx1", "127.0.0.9");
        tables.install(box.port());
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        std::strcpy(g_stAPInfo.ndef, "room-7");
        g_nIsAPNFC = 1;

        ReaderFixture f;
        FoundModule rig(f, 35);
        QVERIFY(f.pumpUntil([] { return g_com_nSaveAPInfoStatus.load() == 0; }, 5000));

        // Item 101: "0:" and the box's SSID in 32 bytes; 103: the local address and the NDEF text.
        const QByteArray ssidItem = QByteArray::fromHex("7E26007A65") + "0:ClassroomBox" + QByteArray(20, '\0') + char(0xCE);
        const QByteArray ipItem = QByteArray::fromHex("7E30007A67") + "2:127.0.0.9room-7" + QByteArray(27, '\0') + char(0xCE);
        QVERIFY(rig.module.frames().startsWith(ssidItem));
        QVERIFY(rig.module.frames().contains(ipItem));
        const APInfo now = APInfo_Copy();
        QCOMPARE(QByteArray(now.apip), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(now.pwd5G), QByteArray("box-pass-5g"));
    }

    void smartPenKeyReachesTheModule()
    {
        ReaderFixture f;
        {
            FoundModule rig(f, 33);
            g_stSmartPenFunc.DevCtrlChoose = 1; // the all-in-one
            g_stSmartPenFunc.AIO = 0;
            f.runWhilePumping([] {
                HID_ProcessSmartPenKeypress(7);
                return 0;
            });
            QCOMPARE(rig.module.frames(), QByteArray::fromHex("7E05007AA105CE"));
        }
        QCOMPARE(devtype.load(), 0);
    }

    void smartPenKeyReachesThePanel()
    {
        ReaderFixture f;
        PtyBoard board(34);
        QVERIFY(board.ok());
        slate::sim::ControlPanel panel;
        QCOMPARE(findPanel(f, board, panel), 0);
        CONNECTINFO other{};
        other.comNo = 40;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        g_stSmartPenFunc.DevCtrlChoose = 0; // the control panel
        g_stSmartPenFunc.Pad = 2;
        f.runWhilePumping([] {
            HID_ProcessSmartPenKeypress(7);
            return 0;
        });
        QCOMPARE(panel.frames().size(), 2);
        QCOMPARE(panel.frames().last(), slate::sim::ControlPanel::command(0x57));
        g_cPool.RemoveFromPool(40);
        board.stopScript();
        PanelCOM_Reset(); // the heartbeat thread sleeps on this test's clock
    }

    // The panel found starts the control services, and a central control system's panel frame
    // goes through them to the panel; the panel's answer comes back without its last byte.
    void centralControlReachesThePanel()
    {
        ReaderFixture f;
        PtyBoard board(35);
        QVERIFY(board.ok());
        slate::sim::ControlPanel panel;
        QCOMPARE(findPanel(f, board, panel), 0);
        QTcpSocket client;
        QVERIFY(connectCentral(f, client));
        client.write(slate::sim::ControlPanel::command(0x57));
        QVERIFY(client.waitForBytesWritten(10000));
        QByteArray reply;
        QVERIFY(f.pumpUntil(
            [&] {
                client.waitForReadyRead(0);
                reply += client.readAll();
                return reply.size() >= 11;
            },
            5000));
        QCOMPARE(panel.frames().last(), slate::sim::ControlPanel::command(0x57));
        QCOMPARE(reply.toHex(), QByteArray("7f0a99a2b3c402ff015700"));
        client.close();
        board.stopScript();
        PanelCOM_Reset();
    }

    // The stop at program end comes while the central-control service works through a buffer of
    // 20 frames for a device that stays silent (each frame would cost two attempts: 2 x 1.06 s for
    // the panel, 2 x 0.1 s for the module). The attempt under way gives up and no further frame
    // goes out; the service, the NFC link (a board still connected) and the panel's heartbeat
    // thread all end, without the stop waiting out any exchange's time-out.
    void stopEndsTheWorkAtOnce_data()
    {
        QTest::addColumn<bool>("toPanel");
        QTest::newRow("panel frames to a silent panel") << true;
        QTest::newRow("NFC commands to a silent module") << false;
    }
    void stopEndsTheWorkAtOnce()
    {
        QFETCH(bool, toPanel);
        ReaderFixture f;
        slate::sim::ControlPanel panel;
        PtyBoard panelBoard(36);
        QVERIFY(panelBoard.ok());
        QCOMPARE(findPanel(f, panelBoard, panel), 0);
        FoundModule rig(f, 37);
        f.peerIdle = [&] { return panelBoard.scriptIdle() && rig.board.scriptIdle(); };
        panel.silent = true;
        rig.module.silent = true;
        // Frames sent to the device since the handshake.
        auto sent = [&] { return toPanel ? int(panel.frames().size()) - 1 : int(rig.module.items().size()); };

        QTcpSocket client;
        QVERIFY(connectCentral(f, client));
        const QByteArray frame = toPanel ? slate::sim::ControlPanel::command(0x35)
                                         : QByteArray::fromHex("7F08AA7E05007AA105CECF");
        client.write(frame.repeated(20));
        QVERIFY(client.waitForBytesWritten(10000));
        QVERIFY(f.pumpUntil([&] { return sent() >= 1; }, 3000));

        const int atStop = sent();
        const int64_t stopAt = f.now();
        QCOMPARE(f.runWhilePumping([] { return StopPeripheralThreads(); }), 0);
        QVERIFY2(f.now() - stopAt < 50, qPrintable(QString::number(f.now() - stopAt)));
        QCOMPARE(sent(), atStop);
        QCOMPARE(ControlService_ListenPort(true), 0);
        QCOMPARE(g_com_nCenCtrlSocketThreadId.load(), 0u);
        QCOMPARE(g_PanelThreadId.load(), 0u);
        QCOMPARE(devtype.load(), 0);
        QCOMPARE(g_cPool.m_nTotalNum.load(), 1);
        panelBoard.stopScript();
    }
};

QTEST_GUILESS_MAIN(TestPeripheralWiring)
#include "tst_peripheral_wiring.moc"

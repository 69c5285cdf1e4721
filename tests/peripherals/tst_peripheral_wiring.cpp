// The program's own wiring of the peripherals: a smart pen's device-control key reaches the
// simulated NFC module through the link's running thread, or the simulated control panel, as the
// composition root connects them.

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
#include "tests/sim/control_panel.h"
#include "tests/sim/nfc_module.h"
#include "tests/sim/wifi_box_sim.h"
#include "tests/support/net_tables_fixture.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QtTest>
#include <cstdio>
#include <cstring>

using namespace slate::test;

namespace {
// The NFC module on a pty, found by the handshake: its link takes the port over while another
// board is in the pool.
void startNfcLink(ReaderFixture &f, PtyBoard &board, slate::sim::NfcModule &module)
{
    board.runScript([&](const QByteArray &rx) { return module.answer(rx); });
    f.peerIdle = [&] { return board.scriptIdle(); };
    CONNECTINFO other{};
    other.comNo = 40;
    g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
    devtype = 1;
    familyHooks().nfcModuleFound(board.comName().constData());
}

// The last board leaves: the link ends.
bool endNfcLink(ReaderFixture &f)
{
    g_cPool.RemoveFromPool(40);
    return f.pumpUntil([] { return VOS_ThreadCount() == 0; }, 3000);
}
} // namespace

class TestPeripheralWiring : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetFamilyHooks();
        InstallPeripheralHooks();
        InstallSmartPenHooks();
        g_stSmartPenFunc = SMARTPENFUNC{};
        g_stSmartPenFunc.PenFuction = 3; // device control
        PanelCOM_Reset();
    }
    void cleanup()
    {
        PanelCOM_Reset();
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
        PtyBoard board(35);
        QVERIFY(board.ok());
        slate::sim::NfcModule module;
        startNfcLink(f, board, module);
        QVERIFY(f.pumpUntil([] { return g_com_nSaveAPInfoStatus.load() == 0; }, 5000));

        // Item 101: "0:" and the box's SSID in 32 bytes; 103: the local address and the NDEF text.
        const QByteArray ssidItem = QByteArray::fromHex("7E26007A65") + "0:ClassroomBox" + QByteArray(20, '\0') + char(0xCE);
        const QByteArray ipItem = QByteArray::fromHex("7E30007A67") + "2:127.0.0.9room-7" + QByteArray(27, '\0') + char(0xCE);
        QVERIFY(module.frames().startsWith(ssidItem));
        QVERIFY(module.frames().contains(ipItem));
        const APInfo now = APInfo_Copy();
        QCOMPARE(QByteArray(now.apip), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(now.pwd5G), QByteArray("box-pass-5g"));

        QVERIFY(endNfcLink(f));
        board.stopScript();
    }

    void smartPenKeyReachesTheModule()
    {
        ReaderFixture f;
        PtyBoard board(33);
        QVERIFY(board.ok());
        slate::sim::NfcModule module;
        startNfcLink(f, board, module);
        f.pump(5);

        g_stSmartPenFunc.DevCtrlChoose = 1; // the all-in-one
        g_stSmartPenFunc.AIO = 0;
        f.runWhilePumping([] {
            HID_ProcessSmartPenKeypress(7);
            return 0;
        });
        QCOMPARE(module.frames(), QByteArray::fromHex("7E05007AA105CE"));

        QVERIFY(endNfcLink(f));
        QCOMPARE(devtype.load(), 0);
        board.stopScript();
    }

    void smartPenKeyReachesThePanel()
    {
        ReaderFixture f;
        PtyBoard board(34);
        QVERIFY(board.ok());
        slate::sim::ControlPanel panel;
        board.runScript([&](const QByteArray &rx) { return panel.answer(rx); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        // The device scan's panel search reaches the link through the composition root.
        QCOMPARE(f.runWhilePumping([&] { return deviceScanFamilies().PanelCOM_Scan(board.comName().constData()); }),
                 0);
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
};

QTEST_GUILESS_MAIN(TestPeripheralWiring)
#include "tst_peripheral_wiring.moc"

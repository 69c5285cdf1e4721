// The serial EM handshake against a simulated board on a pseudo-terminal.

#include "boards/families/em_protocol.h"
#include "boards/families/em_serial.h"
#include "boards/transport/com_device.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "peripherals/peripheral_services.h"
#include "platform/clock.h"
#include "shell/module_links.h"
#include "tests/sim/em_board.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/pty_board.h"

#include <QtTest>

using slate::test::hexBytes;
using slate::test::PtyBoard;

class TestEmSerial : public QObject
{
    Q_OBJECT

    // On a port of its own, unplugged afterwards, unless the test keeps the port (keep).
    int handshake(slate::sim::EmBoard &sim, CONNECTINFO &info, QByteArray *received = nullptr,
                  PtyBoard *keep = nullptr)
    {
        PtyBoard own(9);
        PtyBoard &board = keep ? *keep : own;
        if (!board.ok())
            return -100;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        COMDevice com;
        if (com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N') != 1)
            return -101;
        const int r = EMCOM_HandShake(&com, board.comName().constData(), &info);
        com.CloseCom();
        board.stopScript();
        if (received)
            *received = board.scriptReceived();
        return r;
    }

private slots:
    void cleanup() { StopControlServices(); }
    void init()
    {
        g_nManufacture = 0;
        g_nDualMode = 0;
        g_nIntegratedMachineType = 0;
        devtype = 0;
        // The peripherals take over the port of an NFC module, as the program links them; the
        // control services that starts listen on free loopback ports here.
        InstallPeripheralHooks();
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
    }

    void newHandshake()
    {
        slate::sim::EmBoard sim;
        CONNECTINFO info{};
        QByteArray rx;
        QCOMPARE(handshake(sim, info, &rx), 0);
        QCOMPARE(sim.handshakes, 1);
        QCOMPARE(info.boardType, 1);
        QCOMPARE(info.firmwareType[1], 0x23);
        QCOMPARE(info.subType, 0x312);
        QCOMPARE(info.nHwParam, 1024);
        QCOMPARE(info.CalibratePoints, 50);
        QVERIFY(rx.startsWith(hexBytes("7E 07 00 7A FF 03 03 0A CE 7E 07 00 7A FF 03 02 0A CE 7E 0A 00 7A 10")));
    }

    void oldHandshake()
    {
        slate::sim::EmBoard sim;
        sim.firmwareMajor = 0x11;
        CONNECTINFO info{};
        QCOMPARE(handshake(sim, info), 0);
        QCOMPARE(info.boardType, 1);
        QCOMPARE(info.subType, 0x315);
    }

    void checksumAndNfc()
    {
        slate::sim::EmBoard bad;
        bad.badChecksum = true;
        CONNECTINFO info{};
        QCOMPARE(handshake(bad, info), 1);

        slate::sim::EmBoard nfc;
        nfc.boardType = EM_DEVKIND_NFC;
        QCOMPARE(handshake(nfc, info), 1);
        QCOMPARE(nfc.handshakes, 1);
        // With no board connected the NFC link ends at once and forgets the module.
        StopControlServices(); // they run until the program ends
        QVERIFY(slate::waitUntil([] { return VOS_ThreadCount() == 0; }, 30000));
        QCOMPARE(devtype.load(), 0);
        // While the link holds a module, no further handshake is sent.
        devtype = 1;
        QCOMPARE(handshake(nfc, info), 1);
        QCOMPARE(nfc.handshakes, 1);
    }

    // An all-in-one installation with a working NFC module and a connected board: the module is
    // found and held by its link while the board stays, and no pass warns that NFC is not working.
    void workingNfcModuleRaisesNoWarning()
    {
        g_nIntegratedMachineType = 1;
        g_cPool.m_nTotalNum = 1;
        QSignalSpy warnings(&g_pubComClass, &PUBComClass::SignalMessageWidget);
        slate::sim::EmBoard nfc;
        nfc.boardType = EM_DEVKIND_NFC;
        CONNECTINFO info{};
        PtyBoard module(8); // stays plugged in: its link holds it
        QVERIFY(module.ok());
        QCOMPARE(handshake(nfc, info, nullptr, &module), 1);
        QCOMPARE(devtype.load(), 1);
        for (int pass = 0; pass < 2; ++pass)
            QCOMPARE(handshake(nfc, info), 1);
        QCOMPARE(nfc.handshakes, 1);
        QCOMPARE(warnings.count(), 0);
        // The last board leaves: the link ends and the module is unknown again.
        g_cPool.m_nTotalNum = 0;
        StopControlServices(); // they run until the program ends
        QVERIFY(slate::waitUntil([] { return VOS_ThreadCount() == 0; }, 30000));
        QCOMPARE(devtype.load(), 0);
    }

    void arBoardGetsThreshold()
    {
        slate::sim::EmBoard sim;
        sim.boardType = 2;
        g_nPSParamThreshold = 1000;
        CONNECTINFO info{};
        QByteArray rx;
        QCOMPARE(handshake(sim, info, &rx), 0);
        QCOMPARE(info.CalibratePoints, 60);
        QVERIFY(rx.endsWith(hexBytes("7E 0C 00 7A 53 E8 03 00 00 00 00 00 00 CE")));
    }
};

QTEST_GUILESS_MAIN(TestEmSerial)
#include "tst_em_serial.moc"

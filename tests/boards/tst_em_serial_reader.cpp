// A serial EM board on a pseudo-terminal found by its discovery function, read by its reader
// thread: samples at the entry points, heartbeats answered, the pen released after 75 ms of
// silence and the connection ended after 8000 ms, all in virtual time.

#include "boards/families/em_protocol.h"
#include "boards/families/em_serial.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/hub.h"
#include "peripherals/peripheral_services.h"
#include "shell/module_links.h"
#include "tests/sim/em_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include "core/vos_thread.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace slate::test;

class TestEmSerialReader : public QObject
{
    Q_OBJECT

    // Runs the registered discovery function on a thread of its own while virtual time moves.
    int scan(ReaderFixture &f, PtyBoard &board, int connectType = 0)
    {
        std::atomic<int> result{-100};
        std::thread t([&] {
            result = deviceScanFamilies().EMCOM_Scan(board.comNo() - 1, board.comName().constData(), connectType, 0);
        });
        f.pumpUntil([&] { return result.load() != -100; }, 20000);
        t.join();
        return result;
    }

private slots:
    void cleanup() { StopControlServices(); }
    void init()
    {
        DeviceScan_ResetFamilies();
        EMCOM_Init();
        // The peripherals take over the port of an NFC module, as the program links them; the
        // control services that starts listen on free loopback ports here.
        InstallPeripheralHooks();
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
        g_nManufacture = 0;
        g_nDualMode = 0;
        g_nIntegratedMachineType = 0;
        devtype = 0;
    }

    void connectReadReleaseAndEnd()
    {
        ReaderFixture f;
        QSignalSpy connected(&g_pubComClass, &PUBComClass::BoardConnected);
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        PtyBoard board(5);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });

        QCOMPARE(scan(f, board), 0);
        const int seq = g_cPool.GetSeq(5); // port index 4 + 1
        QVERIFY(seq >= 0);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(g_cPool.ConInfo[seq].baudrate, 115200);
        QCOMPARE(g_cPool.ConInfo[seq].FlashUsedTimes, -1);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));

        // A heartbeat with the board id 5, then a pen-down sample (frequency 22000 lies in the
        // pen-down window of firmware 35), the last frame: the pty delivers in real time, so the
        // release is timed from a frame whose arrival the test sees.
        QVERIFY(board.send(hexBytes("7E 04 05 FA 52 CE")));
        QVERIFY(f.pumpUntil([&] { return board.scriptReceived().endsWith(hexBytes("7E 04 05 7A 52 CE")); }, 100));
        QVERIFY(board.send(slate::sim::EmBoard::frame(0x11, hexBytes("E8 03 D0 07 F0 55"))));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 5 id=1 type=1 x=1000 y=2000 p1=22000 p2=1"), 100);
        QVERIFY(t0 > 0);

        // Released once, 75 ms after the last frame.
        const int64_t released = f.timeOf(QStringLiteral("penleft 5 id=0"), 200);
        QVERIFY(released > 0);
        QVERIFY2(released - t0 >= 75 && released - t0 <= 79, qPrintable(QString::number(released - t0)));

        // 8000 ms without frames end the connection (the release restarted the silence).
        QVERIFY(f.readersEnded(9000));
        const int64_t ended = f.now();
        QVERIFY2(ended - released >= 8000 + 250 && ended - released <= 8000 + 250 + 8,
                 qPrintable(QString::number(ended - released)));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(gone.at(0).at(0).toInt(), 5);
        QCOMPARE(g_cPool.GetSeq(5), -1);
        QCOMPARE(f.entries.lines().filter(QStringLiteral("penleft")).size(), 1);
        board.stopScript();
    }

    void stopRequestEndsReader()
    {
        ReaderFixture f;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        PtyBoard board(6);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(scan(f, board, 3), 0);
        const int seq = g_cPool.GetSeq(6);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        // Behind the dongle the pen is released after 100 ms.
        QVERIFY(board.send(slate::sim::EmBoard::frame(0x11, hexBytes("E8 03 D0 07 F0 55"))));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 6"), 100);
        const int64_t released = f.timeOf(QStringLiteral("penleft 6 id=0"), 200);
        QVERIFY2(released - t0 >= 100 && released - t0 <= 104, qPrintable(QString::number(released - t0)));

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(1000));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(g_cPool.GetSeq(6), -1);
        board.stopScript();
    }

    void failedHandshakeConnectsNothing()
    {
        ReaderFixture f;
        PtyBoard board(7);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        sim.badChecksum = true;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(scan(f, board), 1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        QCOMPARE(g_nBoardReadersRunning.load(), 0);
        board.stopScript();
    }

    void nfcModuleGoesToPeripherals()
    {
        ReaderFixture f;
        QSignalSpy menu(&g_pubComClass, &PUBComClass::RefreshMenu);
        PtyBoard board(8);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        sim.boardType = EM_DEVKIND_NFC_PROJECTOR;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        g_NFCThreadId = 0;
        QCOMPARE(scan(f, board), 1);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(QByteArray(g_szNfcComPath), board.comName());
        QVERIFY(g_NFCThreadId.load() != 0); // the NFC thread was started
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        board.stopScript();
        // The NFC link runs only while a board is connected: with none it ends, and the module
        // is unknown again until the next handshake finds it.
        StopControlServices(); // they run until the program ends
        QVERIFY(f.pumpUntil([] { return VOS_ThreadCount() == 0; }, 5000));
        QCOMPARE(devtype.load(), 0);
    }

    void allInOneWarnsWhenNfcIsSilent()
    {
        ReaderFixture f;
        g_nIntegratedMachineType = 1;
        CONNECTINFO other{};
        other.comNo = 40;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        QSignalSpy warn(&g_pubComClass, &PUBComClass::SignalMessageWidget);
        PtyBoard board(9);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        sim.badChecksum = true;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(scan(f, board), 1);
        QCOMPARE(warn.count(), 1);
        QCOMPARE(warn.at(0).at(0).toString(), QStringLiteral("Warning"));
        QCOMPARE(warn.at(0).at(1).toString(), QStringLiteral("NFC Is Not Working!"));
        board.stopScript();
        g_nIntegratedMachineType = 0;
    }
};

QTEST_GUILESS_MAIN(TestEmSerialReader)
#include "tst_em_serial_reader.moc"

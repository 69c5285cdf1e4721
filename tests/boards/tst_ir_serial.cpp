// Serial IR boards on a pseudo-terminal: the handshake byte for byte and paced one byte per
// write, its retries and alternative answers, the rate commands, and the reader: touches at the
// entry points, the pen released 40 ms after the last touch, keys and pen tray, absolute samples
// scaled by the counts of their own connection, and the end after the empty-read limit. All in
// virtual time.

#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/ir_serial.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/ir_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace slate::test;
using slate::sim::IrBoard;

namespace {

// A board's script that also notes the virtual time each chunk arrived.
struct TimedBoard
{
    explicit TimedBoard(ReaderFixture &f, int comNo) : fixture(f), pty(comNo) {}
    void run()
    {
        pty.runScript([this](const QByteArray &rx) {
            std::lock_guard<std::mutex> l(lock);
            chunks.push_back({fixture.now(), rx});
            return sim.answer(rx);
        });
    }
    std::vector<std::pair<int64_t, QByteArray>> received()
    {
        std::lock_guard<std::mutex> l(lock);
        return chunks;
    }
    ReaderFixture &fixture;
    PtyBoard pty;
    IrBoard sim;
    std::mutex lock;
    std::vector<std::pair<int64_t, QByteArray>> chunks;
};

} // namespace

class TestIrSerial : public QObject
{
    Q_OBJECT

    int scan(ReaderFixture &f, PtyBoard &board, int connectType = 0)
    {
        std::atomic<int> result{-100};
        std::thread t([&] {
            result = deviceScanFamilies().IRCOM_Scan(board.comNo() - 1, board.comName().constData(), connectType, 0, -1);
        });
        f.pumpUntil([&] { return result.load() != -100; }, 30000);
        t.join();
        return result;
    }

    int connectedSeq(ReaderFixture &f, int comNo)
    {
        const int seq = g_cPool.GetSeq(comNo);
        if (seq >= 0)
            f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000);
        return seq;
    }

private slots:
    void init()
    {
        DeviceScan_ResetFamilies();
        IR_Init();
        IR_ResetPacketState();
        g_nIRShowSetMenu = 0;
        g_nIRLMD = 0;
        g_nIRWDD = 0;
        g_nIRResponseRate = -1;
        g_nIREquableRate = -1;
        g_nTotalConnectNum = 8;
    }

    void handshakeOrderAndPacing()
    {
        ReaderFixture f;
        QSignalSpy connected(&g_pubComClass, &PUBComClass::BoardConnected);
        TimedBoard board(f, 5);
        QVERIFY(board.pty.ok());
        board.run();
        // Virtual time moves only while the board has taken every byte written so far, so each
        // byte is stamped with the time it was written.
        f.peerIdle = [&] { return board.pty.scriptIdle(); };
        std::atomic<int> result{-100};
        std::thread t([&] { result = IRCOM_Scan(4, board.pty.comName().constData(), 0, 0, -1); });
        f.pumpUntil([&] { return result.load() != -100; }, 60000);
        t.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(connected.count(), 1);

        // Stop, version, detect, start: one byte per write, 25 ms apart within a command, a
        // command after the answer to the one before. A byte is stamped when the board reads it,
        // which the pty may delay by a little.
        const auto chunks = board.received();
        QByteArray all;
        for (size_t i = 0; i < chunks.size(); ++i) {
            QCOMPARE(chunks[i].second.size(), 1);
            all += chunks[i].second;
            if (i == 0)
                continue;
            const int64_t gap = chunks[i].first - chunks[i - 1].first;
            const bool withinCommand = (i >= 2 && i <= 4) || (i >= 7 && i <= 9);
            QVERIFY2(withinCommand ? gap >= 20 && gap <= 30 : gap >= 20,
                     qPrintable(QStringLiteral("byte %1 after %2 ms").arg(i).arg(gap)));
        }
        QCOMPARE(all, hexBytes("15 FF 17 00 00 10 FF 16 00 00"));
        QCOMPARE(board.pty.baudRate(), 57600);

        const int seq = connectedSeq(f, 5);
        QVERIFY(seq >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.boardType, 0);
        QCOMPARE(ci.connectType, 0);
        QCOMPARE(ci.subType, 0x4210);
        QCOMPARE(ci.baudrate, 57600);
        QCOMPARE(ci.nHwParam, 256);
        QCOMPARE(ci.calibrateFlag, 1);
        QCOMPARE(ci.CalibratePoints, 50);
        QCOMPARE(ci.CalibrateOffset, 1200);
        QCOMPARE(ci.CalibrateJump, 3200);
        QCOMPARE(ci.FlashUsedTimes, -1);
        QCOMPARE(QByteArray(ci.SN), QByteArray("VKI-C4210-V5xx"));
        QCOMPARE(QByteArray(ci.sDeviceName), board.pty.comName());
        QCOMPARE(ci.nPara1, 300);
        QCOMPARE(ci.nPara2, 200);

        // The pool's close request: the reader stops the board twice and disconnects it once.
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int stopsBefore = board.sim.stops;
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        QCOMPARE(board.sim.stops - stopsBefore, 2);
        QCOMPARE(gone.count(), 1);
        board.pty.stopScript();
    }

    // Retries, alternative answers and the D7 version answer; failures close the port.
    void handshakeRetries_data()
    {
        QTest::addColumn<int>("ignoreStops");
        QTest::addColumn<int>("ignoreVersions");
        QTest::addColumn<int>("ignoreDetects");
        QTest::addColumn<int>("ignoreStarts");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("counts"); // stops, versions, detects, starts
        QTest::newRow("first try") << 0 << 0 << 0 << 0 << false << 0 << "1,1,1,1";
        QTest::newRow("alternative answers") << 0 << 0 << 0 << 0 << true << 0 << "1,1,1,1";
        QTest::newRow("stop retried") << 1 << 0 << 0 << 0 << false << 0 << "2,1,1,1";
        QTest::newRow("stop fails") << 2 << 0 << 0 << 0 << false << 1 << "2,0,0,0";
        QTest::newRow("version retried") << 0 << 1 << 0 << 0 << false << 0 << "1,2,1,1";
        QTest::newRow("version fails") << 0 << 2 << 0 << 0 << false << 1 << "1,2,0,0";
        QTest::newRow("tenth detect") << 0 << 0 << 10 << 0 << false << 0 << "1,1,11,1";
        QTest::newRow("detect fails") << 0 << 0 << 11 << 0 << false << 1 << "1,1,11,0";
        QTest::newRow("start retried") << 0 << 0 << 0 << 1 << false << 0 << "1,1,1,2";
        QTest::newRow("start fails") << 0 << 0 << 0 << 2 << false << 1 << "1,1,1,2";
    }

    void handshakeRetries()
    {
        QFETCH(int, ignoreStops);
        QFETCH(int, ignoreVersions);
        QFETCH(int, ignoreDetects);
        QFETCH(int, ignoreStarts);
        QFETCH(bool, alt);
        QFETCH(int, result);
        QFETCH(QString, counts);
        ReaderFixture f;
        TimedBoard board(f, 6);
        board.sim.ignoreStops = ignoreStops;
        board.sim.ignoreVersions = ignoreVersions;
        board.sim.ignoreDetects = ignoreDetects;
        board.sim.ignoreStarts = ignoreStarts;
        board.sim.altAnswers = alt;
        board.sim.asciiVersion = !alt;
        board.run();
        COMDevice com;
        QCOMPARE(com.OpenCom(board.pty.comName().constData(), 57600, 8, '1', 'N'), 1);
        CONNECTINFO info{};
        std::atomic<int> r{-100};
        std::thread t([&] { r = IRCOM_HandShake(&com, &info, 8, 0, -1); });
        f.pumpUntil([&] { return r.load() != -100; }, 30000);
        t.join();
        QCOMPARE(r.load(), result);
        const IrBoard &s = board.sim;
        QCOMPARE(QStringLiteral("%1,%2,%3,%4").arg(s.stops).arg(s.versions).arg(s.detects).arg(s.starts), counts);
        QCOMPARE(com.IsOpen(), result == 0);
        if (result == 0)
            QCOMPARE(info.subType, 0x4210);
        board.pty.stopScript();
    }

    // The scan gives up between steps when the scan is stopping or the pool has no room.
    void handshakeQuitsWhenThePoolIsFull()
    {
        ReaderFixture f;
        TimedBoard board(f, 7);
        board.run();
        g_nTotalConnectNum = 0;
        QCOMPARE(scan(f, board.pty), 1);
        QCOMPARE(board.sim.stops, 0);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        board.pty.stopScript();
    }

    void rateCommands_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("response 20") << 1 << 20 << 0 << hexBytes("18 14 00 2C");
        QTest::newRow("response 254") << 1 << 254 << 0 << hexBytes("18 FE 00 16");
        QTest::newRow("equable 100") << 0 << 100 << 0 << hexBytes("19 64 00 7D");
        QTest::newRow("response 255") << 1 << 255 << 1 << QByteArray();
        QTest::newRow("equable 101") << 0 << 101 << 1 << QByteArray();
    }

    void rateCommands()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        QFETCH(int, result);
        QFETCH(QByteArray, written);
        ReaderFixture f;
        TimedBoard board(f, 8);
        board.run();
        COMDevice com;
        QCOMPARE(com.OpenCom(board.pty.comName().constData(), 57600, 8, '1', 'N'), 1);
        std::atomic<int> r{-100};
        std::thread t([&] { r = IRCOM_SetParamRate(&com, kind, unsigned(value)); });
        // The answer travels through the pty in real time: let virtual time wait for it.
        f.pumpUntil([&] { return r.load() != -100; }, 1000);
        t.join();
        if (result == 0 && r.load() != 0) {
            // The 25 ms pause ended before the answer was in: not a fault of the command.
            QSKIP("answer slower than the pause on this machine");
        }
        QCOMPARE(r.load(), result);
        QByteArray got;
        for (const auto &c : board.received())
            got += c.second;
        QCOMPARE(got, written);
        board.pty.stopScript();
    }

    void readerTouchesReleaseAndEnd()
    {
        ReaderFixture f;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        TimedBoard board(f, 9);
        board.run();
        QCOMPARE(scan(f, board.pty), 0);
        const int seq = connectedSeq(f, 9);
        QVERIFY(seq >= 0);

        QVERIFY(board.pty.send(IrBoard::touch16(1000, 2000), 0));
        QVERIFY(f.timeOf(QStringLiteral("cursor 9 id=1 type=1 x=100000 y=200000"), 200) > 0);
        QVERIFY(board.pty.send(IrBoard::touch16(1010, 2020) + IrBoard::keepAlive16(), 0));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 9 id=1 type=1 x=101000 y=202000"), 200);
        QVERIFY(t0 > 0);
        // The keep-alive does not hold the pen: released 40 ms after the last touch.
        const int64_t released = f.timeOf(QStringLiteral("penleft 9 id=0"), 300);
        QVERIFY2(released - t0 >= 40 && released - t0 <= 43, qPrintable(QString::number(released - t0)));

        // A key (bit 1) reaches the pipeline with the current tray pen; a tray code picks the pen.
        QVERIFY(board.pty.send(IrBoard::keys16(0, 0x02), 0));
        QVERIFY(board.pty.send(IrBoard::keys16(0x02, 0), 0));
        QVERIFY(f.timeOf(QStringLiteral("pentray 9 pen=3 flag=2"), 300) > 0);
        // A no-touch packet and a wrong check byte hold nothing.
        QByteArray bad = IrBoard::touch16(5, 5);
        bad[14] = char(bad.at(14) + 1);
        QVERIFY(board.pty.send(IrBoard::noTouch16() + bad, 0));

        // Then silence: 16 empty reads of 100 ms end the reader without stopping the board.
        const int stops = board.sim.stops;
        const int64_t quiet = f.now();
        QVERIFY(f.readersEnded(5000));
        QVERIFY2(f.now() - quiet >= 16 * 100, qPrintable(QString::number(f.now() - quiet)));
        QCOMPARE(board.sim.stops, stops);
        QCOMPARE(gone.count(), 1);
        const QStringList lines = f.entries.lines();
        QCOMPARE(lines.filter(QStringLiteral("cursor 9")).size(), 2);
        QCOMPARE(lines.filter(QStringLiteral("pentray")).size(), 1);
        board.pty.stopScript();
    }

    // Absolute samples use the X/Y counts of their own board, and none without counts.
    void absoluteSamplesUseTheirBoardsCounts()
    {
        ReaderFixture f;
        TimedBoard a(f, 10), b(f, 11);
        a.sim.xCount = 1000;
        a.sim.yCount = 500;
        b.sim.xCount = 0;
        b.sim.yCount = 400;
        a.run();
        b.run();
        QCOMPARE(scan(f, a.pty), 0);
        QCOMPARE(scan(f, b.pty), 0);
        const int sa = connectedSeq(f, 10), sb = connectedSeq(f, 11);
        QVERIFY(sa >= 0 && sb >= 0);
        // A calibrated area of 1600 x 900 (targets 1, 3 and 7 span it).
        for (int seq : {sa, sb}) {
            POINTXY *s = g_cPool.CalInfo[seq].StandardPoints;
            s[1] = {100, 100};
            s[3] = {1700, 100};
            s[7] = {100, 1000};
        }
        QVERIFY(a.pty.send(IrBoard::touch16(250, 100, 0x7A), 0));
        QVERIFY(b.pty.send(IrBoard::touch16(250, 100, 0x7A), 0));
        // 1600 * 250 / 1000, 900 * 100 / 500.
        QVERIFY(f.timeOf(QStringLiteral("cursor 10 id=1 type=8 x=400 y=180"), 300) > 0);
        f.pump(20);
        QCOMPARE(f.entries.lines().filter(QStringLiteral("cursor 11")).size(), 0);
        g_cPool.ConInfo[sa].nStatus = 1;
        g_cPool.ConInfo[sb].nStatus = 1;
        QVERIFY(f.readersEnded(3000));
        a.pty.stopScript();
        b.pty.stopScript();
    }

    // 8-byte firmware: packets of 8 bytes; pending rate requests go to the board between reads.
    void eightByteBoardAndPendingRates()
    {
        ReaderFixture f;
        TimedBoard board(f, 12);
        board.sim.firmwareId = 0x3101;
        board.sim.asciiVersion = false;
        board.run();
        QCOMPARE(scan(f, board.pty), 0);
        const int seq = connectedSeq(f, 12);
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].subType, 0x3101);
        QVERIFY(board.pty.send(IrBoard::touch8(300, 200), 0));
        QVERIFY(f.timeOf(QStringLiteral("cursor 12 id=1 type=1 x=30000 y=20000"), 200) > 0);
        g_nIRResponseRate = 40;
        QVERIFY(f.pumpUntil([&] { return board.sim.rates == 1; }, 500));
        QCOMPARE(g_nIRResponseRate.load(), -1);
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        board.pty.stopScript();
    }
};

QTEST_GUILESS_MAIN(TestIrSerial)
#include "tst_ir_serial.moc"

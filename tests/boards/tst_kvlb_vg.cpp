// KVLB and VG EM boards on pseudo-terminals: the probes byte for byte, the KVLB key, the decoded
// reports, the readers' release and end in virtual time, and the VG circular read mode.

#include "boards/families/kvlb.h"
#include "boards/families/vg_em.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "core/pool/hub.h"
#include "tests/sim/kvlb_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace slate::test;
using slate::sim::KvlbBoard;
using slate::sim::VgBoard;

namespace {

// A 32-byte command: the text padded with 00.
QByteArray command(const QByteArray &text)
{
    return text + QByteArray(32 - text.size(), '\0');
}

int runScan(ReaderFixture &f, const std::function<int()> &scan)
{
    return f.runWhilePumping(scan, 20000);
}

int kvlbScan(ReaderFixture &f, PtyBoard &board)
{
    const QByteArray name = board.comName();
    return runScan(f, [&] { return deviceScanFamilies().EMCOM_KvlbScan(board.comNo() - 1, name.constData(), 0); });
}

int vgScan(ReaderFixture &f, PtyBoard &board, int baud)
{
    const QByteArray name = board.comName();
    return runScan(f, [&] { return deviceScanFamilies().VGEMCOM_Scan(board.comNo() - 1, name.constData(), 0, baud); });
}

} // namespace

class TstKvlbVg : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        DeviceScan_ResetFamilies();
        KVLB_Init();
        VGEM_Init();
    }

    // The eight keys that turn one of the tags 4B 96 2D E1 into 00 or FF are never drawn.
    void kvlbExcludedKeys()
    {
        const QList<int> excluded{0x4B, 0xB4, 0x96, 0x69, 0x2D, 0xD2, 0xE1, 0x1E};
        int count = 0;
        for (int k = 0; k < 256; ++k) {
            QCOMPARE(KVLB_KeyExcluded(static_cast<unsigned char>(k)), excluded.contains(k));
            count += KVLB_KeyExcluded(static_cast<unsigned char>(k));
        }
        QCOMPARE(count, 8);
        for (int i = 0; i < 200; ++i)
            QVERIFY(!excluded.contains(KVLB_DrawKey()));
    }

    void kvlbReports_data()
    {
        QTest::addColumn<QByteArray>("report"); // as the board means it, before the XOR
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("sample");
        QTest::newRow("hover") << hexBytes("81 10 01 20 02") << 3 << "cursor 3 id=1 type=3 x=144 y=288";
        QTest::newRow("down") << hexBytes("83 7F 7F 00 00") << 1 << "cursor 3 id=1 type=1 x=16383 y=0";
        QTest::newRow("right button") << hexBytes("85 00 00 7F 7F") << 4 << "cursor 3 id=1 type=4 x=0 y=16383";
        QTest::newRow("0x87") << hexBytes("87 01 00 02 00") << 5 << "cursor 3 id=1 type=5 x=1 y=2";
        QTest::newRow("other status") << hexBytes("80 01 00 02 00") << 0 << "cursor 3 id=1 type=0 x=1 y=2";
        QTest::newRow("X low with bit 7") << hexBytes("83 90 00 00 00") << -1 << "";
        QTest::newRow("Y high with bit 7") << hexBytes("83 00 00 00 80") << -1 << "";
    }
    void kvlbReports()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, result);
        QFETCH(QString, sample);
        EntryRecorder entries;
        QCOMPARE(EMCOM_KvlbPressXYPos(3, reinterpret_cast<const unsigned char *>(report.constData())), result);
        QCOMPARE(entries.lines(), sample.isEmpty() ? QStringList() : QStringList{sample});
        QCOMPARE(EMCOM_KvlbPressXYPos(-1, reinterpret_cast<const unsigned char *>(report.constData())), -1);
        QCOMPARE(EMCOM_KvlbPressXYPos(3, nullptr), -1);
    }

    void kvlbProbe_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("subType");
        QTest::newRow("KVB62") << QByteArray("KVB62") << 0 << 0x312;
        QTest::newRow("KVB72") << QByteArray("KVB72") << 0 << 0x312;
        QTest::newRow("KVB12") << QByteArray("KVB12") << 0 << 0x112;
        QTest::newRow("KVB50") << QByteArray("KVB50") << 0 << 0;
        QTest::newRow("KVB60") << QByteArray("KVB60") << 0 << 0;
        QTest::newRow("KVB80") << QByteArray("KVB80") << 0 << 0;
        QTest::newRow("unknown model") << QByteArray("KVB99") << 1 << -1;
    }
    void kvlbProbe()
    {
        QFETCH(QByteArray, model);
        QFETCH(int, result);
        QFETCH(int, subType);
        ReaderFixture f;
        PtyBoard board(4);
        QVERIFY(board.ok());
        KvlbBoard sim;
        sim.model = model;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(kvlbScan(f, board), result);
        QCOMPARE(board.baudRate(), 19200);
        // FF, the key, the four tags XORed with it, 00.
        const QByteArray sent = board.scriptReceived();
        QCOMPARE(sent.size(), 7);
        const unsigned char key = static_cast<unsigned char>(sent.at(1));
        QCOMPARE(sent, QByteArray("\xFF", 1) + char(key) + char(0x4B ^ key) + char(0x96 ^ key) + char(0x2D ^ key) +
                           char(0xE1 ^ key) + QByteArray(1, '\0'));
        QVERIFY(!KVLB_KeyExcluded(key));
        if (result != 0) {
            QCOMPARE(int(g_cPool.m_nTotalNum), 0);
            return;
        }
        const int seq = g_cPool.GetSeq(4); // port index 3 + 1
        QVERIFY(seq >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.baudrate, 19200);
        QCOMPARE(ci.boardType, 1);
        QCOMPARE(ci.connectType, 0);
        QCOMPARE(ci.subType, subType);
        QCOMPARE(ci.calibrateFlag, 1);
        QCOMPARE(ci.nHwParam, 1024);
        QCOMPARE(ci.CalibratePoints, 50);
        QCOMPARE(ci.CalibrateOffset, 50);
        QCOMPARE(ci.CalibrateJump, 500);
        QCOMPARE(ci.hDevice, 1);
        QCOMPARE(QByteArray(ci.sDeviceName), board.comName());
        QCOMPARE(KVLB_KeyOf(ci), int(key));
        QCOMPARE(g_cPool.HotInfo[seq].expressKey, subType == 0x312 ? 2 : subType == 0x112 ? 1 : 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(1000));
        board.stopScript();
    }

    // Reports decoded with the connection's key; a held pen let go after 80 ms of silence, or 40 ms
    // after the last pen sample once another report came; the board ended after 8000 ms of silence.
    // A second port's probe draws a new key that the running reader does not take.
    void kvlbReader()
    {
        ReaderFixture f;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        PtyBoard board(4);
        QVERIFY(board.ok());
        KvlbBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(kvlbScan(f, board), 0);
        const int seq = g_cPool.GetSeq(4);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));

        // Another KVLB board probed on a second port (COM6, comNo 7) draws a key of its own; the
        // running reader keeps decoding with its board's key.
        PtyBoard other(6);
        QVERIFY(other.ok());
        KvlbBoard otherSim;
        other.runScript([&](const QByteArray &rx) { return otherSim.answer(rx); });
        QCOMPARE(kvlbScan(f, other), 0);
        QCOMPARE(KVLB_KeyOf(g_cPool.ConInfo[seq]), sim.key());
        QCOMPARE(KVLB_KeyOf(g_cPool.ConInfo[g_cPool.GetSeq(6)]), otherSim.key());
        // Only one reader sleeps on the virtual clock while the release is timed.
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[g_cPool.GetSeq(6)].nStatus >= 2; }, 1000));
        g_cPool.ConInfo[g_cPool.GetSeq(6)].nStatus = 1;
        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(6) < 0; }, 1000));

        // Pen down, then silence: the reader waits 100 ms on the port for the next report; that
        // wait ending empty 80 ms or more after the last report lets the pen go, 100 ms after it.
        QVERIFY(board.send(sim.report(0x83, 1000, 2000)));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 4 id=1 type=1 x=1000 y=2000"), 200);
        QVERIFY(t0 > 0);
        const int64_t released = f.timeOf(QStringLiteral("penleft 4 id=0"), 300);
        // The test sees a sample up to a millisecond after the reader took it.
        QVERIFY2(released - t0 >= 99 && released - t0 <= 101, qPrintable(QString::number(released - t0)));

        // Pen down and a 0x87 report while heartbeats keep coming every 10 ms: let go 40 ms
        // after the pen sample, at the first report after that.
        QVERIFY(board.send(sim.report(0x83, 1100, 2100) + sim.report(0x87, 1100, 2100)));
        const int64_t t1 = f.timeOf(QStringLiteral("cursor 4 id=1 type=5 x=1100 y=2100"), 200);
        QVERIFY(t1 > 0);
        auto penLefts = [&] { return f.entries.lines().filter(QStringLiteral("penleft")).size(); };
        while (penLefts() < 2 && f.now() - t1 < 100) {
            f.pumpUntil([&] { return penLefts() == 2; }, 10);
            QVERIFY(board.send(sim.heartbeat()));
        }
        QCOMPARE(penLefts(), 2);
        QVERIFY2(f.now() - t1 >= 39 && f.now() - t1 <= 42, qPrintable(QString::number(f.now() - t1)));

        // A heartbeat keeps the board; silence after it ends the board on the first empty wait
        // that ends 8000 ms or more after it: the heartbeat's 1 ms pause, then waits of 100 ms
        // each followed by 1 ms, so the 80th ends 8080 ms after it; then the 250 ms pause.
        QVERIFY(f.pumpUntil([&] { return penLefts() == 2 && f.now() - t1 >= 150; }, 200));
        QVERIFY(board.send(sim.heartbeat()));
        const int64_t hb = f.now();
        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(4) < 0; }, 9000));
        QVERIFY2(f.now() - hb >= 8080 + 250 && f.now() - hb <= 8080 + 250 + 3,
                 qPrintable(QString::number(f.now() - hb)));
        QVERIFY(f.readersEnded(9000));
        QCOMPARE(f.entries.lines().filter(QStringLiteral("penleft")).size(), 2);
        QVERIFY(gone.count() >= 1);
        QCOMPARE(g_cPool.GetSeq(4), -1);
        QCOMPARE(g_cPool.GetSeq(6), -1);
        board.stopScript();
        other.stopScript();
    }

    void vgProbe_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QByteArray>("handshake");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("penType");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("commands"); // the commands the board saw
        QTest::newRow("new board, double pen")
            << 57600 << QByteArray("RFHOK") << QByteArray("0\x01", 2) << QByteArray("DU") << 0 << QByteArray("AVM");
        QTest::newRow("old board, single pen")
            << 19200 << QByteArray("RFHOK") << QByteArray("Y\x02", 2) << QByteArray("Bf") << 0 << QByteArray("AVM");
        QTest::newRow("unknown second pen byte goes on")
            << 57600 << QByteArray("RFHOK") << QByteArray("0\x01", 2) << QByteArray("Dz") << 0 << QByteArray("AVM");
        QTest::newRow("Y with 01 refused")
            << 57600 << QByteArray("RFHOK") << QByteArray("Y\x01", 2) << QByteArray("DU") << 1 << QByteArray("AV");
        QTest::newRow("unknown pen type refused")
            << 57600 << QByteArray("RFHOK") << QByteArray("0\x01", 2) << QByteArray("XU") << 1 << QByteArray("AVM");
        QTest::newRow("wrong answer text")
            << 57600 << QByteArray("RFHNO") << QByteArray("0\x01", 2) << QByteArray("DU") << 1 << QByteArray("A");
        QTest::newRow("other baud rate") << 9600 << QByteArray("RFHOK") << QByteArray("0\x01", 2) << QByteArray("DU")
                                         << 1 << QByteArray();
    }
    void vgProbe()
    {
        QFETCH(int, baud);
        QFETCH(QByteArray, handshake);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, penType);
        QFETCH(int, result);
        QFETCH(QByteArray, commands);
        ReaderFixture f;
        PtyBoard board(9);
        QVERIFY(board.ok());
        VgBoard sim;
        sim.handshakeAnswer = handshake;
        sim.version = version;
        sim.penType = penType;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(vgScan(f, board, baud), result);
        QCOMPARE(sim.commands(), commands);
        const QByteArray all = command("ATRFH\r\n") + command("V") + command("M");
        QCOMPARE(board.scriptReceived(), all.left(commands.size() * 32));
        if (result != 0) {
            QCOMPARE(int(g_cPool.m_nTotalNum), 0);
            board.stopScript();
            return;
        }
        const int seq = g_cPool.GetSeq(9);
        QVERIFY(seq >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.baudrate, baud);
        QCOMPARE(ci.boardType, 1);
        QCOMPARE(ci.subType, 230);
        QCOMPARE(ci.calibrateFlag, 0);
        QCOMPARE(ci.nHwParam, 0);
        QCOMPARE(ci.CalibratePoints, 50);
        QCOMPARE(ci.CalibrateOffset, 500);
        QCOMPARE(ci.CalibrateJump, 1200);
        QCOMPARE(ci.hDevice, 0);
        const HOTKEYINFO &hot = g_cPool.HotInfo[seq];
        QCOMPARE(hot.expressKey, 9);
        QCOMPARE(hot.CheckKey, 1);
        QCOMPARE(hot.nKeyNum, 13);
        QCOMPARE(hot.nHasLevelKey, 13);
        QCOMPARE(hot.nHeight, 250);
        QCOMPARE(hot.nWidth, 400);
        QCOMPARE(hot.nInterval, 100);
        // The second rate finds the board connected and leaves its port alone.
        QCOMPARE(vgScan(f, board, 19200), 1);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(1000));
        board.stopScript();
    }

    void vgReports_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("sample");
        QTest::newRow("pen 2 down") << hexBytes("F2 83 10 01 20 02") << 1 << "cursor 2 id=2 type=1 x=144 y=288";
        QTest::newRow("pen 1 hover") << hexBytes("F1 81 00 01 7F 00") << 3 << "cursor 2 id=1 type=3 x=128 y=127";
        QTest::newRow("right button") << hexBytes("F1 85 01 00 02 00") << 4 << "cursor 2 id=1 type=4 x=1 y=2";
        QTest::newRow("other status") << hexBytes("F1 84 01 00 02 00") << 0 << "";
        QTest::newRow("other first byte") << hexBytes("F3 83 01 00 02 00") << 0 << "";
        QTest::newRow("heartbeat") << QByteArray("Wa&l$") << 10 << "";
        QTest::newRow("short") << hexBytes("F1 83 01 00 02") << 0 << "";
    }
    void vgReports()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, result);
        QFETCH(QString, sample);
        EntryRecorder entries;
        const FREQINFO windows{};
        const auto *r = reinterpret_cast<const unsigned char *>(report.constData());
        QCOMPARE(VGEMCOM_PressXYPos(2, r, report.size(), &windows), result);
        QCOMPARE(entries.lines(), sample.isEmpty() ? QStringList() : QStringList{sample});
        QCOMPARE(VGEMCOM_PressXYPos(-1, r, report.size(), &windows), 0);
    }

    // The reader takes reports from the circular read mode (a refused frame start skipped, frames
    // across the ring's end), lets a held pen go after 80 ms of silence, sends its heartbeat every
    // 1500 ms and ends the board after 8000 ms without reports.
    void vgReader()
    {
        ReaderFixture f;
        PtyBoard board(9);
        QVERIFY(board.ok());
        VgBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(vgScan(f, board, 57600), 0);
        const int seq = g_cPool.GetSeq(9);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QCOMPARE(g_nVGReadRun.load(), 1);

        // A stray byte, then a frame start whose sixth byte starts another frame (refused), then
        // the board's heartbeat and a pen-2 sample.
        QVERIFY(board.send(hexBytes("00 F1 83 01 02 03 F2") + VgBoard::heartbeat() + VgBoard::report(2, 0x83, 144, 288),
                           0));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 9 id=2 type=1 x=144 y=288"), 300);
        QVERIFY(t0 > 0);
        const int64_t released = f.timeOf(QStringLiteral("penleft 9 id=0"), 300);
        // The test sees a sample up to a millisecond after the reader took it; the port's read thread
        // sleeps on the virtual clock too and may let it run a little ahead of the reader.
        QVERIFY2(released - t0 >= 79 && released - t0 <= 100, qPrintable(QString::number(released - t0)));
        QCOMPARE(f.entries.lines().filter(QStringLiteral("cursor")).size(), 1);

        // Enough frames to run the ring round (3000 bytes): every one delivered in order.
        for (int round = 0; round < 3; ++round) {
            QByteArray burst;
            for (int i = 0; i < 100; ++i)
                burst += VgBoard::report(1, 0x81, round * 100 + i, 7);
            QVERIFY(board.send(burst, 0));
            QVERIFY(f.pumpUntil(
                [&] {
                    return f.entries.lines().contains(
                        QStringLiteral("cursor 9 id=1 type=3 x=%1 y=7").arg(round * 100 + 99));
                },
                2000));
        }
        const QStringList hovers = f.entries.lines().filter(QStringLiteral("id=1 type=3"));
        QCOMPARE(hovers.size(), 300);
        for (int i = 0; i < 300; ++i)
            QCOMPARE(hovers[i], QStringLiteral("cursor 9 id=1 type=3 x=%1 y=7").arg(i));

        // Silence: heartbeats every 1500 ms until the board is ended after 8000 ms.
        const int hbBefore = sim.activeHeartbeats();
        const int64_t quiet = f.now();
        QVERIFY(f.readersEnded(9000));
        QVERIFY2(f.now() - quiet >= 8000 && f.now() - quiet <= 8000 + 200 + 30,
                 qPrintable(QString::number(f.now() - quiet)));
        QVERIFY(f.pumpUntil([&] { return sim.activeHeartbeats() - hbBefore >= 5; }, 10));
        QVERIFY(sim.activeHeartbeats() - hbBefore <= 6);
        QCOMPARE(g_cPool.GetSeq(9), -1);
        QCOMPARE(g_nVGReadRun.load(), 0);
        board.stopScript();
    }

    // Closing a port probed by another family does not stop the VG board's circular reads.
    void otherPortsLeaveTheVgModeAlone()
    {
        PtyBoard vg(9), probed(4);
        COMDevice reader, probe;
        QCOMPARE(reader.OpenVGCom(vg.comName().constData(), 57600, 8, '1', 'N'), 1);
        QCOMPARE(probe.OpenCom(probed.comName().constData(), 19200, 8, '1', 'N'), 1);
        probe.CloseCom();
        QCOMPARE(g_nVGReadRun.load(), 1);
        QVERIFY(vg.send(VgBoard::report(1, 0x83, 5, 6), 0));
        unsigned char buf[6];
        int n = -1;
        for (int i = 0; i < 200 && n < 0; ++i)
            n = reader.ReadVGCom(buf, 6);
        QCOMPARE(n, 6);
        reader.CloseCom();
        QCOMPARE(g_nVGReadRun.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstKvlbVg)
#include "tst_kvlb_vg.moc"

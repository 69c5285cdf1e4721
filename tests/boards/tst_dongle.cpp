// The wireless dongle on a pseudo-terminal: probes of the new and old radio modules, node lists
// with duplicates, 0xFF descriptions and overflow, bind and unbind frames, signal reports and the
// two ends of the measurement, the packet-loss test with a gap and a repeat, an IR and an EM board
// behind the dongle connected and read, and the COM scan finding the board behind the dongle.
// Virtual time.

#include "boards/families/dongle_frames.h"
#include "boards/families/em_serial.h"
#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/ir_serial.h"
#include "boards/families/vek_wireless.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/dongle_board.h"
#include "tests/sim/em_board.h"
#include "tests/sim/ir_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/scan_settings.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

using namespace slate::test;
using slate::sim::DongleBoard;
using slate::sim::DongleNode;

namespace {

DongleNode node(int inner, int ieeeLast, const QByteArray &desc = "Room")
{
    DongleNode n;
    n.innerId = inner;
    n.ieee = QByteArray::fromHex("A0A1A2A3A4A5A600");
    n.ieee[7] = char(ieeeLast);
    n.description = desc;
    return n;
}

QByteArray bytes(const void *p, int n)
{
    return QByteArray(static_cast<const char *>(p), n);
}

// Runs work on a thread of its own while virtual time moves.
template <typename R>
R onThread(ReaderFixture &f, std::function<R()> work, int maxMs = 30000)
{
    std::atomic<int> done{0};
    R result{};
    std::thread t([&] {
        result = work();
        done = 1;
    });
    f.pumpUntil([&] { return done.load() == 1; }, maxMs);
    t.join();
    return result;
}

// The simulated dongle on its pty. A test that ends early (a failed check) may leave the
// dongle's own threads running on the fixture's clock: they are stopped here, while that clock
// still moves, before the fixture goes (declare the dongle after the fixture).
struct Dongle
{
    Dongle(ReaderFixture &fixture, int comNo) : f(fixture), pty(comNo)
    {
        pty.runScript([this](const QByteArray &rx) { return sim.answer(rx); });
    }
    ~Dongle()
    {
        if (g_cVekWireless.signalThreadRunning() != 0) {
            onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Stop(); });
            f.pumpUntil([] { return g_cVekWireless.signalThreadRunning() == 0; }, 3000);
        }
        if (DongleDataPkgTest_Running() != 0) {
            DongleDataPkgTest_Stop();
            f.pumpUntil([] { return DongleDataPkgTest_Running() == 0; }, 3000);
        }
        onThread<int>(f, [] {
            g_cVekWireless.CloseCom();
            return 0;
        });
        pty.stopScript();
    }
    ReaderFixture &f;
    PtyBoard pty;
    DongleBoard sim;
};

} // namespace

class TestDongle : public QObject
{
    Q_OBJECT

    int probe(ReaderFixture &f, int com)
    {
        return onThread<int>(f, [com] { return g_cVekWireless.CheckIfSupportRF(com); });
    }

private slots:
    void init()
    {
        g_cVekWireless.CloseCom();
        g_cVekWireless.ResetDongleInfo();
        DeviceScan_ResetFamilies();
        IR_Init();
        EMCOM_Init();
        Dongle_Init();
        IR_ResetPacketState();
    }

    void frames()
    {
        unsigned char out[40];
        QCOMPARE(bytes(out, Dongle_BuildNewProbe(out)), hexBytes("7E 03 00 01 CE"));
        QCOMPARE(bytes(out, Dongle_BuildOldProbe(out)), hexBytes("7E 04 00 00 00 CE"));
        QCOMPARE(bytes(out, Dongle_BuildNodeList(1, 2, out)), hexBytes("7E 04 00 03 02 CE"));
        QCOMPARE(bytes(out, Dongle_BuildNodeList(0, 1, out)), hexBytes("7E 04 00 00 01 CE"));
        QCOMPARE(bytes(out, Dongle_BuildSignalStart(out)), hexBytes("7E 03 00 23 CE"));
        QCOMPARE(bytes(out, Dongle_BuildSignalStop(out)), hexBytes("7E 03 00 24 CE"));
        QCOMPARE(bytes(out, Dongle_BuildPkgTest(200, out)), hexBytes("7E 04 00 21 C8 CE"));

        DONGLESIGNAL s;
        const QByteArray levels = hexBytes("000102030405060708090A0B0C0D0E0F");
        QByteArray report = DongleBoard::signalReport(14, levels);
        QCOMPARE(Dongle_SignalReport(reinterpret_cast<const unsigned char *>(report.constData()), 22, &s), 1);
        QCOMPARE(int(s.count), 4);
        QCOMPARE(int(s.level[0]), 255);
        QCOMPARE(int(s.level[15]), 240);
        report = DongleBoard::signalReport(10, levels);
        QCOMPARE(Dongle_SignalReport(reinterpret_cast<const unsigned char *>(report.constData()), 22, &s), 0);
        QCOMPARE(int(s.count), 0);
        QCOMPARE(int(s.level[0]), 0);

        const QByteArray seq = hexBytes("7E 0D 00 FA 00 00 00 00 00 00 00 00 07 04 CE");
        QCOMPARE(Dongle_PkgTestFrame(reinterpret_cast<const unsigned char *>(seq.constData()), 15, 4), 7);
        QCOMPARE(Dongle_PkgTestFrame(reinterpret_cast<const unsigned char *>(seq.constData()), 15, 5), -1);
    }

    // The head cleaning keeps complete frames of both generations and drops what passes through.
    void headCleaning_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        DongleBoard old;
        old.newModule = false;
        const QByteArray oldNode = old.nodeFrame(node(1, 1));
        DongleBoard fresh;
        const QByteArray newNode = fresh.nodeFrame(node(1, 1));
        QTest::newRow("old 44-byte frame kept") << oldNode << oldNode;
        QTest::newRow("new node kept") << newNode << newNode;
        QTest::newRow("noise before") << hexBytes("00 11 7E") + newNode << newNode;
        QTest::newRow("heartbeat") << hexBytes("7E 04 05 FA 52 CE") + newNode << newNode;
        QTest::newRow("command 0 frame") << hexBytes("7E 04 00 00 09 CE") + newNode << newNode;
        QTest::newRow("status frame") << hexBytes("7E 13 00 FB FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 CE") +
                                             newNode
                                      << newNode;
        QTest::newRow("partial status frame") << hexBytes("7E 13 00 FB FF 00 00 00") << QByteArray();
        QTest::newRow("too long") << hexBytes("7E 2B 00 06") + newNode << newNode;
        QTest::newRow("short kept") << hexBytes("7E 03 00") << hexBytes("7E 03 00");
    }

    void headCleaning()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QByteArray buf = in;
        const int n = Dongle_CleanHead(reinterpret_cast<unsigned char *>(buf.data()), buf.size());
        QCOMPARE(buf.left(n), out);
    }

    void probeNewModule()
    {
        ReaderFixture f;
        QSignalSpy menu(&g_pubComClass, &PUBComClass::RefreshMenu);
        QCOMPARE(g_cVekWireless.CheckIfSupportRF(0), 0);
        Dongle d(f, 5);
        QByteArray desc = "Room 12";
        desc.append(char(0xFF)).append(char(0xFF));
        d.sim.nodes << node(3, 1, desc) << node(0, 2) << node(4, 1) << node(6, 3);
        QCOMPARE(probe(f, 5), 1);
        QCOMPARE(g_cVekWireless.isRFSupported(), 1);
        QCOMPARE(g_cVekWireless.protocol(), 1);
        QCOMPARE(g_cVekWireless.comNumber(), 5);
        QCOMPARE(bytes(g_cVekWireless.dongleId(), 8), d.sim.id);
        QVERIFY(!g_cVekWireless.portOpen());
        QVERIFY(menu.count() >= 1);
        // The active list only: the duplicate IEEE id is listed once.
        QCOMPARE(g_cVekWireless.totalActNodes(), 2);
        QCOMPARE(g_cVekWireless.totalUnactNodes(), 0);
        DONGLENODE n;
        QCOMPARE(g_cVekWireless.GetActNode(0, &n), 1);
        QCOMPARE(n.innerId, 3);
        QCOMPARE(bytes(n.ieee, 8), hexBytes("A0A1A2A3A4A5A601"));
        QCOMPARE(bytes(n.description, 16), QByteArray("Room 12") + QByteArray(9, '\0'));
        QCOMPARE(g_cVekWireless.GetActNode(1, &n), 1);
        QCOMPARE(n.innerId, 6);
        QCOMPARE(g_cVekWireless.GetActNode(2, &n), 0);
        int com = 0, inner = 0;
        QCOMPARE(g_cVekWireless.IfDongleExist(&com, &inner), 1);
        QCOMPARE(com, 5);
        QCOMPARE(inner, 3);
        QVERIFY(d.pty.scriptReceived().startsWith(hexBytes("7E 03 00 01 CE 7E 04 00 03 01 CE")));
    }

    void probeOldModule()
    {
        ReaderFixture f;
        Dongle d(f, 6);
        d.sim.newModule = false;
        DongleNode other = node(2, 2);
        other.holder = QByteArray::fromHex("0102030405060708");
        DongleNode unbound = node(3, 3);
        unbound.bound = false;
        d.sim.nodes << node(1, 1) << other << unbound;
        QCOMPARE(probe(f, 6), 1);
        QCOMPARE(g_cVekWireless.protocol(), 0);
        // 44-byte frames survive the receive step: the old module's nodes are read.
        QCOMPARE(g_cVekWireless.totalActNodes(), 1);
        QCOMPARE(g_cVekWireless.totalUnactNodes(), 2);
        DONGLENODE n;
        QCOMPARE(g_cVekWireless.GetUnactNode(0, &n), 1);
        QCOMPARE(n.innerId, 0);
        QCOMPARE(bytes(n.ieee, 8), hexBytes("A0A1A2A3A4A5A602"));
        QCOMPARE(g_cVekWireless.GetUnactNode(2, &n), 0);
    }

    void newProbeWithWrongAnswerTriesTheOldProbe()
    {
        ReaderFixture f;
        int com = 0, inner = 0;
        QCOMPARE(g_cVekWireless.IfDongleExist(&com, &inner), 0);
        Dongle d(f, 7);
        d.sim.probeByte3Wrong = true;
        QCOMPARE(probe(f, 7), 0);
        QCOMPARE(g_cVekWireless.isRFSupported(), 0);
        QCOMPARE(d.pty.scriptReceived(), hexBytes("7E 03 00 01 CE 7E 04 00 00 00 CE"));
    }

    void knownDongleWithBoardLeavesOtherPortsAlone()
    {
        ReaderFixture f;
        Dongle d(f, 3);
        QCOMPARE(probe(f, 3), 1);
        CONNECTINFO board{};
        board.comNo = 4; // the board behind the dongle on COM3
        g_cPool.AddToPool(board, HOTKEYINFO{}, FREQINFO{});
        Dongle other(f, 5);
        QCOMPARE(probe(f, 5), 0);
        QVERIFY(other.pty.scriptReceived().isEmpty());
        QCOMPARE(g_cVekWireless.comNumber(), 3);
    }

    void nodeOverflowBindAndUnbind()
    {
        ReaderFixture f;
        Dongle d(f, 8);
        for (int i = 0; i < 7; ++i)
            d.sim.nodes << node(i + 1, 0x10 + i);
        d.sim.nodes << node(0, 0x20) << node(0, 0x21);
        QCOMPARE(probe(f, 8), 1);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.OpenCom(8); }), 0);
        onThread<int>(f, [] {
            g_cVekWireless.RefreshAllNodes(0);
            return 0;
        });
        // Five active records; the sixth and seventh are logged and left out.
        QCOMPARE(g_cVekWireless.totalActNodes(), 5);
        QCOMPARE(g_cVekWireless.totalUnactNodes(), 2);

        QCOMPARE(g_cVekWireless.BindNode(2, 0, "x"), 0);
        QCOMPARE(g_cVekWireless.BindNode(1, 2, "x"), 0);
        QCOMPARE(g_cVekWireless.UnbindNode(5), 0);
        QCOMPARE(d.sim.binds.size(), 0);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.BindNode(1, 1, "Board at the window"); }), 1);
        QCOMPARE(d.sim.binds.size(), 1);
        QCOMPARE(d.sim.binds.at(0),
                 hexBytes("7E 1C 00 05 A0A1A2A3A4A5A621") + QByteArray("Board at the win") + hexBytes("21 CE"));
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.UnbindNode(4); }), 1);
        QCOMPARE(d.sim.unbinds.at(0), hexBytes("7E 0C 00 07 A0A1A2A3A4A5A614 05 CE"));
        g_cVekWireless.CloseCom();
    }

    void signalMeasurement()
    {
        ReaderFixture f;
        Dongle d(f, 9);
        QCOMPARE(probe(f, 9), 1);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.OpenCom(9); }), 0);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Start(); }), 0);
        QVERIFY(f.pumpUntil([&] { return d.pty.scriptReceived().endsWith(hexBytes("7E 03 00 23 CE")); }, 100));
        const QByteArray levels = hexBytes("000102030405060708090A0B0C0D0E0F");
        QVERIFY(d.pty.send(DongleBoard::signalReport(14, levels), 0)); // the thread drains the port
        DONGLESIGNAL s{};
        QVERIFY(f.pumpUntil(
            [&] {
                Dongle_GetSignal(&s);
                return s.count == 4;
            },
            2000));
        QCOMPARE(int(s.level[0]), 255);
        QCOMPARE(int(s.level[15]), 240);
        QVERIFY(d.pty.send(DongleBoard::signalReport(10, levels), 0));
        QVERIFY(f.pumpUntil(
            [&] {
                Dongle_GetSignal(&s);
                return s.count == 0;
            },
            2000));
        QCOMPARE(int(s.level[0]), 0);
        // The stop: confirmed by the dongle, the thread ends.
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Stop(); }), 0);
        QCOMPARE(d.sim.signalStops, 1);
        QVERIFY(f.pumpUntil([] { return g_cVekWireless.signalThreadRunning() == 0; }, 2000));

        // A stop answer read by the thread itself ends it too.
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Start(); }), 0);
        QVERIFY(d.pty.send(hexBytes("7E 03 00 F4 CE"), 0));
        QVERIFY(f.pumpUntil([] { return g_cVekWireless.signalThreadRunning() == 0; }, 3000));
        g_cVekWireless.CloseCom();
    }

    // The measurement never outlives its port: the end of the set-up stops it on the dongle and
    // ends its thread before the port closes (the dongle stays known); a port closed under it
    // ends the thread; a stop asked after the dongle was forgotten still ends it.
    void signalMeasurementEndsWithItsPort()
    {
        ReaderFixture f;
        Dongle d(f, 12);
        QCOMPARE(probe(f, 12), 1);
        auto start = [&] {
            if (!g_cVekWireless.portOpen() && onThread<int>(f, [] { return g_cVekWireless.OpenCom(12); }) != 0)
                return false;
            return onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Start(); }) == 0 &&
                   g_cVekWireless.signalThreadRunning() == 1;
        };
        auto ended = [&] { return f.pumpUntil([] { return g_cVekWireless.signalThreadRunning() == 0; }, 2000); };

        QVERIFY(start());
        onThread<int>(f, [] {
            g_cVekWireless.QuitSet();
            return 0;
        });
        QCOMPARE(g_cVekWireless.signalThreadRunning(), 0);
        QCOMPARE(d.sim.signalStops, 1);
        QVERIFY(!g_cVekWireless.portOpen());
        QCOMPARE(g_cVekWireless.isRFSupported(), 1);

        QVERIFY(start());
        onThread<int>(f, [] {
            g_cVekWireless.CloseCom();
            return 0;
        });
        QVERIFY(ended());
        QCOMPARE(g_cVekWireless.isRFSupported(), 1);

        QVERIFY(start());
        // The reset waits for the dongle's lock, which the measuring thread holds while it waits
        // on the virtual clock: it runs on a thread of its own while time moves.
        onThread<int>(f, [] {
            g_cVekWireless.ResetDongleInfo();
            return 0;
        });
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Stop(); }), 1);
        QVERIFY(ended());
        g_cVekWireless.CloseCom();
    }

    // The measurement waits on the port holding the dongle, and takes it again as soon as a wait
    // ends. A thread that needs the dongle meanwhile (the scan asking whether it is there, a reset,
    // a close) gets it when the current wait ends, each time, however the threads are scheduled.
    void waitingThreadGetsTheDongleAfterOneMeasurementWait()
    {
        ReaderFixture f;
        Dongle d(f, 12);
        QCOMPARE(probe(f, 12), 1);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.OpenCom(12); }), 0);
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Start(); }), 0);
        for (int i = 0; i < 5; ++i) {
            const int64_t asked = f.now();
            const int64_t got = onThread<int64_t>(f, [&f] {
                int com = 0;
                g_cVekWireless.IfDongleExist(&com, nullptr);
                return f.now();
            });
            // One wait of the measurement is 1000 ms.
            QVERIFY2(got - asked <= 1010, qPrintable(QStringLiteral("waited %1 ms").arg(got - asked)));
        }
        QCOMPARE(onThread<int>(f, [] { return g_cVekWireless.DongleSignalDetech_Stop(); }), 0);
        QVERIFY(f.pumpUntil([] { return g_cVekWireless.signalThreadRunning() == 0; }, 2000));
    }

    void packetLossTest()
    {
        ReaderFixture f;
        Dongle d(f, 10);
        Dongle_SetPortName(d.pty.comName().constData());
        QCOMPARE(DongleDataPkgTest_Start(0), 1);
        QCOMPARE(DongleDataPkgTest_Start(-3), 1);
        QCOMPARE(DongleDataPkgTest_Running(), 0);
        // Sequence numbers 0, 1, 1, 3 of 4: three received, progress 4, the test ends.
        d.sim.lose = {2};
        d.sim.twice = {1};
        QCOMPARE(DongleDataPkgTest_Start(4), 0);
        QVERIFY(f.pumpUntil([] { return DongleDataPkgTest_Running() == 0; }, 3000));
        int received = -1, progress = -1;
        DongleDataPkgTest_Status(&received, &progress);
        QCOMPARE(received, 3);
        QCOMPARE(progress, 4);
        QVERIFY(d.pty.scriptReceived().endsWith(hexBytes("7E 04 00 21 04 CE")));

        // Nothing arrives: a stop request ends the test with the progress at the count. A new
        // test is refused until the stopped one's thread has let go of the port.
        d.sim.lose = {0, 1, 2, 3, 4};
        QCOMPARE(DongleDataPkgTest_Start(5), 0);
        f.pump(300);
        DongleDataPkgTest_Stop();
        QCOMPARE(DongleDataPkgTest_Start(5), 1);
        QCOMPARE(DongleDataPkgTest_Running(), 1);
        QVERIFY(f.pumpUntil([] { return DongleDataPkgTest_Running() == 0; }, 3000));
        DongleDataPkgTest_Status(&received, &progress);
        QCOMPARE(received, 0);
        QCOMPARE(progress, 5);
    }

    void irBoardBehindTheDongle()
    {
        ReaderFixture f;
        Dongle d(f, 11);
        slate::sim::IrBoard ir;
        ir.answerLength = 16;
        d.sim.ir = &ir;
        QCOMPARE(onThread<int>(f, [&] { return IRCOM_Scan(11, d.pty.comName().constData(), 3, 0, 2); }), 0);
        QVERIFY(d.pty.scriptReceived().startsWith(hexBytes("7E 04 02 7B 15 CE 7E 07 02 7B FF 17 00 00 CE")));
        QCOMPARE(d.pty.baudRate(), 115200);
        const int seq = g_cPool.GetSeq(12);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QCOMPARE(g_cPool.ConInfo[seq].connectType, 3);
        QCOMPARE(g_cPool.ConInfo[seq].baudrate, 115200);
        QCOMPARE(QByteArray(g_cPool.ConInfo[seq].SN), QByteArray("VKI-X4210-V5xx"));

        QVERIFY(d.pty.send(DongleBoard::wrap(2, slate::sim::IrBoard::touch16(1000, 2000)), 0));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 12 id=1 type=1 x=100000 y=200000"), 200);
        QVERIFY(t0 > 0);
        // Behind the dongle the pen is released 100 ms after the last touch.
        const int64_t released = f.timeOf(QStringLiteral("penleft 12"), 300);
        QVERIFY2(released - t0 >= 100 && released - t0 <= 103, qPrintable(QString::number(released - t0)));
        const int stops = ir.stops;
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        QCOMPARE(ir.stops - stops, 2);
        QVERIFY(d.pty.scriptReceived().endsWith(hexBytes("7E 04 FF 7B 15 CE")));
    }

    void emBoardBehindTheDongle()
    {
        ReaderFixture f;
        Dongle d(f, 13);
        slate::sim::EmBoard em;
        d.sim.em = &em;
        QCOMPARE(onThread<int>(f, [&] { return EMCOM_Scan(13, d.pty.comName().constData(), 3, 0); }), 0);
        const int seq = g_cPool.GetSeq(14);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000));
        QCOMPARE(g_cPool.ConInfo[seq].connectType, 3);
        QVERIFY(d.pty.send(slate::sim::EmBoard::frame(0x11, hexBytes("E8 03 D0 07 F0 55")), 0));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 14"), 200);
        QVERIFY(t0 > 0);
        const int64_t released = f.timeOf(QStringLiteral("penleft 14"), 300);
        QVERIFY2(released - t0 >= 100 && released - t0 <= 104, qPrintable(QString::number(released - t0)));
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
    }

    // The COM scan: the first pass finds the dongle, the next connects the IR board behind it
    // under the dongle's port.
    void comScanFindsTheBoardBehindTheDongle()
    {
        ReaderFixture f;
        setScanPasses(true, false);
        g_nScanWireless = 1;
        g_nTotalConnectNum = 8;
        Dongle d(f, 15);
        slate::sim::IrBoard ir;
        ir.answerLength = 16;
        d.sim.ir = &ir;
        d.sim.nodes << node(2, 1);
        onThread<int>(f, [] { return COMDEV_Scan(); });
        QCOMPARE(g_cVekWireless.isRFSupported(), 1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        onThread<int>(f, [] { return COMDEV_Scan(); });
        const int seq = g_cPool.GetSeq(16);
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].connectType, 3);
        QCOMPARE(g_cPool.ConInfo[seq].boardType, 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QVERIFY(d.pty.send(DongleBoard::wrap(2, slate::sim::IrBoard::touch16(300, 400)), 0));
        QVERIFY(f.timeOf(QStringLiteral("cursor 16 id=1 type=1 x=30000 y=40000"), 300) > 0);
        g_cPool.ConInfo[seq].nStatus = 1;
        // The board that used the dongle's port went away: the dongle is probed again and stays.
        QVERIFY(f.readersEnded(10000));
        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(16) < 0; }, 10000));
        g_nScanWireless = 0;
    }
};

QTEST_GUILESS_MAIN(TestDongle)
#include "tst_dongle.moc"

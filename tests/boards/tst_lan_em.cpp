// LAN EM boards against simulated modules on loopback: the search and port query byte for byte,
// answers from a wrong source, with a wrong check byte or for another module ignored, the choice of
// the configured module by IP or MAC, the TCP handshake, frames and the heartbeat answer, the
// release and end of the reader, a dropped connection and the reconnection by the next scan.

#include "boards/families/lan_em.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/hub.h"
#include "tests/sim/lan_module.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace slate::test;
using slate::sim::EmBoard;
using slate::sim::LanModuleSim;
using slate::sim::LanModuleSpec;

namespace {

const QByteArray kMacA = QByteArray::fromHex("02a1b2c3d4e5");
const QByteArray kMacB = QByteArray::fromHex("02a1b2c3d4f6");

void setLan(int mode, const char *ip, const QByteArray &mac = QByteArray(6, '\0'))
{
    g_stLanInfo = LANINFO{};
    g_stLanInfo.enableLan = mode;
    std::snprintf(g_stLanInfo.IP, sizeof g_stLanInfo.IP, "%s", ip);
    std::memcpy(g_stLanInfo.mac, mac.constData(), 6);
}

// The host side of the exchanges goes to the simulator's ports, from free local ports.
void useSim(const LanModuleSim &sim)
{
    LanEndpoints ep;
    ep.searchPort = sim.searchPort();
    ep.queryPort = sim.queryPort();
    ep.searchLocalPort = 0;
    ep.queryLocalPort = 0;
    LAN_SetEndpoints(ep);
}

int run(ReaderFixture &f, const std::function<int()> &call)
{
    return f.runWhilePumping(call);
}

QByteArray macOf(const LANMODULEINFO &m)
{
    return QByteArray(reinterpret_cast<const char *>(m.mac), 6);
}

} // namespace

class TstLanEm : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        DeviceScan_ResetFamilies();
        LANEM_Init();
        LAN_SetEndpoints(LanEndpoints{});
    }
    void cleanup() { setLan(0, "0.0.0.0"); }

    // Under the loopback-only guard the search goes to 127.0.0.1 on the module's ports.
    void endpointsUnderTheGuard()
    {
        const LanEndpoints ep = LAN_GetEndpoints();
        QCOMPARE(ep.destination, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(ep.bindAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(ep.searchLocalPort, 10823);
        QCOMPARE(ep.searchPort, 11823);
        QCOMPARE(ep.queryLocalPort, 10822);
        QCOMPARE(ep.queryPort, 11822);
    }

    void answers()
    {
        // Search answer: FE 5E, address in 5..8, MAC in 83..88, check byte 93.
        QByteArray a = slate::sim::lanSearchAnswer("192.168.1.77", kMacA);
        LANMODULEINFO m;
        QVERIFY(LAN_ParseSearchAnswer(reinterpret_cast<const unsigned char *>(a.constData()), a.size(), &m));
        QCOMPARE(QByteArray(m.IP), QByteArray("192.168.1.77"));
        QCOMPARE(macOf(m), kMacA);
        QCOMPARE(m.port, 0);
        QByteArray bad = slate::sim::lanSearchAnswer("192.168.1.77", kMacA, true);
        QVERIFY(!LAN_ParseSearchAnswer(reinterpret_cast<const unsigned char *>(bad.constData()), bad.size(), &m));
        QVERIFY(!LAN_ParseSearchAnswer(reinterpret_cast<const unsigned char *>(a.constData()), 93, &m));
        a[1] = 0x5F;
        QVERIFY(!LAN_ParseSearchAnswer(reinterpret_cast<const unsigned char *>(a.constData()), a.size(), &m));

        // Port answer: 61 FF, MAC, port little-endian in 126 and 127.
        const auto mac = reinterpret_cast<const unsigned char *>(kMacA.constData());
        const QByteArray p = slate::sim::lanPortAnswer(kMacA, 0x1234);
        QCOMPARE(LAN_ParsePortAnswer(reinterpret_cast<const unsigned char *>(p.constData()), p.size(), mac), 0x1234);
        QCOMPARE(LAN_ParsePortAnswer(reinterpret_cast<const unsigned char *>(p.constData()), 127, mac), -1);
        QCOMPARE(LAN_ParsePortAnswer(reinterpret_cast<const unsigned char *>(p.constData()), p.size(),
                                     reinterpret_cast<const unsigned char *>(kMacB.constData())),
                 -1);
        const QByteArray zero = slate::sim::lanPortAnswer(kMacA, 0);
        QCOMPARE(LAN_ParsePortAnswer(reinterpret_cast<const unsigned char *>(zero.constData()), zero.size(), mac), -1);

        // The requests byte for byte.
        unsigned char out[9];
        LAN_BuildSearch(out);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 4), QByteArray::fromHex("ff040205"));
        LAN_BuildPortQuery(mac, out);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 9), QByteArray::fromHex("510902a1b2c3d4e52b"));

        // Connect targets: the predicate only looks at the address, nothing is sent.
        QVERIFY(LAN_TargetAllowed(QHostAddress("127.0.0.1")));
        QVERIFY(!LAN_TargetAllowed(QHostAddress("0.0.0.0")));
        QVERIFY(!LAN_TargetAllowed(QHostAddress(QHostAddress::Broadcast)));
        QVERIFY(!LAN_TargetAllowed(QHostAddress("239.1.2.3")));
        QVERIFY(!LAN_IpConfigured("0.0.0.0"));
        QVERIFY(!LAN_IpConfigured(""));
        QVERIFY(LAN_IpConfigured("127.0.0.1"));
    }

    void handshakeAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer"); // key 0x5A
        QTest::addColumn<int>("result");
        // Bytes 5..10: board type 1, firmware 35, kind 3, 7, 8, 0 each XORed with 5A; then their sum.
        QTest::newRow("valid") << QByteArray::fromHex("7e0b00fa10" "5b79595d525a" "36" "ce") << 0;
        QTest::newRow("L other than 11") << QByteArray::fromHex("7e0a00fa10" "5b79595d52" "36" "ce") << 1;
        QTest::newRow("no end byte") << QByteArray::fromHex("7e0b00fa10" "5b79595d525a" "36" "cc") << 1;
        QTest::newRow("wrong sum") << QByteArray::fromHex("7e0b00fa10" "5b79595d525a" "37" "ce") << 2;
    }
    void handshakeAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        CONNECTINFO info{};
        QCOMPARE(LAN_ParseHandshakeAnswer(reinterpret_cast<const unsigned char *>(answer.constData()), answer.size(),
                                          0x5A, &info),
                 result);
        if (result == 0) {
            QCOMPARE(info.boardType, 1);
            QCOMPARE(int(info.firmwareType[1]), 35);
        }
    }

    void search_data()
    {
        QTest::addColumn<QList<LanModuleSpec>>("modules");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("ip");  // "LAN/IP"
        QTest::addColumn<QByteArray>("mac"); // "LAN/mac"
        QTest::addColumn<QStringList>("table"); // "ip mac module" of each entry, module = whose TCP port
        QTest::addColumn<int>("chosen");        // the module LAN_GetModulePort picks, -1 none
        LanModuleSpec a, b;
        a.ip = "127.0.0.1";
        a.mac = kMacA;
        b.ip = "127.0.0.2";
        b.mac = kMacB;
        QTest::newRow("one module by IP") << QList<LanModuleSpec>{a} << 1 << QByteArray("127.0.0.1") << QByteArray()
                                          << QStringList{"127.0.0.1 02a1b2c3d4e5 0"} << 0;
        QTest::newRow("second module by IP") << QList<LanModuleSpec>{a, b} << 1 << QByteArray("127.0.0.2")
                                             << QByteArray() << QStringList{"127.0.0.2 02a1b2c3d4f6 1"} << 1;
        QTest::newRow("by MAC, address from the answer") << QList<LanModuleSpec>{a, b} << 2 << QByteArray("0.0.0.0")
                                                         << kMacB << QStringList{"127.0.0.2 02a1b2c3d4f6 1"} << 1;
        QTest::newRow("IP not configured: nothing chosen")
            << QList<LanModuleSpec>{a} << 1 << QByteArray("0.0.0.0") << QByteArray()
            << QStringList{"127.0.0.1 02a1b2c3d4e5 0"} << -1;
        QTest::newRow("wrong MAC ignored") << QList<LanModuleSpec>{a} << 2 << QByteArray() << kMacB << QStringList{}
                                           << -1;
        LanModuleSpec liar = a;
        liar.namedIp = "127.0.0.9";
        QTest::newRow("address not the source") << QList<LanModuleSpec>{liar} << 1 << QByteArray("127.0.0.9")
                                                << QByteArray() << QStringList{} << -1;
        LanModuleSpec zero = a;
        zero.namedIp = "0.0.0.0";
        QTest::newRow("unspecified address") << QList<LanModuleSpec>{zero} << 2 << QByteArray() << kMacA
                                             << QStringList{} << -1;
        LanModuleSpec badSum = a;
        badSum.badCheckByte = true;
        QTest::newRow("wrong check byte") << QList<LanModuleSpec>{badSum} << 1 << QByteArray("127.0.0.1")
                                          << QByteArray() << QStringList{} << -1;
        // A module that answers every port query with its own MAC does not give B its port.
        LanModuleSpec chatty = a;
        chatty.answerOtherQueries = true;
        QTest::newRow("port answer for another module") << QList<LanModuleSpec>{chatty, b} << 2 << QByteArray()
                                                        << kMacB << QStringList{"127.0.0.2 02a1b2c3d4f6 1"} << 1;
        LanModuleSpec silent = a;
        silent.answerPortQuery = false;
        QTest::newRow("no port answer") << QList<LanModuleSpec>{silent} << 1 << QByteArray("127.0.0.1") << QByteArray()
                                        << QStringList{"127.0.0.1 02a1b2c3d4e5 -"} << -1;
        QList<LanModuleSpec> nine;
        QStringList eight;
        for (int i = 1; i <= 9; ++i) {
            LanModuleSpec m;
            m.ip = "127.0.0." + QByteArray::number(i);
            m.mac = QByteArray::fromHex("02000000000" + QByteArray::number(i));
            nine << m;
            if (i <= 8)
                eight << QStringLiteral("127.0.0.%1 02000000000%1 %2").arg(i).arg(i - 1);
        }
        QTest::newRow("a ninth module ends the search") << nine << 2 << QByteArray() << QByteArray()
                                                        << eight << -1;
    }
    void search()
    {
        QFETCH(QList<LanModuleSpec>, modules);
        QFETCH(int, mode);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, mac);
        QFETCH(QStringList, table);
        QFETCH(int, chosen);
        ReaderFixture f;
        LanModuleSim sim(std::vector<LanModuleSpec>(modules.begin(), modules.end()));
        QVERIFY(sim.ok());
        useSim(sim);
        setLan(mode, ip.constData(), mac.isEmpty() ? QByteArray(6, '\0') : mac);
        run(f, [] {
            LAN_SearchModules();
            return 0;
        });
        QCOMPARE(sim.searches(), QList<QByteArray>{QByteArray::fromHex("ff040205")});
        QStringList got;
        const LANMODULETABLE t = LAN_GetModuleTable();
        for (int i = 0; i < t.count; ++i) {
            QString owner = "-";
            for (int k = 0; k < modules.size(); ++k)
                if (t.entries[i].port == sim.tcpPort(k))
                    owner = QString::number(k);
            got << QStringLiteral("%1 %2 %3").arg(t.entries[i].IP, QString(macOf(t.entries[i]).toHex()), owner);
        }
        QCOMPARE(got, table);
        // One port query per module found, each naming that module.
        QCOMPARE(sim.queries().size(), t.count);
        for (int i = 0; i < t.count; ++i) {
            unsigned char q[9];
            LAN_BuildPortQuery(t.entries[i].mac, q);
            QCOMPARE(sim.queries()[i], QByteArray(reinterpret_cast<char *>(q), 9));
        }
        LANINFO lan = LAN_GetSettings();
        QCOMPARE(LAN_GetModulePort(&lan), chosen < 0 ? 1 : 0);
        if (chosen >= 0) {
            QCOMPARE(lan.port, sim.tcpPort(chosen));
            QCOMPARE(QByteArray(lan.IP), modules[chosen].ip);
            QCOMPARE(QByteArray(reinterpret_cast<char *>(lan.mac), 6), modules[chosen].mac);
        }
        lan.enableLan = 0;
        QCOMPARE(LAN_GetModulePort(&lan), -1);
    }

    // The set-up dialog's check: bad arguments refused without a search, the configured module
    // found (its port stored in the settings variable) and connected once, an absent one reported.
    void deviceDetect()
    {
        ReaderFixture f;
        LanModuleSpec a;
        a.mac = kMacA;
        LanModuleSim sim({a});
        QVERIFY(sim.ok());
        useSim(sim);
        setLan(1, "127.0.0.1");
        LANINFO lan = LAN_GetSettings();
        QCOMPARE(LanDeviceDetect_Start(nullptr, 1000), -1);
        QCOMPARE(LanDeviceDetect_Start(&lan, 0), -1);
        LANINFO off = lan;
        off.enableLan = 0;
        QCOMPARE(LanDeviceDetect_Start(&off, 1000), -1);
        QVERIFY(sim.searches().isEmpty());

        QCOMPARE(run(f, [&] { return LanDeviceDetect_Start(&lan, 1000); }), 0);
        QCOMPARE(g_stLanInfo.port, sim.tcpPort());
        QVERIFY(f.pumpUntil([&] { return sim.connections() == 1; }, 1000));

        LANINFO absent = lan;
        std::snprintf(absent.IP, sizeof absent.IP, "127.0.0.5");
        QCOMPARE(run(f, [&] { return LanDeviceDetect_Start(&absent, 1000); }), 1);
        QCOMPARE(sim.searches().size(), 2);
        QCOMPARE(LAN_DeviceDetect(nullptr, 1000), -1);
        QCOMPARE(LAN_DeviceDetect(&lan, 0), -1);
    }

    // A search of the set-up dialog and one of the scan do not interleave: each search is followed
    // by its own port query before the next search goes out.
    void searchesDoNotOverlap()
    {
        ReaderFixture f;
        LanModuleSpec a;
        a.mac = kMacA;
        LanModuleSim sim({a});
        QVERIFY(sim.ok());
        useSim(sim);
        setLan(1, "0.0.0.0"); // no module configured: no TCP connection, only the UDP exchanges
        std::atomic<int> done{0};
        std::thread scan([&] {
            LANDEV_Scan();
            ++done;
        });
        std::thread dialog([&] {
            const LANINFO lan = LAN_GetSettings();
            LanDeviceDetect_Start(&lan, 1000);
            ++done;
        });
        f.pumpUntil([&] { return done.load() == 2; }, 30000);
        scan.join();
        dialog.join();
        QCOMPARE(sim.exchanges(), QByteArray("SQSQ"));
    }

    // A board whose handshake answer does not check out, or a module whose board stays silent, is
    // not connected; the scan's connection is closed again.
    void failedHandshake_data()
    {
        QTest::addColumn<bool>("badSum");
        QTest::addColumn<int>("firmwareMajor"); // below 0x21 the board does not speak the new handshake
        QTest::newRow("wrong sum") << true << 0x23;
        QTest::newRow("no answer") << false << 0x10;
    }
    void failedHandshake()
    {
        QFETCH(bool, badSum);
        QFETCH(int, firmwareMajor);
        ReaderFixture f;
        LanModuleSpec a;
        a.badHandshakeSum = badSum;
        a.firmwareMajor = firmwareMajor;
        LanModuleSim sim({a});
        QVERIFY(sim.ok());
        useSim(sim);
        setLan(1, "127.0.0.1");
        const int64_t start = f.now();
        QCOMPARE(run(f, [] { return deviceScanFamilies().LANDEV_Scan(); }), 1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        if (!badSum)
            QVERIFY(f.now() - start >= 3000); // waited out the handshake's 3000 ms
        QVERIFY(f.pumpUntil([&] { return !sim.clientConnected(); }, 1000));
        QCOMPARE(sim.connections(), 1);
    }

    void lanOffSendsNothing()
    {
        ReaderFixture f;
        LanModuleSim sim({LanModuleSpec{}});
        useSim(sim);
        setLan(0, "127.0.0.1");
        QCOMPARE(run(f, [] { return deviceScanFamilies().LANDEV_Scan(); }), 1);
        QVERIFY(sim.searches().isEmpty());
    }

    // Found, handshaken and read: frames to the entry points, the heartbeat answered, broken and
    // oversized frames skipped, a held pen let go after 80 ms; a dropped connection ends the board
    // and the next scan connects it again; 8000 ms of silence end it too.
    void scanAndRead()
    {
        ReaderFixture f;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        LanModuleSpec a;
        a.mac = kMacA;
        a.firmwareMajor = 40; // second-pen windows too
        LanModuleSim sim({a});
        QVERIFY(sim.ok());
        useSim(sim);
        setLan(1, "127.0.0.1");
        QCOMPARE(run(f, [] { return deviceScanFamilies().LANDEV_Scan(); }), 0);
        QCOMPARE(g_stLanInfo.port, sim.tcpPort());
        const int seq = g_cPool.GetSeq(LAN_COMNO);
        QVERIFY(seq >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.connectType, 7);
        QCOMPARE(ci.baudrate, 0);
        QCOMPARE(ci.boardType, 1);
        QCOMPARE(int(ci.firmwareType[1]), 40);
        QCOMPARE(ci.subType, 0);
        QCOMPARE(ci.calibrateFlag, 1);
        QCOMPARE(ci.nHwParam, 1024);
        QCOMPARE(ci.CalibratePoints, 50);
        QCOMPARE(ci.CalibrateOffset, 50);
        QCOMPARE(ci.CalibrateJump, 500);
        QCOMPARE(ci.hDevice, 0);
        QCOMPARE(QByteArray(ci.sDeviceName), QByteArray());
        QCOMPARE(g_cPool.FreqInfo[seq].nFREQ_PENDOWN_MIN2, 20749); // the windows of firmware 40
        // The handshake: 7E 0A 00 7A 10 key, five tags XORed with the key, CE.
        const QByteArray hs = sim.tcpReceived().left(12);
        QCOMPARE(hs.left(5), QByteArray::fromHex("7e0a007a10"));
        QCOMPARE(hs.at(11), char(0xCE));
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2 && sim.clientConnected(); }, 5000));
        QCOMPARE(sim.connections(), 2); // the scan's connection, then the reader's

        // Garbage, an impossible length, a frame without end byte, then a pen frame; the heartbeat
        // is answered with the fixed id 00.
        QVERIFY(sim.send(QByteArray::fromHex("01027eff7e0400fa52cc") + EmBoard::penFrame(1000, 2000, 22000)));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 101 id=1 type=1 x=1000 y=2000 p1=22000 p2=1"), 500);
        QVERIFY(t0 > 0);
        const int64_t released = f.timeOf(QStringLiteral("penleft 101 id=0"), 300);
        // The test sees a frame up to a millisecond after the reader took it.
        QVERIFY2(released - t0 >= 79 && released - t0 <= 84, qPrintable(QString::number(released - t0)));
        QVERIFY(sim.send(QByteArray::fromHex("7e0405fa52ce")));
        QVERIFY(f.pumpUntil([&] { return sim.tcpReceived().endsWith(QByteArray::fromHex("7e04007a52ce")); }, 500));
        // The longest frame of the protocol (a two-point frame of 18 bytes) fits the reader's buffer.
        QVERIFY(sim.send(EmBoard::frame(0x33, QByteArray::fromHex("e803d007f05588137017f055"))));
        QVERIFY(f.timeOf(QStringLiteral("cursor 101 id=2 type=1 x=5000 y=6000"), 500) > 0);

        // The module drops the connection: the board is gone at once; the next scan finds it again.
        sim.dropClient();
        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(LAN_COMNO) < 0; }, 2000));
        QVERIFY(f.readersEnded(1000));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(run(f, [] { return deviceScanFamilies().LANDEV_Scan(); }), 0);
        const int64_t quiet = f.now(); // the reader starts its silence when it has connected
        QVERIFY(f.pumpUntil([&] { return sim.connections() == 4 && sim.clientConnected(); }, 5000));
        const int seq2 = g_cPool.GetSeq(LAN_COMNO);
        QVERIFY(seq2 >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq2].nStatus >= 2; }, 1000));
        // While the board is read, a scan pass leaves the module alone.
        QCOMPARE(run(f, [] { return deviceScanFamilies().LANDEV_Scan(); }), 1);
        QCOMPARE(sim.connections(), 4);

        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(LAN_COMNO) < 0; }, 9000));
        QVERIFY2(f.now() - quiet >= 8000 + 250 && f.now() - quiet <= 8000 + 250 + 15,
                 qPrintable(QString::number(f.now() - quiet)));
        QVERIFY(f.readersEnded(1000));
        QCOMPARE(gone.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TstLanEm)
#include "tst_lan_em.moc"

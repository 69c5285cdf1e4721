// LAN sockets against loopback peers: TCP frames, garbage, oversized and broken frames and the
// heartbeat; UDP datagrams to 127.0.0.1; destinations outside loopback refused under the guard;
// the reads' waits timed by the program clock.

#include "boards/transport/lan_sockets.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_peers.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace slate::test;

namespace {
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
QByteArray bytes(const unsigned char *b, int n)
{
    return QByteArray(reinterpret_cast<const char *>(b), n);
}
} // namespace

class TstLanSockets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(qgetenv("SLATE_TEST_LOOPBACK_ONLY"), QByteArray("1")); }

    void tcpFrames_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes"); // each one TCP write, read by the client in turn
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::newRow("one frame") << QList<QByteArray>{hex("7E0501FA3010CE")} << 64
                                   << QList<QByteArray>{hex("7E0501FA3010CE")};
        QTest::newRow("garbage before") << QList<QByteArray>{hex("0102037E0501FA3010CE")} << 64
                                        << QList<QByteArray>{hex("7E0501FA3010CE")};
        QTest::newRow("two frames in one write") << QList<QByteArray>{hex("7E0401FA52CE7E0501FA3010CE")} << 64
                                                 << QList<QByteArray>{hex("7E0401FA52CE"), hex("7E0501FA3010CE")};
        QTest::newRow("frame in two writes")
            << QList<QByteArray>{hex("7E0501"), hex("FA3010CE")} << 64 << QList<QByteArray>{hex("7E0501FA3010CE")};
        QTest::newRow("oversized frame skipped")
            << QList<QByteArray>{hex("7E10") + QByteArray(15, 0x7E) + hex("CE") + hex("7E0401FA52CE")} << 8
            << QList<QByteArray>{hex("7E0401FA52CE")};
        QTest::newRow("missing end byte")
            << QList<QByteArray>{hex("7E0401FA52CC7E0402FA52CE")} << 64 << QList<QByteArray>{hex("7E0402FA52CE")};
        QTest::newRow("heartbeat alone is dropped") << QList<QByteArray>{hex("7E04000000CE"), hex("7E0401FA52CE")} << 64
                                                    << QList<QByteArray>{hex("7E0401FA52CE")};
        QTest::newRow("heartbeat inside a longer read is kept")
            << QList<QByteArray>{hex("7E04000000CE7E0401FA52CE")} << 64
            << QList<QByteArray>{hex("7E04000000CE"), hex("7E0401FA52CE")};
    }
    void tcpFrames()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, capacity);
        QFETCH(QList<QByteArray>, frames);
        LoopbackTcpPeer peer;
        QTcpClientSocket client;
        QCOMPARE(client.ConnectToServer("127.0.0.1", peer.port(), 2000), 0);
        QVERIFY(peer.accept());
        QVERIFY(client.IsConnected());
        // Each write is taken by the client as a read of its own before the next one is sent.
        QList<QByteArray> got;
        unsigned char buf[64];
        for (const QByteArray &w : writes) {
            QVERIFY(peer.send(w));
            for (int n = client.ReadData(buf, capacity, 200); n > 0; n = client.ReadData(buf, capacity, 200))
                got << bytes(buf, n);
        }
        QCOMPARE(got, frames);
    }

    // A thread that gets to its ring late (a loaded machine) still hands out the frame waiting
    // there: the read's time-out bounds only the wait for more bytes.
    void frameInTheRingOutlastsTheTimeOut()
    {
        // Every look at this clock finds 5 ms more gone by.
        struct LateClock : FakeClock
        {
            int64_t nowMs() override
            {
                advance(5);
                return FakeClock::nowMs();
            }
        };
        LoopbackTcpPeer peer;
        QTcpClientSocket client;
        QCOMPARE(client.ConnectToServer("127.0.0.1", peer.port(), 2000), 0);
        QVERIFY(peer.send(hex("7E0401FA52CE7E0501FA3010CE")));
        unsigned char buf[64];
        QVERIFY(QTest::qWaitFor([&] { return client.ReadData(buf, 64, 200) == 6; }, 10000));
        QCOMPARE(bytes(buf, 6), hex("7E0401FA52CE"));
        LateClock late;
        ScopedClock scoped(&late);
        QCOMPARE(client.ReadData(buf, 64, 1), 7);
        QCOMPARE(bytes(buf, 7), hex("7E0501FA3010CE"));
        QCOMPARE(client.ReadData(buf, 64, 1), 0);
    }

    void tcpSendAndDisconnect()
    {
        LoopbackTcpPeer peer;
        QTcpClientSocket client;
        unsigned char buf[16];
        const unsigned char cmd[6] = {0x7E, 0x04, 0x01, 0x7A, 0x52, 0xCE};
        QCOMPARE(client.SendData(cmd, 6), 1); // not connected
        QCOMPARE(client.ReadData(buf, 16, 100), -1);
        QCOMPARE(client.ConnectToServer(nullptr, peer.port(), 100), 1);
        QCOMPARE(client.ConnectToServer("127.0.0.1", 0, 100), 1);
        QCOMPARE(client.ConnectToServer("127.0.0.1", peer.port(), 2000), 0);
        QCOMPARE(client.SendData(cmd, 6), 6);
        QCOMPARE(peer.received(), bytes(cmd, 6));
        QCOMPARE(client.ReadData(buf, 16, 50), 0); // nothing came
        peer.disconnectClient();
        QVERIFY(QTest::qWaitFor(
            [&] {
                client.ReadData(buf, 16, 10);
                return !client.IsConnected();
            },
            10000));
        QCOMPARE(client.ReadData(buf, 16, 100), -1);
    }

    // With the program clock frozen a read waits for the socket however late the bytes come, and
    // gives up only when the clock has passed its time-out. The sockets live on a thread of their
    // own that the test steps through; the test itself plays the peers.
    void readWaitsRunOnTheProgramClock()
    {
        FakeClock frozen(FakeClock::Manual);
        ScopedClock scoped(&frozen);
        LoopbackTcpPeer tcpPeer;
        LoopbackUdpPeer udpPeer;
        quint16 udpLocal = 0;
        {
            QUdpSocket s; // a free port for the socket under test
            QVERIFY(s.bind(QHostAddress(QHostAddress::LocalHost), 0));
            udpLocal = s.localPort();
        }
        std::atomic<int> step{0};
        std::atomic<int> tcpFrame{-100}, tcpTimeOut{-100}, udpData{-100}, udpTimeOut{-100};
        QByteArray frame;
        std::thread worker([&] {
            QTcpClientSocket client;
            if (client.ConnectToServer("127.0.0.1", tcpPeer.port(), 2000) != 0)
                return;
            QUdpBroadcast udp;
            udp.SetAddresses(QHostAddress::LocalHost, QHostAddress::LocalHost);
            if (udp.SetPorts(udpPeer.port(), udpLocal) != 1)
                return;
            step = 1;
            unsigned char buf[64];
            tcpFrame = client.ReadData(buf, 64, 50);
            frame = QByteArray(reinterpret_cast<const char *>(buf), qMax(tcpFrame.load(), 0));
            step = 2;
            tcpTimeOut = client.ReadData(buf, 64, 50);
            step = 3;
            udpData = udp.WaitForData(100) ? 1 : 0;
            udp.ReadData(buf, 64, 10);
            step = 4;
            udpTimeOut = udp.WaitForData(100) ? 1 : 0;
            step = 5;
        });
        auto finish = qScopeGuard([&] {
            frozen.releaseAll();
            worker.join();
        });
        // Moves the clock on 1 ms at a time while the worker sleeps on it, until it reached the
        // step or maxMs have passed.
        auto runTo = [&](int target, int maxMs) {
            const int64_t end = frozen.nowMs() + maxMs;
            return waitReal([&] {
                if (step.load() >= target)
                    return true;
                if (frozen.nowMs() < end && frozen.sleepers() > 0 && frozen.settled())
                    frozen.advance(1);
                return false;
            });
        };
        QVERIFY(waitReal([&] { return step.load() == 1; }));
        QVERIFY(tcpPeer.accept());
        // The read sleeps on the clock instead of timing out in real time; the frame that comes
        // while it waits is taken before its time-out.
        QVERIFY(waitReal([&] { return frozen.sleepers() > 0; }));
        QVERIFY(tcpPeer.send(hex("7E0501FA3010CE")));
        QVERIFY(runTo(2, 49));
        QCOMPARE(step.load(), 2);
        QCOMPARE(tcpFrame.load(), 7);
        QCOMPARE(frame, hex("7E0501FA3010CE"));
        // Nothing more comes: the read ends once the clock has passed its time-out.
        int64_t before = frozen.nowMs();
        QVERIFY(runTo(3, 1000));
        QCOMPARE(tcpTimeOut.load(), 0);
        QVERIFY(frozen.nowMs() - before >= 50);

        QVERIFY(waitReal([&] { return frozen.sleepers() > 0; }));
        QVERIFY(udpPeer.sendTo(udpLocal, hex("AA5501")));
        QVERIFY(runTo(4, 99));
        QCOMPARE(udpData.load(), 1);
        // No second datagram: the whole wait passes on the clock, and only then it answers.
        before = frozen.nowMs();
        QVERIFY(runTo(5, 1000));
        QCOMPARE(udpTimeOut.load(), 0);
        QVERIFY(frozen.nowMs() - before >= 100);
    }

    void nonLoopbackRefused()
    {
        QTcpClientSocket client;
        QCOMPARE(client.ConnectToServer("192.0.2.1", 11823, 100), 1);
        QUdpBroadcast udp;
        QCOMPARE(udp.SetPorts(11823, 0), 1);
        const unsigned char probe[4] = {1, 2, 3, 4};
        QCOMPARE(udp.SendData(probe, 4, 100), -1); // the default destination is the broadcast address
        udp.SetAddresses(QHostAddress(QStringLiteral("192.0.2.1")), QHostAddress::LocalHost);
        QCOMPARE(udp.SendData(probe, 4, 100), -1);
    }

    void udpToLoopback()
    {
        LoopbackUdpPeer peer;
        QUdpBroadcast udp;
        udp.SetAddresses(QHostAddress::LocalHost, QHostAddress::LocalHost);
        QCOMPARE(udp.SetPorts(peer.port(), 0), 1);
        unsigned char buf[300];
        QCOMPARE(udp.ReadData(buf, 255, 100), -1); // empty: at once
        const unsigned char search[3] = {0xAA, 0x55, 0x01};
        QCOMPARE(udp.SendData(search, 3, 100), 3);
        QCOMPARE(peer.receive(), bytes(search, 3));
    }

    void udpDeliversOneDatagramPerRead()
    {
        quint16 local = 0;
        {
            QUdpSocket s; // a free port for the search socket
            QVERIFY(s.bind(QHostAddress(QHostAddress::LocalHost), 0));
            local = s.localPort();
        }
        LoopbackUdpPeer peer;
        QUdpBroadcast udp;
        udp.SetAddresses(QHostAddress::LocalHost, QHostAddress::LocalHost);
        QCOMPARE(udp.SetPorts(peer.port(), local), 1);
        QVERIFY(peer.sendTo(local, QByteArray(128, 0x31)));
        QVERIFY(peer.sendTo(local, QByteArray(20, 0x32)));
        QVERIFY(peer.sendTo(local, QByteArray(300, 0x33)));
        unsigned char buf[300];
        int n = -1;
        QVERIFY(QTest::qWaitFor([&] { return (n = udp.ReadData(buf, 255, 200)) > 0; }, 10000));
        QCOMPARE(n, 128);
        QCOMPARE(bytes(buf, n), QByteArray(128, 0x31));
        QVERIFY(QTest::qWaitFor([&] { return (n = udp.ReadData(buf, 255, 200)) > 0; }, 10000));
        QCOMPARE(bytes(buf, n), QByteArray(20, 0x32));
        QVERIFY(QTest::qWaitFor([&] { return (n = udp.ReadData(buf, 255, 200)) > 0; }, 10000));
        QCOMPARE(n, 255); // cut to the caller's buffer, the rest dropped
        QCOMPARE(udp.ReadData(buf, 255, 200), -1);

        // A flood larger than the ring keeps whole datagrams and never overruns.
        for (int i = 0; i < 20; ++i)
            QVERIFY(peer.sendTo(local, QByteArray(1000, char(i))));
        QVERIFY(udp.WaitForData(10000));
        int whole = 0;
        while ((n = udp.ReadData(buf, 300, 200)) > 0) {
            QCOMPARE(n, 300);
            ++whole;
        }
        QVERIFY(whole >= 1 && whole <= 4);
        udp.StopBroardcast();
        QCOMPARE(udp.ReadData(buf, 255, 200), -1);
    }
};

QTEST_GUILESS_MAIN(TstLanSockets)
#include "tst_lan_sockets.moc"

// TUIO output: datagrams received on a loopback UDP socket and decoded with oscpack's parser.

#include "boards/families/family_hooks.h"
#include "input/tuio_server.h"
#include "shell/module_links.h"
#include "tests/support/fake_clock.h"

#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <oscpack/osc/OscReceivedElements.h>

#include <atomic>
#include <climits>
#include <thread>

namespace {

struct SetMsg
{
    int session;
    float x, y, vx, vy, accel;
};

struct Bundle
{
    QByteArray profile;
    QList<int> alive;
    QList<SetMsg> sets;
    int fseq = INT_MIN;
};

Bundle decode(const QByteArray &datagram)
{
    Bundle out;
    osc::ReceivedPacket packet(datagram.constData(), osc::osc_bundle_element_size_t(datagram.size()));
    if (!packet.IsBundle())
        return out;
    osc::ReceivedBundle bundle(packet);
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
        osc::ReceivedMessage m(*e);
        out.profile = m.AddressPattern();
        auto a = m.ArgumentsBegin();
        const QByteArray command = (a++)->AsString();
        if (command == "alive") {
            for (; a != m.ArgumentsEnd(); ++a)
                out.alive.append(a->AsInt32());
        } else if (command == "set") {
            SetMsg s;
            s.session = (a++)->AsInt32();
            s.x = (a++)->AsFloat();
            s.y = (a++)->AsFloat();
            s.vx = (a++)->AsFloat();
            s.vy = (a++)->AsFloat();
            s.accel = (a++)->AsFloat();
            out.sets.append(s);
        } else if (command == "fseq") {
            out.fseq = a->AsInt32();
        }
    }
    return out;
}

// The commands of a bundle's messages in the order they stand in the datagram, read straight
// from the bytes: "#bundle", an 8-byte time tag, then per element a big-endian size and an OSC
// message (address, type tags, first argument the command, each padded to 4 bytes). Any
// deviation from that layout gives an "error" entry.
QStringList commandOrder(const QByteArray &d)
{
    auto padded = [](const QByteArray &bytes, int at, int &next) {
        const int end = bytes.indexOf('\0', at);
        if (end < 0)
            return QByteArray();
        next = (end + 4) & ~3;
        return bytes.mid(at, end - at);
    };
    QStringList out;
    int pos = 0;
    if (padded(d, 0, pos) != "#bundle" || pos != 8)
        return {"error"};
    pos += 8; // time tag
    while (pos < d.size()) {
        if (pos + 4 > d.size())
            return out << "error";
        const int size = qFromBigEndian<qint32>(d.constData() + pos);
        pos += 4;
        if (size <= 0 || pos + size > d.size())
            return out << "error";
        const QByteArray m = d.mid(pos, size);
        pos += size;
        int at = 0;
        if (padded(m, 0, at) != "/tuio/2Dcur")
            return out << "error";
        const QByteArray tags = padded(m, at, at);
        if (!tags.startsWith(",s"))
            return out << "error";
        out << QString::fromLatin1(padded(m, at, at));
    }
    return out;
}

TUIOCURSORINFO touch(int id, float x, float y)
{
    return TUIOCURSORINFO{id, 1, 0, 0, x, y};
}

} // namespace

class TstTuio : public QObject
{
    Q_OBJECT

    QUdpSocket m_rx;
    slate::test::FakeClock m_clock;

    // Waits for n datagrams and decodes them.
    QList<Bundle> receive(int n)
    {
        QList<Bundle> got;
        while (got.size() < n) {
            if (!m_rx.hasPendingDatagrams() && !m_rx.waitForReadyRead(10000))
                break;
            while (m_rx.hasPendingDatagrams()) {
                QByteArray d(int(m_rx.pendingDatagramSize()), Qt::Uninitialized);
                m_rx.readDatagram(d.data(), d.size());
                got.append(decode(d));
            }
        }
        return got;
    }
    QList<QByteArray> receiveRaw(int n)
    {
        QList<QByteArray> got;
        while (got.size() < n && (m_rx.hasPendingDatagrams() || m_rx.waitForReadyRead(10000))) {
            while (m_rx.hasPendingDatagrams()) {
                QByteArray d(int(m_rx.pendingDatagramSize()), Qt::Uninitialized);
                m_rx.readDatagram(d.data(), d.size());
                got.append(d);
            }
        }
        return got;
    }
    bool quiet() { return !m_rx.hasPendingDatagrams() && !m_rx.waitForReadyRead(150); }
    void update(std::initializer_list<TUIOCURSORINFO> records)
    {
        const std::vector<TUIOCURSORINFO> v(records);
        g_TuioServer.UpdateCursors(v.data(), int(v.size()));
    }
    // Starts sending to the receiver and takes the start bundles.
    void start()
    {
        QCOMPARE(StartTuioServer("127.0.0.1", m_rx.localPort()), 0);
        const QList<Bundle> b = receive(2);
        QCOMPARE(b.size(), 2);
        QCOMPARE(b[0].profile, QByteArray("/tuio/2Dcur"));
        QCOMPARE(b[1].profile, QByteArray("/tuio/2Dobj"));
        for (const Bundle &e : b) {
            QVERIFY(e.alive.isEmpty());
            QVERIFY(e.sets.isEmpty());
            QCOMPARE(e.fseq, -1);
        }
    }

private slots:
    void initTestCase()
    {
        slate::setClock(&m_clock);
        QVERIFY(m_rx.bind(QHostAddress(QHostAddress::LocalHost), 0));
    }
    void cleanupTestCase() { slate::setClock(nullptr); }
    void cleanup()
    {
        StopTuioServer();
        while (m_rx.hasPendingDatagrams())
            m_rx.readDatagram(nullptr, 0);
    }

    // Nothing is created or sent for a missing host, port 0 or a refused destination.
    void startRefused_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0;
        QTest::newRow("negative port") << QByteArray("127.0.0.1") << -5;
        QTest::newRow("no host") << QByteArray() << 3333;
        QTest::newRow("not loopback in tests") << QByteArray("10.1.2.3") << 3333;
        QTest::newRow("not an address") << QByteArray("999.1.1.1") << 3333;
        QTest::newRow("a name") << QByteArray("localhost") << 3333;
        QTest::newRow("port above 65535") << QByteArray("127.0.0.1") << 70000;
    }
    void startRefused()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QCOMPARE(StartTuioServer(host.isEmpty() ? nullptr : host.constData(), port), -1);
        QVERIFY(!g_TuioServer.IsStarted());
        update({touch(1, 0.5f, 0.5f)});
        QVERIFY(quiet());
    }

    // Start bundles, alive lists, set messages only for new or moved touches, fseq per frame,
    // no datagram for an unchanged frame, removal of a lifted touch, closing bundles.
    void framesAndFseq()
    {
        start();
        QCOMPARE(StartTuioServer("127.0.0.1", m_rx.localPort()), 0); // already running: nothing new
        QVERIFY(quiet());

        update({touch(3, 0.25f, 0.5f), touch(1, 0.75f, 0.125f)});
        QList<Bundle> b = receive(1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].profile, QByteArray("/tuio/2Dcur"));
        QCOMPARE(b[0].alive.size(), 2);
        QCOMPARE(b[0].sets.size(), 2);
        const int s3 = b[0].sets[0].session, s1 = b[0].sets[1].session;
        QVERIFY(s3 != s1);
        QCOMPARE(b[0].alive, QList<int>({s3, s1}));
        QCOMPARE(b[0].sets[0].x, 0.25f);
        QCOMPARE(b[0].sets[0].y, 0.5f);
        QCOMPARE(b[0].sets[1].x, 0.75f);
        const int f0 = b[0].fseq;
        QVERIFY(f0 > 0);

        // 0.002 in x only (squared 4e-6) keeps the position: no datagram, but the frame counts.
        m_clock.advance(10);
        update({touch(3, 0.252f, 0.5f), touch(1, 0.75f, 0.125f)});
        QVERIFY(quiet());

        // Measured from the kept position, 0.004 (squared 1.6e-5) moves it: one set message.
        m_clock.advance(10);
        update({touch(3, 0.254f, 0.5f), touch(1, 0.75f, 0.125f)});
        b = receive(1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].alive, QList<int>({s3, s1}));
        QCOMPARE(b[0].sets.size(), 1);
        QCOMPARE(b[0].sets[0].session, s3);
        QCOMPARE(b[0].sets[0].x, 0.254f);
        QVERIFY(qAbs(b[0].sets[0].vx - 0.004f / 0.020f) < 1e-3f); // per second since its last move
        QCOMPARE(b[0].fseq, f0 + 2);

        // Touch 3 lifts: alive shrinks, no set.
        update({touch(1, 0.75f, 0.125f)});
        b = receive(1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].alive, QList<int>({s1}));
        QVERIFY(b[0].sets.isEmpty());
        QCOMPARE(b[0].fseq, f0 + 3);

        // A touch that comes back is a new session.
        update({touch(1, 0.75f, 0.125f), touch(3, 0.1f, 0.1f)});
        b = receive(1);
        QCOMPARE(b[0].sets.size(), 1);
        QVERIFY(b[0].sets[0].session != s3);

        // A frame without records removes every cursor and still goes out.
        update({});
        b = receive(1);
        QCOMPARE(b.size(), 1);
        QVERIFY(b[0].alive.isEmpty());
        QCOMPARE(b[0].fseq, f0 + 5);
        update({});
        QVERIFY(quiet());

        QCOMPARE(StopTuioServer(), 0);
        b = receive(2);
        QCOMPARE(b.size(), 2);
        QCOMPARE(b[0].profile, QByteArray("/tuio/2Dcur"));
        QCOMPARE(b[1].profile, QByteArray("/tuio/2Dobj"));
        QVERIFY(b[0].alive.isEmpty() && b[1].alive.isEmpty());
        QCOMPARE(b[0].fseq, -1);
        QVERIFY(!g_TuioServer.IsStarted());
        update({touch(1, 0.5f, 0.5f)});
        QVERIFY(quiet());
    }

    // The same id twice in one report is one cursor; out-of-range positions are clamped and
    // positions that are not numbers are dropped.
    void badRecords()
    {
        start();
        update({touch(2, 0.5f, 0.5f), touch(2, 0.9f, 0.9f), touch(4, 1.5f, -0.5f), touch(5, NAN, 0.5f)});
        QList<Bundle> b = receive(1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].alive.size(), 2);
        QCOMPARE(b[0].sets.size(), 2);
        QCOMPARE(b[0].sets[0].x, 0.9f);
        QCOMPARE(b[0].sets[1].x, 1.0f);
        QCOMPARE(b[0].sets[1].y, 0.0f);
        update({touch(4, 1.0f, 0.0f)});
        b = receive(1);
        QCOMPARE(b[0].alive.size(), 1);
        g_TuioServer.UpdateCursors(nullptr, 3);
        b = receive(1);
        QVERIFY(b[0].alive.isEmpty());
    }

    // Many touches go out as several datagrams, each with the full alive list and the same fseq.
    void largeFrameIsSplit()
    {
        start();
        std::vector<TUIOCURSORINFO> v;
        for (int i = 0; i < 40; ++i)
            v.push_back(touch(i, i / 40.0f, 0.5f));
        g_TuioServer.UpdateCursors(v.data(), int(v.size()));
        const QList<Bundle> b = receive(2);
        QVERIFY(b.size() >= 2);
        int sets = 0;
        for (const Bundle &e : b) {
            QCOMPARE(e.alive.size(), 40);
            QCOMPARE(e.fseq, b[0].fseq);
            sets += int(e.sets.size());
        }
        QCOMPARE(sets, 40);
    }

    // Every cursor bundle holds its alive message first, then the set messages, then the fseq
    // message last, whether touches arrive, move, lift or fill several datagrams.
    void bundleMessageOrder()
    {
        start();
        update({touch(3, 0.25f, 0.5f), touch(1, 0.75f, 0.125f)});
        QList<QByteArray> d = receiveRaw(1);
        QCOMPARE(d.size(), 1);
        QCOMPARE(commandOrder(d[0]), (QStringList{"alive", "set", "set", "fseq"}));
        update({touch(3, 0.3f, 0.5f), touch(1, 0.75f, 0.125f)});
        d = receiveRaw(1);
        QCOMPARE(d.size(), 1);
        QCOMPARE(commandOrder(d[0]), (QStringList{"alive", "set", "fseq"}));
        update({touch(1, 0.75f, 0.125f)});
        d = receiveRaw(1);
        QCOMPARE(d.size(), 1);
        QCOMPARE(commandOrder(d[0]), (QStringList{"alive", "fseq"}));

        std::vector<TUIOCURSORINFO> v;
        for (int i = 0; i < 40; ++i)
            v.push_back(touch(100 + i, i / 40.0f, 0.5f));
        g_TuioServer.UpdateCursors(v.data(), int(v.size()));
        d = receiveRaw(2);
        QVERIFY(d.size() >= 2);
        int sets = 0;
        for (const QByteArray &one : d) {
            const QStringList order = commandOrder(one);
            QVERIFY(order.size() >= 3);
            QCOMPARE(order.first(), QStringLiteral("alive"));
            QCOMPARE(order.last(), QStringLiteral("fseq"));
            QCOMPARE(int(order.count(QStringLiteral("set"))), order.size() - 2);
            sets += order.size() - 2;
        }
        QCOMPARE(sets, 40);
    }

    // The touch decoders reach the server through their hook once it is installed.
    void decoderHook()
    {
        start();
        Tuio_InstallFamilyHook();
        const TUIOCURSORINFO r[1] = {touch(7, 0.5f, 0.25f)};
        familyHooks().tuioUpdateCursors(r, 1);
        const QList<Bundle> b = receive(1);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].sets.size(), 1);
        QCOMPARE(b[0].sets[0].y, 0.25f);
        familyHooks().tuioUpdateCursors = nullptr;
    }

    // A reader thread sending frames while the settings switch TUIO off and on.
    void startStopWhileSending()
    {
        start();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            int n = 0;
            while (!stop) {
                const TUIOCURSORINFO r[2] = {touch(1, (n % 100) / 100.0f, 0.5f), touch(2, 0.5f, (n % 50) / 50.0f)};
                g_TuioServer.UpdateCursors(r, 1 + n % 2);
                ++n;
            }
        });
        for (int i = 0; i < 50; ++i) {
            StopTuioServer();
            QCOMPARE(StartTuioServer("127.0.0.1", m_rx.localPort()), 0);
        }
        stop = true;
        reader.join();
        QVERIFY(g_TuioServer.IsStarted());
    }
};

QTEST_MAIN(TstTuio)
#include "tst_tuio.moc"

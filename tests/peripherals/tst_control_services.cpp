// The application and central-control services: the frame parser as a table of good, short, cut
// and garbage buffers; both services with loopback clients on free ports (every request, the
// heartbeat answered by the central-control service only, the camera driven through its stand-in
// library); replies kept for the next client, sent whole in order; a peer that is not on the
// allow-list; a failed accept; and the stop at program end.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "peripherals/peripheral_services.h"
#include "tests/peripherals/camera_standin.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using slate::test::CameraStandIn;
using slate::test::TestInstall;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Frames a client sends: a heartbeat, NFC control A1 05, a camera command, a panel command.
const char *kHeartbeat = "7F08AA7E05007A5200CECF";
const char *kNfcA1 = "7F08AA7E05007AA105CECF";
const char *kPanel35 = "7F0899A2B3C402FF0135CF";
QByteArray camera(int parameter)
{
    return hex("7F08AA7E05007AA3") + char(parameter) + hex("CECF");
}

// A client of one service on a loopback address, from a chosen local address when asked.
class Client
{
public:
    explicit Client(int port, const char *to = "127.0.0.1", const char *from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
                return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, to, &a.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_connected; }
    void write(const QByteArray &b) { (void)::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL); }
    void write(const char *hexText) { write(hex(hexText)); }
    // Reads until `want` bytes came, the server closed the connection (*closed) or the time ran
    // out (a limit for a broken service, not a measure).
    QByteArray read(int want, bool *closed = nullptr, int limitMs = 10000)
    {
        QByteArray out;
        if (closed)
            *closed = false;
        while (out.size() < want) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, limitMs) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, size_t(std::min<int>(want - int(out.size()), int(sizeof buf))), 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            out.append(buf, int(n));
        }
        return out;
    }
    // Leaves with a reset instead of an orderly close.
    void reset()
    {
        const linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The NFC module and the control panel as the services reach them: each frame relayed is
// recorded; the answers and results are the test's.
struct Relays
{
    std::mutex lock;
    QList<QByteArray> nfc, panel;
    int nfcResult = 0, panelResult = 0;
    QByteArray nfcAnswer = hex("7E0500FAA100CE");
    QByteArray panelAnswer = hex("7F0899A2B3C402FF013501CF"); // 12 bytes

    void install()
    {
        ControlServiceLinks &l = controlServiceLinks();
        l.nfcCommand = [this](const unsigned char *frame, unsigned char *answer) {
            std::lock_guard<std::mutex> g(lock);
            nfc << QByteArray(reinterpret_cast<const char *>(frame), 7);
            std::memcpy(answer, nfcAnswer.constData(), size_t(nfcAnswer.size()));
            return nfcResult;
        };
        l.panelCommand = [this](const unsigned char *frame, unsigned char *answer) {
            std::lock_guard<std::mutex> g(lock);
            panel << QByteArray(reinterpret_cast<const char *>(frame), 11);
            std::memcpy(answer, panelAnswer.constData(), size_t(panelAnswer.size()));
            return panelResult;
        };
    }
    QStringList nfcHex() { return hexList(nfc); }
    QStringList panelHex() { return hexList(panel); }

private:
    QStringList hexList(const QList<QByteArray> &frames)
    {
        std::lock_guard<std::mutex> g(lock);
        QStringList out;
        for (const QByteArray &f : frames)
            out << QString::fromLatin1(f.toHex().toUpper());
        return out;
    }
};

// What a service's ring holds, taken out.
QByteArray takeRing(bool central)
{
    QByteArray out;
    unsigned char frame[CTRL_SLOT_BYTES];
    int len = 0;
    while (central ? GetFromCentralCtrlSendBuffer(frame, &len) : GetFromSendBuffer(frame, &len)) {
        out.append(reinterpret_cast<const char *>(frame), len);
        central ? PopCentralCtrlSendBuffer() : PopSendBuffer();
    }
    return out;
}
QByteArray takeCentralRing()
{
    return takeRing(true);
}
QByteArray takeAppRing()
{
    return takeRing(false);
}

bool waitListening()
{
    return QTest::qWaitFor(
        [] { return ControlService_ListenPort(false) != 0 && ControlService_ListenPort(true) != 0; }, 10000);
}

} // namespace

class TestControlServices : public QObject
{
    Q_OBJECT

    Relays *m_relays = nullptr;

    void startBoth()
    {
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
        StartServiceThread();
        StartCentralCtrlSocketServiceThread();
    }

private slots:
    void init()
    {
        StopControlServices();
        controlServiceLinks() = ControlServiceLinks();
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
        m_relays = new Relays;
        m_relays->install();
        std::strcpy(g_szCtrlServiceBindIP, "127.0.0.1");
        std::strcpy(g_szCtrlServiceAllowPeers, "127.0.0.1");
        devtype = 0;
        takeCentralRing();
        takeAppRing();
    }
    void cleanup()
    {
        StopControlServices();
        controlServiceLinks() = ControlServiceLinks();
        delete m_relays;
        m_relays = nullptr;
        devtype = 0;
    }

    // One receive buffer given to the central-control parser: the frames relayed, the replies
    // queued and the "Invalid header" lines logged.
    void parser_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("nfc");
        QTest::addColumn<QStringList>("panel");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("badHeaders");
        const QByteArray nfcReply = hex("7F08AA7E0500FAA100CECF");
        const QByteArray beatReply = hex("7F08AA7E0500FA5201CECF"); // no NFC module known
        const QByteArray panelReply = hex("7F0899A2B3C402FF013501");
        QTest::newRow("heartbeat") << hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("three bytes ignored") << hex("7F08AA") << QStringList() << QStringList() << QByteArray() << 0;
        QTest::newRow("two frames, in order, each with its bytes")
            << hex(kNfcA1) + hex("7F08AA7E05007AA20ACECF") << QStringList{"7E05007AA105CE", "7E05007AA20ACE"}
            << QStringList() << nfcReply + nfcReply << 0;
        QTest::newRow("panel pass-through") << hex(kPanel35) << QStringList() << QStringList{kPanel35} << panelReply
                                            << 0;
        QTest::newRow("cut frame dropped after a whole one")
            << hex(kHeartbeat) + hex(kNfcA1).left(7) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("garbage, then the frame") << hex("0055") + hex(kHeartbeat) << QStringList() << QStringList()
                                                 << beatReply << 2;
        QTest::newRow("wrong end byte") << hex("7F08AA7E05007A5200CE00") << QStringList() << QStringList()
                                        << QByteArray() << 10;
        QTest::newRow("unknown flag, then a frame")
            << hex("7F08BB7E05007A5200CECF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 10;
        QTest::newRow("unknown command skipped whole, next handled")
            << hex("7F08AA7E05007A3300CECF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        // A frame shorter than 11 bytes borrows no command byte from the frame after it.
        QTest::newRow("short 0xAA frame skipped, next handled")
            << hex("7F06AA7E05007AA1CF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("long 0x99 frame skipped, next handled")
            << hex("7F0999A2B3C402FF013500CF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("length beyond the buffer") << hex("7F0CAA7E05007A5200CECF") << QStringList() << QStringList()
                                                  << QByteArray() << 0;
        // An NFC command goes to the module only in the module's own frame, 7E 05 00 7A ... CE.
        QTest::newRow("NFC command with a wrong length, skipped")
            << hex("7F08AA7E06007AA105CECF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("NFC command in a module-to-host frame, skipped")
            << hex("7F08AA7E0500FAA105CECF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
        QTest::newRow("NFC command without the module's end byte, skipped")
            << hex("7F08AA7E05007AA10500CF") + hex(kHeartbeat) << QStringList() << QStringList() << beatReply << 0;
    }
    void parser()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, nfc);
        QFETCH(QStringList, panel);
        QFETCH(QByteArray, replies);
        QFETCH(int, badHeaders);
        TestInstall install;
        QCOMPARE(install.setUpConfigDir(), 0);
        g_nDebugLevel = 3;
        ProcessCentralCtrlAppCmdData(reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()));
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        QCOMPARE(m_relays->nfcHex(), nfc);
        QCOMPARE(m_relays->panelHex(), panel);
        QCOMPARE(takeCentralRing().toHex(' '), replies.toHex(' '));
        const QByteArray log = TestInstall::readFile(install.dataDir() + "/debug_com.txt");
        QCOMPARE(int(log.count("Got Client: Invalid header(")), badHeaders);
    }

    // The application service answers NFC commands only: no heartbeat answer, no panel reply.
    void applicationServiceAnswers()
    {
        const QByteArray in = hex(kHeartbeat) + hex(kPanel35) + hex(kNfcA1);
        ProcessAppCmdData(reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
        QCOMPARE(m_relays->panelHex(), QStringList{kPanel35});
        QCOMPARE(takeAppRing().toHex(), QByteArray("7f08aa7e0500faa100cecf"));
        // A failed command sends nothing.
        m_relays->nfcResult = 1;
        m_relays->panelResult = 1;
        const QByteArray both = hex(kNfcA1) + hex(kPanel35);
        ProcessCentralCtrlAppCmdData(reinterpret_cast<const unsigned char *>(both.constData()), int(both.size()));
        ProcessAppCmdData(reinterpret_cast<const unsigned char *>(both.constData()), int(both.size()));
        QCOMPARE(takeCentralRing(), QByteArray());
        QCOMPARE(takeAppRing(), QByteArray());
    }

    // Both services with a client each: every request of a client, the camera through its
    // stand-in library.
    void everyRequestOverLoopback()
    {
        CameraStandIn lib("full");
        QVERIFY(lib.ok());
        lib.reset();
        startBoth();
        QVERIFY(waitListening());
        QVERIFY(g_dspControl.IsReady());
        devtype = 1;
        Client central(ControlService_ListenPort(true));
        Client app(ControlService_ListenPort(false));
        QVERIFY(central.connected() && app.connected());

        central.write(kHeartbeat);
        QCOMPARE(central.read(11).toHex(), QByteArray("7f08aa7e0500fa5200cecf")); // module known: 0
        // The application service answers no heartbeat: the first bytes it sends are the NFC reply.
        app.write(hex(kHeartbeat) + hex(kNfcA1));
        QCOMPARE(app.read(11).toHex(), QByteArray("7f08aa7e0500faa100cecf"));
        central.write(kNfcA1);
        QCOMPARE(central.read(11).toHex(), QByteArray("7f08aa7e0500faa100cecf"));
        QCOMPARE(m_relays->nfcHex(), (QStringList{"7E05007AA105CE", "7E05007AA105CE"}));

        central.write(kPanel35);
        QCOMPARE(central.read(11).toHex(), QByteArray("7f0899a2b3c402ff013501"));
        app.write(hex(kPanel35) + hex(kNfcA1));
        QCOMPARE(app.read(11).toHex(), QByteArray("7f08aa7e0500faa100cecf"));
        QCOMPARE(m_relays->panelHex(), (QStringList{kPanel35, kPanel35}));

        // The camera: 0 stops a zoom, 1 and 2 zoom in and out, 3 and 4 picture and text mode, 5
        // rotates, 6 does nothing. No reply: the heartbeat's answer is what comes next.
        lib.reset();
        QByteArray commands;
        for (int p = 0; p <= 6; ++p)
            commands += camera(p);
        central.write(commands + hex(kHeartbeat));
        QCOMPARE(central.read(11).toHex(), QByteArray("7f08aa7e0500fa5200cecf"));
        QCOMPARE(lib.calls(), (QStringList{"SetAttrAdjustValue 0 7 6", "SetAttrAdjustValue 0 7 5",
                                           "SetAttrAdjustValue 0 7 4", "SetAttrIntValue 0 17 0",
                                           "SetAttrIntValue 0 17 1", "SetAttrIntValue 0 10 1"}));
        lib.reset();
        app.write(camera(5) + hex(kNfcA1));
        QCOMPARE(app.read(11).size(), 11);
        QCOMPARE(lib.calls(), QStringList{"SetAttrIntValue 0 10 1"});
        StopControlServices();
    }

    // Replies queued while no client is connected wait for the next one: 499 fit, the 500th is
    // refused, and they arrive whole and in order even when each send takes only a few bytes or
    // the connection breaks in the middle of one.
    void repliesKeptForNextClient()
    {
        std::atomic<int> sendCalls{0};
        std::atomic<int> failAt{-1};
        controlServiceLinks().send = [&](int fd, const unsigned char *b, int n) -> ssize_t {
            if (sendCalls.fetch_add(1) == failAt.load()) {
                errno = EPIPE;
                return -1;
            }
            return ::send(fd, b, size_t(std::min(n, 3)), MSG_NOSIGNAL | MSG_DONTWAIT);
        };
        startBoth();
        QVERIFY(waitListening());
        QByteArray expected;
        for (int i = 0; i < 499; ++i) {
            const unsigned char f[CTRL_FRAME_LEN] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA,
                                                     0xA0, uchar(i >> 8), uchar(i), 0xCF};
            QCOMPARE(PushToCentralCtrlSendBuffer(f, CTRL_FRAME_LEN), 0);
            expected.append(reinterpret_cast<const char *>(f), CTRL_FRAME_LEN);
        }
        const unsigned char extra[CTRL_FRAME_LEN] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA, 0xA0, 0xFF, 0xFF, 0xCF};
        QCOMPARE(PushToCentralCtrlSendBuffer(extra, CTRL_FRAME_LEN), -1);

        // The first client's connection breaks in the middle of the third frame (bytes 22-24 went,
        // the rest of it did not): that frame is sent whole to the next client.
        failAt = 9; // sends 0-3 carry the first frame, 4-7 the second, 8 the third's first bytes
        {
            Client first(ControlService_ListenPort(true));
            QVERIFY(first.connected());
            bool closed = false;
            QCOMPARE(first.read(int(expected.size()), &closed).toHex(), expected.left(25).toHex());
            QVERIFY(closed);
        }
        Client next(ControlService_ListenPort(true));
        QVERIFY(next.connected());
        const QByteArray got = next.read(int(expected.size()) - 22);
        QCOMPARE(got.size(), expected.size() - 22);
        QVERIFY(got == expected.mid(22));
        StopControlServices();
    }

    // A peer that is not on the allow-list is closed unserved and logged; a listed one is served.
    // The services listen on the address the settings name.
    void allowListAndBindAddress()
    {
        TestInstall install;
        QCOMPARE(install.setUpConfigDir(), 0);
        g_nDebugLevel = 3;
        std::strcpy(g_szCtrlServiceBindIP, "127.0.0.2");
        std::strcpy(g_szCtrlServiceAllowPeers, "127.0.0.1, 127.0.0.3");
        startBoth();
        QVERIFY(waitListening());
        const int port = ControlService_ListenPort(true);
        {
            Client refused(port, "127.0.0.2", "127.0.0.2");
            QVERIFY(refused.connected());
            refused.write(kHeartbeat);
            bool closed = false;
            QCOMPARE(refused.read(11, &closed), QByteArray());
            QVERIFY(closed);
        }
        Client listed(port, "127.0.0.2", "127.0.0.3");
        QVERIFY(listed.connected());
        listed.write(kHeartbeat);
        QCOMPARE(listed.read(11).size(), 11);
        // Nothing listens on 127.0.0.1 with these settings.
        QVERIFY(!Client(port, "127.0.0.1", "127.0.0.1").connected());
        StopControlServices();
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        const QByteArray log = TestInstall::readFile(install.dataDir() + "/debug_com.txt");
        QCOMPARE(int(log.count("peer 127.0.0.2 refused")), 1);
    }

    // Whether the heartbeat may announce the services: only when they listen beyond loopback
    // and serve a peer beyond it.
    void beyondLoopback_data()
    {
        QTest::addColumn<QByteArray>("bind");
        QTest::addColumn<QByteArray>("peers");
        QTest::addColumn<bool>("beyond");
        QTest::newRow("defaults") << QByteArray("127.0.0.1") << QByteArray("127.0.0.1") << false;
        QTest::newRow("unset") << QByteArray() << QByteArray() << false;
        QTest::newRow("other loopback address") << QByteArray("127.0.0.2") << QByteArray("10.0.0.9") << false;
        QTest::newRow("LAN address, loopback peers") << QByteArray("10.0.0.5") << QByteArray("127.0.0.1") << false;
        QTest::newRow("LAN address and peer") << QByteArray("10.0.0.5") << QByteArray("127.0.0.1 10.0.0.9") << true;
        QTest::newRow("any address refused") << QByteArray("0.0.0.0") << QByteArray("10.0.0.9") << false;
        QTest::newRow("not an address") << QByteArray("board-room") << QByteArray("10.0.0.9") << false;
    }
    void beyondLoopback()
    {
        QFETCH(QByteArray, bind);
        QFETCH(QByteArray, peers);
        QFETCH(bool, beyond);
        std::snprintf(g_szCtrlServiceBindIP, sizeof g_szCtrlServiceBindIP, "%s", bind.constData());
        std::snprintf(g_szCtrlServiceAllowPeers, sizeof g_szCtrlServiceAllowPeers, "%s", peers.constData());
        QCOMPARE(ControlServices_AcceptBeyondLoopback(), beyond);
    }

    // An accept that fails (a client that reset before it was taken) leaves the service
    // listening, and so does a client that resets while it waits in the backlog.
    void listensOnAfterFailedAccept()
    {
        std::atomic<int> failures{1};
        controlServiceLinks().accept = [&](int fd, sockaddr_in *peer) {
            socklen_t len = sizeof *peer;
            const int c = ::accept4(fd, reinterpret_cast<sockaddr *>(peer), &len, SOCK_CLOEXEC);
            if (c >= 0 && failures.fetch_sub(1) > 0) {
                ::close(c);
                errno = ECONNABORTED;
                return -1;
            }
            return c;
        };
        startBoth();
        QVERIFY(waitListening());
        const int port = ControlService_ListenPort(true);
        {
            Client gone(port);
            QVERIFY(gone.connected());
            bool closed = false;
            gone.read(1, &closed);
            QVERIFY(closed);
        }
        {
            // A client holds the service while another connects and resets in the backlog.
            Client holder(port);
            QVERIFY(holder.connected());
            holder.write(kHeartbeat);
            QCOMPARE(holder.read(11).size(), 11);
            Client resetting(port);
            resetting.reset();
        }
        Client after(port);
        QVERIFY(after.connected());
        after.write(kHeartbeat);
        QCOMPARE(after.read(11).toHex(), QByteArray("7f08aa7e0500fa5201cecf"));
        QVERIFY(g_com_nCenCtrlSocketThreadId.load() != 0);
    }

    // A stop that comes while a service works through a receive buffer ends the walk before the
    // next frame: of 20 panel frames only the one being relayed when the stop came goes out.
    void stopEndsTheWalkBetweenFrames()
    {
        std::atomic<int> relayed{0};
        controlServiceLinks().panelCommand = [&](const unsigned char *, unsigned char *answer) {
            if (relayed.fetch_add(1) == 0)
                ControlServices_RequestStop();
            std::memcpy(answer, m_relays->panelAnswer.constData(), size_t(m_relays->panelAnswer.size()));
            return 0;
        };
        startBoth();
        QVERIFY(waitListening());
        Client central(ControlService_ListenPort(true));
        QVERIFY(central.connected());
        central.write(hex(kPanel35).repeated(20));
        QVERIFY(QTest::qWaitFor([] { return g_com_nCenCtrlSocketThreadId.load() == 0; }, 10000));
        QCOMPARE(StopControlServices(), 0);
        QCOMPARE(relayed.load(), 1);
    }

    // The stop ends both threads: nothing listens afterwards, and a start runs them again.
    void stopAndStartAgain()
    {
        startBoth();
        QVERIFY(waitListening());
        const int port = ControlService_ListenPort(false);
        StopControlServices();
        QCOMPARE(g_com_nNfcSocketThreadId.load(), 0u);
        QCOMPARE(g_com_nCenCtrlSocketThreadId.load(), 0u);
        QCOMPARE(ControlService_ListenPort(false), 0);
        QVERIFY(!Client(port).connected());
        startBoth();
        QVERIFY(waitListening());
        StartServiceThread(); // a second start while it runs changes nothing
        QCOMPARE(VOS_ThreadCount(), 2);
        StopControlServices();
        QCOMPARE(VOS_ThreadCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestControlServices)
#include "tst_control_services.moc"

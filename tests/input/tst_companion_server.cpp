// The companion application's TCP server with a loopback client: requests and answers, frames
// split across writes, malformed frames, the frames the pipeline pushes, clients in turn, and the
// send ring.

#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/vos_thread.h"
#include "input/companion/companion.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"
#include "tests/input/companion_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace slate;
using slate::test::addBoard;
using slate::test::clearPool;
using slate::test::waitReal;

namespace {

constexpr int kCom = 41;
// A frame of the largest size, for filling a client's buffers.
constexpr unsigned char kLongFrame[15] = {0xF3, 0x0F, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xF4};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A client of the server on the loopback address.
class Client
{
public:
    bool connect()
    {
        m_sock.connectToHost(QHostAddress::LocalHost, quint16(companion::appServerListenPort()));
        if (!m_sock.waitForConnected(10000))
            return false;
        return waitUntil([] { return g_nAppRunning.load() == 1; }, 10000);
    }
    void write(const QByteArray &b)
    {
        m_sock.write(b);
        m_sock.waitForBytesWritten(10000);
    }
    // Reads until n bytes arrived or the time ran out.
    QByteArray read(int n, int timeoutMs = 10000)
    {
        QByteArray out;
        const int64_t until = nowMs() + timeoutMs;
        while (out.size() < n && nowMs() < until) {
            if (m_sock.bytesAvailable() == 0)
                m_sock.waitForReadyRead(50);
            out += m_sock.read(n - out.size());
        }
        return out;
    }
    // Whatever arrives within ms (for checks that nothing was answered).
    QByteArray drain(int ms)
    {
        QByteArray out;
        const int64_t until = nowMs() + ms;
        while (nowMs() < until) {
            m_sock.waitForReadyRead(20);
            out += m_sock.readAll();
        }
        return out;
    }
    void close()
    {
        m_sock.disconnectFromHost();
        if (m_sock.state() != QAbstractSocket::UnconnectedState)
            m_sock.waitForDisconnected(10000);
    }

private:
    QTcpSocket m_sock;
};

// A loopback connection of its own, driven in real time: connects, writes, and tells what
// arrived and whether the server closed it.
class RawClient
{
public:
    RawClient()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 1024; // a small window, so that the server's sends soon wait
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(companion::appServerListenPort()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // The client's own port on loopback.
    int localPort() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        return ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
    }
    void write(const QByteArray &b) { (void)::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL); }
    // What arrived within ms (or the first `want` bytes); *closed is set when the server closed
    // the connection.
    QByteArray read(int ms, bool *closed = nullptr, int want = -1)
    {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && (want < 0 || out.size() < want)) {
            char buf[256];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                out.append(buf, int(n));
                continue;
            }
            // A close with bytes of ours still unread reaches us as a reset.
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                if (closed)
                    *closed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The local address of the TCP socket listening on port in the socket table (/proc/net/tcp or
// tcp6), as the kernel's hex text; empty when nothing listens there.
QByteArray listeningAddress(const char *table, int port)
{
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.readLine(); // column titles
    while (!f.atEnd()) {
        // "sl local_address rem_address st ...": local "ADDR:PORT", state 0A = listening.
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 4 || cols[3] != "0A")
            continue;
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() == 2 && local[1].toInt(nullptr, 16) == port)
            return local[0];
    }
    return {};
}

// The bytes waiting in the send queue of the TCP connection from localPort to remotePort on
// loopback (the socket table's tx_queue: sent and not yet acknowledged, or not sent yet); -1 when
// there is no such connection.
int sendQueueBytes(int localPort, int remotePort)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    f.readLine(); // column titles
    while (!f.atEnd()) {
        // "sl local_address rem_address st tx_queue:rx_queue ...".
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 5)
            continue;
        const QList<QByteArray> local = cols[1].split(':'), remote = cols[2].split(':');
        if (local.size() == 2 && remote.size() == 2 && local[1].toInt(nullptr, 16) == localPort &&
            remote[1].toInt(nullptr, 16) == remotePort)
            return cols[4].split(':').value(0).toInt(nullptr, 16);
    }
    return -1;
}

// The descriptor of this process's TCP socket connected from localPort to remotePort on loopback
// (the server's end of a client's connection); -1 when there is none.
int connectedSocket(int localPort, int remotePort)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in self{}, peer{};
        socklen_t n = sizeof self, m = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &n) == 0 && self.sin_family == AF_INET &&
            ntohs(self.sin_port) == localPort &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &m) == 0 && ntohs(peer.sin_port) == remotePort)
            return fd;
    }
    return -1;
}

// A block with one frame and a heartbeat behind it, through the parser: the settings the frame
// left and the answers, and whether the whole block was consumed.
struct Parsed
{
    QString settings;
    QByteArray answers;
    bool consumedAll;
};
QString settingsText()
{
    return QStringLiteral("language=%1 rightclick=%2 doubleclick=%3 rover=%4 gesture=%5")
        .arg(g_nLanguage)
        .arg(g_nRightClick)
        .arg(g_nDoubleClick)
        .arg(g_nRover)
        .arg(int(g_nRoverGesture));
}
Parsed parse(const QByteArray &block)
{
    QByteArray answers;
    const int used =
        ProcessReceivedData(reinterpret_cast<const unsigned char *>(block.constData()), block.size(), &answers);
    return {settingsText(), answers.toHex(), used == block.size()};
}

} // namespace

class TstCompanionServer : public QObject
{
    Q_OBJECT

    void startServer(int useSocket = 1)
    {
        g_nUseSocketWithAPP = useSocket;
        companion::setAppServerPort(0);
        QCOMPARE(StartSocketThread(), 0);
        QVERIFY(waitUntil([] { return companion::appServerListenPort() != 0; }, 10000));
    }

    int m_defaultPort = -1;

private slots:
    void initTestCase()
    {
        m_defaultPort = companion::appServerPort(); // before any test injects another
    }

    void init()
    {
        // A tool switch pauses the ordered output; the output thread it would start outlives
        // every test, so the pause goes nowhere here.
        slate::input::pipelineLinks().pause = [](int) {};
        companion::resetCompanionState();
        clearPool();
        g_nUseMergeMode = 0;
        g_nRover = 1;
        g_nRoverGesture = 1;
        g_nRightClick = 1;
        g_nDoubleClick = 1;
        g_nLanguage = 2;
        g_nManufacture = 1;
        g_nHowToStartApp = 0;
        g_nIsMTOK = 0;
        g_nWorkModeRequest = 0;
        g_nRequestedWorkMode = 0;
        WbHskInfo = WBHSKINFO{};
        g_nAppState = 3;
    }
    void cleanup()
    {
        EndSocketThread();
        QCOMPARE(VOS_ThreadCount(), 0);
        g_nUseSocketWithAPP = 0;
        clearPool();
    }

    // Requests with an answer, exchanged over one connection.
    void requestsAndAnswers_data()
    {
        QTest::addColumn<int>("useSocket");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("heartbeat") << 1 << hex("f30401f4") << hex("f30401f4");
        QTest::newRow("heartbeat, protocol 2") << 2 << hex("f30401f4") << hex("f3050101f4");
        QTest::newRow("connect status") << 1
                                        << hex("f30502"
                                               "00f4")
                                        << hex("f3050302f4");
        QTest::newRow("board type") << 1 << hex("f30404f4") << hex("f306050109f4");
        QTest::newRow("leading junk") << 1 << hex("00f30401f4") << hex("f30401f4");
        QTest::newRow("length 0 skipped") << 1 << hex("f300f30401f4") << hex("f30401f4");
        QTest::newRow("bad ender skipped") << 1 << hex("f30401fff30401f4") << hex("f30401f4");
        QTest::newRow("two in one block") << 1 << hex("f30401f4f30402f4") << hex("f30401f4f3050302f4");
    }
    void requestsAndAnswers()
    {
        QFETCH(int, useSocket);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        addBoard(kCom, 7, 9);
        addBoard(kCom + 1, 3, 0);
        startServer(useSocket);
        Client c;
        QVERIFY(c.connect());
        c.write(request);
        QCOMPARE(c.read(answer.size()).toHex(), answer.toHex());
        QCOMPARE(c.drain(100).toHex(), QByteArray());
    }

    // The server takes port 9000 unless told otherwise, and binds the IPv4 loopback address only
    // (checked in the kernel's socket table on an injected free port, since 9000 may be taken).
    void listensOnLoopbackOnly()
    {
        QCOMPARE(m_defaultPort, 9000);
        char ip[32] = {};
        QCOMPARE(GetLocalIP(ip), 0);
        QCOMPARE(QByteArray(ip), QByteArray("127.0.0.1"));
        startServer();
        const int port = companion::appServerListenPort();
        QVERIFY(port > 0);
        // The table prints the address as stored, in network byte order.
        bool ok = false;
        const uint32_t bound = listeningAddress("/proc/net/tcp", port).toUInt(&ok, 16);
        QVERIFY2(ok, "nothing listens on the server's port");
        QCOMPARE(bound, uint32_t(htonl(INADDR_LOOPBACK)));
        QCOMPARE(listeningAddress("/proc/net/tcp6", port), QByteArray());
    }

    // A request one byte short of the payload its command needs is not handled and is consumed
    // whole: the heartbeat behind it is answered. With the byte it lacks, it is handled.
    void requestShortOfItsPayload_data()
    {
        QTest::addColumn<QByteArray>("full");
        QTest::addColumn<QString>("handled");
        QTest::addColumn<bool>("answersNext");
        QTest::newRow("language") << hex("f305060af4")
                                  << "language=10 rightclick=1 doubleclick=1 rover=1 gesture=1" << true;
        QTest::newRow("mouse control") << hex("f30707000500f4")
                                       << "language=2 rightclick=5 doubleclick=0 rover=1 gesture=1" << true;
        QTest::newRow("rover") << hex("f3050803f4") << "language=2 rightclick=1 doubleclick=1 rover=3 gesture=1"
                               << true;
        QTest::newRow("rover mode") << hex("f3050900f4")
                                    << "language=2 rightclick=1 doubleclick=1 rover=1 gesture=0" << true;
        // Without merge mode a handled work-mode request ends the block.
        QTest::newRow("work mode") << hex("f3050a01f4")
                                   << "language=2 rightclick=1 doubleclick=1 rover=1 gesture=1" << false;
    }
    void requestShortOfItsPayload()
    {
        QFETCH(QByteArray, full);
        QFETCH(QString, handled);
        QFETCH(bool, answersNext);
        const QString untouched = settingsText();
        const QByteArray heartbeat = hex("f30401f4");
        // The same frame without its last payload byte, its length one less.
        QByteArray cut = full.left(full.size() - 2) + char(0xF4);
        cut[1] = char(cut.size());

        const Parsed refused = parse(cut + heartbeat);
        QCOMPARE(refused.settings, untouched);
        QCOMPARE(refused.answers, QByteArray("f30401f4"));
        QVERIFY(refused.consumedAll);

        const Parsed taken = parse(full + heartbeat);
        QCOMPARE(taken.settings, handled);
        QCOMPARE(taken.answers, answersNext ? QByteArray("f30401f4") : QByteArray());
        QVERIFY(taken.consumedAll);
    }

    // A frame whose end byte has not arrived is neither handled nor dropped, even when the byte
    // after the received ones happens to be an end byte.
    void frameOneByteShortIsKept()
    {
        const QByteArray bytes = hex("f3050803f4");
        QByteArray answers;
        QCOMPARE(ProcessReceivedData(reinterpret_cast<const unsigned char *>(bytes.constData()), 4, &answers), 0);
        QCOMPARE(g_nRover, 1);
        QVERIFY(answers.isEmpty());

        // Over a connection: short requests leave the client connected and served.
        startServer();
        Client c;
        QVERIFY(c.connect());
        c.write(hex("f30406f4"        // language without its byte
                    "f306070005f4"    // mouse control short of one byte
                    "f30408f4"        // rover without its byte
                    "f3050803")); // rover, its end byte still to come
        QCOMPARE(c.drain(50), QByteArray());
        c.write(hex("f4f30401f4"));
        QCOMPARE(c.read(4).toHex(), QByteArray("f30401f4"));
        QCOMPARE(g_nAppRunning.load(), 1);
        c.close();
        EndSocketThread();
        QCOMPARE(settingsText(), QStringLiteral("language=2 rightclick=1 doubleclick=1 rover=3 gesture=1"));
    }

    // Requests that change settings, with frames too short for their payload, values out of
    // range, a frame split over two writes; the values are checked once the thread has ended.
    void settingRequests()
    {
        startServer();
        Client c;
        QVERIFY(c.connect());
        c.write(hex("f30406f4"));       // language without its byte: ignored
        c.write(hex("f305061bf4"));     // language 27: out of range
        c.write(hex("f305060af4"));     // language 10
        c.write(hex("f3050700f4"));     // mouse control short of two bytes
        c.write(hex("f30707000000f4")); // right click 0, double click 0
        c.write(hex("f3050902f4"));     // Rover mode 2: out of range
        c.write(hex("f3050900f4"));
        c.write(hex("f30508")); // Rover control, split ...
        QCOMPARE(c.drain(50), QByteArray());
        c.write(hex("03f4")); // ... and completed
        c.write(hex("f30401f4"));
        QCOMPARE(c.read(4).toHex(), QByteArray("f30401f4"));
        c.close();
        EndSocketThread();
        QCOMPARE(g_nLanguage, 10);
        QCOMPARE(g_nRightClick, 0);
        QCOMPARE(g_nDoubleClick, 0);
        QCOMPARE(int(g_nRoverGesture), 0);
        QCOMPARE(g_nRover, 3);
    }

    // The work-mode request stores only the defined merge modes and asks the board for the
    // mode its handshake supports; without merge mode it stops the block.
    void workModeRequest_data()
    {
        QTest::addColumn<int>("mergeMode");
        QTest::addColumn<int>("supportMode");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<int>("requested");
        QTest::newRow("common") << 2 << 1 << 1 << 1 << 5;
        QTest::newRow("support 1, m 2") << 1 << 1 << 2 << 1 << 5;
        QTest::newRow("special") << 1 << 2 << 2 << 2 << 7;
        QTest::newRow("no support") << 1 << 0 << 2 << 2 << 0;
        QTest::newRow("out of range") << 1 << 2 << 9 << 1 << 0;
        QTest::newRow("merge mode off") << 0 << 2 << 2 << 0 << 0;
    }
    void workModeRequest()
    {
        QFETCH(int, mergeMode);
        QFETCH(int, supportMode);
        QFETCH(int, m);
        QFETCH(int, storedMode);
        QFETCH(int, requested);
        g_nUseMergeMode = mergeMode;
        WbHskInfo.supportMode = uint8_t(supportMode);
        QByteArray answers;
        const QByteArray block = hex("f3050a00f4f30401f4").replace(3, 1, QByteArray(1, char(m)));
        const int used =
            ProcessReceivedData(reinterpret_cast<const unsigned char *>(block.constData()), block.size(), &answers);
        QCOMPARE(used, block.size());
        QCOMPARE(g_nUseMergeMode, storedMode);
        QCOMPARE(g_nWorkModeRequest.load() != 0 ? g_nRequestedWorkMode.load() : 0, requested);
        // Without merge mode the rest of the block (a heartbeat) is not parsed.
        QCOMPARE(answers.isEmpty(), mergeMode == 0);
    }

    // A frame whose end has not arrived is kept for the next read.
    void partialFrameKept()
    {
        QByteArray answers;
        const QByteArray block = hex("f30401f4f305");
        QCOMPARE(
            ProcessReceivedData(reinterpret_cast<const unsigned char *>(block.constData()), block.size(), &answers), 4);
        QCOMPARE(answers.toHex(), QByteArray("f30401f4"));
    }

    // Frames the pipeline pushes: pens, express keys, tool states and stylus frames, positions in
    // screen pixels, high byte first; none while no client is connected.
    void pushedFrames()
    {
        addBoard(kCom, 3, 7);
        const int seq = g_cPool.GetSeq(kCom);
        startServer();
        APP_SendPenSignal(kCom, 2, 1, 0, 0, 0, 0, 65535, 32768, 0, 0, 0, 0); // no client yet: dropped
        Client c;
        QVERIFY(c.connect());
        APP_SendPenSignal(kCom, 2, 1, 0, 0, 0, 0, 65535, 32768, 0, 0, 0, 0);
        APP_SendPenSignal(kCom, 2, 1, 0, 0, 0, 0, 65535, 32768, 0, 0, 0, 0);
        APP_SendPenSignal(kCom, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        APP_SendPenSignal(kCom, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); // up without down: nothing
        APP_SendPenSignal(kCom, 3, 1, 20, 300, 0, 0, 0, 65535, 0, 0, 0, 0);
        QCOMPARE(c.read(10 * 3 + 14).toHex(' '), QByteArray("f3 0a 41 02 00 07 80 02 1c f4 "
                                                            "f3 0a 41 02 02 07 80 02 1c f4 "
                                                            "f3 0a 41 02 01 00 00 00 00 f4 "
                                                            "f3 0e 41 03 00 00 00 04 38 00 14 01 2c f4"));
        APP_SendButtonToApp(kCom, 1, 1, 7, 5, 1, 800, 600);
        APP_SendButtonToApp(kCom, 1, 3, 7, 5, 1, 800, 600); // up: nothing
        APP_SendButtonToApp(kCom, 1, 1, 104, 2, 2, 10, 20);
        QCOMPARE(c.read(22).toHex(' '), QByteArray("f3 0b 10 37 07 00 03 20 02 58 f4 "
                                                   "f3 0b 10 66 68 00 00 0a 00 14 f4"));
        APP_EnterSpecialStatus(seq, 8, 0);
        APP_EnterSpecialStatus(seq, 8, 0); // the eraser is on already
        APP_EnterSpecialStatus(seq, 9, 0);
        APP_EnterSpecialStatus(seq, 10, 2 * 65536);
        APP_EnterSpecialStatus(seq, 10, 2 * 65536); // the same pen: nothing
        APP_EnterSpecialStatus(seq, 5, 0);
        g_nWorkPenID = 4;
        APP_SwitchToPen(seq, 0, 0);
        g_nWorkPenID = 0;
        QCOMPARE(c.read(5 + 5 + 5 + 4 + 5).toHex(' '), QByteArray("f3 05 20 01 f4 f3 05 20 00 f4 f3 05 11 02 f4 "
                                                                  "f3 04 22 f4 f3 05 40 04 f4"));
        // Stylus frames: touching, hover, up with the record's kind, an unknown code.
        const unsigned char touch[12] = {6, 33, 0x34, 0x12, 0x78, 0x05, 3, 0, 4, 0, 9, 1};
        const unsigned char up[12] = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 2};
        const unsigned char odd[12] = {6, 99, 0, 0, 0, 0, 0, 0, 0, 0, 9, 2};
        QCOMPARE(ProcessStylusPenAndEraser(touch), 0);
        QCOMPARE(ProcessStylusPenAndEraser(up), 0);
        QCOMPARE(ProcessStylusPenAndEraser(odd), 0);
        QCOMPARE(ProcessStylusPenAndEraser(nullptr), -1);
        QCOMPARE(c.read(45).toHex(' '), QByteArray("f3 0f 42 01 09 00 12 34 05 78 00 03 00 04 f4 "
                                                   "f3 0f 42 02 09 01 00 00 00 00 00 00 00 00 f4 "
                                                   "f3 0f 42 ff 09 ff 00 00 00 00 00 00 00 00 f4"));
    }

    // One client at a time; the next one is served after the first goes, and frames queued
    // before it connects reach it.
    void clientsInTurn()
    {
        startServer();
        {
            Client a;
            QVERIFY(a.connect());
            a.write(hex("f30401f4"));
            QCOMPARE(a.read(4).toHex(), QByteArray("f30401f4"));
            a.close();
        }
        QVERIFY(waitUntil([] { return g_nAppRunning.load() == 0; }, 10000));
        const unsigned char frame[4] = {0xF3, 0x04, 0x22, 0xF4};
        QCOMPARE(PutToSendBuffer(frame, 4), 0);
        Client b;
        QVERIFY(b.connect());
        QCOMPARE(b.read(4).toHex(), QByteArray("f30422f4"));
        b.write(hex("f30401f4"));
        QCOMPARE(b.read(4).toHex(), QByteArray("f30401f4"));
        // Without socket mode the server does not start.
        EndSocketThread();
        g_nUseSocketWithAPP = 0;
        QCOMPARE(StartSocketThread(), 0);
        QCOMPARE(VOS_ThreadCount(), 0);
    }

    // A client that connects and never reads: once its buffers are full the server's sends wait,
    // then time out, and the client is dropped; the server thread still ends on request.
    void clientThatNeverReadsIsDropped()
    {
        startServer();
        RawClient silent;
        QVERIFY(silent.connected());
        QVERIFY(waitUntil([] { return g_nAppRunning.load() == 1; }, 10000));
        const bool dropped = waitReal(
            [&] {
                for (int i = 0; i < 100; ++i)
                    PutToSendBuffer(kLongFrame, 15);
                return g_nAppRunning.load() == 0;
            },
            20000);
        QVERIFY2(dropped, "the server still waits on a client that does not read");
        QCOMPARE(EndSocketThread(), 0);
        QCOMPARE(VOS_ThreadCount(), 0);
    }

    // A client that does not read while the server waits to send to it: the quit wakes the
    // server at once instead of waiting out the send's time-out.
    void quitEndsPromptlyWhileASendWaits()
    {
        startServer();
        RawClient silent;
        QVERIFY(silent.connected());
        QVERIFY(waitUntil([] { return g_nAppRunning.load() == 1; }, 10000));
        // The server's end of the connection gets a send buffer of fixed size: one the kernel still
        // grows lets a waiting send go on now and then, and a small one is freed by the client's
        // window updates.
        const int server = connectedSocket(companion::appServerListenPort(), silent.localPort());
        QVERIFY(server >= 0);
        const int fixed = 65536;
        QCOMPARE(::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &fixed, sizeof fixed), 0);
        // The quit comes once the server is seen waiting to send: frames wait in the ring, the
        // server's socket has no room, and the connection's send queue holds the same bytes for
        // 50 ms.
        int queued = -1;
        auto queuedSince = std::chrono::steady_clock::now();
        QVERIFY(waitReal([&] {
            bool ringFull = false;
            for (int i = 0; i < 1000 && !ringFull; ++i)
                ringFull = PutToSendBuffer(kLongFrame, 15) != 0;
            pollfd room = {server, POLLOUT, 0};
            const bool noRoom = ::poll(&room, 1, 0) == 0;
            const int now = sendQueueBytes(companion::appServerListenPort(), silent.localPort());
            if (!ringFull || !noRoom || now <= 0 || now != queued) {
                queued = now;
                queuedSince = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - queuedSince >= std::chrono::milliseconds(50);
        }));
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(EndSocketThread(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        QCOMPARE(VOS_ThreadCount(), 0);
        QVERIFY2(took < std::chrono::seconds(1), "the quit waited for the send's time-out");
    }

    // One client at a time. When another client waits to connect, the connected one gives way
    // once it has sent no well-formed request for 30 s (bytes that make no request do not count),
    // and at the latest 30 s after the other began to wait, whatever it sends.
    void silentClientGivesWayToAWaitingOne()
    {
        test::FakeClock frozen(test::FakeClock::Manual);
        test::ScopedClock scoped(&frozen);
        g_nUseSocketWithAPP = 1;
        companion::setAppServerPort(0);
        QCOMPARE(StartSocketThread(), 0);
        QVERIFY(waitReal([] { return companion::appServerListenPort() != 0; }));
        const QByteArray heartbeat = hex("f30401f4");

        // Silent: kept at 29 s, gone at 31 s.
        RawClient first;
        QVERIFY(first.connected());
        QVERIFY(waitReal([] { return g_nAppRunning.load() == 1; }));
        RawClient second; // waits in the listen queue
        QVERIFY(second.connected());
        second.write(heartbeat);
        frozen.advance(29000);
        bool closed = false;
        QVERIFY(second.read(300).isEmpty()); // not served yet
        frozen.advance(2000); // the first has been silent for 31 s
        first.read(20000, &closed);
        QVERIFY2(closed, "the silent client was kept");
        QCOMPARE(second.read(20000, nullptr, 4).toHex(), QByteArray("f30401f4"));

        // A byte every 10 s that makes no request: silent all the same. A client that begins to
        // wait after 40 s of it is served at once.
        for (int i = 0; i < 4; ++i) {
            frozen.advance(10000);
            second.write(hex("55"));
        }
        RawClient third;
        QVERIFY(third.connected());
        third.write(heartbeat);
        closed = false;
        second.read(20000, &closed);
        QVERIFY2(closed, "bytes that make no request kept the client");
        QCOMPARE(third.read(20000, nullptr, 4).toHex(), QByteArray("f30401f4"));

        // A request every 10 s: kept while a fourth waits less than 30 s, gone within 50 s.
        RawClient fourth;
        QVERIFY(fourth.connected());
        fourth.write(heartbeat);
        int answered = 0;
        closed = false;
        for (int i = 0; i < 6 && !closed; ++i) {
            third.write(heartbeat);
            if (third.read(20000, &closed, 4) == heartbeat)
                ++answered;
            frozen.advance(10000);
        }
        QVERIFY2(closed, "a client that keeps talking held the server while another waited");
        QVERIFY2(answered >= 3 && answered <= 5, qPrintable(QString::number(answered)));
        QCOMPARE(fourth.read(20000, nullptr, 4).toHex(), QByteArray("f30401f4"));
        frozen.releaseAll();
        QCOMPARE(EndSocketThread(), 0);
    }

    // One client's session logged at `level` with the program clock standing still (no window
    // or summary period passes on the way): starts the server, connects a raw client, runs
    // `exchange` with it, ends the server and answers the texts (behind the header) of the
    // debug_pub.txt lines that contain `what`.
    QList<QByteArray> loggedSession(int level, const char *what, const std::function<void(RawClient &)> &exchange)
    {
        slate::test::TestInstall t;
        if (t.setUpConfigDir() != 0)
            return {"no configuration folder"};
        test::FakeClock frozen(test::FakeClock::Manual);
        test::ScopedClock scoped(&frozen);
        g_nDebugLevel = level;
        g_nUseSocketWithAPP = 1;
        companion::setAppServerPort(0);
        if (StartSocketThread() != 0 || !waitReal([] { return companion::appServerListenPort() != 0; }))
            return {"the server did not start"};
        bool served = false;
        {
            RawClient client;
            served = client.connected() && waitReal([] { return g_nAppRunning.load() == 1; });
            if (served)
                exchange(client);
            frozen.releaseAll();
            EndSocketThread();
        }
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        if (!served)
            return {"the client was not served"};
        QList<QByteArray> lines;
        for (const QByteArray &line : slate::test::TestInstall::readFile(t.dataDir() + "/debug_pub.txt").split('\n'))
            if (line.contains(what))
                lines << line.mid(line.indexOf("()]") + 3);
        return lines;
    }

    // 1 MiB of garbage from a client, logged at level 3: the run is logged once with its first
    // byte and once with the count when the valid frame after it ends the run, not per byte.
    void garbageLoggedOnceWithCount()
    {
        const QList<QByteArray> lines = loggedSession(3, "Got Client", [](RawClient &client) {
            const QByteArray garbage(1 << 20, char(0x55));
            for (int sent = 0; sent < garbage.size(); sent += 65536)
                client.write(garbage.mid(sent, 65536));
            client.write(hex("f30401f4"));
            QCOMPARE(client.read(20000, nullptr, 4).toHex(), QByteArray("f30401f4"));
        });
        QCOMPARE(lines, (QList<QByteArray>{"Got Client: Invalid header(55)",
                                           "Got Client: invalid bytes: ... 1048575 more"}));
    }

    // A flood of valid heartbeats at level 7: each is answered, but its log line is written 10
    // times and the rest summed up in one line, not once per heartbeat.
    void heartbeatFloodLogsBounded()
    {
        constexpr int kBeats = 2000;
        const QByteArray heartbeat = hex("f30401f4");
        const QList<QByteArray> lines = loggedSession(7, "heat-beat", [&](RawClient &client) {
            client.write(heartbeat.repeated(kBeats));
            QCOMPARE(client.read(20000, nullptr, 4 * kBeats), heartbeat.repeated(kBeats));
        });
        QList<QByteArray> expected;
        for (int i = 0; i < 10; ++i)
            expected << "Got Client: heat-beat, return 4 bytes";
        expected << "repeated 1990 more times: Got Client: heat-beat, return 4 bytes";
        QCOMPARE(lines, expected);
    }

    // The ring holds 499 unsent frames; further frames are dropped until one is sent.
    void ringFull()
    {
        const unsigned char frame[4] = {0xF3, 0x04, 0x22, 0xF4};
        for (int i = 0; i < 499; ++i)
            QCOMPARE(PutToSendBuffer(frame, 4), 0);
        QCOMPARE(PutToSendBuffer(frame, 4), -1);
        unsigned char out[32];
        int len = 0;
        QCOMPARE(GetSendBuffer(out, &len), 1);
        QCOMPARE(len, 4);
        ReleaseSendBuffer();
        QCOMPARE(PutToSendBuffer(frame, 4), 0);
        QCOMPARE(PutToSendBuffer(frame, 4), -1);
        const unsigned char big[40] = {};
        QCOMPARE(PutToSendBuffer(big, 40), -1);
        EndSocketThread(); // discards what was not sent
        QCOMPARE(GetSendBuffer(out, &len), 0);
    }
};

QTEST_GUILESS_MAIN(TstCompanionServer)
#include "tst_companion_server.moc"

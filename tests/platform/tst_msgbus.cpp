// The local message bus over loopback sockets in a temporary runtime folder, and its in-process
// double. A "peer" is a window registered in a thread with its own event loop, standing in for
// another program: the test thread blocks in a send while the peer's loop answers.

#include "platform/linux/msgbus_local.h"
#include "tests/support/bus_peer.h"
#include "tests/support/inprocess_bus.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <semaphore>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

using namespace slate::bus;

namespace {

using Peer = slate::test::BusPeer;

// A raw client that writes bytes to a window's socket and reports whether the server hung up.
bool rawExchange(const QString &path, const QByteArray &bytes, QByteArray *answer)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    struct timeval tv = {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n > 0)
        answer->append(buf, int(n));
    ::close(fd);
    return n == 0; // orderly close by the server
}

QByteArray header(uint32_t magic, uint16_t flags, uint32_t dataLen, WindowHandle target)
{
    BusRequestHeader h;
    std::memset(&h, 0, sizeof(h));
    h.magic = magic;
    h.version = kBusVersion;
    h.flags = flags;
    h.msg = 0x591;
    h.dataLen = dataLen;
    h.target = target;
    QByteArray b(sizeof(h), Qt::Uninitialized);
    std::memcpy(b.data(), &h, sizeof(h));
    return b;
}


constexpr uid_t kNobody = 65534;

// Lowers the soft descriptor limit to the descriptors open now plus room; the old limit comes
// back with restore() or when it goes.
class TightDescriptors
{
public:
    explicit TightDescriptors(int room)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_old) != 0)
            return;
        const int open = int(QDir(QStringLiteral("/proc/self/fd"))
                                 .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)
                                 .size());
        struct rlimit tight = m_old;
        tight.rlim_cur = rlim_t(open + room);
        m_set = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~TightDescriptors() { restore(); }
    bool set() const { return m_set; }
    bool restore()
    {
        if (!m_set)
            return true;
        m_set = false;
        return ::setrlimit(RLIMIT_NOFILE, &m_old) == 0;
    }

private:
    struct rlimit m_old = {};
    bool m_set = false;
};

sockaddr_un unixAddress(const QString &path)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    return addr;
}

// In a forked child (only system calls from here on): takes uid and its group, unless uid is 0.
bool becomeUser(uid_t uid)
{
    return uid == 0 || (::setgroups(0, nullptr) == 0 && ::setgid(gid_t(uid)) == 0 && ::setuid(uid) == 0);
}

// One request to a window's socket from a child process under uid. Answers 'a' when an answer
// came, 'x' when the window hung up without one, 't' when it neither answered nor hung up within
// 5 s, 'c' when the connect failed, 'u' when the child
// could not take the uid.
char requestAs(uid_t uid, const QString &path, const QByteArray &frame)
{
    const sockaddr_un addr = unixAddress(path);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return '?';
    const pid_t pid = ::fork();
    if (pid == 0) {
        char r = 'u';
        if (becomeUser(uid)) {
            r = 'c';
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0) {
                ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
                const timeval tv = {5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
                char buf[64];
                const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
                r = n > 0 ? 'a' : (n == 0 || errno == ECONNRESET) ? 'x' : 't';
            }
        }
        (void)!::write(report[1], &r, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char r = '?';
    if (pid < 0 || ::read(report[0], &r, 1) != 1)
        r = '?';
    ::close(report[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return r;
}

// A window served by a child process under uid: the socket is bound in the bus folder while the
// child is still root, then the child takes uid before it listens (a listening socket carries the
// credentials of its listen), answers every request with result 7 and ends when killed.
class WindowAs
{
public:
    WindowAs(uid_t uid, const QString &path)
    {
        QFile::remove(path);
        const sockaddr_un addr = unixAddress(path);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::alarm(30); // never outlives a test that lost track of it
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char r = 'r';
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || !becomeUser(uid) ||
                ::listen(fd, 4) != 0)
                r = 'u';
            (void)!::write(ready[1], &r, 1);
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                char req[sizeof(BusRequestHeader)];
                if (::recv(c, req, sizeof(req), MSG_WAITALL) == ssize_t(sizeof(req))) {
                    BusReply reply{kBusMagic, 0, 7};
                    ::send(c, &reply, sizeof(reply), MSG_NOSIGNAL);
                }
                ::close(c);
            }
        }
        ::close(ready[1]);
        char r = '?';
        m_ready = m_pid > 0 && ::read(ready[0], &r, 1) == 1 && r == 'r';
        ::close(ready[0]);
    }
    ~WindowAs()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace

class TstMsgBus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QString m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_dir = m_runtime.path() + QStringLiteral("/slate-msgbus");
    }

    // Windows are found by class and title together; the socket names cannot be steered by a title.
    void findByClassAndTitle()
    {
        LocalSocketBus bus;
        const QString evilTitle = QStringLiteral("../../etc/x/") + QString(300, QLatin1Char('t'));
        const WindowHandle a = bus.registerWindow(QStringLiteral("DuzoRaruvComm"), QStringLiteral("One"), {});
        const WindowHandle b = bus.registerWindow(QStringLiteral("DuzoRaruvComm"), QStringLiteral("Two"), {});
        const WindowHandle c = bus.registerWindow(QStringLiteral("Other"), QStringLiteral("One"), {});
        const WindowHandle d = bus.registerWindow(QStringLiteral("DuzoRaruvComm"), evilTitle, {});
        QVERIFY(a && b && c && d);
        QCOMPARE(QSet<WindowHandle>({a, b, c, d}).size(), 4);
        QVERIFY(d < 0x80000000ULL);
        QCOMPARE(bus.findWindow(QStringLiteral("DuzoRaruvComm"), QStringLiteral("One")), a);
        QCOMPARE(bus.findWindow(QStringLiteral("DuzoRaruvComm"), QStringLiteral("Two")), b);
        QCOMPARE(bus.findWindow(QStringLiteral("Other"), QStringLiteral("One")), c);
        QCOMPARE(bus.findWindow(QStringLiteral("DuzoRaruvComm"), evilTitle), d);
        QCOMPARE(bus.findWindow(QStringLiteral("Other"), QStringLiteral("Two")), WindowHandle(0));
        QCOMPARE(bus.findWindow(QString::fromUtf8("DuzoRaruvComm"), QString::fromUtf8("无标题 - Pandrel")),
                 WindowHandle(0));

        // Private folder, owner-only sockets with bounded names and nothing outside the folder.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        const QStringList names = QDir(m_dir).entryList(QDir::System | QDir::Files);
        QCOMPARE(names.size(), 4);
        for (const QString &n : names) {
            QCOMPARE(n.size(), 25);
            QCOMPARE(::stat(QFile::encodeName(m_dir + QLatin1Char('/') + n).constData(), &st), 0);
            QVERIFY(S_ISSOCK(st.st_mode));
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
        QCOMPARE(QDir(m_runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
        for (WindowHandle h : {a, b, c, d})
            bus.unregisterWindow(h);
        QVERIFY(QDir(m_dir).entryList(QDir::System | QDir::Files).isEmpty());
    }

    // Posts from another thread arrive in order in the window's thread; nothing is answered.
    void postArrivesInOwnerThread()
    {
        LocalSocketBus bus;
        QList<Message> got;
        QList<QThread *> threads;
        const WindowHandle w = bus.registerWindow(QStringLiteral("C"), QStringLiteral("T"), [&](const Message &m) {
            got.append(m);
            threads.append(QThread::currentThread());
            return LRESULT(99);
        });
        std::atomic<int> posted{0};
        std::thread sender([&] {
            for (int i = 0; i < 3; ++i)
                posted += bus.postMessage(w, 0x593, 0x10000 * (i + 1) + 5, -7 - i) ? 1 : 0;
        });
        sender.join();
        QCOMPARE(posted.load(), 3);
        QTRY_COMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(got[i].msg, 0x593u);
            QCOMPARE(got[i].wParam, int64_t(0x10000 * (i + 1) + 5));
            QCOMPARE(got[i].lParam, int64_t(-7 - i));
            QVERIFY(!got[i].wantsReply);
            QCOMPARE(threads[i], QThread::currentThread());
        }
        bus.unregisterWindow(w);
    }

    // Sends to a peer get the handler's result; a send within the owner's thread is a direct call.
    void sendWithReply()
    {
        LocalSocketBus bus;
        Peer peer(bus, QStringLiteral("DuzoRaruvComm"), QStringLiteral("Peer"), [](const Message &m) -> LRESULT {
            if (m.msg == 0x630 && m.wParam == 0x634)
                return 0xA1;
            return m.wParam * 1000000000LL + m.lParam;
        });
        const WindowHandle w = bus.findWindow(QStringLiteral("DuzoRaruvComm"), QStringLiteral("Peer"));
        QCOMPARE(w, peer.window());
        QVERIFY(bus.isWindow(w));
        LRESULT r = 0;
        QVERIFY(bus.sendMessageTimeout(w, 0x630, 0x631, 0, 2000, &r));
        QCOMPARE(r, LRESULT(0x631) * 1000000000LL);
        QCOMPARE(bus.sendMessage(w, 0x630, 0x634, 0), LRESULT(0xA1));
        QVERIFY(bus.sendMessageTimeout(w, 0x591, -3, -5, 2000, &r));
        QCOMPARE(r, LRESULT(-3000000005LL));

        int calls = 0;
        const WindowHandle own =
            bus.registerWindow(QStringLiteral("Own"), QStringLiteral("Own"), [&](const Message &m) {
                ++calls;
                return LRESULT(m.wParam + 1);
            });
        QCOMPARE(bus.sendMessage(own, 1, 41, 0), LRESULT(42));
        QCOMPARE(calls, 1);
        bus.unregisterWindow(own);
    }

    // A peer that does not answer in time costs the sender its time-out, not more; it keeps
    // working afterwards.
    void sendTimesOut()
    {
        LocalSocketBus bus;
        std::binary_semaphore release{0};
        std::atomic<int> handled{0};
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Hung"), [&](const Message &m) -> LRESULT {
            if (m.wParam == 1)
                release.acquire();
            ++handled;
            return 5;
        });
        struct Release
        {
            std::binary_semaphore &s;
            ~Release() { s.release(); } // never leaves the peer blocked when a check fails
        } guard{release};
        QElapsedTimer t;
        t.start();
        LRESULT r = 77;
        QVERIFY(!bus.sendMessageTimeout(peer.window(), 0x630, 1, 0, 150, &r));
        QCOMPARE(r, LRESULT(0));
        QVERIFY(t.elapsed() >= 140);
        QCOMPARE(handled.load(), 0); // gave up while the peer still hangs, not when it let go
        release.release();
        QTRY_COMPARE(handled.load(), 1);
        QVERIFY(bus.sendMessageTimeout(peer.window(), 0x630, 2, 0, 2000, &r));
        QCOMPARE(r, LRESULT(5));
    }

    void copyData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("dwData");
        QTest::newRow("text with terminating zero") << QByteArray("-nfcstr card 42", 16) << quint64(0);
        QTest::newRow("utf-16 text") << QByteArray("a\0b\0c\0", 6) << quint64(1587);
        QTest::newRow("empty") << QByteArray() << quint64(1589);
        QTest::newRow("largest block") << QByteArray(kMaxCopyData, '\xA5') << quint64(7);
    }
    // Copy-data bytes arrive unchanged with their number and the sender's window.
    void copyData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, dwData);
        LocalSocketBus bus;
        Message got;
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Copy"), [&](const Message &m) -> LRESULT {
            got = m;
            return LRESULT(m.copyData.size()) + 1;
        });
        LRESULT r = 0;
        QVERIFY(bus.sendCopyData(peer.window(), 0x1234, dwData, bytes, 2000, &r));
        QCOMPARE(r, LRESULT(bytes.size() + 1));
        QCOMPARE(got.msg, WM_COPYDATA);
        QVERIFY(got.hasCopyData);
        QCOMPARE(got.wParam, int64_t(0x1234));
        QCOMPARE(got.dwData, dwData);
        QCOMPARE(got.copyData, bytes);
    }

    // A block beyond the limit is refused by the sender; frames that lie about their size or come
    // from a stranger are dropped by the receiver without calling the handler.
    void oversizedAndMalformedFrames()
    {
        LocalSocketBus bus;
        std::atomic<int> handled{0};
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Frames"), [&](const Message &) -> LRESULT {
            ++handled;
            return 1;
        });
        const WindowHandle w = peer.window();
        LRESULT r = 0;
        QVERIFY(!bus.sendCopyData(w, 0, 1, QByteArray(kMaxCopyData + 1, 'x'), 2000, &r));

        const QString path = m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Frames"), w);
        QVERIFY(QFileInfo::exists(path));
        QByteArray answer;
        QVERIFY(
            rawExchange(path, header(kBusMagic, kBusFlagCopyData | kBusFlagWantsReply, kMaxCopyData + 1, w), &answer));
        QVERIFY(rawExchange(path, header(0x12345678, kBusFlagWantsReply, 0, w), &answer));
        QVERIFY(rawExchange(path, header(kBusMagic, kBusFlagWantsReply, 4, w) + "abcd", &answer)); // bytes without flag
        QVERIFY(rawExchange(path, header(kBusMagic, kBusFlagWantsReply, 0, w + 1), &answer));      // other window
        QVERIFY(rawExchange(path, header(kBusMagic, kBusFlagWantsReply, 0, w).left(20), &answer)); // read time-out
        QVERIFY(answer.isEmpty());
        QCOMPARE(handled.load(), 0);

        QVERIFY(bus.sendMessageTimeout(w, 0x591, 0, 0, 2000, &r));
        QCOMPARE(r, LRESULT(1));
    }

    // Connections that are opened and held (nothing sent) while the program is short of
    // descriptors: the window refuses those beyond its limit, keeps listening (its socket file
    // stays) and answers again once they are gone.
    void heldConnectionsLeaveTheBusWorking()
    {
        LocalSocketBus bus;
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Held"), [](const Message &) -> LRESULT { return 7; });
        const WindowHandle w = peer.window();
        const QString path = m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Held"), w);
        const QByteArray p = QFile::encodeName(path);
        struct sockaddr_un addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));

        // Room for the held clients and a few more descriptors than the window's limit.
        constexpr int kHeld = 60;
        TightDescriptors tight(kHeld + kMaxBusConnections + 8);
        QVERIFY(tight.set());
        std::vector<int> held;
        for (int i = 0; i < kHeld; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            held.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        }
        QThread::msleep(500); // the window's thread takes the connections
        for (int fd : held)
            ::close(fd);
        QVERIFY(tight.restore());
        QCOMPARE(int(held.size()), kHeld);

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
        LRESULT r = 0;
        // The window's thread may still be closing the held connections: it answers once they are gone.
        QTRY_VERIFY_WITH_TIMEOUT(bus.sendMessageTimeout(w, 0x591, 0, 0, 500, &r), 10000);
        QCOMPARE(r, LRESULT(7));
    }

    // An accept that fails (the program is out of descriptors) closes the window's listener and
    // removes its socket file while the server still says it listens: the window listens again
    // and answers once descriptors are free.
    void failedAcceptListensAgain()
    {
        LocalSocketBus bus;
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Accept"), [](const Message &) -> LRESULT { return 9; });
        const WindowHandle w = peer.window();
        const QString path = m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Accept"), w);
        QVERIFY(QFileInfo::exists(path));
        const sockaddr_un addr = unixAddress(path);
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(client >= 0);
        const timeval tv = {10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

        // Every descriptor taken, then the client connects: the window cannot accept it.
        TightDescriptors tight(4);
        QVERIFY(tight.set());
        std::vector<int> fillers;
        int fillErr = 0;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                fillErr = errno;
                break;
            }
            fillers.push_back(fd);
        }
        const bool connected =
            ::connect(client, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0;
        // The listener that failed to accept closes, and the connection waiting on it is reset.
        char byte;
        const ssize_t n = connected ? ::recv(client, &byte, 1, 0) : -1;
        const int recvErr = errno;
        for (int fd : fillers)
            ::close(fd);
        QVERIFY(tight.restore());
        ::close(client);
        QCOMPARE(fillErr, EMFILE);
        QVERIFY(connected);
        QVERIFY2(n == 0 || (n < 0 && recvErr == ECONNRESET), std::strerror(recvErr));

        // The lost listener's file may still be there for a moment: the window answers again.
        LRESULT r = 0;
        QTRY_VERIFY_WITH_TIMEOUT(bus.sendMessageTimeout(w, 0x591, 0, 0, 500, &r), 10000);
        QCOMPARE(r, LRESULT(9));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Accept")), w);
    }

    // A window that went away, cleanly or by a crash that left its socket file, is no window.
    void vanishedWindow()
    {
        LocalSocketBus bus;
        WindowHandle w = 0;
        {
            Peer peer(bus, QStringLiteral("C"), QStringLiteral("Gone"), [](const Message &) { return LRESULT(1); });
            w = peer.window();
            QVERIFY(bus.isWindow(w));
        }
        QVERIFY(!bus.isWindow(w));
        QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Gone")), WindowHandle(0));
        QVERIFY(!bus.postMessage(w, 0x10, 0, 0));
        LRESULT r = 3;
        QVERIFY(!bus.sendMessageTimeout(w, 0x10, 0, 0, 200, &r));
        QCOMPARE(r, LRESULT(0));
        QVERIFY(!bus.isWindow(0));
        QVERIFY(!bus.isWindow(0xFFFFFFFFFFULL));

        // A crashed program's socket: the file exists, nobody listens.
        const WindowHandle stale = w + 1;
        const QString path =
            m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Gone"), stale);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, QFile::encodeName(path).constData(), size_t(QFile::encodeName(path).size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!bus.isWindow(stale));
        QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Gone")), WindowHandle(0));
        QVERIFY(!bus.postMessage(stale, 0x10, 0, 0));
        Peer again(bus, QStringLiteral("C"), QStringLiteral("Gone"), [](const Message &) { return LRESULT(2); });
        QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Gone")), again.window());
        QFile::remove(path);
    }

    // A peer running as another user is refused both ways, even with the folder and the socket
    // opened to everyone: a window drops its request unhandled, and a sender neither finds nor
    // delivers to a window that it serves. The same exchanges as this user go through.
    void peerOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a peer under another user id");
        if (requestAs(kNobody, QString(), QByteArray()) == 'u')
            QSKIP("this system does not let root take user id 65534");
        LocalSocketBus bus;
        std::atomic<int> handled{0};
        Peer peer(bus, QStringLiteral("C"), QStringLiteral("Stranger"), [&](const Message &) -> LRESULT {
            ++handled;
            return 1;
        });
        const WindowHandle w = peer.window();
        const QString path =
            m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Stranger"), w);
        // Only the peer check stands in the way of the other user.
        QCOMPARE(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_dir).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        const QByteArray frame = header(kBusMagic, kBusFlagWantsReply, 0, w);
        QCOMPARE(requestAs(0, path, frame), 'a');
        QCOMPARE(handled.load(), 1);
        QCOMPARE(requestAs(kNobody, path, frame), 'x');
        QCOMPARE(handled.load(), 1);

        // A window served under another user id, in the bus folder under a live program's id.
        const WindowHandle foreign = (WindowHandle(::getpid()) << 8) | 0xFE;
        const QString foreignPath =
            m_dir + QLatin1Char('/') + busSocketName(QStringLiteral("C"), QStringLiteral("Foreign"), foreign);
        LRESULT r = 0;
        {
            WindowAs mine(0, foreignPath);
            QVERIFY(mine.ready());
            QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Foreign")), foreign);
            QVERIFY(bus.sendMessageTimeout(foreign, 0x591, 0, 0, 2000, &r));
            QCOMPARE(r, LRESULT(7));
        }
        {
            WindowAs stranger(kNobody, foreignPath);
            QVERIFY(stranger.ready());
            r = 0;
            QCOMPARE(bus.findWindow(QStringLiteral("C"), QStringLiteral("Foreign")), WindowHandle(0));
            QVERIFY(!bus.isWindow(foreign));
            QVERIFY(!bus.sendMessageTimeout(foreign, 0x591, 0, 0, 2000, &r));
            QVERIFY(!bus.postMessage(foreign, 0x591, 0, 0));
            QCOMPARE(r, LRESULT(0));
        }
        QFile::remove(foreignPath);
        ::chmod(QFile::encodeName(m_dir).constData(), 0700);
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    }

    // The double: same semantics, every message recorded with its answer.
    void inProcessDouble()
    {
        slate::test::InProcessBus bus;
        slate::test::ScopedBus installed(&bus);
        QList<Message> posted;
        const WindowHandle app = messageBus().registerWindow(QStringLiteral("App"), QStringLiteral("Board"),
                                                             [&](const Message &m) -> LRESULT {
                                                                 posted.append(m);
                                                                 return m.wParam + 1;
                                                             });
        QCOMPARE(messageBus().findWindow(QStringLiteral("App"), QStringLiteral("Board")), app);
        QVERIFY(messageBus().postMessage(app, 0x645, 2, 0));
        QVERIFY(posted.isEmpty()); // queued, not called inline
        QTRY_COMPARE(posted.size(), 1);
        QCOMPARE(messageBus().sendMessage(app, 0x591, 100, 7), LRESULT(101));

        std::atomic<LRESULT> answer{0};
        std::thread other([&] {
            LRESULT got = 0;
            bus.sendMessageTimeout(app, 0x591, 224, 0, 2000, &got);
            answer = got;
        });
        QTRY_COMPARE(answer.load(), LRESULT(225));
        other.join();
        LRESULT r = 0;

        bus.setUnresponsive(app, true);
        QVERIFY(!bus.sendMessageTimeout(app, 0x630, 0x634, 0, 2000, &r));
        QCOMPARE(r, LRESULT(0));
        bus.setUnresponsive(app, false);
        // A block over the copy-data limit is refused, as the real bus refuses it.
        QVERIFY(!bus.sendCopyData(app, 0, 1, QByteArray(kMaxCopyData + 1, 'x'), 2000, &r));
        bus.unregisterWindow(app);
        QVERIFY(!bus.isWindow(app));
        QVERIFY(!bus.postMessage(app, 0x10, 0, 0));

        const QList<slate::test::BusRecord> recs = bus.records();
        QCOMPARE(recs.size(), 6);
        QCOMPARE(recs[1].result, LRESULT(101));
        QCOMPARE(recs[2].result, LRESULT(225));
        QVERIFY(!recs[3].delivered);
        QVERIFY(!recs[4].delivered);
        QVERIFY(recs[4].message.hasCopyData);
        QVERIFY(!recs[5].delivered);
        QCOMPARE(recs[5].message.msg, 0x10u);
    }
};

QTEST_MAIN(TstMsgBus)
#include "tst_msgbus.moc"

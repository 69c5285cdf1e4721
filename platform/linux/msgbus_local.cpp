/*
 * Carries window messages between processes of one user over Unix sockets, with one socket file
 * per window in a private folder. registerWindow picks a handle and starts a BusWindowServer on a
 * file named after a hash of class and title plus the handle; findWindow and pathOf read such
 * names back. deliver connects, sends one frame and waits for a reply if one is wanted. On the
 * other side onReadyRead gathers the frame, decodeBusRequest checks it and the handler runs.
 * m_lock guards the window table and the folder state, and is not held while a handler runs.
 */
#include "platform/linux/msgbus_local.h"

#include "platform/log_sink.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace slate::bus {

namespace {

// The fixed width matters because names are matched as text: 0x4D203 becomes "0004d203".
QString hex8(WindowHandle window)
{
    return QStringLiteral("%1").arg(window, 8, 16, QLatin1Char('0'));
}

// Parses "<16 hex>-<8 hex>"; 0 for any other name.
WindowHandle handleOfName(const QString &name)
{
    // 16 digits, the dash and 8 digits make 25. The hash part is not checked; only the handle
    // after the dash is parsed.
    if (name.size() != 25 || name.at(16) != QLatin1Char('-'))
        return 0;
    bool ok = false;
    const WindowHandle h = name.mid(17).toULongLong(&ok, 16);
    return ok ? h : 0;
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// another user.
bool peerIsSameUser(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == ::getuid();
}

using SteadyClock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative time as no limit.
int remainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// 1500 ms becomes 1 s and 500000 us. On a Unix stream socket the send time-out also bounds
// connect, which waits while the listener's queue is full.
void setIoTimeout(int fd, int ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (tv.tv_sec == 0 && tv.tv_usec == 0)
        tv.tv_usec = 1000; // zero would mean "wait forever"
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// Connects to a window's socket; -1 when nobody listens there, it belongs to another user or the
// time ran out.
int connectSocket(const QString &path, SteadyClock::time_point deadline)
{
    const QByteArray p = QFile::encodeName(path);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path completely is refused too, which leaves a zero from the memset
    // behind the name.
    if (p.size() >= int(sizeof(addr.sun_path)))
        return -1;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setIoTimeout(fd, remainingMs(deadline));
    if (::connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    // Checked before any message byte goes out.
    if (!peerIsSameUser(fd)) {
        PLATFORM_LOG("LocalSocketBus::connect", 3, "peer of %s is another user, refused\n", p.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves len bytes to (out) or from the socket, waiting for it with poll until the deadline.
bool transferAll(int fd, char *data, size_t len, bool out, SteadyClock::time_point deadline)
{
    while (len > 0) {
        struct pollfd pfd = {fd, short(out ? POLLOUT : POLLIN), 0};
        // Past the deadline this polls with 0, so a socket that is ready still moves data but
        // nothing waits any more.
        const int pr = ::poll(&pfd, 1, remainingMs(deadline));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            return false;
        // MSG_DONTWAIT leaves all waiting to the poll, which keeps to the deadline. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n =
            out ? ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT) : ::recv(fd, data, len, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero from recv means that the peer closed before everything had arrived.
        if (n <= 0)
            return false;
        // A transfer may be partial, so the loop goes on with the rest.
        data += n;
        len -= size_t(n);
    }
    return true;
}

} // namespace

// The zero byte keeps the two texts apart: "ab" with "c" and "a" with "bc" give different keys.
// The first 16 hex digits of the hash are kept, the length handleOfName expects.
QString busNameKey(const QString &windowClass, const QString &title)
{
    QByteArray key = windowClass.toUtf8();
    key.append('\0');
    key.append(title.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QString busSocketName(const QString &windowClass, const QString &title, WindowHandle window)
{
    return busNameKey(windowClass, title) + QLatin1Char('-') + hex8(window);
}

// ---------------------------------------------------------------------------------------------
// Listening side

BusWindowServer::BusWindowServer(WindowHandle window, Handler handler)
    : m_window(window), m_handler(std::move(handler)), m_server(new QLocalServer(this))
{
    // Has to be set before listen(), which applies it when it creates the socket file.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &BusWindowServer::onNewConnection);
    // An accept that fails closes the listener without a signal; the watcher of its descriptor,
    // a child of the server, goes away then. Every child that goes is a cue to look.
    m_server->installEventFilter(this);
}

// Closing removes children of the server, which the filter would take for a lost listener. The
// flag and the filter's removal come first so that nothing listens again during teardown.
BusWindowServer::~BusWindowServer()
{
    m_closing = true;
    m_server->removeEventFilter(this);
    m_server->close();
}

// The check is queued because the event arrives while the server is still changing its children.
// The flag merges many removals into one check, and false lets the event go on to the server.
bool BusWindowServer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_server && event->type() == QEvent::ChildRemoved && !m_closing && !m_recheckQueued) {
        m_recheckQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the check, so that a removal caused by listening again can queue
                // another one.
                m_recheckQueued = false;
                keepListening();
            },
            Qt::QueuedConnection);
    }
    return false;
}

// Serves both the first start and keepListening. The path is stored before the attempt, so a later
// retry knows it even if this one fails.
bool BusWindowServer::listen(const QString &path)
{
    m_path = path;
    // A socket file left behind by an ended process would make the bind fail.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        PLATFORM_LOG("BusWindowServer::listen", 3, "cannot listen on %s: %s\n", qPrintable(path),
                     qPrintable(m_server->errorString()));
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

bool BusWindowServer::listenerLost() const
{
    if (!m_server->isListening())
        return true;
    // A failed accept leaves the server saying it listens, with its error set and its socket
    // file removed (and no descriptor: it must not be asked for one then).
    if (!m_server->errorString().isEmpty())
        return true;
    // If the file is gone or is no longer a socket, nobody can reach the window by its path, even
    // though the descriptor still listens.
    struct stat st;
    return ::lstat(QFile::encodeName(m_path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode);
}

// Called after each event that may have cost the listener: a removed child, a batch of
// connections, a destroyed connection and the retry timer. It does nothing before the first
// listen(), during teardown or while the listener is intact.
void BusWindowServer::keepListening()
{
    if (m_closing || m_path.isEmpty() || !listenerLost())
        return;
    PLATFORM_LOG("BusWindowServer::keepListening", 3, "listener lost (%s), listening again\n",
                 qPrintable(m_server->errorString()));
    m_server->close(); // forgets the lost listener and its error
    if (listen(m_path))
        return;
    // Nothing else may come to wake the window (its listener is gone): try again later.
    if (!m_retryQueued) {
        // Keeps a single timer pending however often this is reached. The timer is tied to this
        // object and goes with it.
        m_retryQueued = true;
        QTimer::singleShot(kBusRelistenRetryMs, this, [this] {
            m_retryQueued = false;
            keepListening();
        });
    }
}

void BusWindowServer::onNewConnection()
{
    while (QLocalSocket *s = m_server->nextPendingConnection()) {
        if (m_open >= kMaxBusConnections) {
            // Logs one refusal in a hundred, so that a flood of connections does not flood the
            // log.
            if (m_refused++ % 100 == 0)
                PLATFORM_LOG("BusWindowServer::onNewConnection", 3,
                               "%d connections open, connection refused (%d refused)\n", m_open, m_refused);
            // This socket is neither counted in m_open nor connected to a slot yet, so it can be
            // deleted at once.
            s->abort();
            delete s;
            continue;
        }
        ++m_open;
        // The count drops when the object goes, not at disconnection, because it holds its
        // descriptor until then at the latest. A freed descriptor may be what a lost listener was
        // waiting for.
        connect(s, &QObject::destroyed, this, [this] {
            --m_open;
            keepListening();
        });
        // Deletion is deferred because the signal comes from the socket itself.
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (!peerIsSameUser(int(s->socketDescriptor()))) {
            PLATFORM_LOG("BusWindowServer::onNewConnection", 3, "peer of another user refused\n");
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] { onReadyRead(s); });
        // A peer that does not deliver its frame in time is dropped.
        QTimer::singleShot(kBusReadTimeoutMs, s, [s] {
            // slateDone is set before the handler runs, so the limit covers the arrival of the
            // frame and not the time the handler takes.
            if (!s->property("slateDone").toBool()) {
                PLATFORM_LOG("BusWindowServer::onReadyRead", 3, "incomplete frame, time-out\n");
                s->abort();
                s->deleteLater();
            }
        });
        // Bytes that came before readyRead was connected would bring no signal of their own.
        if (s->bytesAvailable() > 0)
            onReadyRead(s);
    }
    keepListening();
}

// Needs the whole header before judging it, and judges it before waiting for the payload, so a
// wrong length is refused at once. m and frameLen are written only for Complete. The header is
// copied out because data need not be aligned for it.
BusFrame decodeBusRequest(const char *data, qint64 avail, WindowHandle target, Message *m, int *frameLen)
{
    BusRequestHeader h;
    if (avail < qint64(sizeof(h)))
        return BusFrame::NeedMore;
    std::memcpy(&h, data, sizeof(h));
    const bool copyData = (h.flags & kBusFlagCopyData) != 0;
    // A length without the copy data flag is refused, and so is a frame meant for another window.
    if (h.magic != kBusMagic || h.version != kBusVersion || h.dataLen > uint32_t(kMaxCopyData) ||
        (!copyData && h.dataLen != 0) || h.target != target)
        return BusFrame::Bad;
    if (avail < qint64(sizeof(h) + h.dataLen))
        return BusFrame::NeedMore;
    *m = Message();
    m->msg = h.msg;
    m->wParam = h.wParam;
    m->lParam = h.lParam;
    m->wantsReply = (h.flags & kBusFlagWantsReply) != 0;
    if (copyData) {
        m->hasCopyData = true;
        m->dwData = h.dwData;
        m->copyData = QByteArray(data + sizeof(h), int(h.dataLen));
    }
    *frameLen = int(sizeof(h) + h.dataLen);
    return BusFrame::Complete;
}

// May run several times for one frame as its bytes arrive. peek leaves them in the socket, so each
// run sees the frame from its start.
void BusWindowServer::onReadyRead(QLocalSocket *s)
{
    if (s->property("slateDone").toBool())
        return;
    if (s->bytesAvailable() < qint64(sizeof(BusRequestHeader)))
        return;
    const QByteArray pending = s->peek(s->bytesAvailable());
    Message m;
    int frameLen = 0;
    const BusFrame state = decodeBusRequest(pending.constData(), pending.size(), m_window, &m, &frameLen);
    if (state == BusFrame::Bad) {
        BusRequestHeader h;
        // Bad is answered only once a full header has arrived, so this copy stays within pending.
        std::memcpy(&h, pending.constData(), sizeof(h));
        PLATFORM_LOG("BusWindowServer::onReadyRead", 3, "frame dropped: magic %08X version %u length %u target %llx\n",
                     h.magic, unsigned(h.version), h.dataLen, (unsigned long long)h.target);
        s->setProperty("slateDone", true);
        s->abort();
        s->deleteLater();
        return;
    }
    if (state == BusFrame::NeedMore)
        return;
    // Set before the handler is called: a nested event loop could bring readyRead again and run
    // the handler twice for one frame.
    s->setProperty("slateDone", true);
    s->read(frameLen);
    // The handler may run a nested event loop (a modal box) during which the peer can vanish.
    QPointer<QLocalSocket> guard(s);
    const LRESULT result = m_handler ? m_handler(m) : 0;
    if (!guard)
        return;
    // Without a wanted reply the peer sees only the connection close. After the handler it may
    // have gone already, hence the state test.
    if (m.wantsReply && s->state() == QLocalSocket::ConnectedState) {
        BusReply r;
        r.magic = kBusMagic;
        r.status = 0;
        r.result = result;
        char buf[sizeof(r)];
        std::memcpy(buf, &r, sizeof(r));
        s->write(buf, sizeof(buf));
        s->flush();
    }
    // Lets pending bytes go out first; the disconnected signal then deletes the socket.
    s->disconnectFromServer();
}

// ---------------------------------------------------------------------------------------------
// The bus

LocalSocketBus::LocalSocketBus(const QString &dir) : m_dirOverride(dir) {}

LocalSocketBus::~LocalSocketBus()
{
    std::lock_guard<std::mutex> l(m_lock);
    for (auto &w : m_local)
        delete w.server;
    m_local.clear();
}

// The folder is checked once. m_dirChecked is set before the checks, so after a failure later
// calls answer the empty m_dir without trying again.
QString LocalSocketBus::socketDir()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_dirChecked)
        return m_dir;
    m_dirChecked = true;
    const QString dir = m_dirOverride.isEmpty() ? paths::runtimeDir() + QStringLiteral("/slate-msgbus") : m_dirOverride;
    paths::makePrivateDir(dir);
    const QByteArray p = QFile::encodeName(dir);
    struct stat st;
    // lstat does not follow links, so a link to a folder is refused, as is a folder owned by
    // another user.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        PLATFORM_LOG("LocalSocketBus::socketDir", 3, "%s is not a folder of this user\n", p.constData());
        return QString();
    }
    // 077 selects the rights of group and others: mode 0755 leaves 055 and is changed to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0) {
        PLATFORM_LOG("LocalSocketBus::socketDir", 3, "%s cannot be made private\n", p.constData());
        return QString();
    }
    m_dir = dir;
    return m_dir;
}

// The handle holds its owner's process id above the low 8 bits: 0x4D203 belongs to process 0x4D2,
// which is 1234. A file stays as long as some process has that id.
void LocalSocketBus::removeDeadSockets(const QString &dir)
{
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const WindowHandle h = handleOfName(name);
        const pid_t pid = pid_t(h >> 8);
        if (h == 0 || pid <= 0)
            continue;
        // Signal 0 only asks whether the process exists. Other errors, such as a lack of
        // permission, mean that it does, so just ESRCH removes the file.
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

// Call it on the thread whose event loop is to run the handler: the server is created there, and
// that thread is recorded for direct calls in deliver.
WindowHandle LocalSocketBus::registerWindow(const QString &windowClass, const QString &title, Handler handler)
{
    const QString dir = socketDir();
    if (dir.isEmpty())
        return 0;
    removeDeadSockets(dir);
    WindowHandle window = 0;
    {
        std::lock_guard<std::mutex> l(m_lock);
        const WindowHandle base = WindowHandle(::getpid()) << 8;
        for (int tries = 0; tries < 255 && window == 0; ++tries) {
            // Runs from 1 to 255 and then back to 1, so the low byte of a handle is never 0. One
            // process can hold 255 windows; with all taken the loop ends with window 0.
            m_serial = m_serial % 255 + 1;
            if (!m_local.contains(base | m_serial))
                window = base | m_serial;
        }
        if (window == 0)
            return 0;
        // Reserves the handle while the lock is free for listening, so that another thread cannot
        // pick it. The table takes a copy of the handler because the server gets the original.
        m_local.insert(window, LocalWindow{QThread::currentThread(), handler, nullptr});
    }
    auto *server = new BusWindowServer(window, std::move(handler));
    if (!server->listen(dir + QLatin1Char('/') + busSocketName(windowClass, title, window))) {
        delete server;
        // Gives the reserved handle back.
        std::lock_guard<std::mutex> l(m_lock);
        m_local.remove(window);
        return 0;
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_local[window].server = server;
    return window;
}

// The entry leaves the table under the lock, and the server is deleted after it is released. An
// unknown handle is ignored.
void LocalSocketBus::unregisterWindow(WindowHandle window)
{
    BusWindowServer *server = nullptr;
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_local.find(window);
        if (it == m_local.end())
            return;
        server = it->server;
        m_local.erase(it);
    }
    delete server; // closing the server removes its socket file
}

QString LocalSocketBus::pathOf(WindowHandle window)
{
    // Linux process ids reach 4194304 at most, so handles made by registerWindow stay below this
    // bound.
    if (window == 0 || window > 0x7FFFFFFF)
        return QString();
    const QString dir = socketDir();
    if (dir.isEmpty())
        return QString();
    // The class and title are not known here, so the hash part is a wildcard; handleOfName below
    // confirms the exact form of the name.
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("*-") + hex8(window)}, QDir::System | QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (handleOfName(name) == window)
            return dir + QLatin1Char('/') + name;
    }
    return QString();
}

WindowHandle LocalSocketBus::findWindow(const QString &windowClass, const QString &title)
{
    const QString dir = socketDir();
    if (dir.isEmpty())
        return 0;
    const QString key = busNameKey(windowClass, title);
    QStringList names = QDir(dir).entryList({key + QStringLiteral("-*")}, QDir::System | QDir::Files | QDir::Hidden);
    // Windows of equal class and title differ only in the handle. Its digits have a fixed width,
    // so the lowest handle that answers wins.
    names.sort();
    for (const QString &name : names) {
        const WindowHandle h = handleOfName(name);
        if (h != 0 && isWindow(h))
            return h;
    }
    return 0;
}

// Windows of this process are answered from the table. For others a connection is the test: it is
// closed without a frame, which the listening side drops on disconnection.
bool LocalSocketBus::isWindow(WindowHandle window)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_local.contains(window))
            return true;
    }
    const QString path = pathOf(window);
    if (path.isEmpty())
        return false;
    const int fd = connectSocket(path, SteadyClock::now() + std::chrono::milliseconds(kPostTimeoutMs));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// For a message without a reply, true means that the frame was handed to the socket, not that the
// handler ran. With a reply wanted, true means that a valid one came back.
bool LocalSocketBus::deliver(WindowHandle window, const Message &m, int timeoutMs, LRESULT *result)
{
    if (m.copyData.size() > kMaxCopyData) {
        PLATFORM_LOG("LocalSocketBus::deliver", 3, "copy data of %d bytes refused\n", int(m.copyData.size()));
        return false;
    }
    // A send from the thread that owns the window cannot wait for its own event loop: call the
    // handler directly, as a window procedure is called for a send within its thread.
    if (m.wantsReply) {
        // Copied under the lock and called after it is released, so the handler may use the bus
        // itself without a deadlock. timeoutMs does not limit a direct call.
        Handler direct;
        {
            std::lock_guard<std::mutex> l(m_lock);
            auto it = m_local.constFind(window);
            if (it != m_local.constEnd() && it->thread == QThread::currentThread())
                direct = it->handler;
        }
        if (direct) {
            const LRESULT r = direct(m);
            if (result)
                *result = r;
            return true;
        }
    }
    const QString path = pathOf(window);
    if (path.isEmpty())
        return false;
    // One deadline covers connecting, sending and the reply together. Zero or less becomes 1 ms.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1);
    const int fd = connectSocket(path, deadline);
    if (fd < 0)
        return false;
    BusRequestHeader h;
    // Clears padding too, since the struct is sent as raw bytes.
    std::memset(&h, 0, sizeof(h));
    h.magic = kBusMagic;
    h.version = kBusVersion;
    h.flags = (m.wantsReply ? kBusFlagWantsReply : 0) | (m.hasCopyData ? kBusFlagCopyData : 0);
    h.msg = m.msg;
    h.dataLen = m.hasCopyData ? uint32_t(m.copyData.size()) : 0;
    h.wParam = m.wParam;
    h.lParam = m.lParam;
    h.dwData = m.dwData;
    // The receiver compares this with its own handle and drops a frame that does not match.
    h.target = window;
    QByteArray frame(sizeof(h), Qt::Uninitialized);
    std::memcpy(frame.data(), &h, sizeof(h));
    if (m.hasCopyData)
        frame.append(m.copyData);
    bool ok = transferAll(fd, frame.data(), size_t(frame.size()), true, deadline);
    if (ok && m.wantsReply) {
        char buf[sizeof(BusReply)];
        BusReply r;
        // A time-out or a closed peer gives false here, though the handler may have run already.
        ok = transferAll(fd, buf, sizeof(buf), false, deadline);
        if (ok) {
            std::memcpy(&r, buf, sizeof(r));
            ok = r.magic == kBusMagic && r.status == 0;
            if (ok && result)
                *result = r.result;
        }
    }
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------------------------------------

namespace {
MessageBus *g_bus = nullptr;
} // namespace

// An installed bus takes precedence. The socket bus is created at the first call that finds none,
// and then serves the whole process.
MessageBus &messageBus()
{
    if (g_bus)
        return *g_bus;
    // Never destroyed: windows are unregistered by their owners before the application ends.
    static LocalSocketBus *system = new LocalSocketBus;
    return *system;
}

// The caller keeps ownership and must keep b alive while it is set; nullptr brings the socket bus
// back. The pointer has no lock, so set it while no other thread uses the bus.
void setMessageBus(MessageBus *b)
{
    g_bus = b;
}

} // namespace slate::bus

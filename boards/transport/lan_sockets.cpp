/*
 * Turns what arrives on two kinds of socket into separate messages that a caller reads one by one.
 * Both classes follow the same path: the readyRead handler DataReceived moves bytes from the Qt
 * socket into a ring, and ReadData takes them out again. Over TCP, LanFrameCutter finds the
 * message borders in the bytes themselves, while over UDP a queue of lengths and senders runs
 * beside the ring. The shared takeArrived helper triggers that handler without an event loop, so
 * blocking callers work too. Ring positions are plain integers without a lock, so the handlers and
 * reads of one object belong on one thread.
 */
#include "boards/transport/lan_sockets.h"

#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/netguard.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QUdpSocket>
#include <cstring>

namespace {
constexpr int kFillLimit = 799; // more unread bytes than this: leave the rest in the socket
constexpr int kFloodPauseMs = 100;
// The read position must pass this index before unread bytes are moved to the front, so short
// frames do not cost a memmove each.
constexpr int kCompactAfter = 899;
constexpr int kPollMs = 10;
// Laid out like any other frame: length byte 4 plus the 2 bytes before the payload's end gives the
// 6 bytes here.
const unsigned char kTcpHeartbeat[6] = {0x7E, 0x04, 0x00, 0x00, 0x00, 0xCE};

// A literal address is used as it stands and needs no lookup. For a name the lookup blocks, and
// the first IPv4 result wins; without one the first result of any kind is taken, and a failed
// lookup gives a null address.
QHostAddress resolveHost(const QString &host)
{
    QHostAddress address(host);
    if (!address.isNull())
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return info.addresses().isEmpty() ? QHostAddress() : info.addresses().first();
}
} // namespace

QTcpClientSocket::QTcpClientSocket(QObject *parent) : QObject(parent), m_pSocket(new QTcpSocket(this))
{
    connect(m_pSocket, &QTcpSocket::connected, this, &QTcpClientSocket::ConnectedByServer);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &QTcpClientSocket::DataReceived);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &QTcpClientSocket::DisconnectedByServer);
}

QTcpClientSocket::~QTcpClientSocket()
{
    if (m_nConnected) {
        m_nConnected = 0;
        m_pSocket->close();
    }
    m_frames.clear();
    // Signals are cut before the delete so that a late disconnected or readyRead cannot call a
    // slot of an object being destroyed.
    m_pSocket->disconnect(this);
    delete m_pSocket;
}

// Answers 0 when connected and 1 for bad arguments, a refused destination or a failed attempt. It
// blocks for the name lookup and then up to timeoutMs for the connection.
int QTcpClientSocket::ConnectToServer(const char *host, int port, int timeoutMs)
{
    if (!host || port <= 0 || timeoutMs <= 0)
        return 1;
    if (m_nConnected) {
        m_nConnected = 0;
        m_pSocket->close();
    }
    // Also ends an attempt still under way, which the connected flag does not show; connectToHost
    // needs an idle socket.
    m_pSocket->abort();
    const QHostAddress address = resolveHost(QString::fromLocal8Bit(host));
    if (!slate::net::destinationAllowed(address)) {
        Pub_LogMessage(LOG_COM, "QTcpClientSocket::ConnectToServer", 3, "destination (%s) refused", host);
        return 1;
    }
    m_pSocket->connectToHost(address, quint16(port), QIODevice::ReadWrite);
    if (m_pSocket->waitForConnected(timeoutMs)) {
        m_nConnected = 1;
        return 0;
    }
    Pub_LogMessage(LOG_COM, "QTcpClientSocket::ConnectToServer", 3, "connect (%s:%d) failed(%s)", host, port,
                   qPrintable(m_pSocket->errorString()));
    return 1;
}

int QTcpClientSocket::SendData(const unsigned char *bytes, int length)
{
    if (!m_nConnected || !bytes || length <= 0)
        return 1;
    const qint64 r = m_pSocket->write(reinterpret_cast<const char *>(bytes), length);
    // Pushes the buffered bytes to the system now, since a caller without an event loop would
    // otherwise leave them in Qt's write buffer.
    m_pSocket->flush();
    return int(r);
}

void QTcpClientSocket::ConnectedByServer()
{
    m_nConnected = 1;
}

void QTcpClientSocket::DisconnectedByServer()
{
    m_nConnected = 0;
    m_pSocket->close();
}

void QTcpClientSocket::DataReceived()
{
    while (m_pSocket->bytesAvailable() > 0) {
        Pub_LogMessage(LOG_COM, "QTcpClientSocket::DataReceived", 7, "before received, start[%d], end[%d], len[%d]",
                       m_frames.readPos(), m_frames.writePos(), m_frames.unread());
        if (m_frames.unread() > kFillLimit) {
            slate::sleepMs(kFloodPauseMs);
            return;
        }
        // One read stops at the physical end of the ring. With the write position at 4000 and 100
        // bytes unread, 96 bytes fit; the next turn of the loop continues at index 0.
        const qint64 want = qMin<qint64>(m_pSocket->bytesAvailable(), m_frames.writableRun());
        if (want <= 0)
            return;
        unsigned char *at = m_frames.writeAt();
        const qint64 n = m_pSocket->read(reinterpret_cast<char *>(at), want);
        if (n <= 0)
            return;
        // The bytes were read into the ring but are not committed, so the next read overwrites
        // them. This matches only when a read yields exactly these six bytes.
        if (n == 6 && std::memcmp(at, kTcpHeartbeat, 6) == 0)
            continue; // the module's heartbeat
        m_frames.commit(int(n));
        Pub_LogMessage(LOG_COM, "QTcpClientSocket::DataReceived", 7,
                       "after received, nBytesAvailable[%d], start[%d], end[%d], len[%d]", int(n), m_frames.readPos(),
                       m_frames.writePos(), m_frames.unread());
    }
}

int LanFrameCutter::writableRun() const
{
    // The first term is the distance to the end of the array, the second the free space. A full
    // ring gives 0, which equal positions alone could not tell from an empty one; the unread count
    // decides.
    return qMin(LAN_RING_SIZE - m_nWritePos, LAN_RING_SIZE - m_nUnread);
}

void LanFrameCutter::commit(int n)
{
    m_nWritePos = (m_nWritePos + n) % LAN_RING_SIZE;
    m_nUnread += n;
}

int LanFrameCutter::append(const unsigned char *bytes, int n)
{
    int taken = 0;
    while (taken < n) {
        const int run = qMin(writableRun(), n - taken);
        if (run <= 0)
            break;
        std::memcpy(writeAt(), bytes + taken, size_t(run));
        commit(run);
        taken += run;
    }
    return taken;
}

void LanFrameCutter::clear()
{
    std::memset(m_ring, 0, sizeof m_ring);
    m_nReadPos = m_nWritePos = m_nUnread = 0;
}

void LanFrameCutter::drop(int n)
{
    m_nReadPos = (m_nReadPos + n) % LAN_RING_SIZE;
    m_nUnread -= n;
    compactIfSplit();
}

void LanFrameCutter::compactIfSplit()
{
    // Only unread bytes in one piece are moved; a run that wraps stays where it is. With read
    // position 1000 and 200 unread, the bytes go to 0..199 and writing resumes at 200.
    if (m_nReadPos > kCompactAfter && m_nReadPos + m_nUnread <= LAN_RING_SIZE) {
        std::memmove(m_ring, m_ring + m_nReadPos, size_t(m_nUnread));
        m_nWritePos = m_nUnread % LAN_RING_SIZE;
        m_nReadPos = 0;
    }
}

// The read position always rests on the first byte not yet judged. Garbage is dropped a byte at a
// time, so a good frame behind a broken one is still found.
int LanFrameCutter::cut(unsigned char *buffer, int capacity)
{
    while (m_nUnread > 0) {
        if (m_ring[m_nReadPos] != 0x7E) {
            drop(1);
            continue;
        }
        // Total length is the length byte plus 2, so 4 means 6 bytes. With a single unread byte
        // the length is unknown and 0 stands for that.
        const int len = m_nUnread >= 2 ? m_ring[(m_nReadPos + 1) % LAN_RING_SIZE] + 2 : 0;
        // A length the caller's buffer cannot hold is no frame of ours (or a broken one): skip its
        // start byte at once and look for the next, instead of waiting for bytes that would only
        // be thrown away together with the good frames among them.
        if (len > capacity) {
            m_badFrames.hit("frame of %d bytes exceeds %d, skipped", len, capacity);
            drop(1);
            continue;
        }
        // Nothing is dropped here: the start byte stays in place and the next call tries the same
        // frame again with more bytes behind it.
        if (len == 0 || m_nUnread < len)
            return 0;
        // A frame must end with its end byte; anything else is a broken or hostile frame and is
        // skipped rather than copied.
        if (m_ring[(m_nReadPos + len - 1) % LAN_RING_SIZE] != m_endByte) {
            m_badFrames.hit("frame without end byte, skipped");
            drop(1);
            continue;
        }
        // A good frame closes the run of skipped ones, so the next broken frame is logged afresh.
        m_badFrames.end();
        // A frame may wrap round the ring. At read position 4090 a 10-byte frame is copied as 6
        // bytes from the end and 4 from the start.
        const int first = qMin(len, LAN_RING_SIZE - m_nReadPos);
        std::memcpy(buffer, m_ring + m_nReadPos, size_t(first));
        if (first < len)
            std::memcpy(buffer + first, m_ring, size_t(len - first));
        drop(len);
        return len;
    }
    return 0;
}

int QTcpClientSocket::ReadData(unsigned char *buffer, int capacity, int timeoutMs)
{
    if (!buffer || capacity < 1 || timeoutMs < 1 || !m_nConnected)
        return -1;
    Pub_LogMessage(LOG_COM, "QTcpClientSocket::ReadData", 7, "raw start[%d], end[%d], len[%d]", m_frames.readPos(),
                   m_frames.writePos(), m_frames.unread());
    // When more bytes are unread than the buffer holds, the ring is searched at once; otherwise
    // newly arrived bytes are fetched first, waiting up to timeoutMs.
    if (m_frames.unread() == 0 || capacity >= m_frames.unread())
        TakeArrived(timeoutMs);
    // The time-out bounds only the wait for more bytes: a frame already in the ring is handed out
    // even when the thread got to look at it late.
    const int64_t start = slate::nowMs();
    for (;;) {
        const int len = m_frames.cut(buffer, capacity);
        if (len > 0)
            return len;
        if (m_frames.unread() == 0)
            return 0;
        Pub_LogMessage(LOG_COM, "QTcpClientSocket::ReadData", 7, "while start[%d], end[%d], len[%d]",
                       m_frames.readPos(), m_frames.writePos(), m_frames.unread());
        if (slate::elapsedMs(start) >= timeoutMs)
            return 0;
        // A negative answer comes back without having waited, so the sleep keeps this loop from
        // spinning until the time-out.
        if (TakeArrived(kPollMs) < 0)
            slate::sleepMs(kPollMs);
    }
}

namespace {
// Waits on the program clock until the socket's descriptor is readable, then lets the socket
// object take what arrived (its readyRead runs the caller's handler): 1 bytes taken, 0 time-out,
// -1 no connection to wait on or nothing could be taken.
int takeArrived(QAbstractSocket *socket, int timeoutMs)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return -1;
    const int r = slate::waitReadable(int(fd), timeoutMs);
    if (r <= 0)
        return r;
    return socket->waitForReadyRead(0) ? 1 : -1;
}
} // namespace

int QTcpClientSocket::TakeArrived(int timeoutMs)
{
    return takeArrived(m_pSocket, timeoutMs);
}

int QTcpClientSocket::WaitForData(int timeoutMs)
{
    // Bytes the socket object already holds are not seen on the descriptor.
    if (m_pSocket->bytesAvailable() > 0)
        return 1;
    const qintptr fd = m_pSocket->socketDescriptor();
    if (fd < 0)
        return -1;
    return slate::waitReadable(int(fd), timeoutMs);
}

QUdpBroadcast::QUdpBroadcast(QObject *parent) : QObject(parent), m_pSocket(new QUdpSocket(this))
{
    connect(m_pSocket, &QUdpSocket::readyRead, this, &QUdpBroadcast::DataReceived);
}

QUdpBroadcast::~QUdpBroadcast()
{
    std::memset(m_ring, 0, sizeof m_ring);
    m_pSocket->disconnect(this);
    delete m_pSocket;
}

void QUdpBroadcast::SetAddresses(const QHostAddress &destination, const QHostAddress &bindAddress)
{
    m_destination = destination;
    m_bindAddress = bindAddress;
}

// Answers 1 when bound and 0 when not, the reverse of ConnectToServer. An earlier binding is
// closed first because bind needs an unconnected socket.
int QUdpBroadcast::SetPorts(int destPort, int localPort)
{
    m_nDestPort = destPort;
    m_nLocalPort = localPort;
    if (m_pSocket->state() != QAbstractSocket::UnconnectedState)
        m_pSocket->close();
    return m_pSocket->bind(m_bindAddress, quint16(localPort), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
               ? 1
               : 0;
}

int QUdpBroadcast::SendData(const unsigned char *bytes, int length, int timeoutMs)
{
    if (!bytes || length <= 0 || timeoutMs <= 0)
        return -1;
    // Checked on each send, as SetAddresses can change the destination between two of them.
    if (!slate::net::destinationAllowed(m_destination)) {
        Pub_LogMessage(LOG_COM, "QUdpBroadcast::SendData", 3, "destination (%s) refused",
                       qPrintable(m_destination.toString()));
        return -1;
    }
    const qint64 n =
        m_pSocket->writeDatagram(reinterpret_cast<const char *>(bytes), length, m_destination, quint16(m_nDestPort));
    if (n < 0)
        return -1;
    m_pSocket->waitForBytesWritten(timeoutMs);
    return int(n);
}

void QUdpBroadcast::DataReceived()
{
    while (m_pSocket->hasPendingDatagrams()) {
        const qint64 size = m_pSocket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), 0);
        QHostAddress sender;
        const qint64 n = m_pSocket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (n <= 0)
            continue;
        // One slot stays free so that equal positions always mean an empty ring.
        const int used = (m_nWritePos - m_nReadPos + LAN_RING_SIZE) % LAN_RING_SIZE;
        // With the write position at 10 and the read position at 4090, 16 bytes are used and 4079
        // remain. A datagram goes in whole or not at all, which keeps the queued lengths in step
        // with the ring's bytes.
        const int room = LAN_RING_SIZE - 1 - used;
        if (n > room) {
            Pub_LogMessage(LOG_COM, "QUdpBroadcast::DataReceived", 3, "ring full, datagram of %d bytes dropped",
                           int(n));
            continue;
        }
        for (qint64 i = 0; i < n; ++i) {
            m_ring[m_nWritePos] = static_cast<unsigned char>(datagram[int(i)]);
            m_nWritePos = (m_nWritePos + 1) % LAN_RING_SIZE;
        }
        m_datagrams.push_back(Pending{int(n), sender});
    }
}

bool QUdpBroadcast::WaitForData(int ms)
{
    DataReceived();
    if (!m_datagrams.empty())
        return true;
    const int64_t start = slate::nowMs();
    // takeArrived normally runs DataReceived through readyRead; the second call picks up whatever
    // is still pending.
    if (m_pSocket->state() == QAbstractSocket::BoundState && takeArrived(m_pSocket, ms) > 0)
        DataReceived();
    // Without a datagram the whole wait passes, also when there was no socket to wait on, so a
    // caller's loop moves on in time.
    const int64_t left = ms - slate::elapsedMs(start);
    if (m_datagrams.empty() && left > 0)
        slate::sleepMs(int(left));
    return !m_datagrams.empty();
}

// Does not wait for a datagram to arrive; WaitForData is the call that blocks.
int QUdpBroadcast::ReadData(unsigned char *buffer, int n, int timeout, QHostAddress *source)
{
    if (!buffer || n <= 0 || timeout <= 0)
        return -1;
    DataReceived(); // a caller without an event loop collects pending datagrams here
    if (m_datagrams.empty())
        return -1;
    // One datagram per call, cut to the caller's buffer.
    const int len = m_datagrams.front().length;
    if (source)
        *source = m_datagrams.front().sender;
    m_datagrams.pop_front();
    const int take = qMin(len, n);
    for (int i = 0; i < take; ++i)
        buffer[i] = m_ring[(m_nReadPos + i) % LAN_RING_SIZE];
    if (take < len)
        Pub_LogMessage(LOG_COM, "QUdpBroadcast::ReadData", 3, "datagram of %d bytes cut to %d", len, take);
    // Advances by the full datagram, not by what was copied. For 300 bytes read into a 256-byte
    // buffer the last 44 are discarded, so the next read starts on a datagram border.
    m_nReadPos = (m_nReadPos + len) % LAN_RING_SIZE;
    return take;
}

// Positions and queue are cleared together, since a queued length without its bytes would misplace
// later reads. SetPorts binds the socket again.
void QUdpBroadcast::StopBroardcast()
{
    m_pSocket->close();
    std::memset(m_ring, 0, sizeof m_ring);
    m_nReadPos = 0;
    m_nWritePos = 0;
    m_datagrams.clear();
}

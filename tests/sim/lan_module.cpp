/*
 * Runs a set of network modules on one background thread that polls all their sockets. The
 * constructor opens the sockets and starts the thread only if every one succeeded, so callers
 * check ok() first. The thread answers the UDP search and port queries, accepts one TCP client per
 * module and passes its bytes to that module's EmBoard. Tests call the public methods from their
 * own thread; m_lock guards the client sockets, counters and logs that both sides use. The module
 * list itself is fixed before the thread starts and is read without the lock.
 */
#include "tests/sim/lan_module.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace slate::sim {

// One module's sockets and state. clientFd is -1 while no host is connected, and both the thread
// and the test can change it, so it is written under m_lock. The board is used by the thread alone
// once that runs.
struct LanModuleSim::Module
{
    LanModuleSpec spec;
    EmBoard board;
    int udpFd = -1;    // answers leave from the module's own address
    int listenFd = -1;
    int clientFd = -1;
    int tcpPort = 0;
    int connections = 0;
    QByteArray received;
};

namespace {

sockaddr_in address(const QByteArray &ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.constData(), &a.sin_addr);
    return a;
}

// Opens and binds an IPv4 socket that the caller must close, or returns -1. With port 0 the system
// picks a free port, which is why the real number is read back with getsockname().
int boundSocket(int type, const QByteArray &ip, int port, int *boundPort)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Only the TCP listener may rebind over connections still closing: a shared UDP port would let
    // a simulator of another run on this machine take this run's search and query datagrams.
    if (type == SOCK_STREAM) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a = address(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    if (boundPort)
        *boundPort = ntohs(a.sin_port);
    return fd;
}

} // namespace

// Builds the 94 bytes with the IP at 5 to 8 in network order and the MAC at 83 to 88. mac must
// hold at least six bytes, as that many are copied. The last byte is the low byte of the sum of
// the 93 before it, so it has to be computed after everything else is filled in.
QByteArray lanSearchAnswer(const QByteArray &ip, const QByteArray &mac, bool badCheckByte)
{
    QByteArray a(94, '\0');
    a[0] = char(0xFE);
    a[1] = char(0x5E);
    in_addr v4{};
    inet_pton(AF_INET, ip.constData(), &v4);
    std::memcpy(a.data() + 5, &v4, 4);
    std::memcpy(a.data() + 83, mac.constData(), 6);
    unsigned sum = 0;
    for (int i = 0; i < 93; ++i)
        sum += static_cast<unsigned char>(a[i]);
    a[93] = char((sum + (badCheckByte ? 1 : 0)) & 0xFF);
    return a;
}

QByteArray lanPortAnswer(const QByteArray &mac, int port)
{
    QByteArray a(128, '\0');
    a[0] = 0x61;
    a[1] = char(0xFF);
    std::memcpy(a.data() + 2, mac.constData(), 6);
    // The port goes low byte first: 8080 (0x1F90) is stored as 90 1F.
    a[126] = char(port & 0xFF);
    a[127] = char((port >> 8) & 0xFF);
    return a;
}

LanModuleSim::LanModuleSim(const std::vector<LanModuleSpec> &modules, int searchPort, int queryPort)
{
    m_searchFd = boundSocket(SOCK_DGRAM, "127.0.0.1", searchPort, &m_searchPort);
    m_queryFd = boundSocket(SOCK_DGRAM, "127.0.0.1", queryPort, &m_queryPort);
    m_ok = m_searchFd >= 0 && m_queryFd >= 0;
    for (const LanModuleSpec &spec : modules) {
        auto m = std::make_unique<Module>();
        m->spec = spec;
        m->board.firmwareMajor = spec.firmwareMajor;
        m->board.badChecksum = spec.badHandshakeSum;
        m->udpFd = boundSocket(SOCK_DGRAM, spec.ip, 0, nullptr);
        m->listenFd = boundSocket(SOCK_STREAM, spec.ip, spec.tcpPort, &m->tcpPort);
        // Once anything has failed, listen() is skipped for the remaining modules. The module is
        // still added to the list so that the destructor closes whatever it did open.
        m_ok = m_ok && m->udpFd >= 0 && m->listenFd >= 0 && ::listen(m->listenFd, 4) == 0;
        m_modules.push_back(std::move(m));
    }
    if (!m_ok)
        return;
    // Must be set before the thread starts, or run() could see 0 and return at once.
    m_run = 1;
    m_thread = std::thread([this] { run(); });
}

LanModuleSim::~LanModuleSim()
{
    // The thread notices the cleared flag after its current pass, as its poll waits 10 ms at most.
    // It must be joined before the sockets are closed, or it could still use a descriptor that is
    // gone. If the constructor failed there is no thread to join.
    m_run = 0;
    if (m_thread.joinable())
        m_thread.join();
    for (auto &m : m_modules)
        for (int fd : {m->udpFd, m->listenFd, m->clientFd})
            if (fd >= 0)
                ::close(fd);
    for (int fd : {m_searchFd, m_queryFd})
        if (fd >= 0)
            ::close(fd);
}

int LanModuleSim::tcpPort(int module) const
{
    // Needs no lock because the port is set in the constructor and does not change. An index out
    // of range throws, here and in the other methods that take a module.
    return m_modules.at(size_t(module))->tcpPort;
}

bool LanModuleSim::send(const QByteArray &bytes, int module)
{
    // Holding the lock through the send keeps the thread from closing the socket meanwhile and
    // from mixing a board answer into these bytes. A partial send also returns false. MSG_NOSIGNAL
    // turns a closed connection into an error instead of a signal that would end the process.
    std::lock_guard<std::mutex> l(m_lock);
    Module &m = *m_modules.at(size_t(module));
    return m.clientFd >= 0 && ::send(m.clientFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void LanModuleSim::dropClient(int module)
{
    std::lock_guard<std::mutex> l(m_lock);
    Module &m = *m_modules.at(size_t(module));
    if (m.clientFd >= 0) {
        ::shutdown(m.clientFd, SHUT_RDWR);
        ::close(m.clientFd);
        // Marks the module as free, so run() leaves it out of its next poll and clientConnected()
        // turns false.
        m.clientFd = -1;
    }
}

bool LanModuleSim::clientConnected(int module) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_modules.at(size_t(module))->clientFd >= 0;
}

int LanModuleSim::connections(int module) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_modules.at(size_t(module))->connections;
}

QList<QByteArray> LanModuleSim::searches() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_searches;
}

QByteArray LanModuleSim::exchanges() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_exchanges;
}

QList<QByteArray> LanModuleSim::queries() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_queries;
}

QByteArray LanModuleSim::tcpReceived(int module) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_modules.at(size_t(module))->received;
}

// Only the exact four-byte search is answered, and then by every module. from must point to the
// sender's sockaddr_in. Sending from each module's own udpFd gives the answer that module's source
// address.
void LanModuleSim::answerSearch(const QByteArray &datagram, const void *from)
{
    if (datagram != QByteArray::fromHex("ff040205"))
        return;
    for (auto &m : m_modules) {
        // A separate namedIp lets the address inside the answer differ from the one it is sent
        // from.
        const QByteArray named = m->spec.namedIp.isEmpty() ? m->spec.ip : m->spec.namedIp;
        const QByteArray a = lanSearchAnswer(named, m->spec.mac, m->spec.badCheckByte);
        ::sendto(m->udpFd, a.constData(), size_t(a.size()), 0, static_cast<const sockaddr *>(from), sizeof(sockaddr_in));
    }
}

// A query is nine bytes: 51 09, the wanted MAC, and a last byte that is not looked at. A module
// answers when the MAC is its own or answerOtherQueries is set; with answerPortQuery off it stays
// silent in both cases.
void LanModuleSim::answerQuery(const QByteArray &datagram, const void *from)
{
    if (datagram.size() != 9 || static_cast<unsigned char>(datagram[0]) != 0x51 || datagram[1] != 0x09)
        return;
    for (auto &m : m_modules) {
        if (!m->spec.answerPortQuery || (datagram.mid(2, 6) != m->spec.mac && !m->spec.answerOtherQueries))
            continue;
        const QByteArray a = lanPortAnswer(m->spec.mac, m->tcpPort);
        ::sendto(m->udpFd, a.constData(), size_t(a.size()), 0, static_cast<const sockaddr *>(from), sizeof(sockaddr_in));
    }
}

// Each pass builds the poll list afresh, since clients come and go. Slots 0 and 1 are search and
// query; module k has its listener at 2 + 2k and its client at 3 + 2k, so module 1 uses 4 and 5.
// The loops below rely on this order.
void LanModuleSim::run()
{
    while (m_run.load()) {
        std::vector<pollfd> fds{{m_searchFd, POLLIN, 0}, {m_queryFd, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> l(m_lock);
            for (auto &m : m_modules) {
                fds.push_back({m->listenFd, POLLIN, 0});
                // A clientFd of -1 can be added as it is: poll() skips negative descriptors, and
                // the slot keeps the numbering intact.
                fds.push_back({m->clientFd, POLLIN, 0});
            }
        }
        // The short timeout lets the loop see a cleared m_run, and clients accepted in the last
        // pass, even when no traffic arrives.
        if (::poll(fds.data(), nfds_t(fds.size()), 10) <= 0)
            continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[size_t(i)].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fds[size_t(i)].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                continue;
            const QByteArray d(buf, int(n));
            {
                // Logged before the answer goes out, so a test that has received the answer will
                // find its request in the log.
                std::lock_guard<std::mutex> l(m_lock);
                (i == 0 ? m_searches : m_queries).append(d);
                m_exchanges.append(i == 0 ? 'S' : 'Q');
            }
            (i == 0 ? m_lastSearchSource : m_lastQuerySource) = ntohs(from.sin_port);
            if (i == 0)
                answerSearch(d, &from);
            else
                answerQuery(d, &from);
        }
        for (size_t k = 0; k < m_modules.size(); ++k) {
            Module &m = *m_modules[k];
            if (fds[2 + 2 * k].revents & POLLIN) {
                const int c = ::accept4(m.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    std::lock_guard<std::mutex> l(m_lock);
                    // A module serves one client, so a new connection replaces the old one. The
                    // old socket is closed only after the new one exists, so the two numbers
                    // differ and the check below skips the stale event.
                    if (m.clientFd >= 0)
                        ::close(m.clientFd);
                    m.clientFd = c;
                    ++m.connections;
                }
            }
            // POLLHUP is included so that a closed connection also reaches recv() and is cleaned
            // up there.
            if (fds[3 + 2 * k].fd >= 0 && (fds[3 + 2 * k].revents & (POLLIN | POLLHUP))) {
                std::lock_guard<std::mutex> l(m_lock);
                // The poll ran without the lock, so the client may have been dropped or replaced
                // since.
                if (m.clientFd != fds[3 + 2 * k].fd)
                    continue;
                const ssize_t n = ::recv(m.clientFd, buf, sizeof buf, 0);
                // Zero means the host closed the connection and a negative value is an error; both
                // free the module for the next client.
                if (n <= 0) {
                    ::close(m.clientFd);
                    m.clientFd = -1;
                    continue;
                }
                const QByteArray chunk(buf, int(n));
                m.received += chunk;
                // The board sees just this chunk, so a handshake split over two reads gets no
                // answer, though received keeps all its bytes.
                const QByteArray answer = m.board.answer(chunk);
                if (!answer.isEmpty())
                    ::send(m.clientFd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            }
        }
    }
}

// Carries the ports really bound, which matter when the constructor was given 0. The zero local
// ports leave the host's own side to any free port.
LanEndpoints LanModuleSim::endpoints() const
{
    LanEndpoints ep;
    ep.searchPort = m_searchPort;
    ep.queryPort = m_queryPort;
    ep.searchLocalPort = 0;
    ep.queryLocalPort = 0;
    return ep;
}

} // namespace slate::sim

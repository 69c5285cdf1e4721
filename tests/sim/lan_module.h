#pragma once
// Simulated serial-to-Ethernet modules on loopback, each with an EM board behind it. One listener
// on 127.0.0.1 takes the host's search and port queries (as every module on a segment would hear a
// broadcast); each module answers from its own loopback address (127.0.0.x) and serves TCP there,
// where its EM board answers the handshake and the test sends board frames. Plain POSIX sockets on
// a thread of the simulator's own, so it also runs inside a separate process.

#include "boards/families/lan_em.h"
#include "tests/sim/em_board.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace slate::sim {

struct LanModuleSpec
{
    QByteArray ip = "127.0.0.1";       // the module's own address: answers come from it, TCP listens on it
    QByteArray namedIp;                // the address written into the search answer (empty: ip)
    QByteArray mac = QByteArray::fromHex("02a1b2c3d4e5");
    bool badCheckByte = false;         // search answer with a wrong check byte
    bool answerOtherQueries = false;   // answers port queries for other modules too (with its own MAC)
    bool answerPortQuery = true;
    int tcpPort = 0;                   // 0: any free port
    int firmwareMajor = 0x23;          // of the EM board behind the module
    bool badHandshakeSum = false;      // the board's handshake answer carries a wrong sum
};

class LanModuleSim
{
public:
    // searchPort / queryPort: where the host's search and port query go on 127.0.0.1 (0: free ports).
    explicit LanModuleSim(const std::vector<LanModuleSpec> &modules, int searchPort = 0, int queryPort = 0);
    ~LanModuleSim();
    bool ok() const { return m_ok; }
    int searchPort() const { return m_searchPort; }
    int queryPort() const { return m_queryPort; }
    int tcpPort(int module = 0) const;
    // The host's search and port query sent to this simulator, from free local ports.
    LanEndpoints endpoints() const;

    // Sends bytes to the host connected to the module's TCP port; false when none is connected.
    bool send(const QByteArray &bytes, int module = 0);
    // Closes the host's connection (the module drops it).
    void dropClient(int module = 0);
    bool clientConnected(int module = 0) const;
    int connections(int module = 0) const;
    // What the host sent: the search datagrams, the port queries, the bytes on TCP.
    QList<QByteArray> searches() const;
    QList<QByteArray> queries() const;
    QByteArray tcpReceived(int module = 0) const;
    // The UDP requests in arrival order: S a search, Q a port query.
    QByteArray exchanges() const;
    // Source ports of the host's search and port queries (the last ones seen).
    int lastSearchSourcePort() const { return m_lastSearchSource.load(); }
    int lastQuerySourcePort() const { return m_lastQuerySource.load(); }

private:
    struct Module;
    void run();
    void answerSearch(const QByteArray &datagram, const void *from);
    void answerQuery(const QByteArray &datagram, const void *from);

    std::vector<std::unique_ptr<Module>> m_modules;
    int m_searchFd = -1;
    int m_queryFd = -1;
    int m_searchPort = 0;
    int m_queryPort = 0;
    bool m_ok = false;
    std::atomic<int> m_run{0};
    std::atomic<int> m_lastSearchSource{0};
    std::atomic<int> m_lastQuerySource{0};
    std::thread m_thread;
    mutable std::mutex m_lock;
    QList<QByteArray> m_searches;
    QList<QByteArray> m_queries;
    QByteArray m_exchanges;
};

// A search answer of 94 bytes for a module (inner address, MAC), check byte correct unless bad.
QByteArray lanSearchAnswer(const QByteArray &ip, const QByteArray &mac, bool badCheckByte = false);
// A port answer of 128 bytes.
QByteArray lanPortAnswer(const QByteArray &mac, int port);

} // namespace slate::sim
Q_DECLARE_METATYPE(slate::sim::LanModuleSpec)

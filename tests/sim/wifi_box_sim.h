#pragma once
// A simulated Wi-Fi box on loopback: a TCP server that speaks the box's frames
//   7E, length (total size - 2), type, index, value, 6F
// Get request 7E 03 02 idx 6F is answered with the 41-byte get reply 7E 27 20 idx value[36] 6F;
// a set or execute request (41 bytes, type 03) is answered with the set reply 7E 03 30 idx 6F and
// a set changes the stored value. Every whole frame the host sent is recorded. One host at a
// time: a new connection replaces the old one. Plain POSIX sockets on a thread of its own that
// blocks in poll() on its sockets and a wake pipe.

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace slate::sim {

class WifiBoxSim
{
public:
    enum Failure {
        None,
        RefuseConnect, // the port is closed: a connect is refused
        ShortReply,    // a get is answered with a well-formed reply carrying only 3 value bytes
        NoSetReply,    // set and execute requests get no reply (gets are answered)
        EmptySsid,     // the SSID (index 2) reads as an empty value
        NoReply,       // nothing is answered
        OtherItemSetReply, // a set of an SSID or password is not taken and is answered with a set
                           // reply naming item 0 (the script still runs)
    };

    // Listens on ip (a loopback address) and port (0: a free port).
    explicit WifiBoxSim(const QByteArray &ip = "127.0.0.1", int port = 0);
    ~WifiBoxSim();
    WifiBoxSim(const WifiBoxSim &) = delete;
    WifiBoxSim &operator=(const WifiBoxSim &) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    QByteArray ip() const { return m_ip; }

    // Takes effect before it returns (a refused port is closed, a reopened one listens again).
    void setFailure(Failure f);
    // The value the box holds for an index (2 SSID, 3 password, 4 5 GHz SSID, 5 5 GHz password).
    void setValue(int index, const QByteArray &value);
    QByteArray value(int index) const;

    // The whole frames the host sent, in order, and the names of the scripts it ran.
    QList<QByteArray> frames() const;
    QList<QByteArray> scripts() const;
    void clearFrames();
    // Waits until at least count whole frames have come since the last clearFrames(), at most
    // timeoutMs of real time (the host's last request may still be on its way when the host's
    // call returns); true when they have.
    bool waitForFrames(int count, int timeoutMs = 10000) const;
    // Connections accepted so far, and whether a host is connected now.
    int connections() const;
    bool clientConnected() const;

private:
    void run();
    void wake();
    bool openListener();
    // Takes the bytes the connected host has sent and not yet read (its socket is left open).
    void drainClient();
    void takeBytes(const char *bytes, int n);
    void handleFrame(const QByteArray &frame);
    void sendToClient(const QByteArray &bytes);

    QByteArray m_ip;
    int m_port = 0;
    bool m_ok = false;
    int m_listenFd = -1;
    int m_clientFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_run{false};
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::condition_variable m_applied;
    mutable std::condition_variable m_frameCame;
    Failure m_failure = None;
    int m_failureSeen = 0;   // generation of the failure mode the thread has put in place
    int m_failureWanted = 0; // generation asked for
    QByteArray m_values[6];
    QList<QByteArray> m_frames;
    QList<QByteArray> m_scripts;
    QByteArray m_pending; // bytes of the host not yet forming a whole frame
    int m_connections = 0;
};

} // namespace slate::sim

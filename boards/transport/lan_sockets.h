#pragma once
// The sockets of the LAN boards: a TCP client that hands out one EM frame at a time, and the UDP
// socket of the module search. Destinations are checked by the network guard before any traffic.

#include "core/log_run.h"

#include <QHostAddress>
#include <QObject>
#include <deque>

class QTcpSocket;
class QUdpSocket;

constexpr int LAN_RING_SIZE = 4096;

// The frames of a byte stream that arrives in pieces: the bytes are kept in a ring as they come,
// and frames (0x7E, a length byte L, then L more bytes of which the last is the end byte) are cut
// from it one at a time. A byte that starts no frame, a frame without its end byte and a frame
// too long for the caller's buffer are skipped, each run of them logged once.
class LanFrameCutter
{
public:
    void SetEndByte(unsigned char endByte) { m_endByte = endByte; }
    int unread() const { return m_nUnread; }
    int readPos() const { return m_nReadPos; }
    int writePos() const { return m_nWritePos; }
    // Where arriving bytes go, and how many fit there without wrapping round the ring.
    unsigned char *writeAt() { return m_ring + m_nWritePos; }
    int writableRun() const;
    // Takes n bytes written at writeAt() (at most writableRun()).
    void commit(int n);
    // Copies in as many of the n bytes as the ring has room for; answers how many.
    int append(const unsigned char *bytes, int n);
    // Cuts the next frame into buffer and answers its length; 0 when the unread bytes hold no
    // whole frame (none at all, or the start of one whose rest has not come yet).
    int cut(unsigned char *buffer, int capacity);
    // Forgets every unread byte.
    void clear();

private:
    void drop(int n);
    void compactIfSplit();

    unsigned char m_ring[LAN_RING_SIZE] = {0};
    int m_nReadPos = 0;
    int m_nWritePos = 0;
    int m_nUnread = 0;
    unsigned char m_endByte = 0xCE;
    LogRun m_badFrames{LOG_COM, "QTcpClientSocket::ReadData", 3, "broken frames skipped"};
};

class QTcpClientSocket : public QObject
{
    Q_OBJECT
public:
    explicit QTcpClientSocket(QObject *parent = nullptr);
    ~QTcpClientSocket() override;

    int ConnectToServer(const char *host, int port, int timeoutMs);
    int SendData(const unsigned char *bytes, int length);
    int ReadData(unsigned char *buffer, int capacity, int timeoutMs);
    // Blocks until the socket has bytes to read (or is closed) or timeoutMs has passed on the
    // program clock: 1 ready, 0 time-out, -1 no connection to wait on.
    int WaitForData(int timeoutMs);
    bool IsConnected() const { return m_nConnected != 0; }
    // The byte every frame ends with (0xCE, the EM frames of the LAN modules, unless set).
    void SetEndByte(unsigned char endByte) { m_frames.SetEndByte(endByte); }
    int unreadCount() const { return m_frames.unread(); }

public slots:
    void ConnectedByServer();
    void DataReceived();
    void DisconnectedByServer();

private:
    int TakeArrived(int timeoutMs);

    QTcpSocket *m_pSocket;
    int m_nConnected = 0;
    LanFrameCutter m_frames;
};

class QUdpBroadcast : public QObject
{
    Q_OBJECT
public:
    explicit QUdpBroadcast(QObject *parent = nullptr);
    ~QUdpBroadcast() override;

    // The destination of SendData (the broadcast address unless set) and the address the local
    // port is bound on (any IPv4 address unless set).
    void SetAddresses(const QHostAddress &destination, const QHostAddress &bindAddress);
    int SetPorts(int destPort, int localPort);
    int SendData(const unsigned char *bytes, int length, int timeoutMs);
    // One datagram (cut to n bytes); source, when given, receives its sender. -1 when none waits.
    int ReadData(unsigned char *buffer, int n, int timeout, QHostAddress *source = nullptr);
    // Waits on the socket up to ms on the program clock for a datagram; true when one waits.
    // When none comes the whole ms pass, with or without a socket to wait on.
    bool WaitForData(int ms);

public slots:
    void DataReceived();
    void StopBroardcast();

private:
    QUdpSocket *m_pSocket;
    int m_nLocalPort = 0;
    int m_nDestPort = 0;
    unsigned char m_ring[LAN_RING_SIZE] = {0};
    int m_nReadPos = 0;
    int m_nWritePos = 0;
    struct Pending
    {
        int length;
        QHostAddress sender;
    };
    std::deque<Pending> m_datagrams; // the datagrams in the ring, oldest first
    QHostAddress m_destination{QHostAddress::Broadcast};
    QHostAddress m_bindAddress{QHostAddress::AnyIPv4};
};

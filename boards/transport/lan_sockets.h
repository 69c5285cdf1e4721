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
    void SetEndByte(unsigned char endByte) { m_endByte = endByte; }
    int unreadCount() const { return m_nUnread; }

public slots:
    void ConnectedByServer();
    void DataReceived();
    void DisconnectedByServer();

private:
    int TakeArrived(int timeoutMs);
    void Drop(int n);
    void CompactIfSplit();

    QTcpSocket *m_pSocket;
    int m_nConnected = 0;
    unsigned char m_ring[LAN_RING_SIZE] = {0};
    int m_nReadPos = 0;
    int m_nWritePos = 0;
    int m_nUnread = 0;
    unsigned char m_endByte = 0xCE;
    LogRun m_badFrames{LOG_COM, "QTcpClientSocket::ReadData", 3, "broken frames skipped"};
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

#pragma once
// Loopback peers for socket tests: a TCP server on 127.0.0.1 that accepts one client and sends
// what the test tells it, and a UDP peer on 127.0.0.1. Both are driven synchronously from the
// test thread.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace slate::test {

class LoopbackTcpPeer
{
public:
    LoopbackTcpPeer() { m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    // Waits for the client's connection (the client connects first).
    bool accept(int waitMs = 10000)
    {
        if (!m_client && (m_server.hasPendingConnections() || m_server.waitForNewConnection(waitMs)))
            m_client = m_server.nextPendingConnection();
        return m_client != nullptr;
    }
    // Sends bytes as one write and waits until they left.
    bool send(const QByteArray &bytes)
    {
        if (!accept())
            return false;
        m_client->write(bytes);
        return m_client->waitForBytesWritten(10000);
    }
    QByteArray received(int waitMs = 10000)
    {
        if (!accept())
            return QByteArray();
        if (m_client->bytesAvailable() == 0)
            m_client->waitForReadyRead(waitMs);
        return m_client->readAll();
    }
    void disconnectClient()
    {
        if (m_client) {
            m_client->disconnectFromHost();
            if (m_client->state() != QAbstractSocket::UnconnectedState)
                m_client->waitForDisconnected(10000);
        }
    }

private:
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
};

class LoopbackUdpPeer
{
public:
    LoopbackUdpPeer() { m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0); }
    quint16 port() const { return m_socket.localPort(); }

    bool sendTo(quint16 port, const QByteArray &datagram)
    {
        return m_socket.writeDatagram(datagram, QHostAddress::LocalHost, port) == datagram.size();
    }
    // The next datagram that arrives within waitMs (empty when none).
    QByteArray receive(int waitMs = 10000)
    {
        if (!m_socket.hasPendingDatagrams())
            m_socket.waitForReadyRead(waitMs);
        if (!m_socket.hasPendingDatagrams())
            return QByteArray();
        QByteArray d(int(m_socket.pendingDatagramSize()), 0);
        m_socket.readDatagram(d.data(), d.size());
        return d;
    }

private:
    QUdpSocket m_socket;
};

} // namespace slate::test

#pragma once
// A loopback HTTP/1.1 server for the update tests: each path answers with a scripted status,
// headers and body; a route can stall after part of its body or never answer at all.

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace slate::test {

struct HttpRoute
{
    int status = 200;
    QByteArray body;
    QByteArray location;      // sent as Location for a 3xx status
    int stallAfter = -1;      // send this many body bytes, then nothing more
    bool silent = false;      // accept the request and never answer
};

class HttpStub : public QObject
{
public:
    HttpStub()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    void route(const QByteArray &path, const HttpRoute &r) { m_routes[path] = r; }
    QList<QByteArray> requests() const { return m_requests; }
    int count(const QByteArray &path) const { return int(m_requests.count(path)); }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buf = m_pending[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
        buf.clear();
        const QByteArray path = first.value(1);
        m_requests.append(path);
        if (!m_routes.contains(path)) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const HttpRoute r = m_routes.value(path);
        if (r.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                          QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        s->write(head + "\r\n");
        if (r.stallAfter >= 0) {
            s->write(r.body.left(r.stallAfter));
            return;
        }
        s->write(r.body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, HttpRoute> m_routes;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QList<QByteArray> m_requests;
};

} // namespace slate::test

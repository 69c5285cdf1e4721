#pragma once
// Shared by the fuzz targets that feed a byte stream through the TCP client socket: one loopback
// connection for the whole run (made with the program's core application), the peer writing each
// input, and the client handing out the frames it cuts from the stream.

#include "boards/transport/lan_sockets.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace slate::fuzz {

struct LoopbackTcp
{
    QTcpServer server;
    QTcpClientSocket client;
    QTcpSocket *peer = nullptr;
};

// The run's connection; the client takes frames ending with endByte.
inline LoopbackTcp *loopbackTcp(unsigned char endByte)
{
    static LoopbackTcp *l = [endByte] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        auto *made = new LoopbackTcp;
        made->client.SetEndByte(endByte);
        if (!made->server.listen(QHostAddress::LocalHost, 0) ||
            made->client.ConnectToServer("127.0.0.1", made->server.serverPort(), 5000) != 0 ||
            !made->server.waitForNewConnection(5000))
            std::abort();
        made->peer = made->server.nextPendingConnection();
        return made;
    }();
    return l;
}

// Sends the input from the peer and hands each frame the client cuts from it to take; every byte
// sent is taken before the next input (the reads stop once nothing came for a while).
inline void feedFrames(LoopbackTcp *l, const uint8_t *data, size_t size, int capacity,
                       const std::function<void(const unsigned char *, int)> &take)
{
    l->peer->write(reinterpret_cast<const char *>(data), qint64(size));
    l->peer->waitForBytesWritten(1000);
    unsigned char frame[4096];
    if (capacity > int(sizeof frame))
        capacity = int(sizeof frame);
    for (int idle = 0; idle < 3;) {
        const int n = l->client.ReadData(frame, capacity, 1);
        if (n < 0)
            std::abort(); // the loopback connection never closes during the run
        if (n == 0) {
            if (l->client.WaitForData(5) <= 0)
                ++idle;
            continue;
        }
        idle = 0;
        take(frame, n);
    }
}

} // namespace slate::fuzz

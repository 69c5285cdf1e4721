// The byte stream a Wi-Fi box sends on its TCP connection: the client socket cuts it into frames
// (start byte 0x7E, length, end byte 0x6F checked) and each frame goes through the reply check of
// the link, which copies a get reply's value only from a reply long enough to hold it. The stream
// travels over a loopback connection held for the whole run.

#include "boards/transport/lan_sockets.h"
#include "peripherals/wifi_box.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
struct Link
{
    QTcpServer server;
    QTcpClientSocket client;
    QTcpSocket *box = nullptr;
};

Link *link()
{
    static Link *l = [] {
        static int argc = 1;
        static char name[] = "fuzz_wifi_box_replies";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        auto *made = new Link;
        made->client.SetEndByte(0x6F);
        if (!made->server.listen(QHostAddress::LocalHost, 0) ||
            made->client.ConnectToServer("127.0.0.1", made->server.serverPort(), 5000) != 0 ||
            !made->server.waitForNewConnection(5000))
            std::abort();
        made->box = made->server.nextPendingConnection();
        return made;
    }();
    return l;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // The frame on its own, as the link sees a frame of exactly this length.
    unsigned char value[36];
    APParam_ParseReply(data, int(size), value);

    Link *l = link();
    l->box->write(reinterpret_cast<const char *>(data), qint64(size));
    l->box->waitForBytesWritten(1000);
    unsigned char frame[257];
    for (int idle = 0; idle < 3;) {
        const int n = l->client.ReadData(frame, int(sizeof frame), 1);
        if (n < 0)
            std::abort(); // the loopback connection never closes during the run
        if (n == 0) {
            if (l->client.WaitForData(5) <= 0)
                ++idle;
            continue;
        }
        idle = 0;
        const int kind = APParam_ParseReply(frame, n, value);
        if (kind == 0x20 && n < 41)
            std::abort(); // a value copied from a reply too short to hold it
    }
    return 0;
}

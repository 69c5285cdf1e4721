// The byte stream of a LAN board's module, as it arrives on the TCP connection: the client socket
// cuts it into frames (start byte, length, end byte checked) and each board frame goes to the EM
// frame processor, as the LAN reader does. The stream travels over a loopback connection held for
// the whole run; the first byte picks the board type.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/lan_em.h"
#include "boards/transport/lan_sockets.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstring>

namespace {
struct Link
{
    QTcpServer server;
    QTcpClientSocket client;
    QTcpSocket *module = nullptr;
};

Link *link()
{
    static Link *l = [] {
        static int argc = 1;
        static char name[] = "fuzz_lan_stream";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        auto *made = new Link;
        if (!made->server.listen(QHostAddress::LocalHost, 0) ||
            made->client.ConnectToServer("127.0.0.1", made->server.serverPort(), 5000) != 0 ||
            !made->server.waitForNewConnection(5000))
            std::abort();
        made->module = made->server.nextPendingConnection();
        return made;
    }();
    return l;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    Link *l = link();
    const int boardType = data[0] & 0x0F;
    l->module->write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    l->module->waitForBytesWritten(1000);

    FREQINFO windows;
    std::memset(&windows, 0, sizeof windows);
    windows.nFREQ_PENUP_MIN = 10;
    windows.nFREQ_PENUP_MAX = 40;
    windows.nFREQ_PENDOWN_MIN = 41;
    windows.nFREQ_PENDOWN_MAX = 90;
    unsigned char frame[LAN_FRAME_MAX];
    // Every byte sent is taken before the next input: the reads stop once nothing came for a while.
    for (int idle = 0; idle < 3;) {
        const int n = l->client.ReadData(frame, LAN_FRAME_MAX, 1);
        if (n < 0)
            std::abort(); // the loopback connection never closes during the run
        if (n == 0) {
            if (l->client.WaitForData(5) <= 0)
                ++idle;
            continue;
        }
        idle = 0;
        if (n > 4 && frame[3] == EM_DIR_FROM_BOARD)
            EMCOM_PressXYPos(501, frame, n, &windows, boardType);
    }
    return 0;
}

#pragma once
// The Linux message bus: every registered window is a QLocalServer in a private folder
// (0700, "<runtime dir>/slate-msgbus"). The socket file is named "<name key>-<handle>": the name
// key is a hash of class and title (so no title can change the path or its length), the handle
// is this process's id times 256 plus a serial number. One connection carries one request frame
// and, for a send, one reply frame. Both ends accept only peers of the same user.

#include "platform/msgbus.h"

#include <QHash>
#include <QObject>
#include <mutex>

#include <cstddef>
#include <cstdint>

class QLocalServer;
class QLocalSocket;
class QThread;

namespace slate::bus {

// Wire format, host byte order (both ends are on one machine).
struct BusRequestHeader
{
    uint32_t magic;   // kBusMagic
    uint16_t version; // kBusVersion
    uint16_t flags;   // kBusFlag*
    uint32_t msg;
    uint32_t dataLen; // copy-data bytes following the header
    int64_t wParam;
    int64_t lParam;
    uint64_t dwData;
    uint64_t target; // the window the sender addressed
};
static_assert(sizeof(BusRequestHeader) == 48, "request header layout");
static_assert(offsetof(BusRequestHeader, wParam) == 16, "request header layout");
static_assert(offsetof(BusRequestHeader, target) == 40, "request header layout");

struct BusReply
{
    uint32_t magic;
    uint32_t status; // 0 handled
    int64_t result;
};
static_assert(sizeof(BusReply) == 16, "reply layout");

constexpr uint32_t kBusMagic = 0x424D4C53; // "SLMB"
constexpr uint16_t kBusVersion = 1;
constexpr uint16_t kBusFlagWantsReply = 1;
constexpr uint16_t kBusFlagCopyData = 2;
// A peer that connects must deliver its whole frame within this time.
constexpr int kBusReadTimeoutMs = 2000;
// Connections one window serves at a time; further ones are refused until one ends, so that held
// connections can never use up the program's descriptors.
constexpr int kMaxBusConnections = 16;
// A window whose listener was lost and could not listen again tries again after this long.
constexpr int kBusRelistenRetryMs = 1000;

// Reads one request frame addressed to the window target from the bytes received so far. Complete
// fills *m and *frameLen (header and copy data); a frame with a wrong magic, version, length or
// target is Bad and the connection is dropped.
enum class BusFrame { NeedMore, Bad, Complete };
BusFrame decodeBusRequest(const char *data, qint64 avail, WindowHandle target, Message *m, int *frameLen);

// The socket file name of a window: "<16 hex digits of the name key>-<8 hex digits of handle>".
QString busSocketName(const QString &windowClass, const QString &title, WindowHandle window);
QString busNameKey(const QString &windowClass, const QString &title);

class BusWindowServer;

class LocalSocketBus : public MessageBus
{
public:
    // dir: the socket folder; empty means "<runtime dir>/slate-msgbus".
    explicit LocalSocketBus(const QString &dir = QString());
    ~LocalSocketBus() override;

    WindowHandle registerWindow(const QString &windowClass, const QString &title, Handler handler) override;
    void unregisterWindow(WindowHandle window) override;
    WindowHandle findWindow(const QString &windowClass, const QString &title) override;
    bool isWindow(WindowHandle window) override;
    // The socket folder, created private on first use; empty when it is not safe to use.
    QString socketDir();

protected:
    bool deliver(WindowHandle window, const Message &m, int timeoutMs, LRESULT *result) override;

private:
    struct LocalWindow
    {
        QThread *thread = nullptr;
        Handler handler;
        BusWindowServer *server = nullptr;
    };

    QString pathOf(WindowHandle window);
    void removeDeadSockets(const QString &dir);

    QString m_dirOverride;
    QString m_dir;
    bool m_dirChecked = false;
    std::mutex m_lock;
    QHash<WindowHandle, LocalWindow> m_local;
    uint32_t m_serial = 0;
};

// The listening side of one window (lives in the registering thread).
class BusWindowServer : public QObject
{
    Q_OBJECT
public:
    BusWindowServer(WindowHandle window, Handler handler);
    ~BusWindowServer() override;
    bool listen(const QString &path);

    // Connections open now (for tests).
    int openConnections() const { return m_open; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *s);
    // Whether the listener is gone: an accept that failed closes it and removes its socket file
    // while the server still says it listens (its error tells), or the socket file went.
    bool listenerLost() const;
    // Listens again when the listener is lost.
    void keepListening();

    WindowHandle m_window;
    Handler m_handler;
    QLocalServer *m_server;
    QString m_path;
    int m_open = 0;
    int m_refused = 0;
    bool m_closing = false;
    bool m_recheckQueued = false;
    bool m_retryQueued = false;
};

} // namespace slate::bus

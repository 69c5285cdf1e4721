#include "peripherals/control_services.h"

#include "core/hex_text.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/worker_stop.h"
#include "platform/clock.h"
#include "platform/wake_event.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

VOS_ThreadId g_com_nNfcSocketThreadId{0};
VOS_ThreadId g_com_nCenCtrlSocketThreadId{0};

namespace {

constexpr unsigned char kHead = 0x7F;
constexpr unsigned char kEnd = 0xCF;
constexpr unsigned char kFlagPanel = 0x99;
constexpr unsigned char kFlagModule = 0xAA;
constexpr int kAnswerBytes = 64;
// A client that takes no byte of a reply for this long is not reading: it is disconnected and the
// reply stays queued for the next client.
constexpr int kSendTimeoutMs = 2000;
// While a send waits for room, the program clock is looked at at least this often.
constexpr int kSendWaitStepMs = 1000;
// After an accept failed for want of descriptors or memory, the next try waits this long (or
// for the stop), so that a listening socket that stays readable does not spin the thread.
constexpr int kAcceptRetryMs = 1000;

// One reply queued for sending: an owned copy and its length.
struct Slot
{
    unsigned char bytes[CTRL_SLOT_BYTES];
    int length;
};

// 500 slots, head == end when empty, so 499 frames wait at most. Pushes come from the service's
// own thread (its parser); the lock also lets another thread queue a reply safely.
class SendRing
{
public:
    int push(const unsigned char *frame, int length, int *head, int *end)
    {
        std::lock_guard<std::mutex> l(m_lock);
        *head = m_head;
        *end = m_end;
        if (!frame || length <= 0 || length > CTRL_SLOT_BYTES)
            return -1;
        const int next = (m_end + 1) % CTRL_RING_SLOTS;
        if (next == m_head)
            return -1;
        std::memcpy(m_slots[m_end].bytes, frame, size_t(length));
        m_slots[m_end].length = length;
        m_end = next;
        *end = m_end;
        return 0;
    }
    int get(unsigned char *out, int *length, int *head, int *end)
    {
        std::lock_guard<std::mutex> l(m_lock);
        *head = m_head;
        *end = m_end;
        if (m_head == m_end)
            return 0;
        std::memcpy(out, m_slots[m_head].bytes, size_t(m_slots[m_head].length));
        *length = m_slots[m_head].length;
        return 1;
    }
    void pop(int *head, int *end)
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_head != m_end) {
            m_slots[m_head] = Slot{};
            m_head = (m_head + 1) % CTRL_RING_SLOTS;
        }
        *head = m_head;
        *end = m_end;
    }
    void clear()
    {
        std::lock_guard<std::mutex> l(m_lock);
        for (Slot &s : m_slots)
            s = Slot{};
        m_head = m_end = 0;
    }

private:
    std::mutex m_lock;
    Slot m_slots[CTRL_RING_SLOTS] = {};
    int m_head = 0;
    int m_end = 0;
};

struct Service
{
    Service(bool isCentral, const char *thread, const char *start, const char *parser, const char *push,
            const char *get, VOS_ThreadId *id)
        : central(isCentral), threadName(thread), startName(start), parserName(parser), pushName(push), getName(get),
          threadId(id)
    {
    }

    bool central;
    const char *threadName;
    const char *startName;
    const char *parserName;
    const char *pushName;
    const char *getName;
    VOS_ThreadId *threadId;
    SendRing ring;
    slate::WakeEvent wake; // a reply queued, or the stop
    std::atomic<int> listenPort{0};
    // The run from the start until the thread's last step, and its stop: the thread's sleeps and
    // the exchanges with the NFC module and the panel it makes end at the stop.
    slate::peripherals::WorkerStop run;
};

Service g_app{false,
              "AppService_Thread",
              "StartServiceThread",
              "ProcessAppCmdData",
              "PushToSendBuffer",
              "GetFromSendBuffer",
              &g_com_nNfcSocketThreadId};
Service g_central{true,
                  "CentralCtrlSocketService_Thread",
                  "StartCentralCtrlSocketServiceThread",
                  "ProcessCentralCtrlAppCmdData",
                  "PushToCentralCtrlSendBuffer",
                  "GetFromCentralCtrlSendBuffer",
                  &g_com_nCenCtrlSocketThreadId};

bool stopRequested(const Service &s)
{
    // An id that is not in the table reads -1: the thread treats it as a stop.
    return s.run.requested() || VOS_GetThreadStopFlag(s.threadId->load()) != 0;
}

const char *hexOf(const unsigned char *b, int n)
{
    const char *t = n > 0 ? COM_BytesToHex(b, n) : nullptr;
    return t ? t : "";
}

int pushReply(Service &s, const unsigned char *frame, int length)
{
    int head = 0, end = 0;
    const int r = s.ring.push(frame, length, &head, &end);
    if (r == 0) {
        Pub_LogMessage(LOG_COM, s.pushName, 7, "New pack %s, head:%d, end:%d", s.pushName, head, end);
        s.wake.signal();
    } else {
        Pub_LogMessage(LOG_COM, s.pushName, 3, "send ring full (head:%d, end:%d), reply dropped", head, end);
    }
    return r;
}

int getReply(Service &s, unsigned char *out, int *length)
{
    if (!out || !length)
        return 0;
    int head = 0, end = 0;
    if (!s.ring.get(out, length, &head, &end))
        return 0;
    Pub_LogMessage(LOG_COM, s.getName, 7, "%s() Get one pack. Head=%d, End=%d\n", s.getName, head, end);
    return 1;
}

// ---- The frames ------------------------------------------------------------------------------

int nfcCommand(const unsigned char *frame, unsigned char *answer)
{
    const auto &f = controlServiceLinks().nfcCommand;
    return f ? f(frame, answer) : SendCtrlCmdToNFC_Start(frame, answer);
}

int panelCommand(const unsigned char *frame, unsigned char *answer)
{
    const auto &f = controlServiceLinks().panelCommand;
    return f ? f(frame, answer) : SendCtrlCmdToPanel_Start(frame, answer);
}

void cameraCommand(int parameter)
{
    switch (parameter) {
    case 0:
        g_dspControl.ZoomReleased();
        break;
    case 1:
        g_dspControl.ZoomIn();
        break;
    case 2:
        g_dspControl.ZoomOut();
        break;
    case 3:
        g_dspControl.SwitchToImage();
        break;
    case 4:
        g_dspControl.SwitchToText();
        break;
    case 5:
        g_dspControl.Rotate();
        break;
    default:
        break;
    }
}

// Acts on one 11-byte frame of a client.
void actOnFrame(Service &s, const unsigned char *f)
{
    const char *fn = s.parserName;
    unsigned char reply[CTRL_FRAME_LEN];
    if (f[2] == kFlagPanel) {
        unsigned char answer[kAnswerBytes] = {};
        if (panelCommand(f, answer) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client, execute cmd failed");
            return;
        }
        if (!s.central) {
            Pub_LogMessage(LOG_COM, fn, 6, "Got Client: panel command done, no return");
            return;
        }
        // The first 11 bytes of the panel's 12-byte answer.
        Pub_LogMessage(LOG_COM, fn, 6, "write panel com reply (%s) to central ctrl", hexOf(answer, CTRL_FRAME_LEN));
        pushReply(s, answer, CTRL_FRAME_LEN);
        Pub_LogMessage(LOG_COM, fn, 6, "Got Client: return 11 bytes");
        return;
    }
    const unsigned char command = f[7];
    if (command == 0x52) {
        if (!s.central) {
            Pub_LogMessage(LOG_COM, fn, 6, "Got Client: heat-beat, no return");
            return;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "Got Client: heat-beat, return 11 bytes");
        const unsigned char state = devtype.load() == 0 ? 1 : 0;
        const unsigned char beat[CTRL_FRAME_LEN] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA, 0x52, state, 0xCE, 0xCF};
        pushReply(s, beat, CTRL_FRAME_LEN);
        Pub_LogMessage(LOG_COM, fn, 6, "write heartbeat reply (%s) to central ctrl", hexOf(beat, CTRL_FRAME_LEN));
    } else if (command >= 0xA0 && command <= 0xA2) {
        // Only a whole module frame goes to the module: 7E 05 00 7A, command, parameter, CE.
        static constexpr unsigned char kModuleHead[4] = {0x7E, 0x05, 0x00, 0x7A};
        if (std::memcmp(f + 3, kModuleHead, sizeof kModuleHead) != 0 || f[9] != 0xCE) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client: NFC command(%02X) not in the module's frame (%s), skipped",
                           command, hexOf(f + 3, 7));
            return;
        }
        unsigned char answer[kAnswerBytes] = {};
        if (nfcCommand(f + 3, answer) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client, execute cmd failed");
            return;
        }
        reply[0] = 0x7F;
        reply[1] = 0x08;
        reply[2] = 0xAA;
        std::memcpy(reply + 3, answer, 7);
        reply[10] = 0xCF;
        if (s.central)
            Pub_LogMessage(LOG_COM, fn, 6, "write nfc com reply (%s) to central ctrl", hexOf(reply, CTRL_FRAME_LEN));
        pushReply(s, reply, CTRL_FRAME_LEN);
        Pub_LogMessage(LOG_COM, fn, 6, "Got Client: return 11 bytes");
    } else if (command == 0xA3) {
        cameraCommand(f[8]);
        Pub_LogMessage(LOG_COM, fn, 6, "Got Client: visualizer control(%d), no return", f[8]);
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "Got Client: command(%02X) not known, skipped", command);
    }
}

void processCmdData(Service &s, const unsigned char *bytes, int count)
{
    // On the service's thread a stop ends the walk before the next frame.
    CentralCtrlFrame_Walk(
        bytes, count, s.parserName,
        [&](const unsigned char *frame) {
            Pub_LogMessage(LOG_COM, s.parserName, 6, "  Got data from app:%s", hexOf(bytes, count));
            actOnFrame(s, frame);
        },
        slate::sleepInterrupted);
}

// ---- Addresses -------------------------------------------------------------------------------

// The one IPv4 address the services listen on; false when the setting names none.
bool bindAddress(in_addr *out, QByteArray *text)
{
    QString t = QString::fromUtf8(g_szCtrlServiceBindIP).trimmed();
    if (t.isEmpty())
        t = QStringLiteral("127.0.0.1");
    *text = t.toUtf8();
    return ::inet_pton(AF_INET, text->constData(), out) == 1 && out->s_addr != htonl(INADDR_ANY) &&
           out->s_addr != htonl(INADDR_BROADCAST);
}

// The peers served: the addresses of the allow-list (separated by commas or blanks); an entry
// that is no IPv4 address is logged under fn when one is given, and left out.
std::vector<in_addr_t> allowedPeers(const char *fn)
{
    std::vector<in_addr_t> out;
    const QString list = QString::fromUtf8(g_szCtrlServiceAllowPeers);
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &item : list.split(separators, Qt::SkipEmptyParts)) {
        in_addr a{};
        if (::inet_pton(AF_INET, item.toUtf8().constData(), &a) == 1)
            out.push_back(a.s_addr);
        else if (fn)
            Pub_LogMessage(LOG_COM, fn, 3, "CTRLSERVICE/allowpeers entry \"%s\" is not an IPv4 address, ignored",
                           item.toUtf8().constData());
    }
    if (list.trimmed().isEmpty())
        out.push_back(htonl(INADDR_LOOPBACK));
    return out;
}

bool isLoopback(in_addr_t a)
{
    return (ntohl(a) >> 24) == 127;
}

// ---- The thread ------------------------------------------------------------------------------

// Sends the whole reply: a send that takes part of it goes on with the rest; while the client's
// buffers are full the thread waits for room, the stop, or the send time-out. False when the
// client took nothing for kSendTimeoutMs, the stop came, or the socket failed (errno says).
bool sendAll(Service &s, int fd, const unsigned char *b, int n)
{
    const auto &sendFn = controlServiceLinks().send;
    int done = 0;
    int64_t since = slate::nowMs();
    while (done < n) {
        const ssize_t r = sendFn ? sendFn(fd, b + done, n - done)
                                 : ::send(fd, b + done, size_t(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += int(r);
            since = slate::nowMs();
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (r == 0)
                errno = EPIPE;
            return false;
        }
        const int64_t waited = slate::elapsedMs(since);
        if (waited >= kSendTimeoutMs) {
            errno = ETIMEDOUT;
            return false;
        }
        s.wake.clear();
        if (stopRequested(s)) {
            errno = ECANCELED;
            return false;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {s.wake.fd(), POLLIN, 0}};
        ::poll(p, s.wake.fd() >= 0 ? 2 : 1, int(std::min<int64_t>(kSendTimeoutMs - waited, kSendWaitStepMs)));
    }
    return true;
}

// Serves one client until it leaves, a send or receive fails, or the stop comes.
void serveClient(Service &s, int fd)
{
    const char *fn = s.threadName;
    unsigned char frame[CTRL_SLOT_BYTES];
    unsigned char block[CTRL_RECV_BLOCK + 1];
    while (!stopRequested(s)) {
        // Cleared before the ring and the stop flag are looked at: a reply queued or a stop
        // raised after the look still ends the wait below.
        s.wake.clear();
        if (stopRequested(s))
            break;
        pollfd client{fd, POLLIN, 0};
        const int ready = ::poll(&client, 1, 0);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Pub_LogMessage(LOG_COM, fn, 3, "select error:%s", std::strerror(errno));
            break;
        }
        if (ready == 0) {
            int len = 0;
            if (getReply(s, frame, &len)) {
                Pub_LogMessage(LOG_COM, fn, 7, "Send(%d)(%s)", len, hexOf(frame, len));
                if (!sendAll(s, fd, frame, len)) {
                    // The frame stays at the head, whole, for the next client.
                    Pub_LogMessage(LOG_COM, fn, 3, "Send(%d) Error!(%s)", len, std::strerror(errno));
                    break;
                }
                int head = 0, end = 0;
                s.ring.pop(&head, &end);
                Pub_LogMessage(LOG_COM, fn, 7, "Send(%d) OK. Free buffer. Head=%d, End=%d", len, head, end);
                continue;
            }
            // Nothing to send: wait for the client, a queued reply or the stop.
            pollfd p[2] = {{fd, POLLIN, 0}, {s.wake.fd(), POLLIN, 0}};
            ::poll(p, s.wake.fd() >= 0 ? 2 : 1, s.wake.fd() >= 0 ? -1 : kSendWaitStepMs);
            continue;
        }
        std::memset(block, 0, sizeof block);
        const ssize_t n = ::recv(fd, block, CTRL_RECV_BLOCK, MSG_DONTWAIT);
        if (n == 0) {
            Pub_LogMessage(LOG_COM, fn, 6, "Client quit");
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            Pub_LogMessage(LOG_COM, fn, 3, "recv error:%d(%s)", errno, std::strerror(errno));
            break;
        }
        Pub_LogMessage(LOG_COM, fn, 7, "Received[%d](%s)", int(n), hexOf(block, int(n)));
        processCmdData(s, block, int(n));
    }
    ::close(fd);
    Pub_LogMessage(LOG_COM, fn, 6, "Current connection closed");
}

int acceptClient(int listenFd, sockaddr_in *peer)
{
    const auto &f = controlServiceLinks().accept;
    if (f)
        return f(listenFd, peer);
    socklen_t len = sizeof *peer;
    return ::accept4(listenFd, reinterpret_cast<sockaddr *>(peer), &len, SOCK_CLOEXEC);
}

// The thread's last steps: nothing listens and its id goes back to 0; then its run ends (the
// scope in serviceThread), which tells a stop waiting for it.
void leave(Service &s)
{
    s.listenPort = 0;
    VOS_RemoveThread(s.threadId);
}

unsigned serviceThread(Service &s)
{
    const char *fn = s.threadName;
    const slate::peripherals::WorkerStop::Scope run(s.run);
    const int port = s.central ? controlServiceLinks().centralPort : controlServiceLinks().appPort;
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Create socket error:%s", std::strerror(errno));
        leave(s);
        return 0;
    }
    const int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    QByteArray ip;
    if (!bindAddress(&addr.sin_addr, &ip)) {
        Pub_LogMessage(LOG_COM, fn, 3, "Bind ip[%s] port[%d] error:%s", ip.constData(), port,
                       "CTRLSERVICE/bindip names no single IPv4 address");
        ::close(lfd);
        leave(s);
        return 0;
    }
    if (::bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Bind ip[%s] port[%d] error:%s", ip.constData(), port, std::strerror(errno));
        ::close(lfd);
        leave(s);
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "bind ip[%s] port[%d] success.", ip.constData(), port);
    if (::listen(lfd, 1) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "Listen error:%s", std::strerror(errno));
        ::close(lfd);
        leave(s);
        return 0;
    }
    socklen_t alen = sizeof addr;
    ::getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &alen);
    const std::vector<in_addr_t> allowed = allowedPeers(fn);
    s.listenPort = ntohs(addr.sin_port);
    Pub_LogMessage(LOG_COM, fn, 6, "Waiting for App......");
    while (!stopRequested(s)) {
        s.wake.clear();
        if (stopRequested(s))
            break;
        pollfd p[2] = {{lfd, POLLIN, 0}, {s.wake.fd(), POLLIN, 0}};
        const int r = ::poll(p, s.wake.fd() >= 0 ? 2 : 1, s.wake.fd() >= 0 ? -1 : kAcceptRetryMs);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            Pub_LogMessage(LOG_COM, fn, 3, "select error:%s", std::strerror(errno));
            break;
        }
        if (r == 0 || !(p[0].revents & POLLIN))
            continue;
        Pub_LogMessage(LOG_COM, fn, 3, "Try to accept......");
        sockaddr_in peer{};
        const int cfd = acceptClient(lfd, &peer);
        if (cfd < 0) {
            // A client that gave up between its connect and the accept, or a passing shortage:
            // the service goes on listening.
            const int e = errno;
            Pub_LogMessage(LOG_COM, fn, 3, "accept error:%s", std::strerror(e));
            if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
                s.wake.wait(kAcceptRetryMs);
            continue;
        }
        char peerText[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
        if (std::find(allowed.begin(), allowed.end(), peer.sin_addr.s_addr) == allowed.end()) {
            Pub_LogMessage(LOG_COM, fn, 3, "peer %s refused: not in CTRLSERVICE/allowpeers", peerText);
            ::close(cfd);
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "server: got connection from %s, port = %d, socket = %d", peerText,
                       ntohs(peer.sin_port), cfd);
        serveClient(s, cfd);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Quit Socket thread");
    ::close(lfd);
    leave(s);
    return 0;
}

void startService(Service &s, VOS_ThreadRoutine routine)
{
    // A thread that is still ending counts as running until its last step.
    if (s.threadId->load() != 0 || !s.run.begin())
        return;
    if (g_dspControl.Init() != 0)
        Pub_LogMessage(LOG_COM, s.startName, 3, "usb dsp control init failed");
    // The ring is emptied before the thread can send from it.
    s.ring.clear();
    if (VOS_CreateThread(s.threadId, routine, nullptr) != 0) {
        s.run.end();
        Pub_LogMessage(LOG_COM, s.startName, 3, "thread create failed.");
        return;
    }
    Pub_LogMessage(LOG_COM, s.startName, 6, "StartSocketThread() OK， %s=%d",
                   s.central ? "g_com_nCenCtrlSocketThreadId" : "g_com_nNfcSocketThreadId", int(s.threadId->load()));
}

void requestStop(Service &s)
{
    const uint32_t id = s.threadId->load();
    if (id != 0)
        VOS_DestroyThread(id);
    s.run.request();
    s.wake.signal();
}


} // namespace

int CentralCtrlFrame_Walk(const unsigned char *b, int n, const char *fn,
                          const std::function<void(const unsigned char *frame)> &onFrame,
                          const std::function<bool()> &stopped)
{
    if (!b || n < 4)
        return 0;
    int handled = 0;
    int pos = 0;
    while (pos < n) {
        if (b[pos] != kHead) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client: Invalid header(%02X)", b[pos]);
            ++pos;
            continue;
        }
        // An incomplete frame is dropped with the rest of the buffer.
        if (n - pos < 2)
            break;
        const int len = b[pos + 1] + 3;
        if (n - pos < len)
            break;
        const unsigned char *f = b + pos;
        if (f[len - 1] != kEnd) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client: Invalid ender(%02X)", f[len - 1]);
            ++pos;
            continue;
        }
        const unsigned char flag = len > 3 ? f[2] : 0;
        if ((flag != kFlagPanel && flag != kFlagModule) || (flag == kFlagModule && (len < 5 || f[3] != 0x7E))) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client, Invalid control flag(%02X)", f[2]);
            ++pos;
            continue;
        }
        // Both kinds are 11-byte frames: one of another length is skipped whole rather than
        // acted on with bytes from beyond its end.
        if (len != CTRL_FRAME_LEN) {
            Pub_LogMessage(LOG_COM, fn, 3, "Got Client: frame(%02X) of %d bytes, not %d, skipped", flag, len,
                           CTRL_FRAME_LEN);
            pos += len;
            continue;
        }
        if (stopped && stopped()) {
            Pub_LogMessage(LOG_COM, fn, 6, "stop requested, the rest of the buffer (%d bytes) dropped", n - pos);
            break;
        }
        if (onFrame)
            onFrame(f);
        ++handled;
        pos += len;
    }
    return handled;
}

void ProcessAppCmdData(const unsigned char *bytes, int count)
{
    processCmdData(g_app, bytes, count);
}

void ProcessCentralCtrlAppCmdData(const unsigned char *bytes, int count)
{
    processCmdData(g_central, bytes, count);
}

int PushToSendBuffer(const unsigned char *frame, int length)
{
    return pushReply(g_app, frame, length);
}

int PushToCentralCtrlSendBuffer(const unsigned char *frame, int length)
{
    return pushReply(g_central, frame, length);
}

int GetFromSendBuffer(unsigned char *buffer, int *length)
{
    return getReply(g_app, buffer, length);
}

int GetFromCentralCtrlSendBuffer(unsigned char *buffer, int *length)
{
    return getReply(g_central, buffer, length);
}

void PopSendBuffer()
{
    int head = 0, end = 0;
    g_app.ring.pop(&head, &end);
}

void PopCentralCtrlSendBuffer()
{
    int head = 0, end = 0;
    g_central.ring.pop(&head, &end);
}

unsigned AppService_Thread(void *)
{
    return serviceThread(g_app);
}

unsigned CentralCtrlSocketService_Thread(void *)
{
    return serviceThread(g_central);
}

void StartServiceThread()
{
    startService(g_app, AppService_Thread);
}

void StartCentralCtrlSocketServiceThread()
{
    startService(g_central, CentralCtrlSocketService_Thread);
}

void ControlServices_RequestStop()
{
    requestStop(g_app);
    requestStop(g_central);
}

int StopControlServices(int waitMs)
{
    // Both are asked first and wind down at once; each gets the whole wait (its waits and
    // exchanges end at the stop, so it ends at once unless a call it made, the camera library's,
    // hangs).
    ControlServices_RequestStop();
    const int app = g_app.run.awaitEnd(waitMs, "StopControlServices", g_app.threadName);
    const int central = g_central.run.awaitEnd(waitMs, "StopControlServices", g_central.threadName);
    return app == 0 && central == 0 ? 0 : -1;
}

int ControlService_ListenPort(bool central)
{
    return (central ? g_central : g_app).listenPort.load();
}

ControlServiceLinks &controlServiceLinks()
{
    static ControlServiceLinks links;
    return links;
}

bool ControlServices_AcceptBeyondLoopback()
{
    in_addr bound{};
    QByteArray text;
    if (!bindAddress(&bound, &text) || isLoopback(bound.s_addr))
        return false;
    for (in_addr_t peer : allowedPeers(nullptr))
        if (!isLoopback(peer))
            return true;
    return false;
}

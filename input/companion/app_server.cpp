// Socket mode: a TCP server on the IPv4 loopback address for one companion application at a
// time. It answers the application's requests and sends it the frames the pipeline queues in the
// send ring. Frames both ways: 0xF3, total length, command, payload, 0xF4.

#include "core/hex_text.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/vos_thread.h"
#include "input/companion/companion_internal.h"
#include "input/pen_tables.h"
#include "platform/clock.h"
#include "platform/wake_event.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<int> g_nAppRunning{0};

namespace {

constexpr const char *kFn = "Thread_Function";
constexpr int kRingSlots = 500;
constexpr int kMaxFrame = 32; // frames are at most 15 bytes
constexpr int kRecvBlock = 1024;
// The server thread blocks on its sockets and on s_wake (a queued frame, the stop). While a time
// limit runs (a send waiting for room, a client waiting its turn) it also looks at the program
// clock at least this often, so that a virtual clock moved on by a test is seen.
constexpr int kAcceptWaitMs = 1000;
constexpr int kClientWaitMs = 1000;
constexpr int kIdleWaitMs = 1; // without a wake event (the system refused one): the send ring is polled
// A client that takes no bytes of a frame for this long is not reading: it is disconnected.
constexpr int kSendTimeoutMs = 2000;
// The server serves one client at a time. When another client waits to connect, the connected
// one gives way once it has sent no well-formed request for this long (bytes that make no request
// do not count), and at the latest this long after the other began to wait, whatever it sends.
constexpr int kClientTurnMs = 30000;
// How long the quit waits for the server thread.
constexpr int kEndWaitMs = 5000;

struct RingSlot
{
    unsigned char bytes[kMaxFrame];
    int length;
};
RingSlot s_ring[kRingSlots];
std::mutex s_producerLock;    // producers among themselves: full test, copy, end move
std::atomic<int> s_head{0};   // next frame to send (moved by the server thread only)
std::atomic<int> s_end{0};    // next free slot (published after the copy)
VOS_ThreadId g_nThread_id{0}; // the server thread
std::atomic<int> s_port{slate::companion::kAppServerPort};
std::atomic<int> s_listenPort{0};
// Signalled when a frame is queued and when the thread is asked to stop.
slate::WakeEvent s_wake;

// Bytes of a client that start no valid frame: a run of them is logged once with a count.
thread_local LogRun t_badBytes(LOG_PUB, kFn, 3, "Got Client: invalid bytes");

bool stopRequested()
{
    return VOS_GetThreadStopFlag(g_nThread_id.load()) != 0;
}

const char *hexOf(const unsigned char *b, int n)
{
    return COM_BytesToHex(b, n);
}

void appendFrame(QByteArray *out, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        out->append(char(b & 0xFF));
}

// Sends the bytes without ever blocking in the socket: while the client's buffers are full the
// thread waits for room, a wake (a queued frame, the stop) or the send time-out. False when the
// client took nothing for kSendTimeoutMs (errno ETIMEDOUT), the thread is asked to stop (errno
// ECANCELED) or the socket failed.
bool sendAll(int fd, const unsigned char *b, int n)
{
    int done = 0;
    int64_t since = slate::nowMs(); // the last time the client took bytes
    while (done < n) {
        const ssize_t r = ::send(fd, b + done, size_t(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += int(r);
            since = slate::nowMs();
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        const int64_t waited = slate::elapsedMs(since);
        if (waited >= kSendTimeoutMs) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "the client took nothing for %d ms, disconnected", kSendTimeoutMs);
            errno = ETIMEDOUT;
            return false;
        }
        // Cleared before the stop flag is looked at: a stop raised after the look ends the wait.
        s_wake.clear();
        if (stopRequested()) {
            errno = ECANCELED;
            return false;
        }
        pollfd pfds[2] = {{fd, POLLOUT, 0}, {s_wake.fd(), POLLIN, 0}};
        const bool event = s_wake.fd() >= 0;
        const int left = int(kSendTimeoutMs - waited);
        ::poll(pfds, event ? 2 : 1, event ? std::min(left, kClientWaitMs) : kIdleWaitMs);
    }
    return true;
}

// The work-mode request (0x0A). False when the rest of the block is not to be parsed.
bool switchWorkMode(int m)
{
    if (g_nUseMergeMode == 0) {
        Pub_LogMessage(LOG_PUB, kFn, 6, "  UseMergeMode:0, not switch");
        return false;
    }
    if (m < 0 || m > 2) {
        Pub_LogMessage(LOG_PUB, kFn, 3, "Got Client: work mode %d out of range, ignored", m);
        return true;
    }
    g_nUseMergeMode = m;
    const int support = WbHskInfo.supportMode;
    Pub_LogMessage(LOG_PUB, kFn, 6, "  Get switch command, UseMergeMode:%d, HskInfo,supportMode:%d", m, support);
    int mode = 0;
    if ((support > 0 && m == 1) || (support == 1 && m == 2)) {
        g_nUseMergeMode = 1;
        mode = 5;
        Pub_LogMessage(LOG_PUB, kFn, 6, "  switch to common mode");
    } else if (support == 2 && m == 2) {
        mode = 7;
        Pub_LogMessage(LOG_PUB, kFn, 6, "  switch to special mode");
    }
    if (mode != 0)
        Pub_RequestWorkMode(mode);
    Pub_LogMessage(LOG_PUB, kFn, 6, "  Switch to workmode:%d", mode);
    return true;
}

// One valid frame. False when parsing of the block stops. *request is set when the frame is a
// request of a known command with its whole payload.
bool handleFrame(const unsigned char *f, int len, QByteArray *answers, bool *request)
{
    const int cmd = f[2];
    const int payload = len - 4;
    const unsigned char *p = f + 3;
    *request = true;
    auto needs = [&](int n) {
        if (payload >= n)
            return true;
        *request = false;
        Pub_LogMessage(LOG_PUB, kFn, 3, "Got Client: pack(%02X) too short (%d bytes), no return", cmd, len);
        return false;
    };
    switch (cmd) {
    case 0x01:
        if (g_nUseSocketWithAPP == 2) {
            Pub_LogMessage(LOG_PUB, kFn, 7, "Got Client: heat-beat, return 5 bytes, protocol:0x01");
            appendFrame(answers, {0xF3, 0x05, 0x01, 0x01, 0xF4});
        } else {
            Pub_LogMessage(LOG_PUB, kFn, 7, "Got Client: heat-beat, return 4 bytes");
            appendFrame(answers, {0xF3, 0x04, 0x01, 0xF4});
        }
        break;
    case 0x02:
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: connect status request, return 5 bytes");
        appendFrame(answers, {0xF3, 0x05, 0x03, int(g_cPool.m_nTotalNum), 0xF4});
        break;
    case 0x04: {
        const int seq = 0;
        if (!g_cPool.IsUsed(seq))
            break;
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: board-type request, return 6 bytes");
        int t = g_cPool.ConInfo[seq].boardType;
        if (t == 1 || t == 7 || t == 10 || t == 12)
            t = 1;
        appendFrame(answers, {0xF3, 0x06, 0x05, t, g_cPool.HotInfo[seq].expressKey, 0xF4});
        break;
    }
    case 0x06:
        if (!needs(1))
            break;
        if (p[0] < 1 || p[0] > 24) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "Got Client: language %d out of range, no return", p[0]);
            break;
        }
        g_nLanguage = p[0];
        GetLangInfo();
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: set language to %d, no return", p[0]);
        break;
    case 0x07:
        if (!needs(3))
            break;
        g_nRightClick = p[1];
        g_nDoubleClick = p[2];
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: mouse control, no return");
        break;
    case 0x08:
        if (!needs(1))
            break;
        g_nRover = p[0];
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: Rover control, no return");
        break;
    case 0x09:
        if (!needs(1))
            break;
        if (p[0] > 1) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "Got Client: Rover mode %d out of range, no return", p[0]);
            break;
        }
        g_nRoverGesture = p[0];
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: Rover-Mode control, no return");
        break;
    case 0x0A:
        if (!needs(1))
            break;
        return switchWorkMode(p[0]);
    default:
        *request = false;
        Pub_LogMessage(LOG_PUB, kFn, 6, "Got Client: invalid pack(%02X), no return", cmd);
        break;
    }
    return true;
}

void closeClient(int fd)
{
    t_badBytes.end();
    g_nAppRunning = 0;
    Pub_LogMessage(LOG_PUB, kFn, 6, "Current connection closed, g_nAppRunning=%d", 0);
    if (g_nUseMergeMode != 0 && WbHskInfo.supportMode > 0) {
        Pub_LogMessage(LOG_PUB, kFn, 6, "  switch to common work mode:%d", 5);
        Pub_RequestWorkMode(5);
    }
    ::close(fd);
}

// Whether another client waits to be accepted on the listening socket.
bool clientWaiting(int listenFd)
{
    pollfd p{listenFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Serves one client until it goes, stops reading, gives way to a client waiting to connect, or
// the thread is asked to stop. startMs: the program time the client was accepted.
void serveClient(int fd, int listenFd, int64_t startMs)
{
    unsigned char frame[kMaxFrame];
    unsigned char block[kRecvBlock];
    QByteArray pending; // the start of a frame whose rest has not arrived yet
    int64_t lastRequest = startMs; // the last well-formed request (or the connection)
    int64_t waitingSince = -1;     // when a client waiting to connect was first seen
    // Whether the client gives way now to one waiting. A waiting client is looked for while none
    // is known; once one is, it stays in the listen queue until it is accepted.
    auto givesWay = [&] {
        if (waitingSince < 0 && clientWaiting(listenFd))
            waitingSince = slate::nowMs();
        if (waitingSince < 0)
            return false;
        if (slate::elapsedMs(lastRequest) >= kClientTurnMs) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "the client sent no request for %d ms and another waits: disconnected",
                           kClientTurnMs);
            return true;
        }
        if (slate::elapsedMs(waitingSince) >= kClientTurnMs) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "another client waited %d ms: the connected one gives way", kClientTurnMs);
            return true;
        }
        return false;
    };
    while (!stopRequested()) {
        if (givesWay())
            break;
        // Cleared before the ring and the stop flag are looked at: a frame queued or a stop
        // raised after the look still ends the wait below.
        s_wake.clear();
        if (stopRequested())
            break;
        pollfd pfds[3] = {{fd, POLLIN, 0}, {s_wake.fd(), POLLIN, 0}, {listenFd, POLLIN, 0}};
        pollfd &pfd = pfds[0];
        int ready = ::poll(&pfd, 1, 0);
        if (ready == 0) {
            int len = 0;
            if (GetSendBuffer(frame, &len)) {
                Pub_LogMessage(LOG_PUB, kFn, 7, "Send(%d)(%s)", len, hexOf(frame, len));
                if (!sendAll(fd, frame, len)) {
                    Pub_LogMessage(LOG_PUB, kFn, 3, "Send(%d) Error!(%s)", len, std::strerror(errno));
                    break;
                }
                ReleaseSendBuffer();
                Pub_LogMessage(LOG_PUB, kFn, 7, "Send(%d) OK. Free buffer. Head=%d, End=%d", len, s_head.load(),
                               s_end.load());
                continue;
            }
            // Nothing to send: waits for the client, a queued frame, the stop or, while none is
            // known, a client that begins to wait. Once one waits, the turn's time limit runs.
            if (s_wake.fd() >= 0) {
                const bool limitRuns = waitingSince >= 0;
                ready = ::poll(pfds, limitRuns ? 2 : 3, limitRuns ? kClientWaitMs : -1);
            } else {
                ready = ::poll(&pfd, 1, kIdleWaitMs);
            }
            if (ready == 0 || (ready > 0 && !pfd.revents))
                continue;
            if (ready > 0 && givesWay())
                break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Pub_LogMessage(LOG_PUB, kFn, 3, "select error:%s", std::strerror(errno));
            break;
        }
        const ssize_t n = ::recv(fd, block, sizeof(block), MSG_DONTWAIT);
        if (n == 0) {
            Pub_LogMessage(LOG_PUB, kFn, 6, "Client quit");
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            Pub_LogMessage(LOG_PUB, kFn, 3, "recv error:%d(%s)", errno, std::strerror(errno));
            break;
        }
        Pub_LogMessage(LOG_PUB, kFn, 7, "Received(len:%d):%s", int(n), hexOf(block, int(n)));
        pending.append(reinterpret_cast<const char *>(block), int(n));
        QByteArray answers;
        int requests = 0;
        const int used = ProcessReceivedData(reinterpret_cast<const unsigned char *>(pending.constData()),
                                             int(pending.size()), &answers, &requests);
        pending.remove(0, used);
        if (requests > 0)
            lastRequest = slate::nowMs();
        if (!answers.isEmpty() &&
            !sendAll(fd, reinterpret_cast<const unsigned char *>(answers.constData()), int(answers.size()))) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "Send(%d) Error!(%s)", int(answers.size()), std::strerror(errno));
            break;
        }
    }
    closeClient(fd);
}

unsigned Thread_Function(void *)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Pub_LogMessage(LOG_PUB, kFn, 3, "Create socket error:%s", std::strerror(errno));
        VOS_RemoveThread(&g_nThread_id);
        return 0;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    char ip[32] = {};
    GetLocalIP(ip);
    const int port = s_port;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, ip, &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        Pub_LogMessage(LOG_PUB, kFn, 3, "Bind ip[%s] port[%d] error:%s", ip, port, std::strerror(errno));
        ::close(fd);
        VOS_RemoveThread(&g_nThread_id);
        return 0;
    }
    Pub_LogMessage(LOG_PUB, kFn, 6, "bind ip[%s] port[%d] success.", ip, port);
    if (::listen(fd, 1) != 0) {
        Pub_LogMessage(LOG_PUB, kFn, 3, "Listen error:%s", std::strerror(errno));
        ::close(fd);
        VOS_RemoveThread(&g_nThread_id);
        return 0;
    }
    socklen_t alen = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &alen);
    s_listenPort = ntohs(addr.sin_port);
    Pub_LogMessage(LOG_PUB, kFn, 6, "Waiting for App......");
    while (!stopRequested()) {
        s_wake.clear();
        if (stopRequested())
            break;
        pollfd pfds[2] = {{fd, POLLIN, 0}, {s_wake.fd(), POLLIN, 0}};
        const bool event = s_wake.fd() >= 0;
        const int r = ::poll(pfds, event ? 2 : 1, event ? kAcceptWaitMs : 50);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            Pub_LogMessage(LOG_PUB, kFn, 3, "select error:%s", std::strerror(errno));
            break;
        }
        if (r == 0 || !pfds[0].revents)
            continue;
        Pub_LogMessage(LOG_PUB, kFn, 7, "Try to accept......");
        sockaddr_in peer{};
        socklen_t plen = sizeof(peer);
        const int cfd = ::accept4(fd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_CLOEXEC);
        if (cfd < 0) {
            Pub_LogMessage(LOG_PUB, kFn, 3, "accept error:%s", std::strerror(errno));
            break;
        }
        // The client's time starts before it counts as connected: whoever sees it connected
        // and moves the clock on moves it on from the client's start.
        const int64_t startMs = slate::nowMs();
        g_nAppRunning = 1;
        char peerText[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
        Pub_LogMessage(LOG_PUB, kFn, 6, "server: got connection from %s, port = %d, socket = %d, g_nAppRunning=%d",
                       peerText, ntohs(peer.sin_port), cfd, 1);
        serveClient(cfd, fd, startMs);
    }
    Pub_LogMessage(LOG_PUB, kFn, 6, "Quit Socket thread");
    ::close(fd);
    s_listenPort = 0;
    VOS_RemoveThread(&g_nThread_id);
    return 0;
}

} // namespace

namespace slate::companion {

void setAppServerPort(int port)
{
    s_port = port;
}
int appServerPort()
{
    return s_port;
}
int appServerListenPort()
{
    return s_listenPort;
}
void resetServerState()
{
    std::lock_guard<std::mutex> l(s_producerLock);
    s_head = 0;
    s_end = 0;
}

} // namespace slate::companion

int StartSocketThread()
{
    if (g_nThread_id.load() != 0 || g_nUseSocketWithAPP == 0)
        return 0;
    {
        std::lock_guard<std::mutex> l(s_producerLock);
        s_head = 0;
        s_end = 0;
    }
    s_listenPort = 0;
    if (VOS_CreateThread(&g_nThread_id, Thread_Function, nullptr) != 0)
        return -1;
    Pub_LogMessage(LOG_PUB, "StartSocketThread", 6, "StartSocketThread() OK， g_nThread_id=%d",
                   int(g_nThread_id.load()));
    return 0;
}

int EndSocketThread()
{
    // Stop the sender first so that no frame is being sent while the ring is emptied. The thread
    // never blocks in a socket call: it waits on its sockets and the wake event, also while a
    // send waits for a client that does not read, so the wake ends it at once.
    VOS_DestroyThread(g_nThread_id.load());
    s_wake.signal();
    if (VOS_StopThreadAndWait(&g_nThread_id, kEndWaitMs) != 0)
        Pub_LogMessage(LOG_PUB, "EndSocketThread", 3, "the server thread did not end within %d ms", kEndWaitMs);
    {
        std::lock_guard<std::mutex> l(s_producerLock);
        s_head = s_end.load();
    }
    g_nAppRunning = 0;
    Pub_LogMessage(LOG_PUB, "EndSocketThread", 6, "EndSocketThread() OK");
    return 0;
}

int PutToSendBuffer(const unsigned char *frame, int length)
{
    if (!frame || length <= 0 || length > kMaxFrame)
        return -1;
    std::lock_guard<std::mutex> l(s_producerLock);
    const int end = s_end.load(std::memory_order_relaxed);
    const int next = (end + 1) % kRingSlots;
    if (next == s_head.load(std::memory_order_acquire)) {
        Pub_LogMessage(LOG_PUB, "PutToSendBuffer", 3, "send ring full, frame dropped");
        return -1;
    }
    std::memcpy(s_ring[end].bytes, frame, size_t(length));
    s_ring[end].length = length;
    s_end.store(next, std::memory_order_release);
    s_wake.signal();
    Pub_LogMessage(LOG_PUB, "PutToSendBuffer", 7, "New pack PutToSendBuffer, head:%d, end:%d", s_head.load(), next);
    return 0;
}

int GetSendBuffer(unsigned char *out, int *length)
{
    const int head = s_head.load(std::memory_order_relaxed);
    if (head == s_end.load(std::memory_order_acquire))
        return 0;
    const RingSlot &slot = s_ring[head];
    std::memcpy(out, slot.bytes, size_t(slot.length));
    *length = slot.length;
    Pub_LogMessage(LOG_PUB, "GetSendBuffer", 7, "GetSendBuffer() Get one pack. Head=%d, End=%d\n", head, s_end.load());
    return 1;
}

void ReleaseSendBuffer()
{
    const int head = s_head.load(std::memory_order_relaxed);
    if (head != s_end.load(std::memory_order_acquire))
        s_head.store((head + 1) % kRingSlots, std::memory_order_release);
}

int GetLocalIP(char *text)
{
    // The server listens on the loopback address only: only programs on this machine connect.
    std::strcpy(text, "127.0.0.1");
    return 0;
}

int ProcessReceivedData(const unsigned char *data, int length, QByteArray *answers, int *requests)
{
    int i = 0;
    while (i < length) {
        if (data[i] != 0xF3) {
            t_badBytes.hit("Got Client: Invalid header(%02X)", data[i]);
            ++i;
            continue;
        }
        if (i + 1 >= length)
            break; // the length byte is still to come
        const int len = data[i + 1];
        if (len < 4) {
            t_badBytes.hit("Got Client: Invalid header(%02X)", data[i]);
            ++i;
            continue;
        }
        if (length - i < len)
            break; // the rest of the frame comes with the next read
        if (data[i + len - 1] != 0xF4) {
            t_badBytes.hit("Got Client: Invalid ender(%02X)", data[i + len - 1]);
            ++i;
            continue;
        }
        t_badBytes.end();
        bool request = false;
        const bool more = handleFrame(data + i, len, answers, &request);
        if (request && requests)
            ++*requests;
        if (!more)
            return length;
        i += len;
    }
    return i;
}

/*
 * Serves one TCP client at a time from a single thread. run() polls the wake pipe, the listener
 * and the client; takeBytes() cuts the byte stream into frames, and handleFrame() records each
 * one, updates the stored values and sends the reply. Test threads reach the frames, scripts,
 * values and failure mode under m_lock, while m_pending belongs to the server thread. setFailure()
 * hands a mode over through two generation counters and waits until the thread has put it in
 * place.
 */
#include "tests/sim/wifi_box_sim.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace slate::sim {

namespace {
constexpr unsigned char kHead = 0x7E, kTail = 0x6F;
constexpr unsigned char kGet = 0x02, kSet = 0x03, kGetReply = 0x20, kSetReply = 0x30;
constexpr int kValueLen = 36;
constexpr int kScriptIndex = 1;

// Leaves -1 behind in the caller's variable, so a second call does nothing and poll() ignores the
// entry.
void closeFd(int &fd)
{
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        fd = -1;
    }
}
} // namespace

WifiBoxSim::WifiBoxSim(const QByteArray &ip, int port) : m_ip(ip), m_port(port)
{
    m_values[2] = "ClassroomBox";
    m_values[3] = "box-pass-24";
    m_values[4] = "ClassroomBox-5G";
    m_values[5] = "box-pass-5g";
    // The pipe is non-blocking so that the draining read in run() ends once it is empty. If either
    // step fails, m_ok stays false and no thread is started.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0 || !openListener())
        return;
    m_ok = true;
    // Set before the thread starts, because run() tests it first and would leave at once.
    m_run = true;
    m_thread = std::thread([this] { run(); });
}

WifiBoxSim::~WifiBoxSim()
{
    // The flag is cleared before the wake-up, since poll() has no time limit and the woken thread
    // must find it down. The descriptors are closed only after the join, as the thread still uses
    // them.
    m_run = false;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    closeFd(m_clientFd);
    closeFd(m_listenFd);
    for (int &fd : m_wakePipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

bool WifiBoxSim::openListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Lets the port be bound again while old connections linger in TIME_WAIT, as when the listener
    // is reopened after RefuseConnect.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_port));
    inet_pton(AF_INET, m_ip.constData(), &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return false;
    }
    m_port = ntohs(a.sin_port); // a reopened listener keeps the port
    m_listenFd = fd;
    return true;
}

void WifiBoxSim::wake()
{
    if (m_wakePipe[1] >= 0) {
        const char b = 1;
        // The result can be dropped: if the pipe is full, the bytes already in it wake poll() just
        // as well.
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &b, 1);
    }
}

void WifiBoxSim::setFailure(Failure f)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_failure = f;
    const int wanted = ++m_failureWanted;
    l.unlock();
    wake();
    l.lock();
    // With overlapping calls that want generations 3 and 4, one pass of the thread may set
    // m_failureSeen to 4, and >= lets both return. Without a running thread the wait ends at once.
    m_applied.wait(l, [&] { return m_failureSeen >= wanted || !m_run; });
}

void WifiBoxSim::setValue(int index, const QByteArray &value)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (index >= 0 && index < 6)
        m_values[index] = value;
}

QByteArray WifiBoxSim::value(int index) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return index >= 0 && index < 6 ? m_values[index] : QByteArray();
}

QList<QByteArray> WifiBoxSim::frames() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_frames;
}

QList<QByteArray> WifiBoxSim::scripts() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_scripts;
}

bool WifiBoxSim::waitForFrames(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_frameCame.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= count; });
}

void WifiBoxSim::clearFrames()
{
    // m_pending is left alone, so a frame already half received is still recorded whole
    // afterwards.
    std::lock_guard<std::mutex> l(m_lock);
    m_frames.clear();
    m_scripts.clear();
}

int WifiBoxSim::connections() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_connections;
}

bool WifiBoxSim::clientConnected() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_clientFd >= 0;
}

void WifiBoxSim::run()
{
    while (m_run) {
        {
            // Put the failure mode asked for in place: a refused port has no listener.
            std::lock_guard<std::mutex> l(m_lock);
            if (m_failureSeen != m_failureWanted) {
                if (m_failure == RefuseConnect) {
                    closeFd(m_clientFd);
                    closeFd(m_listenFd);
                } else if (m_listenFd < 0) {
                    openListener();
                }
                m_failureSeen = m_failureWanted;
                m_applied.notify_all();
            }
        }
        // poll() skips negative descriptors and reports no events for them, so a closed listener
        // or a missing client needs no special case.
        pollfd fds[3] = {{m_wakePipe[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}, {m_clientFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[0].revents) {
            char drain[16];
            // Emptied completely, or the next poll() would return at once again. Several wake-ups
            // may collapse into one pass.
            while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_listenFd >= 0 && (fds[1].revents & POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // What the old host sent before it connected again is still its request.
                drainClient();
                // Locked only after drainClient(), because handleFrame() takes the same
                // non-recursive mutex. Replies to the drained frames still go to the old socket,
                // which is swapped out here.
                std::lock_guard<std::mutex> l(m_lock);
                closeFd(m_clientFd);
                m_clientFd = fd;
                m_pending.clear();
                ++m_connections;
                continue; // the old client's poll entry is stale
            }
        }
        if (m_clientFd >= 0 && fds[2].revents) {
            char buffer[512];
            const ssize_t n = ::recv(m_clientFd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error; both end the connection and
            // discard a half-received frame.
            if (n <= 0) {
                std::lock_guard<std::mutex> l(m_lock);
                closeFd(m_clientFd);
                m_pending.clear();
                continue;
            }
            takeBytes(buffer, int(n));
        }
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_applied.notify_all();
}

void WifiBoxSim::drainClient()
{
    char buffer[512];
    ssize_t n;
    while (m_clientFd >= 0 && (n = ::recv(m_clientFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        takeBytes(buffer, int(n));
}

void WifiBoxSim::takeBytes(const char *bytes, int n)
{
    m_pending.append(bytes, n);
    for (;;) {
        // Bytes before a frame start are dropped.
        while (!m_pending.isEmpty() && static_cast<unsigned char>(m_pending[0]) != kHead)
            m_pending.remove(0, 1);
        if (m_pending.size() < 2)
            return;
        // The length byte leaves out the head and itself: 7E 03 gives 3 + 2 = 5 bytes. A length of
        // 0 makes a two-byte frame, which is recorded but gets no reply.
        const int len = static_cast<unsigned char>(m_pending[1]) + 2;
        if (m_pending.size() < len)
            return;
        const QByteArray frame = m_pending.left(len);
        m_pending.remove(0, len);
        handleFrame(frame);
    }
}

void WifiBoxSim::handleFrame(const QByteArray &frame)
{
    Failure failure;
    {
        // Recording comes before the checks, so frames() also shows malformed frames. The mode is
        // copied once, so one frame is handled under one mode throughout.
        std::lock_guard<std::mutex> l(m_lock);
        m_frames.append(frame);
        failure = m_failure;
    }
    m_frameCame.notify_all();
    if (frame.size() < 5 || static_cast<unsigned char>(frame[frame.size() - 1]) != kTail)
        return;
    const unsigned char type = static_cast<unsigned char>(frame[2]);
    const int index = static_cast<unsigned char>(frame[3]);
    if (failure == NoReply)
        return;
    if (type == kGet) {
        // value() locks m_lock itself, so it must not be held here. An index outside 0 to 5 yields
        // an empty value, sent as 36 zero bytes.
        QByteArray value = this->value(index);
        if (failure == EmptySsid && index == 2)
            value.clear();
        QByteArray reply;
        if (failure == ShortReply) {
            // "ClassroomBox" is cut to "Cla"; the length byte 06 then stands for 6 + 2 = 8 bytes
            // in all.
            value = value.left(3).leftJustified(3, '\0');
            reply.append(char(kHead)).append(char(0x06)).append(char(kGetReply)).append(char(index));
            reply.append(value).append(char(kTail));
        } else {
            reply.append(char(kHead)).append(char(0x27)).append(char(kGetReply)).append(char(index));
            reply.append(value.left(kValueLen).leftJustified(kValueLen, '\0')).append(char(kTail));
        }
        sendToClient(reply);
        return;
    }
    if (type == kSet && frame.size() == 41) {
        const QByteArray body = frame.mid(4, kValueLen);
        // The text ends at the first zero byte, or fills all 36 bytes when there is none.
        const QByteArray text = body.left(body.indexOf('\0') < 0 ? kValueLen : body.indexOf('\0'));
        const bool value = index >= 2 && index <= 5;
        const bool refused = value && failure == OtherItemSetReply;
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (index == kScriptIndex)
                m_scripts.append(text);
            else if (value && !refused)
                m_values[index] = text;
        }
        // The value or script has been stored by now, so this mode loses the answer and not the
        // request.
        if (failure == NoSetReply)
            return;
        QByteArray reply;
        reply.append(char(kHead)).append(char(0x03)).append(char(kSetReply)).append(char(refused ? 0 : index));
        reply.append(char(kTail));
        sendToClient(reply);
    }
}

void WifiBoxSim::sendToClient(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> l(m_lock);
    // MSG_NOSIGNAL turns a send to a client that has gone into an error instead of a SIGPIPE that
    // would end the process.
    if (m_clientFd >= 0)
        ::send(m_clientFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

} // namespace slate::sim

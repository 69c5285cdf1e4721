#include "tests/support/pty_board.h"

#include "platform/clock.h"
#include "platform/serial.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace slate::test {

namespace {

std::mutex g_liveLock;
std::set<const PtyBoard *> g_live;

} // namespace

void PtyBoard::settleAll()
{
    std::lock_guard<std::mutex> l(g_liveLock);
    for (const PtyBoard *b : g_live)
        b->settle();
}

void PtyBoard::settle() const
{
    // A poll that finds nothing to read finishes the kernel's hand-over of bytes still crossing
    // the pty to that side, and wakes whoever waits there.
    for (int fd : {m_master, m_slave}) {
        if (fd < 0)
            continue;
        pollfd p = {fd, POLLIN, 0};
        ::poll(&p, 1, 0);
    }
}

PtyBoard::PtyBoard(int comNo, const QString &friendlyName) : m_comNo(comNo)
{
    {
        std::lock_guard<std::mutex> l(g_liveLock);
        g_live.insert(this);
    }
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return;
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return;
    m_slaveName = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return;
    // Raw from the start: no echo of what the board sends, no line editing.
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    serial::catalog().registerPort(comNo, name, friendlyName.toStdString());
}

PtyBoard::~PtyBoard()
{
    {
        std::lock_guard<std::mutex> l(g_liveLock);
        g_live.erase(this);
    }
    stopScript();
    serial::catalog().unregisterPort(m_comNo);
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

void PtyBoard::unplug()
{
    stopScript();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

QByteArray PtyBoard::comName() const
{
    return QByteArray("\\\\.\\COM") + QByteArray::number(m_comNo);
}

bool PtyBoard::send(const QByteArray &bytes, int waitMs)
{
    int before = 0;
    ioctl(m_slave, FIONREAD, &before);
    int done = 0;
    // A full pty (nobody reads the port) fails the send after 2 s without progress instead of
    // spinning until the test's time-out.
    int stalledMs = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno != EAGAIN || ++stalledMs > 2000)
                return false;
            usleep(1000);
            continue;
        }
        done += int(n);
        stalledMs = 0;
    }
    if (waitMs <= 0)
        return true;
    // The bytes travel through the pty asynchronously; wait (real time) until they arrived. A
    // reader on the port may take them (or part of them) as they come, so the input queue need
    // not grow by all of them: once it is empty, a poll on the slave finishes the kernel's
    // hand-over of whatever still crosses the pty, and a queue that stays empty after it means
    // every byte reached the port and was read there.
    for (int i = 0; i < waitMs; ++i) {
        int queued = 0;
        ioctl(m_slave, FIONREAD, &queued);
        if (queued >= before + bytes.size())
            return true;
        if (queued == 0) {
            pollfd p = {m_slave, POLLIN, 0};
            ::poll(&p, 1, 0);
            ioctl(m_slave, FIONREAD, &queued);
            if (queued == 0)
                return true;
            continue;
        }
        usleep(1000);
    }
    return false;
}

QByteArray PtyBoard::received(int minBytes, int waitMs)
{
    QByteArray out;
    for (int i = 0; i <= waitMs && out.size() < minBytes; ++i) {
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        usleep(1000);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        out.append(buf, int(n));
    return out;
}

void PtyBoard::runScript(Script script)
{
    stopScript();
    m_run = 1;
    m_thread = std::thread([this, script] {
        while (m_run.load()) {
            pollfd p = {m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            m_busy = 1;
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) {
                m_busy = 0;
                continue;
            }
            const QByteArray chunk(buf, int(n));
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_scriptReceived += chunk;
            }
            const QByteArray answer = script(chunk);
            if (!answer.isEmpty()) [[maybe_unused]]
                ssize_t w = ::write(m_master, answer.constData(), size_t(answer.size()));
            m_busy = 0;
        }
    });
}

void PtyBoard::stopScript()
{
    m_run = 0;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray PtyBoard::scriptReceived() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_scriptReceived;
}

bool PtyBoard::scriptIdle() const
{
    settle(); // the count below then includes everything the program has written
    int queued = 0;
    ioctl(m_master, FIONREAD, &queued);
    return queued == 0 && m_busy.load() == 0;
}

bool PtyBoard::inputTaken() const
{
    settle(); // the count below then includes every byte still crossing the pty
    int queued = 0;
    return ioctl(m_slave, FIONREAD, &queued) == 0 && queued == 0;
}

int PtyBoard::baudRate() const
{
    termios t{};
    if (tcgetattr(m_slave, &t) != 0)
        return -1;
    const speed_t s = cfgetospeed(&t);
    for (int baud : {9600, 19200, 38400, 57600, 115200, 230400})
        if (serial::speedConstant(baud) == s)
            return baud;
    return -1;
}

bool PtyBoard::twoStopBits() const
{
    termios t{};
    return tcgetattr(m_slave, &t) == 0 && (t.c_cflag & CSTOPB);
}

} // namespace slate::test

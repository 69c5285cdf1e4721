#pragma once
// A UDP receiver on 127.0.0.1 at a port the system picks, read without blocking: for tests that
// catch datagrams a program thread sends while virtual time moves.

#include "core/settings/cfgvars.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace slate::test {

class UdpReceiver
{
public:
    UdpReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~UdpReceiver()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // The next datagram waiting, or an empty array.
    QByteArray take()
    {
        char buf[2048];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A receiver the device heartbeat is sent to (its group and port settings point here).
class HeartbeatReceiver : public UdpReceiver
{
public:
    HeartbeatReceiver()
    {
        std::snprintf(g_szHeartbeatGroup, sizeof g_szHeartbeatGroup, "%s", "127.0.0.1");
        g_nHeartbeatPort = port();
    }
};

} // namespace slate::test

/*
 * Builds the fixed-size heartbeat datagram and sends it over UDP to the configured destination. A
 * caller fills a buffer with DeviceHeartbeat_Build, may rewrite the flag in place later, and hands
 * the buffer to an opened HeartbeatSocket. Send decides anew on each call whether the heartbeat is
 * due and where it goes, so a changed setting takes effect without reopening the socket.
 */
#include "peripherals/device_heartbeat.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "peripherals/control_services.h"
#include "platform/netguard.h"

#include <QHostAddress>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *kDefaultGroup = "239.255.255.250";
constexpr int kDefaultPort = 8999;

// Stores the low byte first whatever the host's byte order: 8487 (0x2127) becomes 27 21 00 00.
void putInt32(unsigned char *p, int v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}

} // namespace

PeripheralLinks &peripheralLinks()
{
    static PeripheralLinks links;
    return links;
}

void DeviceHeartbeat_Build(unsigned char out[DEVICE_HEARTBEAT_LEN], int flag, const char *model)
{
    std::memset(out, 0, DEVICE_HEARTBEAT_LEN);
    std::memcpy(out, "tolvdevice", 10);
    putInt32(out + 20, flag);
    // The memset above supplies the terminator: at most bytes 24 to 32 are copied, so byte 33
    // stays zero.
    if (model)
        std::memcpy(out + 24, model, strnlen(model, 9));
    putInt32(out + 60, APP_SERVICE_PORT);
}

void DeviceHeartbeat_SetFlag(unsigned char datagram[DEVICE_HEARTBEAT_LEN], int flag)
{
    putInt32(datagram + 20, flag);
}

bool HeartbeatSocket::Open()
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // A multicast heartbeat stays on the local network.
    const unsigned char ttl = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    return true;
}

void HeartbeatSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int HeartbeatSocket::Send(const unsigned char datagram[DEVICE_HEARTBEAT_LEN], int *errnoOut)
{
    // What the heartbeat announces must be there: a control service listening, reachable from
    // beyond loopback.
    if (ControlService_ListenPort(false) == 0 && ControlService_ListenPort(true) == 0)
        return 0;
    const auto &beyond = peripheralLinks().controlServicesBeyondLoopback;
    if (!beyond || !beyond())
        return 0;
    // Checked after the two conditions above, so a closed socket is an error only when a heartbeat
    // would really go out.
    if (m_fd < 0) {
        if (errnoOut)
            *errnoOut = EBADF;
        return -1;
    }
    const QString group =
        g_szHeartbeatGroup[0] ? QString::fromLatin1(g_szHeartbeatGroup).trimmed() : QString::fromLatin1(kDefaultGroup);
    // The range check keeps the cast to 16 bits lossless: a setting of 70000 gives 8999, not 4464.
    const int port = g_nHeartbeatPort > 0 && g_nHeartbeatPort <= 65535 ? g_nHeartbeatPort : kDefaultPort;
    const QHostAddress address(group);
    // QHostAddress parses only literal addresses, so a host name ends here too.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !slate::net::destinationAllowed(address)) {
        if (errnoOut)
            *errnoOut = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    const ssize_t n = ::sendto(m_fd, datagram, DEVICE_HEARTBEAT_LEN, 0, reinterpret_cast<const sockaddr *>(&to),
                               sizeof to);
    if (n < 0) {
        if (errnoOut)
            *errnoOut = errno;
        return -1;
    }
    return int(n);
}

// The kernel's routing table as the Wi-Fi box link reads it to find its adapter's default
// gateway: whatever the text, the answer is empty or a dotted IPv4 address.

#include "platform/net_adapters.h"

#include <QHostAddress>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string table(reinterpret_cast<const char *>(data), size);
    for (const char *iface : {"enx1", "eth0"}) {
        const std::string gateway = slate::net::defaultGatewayFromRouteTable(table, iface);
        if (!gateway.empty() && QHostAddress(QString::fromStdString(gateway)).protocol() != QAbstractSocket::IPv4Protocol)
            std::abort();
    }
    return 0;
}

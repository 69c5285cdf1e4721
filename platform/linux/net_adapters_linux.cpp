/*
 * Finds a network adapter through sysfs, reads its default gateway from the kernel's route table
 * and looks up its IPv4 address. Nothing is kept between calls: the paths are built from the roots
 * in AdapterTables, so the same code can run over another directory tree, and a caller-supplied
 * address function can replace the system query. An interface name from the caller is checked
 * before it becomes part of a path. Failure is reported as an empty string or list.
 */
#include "platform/net_adapters.h"

#include "platform/linux/sysfs_util.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <limits>
#include <netinet/in.h>
#include <sstream>

namespace slate::net {

namespace {

// An interface name as the kernel allows it: 1 to 15 characters, no slash, not "." or "..".
bool validInterfaceName(const std::string &name)
{
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) <= ' ')
            return false;
    return true;
}

// Strict on purpose: no sign, prefix or blanks, and at most 8 digits, so the shifts can't push a
// digit out of 32 bits. *out is left alone on failure.
bool parseHex32(const std::string &text, uint32_t *out)
{
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 0x1F.
        v = (v << 4) | uint32_t(d);
    }
    *out = v;
    return true;
}

// Takes unsigned digits alone; the limit of 10 keeps the largest value, 9999999999, well inside
// long long.
bool parseDecimal(const std::string &text, long long *out)
{
    if (text.empty() || text.size() > 10)
        return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

// A given name wins and drivers is then ignored; the name comes back only if sysfs has that
// interface. Without a name, the first listed interface bound to one of the drivers is taken, so
// listing order decides, not the order of drivers.
std::string findAdapter(const AdapterTables &tables, const std::string &name, const std::vector<std::string> &drivers)
{
    const std::string netDir = tables.sysRoot + "/class/net";
    if (!name.empty()) {
        if (!validInterfaceName(name))
            return std::string();
        return sysfs::resolved(netDir + "/" + name).empty() ? std::string() : name;
    }
    for (const std::string &iface : sysfs::listDir(netDir)) {
        const std::string driver = sysfs::baseName(sysfs::resolved(netDir + "/" + iface + "/device/driver"));
        // The empty test keeps an interface without a driver from matching an empty entry in
        // drivers.
        for (const std::string &d : drivers)
            if (!driver.empty() && driver == d)
                return iface;
    }
    return std::string();
}

std::string defaultGatewayFromRouteTable(const std::string &table, const std::string &interface)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, numbers in hex
    // (addresses in network byte order as the host stores them), the metric in decimal.
    constexpr uint32_t kRouteUp = 0x1, kRouteGateway = 0x2;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the header
    long long bestMetric = std::numeric_limits<long long>::max();
    uint32_t best = 0;
    bool found = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // Eight fields are needed, up to the mask; a blank or cut-off line is skipped.
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        uint32_t d = 0, g = 0, f = 0, m = 0;
        long long met = 0;
        if (iface != interface || !parseHex32(dest, &d) || !parseHex32(gateway, &g) || !parseHex32(flags, &f) ||
            !parseHex32(mask, &m) || !parseDecimal(metric, &met))
            continue;
        // A default route has destination and mask 0; it must also be up and lead through a
        // gateway.
        if (d != 0 || m != 0 || g == 0 || (f & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
            continue;
        // The lowest metric wins: of 600 and 100 the route with 100 is kept. On a tie the earlier
        // line stays.
        if (!found || met < bestMetric) {
            found = true;
            bestMetric = met;
            best = g;
        }
    }
    if (!found)
        return std::string();
    // The table shows the address as the 32-bit value the host holds in network byte order.
    in_addr a{};
    // No byte swap is needed: on a little-endian host "0101A8C0" is stored as the bytes C0 A8 01
    // 01, which is 192.168.1.1.
    a.s_addr = best;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

std::string defaultGateway(const AdapterTables &tables, const std::string &interface)
{
    if (!validInterfaceName(interface))
        return std::string();
    // readText trims only the ends; the whole table is wanted.
    return defaultGatewayFromRouteTable(sysfs::readText(tables.procRoot + "/net/route"), interface);
}

std::vector<InterfaceAddress> interfaceAddresses(const AdapterTables &tables)
{
    if (tables.addresses)
        return tables.addresses();
    std::vector<InterfaceAddress> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        sockaddr_in sin{};
        // Copied rather than cast, which avoids reading a sockaddr through a pointer of another
        // type.
        std::memcpy(&sin, i->ifa_addr, sizeof sin);
        if (inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text))
            out.push_back(InterfaceAddress{i->ifa_name, text});
    }
    freeifaddrs(list);
    return out;
}

// An interface may carry several IPv4 addresses; the first one listed is returned.
std::string interfaceAddress(const AdapterTables &tables, const std::string &interface)
{
    if (interface.empty())
        return std::string();
    for (const InterfaceAddress &a : interfaceAddresses(tables))
        if (a.interface == interface)
            return a.address;
    return std::string();
}

} // namespace slate::net

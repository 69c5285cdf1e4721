#pragma once
// The computer's network adapters as the kernel's own tables describe them: the interfaces in
// <sys>/class/net (with the driver bound to each), the routing table <proc>/net/route and the
// IPv4 addresses of the interfaces. No command is run. The roots and the address source are
// injectable, so tests read a fake tree.

#include <functional>
#include <string>
#include <vector>

namespace slate::net {

struct InterfaceAddress
{
    std::string interface; // e.g. "enx00e04c680001"
    std::string address;   // dotted IPv4 text
};

struct AdapterTables
{
    std::string sysRoot = "/sys";
    std::string procRoot = "/proc";
    // The IPv4 addresses of all interfaces in the order the system lists them (empty: getifaddrs).
    std::function<std::vector<InterfaceAddress>()> addresses;
};

// The adapter to use: the interface named (when it exists), else, with no name given, the first
// interface (by name) whose device is bound to one of the drivers. Empty when there is none.
std::string findAdapter(const AdapterTables &tables, const std::string &name, const std::vector<std::string> &drivers);
// The default gateway of an interface from the routing table (the up gateway route to 0.0.0.0/0
// with the lowest metric), as dotted text; empty when it has none.
std::string defaultGateway(const AdapterTables &tables, const std::string &interface);
// The default gateway of an interface from the text of a routing table in the kernel's layout.
std::string defaultGatewayFromRouteTable(const std::string &table, const std::string &interface);
// All IPv4 addresses of all interfaces, in the system's order.
std::vector<InterfaceAddress> interfaceAddresses(const AdapterTables &tables);
// The first IPv4 address of an interface; empty when it has none.
std::string interfaceAddress(const AdapterTables &tables, const std::string &interface);

} // namespace slate::net

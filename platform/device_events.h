#pragma once
// The kernel's count of device events: every device added, removed or changed raises it (the
// sequence number of its last uevent). Two equal readings mean the device list did not change in
// between, so an enumeration made at the first reading still holds at the second.

#include <cstdint>
#include <string>

namespace slate::devices {

// The current count of the sysfs tree at sysfsRoot (an enumeration reads the count of the tree it
// walks, so a test's fixture tree has its own); -1 when it cannot be read (then every enumeration
// is made anew).
int64_t eventCount(const std::string &sysfsRoot = "/sys");

} // namespace slate::devices

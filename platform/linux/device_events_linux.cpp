/*
 * Reads the kernel's running device event number from sysfs, so that a caller can compare two
 * readings; it answers -1 when the file cannot be read or does not start with a non-negative
 * number.
 */
#include "platform/device_events.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace slate::devices {

int64_t eventCount(const std::string &sysfsRoot)
{
    const std::string path = sysfsRoot + "/kernel/uevent_seqnum";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    // The read above left one byte of buf free for this terminator, which strtoll needs.
    buf[n] = 0;
    char *end = nullptr;
    const long long value = std::strtoll(buf, &end, 10);
    if (end == buf || value < 0)
        return -1;
    return value;
}

} // namespace slate::devices

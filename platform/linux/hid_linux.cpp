// hidraw backend: interfaces found through sysfs, one interface path per top-level collection.

#include "platform/device_events.h"
#include "platform/hid.h"
#include "platform/linux/sysfs_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

namespace slate::hid {

using namespace slate::sysfs;

namespace {

// The "=" belongs to the compared prefix, so a longer key that starts the same does not match. The
// first matching line wins, and a missing key gives an empty string.
std::string ueventValue(const std::string &uevent, const char *key)
{
    std::istringstream in(uevent);
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return std::string();
}

// Owns the descriptor it is given and an eventfd through which cancel() interrupts the poll in
// read(). It keeps its own copy of the interface data, so it does not depend on the list it was
// opened from.
class HidrawHandle : public Handle
{
public:
    HidrawHandle(int fd, const InterfaceInfo &info) : m_fd(fd), m_info(info)
    {
        // If this fails m_wake stays negative: read() then polls the device alone and cancel()
        // does nothing.
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~HidrawHandle() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    int read(uint8_t *buf, int cap, int waitMs) override
    {
        // Reports of other collections of a "&colNN" interface are skipped while the wait lasts.
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int r = ::poll(fds, m_wake >= 0 ? 2 : 1, waitMs < 0 ? -1 : waitMs);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                return -1;
            }
            if (r == 0)
                return 0;
            // The wake is looked at before the device, so a cancel wins over a report that is
            // ready. Reading the eventfd sets its counter back to zero: several cancels merge into
            // one, and a cancel made while nobody reads ends the next read at once.
            if (m_wake >= 0 && (fds[1].revents & POLLIN)) {
                uint64_t v;
                [[maybe_unused]] ssize_t ignored = ::read(m_wake, &v, sizeof v);
                return 0;
            }
            // Checked before reading, because a device that has gone shows up in these bits rather
            // than as a report.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                m_error = ENODEV;
                return -1;
            }
            uint8_t raw[4096];
            const ssize_t n = ::read(m_fd, raw, sizeof raw);
            if (n < 0) {
                // The descriptor does not block, so a report that is no longer there gives EAGAIN;
                // the loop goes back to waiting.
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                m_error = errno;
                return -1;
            }
            if (n == 0)
                continue;
            // Only a numbered device puts an id in raw[0]. Without ids nothing tells the
            // collections apart, so such a report is passed on.
            if (m_info.collection > 0 && m_info.numbered &&
                std::find(m_info.reportIds.begin(), m_info.reportIds.end(), raw[0]) == m_info.reportIds.end())
                continue;
            return toWindowsForm(raw, int(n), m_info.numbered, m_info.inputReportLength, buf, cap);
        }
    }

    // Waits once for the node to take data, then makes a single write attempt. EAGAIN after the
    // poll counts as not completed in time and answers 0.
    int write(const uint8_t *buf, int len, int waitMs) override
    {
        pollfd fd = {m_fd, POLLOUT, 0};
        const int r = ::poll(&fd, 1, waitMs < 0 ? -1 : waitMs);
        if (r == 0)
            return 0;
        if (r < 0) {
            m_error = errno;
            return -1;
        }
        const ssize_t n = ::write(m_fd, buf, size_t(len));
        if (n < 0) {
            m_error = errno;
            return errno == EAGAIN ? 0 : -1;
        }
        return int(n);
    }

    // Meant to be called while another thread sits in read(). An eventfd accepts only 8-byte
    // writes, hence the 64-bit value.
    void cancel() override
    {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t ignored = ::write(m_wake, &one, sizeof one);
        }
    }

    int id() const override { return m_fd; }
    int lastError() const override { return m_error; }
    int inputReportLength() const override { return m_info.inputReportLength; }

private:
    int m_fd;
    int m_wake = -1;
    int m_error = 0;
    InterfaceInfo m_info;
};

// Lists the nodes below the sysfs root and opens them in the device folder. The last walk is kept
// with the event count that preceded it, so repeated calls are cheap while no device comes or
// goes.
class HidrawBus : public Bus
{
public:
    HidrawBus(std::string sysfsRoot, std::string devRoot) : m_sys(std::move(sysfsRoot)), m_dev(std::move(devRoot)) {}

    std::vector<InterfaceInfo> enumerate() override
    {
        // The previous walk answers while the kernel reports no device event since it was made
        // (the count is read before walking). A walk that met a node not (yet) open to this user
        // is not kept: the device manager sets a new node's access rights after the event.
        const int64_t events = slate::devices::eventCount(m_sys);
        {
            std::lock_guard<std::mutex> l(m_walkLock);
            if (events >= 0 && events == m_walkEvents)
                return m_walk;
        }
        std::vector<InterfaceInfo> all;
        const std::string classDir = m_sys + "/class/hidraw";
        for (const std::string &node : listDir(classDir))
            addNode(node, classDir + "/" + node, &all);
        std::sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.path < b.path; });
        // An empty list also passes this test, so "no devices" is kept until the next event.
        const bool keep = std::all_of(all.begin(), all.end(), [](auto &i) { return i.accessError.empty(); });
        std::lock_guard<std::mutex> l(m_walkLock);
        m_walk = all;
        // A walk kept at count 812 answers until the count reads 813. Since the count was taken
        // before walking, an event during the walk makes the next call walk again.
        m_walkEvents = keep ? events : -1;
        return all;
    }

    // The path must equal an enumerated one exactly, letter case included. *error is set only on
    // failure: ENOENT for an unknown path, otherwise the errno of the open.
    std::unique_ptr<Handle> open(const std::string &path, int *error) override
    {
        for (const InterfaceInfo &info : enumerate()) {
            if (info.path != path)
                continue;
            // All collections of one interface share this node, so each handle has its own
            // descriptor and filters the reports in read(). O_NONBLOCK keeps waiting in poll,
            // where time-outs and cancel() work.
            const int fd = ::open(info.devNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (error)
                    *error = errno;
                return nullptr;
            }
            return std::make_unique<HidrawHandle>(fd, info);
        }
        if (error)
            *error = ENOENT;
        return nullptr;
    }

private:
    // Appends one entry per top-level collection of the node, or none when its folder, its ids or
    // its collections cannot be had.
    void addNode(const std::string &node, const std::string &nodeDir, std::vector<InterfaceInfo> *out)
    {
        const std::string hidDir = resolved(nodeDir + "/device");
        if (hidDir.empty())
            return;
        const std::string uevent = readText(hidDir + "/uevent");
        unsigned bus = 0, vid = 0, pid = 0;
        // HID_ID looks like "0003:00004623:0000011A", giving bus 3, vid 0x4623 and pid 0x011a. All
        // three are required, since the path is built from them.
        if (std::sscanf(ueventValue(uevent, "HID_ID").c_str(), "%x:%x:%x", &bus, &vid, &pid) != 3)
            return;

        std::ifstream f(hidDir + "/report_descriptor", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Descriptor desc;
        // The answer is not checked: a descriptor that breaks off after opening a collection still
        // gets paths for what was parsed.
        parseReportDescriptor(bytes.data(), bytes.size(), &desc);
        if (desc.collections.empty())
            return;

        // On USB the HID device sits under its interface ("1-2:1.1"), which sits under the device.
        int interfaceNo = -1;
        std::string topology = baseName(hidDir);
        if (bus == 3) {
            const std::string ifDir = parentOf(hidDir);
            const std::string usbDir = parentOf(ifDir);
            const std::string ifNo = readText(ifDir + "/bInterfaceNumber");
            // The interface number goes into the path only when the device has more than one
            // interface. The number is hexadecimal text and this count is decimal.
            const int interfaces = std::atoi(readText(usbDir + "/bNumInterfaces").c_str());
            if (!ifNo.empty() && interfaces > 1)
                interfaceNo = int(std::strtol(ifNo.c_str(), nullptr, 16));
            std::string name = baseName(ifDir);
            std::replace(name.begin(), name.end(), ':', '&');
            topology = name;
        }
        // '#' separates the fields of the path, so the topology must not contain one.
        std::replace(topology.begin(), topology.end(), '#', '&');

        const std::string devNode = m_dev + "/" + node;
        std::string access;
        // Read and write access are both tested because open() asks for both. A text here also
        // stops enumerate() from keeping the walk.
        if (::access(devNode.c_str(), F_OK) != 0)
            access = "no device node " + devNode;
        else if (::access(devNode.c_str(), R_OK | W_OK) != 0)
            access = devNode + ": " + std::strerror(errno);

        const bool several = desc.collections.size() > 1;
        for (size_t c = 0; c < desc.collections.size(); ++c) {
            const Collection &col = desc.collections[c];
            InterfaceInfo info;
            char suffix[24];
            // With two collections the suffixes are &0000 and &0001 while the collection numbers
            // are 1 and 2. A single collection gets &0000 and number 0, which leaves "&col" out of
            // the path.
            std::snprintf(suffix, sizeof suffix, "&%04zx", several ? c : size_t(0));
            info.path = makeInterfacePath(uint16_t(vid), uint16_t(pid), interfaceNo, several ? int(c + 1) : 0,
                                          topology + suffix);
            info.devNode = devNode;
            info.vid = uint16_t(vid);
            info.pid = uint16_t(pid);
            info.interfaceNo = interfaceNo;
            info.collection = several ? int(c + 1) : 0;
            info.numbered = desc.numbered;
            info.usagePage = col.usagePage;
            info.usage = col.usage;
            for (const ReportInfo &r : col.reports)
                if (r.id)
                    info.reportIds.push_back(r.id);
            info.inputReportLength = col.inputReportLength();
            info.outputReportLength = col.outputReportLength();
            info.name = ueventValue(uevent, "HID_NAME");
            info.accessError = access;
            out->push_back(info);
        }
    }

    std::string m_sys;
    std::string m_dev;
    // Guards m_walk and m_walkEvents, which belong together.
    std::mutex m_walkLock;
    std::vector<InterfaceInfo> m_walk; // the latest walk
    int64_t m_walkEvents = -1;         // the device event count before it; -1: not kept
};

} // namespace

std::unique_ptr<Bus> makeHidrawBus(const std::string &sysfsRoot, const std::string &devRoot)
{
    return std::make_unique<HidrawBus>(sysfsRoot, devRoot);
}

} // namespace slate::hid

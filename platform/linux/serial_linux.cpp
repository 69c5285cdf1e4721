// Serial catalog over sysfs and raw termios ports.

#include "platform/clock.h"
#include "platform/device_events.h"
#include "platform/linux/sysfs_util.h"
#include "platform/log_sink.h"
#include "platform/serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace slate::serial {

using namespace slate::sysfs;

namespace {

// Highest number that is parsed from text or handed to a USB port.
constexpr int kMaxCom = 99;
constexpr int kFirstUsbCom = 3; // COM1 and COM2 are left to the machine's own ports
constexpr const char *kDeclaredFile = "comports.dat";
constexpr const char *kNumbersFile = "comnumbers.dat";

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// "COM12" (any case) → 12; 0 when the text is not a COM name in range.
int comNumberOf(const std::string &text)
{
    // Four characters is the shortest name, "COM" plus one digit.
    if (text.size() < 4 || strncasecmp(text.c_str(), "COM", 3) != 0)
        return 0;
    char *end = nullptr;
    const long n = std::strtol(text.c_str() + 3, &end, 10);
    // The end test refuses trailing text such as "COM12x", and the range test refuses "COM0" and
    // "COM100".
    return end && *end == 0 && n >= 1 && n <= kMaxCom ? int(n) : 0;
}

// Adds the suffix once: "USB Serial Port" with 3 becomes "USB Serial Port (COM3)", and a name
// already ending in "(COM3)" is returned unchanged.
std::string withComSuffix(const std::string &name, int comNo)
{
    const std::string suffix = "(COM" + std::to_string(comNo) + ")";
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name;
    return name + " " + suffix;
}

} // namespace

// Empty for a driver not in the table. walkUsbTtys() uses that as its filter, so a driver added
// here also makes its ports appear in the catalog.
std::string friendlyNameForDriver(const std::string &driver, int comNo)
{
    static const std::map<std::string, std::string> names = {
        {"cp210x", "Silicon Labs CP210x USB to UART Bridge"},
        {"pl2303", "Prolific USB-to-Serial Comm Port"},
        {"ch341", "USB-SERIAL CH341A"},
        {"ch341-uart", "USB-SERIAL CH341A"},
        {"ftdi_sio", "USB Serial Port"},
        {"cdc_acm", "USB Serial Device"},
    };
    auto it = names.find(driver);
    return it == names.end() ? std::string() : withComSuffix(it->second, comNo);
}

Catalog::Catalog() = default;

void Catalog::setSysfsRoot(const std::string &sysfsRoot, const std::string &devRoot)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_sys = sysfsRoot;
    m_dev = devRoot;
    // The cached walk belongs to the old root; -1 makes the next usbPorts() call walk again even
    // if the event count is the same.
    m_walkEvents = -1;
}

void Catalog::setConfigDir(const std::string &dir)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_configDir = dir;
}

std::string Catalog::configDir() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_configDir;
}

// A second registration of the same number replaces the first, so m_registered holds a number at
// most once.
void Catalog::registerPort(int comNo, const std::string &devNode, const std::string &friendlyName)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_registered.erase(std::remove_if(m_registered.begin(), m_registered.end(),
                                      [comNo](const PortInfo &p) { return p.comNo == comNo; }),
                       m_registered.end());
    PortInfo p;
    p.comNo = comNo;
    p.devNode = devNode;
    p.friendlyName = withComSuffix(friendlyName, comNo);
    p.source = PortInfo::Registered;
    m_registered.push_back(p);
}

void Catalog::unregisterPort(int comNo)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_registered.erase(std::remove_if(m_registered.begin(), m_registered.end(),
                                      [comNo](const PortInfo &p) { return p.comNo == comNo; }),
                       m_registered.end());
}

// Reads the file anew on each call. It takes no lock itself: ports() already holds m_lock, and
// locking this mutex a second time would be an error.
std::vector<PortInfo> Catalog::declaredPorts()
{
    std::vector<PortInfo> out;
    if (m_configDir.empty())
        return out;
    std::ifstream f(m_configDir + "/" + kDeclaredFile);
    std::string line;
    // A refused line is reported once (the catalog is read at every scan pass).
    auto refuse = [this](const std::string &text, const char *why) {
        // insert() tells whether the text is new; a line that is edited but still wrong is
        // reported again.
        if (m_refusalsReported.insert(text).second)
            PLATFORM_LOG("Catalog::declaredPorts", 3, "comports.dat line refused (%s): %s", why, text.c_str());
    };
    while (std::getline(f, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            refuse(line, "not of the form COMn=/dev/node[,name]");
            continue;
        }
        const int comNo = comNumberOf(trim(line.substr(0, eq)));
        std::string rest = line.substr(eq + 1);
        std::string name;
        // For "COM5=/dev/ttyS0, Scale" the node is "/dev/ttyS0" and the name "Scale". The split is
        // at the first comma, so a name may contain further commas.
        if (const size_t comma = rest.find(','); comma != std::string::npos) {
            name = trim(rest.substr(comma + 1));
            rest = rest.substr(0, comma);
        }
        rest = trim(rest);
        // Only device nodes: the file names ports, not arbitrary files.
        if (!comNo) {
            refuse(line, "no COM number 1..99 before \"=\"");
            continue;
        }
        if (rest.compare(0, 5, "/dev/") != 0 || rest.find("/../") != std::string::npos) {
            refuse(line, "not a device path under /dev");
            continue;
        }
        PortInfo p;
        p.comNo = comNo;
        p.devNode = rest;
        p.friendlyName = withComSuffix(name.empty() ? std::string("Communications Port") : name, comNo);
        p.source = PortInfo::Declared;
        out.push_back(p);
    }
    return out;
}

// Gives the USB ports found by the walk their COM numbers. taken holds the numbers of registered
// and declared ports, which are not given out anew. Called with m_lock held.
std::vector<PortInfo> Catalog::usbPorts(const std::vector<int> &taken)
{
    // The walk of the tty class answers the same while the kernel reports no device event since
    // the previous walk (the count is read before walking: an event during the walk makes the
    // next call walk again).
    const int64_t events = slate::devices::eventCount(m_sys);
    // A negative count can't vouch for the cached walk, so the walk is then repeated on each call.
    if (events < 0 || events != m_walkEvents) {
        m_walk = walkUsbTtys();
        m_walkEvents = events;
    }
    std::vector<PortInfo> found = m_walk;
    if (found.empty())
        return found;

    // Stable numbers: a USB path keeps the number it was given once, and a number once given
    // stays reserved for its path.
    std::map<std::string, int> numbers;
    // Without a configuration folder no numbers are read or saved; they are worked out afresh on
    // each call.
    const std::string numbersPath = m_configDir.empty() ? std::string() : m_configDir + "/" + kNumbersFile;
    if (!numbersPath.empty()) {
        std::ifstream f(numbersPath);
        std::string line;
        while (std::getline(f, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const int n = comNumberOf(trim(line.substr(0, eq)));
            const std::string path = trim(line.substr(eq + 1));
            if (n && !path.empty())
                numbers[path] = n;
        }
    }
    bool changed = false;
    for (PortInfo &p : found) {
        auto it = numbers.find(p.usbPath);
        if (it != numbers.end()) {
            p.comNo = it->second;
            continue;
        }
        // The lowest free number is taken. With 3 in taken and 4 remembered for a path, even one
        // not plugged in now, a new path gets 5.
        for (int n = kFirstUsbCom; n <= kMaxCom; ++n) {
            const bool used = std::find(taken.begin(), taken.end(), n) != taken.end() ||
                              std::any_of(numbers.begin(), numbers.end(), [n](auto &e) { return e.second == n; });
            if (!used) {
                p.comNo = n;
                // Recorded at once, so the next new port in this same loop can't get the same
                // number.
                numbers[p.usbPath] = n;
                changed = true;
                break;
            }
        }
    }
    // The file is rewritten only when a number was added. It is written beside the old one and
    // then renamed over it, so a reader finds either the old or the new list. The inner block
    // closes the stream, and so flushes it, before the rename.
    if (changed && !numbersPath.empty()) {
        const std::string tmp = numbersPath + ".tmp";
        {
            std::ofstream f(tmp, std::ios::trunc);
            for (auto &[path, n] : numbers)
                f << "COM" << n << "=" << path << "\n";
        }
        std::rename(tmp.c_str(), numbersPath.c_str());
    }
    std::vector<PortInfo> out;
    for (PortInfo &p : found) {
        if (!p.comNo)
            continue; // all 99 numbers in use
        // The name contains the number, so it can't be set during the walk, which knows no
        // numbers.
        p.friendlyName = friendlyNameForDriver(p.driver, p.comNo);
        out.push_back(p);
    }
    return out;
}

// Collects USB serial ports from sysfs without COM numbers or friendly names; usbPorts() adds
// both, to copies, so the cached walk stays free of them.
std::vector<PortInfo> Catalog::walkUsbTtys() const
{
    std::vector<PortInfo> found;
    const std::string classDir = m_sys + "/class/tty";
    for (const std::string &tty : listDir(classDir)) {
        // Virtual terminals and pseudo-terminals (most of the list) sit under devices/virtual and
        // have no device: one look at the class link instead of resolving a path through it.
        char link[PATH_MAX];
        // readlink adds no terminating zero, so the text is used with its length n.
        const ssize_t n = ::readlink((classDir + "/" + tty).c_str(), link, sizeof link - 1);
        if (n > 0 && std::string_view(link, size_t(n)).find("/devices/virtual/") != std::string_view::npos)
            continue;
        const std::string dev = resolved(classDir + "/" + tty + "/device");
        if (dev.empty())
            continue;
        const std::string driver = baseName(resolved(dev + "/driver"));
        // The number 1 is a dummy; what matters is whether the driver is known.
        if (friendlyNameForDriver(driver, 1).empty())
            continue;
        // ttyUSB: port device under the USB interface; ttyACM: the interface itself.
        std::string ifDir = dev;
        // bInterfaceNumber marks a USB interface folder. If neither the device nor its parent has
        // it, the port is not on USB and is skipped.
        if (readText(ifDir + "/bInterfaceNumber").empty())
            ifDir = parentOf(dev);
        if (readText(ifDir + "/bInterfaceNumber").empty())
            continue;
        const std::string usbDir = parentOf(ifDir);
        PortInfo p;
        p.devNode = m_dev + "/" + tty;
        p.driver = driver;
        // The interface folder is named after the place on the bus, such as "1-1.2:1.0", not after
        // the device. A number therefore stays with the socket, and another adapter plugged in
        // there gets the same one.
        p.usbPath = baseName(ifDir);
        // The ids are hexadecimal text without a prefix: "10c4" becomes 0x10C4. A missing file
        // reads as empty and gives 0.
        p.vid = uint16_t(std::strtol(readText(usbDir + "/idVendor").c_str(), nullptr, 16));
        p.pid = uint16_t(std::strtol(readText(usbDir + "/idProduct").c_str(), nullptr, 16));
        p.source = PortInfo::Usb;
        found.push_back(p);
    }
    return found;
}

// Merges three sources by rank: registered ports, then declared, then USB. A number already
// present is not added again, so a USB port whose remembered number was since registered or
// declared is left out. The lock is held throughout, which the helpers called here depend on.
std::vector<PortInfo> Catalog::ports()
{
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<PortInfo> all = m_registered;
    auto has = [&all](int n) { return std::any_of(all.begin(), all.end(), [n](auto &p) { return p.comNo == n; }); };
    for (const PortInfo &p : declaredPorts())
        if (!has(p.comNo))
            all.push_back(p);
    std::vector<int> taken;
    for (const PortInfo &p : all)
        taken.push_back(p.comNo);
    for (const PortInfo &p : usbPorts(taken))
        if (!has(p.comNo))
            all.push_back(p);
    std::sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.comNo < b.comNo; });
    return all;
}

// Accepts a device path, a COM name or a COM name with the Windows device prefix: "\\.\COM7" is
// looked up as "COM7". A path under /dev/ is returned as it is, without asking the catalog. Empty
// means that no such port is known.
std::string Catalog::deviceForName(const std::string &name)
{
    if (name.compare(0, 5, "/dev/") == 0)
        return name;
    std::string com = name;
    if (com.compare(0, 4, "\\\\.\\") == 0)
        com = com.substr(4);
    const int n = comNumberOf(com);
    if (!n)
        return std::string();
    for (const PortInfo &p : ports())
        if (p.comNo == n)
            return p.devNode;
    return std::string();
}

Catalog &catalog()
{
    static Catalog c;
    return c;
}

// 0 stands for an unsupported rate. It is also the value of B0, which would hang up the line, so
// callers must test for it before setting a speed.
unsigned speedConstant(int baud)
{
    static const std::map<int, unsigned> speeds = {
        {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
    };
    auto it = speeds.find(baud);
    return it == speeds.end() ? 0 : it->second;
}

Port::~Port()
{
    close();
}

// Closes any port already held, then opens the node. The line settings are left as they are;
// configure() sets them.
bool Port::open(const std::string &devNode, int *error)
{
    close();
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the program's controlling terminal. The descriptor stays non-blocking, so
    // read() and write() wait with poll instead.
    const int fd = ::open(devNode.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        if (error)
            *error = errno;
        return false;
    }
    // Not shared: a second opener gets EBUSY, as on a port opened without sharing.
    if (isatty(fd) && ioctl(fd, TIOCEXCL) != 0) {
        // Saved before the close, which may change errno.
        m_error = errno;
        ::close(fd);
        if (error)
            *error = m_error;
        return false;
    }
    m_fd = fd;
    return true;
}

// May be called repeatedly: m_fd is -1 once closed, and open() and the destructor both rely on
// that.
void Port::close()
{
    if (m_fd < 0)
        return;
    // Left set, the flag would make our own next open of the port fail while anything else
    // still holds it open.
    if (isatty(m_fd))
        ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

// Starts from the current settings and changes what is needed. With an unsupported baud rate the
// other settings are still applied and the old speed stays, but the result is false.
bool Port::configure(int baud, int dataBits, int stopBits, bool parity)
{
    termios t{};
    if (m_fd < 0 || tcgetattr(m_fd, &t) != 0)
        return false;
    // Must come first: it also sets 8 data bits and turns parity off, which would undo the choices
    // below.
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CSIZE;
    // CSIZE is a field of several bits, hence it is cleared before one value is put in. Anything
    // but 5, 6 or 7 means 8 bits.
    t.c_cflag |= dataBits == 7 ? CS7 : dataBits == 6 ? CS6 : dataBits == 5 ? CS5 : CS8;
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~CSTOPB;
    if (parity) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
    } else {
        t.c_cflag &= ~PARENB;
        t.c_iflag &= ~INPCK;
    }
    // With both at 0 a read returns at once with whatever has arrived, possibly nothing. The
    // waiting is done in Port::read().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const unsigned speed = speedConstant(baud);
    bool ok = true;
    if (speed) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    } else {
        ok = false;
    }
    if (tcsetattr(m_fd, TCSANOW, &t) != 0) {
        m_error = errno;
        return false;
    }
    return ok;
}

// Translates the speed back by trying the rates in turn. The list must match the table in
// speedConstant(), or a rate that can be set would be reported as -1.
int Port::baudRate() const
{
    termios t{};
    if (m_fd < 0 || tcgetattr(m_fd, &t) != 0)
        return -1;
    const speed_t s = cfgetospeed(&t);
    for (int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600})
        if (speedConstant(baud) == s)
            return baud;
    return -1;
}

void Port::setTimeouts(int intervalMs, int totalConstantMs, int totalMultiplierMs)
{
    m_intervalMs = intervalMs;
    m_totalMs = totalConstantMs;
    m_multiplierMs = totalMultiplierMs;
}

// Reads up to n bytes and returns how many came, 0 when time ran out with none, or -1 on an error
// before the first byte. With an interval of 20, a constant of 100 and a multiplier of 2, asking
// for 10 bytes allows 100 + 2 * 10 = 120 ms in all, and after the first byte at most 20 ms for
// each further wait.
int Port::read(uint8_t *buf, int n)
{
    if (m_fd < 0 || !buf || n <= 0)
        return -1;
    // The port's time-outs run on the program clock like every other wait, so a test's virtual
    // clock governs them too (on the system clock this is a plain poll on the port).
    const int64_t deadline = slate::nowMs() + m_totalMs + int64_t(m_multiplierMs) * n;
    int got = 0;
    while (got < n) {
        int64_t wait = deadline - slate::nowMs();
        // The interval counts only once something has arrived; before that the total alone limits
        // the wait. An interval of 0 sets no such limit.
        if (got > 0 && m_intervalMs > 0)
            wait = std::min<int64_t>(wait, m_intervalMs);
        if (wait <= 0)
            break;
        const int r = slate::waitReadable(m_fd, int(std::min<int64_t>(wait, INT_MAX)));
        if (r < 0) {
            m_error = errno;
            return got ? got : -1;
        }
        if (r == 0) {
            if (got > 0)
                break; // the interval between two bytes ran out
            // Nothing has come yet, so the loop goes on and the deadline check above ends it.
            continue;
        }
        const ssize_t k = ::read(m_fd, buf + got, size_t(n - got));
        if (k < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_error = errno;
            // Bytes already received are handed over rather than lost; m_error still tells what
            // went wrong.
            return got ? got : -1;
        }
        if (k == 0) {
            // A result of 0 can mean an empty line or a hangup, given the VMIN and VTIME settings.
            // A poll that doesn't wait tells them apart.
            pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) { // the other side is gone
                m_error = EIO;
                return got ? got : -1;
            }
            continue;
        }
        got += int(k);
    }
    return got;
}

// Sends all n bytes unless an error or a stall stops it, then returns the count sent so far, or -1
// if there was none. A short count therefore means failure, with the reason in m_error.
int Port::write(const uint8_t *buf, int n)
{
    if (m_fd < 0 || !buf || n <= 0)
        return -1;
    int done = 0;
    while (done < n) {
        pollfd p = {m_fd, POLLOUT, 0};
        // The second is allowed for each wait, not for the whole call, so a long write over a slow
        // line can take longer as long as the port keeps accepting bytes.
        const int r = ::poll(&p, 1, 1000);
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            // A poll that times out sets no errno, so ETIMEDOUT is filled in.
            m_error = r == 0 ? ETIMEDOUT : errno;
            return done ? done : -1;
        }
        const ssize_t k = ::write(m_fd, buf + done, size_t(n - done));
        if (k < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_error = errno;
            return done ? done : -1;
        }
        done += int(k);
    }
    return done;
}

// Returns the number of received bytes not yet read, without taking them. 0 is a normal answer; -1
// means an error, kept in m_error.
int Port::bytesWaiting()
{
    int n = 0;
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    // The error is taken at once: anything called after the failing call may change errno.
    if (ioctl(m_fd, FIONREAD, &n) != 0) {
        m_error = errno;
        return -1;
    }
    return n;
}

} // namespace slate::serial

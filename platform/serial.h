#pragma once
// Serial ports as the board protocols see them: COM numbers and friendly names from a catalog,
// and raw ports with the read time-outs of the protocols.
//
// The catalog lists USB serial adapters found in sysfs under stable COM numbers (kept by USB
// path in "comnumbers.dat" of the configuration directory) with friendly names built from the
// driver, e.g. "Silicon Labs CP210x USB to UART Bridge (COM3)". Ports it cannot recognise (a
// plain RS-232 port, an unknown adapter, a pseudo-terminal) are declared in "comports.dat" of the
// configuration directory, one per line: COMn=/dev/ttyXXX[,friendly name]. Tests register
// pseudo-terminals directly.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace slate::serial {

struct PortInfo
{
    enum Source { Usb, Declared, Registered };
    int comNo = 0;
    std::string devNode;
    std::string friendlyName; // always ends with " (COMn)"
    std::string driver;       // kernel driver of USB ports
    std::string usbPath;      // USB interface of USB ports ("1-2:1.0")
    uint16_t vid = 0;
    uint16_t pid = 0;
    Source source = Usb;
};

// The friendly name of a USB serial port by its kernel driver, or empty for an unknown driver.
std::string friendlyNameForDriver(const std::string &driver, int comNo);

class Catalog
{
public:
    Catalog();
    void setSysfsRoot(const std::string &sysfsRoot, const std::string &devRoot);
    // The folder of "comports.dat" and "comnumbers.dat"; empty: nothing declared or persisted.
    void setConfigDir(const std::string &dir);
    std::string configDir() const;

    // Every port, by COM number. Registered ports win over declared ones, declared over USB.
    std::vector<PortInfo> ports();
    // The device node of a port name: "\\.\COMn" and "COMn" through the catalog, a name that
    // starts with "/dev/" as it stands. Empty when unknown.
    std::string deviceForName(const std::string &name);

    void registerPort(int comNo, const std::string &devNode, const std::string &friendlyName);
    void unregisterPort(int comNo);

private:
    std::vector<PortInfo> usbPorts(const std::vector<int> &taken);
    std::vector<PortInfo> declaredPorts();
    // The USB serial ports of the tty class, without COM numbers.
    std::vector<PortInfo> walkUsbTtys() const;

    mutable std::mutex m_lock;
    std::string m_sys = "/sys";
    std::string m_dev = "/dev";
    std::string m_configDir;
    std::vector<PortInfo> m_registered;
    std::set<std::string> m_refusalsReported; // comports.dat lines already reported as refused
    std::vector<PortInfo> m_walk;  // the latest walk of the tty class
    int64_t m_walkEvents = -1;     // the kernel's device event count before that walk; -1 none
};

Catalog &catalog();

// A raw serial port opened exclusively, read with interval and total time-outs like the
// protocols expect: a read returns when the wanted bytes are in, when no further byte came for
// the interval after the first one, or when the total time is up.
class Port
{
public:
    Port() = default;
    ~Port();
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    // Opens a device node (O_NOCTTY, exclusive). Answers false and sets *error on failure.
    bool open(const std::string &devNode, int *error = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // Clears the exclusive flag and closes.
    void close();

    // Raw 8-bit mode with the given speed, data bits, stop bits (1 or 2) and parity check.
    bool configure(int baud, int dataBits, int stopBits, bool parity);
    int baudRate() const; // the speed the port is set to, -1 when unknown
    void setTimeouts(int intervalMs, int totalConstantMs, int totalMultiplierMs);

    // Bytes read (0 after a time-out), -1 on failure.
    int read(uint8_t *buf, int n);
    // Bytes written (all of them unless the port fails or stalls for a second), -1 on failure.
    int write(const uint8_t *buf, int n);
    // Bytes received and not yet read, -1 on failure (lastError() tells why).
    int bytesWaiting();
    int fd() const { return m_fd; }
    int lastError() const { return m_error.load(); }

private:
    int m_fd = -1;
    int m_intervalMs = 50;
    int m_totalMs = 300;
    int m_multiplierMs = 0;
    std::atomic<int> m_error{0}; // a read thread may set it while another thread writes
};

// Maps a numeric baud rate to the termios speed constant; 0 when the rate is not supported.
unsigned speedConstant(int baud);

} // namespace slate::serial

#pragma once
// HID interfaces as the board protocols see them: each top-level collection of each HID
// interface is reached by a Windows-style interface path
//   \\?\hid#vid_%04x&pid_%04x[&mi_%02x][&col%02x]#<topology>#{4d1e55b2-f16f-11cf-88cb-001111000030}
// (lower-case hex, "&mi_" only on composite USB devices, "&colNN" only when the interface has
// several top-level collections), so path fragments such as "#vid_4623&pid_011a&mi_01" select
// boards. Reads deliver input reports in the Windows form: the report id byte first (0 when the
// device does not number its reports), padded with zeros to the collection's input report
// length. A "&colNN" handle sees only the reports of its collection.
//
// The Linux backend finds hidraw nodes through sysfs; tests install a FakeHidBus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace slate::hid {

// One report id of a top-level collection with its payload sizes in bytes (id byte excluded).
struct ReportInfo
{
    uint8_t id = 0;
    int inputBytes = 0;
    int outputBytes = 0;
    int featureBytes = 0;
};

struct Collection
{
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<ReportInfo> reports;
    // Report lengths in the Windows form: 1 + the longest payload of that kind, 0 when none.
    int inputReportLength() const;
    int outputReportLength() const;
    int featureReportLength() const;
    bool hasReportId(uint8_t id) const;
};

struct Descriptor
{
    bool numbered = false; // the device uses report ids
    std::vector<Collection> collections;
};

// Parses a report descriptor. Answers false (and leaves what was parsed so far) for a truncated
// or malformed descriptor; a descriptor without any top-level collection also answers false.
bool parseReportDescriptor(const uint8_t *data, size_t size, Descriptor *out);

// Builds the interface path. interfaceNo < 0 leaves out "&mi_", collection < 1 leaves out "&col".
std::string makeInterfacePath(uint16_t vid, uint16_t pid, int interfaceNo, int collection, const std::string &topology);

// Converts one raw report as the device delivered it (id first only when numbered) into the
// Windows form: id byte first (0 for unnumbered devices), zero-padded to reportLength. Answers
// the length written to out (at most cap), or 0 when the report is empty.
int toWindowsForm(const uint8_t *raw, int rawLen, bool numbered, int reportLength, uint8_t *out, int cap);

struct InterfaceInfo
{
    std::string path;    // the Windows-style interface path
    std::string devNode; // /dev/hidrawN (empty for simulated devices)
    uint16_t vid = 0;
    uint16_t pid = 0;
    int interfaceNo = -1; // USB interface number on composite devices, else -1
    int collection = 0;   // 1.. when the interface has several top-level collections, else 0
    bool numbered = false;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> reportIds; // the ids of this path's collection (empty when unnumbered)
    int inputReportLength = 0;      // Windows form (id byte included)
    int outputReportLength = 0;
    std::string name;        // the device's product text
    std::string accessError; // why the node cannot be opened (empty when it can, or unknown)
};

class Handle
{
public:
    virtual ~Handle() = default;
    // Waits up to waitMs (negative: no limit) for one input report and copies it in the Windows
    // form into buf. Answers the bytes delivered, 0 on time-out, -1 on failure (device gone).
    virtual int read(uint8_t *buf, int cap, int waitMs) = 0;
    // Writes one output report (id byte first). Answers bytes written, 0 when the write did not
    // complete within waitMs, -1 on failure (lastError() tells why).
    virtual int write(const uint8_t *buf, int len, int waitMs) = 0;
    // Wakes a read that is waiting and makes it answer 0; used before closing.
    virtual void cancel() = 0;
    // A number for log lines (the file descriptor on Linux).
    virtual int id() const = 0;
    virtual int lastError() const = 0;
    // The longest input report of the handle's collection in the Windows form (id byte
    // included), as its report descriptor gives it; 0 when not known.
    virtual int inputReportLength() const { return 0; }
};

class Bus
{
public:
    virtual ~Bus() = default;
    // Every reachable interface path, sorted by path.
    virtual std::vector<InterfaceInfo> enumerate() = 0;
    // Opens an interface by its path; nullptr (and *error set to an errno value) on failure.
    virtual std::unique_ptr<Handle> open(const std::string &path, int *error) = 0;
};

// The bus in use: the hidraw backend unless a test installed another.
Bus &bus();
void setBus(Bus *b); // nullptr restores the hidraw backend

// The hidraw backend over a sysfs tree and a device folder (tests point both at fixtures).
std::unique_ptr<Bus> makeHidrawBus(const std::string &sysfsRoot = "/sys", const std::string &devRoot = "/dev");

} // namespace slate::hid

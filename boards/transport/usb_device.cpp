/*
 * Talks to two kinds of USB board through two independent classes. USBDevice loads an interrupt
 * library at run time, resolves four entry points from it and runs a board command as one write
 * followed by repeated reads until an answer matches. OpenUSB has to succeed first, since SendCmd
 * refuses while m_nOpen is 0. LIBUSBDevice uses the shared bulk bus instead: Open takes the first
 * listed board, Read fetches data, and Close gives back the interface and the handle.
 */
#include "boards/transport/usb_device.h"

#include "core/log.h"
#include "core/pool/pool_records.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/usb.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

int g_nIRUSBReadXCount = 0;
int g_nIRUSBReadYCount = 0;
const char *const kUsbInterruptLibrary = "libUsbInterrupt.so";

namespace {

// ELF symbols cannot carry the decorated names of the original platform's library, so ours
// exports plain names; the roles are the same (open, interrupt read, interrupt write, close).
const char *const kEntryOpen = "UsbInt_Open";
const char *const kEntryRead = "UsbInt_InterruptRead";
const char *const kEntryWrite = "UsbInt_InterruptWrite";
const char *const kEntryClose = "UsbInt_Close";

// Exchange clears, reads and logs this many bytes, so an answer array must be at least this long.
constexpr int kAnswerLen = 8;
constexpr int kExchangeMs = 1000;
constexpr int kCloseSettleMs = 500;

// Keeps a library that was loaded once mapped for the rest of the process: a handle of its own
// that is never released. The scan pass opens and closes the device every 8 s; with the library
// kept, its load and unload only count references instead of running the dynamic loader.
void keepLoaded(const QString &path)
{
    // The list is shared by all USBDevice objects. The lock is held across load() as well, so two
    // threads cannot both add the same path.
    static std::mutex lock;
    static std::vector<std::unique_ptr<QLibrary>> kept;
    const std::lock_guard<std::mutex> guard(lock);
    for (const auto &lib : kept)
        if (lib->fileName() == path)
            return;
    // A failed load is not recorded, so the next call for this path tries again.
    auto lib = std::make_unique<QLibrary>(path);
    if (lib->load())
        kept.push_back(std::move(lib));
}

// Callers pass the command byte as sent, then with 0x80 added, then with 0xC0 added: 0x16, 0x96
// and 0xD6 for CMD_Start.
bool oneOf(unsigned char b, unsigned char x, unsigned char y, unsigned char z)
{
    return b == x || b == y || b == z;
}

} // namespace

USBDevice::USBDevice() = default;

USBDevice::~USBDevice()
{
    // QLibrary does not unload in its own destructor, so it is done here. This can block for
    // kCloseSettleMs.
    CloseUSB();
}

void USBDevice::Unload()
{
    // Runs whenever the entry points were resolved, even if the board itself failed to open;
    // UsbInt_Close accepts that and does nothing without a handle. It must come before unload(),
    // which gives up the library's code.
    if (m_pOpen && m_pClose) {
        m_pClose();
        slate::sleepMs(kCloseSettleMs);
    }
    if (isLoaded())
        unload();
    // From here SendCmd refuses, and the null pointers make ReadUSB and WriteUSB answer 0 instead
    // of calling into a released library.
    m_nOpen = 0;
    m_pOpen = nullptr;
    m_pRead = nullptr;
    m_pWrite = nullptr;
    m_pClose = nullptr;
}

// Returns 1 when the board is open, 0 when the library loaded but an entry point is missing or the
// board did not open, and -1 when the library did not load. The device name is ignored.
int USBDevice::OpenUSB(const char *)
{
    // A repeated open first ends the earlier session, settle wait included, so setFileName() works
    // on an object that holds no library.
    Unload();
    const QByteArray path =
        QString::asprintf("%s/%s", qPrintable(slate::paths::programDir()), kUsbInterruptLibrary).toLocal8Bit();
    setFileName(QString::fromLocal8Bit(path));
    if (!load()) {
        Pub_LogMessage(LOG_COM, "USBDevice::OpenUSB", 3, "load (%s) failed", path.constData());
        return -1;
    }
    Pub_LogMessage(LOG_COM, "USBDevice::OpenUSB", 6, "load (%s) success", path.constData());
    keepLoaded(fileName());
    m_pOpen = reinterpret_cast<OpenFn>(resolve(kEntryOpen));
    m_pRead = reinterpret_cast<TransferFn>(resolve(kEntryRead));
    m_pWrite = reinterpret_cast<TransferFn>(resolve(kEntryWrite));
    m_pClose = reinterpret_cast<CloseFn>(resolve(kEntryClose));
    if (!m_pOpen || !m_pRead || !m_pWrite || !m_pClose)
        return 0;
    const int r = m_pOpen();
    Pub_LogMessage(LOG_COM, "USBDevice::OpenUSB", 6, "open 04d8 return (%d)", r);
    // The library reports success as 0, the opposite of this method's own 1.
    if (r != 0)
        return 0;
    m_nOpen = 1;
    return 1;
}

int USBDevice::CloseUSB()
{
    Unload();
    return 1;
}

int USBDevice::ReadUSB(unsigned char *buffer, int length)
{
    // A 0 from here looks the same as the library's 0 for a failure or time-out; Exchange treats
    // both as no answer yet.
    if (!m_pRead || !buffer || length <= 0)
        return 0;
    return m_pRead(reinterpret_cast<char *>(buffer), length);
}

int USBDevice::WriteUSB(unsigned char *buffer, int length)
{
    if (!m_pWrite || !buffer || length <= 0)
        return 0;
    return m_pWrite(reinterpret_cast<char *>(buffer), length);
}

// Returns 0 on success and 1 on failure, the reverse of WriteUSB, where 0 means nothing was
// written.
int USBDevice::SendCmd(unsigned char command)
{
    if (command != 0x10 && command != 0x15 && command != 0x16 && command != 0x17) {
        Pub_LogMessage(LOG_COM, "USBDevice::SendCmd", 3, "[USBDevice::SendCmd]invalid parameter.");
        return 1;
    }
    if (!IsOpenUSB()) {
        Pub_LogMessage(LOG_COM, "USBDevice::SendCmd", 3, "[USBDevice::SendCmd]IsOpenUSB failed");
        return 1;
    }
    // The last byte equals the low byte of the sum of the first three: for 0x10, 0x10 + 0xFF +
    // 0xFF = 0x20E, which gives 0x0E, the same as 0x10 - 2.
    unsigned char report[4] = {command, 0xFF, 0xFF, static_cast<unsigned char>(command - 2)};
    Pub_LogMessage(LOG_COM, "USBDevice::SendCmd", 6,
                   "[USBDevice::SendCmd]write %d bytes(%02x,%02x,%02x,%02x) to device", 4, report[0], report[1],
                   report[2], report[3]);
    const int r = WriteUSB(report, 4);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, "USBDevice::SendCmd", 6, "[USBDevice::SendCmd]write OK, return (%d)", r);
        return 0;
    }
    Pub_LogMessage(LOG_COM, "USBDevice::SendCmd", 6, "[USBDevice::SendCmd]write failed, get (%d)", r);
    return 1;
}

int USBDevice::Exchange(const char *name, unsigned char command, int level, bool (*accept)(const unsigned char *),
                        unsigned char *answer)
{
    char func[48];
    std::snprintf(func, sizeof func, "USBDevice::%s", name);
    Pub_LogMessage(LOG_COM, func, level, "[USBDevice::%s]Begin", name);
    if (SendCmd(command) != 0) {
        Pub_LogMessage(LOG_COM, func, 3, "[USBDevice::%s]send cmd failed.", name);
        return 1;
    }
    const int64_t start = slate::nowMs();
    // The limit is tested only between reads. A read begun just before it can still wait out the
    // library's own 100 ms, so the loop may last about 1100 ms.
    while (slate::elapsedMs(start) < kExchangeMs) {
        // After a short read the remaining bytes are 0, so accept() never judges bytes left from
        // the previous answer.
        std::memset(answer, 0, kAnswerLen);
        const int n = ReadUSB(answer, kAnswerLen);
        Pub_LogMessage(LOG_COM, func, level,
                       "[USBDevice::%s]from device read(%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x) %d bytes", name,
                       answer[0], answer[1], answer[2], answer[3], answer[4], answer[5], answer[6], answer[7], n);
        // An answer that accept() refuses is dropped and reading goes on, so a late report for
        // another command does not end the exchange.
        if (n > 0 && accept(answer))
            return 0;
        if (n <= 0)
            slate::sleepMs(1); // the library answered at once: do not spin
    }
    Pub_LogMessage(LOG_COM, func, 3, "[USBDevice::%s]waiting too long, give in to it.", name);
    return 1;
}

int USBDevice::CMD_Detect()
{
    unsigned char a[kAnswerLen];
    if (Exchange(
            "CMD_Detect", 0x10, 6,
            [](const unsigned char *b) { return (b[0] == 0xFF && b[1] == 0x10) || b[2] == 0x20; }, a) != 0)
        return 1;
    // High byte first: 0x01 and 0x2C give 1 * 256 + 44 = 300. After a failed exchange both globals
    // keep their earlier values.
    g_nIRUSBReadXCount = a[3] * 256 + a[4];
    g_nIRUSBReadYCount = a[5] * 256 + a[6];
    Pub_LogMessage(LOG_COM, "USBDevice::CMD_Detect", 6,
                   "[USBDevice::CMD_Detect]g_nIRUSBReadXCount[%d], g_nIRUSBReadYCount[%d].", g_nIRUSBReadXCount,
                   g_nIRUSBReadYCount);
    return 0;
}

int USBDevice::CMD_GetVer(CONNECTINFO *info)
{
    if (!info) {
        Pub_LogMessage(LOG_COM, "USBDevice::CMD_GetVer", 3, "[USBDevice::CMD_GetVer]invalid parameter.");
        return 1;
    }
    unsigned char a[kAnswerLen];
    if (Exchange(
            "CMD_GetVer", 0x17, 0, [](const unsigned char *b) { return b[0] == 0xFF && oneOf(b[1], 0x17, 0x97, 0xD7); },
            a) != 0)
        return 1;
    // Bytes 2 and 3 serve twice: as the sub-type, and as the first two of the six version bytes.
    // The copy ends at byte 7, the last of the answer. On failure info is left untouched.
    info->subType = a[2] * 256 + a[3];
    std::memcpy(info->firmwareVersion, a + 2, 6);
    return 0;
}

int USBDevice::CMD_Start()
{
    unsigned char a[kAnswerLen];
    return Exchange(
        "CMD_Start", 0x16, 6,
        [](const unsigned char *b) { return b[0] == 0xFF && oneOf(b[1], 0x16, 0x96, 0xD6) && b[2] == 0x20; }, a);
}

int USBDevice::CMD_Stop()
{
    unsigned char a[kAnswerLen];
    return Exchange(
        "CMD_Stop", 0x15, 6,
        [](const unsigned char *b) { return b[0] == 0xFF && oneOf(b[1], 0x15, 0x95, 0xD5) && b[2] == 0x20; }, a);
}

namespace {
constexpr int kBulkInterface = 2;
constexpr int kBulkEndpoint = 0x83;
constexpr int kBulkTimeoutMs = 1000;
const slate::usb::DeviceId kBulkBoards[] = {{0x4623, 0x011A}, {0x2757, 0x0100}};
} // namespace

LIBUSBDevice::LIBUSBDevice() = default;

LIBUSBDevice::~LIBUSBDevice()
{
    m_hDevice = nullptr;
    m_nInterface = -1;
}

// Returns 1 on success and a negative code for the step that failed. The first listed board
// decides: if it cannot be set up, later matches are not tried.
int LIBUSBDevice::Open()
{
    slate::usb::BulkBus &bus = slate::usb::bulkBus();
    const std::vector<slate::usb::DeviceId> ids = bus.scan();
    for (size_t i = 0; i < ids.size(); ++i) {
        bool wanted = false;
        for (const slate::usb::DeviceId &b : kBulkBoards)
            wanted = wanted || (ids[i].vid == b.vid && ids[i].pid == b.pid);
        if (!wanted)
            continue;
        void *h = bus.open(i);
        if (!h) {
            Pub_LogMessage(LOG_COM, "LIBUSBDevice::Open", 3, "open usb failed(%s)", bus.lastError().c_str());
            return -3;
        }
        if (bus.setConfiguration(h, 1) < 0) {
            Pub_LogMessage(LOG_COM, "LIBUSBDevice::Open", 3, "set usb config failed(%s)", bus.lastError().c_str());
            bus.close(h);
            return -4;
        }
        if (bus.claimInterface(h, kBulkInterface) < 0) {
            // Copied before the close, so the log shows the error of the claim whatever the close
            // does to lastError().
            const std::string err = bus.lastError();
            bus.close(h);
            Pub_LogMessage(LOG_COM, "LIBUSBDevice::Open", 3, "claim usb interface failed(%s)", err.c_str());
            return -5;
        }
        m_hDevice = h;
        m_nInterface = kBulkInterface;
        Pub_LogMessage(LOG_COM, "LIBUSBDevice::Open", 6, "open usb success");
        return 1;
    }
    // Reached whenever no scanned device is on the list, which includes an empty scan.
    Pub_LogMessage(LOG_COM, "LIBUSBDevice::Open", 3, "get usb busses failed");
    return -6;
}

int LIBUSBDevice::Read(unsigned char *buffer, int length)
{
    if (!m_hDevice || !buffer || length <= 0)
        return -1;
    return slate::usb::bulkBus().bulkRead(m_hDevice, kBulkEndpoint, reinterpret_cast<char *>(buffer), length,
                                          kBulkTimeoutMs);
}

void LIBUSBDevice::Close()
{
    if (!m_hDevice)
        return;
    // The interface is released while the handle is still valid. Clearing the handle afterwards
    // makes a second Close() do nothing and Read() answer -1.
    slate::usb::bulkBus().releaseInterface(m_hDevice, kBulkInterface);
    slate::usb::bulkBus().close(m_hDevice);
    m_hDevice = nullptr;
    m_nInterface = -1;
}

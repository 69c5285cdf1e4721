#pragma once
// Simulated HID devices for tests: devices are added and removed by interface path, every open
// handle gets its own input queue, and every write is recorded with its time on the program
// clock. A responder can answer writes the way a board would.

#include "platform/hid.h"

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace slate::test {

class FakeHidBus : public hid::Bus
{
public:
    struct WriteRecord
    {
        std::string path;
        QByteArray data;
        int64_t timeMs = 0;
    };
    // Answers a written report with the input reports (Windows form) the device sends back.
    using Responder = std::function<std::vector<QByteArray>(const QByteArray &written)>;

    FakeHidBus();           // installs itself as the bus in use
    ~FakeHidBus() override; // restores the real bus

    void addDevice(const std::string &path, int inputReportLength = 64, int outputReportLength = 64,
                   bool numbered = false, const std::string &name = "simulated board");
    // Adds a device whose report lengths and numbering come from its report descriptor, as the
    // hidraw backend takes them. Answers false (and adds nothing) when the descriptor does not parse.
    bool addDeviceWithDescriptor(const std::string &path, const QByteArray &descriptor,
                                 const std::string &name = "simulated board");
    // Unplugs the device: open handles fail their reads and writes with -1.
    void removeDevice(const std::string &path);

    // Queues one input report (Windows form: report id first) on every open handle of the path.
    void pushInput(const std::string &path, const QByteArray &report);
    // Convenience: report id, then payload, zero-padded to the device's input report length.
    void pushReport(const std::string &path, uint8_t id, const QByteArray &payload);

    // Keeps reports for the next handle that opens the path (a device that streams after a
    // command while its host reopens it): that handle finds them queued.
    void holdForNextOpen(const std::string &path, const std::vector<QByteArray> &reports);

    void setResponder(const std::string &path, Responder responder);
    void setWriteStall(const std::string &path, bool stall); // writes answer 0 (not completed)
    void setOpenError(const std::string &path, int error);   // opens fail with this errno (0: succeed)
    // While held, reads of the device wait on a real condition until input arrives, the read is
    // cancelled, the device goes or the hold ends: a reader thread parked there leaves the
    // program clock to the test.
    void setReadHold(const std::string &path, bool hold);

    std::vector<WriteRecord> writes() const;
    void clearWrites();
    int openHandles(const std::string &path) const;
    int queuedInput(const std::string &path) const; // reports waiting over every handle

    std::vector<hid::InterfaceInfo> enumerate() override;
    std::unique_ptr<hid::Handle> open(const std::string &path, int *error) override;

    struct Device;
    struct Queue;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_readCv;
    std::map<std::string, std::shared_ptr<Device>> m_devices;
    std::vector<WriteRecord> m_writes;
    int m_nextId = 100;
    friend class FakeHidHandle;
};

} // namespace slate::test

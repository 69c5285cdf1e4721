/*
 * Passes scripted reports to open handles and logs what they write. Each open() creates a queue of
 * its own, pushInput() copies a report into every live queue of the device, and read() takes from
 * the handle's queue. The bus's m_lock guards devices, queues and the write log. A waiting reader
 * blocks either on m_readCv, while reads are held, or on its queue's event, so whatever gives it
 * something to look at signals both.
 */
#include "tests/support/fake_hid_bus.h"

#include "platform/clock.h"
#include "platform/wake_event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

namespace slate::test {

// Owned by its handle; the device keeps only a weak reference, so closing the handle is enough to
// drop the queue.
struct FakeHidBus::Queue
{
    std::deque<QByteArray> reports;
    bool cancelled = false;
    // Signalled whenever the reader has something to look at (input, a cancel, the device gone):
    // a read blocks on it through the program clock instead of sleeping.
    WakeEvent changed;
};

// Shared by the bus and the open handles, so a handle can still see that present has gone false
// after the device has left the map.
struct FakeHidBus::Device
{
    hid::InterfaceInfo info;
    bool present = true;
    bool stall = false;
    bool readsHeld = false;
    int openError = 0;
    Responder responder;
    std::vector<std::weak_ptr<Queue>> queues;
    std::vector<QByteArray> heldForNextOpen;
};

namespace {
// A read without a limit waits in slices of this length, each ended early by the queue's event.
constexpr int kUnlimitedSliceMs = 1000;

// Call with m_lock held, since it walks the device's queue list.
void signalQueues(FakeHidBus::Device &dev)
{
    for (auto &weak : dev.queues)
        if (auto q = weak.lock())
            q->changed.signal();
}
} // namespace

class FakeHidHandle : public hid::Handle
{
public:
    FakeHidHandle(FakeHidBus *bus, std::shared_ptr<FakeHidBus::Device> dev, std::shared_ptr<FakeHidBus::Queue> q,
                  int id)
        : m_bus(bus), m_dev(std::move(dev)), m_queue(std::move(q)), m_id(id)
    {
    }

    // Returns the number of bytes copied, 0 on a time-out, cancel or interrupted sleep, and -1
    // once the device is gone. A negative waitMs means no limit.
    int read(uint8_t *buf, int cap, int waitMs) override
    {
        const int64_t start = slate::nowMs();
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m_bus->m_lock);
                // A held device parks its readers on a real condition: they do not move the program
                // clock while they wait.
                m_bus->m_readCv.wait(l, [&] {
                    // True at once unless reads are held. A held read ends on removal, a cancel, a
                    // queued report or the end of the hold; waitMs does not bound this wait.
                    return !m_dev->readsHeld || !m_dev->present || m_queue->cancelled || !m_queue->reports.empty();
                });
                if (!m_dev->present)
                    return -1;
                if (m_queue->cancelled) {
                    // A cancel ends one read, even one that starts after it. It comes before
                    // queued reports, which stay for the next read.
                    m_queue->cancelled = false;
                    return 0;
                }
                if (!m_queue->reports.empty()) {
                    const QByteArray r = m_queue->reports.front();
                    m_queue->reports.pop_front();
                    const int n = std::min(cap, int(r.size()));
                    std::memcpy(buf, r.constData(), size_t(n));
                    return n;
                }
                // Cleared under the lock, after the queue was found empty. A report pushed from
                // here on signals again and ends the wait below; clearing after the unlock could
                // wipe out that signal.
                m_queue->changed.clear();
            }
            // Counted from the start of the call, so early wake-ups do not extend it: waitMs 100
            // with 30 ms gone leaves 70. With waitMs 0 the queue is looked at once.
            const int64_t left = waitMs - slate::elapsedMs(start);
            if ((waitMs >= 0 && left <= 0) || slate::sleepInterrupted())
                return 0;
            m_queue->changed.wait(waitMs >= 0 ? int(left) : kUnlimitedSliceMs);
        }
    }

    int write(const uint8_t *buf, int len, int waitMs) override
    {
        const QByteArray data(reinterpret_cast<const char *>(buf), len);
        FakeHidBus::Responder responder;
        {
            std::lock_guard<std::mutex> l(m_bus->m_lock);
            if (!m_dev->present) {
                m_error = ENODEV;
                return -1;
            }
            // A stalled write reports 0 bytes and is not logged.
            if (m_dev->stall)
                return 0;
            m_bus->m_writes.push_back({m_dev->info.path, data, slate::nowMs()});
            responder = m_dev->responder;
        }
        if (responder) {
            // Called on a copy and without the lock, so a responder may itself call bus methods
            // such as pushInput(). Its answers go only to the handle that wrote, not to other
            // handles of the device.
            const std::vector<QByteArray> answers = responder(data);
            std::lock_guard<std::mutex> l(m_bus->m_lock);
            for (const QByteArray &a : answers)
                m_queue->reports.push_back(a);
            m_queue->changed.signal();
            m_bus->m_readCv.notify_all();
        }
        return len;
    }

    void cancel() override
    {
        std::lock_guard<std::mutex> l(m_bus->m_lock);
        m_queue->cancelled = true;
        m_queue->changed.signal();
        m_bus->m_readCv.notify_all();
    }

    int id() const override { return m_id; }
    int lastError() const override { return m_error; }
    int inputReportLength() const override { return m_dev->info.inputReportLength; }

private:
    FakeHidBus *m_bus;
    std::shared_ptr<FakeHidBus::Device> m_dev;
    std::shared_ptr<FakeHidBus::Queue> m_queue;
    int m_id;
    int m_error = 0;
};

FakeHidBus::FakeHidBus()
{
    hid::setBus(this);
}

FakeHidBus::~FakeHidBus()
{
    hid::setBus(nullptr);
}

void FakeHidBus::addDevice(const std::string &path, int inputReportLength, int outputReportLength, bool numbered,
                           const std::string &name)
{
    auto dev = std::make_shared<Device>();
    dev->info.path = path;
    dev->info.inputReportLength = inputReportLength;
    dev->info.outputReportLength = outputReportLength;
    dev->info.numbered = numbered;
    dev->info.name = name;
    std::lock_guard<std::mutex> l(m_lock);
    // Adding a path again replaces the entry. Handles opened before keep the earlier device and no
    // longer get what is pushed to the path.
    m_devices[path] = dev;
}

bool FakeHidBus::addDeviceWithDescriptor(const std::string &path, const QByteArray &descriptor, const std::string &name)
{
    hid::Descriptor d;
    if (!hid::parseReportDescriptor(reinterpret_cast<const uint8_t *>(descriptor.constData()), size_t(descriptor.size()),
                                    &d))
        return false;
    // The report lengths are those of the first collection; further collections are not used.
    const hid::Collection &c = d.collections.front();
    addDevice(path, c.inputReportLength(), c.outputReportLength(), d.numbered, name);
    return true;
}

void FakeHidBus::removeDevice(const std::string &path)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    // Marked before the erase because open handles keep the device alive and learn of the removal
    // only through this flag.
    it->second->present = false;
    signalQueues(*it->second);
    m_devices.erase(it);
    m_readCv.notify_all();
}

void FakeHidBus::setReadHold(const std::string &path, bool hold)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (auto it = m_devices.find(path); it != m_devices.end())
        it->second->readsHeld = hold;
    m_readCv.notify_all();
}

void FakeHidBus::pushInput(const std::string &path, const QByteArray &report)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    // With no handle open the report goes nowhere; holdForNextOpen() is the way to have input
    // waiting for a later open.
    for (auto &weak : it->second->queues)
        if (auto q = weak.lock())
            q->reports.push_back(report);
    signalQueues(*it->second);
    m_readCv.notify_all();
}

void FakeHidBus::pushReport(const std::string &path, uint8_t id, const QByteArray &payload)
{
    int length = 0;
    {
        // The lock is released again before pushInput(), which takes it itself.
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_devices.find(path);
        if (it == m_devices.end())
            return;
        length = it->second->info.inputReportLength;
    }
    QByteArray report(1, char(id));
    report += payload;
    // Short reports are filled with zeros: an id and 3 payload bytes on an 8-byte device get 4
    // more. Longer ones are passed on uncut.
    if (report.size() < length)
        report.append(QByteArray(length - report.size(), 0));
    pushInput(path, report);
}

void FakeHidBus::holdForNextOpen(const std::string &path, const std::vector<QByteArray> &reports)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Repeated calls add to what is already held.
    if (auto it = m_devices.find(path); it != m_devices.end())
        it->second->heldForNextOpen.insert(it->second->heldForNextOpen.end(), reports.begin(), reports.end());
}

void FakeHidBus::setResponder(const std::string &path, Responder responder)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (auto it = m_devices.find(path); it != m_devices.end())
        it->second->responder = std::move(responder);
}

void FakeHidBus::setWriteStall(const std::string &path, bool stall)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (auto it = m_devices.find(path); it != m_devices.end())
        it->second->stall = stall;
}

void FakeHidBus::setOpenError(const std::string &path, int error)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Stays in force for each later open until it is set back to 0.
    if (auto it = m_devices.find(path); it != m_devices.end())
        it->second->openError = error;
}

std::vector<FakeHidBus::WriteRecord> FakeHidBus::writes() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_writes;
}

void FakeHidBus::clearWrites()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_writes.clear();
}

int FakeHidBus::openHandles(const std::string &path) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return 0;
    // A queue expires when its handle is destroyed, so the live ones are the open handles.
    return int(
        std::count_if(it->second->queues.begin(), it->second->queues.end(), [](auto &w) { return !w.expired(); }));
}

int FakeHidBus::queuedInput(const std::string &path) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_devices.find(path);
    int n = 0;
    if (it != m_devices.end())
        for (auto &weak : it->second->queues)
            if (auto q = weak.lock())
                n += int(q->reports.size());
    return n;
}

std::vector<hid::InterfaceInfo> FakeHidBus::enumerate()
{
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<hid::InterfaceInfo> all;
    for (auto &[path, dev] : m_devices)
        all.push_back(dev->info);
    return all;
}

std::unique_ptr<hid::Handle> FakeHidBus::open(const std::string &path, int *error)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_devices.find(path);
    const int err = it == m_devices.end() ? ENOENT : it->second->openError;
    if (err) {
        if (error)
            *error = err;
        return nullptr;
    }
    auto q = std::make_shared<Queue>();
    // Moved out, so only the first handle opened afterwards receives them, ahead of newly pushed
    // input.
    for (QByteArray &r : it->second->heldForNextOpen)
        q->reports.push_back(std::move(r));
    it->second->heldForNextOpen.clear();
    auto &queues = it->second->queues;
    // Queues of closed handles are swept out here, which keeps the list from growing over repeated
    // opens.
    queues.erase(std::remove_if(queues.begin(), queues.end(), [](auto &w) { return w.expired(); }), queues.end());
    queues.push_back(q);
    return std::make_unique<FakeHidHandle>(this, it->second, q, m_nextId++);
}

} // namespace slate::test

/*
 * Answers the transport's calls from a device list, failure flags and a frame queue that the test
 * fills, and keeps the arguments and counts for the test to check. It is the installed bus for as
 * long as it lives. The lock covers the frame queue, so queueFrame() may run while another thread
 * is reading.
 */
#pragma once
// A fake USB bus for the bulk transport: devices by vendor and product in bus order, scripted
// open, configuration and claim failures, and bulk frames queued for reading.

#include "platform/usb.h"

#include <QByteArray>
#include <deque>
#include <mutex>
#include <vector>

namespace slate::test {

class FakeBulkSource : public usb::BulkBus
{
public:
    FakeBulkSource() { usb::setBulkBus(this); }
    ~FakeBulkSource() override { usb::setBulkBus(nullptr); }

    void addDevice(uint16_t vid, uint16_t pid) { m_devices.push_back({vid, pid}); }
    void failOpen(bool f) { m_failOpen = f; }
    void failConfiguration(bool f) { m_failConfig = f; }
    void failClaim(bool f) { m_failClaim = f; }
    void queueFrame(const QByteArray &frame)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_frames.push_back(frame);
    }
    int openedIndex() const { return m_opened; }
    int closes() const { return m_closes; }
    std::vector<int> released() const { return m_released; }
    int lastEndpoint() const { return m_endpoint; }
    int lastTimeout() const { return m_timeout; }

    std::vector<usb::DeviceId> scan() override { return m_devices; }
    void *open(size_t index) override
    {
        if (m_failOpen || index >= m_devices.size())
            return nullptr;
        m_opened = int(index);
        // The object itself serves as the non-null device handle; the other calls ignore the
        // handle they get.
        return this;
    }
    // Only configuration 1 and, below, interface 2 are accepted; other numbers fail just like a
    // scripted failure.
    int setConfiguration(void *, int c) override { return m_failConfig || c != 1 ? -1 : 0; }
    int claimInterface(void *, int i) override { return m_failClaim || i != 2 ? -1 : 0; }
    int releaseInterface(void *, int i) override
    {
        m_released.push_back(i);
        return 0;
    }
    int bulkRead(void *, int ep, char *buf, int len, int timeoutMs) override
    {
        // Noted before the queue is looked at, so a read that times out is visible too.
        m_endpoint = ep;
        m_timeout = timeoutMs;
        std::lock_guard<std::mutex> l(m_lock);
        if (m_frames.empty())
            return -110; // time-out, as libusb reports it
        const QByteArray f = m_frames.front();
        m_frames.pop_front();
        // A frame longer than the buffer is cut and its rest dropped: 64 bytes read with len 16
        // give 16, and the next read starts with the next frame.
        const int n = qMin(len, int(f.size()));
        memcpy(buf, f.constData(), size_t(n));
        return n;
    }
    void close(void *) override { ++m_closes; }
    std::string lastError() override { return "simulated failure"; }

private:
    std::vector<usb::DeviceId> m_devices;
    bool m_failOpen = false, m_failConfig = false, m_failClaim = false;
    int m_opened = -1, m_closes = 0, m_endpoint = 0, m_timeout = 0;
    std::vector<int> m_released;
    std::mutex m_lock;
    std::deque<QByteArray> m_frames;
};

} // namespace slate::test

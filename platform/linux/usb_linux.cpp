// libusb 0.1 backend of the bulk transfers.

#include "platform/usb.h"

#include <atomic>
#include <usb.h>

namespace slate::usb {

namespace {

// Bulk transfers through libusb, addressed by position: scan() fills m_devices and its result in
// the same order, so an index into the result is what open() expects. Handles travel as void
// pointers and are cast back in each call.
class LibusbBus : public BulkBus
{
public:
    std::vector<DeviceId> scan() override
    {
        usb_init();
        // Buses must be found before devices, since the device search goes through the known
        // buses.
        usb_find_busses();
        usb_find_devices();
        m_devices.clear();
        std::vector<DeviceId> ids;
        for (struct usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
            for (struct usb_device *dev = bus->devices; dev; dev = dev->next) {
                m_devices.push_back(dev);
                ids.push_back({dev->descriptor.idVendor, dev->descriptor.idProduct});
            }
        return ids;
    }
    // The index refers to the latest scan, so one kept from an earlier scan may name another
    // device. Out of range gives null.
    void *open(size_t index) override { return index < m_devices.size() ? usb_open(m_devices[index]) : nullptr; }
    int setConfiguration(void *h, int c) override { return usb_set_configuration(static_cast<usb_dev_handle *>(h), c); }
    int claimInterface(void *h, int i) override { return usb_claim_interface(static_cast<usb_dev_handle *>(h), i); }
    int releaseInterface(void *h, int i) override { return usb_release_interface(static_cast<usb_dev_handle *>(h), i); }
    int bulkRead(void *h, int ep, char *buf, int len, int timeoutMs) override
    {
        return usb_bulk_read(static_cast<usb_dev_handle *>(h), ep, buf, len, timeoutMs);
    }
    void close(void *h) override { usb_close(static_cast<usb_dev_handle *>(h)); }
    std::string lastError() override
    {
        const char *e = usb_strerror();
        return e ? e : "";
    }

private:
    // Pointers into the library's own device list; nothing here frees them.
    std::vector<struct usb_device *> m_devices;
};

std::atomic<BulkBus *> g_bus{nullptr};

} // namespace

BulkBus &bulkBus()
{
    if (BulkBus *b = g_bus.load(std::memory_order_acquire))
        return *b;
    // Created on the first call that finds no replacement installed, then kept until the program
    // ends.
    static LibusbBus real;
    return real;
}

void setBulkBus(BulkBus *bus)
{
    // The bus is not owned, so it must outlive its use; null brings back the libusb one.
    g_bus.store(bus, std::memory_order_release);
}

} // namespace slate::usb

#pragma once
// Bulk transfers from USB devices through the libusb 0.1 interface, behind a seam so tests can
// put a fake bulk source in its place.

#include <cstdint>
#include <string>
#include <vector>

namespace slate::usb {

struct DeviceId
{
    uint16_t vid = 0;
    uint16_t pid = 0;
};

class BulkBus
{
public:
    virtual ~BulkBus() = default;
    // Finds busses and devices; every device, in bus order.
    virtual std::vector<DeviceId> scan() = 0;
    // Opens the device at an index of the last scan; nullptr on failure.
    virtual void *open(size_t index) = 0;
    virtual int setConfiguration(void *handle, int configuration) = 0; // < 0 on failure
    virtual int claimInterface(void *handle, int interfaceNo) = 0;     // < 0 on failure
    virtual int releaseInterface(void *handle, int interfaceNo) = 0;
    // Bytes read, or a negative error code.
    virtual int bulkRead(void *handle, int endpoint, char *buf, int len, int timeoutMs) = 0;
    virtual void close(void *handle) = 0;
    virtual std::string lastError() = 0;
};

// The libusb 0.1 backend unless a test installed another.
BulkBus &bulkBus();
void setBulkBus(BulkBus *bus); // nullptr restores libusb

} // namespace slate::usb

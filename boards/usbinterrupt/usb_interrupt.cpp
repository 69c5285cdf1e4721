// UsbInterrupt: the interrupt transport of the USB IR board, loaded at run time by the program.
// It drives the first device of vendor 0x04d8 that has an interrupt IN and an interrupt OUT
// endpoint on its first interface, through the libusb 0.1 interface.
//
// The entry points are plain C symbols (ELF names cannot carry the decorated names of the
// original library's platform); the program looks them up by these names:
//   int UsbInt_Open(void)                        0 on success
//   int UsbInt_InterruptRead(char *buf, int len) bytes read, 0 on failure or time-out
//   int UsbInt_InterruptWrite(char *buf, int len) bytes written, 0 on failure
//   int UsbInt_Close(void)                       0

#include <usb.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int kVendor = 0x04d8;
constexpr int kTimeoutMs = 100;

std::mutex g_lock;
usb_dev_handle *g_handle = nullptr;
int g_interface = -1;
int g_epIn = -1;
int g_epOut = -1;

bool findEndpoints(struct usb_device *dev, int *ifNo, int *in, int *out)
{
    if (!dev->config || dev->descriptor.bNumConfigurations < 1 || dev->config[0].bNumInterfaces < 1)
        return false;
    const struct usb_interface &iface = dev->config[0].interface[0];
    if (iface.num_altsetting < 1)
        return false;
    const struct usb_interface_descriptor &alt = iface.altsetting[0];
    *in = *out = -1;
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const struct usb_endpoint_descriptor &ep = alt.endpoint[e];
        if ((ep.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_INTERRUPT)
            continue;
        if (ep.bEndpointAddress & USB_ENDPOINT_DIR_MASK)
            *in = ep.bEndpointAddress;
        else
            *out = ep.bEndpointAddress;
    }
    *ifNo = alt.bInterfaceNumber;
    return *in >= 0 && *out >= 0;
}

void closeLocked()
{
    if (!g_handle)
        return;
    usb_release_interface(g_handle, g_interface);
    usb_close(g_handle);
    g_handle = nullptr;
    g_interface = g_epIn = g_epOut = -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int UsbInt_Open(void)
{
    std::lock_guard<std::mutex> l(g_lock);
    closeLocked();
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (struct usb_bus *bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next) {
            int ifNo = -1, in = -1, out = -1;
            if (dev->descriptor.idVendor != kVendor || !findEndpoints(dev, &ifNo, &in, &out))
                continue;
            usb_dev_handle *h = usb_open(dev);
            if (!h)
                continue;
#ifdef LIBUSB_HAS_DETACH_KERNEL_DRIVER_NP
            usb_detach_kernel_driver_np(h, ifNo);
#endif
            if (usb_claim_interface(h, ifNo) < 0) {
                usb_close(h);
                continue;
            }
            g_handle = h;
            g_interface = ifNo;
            g_epIn = in;
            g_epOut = out;
            return 0;
        }
    }
    return -1;
}

extern "C" __attribute__((visibility("default"))) int UsbInt_InterruptRead(char *buf, int len)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_handle || !buf || len <= 0)
        return 0;
    const int n = usb_interrupt_read(g_handle, g_epIn, buf, len, kTimeoutMs);
    return n > 0 ? n : 0;
}

extern "C" __attribute__((visibility("default"))) int UsbInt_InterruptWrite(char *buf, int len)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_handle || !buf || len <= 0)
        return 0;
    const int n = usb_interrupt_write(g_handle, g_epOut, buf, len, kTimeoutMs);
    return n > 0 ? n : 0;
}

extern "C" __attribute__((visibility("default"))) int UsbInt_Close(void)
{
    std::lock_guard<std::mutex> l(g_lock);
    closeLocked();
    return 0;
}

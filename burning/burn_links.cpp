#include "burning/burn_links.h"

#include "burning/burn_state.h"

BurnLinks &burnLinks()
{
    static BurnLinks links;
    return links;
}

int BurnDev_Write(HIDDevice *dev, const unsigned char *report, int length)
{
    return dev && burnLinks().write ? burnLinks().write(dev, report, length) : -1;
}
int BurnDev_Read(HIDDevice *dev, unsigned char *report, int length)
{
    return dev && burnLinks().read ? burnLinks().read(dev, report, length) : -1;
}
int BurnDev_QuickRead(HIDDevice *dev, unsigned char *report, int length)
{
    return dev && burnLinks().quickRead ? burnLinks().quickRead(dev, report, length) : -1;
}
int BurnDev_Open(HIDDevice *dev, const char *path)
{
    return dev && burnLinks().open ? burnLinks().open(dev, path) : 0;
}
namespace {

// The burn tool counts as connected only while its device is open: once the device closes, the
// next job connects again.
void toolClosed(HIDDevice *dev)
{
    if (dev && dev == BurnDev_Tool())
        g_nFwConnected = 0;
}

} // namespace

void BurnDev_Close(HIDDevice *dev)
{
    if (dev && burnLinks().close)
        burnLinks().close(dev);
    toolClosed(dev);
}
int BurnDev_ResetFirmware(HIDDevice *dev)
{
    const int r = dev && burnLinks().resetFirmware ? burnLinks().resetFirmware(dev) : 1;
    toolClosed(dev); // the reset closes the device
    return r;
}
bool BurnDev_IsOpen(HIDDevice *dev)
{
    return dev && burnLinks().isOpen && burnLinks().isOpen(dev);
}
HIDDevice *BurnDev_Tool()
{
    return burnLinks().burnDevice ? burnLinks().burnDevice() : nullptr;
}

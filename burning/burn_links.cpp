#include "burning/burn_links.h"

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
void BurnDev_Close(HIDDevice *dev)
{
    if (dev && burnLinks().close)
        burnLinks().close(dev);
}
bool BurnDev_IsOpen(HIDDevice *dev)
{
    return dev && burnLinks().isOpen && burnLinks().isOpen(dev);
}
HIDDevice *BurnDev_Tool()
{
    return burnLinks().burnDevice ? burnLinks().burnDevice() : nullptr;
}

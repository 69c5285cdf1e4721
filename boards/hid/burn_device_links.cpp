/*
 * Fills the burn code's table of function pointers with calls into the HID layer, so that the burn
 * code needs no direct dependency on it. The entries capture nothing and work on the device
 * pointer they are given or on the shared discovery state.
 */
#include "boards/hid/burn_device_links.h"

#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"

void BurnLinks_InstallBoards()
{
    BurnLinks &l = burnLinks();
    l.write = [](HIDDevice *d, const unsigned char *r, int n) { return d->WriteHID(r, n); };
    l.read = [](HIDDevice *d, unsigned char *r, int n) { return d->ReadHID(r, n); };
    l.quickRead = [](HIDDevice *d, unsigned char *r, int n) { return d->QuickReadHID(r, n); };
    l.open = [](HIDDevice *d, const char *path) { return d->OpenHID(path, 1); };
    l.close = [](HIDDevice *d) { d->CloseHID(); };
    l.isOpen = [](HIDDevice *d) { return d->IsOpenHID() != 0; };
    l.hidHandshake = [](HIDDevice *d, int len) {
        // The result byte is dropped; the burn code sees only the return code.
        unsigned char result = 0;
        return HID_HandShake(d, &result, len);
    };
    l.wbHandshake = [](HIDDevice *d, int len, unsigned char *reply) { return COM_WB_HandShake(d, len, reply); };
    l.driverVersion = [](HIDDevice *d) { return HID_GetInFwDrvVersion(d); };
    l.resetFirmware = [](HIDDevice *d) { return HID_ResetFirmware(d); };
    // Also stores the new list, which listedBoards then returns without another enumeration.
    l.findBoards = [] {
        std::vector<std::string> paths = HID_FindAllDevice();
        HID_SetListHidDevPath(paths);
        return paths;
    };
    l.listedBoards = [] { return HID_GetListHidDevPath(); };
    // Entry 0 keeps its state and only changes its path.
    l.selectBoard = [](const std::string &path) {
        HidDevList_Set(HidDevList, 0, HidDevList[0].state.load(), path.c_str());
        g_nDetectedHidIndex = 0;
    };
    l.setSideGains = [](const int g[4]) {
        for (int i = 0; i < 4; ++i)
            g_nSideGain[i] = g[i];
    };
    // One device, built on the first call and shared by all callers.
    l.burnDevice = []() -> HIDDevice * {
        static HIDDevice device;
        return &device;
    };
}

#pragma once
// What the flash protocols need of the board communication below them, as a call-out table the
// composition root fills (boards install it with BurnLinks_InstallBoards): the HID device
// operations, the application and whiteboard handshakes, the driver-version check, the firmware
// reset, the board list of the burn mode and the device layer's side gains. An entry that is not
// filled makes the operation fail, never succeed.

#include "core/callout_table.h"

#include <string>
#include <vector>

class HIDDevice;

struct BurnLinks
{
    int (*write)(HIDDevice *dev, const unsigned char *report, int length) = nullptr;
    // One report: waiting up to the ring's read period, or without waiting; 0 or -1 when none.
    int (*read)(HIDDevice *dev, unsigned char *report, int length) = nullptr;
    int (*quickRead)(HIDDevice *dev, unsigned char *report, int length) = nullptr;
    // Opens a path: the report length, or 0 or less on failure.
    int (*open)(HIDDevice *dev, const char *path) = nullptr;
    void (*close)(HIDDevice *dev) = nullptr;
    bool (*isOpen)(HIDDevice *dev) = nullptr;
    // Application handshake: 0 accepted.
    int (*hidHandshake)(HIDDevice *dev, int length) = nullptr;
    // Whiteboard handshake: 0 with the 64-byte reply.
    int (*wbHandshake)(HIDDevice *dev, int length, unsigned char *reply) = nullptr;
    // 0 accepted, -1 the board refuses this driver version, 1 failure.
    int (*driverVersion)(HIDDevice *dev) = nullptr;
    // Restarts the board's firmware (the device is closed afterwards): 0 or 1.
    int (*resetFirmware)(HIDDevice *dev) = nullptr;
    // Lists the boards now present and remembers the list; the current list.
    std::vector<std::string> (*findBoards)() = nullptr;
    std::vector<std::string> (*listedBoards)() = nullptr;
    // Makes a path the board the burn works on (device table entry 0).
    void (*selectBoard)(const std::string &path) = nullptr;
    // The device layer's side gains (bottom, right, top, left).
    void (*setSideGains)(const int gains[4]) = nullptr;
    // The one device of the burn tool's operations.
    HIDDevice *(*burnDevice)() = nullptr;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kBurnLinkEntries = std::make_tuple(
    SLATE_CALLOUT(BurnLinks, write), SLATE_CALLOUT(BurnLinks, read), SLATE_CALLOUT(BurnLinks, quickRead),
    SLATE_CALLOUT(BurnLinks, open), SLATE_CALLOUT(BurnLinks, close), SLATE_CALLOUT(BurnLinks, isOpen),
    SLATE_CALLOUT(BurnLinks, hidHandshake), SLATE_CALLOUT(BurnLinks, wbHandshake),
    SLATE_CALLOUT(BurnLinks, driverVersion), SLATE_CALLOUT(BurnLinks, resetFirmware),
    SLATE_CALLOUT(BurnLinks, findBoards), SLATE_CALLOUT(BurnLinks, listedBoards), SLATE_CALLOUT(BurnLinks, selectBoard),
    SLATE_CALLOUT(BurnLinks, setSideGains), SLATE_CALLOUT(BurnLinks, burnDevice));
static_assert(slate::listsWholeTable(kBurnLinkEntries), "kBurnLinkEntries must list every member of BurnLinks");

BurnLinks &burnLinks();

// Null-safe forms of the table's entries.
int BurnDev_Write(HIDDevice *dev, const unsigned char *report, int length);
int BurnDev_Read(HIDDevice *dev, unsigned char *report, int length);
int BurnDev_QuickRead(HIDDevice *dev, unsigned char *report, int length);
int BurnDev_Open(HIDDevice *dev, const char *path);
// Closing the burn tool's device (or restarting its board) also ends its connection
// (g_nFwConnected 0).
void BurnDev_Close(HIDDevice *dev);
int BurnDev_ResetFirmware(HIDDevice *dev);
bool BurnDev_IsOpen(HIDDevice *dev);
HIDDevice *BurnDev_Tool();

#pragma once
// The one point where board families join discovery. The device scan chooses candidates (ports,
// HID list entries) and calls a family's discovery function on each; the HID connection starts
// the reader thread that a board's type selects. Each family fills its entries from an explicit
// init function of its own (no static registration). An empty entry skips that family: the
// scan logs it once per pass and goes on, and a HID board without a reader is released again.
// Fill the entries before DeviceScan_Start; they are not changed while the scan runs.

#include "core/callout_table.h"
#include "core/vos_thread.h"

class HIDDevice;
struct CONNECTINFO;

// Discovery functions of the families. Results as every "_Scan": 0 connected (or the pool
// refused the board), 1 failure, -1 stopping or the pool at its limit.
struct DeviceScanFamilies
{
    // Serial EM board on one port (portIndex, port name, connect type, comNo base).
    int (*EMCOM_Scan)(int portIndex, const char *portName, int connectType, int comNoBase) = nullptr;
    // Serial IR board on one port (... and the dongle node's inner id, -1 none).
    int (*IRCOM_Scan)(int portIndex, const char *portName, int connectType, int comNoBase, int dongleId) = nullptr;
    // USB IR board by device index.
    int (*IRUSB_Scan)(int index) = nullptr;
    // LAN EM boards (one search per pass).
    int (*LANDEV_Scan)() = nullptr;
    // KVLB board on one port.
    int (*EMCOM_KvlbScan)(int portIndex, const char *portName, int comNoBase) = nullptr;
    // VG EM board on one port at one baud rate.
    int (*VGEMCOM_Scan)(int portIndex, const char *portName, int comNoBase, int baud) = nullptr;
    // Control panel on one port ("\\.\COMn"): 0 found or already known, 1 not found.
    int (*PanelCOM_Scan)(const char *portName) = nullptr;
    // OEM HID board at a HID list index.
    int (*OEM_Scan)(int hidIndex) = nullptr;
    // Burn-mode detection of an OEM HID board at a position of the candidate list: 0 with its
    // board type, else non-zero.
    int (*OEM_Detect)(int hidIndex, int *boardType) = nullptr;
    // The OEM board's own handshake on an open device (out: length bytes of firmware version): 0
    // when the device answered it.
    int (*OEM_HandShake)(HIDDevice *device, unsigned char *out, int length) = nullptr;
    // Wireless dongle: 1 known (with its COM number and the first active node's inner id).
    int (*Dongle_IfDongleExist)(int *comNumber, int *innerId) = nullptr;
    // Probes a COM port for a dongle: 1 found.
    int (*Dongle_CheckIfSupportRF)(int comNumber) = nullptr;
    // Forgets the dongle.
    void (*Dongle_ResetDongleInfo)() = nullptr;
    // Stores the dongle's port name.
    void (*Dongle_SetPortName)(const char *portName) = nullptr;
    // Touch boards of the burn protocols 1 and 2: take over the open device (0 or 1).
    int (*HID_ConnectTouch)(HIDDevice *device, CONNECTINFO *info, int hidIndex) = nullptr;
    int (*HID_ConnectTouchNew)(HIDDevice *device, CONNECTINFO *info, int hidIndex) = nullptr;

    // Multi-IR bulk frames: data mode of the slot's frame buffer.
    void (*BulkBuffer_SetStatus)(int seq, int status) = nullptr;
    // Whether a libusb bulk interface of a multi-IR controller opens (1) or not (0).
    int (*LibUsb_CanOpen)() = nullptr;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kDeviceScanFamilyEntries = std::make_tuple(
    SLATE_CALLOUT(DeviceScanFamilies, EMCOM_Scan), SLATE_CALLOUT(DeviceScanFamilies, IRCOM_Scan),
    SLATE_CALLOUT(DeviceScanFamilies, IRUSB_Scan), SLATE_CALLOUT(DeviceScanFamilies, LANDEV_Scan),
    SLATE_CALLOUT(DeviceScanFamilies, EMCOM_KvlbScan), SLATE_CALLOUT(DeviceScanFamilies, VGEMCOM_Scan),
    SLATE_CALLOUT(DeviceScanFamilies, PanelCOM_Scan), SLATE_CALLOUT(DeviceScanFamilies, OEM_Scan),
    SLATE_CALLOUT(DeviceScanFamilies, OEM_Detect), SLATE_CALLOUT(DeviceScanFamilies, OEM_HandShake),
    SLATE_CALLOUT(DeviceScanFamilies, Dongle_IfDongleExist), SLATE_CALLOUT(DeviceScanFamilies, Dongle_CheckIfSupportRF),
    SLATE_CALLOUT(DeviceScanFamilies, Dongle_ResetDongleInfo), SLATE_CALLOUT(DeviceScanFamilies, Dongle_SetPortName),
    SLATE_CALLOUT(DeviceScanFamilies, HID_ConnectTouch), SLATE_CALLOUT(DeviceScanFamilies, HID_ConnectTouchNew),
    SLATE_CALLOUT(DeviceScanFamilies, BulkBuffer_SetStatus), SLATE_CALLOUT(DeviceScanFamilies, LibUsb_CanOpen));
static_assert(slate::listsWholeTable(kDeviceScanFamilyEntries),
              "kDeviceScanFamilyEntries must list every member of DeviceScanFamilies");

// Reader threads of HID boards, chosen by board type at connection.
enum HidReaderKind {
    HIDREADER_IR = 0,      // board type 0
    HIDREADER_EMIR,        // 7
    HIDREADER_IRMULT,      // 8, 13 in report mode
    HIDREADER_IRMULTCTRL,  // 8, 13 in bulk mode
    HIDREADER_TKCCD,       // 9, 14
    HIDREADER_NEWEMIR,     // 11, 12
    HIDREADER_CAP,         // 15
    HIDREADER_EM,          // every other type
    HIDREADER_IRMCTRLBULK, // 13 connected through the touch protocols, in bulk mode
    HIDREADER_KINDS
};

DeviceScanFamilies &deviceScanFamilies();
// Registers the reader of a kind (nullptr removes it); a kind out of range is ignored.
void HID_RegisterReader(int kind, VOS_ThreadRoutine routine);
// The reader of a kind, nullptr when none is registered.
VOS_ThreadRoutine HID_GetReader(int kind);
// Empties both tables (tests).
void DeviceScan_ResetFamilies();

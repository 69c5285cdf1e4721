/*
 * Tells whether a found HID or OEM board can be connected, by looking into the scan registry at
 * each call, so a newly registered family counts at once.
 */
#include "boards/scan/not_supported.h"

#include "boards/scan/scan_registry.h"
#include "core/pool/pool_records.h"

const char *HID_NotSupportedYet(const CONNECTINFO &info, int readerKind)
{
    const DeviceScanFamilies &fam = deviceScanFamilies();
    if (info.touchprotocol == 1)
        return fam.HID_ConnectTouch ? nullptr : "touch-protocol 1 HID board";
    if (info.touchprotocol == 2)
        return fam.HID_ConnectTouchNew ? nullptr : "touch-protocol 2 HID board";
    // Reached only for other touch protocols; those two never consult readerKind.
    if (HID_GetReader(readerKind))
        return nullptr;
    if (readerKind == HIDREADER_IRMULTCTRL)
        return "multi-IR frame with bulk frames";
    return "HID board without a reader";
}

const char *OEM_NotSupportedYet()
{
    return deviceScanFamilies().OEM_Scan ? nullptr : "OEM HID boards";
}

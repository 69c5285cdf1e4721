#include "boards/scan/scan_registry.h"

#include <atomic>

namespace {

DeviceScanFamilies g_families;
// Read by the scan thread while a test or an init function may register: atomic.
std::atomic<VOS_ThreadRoutine> g_readers[HIDREADER_KINDS];

} // namespace

DeviceScanFamilies &deviceScanFamilies()
{
    return g_families;
}

void HID_RegisterReader(int kind, VOS_ThreadRoutine routine)
{
    if (kind < 0 || kind >= HIDREADER_KINDS)
        return;
    g_readers[kind].store(routine);
}

VOS_ThreadRoutine HID_GetReader(int kind)
{
    if (kind < 0 || kind >= HIDREADER_KINDS)
        return nullptr;
    return g_readers[kind].load();
}

void DeviceScan_ResetFamilies()
{
    g_families = DeviceScanFamilies{};
    for (auto &r : g_readers)
        r.store(nullptr);
}

// Sets a slot's engine up from a frame design of "pcbdesign.dat", for the multi-IR readers.

#include "input/multiir/multiir_entry.h"
#include "input/multiir/pcbdesign.h"
#include "input/multiir/tube_config.h"

#include <memory>
#include <mutex>

int MultiIR_SetUpFromDesign(const char *name, int slot, int *workMode, int *sndTotal, int *rcvTotal)
{
    // One computed design at a time: the design store and its large record are shared.
    static std::mutex lock;
    static std::unique_ptr<PcbDesignInfo> design = std::make_unique<PcbDesignInfo>();
    std::lock_guard<std::mutex> l(lock);
    if (!name || g_cPcbDesign.GetParam(name, design.get()) != 1)
        return -1;
    if (HID_GetIRTubConfigInfoFromPcbdesign(design.get(), slot) != 0)
        return -1;
    if (workMode)
        *workMode = design->workMode;
    if (sndTotal)
        *sndTotal = design->sndNum;
    if (rcvTotal)
        *rcvTotal = design->rcvNum;
    return 0;
}

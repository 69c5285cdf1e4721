#pragma once
// Set-up shared by the runs that take a board's reports through the whole program in one process
// (end-to-end tests, benchmarks): an empty pool, the program's module links as the program entry
// installs them, and pointer output that passes every sample on.

#include "boards/families/em_press.h"
#include "boards/families/families_init.h"
#include "boards/hid/burn_device_links.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "shell/module_links.h"

namespace slate::test {

// No board connected, no pool hooks, up to eight boards, no pen state left from a former run.
inline void emptyBoardPool()
{
    g_cPool = CConnectPool();
    resetPoolHooks();
    g_nTotalConnectNum = 8;
    EMCOM_ResetPenState();
}

// Pipeline hooks, family call-outs and discovery, the device layer's pool hooks.
inline void installProgramLinks()
{
    DeviceScan_ResetFamilies();
    CommDevInit();
    slate::input::installPipelineHooks();
    slate::input::resetPipelineLinks();
    InstallFamilyHooks();
    BoardFamilies_Init();
    BurnLinks_InstallBoards();
    DeviceScan_InstallPoolHooks();
}

// Pointer output without gestures: no press-and-hold right click, no Rover, every sample.
inline void setPlainPointerOutput()
{
    g_nEnableTouch = 1;
    g_nRightClick = 0;
    g_nRover = 0;
    g_nFilterRate = 0;
    g_nSlowSmoothLMD = 0;
    g_nHotKeyFlag = 0;
    g_nMTSupport = 0;
    g_nEnableMT = 0;
    g_nEMIRTogether = 0;
    g_nHowToStartApp = 0;
}

} // namespace slate::test

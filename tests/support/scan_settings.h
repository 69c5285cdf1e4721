#pragma once
// Discovery settings for tests of the device scan: only the chosen passes run (no LAN, no special,
// COM12, USB or panel ports), one board at a time, no remembered last connection.

#include "core/configdir.h"
#include "core/settings/cfgvars.h"

namespace slate::test {

inline void setScanPasses(bool serial, bool hid)
{
    g_nScanType = (hid ? 1 : 0) | (serial ? 4 : 0);
    g_nScanCom = serial ? 1 : 0;
    g_nScanHID = hid ? 1 : 0;
    g_nScanUsb = 0;
    g_nScanCom12 = 0;
    g_nScanSpecialCom = -1;
    g_nScanWireless = 0;
    g_nSupportKvlb = 0;
    g_nSupportOEMBoard = 0;
    g_nSupportOtherBrd = 0;
    g_nScreenType = 0;
    g_nIntegratedMachineType = 0;
    g_nPortable = 0;
    g_stLanInfo.enableLan = 0;
    g_nTotalConnectNum = 1;
    g_nDualMode = 0;
    g_nCaliSavePos = 0;
    g_nConnBoardType = g_nConnType = g_nConnPort = g_nConnBaud = -1;
}

} // namespace slate::test

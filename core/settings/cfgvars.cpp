/*
 * Gives the settings their storage and starting values, and fills the driver version text on
 * request. The modules read and write these variables directly and no lock is taken here, so the
 * values that depend on each other have to be changed together by whoever writes them. That
 * concerns the scan type and its three flags, the central control type and its two flags, and the
 * two rate tables. Pub_InitDriverVersion is the one piece of logic, and it has to run before the
 * version text is used.
 */
#include "core/settings/cfgvars.h"

#include "core/log.h"

#include <cstring>

// Every variable starts with its missing-key value, so code that runs before the start-up load
// sees the defaults.

CALPOINT g_pCalibratePoints[CALIBRATE_SETS][CALIBRATE_POINTS] = {};
// Zeroed entries have valid 0, so both tables start without points.
BOARDCALINFO g_stBoardCalInfo[BOARDCAL_ENTRIES] = {};
BOARDCALINFO g_stAutoCalInfo[BOARDCAL_ENTRIES] = {};

int g_nRelease = 0;
int g_nHotkeyTestPage = 0;
int g_nWriteFlash = 0;
int g_nReadFlash = 0;
int g_nThreshold = 0;
int g_nManufacture = 1;
int g_nDualMode = 0;
int g_nFrequenceTimes = 1;
int g_nHowToStartApp = 1;
int g_nSupportOEMBoard = 0;
int g_nSupportOEMSoftware = 0;
int g_nTotalConnectNum = 1;
int g_nSimulateHotkey = 0;
int g_nCheckBoardFlag = 0;
int g_nPHDLevel = 3;
int g_nUseSocketWithAPP = 0;
int g_nFilterRate = 0;
int g_nSaveLangType = 1;
int g_nMultiIRTest = 0;
int g_nSupportKvlb = 0;
int g_nLinearTest = 0;
int g_nMultiIRBasic = 500;
int g_nMultiIRDiff = 15;
int g_nMultiIRCompare = 33;
int g_nShowTouchMenu = 0;
int g_nRemoteDiagnose = 1;
int g_nConfig = 1;
int g_nRover = 1;
int g_nHotkeyMode = 0;
int g_nNeedConnect = 1;
int g_nNeedCreateMD5 = 1;
int g_nDoubleClick = 1;
int g_nRightClick = 1;
int g_nCapTest = 0;
int g_nSlowSmoothLMD = 10;
int g_nSupportOtherBrd = 0;
int g_nSupportMultiStylusPen = 0;
int g_nUseMergeMode = 0;
int g_nEnableTouch = 1;
int g_nShowLogDlg = 1;
unsigned char g_aucIEEE[8] = {};

char g_szAppPath[300] = {};
char g_szMervoDriverPath[300] = {};
char g_gui_szMultiIRImgPath[300] = {};
char g_gui_szLightImgPath[300] = {};
char g_acHotkeyCustomedAppFullPath[256] = {};
char g_szCloudPath[300] = {};
char g_szPrivateParmPath[300] = {};

DIAGNOSEINFO g_stDiagnose = {};

// hotkeyFlag starts at 1 and the other seven fields at 0. g_nHotKeyFlag below is a reference to
// the first field, not a copy, so a write through either name shows in both.
FORCEKEYINFO g_strForceKey = {1, 0, 0, 0, 0, 0, 0, 0};
int &g_nHotKeyFlag = g_strForceKey.hotkeyFlag;

// 7 is binary 111, which matches the three flags below: 4 for g_nScanCom, 2 for g_nScanUsb and 1
// for g_nScanHID. A default changed here needs the same change there.
int g_nScanType = 7;
int g_nScanCom = 1;
int g_nScanUsb = 1;
int g_nScanHID = 1;
int g_nScanCom12 = 0;
int g_nScanSpecialCom = 0;
int g_nScanWireless = 0;
int g_nCentralCtrlType = 0;
int g_nScreenType = 0;
int g_nIntegratedMachineType = 0;

int g_nConnBoardType = -1;
int g_nConnType = -1;
int g_nConnPort = -1;
int g_nConnBaud = -1;

int g_nIRShowSetMenu = 0;
int g_nIRLMD = 100;
int g_nIRWDD = 0;
int g_nPSParamThreshold = 400;
int g_nEMLMD = 1;

int g_nEMIRTogether = 0;
// The extern declaration in the header gives this const array external linkage; without it the
// table would be local to this source.
const float g_afDefaultEM2IRPosRate[8] = {1.931526f, 0.014068f,  -0.0f, -245.38925f,
                                          0.003991f, -2.711368f, -0.0f, 32849.547f};
// An array cannot be initialised from another one, so the eight defaults are repeated and must
// stay equal to the table above.
float g_afEM2IRPosRate[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f, 0.003991f, -2.711368f, -0.0f, 32849.547f};

BOARDINFO g_stEMIRBoardInfo{};

LANINFO g_stLanInfo = {};

BOARDPOSINFO g_stBoardPos[2] = {};
BOARDPOSINFO g_stBoardScr[2] = {};

APInfo g_stAPInfo = {};
int g_nIsAPNFC = 0;
char g_szAPAdapter[16] = {};

int g_nCapSensivity = 0;
int g_nCapMinThreshold = 90;
int g_nCapMaxThreshold = 240;
int g_nMTConfigDuplicate = 0;
int g_nShowMTMenu = 0;
int g_nEnableMT = 0;
int g_nMTPenPressure = 18000;
int g_nMTPenWidth = 20;
int g_nMTPenHeight = 20;

int g_nResolutionNum = 0;
RESOLUTIONINFO g_stResolution[RESOLUTION_ENTRIES] = {};

int g_nShowTuioMenu = 0;
int g_nEnableTuio = 0;
char g_szTuioIP[24] = "127.0.0.1";
int g_nTuioPort = 3333;
char g_szHeartbeatGroup[40] = "239.255.255.250";
int g_nHeartbeatPort = 8999;
int g_nLedUseBulk = 1;
int g_nLedUsePcbCfg = 1;
char g_szLedPcbCfgName[21] = {};
int g_nLightTest = 0;
int g_nLightData = 0;
int g_nLightMinValuePercent = 75;
int g_nLightRecvMinAngle = 14;
int g_nLightRecvMinValue = 1200;
int g_nLightSendMinAngle = 14;
int g_nLightSendMinValue = 1200;

int g_nNoDriverCaliShowMenu = 0;
int g_nNoDriverCaliMultipleValue = 4096;
int g_nProjectorShowMenu = 0;
int g_nCaliSavePos = 0;
int g_nEnableUpdate = 0;

int g_nSmartPenScan = 0;
SMARTPENFUNC g_stSmartPenFunc = {};

char g_szDriverVersion[50] = {};

// The first byte tells whether the text is filled, so later calls return at once. If the version
// came back empty, the next call tries again.
void Pub_InitDriverVersion()
{
    if (g_szDriverVersion[0] != 0)
        return;
    char version[16] = {0};
    Pub_GetDriverVersion(version);
    // Copies all 16 bytes into the 50-byte field. The remaining 34 stay zero and keep the text
    // terminated.
    std::memcpy(g_szDriverVersion, version, sizeof version);
}

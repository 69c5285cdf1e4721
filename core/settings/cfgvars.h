#pragma once
// The settings variables: the contents of "serverconfig.dat" held in process-wide variables.
// The start-up load fills them once; afterwards they are the live settings, read directly by
// every module and written back by the savers (core/settings/save.h).
// Text fields hold UTF-8 text, zero-terminated within their capacity.

#include "core/pool/boardinfo_records.h"

#include <cstdint>

// ---- Calibration tables -------------------------------------------------------------------
enum {
    CALIBRATE_SETS = 6,    // default sets by map type, "PointInfo0".."PointInfo5"
    CALIBRATE_POINTS = 17, // points of one calibration
    BOARDCAL_ENTRIES = 8,  // "Class1".."Class8" and "Auto1".."Auto8"
};

struct CALPOINT
{
    int x;
    int y;
};

// One calibration kept by name or serial number.
struct BOARDCALINFO
{
    char SN[32];
    int valid; // 1 when it holds points
    int seq;   // slot using the entry, -1 none
    CALPOINT points[CALIBRATE_POINTS];
};

extern CALPOINT g_pCalibratePoints[CALIBRATE_SETS][CALIBRATE_POINTS];
extern BOARDCALINFO g_stBoardCalInfo[BOARDCAL_ENTRIES]; // classroom sets, "Class%d"
extern BOARDCALINFO g_stAutoCalInfo[BOARDCAL_ENTRIES];  // saved by serial number, "Auto%d"

// ---- COMMON ---------------------------------------------------------------------------------
extern int g_nRelease;
extern int g_nHotkeyTestPage;
extern int g_nWriteFlash;
extern int g_nReadFlash;
extern int g_nThreshold;
extern int g_nManufacture;
extern int g_nDualMode;
extern int g_nFrequenceTimes;
extern int g_nHowToStartApp;
extern int g_nSupportOEMBoard;
extern int g_nSupportOEMSoftware;
extern int g_nTotalConnectNum;
extern int g_nSimulateHotkey;
extern int g_nCheckBoardFlag;
extern int g_nPHDLevel;
extern int g_nUseSocketWithAPP;
extern int g_nFilterRate;
extern int g_nSaveLangType;
extern int g_nMultiIRTest;
extern int g_nSupportKvlb;
extern int g_nLinearTest;
extern int g_nMultiIRBasic;
extern int g_nMultiIRDiff;
extern int g_nMultiIRCompare;
extern int g_nShowTouchMenu;
extern int g_nRemoteDiagnose;
extern int g_nConfig;
extern int g_nRover;
extern int g_nHotkeyMode;
// "COMMON/portable": g_nPortable of core/configdir.h
extern int g_nNeedConnect;
extern int g_nNeedCreateMD5;
extern int g_nDoubleClick;
extern int g_nRightClick;
extern int g_nCapTest;
extern int g_nSlowSmoothLMD;
extern int g_nSupportOtherBrd;
extern int g_nSupportMultiStylusPen;
extern int g_nUseMergeMode;
extern int g_nEnableTouch;
extern int g_nShowLogDlg;
// The 8-byte identifier behind "COMMON/IEEE1" and "COMMON/IEEE2".
extern unsigned char g_aucIEEE[8];

// ---- PATH -----------------------------------------------------------------------------------
extern char g_szAppPath[300];
extern char g_szMervoDriverPath[300];
extern char g_gui_szMultiIRImgPath[300];
extern char g_gui_szLightImgPath[300];
extern char g_acHotkeyCustomedAppFullPath[256];
extern char g_szCloudPath[300];
extern char g_szPrivateParmPath[300];

// ---- DIAGNOSE -------------------------------------------------------------------------------
struct DIAGNOSEINFO
{
    char email[300];     // recipient of the diagnosis mail
    char sendemail[300]; // sender account
    char sendpwd[300];   // sender password, plain in memory only
    char mailserver[300];
};
extern DIAGNOSEINFO g_stDiagnose;

// ---- HOTKEYSET ------------------------------------------------------------------------------
struct FORCEKEYINFO
{
    int hotkeyFlag;
    int expressKey;
    int leftKey;
    int rightKey;
    int levelKey;
    int height;
    int width;
    int interval;
};
extern FORCEKEYINFO g_strForceKey;
extern int &g_nHotKeyFlag; // g_strForceKey.hotkeyFlag

// ---- SCANSET --------------------------------------------------------------------------------
extern int g_nScanType;
extern int g_nScanCom; // bit 2 of g_nScanType
extern int g_nScanUsb; // bit 1
extern int g_nScanHID; // bit 0
extern int g_nScanCom12;
extern int g_nScanSpecialCom;
extern int g_nScanWireless;
extern int g_nCentralCtrlType;
extern int g_nScreenType;            // bit 1 of g_nCentralCtrlType
extern int g_nIntegratedMachineType; // bit 0

// ---- CONNECTION: the last successful connection -------------------------------------------
extern int g_nConnBoardType;
extern int g_nConnType;
extern int g_nConnPort;
extern int g_nConnBaud;

// ---- IRPARAM, PSPARAM, EMPARAM --------------------------------------------------------------
extern int g_nIRShowSetMenu;
extern int g_nIRLMD;
extern int g_nIRWDD;
extern int g_nPSParamThreshold;
extern int g_nEMLMD;

// ---- EMIRPARAM (the board-information record lives in core/pool/boardinfo_records.h) ------
extern int g_nEMIRTogether;
extern float g_afEM2IRPosRate[8];
// Built-in EM-to-IR rates, used where a stored rate is 0 or missing.
extern const float g_afDefaultEM2IRPosRate[8];
// The EM+IR board information (leading fields filled from "EMIRPARAM").
extern BOARDINFO g_stEMIRBoardInfo;

// ---- LAN ------------------------------------------------------------------------------------
struct LANINFO
{
    int enableLan;
    int port;
    char IP[17];
    unsigned char mac[6];
    int FoundFlag;
};
extern LANINFO g_stLanInfo;

// ---- BoardPosition, BoardScreen1, BoardScreen2 ---------------------------------------------
struct BOARDPOSINFO
{
    char SN[32];
    int position; // BoardPosition: 1 left, 2 right; BoardScreen: 1 main screen, 2 sub screen
};
extern BOARDPOSINFO g_stBoardPos[2];
extern BOARDPOSINFO g_stBoardScr[2];

// ---- AP: the Wi-Fi record -------------------------------------------------------------------
struct APInfo
{
    char apip[17];    // address of the Wi-Fi box
    char localip[17]; // local address ("AP/IP")
    unsigned char mac[6];
    char reserved;
    char ssid[33];
    char pwd[33]; // plain in memory only; stored scrambled
    char ndef[33];
    char ssid5G[33];
    char pwd5G[33];
};
static_assert(sizeof(APInfo) == 206, "APInfo is a 206-byte record");
extern APInfo g_stAPInfo;
extern int g_nIsAPNFC; // "AP/showmenu": 0 off, 1 Wi-Fi box, 2 external Wi-Fi adapter
// "AP/adapter": the network interface the Wi-Fi box sits behind (empty: the first USB Ethernet
// adapter bound to the ASIX driver); read and written under the Wi-Fi record's lock.
extern char g_szAPAdapter[16];

// ---- CAPPARAM, MT ---------------------------------------------------------------------------
extern int g_nCapSensivity;
extern int g_nCapMinThreshold;
extern int g_nCapMaxThreshold;
extern int g_nMTConfigDuplicate;
extern int g_nShowMTMenu;
extern int g_nEnableMT;
extern int g_nMTPenPressure;
extern int g_nMTPenWidth;
extern int g_nMTPenHeight;

// ---- ScreenResolution -----------------------------------------------------------------------
struct RESOLUTIONINFO
{
    int width;
    int height;
};
enum { RESOLUTION_ENTRIES = 10 };
extern int g_nResolutionNum;
extern RESOLUTIONINFO g_stResolution[RESOLUTION_ENTRIES];

// ---- TUIO, LED, LightTest -------------------------------------------------------------------
extern int g_nShowTuioMenu;
extern int g_nEnableTuio;
extern char g_szTuioIP[24];
extern int g_nTuioPort;

// ---- HEARTBEAT: where the device heartbeat datagram goes ------------------------------------
extern char g_szHeartbeatGroup[40]; // "HEARTBEAT/group": empty reads as 239.255.255.250
extern int g_nHeartbeatPort;        // "HEARTBEAT/port" (8999)
extern int g_nLedUseBulk;
extern int g_nLedUsePcbCfg;
extern char g_szLedPcbCfgName[21]; // at most 20 characters
extern int g_nLightTest;
extern int g_nLightData;
extern int g_nLightMinValuePercent;
extern int g_nLightRecvMinAngle;
extern int g_nLightRecvMinValue;
extern int g_nLightSendMinAngle;
extern int g_nLightSendMinValue;

// ---- Single-key groups ----------------------------------------------------------------------
extern int g_nNoDriverCaliShowMenu;
extern int g_nNoDriverCaliMultipleValue;
extern int g_nProjectorShowMenu;
extern int g_nCaliSavePos; // 0 calibration kept in the board, 1 in the computer
extern int g_nEnableUpdate;

// ---- SMARTPEN -------------------------------------------------------------------------------
struct SMARTPENFUNC
{
    int PenFuction;
    int DevCtrlChoose;
    int SystemFuction;
    int PPTFuction;
    int WriteSoft;
    int Pad;
    int AIO;
};
extern int g_nSmartPenScan;
extern SMARTPENFUNC g_stSmartPenFunc;

// ---- Driver version -------------------------------------------------------------------------
// "%02d.%02d.%02d" from the build date; the settings files carry it in "COMMON/version".
extern char g_szDriverVersion[50];
// Fills g_szDriverVersion (and g_nDriverVersion) when still empty.
void Pub_InitDriverVersion();

#include "peripherals/peripheral_services.h"

#include "core/log.h"

DspControl g_dspControl;
char g_szNfcComName[256] = {};

DspControl::DspControl() = default;

DspControl::~DspControl()
{
    m_bReady = false;
}

int DspControl::ZoomIn()
{
    if (!m_library.isLoaded() || !m_bReady)
        return 1;
    Pub_LogMessage(LOG_COM, "DspControl::ZoomIn", 3, "zoom in pressed failed");
    return 2;
}

int DspControl::ZoomOut()
{
    if (!m_library.isLoaded() || !m_bReady)
        return 1;
    Pub_LogMessage(LOG_COM, "DspControl::ZoomOut", 3, "zoom out pressed failed");
    return 2;
}

ProjectorInfo::ProjectorInfo() = default;
ProjectorInfo::~ProjectorInfo() = default;

int PanelCOM_Scan(const char *portName)
{
    if (!portName)
        return 255;
    Pub_LogMessage(LOG_COM, "PanelCOM_Scan", 6, "control panel link not available (%s)", portName);
    return 1;
}

unsigned NFCCOM_ProcThread(void *)
{
    // The module answered and is there; only its service is missing. devtype stays set as while
    // a service holds the module, so that no scan pass takes the module for a failed board and
    // warns that NFC is not working.
    Pub_LogMessage(LOG_COM, "NFCCOM_ProcThread", 3, "NFC module link not available (%s)", g_szNfcComName);
    return 0;
}

void StartServiceThread()
{
    Pub_LogMessage(LOG_COM, "StartServiceThread", 3, "application control service not available");
}

void StartCentralCtrlSocketServiceThread()
{
    Pub_LogMessage(LOG_COM, "StartCentralCtrlSocketServiceThread", 3, "central control service not available");
}

int SendCtrlCmdToPanel_Start(const unsigned char *frame, unsigned char *reply)
{
    if (!frame || !reply || frame[0] != 0x7F || frame[1] != 0x08) {
        Pub_LogMessage(LOG_COM, "SendCtrlCmdToPanel_Start", 3, "invalid cmd(%x %x", frame ? frame[0] : 0,
                       frame ? frame[1] : 0);
        return -1;
    }
    Pub_LogMessage(LOG_COM, "SendCtrlCmdToPanel_Start", 3, "control panel link not available");
    return 1;
}

int SendCtrlCmdToNFC_Start(const unsigned char *frame, int len, unsigned char *reply)
{
    if (!frame || len <= 0 || !reply)
        return -1;
    Pub_LogMessage(LOG_COM, "SendCtrlCmdToNFC_Start", 3, "NFC module link not available");
    return 1;
}

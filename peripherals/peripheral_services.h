#pragma once
// What the board communication uses of the peripherals and device set-up: the document camera,
// the projector record, the control-panel probe, the NFC module thread, the control services and
// the control frames of smart-pen keys. The peripheral links themselves are not part of this build
// yet: until they are, each service answers its failure code and logs "not available".

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <atomic>

// The process-wide document-camera control.
class DspControl
{
public:
    DspControl();
    ~DspControl();
    // 1 while the camera library is not loaded; 0 after the key was pressed; another code on failure.
    int ZoomIn();
    int ZoomOut();

    QLibrary m_library;
    bool m_bReady = false;
};
extern DspControl g_dspControl;

// One projector record: a support list and thirteen texts.
class ProjectorInfo
{
public:
    ProjectorInfo();
    ~ProjectorInfo();

    QStringList supportList;
    QString texts[13];
};

// 0 NFC device none, 1 NFC module, 2 NFC-and-projector control board (defined with the EM board
// protocol, which sets it).
extern std::atomic<int> devtype;
// The NFC module's port name, copied by the serial EM handshake.
extern char g_szNfcComName[256];

// Probes a COM port ("\\.\COMn") for the control panel: 0 found (or already known), 1 failure,
// 255 for a null name.
int PanelCOM_Scan(const char *portName);
// Thread routine serving the NFC module on g_szNfcComName. Until the NFC service is built it
// logs that the link is not available and ends, leaving devtype set: the module is present.
unsigned NFCCOM_ProcThread(void *arg);
// Start the application and the central-control service threads (once).
void StartServiceThread();
void StartCentralCtrlSocketServiceThread();
// Sends an 11-byte control frame (7F 08 ...) to the control panel and reads its reply (64 bytes):
// 0 success, -1 for a bad frame, 1 when the port does not open.
int SendCtrlCmdToPanel_Start(const unsigned char *frame, unsigned char *reply);
// Sends a control frame to the NFC module and reads its reply (64 bytes): 0 success.
int SendCtrlCmdToNFC_Start(const unsigned char *frame, int len, unsigned char *reply);

#pragma once
// The control panel on a serial port (19200 baud, 8N1): found once per run by a handshake,
// announced by the device heartbeat, and sent one 11-byte command frame at a time.

#include "core/vos_thread.h"

#include <atomic>

struct PANELINFO
{
    std::atomic<int> state{0}; // 1 once a panel answered the handshake; stays 1 for the run
    char path[256];
    int baud;
    char model[12];
};
extern PANELINFO g_stPanelInfo;
extern VOS_ThreadId g_PanelThreadId;

constexpr int PANEL_FRAME_LEN = 11;
constexpr int PANEL_ANSWER_LEN = 12;

// Tries one port: 0 when a panel is (or already was) found, 1 when the port does not open, the
// handshake fails or the thread cannot be started, -1 for a missing path.
int PanelCOM_Scan(const char *portPath);
// The handshake on an open port: 0 with the panel type, 1 on failure, -1 without a device.
int PanelCOM_HandShake(class COMDevice *dev, int *type);
// One command exchange on an open port, two attempts: 0 when an answer came, 1 on failure, -1 on
// a missing argument or a negative length.
int PanelCOM_Control(class COMDevice *dev, const unsigned char *frame, int length, unsigned char *answer);
// Sends one 11-byte panel frame and leaves the 12-byte answer in answer: 0, 1 on failure, -1 when
// the frame does not begin 7F 08.
int SendCtrlCmdToPanel_Start(const unsigned char *frame, unsigned char *answer);
// The heartbeat thread (argument: the panel record); runs until the process ends.
unsigned PANELCOM_ProcThread(void *record);
// True when a 12-byte answer is the handshake answer of a panel (7F ... 31 type CF).
bool PanelCOM_IsHandshakeAnswer(const unsigned char *answer, int length);

// Stops the heartbeat thread and waits up to waitMs of real time for its end (program end): 0 when
// it ended or none ran, else -1.
int PanelCOM_StopThread(int waitMs = 1000);
// Asks the heartbeat thread to end, without waiting.
void PanelCOM_RequestStop();
// Ends the heartbeat thread and forgets the panel (tests; the program keeps the panel for its run).
void PanelCOM_Reset();

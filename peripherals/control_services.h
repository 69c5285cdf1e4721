#pragma once
// The two control services: TCP servers by which a companion application (the application
// service, port 8487) and a central control system (the central-control service, port 8489) drive
// the peripherals of an all-in-one installation. Both take CentralCtrlFrame frames
//
//   0x7F, L, flag, body (L - 1 bytes), 0xCF        (L + 3 bytes)
//
// and relay them: flag 0x99 passes the whole 11-byte frame to the control panel; flag 0xAA
// carries a 7-byte NFC module frame (7E 05 00 7A command parameter CE) whose command is a
// heartbeat (0x52, answered by the central-control service only), an NFC control command (0xA0
// to 0xA2, relayed to the NFC module) or a document camera command (0xA3). Frames with either
// flag are taken only as 11-byte frames.
//
// Each service serves one client at a time and queues its replies in a ring of 500 slots (499
// frames wait at most); what a client did not take is sent to the next one. The services listen
// on "CTRLSERVICE/bindip" (127.0.0.1 unless set) and serve only the peers named in
// "CTRLSERVICE/allowpeers" (127.0.0.1 unless set). There is no login: a peer that may connect can
// do all of the above.

#include "core/callout_table.h"
#include "core/vos_thread.h"
#include "peripherals/device_heartbeat.h" // APP_SERVICE_PORT

#include <functional>
#include <netinet/in.h>
#include <sys/types.h>

constexpr int CENTRAL_CTRL_PORT = 8489; // the application service's port is APP_SERVICE_PORT
constexpr int CTRL_FRAME_LEN = 11;      // the frames with flag 0x99 or 0xAA, and every reply
constexpr int CTRL_RING_SLOTS = 500;
constexpr int CTRL_SLOT_BYTES = 16; // the largest reply a slot holds
constexpr int CTRL_RECV_BLOCK = 1024;

// The services' thread ids: not 0 while the thread is registered.
extern VOS_ThreadId g_com_nNfcSocketThreadId;     // application service
extern VOS_ThreadId g_com_nCenCtrlSocketThreadId; // central-control service

// Start the service once: the document camera is readied, the service's ring emptied and its
// thread started. Nothing happens while the service runs.
void StartServiceThread();
void StartCentralCtrlSocketServiceThread();
// Asks both services to stop and waits up to waitMs of real time until their threads ended
// (program end): 0, or -1 when one did not end. A stop ends a service's waits and the exchange it
// is in, and its walk through a receive buffer before the next frame.
int StopControlServices(int waitMs = 1000);
// Asks both services to stop, without waiting.
void ControlServices_RequestStop();

// Thread entries.
unsigned AppService_Thread(void *arg);
unsigned CentralCtrlSocketService_Thread(void *arg);

// Parse one receive buffer of the service and act on every frame in it.
void ProcessAppCmdData(const unsigned char *bytes, int count);
void ProcessCentralCtrlAppCmdData(const unsigned char *bytes, int count);

// The send rings: a push queues a copy of a reply (0, or -1 when the ring is full or the frame
// does not fit a slot); a get copies the head frame out (1) or finds the ring empty (0); a pop
// frees the head slot.
int PushToSendBuffer(const unsigned char *frame, int length);
int PushToCentralCtrlSendBuffer(const unsigned char *frame, int length);
int GetFromSendBuffer(unsigned char *buffer, int *length);
int GetFromCentralCtrlSendBuffer(unsigned char *buffer, int *length);
void PopSendBuffer();
void PopCentralCtrlSendBuffer();

// Walks one receive buffer of n bytes for frames: every byte that starts no valid frame is logged
// (under fn) and skipped; onFrame gets each frame to act on (11 bytes, flag 0x99, or 0xAA with
// 0x7E at byte 3) in order. A frame whose length byte promises more than is left ends the walk, and
// so does stopped (when given) answering true before a frame. Answers the count of frames handed
// on. Buffers below 4 bytes are ignored.
int CentralCtrlFrame_Walk(const unsigned char *bytes, int n, const char *fn,
                          const std::function<void(const unsigned char *frame)> &onFrame,
                          const std::function<bool()> &stopped = nullptr);

// Whether the settings let the services serve peers beyond loopback: they listen on a
// non-loopback address and the allow-list names a non-loopback peer.
bool ControlServices_AcceptBeyondLoopback();

// The services' calls out and their ports, for tests; unset calls use the real ones.
struct ControlServiceLinks
{
    int appPort = APP_SERVICE_PORT; // 0 picks a free port
    int centralPort = CENTRAL_CTRL_PORT;
    // SendCtrlCmdToNFC_Start and SendCtrlCmdToPanel_Start.
    std::function<int(const unsigned char *frame, unsigned char *answer)> nfcCommand;
    std::function<int(const unsigned char *frame, unsigned char *answer)> panelCommand;
    // accept4 of a client (returns its descriptor, or -1 with errno) and send of bytes to it.
    std::function<int(int listenFd, sockaddr_in *peer)> accept;
    std::function<ssize_t(int fd, const unsigned char *bytes, int n)> send;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kControlServiceLinkEntries =
    std::make_tuple(SLATE_CALLOUT(ControlServiceLinks, appPort), SLATE_CALLOUT(ControlServiceLinks, centralPort),
                    SLATE_CALLOUT(ControlServiceLinks, nfcCommand), SLATE_CALLOUT(ControlServiceLinks, panelCommand),
                    SLATE_CALLOUT(ControlServiceLinks, accept), SLATE_CALLOUT(ControlServiceLinks, send));
static_assert(slate::listsWholeTable(kControlServiceLinkEntries),
              "kControlServiceLinkEntries must list every member of ControlServiceLinks");
ControlServiceLinks &controlServiceLinks();
// The port a service listens on: 0 while it does not (central: the central-control service).
int ControlService_ListenPort(bool central);

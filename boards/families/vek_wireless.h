#pragma once
// The wireless dongle: a radio module on a serial port at 115200 baud holding a list of bound
// board nodes. One process-wide object finds it, learns its id and protocol generation, reads
// its active and inactive nodes, binds and unbinds nodes and runs the signal measurement of the
// set-up dialogs. The boards behind it are scanned on its port like serial boards (connect type
// 3). The packet-loss test of the set-up dialog lives beside it.

#include "boards/families/dongle_frames.h"
#include "core/fair_lock.h"
#include "platform/serial.h"
#include "platform/wake_event.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class VekWireless
{
public:
    VekWireless();
    ~VekWireless();
    VekWireless(const VekWireless &) = delete;
    VekWireless &operator=(const VekWireless &) = delete;

    // Probes COM port comNumber: 1 dongle found (the port is closed again), 0 not.
    int CheckIfSupportRF(int comNumber);
    // 1 when a dongle is known, with its COM number and the first active node's inner id (-1
    // none); 0 otherwise (outputs unchanged).
    int IfDongleExist(int *comNumber, int *innerId);
    void ResetDongleInfo();
    // Set-up: stops connecting boards, closes every connection, opens the port and reads both
    // node lists (0, or the open's failure 1). QuitSet ends a running signal measurement, closes
    // the port and lets the scan go on.
    int StartSet();
    void QuitSet();
    void RefreshAllNodes(int list);
    int BindNode(int list, int index, const char *description);
    int UnbindNode(int index);
    int GetActNode(int index, DONGLENODE *out);
    int GetUnactNode(int index, DONGLENODE *out);
    int DongleSignalDetech_Start();
    int DongleSignalDetech_Stop();

    int OpenCom(int comNumber);
    void CloseCom();
    // Sends m_tx (when m_nTxLen > 0) and collects up to m_nRecvLen bytes for waitMs into m_rx;
    // m_nRecvLen then holds the bytes received.
    void SendAndRecv(int waitMs);
    void ProcessRetMsg();
    void AddActNode(const DONGLENODE &node);
    void AddUnactNode(const DONGLENODE &node);

    // Read-only views for tests and the set-up dialogs.
    int isRFSupported() const { return m_nIsRFSupported.load(); }
    int comNumber() const { return m_nComNumber.load(); }
    int protocol() const { return m_nProtocol; }
    int totalActNodes() const { return m_nTotalActNodes; }
    int totalUnactNodes() const { return m_nTotalUnactNodes; }
    const unsigned char *dongleId() const { return m_dongleId; }
    bool portOpen() const { return m_port.isOpen(); }
    int signalThreadRunning() const { return m_nSignalThreads.load(); }

    // The measurement thread.
    static unsigned DongleSignalDetech_ThreadFn(void *arg);

private:
    // Sends and collects under the I/O lock; abort (raised together with m_signalWake) ends the
    // wait early.
    void sendAndRecvLocked(int waitMs, const std::atomic<int> *abort);
    void forget();
    // Asks a running measurement thread to end and waits until it has.
    void endSignalThread();
    // Sends m_tx and waits up to 3000 ms for the 14-byte answer with the command byte answer;
    // 1 with the pause after it, else 0.
    int nodeCommand(unsigned char answer, int pauseMs);
    bool probeNew();
    bool probeOld();

    std::atomic<int> m_nIsRFSupported{0};
    int m_nSavedTotalConnect = 0;
    std::atomic<int> m_nComNumber{0};
    int m_nProtocol = 0;
    slate::serial::Port m_port;
    unsigned char m_dongleId[DONGLE_ID_LEN] = {0};
    int m_nTotalActNodes = 0;
    int m_nTotalUnactNodes = 0;
    DONGLENODE m_actNodes[DONGLE_ACT_NODES] = {};
    DONGLENODE m_unactNodes[DONGLE_UNACT_NODES] = {};
    unsigned char m_tx[200] = {0};
    int m_nTxLen = 0;
    int m_nRecvLen = 0;
    unsigned char m_rx[2000] = {0};
    // The port and the buffers are shared by the GUI thread, the scan and the measurement thread.
    // The measurement holds it while it waits on the port and asks for it again as soon as a wait
    // ends: handed over in the order asked, a thread waiting meanwhile gets it before the next wait.
    slate::FairRecursiveLock m_io;
    std::atomic<int> m_nSignalStop{0};
    // Signalled with the stop flag: ends the measurement thread's wait on the port at once.
    slate::WakeEvent m_signalWake;
    std::atomic<int> m_nSignalThreads{0};
    std::mutex m_signalEndLock;
    std::condition_variable m_signalEnded;
    bool m_bSetting = false; // between StartSet and QuitSet
};

// The one dongle object of the program.
extern VekWireless g_cVekWireless;

// The last valid signal report (zeros after a dropped one); copied whole under its lock.
void Dongle_GetSignal(DONGLESIGNAL *out);
// The port name under which the COM scan found the dongle (used by the packet-loss test).
void Dongle_SetPortName(const char *portName);

// Packet-loss test: 1 for a count of 0 or less, while the last test's thread still runs, or when
// the thread cannot start, else 0.
int DongleDataPkgTest_Start(int count);
int DongleDataPkgTest_Status(int *received, int *progress);
void DongleDataPkgTest_Stop();
unsigned DongleDataPkgTst_ThreadFn(void *arg);
// Packet-loss test threads running (tests wait for 0).
int DongleDataPkgTest_Running();

// Registers the dongle with the device scan and the disconnect path.
void Dongle_Init();

#pragma once
// Serial transport: a port opened by its device name ("\\.\COMn" or "/dev/tty..."), a receive
// ring of 3000 bytes and the reads the serial protocols need (exact byte counts, one EM frame,
// VG frames from a read thread).

#include "platform/serial.h"
#include "platform/wake_event.h"

#include <atomic>
#include <thread>

constexpr int COM_RING_SIZE = 3000;

// Finds the next whole EM frame (7E, length byte, ..., CE: length + 2 bytes, fewer than 20) in
// buf[start, end). Answers its length with *frameStart at its first byte, or -1 with *frameStart
// at the first byte that may still begin a frame once more bytes arrive.
int COM_FindEMFrame(const unsigned char *buf, int start, int end, int *frameStart);

// 1 while a VG read thread may run; one port at a time runs in VG mode.
extern std::atomic<int> g_nVGReadRun;

class COMDevice
{
public:
    COMDevice();
    ~COMDevice();
    COMDevice(const COMDevice &) = delete;
    COMDevice &operator=(const COMDevice &) = delete;

    int OpenCom(const char *name, int baud, int dataBits, char stopBits, char parity);
    int OpenVGCom(const char *name, int baud, int dataBits, char stopBits, char parity);
    int CloseCom();
    int ReadCom(unsigned char *buffer, int n);
    int GetData(unsigned char *buffer, int n, unsigned char header, int seconds);
    int GetOrgData(unsigned char *buffer, int n, unsigned char header, int seconds);
    int GetIRData(unsigned char *buffer, int n, int timeoutMs);
    int GetOnePack(unsigned char *buffer, int *speedFlag);
    // Blocks until the port has bytes waiting or timeoutMs has passed on the program clock:
    // 1 bytes waiting, 0 time-out, -1 when the port is closed, fails or is hung up. A stop of the
    // calling thread (slate::setThreadStopFlag with its event) ends the wait at once with 0.
    int WaitForData(int timeoutMs);
    // True when the port is closed or the device behind it is gone (hung up or failing). A
    // WaitForData of -1 may also mean that another thread took the bytes that woke it.
    bool HungUp() const;
    void SkipHeartbeat();
    int ReadVGCom(unsigned char *buffer, int n);
    int WriteCom(const unsigned char *buffer, int length);
    int WriteComBytewise(const unsigned char *buffer, int length);

    bool IsOpen() const { return m_port.isOpen(); }
    // For tests and diagnostics.
    int startPos() const { return m_nStartPos.load(); }
    int endPos() const { return m_nEndPos.load(); }
    int buffered() const { return m_nEndPos.load() - m_nStartPos.load(); }
    int unreadCount() const { return m_nUnread.load(); }
    int baudRate() const { return m_nBaudRate; }
    char parity() const { return m_cParity; }

private:
    static void ReadVGThread(COMDevice *self);
    bool OpenPort(const char *name, const char *func, const char *failText, const char *okText);
    void StopVGThread();
    // The port time-outs, the stored settings and an empty ring after every open.
    void ResetAfterOpen(int baud, int dataBits, char stopBits);
    void Compact();
    // Reads what the port has waiting (at most want bytes, never beyond the ring) behind
    // m_nEndPos; logs the queue query when asked. Answers the bytes read.
    int FillFromPort(int want, bool logQuery);
    void Take(unsigned char *buffer, int n);
    int TakeFrame(unsigned char *buffer, int *remaining);
    int GetDataImpl(unsigned char *buffer, int n, int seconds, bool skipHeartbeats);

    slate::serial::Port m_port;
    std::thread m_vgThread;
    slate::WakeEvent m_vgStop;   // ends the VG read thread's wait on the port
    slate::WakeEvent m_vgFilled; // the VG read thread stored bytes in the ring
    std::atomic<int> m_nUnread{0};
    int m_nBaudRate = 57600;
    int m_nDataBits = 8;
    char m_cStopBits = '1';
    char m_cParity = 'N';
    unsigned char m_ring[COM_RING_SIZE] = {0};
    std::atomic<int> m_nStartPos{0};
    std::atomic<int> m_nEndPos{0};
};

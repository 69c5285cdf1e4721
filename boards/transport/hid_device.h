#pragma once
// HID transport: VekHid opens a HID interface by its path, writes output reports and reads input
// reports directly or from a ring that a read thread of its own fills. Open devices are recorded
// in two process-wide device lists; a read thread runs only while its list entry says "open".

#include "platform/hid.h"
#include "platform/wake_event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

constexpr int HID_LIST_SIZE = 8;
constexpr int HID_PATH_LEN = 256;
constexpr int HID_RING_SIZE = 800;
constexpr int HID_RECORD_LEN = 64;

// Device list entry states.
enum {
    HIDLIST_UNUSED = -1, // never used
    HIDLIST_LISTED = -2, // listed by a scan, waiting to be opened
    HIDLIST_CLOSED = 0,
    HIDLIST_OPEN = 1,
};

struct HIDDEVLIST
{
    std::atomic<int> state{HIDLIST_UNUSED};
    char path[HID_PATH_LEN] = {0};
};

// The board list and the smart-pen list. The paths are written by the scans and by Open on the
// scan and reader threads; states are atomic so a read thread can poll its entry.
extern HIDDEVLIST HidDevList[HID_LIST_SIZE];
extern HIDDEVLIST SmartPenDevList[HID_LIST_SIZE];

// Non-zero while the board-information burning page holds the board: ring reads wait 2000 ms.
extern std::atomic<int> g_nBurnPageMode;

// Sets every entry of both lists to "never used" with an empty path.
void HidDevList_Reset();
// Writes one list entry (used by the scans): state and path, bounded and terminated.
void HidDevList_Set(HIDDEVLIST *list, int index, int state, const char *path);
// A copy of one entry's path, taken under the list lock (an opening reader may be writing it).
std::string HidDevList_Path(const HIDDEVLIST *list, int index);
// Lists a path a scan found, in one step under the list lock: an entry that already holds the path
// keeps it (so its comNo stays) unless it is listed or open (-2: nothing to do); otherwise the
// first free or closed entry takes it. Returns the entry, -2, or -1 when the list is full.
int HidDevList_Add(HIDDEVLIST *list, const std::string &path);
// Frees the listed entries whose path is not among the present ones; returns how many.
int HidDevList_DropStale(HIDDEVLIST *list, const std::vector<std::string> &present);

// The report length of a path: 64 when it contains one of the 64-byte board fragments, else 32.
int VekHid_ReportLengthForPath(const char *path);

class VekHid
{
public:
    VekHid();
    ~VekHid();
    VekHid(const VekHid &) = delete;
    VekHid &operator=(const VekHid &) = delete;

    int Open(const char *path, unsigned char listSelector);
    int Close();
    int IsOpen() const;
    int CreateThread();
    int Read(unsigned char *buffer, int length);
    int QuickRead(unsigned char *buffer, int length);
    int ReadReport(unsigned char *buffer, int length, int waitMs);
    int Write(const unsigned char *buffer, int length);

    // For tests and diagnostics.
    int slot() const { return m_nDevSlot; }
    int reportLength() const { return m_nReportLen; }
    // The longest input report the device describes (Windows form, id byte included), 0 when the
    // device does not say or is not open.
    int deviceInputLength() const { return m_hDevice ? m_hDevice->inputReportLength() : 0; }
    int readIndex() const { return m_nReadIndex.load(); }
    int writeIndex() const { return m_nWriteIndex.load(); }
    int unreadCount() const { return m_nUnread.load(); }
    bool hasReadThread() const { return m_readThread.joinable(); }

private:
    static void ReadThread(VekHid *self);
    int ReadFromBuffer(unsigned char *buffer, int length, bool wait);
    void TakeRecord(unsigned char *buffer, int length);
    HIDDEVLIST *List() const;
    int FindSlot(const char *path);

    std::unique_ptr<slate::hid::Handle> m_hDevice;
    int m_nDevSlot = -1;
    char m_szDevPath[HID_PATH_LEN] = {0};
    unsigned char m_readBuf[HID_RECORD_LEN] = {0};
    unsigned char m_bOpen = 0;
    unsigned char m_bReadPending = 0;
    int m_nReportLen = 32;
    std::array<std::array<unsigned char, HID_RECORD_LEN>, HID_RING_SIZE> m_ring{};
    std::atomic<int> m_nReadIndex{0};
    std::atomic<int> m_nWriteIndex{0};
    std::thread m_readThread;
    std::atomic<int> m_nThreadRun{0};
    std::atomic<int> m_nUnread{0};
    // Signalled by the read thread after each record: a consumer waiting for the ring blocks on it.
    slate::WakeEvent m_ringFilled;
    unsigned char m_bListSelector = 1;
};

class HIDDevice
{
public:
    HIDDevice();
    ~HIDDevice();

    int OpenHID(const char *path, unsigned char listSelector);
    int ReadHID(unsigned char *buffer, int length);
    int QuickReadHID(unsigned char *buffer, int length);
    int WriteHID(const unsigned char *buffer, int length);
    int CloseHID();
    int CreateThread();
    int IsOpenHID() const;
    // How many bytes one input report read gives at most: the longer of the family's length
    // and the device's own input report length, bounded by the read buffer.
    int InputReadLength(int familyLength) const;

    VekHid &hid() { return m_hid; }

private:
    VekHid m_hid;
};

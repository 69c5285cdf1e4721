/*
 * Opens HID boards by path, exchanges reports with them and records in two fixed lists which paths
 * are listed, open or closed. A scan adds and drops list entries; VekHid::Open claims one and
 * Close marks it closed. After CreateThread a read thread moves reports into a ring of records and
 * the reads take them from there; without it the reads go to the device directly. g_listLock
 * guards the list paths, while atomic states let the read thread notice a close without the lock.
 * HIDDevice passes its calls on to the VekHid it holds.
 */
#include "boards/transport/hid_device.h"

#include "core/log.h"
#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

HIDDEVLIST HidDevList[HID_LIST_SIZE];
HIDDEVLIST SmartPenDevList[HID_LIST_SIZE];
// While this is not 0, a waiting read from the ring lasts up to 2000 ms instead of 50. Reads that
// go directly to the device are not affected.
std::atomic<int> g_nBurnPageMode{0};

namespace {

// Interfaces whose boards use 64-byte reports; every other board uses 32.
const char *const kLongReportFragments[] = {
    "#vid_4623&pid_0117&mi_01",       "#vid_4623&pid_011a&mi_01", "#vid_2757&pid_0100&mi_01",
    "#vid_2757&pid_0101&mi_01&col01", "#vid_26e3&pid_af02&mi_01",
};

constexpr int kWriteWaitMs = 20;
// Also bounds how long the read thread goes without looking at its run flag and its list state.
constexpr int kThreadReadWaitMs = 20;
constexpr int kRingWaitMs = 50;
constexpr int kBurnRingWaitMs = 2000;

bool samePath(const char *a, const char *b)
{
    return std::strncmp(a, b, HID_PATH_LEN) == 0;
}

// Guards the list paths: readers of several boards (and both halves of a composite board) open
// their devices at the same time, and an open looks for its entry and claims it in one step.
std::mutex g_listLock;

// The caller holds g_listLock. A null path changes only the state, and the path is written before
// the state so that the new state never goes with the old path.
void setEntry(HIDDEVLIST *list, int index, int state, const char *path)
{
    HIDDEVLIST &e = list[index];
    if (path) {
        std::strncpy(e.path, path, HID_PATH_LEN - 1);
        e.path[HID_PATH_LEN - 1] = 0;
    }
    e.state.store(state);
}

} // namespace

void HidDevList_Set(HIDDEVLIST *list, int index, int state, const char *path)
{
    if (!list || index < 0 || index >= HID_LIST_SIZE)
        return;
    std::lock_guard<std::mutex> l(g_listLock);
    setEntry(list, index, state, path);
}

// Hands out a copy made under the lock, so the caller can use it while the entry changes.
std::string HidDevList_Path(const HIDDEVLIST *list, int index)
{
    if (!list || index < 0 || index >= HID_LIST_SIZE)
        return {};
    std::lock_guard<std::mutex> l(g_listLock);
    return std::string(list[index].path, strnlen(list[index].path, HID_PATH_LEN));
}

// Answers the entry used, -2 when the path is already listed or open, or -1 when the list is full
// or null. The search and the claim share one lock, so two scans cannot list the same path twice.
int HidDevList_Add(HIDDEVLIST *list, const std::string &path)
{
    if (!list)
        return -1;
    std::lock_guard<std::mutex> l(g_listLock);
    int entry = -1;
    for (int e = 0; e < HID_LIST_SIZE; ++e) {
        if (!samePath(list[e].path, path.c_str()))
            continue;
        const int st = list[e].state.load();
        if (st == HIDLIST_LISTED || st == HIDLIST_OPEN)
            return -2;
        // A board that comes back gets its old entry again, before any other free entry is
        // considered.
        if (st == HIDLIST_CLOSED) {
            entry = e;
            break;
        }
    }
    // Reached without an entry only when the path is new. Closed entries count as free here, and
    // the path of the board that had one is overwritten.
    for (int e = 0; e < HID_LIST_SIZE && entry < 0; ++e) {
        const int st = list[e].state.load();
        if (st == HIDLIST_UNUSED || st == HIDLIST_CLOSED)
            entry = e;
    }
    if (entry >= 0)
        setEntry(list, entry, HIDLIST_LISTED, path.c_str());
    return entry;
}

// Frees listed entries whose path is not in present, and answers how many. Open and closed entries
// are left alone even when their device is absent.
int HidDevList_DropStale(HIDDEVLIST *list, const std::vector<std::string> &present)
{
    if (!list)
        return 0;
    std::lock_guard<std::mutex> l(g_listLock);
    int dropped = 0;
    for (int e = 0; e < HID_LIST_SIZE; ++e) {
        if (list[e].state.load() != HIDLIST_LISTED)
            continue;
        const std::string path(list[e].path, strnlen(list[e].path, HID_PATH_LEN));
        if (std::find(present.begin(), present.end(), path) != present.end())
            continue;
        Pub_LogMessage(LOG_COM, "HID_ScanDevToList", 6, "drop stale list[%d], name(%s)", e, path.c_str());
        setEntry(list, e, HIDLIST_UNUSED, "");
        ++dropped;
    }
    return dropped;
}

// Open entries are reset as well, which makes a read thread still working on one leave its loop.
void HidDevList_Reset()
{
    for (int i = 0; i < HID_LIST_SIZE; ++i) {
        HidDevList_Set(HidDevList, i, HIDLIST_UNUSED, "");
        HidDevList_Set(SmartPenDevList, i, HIDLIST_UNUSED, "");
    }
}

// Looks for the fragments anywhere in the path, with upper and lower case distinct. A null or
// unknown path gives 32.
int VekHid_ReportLengthForPath(const char *path)
{
    if (!path)
        return 32;
    for (const char *fragment : kLongReportFragments)
        if (std::strstr(path, fragment))
            return 64;
    return 32;
}

VekHid::VekHid() = default;

VekHid::~VekHid()
{
    // Owners close first; a thread still running here would use a dead object, so stop it.
    if (m_readThread.joinable()) {
        m_nThreadRun.store(0);
        if (m_hDevice)
            m_hDevice->cancel();
        m_readThread.join();
    }
    m_nDevSlot = -1;
    m_nReportLen = 32;
    m_szDevPath[0] = 0;
    m_bOpen = 0;
    m_nReadIndex.store(0);
    m_nWriteIndex.store(0);
    m_nUnread.store(0);
}

// Any selector but 0 picks HidDevList. Open stores the selector before it looks for a slot, as
// this choice depends on it.
HIDDEVLIST *VekHid::List() const
{
    return m_bListSelector ? HidDevList : SmartPenDevList;
}

// The caller holds g_listLock and keeps it until the slot is marked open, or two boards could be
// given the same one. The order matters: first an entry with this very path, then a free one, and
// only then a listed one whose device is gone. Answers -1 when none is left.
int VekHid::FindSlot(const char *path)
{
    HIDDEVLIST *list = List();
    for (int i = 0; i < HID_LIST_SIZE; ++i)
        if (samePath(list[i].path, path))
            return i;
    // A path no scan listed takes a free entry, never one that another board holds.
    for (int i = 0; i < HID_LIST_SIZE; ++i) {
        const int s = list[i].state.load();
        if (s == HIDLIST_UNUSED || s == HIDLIST_CLOSED)
            return i;
    }
    // Entries listed by a scan whose device has gone since are stale and may be reused.
    std::set<std::string> present;
    // Asks the bus only when the list has no free entry, so that an ordinary open does without the
    // enumeration.
    for (const slate::hid::InterfaceInfo &info : slate::hid::bus().enumerate())
        present.insert(info.path);
    for (int i = 0; i < HID_LIST_SIZE; ++i) {
        if (list[i].state.load() == HIDLIST_LISTED && !present.count(list[i].path)) {
            Pub_LogMessage(LOG_COM, "VekHid::Open", 6, "drop stale entry[%d](%s)", i, list[i].path);
            setEntry(list, i, HIDLIST_UNUSED, "");
            return i;
        }
    }
    return -1;
}

// Answers the report length, 32 or 64, or -1. A full list does not fail the open: the slot is then
// -1, which direct reads and writes do not need but ReadThread does.
int VekHid::Open(const char *path, unsigned char listSelector)
{
    if (!path)
        return -1;
    const int reportLen = VekHid_ReportLengthForPath(path);
    m_bReadPending = 0;
    m_bListSelector = listSelector;

    int error = 0;
    std::unique_ptr<slate::hid::Handle> handle = slate::hid::bus().open(path, &error);
    if (!handle) {
        Pub_LogMessage(LOG_COM, "VekHid::Open", 6, "create dev file handle[%d] failed", -1);
        return -1;
    }
    // A second Open without Close replaces the old handle; its read thread must not outlive it.
    if (m_readThread.joinable()) {
        m_nThreadRun.store(0);
        if (m_hDevice)
            m_hDevice->cancel();
        m_readThread.join();
    }
    m_hDevice = std::move(handle);
    m_nReportLen = reportLen;
    Pub_LogMessage(LOG_COM, "VekHid::Open", 6, "create dev file handle[%d] success", m_hDevice->id());
    std::strncpy(m_szDevPath, path, HID_PATH_LEN - 1);
    m_szDevPath[HID_PATH_LEN - 1] = 0;

    int index;
    {
        std::lock_guard<std::mutex> l(g_listLock);
        // Searches with the stored copy of the path, because it is cut to the same length as the
        // paths in the list.
        index = FindSlot(m_szDevPath);
        if (index >= 0)
            setEntry(List(), index, HIDLIST_OPEN, m_szDevPath);
    }
    m_nDevSlot = index;
    if (index < 0)
        Pub_LogMessage(LOG_COM, "VekHid::Open", 3, "device list full, (%s) not listed", m_szDevPath);
    Pub_LogMessage(LOG_COM, "VekHid::Open", 7, "index[%d](%s)", index, m_szDevPath);
    m_bOpen = 1;
    return m_nReportLen;
}

int VekHid::IsOpen() const
{
    return m_hDevice && m_bOpen == 1 ? 1 : 0;
}

// Answers 1 whether or not a device was open. The list entry keeps its path, so opening the same
// board again finds the same entry.
int VekHid::Close()
{
    Pub_LogMessage(LOG_COM, "VekHid::Close", 6, "close:dev[%d], read handle[%d], name(%s)", m_nDevSlot,
                   m_hDevice ? m_hDevice->id() : 0, m_szDevPath);
    if (m_nDevSlot >= 0 && m_nDevSlot < HID_LIST_SIZE)
        List()[m_nDevSlot].state.store(HIDLIST_CLOSED);
    // Flag, cancel, join and only then the reset: the thread reads through m_hDevice, so the
    // handle must outlive it.
    m_nThreadRun.store(0);
    if (m_hDevice)
        m_hDevice->cancel();
    if (m_readThread.joinable())
        m_readThread.join();
    m_hDevice.reset();
    m_bOpen = 0;
    m_bReadPending = 0;
    // The thread writes these too, so they are cleared after the join.
    m_nReadIndex.store(0);
    m_nWriteIndex.store(0);
    m_nUnread.store(0);
    Pub_LogMessage(LOG_COM, "VekHid::Close", 6, "close:dev[%d] end", m_nDevSlot);
    return 1;
}

// Has to follow Open, since the thread checks the slot that Open claimed. Answers 0 also when a
// thread exists already. One that has ended by itself still counts as existing until Open or Close
// has joined it.
int VekHid::CreateThread()
{
    if (m_readThread.joinable())
        return 0;
    m_nThreadRun.store(1);
    m_readThread = std::thread(&VekHid::ReadThread, this);
    Pub_LogMessage(LOG_COM, "VekHid::CreateThread", 6, "create readthread[%d] success.", 1);
    return 0;
}

// Fills the ring until the list entry is no longer open or the run flag is cleared. It first makes
// sure that the slot still carries this device's path, as it would otherwise follow the state of
// another board.
void VekHid::ReadThread(VekHid *self)
{
    if (!self) {
        Pub_LogMessage(LOG_COM, "VekHid::ReadThread", 3, "invalid input parameter!");
        return;
    }
    HIDDEVLIST *list = self->List();
    const int index = self->m_nDevSlot;
    bool listed;
    {
        std::lock_guard<std::mutex> l(g_listLock);
        listed = index >= 0 && index < HID_LIST_SIZE && samePath(list[index].path, self->m_szDevPath);
    }
    if (!listed) {
        Pub_LogMessage(LOG_COM, "VekHid::ReadThread", 3, "devindex is invalid(%d)", -1);
        return;
    }
    Pub_LogMessage(LOG_COM, "VekHid::ReadThread", 6, "devindex is[%d], thread flag[%d]", index,
                   list[index].state.load());
    while (list[index].state.load() == HIDLIST_OPEN) {
        if (!self->m_nThreadRun.load()) {
            Pub_LogMessage(LOG_COM, "VekHid::ReadThread", 7, "read handle is null, so quit");
            break;
        }
        if (self->m_nReportLen <= 0)
            continue;
        const int w = self->m_nWriteIndex.load(std::memory_order_acquire);
        unsigned char *record = self->m_ring[size_t(w)].data();
        // A report may be shorter than the record. ReadFromBuffer copies the full length asked
        // for, so without this the tail of an older report would show up behind the new one.
        std::memset(record, 0, HID_RECORD_LEN);
        const int n = self->ReadReport(record, self->m_nReportLen, kThreadReadWaitMs);
        // A result of 0 falls through both branches: nothing came within the wait, and the loop
        // goes on to test its flags.
        if (n > 0) {
            // The count goes up before the index so a consumer never sees an index ahead of data
            // it was told about.
            self->m_nUnread.fetch_add(1, std::memory_order_release);
            self->m_nWriteIndex.store(w + 1 >= HID_RING_SIZE ? 0 : w + 1, std::memory_order_release);
            self->m_ringFilled.signal();
        } else if (n < 0) {
            // A device that has gone fails every read at once: wait out the read period before the
            // next try instead of spinning until the owner closes.
            slate::sleepMs(kThreadReadWaitMs);
        }
    }
    Pub_LogMessage(LOG_COM, "VekHid::ReadThread", 6, "clear list devname, index[%d](%s)", index, self->m_szDevPath);
}

// Answers the size of the report, 0 when none came in time, or -1. The size may exceed length, in
// which case only length bytes are copied.
int VekHid::ReadReport(unsigned char *buffer, int length, int waitMs)
{
    if (!buffer || length <= 0)
        return -1;
    if (!m_hDevice)
        return -1;
    // A read that timed out stays outstanding in the handle: the next call waits on.
    m_bReadPending = 1;
    std::memset(m_readBuf, 0, sizeof m_readBuf);
    const int n = m_hDevice->read(m_readBuf, HID_RECORD_LEN, waitMs);
    // The pending mark stays set on this way out, because the read is still outstanding.
    if (n == 0 && waitMs >= 0)
        return 0;
    m_bReadPending = 0;
    if (n < 0)
        return -1;
    int count = n;
    const unsigned char *from = m_readBuf;
    // A leading zero byte is taken off and not counted: 33 bytes that begin with 0 are handed over
    // as 32. A report of a single zero byte ends up as 0, the same answer as a time-out.
    if (count > 0 && m_readBuf[0] == 0) {
        ++from;
        --count;
    }
    if (count <= 0)
        return 0;
    std::memcpy(buffer, from, size_t(count < length ? count : length));
    return count;
}

// Called only with a record waiting, and with length at most HID_RECORD_LEN.
void VekHid::TakeRecord(unsigned char *buffer, int length)
{
    int r = m_nReadIndex.load(std::memory_order_relaxed);
    const int w = m_nWriteIndex.load(std::memory_order_acquire);
    // As long as the writer has not wrapped, the distance between the indexes is the number of
    // waiting records: 3 and 7 mean 4. The count is set to that when it differs.
    if (r < w) {
        if (m_nUnread.load() != w - r)
            m_nUnread.store(w - r);
    } else if (r >= HID_RING_SIZE) {
        r = 0;
    }
    std::memcpy(buffer, m_ring[size_t(r)].data(), size_t(length));
    m_nReadIndex.store(r + 1, std::memory_order_relaxed);
    m_nUnread.fetch_sub(1);
}

// Answers length, not the size of the report that came in, or -1 when no record is there in time.
// With wait false it looks once and gives up.
int VekHid::ReadFromBuffer(unsigned char *buffer, int length, bool wait)
{
    const char *name = wait ? "VekHid::ReadFromBuffer" : "VekHid::QuickReadFromBuffer";
    if (!m_hDevice) {
        Pub_LogMessage(LOG_COM, name, 3, "read handle[%d] is invalid", 0);
        return -1;
    }
    const int limit = g_nBurnPageMode.load() ? kBurnRingWaitMs : kRingWaitMs;
    const int64_t start = slate::nowMs();
    for (;;) {
        if (m_nUnread.load(std::memory_order_acquire) > 0) {
            TakeRecord(buffer, length);
            return length;
        }
        m_nReadIndex.store(m_nWriteIndex.load(std::memory_order_acquire));
        const int64_t left = limit - slate::elapsedMs(start);
        if (!wait || left <= 0 || slate::sleepInterrupted())
            return -1;
        // Blocks until the read thread stores a record or the limit is reached. The event is
        // cleared before the count is looked at again, so a record stored in between still wakes.
        m_ringFilled.clear();
        if (m_nUnread.load(std::memory_order_acquire) > 0)
            continue;
        m_ringFilled.wait(int(left));
    }
}

// Once a thread runs, reads go through the ring and leave the handle to it. The answers differ: a
// time-out is 0 when reading directly but -1 from the ring.
int VekHid::Read(unsigned char *buffer, int length)
{
    if (!buffer || length < 1 || length > HID_RECORD_LEN)
        return -1;
    // Tests for a thread that has not been joined, not for one still running.
    if (!m_readThread.joinable())
        return ReadReport(buffer, length, kRingWaitMs);
    return ReadFromBuffer(buffer, length, true);
}

// The same choice as Read, but with no waiting on either way.
int VekHid::QuickRead(unsigned char *buffer, int length)
{
    if (!buffer || length < 1 || length > HID_RECORD_LEN)
        return -1;
    if (!m_readThread.joinable())
        return ReadReport(buffer, length, 0);
    return ReadFromBuffer(buffer, length, false);
}

// With a report length of 32, a 3-byte command goes out with 29 zeros behind it, and a buffer of
// 40 bytes loses its last 8. The answer is what the handle reports as written, or -1.
int VekHid::Write(const unsigned char *buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    if (!m_hDevice) {
        Pub_LogMessage(LOG_COM, "VekHid::Write", 3, "write handle[%d] is invalid", 0);
        return -1;
    }
    // The report always has the length the device was opened with: shorter buffers are padded
    // with zeros, longer ones cut.
    unsigned char report[HID_RECORD_LEN] = {0};
    const int n = length < m_nReportLen ? length : m_nReportLen;
    std::memcpy(report, buffer, size_t(n));
    if (length > m_nReportLen)
        Pub_LogMessage(LOG_COM, "VekHid::Write", 3, "write of %d bytes cut to report length %d", length, m_nReportLen);
    Pub_LogMessage(LOG_COM, "VekHid::Write", 6, "hid write handle(%d) len[%d](%02x %02x %02x %02x)", m_hDevice->id(),
                   m_nReportLen, report[0], report[1], report[2], report[3]);
    const int written = m_hDevice->write(report, m_nReportLen, kWriteWaitMs);
    if (written < 0) {
        const int err = m_hDevice->lastError();
        Pub_LogMessage(LOG_COM, "VekHid::Write", 3, "write error: bytes=%d, errno=%d(%s)", 0, err, std::strerror(err));
        return -1;
    }
    return written;
}

HIDDevice::HIDDevice() = default;
// Destroying m_hid stops a read thread that is still running.
HIDDevice::~HIDDevice() = default;

// Passes on the report length from VekHid::Open, so success is 32 or 64 and not 0 or 1.
int HIDDevice::OpenHID(const char *path, unsigned char listSelector)
{
    const int r = m_hid.Open(path, listSelector);
    Pub_LogMessage(LOG_COM, "HIDDevice::OpenHID", 6, "open (%s) return (%d)", path ? path : "", r);
    return r;
}

int HIDDevice::ReadHID(unsigned char *buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    return m_hid.Read(buffer, length);
}

int HIDDevice::QuickReadHID(unsigned char *buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    return m_hid.QuickRead(buffer, length);
}

int HIDDevice::WriteHID(const unsigned char *buffer, int length)
{
    if (!buffer || length < 1)
        return -1;
    const int r = m_hid.Write(buffer, length);
    Pub_LogMessage(LOG_COM, "HIDDevice::WriteHID", 6, "write return %d", r);
    return r;
}

int HIDDevice::CloseHID()
{
    m_hid.Close();
    return 1;
}

int HIDDevice::CreateThread()
{
    return m_hid.CreateThread();
}

int HIDDevice::IsOpenHID() const
{
    return m_hid.IsOpen();
}

// Takes the longer of the two lengths, so that neither the device's report nor the family's is
// cut, and caps it at HID_RECORD_LEN because Read and QuickRead refuse more.
int HIDDevice::InputReadLength(int familyLength) const
{
    const int device = m_hid.deviceInputLength();
    const int longer = device > familyLength ? device : familyLength;
    return longer < HID_RECORD_LEN ? longer : HID_RECORD_LEN;
}

/*
 * Reads and writes a serial port and cuts the incoming bytes into the pieces the board protocols
 * ask for. After OpenCom the calling thread fills m_ring itself and uses it as a straight buffer:
 * unread bytes lie between m_nStartPos and m_nEndPos, and Compact moves them down. After OpenVGCom
 * a read thread fills the same array as a ring that wraps, and m_nUnread tells both threads how
 * much it holds. ReadVGCom belongs to that second mode, the other reads to the first. Opening and
 * closing stop the thread before they touch the port.
 */
#include "boards/transport/com_device.h"

#include "boards/transport/com_utils.h"
#include "core/configdir.h"
#include "core/log.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>

std::atomic<int> g_nVGReadRun{0};

namespace {

constexpr int kCompactAfter = 800; // takes move the unread bytes to the start past this position
constexpr int kFrameMax = 20;      // an EM frame has fewer bytes than this
constexpr int kPackRefill = 1500;  // GetOnePack reads up to this much when the ring runs low
constexpr int kSpeedBacklog = 50;  // more than this left behind a frame: the reader is behind
constexpr int kVGChunk = 120;
constexpr int kVGWaitMs = 20;
// The VG read thread's wait on a silent port; its owner's stop wakes it at once, this only bounds
// how late it sees the run flag cleared by another port opening in VG mode.
constexpr int kVGIdleWaitMs = 1000;
constexpr int kIntervalMs = 50;
constexpr int kTotalMs = 300;

// Matches 7E 04 x x 52 CE without looking at the two bytes between. At least 6 bytes must be
// readable at p.
bool isHeartbeatAt(const unsigned char *p)
{
    return p[0] == 0x7E && p[1] == 0x04 && p[4] == 0x52 && p[5] == 0xCE;
}

} // namespace

// Tries one 7E after another and moves on by a single byte when a candidate fails, so a real frame
// that begins inside a false one is still found.
int COM_FindEMFrame(const unsigned char *buf, int start, int end, int *frameStart)
{
    for (;;) {
        while (start < end && buf[start] != 0x7E)
            ++start;
        *frameStart = start;
        if (start + 1 >= end)
            return -1;
        // The length byte leaves out itself and the 7E: 04 means 6 bytes in all, with CE at offset
        // 5, while 12 hex gives 20 and is already refused.
        const int len = buf[start + 1] + 2;
        // Without this limit a stray 7E followed by a large byte would hold up the search until as
        // many as 257 bytes had come in.
        if (len >= kFrameMax) {
            ++start;
            continue;
        }
        if (end - start < len)
            return -1;
        if (buf[start + len - 1] == 0xCE)
            return len;
        ++start;
    }
}

COMDevice::COMDevice() = default;

COMDevice::~COMDevice()
{
    // The thread uses the port and the ring, so it has to be gone before either is torn down.
    StopVGThread();
    m_nStartPos = 0;
    m_nEndPos = 0;
    m_port.close();
    m_nUnread = 0;
}

void COMDevice::StopVGThread()
{
    if (!m_vgThread.joinable())
        return;
    // The flag goes down before the signal, because the thread tests it right after waking and
    // would otherwise go back to its wait.
    g_nVGReadRun = 0;
    m_vgStop.signal();
    m_vgThread.join();
    m_vgStop.clear();
}

// Closes the port held so far, then looks the name up in the catalog and opens the node found. A
// name without a node fails like a port that cannot be opened. Both texts are formats with one %s
// for the name.
bool COMDevice::OpenPort(const char *name, const char *func, const char *failText, const char *okText)
{
    m_port.close();
    // The catalog reads its declared ports from the configuration directory.
    if (g_szConfigPath[0])
        slate::serial::catalog().setConfigDir(g_szConfigPath);
    const std::string node = slate::serial::catalog().deviceForName(name);
    int error = ENOENT;
    if (node.empty() || !m_port.open(node, &error)) {
        Pub_LogMessage(LOG_COM, func, 3, failText, name);
        return false;
    }
    Pub_LogMessage(LOG_COM, func, 6, okText, name);
    return true;
}

void COMDevice::ResetAfterOpen(int baud, int dataBits, char stopBits)
{
    m_port.setTimeouts(kIntervalMs, kTotalMs, 0);
    m_nBaudRate = baud;
    m_nDataBits = dataBits;
    m_cStopBits = stopBits;
    m_cParity = 0;
    std::memset(m_ring, 0, sizeof m_ring);
    m_nStartPos = 0;
    m_nEndPos = 0;
    m_nUnread = 0;
}

// Answers 1 or -1. A failed configure is only logged and the call still answers 1.
int COMDevice::OpenCom(const char *name, int baud, int dataBits, char stopBits, char parity)
{
    if (!name)
        return -1;
    StopVGThread();
    if (!OpenPort(name, "COMDevice::OpenCom", "open (%s) failed.", "open (%s) OK."))
        return -1;
    // Every caller asks for 8N1; the port is always set to 8 data bits, one stop bit and no parity check.
    if (!m_port.configure(baud, 8, 1, false))
        Pub_LogMessage(LOG_COM, "COMDevice::OpenCom", 3, "set baud rate %d failed.", baud);
    ResetAfterOpen(baud, dataBits, stopBits);
    return 1;
}

int COMDevice::OpenVGCom(const char *name, int baud, int dataBits, char stopBits, char parity)
{
    if (!name)
        return -1;
    StopVGThread();
    g_nVGReadRun = 0;
    if (!OpenPort(name, "COMDevice::OpenVGCom", "create read file (%s) failed.", "create read file (%s) OK."))
        return -1;
    // Both settings are characters. The low bit of parity switches the check on: 'N' is 0x4E and
    // gives false, 'O' (0x4F) and 'E' (0x45) give true. Anything but '2' means one stop bit.
    if (!m_port.configure(baud, 8, stopBits == '2' ? 2 : 1, (parity & 1) != 0))
        Pub_LogMessage(LOG_COM, "COMDevice::OpenVGCom", 3, "set baud rate %d failed.", baud);
    ResetAfterOpen(baud, dataBits, stopBits);
    // Has to be 1 before the thread starts, since its loop tests the flag first and would end at
    // once.
    g_nVGReadRun = 1;
    m_vgThread = std::thread(&COMDevice::ReadVGThread, this);
    Pub_LogMessage(LOG_COM, "COMDevice::OpenVGCom", 6, "create readthread success.");
    return 1;
}

// Puts the stored settings back to their defaults. Bytes left in the ring are not cleared here;
// the next open does that.
int COMDevice::CloseCom()
{
    // Only the device whose read thread runs stops the VG mode: closing a probed port elsewhere
    // must not silence the VG board that is being read.
    StopVGThread();
    m_port.close();
    m_nBaudRate = 57600;
    m_nDataBits = 8;
    m_cStopBits = '1';
    m_cParity = 'N';
    return 1;
}

// In VG mode this thread alone advances m_nEndPos and ReadVGCom alone advances m_nStartPos, so the
// two need no lock. The loop ends when the run flag is no longer 1 or the port is closed.
void COMDevice::ReadVGThread(COMDevice *self)
{
    if (!self) {
        Pub_LogMessage(LOG_COM, "COMDevice::ReadVGThread", 3, "invalid input parameter!");
        return;
    }
    unsigned char chunk[kVGChunk];
    while (g_nVGReadRun.load() == 1) {
        if (!self->m_port.isOpen()) {
            Pub_LogMessage(LOG_COM, "COMDevice::ReadVGThread", 7, "read handle is null, so quit");
            break;
        }
        // Blocks on the port until bytes come or the owner stops the thread.
        int ready = self->m_vgStop.waitWith(self->m_port.fd(), kVGIdleWaitMs);
        if (ready < 0) // no event to wait with: on the port alone, for a read interval
            ready = slate::waitReadable(self->m_port.fd(), kVGWaitMs);
        if (g_nVGReadRun.load() != 1)
            break;
        const int waiting = ready > 0 ? self->m_port.bytesWaiting() : 0;
        if (ready != 0 && waiting <= 0) {
            slate::sleepMs(1); // a hung-up or failing port must not spin
            continue;
        }
        if (waiting > 0) {
            const int n = self->m_port.read(chunk, waiting < kVGChunk ? waiting : kVGChunk);
            if (n > 0) {
                Pub_LogMessage(LOG_COM, "COMDevice::ReadVGThread", 7, "get[%d], (%02x %02x %02x %02x %02x %02x)", n,
                               chunk[0], chunk[1], chunk[2], chunk[3], chunk[4], chunk[5]);
                // Never more than the free space: a consumer that falls behind loses the newest
                // bytes, not the ones it is reading.
                const int room = COM_RING_SIZE - self->m_nUnread.load(std::memory_order_acquire);
                // With 2950 bytes unread and 120 just read, room is 50: the first 50 are stored
                // and the other 70 dropped.
                const int keep = n < room ? n : room;
                int end = self->m_nEndPos.load(std::memory_order_relaxed);
                for (int i = 0; i < keep; ++i) {
                    self->m_ring[end] = chunk[i];
                    end = end + 1 >= COM_RING_SIZE ? 0 : end + 1;
                }
                self->m_nEndPos.store(end, std::memory_order_relaxed);
                // Raised last and with release order, so a reader that sees the new count also
                // sees the bytes it stands for.
                self->m_nUnread.fetch_add(keep, std::memory_order_release);
                self->m_vgFilled.signal();
            }
        }
    }
}

// Answers the length of the record at the head of the ring, 5 or 6, or -1 when none is whole
// within kVGWaitMs. The first byte decides: 57 means 5 bytes, F1 or F2 means 6, and other bytes
// are thrown away singly. An unfinished record stays for the next call.
int COMDevice::ReadVGCom(unsigned char *buffer, int n)
{
    if (!buffer || n <= 0)
        return -1;
    if (!m_port.isOpen()) {
        Pub_LogMessage(LOG_COM, "COMDevice::ReadVGCom", 3, "read handle[%d] is invalid", -1);
        return -1;
    }
    // Counts from the read position and wraps: with m_nStartPos at 2998, offset 3 is element 1.
    auto at = [this](int offset) { return m_ring[(m_nStartPos.load() + offset) % COM_RING_SIZE]; };
    Pub_LogMessage(LOG_COM, "COMDevice::ReadVGCom", 7,
                   "startpos [%d], endpost[%d], num[%d](%02x %02x %02x %02x %02x %02x)", m_nStartPos.load(),
                   m_nEndPos.load(), m_nUnread.load(), at(0), at(1), at(2), at(3), at(4), at(5));
    const int64_t start = slate::nowMs();
    // Waits for the read thread to store more bytes (cleared before the count is looked at, so
    // bytes stored in between still wake the wait).
    auto waitForMore = [this, start](int have) {
        m_vgFilled.clear();
        if (m_nUnread.load(std::memory_order_acquire) != have)
            return;
        const int64_t left = kVGWaitMs - slate::elapsedMs(start);
        if (left > 0)
            m_vgFilled.wait(int(left));
    };
    while (slate::elapsedMs(start) < kVGWaitMs) {
        const int unread = m_nUnread.load(std::memory_order_acquire);
        if (unread < 5) {
            waitForMore(unread);
            continue;
        }
        const unsigned char b = at(0);
        int need = 0;
        if (b == 0x57)
            need = 5;
        else if (b == 0xF1 || b == 0xF2)
            need = 6;
        auto skipOne = [this] {
            m_nStartPos.store(m_nStartPos.load() + 1 >= COM_RING_SIZE ? 0 : m_nStartPos.load() + 1);
            m_nUnread.fetch_sub(1);
        };
        if (!need) {
            skipOne();
            continue;
        }
        if (unread < need) {
            Pub_LogMessage(LOG_COM, "COMDevice::ReadVGCom", 7, "nReadLen[%d],reallen[%d]", unread, need);
            waitForMore(unread);
            continue;
        }
        // Another start inside the 6 bytes is taken as a sign that this record is broken. Only its
        // first byte is dropped, so that the search can reach the inner start: of F1 81 57 61 26
        // 6C first F1 and then 81 go, and 57 leads the next record.
        if (need == 6 && (at(1) == 0x81 || at(1) == 0x83 || at(1) == 0x85)) {
            const bool textAt2 = at(2) == 0x57 && at(3) == 0x61 && at(4) == 0x26 && at(5) == 0x6C;
            const bool textAt3 = at(3) == 0x57 && at(4) == 0x61 && at(5) == 0x26;
            const bool textAt4 = at(4) == 0x57 && at(5) == 0x61;
            const bool startAt5 = at(5) == 0x57 || at(5) == 0xF1 || at(5) == 0xF2;
            if (textAt2 || textAt3 || textAt4 || startAt5) {
                skipOne();
                continue;
            }
        }
        const int pos = m_nStartPos.load();
        // A record may run over the end of the array. At position 2997 with need 5, 3 bytes come
        // from the end and 2 from the front, and the next read starts at 2.
        const int first = pos + need <= COM_RING_SIZE ? need : COM_RING_SIZE - pos;
        std::memcpy(buffer, m_ring + pos, size_t(first));
        if (first < need) {
            std::memcpy(buffer + first, m_ring, size_t(need - first));
            m_nStartPos.store(need - first);
        } else {
            m_nStartPos.store(pos + need >= COM_RING_SIZE ? 0 : pos + need);
        }
        // Lowered only after the copy, because this gives the space back to the read thread, which
        // could otherwise overwrite bytes still being copied.
        m_nUnread.fetch_sub(need);
        return need;
    }
    return -1;
}

// Works only on the straight buffer, where the unread bytes lie in one piece. Positions and
// pointers into the ring taken before the call may be stale after it.
void COMDevice::Compact()
{
    const int start = m_nStartPos.load();
    if (start <= kCompactAfter)
        return;
    const int end = m_nEndPos.load();
    std::memmove(m_ring, m_ring + start, size_t(end - start));
    m_nEndPos.store(end - start);
    m_nStartPos.store(0);
}

int COMDevice::FillFromPort(int want, bool logQuery)
{
    const int waiting = m_port.bytesWaiting();
    if (logQuery) {
        if (waiting < 0)
            Pub_LogMessage(LOG_COM, "COMDevice::ReadCom", 3, "   ClearCommError failed(%d, %s)", m_port.lastError(),
                           std::strerror(m_port.lastError()));
        else
            Pub_LogMessage(LOG_COM, "COMDevice::ReadCom", 6, "  ClearCommError return:%d, stComStat.cbInQue:%d", 1,
                           waiting);
    }
    if (waiting <= 0)
        return 0;
    Compact();
    const int end = m_nEndPos.load();
    // With 1500 wanted, 300 waiting and m_nEndPos at 2900, ask becomes 300 and then 100; the other
    // 200 bytes stay in the port.
    int ask = want < waiting ? want : waiting;
    if (ask > COM_RING_SIZE - end)
        ask = COM_RING_SIZE - end;
    if (ask <= 0)
        return 0;
    const int got = m_port.read(m_ring + end, ask);
    if (got <= 0)
        return 0;
    m_nEndPos.store(end + got);
    return got;
}

// The caller must have checked that n bytes are buffered.
void COMDevice::Take(unsigned char *buffer, int n)
{
    const int start = m_nStartPos.load();
    std::memcpy(buffer, m_ring + start, size_t(n));
    m_nStartPos.store(start + n);
    Compact();
}

// Looks at the port once at most and does not wait for more. After -1 the bytes that did arrive
// stay in the ring and count towards the next call.
int COMDevice::ReadCom(unsigned char *buffer, int n)
{
    if (!buffer || n <= 0 || n > COM_RING_SIZE)
        return -1;
    if (buffered() < n) {
        const int got = FillFromPort(n, true);
        if (got > 0) {
            Pub_LogMessage(LOG_COM, "COMDevice::ReadCom", 6, "In ReadCom, bytes from COM(Len:%d)(%s)", got,
                           COM_BytesToHex(m_ring + m_nEndPos.load() - got, got < 30 ? got : 30));
            const int start = m_nStartPos.load();
            // Only a request for 15 bytes drops a leading heartbeat. With a heartbeat and 15 more
            // bytes waiting, the first call reads 15, drops 6 and answers -1 with 9 kept; the next
            // call reads the last 6 and returns all 15.
            if (n == 15 && buffered() >= 6 && isHeartbeatAt(m_ring + start))
                m_nStartPos.store(start + 6);
        }
    }
    if (buffered() < n)
        return -1;
    Take(buffer, n);
    Pub_LogMessage(LOG_COM, "COMDevice::ReadCom", 6,
                   "In ReadCom, return bytes=%d(%02X), m_nStartPos = %d, m_nEndPos = %d", n, buffer[0],
                   m_nStartPos.load(), m_nEndPos.load());
    return n;
}

// Polls about every 10 ms until n bytes are buffered, the time is up or the sleep is interrupted.
// The ring is tried before the clock, so data already there is returned even with seconds at 0.
int COMDevice::GetDataImpl(unsigned char *buffer, int n, int seconds, bool skipHeartbeats)
{
    if (!buffer || n <= 0 || n > COM_RING_SIZE)
        return -1;
    const int64_t start = slate::nowMs();
    const int64_t limit = int64_t(seconds) * 1000;
    for (;;) {
        if (buffered() < n) {
            const int got = FillFromPort(n, false);
            if (got > 0) {
                Pub_LogMessage(LOG_COM, "COMDevice::GetData", 6, "In GetData, bytes from COM(Len:%d)(%s)", got,
                               COM_BytesToHex(m_ring + m_nEndPos.load() - got, got < 20 ? got : 20));
                // This can take the buffered count below n again, in which case the loop reads on.
                if (skipHeartbeats)
                    SkipHeartbeat();
            }
        }
        if (buffered() >= n) {
            Take(buffer, n);
            return n;
        }
        if (slate::elapsedMs(start) >= limit || slate::sleepInterrupted())
            return -1;
        slate::sleepMs(10);
    }
}

int COMDevice::GetData(unsigned char *buffer, int n, unsigned char, int seconds)
{
    return GetDataImpl(buffer, n, seconds, true);
}

int COMDevice::GetOrgData(unsigned char *buffer, int n, unsigned char, int seconds)
{
    return GetDataImpl(buffer, n, seconds, false);
}

// Drops the bytes before the first 7E, or all of them if there is none, and then each whole
// heartbeat that follows. Fewer than 6 bytes from a 7E on are kept, as the rest may still come.
void COMDevice::SkipHeartbeat()
{
    int start = m_nStartPos.load();
    const int end = m_nEndPos.load();
    while (start < end && m_ring[start] != 0x7E)
        ++start;
    while (end - start >= 6 && m_ring[start] == 0x7E) {
        const unsigned char *h = m_ring + start;
        // CE must be at offset 5, with either 52 at offset 4 or 00 at offset 3: 7E 04 01 00 10 CE
        // passes by the second form.
        if ((h[4] == 0x52 && h[5] == 0xCE) || (h[3] == 0x00 && h[5] == 0xCE))
            start += 6;
        else
            break;
    }
    m_nStartPos.store(start);
}

// Sleeps on the port instead of polling it, and so returns soon after the last missing byte
// arrives.
int COMDevice::GetIRData(unsigned char *buffer, int n, int timeoutMs)
{
    if (!buffer || n <= 0 || n > COM_RING_SIZE)
        return -1;
    const int64_t start = slate::nowMs();
    for (;;) {
        if (buffered() >= n) {
            Take(buffer, n);
            return n;
        }
        const int64_t left = timeoutMs - slate::elapsedMs(start);
        if (left <= 0 || slate::sleepInterrupted())
            return -1;
        if (!m_port.isOpen()) {
            // A closed port uses up the window just as a silent one does, so a caller that retries
            // keeps its pace.
            slate::sleepMs(int(left));
            continue;
        }
        // Blocks on the port (through the program clock) until bytes arrive or the window ends.
        const int w = slate::waitReadable(m_port.fd(), int(left));
        if (w == 0)
            continue;
        Compact();
        const int end = m_nEndPos.load();
        const int waiting = m_port.bytesWaiting();
        // Asks only for the missing bytes and leaves what follows them in the port.
        int ask = n - buffered();
        if (ask > waiting)
            ask = waiting;
        if (ask > COM_RING_SIZE - end)
            ask = COM_RING_SIZE - end;
        const int got = ask > 0 ? m_port.read(m_ring + end, ask) : 0;
        if (got > 0) {
            m_nEndPos.store(end + got);
            Pub_LogMessage(LOG_COM, "COMDevice::GetIRData", 6, "In GetIRData, (%d)bytes from IRCOM is (%s)", got,
                           COM_BytesToHex(m_ring + end, got < 20 ? got : 20));
            Pub_LogMessage(LOG_COM, "COMDevice::GetIRData", 6, "  m_nEndPos=%d, m_nStartPos=%d, need:%d",
                           m_nEndPos.load(), m_nStartPos.load(), n);
        } else {
            slate::sleepMs(1); // a hung-up or failing port must not spin until the time-out
        }
    }
}

// Cuts the next frame, 19 bytes at most, off the ring. On -1 *remaining is not written.
int COMDevice::TakeFrame(unsigned char *buffer, int *remaining)
{
    if (buffered() < kFrameMax) {
        const int got = FillFromPort(kPackRefill, true);
        if (got > 0)
            Pub_LogMessage(LOG_COM, "COMDevice::GetOnePack", 6, "In GetOnePack1, bytes from COM(Len:%d)(%s)", got,
                           COM_BytesToHex(m_ring + m_nEndPos.load() - got, got < 30 ? got : 30));
    }
    int start = m_nStartPos.load();
    const int end = m_nEndPos.load();
    const int len = COM_FindEMFrame(m_ring, start, end, &start);
    // Stored on failure too: rubbish in front is dropped for good, while an unfinished frame is
    // kept for the next call.
    m_nStartPos.store(start);
    if (len < 0)
        return -1;
    std::memcpy(buffer, m_ring + start, size_t(len));
    m_nStartPos.store(start + len);
    *remaining = end - (start + len);
    return len;
}

int COMDevice::WaitForData(int timeoutMs)
{
    if (!m_port.isOpen())
        return -1;
    const int w = slate::waitReadableUnlessStopped(m_port.fd(), timeoutMs);
    if (w <= 0)
        return w;
    return m_port.bytesWaiting() > 0 ? 1 : -1;
}

bool COMDevice::HungUp() const
{
    if (!m_port.isOpen())
        return true;
    pollfd p{m_port.fd(), POLLIN, 0};
    // poll reports these three events without being asked for them, and the zero time-out makes it
    // a look, not a wait.
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Returns the next frame, or a later one when the reader is behind. speedFlag may be null and is
// written only on success: 0 normally, 3 after frames were skipped.
int COMDevice::GetOnePack(unsigned char *buffer, int *speedFlag)
{
    if (!buffer)
        return -1;
    int remaining = 0;
    int len = TakeFrame(buffer, &remaining);
    if (len < 0)
        return -1;
    int flag = 0;
    // With seven 10-byte frames buffered, the first leaves 60 bytes, more than 50: it and the
    // second are lost, the third is returned and 40 bytes remain. If one of the two further frames
    // is not whole, the call answers -1.
    if (remaining > kSpeedBacklog) {
        flag = 3;
        for (int i = 0; i < 2; ++i) {
            len = TakeFrame(buffer, &remaining);
            if (len < 0)
                return -1;
            Pub_LogMessage(LOG_COM, "COMDevice::GetOnePack", 6,
                           "In GetOnePack, lost one, m_nStartPos = %d, m_nEndPos = %d", m_nStartPos.load(),
                           m_nEndPos.load());
        }
    }
    if (speedFlag)
        *speedFlag = flag;
    Compact();
    Pub_LogMessage(LOG_COM, "COMDevice::GetOnePack", 6,
                   "In GetOnePack, return bytes=%d, m_nStartPos = %d, m_nEndPos = %d, speedFlag=%d", len,
                   m_nStartPos.load(), m_nEndPos.load(), flag);
    return len;
}

// Answers 1 only when the port took the whole buffer and 0 otherwise, unlike the reads, which fail
// with -1.
int COMDevice::WriteCom(const unsigned char *buffer, int length)
{
    if (!buffer || length < 1 || !m_port.isOpen())
        return 0;
    return m_port.write(buffer, length) == length ? 1 : 0;
}

// Each byte is a write of its own. A failure ends the call with the earlier bytes already written.
int COMDevice::WriteComBytewise(const unsigned char *buffer, int length)
{
    if (!buffer || length < 1 || !m_port.isOpen())
        return 0;
    for (int i = 0; i < length; ++i)
        if (m_port.write(buffer + i, 1) != 1)
            return 0;
    return 1;
}

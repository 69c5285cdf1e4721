/*
 * Runs the level test of a multi-IR frame: a start identifies the board over HID and launches one
 * reader thread, which files the streamed levels into two shared tables of latest and reference
 * values. In the level reader, each report is classified first, and a data record then goes to the
 * learner, which updates both tables. Board type 13 takes another route, through the pool and the
 * controller reader. Threads meet through atomics alone: the tables, the stop, refresh and
 * connection flags, and a count of running readers. A start is refused while that count is above
 * zero, so stop and wait for the reader before starting again.
 */
#include "boards/families/multiir_leveltest.h"

#include "boards/families/flash_requests.h"
#include "boards/families/irmult_bulk.h"
#include "boards/families/multiir_linetest.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/vos_thread.h"
#include "platform/clock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Starts at 1, so the first level stored after program start begins the learning.
std::atomic<int> g_nIrMultTestRefresh{1};

namespace {

// 60 receivers times 4096 senders make 245760 pairs; each table has one slot per pair.
constexpr size_t kPairs = size_t(MULTIIR_TEST_RECV) * MULTIIR_TEST_SEND;
// The two tables (current and reference levels), made at their first use: only the level test of
// a multi-IR frame fills them, so a program that never runs it never zeroes their 2 MB. Never
// freed (process-wide, like the threads that write them).
std::atomic<int32_t> *levelTables()
{
    // The trailing parentheses zero the array, which is why an unreported pair reads as 0.
    // Initialisation of a local static is thread-safe, so reader and GUI may both come here first.
    static std::atomic<int32_t> *const tables = new std::atomic<int32_t>[2 * kPairs]();
    return tables;
}
std::atomic<int32_t> *curTable()
{
    return levelTables();
}
std::atomic<int32_t> *baseTable()
{
    // The second half of the same block: the reference of a pair sits exactly kPairs slots after
    // its latest level.
    return levelTables() + kPairs;
}
std::atomic<int> g_dropped{0};
// 1 when the level reader ended on a failed read, until the dialog takes it.
std::atomic<int> g_levelReadError{0};

// The device path of the board under the level test: written by the start before the reader
// thread starts, read by that thread.
char g_szIrMultTestPath[256] = {0};
VOS_ThreadId g_levelThreadId{0};
VOS_ThreadId g_ctrlThreadId{0};
// Shared by the level reader and the controller reader, so either of them blocks a new start.
std::atomic<int> g_readersRunning{0};

// To be asked before at(), which checks nothing: receiver 0 with sender 4096 would give index
// 4096, the slot of receiver 1, sender 0.
bool inTables(int recv, int send)
{
    return recv >= 0 && recv < MULTIIR_TEST_RECV && send >= 0 && send < MULTIIR_TEST_SEND;
}
// Row by row, one row per receiver: receiver 2, sender 5 is 2 * 4096 + 5 = 8197.
size_t at(int recv, int send)
{
    return size_t(recv) * MULTIIR_TEST_SEND + size_t(send);
}

std::string hex(const unsigned char *p, int n)
{
    std::string s;
    // Two digits and the terminator need three bytes; the zero padding in the format keeps every
    // byte two digits wide, so 5 becomes "05".
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The match is case-sensitive and includes the interface part of the path, so another interface of
// the same board is not accepted.
bool isMultiIRPath(const char *path)
{
    return std::strstr(path, "#vid_4623&pid_011a&mi_01") || std::strstr(path, "#vid_2757&pid_0100&mi_01");
}

} // namespace

int MultiIRTest_CurValue(int recv, int send)
{
    // Relaxed order is enough because each level stands alone; nothing else is published through
    // it.
    return inTables(recv, send) ? curTable()[at(recv, send)].load(std::memory_order_relaxed) : 0;
}

int MultiIRTest_BaseValue(int recv, int send)
{
    return inTables(recv, send) ? baseTable()[at(recv, send)].load(std::memory_order_relaxed) : 0;
}

void MultiIRTest_SetValues(int recv, int send, int cur, int base)
{
    if (!inTables(recv, send))
        return;
    // These are two separate stores: a GUI read between them sees the new level beside the old
    // reference.
    curTable()[at(recv, send)].store(cur, std::memory_order_relaxed);
    baseTable()[at(recv, send)].store(base, std::memory_order_relaxed);
}

// Clears slot by slot, not in one step, so levels stored by a running reader meanwhile may survive
// or be wiped. If the tables were never used, this call allocates them.
void MultiIRTest_ClearTables()
{
    std::atomic<int32_t> *const cur = curTable();
    std::atomic<int32_t> *const base = baseTable();
    for (size_t i = 0; i < kPairs; ++i) {
        cur[i].store(0, std::memory_order_relaxed);
        base[i].store(0, std::memory_order_relaxed);
    }
}

int MultiIRTest_DroppedRecords()
{
    return g_dropped.load();
}

MultiIRLevelRecord MultiIRLevel_Classify(const unsigned char *r, int len)
{
    MultiIRLevelRecord rec;
    if (!r || len < 4 || r[0] != 0x05)
        return rec;
    // Only four bytes are guaranteed here, while a data header takes nine, so bytes past the end
    // read as 0 instead of being fetched.
    const auto b = [&](int i) { return i < len ? int(r[i]) : 0; };
    if (b(1) == 0x04 && b(2) == 0x01 && b(3) == 0x03) {
        rec.kind = MultiIRLevelKind::Start;
    } else if (b(1) == 0x04 && b(2) == 0x01 && b(3) != 0x03 && b(4) == 0x04) {
        rec.kind = MultiIRLevelKind::End;
    } else if (b(2) == 0x01 && b(3) == 0x01) {
        // Example: 05 00 01 01 03 0A 00 0C 00 is receiver 3, senders 10 to 12, hence three levels,
        // and needs 9 + 2 * 3 = 15 bytes. A full record of 27 levels takes 63 of the 64 bytes.
        rec.recv = b(4);
        rec.first = b(5) | (b(6) << 8);
        rec.last = b(7) | (b(8) << 8);
        rec.count = rec.last >= rec.first ? rec.last - rec.first + 1 : 0;
        // A receiver outside the tables, more levels than a report holds, or a report too
        // short for its levels: nothing of it has a place to go.
        const bool fits = rec.recv < MULTIIR_TEST_RECV && rec.count <= MULTIIR_LEVELS_PER_REPORT &&
                          9 + 2 * rec.count <= len && (rec.count == 0 || rec.last < MULTIIR_TEST_SEND);
        rec.kind = fits ? MultiIRLevelKind::Data : MultiIRLevelKind::Dropped;
        // Points into the caller's buffer, with no copy: the record must be used before that
        // buffer is read into again.
        rec.levels = r + 9;
        // Leaves a dropped record with no levels to walk, while receiver and sender ids stay for
        // the log line.
        if (!fits)
            rec.count = 0;
    } else {
        rec.kind = MultiIRLevelKind::Invalid;
    }
    return rec;
}

void MultiIRLevelLearner::take(const MultiIRLevelRecord &rec)
{
    // The kind is the bounds check: Data is given only when receiver and senders fit the tables,
    // so the indexing below does not test them again. A hand-made record must keep the same
    // promise.
    if (rec.kind != MultiIRLevelKind::Data)
        return;
    const int r = rec.recv;
    for (int i = 0; i < rec.count; ++i) {
        const int s = rec.first + i, v = rec.level(i);
        curTable()[at(r, s)].store(v, std::memory_order_relaxed);
        Pub_LogMessage(LOG_COM, "IRMULTDeviceTst_ThreadFn", 7, "rcvid[%d], sndid[%d-%d], sndid-value[%d-%d]", r,
                       rec.first, rec.last, s, v);
        // The exchange takes the request and clears it in one step, so one request restarts the
        // count once. It is looked at per level, so a refresh can take effect in the middle of a
        // record; levels before it keep the old treatment.
        if (g_nIrMultTestRefresh.exchange(0) == 1)
            m_counter = 0;
        // Worked through: a reference of 100 and a level of 110 give 105, the next 110 gives (105
        // + 110) / 2 = 107, rounded down. The load and the store are separate steps, which relies
        // on a single thread learning at a time.
        std::atomic<int32_t> &base = baseTable()[at(r, s)];
        if (m_counter == 0)
            base.store(v, std::memory_order_relaxed);
        else if (m_counter < 100)
            base.store((base.load(std::memory_order_relaxed) + v) / 2, std::memory_order_relaxed);
        else
            m_counter = 100;
    }
    // The count is common to all receivers and moves after the record, so all levels of one record
    // normally meet the same count. From a fresh learner, records of receivers 0, 0, 1, 2 leave it
    // at 0, 0, 1, 2. Once frozen it may step to 101, and the next stored level sets it back to
    // 100, so it does not run away.
    if (r != m_lastRecv) {
        m_lastRecv = r;
        ++m_counter;
    }
}

void MultiIRLevel_IntervalCommand(int intervalMs, unsigned char out[64])
{
    std::memset(out, 0, 64);
    out[0] = 0x05;
    out[1] = 0x04;
    out[2] = 0x01;
    out[3] = 0x00;
    // Low byte first: 1000 ms is 0x03E8 and goes out as E8 03. Two bytes carry the interval, so
    // 65535 ms is the largest value that arrives whole.
    out[4] = uint8_t(intervalMs & 0xFF);
    out[5] = uint8_t((intervalMs >> 8) & 0xFF);
}

void MultiIRDev_SerialFromPayload(const unsigned char *payload, int len, char sn[32])
{
    const int limit = len < 30 ? len : 30;
    int run = 0;
    // Example: 41 42 43 44 FF gives a run of 4 and the text "ABC". With no 0xFF in the first 30
    // bytes the text is 29 characters, which with its terminator fits the 32 bytes of sn; a
    // leading 0xFF gives an empty text.
    while (run < limit && payload[run] != 0xFF)
        ++run;
    const int n = run > 0 ? run - 1 : 0;
    std::memcpy(sn, payload, size_t(n));
    sn[n] = 0;
}

bool MultiIRDev_SubtypeFromPayload(const unsigned char *payload, int len, char subType[20])
{
    if (len < 2 || (payload[0] == 0xFF && payload[1] == 0xFF))
        return false;
    // At most 12 bytes and a terminator, well inside the 20 of subType. The bytes are copied as
    // they are, so a zero among them ends the text early.
    const int n = len < 12 ? len : 12;
    std::memcpy(subType, payload, size_t(n));
    subType[n] = 0;
    return true;
}

const unsigned char *MultiIRDev_FlashReplyPayload(const unsigned char *r, int len, int area, int *payloadLen)
{
    // The length test comes first because the payload starts at byte 5; a full report of 64 bytes
    // leaves 59. On null, *payloadLen is not touched.
    if (!r || len < 5 || r[0] != 0x02 || r[1] != 0xF3 || r[2] != area)
        return nullptr;
    *payloadLen = len - 5;
    return r + 5;
}

namespace {

// Reads raw reports until one is the reply 02 F3 area; 0 with its payload in out (at most
// outLen bytes; the rest of out is left as it was), 1 after `attempts` reads without one.
int rawFlashReply(HIDDevice &dev, unsigned char area, unsigned char *out, int outLen, int attempts, int *tried)
{
    static const char *fn = "IRMULTDeviceTest_Start";
    unsigned char r[64];
    // Reports of other kinds use up an attempt just as failed reads do, so a board that keeps
    // streaming something else cannot hold the loop forever.
    for (*tried = 0; *tried < attempts; ++*tried) {
        std::memset(r, 0, sizeof r);
        const int n = dev.ReadHID(r, 64);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "read failed again.");
            slate::sleepMs(1);
            continue;
        }
        int plen = 0;
        if (const unsigned char *p = MultiIRDev_FlashReplyPayload(r, n < 64 ? n : 64, area, &plen)) {
            // Bounded by both sizes: the reply may be shorter than out, and the caller's prefill
            // then shows through behind it.
            std::memcpy(out, p, size_t(plen < outLen ? plen : outLen));
            return 0;
        }
    }
    return 1;
}

// Counts a level-test reader from before its thread starts until it returns, so a second start
// never finds a gap in which the first reader seems gone.
void readerEnded()
{
    --g_readersRunning;
}

// The reader function has several early returns; wrapping it lowers the count on each of them, and
// only after its device has been closed.
unsigned levelReader(void *arg)
{
    const unsigned r = IRMULTDeviceTst_ThreadFn(arg);
    readerEnded();
    return r;
}

unsigned controllerReader(void *arg)
{
    const unsigned r = IRMULTCtrlHID_ThreadFn(arg);
    readerEnded();
    return r;
}

} // namespace

bool MultiIR_TakeFirstDevice(const char *fn, char *path, size_t size)
{
    const std::vector<std::string> devs = HID_FindAllDevice();
    if (devs.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "find no hid dev");
        return false;
    }
    if (devs.size() > 1)
        Pub_LogMessage(LOG_COM, fn, 6, "too much(%d) hid device", int(devs.size()));
    // Copied before the check, so the test judges the path as the caller will use it, even if it
    // was cut to size. On a refusal, path still holds the rejected device.
    std::snprintf(path, size, "%s", devs.front().c_str());
    if (!isMultiIRPath(path)) {
        Pub_LogMessage(LOG_COM, fn, 3, "no ir-mult device found");
        return false;
    }
    return true;
}

int IRMULTDeviceTest_Start(int intervalMs, MultiIRDevInfo *info)
{
    static const char *fn = "IRMULTDeviceTest_Start";
    if (intervalMs <= 0 || !info) {
        Pub_LogMessage(LOG_COM, fn, 3, "input invalid parameter");
        return 1;
    }
    // The frame stays under the running reader until it has ended: a second reader on it would
    // take half its reports, and the identification below would switch its work mode under it.
    if (IRMULTDeviceTest_ReaderRunning() || IRMULTDevLineTest_ReaderRunning()) {
        Pub_LogMessage(LOG_COM, fn, 3, "another test still reads the frame, start refused");
        return 1;
    }
    g_levelReadError = 0;
    if (!MultiIR_TakeFirstDevice(fn, g_szIrMultTestPath, sizeof g_szIrMultTestPath))
        return 1;
    CONNECTINFO conn{};
    if (HID_GetBasicConnInfo(g_szIrMultTestPath, &conn) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get device basic info failed");
        return 1;
    }
    // Filled as soon as it is known, so a start that fails later can still leave part of info
    // written.
    info->boardType = conn.boardType;

    HIDDevice dev;
    if (dev.OpenHID(g_szIrMultTestPath, 1) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed", g_szIrMultTestPath);
        return 1;
    }
    // Exits between opening the device and its regular close go through here, so the handle is
    // released whatever the code returned.
    const auto fail = [&](int code) {
        dev.CloseHID();
        return code;
    };
    if (HID_WB_SetWorkMode(&dev, g_szIrMultTestPath, HID_WMODE_DRIVER) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode T0=%d failed.", int(HID_WMODE_DRIVER));
        return fail(1);
    }
    // Any state other than 5 is not fatal: serial number and subtype are skipped and the test
    // still starts.
    const bool flashReadable = HID_GetFlashState(&dev, conn.boardType, 64) == 5;
    if (!flashReadable)
        Pub_LogMessage(LOG_COM, fn, 6, "get flash state flag failed.");
    if (conn.boardType == 13) {
        if (HID_GetFlashFirmwareNameInfo(&dev, info->firmwareName) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "get firmware name failed");
            return fail(1);
        }
        info->firmwareName[15] = 0;
    }
    if (flashReadable) {
        unsigned char payload[64];
        // 0xFF ends the serial's run. A raw reply of 15 bytes brings only 10 of payload, and the
        // fill behind them stops the scan there.
        std::memset(payload, 0xFF, sizeof payload);
        if (HID_FlashRead(&dev, 0x22, payload, 64) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "read sn failed.");
            int tried = 0;
            if (rawFlashReply(dev, 0x22, payload, int(sizeof payload), 2000, &tried) != 0) {
                Pub_LogMessage(LOG_COM, fn, 3, "read sn failed too many times[%d]", tried);
                return fail(1);
            }
        }
        MultiIRDev_SerialFromPayload(payload, int(sizeof payload), info->SN);
        Pub_LogMessage(LOG_COM, fn, 6, "read sn(%s) OK.", info->SN);

        // A subtype of three or more characters already in info is kept and not read again; info
        // zeroed beforehand always leads to the read.
        if (std::strlen(info->subType) < 3) {
            std::memset(payload, 0xFF, sizeof payload);
            if (HID_FlashRead(&dev, 0x21, payload, 64) == 0) {
                if (!MultiIRDev_SubtypeFromPayload(payload, int(sizeof payload), info->subType)) {
                    Pub_LogMessage(LOG_COM, fn, 3, "subtype error data");
                    return fail(-1);
                }
                Pub_LogMessage(LOG_COM, fn, 6, "read subtype(%s) OK.", info->subType);
            } else {
                Pub_LogMessage(LOG_COM, fn, 3, "read subtype failed, try to read one more time");
                slate::sleepMs(50);
                // One raw read is tried here, since the reply may arrive after the flash read has
                // given up; the serial number above allows 2000.
                unsigned char r[64];
                std::memset(r, 0, sizeof r);
                const int n = dev.ReadHID(r, 64);
                if (n <= 0) {
                    Pub_LogMessage(LOG_COM, fn, 3, "read failed again.");
                    return fail(-1);
                }
                const int got = n < 64 ? n : 64;
                Pub_LogMessage(LOG_COM, fn, 6, "read [%d](%s)", got, hex(r, got).c_str());
                int plen = 0;
                const unsigned char *p = MultiIRDev_FlashReplyPayload(r, got, 0x21, &plen);
                if (!p) {
                    Pub_LogMessage(LOG_COM, fn, 3, "read subtype failed again");
                    return fail(-1);
                }
                if (!MultiIRDev_SubtypeFromPayload(p, plen, info->subType)) {
                    Pub_LogMessage(LOG_COM, fn, 3, "subtype error data");
                    return fail(-1);
                }
            }
        }
    }
    if (HID_WB_SetWorkMode(&dev, g_szIrMultTestPath, HID_WMODE_NODRIVER) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode T0=%d failed.", int(HID_WMODE_NODRIVER));
        return fail(1);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set ir-mult no-driver work mode OK");
    // Closed before any thread is created, because the level reader opens the same path with a
    // handle of its own.
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "start test");

    // Both flags are set before the thread exists. Set afterwards, they could overwrite the state
    // of a reader that had already failed and cleared the connection.
    g_nIrMultDevTestStop = 0;
    g_nIrMultTestConnected = 1;
    int started = -1;
    if (conn.boardType != 13) {
        ++g_readersRunning;
        // The interval itself travels in the pointer, so nothing has to outlive this call.
        started = VOS_CreateThread(&g_levelThreadId, levelReader, reinterpret_cast<void *>(intptr_t(intervalMs)));
        if (started != 0)
            readerEnded();
    } else {
        // The controller board's own readers carry the test: it joins the pool, and its control
        // thread switches it to bulk transport.
        HOTKEYINFO hot{};
        FREQINFO freq{};
        if (Pub_BoardConnected(conn, hot, freq) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "board refused by the pool");
        } else {
            const int seq = g_cPool.GetSeq(conn.comNo);
            // The range is checked before the number is used as an index into ConInfo. The three
            // refusals here each undo the pool connection made above and leave started at -1.
            if (seq < 0 || seq >= MAX_POOL_NUM) {
                Pub_BoardDisconnected(conn.comNo);
                Pub_LogMessage(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
            } else if (g_cPool.ConInfo[seq].comNo <= 600) {
                Pub_BoardDisconnected(conn.comNo);
                Pub_LogMessage(LOG_COM, fn, 3, "connect info is invalid");
            } else if (g_cPool.ConInfo[seq].nBulkMode != 0xAA) {
                Pub_BoardDisconnected(conn.comNo);
                Pub_LogMessage(LOG_COM, fn, 3, "connect info lacks the bulk mark");
            } else {
                ++g_readersRunning;
                // The thread gets the pool's own entry, not conn, which is gone once this function
                // returns.
                started = VOS_CreateThread(&g_ctrlThreadId, controllerReader, &g_cPool.ConInfo[seq]);
                if (started != 0)
                    readerEnded();
            }
        }
    }
    if (started != 0) {
        // No reader runs: the test is not connected, so the dialog does not wait for it.
        Pub_LogMessage(LOG_COM, fn, 3, "ir-mult device test thread create failed.");
        g_nIrMultTestConnected = 0;
        g_nIrMultDevTestStop = -1;
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "ir-mult device test thread create OK.");
    // Success means that the thread was created. A reader that then fails to open the board or
    // switch its mode is seen through the connection status, not through this return value.
    slate::sleepMs(250);
    Pub_LogMessage(LOG_COM, fn, 6, "start success");
    return 0;
}

// Sets the flag and waits a fixed time; it does not confirm the end. A reader pausing for a long
// interval may still run afterwards, so wait for its end before relying on a new start.
int IRMULTDeviceTest_Stop()
{
    g_nIrMultDevTestStop = 1;
    slate::sleepMs(250);
    Pub_LogMessage(LOG_COM, "IRMULTDeviceTest_Stop", 6, "get command to stop");
    return 0;
}

// Nothing changes at once: the request stays pending until the level reader stores its next level.
void IRMULTDeviceTest_Refresh()
{
    g_nIrMultTestRefresh = 1;
}

bool IRMULTDeviceTest_ReaderRunning()
{
    return g_readersRunning.load() > 0;
}

bool IRMULTDeviceTest_WaitReaderEnd(int timeoutMs)
{
    const int64_t start = slate::nowMs();
    while (IRMULTDeviceTest_ReaderRunning()) {
        // The reader is checked before the time, so a timeout of 0 just asks once. The wait goes
        // in steps of 10 ms and can overrun by about one step.
        if (slate::elapsedMs(start) >= timeoutMs)
            return false;
        slate::sleepMs(10);
    }
    return true;
}

bool IRMULTDeviceTest_TakeReadError()
{
    // Reading and clearing are one step, so two callers cannot both take the same error.
    return g_levelReadError.exchange(0) == 1;
}

void IRMULTDeviceTest_GetConnStatus(int *connected)
{
    if (connected)
        *connected = g_nIrMultTestConnected.load();
}

unsigned IRMULTDeviceTst_ThreadFn(void *arg)
{
    static const char *fn = "IRMULTDeviceTst_ThreadFn";
    const int interval = int(reinterpret_cast<intptr_t>(arg));
    // Whatever way the thread ends, the test is no longer connected.
    struct Running
    {
        ~Running() { g_nIrMultTestConnected = 0; }
    } running;
    if (interval == 0)
        return 1;
    if (interval < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "input invalid interval(%d)", interval);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "thread begin");
    // A private copy, used for the mode changes at both ends of the run.
    const std::string path = g_szIrMultTestPath;
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), 1) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        return 1;
    }
    // The work mode comes first and the interval command second; if either fails, the device is
    // closed and no report is read.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_RAWDATA) != 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode T0=%d failed.", int(HID_WMODE_RAWDATA));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set ir-mult test work mode OK");
    unsigned char cmd[64];
    MultiIRLevel_IntervalCommand(interval, cmd);
    if (dev.WriteHID(cmd, 64) <= 0) {
        dev.CloseHID();
        Pub_LogMessage(LOG_COM, fn, 3, "set time interval [%02x][%02x] failed", cmd[4], cmd[5]);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set time interval [%02x][%02x] OK", cmd[4], cmd[5]);

    MultiIRLevelLearner learner;
    // Starts the silence clock now, so a board that never sends anything is given up after the
    // same 2000 ms as one that falls silent.
    int64_t lastData = COM_NowMs();
    unsigned char report[64];
    while (g_nIrMultDevTestStop.load() != 1) {
        // The request is served here, between two reads, on the handle this thread owns. The
        // result replaces the request value, so it is repeated only if the status is 1 again.
        if (g_nBulkSetIncrStatus == 1)
            g_nBulkSetIncrStatus = IRMULTHID_BulkSetIncrInfo(&dev);
        // The report is classified as 64 bytes whatever the read returned; without clearing, a
        // short read would be completed with bytes of the previous report.
        std::memset(report, 0, sizeof report);
        const int n = dev.ReadHID(report, 64);
        if (n < 0) {
            // The frame is gone (a failed read returns at once): waiting out the silence would
            // only spin.
            Pub_LogMessage(LOG_COM, fn, 3, "read failed, the frame is gone");
            g_levelReadError = 1;
            break;
        }
        if (n == 0) {
            // Silence ends the loop without setting the read error. Any report restarts the clock,
            // including one later classed as invalid.
            if (COM_ElapsedMs(lastData) >= 2000) {
                Pub_LogMessage(LOG_COM, fn, 3, "connected? long time no data!");
                break;
            }
            continue;
        }
        lastData = COM_NowMs();
        Pub_LogMessage(LOG_COM, fn, 7, "get (%s)", hex(report, 64).c_str());
        const MultiIRLevelRecord rec = MultiIRLevel_Classify(report, 64);
        switch (rec.kind) {
        case MultiIRLevelKind::Start:
            Pub_LogMessage(LOG_COM, fn, 6, "get test data start...");
            break;
        case MultiIRLevelKind::End:
            Pub_LogMessage(LOG_COM, fn, 6, "get test data end...");
            // Paces the loop by the test interval. The stop flag is not looked at during this
            // pause, so a stop may take that much longer to be noticed.
            slate::sleepMs(interval);
            break;
        case MultiIRLevelKind::Data:
            learner.take(rec);
            break;
        case MultiIRLevelKind::Dropped:
            ++g_dropped;
            Pub_LogMessage(LOG_COM, fn, 3, "dropped record of receiver %d, senders %d-%d", rec.recv, rec.first,
                           rec.last);
            break;
        case MultiIRLevelKind::Invalid:
            Pub_LogMessage(LOG_COM, fn, 6, "invalid data");
            break;
        case MultiIRLevelKind::Other:
            break;
        }
    }
    if (g_nIrMultDevTestStop.load() == 1)
        Pub_LogMessage(LOG_COM, fn, 6, "stopped");
    // Cleared before the closing steps, so the dialog sees the end of the test without waiting for
    // the pause and the mode change.
    g_nIrMultTestConnected = 0;
    slate::sleepMs(125);
    // A failure is only logged: the device must be closed either way.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "set work mode to no-driver(T0=%d) failed", int(HID_WMODE_NODRIVER));
    dev.CloseHID();
    // Done while this reader is still counted as running. Starts are refused until then, so this
    // does not wipe the path of a newer test.
    g_szIrMultTestPath[0] = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "thread end");
    return 0;
}

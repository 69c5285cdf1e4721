/*
 * Drives the IR tube test bench over HID: finds it, sends it commands for scan, stop, light mode
 * and motor reset, and collects what it reports. Starting a scan or a reset opens the bench, sends
 * one command, closes it and leaves the reading to a worker thread that opens the same path for
 * itself. The scan worker hands its reports to IRTubeTakeScanReport, which fills
 * g_mapIrTubeRotateNumAndValue; the reset worker follows the motor's position up to its target.
 * Both workers end on the shared flag g_nIrTubeTestStop or when the bench falls silent. Callers
 * learn from the worker counters whether a thread is still at work.
 */
#include "boards/families/tube_bench.h"

#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/vos_thread.h"
#include "platform/clock.h"

#include <cstdint>
#include <cstring>
#include <string>

TubeValueMap g_mapIrTubeRotateNumAndValue;
// 1 means stop, which is also the state before the first run; starting a scan or a reset sets 0.
// The one flag serves both workers, so a stop ends whichever is running.
std::atomic<int> g_nIrTubeTestStop{1};
// Chooses the gain in scaled(): 1 the sender's, 0 the receiver's. With another value, such as the
// -1 held until a mode is set, samples stay raw.
std::atomic<int> g_nIrTubeLightMode{-1};
// Filled when a scan starts; 1.0 leaves a sample unchanged. scaled() uses only the first two.
std::atomic<float> g_fIrTubeSndGain{1.0f}, g_fIrTubeRcvGain{1.0f}, g_fIrTubeStdSndGain{1.0f},
    g_fIrTubeStdRcvGain{1.0f};
std::atomic<int> g_ulIrTubeResetCurRotateNum{0};
std::atomic<int> g_nTubeTestSndElec{0};
std::atomic<int> g_nTubeStdSndElec{0};
std::atomic<int> g_nIrTubeCenterStep{0};

namespace {

// Guards the path buffer below. IRTubeDevPath hands out a copy, so the lock is not held while the
// bench is being used.
std::mutex g_pathLock;
char g_szIrTubeDevPath[HID_PATH_LEN] = {0};
// Counts scan and reset workers together, while g_scanThreads counts the scan workers alone.
std::atomic<int> g_workers{0};
std::atomic<int> g_scanThreads{0};
VOS_ThreadId g_tstThread{0};
VOS_ThreadId g_rstThread{0};

constexpr int kReadLen = kTubeReportLen;

void setPath(const char *path)
{
    std::lock_guard<std::mutex> l(g_pathLock);
    // strncpy adds no terminator when the source fills the whole count, so the last byte is set by
    // hand; a longer path is cut.
    std::strncpy(g_szIrTubeDevPath, path, HID_PATH_LEN - 1);
    g_szIrTubeDevPath[HID_PATH_LEN - 1] = 0;
}

// A path of three characters or less counts as none.
bool havePath()
{
    return IRTubeDevPath().size() > 3;
}

// The bench's path, searching when none is known. Empty when it cannot be found.
std::string benchPath()
{
    // IRTubeSearchDev stores the path it finds, so the read after it returns the new one.
    if (!havePath() && IRTubeSearchDev() != 0)
        return {};
    return IRTubeDevPath();
}

// Joins two bytes, low byte first: 34 12 gives 0x1234, or 4660. The result lies in 0..65535 and is
// never negative.
int get16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

// Keeps only the low 16 bits, so 70000 would go out as 4464. The sign is not kept either, which is
// why callers pass a magnitude and send the direction in a byte of its own.
void put16(unsigned char *p, int v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
}

// The product is cut toward zero, not rounded: 1001 with a gain of 1.5 gives 1501.
int scaled(int raw)
{
    switch (g_nIrTubeLightMode.load()) {
    case 1:
        return int(double(raw) * double(g_fIrTubeSndGain.load()));
    case 0:
        return int(double(raw) * double(g_fIrTubeRcvGain.load()));
    default:
        return raw;
    }
}

// Opens the bench by its path; logs and answers false on failure.
bool openBench(HIDDevice &dev, const std::string &path, const char *fn)
{
    if (path.empty() || dev.OpenHID(path.c_str(), 1) < 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        dev.CloseHID();
        return false;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
    return true;
}

// Sends one command on an open bench; on failure logs failText under fn and closes the bench.
bool sendOrClose(HIDDevice &dev, const unsigned char *record, const char *fn, const char *failText)
{
    // On success the bench stays open and the caller has to close it; on failure it is already
    // closed and the caller can simply return.
    if (IRTubeDevSndCmd(&dev, 0x06, record) == 0)
        return true;
    Pub_LogMessage(LOG_COM, fn, 3, "%s", failText);
    dev.CloseHID();
    return false;
}

int startWorker(VOS_ThreadId *id, VOS_ThreadRoutine routine, void *arg)
{
    // Raised before the thread exists, because a short-lived worker may run to its end, and lower
    // the count, before VOS_CreateThread returns. When creation fails no worker will do that, so
    // it is lowered here.
    ++g_workers;
    if (VOS_CreateThread(id, routine, arg) != 0) {
        --g_workers;
        return 1;
    }
    return 0;
}

} // namespace

void TubeValueMap::clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_map.clear();
}

void TubeValueMap::insert(int index, int value)
{
    std::lock_guard<std::mutex> l(m_lock);
    // A repeated index overwrites the earlier value, so size() counts distinct indexes and not
    // insertions.
    m_map[index] = value;
}

int TubeValueMap::size() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return int(m_map.size());
}

std::vector<int> TubeValueMap::values() const
{
    // The values are copied under the lock, so a caller can work on them while the scan thread
    // goes on inserting.
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<int> v;
    v.reserve(m_map.size());
    for (const auto &kv : m_map)
        v.push_back(kv.second);
    return v;
}

std::string IRTubeDevPath()
{
    std::lock_guard<std::mutex> l(g_pathLock);
    return g_szIrTubeDevPath;
}

int IRTubeWorkersRunning()
{
    return g_workers.load();
}

// True from just before the scan thread is created until its last step, after it has closed the
// bench.
bool IRTubeScanRunning()
{
    return g_scanThreads.load() > 0;
}

int IRTubeSearchDev()
{
    static const char *fn = "IRTubeSearchDev";
    const std::vector<std::string> list = HID_FindAllDevice();
    HID_SetListHidDevPath(list);
    if (list.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "find no hid dev");
        return 1;
    }
    if (list.size() > 1)
        Pub_LogMessage(LOG_COM, fn, 3, "too much(%d) hid device", int(list.size()));
    // Only the first device of the list is tested; with several connected, the bench is found only
    // if it comes first.
    if (list.front().find("#vid_4623&pid_011a&mi_01") != std::string::npos) {
        setPath(list.front().c_str());
        return 0;
    }
    // Another device is not kept as the bench: the next call searches again rather than sending
    // bench commands to it.
    setPath("");
    Pub_LogMessage(LOG_COM, fn, 3, "no ir-mult device found");
    return 1;
}

int IRTubeDevHandshake(HIDDevice *hid, int expectedType)
{
    static const char *fn = "IRTubeDevHandshake";
    if (!hid)
        return 1;
    unsigned char req[kTubeReportLen] = {0x02, 0x01, 0x00};
    if (hid->WriteHID(req, kTubeReportLen) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    slate::sleepMs(60);
    unsigned char reply[kTubeReportLen] = {0};
    const int n = hid->ReadHID(reply, kReadLen);
    if (n <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "return (%d)-(%s).", n, COM_BytesToHex(reply, kReadLen));
    int type = 0;
    // A short reply is judged by the length really read, so the buffer's zero padding does not
    // pass for data: with 12 bytes read, reply[12] is 0 as required, yet the reply is refused.
    switch (IRTubeHandshakeReply(reply, n < kReadLen ? n : kReadLen, expectedType, &type)) {
    case TUBE_HANDSHAKE_EXPECTED:
        Pub_LogMessage(LOG_COM, fn, 6, "get expect device OK, TO:%d", type);
        return 0;
    case TUBE_HANDSHAKE_OTHER_TYPE:
        Pub_LogMessage(LOG_COM, fn, 3, "TO:%d, not expect device(%d)", type, expectedType);
        return 1;
    default:
        Pub_LogMessage(LOG_COM, fn, 3, "get data wrong.");
        return 1;
    }
}

int IRTubeHandshakeReply(const unsigned char *reply, int len, int expectedType, int *deviceType)
{
    // Byte 12 is the last one examined, hence the minimum of 13. *deviceType is written only for a
    // well-formed reply and otherwise keeps its value.
    if (!reply || len < 13 || reply[0] != 0x02 || reply[1] != 0x01 || reply[12] != 0x00)
        return TUBE_HANDSHAKE_WRONG;
    *deviceType = reply[2];
    return reply[2] == expectedType ? TUBE_HANDSHAKE_EXPECTED : TUBE_HANDSHAKE_OTHER_TYPE;
}

int IRTubeDevSndCmd(HIDDevice *hid, int reportId, const unsigned char *record)
{
    static const char *fn = "IRTubeDevSndCmd";
    if (!hid || !record)
        return 1;
    unsigned char buf[kTubeReportLen] = {0};
    buf[0] = uint8_t(reportId);
    // The record must hold at least 10 bytes. It follows the report id, and the rest of the report
    // stays zero.
    std::memcpy(buf + 1, record, 10);
    Pub_LogMessage(LOG_COM, fn, 7, "  SndBuf:%s", COM_BytesToHex(buf, kTubeReportLen));
    if (hid->WriteHID(buf, kTubeReportLen) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write (%s)", COM_BytesToHex(buf, 11));
    slate::sleepMs(1);
    unsigned char reply[kTubeReportLen] = {0};
    if (hid->ReadHID(reply, kReadLen) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    // The answer has to be report 0x06 repeating the command byte: after command 0x03 it must
    // begin 06 03. Another report arriving first makes the call fail.
    if (reply[0] != 0x06 || reply[1] != record[0]) {
        Pub_LogMessage(LOG_COM, fn, 3, "wrong data");
        return 1;
    }
    return 0;
}

int IRTubeDevTest_Start(int scanCircle, int stepNum, int sampleCircle, float *sndGain, float *rcvGain,
                        float *stdSndGain, float *stdRcvGain)
{
    static const char *fn = "IRTubeDevTest_Start";
    if (scanCircle <= 0 || sampleCircle <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "ScanCircle(%d) or sampleCircle(%d) not above 0", scanCircle, sampleCircle);
        return 1;
    }
    const std::string path = benchPath();
    if (path.empty())
        return 1;
    slate::sleepMs(250);
    HIDDevice dev;
    if (!openBench(dev, path, fn))
        return 1;
    if (IRTubeDevHandshake(&dev, kTubeBenchType) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "irtube handshake failed");
        dev.CloseHID();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "irtube handshake OK");
    float g[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Failing to read the gains does not stop the scan. All four go back to 1.0, so a partly
    // filled set is not used.
    if (HID_GetFlashTubDevGainInfo(&dev, &g[0], &g[1], &g[2], &g[3]) != 0) {
        g[0] = g[1] = g[2] = g[3] = 1.0f;
        Pub_LogMessage(LOG_COM, fn, 3, "get tube gain info failed");
    }
    g_fIrTubeSndGain = g[0];
    g_fIrTubeRcvGain = g[1];
    g_fIrTubeStdSndGain = g[2];
    g_fIrTubeStdRcvGain = g[3];
    if (sndGain)
        *sndGain = g[0];
    if (rcvGain)
        *rcvGain = g[1];
    if (stdSndGain)
        *stdSndGain = g[2];
    if (stdRcvGain)
        *stdRcvGain = g[3];
    Pub_LogMessage(LOG_COM, fn, 6, "get snder gain[%f], rcver gain[%f], stdSnder gain[%f], stdRcver gain[%f]",
                   double(g[0]), double(g[1]), double(g[2]), double(g[3]));

    // Command 0x01 carries the step magnitude in bytes 1-2, the scan circles in 3-4, the direction
    // in 5 and the sample circles in 6-7. A stepNum of -300 is sent as 2C 01 with direction 0.
    unsigned char record[10] = {0x01};
    const int magnitude = stepNum < 0 ? -stepNum : stepNum;
    put16(record + 1, magnitude);
    put16(record + 3, scanCircle);
    record[5] = stepNum > 0 ? 1 : 0;
    put16(record + 6, sampleCircle);
    if (!sendOrClose(dev, record, fn, "send irtube test command failed"))
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "send irtube test command OK");
    dev.CloseHID();

    // The flag and the map are reset before the worker exists. Done later, the worker could end at
    // once on the stop left from an earlier run, or have its first samples erased.
    g_nIrTubeTestStop = 0;
    g_mapIrTubeRotateNumAndValue.clear();
    Pub_LogMessage(LOG_COM, fn, 6, "irtube test begin to start");
    // Raised ahead of the thread for the same reason as g_workers in startWorker, and taken back
    // below if the thread cannot be created.
    ++g_scanThreads;
    if (startWorker(&g_tstThread, IRTubeDevTst_ThreadFn, nullptr) != 0) {
        --g_scanThreads;
        Pub_LogMessage(LOG_COM, fn, 3, "irtube device test thread create failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "irtube device test thread create OK.");
    slate::sleepMs(250);
    Pub_LogMessage(LOG_COM, fn, 6, "start success");
    return 0;
}

int IRTubeDevTest_Stop()
{
    static const char *fn = "IRTubeDevTest_Stop";
    Pub_LogMessage(LOG_COM, fn, 6, "device name[%s]", IRTubeDevPath().c_str());
    const std::string path = benchPath();
    if (path.empty())
        return 1;
    g_mapIrTubeRotateNumAndValue.clear();
    g_nIrTubeTestStop = 1;
    // Gives a worker time to see the flag and close its own handle, which endWorker does only
    // after a 125 ms pause. This is a plain wait: the thread is not joined.
    slate::sleepMs(200);
    HIDDevice dev;
    if (!openBench(dev, path, fn))
        return 1;
    const unsigned char record[10] = {0x02};
    IRTubeDevSndCmd(&dev, 0x06, record);
    unsigned char extra[kTubeReportLen] = {0};
    // Reads once more after the command's answer and drops whatever comes.
    dev.ReadHID(extra, 32);
    Pub_LogMessage(LOG_COM, fn, 6, "send irtube stop command OK");
    dev.CloseHID();
    // Forgetting the path makes the next command search again, so a bench that has come back under
    // another path is found.
    setPath("");
    Pub_LogMessage(LOG_COM, fn, 6, "called to stop irtube test");
    return 0;
}

int IRTubeDevTestSwitchMode_Start(int mode)
{
    static const char *fn = "IRTubeDevTestSwitchMode_Start";
    if (mode < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "mode(%d) refused", mode);
        return 1;
    }
    const std::string path = benchPath();
    if (path.empty())
        return 1;
    HIDDevice dev;
    if (!openBench(dev, path, fn))
        return 1;
    // Samples taken from here on are scaled for the new mode. The value is set before the command
    // goes out and stays set if sending fails.
    g_nIrTubeLightMode = mode;
    unsigned char record[10] = {0x06, uint8_t(mode & 0xFF)};
    if (!sendOrClose(dev, record, fn, "send irtube test command failed"))
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "irtube test switch mode[%d] OK", mode);
    dev.CloseHID();
    slate::sleepMs(250);
    return 0;
}

int IRTubeTestMotor_Reset(int steps)
{
    static const char *fn = "IRTubeTestMotor_Reset";
    const std::string path = benchPath();
    if (path.empty())
        return 1;
    slate::sleepMs(250);
    HIDDevice dev;
    if (!openBench(dev, path, fn))
        return 1;
    // Cleared before the motor moves, so a watcher does not see the end position of the previous
    // reset.
    g_ulIrTubeResetCurRotateNum = 0;
    const int magnitude = steps < 0 ? -steps : steps;
    // Command 0x03 carries the magnitude in bytes 1-2 and the direction in byte 3: steps of -500
    // go out as F4 01 with direction 0.
    unsigned char record[10] = {0x03};
    put16(record + 1, magnitude);
    record[3] = steps > 0 ? 1 : 0;
    if (!sendOrClose(dev, record, fn, "send irtube motor reset command failed"))
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "send irtube motor reset[%d] command OK", steps);
    dev.CloseHID();
    slate::sleepMs(200);
    g_nIrTubeTestStop = 0;
    // The magnitude travels in the pointer value itself, so there is no memory that would have to
    // outlive this call; the thread turns it back into an int.
    if (startWorker(&g_rstThread, IRTubeDevRst_ThreadFn, reinterpret_cast<void *>(intptr_t(magnitude))) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "irtube device reset thread create failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "irtube device reset thread create OK.");
    return 0;
}

int IRTubeTakeScanReport(const unsigned char *r, int len, int *rotateIndex)
{
    static const char *fn = "IRTubeDevTst_ThreadFn";
    if (!r || !rotateIndex || len < 2 || r[0] != 0x06)
        return TUBE_REPORT_OTHER;
    switch (r[1]) {
    case 0x04: {
        // A dropped report leaves *rotateIndex alone, so the samples of the next good report
        // follow on without a gap in the indexes.
        if (len < 5 || r[2] <= r[3])
            return TUBE_REPORT_DROPPED;
        int count = r[4];
        // Samples take two bytes each from byte 5 on, so a report of 64 bytes has room for (64 -
        // 5) / 2 = 29. A stated count of 40 is cut to that instead of reading past the data.
        const int room = (len - 5) / 2;
        if (count > room) {
            Pub_LogMessage(LOG_COM, fn, 3, "data count(%d) beyond the report, %d taken", count, room);
            count = room;
        }
        // The index belongs to the caller and runs on across reports: two reports of 29 samples
        // fill indexes 0-28 and then 29-57.
        for (int i = 0; i < count; ++i) {
            const int value = scaled(get16(r + 5 + 2 * i));
            g_mapIrTubeRotateNumAndValue.insert(*rotateIndex, value);
            Pub_LogMessage(LOG_COM, fn, 7, "rotate index[%d], value[%d]", *rotateIndex, value);
            ++*rotateIndex;
        }
        return TUBE_REPORT_DATA;
    }
    case 0x07:
        // The two currents lie in bytes 4-5 and 6-7, so a shorter report is turned away before
        // either value changes.
        if (len < 8)
            return TUBE_REPORT_OTHER;
        g_nTubeTestSndElec = get16(r + 4);
        g_nTubeStdSndElec = get16(r + 6);
        Pub_LogMessage(LOG_COM, fn, 6, "  Snd electricity : TestSnd:%d, StdSnd:%d", g_nTubeTestSndElec.load(),
                       g_nTubeStdSndElec.load());
        return TUBE_REPORT_CURRENTS;
    // This report closes the scan: the caller leaves its loop on TUBE_REPORT_ENDED, with the
    // centre step already stored.
    case 0x02:
        if (len < 6)
            return TUBE_REPORT_OTHER;
        g_nIrTubeCenterStep = get16(r + 4);
        return TUBE_REPORT_ENDED;
    default:
        return TUBE_REPORT_OTHER;
    }
}

namespace {

// A worker thread's handle on the bench; a worker that cannot open it ends at once.
bool openWorker(HIDDevice &dev, const char *fn, VOS_ThreadId *id)
{
    if (openBench(dev, IRTubeDevPath(), fn))
        return true;
    // Does the bookkeeping of endWorker for a worker that never got the bench. g_scanThreads is
    // left to the scan thread, since a reset worker is not counted there.
    VOS_RemoveThread(id);
    --g_workers;
    return false;
}

// Why a worker ends before its next read: the stop flag or 500 ms without any report.
const char *stopOrSilence(int64_t lastReport, const char *stopText)
{
    // Tested before the silence, so a worker that meets both conditions logs the stop. The text
    // returned is both the signal to end and the reason to be logged; null means carry on.
    if (g_nIrTubeTestStop.load() == 1)
        return stopText;
    if (slate::elapsedMs(lastReport) > kTubeBenchSilenceMs)
        return "long time no data";
    return nullptr;
}

// The bench is closed before g_workers is lowered, so a caller that sees the count reach zero
// finds no worker still holding a handle.
void endWorker(HIDDevice &dev, const char *fn, const char *reason, VOS_ThreadId *id)
{
    Pub_LogMessage(LOG_COM, fn, 6, "%s", reason);
    slate::sleepMs(125);
    dev.CloseHID();
    Pub_LogMessage(LOG_COM, fn, 6, "thread end");
    VOS_RemoveThread(id);
    --g_workers;
}

} // namespace

unsigned IRTubeDevTst_ThreadFn(void *)
{
    static const char *fn = "IRTubeDevTst_ThreadFn";
    Pub_LogMessage(LOG_COM, fn, 6, "thread begin");
    HIDDevice dev;
    if (!openWorker(dev, fn, &g_tstThread)) {
        --g_scanThreads;
        return 1;
    }
    int rotateIndex = 0;
    int64_t last = slate::nowMs();
    const char *reason = nullptr;
    while (!(reason = stopOrSilence(last, "called stopped"))) {
        unsigned char r[kTubeReportLen] = {0};
        const int n = dev.ReadHID(r, kReadLen);
        // An empty read leaves last alone, so the silence adds up until stopOrSilence ends the
        // loop.
        if (n <= 0) {
            slate::sleepMs(1);
            continue;
        }
        // Renewed by every report received, whatever its kind; even one that is dropped or unknown
        // shows that the bench is still talking.
        last = slate::nowMs();
        Pub_LogMessage(LOG_COM, fn, 7, "get (%s)", COM_BytesToHex(r, kReadLen));
        const int kind = IRTubeTakeScanReport(r, n < kReadLen ? n : kReadLen, &rotateIndex);
        if (kind == TUBE_REPORT_ENDED) {
            Pub_LogMessage(LOG_COM, fn, 6, "stopped, centerStep:%d", g_nIrTubeCenterStep.load());
            reason = "scan ended";
            break;
        }
        if (kind == TUBE_REPORT_OTHER) {
            Pub_LogMessage(LOG_COM, fn, 6, "invalid data");
            slate::sleepMs(1);
        }
    }
    endWorker(dev, fn, reason, &g_tstThread);
    --g_scanThreads;
    return 0;
}

unsigned IRTubeDevRst_ThreadFn(void *arg)
{
    static const char *fn = "IRTubeDevRst_ThreadFn";
    const int target = int(reinterpret_cast<intptr_t>(arg));
    HIDDevice dev;
    if (!openWorker(dev, fn, &g_rstThread))
        return 1;
    // With a target of 0 the first pass already meets it and nothing is read, unless a stop came
    // first. Positions have 16 bits, so a target above 65535 is not reached and the worker runs
    // until a stop or silence.
    int position = 0;
    int64_t last = slate::nowMs();
    const char *reason = nullptr;
    for (;;) {
        // The stop flag first, then the target, then the silence.
        if (g_nIrTubeTestStop.load() != 1 && position >= target) {
            reason = "reset data end";
            break;
        }
        if ((reason = stopOrSilence(last, "called to stopped")))
            break;
        unsigned char r[kTubeReportLen] = {0};
        if (dev.ReadHID(r, kReadLen) > 0) {
            last = slate::nowMs();
            Pub_LogMessage(LOG_COM, fn, 7, "get (%s)", COM_BytesToHex(r, kReadLen));
            // Only a report beginning 06 05 moves the position; others merely restart the silence
            // timer.
            if (r[0] == 0x06 && r[1] == 0x05) {
                position = get16(r + 2);
                g_ulIrTubeResetCurRotateNum = position;
            }
        }
        slate::sleepMs(1);
    }
    endWorker(dev, fn, reason, &g_rstThread);
    return 0;
}

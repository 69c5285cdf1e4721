#pragma once
// Host side of the IR tube bench: a HID device that turns one IR tube by a stepping motor in
// front of a standard device and reports the signal at every step. Finds the bench, checks its
// identity (device type 90), reads its gains, sends the scan, stop, motor and light-mode
// commands, and runs the two worker threads that collect a scan's values and a movement's
// progress. The threads end at the bench's scan-ended report, at the motor target, at a stop, or
// after 500 ms without any report.
//
// The results are process-wide: the tube test dialog and its chart read them on the GUI thread
// while a worker thread writes them, so the value map is locked and the rest are atomics.

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class HIDDevice;

constexpr int kTubeBenchType = 90;
constexpr int kTubeBenchSilenceMs = 500;
constexpr int kTubeReportLen = 64;
// Scan values a data report has room for (16-bit values from byte 5 of a 64-byte report).
constexpr int kTubeValuesPerReport = (kTubeReportLen - 5) / 2;

// Scan values by rotate index (0, 1, 2, ... in arrival order), guarded by a lock.
class TubeValueMap
{
public:
    void clear();
    void insert(int index, int value);
    int size() const;
    // The values in index order.
    std::vector<int> values() const;

private:
    mutable std::mutex m_lock;
    std::map<int, int> m_map;
};

extern TubeValueMap g_mapIrTubeRotateNumAndValue;
extern std::atomic<int> g_nIrTubeTestStop;  // 1 stop (at start), 0 run
extern std::atomic<int> g_nIrTubeLightMode; // 0 receiver, 1 sender, other values leave values unscaled
extern std::atomic<float> g_fIrTubeSndGain, g_fIrTubeRcvGain, g_fIrTubeStdSndGain, g_fIrTubeStdRcvGain;
extern std::atomic<int> g_ulIrTubeResetCurRotateNum;
extern std::atomic<int> g_nTubeTestSndElec;
extern std::atomic<int> g_nTubeStdSndElec;
extern std::atomic<int> g_nIrTubeCenterStep;

// The bench's interface path ("" until found; cleared by IRTubeDevTest_Stop).
std::string IRTubeDevPath();

int IRTubeSearchDev();
int IRTubeDevHandshake(HIDDevice *hid, int expectedType);

// What the handshake reply (len bytes read) says: the bench of the expected device type, a
// handshake reply of another type (in *deviceType), or no handshake reply at all (02 01 and a 0
// at byte 12 missing, or too short to hold them).
enum TubeHandshakeReply {
    TUBE_HANDSHAKE_EXPECTED = 0,
    TUBE_HANDSHAKE_OTHER_TYPE = 1,
    TUBE_HANDSHAKE_WRONG = 2,
};
int IRTubeHandshakeReply(const unsigned char *reply, int len, int expectedType, int *deviceType);
// record: ten bytes, the command first.
int IRTubeDevSndCmd(HIDDevice *hid, int reportId, const unsigned char *record);
int IRTubeDevTest_Start(int scanCircle, int stepNum, int sampleCircle, float *sndGain, float *rcvGain,
                        float *stdSndGain, float *stdRcvGain);
int IRTubeDevTest_Stop();
int IRTubeDevTestSwitchMode_Start(int mode);
int IRTubeTestMotor_Reset(int steps);

// Worker threads (started through VOS_CreateThread): 0 when they end in order, 1 when the bench
// cannot be opened. The reset thread's argument is its target step count.
unsigned IRTubeDevTst_ThreadFn(void *arg);
unsigned IRTubeDevRst_ThreadFn(void *arg);
// Bench worker threads still running; whether the scan thread still runs.
int IRTubeWorkersRunning();
bool IRTubeScanRunning();

// What one report of a running scan did.
enum TubeReportKind {
    TUBE_REPORT_DATA = 0,     // scan values taken (possibly none)
    TUBE_REPORT_DROPPED = 1,  // scan data whose byte 2 is not above byte 3
    TUBE_REPORT_CURRENTS = 2, // sender currents stored
    TUBE_REPORT_ENDED = 3,    // scan ended, centre step stored
    TUBE_REPORT_OTHER = 4,    // not a scan report
};
// Takes one report of len bytes read during a scan: values into the map from *rotateIndex on
// (advanced by the values taken), currents, centre step. A count beyond what the report holds
// is cut to the values present and logged.
int IRTubeTakeScanReport(const unsigned char *report, int len, int *rotateIndex);

#pragma once
// The level test of a multi-IR frame on the factory bench. The board, in its test work mode,
// streams the level of every emitter (sender) as seen by every receiver. The test keeps two
// tables of 60 receivers: the latest level of each sender and a reference level that is learned
// from the first blocks after a start or a refresh request and then frozen.
//
// The tables are flat, preallocated arrays of atomics: the reader thread writes single levels,
// the GUI thread reads them on its timers, and neither ever sees a half-made entry. A sender the
// board never reported reads as 0.

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int MULTIIR_TEST_RECV = 60;   // receivers the tables hold
constexpr int MULTIIR_TEST_SEND = 4096; // sender ids the tables hold (0 .. 4095)
constexpr int MULTIIR_LEVELS_PER_REPORT = 27;

// Latest and reference level of a pair (0 for a pair never reported or outside the tables).
int MultiIRTest_CurValue(int recv, int send);
int MultiIRTest_BaseValue(int recv, int send);
// Writes both levels of a pair (the controller boards' processing thread); pairs outside the
// tables are ignored.
void MultiIRTest_SetValues(int recv, int send, int cur, int base);
// Empties both tables (test fixtures; the program never clears them).
void MultiIRTest_ClearTables();
// Data records dropped because they did not fit the tables or the report, since program start.
int MultiIRTest_DroppedRecords();

// The board identity that IRMULTDeviceTest_Start fills; the caller zeroes it before a start.
struct MultiIRDevInfo
{
    int boardType;
    char firmwareName[16];
    char subType[20];
    char SN[32];
};

// 1 asks the level thread to learn the references anew from the next level it stores.
extern std::atomic<int> g_nIrMultTestRefresh;

// One 64-byte level report, classified.
enum class MultiIRLevelKind {
    Other,   // byte 0 is not 0x05
    Start,   // start of a test block
    End,     // end of a test block
    Data,    // levels of one receiver
    Dropped, // a data record that does not fit the tables or the report
    Invalid, // any other report with byte 0 = 0x05
};
struct MultiIRLevelRecord
{
    MultiIRLevelKind kind = MultiIRLevelKind::Other;
    int recv = 0;
    int first = 0, last = 0; // sender ids
    int count = 0;           // levels in the record (0 when last is below first)
    const unsigned char *levels = nullptr; // count values, 16-bit, low byte first
    int level(int i) const { return levels[2 * i] | (levels[2 * i + 1] << 8); }
};
MultiIRLevelRecord MultiIRLevel_Classify(const unsigned char *report, int len);

// The reference learning: per stored level, a refresh request restarts the count; count 0 sets
// the reference, 1 to 99 halve it toward the level, 100 freezes it. The count goes up at every
// change of receiver.
class MultiIRLevelLearner
{
public:
    void restart()
    {
        m_counter = 0;
        m_lastRecv = 0;
    }
    void take(const MultiIRLevelRecord &rec);
    int counter() const { return m_counter; }

private:
    int m_counter = 0;
    int m_lastRecv = 0;
};

// The 64-byte interval command (05 04 01 00, interval low and high byte).
void MultiIRLevel_IntervalCommand(int intervalMs, unsigned char out[64]);

// The board identity in flash, as the start reads it.
// The serial number in the payload of block 0x22 (len bytes): the run of bytes before the first
// 0xFF within the first 30, without the run's last byte, whose place takes the terminator.
void MultiIRDev_SerialFromPayload(const unsigned char *payload, int len, char sn[32]);
// The subtype in the payload of block 0x21: its first 12 bytes (fewer when the payload is
// shorter), terminated. False, with nothing taken, for a payload that begins FF FF (never written)
// or is too short to tell.
bool MultiIRDev_SubtypeFromPayload(const unsigned char *payload, int len, char subType[20]);
// A report read raw after a failed flash read: when it is the reply 02 F3 area, its payload
// (from byte 5) with the payload's length in *payloadLen; otherwise null.
const unsigned char *MultiIRDev_FlashReplyPayload(const unsigned char *report, int len, int area,
                                                  int *payloadLen);

// Both bench tests take the first HID device listed: its path goes into path (size bytes). False,
// logged under fn, when there is no device or the first one is no multi-IR board.
bool MultiIR_TakeFirstDevice(const char *fn, char *path, size_t size);

// 0 started; 1 failure (also while a level or draw-line reader still reads the frame: one frame,
// one reader); -1 subtype unreadable.
int IRMULTDeviceTest_Start(int intervalMs, MultiIRDevInfo *info);
int IRMULTDeviceTest_Stop();
void IRMULTDeviceTest_Refresh();
void IRMULTDeviceTest_GetConnStatus(int *connected);
// True from the start of a level-test reader (the level reader, or a controller board's reader
// carrying the test) until it has returned.
bool IRMULTDeviceTest_ReaderRunning();
// Waits (on the program clock) until no level-test reader runs, at most timeoutMs; true when none
// does.
bool IRMULTDeviceTest_WaitReaderEnd(int timeoutMs);
// True once after a level reader ended because a read failed (the frame is gone): the dialog
// takes it to say so. A start clears it.
bool IRMULTDeviceTest_TakeReadError();
// The level-test reader; the argument is the interval in ms (an intptr_t).
unsigned IRMULTDeviceTst_ThreadFn(void *arg);

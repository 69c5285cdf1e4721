#pragma once
// The draw-line test of a multi-IR frame on the factory bench: the board, in its line-test work
// mode, reports the touches it recognises, and a reader thread hands every 64-byte report to the
// draw-line window through the receiver the window's owner installs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// 1 while idle, 0 while the draw-line reader runs.
extern std::atomic<int> g_nIrMultLineTestStop;

// Where the reader delivers (called on the reader thread): each report, and the reader's end on a
// failed read (the frame is gone). Installing or removing the receiver waits for a delivery in
// progress, so a removed receiver is never called again.
struct MultiIRLineReceiver
{
    std::function<void(const unsigned char *report, int len)> report;
    std::function<void()> lost;
};
void IRMULTDevLineTest_SetReceiver(MultiIRLineReceiver receiver);

// 0 started, 1 failure (no multi-IR board first in the list, it cannot be opened, or a test's
// reader still reads it).
int IRMULTDevLineTest_Start();
// Asks the reader to end; does not wait for it. Always 0.
int IRMULTDevLineTest_Stop();
// True while a draw-line reader thread runs.
bool IRMULTDevLineTest_ReaderRunning();
// The draw-line reader: 0 normal end (a stop, or a failed read, which it hands to the receiver),
// 1 failure.
unsigned IRMULTDevLineTst_ThreadFn(void *arg);

// One recognised touch of a draw-line report: the position in frame units (0 to 0x7fff across
// the frame), the touch id, the record's second byte (carried along) and the state (7 touching
// or moving, 4 lifted).
struct DrawLinePoint
{
    double x = 0, y = 0;
    uint8_t id = 0;
    uint8_t extra = 0;
    uint8_t state = 0;
};

// Reads a draw-line report: valid when it has at least 62 bytes, byte 2 is 0, byte 3 is 1 and
// the signed count in byte 4 is at most 8 (a negative count gives no records); the count's 7-byte
// records from byte 5 then fill points. False, with points emptied, for an invalid report.
bool MultiIRLine_ParseReport(const unsigned char *report, int len, std::vector<DrawLinePoint> *points);

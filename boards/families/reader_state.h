#pragma once
// State shared by the board reader threads: the count of running readers and the process-wide
// request words that dialogs raise and readers serve between two reads. A request word is 1 while
// pending; the reader writes the outcome into it (0 done, -1 failed or not available, or the
// callee's result). Integers written by one thread and polled by another are atomic.

#include "platform/system.h"

#include <atomic>

// Reader threads that have started and not yet returned (tests wait for 0).
extern std::atomic<int> g_nBoardReadersRunning;

// Counts a reader thread for its lifetime, and gives it the process's realtime scheduling where
// the system granted that at start: a reader woken late by the scheduler loses frames.
class ReaderRunning
{
public:
    ReaderRunning()
    {
        g_nBoardReadersRunning.fetch_add(1);
        slate::sys::applyProcessPriorityToThread();
    }
    ~ReaderRunning() { g_nBoardReadersRunning.fetch_sub(1); }
    ReaderRunning(const ReaderRunning &) = delete;
    ReaderRunning &operator=(const ReaderRunning &) = delete;
};

// Proximity threshold of AR boards: 1 asks the serial EM reader to send "PSPARAM/threshold".
extern std::atomic<int> g_nPSThresholdRequest;
// IR HID pen count: -1 idle, 0 single pen, 1 dual pen, REQUEST_TAKEN while a reader sends it.
extern std::atomic<int> g_nIRPenStatusRequest;
// The outcome of the last pen-count request a reader served, written before the request goes
// back to idle: 0 the board took it, 1 the exchange failed (-1 until one is served).
extern std::atomic<int> g_nIRPenStatusResult;
// 1 asks the EM+IR HID reader to switch its board to the double-board work mode.
extern std::atomic<int> g_nEMIRDoubleMode;
// Auto-calibration values into the board flash (nkx, nky, xoffset, yoffset).
extern std::atomic<int> g_nAutoCaliSaveStatus;
extern std::atomic<int> g_nAutoCaliParm[4];
// Sleep interval into the board flash (its three values are g_nSleepParm of the HID protocol).
// A reader takes the pending request (1) by moving it to REQUEST_TAKEN, so with several boards
// connected one of them writes and its answer is the one the dialog sees; the status call shows
// a taken request as still pending.
extern std::atomic<int> g_nSleepSaveStatus;
constexpr int REQUEST_TAKEN = 2;
// Gains and LED times of multi-IR boards.
extern std::atomic<int> g_nBulkSetIncrStatus;
// Capacitive sensitivity: status (0 none) and value.
extern std::atomic<int> g_com_nCapSetLMDStatus;
extern std::atomic<int> g_com_nCapSetLMDValue;

int EMIRHID_ChangeNormalModToDouble();
int EMIRHID_ChangeDoubleModToNormal();

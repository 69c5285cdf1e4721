#pragma once
// The composite EM+IR board (types 11 and 12): one board that shows two HID interfaces, an EM
// interface for the pen and an IR interface for touch. A main thread opens the board, starts one
// reader per interface, releases the pen after silence, keeps the connection's description right
// when one half goes away and ends the connection when both are gone or it is closed.

#include <atomic>
#include <cstdint>

// State shared by the main thread and its two halves (one composite board at a time). The count
// of opened halves is g_nEMIRConnected of the HID discovery.
extern std::atomic<int> g_nEMIRIRRunning; // the IR half runs
extern std::atomic<int> g_nEMIREMRunning; // the EM half runs
extern std::atomic<int> g_nEMIRSubState;  // 2 run, 1 stop, 0 never started; halves run while >= 2
extern std::atomic<int> g_nEMIRHalf;      // -1 both or none, 0 IR only, 1 EM only

// Main thread; the argument is the board's pool record. 0 after a normal end, 1 when the record is
// null, its slot is not found, the first interface does not open or no half could start.
unsigned NEWEMIRHID_ThreadFn(void *arg);
// The halves; the argument is a heap copy of the board's record, which the half frees. 0 after a
// normal end, 1 when it could not start.
unsigned NEWEMIR_EMThreadFn(void *arg);
unsigned NEWEMIR_IRThreadFn(void *arg);

// Registers the main thread in the device scan's HID reader table and gives the pool the half in
// use for the connection's description.
void EMIRComposite_Init();

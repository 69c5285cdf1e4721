#pragma once
// System input: moves the pointer, presses buttons, reports multi-touch contacts, turns wheel
// steps into wheel events and sends key chords. Mouse and contacts go through the virtual driver
// library when it loaded, else through the plain mouse calls; keys always go through keybd_event.

#include <atomic>

// 0 library not tried, 1 loaded and working, 2 failed (declared with the OS state in core/log.h).
// The pen driving the pointer holds the left button.
extern std::atomic<int> g_nLeftDown;
// The contact that drives the pointer; 0 none.
extern std::atomic<int> g_nMTWorkPenID;

// Loads the virtual driver library from the program folder, once. Answers g_nIsMTOK.
int InitMT();
// Forgets the library so InitMT tries again (tests). The library itself stays loaded.
void ResetMTForTest();

// Mouse operations of the work pen. a, b are calibrated positions 0..65535 on the slot's active
// screen; with flag other than 1 the last screen position is used again.
void SimulateMouseDown(int flag, int comNo, int a, int b);
void SimulateMouseMove(int comNo, int a, int b);
void SimulateMouseUp(int flag, int comNo, int a, int b);
void SimulateMouseRight(int flag, int comNo, int a, int b);
void SimulateMouseDClick(int flag, int comNo, int a, int b);
void SimulateMouseWheel(int delta);
void SimulateMiddleClick(int data);
void SimulateMiddleUp(int data);

// Multi-touch contact and lift-off of a pen (screen pixels).
void MT_MouseDown(int seq, int penID, int x, int y);
void MT_MouseUp(int seq, int penID);
// Clears the contact tables (tests, and a new start).
void MT_ResetContacts();

// Key chords and actions by function number.
void SimulateFunctionKey(int comNo, int function);
void MorbekSimulateKeyPress(int id);
void OverseaSimulateKeyPress(int id);
void ValdorSimulateKeyPress(int id);
void QuarnelSimulateKeyPress(int id);
int Pub_GetVirtualKey(int index);
// Presses the virtual keys in order, then releases them in the same order.
void Pub_SendKeyChord(const int *vks, int count);

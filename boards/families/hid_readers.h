#pragma once
// Reader threads of HID touch boards. One skeleton runs every family: it opens the board, sets
// its start work mode, reads report after report into the family's decoder, releases a silent
// pen, answers heartbeats, serves the dialogs' requests between reads and ends on silence or on
// request with the no-driver mode and Pub_BoardDisconnected. What differs per family is a row of
// the family table in hid_readers.cpp.

class HIDDevice;

// Thread routines; the argument is the board's pool record. 0 after a normal end, 1 when the
// record is null, its slot is not found or the device does not open.
unsigned IRHID_ThreadFn(void *arg);
unsigned EMHID_ThreadFn(void *arg);
unsigned EMIRHID_ThreadFn(void *arg);
unsigned CAPHID_ThreadFn(void *arg);
unsigned TKCCDHID_ThreadFn(void *arg);
unsigned IRMULTHID_ThreadFn(void *arg);
unsigned NEWTOUCHHID_ThreadFn(void *arg);

// Heartbeat answers and the IR pen-count switch.
void EMHID_SendReplyHB(HIDDevice *device, int comNo, int length);
int IRHID_SendReplyHB(HIDDevice *device, unsigned char value, int length);
int IRHID_SwitchPenStatus(HIDDevice *device, int status, int length);

// Writes the slot's calibration points and flash-write count into the board's flash on the
// reader's device: 0 done, -1 failed. Readers store the answer in the board's calSaveStatus.
int HIDReaders_WriteBackCal(HIDDevice *dev, int seq);

// Serves a pending sleep-interval request on the reader's device: takes it unless another
// reader did, writes the three values into the flash and stores the answer (0 done, -1 failed).
// True when this reader served it.
bool HIDReaders_ServeSleepInterval(HIDDevice *dev, int seq);

// Registers the readers in the device scan's HID reader table.
void HIDReaders_Init();

#pragma once
// Decoders of the touch reports of HID boards: IR HID boards, the common layout of multi-IR, CAP,
// TKCCD and composite boards, and the standard touch module. Each turns one report into pen
// samples, pen-tray events, remote-control commands and express-key presses, and answers what the
// report was (HID_PRESS_*). Their state is process-wide, shared by all boards of a decoder.

#include "core/pool/pool_records.h"

// Results of the decoders.
enum {
    HID_PRESS_BAD = -1,
    HID_PRESS_OTHER = 0,
    HID_PRESS_DOWN = 1,
    HID_PRESS_UP = 3,
    HID_PRESS_ROVER = 8, // rover sample or an IR control report
    HID_PRESS_HEARTBEAT = 10,
    HID_PRESS_HEARTBEAT_ASK = 11, // a heartbeat that asks for an answer
};

constexpr int IRHID_MIN_REPORT = 15;
constexpr int STDMODULE_REPORT_LEN = 64;
constexpr unsigned char IRHID_ROVER_ON = 0x30;

// IR HID boards. x and y receive the position of the first decoded pen, rover the rover byte of a
// rover report. -1 for a null pointer or a report shorter than 15 bytes.
int IRHID_PressXYPos(int comNo, const unsigned char *report, int length, double *x, double *y, int *reserved,
                     unsigned char *rover);
// The common layout: 10 records (2 for board type 9) of 6 bytes. slot is the board's pool slot.
int IRMULTHID_PressXYPos(int comNo, int slot, const unsigned char *report, int length, int boardType);
// The standard touch module: 64-byte reports of six 10-byte records and a contact count.
int IRStdModuleHID_PressXYPos(int comNo, int slot, const unsigned char *report, int length);

// Pen and colour of a pen-tray report (byte 2): bit 0 pen 4 colour 13, bit 1 pen 3 colour 12, bit 2
// pen 2 colour 11, bit 3 pen 1 colour 10; none 0 and 0.
void PENTRAY_GetPenColor(const unsigned char *report, int *pen, int *colour);
// A remote-control report 03 0A 30 00 .. .. cmd (at least 7 bytes). -1 for a null report or a
// negative comNo, else 0.
int ScreenRemoteControlProcess(const unsigned char *report, int comNo);

// Handshake support of IR and EM HID boards; reply is the 64-byte whiteboard handshake reply.
void IRHID_GetHardwareInfo(const unsigned char *reply, CONNECTINFO *info);
void IRHID_SetHardwareInfo(CONNECTINFO *info);
void EMHID_GetHardwareInfo(const unsigned char *reply, CONNECTINFO *info);
void EMHID_SetFREQInfo(CONNECTINFO *info, FREQINFO *freq);

// Empties the standard module's pen tables (the new-touch reader at connect and after a flash
// write of the calibration).
void IRStdModuleHID_ClearPenTables();
// Puts every decoder's process-wide state back to its start values (tests).
void HIDTouch_ResetState();

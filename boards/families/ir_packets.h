#pragma once
// Packets and commands of the IR boards that are not HID boards (serial and USB interrupt):
// the fixed-size touch packets and their parsers, the key and pen-tray codes, the answers of the
// handshake commands and the framing of commands for a board behind the wireless dongle. Pure
// functions over bytes; the transports and reader threads live in ir_serial and ir_usb.

#include "core/pool/pool_records.h"

#include <cstdint>

// Parser results (see the table of each parser).
enum IRPressCode {
    IR_PRESS_BAD_CHECK = -1, // serial 16-byte packet: check byte wrong; USB: bad arguments or no 0xFF
    IR_PRESS_NONE = 0,       // serial: bad arguments or no 0xFF; USB 16: no touch
    IR_PRESS_TOUCH = 1,
    IR_PRESS_NO_TOUCH = 2,     // serial packets
    IR_PRESS_USB_NO_TOUCH = 3, // USB 8-byte packets
    IR_PRESS_KEYS = 5,         // keys or pen tray, the code in the flag output
    IR_PRESS_OTHER = 6,
    IR_PRESS_ABSOLUTE = 8,
    IR_PRESS_USB_OTHER = 10, // USB 8-byte packets of types 0xB0 to 0xE0
};

constexpr int IR_PACKET16_LEN = 16;
constexpr int IR_PACKET8_LEN = 8;
constexpr int IR_ANSWER_LEN = 8;
// Bytes a dongle frame adds around a board's packet or answer (0x7E, L, id, type ... 0xCE), and
// where the board's bytes start in it.
constexpr int IR_DONGLE_EXTRA = 5;
constexpr int IR_DONGLE_OFFSET = 4;

// Key and pen-tray flags: 1..5 keys, 10..13 pen tray (10 the fourth pen ... 13 the first).
constexpr int IR_TRAY_FIRST = 10;

// Serial IR packets. x and y in board units (the 8-byte packet's fine values are fractions of a
// cell); aux is set to 0; flag carries 0 (touch), 0x30 (absolute touch) or the key/tray code.
int IRCOM_PressXYPos16(const unsigned char *packet, int length, double *x, double *y, int *aux, unsigned char *flag);
int IRCOM_PressXYPos8(const unsigned char *packet, int length, double *x, double *y, int *aux, unsigned char *flag);
// USB IR packets (8 bytes read): mode takes the packet's type bits.
int IRUSB_PressXYPos16(const unsigned char *packet, int length, double *x, double *y, int *flag, unsigned char *mode);
int IRUSB_PressXYPos8(const unsigned char *packet, int length, double *x, double *y, int *flag, unsigned char *mode);
// Forgets the pen-tray bytes the parsers remember (tests).
void IR_ResetPacketState();

// Whether a serial board of this firmware id sends 16-byte packets (else 8-byte packets).
bool IR_UsesPacket16(int firmwareId);
// The parser the USB reader uses for a firmware id: true IRUSB_PressXYPos16.
bool IRUSB_UsesParser16(int firmwareId);

// Handshake commands of serial IR boards.
enum IRCommand { IRCMD_DETECT, IRCMD_STOP, IRCMD_GETVER, IRCMD_START };
// Writes the command (bare, or wrapped for the dongle node dongleId when connectType is 3) into
// out (at least 12 bytes); answers its length.
int IRCOM_BuildCommand(IRCommand command, int connectType, int dongleId, unsigned char *out);
// Whether the answer (its first IR_ANSWER_LEN bytes, already unwrapped) accepts the command.
bool IRCOM_AnswerAccepted(IRCommand command, const unsigned char *answer);
// X and Y counts of an accepted detect answer (bytes 3-4 and 5-6, big-endian).
void IRCOM_DetectCounts(const unsigned char *answer, int *xCount, int *yCount);
// Fills subType, firmwareVersion and firmwareType from an accepted version answer.
void IRCOM_ApplyVersionAnswer(const unsigned char *answer, CONNECTINFO *info);

// Response rate (kind 1: 0..254) and equable rate (kind 0: 0..100) commands of serial boards; the
// USB board accepts 1..254 and 1..100. Writes the 4-byte command, answers false for a kind or
// value out of range.
enum { IR_RATE_EQUABLE = 0, IR_RATE_RESPONSE = 1 };
bool IR_BuildRateCommand(int kind, unsigned value, bool usb, unsigned char out[4]);
// Whether an 8-byte answer confirms the rate command.
bool IR_RateAnswerAccepted(int kind, unsigned value, const unsigned char *answer);

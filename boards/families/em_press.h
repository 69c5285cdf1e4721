#pragma once
// The EM frame processor shared by every EM reader (serial, LAN, wireless dongle, EM HID): one board
// frame in, pen samples, pen-tray events and buttons out to the input pipeline.

#include "core/pool/pool_records.h"

#include <atomic>
#include <cstdint>

// Results of EMCOM_PressXYPos besides the penType of a delivered sample (1, 3, 4, 5, 6).
enum {
    EM_PRESS_GUARDED = -1,   // dropped by the brush guard
    EM_PRESS_NOTHING = 0,    // rejected, ignored, or a pen-tray event
    EM_PRESS_HEARTBEAT = 10, // the board asks for the heartbeat answer
    EM_PRESS_BRUSH_DOWN = 11,
    EM_PRESS_BRUSH_UP = 13,
};

// Pen and brush state shared by all EM boards of every transport.
extern std::atomic<int> g_nEMPenState; // 0; 1, 3, 4, 5 after a second-pen sample; 11 brush down; 13 lifted
extern std::atomic<int> g_nEMBrushCenterX;
extern std::atomic<int> g_nEMBrushCenterY;
extern std::atomic<int> g_nEMBrushAngle;
extern std::atomic<int64_t> g_nEMBrushTime; // program clock of the last brush sample
extern std::atomic<int> g_nEMPenPreFlag[2]; // last touch state of the two pens of command 0x41

// Decodes one board frame of the board comNo and delivers its samples.
int EMCOM_PressXYPos(int comNo, const unsigned char *frame, int length, const FREQINFO *windows, int boardType);
// Puts the shared pen and brush state back to its start values (tests).
void EMCOM_ResetPenState();

#pragma once
// Steps of the pen sample dispatcher that other parts of the pipeline and the dialogs call.

#include "core/pool/pool_records.h"

#include <cstdint>

// Board position to calibrated position with the express-key test: -1 no slot, -2 within 2000 ms
// of the board's connection or calibration end, 2 not calibrated, 3 on an express key, 0 mapped.
int Pub_MapWBToAbsulate(int comNo, int penID, int penType, int x, int y, int *out);
// 1 when a down sample jumps too far from the pen's last down position.
int Pub_IsDataJump(int seq, int penID, int penType, int x, int y);
// Test-page hover filter of board type 2.
int Pub_FilterEMHover(int seq, int *penType, int pressure, int absX, int absY);
// 0 not close, 1 Rover (several pens pressed close together), 2 sample held.
int Pub_CheckMultiPenClose(int seq, int penID, int absX, int absY);
// Clears the hover latch and the low-pressure counter (a pen left).
void Pub_ResetEMHover();

namespace slate::input {
// Samples lost since start because another sample held the dispatcher's lock (benchmarks and
// diagnosis read it).
uint64_t samplesLostToBusyLock();
} // namespace slate::input

#pragma once
// Pen gestures: the work pen drives the system mouse, a touch held still becomes a right click,
// several pens pressed together become a scroll, a middle-button drag or the eraser, other pens
// go to the companion application.

#include "core/pool/pool_records.h"

// Touch boards; the sample carries the calibrated position.
void ProcessIRData(int comNo, PENPOINTINFO pt);
// Pen boards.
void ProcessEMData(int comNo, int penID, int penType, int absX, int absY, int parm1, int parm2, int reserved10,
                   int reserved11);

namespace slate::input {
// The same for a board whose pool slot the caller found already (the dispatcher).
void processIRDataInSlot(int seq, int comNo, const PENPOINTINFO &pt);
// A pen sample pt at the calibrated position absX, absY (pt's own position is not used).
void processEMDataInSlot(int seq, int comNo, const PENPOINTINFO &pt, int absX, int absY);
} // namespace slate::input

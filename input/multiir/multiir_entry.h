#pragma once
// What the multi-IR controller readers use of the recognition engine: the set-up of a slot
// (CBaseInfo), the bulk ring (CBulkBuffer) and one pass of the processing thread.

#include "input/multiir/baseinfo.h"
#include "input/multiir/bulkbuffer.h"

// One pass of the slot's processing thread: takes the next packet of the ring and, when it is
// the first packet of a frame of the current data mode, processes that frame and any complete
// frames after it. 1 when a packet was taken, 0 when the ring is empty or the slot is invalid.
// Only complete frames are ever in the ring, so a packet that is not a first packet is out of
// step and skipped.
int MultiIR_ProcessPass(int slot);

// Selects the frame design of that name, computes its geometry and sets the slot's engine up
// with it (tube summary, emitters, sections, receivers): 0 with its work mode and emitter and
// receiver totals; -1 when there is no such design or it does not fit the engine.
int MultiIR_SetUpFromDesign(const char *name, int slot, int *workMode, int *sndTotal, int *rcvTotal);

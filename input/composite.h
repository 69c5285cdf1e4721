#pragma once
// Source arbitration of combined EM+IR boards (board types 7 and 11): which of the two sources
// drives the board, sample by sample.

#include "core/pool/atomic_word.h"
#include "core/pool/pool_records.h"

#include <mutex>

extern AtomicWord g_nEMIRFlag;    // -1 undecided, 0 IR owns the board, 1 EM owns it
extern AtomicWord g_nEMIRPenFlag; // 1 while EM owns the board, 0 after IR won, -1 undecided

// Runs inside the sample lock. Returns true when the dispatcher goes on with the sample, with
// effType set to its source (0 IR, 1 EM) and IR pen ids moved up by 2; false when the sample was
// dropped, queued or replayed (lock may then be released).
bool Pub_ArbitrateComposite(int seq, int comNo, PENPOINTINFO &pt, int &effType, std::unique_lock<std::mutex> &lock);
// Queued IR points over all pens (for the dispatcher's log line).
int Pub_CompositeQueued();
// Every pen of the board left: undecided again, start flags and queue cleared.
void Pub_ResetCompositeAll();
// A board connected: EM no longer owns the board, no IR touch started.
void Pub_ResetCompositeOnConnect();
// One pen left: its queue cleared; on composite boards the IR touch's start flag too.
void Pub_CompositePenLeft(int penID, bool compositeBoard);

#pragma once
// Steps the board families share around a reader: registering a handshaken board in the pool and
// starting its reader, and ending a reader (settle, close its port, state 0, board disconnected).

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

#include <functional>

// Log texts of one family for the registration steps (nullptr: nothing logged).
struct BoardConnectTexts
{
    const char *poolRefused;  // Pub_BoardConnected answered non-zero
    const char *badSlot;      // the pool's slot number out of range, with %d
    const char *threadFailed; // the reader could not start
    const char *threadOk;     // the reader started
};

enum BoardConnectResult {
    BOARD_READER_STARTED = 0, // or the slot's comNo is not above the base: no reader wanted
    BOARD_CONNECT_FAILED = 1,
    BOARD_POOL_REFUSED = 2,
    BOARD_THREAD_FAILED = 3, // the reader could not start: disconnected again
};

// Registers the board and starts routine on its slot record when the slot's comNo lies above
// comNoBase (and accept, when given, agrees). ids: one thread id per pool slot, or perSlot false
// for a single id.
BoardConnectResult Board_ConnectAndStartReader(const char *fn, const CONNECTINFO &info, const HOTKEYINFO &hot,
                                               const FREQINFO &freq, int comNoBase, VOS_ThreadId *ids, bool perSlot,
                                               VOS_ThreadRoutine routine, const BoardConnectTexts &texts);

// The end every reader shares: the stop request logged (when the pool asked for it), the settle
// sleep, close(), state 0, Pub_BoardDisconnected and the "End" line.
void Board_EndReader(const char *fn, CONNECTINFO *info, int comNo, int subType, int settleMs, const char *stopText,
                     const std::function<void()> &close);

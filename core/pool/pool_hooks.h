#pragma once
// Calls of the pool, the connect/disconnect entry points and the work modes into the board
// communication and the input pipeline. Those modules fill the hooks when they initialise; tests
// install recording doubles. An empty hook is skipped; the scan hooks then report -1 and log that
// the service is not available, so a missing service never passes for success.

#include "core/callout_table.h"

#include <functional>

struct PoolHooks
{
    // Companion application: a board is connected (1) or none is any more (0).
    std::function<void(int connected)> connectedChanged;
    // Input pipeline: every per-pen and per-slot state of the slot fresh, pens up, and the
    // composite-board pen owner undecided (g_nEMIRPenFlag -1).
    std::function<void(int seq)> resetPipelineSlot;
    // Input pipeline at start: every pen of every slot up, every multi-touch pen id free, the
    // double-click timing cleared.
    std::function<void()> resetPipelineAll;
    // Input pipeline: whether the press-and-hold right click runs for the slot.
    std::function<void(int seq, int value)> setNeedCheckRightKey;
    // Input pipeline: multi-touch pen id i of the slot (for the connect log).
    std::function<int(int seq, int i)> mtPenId;
    // Pub_PenLeftBoard(comNo, penID, penWidth, penHeight, leftType): ends a pen (penID 0: every
    // pen of the board).
    std::function<void(int comNo, int penID, int penWidth, int penHeight, int leftType)> penLeftBoard;
    // Loads the virtual-driver library for multi-touch output.
    std::function<int()> initMT;
    // The device layer's table reset.
    std::function<int()> commDevInit;
    // Composite EM+IR boards: -1 both halves or none, 0 IR only, 1 EM only.
    std::function<int()> emirHalf;
    // Wireless dongle: whether it exists, its COM number, and a new probe of its port.
    std::function<int()> dongleExists;
    std::function<int()> dongleComNo;
    std::function<int(int comNo)> dongleCheckIfSupportRF;
    // Discovery.
    std::function<int()> deviceScanStart;
    std::function<int()> deviceScanStop;
    std::function<int()> smartPenScanStart;
    std::function<int()> smartPenScanStop;
    std::function<int()> startSocketThread;
    std::function<int()> endSocketThread;
    std::function<int()> threadsStop;
    // Reasons to hold back the notice about boards without calibration: a board-information burn
    // under way, the remote diagnosis window open, the last whiteboard handshake reporting device
    // type 2 with a support mode above 0.
    std::function<bool()> burnInProgress;
    std::function<bool()> diagnosisWindowOpen;
    std::function<bool()> handshakeDeviceType2Supported;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kPoolHookEntries = std::make_tuple(
    SLATE_CALLOUT(PoolHooks, connectedChanged), SLATE_CALLOUT(PoolHooks, resetPipelineSlot),
    SLATE_CALLOUT(PoolHooks, resetPipelineAll), SLATE_CALLOUT(PoolHooks, setNeedCheckRightKey),
    SLATE_CALLOUT(PoolHooks, mtPenId), SLATE_CALLOUT(PoolHooks, penLeftBoard), SLATE_CALLOUT(PoolHooks, initMT),
    SLATE_CALLOUT(PoolHooks, commDevInit), SLATE_CALLOUT(PoolHooks, emirHalf), SLATE_CALLOUT(PoolHooks, dongleExists),
    SLATE_CALLOUT(PoolHooks, dongleComNo), SLATE_CALLOUT(PoolHooks, dongleCheckIfSupportRF),
    SLATE_CALLOUT(PoolHooks, deviceScanStart), SLATE_CALLOUT(PoolHooks, deviceScanStop),
    SLATE_CALLOUT(PoolHooks, smartPenScanStart), SLATE_CALLOUT(PoolHooks, smartPenScanStop),
    SLATE_CALLOUT(PoolHooks, startSocketThread), SLATE_CALLOUT(PoolHooks, endSocketThread),
    SLATE_CALLOUT(PoolHooks, threadsStop), SLATE_CALLOUT(PoolHooks, burnInProgress),
    SLATE_CALLOUT(PoolHooks, diagnosisWindowOpen), SLATE_CALLOUT(PoolHooks, handshakeDeviceType2Supported));
static_assert(slate::listsWholeTable(kPoolHookEntries), "kPoolHookEntries must list every member of PoolHooks");

// The hooks in use. Fill them before the first board connects (not thread-safe).
PoolHooks &poolHooks();
// Restores empty hooks (for tests).
void resetPoolHooks();

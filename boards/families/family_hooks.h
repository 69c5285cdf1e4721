#pragma once
// Calls of the board families into modules that sit above them (calibration map, stylus and
// capacitive paths, TUIO, companion application, signal hub, peripherals). The composition root
// (shell/module_links.cpp) fills them with the program's modules at start; tests install
// recorders. An empty hook is skipped (a missing map leaves the position as it is, a missing flag
// reads 0).

#include "core/callout_table.h"
#include "core/pool/pool_records.h"

#include <QString>
#include <cstdint>
#include <functional>

struct FamilyHooks
{
    // Calibration map of a board position to 0..65535; leaves out untouched when not calibrated.
    std::function<void(int comNo, int x, int y, int out[2])> mapToCalibrated;
    // Stylus samples of boards in the special work mode, and capacitive samples in socket mode.
    std::function<void(int comNo, int slot, const PENPOINTINFO &pt)> specialModeStylus;
    std::function<void(int comNo, int slot, const PENPOINTINFO &pt)> capSocket;
    // Pen-tray code of an IR board.
    std::function<void(int comNo, int code)> irPentray;
    // One TUIO frame of cursor records.
    std::function<void(const TUIOCURSORINFO *records, int count)> tuioUpdateCursors;
    // Companion application: start it, send it a button.
    std::function<void()> appStart;
    std::function<void(int comNo, int penID, int penType, int solution, int key, int posFlag, int a, int b)>
        appSendButton;
    // The pen that drives the system mouse (0 none).
    std::function<int()> workPenId;
    // Marks a pen of the slot down in the pipeline's per-pen state.
    std::function<void(int slot, int penID)> markPenDown;
    // Signal hub: a tip text (kind as the hub takes it), a warning box, the tray menu refresh.
    std::function<void(const QString &text, int kind)> tipsWidget;
    std::function<void(const QString &title, const QString &text)> messageWidget;
    std::function<void()> refreshMenu;
    // EM-to-IR position map of composite boards.
    std::function<void(int x, int y, int out[2])> mapEmToIr;
    // The eight EM-to-IR position rates the composite calibration computed: false while no run
    // has computed them.
    std::function<bool(float rates[8])> emirPosRates;
    // Whether composite boards run in double-board mode or board-information burning is on: EM
    // positions then stay in EM units.
    std::function<bool()> emirMapSuspended;
    // Main screen size.
    std::function<void(int *width, int *height)> mainScreenSize;
    // Peripherals: a serial handshake found an NFC module or an NFC-and-projector control board on
    // the port (devtype already set, the port closed); the peripherals take the port over.
    std::function<void(const char *portName)> nfcModuleFound;

    // Smart-pen keys. A key chord: virtual keys pressed in order, then released in the same order.
    std::function<void(const int *vks, int count)> keyChord;
    // Companion application: whether it runs, and its start with a button value.
    std::function<bool()> appRunning;
    std::function<void(int value)> appStartWithValue;
    // Control frames: the 11-byte panel frame, the all-in-one module frame (0 success).
    std::function<int(const unsigned char *frame)> panelCtrlCmd;
    std::function<int(const unsigned char *frame, int len)> aioCtrlCmd;
    // Document camera zoom.
    std::function<void()> dspZoomIn;
    std::function<void()> dspZoomOut;
    // Starts a program by absolute path without arguments (true when it started).
    std::function<bool(const QString &program)> startProgram;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kFamilyHookEntries =
    std::make_tuple(SLATE_CALLOUT(FamilyHooks, mapToCalibrated), SLATE_CALLOUT(FamilyHooks, specialModeStylus),
                    SLATE_CALLOUT(FamilyHooks, capSocket), SLATE_CALLOUT(FamilyHooks, irPentray),
                    SLATE_CALLOUT(FamilyHooks, tuioUpdateCursors), SLATE_CALLOUT(FamilyHooks, appStart),
                    SLATE_CALLOUT(FamilyHooks, appSendButton), SLATE_CALLOUT(FamilyHooks, workPenId),
                    SLATE_CALLOUT(FamilyHooks, markPenDown), SLATE_CALLOUT(FamilyHooks, tipsWidget),
                    SLATE_CALLOUT(FamilyHooks, messageWidget), SLATE_CALLOUT(FamilyHooks, refreshMenu),
                    SLATE_CALLOUT(FamilyHooks, mapEmToIr), SLATE_CALLOUT(FamilyHooks, emirPosRates),
                    SLATE_CALLOUT(FamilyHooks, emirMapSuspended), SLATE_CALLOUT(FamilyHooks, mainScreenSize),
                    SLATE_CALLOUT(FamilyHooks, nfcModuleFound), SLATE_CALLOUT(FamilyHooks, keyChord),
                    SLATE_CALLOUT(FamilyHooks, appRunning), SLATE_CALLOUT(FamilyHooks, appStartWithValue),
                    SLATE_CALLOUT(FamilyHooks, panelCtrlCmd), SLATE_CALLOUT(FamilyHooks, aioCtrlCmd),
                    SLATE_CALLOUT(FamilyHooks, dspZoomIn), SLATE_CALLOUT(FamilyHooks, dspZoomOut),
                    SLATE_CALLOUT(FamilyHooks, startProgram));
static_assert(slate::listsWholeTable(kFamilyHookEntries), "kFamilyHookEntries must list every member of FamilyHooks");

// The hooks in use. Fill them before the first board connects (not thread-safe).
FamilyHooks &familyHooks();
// Restores empty hooks (for tests).
void resetFamilyHooks();

#pragma once
// Express keys, physical buttons, the pen tray and the stylus/eraser kinds of capacitive boards.

#include "core/pool/pool_records.h"

#include <vector>

// One express-key layout of "UnifiedDevice.xml": per button a key type and a function number.
struct EXPRESSKEYSOLUTION
{
    int id = 0;
    struct Button
    {
        int keyType = 0;
        int function = 0;
    };
    std::vector<Button> buttons;
};
// The solution table (at most 40), filled from "UnifiedDevice.xml" by the board data reader.
void Pub_SetExpressKeySolutions(const std::vector<EXPRESSKEYSOLUTION> &solutions);
const EXPRESSKEYSOLUTION *Pub_FindExpressKeySolution(int id);
// Fills the solution table from the rows GetXMLInfo read out of "UnifiedDevice.xml".
void Pub_LoadExpressKeySolutions();

// Performs key keyNo of the board's solution.
void DoKeyPress(int comNo, int keyNo);
// A button of any solution through the companion application (hotkey simulation dialog).
void Pub_SimulateKeyPress(int solutionID, int buttonID);
// Returns 3 when the dispatcher goes on with the sample as normal input; other values consume it.
int Pub_ProcessStylusData(int seq, int comNo, int frameFlag, int penKind, PENPOINTINFO pt);
// Capacitive samples of board type 15 in socket mode: classified, then fed to the dispatcher.
void Pub_ProcessCapSocketData(int comNo, PENPOINTINFO pt);
// Samples of boards in the special work mode: the one-stylus rule, then the dispatcher.
void Pub_ProcessSpecialModeStylusAndEraserData(int comNo, PENPOINTINFO pt);
// The capacitive pen kind of a pen (1 stylus, 2 eraser, 3 bold pen, -1 undecided).
int Pub_CapPenState(int seq, int penID);
// Clears the key and stylus state (tests, start).
void Pub_ResetKeyState();

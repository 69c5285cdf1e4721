#pragma once
// Process-wide state of the calibration and test pages, shared with the shell's openers and its
// routing slots. All of it is used in the GUI thread only.

#include "core/callout_table.h"
#include "core/pool/pool_records.h"

#include <functional>

class Calibrate;
class ComplexBrdCalibrate;
class HotkeyCalibrate;

// The page that receives board points: 1 Calibrate, 2 HotKeyTest, 3 HotkeyCalibrate,
// 4 ComplexBrdCalibrate, 5 LinearTest, 6 MultiIRTest, -1 none.
extern int gui_WidgetType;
// Pool slot of the board being calibrated or tested.
extern int gui_seqNo;
// 1 while a composite (EM+IR) calibration runs.
extern int g_nIREMSPECIAL;
// Calibration GUI state shared by the openers and the pages.
extern int g_gui_nCalibrateMode; // 0 standard, 1 lattice, 2 four-corner sequence
extern int g_gui_nBoardPosition; // 0 whole screen, 1 left half, 2 right half
extern int g_gui_bIsSubScreen;   // the page calibrates the sub screen
extern int g_gui_nNoDriverCalibrate;
// Pool slot the classroom-set dialogs work on, and whether one of them is open.
extern int g_gui_nClassSetSeq;
extern int g_nClassSetDlgShowing;
// comNo of the board last drawn on the hotkey test page, -1 until a sample came.
extern int g_gui_nTestComNo;

// The EM-to-IR map of the last completed composite calibration: a0..a3, b0..b3.
extern double g_dTransforParam[8];
extern float g_fTransforParam[8];
// 1 once a composite calibration computed the map (the coefficients at start are no map).
extern int g_nTransforParamKnown;
// The eight rates of the last completed composite calibration into rates, as the board's flash
// takes them: false, rates untouched, while no run has computed them.
bool ComplexBrd_GetPosRates(float rates[8]);
extern POINTXY g_pEmCalibratePoints[4];
extern POINTXY g_pIrCalibratePoints[4];

class QWidget;

namespace slate::calibration {

// The first steps of a page that the board-information window opens: frameless over the main
// screen, initialised, blinking and shown; then the board of pool slot 0 goes into calibration
// mode (logged "Start <what>: comNo(n)" under the opener's name). Answers that board's comNo, -1
// without a board.
int ShowBoardInfoPage(QWidget *page, const char *opener, const char *what);

// Calls the calibration windows make into layers above them or into services built elsewhere.
// The composition root fills what exists; an empty entry does nothing (and a flash request
// through an empty entry fails).
struct CalibrationLinks
{
    // Raise the HID board's calibration flash write for the slot: 0 raised, -1 refused.
    std::function<int(int seq)> saveHidCalToFlashStart;
    // The request's state: 1 pending, 0 written, -1 failed.
    std::function<int(int seq)> saveHidCalToFlashStatus;
    // No-driver calibration: computes kx, ky, xoffset, yoffset into result[4] and raises the write.
    std::function<int(const POINTXY *points, int *result)> saveAutoCalToFlashStart;
    std::function<int()> saveAutoCalToFlashStatus;
    // The board-information window (burn tool): enable one of its buttons (2 calibrate, 5 burn),
    // whether its express-key coordinates are valid, and its key total.
    std::function<void(int button, int enabled)> burnSetButtonEnabled;
    std::function<int()> burnIsHotkeyCoordValid;
    std::function<void()> burnUpdateHotkeyTotalNum;
    // The shell's one-tool-window flag is cleared when a tool window closes.
    std::function<void()> toolWindowClosed;
    // The screen dialog shows itself again after a classroom-set dialog closes.
    std::function<void()> showScreenDialog;
    // A calibration page opened by a window of this layer becomes the page the board events
    // are routed to.
    std::function<void(Calibrate *page)> calibratePageOpened;
    std::function<void(ComplexBrdCalibrate *page)> complexPageOpened;
    std::function<void(HotkeyCalibrate *page)> hotkeyCalibratePageOpened;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kCalibrationLinkEntries = std::make_tuple(
    SLATE_CALLOUT(CalibrationLinks, saveHidCalToFlashStart), SLATE_CALLOUT(CalibrationLinks, saveHidCalToFlashStatus),
    SLATE_CALLOUT(CalibrationLinks, saveAutoCalToFlashStart), SLATE_CALLOUT(CalibrationLinks, saveAutoCalToFlashStatus),
    SLATE_CALLOUT(CalibrationLinks, burnSetButtonEnabled), SLATE_CALLOUT(CalibrationLinks, burnIsHotkeyCoordValid),
    SLATE_CALLOUT(CalibrationLinks, burnUpdateHotkeyTotalNum), SLATE_CALLOUT(CalibrationLinks, toolWindowClosed),
    SLATE_CALLOUT(CalibrationLinks, showScreenDialog), SLATE_CALLOUT(CalibrationLinks, calibratePageOpened),
    SLATE_CALLOUT(CalibrationLinks, complexPageOpened), SLATE_CALLOUT(CalibrationLinks, hotkeyCalibratePageOpened));
static_assert(slate::listsWholeTable(kCalibrationLinkEntries),
              "kCalibrationLinkEntries must list every member of CalibrationLinks");
CalibrationLinks &calibrationLinks();

} // namespace slate::calibration

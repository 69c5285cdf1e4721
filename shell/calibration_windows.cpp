// Joins the calibration windows to the shell: their tray factories, the board-point receivers of
// the open page, and the calls the windows make upward (the one-tool-window flag, the screen
// dialog shown again).

#include "shell/calibration_windows.h"

#include "boards/families/flash_requests.h"

#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "calibration/complexbrd.h"
#include "calibration/hotkeycalibrate.h"
#include "calibration/hotkeytest.h"
#include "calibration/setscreen.h"
#include "calibration/simulatehotkey.h"
#include "shell/duzoraruvcomm.h"
#include "shell/gui_state.h"
#include "shell/tool_windows.h"

#include <QPointer>

namespace {

// Set by the SetScreen factory below and read by showScreenDialog. QPointer turns null when the
// dialog is deleted, so a later request to show it does nothing instead of reaching a dead window.
QPointer<SetScreen> g_screenDialog;

// Board points, pen-up, the board's right button and its loss go to this page from now on.
void routeToCalibratePage(Calibrate *page)
{
    // The receivers hold a copy of this guarded pointer and stay installed after the page is gone;
    // each lambda then finds null and drops the event. Routing a second page overwrites all four
    // receivers, so only the page routed last gets events.
    QPointer<Calibrate> c(page);
    PageReceivers &r = pageReceivers();
    r.calibrateClicked = [c](int x, int y) {
        if (c)
            c->OnWBClicked(x, y);
    };
    r.calibrateBoardConnected = [c](int connected) {
        if (c)
            c->SetBoardConnected(connected);
    };
    r.calibrateResetPoints = [c] {
        if (c)
            c->ResetEffectivePoints();
    };
    r.calibrateQuit = [c] {
        if (c)
            c->SetQuit();
    };
}

// Fills only the complex receivers, so those of an ordinary calibration page stay as they are.
// Points carry their board family along, which the ordinary page's receiver does not pass.
void routeToComplexPage(ComplexBrdCalibrate *page)
{
    QPointer<ComplexBrdCalibrate> c(page);
    PageReceivers &r = pageReceivers();
    r.complexClicked = [c](int family, int x, int y) {
        if (c)
            c->OnWBClicked(family, x, y);
    };
    r.complexBoardConnected = [c](int connected) {
        if (c)
            c->SetBoardConnected(connected);
    };
    r.complexQuit = [c] {
        if (c)
            c->SetQuit();
    };
}

// Three receivers only: this page takes points, the reset and the quit, but no connect or
// disconnect notice.
void routeToHotkeyCalibratePage(HotkeyCalibrate *page)
{
    QPointer<HotkeyCalibrate> c(page);
    PageReceivers &r = pageReceivers();
    r.hotkeyCalibrateClicked = [c](int x, int y) {
        if (c)
            c->OnWBClicked(x, y);
    };
    r.hotkeyCalibrateResetPoints = [c] {
        if (c)
            c->ResetEffectivePoints();
    };
    r.hotkeyCalibrateQuit = [c] {
        if (c)
            c->SetQuit();
    };
}

// Test samples, key presses and pen-up of every board in test mode go to this page from now on.
void routeToTestPage(HotKeyTest *page)
{
    QPointer<HotKeyTest> t(page);
    PageReceivers &r = pageReceivers();
    r.testPageBoardChanged = [t] {
        if (t)
            t->drawBoardHeader();
    };
    r.testPagePoint = [t](int comNo, int boardType, const TESTPOINTINFO &point) {
        if (t)
            t->drawAdjustPointImage(comNo, boardType, point);
    };
    r.testPageKey = [t](int posFlag, const TESTBUTTONINFO &button) {
        if (!t)
            return;
        // 0 draws the left keys, 1 the right keys and 2 the level keys; any other position is
        // ignored.
        if (posFlag == 0)
            t->drawLeftKeyImage(button);
        else if (posFlag == 1)
            t->drawRightKeyImage(button);
        else if (posFlag == 2)
            t->drawLevelKeyImage(button);
    };
    r.testPagePenUp = [t] {
        if (!t)
            return;
        // The pen-up call names no key or board, so all three key images and the work area are
        // released together.
        t->drawLeftKeyImageUp();
        t->drawRightKeyImageUp();
        t->drawLevelKeyImageUp();
        t->drawWorkereaUp();
    };
}

} // namespace

void InstallCalibrationWindows()
{
    // The page is routed as soon as it is built, before the caller gets it back, so board events
    // that follow already reach it.
    RegisterToolWindow(ToolWindow::Calibrate, [](QWidget *parent) -> QWidget * {
        auto *page = new Calibrate(parent);
        routeToCalibratePage(page);
        return page;
    });
    RegisterToolWindow(ToolWindow::SetScreen, [](QWidget *parent) -> QWidget * {
        auto *dialog = new SetScreen(parent);
        dialog->OnInitDialog();
        g_screenDialog = dialog;
        return dialog;
    });
    RegisterToolWindow(ToolWindow::HotKeyTest, [](QWidget *parent) -> QWidget * {
        auto *page = new HotKeyTest(parent);
        routeToTestPage(page);
        return page;
    });
    // This window gets no board receivers, so its factory only builds it.
    RegisterToolWindow(ToolWindow::SimulateHotkey,
                       [](QWidget *parent) -> QWidget * { return new SimulateHotkey(parent); });
    slate::calibration::CalibrationLinks &l = slate::calibration::calibrationLinks();
    // A calibration saved into the board's flash goes through the board readers' requests.
    l.saveHidCalToFlashStart = SaveHIDCalibrateInfoToFlash_Start;
    l.saveHidCalToFlashStatus = SaveHIDCalibrateInfoToFlash_Status;
    // The constant 0 says nothing about the flash write; the outcome is reported through result
    // and the status call.
    l.saveAutoCalToFlashStart = [](const POINTXY *points, int *result) {
        SaveAutoCaliInfoToFlash_Start(points, result);
        return 0;
    };
    l.saveAutoCalToFlashStatus = SaveAutoCaliInfoToFlash_Status;
    l.toolWindowClosed = [] { g_nDialogShowing = 0; };
    // Calibrate is also routed by its tray factory. The complex and hotkey calibration pages have
    // no factory here, so these links are what connects them to the board events.
    l.calibratePageOpened = routeToCalibratePage;
    l.complexPageOpened = routeToComplexPage;
    l.hotkeyCalibratePageOpened = routeToHotkeyCalibratePage;
    l.showScreenDialog = [] {
        if (g_screenDialog)
            g_screenDialog->show();
    };
}

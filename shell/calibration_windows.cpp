// Joins the calibration windows to the shell: their tray factories, the board-point receivers of
// the open page, and the calls the windows make upward (the one-tool-window flag, the screen
// dialog shown again).

#include "shell/calibration_windows.h"
#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "shell/duzoraruvcomm.h"
#include "shell/gui_state.h"
#include "shell/tool_windows.h"

#include <QPointer>

void InstallCalibrationWindows()
{
    RegisterToolWindow(ToolWindow::Calibrate, [](QWidget *parent) -> QWidget * {
        auto *page = new Calibrate(parent);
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
        return page;
    });
    slate::calibration::CalibrationLinks &l = slate::calibration::calibrationLinks();
    l.toolWindowClosed = [] { g_nDialogShowing = 0; };
}

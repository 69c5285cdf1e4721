#pragma once
// Process-wide state of the application shell: which tool window and page are open, the burn and
// diagnosis modes, the tray toggles, and the three application message boxes. All of it is used
// in the GUI thread only.

#include "calibration/calib_state.h"

#include <QString>

class QMessageBox;

// 1 while a tool window of the tray menu is open (one at a time).
extern int g_nDialogShowing;
// 0 normal, 1 a burn window has the board, 2 board-information window opened for reading flash.
extern int g_gui_nBurnMode;
// 1 while the remote diagnosis window is open.
extern int g_gui_nRemoteDiagnosing;
// State of the autostart entry (0 at start).
extern int g_gui_nAutoRun;
// 1 single pen (at start), 2 dual pen.
extern int g_nPenMode;
// Non-volume device arrivals minus removals seen by the native-message hook.
extern int g_gui_nDeviceArrivals;

// The three application message boxes, created at start and deleted at quit.
extern QMessageBox *g_gui_updateMsgBox;
extern QMessageBox *g_gui_aboutMsgBox;
extern QMessageBox *g_gui_warningBox;

// Creates the three boxes (parentless); logs a box that cannot be created.
void CreateAppMessageBoxes();
void DeleteAppMessageBoxes();
// Runs an application box modally through the prompts interface; a box already showing is not
// shown a second time (answers false then).
bool RunAppMessageBox(QMessageBox *box);

// "serverconfig.dat" of the configuration directory.
QByteArray UserConfigFile();
// Writes the running state into "serverconfig.dat" as every quit does (fn names the caller in the
// log).
void SaveRunningStateAtQuit(const char *fn);

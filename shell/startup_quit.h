#pragma once
// The orderly quit while the program starts. The quit signals are handled from the first moment
// (before any box can show); until the main window takes over, a signal ends the box on screen
// and is kept for the start-up to see at its next step, which then quits in order.

namespace slate::shell {

// The quit action of the start-up: remembers the request and ends the modal box on screen.
void requestStartupQuit();
bool startupQuitRequested();
void resetStartupQuit(); // for tests

// Shows the logging notice of the start-up (logging on and "COMMON/showlogdlg" 1). Answers false
// when a quit was requested before or while it showed.
bool ShowStartupNotice();

// The quit before the main window exists: with the settings read, the running state is saved
// as at every quit; the message boxes are deleted and the logs closed. Answers the exit code, 0.
int QuitDuringStartup(bool settingsRead);

} // namespace slate::shell

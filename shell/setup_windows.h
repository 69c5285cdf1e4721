#pragma once
// Registers the board set-up windows with the tray and connects their calls into the shell.
void InstallSetupWindows();

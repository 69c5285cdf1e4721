#pragma once
// Registers the tray's online-update and remote-diagnosis windows.

void InstallUpdateAndDiagnoseWindows();

#pragma once
// Registers the calibration windows with the tray and connects their calls into the shell.
void InstallCalibrationWindows();

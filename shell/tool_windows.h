#pragma once
// The tool windows and pages that the tray menu opens. Each is built by its own module, which
// registers a factory here when it initialises; the menu entry of a window whose factory is not
// registered stays disabled, and its slot logs that the window cannot be created.

#include <QWidget>

#include <functional>

enum class ToolWindow {
    SetScreen,  // calibration entry: screen assignment
    Calibrate,  // left, right, no-driver and direct calibration pages
    HotKeyTest, // hotkey test page
    SimulateHotkey,
    SetIRParam,
    SetLanParam,
    SetWireless,
    PktLossTest,
    RemoteDiagnose,
    SetConfig, // the settings window
    SetAP,
    SetProjector,
    SetCapSensitivity,
    LightTest,
    LinearTest,
    MultiIRTest,
    Update,        // online update
    FirmUpgrade,   // burn tool
    BurnBoardInfo, // board-information window
    Count
};

// Creates the window (parentless unless a parent is given); null when it cannot be created.
using ToolWindowFactory = std::function<QWidget *(QWidget *parent)>;

void RegisterToolWindow(ToolWindow which, ToolWindowFactory factory);
// The registered factory, or an empty one.
ToolWindowFactory ToolWindowFactoryFor(ToolWindow which);
bool ToolWindowAvailable(ToolWindow which);
// Forgets every factory (tests).
void ResetToolWindows();

#pragma once
// What the settings window calls outside itself. The services of the lower layers are called
// through this table so that a test can record them; the entries that reach upward (the shell)
// and the requests to the board readers and the Wi-Fi box are filled by the composition root. An
// empty entry means "not available": the window treats the call as failed.

#include <QString>
#include <QWidget>

#include <functional>

struct APInfo;

namespace slate::settingswindow {

struct SetConfigLinks
{
    SetConfigLinks();

    // ---- the shell (filled by the composition root) ----
    std::function<void()> windowClosed; // clears the one-tool-window flag
    std::function<void()> updateMenu;   // rebuilds the tray menu

    // ---- services of the lower layers (filled here with the real ones) ----
    std::function<int()> startSocketThread;
    std::function<int(int)> requestWorkMode;
    std::function<void()> noticeIfNotCalibrate;
    std::function<int(const char *, int)> startTuio;
    std::function<int()> stopTuio;
    std::function<int()> saveConfigToFile;
    std::function<int()> readDefaultConfig;
    std::function<void()> readMultiIRDat;
    std::function<int()> getLangInfo;

    // ---- the board readers and the Wi-Fi box (filled by the composition root) ----
    std::function<int(int threshold, int apply)> setPSThreshold;
    std::function<int()> smartPenScanStart;
    std::function<int()> smartPenScanStop;
    std::function<int(APInfo *)> getAPParam; // reads the Wi-Fi box
    std::function<void(const int *params)> setSleepIntervalToFlashStart;
    std::function<int()> sleepIntervalToFlashStatus;

    // ---- seams ----
    // The open-file dialog of the browse buttons: (parent, starting path, native dialog) → the
    // chosen file, or an empty text when the user cancelled. Empty: Qt's file dialog.
    std::function<QString(QWidget *, const QString &, bool)> openFileName;
    int burnLimitMs = 120000; // how long a sleep-interval burn may stay unanswered
};

SetConfigLinks &setConfigLinks();
// Back to the state at start (tests).
void resetSetConfigLinks();

} // namespace slate::settingswindow

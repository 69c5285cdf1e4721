#pragma once
// What the settings window calls outside itself. The services of the lower layers are called
// through this table so that a test can record them; the entries that reach upward (the shell)
// and the requests to the board readers and the Wi-Fi box are filled by the composition root. An
// empty entry means "not available": the window treats the call as failed.

#include "core/callout_table.h"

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

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kSetConfigLinkEntries = std::make_tuple(
    SLATE_CALLOUT(SetConfigLinks, windowClosed), SLATE_CALLOUT(SetConfigLinks, updateMenu),
    SLATE_CALLOUT(SetConfigLinks, startSocketThread), SLATE_CALLOUT(SetConfigLinks, requestWorkMode),
    SLATE_CALLOUT(SetConfigLinks, noticeIfNotCalibrate), SLATE_CALLOUT(SetConfigLinks, startTuio),
    SLATE_CALLOUT(SetConfigLinks, stopTuio), SLATE_CALLOUT(SetConfigLinks, saveConfigToFile),
    SLATE_CALLOUT(SetConfigLinks, readDefaultConfig), SLATE_CALLOUT(SetConfigLinks, readMultiIRDat),
    SLATE_CALLOUT(SetConfigLinks, getLangInfo), SLATE_CALLOUT(SetConfigLinks, setPSThreshold),
    SLATE_CALLOUT(SetConfigLinks, smartPenScanStart), SLATE_CALLOUT(SetConfigLinks, smartPenScanStop),
    SLATE_CALLOUT(SetConfigLinks, getAPParam), SLATE_CALLOUT(SetConfigLinks, setSleepIntervalToFlashStart),
    SLATE_CALLOUT(SetConfigLinks, sleepIntervalToFlashStatus), SLATE_CALLOUT(SetConfigLinks, openFileName),
    SLATE_CALLOUT(SetConfigLinks, burnLimitMs));
static_assert(slate::listsWholeTable(kSetConfigLinkEntries),
              "kSetConfigLinkEntries must list every member of SetConfigLinks");

SetConfigLinks &setConfigLinks();
// Back to the state at start (tests).
void resetSetConfigLinks();

} // namespace slate::settingswindow

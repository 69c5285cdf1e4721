#pragma once
// What the burn tool window calls outside itself: the shell's flags and device discovery (filled
// by the composition root) and the dialogs a test replaces. An empty entry does nothing; an empty
// dialog entry uses Qt's own dialog.

#include "core/callout_table.h"

#include <QString>

#include <functional>

class QWidget;

namespace slate::factorytest {

struct FirmUpgradeLinks
{
    // The window closed: clears the one-tool-window and burn-mode flags and restarts device
    // discovery when the settings ask for it.
    std::function<void()> windowClosed;
    // Open-file dialog: (parent, starting folder) → the chosen file, empty when cancelled.
    std::function<QString(QWidget *, const QString &)> openFileName;
    // "Is a serial number wanted?": true for Yes.
    std::function<bool(QWidget *)> askSerialNumber;
    // Poll limits in ticks of 100 ms: past its limit the window says once that the job still
    // runs, and goes on polling until the worker has ended (each board exchange of a job has a
    // time-out of its own); a job is never cut off.
    int connectPollTicks = 1200; // 2 minutes: detection, handshakes and a bootloader restart
    int burnPollTicks = 18000;   // 30 minutes: a whole firmware image package by package
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kFirmUpgradeLinkEntries =
    std::make_tuple(SLATE_CALLOUT(FirmUpgradeLinks, windowClosed), SLATE_CALLOUT(FirmUpgradeLinks, openFileName),
                    SLATE_CALLOUT(FirmUpgradeLinks, askSerialNumber), SLATE_CALLOUT(FirmUpgradeLinks, connectPollTicks),
                    SLATE_CALLOUT(FirmUpgradeLinks, burnPollTicks));
static_assert(slate::listsWholeTable(kFirmUpgradeLinkEntries),
              "kFirmUpgradeLinkEntries must list every member of FirmUpgradeLinks");

FirmUpgradeLinks &firmUpgradeLinks();

} // namespace slate::factorytest

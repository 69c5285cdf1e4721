#pragma once
// Calls the board set-up windows make upward into the shell, filled by the composition root: the
// one-tool-window flag cleared when a window closes, and device discovery restarted after a window
// that stopped it.

#include "core/callout_table.h"

#include <functional>

namespace slate::peripherals {

struct SetupLinks
{
    // Clears the shell's one-tool-window flag.
    std::function<void()> toolWindowClosed;
    // Restarts device discovery when "COMMON/needconnect" is 1 (and marks it running).
    std::function<void()> restartScan;
    // Shows the dongle binding window again (after the signal test closed).
    std::function<void()> showWirelessDialog;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kSetupLinkEntries =
    std::make_tuple(SLATE_CALLOUT(SetupLinks, toolWindowClosed), SLATE_CALLOUT(SetupLinks, restartScan),
                    SLATE_CALLOUT(SetupLinks, showWirelessDialog));
static_assert(slate::listsWholeTable(kSetupLinkEntries), "kSetupLinkEntries must list every member of SetupLinks");

SetupLinks &setupLinks();

// Runs a link when it is set.
inline void callLink(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace slate::peripherals

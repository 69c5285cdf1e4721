#pragma once
// What the board-information page calls outside itself: the shell's flags and the calibration
// pages of the burn sequence (filled by the composition root). An empty entry does nothing; a page
// that cannot be opened, or a key table that cannot be computed, is reported as a failure.

#include "core/callout_table.h"
#include "core/pool/pool_records.h"

#include <functional>

class QWidget;

namespace slate::factorytest {

struct BurnBoardInfoLinks
{
    // The page closed: clears the one-tool-window flag and the burn window mode.
    std::function<void()> windowClosed;
    // Opens the detected HID board again after its information write (the reader that serves the
    // calibration): 0 when it is open.
    std::function<int()> reconnectBoard;
    // The composite calibration runs (1) or not (0).
    std::function<void(int on)> setCompositeCalibration;
    // Opens the hotkey-strip calibration page over the main screen for the board of pool slot 0
    // and puts the board into calibration mode; answers the page, null when it cannot be made.
    std::function<QWidget *()> openHotkeyCalibrate;
    // The same for the composite (EM+IR) calibration page, after the board's double mode.
    std::function<QWidget *()> openComplexCalibrate;
    // Rebuilds the edited key layout from the six hotkey-area corners of the edited board: the
    // strip geometry, the key totals and the key rectangles. False when it cannot be done.
    std::function<bool(const POINTXY points[6])> rebuildKeyTable;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kBurnBoardInfoLinkEntries = std::make_tuple(
    SLATE_CALLOUT(BurnBoardInfoLinks, windowClosed), SLATE_CALLOUT(BurnBoardInfoLinks, reconnectBoard),
    SLATE_CALLOUT(BurnBoardInfoLinks, setCompositeCalibration), SLATE_CALLOUT(BurnBoardInfoLinks, openHotkeyCalibrate),
    SLATE_CALLOUT(BurnBoardInfoLinks, openComplexCalibrate), SLATE_CALLOUT(BurnBoardInfoLinks, rebuildKeyTable));
static_assert(slate::listsWholeTable(kBurnBoardInfoLinkEntries),
              "kBurnBoardInfoLinkEntries must list every member of BurnBoardInfoLinks");

BurnBoardInfoLinks &burnBoardInfoLinks();

} // namespace slate::factorytest

#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its normal quit path: the handler only
// writes to a pipe, and the GUI thread reacts to it.

#include <functional>

namespace slate {
// Installs the handlers; onSignal runs in the GUI thread. Call once, right after the application
// object, before anything can show a box.
void installQuitSignals(std::function<void()> onSignal);
// Replaces what a signal runs (in the GUI thread).
void setQuitAction(std::function<void()> onSignal);
} // namespace slate

#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its normal quit path: the handler only
// writes to a pipe, and the GUI thread reacts to it.

#include <functional>

namespace slate {
// Installs the handlers; onSignal runs in the GUI thread. Call once, after the application object.
void installQuitSignals(std::function<void()> onSignal);
} // namespace slate

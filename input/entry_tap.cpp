/*
 * Holds the installed tap as a bare pointer, so the caller's object must outlive it.
 */
#include "input/entry.h"

#include <atomic>

namespace slate::input {

namespace {
std::atomic<const EntryTap *> g_tap{nullptr};
}

void setEntryTap(const EntryTap *tap)
{
    g_tap.store(tap);
}
const EntryTap *entryTap()
{
    return g_tap.load();
}

} // namespace slate::input

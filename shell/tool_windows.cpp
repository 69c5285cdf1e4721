/*
 * Keeps one factory per ToolWindow value; registering again replaces the earlier one.
 */
#include "shell/tool_windows.h"

#include <array>

namespace {
std::array<ToolWindowFactory, size_t(ToolWindow::Count)> &factories()
{
    // A function-local static is built at first use, so a registration from another file's static
    // initialiser finds it ready.
    static std::array<ToolWindowFactory, size_t(ToolWindow::Count)> f;
    return f;
}
} // namespace

void RegisterToolWindow(ToolWindow which, ToolWindowFactory factory)
{
    if (which < ToolWindow::Count)
        factories()[size_t(which)] = std::move(factory);
}

ToolWindowFactory ToolWindowFactoryFor(ToolWindow which)
{
    return which < ToolWindow::Count ? factories()[size_t(which)] : ToolWindowFactory();
}

bool ToolWindowAvailable(ToolWindow which)
{
    return bool(ToolWindowFactoryFor(which));
}

void ResetToolWindows()
{
    for (ToolWindowFactory &f : factories())
        f = nullptr;
}

#pragma once
// Calls of the shell into modules that plug in at start: the companion application's window
// messages and the start of outside programs. Tests install recorders.

#include "core/callout_table.h"
#include "shell/mainwindow.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace slate::shell {

struct ShellLinks
{
    // A window message of the companion application (UM_WBCOMMANDMSG, WM_COPYDATA, WM_BOARD_COMM,
    // WM_BOARD_DUALPENCHK): true when answered, with the answer in *reply.
    std::function<bool(const NativeMessage &m, int64_t *reply)> companionMessage;
    // Starts a program detached in its folder with an argument list; false when it failed.
    std::function<bool(const QString &program, const QStringList &args, const QString &workDir)> startProgram;
    // Replaces the process by a program (its name as the only argument); returns only on failure.
    // The instance lock is opened close-on-exec, so the successor is not refused as a second
    // instance.
    std::function<void(const QString &program, const QString &workDir)> execProgram;
    // The driver version that the board's firmware asks for ("%02X.%02X.%02X"), as the board
    // layer recorded it.
    std::function<QString()> firmwareDriverVersion;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kShellLinkEntries =
    std::make_tuple(SLATE_CALLOUT(ShellLinks, companionMessage), SLATE_CALLOUT(ShellLinks, startProgram),
                    SLATE_CALLOUT(ShellLinks, execProgram), SLATE_CALLOUT(ShellLinks, firmwareDriverVersion));
static_assert(slate::listsWholeTable(kShellLinkEntries), "kShellLinkEntries must list every member of ShellLinks");

ShellLinks &shellLinks();
// The real links: detached QProcess, execv.
void resetShellLinks();

} // namespace slate::shell

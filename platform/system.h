#pragma once
// Process and system services: single-instance lock, autostart entry, process priority and the
// operating-system description. Each has a Linux backend; tests replace the folders through
// the environment or the setters below.

#include <QString>

namespace slate::sys {

// Single instance: an exclusive flock on "<runtimeDir>/<name>.lock", opened O_CLOEXEC so a child
// program never inherits it. acquire() answers 1 when this process now holds the lock, 0 when
// another process holds it, -1 when the lock file cannot be created.
int acquireInstanceLock(const QString &name);
void releaseInstanceLock();

// Autostart entry: an XDG autostart desktop file "<name>.desktop". The folder is
// $SLATE_AUTOSTART_DIR when set, else /etc/xdg/autostart when writable, else
// $XDG_CONFIG_HOME/autostart. Enabling writes Exec=<exe>; disabling keeps the entry with an empty
// Exec and Hidden=true. Answers 0 or -1.
QString autostartDir();
int writeAutostart(const QString &name, const QString &exePath, bool enable);

// Raises the process to the highest priority available: round-robin realtime scheduling, else a
// lower nice value. Answers 0 when realtime scheduling was granted, 1 when only the nice value
// was raised, -1 when neither. A test can install a recorder.
using PriorityFn = int (*)();
int raiseProcessPriority();
// Gives the calling thread the realtime scheduling that raiseProcessPriority obtained for the
// process (threads started later do not inherit it). Answers false, changing nothing, when the
// process has no realtime scheduling or the system refuses it to the thread. Reader threads of
// boards call it as they start.
bool applyProcessPriorityToThread();
void setPriorityHook(PriorityFn fn); // nullptr restores the real call

// The system's name from /etc/os-release (PRETTY_NAME, else NAME and VERSION). Answers false when
// the file cannot be read. $SLATE_OS_RELEASE names another file (tests).
bool osReleaseName(QString *out);

// The identity of the running process for a later start to compare with: the system's boot id
// and the process id ("<boot id>:<pid>"). A process keeps it across execv; a reboot changes it.
QString processIdentity();

// Blocks until the process pid has ended or the file path no longer exists, whichever comes
// first; true when the process ended and the file is still there. A process that cannot be
// watched counts as ended. Waits on descriptors
// (a process descriptor and a folder watch), never on a timer.
bool waitProcessEndOrFileGone(qint64 pid, const QString &path);

} // namespace slate::sys

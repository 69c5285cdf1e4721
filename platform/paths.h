#pragma once
// Folders the program depends on: its own folder (executable, default Config, lang.dat, the
// libraries loaded at run time), the common data folder and the per-user runtime folder.

#include <QString>

namespace slate::paths {

// The program folder: the executable's directory, unless overridden (tests).
QString programDir();
void setProgramDirOverride(const QString &dir); // empty clears

// The machine-wide data folder that holds the "VekDriver" configuration folder: $SLATE_DATA_DIR
// when set (the configuration folder is then that folder itself), else /var/lib when writable,
// else $XDG_DATA_HOME (~/.local/share).
// Returns the full path of the VekDriver folder.
QString commonDataDir();

// $XDG_RUNTIME_DIR, or a private folder when it is not set: "/tmp/slate-runtime-<uid>" when that
// folder is this user's own and closed to others, else "<home>/.cache/slate-runtime", else a new
// folder under /tmp. A folder someone else prepared is never used.
QString runtimeDir();
// The choice of runtimeDir without $XDG_RUNTIME_DIR, from the given temporary and home folders.
QString fallbackRuntimeDir(const QString &tmpDir, const QString &homeDir);

// Why a folder is not safe to keep this user's files in, or an empty text when it is: it must be a
// real folder (not a link), owned by this user or by root, and not writable by every user. With
// privateOnly it must also be this user's own and closed to everyone else (mode 0700 or less).
// Every folder above it, resolved through links, must be owned by this user or root and not
// writable by every user unless sticky (as /tmp).
QString unsafeFolderReason(const QString &dir, bool privateOnly = false);
// The checks of unsafeFolderReason on the folders above dir only (the existing ones), for a folder
// about to be made.
QString unsafeParentReason(const QString &dir);
// The absolute path of dir with every link above it resolved (the last component is kept as it
// is, so a link there is still seen as one).
QString resolvedFolder(const QString &dir);

// Creates a folder (and its missing parents) readable and writable by its owner only (0700),
// or 0750 when groupRead is set. Existing folders are left as they are. Returns true when the
// folder exists afterwards.
bool makePrivateDir(const QString &dir, bool groupRead = false);
// makePrivateDir for a folder this user's files will go into: a missing folder is made only when
// unsafeParentReason finds nothing wrong above it, so nothing is made where someone else could
// swap or reach it. An existing folder is left as it is. Returns true when the folder exists
// afterwards.
bool makePrivateDirIfSafe(const QString &dir);

} // namespace slate::paths

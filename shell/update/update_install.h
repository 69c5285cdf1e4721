#pragma once
// Installation of a verified update package: the archive's listing is checked, the expected files
// are unpacked into a fresh private folder, every new file is staged next to its destination, and
// only then are the old files replaced by rename; any failure puts the old files back. The new
// version is recorded, the download folder cleaned, the running program stopped and saved and
// replaced by the new one.
//
// Until the new program confirms a good start, copies of the old program, settings files and
// version files stay in a folder beside the program, described by its marker file. A helper run
// from the old program's copy waits for the confirmation; should the new program fail to start or
// end before confirming, the helper (or, failing that, the next start) puts the old files back and
// starts the old program again.

#include "core/callout_table.h"

#include <QString>
#include <QStringList>

#include <functional>

extern QString g_szUpdateVersion;

namespace slate::update {

// The program file of the package and the name the running one is kept under.
constexpr const char *kProgramFile = "slate_daemon";
constexpr const char *kOldProgramFile = "old_slate_daemon";

struct InstallLinks
{
    // The archiver, run by absolute path.
    QString archiver = QStringLiteral("/usr/bin/7z");
    // Stops the boards and saves the running state before the process is replaced.
    std::function<void()> prepareRestart;
    // Starts the device discovery again when the new program could not be started.
    std::function<void()> resumeAfterFailedRestart;
    // Milliseconds the archiver may take to start and to end.
    int archiverWaitMs = 30000;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kInstallLinkEntries =
    std::make_tuple(SLATE_CALLOUT(InstallLinks, archiver), SLATE_CALLOUT(InstallLinks, prepareRestart),
                    SLATE_CALLOUT(InstallLinks, resumeAfterFailedRestart), SLATE_CALLOUT(InstallLinks, archiverWaitMs));
static_assert(slate::listsWholeTable(kInstallLinkEntries),
              "kInstallLinkEntries must list every member of InstallLinks");
InstallLinks &installLinks();
void resetInstallLinks();

// One entry of an archive's listing: its path and its unpacked size (-1 when not listed).
struct ArchiveEntry
{
    QString path;
    qint64 size = -1;
};

// Checks the technical listing of an archive ("7z l -slt", zip or tar form): no absolute path, no
// "..", no backslash, no link, device or pipe. Fills the entries; false with the reason otherwise.
bool CheckArchiveListing(const QByteArray &listing, QList<ArchiveEntry> *entries, QString *why);

// 0 unpacked; -1 the archiver did not start, -2 it did not end, -3 it failed, -4 the listing was
// refused, an expected file is missing from it or the files would unpack to more than the limit.
// Unpacks only the given names into outDir.
int ZipUncompress(const QString &package, const QString &outDir, const QStringList &names);

// The folder that keeps the old files until the new program confirms its start, and its marker.
QString updatePendingDir();
QString updatePendingMarker();

// Start of the program: when an update's marker is left by another process (the new program ended
// or the system stopped before it confirmed its start), the old files are put back and the old
// program replaces this process. Answers true when it fell back and the old program could not be
// started (the caller ends); false when there was nothing to do.
bool FallBackFromUnconfirmedUpdate(const QString &self);
// The new program reached its event loop: the old files are no longer needed.
void ConfirmUpdatedStart(const QString &self);
// The helper run from the old program's copy ("--watch-update <folder> <pid>"): waits until the
// process pid confirms its start or ends; in the second case puts the old files back and starts
// the old program. Answers 0, or 1 when the old files could not all be put back.
int WatchUpdatedStart(const QString &pendingDir, qint64 pid);

// Installs the package named g_szUpdateZipName in the download folder; returns only when the
// installation failed or the new program did not start.
void ReplaceFile_Window(const QString &folder);
void ModifyClientUpdateXml();
void ModifyDriverVersionOfConfig();

} // namespace slate::update

using slate::update::ReplaceFile_Window;

#pragma once
// Installation of a verified update package: the archive's listing is checked, the expected files
// are unpacked into a fresh private folder, every new file is staged next to its destination, and
// only then are the old files replaced by rename; any failure puts the old files back. The new
// version is recorded, the download folder cleaned, the running program stopped and saved and
// replaced by the new one.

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
    // Milliseconds the archiver may take to start and to end.
    int archiverWaitMs = 30000;
};
InstallLinks &installLinks();
void resetInstallLinks();

// Checks the technical listing of an archive ("7z l -slt"): no absolute path, no "..", no
// backslash, no link. Fills the entry paths; false with the reason otherwise.
bool CheckArchiveListing(const QByteArray &listing, QStringList *paths, QString *why);

// 0 unpacked; -1 the archiver did not start, -2 it did not end, -3 it failed, -4 the listing was
// refused or an expected file is missing from it. Unpacks only the given names into outDir.
int ZipUncompress(const QString &package, const QString &outDir, const QStringList &names);

// Installs the package named g_szUpdateZipName in the download folder; returns only when the
// installation failed or the new program did not start.
void ReplaceFile_Window(const QString &folder);
void ModifyClientUpdateXml();
void ModifyDriverVersionOfConfig();

} // namespace slate::update

using slate::update::ReplaceFile_Window;

/*
 * Unpacks a downloaded update package, puts its files in place and restarts into the new program,
 * with a way back at each stage. The package is listed and checked before it is unpacked; the new
 * files are staged beside their targets, the old ones copied to a pending folder, and only then
 * are they swapped by rename. The marker in that folder ties the parts together: while it exists
 * the update is unconfirmed. The new program removes it through ConfirmUpdatedStart; otherwise the
 * helper or a later start uses it to restore the old files.
 */
#include "shell/update/update_install.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/workmode.h"
#include "core/settings/lang.h"
#include "core/settings/xmlfiles.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "shell/shell_links.h"
#include "shell/update/vekupdate.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

// Set by ModifyClientUpdateXml and read by ModifyDriverVersionOfConfig, which writes nothing while
// it is empty.
QString g_szUpdateVersion;

namespace slate::update {

namespace {

InstallLinks realLinks()
{
    InstallLinks l;
    l.prepareRestart = [] {
        if (MainWindow *w = TheMainWindow())
            w->PrepareRestart();
    };
    l.resumeAfterFailedRestart = [] {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    };
    return l;
}

constexpr const char *kLog = "ReplaceFile_Window";

// The program has to stay first: ReplaceFile_Window takes reps[0] as the program and the entries
// from 1 on as configuration files.
QStringList expectedFiles()
{
    return {QString::fromLatin1(kProgramFile), QStringLiteral("UnifiedDevice.xml"), QStringLiteral("lang.dat")};
}

// Runs the archiver with the arguments in dir; 0, -1 not started, -2 not ended, -3 failed. The
// event loop keeps turning while it runs, so the windows stay responsive.
int runArchiver(const QStringList &args, const QString &dir, QByteArray *out = nullptr)
{
    const char *fn = "ZipUncompress";
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.setProcessChannelMode(QProcess::SeparateChannels);
    zip.start(installLinks().archiver, args);
    // The limit applies twice: once to this blocking wait for the start and once more, through the
    // timer below, to the run itself.
    if (!zip.waitForStarted(installLinks().archiverWaitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForStarted() error");
        return -1;
    }
    bool finished = false;
    QEventLoop loop;
    // The loop can also end through the timer or an application quit, so the flag, not the end of
    // exec(), tells whether the archiver has finished.
    QObject::connect(&zip, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(installLinks().archiverWaitMs);
    loop.exec();
    if (!finished) {
        // Over time, or the program is quitting.
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForFInished() error");
        // Disconnected first, so that the end caused by kill() no longer reaches the lambda. The
        // short wait then lets the child end before its QProcess object is destroyed.
        zip.disconnect(&loop);
        zip.kill();
        zip.waitForFinished(1000);
        return -2;
    }
    // Copied before the exit code is checked, so the output is handed over for result -3 as well.
    if (out)
        *out = zip.readAllStandardOutput();
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "archiver exit code %d", zip.exitCode());
        return -3;
    }
    return 0;
}

// A busy progress window while the package is unpacked (only where windows exist).
std::unique_ptr<QProgressDialog> showUnpacking(const QString &name)
{
    // A widget needs a QApplication. Under a plain QCoreApplication the answer is null, and the
    // caller just holds an empty pointer.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // A range of 0 to 0 makes the bar show activity without a percentage, as the archiver's
    // progress is not known here.
    auto busy = std::make_unique<QProgressDialog>(name, QString(), 0, 0);
    busy->setWindowTitle(GetLangStr(400));
    busy->setCancelButton(nullptr);
    busy->setMinimumDuration(0);
    busy->setWindowModality(Qt::ApplicationModal);
    busy->show();
    return busy;
}

// One replacement: the staged new file, its destination, and where the old one is kept.
struct Replacement
{
    QString staged;
    QString target;
    QString kept;
    bool moved = false;   // the old file is at kept
    bool placed = false;  // the new file is at target
};

// Undoes any mixture of finished and unfinished replacements, the last one first. The new file has
// to go before the old one returns, because QFile::rename does not overwrite. An entry that was
// only staged has both flags false and just loses its staged file.
void rollBack(std::vector<Replacement> &reps)
{
    for (auto it = reps.rbegin(); it != reps.rend(); ++it) {
        if (it->placed)
            QFile::remove(it->target);
        if (it->moved && !QFile::rename(it->kept, it->target))
            Pub_LogMessage(LOG_GUI, kLog, 3, "put back %s failed", it->target.toUtf8().constData());
        QFile::remove(it->staged);
    }
}

} // namespace

InstallLinks &installLinks()
{
    static InstallLinks links = realLinks();
    return links;
}

void resetInstallLinks()
{
    installLinks() = realLinks();
}

// Reads the listing line by line. A "Path = " line opens an entry, the lines after it add its size
// and type, and the next path or the end of the text closes it. The first bad entry refuses the
// whole package with the reason in *why; *entries may then hold the entries before it. Both
// pointers must be valid.
bool CheckArchiveListing(const QByteArray &listing, QList<ArchiveEntry> *entries, QString *why)
{
    entries->clear();
    const QList<QByteArray> lines = listing.split('\n');
    bool inEntries = false;
    ArchiveEntry entry;
    bool havePath = false;
    auto finish = [&](void) -> bool {
        if (!havePath)
            return true;
        // Cleared before the checks, so an entry is closed once only. With no entry open, as at
        // the first path line, finish() simply succeeds.
        havePath = false;
        const QString &path = entry.path;
        if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
            path.contains(QLatin1Char(':'))) {
            *why = QStringLiteral("absolute or foreign path: ") + path;
            return false;
        }
        // Compares whole path parts: "a/../b" is refused, while "a..b" is an ordinary name.
        for (const QString &part : path.split(QLatin1Char('/'))) {
            if (part == QLatin1String("..")) {
                *why = QStringLiteral("path leaves the folder: ") + path;
                return false;
            }
        }
        entries->append(entry);
        return true;
    };
    // The value of a "Name = value" line, without the blanks around it.
    auto value = [](const QByteArray &line, const char *key) { return line.mid(int(qstrlen(key))).trimmed(); };
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // What stands above the dashed line describes the archive itself, including a "Path = "
        // line of its own that must not count as an entry.
        if (!inEntries) {
            inEntries = line.startsWith("----------");
            continue;
        }
        if (line.startsWith("Path = ")) {
            if (!finish())
                return false;
            // The 7 is the length of "Path = ". The size starts at -1, meaning unknown, in case no
            // size line follows.
            entry = ArchiveEntry{QString::fromUtf8(line.mid(7)), -1};
            havePath = true;
        } else if (line.startsWith("Size =")) {
            bool ok = false;
            const qint64 size = value(line, "Size =").toLongLong(&ok);
            // An empty, unreadable or negative number becomes -1, which ZipUncompress refuses for
            // a file it wants.
            entry.size = ok && size >= 0 ? size : -1;
        } else if (line.startsWith("Attributes =") || line.startsWith("Mode =")) {
            // Zip lists the Unix mode after the DOS letters ("Attributes"), tar alone ("Mode"); a
            // link's mode starts with 'l', a device's with 'c' or 'b', a pipe's with 'p'.
            const QList<QByteArray> words = line.mid(line.indexOf('=') + 1).simplified().split(' ');
            for (const QByteArray &w : words) {
                // Only a word of ten characters is read as a mode. In "A -rw-r--r--" the "A" is
                // too short and the mode starts with '-', so the entry passes; "lrwxrwxrwx" is
                // refused. An 's' marks a socket.
                if (w.size() == 10 && (w[0] == 'l' || w[0] == 'c' || w[0] == 'b' || w[0] == 'p' || w[0] == 's')) {
                    *why = QStringLiteral("link or device entry: ") + entry.path;
                    return false;
                }
            }
        } else if (line.startsWith("Symbolic Link =") || line.startsWith("Hard Link =")) {
            // Tar lists both fields for every entry; only a named target makes a link.
            if (!value(line, line.startsWith("Symbolic") ? "Symbolic Link =" : "Hard Link =").isEmpty()) {
                *why = QStringLiteral("link entry: ") + entry.path;
                return false;
            }
        }
    }
    // No path line follows the last entry, so it is closed here.
    if (!finish())
        return false;
    if (!inEntries) {
        *why = QStringLiteral("no listing");
        return false;
    }
    return true;
}

// Lists the package, judges the listing, unpacks only the wanted names and checks the result on
// disk. Returns 0 on success, the -1 to -3 of runArchiver when the archiver fails, and -4 when the
// package or the unpacked files are refused. After a failure outDir may hold some files; removing
// them is left to the caller.
int ZipUncompress(const QString &package, const QString &outDir, const QStringList &names)
{
    const char *fn = "ZipUncompress";
    Pub_LogMessage(LOG_GUI, fn, 6, "szFileName == %s", package.toUtf8().constData());
    const QString dir = QFileInfo(package).absolutePath();
    const QString name = QFileInfo(package).fileName();
    QByteArray listing;
    // The archiver runs in the package's folder and gets the bare name. The "--" ends the options,
    // so a name that begins with a dash is still read as a file.
    int r = runArchiver({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), name}, dir, &listing);
    if (r != 0)
        return r;
    QList<ArchiveEntry> entries;
    QString why;
    if (!CheckArchiveListing(listing, &entries, &why)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "package refused: %s", why.toUtf8().constData());
        return -4;
    }
    // The sizes the listing gives bound what is unpacked, before anything is written.
    QHash<QString, qint64> listed;
    qint64 total = 0;
    for (const ArchiveEntry &e : entries) {
        // Other entries are not counted, because they are not unpacked either: only the wanted
        // names are passed to the second run.
        if (!names.contains(e.path))
            continue;
        if (e.size < 0) {
            Pub_LogMessage(LOG_GUI, fn, 3, "package refused: no size for %s", e.path.toUtf8().constData());
            return -4;
        }
        // Entries with the same path add up: two of 10 and 20 bytes allow the unpacked file up to
        // 30 bytes and count 30 towards the total.
        listed[e.path] += e.size;
        total += e.size;
        if (total > updateLimits().unpackedBytes) {
            Pub_LogMessage(LOG_GUI, fn, 3, "package refused: unpacks to more than %lld bytes",
                           static_cast<long long>(updateLimits().unpackedBytes));
            return -4;
        }
    }
    for (const QString &n : names) {
        if (!listed.contains(n)) {
            Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exist in the package", n.toUtf8().constData());
            return -4;
        }
    }
    QStringList args{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + outDir, QStringLiteral("--"),
                     name};
    args += names;
    r = runArchiver(args, dir);
    if (r != 0)
        return r;
    for (const QString &n : names) {
        const QFileInfo fi(outDir + QLatin1Char('/') + n);
        // The listing is only what the package says about itself, so the result is checked too: a
        // regular file, not a link, and no larger than listed.
        if (fi.isSymLink() || !fi.isFile() || fi.size() > listed.value(n)) {
            Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exist in %s, after ZipUncompress", n.toUtf8().constData(),
                           outDir.toUtf8().constData());
            return -4;
        }
    }
    return 0;
}

namespace {

constexpr const char *kPendingFolder = ".update-pending";
constexpr const char *kMarkerFile = "marker.ini";

QString markerIn(const QString &dir)
{
    return dir + QLatin1Char('/') + QLatin1String(kMarkerFile);
}

// rename(2) replaces an existing target in one step, which QFile::rename refuses to do. Both paths
// must be on the same file system.
bool replaceByRename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Copies every target that exists into dir and writes the marker naming them (and the ones that
// did not exist); the marker is the last thing written.
bool keepOldFiles(const QString &dir, const QStringList &targets, const QString &program, const QString &appDir)
{
    // Remains of an earlier attempt go first, so that old copies and an old marker cannot mix with
    // the new ones.
    QDir(dir).removeRecursively();
    if (!slate::paths::makePrivateDir(dir))
        return false;
    QStringList copies;
    for (int i = 0; i < targets.size(); ++i) {
        const QFileInfo fi(targets[i]);
        if (!fi.exists()) {
            // The empty name keeps copies in step with targets and records that the file did not
            // exist; putBackOldFiles then deletes such a target.
            copies << QString();
            continue;
        }
        // The index keeps equal file names apart: targets 4 and 5 are both version.dat and become
        // "4-version.dat" and "5-version.dat". The helper's path relies on the "0-" form for the
        // program.
        const QString copy = QString::number(i) + QLatin1Char('-') + fi.fileName();
        if (!QFile::copy(targets[i], dir + QLatin1Char('/') + copy))
            return false;
        copies << copy;
    }
    QSettings marker(markerIn(dir), QSettings::IniFormat);
    // execv keeps the process, so the new program is expected to report this same identity. That
    // is how its first start is told from a later one.
    marker.setValue(QStringLiteral("identity"), slate::sys::processIdentity());
    marker.setValue(QStringLiteral("program"), program);
    marker.setValue(QStringLiteral("appdir"), appDir);
    marker.beginWriteArray(QStringLiteral("files"), int(targets.size()));
    for (int i = 0; i < targets.size(); ++i) {
        marker.setArrayIndex(i);
        marker.setValue(QStringLiteral("target"), targets[i]);
        marker.setValue(QStringLiteral("copy"), copies[i]);
    }
    marker.endArray();
    marker.sync();
    return marker.status() == QSettings::NoError;
}

// Puts every file the marker names back from its copy (a file that did not exist before the
// update is removed), then removes the folder. False when a file could not be put back: the
// folder then stays for the next start.
bool putBackOldFiles(const QString &dir)
{
    const char *fn = "PutBackOldFiles";
    bool ok = true;
    {
        // The inner block ends the QSettings object before its file is deleted below.
        QSettings marker(markerIn(dir), QSettings::IniFormat);
        const int n = marker.beginReadArray(QStringLiteral("files"));
        for (int i = 0; i < n; ++i) {
            marker.setArrayIndex(i);
            const QString target = marker.value(QStringLiteral("target")).toString();
            const QString copy = marker.value(QStringLiteral("copy")).toString();
            if (target.isEmpty())
                continue;
            if (copy.isEmpty()) {
                if (QFileInfo::exists(target))
                    QFile::remove(target);
                continue;
            }
            // Copied beside the target, then renamed over it: the target is whole at every moment.
            const QString staged = target + QStringLiteral(".restore");
            // QFile::copy does not overwrite, so a file left by an interrupted attempt would make
            // the copy fail.
            QFile::remove(staged);
            if (!QFile::copy(dir + QLatin1Char('/') + copy, staged) || !replaceByRename(staged, target)) {
                QFile::remove(staged);
                Pub_LogMessage(LOG_GUI, fn, 3, "put back %s failed", target.toUtf8().constData());
                // One failure does not stop the others: the remaining files are still put back,
                // and the marker stays for another try.
                ok = false;
                continue;
            }
            Pub_LogMessage(LOG_GUI, fn, 6, "put back %s OK", target.toUtf8().constData());
        }
        marker.endArray();
    }
    if (ok) {
        // The marker goes before the copies. If the removal is cut short, what remains has no
        // marker and is ignored; its disappearance also ends the wait in WatchUpdatedStart.
        QFile::remove(markerIn(dir));
        QDir(dir).removeRecursively();
    }
    return ok;
}

QString markerValue(const QString &dir, const char *key)
{
    return QSettings(markerIn(dir), QSettings::IniFormat).value(QLatin1String(key)).toString();
}

} // namespace

QString updatePendingDir()
{
    return QString::fromUtf8(g_szAppDir) + QLatin1Char('/') + QLatin1String(kPendingFolder);
}

QString updatePendingMarker()
{
    return markerIn(updatePendingDir());
}

// Answers true only when the old files are back but their program could not be started; after a
// successful exec it does not return. False means there is nothing to undo, or that a file could
// not be put back and the start goes on with the files as they are.
bool FallBackFromUnconfirmedUpdate(const QString &self)
{
    const char *fn = "FallBackFromUnconfirmedUpdate";
    const QString dir = updatePendingDir();
    if (!QFileInfo::exists(markerIn(dir)) || markerValue(dir, "identity") == self)
        return false; // no update pending, or this is the updated program's own first start
    Pub_LogMessage(LOG_GUI, fn, 3, "the updated program never confirmed its start, going back to the old one");
    // Read before the files are put back, because that removes the marker.
    const QString program = markerValue(dir, "program");
    const QString appDir = markerValue(dir, "appdir");
    if (!putBackOldFiles(dir))
        return false;
    const auto &exec = slate::shell::shellLinks().execProgram;
    if (exec)
        exec(program, appDir);
    Pub_LogMessage(LOG_GUI, fn, 3, "start of %s failed, errno:%d", program.toUtf8().constData(), errno);
    return true;
}

void ConfirmUpdatedStart(const QString &self)
{
    const QString dir = updatePendingDir();
    // A marker with another identity belongs to an update that this process did not come from, so
    // it is left alone.
    if (!QFileInfo::exists(markerIn(dir)) || markerValue(dir, "identity") != self)
        return;
    // The marker goes first: a copy left without it is never put back.
    QFile::remove(markerIn(dir));
    QDir(dir).removeRecursively();
    Pub_LogMessage(LOG_GUI, "ConfirmUpdatedStart", 6, "the updated program started, old files removed");
}

// The helper's part: it waits until the watched process ends or the marker disappears. If the
// process ends first, the old files are put back and the old program is started detached. Returns
// 1 only when a file could not be put back.
int WatchUpdatedStart(const QString &pendingDir, qint64 pid)
{
    if (!slate::sys::waitProcessEndOrFileGone(pid, markerIn(pendingDir)))
        return 0; // confirmed, or put back by the installer itself
    const QString program = markerValue(pendingDir, "program");
    const QString appDir = markerValue(pendingDir, "appdir");
    if (!putBackOldFiles(pendingDir))
        return 1;
    const auto &start = slate::shell::shellLinks().startProgram;
    if (start)
        start(program, {}, appDir);
    return 0;
}

// Carries out the whole update. It has no result: failures are logged, and each early return sets
// g_nDialogShowing back to 0. Up to the renames a failure leaves the installed files as they were,
// during the renames rollBack() restores them, and after that the pending copies do. On success
// the process is replaced and the function does not return.
void ReplaceFile_Window(const QString &folder)
{
    const char *fn = kLog;
    Pub_LogMessage(LOG_GUI, fn, 6, "g_szUpdateZipName == %s", g_szUpdateZipName.toUtf8().constData());
    // The name is appended to folder, so it must not contain a path of its own.
    if (!IsPlainFileName(g_szUpdateZipName)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "package name refused");
        g_nDialogShowing = 0;
        return;
    }
    if (!QFileInfo(installLinks().archiver).isExecutable()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exists", installLinks().archiver.toUtf8().constData());
        g_nDialogShowing = 0;
        return;
    }
    const QString package = folder + QLatin1Char('/') + g_szUpdateZipName;
    // Placed inside the download folder; its destructor removes it on the early returns.
    QTemporaryDir unpacked(folder + QStringLiteral("/unpack-XXXXXX"));
    if (!unpacked.isValid()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "mkdir in %s failed", folder.toUtf8().constData());
        g_nDialogShowing = 0;
        return;
    }
    int unpackResult;
    {
        // The block closes the progress window before the result is dealt with.
        const std::unique_ptr<QProgressDialog> busy = showUnpacking(g_szUpdateZipName);
        unpackResult = ZipUncompress(package, unpacked.path(), expectedFiles());
    }
    if (unpackResult != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "ZipUncompress(%s) error", g_szUpdateZipName.toUtf8().constData());
        g_nDialogShowing = 0;
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "ZipUncompress(%s) OK", g_szUpdateZipName.toUtf8().constData());

    const QString configDir = QString::fromUtf8(g_szConfigPath);
    const QString appDir = QString::fromUtf8(g_szAppDir);
    Pub_LogMessage(LOG_GUI, fn, 6, "szConfigPath == %s", g_szConfigPath);

    // Stage every new file next to its destination first: nothing is replaced unless all of them
    // are there. The program is made runnable; the settings files are private to the owner, as
    // every file of the configuration directory.
    std::vector<Replacement> reps;
    for (const QString &n : expectedFiles()) {
        const bool isProgram = n == QLatin1String(kProgramFile);
        const QString dir = isProgram ? appDir : configDir;
        Replacement r;
        r.target = dir + QLatin1Char('/') + n;
        // Staged in the target's own folder, so the later rename stays on one file system. For
        // lang.dat the names are ".lang.dat.update" and ".lang.dat.old".
        r.staged = dir + QStringLiteral("/.") + n + QStringLiteral(".update");
        r.kept = isProgram ? dir + QLatin1Char('/') + QLatin1String(kOldProgramFile)
                           : dir + QStringLiteral("/.") + n + QStringLiteral(".old");
        QFile::remove(r.staged);
        const QFileDevice::Permissions mode =
            isProgram ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther
                      : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const bool ok = QDir().mkpath(dir) && QFile::copy(unpacked.path() + QLatin1Char('/') + n, r.staged) &&
                        QFile::setPermissions(r.staged, mode);
        // Added before the result is checked, so that rollBack also removes a staged file whose
        // copy or permissions failed.
        reps.push_back(r);
        if (!ok) {
            Pub_LogMessage(LOG_GUI, fn, 3, "copy File: %s error!!!", r.target.toUtf8().constData());
            rollBack(reps);
            g_nDialogShowing = 0;
            return;
        }
    }
    // The unpacked files are staged; their folder goes now, as the process may be replaced below.
    unpacked.remove();

    // Copies of the old files, kept until the new program confirms its start.
    const QString program = reps[0].target;
    const QString pending = updatePendingDir();
    const QStringList kept{program,
                           reps[1].target,
                           reps[2].target,
                           configDir + QStringLiteral("/ClientUpdate.xml"),
                           configDir + QStringLiteral("/version.dat"),
                           appDir + QStringLiteral("/Config/version.dat")};
    // The old program must exist, since the helper is started from its copy.
    if (!QFileInfo::exists(program) || !keepOldFiles(pending, kept, program, appDir)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "keeping the old files in %s failed", pending.toUtf8().constData());
        QDir(pending).removeRecursively();
        rollBack(reps);
        g_nDialogShowing = 0;
        return;
    }
    // The common end of a failed attempt. putBack is false where rollBack() has already restored
    // the files and the pending folder is gone.
    const auto failed = [&](bool putBack) {
        if (putBack && !putBackOldFiles(pending))
            Pub_LogMessage(LOG_GUI, fn, 3, "the old files could not all be put back, see %s",
                           pending.toUtf8().constData());
        g_nDialogShowing = 0;
    };

    // The old files move aside by rename and stay until the new ones are all in place.
    for (Replacement &r : reps) {
        // exists() follows links and reports a dangling one as absent, so links are asked for
        // separately. The name has to be free, as QFile::rename does not overwrite.
        if (QFileInfo::exists(r.kept) || QFileInfo(r.kept).isSymLink()) {
            if (!QFile::remove(r.kept)) {
                Pub_LogMessage(LOG_GUI, fn, 3, "remove %s error", r.kept.toUtf8().constData());
                rollBack(reps);
                QDir(pending).removeRecursively();
                failed(false);
                return;
            }
            Pub_LogMessage(LOG_GUI, fn, 6, "remove %s OK", r.kept.toUtf8().constData());
        }
        if (QFileInfo::exists(r.target)) {
            if (!QFile::rename(r.target, r.kept)) {
                Pub_LogMessage(LOG_GUI, fn, 3, "rename %s to %s error", r.target.toUtf8().constData(),
                               r.kept.toUtf8().constData());
                rollBack(reps);
                QDir(pending).removeRecursively();
                failed(false);
                return;
            }
            r.moved = true;
        }
        if (!QFile::rename(r.staged, r.target)) {
            Pub_LogMessage(LOG_GUI, fn, 3, "moveFile:%s error", r.target.toUtf8().constData());
            rollBack(reps);
            QDir(pending).removeRecursively();
            failed(false);
            return;
        }
        r.placed = true;
        Pub_LogMessage(LOG_GUI, fn, 6, "moveFile:%s OK", r.target.toUtf8().constData());
    }
    // Everything is in place: the old configuration copies go; the old program stays as
    // "old_slate_daemon" until the next start removes it.
    for (size_t i = 1; i < reps.size(); ++i)
        QFile::remove(reps[i].kept);

    // The first call sets g_szUpdateVersion for the second and reads UpdateConfig.xml, so both
    // come before the downloaded files are deleted.
    ModifyClientUpdateXml();
    ModifyDriverVersionOfConfig();

    QFile::remove(package);
    QFile::remove(folder + QStringLiteral("/UpdateConfig.xml"));

    // The helper runs from the old program's copy and waits for the new program to confirm its
    // start; without it nothing would bring the old program back, so the update does not go on.
    const auto &start = slate::shell::shellLinks().startProgram;
    // The name that keepOldFiles gives the first target. The process id passed along stays valid
    // for the new program, because execv does not change it.
    const QString helper = pending + QStringLiteral("/0-") + QLatin1String(kProgramFile);
    if (!start || !start(helper, {QStringLiteral("--watch-update"), pending, QString::number(::getpid())}, appDir)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "start of %s failed", helper.toUtf8().constData());
        failed(true);
        return;
    }

    Pub_LogMessage(LOG_GUI, fn, 6, "Will run slate_daemon which is get by autoupdate(call execv)");
    // Run only once the helper has started, so the failures above return without anything to
    // resume. Only a failed exec needs resumeAfterFailedRestart.
    if (installLinks().prepareRestart)
        installLinks().prepareRestart();
    const auto &exec = slate::shell::shellLinks().execProgram;
    if (exec)
        exec(program, appDir);
    // Still here: the new program could not be started. The old one goes on with its files.
    Pub_LogMessage(LOG_GUI, fn, 3, "execv function errno:%d", errno);
    // Putting the files back also removes the marker, which ends the helper's wait without it
    // starting a second copy of the old program.
    failed(true);
    QFile::remove(reps[0].kept);
    if (installLinks().resumeAfterFailedRestart)
        installLinks().resumeAfterFailedRestart();
}

// Carries the update time and the version from the downloaded XML over to ClientUpdate.xml. Both
// are read first: if either is empty, nothing is written.
void ModifyClientUpdateXml()
{
    const char *fn = "ModifyClientUpdateXml";
    const QString source = QString::fromUtf8(g_gui_szDownloadTemp) + QStringLiteral("/UpdateConfig.xml");
    const QString dest = QString::fromUtf8(g_szConfigPath) + QStringLiteral("/ClientUpdate.xml");
    Pub_LogMessage(LOG_GUI, fn, 6, "sourfile == %s", source.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "destfile == %s", dest.toUtf8().constData());
    XmlFiles server(source);
    const QString last = server.GetValue(g_szOsVersion, QStringLiteral("LastUpdateTime"));
    Pub_LogMessage(LOG_GUI, fn, 6, "LastUpdateTime get from %s == %s", "UpdateConfig.xml", last.toUtf8().constData());
    if (last.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of LastUpdateTime in UpdateConfig.xml is Null");
        return;
    }
    g_szUpdateVersion = server.GetValue(g_szOsVersion, QStringLiteral("Version"));
    Pub_LogMessage(LOG_GUI, fn, 6, "Version get from %s == %s", "UpdateConfig.xml",
                   g_szUpdateVersion.toUtf8().constData());
    if (g_szUpdateVersion.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of Version in UpdateConfig.xml is Null");
        return;
    }
    XmlFiles client(dest);
    QFile out(dest);
    client.SetValue(QStringLiteral("LastUpdateTime"), last, out);
    client.SetValue(QStringLiteral("Version"), g_szUpdateVersion, out);
}

// Writes the new version only into files that already exist; a missing version.dat is logged, not
// created.
void ModifyDriverVersionOfConfig()
{
    const char *fn = "ModifyDriverVersionOfConfig";
    if (g_szUpdateVersion.isEmpty())
        return;
    const QString user = QString::fromUtf8(g_szConfigPath) + QStringLiteral("/version.dat");
    if (!QFileInfo::exists(user)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "%s not exits", user.toUtf8().constData());
        return;
    }
    SetCfgFileAttributes(g_szConfigPath, 0);
    {
        // The block ends the QSettings object, and with it any write, before the attributes are
        // set back.
        QSettings ini(user, QSettings::IniFormat);
        ini.setValue(QStringLiteral("COMMON/version"), g_szUpdateVersion);
        ini.sync();
    }
    SetCfgFileAttributes(g_szConfigPath, 1);
    const QString shipped = QString::fromUtf8(g_szAppDir) + QStringLiteral("/Config/version.dat");
    if (QFileInfo::exists(shipped)) {
        QSettings ini(shipped, QSettings::IniFormat);
        ini.setValue(QStringLiteral("COMMON/version"), g_szUpdateVersion);
        ini.sync();
    } else {
        Pub_LogMessage(LOG_GUI, fn, 3, "%s not exits", shipped.toUtf8().constData());
    }
}

} // namespace slate::update

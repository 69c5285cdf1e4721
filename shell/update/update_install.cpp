#include "shell/update/update_install.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/xmlfiles.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "shell/shell_links.h"
#include "shell/update/vekupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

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
    return l;
}

constexpr const char *kLog = "ReplaceFile_Window";

QStringList expectedFiles()
{
    return {QString::fromLatin1(kProgramFile), QStringLiteral("UnifiedDevice.xml"), QStringLiteral("lang.dat")};
}

// Runs the archiver with the arguments in dir; 0, -1 not started, -2 not ended, -3 failed.
int runArchiver(const QStringList &args, const QString &dir, QByteArray *out = nullptr)
{
    const char *fn = "ZipUncompress";
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.setProcessChannelMode(QProcess::SeparateChannels);
    zip.start(installLinks().archiver, args);
    if (!zip.waitForStarted(installLinks().archiverWaitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForStarted() error");
        return -1;
    }
    if (!zip.waitForFinished(installLinks().archiverWaitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForFInished() error");
        zip.kill();
        zip.waitForFinished(1000);
        return -2;
    }
    if (out)
        *out = zip.readAllStandardOutput();
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "archiver exit code %d", zip.exitCode());
        return -3;
    }
    return 0;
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

bool CheckArchiveListing(const QByteArray &listing, QStringList *paths, QString *why)
{
    paths->clear();
    const QList<QByteArray> lines = listing.split('\n');
    bool inEntries = false;
    QString path;
    bool havePath = false;
    auto finish = [&](void) -> bool {
        if (!havePath)
            return true;
        havePath = false;
        if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
            path.contains(QLatin1Char(':'))) {
            *why = QStringLiteral("absolute or foreign path: ") + path;
            return false;
        }
        for (const QString &part : path.split(QLatin1Char('/'))) {
            if (part == QLatin1String("..")) {
                *why = QStringLiteral("path leaves the folder: ") + path;
                return false;
            }
        }
        paths->append(path);
        return true;
    };
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!inEntries) {
            inEntries = line.startsWith("----------");
            continue;
        }
        if (line.startsWith("Path = ")) {
            if (!finish())
                return false;
            path = QString::fromUtf8(line.mid(7));
            havePath = true;
        } else if (line.startsWith("Attributes = ")) {
            // The Unix mode follows the DOS letters; a link's mode starts with 'l'.
            const QList<QByteArray> words = line.mid(13).simplified().split(' ');
            for (const QByteArray &w : words) {
                if (w.size() == 10 && (w[0] == 'l' || w[0] == 'c' || w[0] == 'b' || w[0] == 'p' || w[0] == 's')) {
                    *why = QStringLiteral("link or device entry: ") + path;
                    return false;
                }
            }
        } else if (line.startsWith("Symbolic Link = ") || line.startsWith("Hard Link = ")) {
            *why = QStringLiteral("link entry: ") + path;
            return false;
        }
    }
    if (!finish())
        return false;
    if (!inEntries) {
        *why = QStringLiteral("no listing");
        return false;
    }
    return true;
}

int ZipUncompress(const QString &package, const QString &outDir, const QStringList &names)
{
    const char *fn = "ZipUncompress";
    Pub_LogMessage(LOG_GUI, fn, 6, "szFileName == %s", package.toUtf8().constData());
    const QString dir = QFileInfo(package).absolutePath();
    const QString name = QFileInfo(package).fileName();
    QByteArray listing;
    int r = runArchiver({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), name}, dir, &listing);
    if (r != 0)
        return r;
    QStringList paths;
    QString why;
    if (!CheckArchiveListing(listing, &paths, &why)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "package refused: %s", why.toUtf8().constData());
        return -4;
    }
    for (const QString &n : names) {
        if (!paths.contains(n)) {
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
        if (fi.isSymLink() || !fi.isFile()) {
            Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exist in %s, after ZipUncompress", n.toUtf8().constData(),
                           outDir.toUtf8().constData());
            return -4;
        }
    }
    return 0;
}

void ReplaceFile_Window(const QString &folder)
{
    const char *fn = kLog;
    Pub_LogMessage(LOG_GUI, fn, 6, "g_szUpdateZipName == %s", g_szUpdateZipName.toUtf8().constData());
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
    QTemporaryDir unpacked(folder + QStringLiteral("/unpack-XXXXXX"));
    if (!unpacked.isValid()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "mkdir in %s failed", folder.toUtf8().constData());
        g_nDialogShowing = 0;
        return;
    }
    if (ZipUncompress(package, unpacked.path(), expectedFiles()) != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "ZipUncompress(%s) error", g_szUpdateZipName.toUtf8().constData());
        g_nDialogShowing = 0;
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "ZipUncompress(%s) OK", g_szUpdateZipName.toUtf8().constData());

    const QString configDir = QString::fromUtf8(g_szConfigPath);
    const QString appDir = QString::fromUtf8(g_szAppDir);
    Pub_LogMessage(LOG_GUI, fn, 6, "szConfigPath == %s", g_szConfigPath);

    // Stage every new file next to its destination first: nothing is replaced unless all of them
    // are there.
    std::vector<Replacement> reps;
    for (const QString &n : expectedFiles()) {
        const QString dir = n == QLatin1String(kProgramFile) ? appDir : configDir;
        Replacement r;
        r.target = dir + QLatin1Char('/') + n;
        r.staged = dir + QStringLiteral("/.") + n + QStringLiteral(".update");
        r.kept = n == QLatin1String(kProgramFile) ? dir + QLatin1Char('/') + QLatin1String(kOldProgramFile)
                                                  : dir + QStringLiteral("/.") + n + QStringLiteral(".old");
        QFile::remove(r.staged);
        const bool ok = QDir().mkpath(dir) && QFile::copy(unpacked.path() + QLatin1Char('/') + n, r.staged);
        reps.push_back(r);
        if (!ok) {
            Pub_LogMessage(LOG_GUI, fn, 3, "copy File: %s error!!!", r.target.toUtf8().constData());
            rollBack(reps);
            g_nDialogShowing = 0;
            return;
        }
    }
    QFile::setPermissions(reps[0].staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);

    // The old files move aside by rename and stay until the new ones are all in place.
    for (Replacement &r : reps) {
        if (QFileInfo::exists(r.kept) || QFileInfo(r.kept).isSymLink()) {
            if (!QFile::remove(r.kept)) {
                Pub_LogMessage(LOG_GUI, fn, 3, "remove %s error", r.kept.toUtf8().constData());
                rollBack(reps);
                g_nDialogShowing = 0;
                return;
            }
            Pub_LogMessage(LOG_GUI, fn, 6, "remove %s OK", r.kept.toUtf8().constData());
        }
        if (QFileInfo::exists(r.target)) {
            if (!QFile::rename(r.target, r.kept)) {
                Pub_LogMessage(LOG_GUI, fn, 3, "rename %s to %s error", r.target.toUtf8().constData(),
                               r.kept.toUtf8().constData());
                rollBack(reps);
                g_nDialogShowing = 0;
                return;
            }
            r.moved = true;
        }
        if (!QFile::rename(r.staged, r.target)) {
            Pub_LogMessage(LOG_GUI, fn, 3, "moveFile:%s error", r.target.toUtf8().constData());
            rollBack(reps);
            g_nDialogShowing = 0;
            return;
        }
        r.placed = true;
        Pub_LogMessage(LOG_GUI, fn, 6, "moveFile:%s OK", r.target.toUtf8().constData());
    }
    // Everything is in place: the old configuration copies go; the old program stays as
    // "old_slate_daemon" until the next start removes it.
    for (size_t i = 1; i < reps.size(); ++i)
        QFile::remove(reps[i].kept);

    ModifyClientUpdateXml();
    ModifyDriverVersionOfConfig();

    QFile::remove(package);
    QFile::remove(folder + QStringLiteral("/UpdateConfig.xml"));

    Pub_LogMessage(LOG_GUI, fn, 6, "Will run slate_daemon which is get by autoupdate(call execv)");
    if (installLinks().prepareRestart)
        installLinks().prepareRestart();
    const auto &exec = slate::shell::shellLinks().execProgram;
    if (exec)
        exec(reps[0].target, appDir);
    Pub_LogMessage(LOG_GUI, fn, 3, "execv function errno:%d", errno);
    g_nDialogShowing = 0;
}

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

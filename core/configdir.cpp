#include "core/configdir.h"

#include "core/log.h"
#include "core/settings/defaults.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/serial.h"
#include "platform/system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

char g_szAppDir[400] = {0};
char g_szConfigPath[300] = {0};
int g_nCfgDirSource = 0;
int g_nPortable = 0;

namespace {

void copyText(char *dst, size_t cap, const QByteArray &src)
{
    const size_t n = std::min(cap - 1, size_t(src.size()));
    std::memcpy(dst, src.constData(), n);
    dst[n] = 0;
}

QString appDir()
{
    return QString::fromLocal8Bit(g_szAppDir);
}

// Owner-only permissions: never wider than the owner needs.
bool makeOwnerOnly(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true; // links carry no permissions of their own
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
    return ::chmod(p.constData(), mode) == 0;
}

} // namespace

void InitAppDirPath()
{
    // "System" is the locale codec; on Linux that is UTF-8.
    if (QTextCodec *c = QTextCodec::codecForName("System"))
        QTextCodec::setCodecForLocale(c);
    copyText(g_szAppDir, sizeof g_szAppDir, QFile::encodeName(slate::paths::programDir()));
}

void CheckDefaultServerConfig()
{
    const QString dir = appDir() + QStringLiteral("/Config");
    const QString file = dir + QStringLiteral("/serverconfig.dat");
    if (QFileInfo::exists(file)) {
        // A default file this program generated follows the driver version (a new build must
        // not meet its own older file as a version mismatch); installed ones are left alone.
        if (!DefaultServerConfigIsStale(file))
            return;
        Pub_LogMessage(LOG_GUI, "CheckDefaultServerConfig", 6, "regenerate %s", QFile::encodeName(file).constData());
        // In portable mode this file is the user's settings file: it is kept aside as at every
        // version change, and the new defaults stay portable.
        const QByteArray f = QFile::encodeName(file);
        const bool portable = GetConfigValue("COMMON/portable", f.constData()) == 1;
        if (portable) {
            const QString oldVersion = GetConfigString("COMMON/version", f.constData());
            const QString backup = BackupUserConfig(dir, dir, oldVersion, {QStringLiteral("/serverconfig.dat")});
            if (backup.isEmpty()) {
                Pub_LogMessage(LOG_GUI, "CheckDefaultServerConfig", 3,
                               "keeping the portable settings %s failed, left as they are", f.constData());
                return;
            }
            Pub_LogMessage(LOG_GUI, "CheckDefaultServerConfig", 6, "previous settings kept in %s",
                           QFile::encodeName(backup).constData());
        }
        QFile::remove(file);
        QDir().mkpath(dir);
        if (WriteDefaultServerConfig(f.constData()) == 0 && portable)
            ChangeConfigInfo("COMMON/portable", 1, f.constData());
        return;
    }
    QDir().mkpath(dir);
    WriteDefaultServerConfig(QFile::encodeName(file).constData());
}

int Pub_GetUserDataPath(char *path, int size, QStringList *refused)
{
    if (!path || size <= 0)
        return 3;
    path[0] = 0;
    // 1. The first usable line of Config/configpos.dat names the directory. Comment lines ("//"),
    //    blank and too-short lines are skipped; absolute paths are accepted. Any other line (a
    //    relative path, which would depend on the working folder, or a Windows drive path) is
    //    refused.
    QFile pos(appDir() + QStringLiteral("/Config/configpos.dat"));
    if (pos.open(QIODevice::ReadOnly)) {
        while (!pos.atEnd()) {
            QByteArray raw = pos.readLine(390);
            if (!raw.endsWith('\n') && !pos.atEnd()) {
                // Rest of an over-long line: skip it.
                while (!pos.atEnd() && !pos.readLine(390).endsWith('\n')) {
                }
            }
            char line[400] = {0};
            copyText(line, sizeof line, raw);
            Pub_TrimString(line);
            const size_t len = std::strlen(line);
            if (len < 3 || (line[0] == '/' && line[1] == '/'))
                continue;
            if (len >= sizeof g_szConfigPath || int(len) >= size)
                continue; // does not fit the configuration path
            if (line[0] != '/') {
                if (refused)
                    refused->append(QStringLiteral("not an absolute path: ") + QString::fromLocal8Bit(line));
                continue;
            }
            copyText(path, size_t(size), QByteArray(line));
            return 1;
        }
    }
    // 2. Portable mode: the program's own Config folder.
    const QByteArray own = QFile::encodeName(appDir() + QStringLiteral("/Config"));
    if (g_nPortable == 1) {
        copyText(path, size_t(size), own);
        return 3;
    }
    // 3. The common data folder, created when missing; else the program's own Config folder. A
    //    missing folder below one that someone else controls is not made, and stays the answer:
    //    SetConfigDirPath refuses it and says why.
    const QString common = slate::paths::commonDataDir();
    if (slate::paths::makePrivateDirIfSafe(common) || !slate::paths::unsafeParentReason(common).isEmpty()) {
        copyText(path, size_t(size), QFile::encodeName(common));
        return 2;
    }
    copyText(path, size_t(size), own);
    return 3;
}

// Portable mode is set in the program's own default file ("COMMON/portable").
static void readPortableFlag()
{
    const QByteArray defaults = QFile::encodeName(appDir() + QStringLiteral("/Config/serverconfig.dat"));
    const int portable = GetConfigValue("COMMON/portable", defaults.constData());
    g_nPortable = portable == -100 ? 0 : portable;
}

namespace {
// What the start-up found wrong in configpos.dat. Said on stderr at once; the log's level is only
// known once the settings are read, so the log gets it from LogConfigDirNotes.
QStringList g_configDirNotes;

void noteConfigDirProblem(const QString &text)
{
    std::fprintf(stderr, "slate_daemon: %s\n", text.toLocal8Bit().constData());
    g_configDirNotes.append(text);
}

} // namespace

QFileDevice::Permissions ConfigFilePermissions(const QString &dir)
{
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (QFile::permissions(dir) & QFileDevice::WriteGroup)
        p |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return p;
}

void LogConfigDirNotes()
{
    for (const QString &n : std::as_const(g_configDirNotes))
        Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 3, "%s", n.toLocal8Bit().constData());
    g_configDirNotes.clear();
}

int SetConfigDirPath()
{
    readPortableFlag();

    g_szConfigPath[0] = 0;
    g_configDirNotes.clear();
    char cfg[400] = {0};
    QStringList refused;
    const int ret = Pub_GetUserDataPath(cfg, sizeof cfg, &refused);
    for (const QString &r : refused)
        noteConfigDirProblem(QStringLiteral("configpos.dat line refused, ") + r);
    Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 6, "Pub_GetUserDataPath : nRet == %d", ret);
    g_nCfgDirSource = ret;
    if (std::strlen(cfg) == 0) {
        Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 3, "strlen(szCfgPath) == 0)");
        return -1;
    }
    // Links in the folders above are resolved once here: every later use of the folder goes to the
    // place that was checked, whatever a link is changed to afterwards.
    const QString dir = slate::paths::resolvedFolder(QString::fromLocal8Bit(cfg));
    const QByteArray resolved = dir.toLocal8Bit();
    // A directory that does not fit the path field is refused: cut short it would name another
    // folder, and the settings and logs would silently go there.
    if (size_t(resolved.size()) >= sizeof g_szConfigPath) {
        Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 3, "configuration directory too long (%d characters): %s",
                       int(resolved.size()), resolved.constData());
        return -1;
    }
    // A folder someone else controls (a link, another user's folder, one every user may write, or
    // one inside such a folder) would let them steer what this program writes: refused before
    // anything is written there.
    const bool existed = QFileInfo::exists(dir) || QFileInfo(dir).isSymLink();
    const QString why =
        existed ? slate::paths::unsafeFolderReason(dir) : slate::paths::unsafeParentReason(dir);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "slate_daemon: configuration folder %s refused: %s\n", resolved.constData(),
                     why.toLocal8Bit().constData());
        return -1;
    }
    if (!QFileInfo::exists(dir + QStringLiteral("/serverconfig.dat"))) {
        // A folder made here is private to this account (0700); one that was already there, for
        // example a folder several accounts share through their group, keeps its permissions.
        copyDirFiles(appDir() + QStringLiteral("/Config"), dir, true, ConfigFilePermissions(dir));
        Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 6, "seeded Dir:%s", resolved.constData());
    }
    copyText(g_szConfigPath, sizeof g_szConfigPath, resolved);
    Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 6, "g_szConfigPath == %s", g_szConfigPath);
    // A folder shared by several accounts but not writable by this one: the program runs on what
    // it can read, but no setting is saved and no log written. Said at once, not found out later.
    if (::access(g_szConfigPath, W_OK) != 0) {
        const QString text = QStringLiteral("The settings folder %1 cannot be written by this account: settings "
                                            "changes are not saved and no logs are written.")
                                 .arg(dir);
        std::fprintf(stderr, "slate_daemon: %s\n", text.toLocal8Bit().constData());
        Pub_LogMessage(LOG_GUI, "SetConfigDirPath", 3, "%s", text.toLocal8Bit().constData());
        slate::prompts().show(QMessageBox::Warning, GetLangStr(671), text, QMessageBox::Ok, QMessageBox::Ok);
    }
    // The serial ports the user declared (comports.dat) live here; discovery lists them from the
    // first pass on, before any port has been opened.
    slate::serial::catalog().setConfigDir(g_szConfigPath);
    SetCfgFileAttributes(g_szConfigPath, 1);
    return 0;
}

int SetFilesPermission(const char *dirPath)
{
    if (!dirPath || !QFileInfo(QString::fromLocal8Bit(dirPath)).isDir()) {
        Pub_LogMessage(LOG_GUI, "SetFilesPermission", 3, "dir not exits");
        return -1;
    }
    QDir dir(QString::fromLocal8Bit(dirPath));
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        const QString file = dir.absolutePath() + QLatin1Char('/') + e;
        const QByteArray f = file.toLocal8Bit();
        Pub_LogMessage(LOG_GUI, "SetFilesPermission", 6, "szFile == %s", f.constData());
        if (!makeOwnerOnly(file)) {
            Pub_LogMessage(LOG_GUI, "SetFilesPermission", 3, "set owner-only permission to %s error", f.constData());
            return -1;
        }
        Pub_LogMessage(LOG_GUI, "SetFilesPermission", 6, "set owner-only permission to %s OK", f.constData());
    }
    return 0;
}

bool copyDirFiles(const QString &fromDir, const QString &toDir, bool coverFileIfExist,
                  QFileDevice::Permissions filePermissions)
{
    QDir source(fromDir);
    if (!QFileInfo(toDir).isDir() && !slate::paths::makePrivateDir(toDir))
        return false;
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        const QString target = toDir + QLatin1Char('/') + fi.fileName();
        if (fi.isDir()) {
            if (!copyDirFiles(fi.filePath(), target, coverFileIfExist, filePermissions))
                return false;
            continue;
        }
        if (QFileInfo::exists(target)) {
            if (!coverFileIfExist)
                continue;
            QFile::remove(target);
        }
        if (!QFile::copy(fi.filePath(), target))
            return false;
        // The copy is the user's own file: never writable by every user.
        QFile::setPermissions(target, filePermissions);
    }
    return true;
}

namespace {
// Files of userDir that stand at the same relative place as a file of defaultsDir.
void collectReplaced(const QString &defaultsDir, const QString &userDir, const QString &rel, QStringList *out)
{
    const QFileInfoList entries =
        QDir(defaultsDir + rel).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        const QString sub = rel + QLatin1Char('/') + fi.fileName();
        if (fi.isDir())
            collectReplaced(defaultsDir, userDir, sub, out);
        else if (QFileInfo(userDir + sub).isFile())
            out->append(sub);
    }
}
} // namespace

QString BackupUserConfig(const QString &defaultsDir, const QString &userDir, const QString &tag, QStringList replaced)
{
    if (replaced.isEmpty())
        collectReplaced(defaultsDir, userDir, QString(), &replaced);
    if (replaced.isEmpty())
        return QString();
    QString safeTag = tag;
    safeTag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (safeTag.isEmpty())
        safeTag = QStringLiteral("unversioned");
    const QString dir = userDir + QStringLiteral("/backup/") + safeTag + QLatin1Char('-') +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &rel : replaced) {
        const QString target = dir + rel;
        if (!slate::paths::makePrivateDir(QFileInfo(target).absolutePath()) || !QFile::copy(userDir + rel, target)) {
            Pub_LogMessage(LOG_GUI, "BackupUserConfig", 3, "keep %s failed",
                           QFile::encodeName(userDir + rel).constData());
            return QString();
        }
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return dir;
}

signed char CopyFileW(const char *targetDir, const char *sourceDir, const char *fileName)
{
    if (!targetDir || !sourceDir || !fileName)
        return -1;
    const QString src = QString::fromLocal8Bit(sourceDir);
    if (!QFileInfo(src).isDir()) {
        Pub_LogMessage(LOG_GUI, "CopyFileW", 3, "dir:%s does not exist", sourceDir);
        return -1;
    }
    const QString dst = QString::fromLocal8Bit(targetDir);
    if (!QFileInfo(dst).isDir())
        slate::paths::makePrivateDir(dst);
    const QString name = QFileInfo(QString::fromLocal8Bit(fileName)).fileName(); // a name, never a path
    const QString target = dst + QLatin1Char('/') + name;
    if (QFileInfo::exists(target)) {
        Pub_LogMessage(LOG_GUI, "CopyFileW", 6, "%s already exists, will remove it\n",
                       target.toLocal8Bit().constData());
        if (!QFile::remove(target)) {
            Pub_LogMessage(LOG_GUI, "CopyFileW", 3, "remove %s  Error", target.toLocal8Bit().constData());
            return -2;
        }
    }
    if (!QFile::copy(src + QLatin1Char('/') + name, target)) {
        Pub_LogMessage(LOG_GUI, "CopyFileW", 3, "copy error!!!\n");
        return -3;
    }
    return 0;
}

void SetCfgFileAttributes(const char *path, int mode)
{
    // Linux files have no hidden attribute; the configuration directory named by configpos.dat
    // is left as it is.
    (void)path;
    (void)mode;
}

int check_app_run()
{
    const int r = slate::sys::acquireInstanceLock(QString::fromLatin1(kProgramName));
    if (r == 1)
        return 0;
    if (r < 0) {
        Pub_LogMessage(LOG_GUI, "check_app_run", 3, "CreateMutex failed with handle(%0xX)", 0u);
        return 1;
    }
    // Another instance runs. Its texts come from the configuration directory, resolved without
    // writing anything the running instance owns.
    if (g_szConfigPath[0] == 0) {
        // A portable installation keeps its texts in the program's own folder.
        readPortableFlag();
        char cfg[400] = {0};
        Pub_GetUserDataPath(cfg, sizeof cfg);
        copyText(g_szConfigPath, sizeof g_szConfigPath, QByteArray(cfg));
    }
    slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(476), QMessageBox::Ok, QMessageBox::Ok);
    return 1;
}

int Pub_ConfigAppAutoStart(bool enable)
{
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                     : slate::paths::programDir() + QLatin1Char('/') + kProgramName;
    if (slate::sys::writeAutostart(QStringLiteral("Daderivad"), exe, enable) != 0) {
        Pub_LogMessage(LOG_GUI, "Pub_ConfigAppAutoStart", 3, "operation failed");
        return -1;
    }
    Pub_LogMessage(LOG_GUI, "Pub_ConfigAppAutoStart", 6,
                   enable ? "enable app to autostart" : "disable app to autostart");
    return 0;
}

namespace {
bool readAbout(const char *name, QByteArray *out)
{
    const QString file = QString::fromLocal8Bit(g_szConfigPath) + QStringLiteral("/about.dat");
    const QByteArray f = file.toLocal8Bit();
    if (!QFileInfo::exists(file)) {
        Pub_LogMessage(LOG_GUI, name, 3, "file:%s not exists", f.constData());
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        Pub_LogMessage(LOG_GUI, name, 3, "aboutInfoFile open error !");
        return false;
    }
    *out = in.readAll();
    return true;
}
} // namespace

void AboutDatToLog()
{
    QByteArray text;
    if (!readAbout("AboutDatToLog", &text))
        return;
    Pub_LogMessage(LOG_GUI, "AboutDatToLog", 6, "  about.dat:%s", text.constData());
    Pub_LogMessage(LOG_GUI, "AboutDatToLog", 6, "    ");
}

QString GetAboutData()
{
    QByteArray text;
    if (!readAbout("GetAboutData", &text))
        return QString();
    return QString::fromLocal8Bit(text);
}

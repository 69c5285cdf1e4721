#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace slate::paths {

namespace {
QMutex g_lock;
QString g_programDirOverride;
} // namespace

QString programDir()
{
    {
        QMutexLocker l(&g_lock);
        if (!g_programDirOverride.isEmpty())
            return g_programDirOverride;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = 0;
        return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
    }
    return QDir::currentPath();
}

void setProgramDirOverride(const QString &dir)
{
    QMutexLocker l(&g_lock);
    g_programDirOverride = dir;
}

QString commonDataDir()
{
    const QByteArray env = qgetenv("SLATE_DATA_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    if (::access("/var/lib", W_OK) == 0)
        return QStringLiteral("/var/lib/VekDriver");
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/VekDriver");
}

namespace {
// The deepest existing folder above dir, with every link resolved, and the components below it.
QString resolvedExistingAbove(const QString &dir, QStringList *rest)
{
    QString at = QFileInfo(QDir::cleanPath(QDir(dir).absolutePath())).absolutePath();
    for (;;) {
        const QString canonical = QFileInfo(at).canonicalFilePath();
        if (!canonical.isEmpty() || at == QLatin1String("/"))
            return canonical.isEmpty() ? at : canonical;
        rest->prepend(QFileInfo(at).fileName());
        at = QFileInfo(at).absolutePath();
    }
}
} // namespace

// Every existing folder above dir, resolved through any links, must be one that only this user or
// root can change: a real folder owned by one of them and not writable by every user, unless its
// sticky bit keeps others from renaming what they do not own (as /tmp). Otherwise someone else
// could swap the folder below it for one of their choosing.
QString unsafeParentReason(const QString &dir)
{
    QStringList rest;
    const QString resolved = resolvedExistingAbove(dir, &rest);
    const uid_t me = ::getuid();
    QString at;
    const QStringList parts = resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = -1; i < parts.size(); ++i) {
        at = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : at) + QLatin1Char('/') + parts.at(i);
        struct stat st;
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QStringLiteral("%1 above it is not a folder").arg(at);
        if (st.st_uid != me && st.st_uid != 0)
            return QStringLiteral("%1 above it belongs to another user").arg(at);
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
            return QStringLiteral("every user may write to %1 above it").arg(at);
    }
    return QString();
}

QString resolvedFolder(const QString &dir)
{
    QStringList rest;
    QString path = resolvedExistingAbove(dir, &rest);
    rest.append(QFileInfo(QDir::cleanPath(QDir(dir).absolutePath())).fileName());
    for (const QString &part : rest)
        path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return path;
}

QString unsafeFolderReason(const QString &dir, bool privateOnly)
{
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return QStringLiteral("it does not exist");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    const uid_t me = ::getuid();
    if (privateOnly) {
        if (st.st_uid != me)
            return QStringLiteral("it belongs to another user");
        if (st.st_mode & 077)
            return QStringLiteral("others may use it");
        return unsafeParentReason(dir);
    }
    if (st.st_uid != me && st.st_uid != 0)
        return QStringLiteral("it belongs to another user");
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("every user may write to it");
    return unsafeParentReason(dir);
}

QString fallbackRuntimeDir(const QString &tmpDir, const QString &homeDir)
{
    // The folder is made by this user or refused: a folder prepared by someone else could hold
    // the single-instance lock or the message-bus sockets against us.
    const QStringList candidates{tmpDir + QStringLiteral("/slate-runtime-%1").arg(::getuid()),
                                 homeDir + QStringLiteral("/.cache/slate-runtime")};
    for (const QString &dir : candidates) {
        if (!QFileInfo(dir).exists() && !QFileInfo(dir).isSymLink())
            makePrivateDir(dir);
        if (unsafeFolderReason(dir, true).isEmpty())
            return dir;
    }
    QByteArray pattern = QFile::encodeName(tmpDir + QStringLiteral("/slate-runtime-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return QString();
}

QString runtimeDir()
{
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && QFileInfo(QString::fromLocal8Bit(env)).isDir())
        return QString::fromLocal8Bit(env);
    // Chosen once: a later call must not find another folder.
    static const QString chosen = fallbackRuntimeDir(QStringLiteral("/tmp"), QDir::homePath());
    return chosen;
}

bool makePrivateDir(const QString &dir, bool groupRead)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !QFileInfo(parent).isDir() && !makePrivateDir(parent, groupRead))
        return false;
    const QByteArray p = QFile::encodeName(dir);
    if (::mkdir(p.constData(), groupRead ? 0750 : 0700) != 0 && !QFileInfo(dir).isDir())
        return false;
    return true;
}

bool makePrivateDirIfSafe(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    if (QFileInfo(dir).isSymLink() || !unsafeParentReason(dir).isEmpty())
        return false;
    return makePrivateDir(dir);
}

} // namespace slate::paths

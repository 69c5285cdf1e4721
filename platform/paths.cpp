#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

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

QString runtimeDir()
{
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && QFileInfo(QString::fromLocal8Bit(env)).isDir())
        return QString::fromLocal8Bit(env);
    const QString dir = QStringLiteral("/tmp/slate-runtime-%1").arg(::getuid());
    makePrivateDir(dir);
    return dir;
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

} // namespace slate::paths

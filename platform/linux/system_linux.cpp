/*
 * Holds the single-instance lock, writes the autostart entry, raises scheduling priority, and
 * reads system and process identity. The lock descriptor stays in g_lockFd from
 * acquireInstanceLock() until releaseInstanceLock(). raiseProcessPriority() has to succeed with
 * realtime scheduling before applyProcessPriorityToThread() does anything for a thread. Results
 * are plain codes, and 1 does not mean the same everywhere: the lock is held, or only the nice
 * value was changed.
 */
#include "platform/paths.h"
#include "platform/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace slate::sys {

namespace {
int g_lockFd = -1;
std::atomic<PriorityFn> g_priorityHook{nullptr};
} // namespace

int acquireInstanceLock(const QString &name)
{
    // A repeated call succeeds without looking at name, so the process holds one lock at a time
    // through this function.
    if (g_lockFd >= 0)
        return 1;
    const QString path = paths::runtimeDir() + QLatin1Char('/') + name + QStringLiteral(".lock");
    const QByteArray p = QFile::encodeName(path);
    // A flock lock belongs to the open file, so without O_CLOEXEC a program started from here
    // would inherit the descriptor and keep the lock alive. O_NOFOLLOW makes the open fail when
    // the lock file's name is a symbolic link.
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so it is saved first. The result 0 means the lock is held
        // elsewhere, -1 that locking failed for another reason.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    g_lockFd = fd;
    return 1;
}

void releaseInstanceLock()
{
    // Closing the descriptor gives up the lock; the lock file itself stays on disk.
    if (g_lockFd >= 0) {
        ::close(g_lockFd);
        g_lockFd = -1;
    }
}

QString autostartDir()
{
    const QByteArray env = qgetenv("SLATE_AUTOSTART_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // A writable system folder wins over the user's own one, so the entry then applies to every
    // user who logs in.
    if (::access("/etc/xdg/autostart", W_OK) == 0)
        return QStringLiteral("/etc/xdg/autostart");
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

int writeAutostart(const QString &name, const QString &exePath, bool enable)
{
    const QString dir = autostartDir();
    if (!QDir().mkpath(dir))
        return -1;
    // The text goes to a temporary file that commit() renames into place, so a failure on the way
    // leaves an existing entry as it was.
    QSaveFile f(dir + QLatin1Char('/') + name + QStringLiteral(".desktop"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QTextStream ts(&f);
    ts << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
    if (enable) {
        // Desktop-entry quoting: the whole path in double quotes, with \ " ` $ escaped.
        QString q = exePath;
        // The backslash has to be replaced first, or the backslashes added for the other
        // characters would be doubled in turn. For example, a$b becomes a\$b.
        q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""))
            .replace(QLatin1Char('`'), QStringLiteral("\\`"))
            .replace(QLatin1Char('$'), QStringLiteral("\\$"));
        ts << "Exec=\"" << q << "\"\n";
    } else {
        // Disabling keeps the file: Hidden=true makes the desktop treat the entry as deleted.
        ts << "Exec=\nHidden=true\n";
    }
    // The stream has its own buffer, which must reach f before the commit.
    ts.flush();
    if (!f.commit())
        return -1;
    QFile::setPermissions(f.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther);
    return 0;
}

// Whether raiseProcessPriority obtained realtime scheduling. The policy is set with
// SCHED_RESET_ON_FORK, which the kernel applies to every new thread as well: each thread that
// should run realtime asks for it itself (applyProcessPriorityToThread).
std::atomic<bool> g_realtimeGranted{false};

int raiseProcessPriority()
{
    // An installed hook replaces the system calls entirely, and its result is passed on;
    // g_realtimeGranted is then left untouched.
    if (PriorityFn hook = g_priorityHook.load())
        return hook();
    sched_param sp{};
    // The lowest realtime level already runs ahead of all normally scheduled threads.
    sp.sched_priority = sched_get_priority_min(SCHED_RR);
    if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &sp) == 0) {
        g_realtimeGranted.store(true);
        return 0;
    }
    // Without realtime rights a nice value of -10 is tried, reported as 1 so that the caller can
    // tell the two apart.
    if (::setpriority(PRIO_PROCESS, 0, -10) == 0)
        return 1;
    return -1;
}

bool applyProcessPriorityToThread()
{
    if (!g_realtimeGranted.load())
        return false;
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_RR);
    // With pid 0 the call applies to the calling thread only.
    return ::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &sp) == 0;
}

void setPriorityHook(PriorityFn fn)
{
    g_priorityHook.store(fn);
}

bool osReleaseName(QString *out)
{
    QString path = QString::fromLocal8Bit(qgetenv("SLATE_OS_RELEASE"));
    if (path.isEmpty())
        path = QStringLiteral("/etc/os-release");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QString pretty, name, version;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(4096)).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and lines that start with one, which have no key.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        QString value = line.mid(eq + 1);
        // Quotes are removed only as a matching pair. The size check keeps a lone quote from
        // counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    // When only NAME is given, trimmed() drops the joining space.
    if (!pretty.isEmpty())
        *out = pretty;
    else
        *out = (name + QLatin1Char(' ') + version).trimmed();
    return true;
}

QString processIdentity()
{
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    QByteArray id;
    // The boot id changes at each start of the system, so a process number used again after a
    // reboot still gives a different identity.
    if (boot.open(QIODevice::ReadOnly))
        id = boot.read(64).trimmed();
    return QString::fromLatin1(id) + QLatin1Char(':') + QString::number(::getpid());
}

bool waitProcessEndOrFileGone(qint64 pid, const QString &path)
{
    // The folder watch comes first, so a removal between the check and the wait is not missed.
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in >= 0) {
        const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
        ::inotify_add_watch(in, dir.constData(), IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
    }
    // The descriptor stays tied to this one process even if its number is reused later. If it
    // cannot be obtained, the process counts as ended and the function returns without waiting.
    const int pfd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1;
    bool ended = pfd < 0;
    while (!ended && QFileInfo::exists(path)) {
        pollfd fds[2] = {{pfd, POLLIN, 0}, {in, POLLIN, 0}};
        if (::poll(fds, in >= 0 ? 2 : 1, -1) < 0) {
            // After a signal the loop starts over, which also checks the file again.
            if (errno == EINTR)
                continue;
            ended = true;
            break;
        }
        if (fds[0].revents)
            ended = true;
        if (in >= 0 && fds[1].revents) {
            char buf[4096];
            // Draining the queue keeps the next poll() from returning at once for old events.
            // Their content is not looked at, because the loop condition checks the file itself.
            while (::read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    if (pfd >= 0)
        ::close(pfd);
    if (in >= 0)
        ::close(in);
    // True means the file is still there, so the wait finished because of the process and not the
    // removal.
    return QFileInfo::exists(path);
}

} // namespace slate::sys

// Starting the companion application: its program path, the argument lists of the start options,
// the tool verbs and the card text of the NFC service. Programs get an argument list, never a
// command text, so no text from a card or a setting can change what runs.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "input/companion/companion_internal.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace slate::companion {

namespace {

std::mutex s_starterLock;
ProcessStarter s_starter;
ProcessAlive s_alive;
// The process of the application's last start (0: none known) and the lock that makes "is it
// still running, else start it" one step for the several threads that may ask.
std::mutex s_appLock;
qint64 s_appPid = 0;

bool realStart(const QString &program, const QStringList &args, qint64 *pid)
{
    return QProcess::startDetached(program, args, QString(), pid);
}

// The started program is not our child (it is detached), so it never lingers as a zombie of
// ours: a process that exists under the id is the one started, unless the id was reused.
bool realAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool startWithPid(const QString &program, const QStringList &args, qint64 *pid)
{
    ProcessStarter starter;
    {
        std::lock_guard<std::mutex> l(s_starterLock);
        starter = s_starter;
    }
    const bool ok = starter ? starter(program, args, pid) : realStart(program, args, pid);
    if (!ok)
        Pub_LogMessage(LOG_PUB, "startProgram", 3, "could not start [%s]",
                       commandForLogText(program, args).toUtf8().constData());
    return ok;
}

bool alive(qint64 pid)
{
    ProcessAlive check;
    {
        std::lock_guard<std::mutex> l(s_starterLock);
        check = s_alive;
    }
    return check ? check(pid) : realAlive(pid);
}

} // namespace

QString commandForLogText(const QString &program, const QStringList &args)
{
    QStringList all{program};
    all << args;
    return all.join(QLatin1Char(' '));
}

void setProcessStarter(ProcessStarter starter)
{
    std::lock_guard<std::mutex> l(s_starterLock);
    s_starter = std::move(starter);
}

void setProcessAlive(ProcessAlive check)
{
    std::lock_guard<std::mutex> l(s_starterLock);
    s_alive = std::move(check);
}

bool startProgram(const QString &program, const QStringList &args)
{
    qint64 pid = 0;
    return startWithPid(program, args, &pid);
}

bool startAppProgram(const QString &program, const QStringList &args)
{
    std::lock_guard<std::mutex> l(s_appLock);
    if (s_appPid > 0 && alive(s_appPid)) {
        Pub_LogMessage(LOG_PUB, "startAppProgram", 6, "the application started as process %lld still runs, not started again",
                       static_cast<long long>(s_appPid));
        return false;
    }
    qint64 pid = 0;
    const bool ok = startWithPid(program, args, &pid);
    s_appPid = ok ? pid : 0;
    return ok;
}

void resetAppProcess()
{
    std::lock_guard<std::mutex> l(s_appLock);
    s_appPid = 0;
}

QString appProgramPath()
{
    const QString path = QString::fromUtf8(g_szAppPath).trimmed();
    if (path.isEmpty())
        return path;
    if (g_nPortable == 1)
        return QStringLiteral("%1/%2").arg(QString::fromUtf8(g_szAppDir), path);
    return path;
}

QByteArray cleanNfcText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(std::min<int>(int(text.size()), kMaxNfcText));
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            break; // the text ends at its terminator
        if (u < 0x20 || u == 0x7F)
            continue;
        if (out.size() >= kMaxNfcText)
            break;
        out.append(c);
    }
    // Never leave half of a UTF-8 character at the cut.
    return QString::fromUtf8(out).toUtf8().left(kMaxNfcText);
}

void runAppVerb(const char *verb)
{
    const QString path = appProgramPath();
    if (path.isEmpty() || !verb)
        return;
    const QStringList args = QString::fromLatin1(verb).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Pub_LogMessage(LOG_PUB, "runAppVerb", 6, "execute: %s", commandForLogText(path, args).toUtf8().constData());
    startProgram(path, args);
}

} // namespace slate::companion

void APP_Start(int option, int solution, int keyNo)
{
    const QString path = slate::companion::appProgramPath();
    if (path.isEmpty() || g_nHowToStartApp == 0 || g_nSupportOEMSoftware == 1)
        return;
    static const char *const kOptions[5] = {"-maxwhitepage", "-redpen", "-blackpen", "-bluepen", "-rubber"};
    QStringList args;
    if (option >= 0 && option < 5)
        args << QString::fromLatin1(kOptions[option]);
    args << QStringLiteral("-solutionid=%1").arg(solution) << QStringLiteral("-keyno=%1").arg(keyNo);
    Pub_LogMessage(LOG_PUB, "APP_Start", 6, "fullpath[%s]",
                   slate::companion::commandForLogText(path, args).toUtf8().constData());
    slate::companion::startAppProgram(path, args);
    Pub_LogMessage(LOG_PUB, "APP_Start", 6, "APP_Start(), parms:flag:%d, solutionID:%d, keyNo:%d！！！", option,
                   solution, keyNo);
}

void NFCStartApp(const QByteArray &text)
{
    if (g_nHowToStartApp == 0)
        return;
    const bool running = IsAppRuning();
    Pub_LogMessage(LOG_PUB, "NFCStartApp", 6, "  IsAppRuning():%d", running ? 1 : 0);
    const QByteArray card = slate::companion::cleanNfcText(text);
    if (running && g_nUseSocketWithAPP == 0) {
        QByteArray data = QByteArrayLiteral("-nfcstr ") + card;
        Pub_LogMessage(LOG_PUB, "NFCStartApp", 6, "  Send message to app, data:%s", data.constData());
        data.append('\0');
        auto &bus = slate::bus::messageBus();
        const slate::bus::WindowHandle self =
            bus.findWindow(QString::fromLatin1(kMainWindowClass), QString::fromLatin1(kMainWindowTitle));
        slate::bus::LRESULT r = 0;
        bus.sendCopyData(slate::companion::appWindow(), self, 0, data, slate::bus::kDefaultSendTimeoutMs, &r);
        return;
    }
    const QString path = slate::companion::appProgramPath();
    if (path.isEmpty())
        return;
    const QStringList args{QStringLiteral("-nfcstr"), QString::fromUtf8(card)};
    Pub_LogMessage(LOG_PUB, "NFCStartApp", 6, "  fullpath:[%s]",
                   slate::companion::commandForLogText(path, args).toUtf8().constData());
    slate::companion::startAppProgram(path, args);
}

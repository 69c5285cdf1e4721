// Starting the companion application: its program path, the argument lists of the start options,
// the tool verbs and the card text of the NFC service. Programs get an argument list, never a
// command text, so no text from a card or a setting can change what runs.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "input/companion/companion_internal.h"

#include <QProcess>

#include <mutex>

namespace slate::companion {

namespace {

std::mutex s_starterLock;
ProcessStarter s_starter;

bool realStart(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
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

bool startProgram(const QString &program, const QStringList &args)
{
    ProcessStarter starter;
    {
        std::lock_guard<std::mutex> l(s_starterLock);
        starter = s_starter;
    }
    const bool ok = starter ? starter(program, args) : realStart(program, args);
    if (!ok)
        Pub_LogMessage(LOG_PUB, "startProgram", 3, "could not start [%s]",
                       commandForLogText(program, args).toUtf8().constData());
    return ok;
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
    slate::companion::startProgram(path, args);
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
    slate::companion::startProgram(path, args);
}

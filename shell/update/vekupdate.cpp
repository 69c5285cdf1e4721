/*
 * Runs one online update check from start to end as a dialog. The constructor fetches a small XML
 * description, the versions are compared, the user is asked, the package is downloaded, and
 * handlePackage checks its MD5 and passes the folder to the installer. Both downloads go through
 * StartRequest_New and come back in httpFinished_New, where the stage flags tell which one has
 * finished. They share one reply, one target file and two timers, so only one transfer runs at a
 * time. The download folder must be set before anything from the server's description is read.
 * Finishing paths go through end(), which announces the end once.
 */
#include "shell/update/vekupdate.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/lang.h"
#include "core/settings/xmlfiles.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "shell/gui_state.h"
#include "shell/update/update_install.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <cstring>

// Read from the local ClientUpdate.xml by the constructor, then used as the section name for every
// lookup in the downloaded UpdateConfig.xml.
QString g_szOsVersion;
// UTF-8 path of the download folder. The size must stay equal to the 300 that GetDownLoadTmpPath
// writes with, as that function gets only a pointer and cannot check it.
char g_gui_szDownloadTemp[300];
// Set by handlePackage just before the installer runs; the installer takes the package name from
// here, since its only argument is the folder.
QString g_szUpdateZipName;

namespace slate::update {

// Answers a reference to one object for the whole process, so a changed value applies to the next
// timer start in any dialog.
UpdateTimeouts &updateTimeouts()
{
    static UpdateTimeouts t;
    return t;
}

UpdateLimits &updateLimits()
{
    static UpdateLimits l;
    return l;
}

// The installer is kept as a replaceable function; handlePackage calls whatever is stored here at
// that moment.
UpdateInstaller &updateInstaller()
{
    static UpdateInstaller installer = [](const QString &folder) { ReplaceFile_Window(folder); };
    return installer;
}

// Puts back the same call that updateInstaller() starts with; the two lambdas have to be kept
// alike.
void resetUpdateInstaller()
{
    updateInstaller() = [](const QString &folder) { ReplaceFile_Window(folder); };
}

namespace {

// Splits at the dots and drops empty parts, so "1..2" gives 1 and 2. atoi reads leading digits
// only: "3b" counts as 3 and "x" as 0.
QList<int> versionParts(const QString &text)
{
    QList<int> parts;
    for (const QString &p : text.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.append(std::atoi(p.toLatin1().constData()));
    return parts;
}

// Accepts the name localhost or a literal loopback address. QHostAddress parses the text without a
// name lookup, so any other host name gives a null address and answers false.
bool loopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

} // namespace

// Answers 1 when the offered version counts as newer, 0 when equal and -1 otherwise. The number of
// parts decides first: 1.2.0 against 1.9 answers 1 because three parts stand against two. With
// equal counts the first differing part decides as a number, so 1.10.0 is above 1.9.0.
int CompareVersionTexts(const QString &offered, const QString &installed)
{
    const QList<int> o = versionParts(offered);
    const QList<int> i = versionParts(installed);
    if (o.size() != i.size())
        return o.size() > i.size() ? 1 : -1;
    // Both lists are empty here, as their sizes are equal; with nothing to compare, the answer is
    // "not newer".
    if (o.isEmpty())
        return -1;
    for (int n = 0; n < o.size(); ++n) {
        if (o[n] != i[n])
            return o[n] > i[n] ? 1 : -1;
    }
    return 0;
}

// The name is joined to the download folder and to the download address, so it may hold no
// separator. The first character may not be a dot or a hyphen, which rules out "..", hidden names
// and names that look like a command option; "pack-1.2.7z" passes.
bool IsPlainFileName(const QString &name)
{
    // Anchored at both ends of the whole text: a '$' alone would let a final line feed through.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9._-]*")));
    return name.size() <= 255 && plain.match(name).hasMatch();
}

// HTTPS is accepted for any host, plain HTTP only for this machine. StartRequest_New applies this
// to every address, redirected ones included.
bool UpdateUrlAllowed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && loopbackHost(url.host());
}

// The new address must keep the scheme and host of the present one and must also pass
// UpdateUrlAllowed by itself.
bool RedirectAllowed(const QUrl &from, const QUrl &to)
{
    return to.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0 &&
           to.host().compare(from.host(), Qt::CaseInsensitive) == 0 && UpdateUrlAllowed(to);
}

} // namespace slate::update

using namespace slate::update;

// Writes the download folder into buffer, which must hold 300 bytes. Answers 0 for the common data
// folder, 1 for the fallback below the program's folder and -1 when neither could be made; in the
// last case buffer still holds the fallback path.
int GetDownLoadTmpPath(char *buffer)
{
    const char *fn = "GetDownLoadTmpPath";
    QString dir = slate::paths::commonDataDir() + QStringLiteral("/VekTemp");
    // Strictly less than 300 leaves room for the closing zero byte: a path of 299 bytes fits, one
    // of 300 goes to the fallback.
    if (dir.toUtf8().size() < 300 && slate::paths::makePrivateDir(dir)) {
        qstrncpy(buffer, dir.toUtf8().constData(), 300);
        Pub_LogMessage(LOG_GUI, fn, 6, "%s exists", buffer);
        return 0;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "%s not exist ", dir.toUtf8().constData());
    dir = QString::fromUtf8(g_szAppDir) + QStringLiteral("/Temp");
    qstrncpy(buffer, dir.toUtf8().constData(), 300);
    // The folder is made from the text in buffer, not from dir, so the folder created is the one
    // the caller will read from buffer.
    if (slate::paths::makePrivateDir(QString::fromUtf8(buffer)))
        return 1;
    Pub_LogMessage(LOG_GUI, fn, 3, "mkdir(%s)  error!!", buffer);
    return -1;
}

namespace {

QString clientXmlPath()
{
    return QString::fromUtf8(g_szConfigPath) + QStringLiteral("/ClientUpdate.xml");
}

// Built from the global at each call, so it is meaningful only after the constructor has filled
// g_gui_szDownloadTemp.
QString serverXmlPath()
{
    return QString::fromUtf8(g_gui_szDownloadTemp) + QStringLiteral("/UpdateConfig.xml");
}

} // namespace

// The whole check starts here and may already end here. updateEnded is then emitted before anyone
// can have connected to it, so the creator has to ask finishedFlow() after construction, as
// InstallUpdateAndDiagnoseWindows does.
VekUpdate::VekUpdate(QWidget *parent) : QDialog(parent)
{
    const char *fn = "VekUpdate::VekUpdate";
    m_progress = new QProgressDialog(this);
    // With auto reset or auto close the dialog would reset or hide itself on reaching its maximum,
    // while httpFinished_New still has to decide what follows.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    // A QProgressDialog starts a timer at construction that shows it after a while; reset() stops
    // that timer, so the dialog does not appear merely because time has passed.
    m_progress->reset();
    m_progress->hide();
    connect(m_progress, &QProgressDialog::canceled, this, &VekUpdate::cancelRequested);
    timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connectTimeOut = new QTimer(this);
    connectTimeOut->setSingleShot(true);

    g_szOsVersion = GetOsVersionOfClientXml();
    if (g_szOsVersion.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of OsVersion in ClientUpdate.xml is Null");
        showMissingValueBox();
        end();
        return;
    }
    const QString address = GetUpdateConfigUrl();
    if (address.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of UpdateConfigUrl  in ClientUpdate.xml is Null");
        showMissingValueBox();
        end();
        return;
    }
    connect(timeout, &QTimer::timeout, this, &VekUpdate::handleTimeOut);
    connect(connectTimeOut, &QTimer::timeout, this, &VekUpdate::handleConnectTimeOut);

    std::memset(g_gui_szDownloadTemp, 0, sizeof g_gui_szDownloadTemp);
    const int nRet = GetDownLoadTmpPath(g_gui_szDownloadTemp);
    Pub_LogMessage(LOG_GUI, fn, 6, "nRet == %d, g_gui_szDownloadTemp == %s", nRet, g_gui_szDownloadTemp);
    CheckUpdate_New(address, QString::fromUtf8(g_gui_szDownloadTemp), QStringLiteral("/UpdateConfig.xml"));
}

// The signals are disconnected before the abort, because abort() emits finished() and would
// otherwise call httpFinished_New on a dialog that is being destroyed.
VekUpdate::~VekUpdate()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// May be called more than once: the one-window flag is cleared each time, but updateEnded goes out
// only the first time. The owner may answer that signal with deleteLater, so callers return soon
// after calling this.
void VekUpdate::end()
{
    g_nDialogShowing = 0;
    if (m_ended)
        return;
    m_ended = true;
    emit updateEnded();
}

// The answer is not read, so both buttons have the same effect; what happens next is up to the
// caller.
void VekUpdate::showMissingValueBox()
{
    slate::prompts().show(QMessageBox::Warning, GetLangStr(405), GetLangStr(403) + QLatin1Char('\n') + GetLangStr(404),
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
}

void VekUpdate::showInformation(const QString &text)
{
    slate::prompts().show(QMessageBox::Information, GetLangStr(400), text);
}

QString VekUpdate::GetOsVersionOfClientXml()
{
    return XmlFiles(clientXmlPath()).GetValue(QStringLiteral("WinOs"), QStringLiteral("OsVersion"));
}

QString VekUpdate::GetUpdateConfigUrl()
{
    return XmlFiles(clientXmlPath()).GetValue(QStringLiteral("Updater"), QStringLiteral("UpdateConfigUrl"));
}

QString VekUpdate::GetMd5OfUpdateConfig(const QString &section)
{
    return XmlFiles(serverXmlPath()).GetValue(section, QStringLiteral("md5"));
}

QString VekUpdate::GetUrlOfUpdateConfig(const QString &section)
{
    return XmlFiles(serverXmlPath()).GetValue(section, QStringLiteral("url"));
}

QString VekUpdate::GetZipNameOfUpdateConfig(const QString &section)
{
    return XmlFiles(serverXmlPath()).GetValue(section, QStringLiteral("name"));
}

QString VekUpdate::serverValue(const QString &key)
{
    return XmlFiles(serverXmlPath()).GetValue(g_szOsVersion, key);
}

// Remembers the path even when opening fails, since cancelRequested and failRequest remove the
// file by it. The QFile is also kept on failure so that the caller can read errorString() before
// resetting it. Content left from an earlier download is dropped.
bool VekUpdate::openTarget(const QString &path)
{
    m_targetPath = path;
    file = std::make_unique<QFile>(path);
    return file->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// The name comes with its leading slash: it is appended to the folder as it is, and mid(1) takes
// the slash off for the label. A folder that cannot be made is only logged here; opening the
// target then reports the failure to the user.
void VekUpdate::CheckUpdate_New(const QString &address, const QString &folder, const QString &name)
{
    const char *fn = "VekUpdate::CheckUpdate_New";
    url = QUrl(address);
    const QByteArray f8 = folder.toUtf8();
    if (slate::paths::makePrivateDir(folder))
        Pub_LogMessage(LOG_GUI, fn, 6, "mkdir: %s OK", f8.constData());
    else
        Pub_LogMessage(LOG_GUI, fn, 6, "mkdir: %s failed", f8.constData());
    const QString target = folder + name;
    if (!openTarget(target)) {
        slate::prompts().show(QMessageBox::Information, GetLangStr(400),
                              QStringLiteral("Unable to save the file %1: %2.").arg(target, file->errorString()));
        file.reset();
        end();
        return;
    }
    m_progress->setWindowTitle(GetLangStr(400));
    m_progress->setLabelText(GetLangStr(414) + name.mid(1));
    // Set before the request, because httpFinished_New looks at it to decide whether the finished
    // file is a description to compare.
    m_descriptionStage = true;
    StartRequest_New(url);
}

// Used for the first package download and for the repeats that handlePackage asks for after a
// failed MD5 check.
void VekUpdate::Downloadfile_New(const QString &address, const QString &folder, const QString &name)
{
    const char *fn = "VekUpdate::Downloadfile_New";
    url = QUrl(address);
    slate::paths::makePrivateDir(folder);
    const QString target = folder + name;
    if (!openTarget(target)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "Unable to save the file %s: %s", target.toUtf8().constData(),
                       file->errorString().toUtf8().constData());
        showInformation(GetLangStr(413));
        file.reset();
        end();
        return;
    }
    m_progress->setWindowTitle(GetLangStr(400));
    m_progress->setLabelText(GetLangStr(414) + name.mid(1));
    // Takes the bar back to its start and clears the dialog's own cancelled state, which matters
    // when a package is downloaded again.
    m_progress->reset();
    m_progress->show();
    // Selects the package limit in withinLimit and sends httpFinished_New on to handlePackage.
    m_packageStage = true;
    StartRequest_New(url);
}

// Common entry for the description, the package, repeats and accepted redirects, so the address
// check and the connect timer apply to each of them. The target file must be open already, as
// httpReadyRead_New writes straight into it.
void VekUpdate::StartRequest_New(const QUrl &address)
{
    const char *fn = "VekUpdate::StartRequest_New";
    if (!UpdateUrlAllowed(address)) {
        // Code and descriptions come only over verified TLS (plain HTTP from this machine only).
        Pub_LogMessage(LOG_GUI, fn, 3, "refused address (HTTPS required): %s",
                       address.toDisplayString().toUtf8().constData());
        failRequest(nullptr);
        return;
    }
    ++m_downloads;
    QNetworkRequest request(address);
    // Redirects are answered by this dialog (same scheme and host only), never followed silently.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = qnam.get(request);
    if (reply->error() == QNetworkReply::UnknownNetworkError) {
        // Remembered so that httpFinished_New, which still runs for this reply, ends without
        // showing a second message.
        m_networkReported = true;
        showInformation(GetLangStr(406));
        g_nDialogShowing = 0;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "connectTimeOut->start(5000)");
    // Runs until the first data arrives or the request finishes; from then on the idle timer
    // watches the transfer.
    connectTimeOut->start(updateTimeouts().connectMs);
    connect(reply, &QNetworkReply::finished, this, &VekUpdate::httpFinished_New);
    connect(reply, &QNetworkReply::readyRead, this, &VekUpdate::httpReadyRead_New);
    connect(reply, &QNetworkReply::downloadProgress, this, &VekUpdate::updateDataReadProgress_New);
}

void VekUpdate::httpReadyRead_New()
{
    connectTimeOut->stop();
    if (file && file->isOpen() && reply) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 total = length.isValid() ? length.toLongLong() : -1;
        // Counts what is on disk plus what is waiting, before writing it. On refusal withinLimit
        // has already dropped the reply and the file, so neither may be touched afterwards.
        if (!withinLimit(total, file->size() + reply->bytesAvailable()))
            return;
        file->write(reply->readAll());
        // The reply chokes its progress signal; data that arrived is progress all the same.
        updateDataReadProgress_New(file->size(), total);
    }
}

// Drops the reply without a call to httpFinished_New: disconnecting comes first because abort()
// emits finished(). cancelRequested leaves the connection in place instead, since it wants that
// call.
void VekUpdate::abandonReply()
{
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
}

// An unknown length is passed as -1 and never fails by itself; the received bytes are checked as
// well. With a limit of 1000, 600 bytes in the file and 500 waiting make 1100 and stop the
// download, while exactly 1000 is accepted. When it answers false, the whole check has been ended
// through failRequest.
bool VekUpdate::withinLimit(qint64 announced, qint64 received)
{
    const qint64 limit = m_packageStage ? updateLimits().packageBytes : updateLimits().descriptionBytes;
    if (announced <= limit && received <= limit)
        return true;
    // Too large for what it claims to be: stopped before it fills the disk or the memory.
    Pub_LogMessage(LOG_GUI, "VekUpdate::httpReadyRead_New", 3, "%s is larger than %lld bytes, download stopped",
                   m_targetPath.toUtf8().constData(), static_cast<long long>(limit));
    timeout->stop();
    connectTimeOut->stop();
    abandonReply();
    m_packageStage = m_descriptionStage = false;
    failRequest(nullptr);
    return false;
}

void VekUpdate::updateDataReadProgress_New(qint64 received, qint64 total)
{
    const char *fn = "VekUpdate::updateDataReadProgress_New";
    // Late progress after a cancel must not start the idle timer again, which cancelRequested has
    // just stopped.
    if (m_cancelled)
        return;
    Pub_LogMessage(LOG_GUI, fn, 7, "timeout->start(60000)");
    // Restarted with each piece of progress, so it limits the pause between pieces and not the
    // length of the whole download.
    timeout->start(updateTimeouts().idleMs);
    if (m_progress->wasCanceled()) {
        cancelRequested();
        return;
    }
    m_progress->setMaximum(int(total));
    m_progress->setValue(int(received));
}

// Only stops the transfer; the message and end() come from httpFinished_New, which the abort
// triggers. m_cancelled has to be set before the abort so that this call takes the cancel branch,
// and it also makes a second cancel do nothing.
void VekUpdate::cancelRequested()
{
    if (m_cancelled || m_ended)
        return;
    const char *fn = "VekUpdate::cancelRequested";
    m_cancelled = true;
    Pub_LogMessage(LOG_GUI, fn, 6, "timeout->stop()");
    timeout->stop();
    connectTimeOut->stop();
    if (file)
        file->close();
    if (!m_targetPath.isEmpty())
        QFile::remove(m_targetPath);
    // The transfer is aborted: nothing of a cancelled download is kept or installed.
    if (reply)
        reply->abort();
}

// Nothing arrived in time. The reply is abandoned before the message is shown, so its finished()
// cannot bring up a second one.
void VekUpdate::handleConnectTimeOut()
{
    const char *fn = "VekUpdate::handleConnectTimeOut";
    Pub_LogMessage(LOG_GUI, fn, 6, "ConnectTimeOut->stop()");
    timeout->stop();
    Pub_LogMessage(LOG_GUI, fn, 6, "handleConnectTimeOut");
    m_progress->hide();
    abandonReply();
    if (file)
        file->close();
    showInformation(GetLangStr(416));
    end();
}

void VekUpdate::handleTimeOut()
{
    const char *fn = "VekUpdate::handleTimeOut";
    Pub_LogMessage(LOG_GUI, fn, 6, "timeout->stop()");
    timeout->stop();
    Pub_LogMessage(LOG_GUI, fn, 6, "handleTimeOut");
    showInformation(GetLangStr(415));
    g_nDialogShowing = 0;
}

// Common end for a failed download: the file is closed and removed, the user told and the flow
// ended. Callers that have written their own log line pass nullptr.
void VekUpdate::failRequest(const char *log)
{
    if (log)
        Pub_LogMessage(LOG_GUI, "VekUpdate::httpFinished_New", 6, "%s", log);
    if (file)
        file->close();
    file.reset();
    if (!m_targetPath.isEmpty())
        QFile::remove(m_targetPath);
    m_progress->hide();
    showInformation(GetLangStr(408));
    end();
}

// Handles the end of every transfer in a fixed order: write the remaining data, release the reply,
// then treat cancel, error and redirect, and only then use the file by its stage.
void VekUpdate::httpFinished_New()
{
    const char *fn = "VekUpdate::httpFinished_New";
    Pub_LogMessage(LOG_GUI, fn, 6, "timeout->stop()");
    timeout->stop();
    m_progress->hide();
    // Data may still be waiting that no readyRead has reported, so the limit is checked once more
    // before it is written; the length is given as -1 because only the received size counts now.
    if (file && file->isOpen() && reply && !withinLimit(-1, file->size() + reply->bytesAvailable()))
        return;
    if (file) {
        if (reply && file->isOpen())
            file->write(reply->readAll());
        file->flush();
        file->close();
    }
    QNetworkReply *r = reply;
    // Cleared before any branch below, as a redirect or a package download puts a new reply into
    // this member. The finished one stays usable through r, because deleteLater destroys it only
    // from the event loop.
    reply = nullptr;
    if (!r)
        return;
    r->deleteLater();
    r->disconnect(this);
    const QVariant redirection = r->attribute(QNetworkRequest::RedirectionTargetAttribute);

    if (m_cancelled) {
        // A cancelled download ends here; its file is already gone.
        connectTimeOut->stop();
        file.reset();
        Pub_LogMessage(LOG_GUI, fn, 6, "user cancel the auto  update");
        showInformation(GetLangStr(411));
        end();
        return;
    }

    if (r->error() != QNetworkReply::NoError) {
        if (connectTimeOut->isActive()) {
            Pub_LogMessage(LOG_GUI, fn, 6, "reply->error()!! stop connectTimeOut timer!!");
            connectTimeOut->stop();
        }
        file.reset();
        QFile::remove(m_targetPath);
        if (m_networkReported) {
            // "Network not available" has been shown at the request already.
            end();
            return;
        }
        if (r->error() == QNetworkReply::ConnectionRefusedError) {
            Pub_LogMessage(LOG_GUI, fn, 6, "QNetworkReply::ConnectionRefusedError == reply->error()");
            showInformation(GetLangStr(407));
        } else {
            Pub_LogMessage(LOG_GUI, fn, 6,
                           "Download failed:%s\n Please check your Internet setting or contact your system "
                           "administrator.",
                           r->errorString().toUtf8().constData());
            showInformation(GetLangStr(408));
        }
        end();
        return;
    }
    connectTimeOut->stop();

    if (!redirection.isNull()) {
        // A redirect target may be relative; it is completed from the present address before
        // scheme and host are compared.
        const QUrl newUrl = url.resolved(redirection.toUrl());
        if (!RedirectAllowed(url, newUrl)) {
            Pub_LogMessage(LOG_GUI, fn, 3, "redirect to another scheme or host refused: %s",
                           newUrl.toDisplayString().toUtf8().constData());
            failRequest(nullptr);
            return;
        }
        const QMessageBox::StandardButton answer = slate::prompts().show(
            QMessageBox::Question, GetLangStr(400), GetLangStr(409) + newUrl.toString() + QLatin1Char('?'),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            url = newUrl;
            // The QFile has been kept for this: opening it again with Truncate removes the body
            // sent along with the redirect before the real content is written.
            if (file && file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                StartRequest_New(url);
                return;
            }
            failRequest(nullptr);
            return;
        }
    }

    file.reset();

    if (m_packageStage) {
        // Cleared before the call, because handlePackage may start another download that sets it
        // again. Clearing it afterwards would make the repeated package end unhandled at the stage
        // check below.
        m_packageStage = false;
        handlePackage();
        return;
    }
    if (!m_descriptionStage)
        return;
    // 1 means a newer version is offered, 0 and -1 mean there is nothing to install, -2 that the
    // local version is missing and -3 that the server's is.
    const int cmp = CompareVersion_New();
    if (cmp == 1) {
        const QString offered = serverValue(QStringLiteral("Version"));
        m_descriptionStage = false;
        // Static, so it is shared by all dialogs of the process. A second one arriving here leaves
        // without end(), which would clear g_nDialogShowing while the first question is still
        // open.
        static bool asking = false;
        if (asking)
            return; // another check is asking; it keeps the one-window flag
        asking = true;
        const QMessageBox::StandardButton answer =
            slate::prompts().show(QMessageBox::Question, GetLangStr(400), GetLangStr(401) + offered + QLatin1Char('\n') +
                                                                               GetLangStr(402),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        asking = false;
        if (answer != QMessageBox::Yes) {
            end();
            return;
        }
        const QString name = GetZipNameOfUpdateConfig(g_szOsVersion);
        // IsPlainFileName refuses an empty name too; the separate test only chooses the log text.
        if (name.isEmpty() || !IsPlainFileName(name)) {
            Pub_LogMessage(LOG_GUI, fn, 6,
                           name.isEmpty() ? "The value of name in UpdateConfig.xml is Null"
                                          : "The value of name in UpdateConfig.xml is not a plain file name");
            showMissingValueBox();
            end();
            return;
        }
        const QString fileurl = GetUrlOfUpdateConfig(g_szOsVersion);
        Pub_LogMessage(LOG_GUI, fn, 6, "fileurl == %s", fileurl.toUtf8().constData());
        if (fileurl.isEmpty()) {
            Pub_LogMessage(LOG_GUI, fn, 6, "The value of url in UpdateConfig.xml is Null");
            showMissingValueBox();
            end();
            return;
        }
        // The description gives the folder address and the file name separately; they are joined
        // with a slash both for the address and for the local path.
        Downloadfile_New(fileurl + QLatin1Char('/') + name, QString::fromUtf8(g_gui_szDownloadTemp),
                         QLatin1Char('/') + name);
    } else if (cmp == 0 || cmp == -1) {
        showInformation(GetLangStr(412));
        end();
    } else if (cmp == -2) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of Version from ClientUpdate.xml  is NULL!");
        end();
    } else {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of Version from UpdateConfig.xml  is NULL!");
        end();
    }
}

// Reads both versions and compares them. The codes -2 and -3 lie outside what CompareVersionTexts
// answers, so a missing value cannot be taken for an older version. The user has been told by
// then, and the caller only has to end the flow.
int VekUpdate::CompareVersion_New()
{
    const char *fn = "VekUpdate::CompareVersion_New";
    Pub_LogMessage(LOG_GUI, fn, 6, "localXmlFile == %s", clientXmlPath().toUtf8().constData());
    const QString client = XmlFiles(clientXmlPath()).GetValue(QStringLiteral("Updater"), QStringLiteral("Version"));
    if (client.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of Version in ClientUpdate.xml is Null");
        showMissingValueBox();
        g_nDialogShowing = 0;
        return -2;
    }
    const QString server = serverValue(QStringLiteral("Version"));
    if (server.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of Version in UpdateConfig.xml is Null");
        showMissingValueBox();
        g_nDialogShowing = 0;
        return -3;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "serversion == %s", server.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "clientversion == %s", client.toUtf8().constData());
    return CompareVersionTexts(server, client);
}

// Runs after each package download. The values are taken from the description again, which is
// still in the download folder, and the name is checked anew before it is used in a path.
void VekUpdate::handlePackage()
{
    const char *fn = "VekUpdate::httpFinished_New";
    const QString md5 = GetMd5OfUpdateConfig(g_szOsVersion);
    if (md5.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of md5 in UpdateConfig.xml is Null");
        showMissingValueBox();
        end();
        return;
    }
    g_szUpdateZipName = GetZipNameOfUpdateConfig(g_szOsVersion);
    if (g_szUpdateZipName.isEmpty() || !IsPlainFileName(g_szUpdateZipName)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of name in UpdateConfig.xml is Null");
        showMissingValueBox();
        end();
        return;
    }
    const QString folder = QString::fromUtf8(g_gui_szDownloadTemp);
    if (verifyFileMd5(folder + QLatin1Char('/') + g_szUpdateZipName, md5) == 0) {
        Pub_LogMessage(LOG_GUI, fn, 6, "md5  compare sucess");
        // On success this call does not come back, because the new program replaces this process.
        updateInstaller()(folder);
        // Still here: the installation failed.
        end();
        return;
    }
    QFile::remove(folder + QLatin1Char('/') + g_szUpdateZipName);
    // Counts failed checks. Starting from 0, the first and second failures give 1 and 2 and
    // download again; the third gives 3 and stops, so a package is fetched at most three times.
    if (++m_retry > 2) {
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "Download Error for more than two times, maybe the md5 and the file are not match");
        showInformation(GetLangStr(410));
        end();
        return;
    }
    showInformation(GetLangStr(411));
    const QString fileurl = GetUrlOfUpdateConfig(g_szOsVersion);
    if (fileurl.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The value of UpdateConfigUrl is Null");
        showMissingValueBox();
        end();
        return;
    }
    Downloadfile_New(fileurl + QLatin1Char('/') + g_szUpdateZipName, folder, QLatin1Char('/') + g_szUpdateZipName);
}

// Answers 0 when the sums match and 1 when they differ or reading fails. Surrounding blanks and
// letter case in the expected text do not matter: " AB12 " equals "ab12".
int VekUpdate::verifyFileMd5(const QString &path, const QString &expected)
{
    // Hashed in pieces as it is read: a package is never held in memory whole.
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && !hash.addData(&f))
        return 1;
    const QString actual = QString::fromLatin1(hash.result().toHex());
    return actual.trimmed().compare(expected.trimmed(), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

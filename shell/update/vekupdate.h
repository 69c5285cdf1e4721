#pragma once
// The online update: asks the update server named in "ClientUpdate.xml" for its description
// ("UpdateConfig.xml"), compares the offered version with the installed one, asks the user,
// downloads the package with a progress dialog, checks its MD5 and hands it to the installation.
//
// The dialog itself stays invisible; the user sees the progress dialog and the boxes (through
// the prompts interface). Downloads go over HTTPS with certificate verification; plain HTTP is
// accepted from loopback addresses only. Redirects are followed only to the same scheme and host.

#include <QDialog>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;
class QProgressDialog;
class QTimer;

extern QString g_szOsVersion;
extern char g_gui_szDownloadTemp[300];
extern QString g_szUpdateZipName;

namespace slate::update {

// Time-outs of a request (tests shorten them).
struct UpdateTimeouts
{
    int connectMs = 5000; // no data after a request
    int idleMs = 60000;   // no progress report during a transfer
};
UpdateTimeouts &updateTimeouts();

// Sizes the update accepts (tests lower them). A description or package that is larger is
// refused as it downloads; a package whose listed files unpack to more is refused before
// anything is unpacked.
struct UpdateLimits
{
    qint64 descriptionBytes = qint64(1) << 20; // UpdateConfig.xml
    qint64 packageBytes = qint64(256) << 20;   // the downloaded archive
    qint64 unpackedBytes = qint64(512) << 20;  // the files taken from it, together
};
UpdateLimits &updateLimits();

// Runs the installation of a verified package found in the download folder; returns only when
// the installation failed. Tests replace it with a recorder.
using UpdateInstaller = std::function<void(const QString &downloadFolder)>;
UpdateInstaller &updateInstaller();
void resetUpdateInstaller();

// 1 offered newer, 0 same, -1 older (dot-separated numeric parts, empty parts skipped; more
// parts counts as newer).
int CompareVersionTexts(const QString &offered, const QString &installed);
// True when the name is a plain file name: letters, digits, '.', '-', '_', not starting with
// '.' or '-'.
bool IsPlainFileName(const QString &name);
// True when a description or package may be fetched from the address: HTTPS, or HTTP from a
// loopback host.
bool UpdateUrlAllowed(const QUrl &url);
// True when a redirect from one address to the other keeps the scheme and the host.
bool RedirectAllowed(const QUrl &from, const QUrl &to);

} // namespace slate::update

// Chooses and creates the download folder: 0 common data folder, 1 fallback (program folder
// "/Temp"), -1 fallback missing.
int GetDownLoadTmpPath(char *buffer);

class VekUpdate : public QDialog
{
    Q_OBJECT
public:
    explicit VekUpdate(QWidget *parent = nullptr);
    ~VekUpdate() override;

    void CheckUpdate_New(const QString &address, const QString &folder, const QString &name);
    void Downloadfile_New(const QString &address, const QString &folder, const QString &name);
    void StartRequest_New(const QUrl &address);
    int CompareVersion_New();
    QString GetOsVersionOfClientXml();
    QString GetUpdateConfigUrl();
    QString GetMd5OfUpdateConfig(const QString &section);
    QString GetUrlOfUpdateConfig(const QString &section);
    QString GetZipNameOfUpdateConfig(const QString &section);
    static int verifyFileMd5(const QString &path, const QString &expected);

    QProgressDialog *progressDialog() const { return m_progress; }
    // True once the update reached one of its ends (box, log line, question answered No,
    // installation returned).
    bool finishedFlow() const { return m_ended; }
    int downloadCount() const { return m_downloads; }

public slots:
    void httpFinished_New();
    void httpReadyRead_New();
    void updateDataReadProgress_New(qint64 received, qint64 total);
    void handleTimeOut();
    void handleConnectTimeOut();

signals:
    void updateEnded();

private slots:
    void cancelRequested();

private:
    void end();
    void showMissingValueBox();
    void showInformation(const QString &text);
    void handlePackage();
    bool openTarget(const QString &path);
    void failRequest(const char *log);
    bool withinLimit(qint64 announced, qint64 received);
    void abandonReply(); // the running transfer is dropped and its signals no longer reach us
    QString serverValue(const QString &key);

    QUrl url;
    std::unique_ptr<QFile> file;
    QNetworkAccessManager qnam;
    QPointer<QNetworkReply> reply;
    QProgressDialog *m_progress = nullptr;
    bool m_descriptionStage = false;
    bool m_packageStage = false;
    bool m_cancelled = false;
    int m_retry = 0;
    QTimer *timeout = nullptr;
    QTimer *connectTimeOut = nullptr;

    QString m_targetPath;
    bool m_ended = false;
    bool m_networkReported = false;
    int m_downloads = 0;
};

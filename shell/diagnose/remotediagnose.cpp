/*
 * Runs a timed recording of the driver's logs and mails the result. The start button checks and
 * copies the three fields, then a chain of timers raises the log level, restarts the boards,
 * counts the progress and finally packs and sends the logs through two external programs. The
 * level in force before the recording is kept in m_savedLevel and must be given back on both ways
 * out, the normal end and an early close. Programs, waiting times and the board restart come from
 * a replaceable set of links.
 */
#include "shell/diagnose/remotediagnose.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "platform/paths.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "platform/window_flags.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

// UTF-8 path of the log directory, filled by MakeLogPackage and then used by DealWithStop to name
// the attachment.
char g_szLogPackageDir[300];

namespace slate::diagnose {

namespace {

DiagnoseLinks realLinks()
{
    DiagnoseLinks l;
    // The old connections are dropped before initialisation and the new scan, so a recording
    // contains the boards being found and connected from the beginning.
    l.restartBoards = [] {
        DisconnectAllBrd();
        PubInit();
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    };
    return l;
}

} // namespace

// Built on first use and shared by every caller. The reference stays valid after
// resetDiagnoseLinks, which assigns new contents to the same object.
DiagnoseLinks &diagnoseLinks()
{
    static DiagnoseLinks links = realLinks();
    return links;
}

void resetDiagnoseLinks()
{
    diagnoseLinks() = realLinks();
}

// Turns a MailTo result into status text. Positive codes are the helper's exit codes and index the
// table from 1, so 8 gives texts[7], the server connect error. Negative codes come from MailTo
// itself. Anything else, 0 included, gives an empty string.
QString MailResultText(int r)
{
    static const char *const texts[] = {
        "451 Requested action aborted: local error who am I mailing",
        "451 Requested action aborted: local error who am I",
        "451 Requested action aborted: local error no SMTP/name server/smtp server",
        "451 Requested action aborted: No MX records ascertained",
        "451 Requested action aborted: local error in processing",
        "451 Requested action aborted: socket function error",
        "451 Requested action aborted: No MX records ascertained",
        "554 Transaction failed: server connect error.",
        "554 Transaction failed: server connect response error.",
        "554 Transaction failed: EHLO send",
        "554 Transaction failed: EHLO receipt",
        "554 possibly trying to use AUTH without ESMTP server, ERROR!",
        "554 Transaction failed: HELO send",
        "554 Transaction failed: HELO receipt",
        "554 MAIL FROM sending error",
        "554 MAIL FROM receipt error",
        "554 Transaction failed",
        "554 DATA send error",
        "554 DATA, server response error",
        "554 DATA, server response error (actual send) Send",
        "554 DATA, server response error (actual send) Recv",
    };
    if (r == -2)
        return QStringLiteral("mailtoProc wait for finish error");
    if (r == -1)
        return QStringLiteral("mailtoProc wait for start error");
    // The upper bound must match the number of table entries; raising it without adding a text
    // would read past the end.
    if (r >= 1 && r <= 21)
        return QString::fromLatin1(texts[r - 1]);
    return QString();
}

} // namespace slate::diagnose

using slate::diagnose::diagnoseLinks;

RemoteDiagnose::RemoteDiagnose(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(GetLangStr(593));
    setWindowFlags(kCloseOnlyDialogFlags);
    InitDialog();
}

void RemoteDiagnose::InitDialog()
{
    // Copied once, so the progress range and the stop timer agree even if the link changes while
    // the dialog is open.
    m_duration = diagnoseLinks().durationMs;
    setFixedSize(650, 350);
    m_start = new QPushButton(GetLangStr(597), this);
    m_start->setFixedSize(150, 40);
    m_quit = new QPushButton(GetLangStr(10), this);
    m_quit->setFixedSize(150, 40);
    // Maximum lengths in characters, in field order. The first two fields end up in the mail
    // subject and the third in the body, and their labels are the consecutive texts 594 to 596.
    const int lengths[3] = {100, 100, 300};
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(GetLangStr(594 + i), this);
        m_labels[i]->setFixedWidth(200);
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setFixedWidth(350);
        m_fields[i]->setMaxLength(lengths[i]);
        auto *row = new QHBoxLayout;
        row->addWidget(m_labels[i]);
        row->addWidget(m_fields[i]);
        row->addStretch();
        layout->addLayout(row);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addStretch();
    buttons->addWidget(m_quit);
    layout->addLayout(buttons);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(30);
    m_statusBar->setSizeGripEnabled(false);
    m_status = new QLabel(m_statusBar);
    m_status->setTextFormat(Qt::RichText);
    m_statusBar->addWidget(m_status, 1);
    layout->addWidget(m_statusBar);
    m_progress = new QProgressBar(this);
    // One step per second: a duration of 60000 ms gives a range of 0 to 60.
    m_progress->setMaximum(m_duration / 1000);
    m_progress->setValue(0);
    m_progress->hide();
    layout->addWidget(m_progress);

    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);
    connect(m_start, &QPushButton::clicked, this, &RemoteDiagnose::DealWithStartDiagnose);
    connect(m_quit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_startTimer, &QTimer::timeout, this, &RemoteDiagnose::DealWithStart);
    connect(m_stopTimer, &QTimer::timeout, this, &RemoteDiagnose::DealWithStop);
    connect(m_progressTimer, &QTimer::timeout, this, &RemoteDiagnose::UpdateProgress);
    m_start->setFocus();
}

// Stops at the first empty field and names it in the status line, leaving the button enabled for
// another try.
void RemoteDiagnose::DealWithStartDiagnose()
{
    for (int i = 0; i < 3; ++i) {
        if (m_fields[i]->text().isEmpty()) {
            m_status->setText(GUI_GetRedText(GetLangStr(594 + i) + GetLangStr(599)));
            return;
        }
    }
    // The mail is built from these copies, so edits made during the recording do not change it.
    for (int i = 0; i < 3; ++i)
        m_texts[i] = m_fields[i]->text();
    m_status->setText(GUI_GetGreenText(GetLangStr(598)));
    // Going through the event loop lets the status text and the disabled button be painted before
    // the board restart occupies this thread.
    m_startTimer->start(1);
    m_start->setEnabled(false);
}

void RemoteDiagnose::DealWithStart()
{
    m_progress->show();
    // The old level is saved before it is overwritten, and the new one is set before the restart
    // so that the restart is logged in full.
    m_savedLevel = g_nDebugLevel.load();
    g_nDebugLevel = 7;
    if (diagnoseLinks().restartBoards)
        diagnoseLinks().restartBoards();
    m_stopTimer->start(m_duration);
    m_progressTimer->start(1000);
}

void RemoteDiagnose::UpdateProgress()
{
    // Capped at the bar's maximum, since QProgressBar ignores a value outside its range.
    if (m_count < m_duration / 1000)
        ++m_count;
    m_progress->setValue(m_count);
}

// Gives the level back at most once: -1 means nothing is saved, so the call from closeEvent after
// a finished recording changes nothing.
void RemoteDiagnose::restoreLogLevel()
{
    if (m_savedLevel >= 0)
        g_nDebugLevel = m_savedLevel;
    m_savedLevel = -1;
}

// Ends the recording, packs the logs and sends the mail. The process waits run on the GUI thread,
// so the window does not react until they return. A failed package does not stop the mail; the
// error number goes into the body instead.
void RemoteDiagnose::DealWithStop()
{
    const char *fn = "RemoteDiagnose::DealWithStop";
    m_progressTimer->stop();
    // Level 0 first: a line written after the close would reopen (and empty) its file.
    const int level = m_savedLevel;
    g_nDebugLevel = 0;
    Pub_CloseLogFiles();
    const int code = MakeLogPackage();
    m_savedLevel = level;
    restoreLogLevel();

    // Fields "A" and "B" give "A_B_3." followed by the driver version.
    m_subject = m_texts[0] + QLatin1Char('_') + m_texts[1] + QLatin1Char('_') + QStringLiteral("3.") +
                QString::fromLatin1(g_szDriverVersion);
    m_attachment = QString::fromUtf8(g_szLogPackageDir) + QStringLiteral("/debug.zip");
    GetOSVersion();
    m_body = m_texts[2] + QLatin1Char('\n') + QStringLiteral("OS Information: ") + g_strOSVersion +
             QLatin1Char('\n') + QStringLiteral("about.dat content: ") + GetAboutData() + QLatin1Char('\n') +
             m_attachment + (QFileInfo::exists(m_attachment) ? QStringLiteral("   exists") : QStringLiteral("   not exists"));
    if (code != 0)
        m_body += QStringLiteral("\nMakeLogPackage error!ErrorNo: ") + QString::number(code);
    Pub_LogMessage(LOG_GUI, fn, 6, "subject: %s, attachment: %s", m_subject.toUtf8().constData(),
                   m_attachment.toUtf8().constData());
    const int r = MailTo(m_subject, m_body, m_attachment);
    if (r == 0) {
        Pub_LogMessage(LOG_GUI, fn, 6, "mail to %s sent", g_stDiagnose.email);
        m_status->setText(GUI_GetGreenText(GetLangStr(600)));
    } else {
        m_status->setText(QStringLiteral("<h3><font color='red'>") + slate::diagnose::MailResultText(r) +
                          QStringLiteral("</font></h3>"));
        Pub_LogMessage(LOG_GUI, fn, 3, "mail to %s failed: %d", g_stDiagnose.email, r);
    }
    // Sent after success and failure alike. It carries the mail result only, not the package code.
    emit diagnoseDone(r);
}

// Returns 0 once the archiver has finished, whatever its exit code, and a negative number when it
// could not be run to its end. The directory is copied out first because DealWithStop needs it for
// the attachment path even after an early return.
int RemoteDiagnose::MakeLogPackage()
{
    const char *fn = "RemoteDiagnose::MakeLogPackage";
    const QString dir = Pub_LogDir();
    qstrncpy(g_szLogPackageDir, dir.toUtf8().constData(), sizeof g_szLogPackageDir);
    if (!QFileInfo(diagnoseLinks().archiver).isExecutable())
        return -12;
    if (!QFileInfo(dir).isDir()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "dir.setCurrent to %s failed", g_szLogPackageDir);
        return -4;
    }
    // If the archiver then fails, the package of an earlier recording is not left behind to be
    // attached to this mail.
    QFile::remove(dir + QStringLiteral("/debug.zip"));
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.start(diagnoseLinks().archiver,
              {QStringLiteral("a"), QStringLiteral("--"), QStringLiteral("debug.zip"), QStringLiteral("debug_pub.txt"),
               QStringLiteral("debug_com.txt"), QStringLiteral("debug_gui.txt")});
    if (!zip.waitForStarted(diagnoseLinks().waitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForStarted() error");
        return -5;
    }
    if (!zip.waitForFinished(diagnoseLinks().waitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "zip.waitForFInished() error");
        // kill() does not wait for the process to end, so up to one second is allowed before zip
        // is destroyed.
        zip.kill();
        zip.waitForFinished(1000);
        return -6;
    }
    // The package holds the logs: private to the owner, as the logs themselves.
    QFile::setPermissions(dir + QStringLiteral("/debug.zip"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A log file that is missing leaves the archiver's warning code; the package holds the others.
    return 0;
}

// Returns the helper's exit code, where 0 means sent, or -1 if it did not start and -2 if it timed
// out or crashed.
int RemoteDiagnose::MailTo(const QString &subject, const QString &body, const QString &attachment)
{
    const char *fn = "RemoteDiagnose::MailTo";
    QString helper = diagnoseLinks().mailHelper;
    if (helper.isEmpty())
        helper = QString::fromUtf8(g_szAppDir) + QStringLiteral("/mailto");
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The password goes through standard input, never on the command line.
    proc.start(helper, {QString::fromUtf8(g_stDiagnose.email), QString::fromUtf8(g_stDiagnose.sendemail),
                        QString::fromUtf8(g_stDiagnose.mailserver), subject, body, attachment,
                        QString::fromUtf8(g_stDiagnose.sendemail)});
    if (!proc.waitForStarted(diagnoseLinks().waitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "mailtoProc.waitForStarted() error");
        qDebug("mailtoProc.waitForStarted() error");
        return -1;
    }
    // The newline ends the password line, and closing the channel gives the helper end of input,
    // so it cannot hang waiting for more.
    proc.write(QByteArray(g_stDiagnose.sendpwd) + '\n');
    proc.closeWriteChannel();
    if (!proc.waitForFinished(diagnoseLinks().waitMs)) {
        Pub_LogMessage(LOG_GUI, fn, 6, "mailtoProc.waitForFInished() error");
        qDebug("mailtoProc.waitForFInished() error");
        proc.kill();
        proc.waitForFinished(1000);
        return -2;
    }
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
}

void RemoteDiagnose::DealWithQuit() {}

void RemoteDiagnose::ClearStatusText()
{
    m_status->clear();
}

// Escape goes through close() so that closeEvent does the cleanup. Other keys skip QDialog's
// handler, so Enter in a field does not press a default button.
void RemoteDiagnose::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        g_nDialogShowing = 0;
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void RemoteDiagnose::closeEvent(QCloseEvent *e)
{
    e->accept();
    // With the stop timer halted, DealWithStop never runs: a recording closed early is neither
    // packed nor mailed.
    if (m_stopTimer->isActive())
        m_stopTimer->stop();
    m_progressTimer->stop();
    // A recording closed early gives the user's log level back.
    restoreLogLevel();
    g_gui_nRemoteDiagnosing = 0;
    g_nDialogShowing = 0;
}

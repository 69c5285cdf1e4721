#pragma once
// The remote-diagnosis window: the user names the school, the contact and the problem; the window
// restarts the board connections with the most detailed logging for a while, packs the log files
// and mails them through the mail helper to the address configured under "DIAGNOSE/email". The
// user's log level is restored when the recording ends or the window closes early.

#include "core/callout_table.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

extern char g_szLogPackageDir[300];

namespace slate::diagnose {

struct DiagnoseLinks
{
    // Frees the boards and starts discovery again (the core re-initialised) so that the recording
    // holds a whole connection.
    std::function<void()> restartBoards;
    int durationMs = 40000;
    int waitMs = 30000;                               // start and end of each outside program
    QString archiver = QStringLiteral("/usr/bin/7z"); // run by absolute path
    QString mailHelper;                               // empty: "mailto" in the program folder
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kDiagnoseLinkEntries =
    std::make_tuple(SLATE_CALLOUT(DiagnoseLinks, restartBoards), SLATE_CALLOUT(DiagnoseLinks, durationMs),
                    SLATE_CALLOUT(DiagnoseLinks, waitMs), SLATE_CALLOUT(DiagnoseLinks, archiver),
                    SLATE_CALLOUT(DiagnoseLinks, mailHelper));
static_assert(slate::listsWholeTable(kDiagnoseLinkEntries),
              "kDiagnoseLinkEntries must list every member of DiagnoseLinks");
DiagnoseLinks &diagnoseLinks();
void resetDiagnoseLinks();

// The status text for a result of MailTo (empty for an unknown code).
QString MailResultText(int r);

} // namespace slate::diagnose

class RemoteDiagnose : public QDialog
{
    Q_OBJECT
public:
    explicit RemoteDiagnose(QWidget *parent = nullptr);

    int MakeLogPackage();
    int MailTo(const QString &subject, const QString &body, const QString &attachment);

    QLineEdit *field(int i) const { return m_fields[i]; }
    QPushButton *startButton() const { return m_start; }
    QLabel *statusLabel() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }
    QString lastSubject() const { return m_subject; }
    QString lastBody() const { return m_body; }

public slots:
    void DealWithStartDiagnose();
    void DealWithStart();
    void DealWithStop();
    void DealWithQuit();
    void ClearStatusText();
    void UpdateProgress();

signals:
    void diagnoseDone(int mailResult);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void InitDialog();
    void restoreLogLevel();

    QPushButton *m_start = nullptr;
    QPushButton *m_quit = nullptr;
    QLabel *m_labels[3] = {};
    QLineEdit *m_fields[3] = {};
    QString m_texts[3];
    QString m_subject, m_body, m_attachment;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_startTimer = nullptr;
    QTimer *m_stopTimer = nullptr;
    QTimer *m_progressTimer = nullptr;
    int m_count = 0;
    int m_duration = 40000;
    int m_savedLevel = -1; // the user's log level while the recording runs
};

#pragma once
// The packet-loss test of the wireless dongle: the dongle sends a number of numbered test
// packets, and the dialog shows once a second how many distinct packets arrived of how many were
// sent. The test runs on a thread of the board code; the dialog starts, polls and stops it.

#include <QDialog>

class QTimer;
namespace Ui {
class PktLossTestDlg;
}

class PktLossTestDlg : public QDialog
{
    Q_OBJECT
    // The connection count the shell saved when it disconnected the boards; restored on close.
    Q_PROPERTY(int savedTotalConnect MEMBER m_nSavedConnectNum)
public:
    explicit PktLossTestDlg(QWidget *parent = nullptr);
    ~PktLossTestDlg() override;

    Ui::PktLossTestDlg *form() const { return ui; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    QTimer *testTimer() const { return m_testTimer; }
    QTimer *startTestTimer() const { return m_startTestTimer; }
    int isTesting() const { return m_nIsTesting; }
    // The result line for r distinct packets received of n sent.
    static QString rateText(int received, int sent);

public slots:
    void SetStartButtonEnabled(bool enabled);
    void DealWithStart();
    void DealWithQuit();
    void UpdatePktLossRate();
    void StartTest();
    void EndTest();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    // Asks a running test to stop, stops both timers and waits until the test thread has let go
    // of the dongle's port.
    void stopTest(const char *fn);
    // Stops a test thread still running and waits, bounded, until it has let go of the port.
    void waitForTestThread(const char *fn);

    Ui::PktLossTestDlg *ui;
    int m_nTotalPktNum = 0;
    int m_nIsTesting = 0;
    int m_nSavedConnectNum = 0;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_testTimer = nullptr;
    QTimer *m_startTestTimer = nullptr;
};

/*
 * Drives a packet test that runs on another thread, using three timers. DealWithStart checks the
 * count and arms them all: one calls StartTest almost at once, one refreshes the result every
 * second, and one calls EndTest when the time is up. m_nIsTesting is 1 from the accepted click
 * until the test ends, is stopped or fails to start. Stopping only asks the thread to end, so both
 * a new test and the closing of the window wait for it, for a limited time, before going on.
 */
#include "peripherals/setup/pktlosstestdlg.h"

#include "boards/families/vek_wireless.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "platform/clock.h"
#include "platform/window_flags.h"
#include "ui_pktlosstestdlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {
// The longest the test thread takes to notice a stop: one read window and its pause.
constexpr int kStopWaitMs = 2000;
} // namespace

PktLossTestDlg::PktLossTestDlg(QWidget *parent) : QDialog(parent), ui(new Ui::PktLossTestDlg)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(540));
    ui->startButton->setText(GetLangStr(542));
    ui->quitButton->setText(GetLangStr(10));
    ui->pktNumLabel->setText(GetLangStr(541));
    ui->resultCaption->setText(GetLangStr(543));
    // Digits only, at least one of them not 0; leading zeros are allowed, so "007" is accepted and
    // reads as 7.
    ui->lePktNum->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*[1-9][0-9]*$")), this));
    // The count as it stands at opening; a value set later through the savedTotalConnect property
    // replaces it.
    m_nSavedConnectNum = g_nTotalConnectNum;
    m_refreshTimer = new QTimer(this);
    m_testTimer = new QTimer(this);
    m_testTimer->setSingleShot(true);
    m_startTestTimer = new QTimer(this);
    m_startTestTimer->setSingleShot(true);
    connect(ui->startButton, &QPushButton::clicked, this, &PktLossTestDlg::DealWithStart);
    connect(ui->quitButton, &QPushButton::clicked, this, &PktLossTestDlg::DealWithQuit);
    connect(m_refreshTimer, &QTimer::timeout, this, &PktLossTestDlg::UpdatePktLossRate);
    connect(m_testTimer, &QTimer::timeout, this, &PktLossTestDlg::EndTest);
    connect(m_startTestTimer, &QTimer::timeout, this, &PktLossTestDlg::StartTest);
    setFixedSize(std::max(300, sizeHint().width()), 215);
}

PktLossTestDlg::~PktLossTestDlg()
{
    delete ui;
}

QString PktLossTestDlg::rateText(int received, int sent)
{
    // More received than sent is shown as 100%: 5 of 4 gives "5/4 = 100%", while 3 of 4 gives "3/4
    // = 75.000000%". The caller must keep sent above 0, or the division below has no usable
    // result.
    if (received > sent)
        return QString::asprintf("%d/%d = 100%%", received, sent);
    const float rate = float(received) / float(sent) * 100.0f;
    return QString::asprintf("%d/%d = %f%%", received, sent, double(rate));
}

void PktLossTestDlg::SetStartButtonEnabled(bool enabled)
{
    ui->startButton->setEnabled(enabled);
}

void PktLossTestDlg::DealWithStart()
{
    constexpr const char *fn = "PktLossTestDlg::DealWithStart";
    const QString text = ui->lePktNum->text();
    ui->resultLabel->clear();
    if (text.isEmpty()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "Error!!PktNum Empty!!");
        ui->resultLabel->setText(QStringLiteral("Error!Packet Num is Empty!!"));
        return;
    }
    bool ok = false;
    // Fails for a number beyond the range of int, such as 99999999999, which the validator lets
    // through.
    const int count = text.toInt(&ok, 10);
    if (!ok) {
        Pub_LogMessage(LOG_GUI, fn, 3, "lePktNum->text() to Int error!!");
        return;
    }
    m_nTotalPktNum = count;
    Pub_LogMessage(LOG_GUI, fn, 6, "m_nTotalPktNum == %d", m_nTotalPktNum);
    // The count travels as one byte.
    if (m_nTotalPktNum > 255) {
        ui->resultLabel->setText(GUI_GetRedText(GetLangStr(544)));
        return;
    }
    ui->startButton->setEnabled(false);
    // Set before StartTest has run, so that closing the window in between still sends a stop. The
    // checks above return before any timer or flag has changed.
    m_nIsTesting = 1;
    Pub_LogMessage(LOG_GUI, fn, 6, "refreshTimer->start(1000)");
    m_refreshTimer->start(1000);
    // 8 ms for each packet plus 5 seconds: 100 packets give 5800 ms, the largest count, 255, gives
    // 7040 ms.
    const int total = m_nTotalPktNum * 8 + 5000;
    Pub_LogMessage(LOG_GUI, fn, 6, "nTotalTime == %d ms", total);
    Pub_LogMessage(LOG_GUI, fn, 6, "start testTimer !!");
    m_testTimer->start(total);
    m_startTestTimer->start(1);
}

void PktLossTestDlg::StartTest()
{
    constexpr const char *fn = "PktLossTestDlg::StartTest";
    Pub_LogMessage(LOG_GUI, fn, 6, "StartTest");
    // A single-shot timer is already idle when it fires this slot. It is active only when the slot
    // is called directly with a start pending, and stopping it then prevents a second start.
    if (m_startTestTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "stop startTestTimer !!");
        m_startTestTimer->stop();
    }
    // The last test's thread may still be reading the port (it notices its stop within one read
    // window); the new test starts after it, and is refused when it is still there.
    waitForTestThread(fn);
    Pub_LogMessage(LOG_GUI, fn, 6, "will call Com:DongleDataPkgTest_Start!!");
    if (DongleDataPkgTest_Start(m_nTotalPktNum) != 0) {
        m_nIsTesting = 0;
        Pub_LogMessage(LOG_GUI, fn, 3, "  PkgTest_Start error!!");
        ui->resultLabel->setText(QStringLiteral("Test start error!!"));
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "After call Com:DongleDataPkgTest_Start!!");
}

void PktLossTestDlg::UpdatePktLossRate()
{
    int received = 0, sent = 0;
    DongleDataPkgTest_Status(&received, &sent);
    // Keeps rateText from dividing by 0. The refresh timer runs on, so the next second tries
    // again.
    if (sent == 0) {
        Pub_LogMessage(LOG_GUI, "PktLossTestDlg::UpdatePktLossRate", 3, "nNeedNum==0, will return!!");
        ui->resultLabel->setText(QStringLiteral("Error!The packet num need is 0"));
        return;
    }
    ui->resultLabel->setText(rateText(received, sent));
}

void PktLossTestDlg::EndTest()
{
    constexpr const char *fn = "PktLossTestDlg::EndTest";
    Pub_LogMessage(LOG_GUI, fn, 6, "testTimer timeout , EndTest!!PktLoss");
    Pub_LogMessage(LOG_GUI, fn, 6, "testTimer stop!!");
    m_testTimer->stop();
    if (m_refreshTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "refreshTimer stop!!");
        m_refreshTimer->stop();
    }
    // The thread may still be running when this slot returns; StartTest waits for it before the
    // next test. The label keeps the last refreshed result.
    DongleDataPkgTest_Stop();
    m_nIsTesting = 0;
    ui->startButton->setEnabled(true);
}

// Quit runs this twice, once directly and once through closeEvent. The second pass finds the flag
// and the timers cleared, and waits again only if the thread is still there. fn names the caller
// in the log.
void PktLossTestDlg::stopTest(const char *fn)
{
    if (m_nIsTesting == 1) {
        DongleDataPkgTest_Stop();
        m_nIsTesting = 0;
    }
    // A start still pending must not fire after the stop and open a new test.
    m_startTestTimer->stop();
    if (m_refreshTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "refreshTimer stop!!");
        m_refreshTimer->stop();
    }
    if (m_testTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, fn, 6, "testTimer stop!!");
        m_testTimer->stop();
    }
    // The discovery started after this window never shares the port with the test.
    waitForTestThread(fn);
}

void PktLossTestDlg::waitForTestThread(const char *fn)
{
    // The board code offers no join: stop the thread and wait, bounded, until it has closed the
    // port.
    if (DongleDataPkgTest_Running() == 0)
        return;
    DongleDataPkgTest_Stop();
    // Blocks the calling thread, looking every 10 ms for at most 2 seconds. When the time runs out
    // it is only logged, and the caller goes on.
    const int64_t end = slate::nowMs() + kStopWaitMs;
    while (DongleDataPkgTest_Running() > 0 && slate::nowMs() < end)
        slate::sleepMs(10);
    if (DongleDataPkgTest_Running() > 0)
        Pub_LogMessage(LOG_GUI, fn, 3, "the test thread did not end within %d ms", kStopWaitMs);
}

void PktLossTestDlg::DealWithQuit()
{
    stopTest("PktLossTestDlg::DealWithQuit");
    close();
}

void PktLossTestDlg::closeEvent(QCloseEvent *e)
{
    // Every road out (title bar, Escape, Quit) ends a running test before discovery resumes.
    stopTest("PktLossTestDlg::closeEvent");
    e->accept();
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
    // Restored before restartScan, so that code run by that link already finds the old count.
    g_nTotalConnectNum = m_nSavedConnectNum;
    slate::peripherals::callLink(slate::peripherals::setupLinks().restartScan);
}

void PktLossTestDlg::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

/*
 * Runs the signal measurement from a dialog that deletes itself when closed. A refresh passes
 * through two single-shot timers: DealWithRefresh locks the button and arms the first, whose
 * timeout calls StartTest; a successful start arms the second, which unlocks the button five
 * seconds later. A failed start unlocks it at once and shows a red text. Closing the window stops
 * the measurement, whoever started it.
 */
#include "peripherals/setup/donglesignaltest.h"

#include "boards/families/vek_wireless.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "peripherals/setup/wirelessimgwidget.h"
#include "platform/window_flags.h"
#include "ui_donglesignaltest.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

DongleSignalTest::DongleSignalTest(QWidget *parent) : QDialog(parent), ui(new Ui::DongleSignalTest)
{
    // The dialog must be created with new, and a pointer to it, its chart or its timers is dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(673));
    ui->statusBar->addWidget(ui->statusLabel, 1);
    ui->refreshButton->setText(GetLangStr(9));
    ui->closeButton->setText(GetLangStr(10));
    ui->legendLabel1->setText(GetLangStr(682));
    ui->legendLabel2->setText(GetLangStr(679));
    ui->legendLabel3->setText(GetLangStr(680));
    ui->legendLabel4->setText(GetLangStr(681));
    // No layout holds the refresh control: the binding dialog starts the measurement.
    ui->refreshButton->hide();
    // Both timers are children of the dialog, so a pending timeout cannot reach it after its
    // deletion.
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_buttonTimer = new QTimer(this);
    m_buttonTimer->setSingleShot(true);
    connect(ui->refreshButton, &QPushButton::clicked, this, &DongleSignalTest::DealWithRefresh);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_startTimer, &QTimer::timeout, this, &DongleSignalTest::StartTest);
    connect(m_buttonTimer, &QTimer::timeout, this, &DongleSignalTest::ButtonStatusCtrl);
    // The chart is wider than the dialog's nominal 550 pixels: the dialog takes the chart's width.
    setFixedSize(sizeHint().expandedTo(QSize(550, 500)));
}

DongleSignalTest::~DongleSignalTest()
{
    // Frees only the form's structure of pointers; the widgets are children and go with the
    // dialog.
    delete ui;
}

WirelessImgWidget *DongleSignalTest::chart() const
{
    return ui->chart;
}

void DongleSignalTest::DealWithRefresh()
{
    ui->refreshButton->setEnabled(false);
    Pub_LogMessage(LOG_GUI, "DongleSignalTest::DealWithRefresh", 6, "  start startTimer, DongleSignalTest");
    // StartTest runs from the event loop, after this slot has returned with the button already
    // locked.
    m_startTimer->start(1);
    ui->statusLabel->clear();
}

void DongleSignalTest::StartTest()
{
    constexpr const char *fn = "DongleSignalTest::StartTest";
    const int r = g_cVekWireless.DongleSignalDetech_Start();
    if (r == 0) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  DongleSignalDetech_Start OK");
        m_buttonTimer->start(5000);
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 3, "   DongleSignalDetech_Start Error! Error Number:%d", r);
    ui->statusLabel->setText(GUI_GetRedText(GetLangStr(546)));
    ui->refreshButton->setEnabled(true);
}

void DongleSignalTest::ButtonStatusCtrl()
{
    ui->refreshButton->setEnabled(true);
}

void DongleSignalTest::SetRefreshButtonEnabled(bool enabled)
{
    ui->refreshButton->setEnabled(enabled);
}

void DongleSignalTest::SetStatusLabelText(const QString &text)
{
    ui->statusLabel->setText(text);
}

void DongleSignalTest::StartButtonStatusCtrlTimer(int ms)
{
    // Shares the timer with StartTest: a wait still running is replaced by the new one.
    m_buttonTimer->start(ms);
}

void DongleSignalTest::closeEvent(QCloseEvent *e)
{
    constexpr const char *fn = "DongleSignalTest::closeEvent";
    e->accept();
    slate::peripherals::callLink(slate::peripherals::setupLinks().showWirelessDialog);
    // Called without asking whether StartTest ran, since the binding dialog may have begun the
    // measurement. A failure is only logged and the window closes all the same.
    const int r = g_cVekWireless.DongleSignalDetech_Stop();
    if (r != 0)
        Pub_LogMessage(LOG_GUI, fn, 3, "   DongleSignalDetech_Stop error! nRet:%d", r);
    else
        Pub_LogMessage(LOG_GUI, fn, 6, "  DongleSignalDetech_Stop OK!");
}

void DongleSignalTest::keyPressEvent(QKeyEvent *e)
{
    // QDialog would answer Escape with reject(); close() takes the same path as the close button,
    // through closeEvent.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

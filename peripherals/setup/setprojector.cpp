/*
 * Sends a projector model's commands to the NFC module and follows the transfer with two timers.
 * The constructor reads the projector table into globals that the code editor also uses, and the
 * combo box lists it in table order. Apply starts the send, the poll timer and a single-shot
 * limit; whichever of a final status or the limit comes first stops the poll and sets the status
 * text.
 */
#include "peripherals/setup/setprojector.h"

#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/lang.h"
#include "peripherals/nfc_link.h"
#include "peripherals/projector_table.h"
#include "peripherals/setup/projectorcodeedit.h"
#include "peripherals/setup/projectorsupportlist.h"
#include "peripherals/setup/setup_links.h"
#include "platform/window_flags.h"
#include "ui_setprojector.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

SetProjector::SetProjector(QWidget *parent) : QDialog(parent), ui(new Ui::SetProjector)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    m_pollTimer = new QTimer(this);
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);

    ui->labelProjectorType->setText(GetLangStr(764));
    ui->btCustom->setText(GetLangStr(761));
    ui->btSupportList->setText(GetLangStr(774));
    ui->btApply->setText(GetLangStr(503));
    ui->btCancel->setText(GetLangStr(207));
    ui->statusLabel->clear();

    int n = -1;
    // n receives the number of models; zero or a negative count is treated as an empty table.
    ReadProjectorDat(g_astProjectorInfo, n);
    if (n > 0) {
        ui->btApply->setEnabled(true);
        // Must be set before fillModels, which takes its loop bound from it.
        g_nValidPjtNum = n;
        fillModels();
    } else {
        // No model: the editor opened from here lists none either.
        g_nValidPjtNum = 0;
        ui->btApply->setEnabled(false);
        ui->statusLabel->setText(GUI_GetRedText(GetLangStr(759)));
    }

    connect(ui->btCancel, &QPushButton::clicked, this, &SetProjector::slotCancelBtClicked);
    connect(ui->btApply, &QPushButton::clicked, this, &SetProjector::slotApplyBtClicked);
    connect(m_pollTimer, &QTimer::timeout, this, &SetProjector::slotCheckStatus);
    connect(m_timeoutTimer, &QTimer::timeout, this, &SetProjector::SlotSetProjectorTimeout);
    connect(&g_pubComClass, &PUBComClass::SignalRefreshProjectorList, this, &SetProjector::SlotUpdateProjectorList);
    setWindowTitle(GetLangStr(757));
    setFixedSize(403, 167);
}

SetProjector::~SetProjector()
{
    m_pollTimer->stop();
    m_timeoutTimer->stop();
    delete ui;
}

// Takes effect at the next Apply; timers already running keep their old times.
void SetProjector::setIntervals(int pollMs, int limitMs)
{
    m_pollMs = pollMs;
    m_limitMs = limitMs;
}

// Appends in table order, so a row number is also the index into g_astProjectorInfo, which Apply
// relies on. Sorting or skipping entries would send the wrong model.
void SetProjector::fillModels()
{
    for (int e = 0; e < g_nValidPjtNum && e < MAX_PROJECTOR_NUM; ++e)
        ui->comboModel->addItem(QString::fromUtf8(g_astProjectorInfo[e].szName));
}

// Connected by its name in setupUi, as is on_btCustom_clicked; a connect() of its own would open
// two windows per click. The new window has no parent and deletes itself on close.
void SetProjector::on_btSupportList_clicked()
{
    auto *w = new projectorSupportList;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void SetProjector::on_btCustom_clicked()
{
    auto *w = new projectorCodeEdit;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void SetProjector::slotCancelBtClicked()
{
    close();
}

void SetProjector::slotApplyBtClicked()
{
    const int index = ui->comboModel->currentIndex();
    // currentIndex() is -1 when nothing is selected, and the other bounds keep the table access in
    // range.
    if (index < 0 || index >= g_nValidPjtNum || index >= MAX_PROJECTOR_NUM)
        return;
    ui->statusLabel->clear();
    // A missing module shows up as a failure at the first poll.
    SetProjectorParamToNFC_Start(g_astProjectorInfo[index]);
    m_pollTimer->start(m_pollMs);
    m_timeoutTimer->start(m_limitMs);
}

// Status 0 is success and 2 failure, and both stop the timers. 1 shows progress, and any other
// value leaves the text alone; both keep polling until the limit.
void SetProjector::slotCheckStatus()
{
    switch (SetProjectorParamToNFC_Status()) {
    case 0:
        m_pollTimer->stop();
        m_timeoutTimer->stop();
        ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(498)));
        break;
    case 2:
        m_pollTimer->stop();
        m_timeoutTimer->stop();
        ui->statusLabel->setText(GUI_GetRedText(GetLangStr(506)));
        break;
    case 1:
        ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(758)));
        break;
    default:
        break;
    }
}

void SetProjector::SlotUpdateProjectorList(int nCurrentIndex)
{
    ui->comboModel->clear();
    fillModels();
    // nCurrentIndex counts from 1: 3 selects row 2, and 0 becomes -1, which selects nothing. The
    // globals must be up to date before the signal, as the list is rebuilt from them.
    ui->comboModel->setCurrentIndex(nCurrentIndex - 1);
}

void SetProjector::SlotSetProjectorTimeout()
{
    Pub_LogMessage(LOG_GUI, "SetProjector::SlotSetProjectorTimeout", 3, "   SetProjector timeout");
    // The limit timer is single-shot and has already stopped, so only the poll is left to end.
    m_pollTimer->stop();
    ui->statusLabel->setText(GUI_GetRedText(GetLangStr(506)));
}

void SetProjector::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // close() leads to closeEvent, which the shell's flag depends on.
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void SetProjector::closeEvent(QCloseEvent *e)
{
    e->accept();
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
}

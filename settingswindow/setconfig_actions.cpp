// The settings window's immediate actions: the browse buttons, the sleep-interval burn with its
// poll and limit, the smart-pen page's choices and the enabling rules.

#include "settingswindow/setconfigdetail.h"

#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "platform/prompts.h"
#include "settingswindow/setconfig_links.h"
#include "settingswindow/setconfig_rules.h"

#include <QDebug>
#include <QFileDialog>
#include <cstring>

using slate::settingswindow::setConfigLinks;

// Stores text in a fixed char field whole or not at all: a field of 260 bytes takes at most 259
// bytes of text. On false the field is unchanged, so a caller can report the failure and carry on
// with the old value.
bool copyBounded(char *field, int cap, const QByteArray &text)
{
    // The >= reserves one byte for the terminating zero. The cap test comes first and also keeps a
    // negative number out of the size_t casts.
    if (cap <= 0 || text.size() >= cap)
        return false;
    // Clearing the whole field supplies the terminating zero and removes the tail of a longer old
    // text.
    std::memset(field, 0, size_t(cap));
    std::memcpy(field, text.constData(), size_t(text.size()));
    return true;
}

// Common part of the browse buttons: offers the current path as the start, then writes the chosen
// one straight into the settings variable and shows it in the edit. On cancel or on a path that is
// too long, both variable and edit stay as they were.
void SetConfigDetail::browse(char *var, int cap, QLineEdit *edit, bool native, const char *storedLog,
                             const char *cancelLog)
{
    // The length is bounded by the field size, so a field filled to its last byte is not read past
    // its end.
    const QString start = QString::fromUtf8(var, int(qstrnlen(var, size_t(cap))));
    QString chosen;
    if (setConfigLinks().openFileName)
        chosen = setConfigLinks().openFileName(this, start, native);
    else
        chosen = QFileDialog::getOpenFileName(this, QString(), start, QString(), nullptr,
                                              native ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) {
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::browse", 6, "%s", cancelLog);
        return;
    }
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each need 300
    // bytes plus the terminator.
    const QByteArray utf8 = chosen.toUtf8();
    if (!copyBounded(var, cap, utf8)) {
        // The settings field keeps its path: a longer one could not be stored whole.
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::browse", 3, "  path of %d bytes does not fit in %d, not stored",
                       int(utf8.size()), cap - 1);
        slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(kTextTooLong));
        return;
    }
    // storedLog is itself the format and must hold exactly one %s for var, whereas cancelLog is
    // passed as an argument. A null storedLog skips the entry, as the cloud path does.
    if (storedLog)
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::browse", 6, storedLog, var);
    // Comes last, so that the edit shows a chosen path only once the variable holds it.
    edit->setText(chosen);
}

void SetConfigDetail::on_browseAppPathBtn_clicked()
{
    browse(g_szAppPath, int(sizeof g_szAppPath), ui->softwarePathLineEdit, false, "  g_szAppPath: %s",
           "  user cancel to select App Path! Not save path to g_szAppPath!");
}

void SetConfigDetail::on_cloudPathScanBtn_clicked()
{
    browse(g_szCloudPath, int(sizeof g_szCloudPath), ui->cloudPathLine, false, nullptr,
           "  user cancel to select App Path! Not save path to g_szCloudPath!");
}

void SetConfigDetail::on_selectAppScanBtn_clicked()
{
    // Of the browse buttons, this one alone asks for the system's native file dialog.
    browse(g_acHotkeyCustomedAppFullPath, int(sizeof g_acHotkeyCustomedAppFullPath), ui->selectAppLineEdit, true,
           "  g_acHotkeyCustomedAppFullPath: %s",
           "  user cancel to select special Rerid hotkey application! Not save path to g_acHotkeyCustomedAppFullPath!");
}

void SetConfigDetail::setBurnStatus(const QString &richText)
{
    ui->statusLabel->setText(richText);
}

// Checks the input, starts the write and returns at once. The result arrives later through
// SlotTimerOut(), which polls, or SlotCloseTimer(), which gives up; the button stays disabled
// until one of them ends the burn, so two burns cannot overlap.
void SetConfigDetail::on_burnnerButton_clicked()
{
    ui->statusLabel->clear();
    // Each edit is paired with the text number of its name, which is shown in red when the edit is
    // empty. The order here is also the order of params.
    const struct
    {
        QLineEdit *edit;
        int label;
    } fields[] = {{ui->noOpDoTimeEdit, 733}, {ui->doScanEdit, 734}, {ui->stDeSanTimeEdit, 735}};
    for (const auto &f : fields) {
        if (f.edit->text().isEmpty()) {
            setBurnStatus(GUI_GetRedText(GetLangStr(f.label)));
            return;
        }
    }
    int params[3];
    // The values go out in the order in which OnInitGeneralCfgWidget() shows g_nSleepParm 0, 1 and
    // 2.
    for (int i = 0; i < 3; ++i)
        params[i] = fields[i].edit->text().toInt();
    // Tested before any timer starts or the button is disabled, so this way out has nothing to
    // undo.
    if (!setConfigLinks().setSleepIntervalToFlashStart || !setConfigLinks().sleepIntervalToFlashStatus) {
        // No board service writes the parameters in this build: the burn fails at once.
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::on_burnnerButton_clicked", 3,
                       "  sleep-interval flash write not available");
        setBurnStatus(GUI_GetRedText(GetLangStr(469) + GetLangStr(546)));
        return;
    }
    setConfigLinks().setSleepIntervalToFlashStart(params);
    // The interval is in milliseconds: the first status query comes one second after the start.
    m_pPollTimer->start(1000);
    // One limit per burn: a new burn restarts it, so an earlier burn's limit never ends this one.
    if (!m_pLimitTimer) {
        // Created on the first burn and owned by the window. Connecting it here, once, keeps later
        // burns from calling SlotCloseTimer() several times per timeout.
        m_pLimitTimer = new QTimer(this);
        m_pLimitTimer->setSingleShot(true);
        connect(m_pLimitTimer, &QTimer::timeout, this, &SetConfigDetail::SlotCloseTimer);
    }
    // start() on a running timer begins the full time again. A limit of zero or less falls back to
    // two minutes.
    m_pLimitTimer->start(setConfigLinks().burnLimitMs > 0 ? setConfigLinks().burnLimitMs : 120000);
    ui->burnnerButton->setEnabled(false);
    setBurnStatus(GUI_GetGreenText(GetLangStr(736)));
}

// One poll step. Status 1 means still running, 0 done and -1 failed; another value changes nothing
// and the poll goes on. A status entry that has become empty counts as -1, so the burn still ends.
void SetConfigDetail::SlotTimerOut()
{
    const int status = setConfigLinks().sleepIntervalToFlashStatus ? setConfigLinks().sleepIntervalToFlashStatus() : -1;
    switch (status) {
    case 1:
        setBurnStatus(GUI_GetGreenText(GetLangStr(736)));
        break;
    case 0:
        // Both timers stop before burnEnded() runs, so neither can report on a burn that is
        // already over.
        m_pPollTimer->stop();
        if (m_pLimitTimer)
            m_pLimitTimer->stop();
        setBurnStatus(GUI_GetGreenText(GetLangStr(469) + GetLangStr(591)));
        ui->burnnerButton->setEnabled(true);
        burnEnded();
        break;
    case -1:
        m_pPollTimer->stop();
        if (m_pLimitTimer)
            m_pLimitTimer->stop();
        setBurnStatus(GUI_GetRedText(GetLangStr(469) + GetLangStr(546)));
        ui->burnnerButton->setEnabled(true);
        burnEnded();
        break;
    default:
        break;
    }
}

void SetConfigDetail::SlotCloseTimer()
{
    // The running poll stands for a burn in progress. Once it has stopped, a result is on show and
    // a late limit must not replace it with a failure.
    if (!m_pPollTimer->isActive())
        return;
    m_pPollTimer->stop();
    setBurnStatus(GUI_GetRedText(GetLangStr(469) + GetLangStr(546)));
    ui->burnnerButton->setEnabled(true);
    burnEnded();
}

// Makes one of the four pen function groups usable and disables the others. Rows 0 to 2 need no
// more than that; row 3 also brings back the device choice with its tab.
void SetConfigDetail::JumpToPenFuction(int row)
{
    // The order must match the rows of FuctionListComboBox, which OnInitSmartPenCfgWidget() labels
    // in the same order as these groups.
    QGroupBox *const boxes[] = {ui->systemFuctionGroupBox, ui->PPTFuctionGroupBox, ui->writeSoftGroupBox,
                                ui->deviceControlGroupBox};
    if (row < 0 || row > 3)
        return;
    ui->interactivePadRadioButton->setVisible(row == 3);
    ui->AIORadioButton->setVisible(row == 3);
    for (int i = 0; i < 4; ++i)
        boxes[i]->setEnabled(i == row);
    ui->treeWidget->setCurrentItem(treeItemOf(boxes[row]));
    if (row != 3)
        return;
    qDebug("m_nCurDevCtlChoose = %d", m_nCurDevCtlChoose);
    if (m_nCurDevCtlChoose == 0) {
        ui->interactivePadRadioButton->setChecked(true);
        ui->AIORadioButton->setChecked(false);
    } else if (m_nCurDevCtlChoose == 1) {
        ui->AIORadioButton->setChecked(true);
        ui->interactivePadRadioButton->setChecked(false);
    } else {
        return;
    }
    // setChecked() emits no clicked signal, so the slot is called directly to select the tab and
    // tree item.
    SlotDevCtrlBtnGroupClicked(m_nCurDevCtlChoose);
}

// Handles both the device radio buttons and tab changes, so a button id and a tab index mean the
// same: 0 for the pad, 1 for the AIO.
void SetConfigDetail::SlotDevCtrlBtnGroupClicked(int id)
{
    if (id != 0 && id != 1)
        return;
    ui->treeWidget->setCurrentItem(treeItemOf(ui->deviceControlGroupBox));
    // If this changes the tab, currentChanged calls this slot again with the same id. The inner
    // call finds the index already set, so no further signal follows.
    ui->tabWidget->setCurrentIndex(id);
    ui->systemFuctionGroupBox->setEnabled(false);
    ui->PPTFuctionGroupBox->setEnabled(false);
    ui->writeSoftGroupBox->setEnabled(false);
    ui->deviceControlGroupBox->setEnabled(true);
    (id == 0 ? ui->interactivePadRadioButton : ui->AIORadioButton)->setChecked(true);
    m_nCurDevCtlChoose = id;
}

void SetConfigDetail::SlotSmartPenScanSwitchGroupClicked(int id)
{
    qDebug("choose %d", id);
    // The ids run opposite to the variable: button 0 switches the scan on (1), button 1 off (0).
    // Another id leaves it alone.
    if (id == 0)
        g_nSmartPenScan = 1;
    else if (id == 1)
        g_nSmartPenScan = 0;
}

void SetConfigDetail::SlotSystemFuctionBtnGroupClicked(int id)
{
    qDebug() << "SystemFuction id = " << id;
    // The id is the stored value itself, the same numbers that setSystemFuctionRadio() maps back
    // to buttons; an id out of range keeps the old choice.
    if (id >= 0 && id <= 3)
        m_nSystemFuction = id;
}

void SetConfigDetail::SlotPPTFuctionBtnGroupClicked(int id)
{
    qDebug() << "PPTFuction id= " << id;
    if (id >= 0 && id <= 3)
        m_nPPTFuction = id;
}

// The inverse of WriteSoftRadioSelect(), so a change to the mapping belongs in both. Button 3, for
// example, stores 9, and loading 9 checks UndoRadioButton. Ids 2 and 4 have no case and keep the
// current value.
void SetConfigDetail::SlotWriteSoftBtnGroupClicked(int id)
{
    // The companion application's function ids of new page, clear page, undo and eraser.
    switch (id) {
    case 0:
        m_nWriteSoft = 3;
        break;
    case 1:
        m_nWriteSoft = 14;
        break;
    case 3:
        m_nWriteSoft = 9;
        break;
    case 5:
        m_nWriteSoft = 10;
        break;
    default:
        break;
    }
}

void SetConfigDetail::SlotInteractivePadBtnGroupClicked(int id)
{
    qDebug() << "InteractivePad id = " << id;
    if (id >= 0 && id <= 4)
        m_nPadFuction = id;
}

void SetConfigDetail::SlotAIOBtnGroupClicked(int id)
{
    qDebug() << "AIO id = " << id;
    if (id >= 0 && id <= 4)
        m_nAIOFuction = id;
}

void SetConfigDetail::on_apSettingBox_currentIndexChanged(int row)
{
    ui->cloudPathScanBtn->setEnabled(row != 0);
    ui->cloudPathLine->setEnabled(row != 0);
}

void SetConfigDetail::on_netBoardComboBox_currentIndexChanged(int row)
{
    applyLanRow(row);
}

void SetConfigDetail::on_openMTCheckBox_stateChanged(int state)
{
    // A partly checked box counts as off, since only Qt::Checked enables the fields.
    for (QLineEdit *e : {ui->penPressLineEdit, ui->penWidthLineEdit, ui->penHeigthLineEdit})
        e->setEnabled(state == Qt::Checked);
}

void SetConfigDetail::SlotTuiocurrentIndexChanged(int row)
{
    ui->tuioIpEdit->setBoxesEnabled(row != 0);
    ui->tuioPortLineEdit->setEnabled(row != 0);
}

// Button 1 clears and locks the multi-touch box. Another button unlocks it and takes the tick from
// g_nEnableMT, not from what the box showed before.
void SetConfigDetail::SlotPortButtonGroupClicked(int id)
{
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::SlotPortButtonGroupClicked", 6, "  PortableComboBox Index Changed:%d", id);
    if (id == 1) {
        ui->openMTCheckBox->setChecked(false);
        ui->openMTCheckBox->setEnabled(false);
    } else {
        ui->openMTCheckBox->setEnabled(true);
        ui->openMTCheckBox->setChecked(g_nEnableMT == 1);
    }
}

// One slot serves all mapped sliders, so it finds its slider through sender() and does nothing
// when that is not in the map. It updates the text only; the variable paired with the edit is not
// written here.
void SetConfigDetail::SliderValueChanged(int value)
{
    auto *slider = qobject_cast<QSlider *>(sender());
    if (QLineEdit *edit = m_mapSliderEdit.value(slider).first)
        edit->setText(QString::number(value));
}

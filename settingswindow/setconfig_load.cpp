// Loading the settings variables into the settings window: values, localized texts, the combo
// lists taken from lang.dat, which group boxes are shown and which widgets are enabled.
// Every localized text of the window comes from GetLangStr: a number missing from lang.dat shows
// as "0", a missing lang.dat as an empty text.

#include "settingswindow/setconfigdetail.h"

#include "boards/families/lan_em.h"
#include "boards/hid/hid_protocol.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/schema.h"

#include <QDebug>
#include <QRegExp>

namespace {

// Replaces a combo box's rows by the lang.dat texts of the numbers, in order.
void fillCombo(QComboBox *box, std::initializer_list<int> numbers)
{
    // Without this a second load would append the rows again. Clearing and refilling moves the
    // current row to -1 and then 0, so callers select their row after the fill.
    box->clear();
    for (int n : numbers)
        box->addItem(GetLangStr(n));
}

void setChecked(QAbstractButton *b, bool on)
{
    b->setChecked(on);
}

// Reads four bytes of g_aucIEEE as one little-endian number: half 0 takes bytes 0 to 3, half 1
// bytes 4 to 7. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
int ieeeHalf(int half)
{
    const unsigned char *b = g_aucIEEE + 4 * half;
    // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int. Such a value comes out negative.
    return int(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

} // namespace

// Matches four numbers from 0 to 255 with dots between them; leading zeros such as 007 pass, 256
// does not. The pattern has no anchors, so use exactMatch(): a plain search would also find an
// address inside a longer text.
const QRegExp &ipv4Pattern()
{
    static const QRegExp re(QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)"));
    return re;
}

// Matches six pairs of hex digits in either case, joined by hyphens: 0A-1B-2C-3D-4E-5F passes, the
// same digits with colons do not. Like ipv4Pattern() it has no anchors and needs exactMatch().
const QRegExp &macPattern()
{
    static const QRegExp re(QStringLiteral(
        "[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}"));
    return re;
}

// Sets a slider together with the edit that shows its number. The edit is found in
// m_mapSliderEdit, so InitVariable() has to run first; for a slider outside the map only the
// slider moves.
void SetConfigDetail::setSlider(QSlider *slider, int value)
{
    slider->setValue(value);
    if (QLineEdit *edit = m_mapSliderEdit.value(slider).first)
        edit->setText(QString::number(value));
}

// Ties each slider to the edit that shows its value and to the settings variable behind it.
// setSlider() and SliderValueChanged() both look the edit up here, so this comes before the OnInit
// functions that load sliders.
void SetConfigDetail::InitVariable()
{
    // Starts from an empty map so that a repeated call leaves no pair from an earlier one.
    m_mapSliderEdit.clear();
    m_mapSliderEdit.insert(ui->slowLMDSlider, qMakePair(ui->slowLMDLineEdit, &g_nSlowSmoothLMD));
    m_mapSliderEdit.insert(ui->smoothSlider, qMakePair(ui->smoothLineEdit, &g_nPHDLevel));
    m_mapSliderEdit.insert(ui->sensitivitySlider, qMakePair(ui->sensitivityLineEdit, &g_nIRLMD));
    m_mapSliderEdit.insert(ui->stabilitySlider, qMakePair(ui->stabilityLineEdit, &g_nIRWDD));
    m_mapSliderEdit.insert(ui->psThresholdSlider, qMakePair(ui->psThresholdLineEdit, &g_nPSParamThreshold));
    m_mapSliderEdit.insert(ui->emLMDSlider, qMakePair(ui->emLMDLineEdit, &g_nEMLMD));
    // One slot serves all the sliders. The unique connection keeps a repeated call from connecting
    // a slider twice.
    for (QSlider *s : m_mapSliderEdit.keys())
        connect(s, &QSlider::valueChanged, this, &SetConfigDetail::SliderValueChanged, Qt::UniqueConnection);
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::InitVariable", 6, "  Init parameter finish!");
}

// Loads the general page from the settings variables. Groups that end up hidden are filled as
// well, so their widgets hold the current values either way.
void SetConfigDetail::OnInitGeneralCfgWidget()
{
    setGroupText(ui->testGroupBox, 617);
    ui->shortcurTestCheckBox->setText(GetLangStr(134));
    setChecked(ui->shortcurTestCheckBox, g_nHotkeyTestPage == 1);
    ui->simulationShortcutCheckBox->setText(GetLangStr(487));
    setChecked(ui->simulationShortcutCheckBox, g_nSimulateHotkey == 1);
    ui->linearTestCheckBox->setText(GetLangStr(570));
    setChecked(ui->linearTestCheckBox, g_nLinearTest == 1);
    ui->lampCheckBox->setText(GetLangStr(609));
    ui->mulInfraredTestCheckBox->setText(GetLangStr(545));
    setChecked(ui->mulInfraredTestCheckBox, g_nMultiIRTest == 1);
    setGroupText(ui->otherGroupBox, 723);

    setGroupText(ui->spacialGroupBox, 618);
    ui->openFingerRadioBtn->setText(GetLangStr(603));
    ui->closeFingerRadioBtn->setText(GetLangStr(604));
    // The button to be on is checked in both branches, since an exclusive radio button that is
    // checked cannot be switched off with setChecked(false).
    if (g_nEnableTouch == 1)
        ui->openFingerRadioBtn->setChecked(true);
    else
        ui->closeFingerRadioBtn->setChecked(true);

    setGroupText(ui->algParmGroupBox, 709);
    ui->slowLMDLabel->setText(GetLangStr(708));
    setSlider(ui->slowLMDSlider, g_nSlowSmoothLMD);

    setGroupText(ui->keyParamGroupBox, 619);
    ui->startSoftwareLabel->setText(GetLangStr(620));
    fillCombo(ui->startSoftwareComboBox, {621, 622, 623, 624});
    // Values and rows differ for the first two: value 0 selects row 1, while value 1 and other
    // unlisted values select row 0; 2 and 3 match their rows. A row therefore cannot be stored
    // back as the value without the reverse mapping.
    ui->startSoftwareComboBox->setCurrentIndex(g_nHowToStartApp == 0   ? 1
                                               : g_nHowToStartApp == 2 ? 2
                                               : g_nHowToStartApp == 3 ? 3
                                                                       : 0);
    ui->softwarePathLabel->setText(GetLangStr(687));
    // Decoded as UTF-8 because browse() stores the path in that encoding.
    ui->softwarePathLineEdit->setText(QString::fromUtf8(g_szAppPath));
    ui->cloudPathLine->setText(QString::fromUtf8(g_szCloudPath));
    ui->browseAppPathBtn->setText(GetLangStr(668));
    // The debug level is a number, but the box shows only whether logging is on: levels 1 and 3
    // both tick it.
    setChecked(ui->logCheckBox, g_nDebugLevel.load() != 0);
    ui->logCheckBox->setText(GetLangStr(625));
    ui->noDriverCalibrateCheckBox->setText(GetLangStr(756));
    setChecked(ui->noDriverCalibrateCheckBox, g_nNoDriverCaliShowMenu != 0);

    ui->apSettingLabel->setText(GetLangStr(715));
    fillCombo(ui->apSettingBox, {627, 721, 722});
    // The value is the row, and row 0 leaves the cloud path unusable. The two widgets are set here
    // as well as in on_apSettingBox_currentIndexChanged(), because selecting the row that is
    // already current emits no signal.
    if (g_nIsAPNFC == 0) {
        ui->apSettingBox->setCurrentIndex(0);
        ui->cloudPathScanBtn->setEnabled(false);
        ui->cloudPathLine->setEnabled(false);
    } else if (g_nIsAPNFC == 1 || g_nIsAPNFC == 2) {
        ui->apSettingBox->setCurrentIndex(g_nIsAPNFC);
        ui->cloudPathScanBtn->setEnabled(true);
        ui->cloudPathLine->setEnabled(true);
    }
    setGroupText(ui->cloudGroupBox, 710);
    ui->cloudPathLabel->setText(GetLangStr(716));
    ui->cloudPathScanBtn->setText(GetLangStr(668));

    setGroupText(ui->reverFuncGroupBox, 703);
    ui->closeRadioButton->setText(GetLangStr(627));
    ui->wheelRadioButton->setText(GetLangStr(704));
    ui->centerKeyRadioButton->setText(GetLangStr(705));
    // Values other than 0 and 1 select the centre key button, so one button is checked whatever
    // the variable holds.
    if (g_nRover == 0)
        ui->closeRadioButton->setChecked(true);
    else if (g_nRover == 1)
        ui->wheelRadioButton->setChecked(true);
    else
        ui->centerKeyRadioButton->setChecked(true);

    ui->doubleClickCheckBox->setText(GetLangStr(701));
    setChecked(ui->doubleClickCheckBox, g_nDoubleClick == 1);
    ui->rightClickCheckBox->setText(GetLangStr(702));
    setChecked(ui->rightClickCheckBox, g_nRightClick == 1);
    ui->autoCopyCheckBox->setText(GetLangStr(737));
    setChecked(ui->autoCopyCheckBox, g_nMTConfigDuplicate == 1);
    // Shown only when g_nIsWin8OrLater is 1; the tick is loaded even if the box is hidden.
    ui->autoCopyCheckBox->setVisible(g_nIsWin8OrLater == 1);
    ui->setProjectorCheckBox->setText(GetLangStr(757));
    setChecked(ui->setProjectorCheckBox, g_nProjectorShowMenu == 1);

    setGroupText(ui->shortcutKeyGroupBox, 666);
    // This group belongs to manufacture number 10 alone.
    showGroup(ui->shortcutKeyGroupBox, g_nManufacture == 10);
    ui->selectAppLabel->setText(GetLangStr(667));
    ui->selectAppScanBtn->setText(GetLangStr(668));
    ui->selectAppLineEdit->setText(QString::fromUtf8(g_acHotkeyCustomedAppFullPath));

    setGroupText(ui->advanceParamGroupBox, 732);
    // The order of the tests matters: the count and the used flag are checked before ConInfo[0] is
    // read. Only the first board decides, so a type 8 or 13 board in a later slot does not bring
    // up the sleep-interval group.
    const bool multiIR = g_cPool.m_nTotalNum >= 1 && g_cPool.IsUsed(0) &&
                         (g_cPool.ConInfo[0].boardType == 8 || g_cPool.ConInfo[0].boardType == 13);
    showGroup(ui->advanceParamGroupBox, multiIR);
    ui->noOpDoTimeLabel->setText(GetLangStr(733));
    ui->doScanLabel->setText(GetLangStr(734));
    ui->stDeSanTimeLabel->setText(GetLangStr(735));
    ui->burnnerButton->setText(GetLangStr(469));
    // Entries 0, 1 and 2 belong to these three edits in the same order in which
    // on_burnnerButton_clicked() passes them on. Each is read by its own load().
    ui->noOpDoTimeEdit->setText(QString::number(g_nSleepParm[0].load()));
    ui->doScanEdit->setText(QString::number(g_nSleepParm[1].load()));
    ui->stDeSanTimeEdit->setText(QString::number(g_nSleepParm[2].load()));
}

// Decides which LAN fields can be edited: row 0 none, row 1 port and IP address, row 2 the MAC
// address only. Other rows change nothing, which covers the -1 that a combo box reports while it
// is being refilled. Loading and the combo box's slot share this rule.
void SetConfigDetail::applyLanRow(int row)
{
    if (row == 0) {
        ui->portLineEdit->setEnabled(false);
        ui->ipAddrInput->setBoxesEnabled(false);
        ui->macAddrInput->setBoxesEnabled(false);
    } else if (row == 1) {
        ui->portLineEdit->setEnabled(true);
        ui->ipAddrInput->setBoxesEnabled(true);
        ui->macAddrInput->setBoxesEnabled(false);
    } else if (row == 2) {
        ui->portLineEdit->setEnabled(false);
        ui->ipAddrInput->setBoxesEnabled(false);
        ui->macAddrInput->setBoxesEnabled(true);
    }
}

// Loads the device page. It may change g_nEnableMT before it shows anything: socket mode 1 forces
// 0, mode 2 forces 1, and mode 0 keeps the value. The multi-touch widgets below read the variable
// after that, so this step has to stay first.
void SetConfigDetail::OnInitSpecialCfgWidget()
{
    // The multi-touch output follows the companion-application socket mode.
    if (g_nUseSocketWithAPP == 1)
        g_nEnableMT = 0;
    else if (g_nUseSocketWithAPP == 2)
        g_nEnableMT = 1;

    setGroupText(ui->mtGroupBox, 660);
    // The group is hidden in socket mode 1 or when g_nShowMTMenu is 0. In mode 2 with the menu
    // flag at 1, for instance, it is shown with its box ticked.
    showGroup(ui->mtGroupBox, !(g_nUseSocketWithAPP == 1 || g_nShowMTMenu == 0));
    ui->openMTCheckBox->setText(GetLangStr(632));
    setChecked(ui->openMTCheckBox, g_nEnableMT == 1);
    ui->penPressLabel->setText(GetLangStr(633));
    ui->penWidthLabel->setText(GetLangStr(634));
    ui->penHeigthLabel->setText(GetLangStr(635));
    ui->penPressLineEdit->setText(QString::number(g_nMTPenPressure));
    ui->penWidthLineEdit->setText(QString::number(g_nMTPenWidth));
    ui->penHeigthLineEdit->setText(QString::number(g_nMTPenHeight));
    // Repeats the rule of on_openMTCheckBox_stateChanged(), because a box that already has the
    // right tick sends no signal.
    for (QLineEdit *e : {ui->penPressLineEdit, ui->penWidthLineEdit, ui->penHeigthLineEdit})
        e->setEnabled(g_nEnableMT == 1);
    // The red text appears unless g_nIsMTOK is 1; setting an empty text otherwise removes one left
    // by an earlier load.
    ui->mtStatusLabel->setText(g_nIsMTOK.load() != 1 ? GUI_GetRedText(GetLangStr(745)) : QString());

    setGroupText(ui->useParamGroupBox, 628);
    ui->labelPortable->setText(GetLangStr(691));
    ui->generalRadioButton->setText(GetLangStr(689));
    ui->uDiskRadioButton->setText(GetLangStr(690));
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::OnInitSpecialCfgWidget", 6, "  portableComboBox : setCurrentIndex:%d",
                   g_nPortable);
    // A nonzero value of any kind selects the U-disk button, whereas the lock on openMTCheckBox
    // further down looks for exactly 1.
    if (g_nPortable != 0)
        ui->uDiskRadioButton->setChecked(true);
    else
        ui->generalRadioButton->setChecked(true);
    ui->socketLabel->setText(GetLangStr(636));
    fillCombo(ui->socketComboBox, {643, 642, 780});
    // The rows were filled in the order of the values, so the value is the row. A number outside 0
    // to 2 leaves the combo box with no row selected.
    ui->socketComboBox->setCurrentIndex(g_nUseSocketWithAPP);
    ui->maxConnectLabel->setText(GetLangStr(637));
    ui->touchModeLabel->setText(GetLangStr(834));
    fillCombo(ui->touchModeComboBox, {835, 836, 837});
    ui->touchModeComboBox->setCurrentIndex(g_nUseMergeMode);
    ui->multiStylusPenCheckBox->setText(GetLangStr(785));
    setChecked(ui->multiStylusPenCheckBox, g_nSupportMultiStylusPen == 1);
    // Rows count from 0 and connections from 1, so 3 connections select row 2. A number outside 1
    // to 3 keeps the current row.
    if (g_nTotalConnectNum >= 1 && g_nTotalConnectNum <= 3)
        ui->maxConnectComboBox->setCurrentIndex(g_nTotalConnectNum - 1);

    setGroupText(ui->infraredBoardGroupBox, 629);
    ui->smoothLabel->setText(GetLangStr(203));
    ui->sensitivityLabel->setText(GetLangStr(201));
    ui->stabilityLabel->setText(GetLangStr(202));
    setSlider(ui->smoothSlider, g_nPHDLevel);
    setSlider(ui->sensitivitySlider, g_nIRLMD);
    setSlider(ui->stabilitySlider, g_nIRWDD);

    setGroupText(ui->writeBoardGroupBox, 630);
    // Shows the two halves of the IEEE bytes as signed decimal numbers, not as hex.
    ui->ieee1LineEdit->setText(QString::number(ieeeHalf(0)));
    ui->ieee2LineEdit->setText(QString::number(ieeeHalf(1)));

    setGroupText(ui->emirGroupBox, 675);
    ui->emirLabel->setText(GetLangStr(676));
    fillCombo(ui->emirComboBox, {678, 677});
    // Text 678 was added first, so row 0 stands for separate use and row 1 for g_nEMIRTogether
    // equal to 1; other values also give row 0.
    ui->emirComboBox->setCurrentIndex(g_nEMIRTogether == 1 ? 1 : 0);

    setGroupText(ui->psGroupBox, 699);
    ui->psThresholdLabel->setText(GetLangStr(700));
    setSlider(ui->psThresholdSlider, g_nPSParamThreshold);

    setGroupText(ui->emGroupBox, 706);
    setGroupText(ui->capGroupBox, 727);
    ui->sensitivityCheckBox->setText(GetLangStr(725));
    ui->emLMDLabel->setText(GetLangStr(201));
    setSlider(ui->emLMDSlider, g_nEMLMD);

    setGroupText(ui->netBoardGroupBox, 631);
    ui->netBoardLabel->setText(GetLangStr(638));
    ui->portLabel->setText(GetLangStr(639));
    ui->ipAddrLabel->setText(GetLangStr(640));
    ui->macAddrLabel->setText(GetLangStr(641));
    fillCombo(ui->netBoardComboBox, {643, 644, 645});
    // The LAN record as the device scan keeps it: copied under its lock (the scan stores a found
    // module's address into it).
    const LANINFO lan = LAN_GetSettings();
    // Checked first, because an index outside the list would deselect the row. With such a value
    // row 0 stays selected from the fill.
    if (lan.enableLan >= 0 && lan.enableLan <= 2)
        ui->netBoardComboBox->setCurrentIndex(lan.enableLan);
    ui->portLineEdit->setText(QString::number(lan.port));
    // The length is limited to the array, so an IP field without a terminating zero is not read
    // past its end.
    const QString lanIp = QString::fromLatin1(lan.IP, int(qstrnlen(lan.IP, sizeof lan.IP)));
    // Only a complete address reaches the input; for another text the boxes keep what they held.
    if (ipv4Pattern().exactMatch(lanIp))
        ui->ipAddrInput->setText(lanIp);
    const QString mac = slate::settings::macText(lan.mac);
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::OnInitSpecialCfgWidget", 6, "  szMac == %s", mac.toLatin1().constData());
    // The same rule as for the IP address: a text in another form is logged above but not shown.
    if (macPattern().exactMatch(mac))
        ui->macAddrInput->setText(mac);
    // Called directly because the fill has already selected row 0. With enableLan at 0, selecting
    // it again emits no signal and the fields would keep their old state.
    applyLanRow(ui->netBoardComboBox->currentIndex());

    fillCombo(ui->tuioUseComboBox, {643, 642});
    ui->tuioUseComboBox->setCurrentIndex(g_nEnableTuio != 0 ? 1 : 0);
    ui->tuioIpEdit->setText(QString::fromLatin1(g_szTuioIP, int(qstrnlen(g_szTuioIP, sizeof g_szTuioIP))));
    ui->tuioPortLineEdit->setText(QString::number(g_nTuioPort));
    // Taken from the selected row rather than from the variable, so loading follows the same rule
    // as SlotTuiocurrentIndexChanged(): row 0 disables address and port.
    const bool tuioOn = ui->tuioUseComboBox->currentIndex() != 0;
    ui->tuioIpEdit->setBoxesEnabled(tuioOn);
    ui->tuioPortLineEdit->setEnabled(tuioOn);
    // Connected after the row is set, so the first load does not run the slot.
    // Qt::UniqueConnection keeps a repeated load from adding a second call per change.
    connect(ui->tuioUseComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SetConfigDetail::SlotTuiocurrentIndexChanged, Qt::UniqueConnection);
    ui->tuioPortLabel->setText(GetLangStr(639));
    ui->tuioIPLabel->setText(GetLangStr(640));
    showGroup(ui->tuioGroupBox, g_nShowTuioMenu != 0);

    setGroupText(ui->scanSettingGroupBox, 646);
    ui->scanTypeLabel->setText(GetLangStr(647));
    ui->specialScanLabel->setText(GetLangStr(648));
    ui->forceScanLabel->setText(GetLangStr(649));
    setChecked(ui->comCheckBox, g_nScanCom != 0);
    setChecked(ui->usbCheckBox, g_nScanUsb != 0);
    setChecked(ui->hidCheckBox, g_nScanHID != 0);
    setChecked(ui->wirelessBox, g_nScanWireless == 1);
    // Comes after the multi-touch part and changes only whether the box can be clicked. It applies
    // the lock of SlotPortButtonGroupClicked() to the stored value: portable value 1 locks the
    // box.
    ui->openMTCheckBox->setEnabled(g_nPortable != 1);
    // One variable stands behind both boxes, so they are loaded with the same tick.
    setChecked(ui->com1CheckBox, g_nScanCom12 == 1);
    setChecked(ui->com2CheckBox, g_nScanCom12 == 1);
    setGroupText(ui->centralControlGroupBox, 781);
    ui->centralControlTypeLabel->setText(GetLangStr(783));
    ui->screenCheckBox->setText(GetLangStr(663));
    ui->integratedMachineCheckBox->setText(GetLangStr(782));
    setChecked(ui->screenCheckBox, g_nScreenType != 0);
    setChecked(ui->integratedMachineCheckBox, g_nIntegratedMachineType != 0);
    setChecked(ui->sensitivityCheckBox, g_nCapSensivity == 1);
    ui->forceScanLineEdit->setText(QString::number(g_nScanSpecialCom));
    // Reads the second top-level item, and topLevelItem() returns null beyond the last one, so the
    // tree must be filled before this function runs.
    qDebug() << " ui->treeWidget->topLevelItem(1)->childNum:" << ui->treeWidget->topLevelItem(1)->childCount();

    setGroupText(ui->calParmGroupBox, 776);
    ui->calParmSavePosLabel->setText(GetLangStr(777));
    fillCombo(ui->calParmSavePosComboBox, {778, 779});
    // The stored number is the row: 0 shows text 778 and 1 shows text 779.
    ui->calParmSavePosComboBox->setCurrentIndex(g_nCaliSavePos);
}

void SetConfigDetail::OnInitUpdateCfgWidget()
{
    setGroupText(ui->updateGroupBox_2, 787);
    ui->onLineUpdateeLabel_3->setText(GetLangStr(299));
    fillCombo(ui->updateUseComboBox_3, {643, 642});
    // The row equals the value here too: text 643 stands for 0 and 642 for 1, as in the socket
    // list.
    ui->updateUseComboBox_3->setCurrentIndex(g_nEnableUpdate);
}

// Loads the smart-pen page from g_stSmartPenFunc and copies the choices into the m_n members that
// the button slots later change. Texts come first, then the selections, and the signals are
// connected at the end.
void SetConfigDetail::OnInitSmartPenCfgWidget()
{
    // Needs at least six top-level items in the tree.
    ui->treeWidget->topLevelItem(5)->setText(0, GetLangStr(790));
    setGroupText(ui->SmartPenScanSwitchGroupBox, 838);
    setGroupText(ui->FuctionChooseGroupBox, 827);
    setGroupText(ui->systemFuctionGroupBox, 791);
    setGroupText(ui->PPTFuctionGroupBox, 792);
    setGroupText(ui->writeSoftGroupBox, 793);
    setGroupText(ui->deviceControlGroupBox, 794);
    ui->SmartPenScanLabel->setText(GetLangStr(839));
    ui->SmartPenScanOpenButton->setText(GetLangStr(626));
    ui->SmartPenScanCloseButton->setText(GetLangStr(627));
    ui->ChooseFuctionLabel->setText(GetLangStr(828));
    // Renames existing rows instead of adding any, so the combo box must already have four. Row 2
    // gets text 793, the title given to writeSoftGroupBox above, which keeps list and groups in
    // step.
    for (int row = 0; row < 4; ++row)
        ui->FuctionListComboBox->setItemText(row, GetLangStr(791 + row));
    ui->interactivePadRadioButton->setText(GetLangStr(815));
    ui->AIORadioButton->setText(GetLangStr(816));
    ui->DrawSoftRadioButton->setText(GetLangStr(795));
    ui->ALT_F4_RadioButton->setText(GetLangStr(796));
    ui->F5_RadioButton->setText(GetLangStr(797));
    ui->ESC_RadioButton->setText(GetLangStr(798));
    ui->PPTFullScreenRadioButton->setText(GetLangStr(799));
    ui->PPTWhiteScreenRadioButton->setText(GetLangStr(800));
    ui->PPTBlackScreenRadioButton->setText(GetLangStr(801));
    ui->PPTNotationRadioButton->setText(GetLangStr(802));
    ui->NewPageRadioButton->setText(GetLangStr(803));
    ui->ClearPageRadioButton->setText(GetLangStr(804));
    ui->UndoRadioButton->setText(GetLangStr(806));
    ui->EraseRadioButton->setText(GetLangStr(808));
    ui->tabWidget->setTabText(0, GetLangStr(815));
    ui->tabWidget->setTabText(1, GetLangStr(816));
    ui->EnergySavingRadioButton->setText(GetLangStr(817));
    ui->AloneListenRadioButton->setText(GetLangStr(818));
    ui->KidLockRadioButton->setText(GetLangStr(819));
    ui->WhiteBoardRadioButton->setText(GetLangStr(820));
    ui->SilenceRadioButton->setText(GetLangStr(821));
    ui->ProjectorOFFRadioButton->setText(GetLangStr(822));
    ui->ProjectorOnRadioButton->setText(GetLangStr(823));
    ui->StartBoothDoorRadioButton->setText(GetLangStr(824));
    ui->BoothFrameZoomInRadioButton->setText(GetLangStr(825));
    ui->BoothFrameZoomOutRadioButton->setText(GetLangStr(826));

    ui->FuctionListComboBox->setCurrentIndex(g_stSmartPenFunc.PenFuction);
    // Called directly: on the first load the combo box is not connected yet, and a row that does
    // not change emits no signal.
    JumpToPenFuction(g_stSmartPenFunc.PenFuction);

    // JumpToPenFuction() worked with m_nCurDevCtlChoose as it stood before this load. The stored
    // device choice is therefore applied after it, button and tab together, and then copied into
    // the member.
    if (g_stSmartPenFunc.DevCtrlChoose == 0) {
        ui->interactivePadRadioButton->setChecked(true);
        ui->tabWidget->setCurrentIndex(0);
    } else if (g_stSmartPenFunc.DevCtrlChoose == 1) {
        ui->AIORadioButton->setChecked(true);
        ui->tabWidget->setCurrentIndex(1);
    }
    m_nCurDevCtlChoose = g_stSmartPenFunc.DevCtrlChoose;

    // This and the similar calls below check the matching button and also set the member, so
    // display and choice agree after loading.
    setSystemFuctionRadio(g_stSmartPenFunc.SystemFuction);
    OnSelectPPTFuction(g_stSmartPenFunc.PPTFuction);
    // The variable is 1 for on and 0 for off; for another value neither button is touched.
    if (g_nSmartPenScan == 0)
        ui->SmartPenScanCloseButton->setChecked(true);
    else if (g_nSmartPenScan == 1)
        ui->SmartPenScanOpenButton->setChecked(true);
    WriteSoftRadioSelect(g_stSmartPenFunc.WriteSoft);
    ChoosePadFuction(g_stSmartPenFunc.Pad);
    ChooseAIOFuction(g_stSmartPenFunc.AIO);

    // Connected after the values are in place, so the first load does not pass through the slots.
    // Repeated loads add no second connection.
    connect(ui->FuctionListComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SetConfigDetail::JumpToPenFuction, Qt::UniqueConnection);
    // A click on a tab counts as a device choice, so the tab order has to match the ids of that
    // slot: pad first, AIO second.
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SetConfigDetail::SlotDevCtrlBtnGroupClicked,
            Qt::UniqueConnection);
}

namespace {
// Checks the button that stands for value in a (value, button) list; none for another value.
void checkRadio(std::initializer_list<std::pair<int, QAbstractButton *>> rows, int value)
{
    for (const auto &r : rows)
        if (r.first == value)
            r.second->setChecked(true);
}
} // namespace

// Shows a stored value and takes it over as the current choice. Unlike the click slot it has no
// range check, as the value comes from the settings and not from a button.
void SetConfigDetail::setSystemFuctionRadio(int value)
{
    checkRadio({{0, ui->DrawSoftRadioButton}, {1, ui->ALT_F4_RadioButton}, {2, ui->F5_RadioButton}, {3, ui->ESC_RadioButton}},
               value);
    // Set even when no button matched: a value such as 7 checks nothing but is kept until the user
    // picks a button.
    m_nSystemFuction = value;
}

// Works like setSystemFuctionRadio(), with values 0 to 3 in the order of texts 799 to 802.
void SetConfigDetail::OnSelectPPTFuction(int value)
{
    checkRadio({{0, ui->PPTFullScreenRadioButton},
                {1, ui->PPTWhiteScreenRadioButton},
                {2, ui->PPTBlackScreenRadioButton},
                {3, ui->PPTNotationRadioButton}},
               value);
    m_nPPTFuction = value;
}

void SetConfigDetail::WriteSoftRadioSelect(int value)
{
    // These values are function numbers, not positions: 14 checks ClearPageRadioButton. They must
    // stay equal to the ones SlotWriteSoftBtnGroupClicked() stores, or a saved choice would come
    // back with the wrong button or none.
    checkRadio({{3, ui->NewPageRadioButton}, {14, ui->ClearPageRadioButton}, {9, ui->UndoRadioButton}, {10, ui->EraseRadioButton}},
               value);
    m_nWriteSoft = value;
}

// The values 0 to 4 equal the ids that SlotInteractivePadBtnGroupClicked() accepts, so they need
// no translation on the way in or out.
void SetConfigDetail::ChoosePadFuction(int value)
{
    checkRadio({{0, ui->EnergySavingRadioButton},
                {1, ui->AloneListenRadioButton},
                {2, ui->KidLockRadioButton},
                {3, ui->WhiteBoardRadioButton},
                {4, ui->SilenceRadioButton}},
               value);
    m_nPadFuction = value;
}

// The counterpart for the second device tab; its numbers also start at 0, so a value means
// something only together with m_nCurDevCtlChoose.
void SetConfigDetail::ChooseAIOFuction(int value)
{
    checkRadio({{0, ui->ProjectorOFFRadioButton},
                {1, ui->ProjectorOnRadioButton},
                {2, ui->StartBoothDoorRadioButton},
                {3, ui->BoothFrameZoomInRadioButton},
                {4, ui->BoothFrameZoomOutRadioButton}},
               value);
    m_nAIOFuction = value;
}

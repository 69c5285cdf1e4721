// Storing the settings window's widgets into the settings variables, writing "serverconfig.dat"
// and applying what acts at once; the Apply, OK, Cancel and Default buttons.

#include "settingswindow/setconfigdetail.h"

#include "boards/families/lan_em.h"
#include "boards/hid/hid_protocol.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/apinfo.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "core/settings/load.h"
#include "core/settings/schema.h"
#include "platform/prompts.h"
#include "settingswindow/setconfig_links.h"
#include "settingswindow/setconfig_rules.h"

#include <QApplication>
#include <mutex>
#include <cstring>

using slate::settingswindow::setConfigLinks;
using slate::settingswindow::SetConfigLinks;

namespace {

int checked(const QAbstractButton *b)
{
    return b->isChecked() ? 1 : 0;
}

// A number from a line edit; the variable keeps its value when the text is not a number.
void storeNumber(int &var, QLineEdit *edit)
{
    const int v = GetLineEditValue(edit);
    if (v != -99)
        var = v;
}

// An IPv4 address editor's text into a field, only when it is a whole address.
void storeIp(char *field, int cap, const ipLine *edit)
{
    const QString text = edit->text();
    if (text.isEmpty() || !ipv4Pattern().exactMatch(text))
        return;
    copyBounded(field, cap, text.toLatin1());
}

// Shows the busy cursor while the window's thread waits for a service.
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A Wi-Fi text from the settings file into its field of the shared record; refused whole with a
// message when it does not fit.
bool copyApText(char *field, int cap, const QByteArray &text, const char *what)
{
    if (copyBounded(field, cap, text))
        return true;
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::SaveGeneralCfg", 3, "  AP %s longer than %d characters, not used", what,
                   cap - 1);
    slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(kTextTooLong));
    return false;
}

// Row 2 of the access-point choice: the external adapter's address, name and password come from
// the settings file itself.
void readExternalApSettings()
{
    const QByteArray file = QByteArray(g_szConfigPath) + "/serverconfig.dat";
    const QByteArray ip = GetConfigString("AP/IP", file.constData()).toUtf8();
    const QByteArray ssid = GetConfigString("AP/ssid", file.constData()).toUtf8();
    QByteArray pwd = UnmaskPassword(GetConfigString("AP/pwd", file.constData())).toUtf8();
    // The NFC module link may be copying the record: change it under its record lock.
    std::lock_guard<std::mutex> l(APInfo_RecordLock());
    copyApText(g_stAPInfo.localip, int(sizeof g_stAPInfo.localip), ip, "address");
    copyApText(g_stAPInfo.ssid, int(sizeof g_stAPInfo.ssid), ssid, "name");
    copyApText(g_stAPInfo.pwd, int(sizeof g_stAPInfo.pwd), pwd, "password");
    pwd.fill('\0');
}

} // namespace

void SetConfigDetail::on_applyBtn_clicked()
{
    if (CheckBeforeSave())
        ManageParamSave();
}

void SetConfigDetail::on_okBtn_clicked()
{
    // A refused value keeps the window open with its reason shown and nothing saved.
    if (!CheckBeforeSave())
        return;
    close();
    ManageParamSave();
}

bool SetConfigDetail::CheckBeforeSave()
{
    // The TUIO port: a number outside 1 to 65535 would be stored and the server could not send.
    // Only a port the user can change is checked (group shown, TUIO chosen); any other keeps the
    // value it was loaded with, so a bad value in the file never blocks saving the rest.
    const int port = GetLineEditValue(ui->tuioPortLineEdit);
    const bool portBad = port != -99 && (port < 1 || port > 65535) && !ui->tuioGroupBox->isHidden() &&
                         ui->tuioPortLineEdit->isEnabled();
    m_pTuioPortTip->setText(portBad ? GetLangStr(kTextTuioPortRange) : QString());
    m_pTuioPortTip->setVisible(portBad);
    if (!portBad)
        return true;
    // From the port's edit to the group's right border, on the edit's row.
    const QRect edit = ui->tuioPortLineEdit->geometry();
    m_pTuioPortTip->setGeometry(edit.right() + 12, edit.top(), ui->tuioGroupBox->width() - edit.right() - 20,
                                edit.height());
    m_pTuioPortTip->raise();
    Pub_LogMessage(LOG_GUI, "SetConfigDetail::CheckBeforeSave", 3, "  TUIO port %d out of range: nothing saved", port);
    if (QTreeWidgetItem *item = treeItemOf(ui->tuioGroupBox))
        ui->treeWidget->setCurrentItem(item);
    ui->tuioPortLineEdit->setFocus();
    return false;
}

void SetConfigDetail::on_cancelBtn_clicked()
{
    close();
}

void SetConfigDetail::on_defaultBtn_clicked()
{
    if (setConfigLinks().readDefaultConfig)
        setConfigLinks().readDefaultConfig();
    InitVariable();
    OnInitGeneralCfgWidget();
    OnInitSpecialCfgWidget();
    OnInitUpdateCfgWidget();
    OnInitSmartPenCfgWidget();
}

void SetConfigDetail::ManageParamSave()
{
    SetConfigLinks &links = setConfigLinks();
    SaveGeneralCfg();
    SaveSpecialCfg();
    g_nEnableUpdate = ui->updateUseComboBox_3->currentIndex();
    SaveSmartPenCfg();

    Pub_LogMessage(LOG_GUI, "SetConfigDetail::ManageParamSave", 6, "  Save Config to File:");
    PutConfigInfoToLog();
    if (links.saveConfigToFile)
        links.saveConfigToFile();

    if (links.setPSThreshold) {
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::ManageParamSave", 6,
                       " Call SetPSThreshold_Start(%d, 1) to set PSThreshold", g_nPSParamThreshold);
        BusyCursor busy;
        links.setPSThreshold(g_nPSParamThreshold, 1);
    } else {
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::ManageParamSave", 3, "  SetPSThreshold_Start not available");
    }

    const bool hotkeyApp = g_nManufacture == 10;
    if (hotkeyApp)
        ui->selectAppLineEdit->setText(QString::fromUtf8(g_acHotkeyCustomedAppFullPath));
    showGroup(ui->shortcutKeyGroupBox, hotkeyApp);

    if (g_nMultiIRTest == 1 && links.readMultiIRDat)
        links.readMultiIRDat();

    std::function<int()> &scan = g_nSmartPenScan == 1 ? links.smartPenScanStart : links.smartPenScanStop;
    if (scan) {
        BusyCursor busy;
        scan();
    } else {
        Pub_LogMessage(LOG_GUI, "SetConfigDetail::ManageParamSave", 3, "  smart-pen scan not available");
    }

    if (links.getLangInfo)
        links.getLangInfo();
    if (links.updateMenu)
        links.updateMenu();
}

void SetConfigDetail::SaveGeneralCfg()
{
    g_nHotkeyTestPage = checked(ui->shortcurTestCheckBox);
    g_nSimulateHotkey = checked(ui->simulationShortcutCheckBox);
    g_nLinearTest = checked(ui->linearTestCheckBox);
    g_nMultiIRTest = checked(ui->mulInfraredTestCheckBox);
    g_nEnableTouch = checked(ui->openFingerRadioBtn);
    switch (ui->startSoftwareComboBox->currentIndex()) {
    case 1:
        g_nHowToStartApp = 0;
        break;
    case 2:
        g_nHowToStartApp = 2;
        break;
    case 3:
        g_nHowToStartApp = 3;
        break;
    default:
        g_nHowToStartApp = 1;
        break;
    }
    g_nDebugLevel.store(ui->logCheckBox->isChecked() ? 6 : 0);
    g_nNoDriverCaliShowMenu = checked(ui->noDriverCalibrateCheckBox);

    g_nIsAPNFC = ui->apSettingBox->currentIndex();
    if (g_nIsAPNFC == 1) {
        if (setConfigLinks().getAPParam) {
            BusyCursor busy;
            // The box is asked on a copy; the record takes the answer under its record lock.
            APInfo record = APInfo_Copy();
            setConfigLinks().getAPParam(&record);
            std::lock_guard<std::mutex> l(APInfo_RecordLock());
            g_stAPInfo = record;
        } else {
            Pub_LogMessage(LOG_GUI, "SetConfigDetail::SaveGeneralCfg", 3, "  Wi-Fi box parameters not available");
        }
    } else if (g_nIsAPNFC == 2) {
        readExternalApSettings();
    }

    g_nRover = ui->closeRadioButton->isChecked() ? 0 : ui->wheelRadioButton->isChecked() ? 1 : 2;
    g_nDoubleClick = checked(ui->doubleClickCheckBox);
    g_nRightClick = checked(ui->rightClickCheckBox);
    g_nMTConfigDuplicate = checked(ui->autoCopyCheckBox);
    g_nProjectorShowMenu = checked(ui->setProjectorCheckBox);

    ui->selectAppLineEdit->setText(QString::fromUtf8(g_acHotkeyCustomedAppFullPath));
    for (auto it = m_mapSliderEdit.cbegin(); it != m_mapSliderEdit.cend(); ++it)
        *it.value().second = it.key()->value();
}

void SetConfigDetail::SaveSpecialCfg()
{
    SetConfigLinks &links = setConfigLinks();

    // 1. Companion-application socket and the multi-touch output that follows it.
    g_nUseSocketWithAPP = ui->socketComboBox->currentIndex();
    if (g_nUseSocketWithAPP == 1 || g_nUseSocketWithAPP == 2) {
        g_nEnableMT = g_nUseSocketWithAPP == 1 ? 0 : 1;
        ui->openMTCheckBox->setChecked(g_nEnableMT == 1);
        if (links.startSocketThread)
            links.startSocketThread();
    } else if (g_nUseSocketWithAPP == 0) {
        g_nEnableMT = 1;
        ui->openMTCheckBox->setChecked(true);
    }

    // 2. Touch mode, and the work mode it asks of a connected touch board.
    g_nUseMergeMode = ui->touchModeComboBox->currentIndex();
    if (g_cPool.m_nTotalNum >= 1) {
        const int s = WbHskInfo.supportMode;
        const int w = g_nWorkMode.load();
        const int row = g_nUseMergeMode;
        if ((s > 0 && row == 1) || (s == 1 && row == 2)) {
            if (w != 5 && links.requestWorkMode)
                links.requestWorkMode(5);
        } else if (s == 2 && row == 2) {
            if (w != 7 && links.requestWorkMode)
                links.requestWorkMode(7);
        } else if (row == 0) {
            if (w != 3) {
                if (links.requestWorkMode)
                    links.requestWorkMode(3);
                if (links.noticeIfNotCalibrate)
                    links.noticeIfNotCalibrate();
            }
        }
    }

    // 3, 4. Styluses and the multi-touch pen.
    g_nSupportMultiStylusPen = checked(ui->multiStylusPenCheckBox);
    if (g_nUseSocketWithAPP == 0) {
        g_nEnableMT = checked(ui->openMTCheckBox);
        storeNumber(g_nMTPenPressure, ui->penPressLineEdit);
        storeNumber(g_nMTPenWidth, ui->penWidthLineEdit);
        storeNumber(g_nMTPenHeight, ui->penHeigthLineEdit);
    }

    // 5 to 7. Edition, board count, composite boards.
    if (ui->generalRadioButton->isChecked())
        g_nPortable = 0;
    else if (ui->uDiskRadioButton->isChecked())
        g_nPortable = 1;
    g_nTotalConnectNum = ui->maxConnectComboBox->currentIndex() + 1;
    g_nEMIRTogether = ui->emirComboBox->currentIndex();
    ui->maxConnectComboBox->setCurrentIndex(g_nTotalConnectNum - 1);

    // 8 to 10. LAN board: the record the device scan copies on its thread, changed under its lock.
    LAN_UpdateSettings([&](LANINFO &lan) {
        const int lanRow = ui->netBoardComboBox->currentIndex();
        if (lanRow >= 0 && lanRow <= 2)
            lan.enableLan = lanRow;
        storeNumber(lan.port, ui->portLineEdit);
        storeIp(lan.IP, int(sizeof lan.IP), ui->ipAddrInput);
        const QString mac = ui->macAddrInput->text();
        if (!mac.isEmpty() && macPattern().exactMatch(mac)) {
            const QStringList parts = mac.split(QLatin1Char('-'));
            for (int i = 0; i < parts.size() && i < 6; ++i) {
                bool ok = false;
                const int v = parts.at(i).toInt(&ok, 16);
                if (!ok) {
                    Pub_LogMessage(LOG_GUI, "SetConfigDetail::SaveSpecialCfg", 3, "  strMacList.at(%d).toShort Error!!",
                                   i);
                    continue;
                }
                lan.mac[i] = static_cast<unsigned char>(v & 0xFF);
            }
        }
    });

    // 11. Scan set.
    g_nScanCom = checked(ui->comCheckBox);
    g_nScanUsb = checked(ui->usbCheckBox);
    g_nScanHID = checked(ui->hidCheckBox);
    g_nScanWireless = checked(ui->wirelessBox);
    g_nScanType = g_nScanCom * 4 + g_nScanUsb * 2 + g_nScanHID;
    g_nScanCom12 = ui->com1CheckBox->isChecked() && ui->com2CheckBox->isChecked() ? 1 : 0;
    storeNumber(g_nScanSpecialCom, ui->forceScanLineEdit);

    // 12 to 14. Capacitive sensitivity, TUIO.
    g_nCapSensivity = checked(ui->sensitivityCheckBox);
    // A port outside 1 to 65535 is never stored (a shown one is refused before the save).
    const int tuioPort = GetLineEditValue(ui->tuioPortLineEdit);
    if (tuioPort >= 1 && tuioPort <= 65535)
        g_nTuioPort = tuioPort;
    storeIp(g_szTuioIP, int(sizeof g_szTuioIP), ui->tuioIpEdit);
    if (ui->tuioUseComboBox->currentIndex() != 0) {
        if (links.stopTuio)
            links.stopTuio();
        g_nEnableTuio = 1;
        if (links.startTuio)
            links.startTuio(g_szTuioIP, g_nTuioPort);
    } else {
        g_nEnableTuio = 0;
        if (links.stopTuio)
            links.stopTuio();
    }

    // 15, 16. Calibration storage and central control.
    g_nCaliSavePos = ui->calParmSavePosComboBox->currentIndex();
    g_nScreenType = checked(ui->screenCheckBox);
    g_nIntegratedMachineType = checked(ui->integratedMachineCheckBox);
    g_nCentralCtrlType = g_nScreenType * 2 + g_nIntegratedMachineType;
}

void SetConfigDetail::SaveSmartPenCfg()
{
    g_stSmartPenFunc.PenFuction = ui->FuctionListComboBox->currentIndex();
    g_stSmartPenFunc.DevCtrlChoose = m_nCurDevCtlChoose;
    g_stSmartPenFunc.SystemFuction = m_nSystemFuction;
    g_stSmartPenFunc.PPTFuction = m_nPPTFuction;
    g_stSmartPenFunc.WriteSoft = m_nWriteSoft;
    g_stSmartPenFunc.Pad = m_nPadFuction;
    g_stSmartPenFunc.AIO = m_nAIOFuction;
}

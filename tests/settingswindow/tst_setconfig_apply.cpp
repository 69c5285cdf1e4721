// Loading the settings variables into the window, storing them back with Apply (the formulas and
// the checks of numbers and addresses, as keys of a temporary settings file), the order of the
// actions Apply takes, TUIO and the companion server restarted on their new settings over
// loopback, the sleep-interval burn and its limit, the browse buttons, Default and Cancel.

#include "setconfig_fixture.h"

#include "boards/hid/hid_protocol.h"
#include "core/log.h"
#include "core/pool/workmode.h"
#include "core/settings/defaults.h"
#include "core/settings/ini.h"
#include "core/settings/schema.h"
#include "input/companion/companion.h"
#include "input/tuio_server.h"
#include "tests/support/recording_prompts.h"

#include <QTcpSocket>
#include <QUdpSocket>

#include <cstring>

using setconfigtest::Env;
using slate::settingswindow::setConfigLinks;

namespace {

// A settings window environment with a complete settings file to save into.
struct ApplyEnv : Env
{
    // The Env base has already run, so configFile() points into the temporary folder. Both copies
    // of the default file must exist before a window opens: one is read and saved by the window,
    // the other feeds the Default button. A failed QVERIFY here normally returns from the
    // constructor only, so the test body still runs although the test is already marked failed.
    ApplyEnv()
    {
        QVERIFY(WriteDefaultServerConfig(QFile::encodeName(configFile("serverconfig.dat")).constData()) == 0);
        // The default file of the program folder, for Default.
        QVERIFY(WriteDefaultServerConfig(QFile::encodeName(install.configDir() + "/serverconfig.dat").constData()) == 0);
        // Env reset the variables once already; doing it again after the files are written gives
        // each test the same start whatever the writing touched. The debug level and the three
        // sleep values are then set by hand, so a test such as "logging" starts from a known 0.
        slate::test::resetSettingsVariables();
        g_nDebugLevel = 0;
        g_nSleepParm[0] = g_nSleepParm[1] = g_nSleepParm[2] = 0;
    }
    QString key(const char *k) const
    {
        // Reads the file afresh on each call, so a test sees what Apply stored and not merely what
        // the variables hold. Keys have the form "SECTION/name", for example "LAN/port".
        return GetConfigString(k, QFile::encodeName(configFile("serverconfig.dat")).constData());
    }
};

// Sets widgets from "name=value;..." the way a user would: buttons are clicked (checked) or
// unchecked, combo rows chosen, texts typed over.
void setWidgets(SetConfigDetail &w, const QString &spec)
{
    // Parts are applied from left to right, and the order matters:
    // "FuctionListComboBox=2;NewPageRadioButton=1" first chooses the function row and then clicks
    // a button that belongs to it.
    for (const QString &part : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so "portLineEdit=" gives the name portLineEdit and
        // an empty value, which the tests use to empty a field.
        const QString value = part.section(QLatin1Char('='), 1);
        // Finds the widget by its object name at any depth of the window. Renaming a widget in the
        // form therefore breaks the specs here at run time, not at compile time.
        QObject *o = w.findChild<QObject *>(name);
        QVERIFY2(o, qPrintable(name));
        if (auto *b = qobject_cast<QAbstractButton *>(o)) {
            // click() would turn a checked box off again, so it is used only on an unchecked one.
            // It also emits clicked(), which setChecked() does not, and does nothing on a disabled
            // button. Unchecking the selected button of an exclusive radio group has no effect;
            // select another button of the group instead.
            if (value == QLatin1String("1") && !b->isChecked())
                b->click();
            else if (value == QLatin1String("0"))
                b->setChecked(false);
        } else if (auto *c = qobject_cast<QComboBox *>(o)) {
            // Choosing the row that is already current emits no change signal, so handlers tied to
            // the change do not run in that case.
            c->setCurrentIndex(value.toInt());
        } else if (auto *e = qobject_cast<ipLine *>(o)) {
            // An empty address is made by clearing each box of the field, while a complete one is
            // handed over in a single setText().
            if (value.isEmpty())
                for (IPInputEdit *box : e->boxes())
                    box->clear();
            else
                e->setText(value);
        } else if (auto *l = qobject_cast<QLineEdit *>(o)) {
            // setText() is not checked by a validator, so texts such as "-99" or "70000" reach the
            // field even where typing them would be stopped. The tests of refused numbers depend
            // on this.
            l->setText(value);
        } else if (auto *s = qobject_cast<QSlider *>(o)) {
            // QSlider limits the value to its own range, so a spec value must lie inside it to
            // come back unchanged from the file.
            s->setValue(value.toInt());
        } else {
            QFAIL(qPrintable(name));
        }
    }
}

} // namespace

// Runs the settings window against global settings variables and a temporary settings file. Each
// test builds an ApplyEnv, sets the variables, and only then creates SetConfigDetail, because the
// window loads them while it is constructed; widgets are changed next and a button is clicked.
// Results are read back from the variables, the file or the recorded calls. The environment must
// be declared before the window, so that the window is destroyed before the links it calls are
// reset.
class TestSetConfigApply : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and each data row. Port 0 avoids a fixed
        // number, so the companion test asks appServerListenPort() for the port really in use.
        slate::companion::setAppServerPort(0);
    }
    void cleanup()
    {
        // Runs after each test and data row, including failed ones. Both servers are global and
        // would outlive the window, so a test that started one must not leave it running for the
        // next. The calls are also made after tests that started nothing.
        StopTuioServer();
        EndSocketThread();
    }

    // Values and visibility as the loaders show them.
    void loading()
    {
        ApplyEnv env;
        // The values are picked so that each expected widget state follows from a particular one.
        // Here 0 must appear as row 1, since the first two rows are swapped against their stored
        // values.
        g_nHowToStartApp = 0;
        g_nRover = 7;
        g_nUseSocketWithAPP = 1;
        g_nEnableMT = 1;
        g_nShowMTMenu = 1;
        // The first part is above 255, so this address must be rejected when the window loads; the
        // field then reads "Zero".
        std::strcpy(g_stLanInfo.IP, "256.1.1.1");
        const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::memcpy(g_stLanInfo.mac, mac, 6);
        g_stLanInfo.enableLan = 2;
        g_nManufacture = 10;
        // No button stands for 5. The window must still hold the number in writeSoft() while
        // leaving the whole button group unchecked.
        g_stSmartPenFunc.WriteSoft = 5;
        g_stSmartPenFunc.PenFuction = 3;
        g_stSmartPenFunc.DevCtrlChoose = 1;
        g_nIsAPNFC = 3;
        // 5 is COM and HID without USB. USB adds 2, as the round trip with all three boxes checked
        // gives 7.
        g_nScanType = 5;
        g_nScanCom = 1;
        g_nScanUsb = 0;
        g_nScanHID = 1;
        g_nCentralCtrlType = 2;
        g_nScreenType = 1;
        g_nIRLMD = 120;
        // The combo rows count from zero, so 3 boards are shown as row 2, and row 2 is stored as 3
        // again by the "three boards" round trip.
        g_nTotalConnectNum = 3;
        std::strcpy(g_szTuioIP, "127.0.0.1");
        g_nTuioPort = 3333;
        g_nEnableTuio = 0;
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        QCOMPARE(ui->startSoftwareComboBox->currentIndex(), 1);
        QCOMPARE(ui->startSoftwareComboBox->itemText(1), QStringLiteral("T622"));
        QVERIFY(ui->centerKeyRadioButton->isChecked());
        QCOMPARE(g_nEnableMT, 0); // the socket mode turned multi-touch off, in the variable too
        QVERIFY(!ui->openMTCheckBox->isChecked());
        // isHidden() is asked instead of isVisible() because the window is never shown in this
        // test: isVisible() would be false for all its children, while isHidden() tells which of
        // them were hidden explicitly.
        QVERIFY(ui->mtGroupBox->isHidden());
        QVERIFY(w.treeItemOf(ui->mtGroupBox)->isHidden());
        QCOMPARE(ui->ipAddrInput->text(), QStringLiteral("Zero")); // the bad address was not shown
        QCOMPARE(ui->macAddrInput->text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
        QVERIFY(!ui->portLineEdit->isEnabled());
        // With enableLan at 2 the MAC boxes can be edited, but the address and the port cannot.
        QVERIFY(ui->macAddrInput->boxes().first()->isEnabled());
        QVERIFY(!ui->ipAddrInput->boxes().first()->isEnabled());
        QVERIFY(!ui->shortcutKeyGroupBox->isHidden());
        QVERIFY(ui->advanceParamGroupBox->isHidden()); // no board
        QCOMPARE(w.writeSoft(), 5);
        QVERIFY(!ui->writeSoftButtonGroup->checkedButton());
        QVERIFY(ui->AIORadioButton->isChecked());
        QCOMPARE(ui->tabWidget->currentIndex(), 1);
        QVERIFY(!ui->AIORadioButton->isHidden());
        QCOMPARE(ui->treeWidget->currentItem(), ui->treeWidget->topLevelItem(0)->child(0));
        QCOMPARE(ui->apSettingBox->currentIndex(), 0);
        QVERIFY(ui->comCheckBox->isChecked() && !ui->usbCheckBox->isChecked() && ui->hidCheckBox->isChecked());
        QVERIFY(ui->screenCheckBox->isChecked() && !ui->integratedMachineCheckBox->isChecked());
        QCOMPARE(ui->sensitivitySlider->value(), 120);
        QCOMPARE(ui->sensitivityLineEdit->text(), QStringLiteral("120"));
        QCOMPARE(ui->maxConnectComboBox->currentIndex(), 2);
        QCOMPARE(ui->socketComboBox->itemText(2), QStringLiteral("T780"));
        QCOMPARE(ui->tuioIpEdit->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(!ui->tuioPortLineEdit->isEnabled());
        QCOMPARE(ui->mtStatusLabel->text(), QStringLiteral("<h2><font color='red'>T745</font></h2>"));

        // Choosing the system functions hides the device buttons again.
        ui->FuctionListComboBox->setCurrentIndex(0);
        // Before this choice the all-in-one button was visible, because PenFuction 3 had selected
        // the device functions. Row 0 must hide it, swap which group is enabled and move the tree
        // selection along.
        QVERIFY(ui->AIORadioButton->isHidden());
        QVERIFY(ui->systemFuctionGroupBox->isEnabled() && !ui->deviceControlGroupBox->isEnabled());
        QCOMPARE(ui->treeWidget->currentItem(), w.treeItemOf(ui->systemFuctionGroupBox));
    }

    void advancedGroupWithAMultiIRBoard()
    {
        ApplyEnv env;
        // addBoard() answers the slot, which is 0 for the first board of the emptied pool. The
        // board has to be there before the window is created, as the advanced group is shown or
        // hidden during loading; without a board, the loading test finds it hidden.
        QVERIFY(Env::addBoard(4, 8) == 0);
        g_nSleepParm[0] = 30;
        g_nSleepParm[1] = 5;
        g_nSleepParm[2] = 2;
        SetConfigDetail w;
        QVERIFY(!w.form()->advanceParamGroupBox->isHidden());
        QVERIFY(!w.treeItemOf(w.form()->advanceParamGroupBox)->isHidden());
        // The three sleep values map to the fields by position: idle time, scan interval, then
        // delay. The burn tests send them to the board in the same order.
        QCOMPARE(w.form()->noOpDoTimeEdit->text(), QStringLiteral("30"));
        QCOMPARE(w.form()->doScanEdit->text(), QStringLiteral("5"));
        QCOMPARE(w.form()->stDeSanTimeEdit->text(), QStringLiteral("2"));
    }

    void roundTrip_data()
    {
        // An empty "before" leaves the reset variables as they are. Rows that check a refused or
        // empty entry give a value there, so that the kept old value can be told apart from a
        // default.
        QTest::addColumn<QString>("before"); // variables before the window opens: "key=value;..."
        QTest::addColumn<QString>("widgets");
        QTest::addColumn<QString>("expected"); // keys of the file after Apply
        QTest::newRow("scan COM and HID") << "" << "comCheckBox=1;usbCheckBox=0;hidCheckBox=1"
                                          << "SCANSET/scantype=5";
        QTest::newRow("scan all") << "" << "comCheckBox=1;usbCheckBox=1;hidCheckBox=1;wirelessBox=1"
                                  << "SCANSET/scantype=7;SCANSET/wireless=1";
        // The stored value is a flag and not a port count: 0 means COM1 alone, 1 means both ports.
        QTest::newRow("COM1 only") << "" << "com1CheckBox=1;com2CheckBox=0" << "SCANSET/com12=0";
        QTest::newRow("COM1 and COM2") << "" << "com1CheckBox=1;com2CheckBox=1" << "SCANSET/com12=1";
        QTest::newRow("forced port") << "" << "forceScanLineEdit=7" << "SCANSET/specialcom=7";
        // The number is a sum: the screen adds 2 and the all-in-one machine adds 1, so both give
        // 3.
        QTest::newRow("central both") << "" << "screenCheckBox=1;integratedMachineCheckBox=1"
                                      << "SCANSET/centralctrltype=3";
        QTest::newRow("central screen") << "" << "screenCheckBox=1;integratedMachineCheckBox=0"
                                        << "SCANSET/centralctrltype=2";
        QTest::newRow("central all-in-one") << "" << "screenCheckBox=0;integratedMachineCheckBox=1"
                                            << "SCANSET/centralctrltype=1";
        // The first two rows are swapped against their numbers: row 0 stores 1 and row 1 stores 0.
        // Rows 2 and 3 store their own index.
        QTest::newRow("start by hotkey") << "" << "startSoftwareComboBox=0" << "COMMON/howtostartapp=1";
        QTest::newRow("never start") << "" << "startSoftwareComboBox=1" << "COMMON/howtostartapp=0";
        QTest::newRow("start when used") << "" << "startSoftwareComboBox=2" << "COMMON/howtostartapp=2";
        QTest::newRow("start on connect") << "" << "startSoftwareComboBox=3" << "COMMON/howtostartapp=3";
        QTest::newRow("new page") << "" << "FuctionListComboBox=2;NewPageRadioButton=1" << "SMARTPEN/WriteSoft=3";
        QTest::newRow("clear page") << "" << "FuctionListComboBox=2;ClearPageRadioButton=1" << "SMARTPEN/WriteSoft=14";
        QTest::newRow("undo") << "" << "FuctionListComboBox=2;UndoRadioButton=1" << "SMARTPEN/WriteSoft=9";
        QTest::newRow("eraser") << "" << "FuctionListComboBox=2;EraseRadioButton=1" << "SMARTPEN/WriteSoft=10";
        QTest::newRow("presentation black") << "" << "FuctionListComboBox=1;PPTBlackScreenRadioButton=1" << "SMARTPEN/PPTFuction=2";
        QTest::newRow("pad child lock") << "" << "FuctionListComboBox=3;KidLockRadioButton=1" << "SMARTPEN/Pad=2";
        QTest::newRow("camera door") << "" << "FuctionListComboBox=3;AIORadioButton=1;StartBoothDoorRadioButton=1" << "SMARTPEN/AIO=2";
        QTest::newRow("all-in-one device") << "" << "FuctionListComboBox=3;AIORadioButton=1" << "SMARTPEN/DevCtrlChoose=1";
        QTest::newRow("pen function") << "" << "FuctionListComboBox=2" << "SMARTPEN/PenFuction=2";
        QTest::newRow("three boards") << "" << "maxConnectComboBox=2" << "COMMON/totalconnect=3";
        QTest::newRow("LAN address") << "LAN/IP=1.2.3.4" << "netBoardComboBox=1;ipAddrInput=10.0.0.7;portLineEdit=5000"
                                     << "LAN/IP=10.0.0.7;LAN/enableLan=1;LAN/port=5000";
        QTest::newRow("LAN address out of range") << "LAN/IP=1.2.3.4" << "ipAddrInput=192.168.1.300"
                                                  << "LAN/IP=1.2.3.4";
        QTest::newRow("LAN address empty") << "LAN/IP=1.2.3.4" << "ipAddrInput=" << "LAN/IP=1.2.3.4";
        QTest::newRow("LAN address zero") << "LAN/IP=1.2.3.4" << "ipAddrInput=0.0.0.0" << "LAN/IP=1.2.3.4";
        // The lower-case "1a" typed must be stored in upper case.
        QTest::newRow("LAN MAC") << "" << "macAddrInput=00-1a-2B-3C-4D-5E" << "LAN/mac=00-1A-2B-3C-4D-5E";
        QTest::newRow("LAN port empty") << "LAN/port=4000" << "portLineEdit=" << "LAN/port=4000";
        QTest::newRow("LAN port -99") << "LAN/port=4000" << "portLineEdit=-99" << "LAN/port=4000";
        QTest::newRow("TUIO port empty") << "TUIO/port=3333" << "tuioPortLineEdit=" << "TUIO/port=3333";
        QTest::newRow("TUIO host") << "" << "tuioIpEdit=127.0.0.9;tuioPortLineEdit=4444;tuioUseComboBox=0"
                                   << "TUIO/IP=127.0.0.9;TUIO/port=4444;TUIO/enabletuio=0";
        QTest::newRow("pen size empty") << "MT/mtpenwidth=20" << "penWidthLineEdit=" << "MT/mtpenwidth=20";
        QTest::newRow("pen size") << "" << "socketComboBox=0;penWidthLineEdit=33" << "MT/mtpenwidth=33;MT/enableMT=1";
        // The socket row decides here, not the box: with socket row 0 multi-touch is stored as 1
        // even though the box was unchecked. It is the counterpart of the loading test, where the
        // socket mode forces it to 0.
        QTest::newRow("multi-touch back on with socket 0") << "MT/enableMT=0" << "socketComboBox=0;openMTCheckBox=0"
                                                           << "MT/enableMT=1";
        QTest::newRow("logging") << "" << "logCheckBox=1" << "COMMON/debuglevel=6";
        QTest::newRow("roaming wheel") << "" << "wheelRadioButton=1" << "COMMON/rover=1";
        QTest::newRow("touch off") << "" << "closeFingerRadioBtn=1" << "COMMON/enabletouch=0";
        QTest::newRow("checks of page 1")
            << "" << "shortcurTestCheckBox=1;linearTestCheckBox=1;doubleClickCheckBox=1;rightClickCheckBox=1"
            << "COMMON/hotkeytestpage=1;COMMON/lineartest=1;COMMON/doubleclick=1;COMMON/rightclick=1";
        QTest::newRow("slider") << "" << "smoothSlider=4;psThresholdSlider=1200"
                                << "COMMON/PHD=4;PSPARAM/threshold=1200";
        QTest::newRow("touch mode") << "" << "touchModeComboBox=2" << "COMMON/usemergemode=2";
        QTest::newRow("both streams") << "" << "emirComboBox=1" << "EMIRPARAM/emirtogether=1";
        QTest::newRow("update") << "" << "updateUseComboBox_3=1" << "UPDATE/enableupdate=1";
        QTest::newRow("calibration on the computer") << "" << "calParmSavePosComboBox=1" << "CalibrateParm/savePos=1";
        QTest::newRow("USB stick edition") << "" << "uDiskRadioButton=1" << "COMMON/portable=1";
    }

    void roundTrip()
    {
        QFETCH(QString, before);
        QFETCH(QString, widgets);
        QFETCH(QString, expected);
        ApplyEnv env;
        // With the socket setting at 0, Apply has no companion server to start in these rows; that
        // has a test of its own.
        g_nUseSocketWithAPP = 0;
        for (const QString &kv : before.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Looks up the variable behind a "SECTION/name" key, so the table can set variables by
            // the names used in the file. A key missing from the schema fails the row.
            const slate::settings::CfgItem *item = slate::settings::findCfgItem(kv.section('=', 0, 0));
            QVERIFY(item);
            const QString v = kv.section('=', 1);
            // Text settings are plain char arrays, so a text in "before" must fit its variable
            // including the closing zero. Settings of other kinds are written as int, so "before"
            // can only name settings held in an int or a char array.
            if (item->kind == slate::settings::Kind::Text)
                std::strcpy(static_cast<char *>(item->var), v.toLatin1().constData());
            else
                *static_cast<int *>(item->var) = v.toInt();
        }
        setConfigLinks().startTuio = [](const char *, int) { return 0; }; // no sending here
        SetConfigDetail w;
        setWidgets(w, widgets);
        w.form()->applyBtn->click();
        // Each expected pair is compared as text with the saved file, so a number must be written
        // exactly as the file shows it, without leading zeros or spaces.
        for (const QString &kv : expected.split(QLatin1Char(';'))) {
            const QString k = kv.section('=', 0, 0);
            QCOMPARE(env.key(k.toLatin1().constData()), kv.section('=', 1));
        }
    }

    // The actions of Apply, in their order, with the touch board asked for its work mode.
    void applyActionsInOrder()
    {
        ApplyEnv env;
        QVERIFY(Env::addBoard(4, 10) == 0);
        // Support mode 1 together with touch row 1 asks for work mode 5. The current mode 3
        // differs from that, so a request must be made.
        WbHskInfo.supportMode = 1;
        g_nWorkMode = 3;
        g_nUseSocketWithAPP = 0;
        g_nMultiIRTest = 1;
        // The recording links share the list that Env uses for updateMenu, so a single list shows
        // the order across all of them. The lambdas hold references to locals of this function,
        // which is why the window is declared after them.
        QStringList &calls = env.calls;
        auto &l = setConfigLinks();
        l.startSocketThread = [&] { calls << "socket"; return 0; };
        l.requestWorkMode = [&](int m) { calls << QStringLiteral("workmode %1").arg(m); return 0; };
        l.noticeIfNotCalibrate = [&] { calls << "notice"; };
        l.stopTuio = [&] { calls << "stopTuio"; return 0; };
        l.startTuio = [&](const char *h, int p) { calls << QStringLiteral("startTuio %1:%2").arg(h).arg(p); return 0; };
        l.saveConfigToFile = [&] { calls << "save"; return 0; };
        l.readMultiIRDat = [&] { calls << "multi_ir.dat"; };
        l.getLangInfo = [&] { calls << "language"; return 0; };
        l.setPSThreshold = [&](int t, int a) { calls << QStringLiteral("threshold %1 %2").arg(t).arg(a); return 0; };
        l.smartPenScanStart = [&] { calls << "penScanStart"; return 1; };
        l.smartPenScanStop = [&] { calls << "penScanStop"; return 0; };
        SetConfigDetail w;
        setWidgets(w, "socketComboBox=1;touchModeComboBox=1;tuioUseComboBox=1;tuioIpEdit=127.0.0.1;"
                      "tuioPortLineEdit=3456;psThresholdSlider=900;SmartPenScanOpenButton=1");
        // Opening the window and setting the widgets can already make outside calls, for example
        // through the pen scan button. Clearing the list leaves only what Apply does.
        calls.clear();
        w.form()->applyBtn->click();
        // TUIO is stopped before it is started, so the server comes back on the new address, and
        // the save follows. The menu is updated last, after the language has been read. No
        // calibration notice appears for work mode 5.
        QCOMPARE(calls, (QStringList{"socket", "workmode 5", "stopTuio", "startTuio 127.0.0.1:3456", "save",
                                     "threshold 900 1", "multi_ir.dat", "penScanStart", "language", "updateMenu"}));
        QCOMPARE(g_nEnableMT, 0);

        // Raw coordinates: work mode 3 and the calibration notice; nothing while the board is
        // already in that mode; the scan is stopped when switched off.
        g_nWorkMode = 5; // the board took the mode asked for
        calls.clear();
        // Each choice is now the opposite one: socket row 0 gives no "socket" call, TUIO switched
        // off gives a stop without a start, and the pen scan is stopped instead of started.
        setWidgets(w, "socketComboBox=0;touchModeComboBox=0;tuioUseComboBox=0;SmartPenScanCloseButton=1");
        w.form()->applyBtn->click();
        QCOMPARE(calls, (QStringList{"workmode 3", "notice", "stopTuio", "save", "threshold 900 1", "multi_ir.dat",
                                     "penScanStop", "language", "updateMenu"}));
        // The recording link does not change the work mode, so the test sets it as if the board
        // had obeyed. The widgets stay as they were; only the current mode makes the second Apply
        // skip the request and the notice.
        g_nWorkMode = 3;
        calls.clear();
        w.form()->applyBtn->click();
        QVERIFY(!calls.contains("workmode 3"));
        QVERIFY(!calls.contains("notice"));
    }

    void workModeTable_data()
    {
        // Row 0 asks for mode 3 even with support 0. Row 1 asks for 5 if support is 1 or 2. Row 2
        // asks for 7 with support 2 but falls back to 5 with support 1. Nothing is asked when
        // support is 0 on rows 1 and 2, or when the board is already in the wanted mode.
        QTest::addColumn<int>("support");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("requested"); // -1: none
        QTest::newRow("merge, normal") << 1 << 3 << 1 << 5;
        QTest::newRow("merge, normal, already") << 1 << 5 << 1 << -1;
        QTest::newRow("merge, special row") << 1 << 3 << 2 << 5;
        QTest::newRow("special, special") << 2 << 3 << 2 << 7;
        QTest::newRow("special, normal") << 2 << 3 << 1 << 5;
        QTest::newRow("none, special row") << 0 << 3 << 2 << -1;
        QTest::newRow("none, normal row") << 0 << 3 << 1 << -1;
        QTest::newRow("raw") << 0 << 5 << 0 << 3;
    }

    void workModeTable()
    {
        QFETCH(int, support);
        QFETCH(int, current);
        QFETCH(int, row);
        QFETCH(int, requested);
        ApplyEnv env;
        QVERIFY(Env::addBoard(4, 10) == 0);
        WbHskInfo.supportMode = uint8_t(support);
        g_nWorkMode = current;
        // -1 matches the table's mark for no request, so the same comparison covers both a wrong
        // mode and a call that should not have been made.
        int asked = -1;
        setConfigLinks().requestWorkMode = [&](int m) { asked = m; return 0; };
        // The raw row also gives the calibration notice; an empty function keeps it out of this
        // test, which looks only at the mode.
        setConfigLinks().noticeIfNotCalibrate = [] {};
        SetConfigDetail w;
        setWidgets(w, QStringLiteral("touchModeComboBox=%1").arg(row));
        w.form()->applyBtn->click();
        QCOMPARE(asked, requested);
    }

    void noBoardNoWorkMode()
    {
        ApplyEnv env;
        bool asked = false;
        // Both links set the same flag, because with a board touch row 0 leads to a request for
        // mode 3 and to the notice. Without a board neither may happen.
        setConfigLinks().requestWorkMode = [&](int) { asked = true; return 0; };
        setConfigLinks().noticeIfNotCalibrate = [&] { asked = true; };
        SetConfigDetail w;
        setWidgets(w, "touchModeComboBox=0");
        w.form()->applyBtn->click();
        QVERIFY(!asked);
    }

    // TUIO restarted at once on its new port: a loopback listener receives its start bundles.
    void tuioRestartsOnTheNewPort()
    {
        ApplyEnv env;
        QUdpSocket first, second;
        // Port 0 lets the system pick free ports. Both sockets stay bound together, so the two
        // ports are sure to differ.
        QVERIFY(first.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(second.bind(QHostAddress(QHostAddress::LocalHost), 0));
        std::strcpy(g_szTuioIP, "127.0.0.1");
        g_nTuioPort = first.localPort();
        g_nEnableTuio = 1;
        QCOMPARE(StartTuioServer(g_szTuioIP, g_nTuioPort), 0);
        // waitForReadyRead() waits for new data, so a datagram that has already arrived must be
        // looked for first; otherwise the wait could run to its end for nothing.
        QVERIFY(first.hasPendingDatagrams() || first.waitForReadyRead(5000));
        SetConfigDetail w;
        setWidgets(w, QStringLiteral("tuioPortLineEdit=%1").arg(second.localPort()));
        w.form()->applyBtn->click();
        // Nothing was sent to the second socket before Apply, so a datagram here proves that the
        // server was restarted on the new port.
        QVERIFY(second.hasPendingDatagrams() || second.waitForReadyRead(5000));
        QCOMPARE(env.key("TUIO/port").toInt(), int(second.localPort()));
        QCOMPARE(g_nEnableTuio, 1);
    }

    // A TUIO port the user can change (group shown, TUIO chosen) outside 1 to 65535 refuses OK
    // (and Apply): a red text beside the port, the window stays open on the TUIO group and nothing
    // is saved. A port the user cannot change is never stored out of range either, and the rest of
    // the save goes on.
    void tuioPortOutOfRangeIsRefused_data()
    {
        // "stored" is the port expected in the variable after OK. Only a shown group with TUIO in
        // use can refuse; 70000 in a hidden group or 0 with TUIO off is ignored and 3333 stays,
        // while the other settings are saved.
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("use");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << true << 1 << "0" << true << 3333;
        QTest::newRow("65536") << true << 1 << "65536" << true << 3333;
        QTest::newRow("negative") << true << 1 << "-5" << true << 3333;
        QTest::newRow("65535") << true << 1 << "65535" << false << 65535;
        QTest::newRow("1") << true << 1 << "1" << false << 1;
        QTest::newRow("empty keeps the old port") << true << 1 << "" << false << 3333;
        QTest::newRow("hidden group, 70000") << false << 1 << "70000" << false << 3333;
        QTest::newRow("TUIO not used, 0") << true << 0 << "0" << false << 3333;
    }
    void tuioPortOutOfRangeIsRefused()
    {
        QFETCH(bool, shown);
        QFETCH(int, use);
        QFETCH(QString, port);
        QFETCH(bool, refused);
        QFETCH(int, stored);
        ApplyEnv env;
        std::strcpy(g_szTuioIP, "127.0.0.1");
        g_nTuioPort = 3333;
        g_nShowTuioMenu = shown ? 1 : 0;
        // The right-click setting is the witness for the rest of the save: it starts at 0 and is
        // switched on below, so the file shows whether OK stored everything or nothing.
        g_nRightClick = 0;
        SetConfigDetail w;
        w.show();
        // The checks below use isVisible(), positions and a picture of the text, which need a
        // window that is really shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        const QString rightClickBefore = env.key("COMMON/rightclick");
        // Taken from the file and not from the variable: 3333 was set only in memory, so the
        // default file may hold another port. A refused OK must leave the file's own value.
        const QString portBefore = env.key("TUIO/port");
        setWidgets(w, "tuioPortLineEdit=" + port + ";tuioUseComboBox=" + QString::number(use) + ";rightClickCheckBox=1");
        ui->okBtn->click();
        QCOMPARE(w.isVisible(), refused);
        QCOMPARE(g_nTuioPort, stored);
        QCOMPARE(env.key("COMMON/rightclick"), refused ? rightClickBefore : QStringLiteral("1"));
        QCOMPARE(env.key("TUIO/port"), refused ? portBefore : QString::number(stored));
        QCOMPARE(w.tuioPortTip()->text(), refused ? QStringLiteral("T901") : QString());
        QCOMPARE(w.tuioPortTip()->isVisible(), refused);
        if (!refused)
            return;
        QVERIFY(!env.closedFlag);
        // The TUIO group is found by position, as child 10 of the second top-level item. Adding or
        // moving a tree entry before it means changing this index.
        QCOMPARE(ui->treeWidget->currentItem(), ui->treeWidget->topLevelItem(1)->child(10));
        // The text is drawn in red, whole, beside the port.
        QVERIFY(w.tuioPortTip()->width() >= w.tuioPortTip()->sizeHint().width());
        QVERIFY(w.tuioPortTip()->x() > ui->tuioPortLineEdit->geometry().right());
        const QImage img = w.tuioPortTip()->grab().toImage();
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x) {
                // Smoothed letter edges blend with the background, so one strongly red pixel is
                // enough and the limits leave some room around pure red.
                const QColor c(img.pixel(x, y));
                red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY(red);
        QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath()));
        // The picture is only for looking at: the result of save() is not checked, so a failed
        // write does not fail the test.
        w.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/settings_window_tuio_port_refused.png"));
        // Apply refuses in the same way; a valid port then clears the text and saves.
        ui->applyBtn->click();
        // The window is still open after the refused OK with the bad port in its field, so Apply
        // meets the same check and must leave the file alone too.
        QCOMPARE(env.key("COMMON/rightclick"), rightClickBefore);
        setWidgets(w, "tuioPortLineEdit=4000");
        ui->applyBtn->click();
        QVERIFY(w.tuioPortTip()->text().isEmpty() && !w.tuioPortTip()->isVisible());
        QCOMPARE(env.key("TUIO/port"), QStringLiteral("4000"));
        QCOMPARE(env.key("COMMON/rightclick"), QStringLiteral("1"));
    }

    // Socket row 1 starts the companion server; a loopback client reaches it.
    void companionServerStartsWithTheSocketSetting()
    {
        ApplyEnv env;
        g_nUseSocketWithAPP = 0;
        SetConfigDetail w;
        setWidgets(w, "socketComboBox=1");
        w.form()->applyBtn->click();
        QCOMPARE(g_nUseSocketWithAPP, 1);
        QCOMPARE(env.key("COMMON/usesocket"), QStringLiteral("1"));
        // The listening port is 0 until the server is up. The macro keeps processing events while
        // it waits, up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(slate::companion::appServerListenPort() != 0, 5000);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(slate::companion::appServerListenPort()));
        QVERIFY(client.waitForConnected(5000));
        const int port = slate::companion::appServerListenPort();
        // The socket setting has not changed, so a second Apply must leave the running server
        // alone. An unchanged listening port is the sign of that.
        w.form()->applyBtn->click(); // already running: nothing new
        QCOMPARE(slate::companion::appServerListenPort(), port);
    }

    void burnPoll_data()
    {
        // The status link answers 1 while the write is running, 0 once it is written and -1 on
        // failure; the last two end the burn.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("written") << 0 << "<h2><font color='green'>T469T591</font></h2>";
        QTest::newRow("failed") << -1 << "<h2><font color='red'>T469T546</font></h2>";
    }

    void burnPoll()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        ApplyEnv env;
        int pending = 1;
        QVector<int> written;
        setConfigLinks().setSleepIntervalToFlashStart = [&](const int *p) { written = {p[0], p[1], p[2]}; };
        // The lambda reads the variable by reference, so the test can change the answer between
        // two polls: first 1, then the row's status.
        setConfigLinks().sleepIntervalToFlashStatus = [&] { return pending; };
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        setWidgets(w, "noOpDoTimeEdit=30;doScanEdit=5;stDeSanTimeEdit=2");
        ui->burnnerButton->click();
        QCOMPARE(written, (QVector<int>{30, 5, 2}));
        QVERIFY(!ui->burnnerButton->isEnabled());
        QCOMPARE(ui->statusLabel->text(), QStringLiteral("<h2><font color='green'>T736</font></h2>"));
        QVERIFY(w.pollTimer()->isActive());
        QCOMPARE(w.pollTimer()->interval(), 1000);
        // The slot is called directly, so the test need not wait out the one-second interval. No
        // event loop runs in between, so the timer itself does not add polls.
        w.SlotTimerOut(); // still pending
        QVERIFY(w.pollTimer()->isActive());
        pending = status;
        w.SlotTimerOut();
        QVERIFY(!w.pollTimer()->isActive());
        QVERIFY(!w.burnLimitTimer()->isActive()); // the limit ends with the burn
        QVERIFY(ui->burnnerButton->isEnabled());
        QCOMPARE(ui->statusLabel->text(), text);
    }

    // An unanswered burn ends as failed at its limit; a second burn gets a limit of its own.
    void burnLimit()
    {
        ApplyEnv env;
        // The limit must be shortened before the click that starts the burn. At 200 ms it ends
        // before the first poll after 1000 ms, and as the status stays 1, only the limit can
        // finish this burn.
        setConfigLinks().burnLimitMs = 200;
        setConfigLinks().setSleepIntervalToFlashStart = [](const int *) {};
        setConfigLinks().sleepIntervalToFlashStatus = [] { return 1; };
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        setWidgets(w, "noOpDoTimeEdit=30;doScanEdit=5;stDeSanTimeEdit=2");
        ui->burnnerButton->click();
        QCOMPARE(w.burnLimitTimer()->interval(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(ui->burnnerButton->isEnabled(), 10000);
        QCOMPARE(ui->statusLabel->text(), QStringLiteral("<h2><font color='red'>T469T546</font></h2>"));
        QVERIFY(!w.pollTimer()->isActive());

        // A burn finished early, then a new one: the first limit is gone, the new one runs whole.
        setConfigLinks().burnLimitMs = 60000;
        ui->burnnerButton->click();
        // The timer is fetched again after the click instead of being kept from the first burn, so
        // the checks apply to whatever limit the new burn uses.
        QTimer *limit = w.burnLimitTimer();
        QVERIFY(limit->isActive());
        QCOMPARE(limit->interval(), 60000);
        QCOMPARE(w.findChildren<QTimer *>().count(limit), 1);
    }

    void burnNeedsEveryField_data()
    {
        QTest::addColumn<QString>("widgets");
        QTest::addColumn<QString>("text");
        // Each row leaves a different one of the three fields empty and expects the message that
        // belongs to it.
        QTest::newRow("idle time") << "noOpDoTimeEdit=;doScanEdit=5;stDeSanTimeEdit=2"
                                   << "<h2><font color='red'>T733</font></h2>";
        QTest::newRow("interval") << "noOpDoTimeEdit=3;doScanEdit=;stDeSanTimeEdit=2"
                                  << "<h2><font color='red'>T734</font></h2>";
        QTest::newRow("delay") << "noOpDoTimeEdit=3;doScanEdit=5;stDeSanTimeEdit="
                               << "<h2><font color='red'>T735</font></h2>";
    }

    void burnNeedsEveryField()
    {
        QFETCH(QString, widgets);
        QFETCH(QString, text);
        ApplyEnv env;
        bool started = false;
        // Both burn links are present, so a refusal can only come from the empty field and not
        // from a missing board service, which ends with a different message.
        setConfigLinks().setSleepIntervalToFlashStart = [&](const int *) { started = true; };
        setConfigLinks().sleepIntervalToFlashStatus = [] { return 1; };
        SetConfigDetail w;
        setWidgets(w, widgets);
        w.form()->burnnerButton->click();
        QCOMPARE(w.form()->statusLabel->text(), text);
        QVERIFY(!started);
        QVERIFY(w.form()->burnnerButton->isEnabled());
    }

    // Without a board service for the write, the burn fails at once and says so.
    void burnNotAvailable()
    {
        ApplyEnv env;
        SetConfigDetail w;
        // All fields are filled in, so the missing links, reset by Env, are the only reason left
        // for the burn to fail.
        setWidgets(w, "noOpDoTimeEdit=30;doScanEdit=5;stDeSanTimeEdit=2");
        w.form()->burnnerButton->click();
        QCOMPARE(w.form()->statusLabel->text(), QStringLiteral("<h2><font color='red'>T469T546</font></h2>"));
        QVERIFY(w.form()->burnnerButton->isEnabled());
        QVERIFY(!w.pollTimer()->isActive());
    }

    void browse()
    {
        ApplyEnv env;
        g_nIsAPNFC = 1; // the cloud path can be browsed
        std::strcpy(g_szAppPath, "/opt/old/app");
        QString answer;
        QList<bool> natives;
        // The chooser is replaced by a function that returns the current "answer", which the test
        // changes before each click. An empty answer stands for a cancelled dialog.
        setConfigLinks().openFileName = [&](QWidget *, const QString &start, bool native) {
            natives << native;
            Q_UNUSED(start);
            return answer;
        };
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        answer.clear(); // cancelled
        ui->browseAppPathBtn->click();
        QCOMPARE(QByteArray(g_szAppPath), QByteArray("/opt/old/app"));
        QCOMPARE(ui->softwarePathLineEdit->text(), QStringLiteral("/opt/old/app"));
        // The two Chinese characters take three bytes each in UTF-8, so this path shows that the
        // char array holds UTF-8 and that the text comes back whole.
        answer = QStringLiteral("/opt/白板/app");
        ui->browseAppPathBtn->click();
        QCOMPARE(QString::fromUtf8(g_szAppPath), answer);
        QCOMPARE(ui->softwarePathLineEdit->text(), answer);
        ui->selectAppScanBtn->click();
        QCOMPARE(QString::fromUtf8(g_acHotkeyCustomedAppFullPath), answer);
        // The first two entries come from the application path button, clicked once cancelled and
        // once with an answer; the third comes from the hotkey application button, which asks for
        // the native dialog.
        QCOMPARE(natives, (QList<bool>{false, false, true}));

        // A path longer than its field is refused with a message; the field keeps its path.
        slate::test::RecordingPrompts prompts;
        // While this object lives, messages are recorded instead of shown, so none can stop the
        // test waiting for a user. It points to "prompts", which must therefore be declared first.
        slate::test::ScopedPrompts scoped(&prompts);
        answer = QStringLiteral("/") + QString(300, QLatin1Char('x'));
        ui->cloudPathScanBtn->click();
        QCOMPARE(QByteArray(g_szCloudPath), QByteArray());
        QCOMPARE(prompts.boxes().size(), 1);
        // The slash and 298 letters make 299 bytes, and the closing zero fills the last of the
        // 300. The refused path above had 301 bytes before its zero.
        answer = QStringLiteral("/") + QString(298, QLatin1Char('x')); // 299 bytes fit in 300
        ui->cloudPathScanBtn->click();
        QCOMPARE(int(qstrlen(g_szCloudPath)), 299);

        // Cancel leaves the browsed path in memory; the file keeps the old one.
        ui->cancelBtn->click();
        QCOMPARE(QString::fromUtf8(g_szAppPath), QStringLiteral("/opt/白板/app"));
        QVERIFY(env.key("PATH/appPath") != QStringLiteral("/opt/白板/app"));
        QVERIFY(env.closedFlag);
    }

    // The external adapter's address, name and password come from the file; a text longer than
    // its field is refused, never cut.
    void externalWifiSettings()
    {
        ApplyEnv env;
        const QByteArray file = QFile::encodeName(env.configFile("serverconfig.dat"));
        char masked[100];
        // The settings file keeps the password in masked form. The test writes a masked one and
        // expects the plain text in memory, so loading must undo the masking.
        MaskPassword("secret12", masked, int(sizeof masked));
        ChangeConfigInfo("AP/IP", QStringLiteral("192.168.8.2"), file.constData());
        ChangeConfigInfo("AP/ssid", QString(40, QLatin1Char('s')), file.constData());
        ChangeConfigInfo("AP/pwd", QString::fromLatin1(masked), file.constData());
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        // A marker that neither the file nor the cleared structure contains: if it is still there
        // after Apply, the 40-letter name was refused and not cut to fit.
        std::strcpy(g_stAPInfo.ssid, "keep");
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        SetConfigDetail w;
        setWidgets(w, "apSettingBox=2");
        w.form()->applyBtn->click();
        QCOMPARE(QByteArray(g_stAPInfo.localip), QByteArray("192.168.8.2"));
        QCOMPARE(QByteArray(g_stAPInfo.ssid), QByteArray("keep"));
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("secret12"));
        // Exactly one message is expected, for the name; the address and the password fit and must
        // be taken over although the name was refused.
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(g_nIsAPNFC, 2);
    }

    void defaultReloadsTheDefaults()
    {
        ApplyEnv env;
        // These values are chosen to differ from the defaults, so that a reload is visible: scan
        // type 1 must become 7, and start setting 3 must become 1, which is row 0.
        g_nRover = 2;
        g_nScanType = 1;
        g_nScanCom = 0;
        g_nScanUsb = 0;
        g_nScanHID = 1;
        g_nHowToStartApp = 3;
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        QVERIFY(ui->centerKeyRadioButton->isChecked());
        ui->defaultBtn->click();
        QCOMPARE(g_nScanType, 7);
        QVERIFY(ui->comCheckBox->isChecked() && ui->usbCheckBox->isChecked());
        QCOMPARE(ui->startSoftwareComboBox->currentIndex(), 0);
        // Loading again must not add the start choices a second time; there are still four.
        QCOMPARE(ui->startSoftwareComboBox->count(), 4);
        QVERIFY(env.calls.isEmpty()); // nothing written or applied
        QCOMPARE(env.key("COMMON/howtostartapp"), QStringLiteral("1"));
    }

    void okClosesThenSaves()
    {
        ApplyEnv env;
        g_nRightClick = 0;
        SetConfigDetail w;
        w.show();
        setWidgets(w, "rightClickCheckBox=1");
        w.form()->okBtn->click();
        QVERIFY(!w.isVisible());
        QVERIFY(env.closedFlag);
        QCOMPARE(env.key("COMMON/rightclick"), QStringLiteral("1"));
        // Env records only the menu update and the closing flag, so other steps of Apply would not
        // appear in this list.
        QCOMPARE(env.calls, QStringList{"updateMenu"});
    }

    void cancelChangesNothing()
    {
        ApplyEnv env;
        g_nRightClick = 0;
        SetConfigDetail w;
        w.show();
        // Two kinds of change are made on purpose: one that waits for OK, which Cancel must drop,
        // and one that takes effect on the click and survives it.
        setWidgets(w, "rightClickCheckBox=1;SmartPenScanOpenButton=1");
        w.form()->cancelBtn->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(g_nRightClick, 0);
        QCOMPARE(g_nSmartPenScan, 1); // the scan switch acts at once
        QVERIFY(env.key("COMMON/rightclick").isEmpty()); // the default file, as it was
        QVERIFY(env.calls.isEmpty());
    }

    void portableEditionTurnsMultiTouchOff()
    {
        ApplyEnv env;
        g_nEnableMT = 1;
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        // The USB stick edition must both uncheck the multi-touch box and lock it. Going back to
        // the general edition must bring back the check as well as the use of the box.
        ui->uDiskRadioButton->click();
        QVERIFY(!ui->openMTCheckBox->isChecked() && !ui->openMTCheckBox->isEnabled());
        ui->generalRadioButton->click();
        QVERIFY(ui->openMTCheckBox->isChecked() && ui->openMTCheckBox->isEnabled());
        // Unchecking the box by hand, with the general edition chosen, must still lock the pen
        // pressure field.
        ui->openMTCheckBox->setChecked(false);
        QVERIFY(!ui->penPressLineEdit->isEnabled());
    }
};

// Creates the QApplication the widgets need and runs the private slots in the order of their
// declaration. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestSetConfigApply)
#include "tst_setconfig_apply.moc"

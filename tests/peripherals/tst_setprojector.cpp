// The projector dialog, the code editor and the support list: a chosen model's command set reaching
// a simulated NFC module, the poll's outcomes and its limit, the no-model state, the editor's save
// and delete as the file before and after, its input checks and full-table refusal, and the
// dialog's list following the editor.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "peripherals/nfc_link.h"
#include "peripherals/projector_table.h"
#include "peripherals/setup/projectorcodeedit.h"
#include "peripherals/setup/projectorsupportlist.h"
#include "peripherals/setup/setprojector.h"
#include "tests/peripherals/nfc_rig.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/support/recording_prompts.h"
#include "ui_projectorcodeedit.h"
#include "ui_projectorsupportlist.h"
#include "ui_setprojector.h"

#include <QTimer>

using namespace setuptest;
using slate::test::hostFrame;
using slate::test::LinkRig;
using slate::test::ReaderFixture;

namespace {

// Three models; Beta keeps data-length and stop-bit codes other than 0x00.
const QByteArray kThree = "[1]\nName=Alpha\nCheckBit=0x00\nLenBit=0x00\nStopBit=0x00\nBaudrate=9600\n"
                          "supportlist=A1 A2\nPowerOn=7E:30:0D\nPowerOff=7E:31:0D\n"
                          "\n"
                          "[2]\nName=Beta\nCheckBit=0x80\nLenBit=0x08\nStopBit=0x01\nBaudrate=19200\n"
                          "supportlist=B1\nPowerOn='PON':0D\nPowerOff=02:03\nRGBInput=10\n"
                          "\n"
                          "[3]\nName=Gamma\nCheckBit=0xC0\nLenBit=0x00\nStopBit=0x00\nBaudrate=115200\n"
                          "PowerOn=AA\nPowerOff=BB\n";

const char *const kEmptyCommands[] = {"RGBInput", "HDMInput", "StandbyNormal", "StandbySaving", "ECONormal", "ECOECO"};

QByteArray group(int g, const QByteArray &name, const QByteArray &lenBit = "0x00")
{
    return "[" + QByteArray::number(g) + "]\nName=" + name + "\nCheckBit=0x00\nLenBit=" + lenBit +
           "\nStopBit=0x00\nBaudrate=9600\nsupportlist=s" + name + "\nPowerOn=01\nPowerOff=02\n";
}

struct ProjectorEnv : SetupEnv
{
    slate::test::RecordingPrompts prompts;
    slate::test::ScopedPrompts scoped{&prompts};
    ProjectorEnv()
    {
        for (ProjectorInfo &r : g_astProjectorInfo)
            r = ProjectorInfo();
        g_nValidPjtNum = 0;
        devtype = 0;
        g_com_nSavePjtInfoStatus = -1;
    }
    static void writeDat(const QByteArray &contents) { slate::test::TestInstall::writeFile(file("projector.dat"), contents); }
    static QByteArray dat() { return slate::test::TestInstall::readFile(file("projector.dat")); }
};

// The file written first, then the projector dialog reading it, kept when it closes.
struct DatFile
{
    explicit DatFile(const QByteArray &contents) { ProjectorEnv::writeDat(contents); }
};
struct Dialog : private DatFile, SetProjector
{
    explicit Dialog(const QByteArray &contents) : DatFile(contents) { setAttribute(Qt::WA_DeleteOnClose, false); }
};

QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The editor with a model chosen (0: a new one named `name`) and the values of the fields set.
void fill(projectorCodeEdit &ed, int index, const QString &name, int baud, int parity, const QString &on,
          const QString &off)
{
    Ui::projectorCodeEdit *ui = ed.form();
    ui->comboBoxName->setCurrentIndex(index);
    if (index == 0)
        ui->comboBoxName->setEditText(name);
    ui->comboBoxBaudrate->setCurrentIndex(baud);
    ui->comboBoxCheckBit->setCurrentIndex(parity);
    ui->lineEditPowerOn->setText(on);
    ui->lineEditPowerOff->setText(off);
}

} // namespace

class TestSetProjector : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { devtype = 0; }

    // The chosen model's serial bytes and commands reach the simulated module, item by item, and
    // the poll shows the module's success.
    void applySendsTheChosenModel()
    {
        ProjectorEnv env;
        ReaderFixture f;
        LinkRig rig(f, 2);
        Dialog dlg(kThree);
        Ui::SetProjector *ui = dlg.form();
        QCOMPARE(items(ui->comboModel), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(g_nValidPjtNum, 3);
        QVERIFY(ui->btApply->isEnabled());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("T757"));
        QCOMPARE(dlg.size(), QSize(403, 167));

        ui->comboModel->setCurrentIndex(1);
        ui->btApply->click();
        QVERIFY(dlg.pollTimer()->isActive());
        QCOMPARE(dlg.pollTimer()->interval(), 500);
        QVERIFY(dlg.timeoutTimer()->isActive());
        QVERIFY(dlg.timeoutTimer()->isSingleShot());
        QCOMPARE(dlg.timeoutTimer()->interval(), 10000);
        QCOMPARE(rig.serve(SetProjectorParamToNFC_Status), 0);
        dlg.slotCheckStatus();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T498"));
        QVERIFY(ui->statusLabel->text().contains("green"));
        QVERIFY(!dlg.pollTimer()->isActive());
        QVERIFY(!dlg.timeoutTimer()->isActive());

        // Beta: odd parity 0x80, length code 0x08, stop code 0x01, 19200 baud (00 4B 00).
        QByteArray expected = QByteArray::fromHex("7E0A007A91800801004B00CE");
        expected += hostFrame(0x92, "PON\r");                      // power on
        expected += hostFrame(0x93, QByteArray::fromHex("0203")); // power off
        expected += hostFrame(0x94, QByteArray::fromHex("10"));   // RGB input
        for (int item = 0x95; item <= 0x99; ++item)
            expected += hostFrame(item, QByteArray());
        expected += QByteArray::fromHex("7E04007A6FCE");
        QCOMPARE(rig.module.frames().toHex(' '), expected.toHex(' '));
    }

    // The poll's outcomes: pending, failed (no module), and the limit when the link never answers.
    void pollOutcomes()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        Ui::SetProjector *ui = dlg.form();

        // No module: the first poll shows the failure.
        ui->btApply->click();
        dlg.slotCheckStatus();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T506"));
        QVERIFY(ui->statusLabel->text().contains("red"));
        QVERIFY(!dlg.pollTimer()->isActive() && !dlg.timeoutTimer()->isActive());

        // A module that never serves the request: pending, then the limit ends the poll.
        devtype = 1;
        g_nDebugLevel = 7;
        dlg.setIntervals(20, 300);
        ui->btApply->click();
        QCOMPARE(ui->statusLabel->text(), QString()); // cleared by the apply
        QCOMPARE(dlg.pollTimer()->interval(), 20);
        QCOMPARE(dlg.timeoutTimer()->interval(), 300);
        dlg.slotCheckStatus();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T758"));
        QVERIFY(dlg.pollTimer()->isActive());
        g_com_nSavePjtInfoStatus = -1; // idle: nothing changes
        dlg.slotCheckStatus();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T758"));
        dlg.SlotSetProjectorTimeout();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T506"));
        QVERIFY(!dlg.pollTimer()->isActive());
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        QVERIFY(slate::test::TestInstall::readFile(env.install.dataDir() + "/debug_gui.txt")
                    .contains("   SetProjector timeout"));
    }

    // Without projector.dat: no model (also for an editor opened from here), Apply disabled, the
    // red text; Cancel and Escape close the dialog and clear the one-tool-window flag.
    void noModelState()
    {
        ProjectorEnv env;
        g_nValidPjtNum = 3; // left by an earlier opening
        auto *dlg = new SetProjector;
        Ui::SetProjector *ui = dlg->form();
        QCOMPARE(ui->comboModel->count(), 0);
        QCOMPARE(g_nValidPjtNum, 0);
        QVERIFY(!ui->btApply->isEnabled());
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T759"));
        QCOMPARE(ui->btCustom->text(), QStringLiteral("T761"));
        QCOMPARE(ui->btSupportList->text(), QStringLiteral("T774"));
        QCOMPARE(ui->btCancel->text(), QStringLiteral("T207"));
        ui->btCancel->click();
        QCOMPARE(env.closed, 1);
        SetProjector again;
        again.setAttribute(Qt::WA_DeleteOnClose, false);
        again.show();
        QTest::keyClick(&again, Qt::Key_Escape);
        QCOMPARE(env.closed, 2);
        QVERIFY(!again.isVisible());
    }

    // The editor shows a stored model's parity, baud rate and commands.
    void editorShowsAModel()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorCodeEdit ed;
        Ui::projectorCodeEdit *ui = ed.form();
        QCOMPARE(items(ui->comboBoxName), (QStringList{"T770", "Alpha", "Beta", "Gamma"}));
        QCOMPARE(items(ui->comboBoxCheckBit), (QStringList{"T769", "T766", "T767", "T768"}));
        QCOMPARE(ui->comboBoxBaudrate->itemText(0), QStringLiteral("T769"));
        QCOMPARE(ui->comboBoxBaudrate->itemText(10), QStringLiteral("256000"));
        QCOMPARE(ed.size(), QSize(729, 436));
        QCOMPARE(ed.windowTitle(), QStringLiteral("T761"));
        ui->comboBoxName->setCurrentIndex(3);
        QCOMPARE(ui->comboBoxCheckBit->currentIndex(), 3); // 0xC0
        QCOMPARE(ui->comboBoxBaudrate->currentText(), QStringLiteral("115200"));
        ui->comboBoxName->setCurrentIndex(1);
        QCOMPARE(ui->comboBoxCheckBit->currentIndex(), 1);
        QCOMPARE(ui->comboBoxBaudrate->currentText(), QStringLiteral("9600"));
        QCOMPARE(ui->lineEditPowerOn->text(), QStringLiteral("7E,30,0D"));
        QCOMPARE(ui->lineEditRGBInput->text(), QString());
        ui->comboBoxName->setCurrentIndex(0);
        QCOMPARE(ui->lineEditPowerOn->text(), QString());
        QCOMPARE(ui->comboBoxBaudrate->currentIndex(), 0);
    }

    // Saving a stored model rewrites its group in place: its data-length and stop-bit codes and its
    // support list stay; commands typed with "," are stored with ":". The dialog's list follows.
    void saveInPlace()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorCodeEdit ed;
        fill(ed, 2, QString(), 4, 1, QStringLiteral("7E, 30 , 0D"), QStringLiteral("02,03"));
        ed.form()->pushButtonSave->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T479"));

        QByteArray expected = kThree;
        expected.replace("CheckBit=0x80", "CheckBit=0x00");
        expected.replace("Baudrate=19200", "Baudrate=9600");
        expected.replace("PowerOn='PON':0D", "PowerOn=7E:30:0D");
        expected.replace("RGBInput=10\n", "RGBInput=10\nHDMInput=\nStandbyNormal=\nStandbySaving=\nECONormal=\nECOECO=\n");
        QCOMPARE(ProjectorEnv::dat().split('\n'), expected.split('\n'));
        QCOMPARE(ed.form()->comboBoxName->currentIndex(), 2);
        QCOMPARE(dlg.form()->comboModel->currentText(), QStringLiteral("Beta"));
        QCOMPARE(g_astProjectorInfo[1].strLenBit, QStringLiteral("0x08"));
    }

    // A new name appends a group after the last; it is selected in both windows afterwards.
    void saveNewModel()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorCodeEdit ed;
        fill(ed, 0, QStringLiteral("Delta"), 8, 3, QStringLiteral("7E:30:0D"), QStringLiteral("01"));
        QTest::keyClick(ed.form()->comboBoxName, Qt::Key_Return); // Enter adds no item
        ed.form()->pushButtonSave->click();
        QByteArray expected = kThree + "\n[4]\nName=Delta\nCheckBit=0xC0\nLenBit=0x00\nStopBit=0x00\nBaudrate=115200\n"
                                       "PowerOn=7E:30:0D\nPowerOff=01\n";
        for (const char *k : kEmptyCommands)
            expected += QByteArray(k) + "=\n";
        QCOMPARE(ProjectorEnv::dat().split('\n'), expected.split('\n'));
        QCOMPARE(g_nValidPjtNum, 4);
        QCOMPARE(ed.form()->comboBoxName->currentText(), QStringLiteral("Delta"));
        QCOMPARE(ed.form()->comboBoxName->currentIndex(), 4);
        QCOMPARE(dlg.form()->comboModel->currentText(), QStringLiteral("Delta"));
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T479"));
    }

    // A name typed with blanks around it is the stored model's name: its group is rewritten in
    // place, with no second group of the same name.
    void blanksAroundANameAreTrimmed()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorCodeEdit ed;
        fill(ed, 0, QStringLiteral("  Beta "), 4, 1, QStringLiteral("01"), QStringLiteral("02"));
        ed.form()->pushButtonSave->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T479"));
        QCOMPARE(g_nValidPjtNum, 3);
        QCOMPARE(items(dlg.form()->comboModel), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(ed.form()->comboBoxName->currentIndex(), 2);
        QVERIFY(ProjectorEnv::dat().contains("[2]\nName=Beta\nCheckBit=0x00\n"));
        QCOMPARE(g_astProjectorInfo[1].stPowerOn.aData[0], uint8_t(0x01));
    }

    // Two editors open: after one deletes a model, the other's list is stale, yet it shows and
    // deletes each model by its name; a name deleted meanwhile shows empty fields and cannot be
    // deleted again.
    void staleEditorWorksByName()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorCodeEdit stale;
        projectorCodeEdit other;
        other.form()->comboBoxName->setCurrentIndex(1);
        other.form()->pushButtonDelete->click(); // Alpha
        QCOMPARE(items(dlg.form()->comboModel), (QStringList{"Beta", "Gamma"}));

        Ui::projectorCodeEdit *ui = stale.form();
        QCOMPARE(items(ui->comboBoxName), (QStringList{"T770", "Alpha", "Beta", "Gamma"}));
        ui->comboBoxName->setCurrentIndex(2);
        QCOMPARE(ui->lineEditPowerOn->text(), QStringLiteral("'PON',0D"));
        QCOMPARE(ui->comboBoxBaudrate->currentText(), QStringLiteral("19200"));
        ui->comboBoxName->setCurrentIndex(1);
        QCOMPARE(ui->lineEditPowerOn->text(), QString());
        QCOMPARE(ui->comboBoxBaudrate->currentIndex(), 0);
        const QByteArray file = ProjectorEnv::dat();
        ui->pushButtonDelete->click();
        QCOMPARE(plain(ui->labelStatus->text()), QStringLiteral("T769T764"));
        QCOMPARE(ProjectorEnv::dat(), file);

        ui->comboBoxName->setCurrentIndex(2);
        ui->pushButtonDelete->click(); // Beta
        QCOMPARE(plain(ui->labelStatus->text()), QStringLiteral("T760T771"));
        QCOMPARE(g_nValidPjtNum, 1);
        QCOMPARE(QByteArray(g_astProjectorInfo[0].szName), QByteArray("Gamma"));
        QCOMPARE(items(dlg.form()->comboModel), QStringList{"Gamma"});
    }

    // With 32 models a new name is refused in red and the file stays as it was; a stored name
    // still saves.
    void fullTableRefusesANewModel()
    {
        ProjectorEnv env;
        QByteArray full;
        for (int g = 1; g <= 32; ++g)
            full += group(g, "M" + QByteArray::number(g)) + "\n";
        Dialog dlg(full);
        projectorCodeEdit ed;
        fill(ed, 0, QStringLiteral("M33"), 4, 1, QStringLiteral("01"), QStringLiteral("02"));
        ed.form()->pushButtonSave->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T930"));
        QVERIFY(ed.form()->labelStatus->text().contains("red"));
        QCOMPARE(ProjectorEnv::dat(), full);

        fill(ed, 0, QStringLiteral("M32"), 4, 1, QStringLiteral("05"), QStringLiteral("02"));
        ed.form()->pushButtonSave->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T479"));
        QCOMPARE(g_astProjectorInfo[31].stPowerOn.aData[0], uint8_t(0x05));
    }

    // Input checks, in order; a refused save writes nothing. Over-long names and commands are
    // refused rather than cut.
    void inputChecks_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::addColumn<QString>("message");
        const QString cmd32 = QStringLiteral("'%1'").arg(QString(32, 'c'));
        QTest::newRow("no name") << 0 << "" << 4 << 1 << "01" << "02" << "T764T599";
        QTest::newRow("blanks for a name") << 0 << "   " << 4 << 1 << "01" << "02" << "T764T599";
        QTest::newRow("new-entry text") << 0 << "T770" << 4 << 1 << "01" << "02" << "T764T405";
        QTest::newRow("no baud rate") << 0 << "N" << 0 << 1 << "01" << "02" << "T769T762";
        QTest::newRow("no parity") << 0 << "N" << 4 << 0 << "01" << "02" << "T769T763";
        QTest::newRow("no power on") << 0 << "N" << 4 << 1 << "" << "02" << "Power OnT599";
        QTest::newRow("no power off") << 2 << "" << 4 << 1 << "01" << "" << "Power OffT599";
        QTest::newRow("name of 66 bytes") << 0 << QString(22, QChar(0x4E2D)) << 4 << 1 << "01" << "02" << "T764: T900";
        QTest::newRow("command of 32 bytes") << 0 << "N" << 4 << 1 << "01" << cmd32 << "Power Off: T900";
    }
    void inputChecks()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(QString, on);
        QFETCH(QString, off);
        QFETCH(QString, message);
        ProjectorEnv env;
        ProjectorEnv::writeDat(kThree);
        int n = 0;
        ReadProjectorDat(g_astProjectorInfo, n);
        g_nValidPjtNum = n;
        projectorCodeEdit ed;
        fill(ed, index, name, baud, parity, on, off);
        ed.form()->pushButtonSave->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), message);
        QVERIFY(ed.form()->labelStatus->text().contains("red"));
        QCOMPARE(ProjectorEnv::dat(), kThree);
    }

    // A name of exactly 63 bytes in three-byte characters is taken whole.
    void longestNameSaves()
    {
        ProjectorEnv env;
        ProjectorEnv::writeDat(kThree);
        g_nValidPjtNum = 3;
        int n = 0;
        ReadProjectorDat(g_astProjectorInfo, n);
        projectorCodeEdit ed;
        const QString name(21, QChar(0x4E2D));
        fill(ed, 0, name, 4, 1, QStringLiteral("01"), QStringLiteral("02"));
        ed.form()->pushButtonSave->click();
        QCOMPARE(QString::fromUtf8(g_astProjectorInfo[3].szName), name);
        QCOMPARE(ed.form()->comboBoxName->currentIndex(), 4);
    }

    // Deleting entry 2 of 4: groups 1 to 3 hold the former 1, 3 and 4, each whole with its own
    // codes and support list; both windows select entry 1. Cancel in the box deletes nothing.
    void deleteMovesGroupsDown()
    {
        ProjectorEnv env;
        const QByteArray before = group(1, "A") + "\n" + group(2, "B") + "\n" + group(3, "C", "0x08") + "\n" + group(4, "D");
        Dialog dlg(before);
        projectorCodeEdit ed;
        ed.form()->comboBoxName->setCurrentIndex(2);
        env.prompts.answer = QMessageBox::Cancel;
        ed.form()->pushButtonDelete->click();
        QCOMPARE(ProjectorEnv::dat(), before);
        env.prompts.answer = QMessageBox::Ok;
        ed.form()->pushButtonDelete->click();
        QCOMPARE(env.prompts.boxes().size(), 2);
        QCOMPARE(env.prompts.boxes().last().title, QStringLiteral("T760"));
        QCOMPARE(env.prompts.boxes().last().text, QStringLiteral("T772"));

        auto moved = [](int g, const QByteArray &name, const QByteArray &lenBit) {
            QByteArray m = "[" + QByteArray::number(g) + "]\nName=" + name + "\nCheckBit=0x00\nLenBit=" + lenBit +
                           "\nStopBit=0x00\nBaudrate=9600\nPowerOn=01\nPowerOff=02\n";
            for (const char *k : kEmptyCommands)
                m += QByteArray(k) + "=\n";
            return m + "supportlist=s" + name + "\n";
        };
        const QByteArray expected = group(1, "A") + "\n" + moved(2, "C", "0x08") + "\n" + moved(3, "D", "0x00");
        QCOMPARE(ProjectorEnv::dat().split('\n'), expected.split('\n'));
        QCOMPARE(g_nValidPjtNum, 3);
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T760T771"));
        QCOMPARE(ed.form()->comboBoxName->currentIndex(), 1);
        QCOMPARE(items(dlg.form()->comboModel), (QStringList{"A", "C", "D"}));
        QCOMPARE(dlg.form()->comboModel->currentIndex(), 0);
    }

    // Deleting the first model leaves the dialog without a current entry, and Apply does nothing;
    // deleting the only model leaves an empty file, the red text and both lists empty.
    void deleteFirstAndOnly()
    {
        ProjectorEnv env;
        devtype = 1;
        Dialog dlg(group(1, "A") + "\n" + group(2, "B"));
        projectorCodeEdit ed;
        ed.form()->comboBoxName->setCurrentIndex(1);
        ed.form()->pushButtonDelete->click();
        QCOMPARE(items(dlg.form()->comboModel), QStringList{"B"});
        QCOMPARE(dlg.form()->comboModel->currentIndex(), -1);
        dlg.form()->btApply->click();
        QCOMPARE(SetProjectorParamToNFC_Status(), -1);
        QVERIFY(!dlg.pollTimer()->isActive());

        ed.form()->comboBoxName->setCurrentIndex(1);
        ed.form()->pushButtonDelete->click();
        QCOMPARE(ProjectorEnv::dat(), QByteArray());
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T759"));
        QCOMPARE(items(ed.form()->comboBoxName), QStringList{"T770"});
        QCOMPARE(g_nValidPjtNum, 0);
        QCOMPARE(dlg.form()->comboModel->count(), 0);

        // With the new-entry item chosen there is nothing to delete.
        ed.form()->pushButtonDelete->click();
        QCOMPARE(plain(ed.form()->labelStatus->text()), QStringLiteral("T769T764"));
        QCOMPARE(env.prompts.boxes().size(), 2);
    }

    // The editor never creates the file.
    void noFileNoWrite()
    {
        ProjectorEnv env;
        projectorCodeEdit ed;
        fill(ed, 0, QStringLiteral("N"), 4, 1, QStringLiteral("01"), QStringLiteral("02"));
        ed.form()->pushButtonSave->click();
        QVERIFY(!QFile::exists(env.file("projector.dat")));
        QCOMPARE(ed.form()->labelStatus->text(), QString());
    }

    // The support list: three lines per entry, as the table was when the window opened; the
    // dialog's buttons open the editor and the list beside it.
    void supportList()
    {
        ProjectorEnv env;
        Dialog dlg(kThree);
        projectorSupportList list;
        QCOMPARE(list.windowTitle(), QStringLiteral("T774"));
        QCOMPARE(list.form()->textBrowserSupportList->toPlainText(),
                 QStringLiteral("[1]\nName=Alpha\nSupportList=A1 A2\n[2]\nName=Beta\nSupportList=B1\n[3]\nName=Gamma\n"
                                "SupportList="));
        g_nValidPjtNum = 1;
        QVERIFY(list.form()->textBrowserSupportList->toPlainText().contains("Gamma"));

        const int before = QApplication::topLevelWidgets().size();
        dlg.form()->btSupportList->click();
        dlg.form()->btCustom->click();
        int lists = 0, editors = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<projectorSupportList *>(w) && w->isVisible()) {
                ++lists;
                w->close();
            }
            if (qobject_cast<projectorCodeEdit *>(w) && w->isVisible()) {
                ++editors;
                w->close();
            }
        }
        QCOMPARE(lists, 1);
        QCOMPARE(editors, 1);
        QVERIFY(QApplication::topLevelWidgets().size() >= before);
        QCOMPARE(env.closed, 0); // neither window touches the one-tool-window flag
    }
};

QTEST_MAIN(TestSetProjector)
#include "tst_setprojector.moc"

#include "peripherals/setup/projectorcodeedit.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/projector_table.h"
#include "platform/prompts.h"
#include "ui_projectorcodeedit.h"

#include <QFileInfo>
#include <QMutexLocker>

using slate::settings::IniFile;

namespace {

constexpr const char *kShowFn = "projectorCodeEdit::on_comboBoxName_currentIndexChanged";
constexpr const char *kSaveFn = "projectorCodeEdit::on_pushButtonSave_clicked";
constexpr const char *kDeleteFn = "projectorCodeEdit::on_pushButtonDelete_clicked";

// The baud rates of the baud box, item 1 on.
constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 256000};
// The CheckBit codes of the parity box, item 1 on.
constexpr int kCheckBits[] = {0x00, 0x80, 0xC0};
const char *const kCheckBitTexts[] = {"0x00", "0x80", "0xC0"};

// Text number shown when a new model does not fit the 32 entries of the table.
enum { kTextTableFull = 930, kTextTooLong = 900 };

// The eight command keys of a group, in file order, with their input lines and record texts.
struct CommandField
{
    const char *key;
    QLineEdit *Ui::projectorCodeEdit::*edit;
    QString ProjectorInfo::*text;
};
const CommandField kFields[] = {
    {"PowerOn", &Ui::projectorCodeEdit::lineEditPowerOn, &ProjectorInfo::strPowerOn},
    {"PowerOff", &Ui::projectorCodeEdit::lineEditPowerOff, &ProjectorInfo::strPowerOff},
    {"RGBInput", &Ui::projectorCodeEdit::lineEditRGBInput, &ProjectorInfo::strRGBInput},
    {"HDMInput", &Ui::projectorCodeEdit::lineEditHDMIInput, &ProjectorInfo::strHDMInput},
    {"StandbyNormal", &Ui::projectorCodeEdit::lineEditStandbyNormal, &ProjectorInfo::strStandbyNormal},
    {"StandbySaving", &Ui::projectorCodeEdit::lineEditStandbySaving, &ProjectorInfo::strStandbySaving},
    {"ECONormal", &Ui::projectorCodeEdit::lineEditECONormal, &ProjectorInfo::strECONormal},
    {"ECOECO", &Ui::projectorCodeEdit::lineEditECOECO, &ProjectorInfo::strECOECO},
};

QString key(int group, const char *name)
{
    return QStringLiteral("%1/%2").arg(group).arg(QLatin1String(name));
}

QString datPath()
{
    return QString::fromUtf8(g_szConfigPath) + QStringLiteral("/projector.dat");
}

// The table entry of a model name, byte for byte in UTF-8; -1 when no entry has it. Several
// editors may be open, and another one's save or delete renumbers the table under this one's
// list: a model is therefore always found by its name, never by its place in a list.
int entryNamed(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    for (int e = 0; e < g_nValidPjtNum && e < MAX_PROJECTOR_NUM; ++e)
        if (utf8 == QByteArray(g_astProjectorInfo[e].szName))
            return e;
    return -1;
}

} // namespace

projectorCodeEdit::projectorCodeEdit(QWidget *parent) : QWidget(parent), ui(new Ui::projectorCodeEdit)
{
    ui->setupUi(this);
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    ui->comboBoxName->addItem(GetLangStr(770));
    for (int e = 0; e < g_nValidPjtNum && e < MAX_PROJECTOR_NUM; ++e)
        ui->comboBoxName->addItem(QString::fromUtf8(g_astProjectorInfo[e].szName));
    // A typed name is never added as an item, Enter included.
    ui->comboBoxName->setEditable(true);
    ui->comboBoxName->setInsertPolicy(QComboBox::NoInsert);
    ui->comboBoxName->setCurrentIndex(0);

    setWindowTitle(GetLangStr(761));
    ui->labelNameExits->setText(GetLangStr(764));
    ui->labelBaudrate->setText(GetLangStr(762));
    ui->labelCheckBit->setText(GetLangStr(763));
    ui->pushButtonSave->setText(GetLangStr(478));
    ui->pushButtonDelete->setText(GetLangStr(760));
    ui->pushButtonQuit->setText(GetLangStr(10));
    ui->comboBoxBaudrate->setItemText(0, GetLangStr(769));
    ui->comboBoxCheckBit->clear();
    ui->comboBoxCheckBit->addItems({GetLangStr(769), GetLangStr(766), GetLangStr(767), GetLangStr(768)});
    const QString star = QStringLiteral("<h3><font color='red'>*</font></h3>");
    ui->labelRedStar->setText(star);
    ui->labelRedStar2->setText(star);
    setFixedSize(729, 436);
}

projectorCodeEdit::~projectorCodeEdit()
{
    delete ui;
}

QString projectorCodeEdit::storedCommand(const QString &line)
{
    QStringList items = QString(line).replace(QLatin1Char(','), QLatin1Char(':')).split(QLatin1Char(':'));
    for (QString &item : items)
        item = item.trimmed();
    return items.join(QLatin1Char(':'));
}

void projectorCodeEdit::on_pushButtonQuit_clicked()
{
    close();
}

void projectorCodeEdit::on_comboBoxName_currentIndexChanged(int index)
{
    Pub_LogMessage(LOG_GUI, kShowFn, 6, "  nIndex:%d", index);
    if (index < 0)
        return;
    // A name that another editor has deleted meanwhile shows empty fields, as a new model.
    const int e = index == 0 ? -1 : entryNamed(ui->comboBoxName->itemText(index));
    if (e < 0) {
        if (index == 0)
            ui->comboBoxName->setCurrentIndex(0);
        ui->comboBoxBaudrate->setCurrentIndex(0);
        ui->comboBoxCheckBit->setCurrentIndex(0);
        for (const CommandField &f : kFields)
            (ui->*f.edit)->clear();
        ui->labelStatus->clear();
        return;
    }
    const ProjectorInfo &r = g_astProjectorInfo[e];
    const uint8_t *serial = r.stSerialParam.aData;
    for (int i = 0; i < 3; ++i)
        if (serial[0] == kCheckBits[i])
            ui->comboBoxCheckBit->setCurrentIndex(i + 1);
    const int baud = serial[3] | serial[4] << 8 | serial[5] << 16;
    for (int i = 0; i < 10; ++i)
        if (baud == kBaudRates[i])
            ui->comboBoxBaudrate->setCurrentIndex(i + 1);
    for (const CommandField &f : kFields)
        (ui->*f.edit)->setText(r.*f.text);
}

void projectorCodeEdit::showRed(const QString &text)
{
    ui->labelStatus->setText(GUI_GetRedText(text));
}

QString projectorCodeEdit::typedName() const
{
    // Blanks around a name would make it differ from the stored (trimmed) one and add a second
    // group of the same model.
    return ui->comboBoxName->currentText().trimmed();
}

bool projectorCodeEdit::CheckInput()
{
    const QString name = typedName();
    if (name.isEmpty()) {
        showRed(GetLangStr(764) + GetLangStr(599));
        return false;
    }
    if (name == GetLangStr(770)) {
        showRed(GetLangStr(764) + GetLangStr(405));
        return false;
    }
    // A name the table cannot hold whole is refused rather than cut.
    if (name.toUtf8().size() > PROJECTOR_NAME_MAX) {
        showRed(GetLangStr(764) + QStringLiteral(": ") + GetLangStr(kTextTooLong));
        return false;
    }
    if (ui->comboBoxBaudrate->currentIndex() <= 0) {
        showRed(GetLangStr(769) + GetLangStr(762));
        return false;
    }
    if (ui->comboBoxCheckBit->currentIndex() <= 0) {
        showRed(GetLangStr(769) + GetLangStr(763));
        return false;
    }
    if (ui->lineEditPowerOn->text().isEmpty()) {
        showRed(QStringLiteral("Power On") + GetLangStr(599));
        return false;
    }
    if (ui->lineEditPowerOff->text().isEmpty()) {
        showRed(QStringLiteral("Power Off") + GetLangStr(599));
        return false;
    }
    // A command longer than the module takes is refused rather than cut.
    const QLabel *labels[8] = {ui->labelPowerOn,       ui->labelPowerOff,      ui->labelRGBInput,  ui->labelHDMIInput,
                               ui->labelStandbyNormal, ui->labelStandbySaving, ui->labelECONormal, ui->labelECOECO};
    for (int i = 0; i < 8; ++i) {
        ProjectorCmd cmd;
        if (ParseProjectorCommand(storedCommand((ui->*kFields[i].edit)->text()), cmd) > PROJECTOR_CMD_MAX) {
            showRed(labels[i]->text() + QStringLiteral(": ") + GetLangStr(kTextTooLong));
            return false;
        }
    }
    return true;
}

int projectorCodeEdit::readBack(const char *fn)
{
    int n = -1;
    ReadProjectorDat(g_astProjectorInfo, n);
    Pub_LogMessage(LOG_GUI, fn, 6, "  ValidCfgNum:%d", n);
    return n;
}

void projectorCodeEdit::rebuildNames(const char *fn, int count)
{
    ui->comboBoxName->clear();
    ui->comboBoxName->addItem(GetLangStr(770));
    for (int e = 0; e < count && e < MAX_PROJECTOR_NUM; ++e) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  Index:%d, Name:%s", e + 1, g_astProjectorInfo[e].szName);
        ui->comboBoxName->addItem(QString::fromUtf8(g_astProjectorInfo[e].szName));
    }
}

void projectorCodeEdit::on_pushButtonSave_clicked()
{
    ui->labelStatus->clear();
    if (!CheckInput())
        return;
    const QString path = datPath();
    if (!QFileInfo::exists(path)) {
        Pub_LogMessage(LOG_GUI, kSaveFn, 3, "%s not exits", qPrintable(path));
        return;
    }
    const QString name = typedName();
    int group = entryNamed(name) + 1;
    const bool isNew = group == 0;
    if (isNew)
        group = g_nValidPjtNum + 1;
    // The table reads 32 groups: a 33rd would be written and never read.
    if (group > MAX_PROJECTOR_NUM) {
        showRed(GetLangStr(kTextTableFull));
        return;
    }
    Pub_LogMessage(LOG_GUI, kSaveFn, 6, "  nIndex:%d", group);

    bool written = false;
    {
        QMutexLocker lock(&slate::settings::iniWriteLock());
        SetCfgFileAttributes(g_szConfigPath, 0);
        IniFile cfg(path, IniFile::System);
        cfg.setValue(key(group, "Name"), name);
        cfg.setValue(key(group, "CheckBit"), QLatin1String(kCheckBitTexts[ui->comboBoxCheckBit->currentIndex() - 1]));
        // A stored model keeps its own data-length and stop-bit codes; a new one gets 0x00.
        if (isNew) {
            cfg.setValue(key(group, "LenBit"), QStringLiteral("0x00"));
            cfg.setValue(key(group, "StopBit"), QStringLiteral("0x00"));
        }
        cfg.setValue(key(group, "Baudrate"), QString::number(kBaudRates[ui->comboBoxBaudrate->currentIndex() - 1]));
        for (const CommandField &f : kFields)
            cfg.setValue(key(group, f.key), storedCommand((ui->*f.edit)->text()));
        written = cfg.sync();
        SetCfgFileAttributes(g_szConfigPath, 1);
    }
    if (!written) {
        Pub_LogMessage(LOG_GUI, kSaveFn, 3, "write %s failed", qPrintable(path));
        showRed(GetLangStr(478) + GetLangStr(546));
        return;
    }
    ui->labelStatus->setText(GUI_GetGreenText(GetLangStr(479)));

    const int n = readBack(kSaveFn);
    if (n > 0) {
        g_nValidPjtNum = n;
        rebuildNames(kSaveFn, n);
        const int index = ui->comboBoxName->findText(name);
        ui->comboBoxName->setCurrentIndex(index);
        g_pubComClass.EmitSignalRefreshProjectorList(index);
        ui->labelStatus->setText(GUI_GetGreenText(GetLangStr(479)));
    } else {
        g_nValidPjtNum = 0;
        rebuildNames(kSaveFn, 0);
        g_pubComClass.EmitSignalRefreshProjectorList(0);
        showRed(GetLangStr(759));
    }
}

void projectorCodeEdit::on_pushButtonDelete_clicked()
{
    // k: the group of the chosen model (the model's entry + 1), found by its name.
    const int index = ui->comboBoxName->currentIndex();
    const int k = index > 0 ? entryNamed(ui->comboBoxName->itemText(index)) + 1 : 0;
    const int count = g_nValidPjtNum;
    if (k <= 0 || k > count) {
        showRed(GetLangStr(769) + GetLangStr(764));
        return;
    }
    if (slate::prompts().show(QMessageBox::Question, GetLangStr(760), GetLangStr(772),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    const QString path = datPath();
    if (!QFileInfo::exists(path)) {
        Pub_LogMessage(LOG_GUI, kDeleteFn, 3, "%s not exits", qPrintable(path));
        return;
    }

    bool written = false;
    {
        QMutexLocker lock(&slate::settings::iniWriteLock());
        SetCfgFileAttributes(g_szConfigPath, 0);
        IniFile cfg(path, IniFile::System);
        // The deleted group and every later one go; the later ones come back one number lower, in
        // order, each whole with its own serial codes and support list.
        for (int g = k; g <= count; ++g)
            cfg.removeGroup(QString::number(g));
        Pub_LogMessage(LOG_GUI, kDeleteFn, 6, "  currentIndex:%d, ValidPjtNum:%d", k, count);
        for (int g = k; g < count && g < MAX_PROJECTOR_NUM; ++g) {
            const ProjectorInfo &r = g_astProjectorInfo[g];
            cfg.setValue(key(g, "Name"), QString::fromUtf8(r.szName));
            cfg.setValue(key(g, "CheckBit"), r.strCheckBit.simplified());
            cfg.setValue(key(g, "LenBit"), r.strLenBit.simplified());
            cfg.setValue(key(g, "StopBit"), r.strStopBit.simplified());
            cfg.setValue(key(g, "Baudrate"), r.strBaudrate.simplified());
            for (const CommandField &f : kFields)
                cfg.setValue(key(g, f.key), QString(r.*f.text).replace(QLatin1Char(','), QLatin1Char(':')));
            cfg.setValue(key(g, "supportlist"), r.strSupportList);
        }
        written = cfg.sync();
        SetCfgFileAttributes(g_szConfigPath, 1);
    }
    if (!written) {
        Pub_LogMessage(LOG_GUI, kDeleteFn, 3, "write %s failed", qPrintable(path));
        showRed(GetLangStr(760) + GetLangStr(546));
        return;
    }

    const int n = readBack(kDeleteFn);
    if (n > 0) {
        g_nValidPjtNum = n;
        rebuildNames(kDeleteFn, n);
        ui->comboBoxName->setCurrentIndex(k - 1);
        g_pubComClass.EmitSignalRefreshProjectorList(k - 1);
        ui->labelStatus->setText(GUI_GetGreenText(GetLangStr(760) + GetLangStr(771)));
    } else {
        g_nValidPjtNum = 0;
        rebuildNames(kDeleteFn, 0);
        g_pubComClass.EmitSignalRefreshProjectorList(0);
        showRed(GetLangStr(759));
    }
}

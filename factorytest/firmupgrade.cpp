// The burn tool window: pages, file choices, actions and the polls of its jobs.

#include "factorytest/firmupgrade.h"

#include "burning/burn_file.h"
#include "burning/burn_state.h"
#include "burning/burn_worker.h"
#include "burning/subtype_defaults.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "factorytest/firmupgrade_links.h"
#include "platform/window_flags.h"
#include "ui_firmupgrade.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QMutexLocker>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringListModel>
#include <QTimer>

#include <cstring>
#include <memory>

namespace slate::factorytest {
// Runs a window that burns firmware and configuration files, or a serial number alone, onto a
// board, with one of four pages picked at construction. A press of the burn button checks the
// input and either refuses with a red text or hands the payload to a worker thread. A 100 ms timer
// then polls that worker on the GUI thread, shows the final result, releases the worker and lets
// the window be enabled again. Connect and disconnect follow the same path. The worker pointers
// double as the mark that a job runs.
FirmUpgradeLinks &firmUpgradeLinks()
{
    // Built on the first call; later calls answer the same object, so an entry filled through the
    // returned reference is the one the dialogs, polls and close handling here use.
    static FirmUpgradeLinks links;
    return links;
}
} // namespace slate::factorytest

using slate::factorytest::firmUpgradeLinks;

namespace {

const char *const kFileButtonStyle =
    "QPushButton{border-image: url(:/images/file.png);}QPushButton::hover{border-image: "
    "url(:/images/file_hover.png);}QPushButton::pressed{border-image: url(:/images/file_press.png);}";
const char *const kIdleStyle =
    "QPushButton{background-color: rgb(255, 59, 10);border-radius:10px;border:2px  solid "
    "#b53207;color:white;font:20px ;}QPushButton::pressed{background-color: rgb(172, 37, 6);border-radius:10px;"
    "border:2px  solid #b53207;color:white;font:20px ;}";
const char *const kConnectedStyle =
    "QPushButton{background-color: rgb(154, 187, 88);border-radius:10px;border:2px  solid "
    "#799345;color:white;font:20px ;}QPushButton::pressed{background-color: rgb(114, 139, 65);border-radius:10px;"
    "border:2px  solid #799345;color:white;font:20px ;}";
const char *const kBusyStyle = "QPushButton{background-color:rgb(190, 190, 190);border-radius:10px;border:2px solid "
                               "#9c9c9c;color:white;font:20px ;}";
// The 14 named here is also the maximum length set on both serial edits, in the constructor and in
// InitSerialPage; the three have to change together.
const char *const kSerialLengthHint = "(长度为14位)";

// Reading and saving both stop when this file is absent, so the remembered choices are kept only
// where the file already exists.
QString serverConfigPath()
{
    return QStringLiteral("%1/serverconfig.dat").arg(QString::fromUtf8(g_szConfigPath));
}

struct PageKey
{
    int page;
    const char *key;
};

} // namespace

// The order matters: the remembered choices are read before the table and the page set-up use
// them, and the timers are connected last, since none of them runs until a job or a package write
// starts.
FirmUpgrade::FirmUpgrade(const QString &title, int page, QWidget *parent)
    : QWidget(parent), ui(new Ui::FirmUpgrade), m_pBurnConfig(new BURNCONFIG()), m_pPrivateInfo(new BOARDINFO()),
      m_pMsgModel(new QStringListModel(this)), m_pProgressTimer(new QTimer(this)), m_pBurnTimer(new QTimer(this)),
      m_pConnectTimer(new QTimer(this)), m_pDisconnectTimer(new QTimer(this)), m_pSerialTimer(new QTimer(this)),
      m_pReadInfo(new BOARDINFO()), m_nPage(page)
{
    ui->setupUi(this);
    // The page number is the index in the stacked widget and also selects the work everywhere
    // else: 0 burns ticked files, 1 a model's three files, 2 a serial number alone, 3 one update
    // file.
    ui->mainStackedWidget->setCurrentIndex(page);
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    setWindowTitle(QStringLiteral("烧录工具"));
    ui->titleLabel->setText(title);
    setWindowFlags(kCloseOnlyDialogFlags);
    setFixedSize(529, 430);
    ReadBurnFileDir();
    // The models' express-key layouts come from the program's sub-type data: a model burns the
    // same keys whatever window was opened before.
    LoadProgramSubTypeFile();

    if (page == 0) {
        QTableWidget *t = ui->tableWidget;
        t->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{background:skyblue;}"));
        t->verticalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{background:skyblue;}"));
        t->verticalHeader()->hide();
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        t->setColumnWidth(0, 50);
        t->setColumnWidth(1, 100);
        t->setColumnWidth(3, 100);
        t->setColumnWidth(4, 50);
        t->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        static const char *const names[3] = {"固件", "公共配置", "私有配置"};
        // Names, slots and paths are parallel arrays indexed by table row. The same row number is
        // the bit position in the burn flags, so the row order cannot be changed here alone.
        void (FirmUpgrade::*const buttonSlots[3])() = {&FirmUpgrade::SlotAppBtnClicked, &FirmUpgrade::SlotConfigBtnClicked,
                                           &FirmUpgrade::SlotprivateBtnClicked};
        const QString paths[3] = {m_strAppFile, m_strConfigFile, m_strPrivateFile};
        for (int row = 0; row < 3; ++row) {
            t->setCellWidget(row, 0, CreateCheckBoxCell());
            for (int col = 1; col < 4; ++col) {
                // Column 1 holds the name and column 3 the path; column 2 starts empty, and its
                // first row later receives the firmware version read by a connect job. Columns 0
                // and 4 carry cell widgets instead of items.
                auto *item = new QTableWidgetItem(col == 1 ? QString::fromUtf8(names[row])
                                                  : col == 3 ? paths[row]
                                                             : QString());
                item->setTextAlignment(Qt::AlignCenter);
                if (col >= 2)
                    item->setBackground(Qt::white);
                t->setItem(row, col, item);
            }
            t->setCellWidget(row, 4, CreateFileButtonCell(buttonSlots[row]));
        }
        // Only the general configuration row has its tick followed, because the serial number is
        // burnt as part of that file's data.
        connect(t->cellWidget(1, 0)->findChild<QCheckBox *>(), &QCheckBox::stateChanged, this,
                &FirmUpgrade::SlotConfigBoxStateChanged);
        ui->serialLineEdit->setMaxLength(14);
        ui->stackedWidget->setCurrentWidget(ui->page);
        ui->connectButton->show();
    }
    ui->serialFrame->hide();
    ui->listView->setModel(m_pMsgModel);

    switch (page) {
    case 0:
        // Loading the remembered files at once gives serialPrefix() a configuration to compare
        // with before the operator picks any file.
        LoadBurnPayloads(true);
        break;
    case 1:
        FillModelList();
        break;
    case 2:
        InitSerialPage();
        break;
    case 3:
        InitUpdatePage();
        break;
    default:
        break;
    }
    // Codes with an empty name stay out of the map. The polls use contains() to choose between a
    // failure text with the code's name and the general abnormal-result text.
    for (int code = 0; code <= BURN_LAST_CODE; ++code)
        if (*BurnResultName(code))
            m_mapErrorText.insert(code, QString::fromLatin1(BurnResultName(code)));

    // The slot changes widgets, so the queued connection makes it run from this window's event
    // loop, whichever thread emits the signal.
    connect(&g_pubComClass, &PUBComClass::SignalFwStartWritePkg, this, &FirmUpgrade::SlotStartWritePkg,
            Qt::QueuedConnection);
    connect(m_pProgressTimer, &QTimer::timeout, this, &FirmUpgrade::SlotChangedProBarValue);
    connect(m_pBurnTimer, &QTimer::timeout, this, &FirmUpgrade::SlotBurnManage);
    connect(m_pConnectTimer, &QTimer::timeout, this, &FirmUpgrade::SlotConnectStatus);
    connect(m_pDisconnectTimer, &QTimer::timeout, this, &FirmUpgrade::SlotDisConnectStatus);
    connect(m_pSerialTimer, &QTimer::timeout, this, &FirmUpgrade::SlotBurnSerialStatus);
}

FirmUpgrade::~FirmUpgrade()
{
    // A worker ends once its job has returned; its destructor waits for that, so a connect job
    // never writes into the buffers below after they are gone.
    for (MyThread *w : {m_pConnectWorker, m_pDisconnectWorker, m_pBurnWorker, m_pSerialWorker})
        delete w;
    delete m_pBurnConfig;
    delete m_pPrivateInfo;
    delete m_pReadInfo;
    delete ui;
}

// ---- status line and message list ---------------------------------------------------------------

void FirmUpgrade::SetTipsText(const QString &text, bool ok)
{
    // Both values go in through one arg() call, which replaces the markers in a single pass: a
    // "%1" inside the text itself stays as it is.
    ui->tipsLabel->setText(QStringLiteral("<h2><font color='%1'>%2</font></h2>")
                               .arg(ok ? QStringLiteral("green") : QStringLiteral("red"), text));
    // The label holds just the latest text, while the list keeps the earlier ones below it until
    // ClearMessageList or ShowBoardInfo empties it.
    m_lstMsg.prepend(text);
    m_pMsgModel->setStringList(m_lstMsg);
}

void FirmUpgrade::ClearMessageList()
{
    m_lstMsg.clear();
    m_pMsgModel->setStringList(m_lstMsg);
}

void FirmUpgrade::ResetSerialHints()
{
    // Clearing an edit that holds text runs on_serialLineEdit_textChanged, which writes a hint of
    // its own, so the plain hints are set after both edits are cleared.
    ui->serialLineEdit->clear();
    ui->serialProLineEdit->clear();
    ui->serialTipsLabel->setText(QString::fromUtf8(kSerialLengthHint));
    ui->serialTipsProLabel->setText(QString::fromUtf8(kSerialLengthHint));
}

// Puts the window back to its unconnected look. It neither ends a job nor disconnects a board;
// SlotEnbleBtnCon also enables the window, so this does not belong in the middle of a job.
void FirmUpgrade::ResetWindow()
{
    ClearMessageList();
    ResetSerialHints();
    SlotEnbleBtnCon();
    ui->connectButton->setChecked(false);
}

// The kind is read when a worker is built, so it has to be set before the operator connects or
// burns.
void FirmUpgrade::SetDeviceKind(int kind)
{
    m_nDevKind = kind;
}

// Replaces the whole message list instead of adding to it. A status text shown just before
// survives only in the label, and a text that must stay in the list has to be added after this
// call.
void FirmUpgrade::ShowBoardInfo(BOARDINFO info, bool hotAreas)
{
    qDebug() << "boardInfo.nExtraGenParmNum:" << info.nExtraNum;
    ClearMessageList();
    const QStringList lines = BoardInfoListing(info, hotAreas);
    // For lines A, B, C the loop prepends C, then B, then A, so the list reads A, B, C from the
    // top.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) { // newest first: the top line last
        m_lstMsg.prepend(*it);
        m_pMsgModel->setStringList(m_lstMsg);
    }
}

// ---- remembered choices -------------------------------------------------------------------------

void FirmUpgrade::ReadBurnFileDir()
{
    const QString path = serverConfigPath();
    if (!QFileInfo::exists(path)) {
        Pub_LogMessage(LOG_GUI, "FirmUpgrade::ReadBurnFileDir", 3, "%s not exits", path.toUtf8().constData());
        return;
    }
    const slate::settings::IniFile ini(path, slate::settings::IniFile::System);
    // Only the choices of this window's page are read; the members of the other pages stay empty.
    switch (m_nPage) {
    case 0:
        m_strAppFile = ini.text(QStringLiteral("COMMON/appBurnFileDir"));
        m_strConfigFile = ini.text(QStringLiteral("COMMON/configBurnFileDir"));
        m_strPrivateFile = ini.text(QStringLiteral("COMMON/privateBurnFileDir"));
        break;
    case 1:
        m_strModel = ini.text(QStringLiteral("COMMON/burnAppFileName"));
        break;
    case 2:
        m_strSerialModel = ini.text(QStringLiteral("COMMON/burnSerialFileName"));
        break;
    case 3:
        m_strUpdateFile = ini.text(QStringLiteral("COMMON/updateFileDir"));
        break;
    default:
        break;
    }
    // Reached only when the configuration file exists. Otherwise the folder stays unset, and the
    // burn button of page 1 refuses while it is empty.
    m_strUpdateDir = QString::fromUtf8(g_szAppDir) + QStringLiteral("/app");
    qDebug() << "firmBurnFileDir:" << m_strUpdateDir;
}

void FirmUpgrade::SaveBurnFileDir()
{
    const QString path = serverConfigPath();
    if (!QFileInfo::exists(path)) {
        Pub_LogMessage(LOG_GUI, "FirmUpgrade::SaveBurnFileDir", 3, "%s not exits", path.toUtf8().constData());
        return;
    }
    // The lock is taken before the file is opened and, being declared first, is released after the
    // IniFile is destroyed. Opening, changing and syncing thus form one step for other holders of
    // this lock.
    QMutexLocker lock(&slate::settings::iniWriteLock());
    slate::settings::IniFile ini(path, slate::settings::IniFile::System);
    // Only the keys of the current page are set, so closing one page does not overwrite what
    // another page remembered.
    switch (m_nPage) {
    case 0:
        ini.setValue(QStringLiteral("COMMON/appBurnFileDir"), m_strAppFile);
        ini.setValue(QStringLiteral("COMMON/configBurnFileDir"), m_strConfigFile);
        ini.setValue(QStringLiteral("COMMON/privateBurnFileDir"), m_strPrivateFile);
        break;
    case 1:
        ini.setValue(QStringLiteral("COMMON/burnAppFileName"), m_strModel);
        break;
    case 2:
        ini.setValue(QStringLiteral("COMMON/burnSerialFileName"), m_strSerialModel);
        break;
    case 3:
        ini.setValue(QStringLiteral("COMMON/updateFileDir"), m_strUpdateFile);
        break;
    default:
        break;
    }
    ini.sync();
}

// ---- pages --------------------------------------------------------------------------------------

void FirmUpgrade::FillModelList()
{
    QComboBox *box = ui->typeComboBox;
    const QSignalBlocker block(box); // refilling is no choice of the operator
    box->clear();
    QStringList models = ListModelFolders(m_strUpdateDir);
    // The empty entry takes index 0, so real models start at 1. The test for an index above 0
    // below relies on this.
    models.prepend(QString());
    box->addItems(models);
    box->setCompleter(new QCompleter(models, box));
    ui->connectButton->hide();
    // With the entries "", "A", "B", a remembered "B" selects index 2, while an empty name (index
    // 0) or a vanished model (index -1) leaves nothing selected. Signals are still blocked, so the
    // files of the restored model are looked up only when the burn or check-code button is
    // pressed.
    box->setCurrentIndex(models.indexOf(m_strModel) > 0 ? models.indexOf(m_strModel) : -1);
    ui->createMD5Button->setVisible(g_nNeedCreateMD5 == 1);
}

// Runs from the constructor and again at each show of page 2, so it must stay repeatable.
void FirmUpgrade::InitSerialPage()
{
    QComboBox *box = ui->serialTypeComboBox;
    QStringList models = ListModelFolders(m_strUpdateDir);
    models.prepend(QString());
    {
        // The block ends before the remembered model is selected. Resetting the index to -1 inside
        // it makes that later selection a real change, which then runs
        // on_serialTypeComboBox_currentIndexChanged and loads the prefix and sub-type.
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(models);
        box->setCurrentIndex(-1);
    }
    box->setCompleter(new QCompleter(models, box));
    // One slot serves both serial edits and tells them apart by the page number. The unique
    // connection keeps a repeated set-up from making the slot run several times for each typed
    // character.
    connect(ui->serialProLineEdit, &QLineEdit::textChanged, this, &FirmUpgrade::on_serialLineEdit_textChanged,
            Qt::UniqueConnection);
    ui->serialProLineEdit->setMaxLength(14);
    ui->connectButton->hide();
    box->setCurrentIndex(models.indexOf(m_strSerialModel) > 0 ? models.indexOf(m_strSerialModel) : -1);
}

void FirmUpgrade::InitUpdatePage()
{
    ui->selectUpdateButton->setStyleSheet(QString::fromLatin1(kFileButtonStyle));
    ui->connectButton->hide();
    ui->updatePathLneEdit->setText(m_strUpdateFile);
}

// The wrapper and its layout centre the box in the cell. Callers reach the box with
// findChild<QCheckBox *>() on the cell widget, so a cell must hold one check box and no more.
QWidget *FirmUpgrade::CreateCheckBoxCell()
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QCheckBox(cell), 0, Qt::AlignCenter);
    return cell;
}

// The slot takes no argument, so the checked flag of clicked() is dropped. The row is therefore
// known only through which slot was passed.
QWidget *FirmUpgrade::CreateFileButtonCell(void (FirmUpgrade::*slot)())
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QPushButton(cell);
    button->setFixedSize(30, 30);
    button->setStyleSheet(QString::fromLatin1(kFileButtonStyle));
    layout->addWidget(button, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, slot);
    return cell;
}

// Gives one bit for each ticked row: firmware 1, general configuration 2, private configuration 4.
// Firmware and private ticked together give 1 | 4 = 5. The other pages have no ticks and pass
// fixed flags, 7 or 1, themselves.
int FirmUpgrade::GetBurnType() const
{
    if (m_nPage != 0)
        return 0;
    int flags = 0;
    for (int row = 0; row < 3; ++row) {
        const QWidget *cell = ui->tableWidget->cellWidget(row, 0);
        const QCheckBox *box = cell ? cell->findChild<QCheckBox *>() : nullptr;
        if (box && box->isChecked())
            flags |= 1 << row;
    }
    return flags;
}

// Looks only at whether a path is set; whether the file exists and can be read is found out by
// ReadBurnFiles. The first missing path is the one reported, and flags of 0 pass, so the caller
// refuses an empty selection itself.
bool FirmUpgrade::CheckBurnItems(int flags)
{
    QString refusal;
    if ((flags & 1) && m_strAppFile.isEmpty())
        refusal = QStringLiteral("固件的路径为空");
    else if ((flags & 2) && m_strConfigFile.isEmpty())
        refusal = QStringLiteral("公共配置文件的路径为空");
    else if ((flags & 4) && m_strPrivateFile.isEmpty())
        refusal = QStringLiteral("私有配置文件的路径为空");
    if (refusal.isEmpty())
        return true;
    SetTipsText(refusal, false);
    return false;
}

// Joins the names without checking the model. Callers first have it accepted by IsListedModel, and
// a new caller must do the same.
QString FirmUpgrade::modelDir(const QString &model) const
{
    return m_strUpdateDir + QLatin1Char('/') + model;
}

void FirmUpgrade::on_typeComboBox_currentIndexChanged(const QString &model)
{
    ClearMessageList();
    ui->tipsLabel->clear();
    // The paths are emptied before any check, so the refusals that return early below leave them
    // empty. The burn and check-code buttons take an empty path as "do not go on".
    m_strAppFile.clear();
    m_strConfigFile.clear();
    m_strPrivateFile.clear();
    if (model.isEmpty())
        return;
    if (!IsListedModel(m_strUpdateDir, model)) {
        // Only the listed folders are models: a typed path never names the files to burn.
        SetTipsText(QStringLiteral("请先选择型号"), false);
        return;
    }
    const ModelFiles files = ClassifyModelFolder(modelDir(model));
    if (files.matched != 3) {
        SetTipsText(QStringLiteral("该型号中文件数目不对"), false);
        return;
    }
    // The paths are stored only after the link check, so a refused folder leaves nothing for the
    // buttons to work with.
    if (modelLinksRefused(model, {files.app, files.config, files.privateFile}))
        return;
    m_strAppFile = files.app;
    m_strConfigFile = files.config;
    m_strPrivateFile = files.privateFile;
    // Three matching files do not prove that each kind is there, so every missing kind gets a
    // message of its own.
    if (m_strAppFile.isEmpty())
        SetTipsText(QStringLiteral("固件文件不存在"), false);
    if (m_strConfigFile.isEmpty())
        SetTipsText(QStringLiteral("通用配置文件不存在"), false);
    if (m_strPrivateFile.isEmpty())
        SetTipsText(QStringLiteral("私有配置文件不存在"), false);
    qDebug() << "appFileDir:" << m_strAppFile << "configFileDir:" << m_strConfigFile << "privateFileDir:"
             << m_strPrivateFile;
    if (!files.complete()) {
        ui->createMD5Button->setEnabled(false);
        return;
    }
    ui->createMD5Button->setEnabled(true);
    // An empty file is reported here, but the paths stay set. A burn is stopped later by
    // refuseEmptyFiles, which looks at the bytes really read.
    if (IsFileEmpty(m_strAppFile))
        SetTipsText(QStringLiteral("固件文件内容为空"), false);
    else if (IsFileEmpty(m_strConfigFile))
        SetTipsText(QStringLiteral("通用配置文件内容为空"), false);
    else if (IsFileEmpty(m_strPrivateFile))
        SetTipsText(QStringLiteral("私有配置文件内容为空"), false);
    else
        LoadBurnPayloads(true);
}

void FirmUpgrade::on_createMD5Button_clicked()
{
    const QString model = ui->typeComboBox->currentText();
    // Calling the handler directly looks the folder up again, so the list is made from the files
    // present now and not from those found when the model was picked.
    on_typeComboBox_currentIndexChanged(model);
    // The list is written only over the files the model choice just found.
    if (m_strAppFile.isEmpty() || m_strConfigFile.isEmpty() || m_strPrivateFile.isEmpty())
        return;
    ui->createMD5Button->setEnabled(true);
    m_appData = ReadFileBytes(m_strAppFile);
    m_configData = ReadFileBytes(m_strConfigFile);
    m_privateData = ReadFileBytes(m_strPrivateFile);
    // Only the firmware and private bytes are passed, the same two that CheckModelMd5 receives.
    // Writer and checker must keep to the same inputs, or every later check would fail.
    if (WriteModelMd5(modelDir(model), m_appData, m_privateData))
        SetTipsText(QStringLiteral("校验码已生成！"), true);
}

// Reads both files afresh. A burn uses the overload below instead, with the bytes it already
// holds, so the file cannot change between the check and the burn.
bool FirmUpgrade::CheckMD5Code()
{
    return CheckMD5Code(ReadFileBytes(m_strAppFile), ReadFileBytes(m_strPrivateFile));
}

bool FirmUpgrade::CheckMD5Code(const QByteArray &app, const QByteArray &priv)
{
    const QString model = ui->typeComboBox->currentText();
    // The listing test comes first and short-circuits, so a typed name that is no listed model is
    // never joined into a path.
    return IsListedModel(m_strUpdateDir, model) && CheckModelMd5(modelDir(model), app, priv);
}

void FirmUpgrade::on_serialTypeComboBox_currentIndexChanged(const QString &model)
{
    ui->tipsLabel->clear();
    ui->serialProLineEdit->clear();
    // Prefix and sub-type are emptied before the checks. After a refusal the empty prefix is what
    // makes the burn button of page 2 refuse.
    m_strSerialPrefix.clear();
    m_serialModelSubType.clear();
    if (model.isEmpty())
        return;
    if (!IsListedModel(m_strUpdateDir, model)) {
        SetTipsText(QStringLiteral("请先选择型号"), false);
        return;
    }
    const QStringList found = QDir(modelDir(model)).entryList({QStringLiteral("com*")}, QDir::Files);
    // Exactly one file must match: with none or with several it would be unclear which
    // configuration supplies the prefix.
    if (found.size() != 1) {
        SetTipsText(QStringLiteral("通用配置文件不存在"), false);
        return;
    }
    const QString path = modelDir(model) + QLatin1Char('/') + found.first();
    if (modelLinksRefused(model, {path}))
        return;
    if (IsFileEmpty(path)) {
        SetTipsText(QStringLiteral("通用配置文件内容为空"), false);
        return;
    }
    m_strSerialPrefix = SerialPrefixOfConfigFile(path);
    const BURNCONFIG config = ReadFileContentConfig(path);
    const char *sub = config.stBoardInfo.acSubType;
    // The sub-type may fill its array without a closing zero, so strnlen limits the length. The
    // serial job receives this value along with the number.
    m_serialModelSubType = QByteArray(sub, int(strnlen(sub, sizeof config.stBoardInfo.acSubType)));
    ui->serialProLineEdit->setFocus();
}

void FirmUpgrade::on_serialLineEdit_textChanged(const QString &text)
{
    QString prefix;
    QLabel *hint;
    if (m_nPage == 2) {
        if (ui->serialTypeComboBox->currentText().isEmpty()) {
            SetTipsText(QStringLiteral("请先选择型号"), false);
            return;
        }
        prefix = m_strSerialPrefix;
        hint = ui->serialTipsProLabel;
    } else {
        prefix = serialPrefix();
        hint = ui->serialTipsLabel;
    }
    qDebug() << "sn:" << prefix;
    hint->setStyleSheet(QStringLiteral("color:red"));
    hint->setText(QString::fromUtf8(kSerialLengthHint));
    // The flag drops on each edit and rises only for a correct text, so a number that was right
    // before one more keystroke no longer counts. Page 2 burns by this flag, while page 0 checks
    // its text again at the burn.
    m_bSerialValid = false;
    switch (CheckSerialText(text, prefix)) {
    case SerialCheck::PrefixDiffers:
        hint->setText(QStringLiteral("(前八位不同)"));
        break;
    case SerialCheck::HasBlank:
        hint->setText(QStringLiteral("(不能包含空格)"));
        break;
    case SerialCheck::Correct:
        hint->setText(QStringLiteral("(正确)"));
        hint->setStyleSheet(QStringLiteral("color:green"));
        m_bSerialValid = true;
        Pub_LogMessage(LOG_GUI, "on_serialLineEdit_textChanged", 6, "  burn button get focus");
        // Once the number is right, further keystrokes go to the burn button and can no longer
        // change the edit.
        ui->burnButton->setFocus();
        break;
    case SerialCheck::Length:
        // A wrong length needs nothing more: the red length hint set before the switch already
        // says it.
        break;
    }
}

void FirmUpgrade::LoadBurnPayloads(bool list)
{
    // An empty path leaves its payload as it was, and page 2 loads nothing, as it burns no file.
    // The burn button does not rely on this load: it reads its files again through ReadBurnFiles.
    if (m_nPage == 0 || m_nPage == 1) {
        if (!m_strAppFile.isEmpty())
            m_appData = ReadFileBytes(m_strAppFile);
        if (!m_strConfigFile.isEmpty())
            *m_pBurnConfig = ReadFileContentConfig(m_strConfigFile, [&](const BOARDINFO &b) {
                if (list)
                    ShowBoardInfo(b, true);
            });
        if (!m_strPrivateFile.isEmpty())
            *m_pPrivateInfo = ReadPrivateConfigFile(m_strPrivateFile);
    } else if (m_nPage == 3) {
        m_appData = ReadFileBytes(m_strUpdateFile);
    }
}

// ---- the payloads of one burn -------------------------------------------------------------------
//
// A burn reads each of its files once, refuses with a red text before any job starts when one of
// them cannot be burnt as it stands, and hands the job exactly the bytes it checked.

QString FirmUpgrade::burnFileName(int row) const
{
    static const char *const names[3] = {"固件文件", "通用配置文件", "私有配置文件"};
    // The chosen-items page names the general configuration as its table row does.
    if (row == 1 && m_nPage == 0)
        return QStringLiteral("公共配置文件");
    return QString::fromUtf8(names[row]);
}

QString FirmUpgrade::burnPath(int row) const
{
    // Page 3 has a single file and treats it as row 0, so the shared checks work with flags of 1
    // and the file is burnt as firmware.
    if (m_nPage == 3)
        return row == 0 ? m_strUpdateFile : QString();
    return row == 0 ? m_strAppFile : row == 1 ? m_strConfigFile : m_strPrivateFile;
}

// Fills only the flagged rows: flags of 5 read rows 0 and 2 and leave row 1 empty. False means
// that a red text has been shown and no job may start; rows already read stay filled.
bool FirmUpgrade::ReadBurnFiles(int flags, QByteArray files[3])
{
    for (int row = 0; row < 3; ++row) {
        files[row].clear();
        if (!(flags & (1 << row)))
            continue;
        QString suffix;
        // Inside this switch, continue goes on with the next row, while break leads to the shared
        // refusal below it. A missing file therefore passes here with empty bytes and is caught by
        // refuseEmptyFiles.
        switch (ReadBurnFile(burnPath(row), &files[row])) {
        case BurnFileState::Ok:
        case BurnFileState::Missing: // a missing file counts as empty
            continue;
        case BurnFileState::NotRegular:
            suffix = QStringLiteral("不是普通文件");
            break;
        case BurnFileState::TooLarge:
            suffix = QStringLiteral("太大");
            break;
        case BurnFileState::Unreadable:
            suffix = QStringLiteral("无法读取");
            break;
        }
        Pub_LogMessage(LOG_GUI, "FirmUpgrade::ReadBurnFiles", 3, "%s: refused", burnPath(row).toUtf8().constData());
        SetTipsText(burnFileName(row) + suffix, false);
        return false;
    }
    return true;
}

// Answers true when the burn must stop, the opposite sense of the two helpers around it. Being a
// step of its own lets page 1 compare the check code before it reports an empty file.
bool FirmUpgrade::refuseEmptyFiles(int flags, const QByteArray files[3])
{
    for (int row = 0; row < 3; ++row) {
        if ((flags & (1 << row)) && files[row].isEmpty()) {
            // The chosen-items page words it as its own file checks do.
            SetTipsText(burnFileName(row) + (m_nPage == 0 ? QStringLiteral("的内容为空") : QStringLiteral("内容为空")),
                        false);
            return true;
        }
    }
    return false;
}

// Parses into temporaries first and changes the members only when every flagged file has passed. A
// refused private file thus does not leave a new general configuration beside old private rows.
bool FirmUpgrade::BuildBurnPayloads(int flags, const QByteArray files[3], bool list)
{
    QString refusal;
    // The pointers also tell whether a file was parsed: one that stays null leaves its payload
    // member untouched at the end.
    std::unique_ptr<BURNCONFIG> config;
    std::unique_ptr<BOARDINFO> privateRows;
    if (flags & 2) {
        int read = 0;
        config = std::make_unique<BURNCONFIG>(BuildBurnConfig(files[1], burnPath(1), [&](const BOARDINFO &b) {
            if (list)
                ShowBoardInfo(b, true);
        }, &read));
        // A key the reader did not find would be burnt as zero, an extra count it could not keep
        // would be cut: the file does not say what the board is to hold.
        if (read != 0)
            refusal = burnFileName(1) + QStringLiteral("内容不正确");
    }
    if (refusal.isEmpty() && (flags & 4)) {
        PrivateRowsReport report;
        privateRows = std::make_unique<BOARDINFO>(ParsePrivateRows(files[2], &report));
        const QString name = burnFileName(2);
        // The first fault found is reported, in the order no rows, too many rows, line too long. A
        // firstLongLine of 0 means that no line is too long.
        if (report.rows == 0)
            refusal = name + QStringLiteral("没有数据行");
        else if (report.rows > BOARDINFO_MAX_PRIVATE_ROWS)
            refusal = name + QStringLiteral("超过%1行").arg(BOARDINFO_MAX_PRIVATE_ROWS);
        else if (report.firstLongLine > 0)
            refusal = name + QStringLiteral("第%1行超过%2个字节").arg(report.firstLongLine).arg(BOARDINFO_PRIVATE_ROW_LEN);
    }
    if (!refusal.isEmpty()) {
        SetTipsText(refusal, false);
        return false;
    }
    if (flags & 1)
        m_appData = files[0];
    if (config)
        *m_pBurnConfig = *config;
    if (privateRows)
        *m_pPrivateInfo = *privateRows;
    return true;
}

QString FirmUpgrade::serialPrefix() const
{
    // The first eight characters of the general configuration's serial number, whether the file
    // holds only those or a whole number.
    const char *sn = m_pBurnConfig->stCommInfo.SN;
    // The array may be full without a closing zero, hence strnlen. A stored "AB123456000001" and a
    // stored "AB123456" both give "AB123456".
    return QString::fromUtf8(sn, int(strnlen(sn, sizeof m_pBurnConfig->stCommInfo.SN))).left(8);
}

// The frame is visible only after the operator said yes to the question and has not unticked the
// serial box since. The row must be ticked too, as the number travels inside the general
// configuration.
bool FirmUpgrade::serialWanted() const
{
    const QWidget *cell = ui->tableWidget->cellWidget(1, 0);
    const QCheckBox *general = cell ? cell->findChild<QCheckBox *>() : nullptr;
    return ui->serialFrame->isVisible() && general && general->isChecked();
}

// True means refused, with the text already shown. The first reason found wins: the folder, then
// the entries, then the check-code list. Empty entries are skipped because the caller reports
// missing files itself.
bool FirmUpgrade::modelLinksRefused(const QString &model, const QStringList &entries)
{
    // The list writer writes into the model folder and its files are burnt: neither may lead
    // elsewhere, and only regular files are read.
    QString refusal;
    if (QFileInfo(modelDir(model)).isSymLink())
        refusal = QStringLiteral("型号文件夹不能是链接");
    for (const QString &path : entries) {
        if (!refusal.isEmpty() || path.isEmpty())
            continue;
        const QFileInfo entry(path);
        // isFile() follows a link to its target, so a link to a regular file would pass it; the
        // link test has to come first.
        if (entry.isSymLink())
            refusal = QStringLiteral("型号中的文件不能是链接");
        else if (!entry.isFile())
            refusal = QStringLiteral("型号中的文件不是普通文件");
    }
    if (refusal.isEmpty() && QFileInfo(modelDir(model) + QLatin1Char('/') + QLatin1String(MD5_LIST_FILE)).isSymLink())
        refusal = QStringLiteral("校验码文件不能是链接");
    if (refusal.isEmpty())
        return false;
    SetTipsText(refusal, false);
    return true;
}

// ---- files of page 0 and 3 ----------------------------------------------------------------------

QString FirmUpgrade::chooseFile(const QString &current)
{
    // The dialog starts in the folder of the current file: "/data/fw/app.bin" gives "/data/fw".
    // Without a slash, or with the only slash in front, the folder stays empty and the choice is
    // left to the dialog.
    const int slash = current.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash > 0 ? current.left(slash) : QString();
    if (firmUpgradeLinks().openFileName)
        return firmUpgradeLinks().openFileName(this, dir);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), dir);
}

void FirmUpgrade::setRowFile(int row, const QString &path)
{
    // An empty path means the dialog was cancelled, and the earlier choice stays.
    if (path.isEmpty())
        return;
    // The cell and the member must change together, since closeEvent copies the cell texts back
    // into the members before saving.
    if (QTableWidgetItem *item = ui->tableWidget->item(row, 3))
        item->setText(path);
    switch (row) {
    case 0:
        m_strAppFile = path;
        break;
    case 1:
        m_strConfigFile = path;
        ClearMessageList();
        *m_pBurnConfig = ReadFileContentConfig(path, [&](const BOARDINFO &b) { ShowBoardInfo(b, true); });
        ui->serialFrame->setEnabled(true);
        break;
    case 2:
        m_strPrivateFile = path;
        break;
    default:
        break;
    }
}

void FirmUpgrade::SlotAppBtnClicked()
{
    setRowFile(0, chooseFile(m_strAppFile));
}

void FirmUpgrade::SlotConfigBtnClicked()
{
    setRowFile(1, chooseFile(m_strConfigFile));
}

void FirmUpgrade::SlotprivateBtnClicked()
{
    setRowFile(2, chooseFile(m_strPrivateFile));
}

void FirmUpgrade::on_selectUpdateButton_clicked()
{
    const QString path = chooseFile(m_strUpdateFile);
    if (path.isEmpty())
        return;
    m_strUpdateFile = path;
    ui->updatePathLneEdit->setText(path);
}

void FirmUpgrade::SlotConfigBoxStateChanged(int state)
{
    if (state == Qt::Checked) {
        const bool yes = firmUpgradeLinks().askSerialNumber
                             ? firmUpgradeLinks().askSerialNumber(this)
                             : QMessageBox::question(this, QStringLiteral("提问"), QStringLiteral("是否需要序列号？"),
                                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (yes) {
            ui->serialFrame->show();
            ui->serialBox->setChecked(true);
            // Without a general configuration there is no prefix to check against; setRowFile
            // enables the frame once a file is picked.
            ui->serialFrame->setEnabled(!m_strConfigFile.isEmpty());
            return;
        }
    }
    ui->serialFrame->hide();
}

// The clicked signal comes from the operator's click only, so the setChecked(true) made when the
// frame is shown does not run this. After unticking, the frame returns only by ticking the table
// row again.
void FirmUpgrade::on_serialBox_clicked(bool checked)
{
    if (!checked)
        ui->serialFrame->hide();
}

// ---- actions ------------------------------------------------------------------------------------

bool FirmUpgrade::jobRunning() const
{
    // A worker is held until its poll has shown the job's result.
    return m_pConnectWorker || m_pDisconnectWorker || m_pBurnWorker || m_pSerialWorker;
}

// The worker is stored before the timer starts because pollJob stops its timer when it finds no
// worker. One tick is 100 ms, so a limit of 50 polls is reached after about five seconds.
void FirmUpgrade::startWorker(MyThread *worker, MyThread **slot, QTimer *timer, int *ticks)
{
    delete *slot; // never held here: a worker is released when its result is shown
    *slot = worker;
    *ticks = 0;
    timer->start(100);
    worker->start();
}

void FirmUpgrade::on_connectButton_clicked()
{
    ClearMessageList();
    QPushButton *b = ui->connectButton;
    // A click has already toggled the button when this runs: checked with the "connect" text asks
    // for a connection, unchecked with the "disconnect" text for the opposite. Any other pair does
    // nothing, so text and checked state must be kept in step by the polls.
    if (b->isChecked() && b->text() == QStringLiteral("连接")) {
        setEnabled(false);
        b->setStyleSheet(QString::fromLatin1(kBusyStyle));
        SetTipsText(QStringLiteral("正在连接..."), true);
        // SlotConnectStatus lists this record after a failure too; without the clearing it would
        // show the values of the board read before.
        std::memset(m_pReadInfo, 0, sizeof *m_pReadInfo);
        auto *w = new MyThread(MyThread::Connect, m_nDevKind);
        // The job gets pointers to the window's own buffers, so they are to be read only once
        // pollJob has reported its end.
        w->m_pVersionText = m_szFirmwareVersion;
        w->m_pBoardInfo = m_pReadInfo;
        startWorker(w, &m_pConnectWorker, m_pConnectTimer, &m_nConnectTicks);
    } else if (!b->isChecked() && b->text() == QStringLiteral("断开")) {
        setEnabled(false);
        b->setStyleSheet(QString::fromLatin1(kBusyStyle));
        SetTipsText(QStringLiteral("正在断开..."), true);
        startWorker(new MyThread(MyThread::Disconnect, m_nDevKind), &m_pDisconnectWorker, m_pDisconnectTimer,
                    &m_nDisconnectTicks);
    }
}

// Disabling the window is what keeps the operator from starting a second job. Each poll that ends
// a job has to enable it again, directly or through one of the SlotEnble slots.
void FirmUpgrade::PrepareBurn()
{
    SetTipsText(QStringLiteral("正在准备烧录..."), true);
    setEnabled(false);
    ui->connectButton->setStyleSheet(QString::fromLatin1(kBusyStyle));
}

// Takes the payload members as they are, so BuildBurnPayloads must have succeeded for the same
// flags just before. The flags tell the job which of the three payloads to burn.
void FirmUpgrade::StartBurnThread(int burnType)
{
    PrepareBurn();
    auto *w = new MyThread(MyThread::Burn, m_nDevKind, m_appData, *m_pBurnConfig, *m_pPrivateInfo, burnType);
    startWorker(w, &m_pBurnWorker, m_pBurnTimer, &m_nBurnTicks);
}

// Takes no file payload: the job works from the typed number and the sub-type of the chosen
// model's configuration.
void FirmUpgrade::StartSerialBurn(const QString &serial)
{
    PrepareBurn();
    auto *w = new MyThread(MyThread::BurnSerial, m_nDevKind);
    w->m_strSerialNum = serial;
    w->m_modelSubType = m_serialModelSubType;
    startWorker(w, &m_pSerialWorker, m_pSerialTimer, &m_nSerialTicks);
}

void FirmUpgrade::on_burnButton_clicked()
{
    ClearMessageList();
    qDebug() << "currentPage:" << m_nPage;
    if (jobRunning())
        return; // one job at a time: the window is disabled while one runs
    switch (m_nPage) {
    case 0: {
        const int type = GetBurnType();
        if (!CheckBurnItems(type))
            return;
        if (type == 0) {
            SetTipsText(QStringLiteral("请先选择烧录项！"), false);
            return;
        }
        QByteArray files[3];
        // Each step needs the one before it and shows its own red text on refusal; the
        // short-circuit stops at the first that refuses, so no job starts on partly checked data.
        if (!ReadBurnFiles(type, files) || refuseEmptyFiles(type, files) || !BuildBurnPayloads(type, files, false))
            return;
        if (serialWanted()) {
            // The typed number replaces the file's only when it passes the rule the edit shows,
            // against the general configuration just read.
            const QString serial = ui->serialLineEdit->text();
            if (CheckSerialText(serial, serialPrefix()) != SerialCheck::Correct) {
                SetTipsText(QStringLiteral("序列号不正确"), false);
                return;
            }
            // The typed number goes into the record of either protocol: the older one burns the
            // board record, the newer one the general configuration record.
            slate::settings::copyText(m_pBurnConfig->stCommInfo.SN, sizeof m_pBurnConfig->stCommInfo.SN, serial);
            slate::settings::copyText(m_pBurnConfig->stBoardInfo.acSerialNum,
                                      sizeof m_pBurnConfig->stBoardInfo.acSerialNum, serial);
        }
        StartBurnThread(type);
        return;
    }
    case 1: {
        if (m_strUpdateDir.isEmpty()) {
            SetTipsText(QStringLiteral("请先选择型号"), false);
            return;
        }
        // A remembered model is restored with signals blocked and so has no paths yet. Running the
        // handler here finds them, and it also picks up changes made in the folder since the
        // choice.
        on_typeComboBox_currentIndexChanged(ui->typeComboBox->currentText());
        qDebug() << "appFileDir111:" << m_strAppFile << "configFileDir111:" << m_strConfigFile
                 << "privateFileDir111:" << m_strPrivateFile;
        if (m_strAppFile.isEmpty() || m_strConfigFile.isEmpty() || m_strPrivateFile.isEmpty())
            return;
        // The check code is worked out over the very bytes that are burnt.
        QByteArray files[3];
        // The flags 7 = 1 | 2 | 4 stand for all three files: a model is burnt as a whole or not at
        // all.
        if (!ReadBurnFiles(7, files))
            return;
        if (!CheckMD5Code(files[0], files[2]))
            SetTipsText(QStringLiteral("校验码不正确，不能烧录"), false);
        else if (!refuseEmptyFiles(7, files) && BuildBurnPayloads(7, files, true))
            StartBurnThread(7);
        return;
    }
    case 2:
        // The model is tested before the flag because the edit's handler returns early while no
        // model is chosen and then leaves m_bSerialValid as it was.
        if (ui->serialTypeComboBox->currentText().isEmpty())
            SetTipsText(QStringLiteral("请先选择型号"), false);
        else if (m_strSerialPrefix.isEmpty())
            SetTipsText(QStringLiteral("通用配置文件不存在"), false);
        else if (!m_bSerialValid)
            SetTipsText(QStringLiteral("序列号不正确"), false);
        else
            StartSerialBurn(ui->serialProLineEdit->text());
        return;
    case 3: {
        if (m_strUpdateFile.isEmpty()) {
            SetTipsText(QStringLiteral("请先选择文件路径"), false);
            return;
        }
        QByteArray files[3];
        if (ReadBurnFiles(1, files) && !refuseEmptyFiles(1, files) && BuildBurnPayloads(1, files, false))
            StartBurnThread(1);
        return;
    }
    default:
        return;
    }
}

// ---- polls --------------------------------------------------------------------------------------

QString FirmUpgrade::resultText(int code) const
{
    // An unknown code gives an empty text, so the polls ask contains() first.
    return m_mapErrorText.value(code);
}

// Shared by the four job polls. No value means there is nothing to show yet; a value is the final
// result and comes once for each job, because the worker is released in the same call. The caller
// must then bring the window back to a usable state.
std::optional<int> FirmUpgrade::pollJob(QTimer *timer, MyThread **worker, int (*result)(), int *ticks, int limit)
{
    if (!*worker) {
        timer->stop(); // no job of this poll
        return std::nullopt;
    }
    // Running is judged by the worker, not by the result integer or the time: a job may store its
    // result before its last exchange, and a long firmware burn may outlast any limit.
    if (!(*worker)->jobEnded()) {
        // Compared with == and not >=, so the log entry and the waiting text appear once, at the
        // limit, while the polling goes on until the job ends.
        if (++*ticks == limit) {
            Pub_LogMessage(LOG_GUI, "FirmUpgrade::pollJob", 3, "no result after %d polls, the job still runs", *ticks);
            SetTipsText(QStringLiteral("任务仍在进行，请等待结束"), false);
        }
        return std::nullopt;
    }
    const int r = result(); // final: stored before the job ended
    timer->stop();
    delete *worker; // its job has ended: quit() ends the thread at once
    *worker = nullptr;
    return r;
}

void FirmUpgrade::SlotConnectStatus()
{
    const std::optional<int> r =
        pollJob(m_pConnectTimer, &m_pConnectWorker, FW_GetConnectResult, &m_nConnectTicks,
                firmUpgradeLinks().connectPollTicks);
    if (!r)
        return;
    if (*r == 0) {
        SetTipsText(QStringLiteral("连接成功!"), true);
        if (QTableWidgetItem *item = ui->tableWidget->item(0, 2))
            item->setText(QString::fromUtf8(m_szFirmwareVersion, int(strnlen(m_szFirmwareVersion, sizeof m_szFirmwareVersion))));
        // After a success the button changes to "disconnect" and the window is usable at once;
        // after a failure it stays disabled for the eight seconds of the timer below.
        SlotEnbleBtnDisCon();
    } else {
        if (m_mapErrorText.contains(*r))
            SetTipsText(QStringLiteral("连接失败,ERROR:%1").arg(resultText(*r)), false);
        else
            SetTipsText(QStringLiteral("返回异常！"), false);
        // The click left the button checked. Without unchecking it, the next click would uncheck
        // it under the "connect" text, a pair that on_connectButton_clicked ignores.
        ui->connectButton->setChecked(false);
        QTimer::singleShot(8000, this, &FirmUpgrade::SlotEnbleBtnCon);
    }
    // Runs for both outcomes and clears the message list first, so the connect result remains in
    // the label while the list shows the board record.
    ShowBoardInfo(*m_pReadInfo, false);
}

void FirmUpgrade::SlotDisConnectStatus()
{
    const std::optional<int> r =
        pollJob(m_pDisconnectTimer, &m_pDisconnectWorker, FW_GetDisconnectResult, &m_nDisconnectTicks,
                firmUpgradeLinks().connectPollTicks);
    if (!r)
        return;
    if (*r == 0) {
        SetTipsText(QStringLiteral("断开成功！"), true);
        QTimer::singleShot(8000, this, &FirmUpgrade::SlotEnbleBtnCon);
    } else {
        // The board still counts as connected, so the checked state that the click removed is
        // restored to match the "disconnect" text set after eight seconds.
        ui->connectButton->setChecked(true);
        if (m_mapErrorText.contains(*r))
            SetTipsText(QStringLiteral("断开失败,ERROR:%1").arg(resultText(*r)), false);
        else
            SetTipsText(QStringLiteral("返回异常！"), false);
        QTimer::singleShot(8000, this, &FirmUpgrade::SlotEnbleBtnDisCon);
    }
}

void FirmUpgrade::SlotBurnManage()
{
    qDebug() << "in the SLotBurnManage:" << FW_GetBurnResult();
    const std::optional<int> r =
        pollJob(m_pBurnTimer, &m_pBurnWorker, FW_GetBurnResult, &m_nBurnTicks, firmUpgradeLinks().burnPollTicks);
    if (!r)
        return;
    if (*r == 0) {
        SetTipsText(QStringLiteral("烧录成功！"), true);
    } else if (m_mapErrorText.contains(*r)) {
        SetTipsText(QStringLiteral("烧录失败,ERROR:%1").arg(resultText(*r)), false);
    } else {
        qDebug() << "isRet" << *r;
        SetTipsText(QStringLiteral("返回异常！"), false);
    }
    // Page 0 stays disabled for eight seconds after a burn, whatever the result; the other pages
    // are enabled almost at once.
    if (m_nPage == 0)
        QTimer::singleShot(8000, this, &FirmUpgrade::SlotEnbleBtnBurn);
    else
        QTimer::singleShot(1, this, &FirmUpgrade::SlotEnbleBtnBurn);
    ui->stackedWidget->setCurrentWidget(ui->page);
    // A failed burn may never bring the bar to its maximum, which is the other place that stops
    // this timer.
    m_pProgressTimer->stop();
    // The typed number is cleared after success and failure alike, so the next burn with a serial
    // number needs it entered again.
    ResetSerialHints();
}

void FirmUpgrade::SlotBurnSerialStatus()
{
    // Serial jobs report through the same FW_GetBurnResult as file burns. That works because only
    // one job runs at a time.
    const std::optional<int> r =
        pollJob(m_pSerialTimer, &m_pSerialWorker, FW_GetBurnResult, &m_nSerialTicks, firmUpgradeLinks().connectPollTicks);
    if (!r)
        return;
    if (*r == 0) {
        SetTipsText(QStringLiteral("烧录成功"), true);
    } else if (m_mapErrorText.contains(*r)) {
        SetTipsText(QStringLiteral("烧录失败,ERROR:%1").arg(resultText(*r)), false);
    } else {
        qDebug() << "isRet" << *r;
        SetTipsText(QStringLiteral("返回异常！"), false);
    }
    // Clearing the text runs the edit's handler, which resets m_bSerialValid, so the same number
    // cannot be burnt again by a second press.
    ui->serialProLineEdit->clear();
    setEnabled(true);
    // Set after the window is enabled, because a disabled edit cannot take the focus.
    ui->serialProLineEdit->setFocus();
}

void FirmUpgrade::SlotStartWritePkg(int total)
{
    qDebug() << "int the SlotStartWritePkg nTotalPkgNum:" << total;
    ui->progressBar->setRange(0, total);
    ui->progressBar->setValue(0);
    ui->stackedWidget->setCurrentWidget(ui->page_2);
    SetTipsText(QStringLiteral("正在烧录..."), false);
    // Started last: a value change caused by setting up the bar could otherwise reach
    // on_progressBar_valueChanged and stop the timer again. If it already runs, it is left alone.
    if (!m_pProgressTimer->isActive())
        m_pProgressTimer->start(50);
}

void FirmUpgrade::SlotChangedProBarValue()
{
    const int n = FW_GetSentPkgNum();
    // A count of -1 leaves the bar as it is, and an unchanged count causes no update.
    if (n != -1 && n != ui->progressBar->value())
        ui->progressBar->setValue(n);
}

void FirmUpgrade::on_progressBar_valueChanged(int value)
{
    // With a total of 200 packages the timer ends when the bar shows 200. This ends only the
    // progress display; the result still comes from SlotBurnManage.
    if (value == ui->progressBar->maximum())
        m_pProgressTimer->stop();
}

// Sets text, style and the enabled state but not the checked state: the button must be unchecked
// by the caller, or the next click is ignored.
void FirmUpgrade::SlotEnbleBtnCon()
{
    ui->connectButton->setText(QStringLiteral("连接"));
    ui->connectButton->setStyleSheet(QString::fromLatin1(kIdleStyle));
    setEnabled(true);
}

// The counterpart for a connected board; here the button must be checked for the next click to
// count as a disconnect.
void FirmUpgrade::SlotEnbleBtnDisCon()
{
    ui->connectButton->setText(QStringLiteral("断开"));
    ui->connectButton->setStyleSheet(QString::fromLatin1(kConnectedStyle));
    setEnabled(true);
}

// After a file burn the window counts as unconnected, whatever the button showed before.
void FirmUpgrade::SlotEnbleBtnBurn()
{
    SlotEnbleBtnCon();
    ui->connectButton->setChecked(false);
}

// ---- events -------------------------------------------------------------------------------------

void FirmUpgrade::showEvent(QShowEvent *event)
{
    // A window shown again starts on the normal page, not on the progress bar of an earlier burn.
    // Pages 1 and 2 also list the model folders again, so added or removed models appear.
    ui->stackedWidget->setCurrentWidget(ui->page);
    if (m_nPage == 1)
        FillModelList();
    else if (m_nPage == 2)
        InitSerialPage();
    QWidget::showEvent(event);
}

void FirmUpgrade::closeEvent(QCloseEvent *event)
{
    if (jobRunning()) {
        // Device discovery must not restart while a job talks to the board's flash, and the job's
        // result is still to be shown.
        Pub_LogMessage(LOG_GUI, "FirmUpgrade::closeEvent", 3, "a job runs: the window stays open");
        event->ignore();
        return;
    }
    switch (m_nPage) {
    case 0:
        // The table cells are the source here; SaveBurnFileDir writes the members, so they have to
        // be filled from the widgets first.
        for (int row = 0; row < 3; ++row) {
            const QTableWidgetItem *item = ui->tableWidget->item(row, 3);
            const QString text = item ? item->text() : QString();
            (row == 0 ? m_strAppFile : row == 1 ? m_strConfigFile : m_strPrivateFile) = text;
        }
        break;
    case 1:
        m_strModel = ui->typeComboBox->currentText();
        break;
    case 2:
        m_strSerialModel = ui->serialTypeComboBox->currentText();
        break;
    case 3:
        // An emptied edit does not erase the remembered path; the last one stays and is saved
        // again.
        if (!ui->updatePathLneEdit->text().isEmpty())
            m_strUpdateFile = ui->updatePathLneEdit->text();
        break;
    default:
        break;
    }
    SaveBurnFileDir();
    for (QTimer *t : {m_pProgressTimer, m_pBurnTimer, m_pConnectTimer, m_pDisconnectTimer})
        t->stop();
    event->accept();
    // Called last and only for a close that was accepted, after the choices are saved and the
    // timers stopped. A close refused because of a running job does not reach it.
    if (firmUpgradeLinks().windowClosed)
        firmUpgradeLinks().windowClosed();
}

void FirmUpgrade::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through close(), so Escape is held back by a running job and saves the choices just
        // as the title bar button does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

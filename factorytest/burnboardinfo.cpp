// The board-information page: widgets, detection, sub-type defaults, information text, read-back
// and closing. The serial-number check and the write sequence are in burnboardinfo_burn.cpp.

#include "factorytest/burnboardinfo.h"

#include "boards/families/flash_requests.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/device_scan.h"
#include "burning/subtype_defaults.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/burnboardinfo_links.h"
#include "input/companion/companion.h"
#include "ui_burnboardinfo.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <cstring>

// -1 stands for no board detected. DetectHidDevice_Start fills it, and the value then picks the
// sub-type table, the kind text and the family lines.
int g_nBoardType = -1;
// Filled by DealWithRead and kept apart from g_stBoardInfo, so a read-back does not overwrite the
// sub type picked.
BOARDINFO g_stReadBoardInfo{};
KEYBOUNDINFO g_stReadKeyInfo{};

namespace slate::factorytest {
BurnBoardInfoLinks &burnBoardInfoLinks()
{
    static BurnBoardInfoLinks links;
    return links;
}
} // namespace slate::factorytest

using slate::factorytest::burnBoardInfoLinks;

namespace {

// The fields are fixed arrays that may be filled to the last byte with no terminator; strnlen
// stops at size, so a 4-byte field holding ABCD gives four characters.
QString fieldText(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// Pairs the names with acParm by position and stops at the end of the names, at nParmNum or at the
// end of the array, whichever comes first. With nParmNum 2 the names P0, P1, P2 give two lines; a
// count of 0 or below gives none.
void familyLines(const BOARDINFO &b, std::initializer_list<const char *> names, QTextEdit *edit)
{
    const int count = std::min<int>(b.nParmNum, int(sizeof b.acParm));
    int i = 0;
    for (const char *name : names) {
        if (i >= count)
            break;
        BurnBoardInfo::SetOtherInfo(QLatin1String(name), b.acParm[i++], edit);
    }
}

} // namespace

BurnBoardInfo::BurnBoardInfo(QWidget *parent) : QDialog(parent), ui(new Ui::BurnBoardInfo)
{
    ui->setupUi(this);
    // Read once, and before the calls below that depend on it, such as ClearBoardInfoView and
    // SetButtonEnabled. A later change of the setting has no effect on an existing page.
    m_bReadFlash = g_nReadFlash == 1;
    m_pStatusLabel = new QLabel(this);
    m_pStatusLabel->setObjectName(QStringLiteral("m_pStatusLabel"));
    m_pStatusLabel->setWordWrap(true);
    // Room for a status text of two lines in the large type of the green and red texts.
    m_pStatusLabel->setMinimumHeight(64);
    ui->m_pStatusBar->addWidget(m_pStatusLabel, 1);
    ui->m_pReadBtn->setVisible(m_bReadFlash);
    ui->m_pFlashInfoEdit->setVisible(m_bReadFlash);
    ui->m_pNeedSnBox->hide();
    applyTexts();
    setFixedSize(650, 600);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    for (QTimer *&t : m_timers) {
        t = new QTimer(this);
        t->setSingleShot(true);
    }
    connect(m_timers[3], &QTimer::timeout, this, &BurnBoardInfo::DealWithWrite);
    connect(m_timers[4], &QTimer::timeout, this, &BurnBoardInfo::WriteHotkeyWindows);

    // Comes after applyTexts and blanks the three count labels filled there; they show text again
    // when SetHotkeyNumLabels writes title and number.
    ClearBoardInfoView();
    ClearSubTypeList();
    SetButtonEnabled(6, false);
    connect(ui->m_pDetectBtn, &QPushButton::clicked, this, &BurnBoardInfo::SetBoardDetailInfo);
    // The signal comes for changes made by code as well as by the user, which is why the methods
    // that fill and clear the list block it.
    connect(ui->m_pSubTypeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &BurnBoardInfo::ResetInfo);
    connect(ui->m_pWriteDefaultBtn, &QPushButton::clicked, this, &BurnBoardInfo::DealWithWriteDefaultParam);
    connect(ui->m_pQuitBtn, &QPushButton::clicked, this, &BurnBoardInfo::DealWithQuit);
    connect(ui->m_pSerialEdit, &QLineEdit::textChanged, this, &BurnBoardInfo::DealWithSerialNum);
    connect(ui->m_pCalibrateBtn, &QPushButton::clicked, this, &BurnBoardInfo::DealWithCalibrate);
    connect(ui->m_pReadBtn, &QPushButton::clicked, this, &BurnBoardInfo::DealWithRead);
    connect(ui->writehotkeyButton, &QPushButton::clicked, this, &BurnBoardInfo::DealWithBurnWindows);
    connect(ui->m_pMultiCalibrateBtn, &QPushButton::clicked, this, &BurnBoardInfo::DealWithMultiCalibrate);
    connect(ui->m_pNeedSnBox, &QCheckBox::stateChanged, this, &BurnBoardInfo::DealWithIsNeedSN);
    ui->m_pDetectBtn->setFocus();

    // The sub-type defaults come from the program's Config folder, read once for the process.
    LoadProgramSubTypeFile();
    showDataFileState();
}

BurnBoardInfo::~BurnBoardInfo()
{
    delete ui;
}

void BurnBoardInfo::applyTexts()
{
    setWindowTitle(GetLangStr(450));
    ui->m_pDetectBtn->setText(GetLangStr(451));
    ui->m_pWriteDefaultBtn->setText(GetLangStr(456));
    ui->m_pQuitBtn->setText(GetLangStr(10));
    ui->m_pLeftNumLabel->setText(GetLangStr(452));
    ui->m_pRightNumLabel->setText(GetLangStr(453));
    ui->m_pBottomNumLabel->setText(GetLangStr(454));
    ui->m_pSerialLabel->setText(GetLangStr(455));
    ui->m_pBoardKindLabel->setText(GetLangStr(458));
    ui->m_pCalibrateBtn->setText(GetLangStr(670));
    ui->m_pReadBtn->setText(GetLangStr(467));
    ui->writehotkeyButton->setText(GetLangStr(469));
    ui->m_pMultiCalibrateBtn->setText(GetLangStr(481));
    ui->m_pNeedSnBox->setText(GetLangStr(489));
}

// A data file that did not load leaves the sub-type list empty; the page says so in red.
void BurnBoardInfo::showDataFileState()
{
    const SubTypeFileResult r = LoadSubTypeFileOnce(QString());
    if (r.state == SubTypeFileState::Missing || r.state == SubTypeFileState::Malformed)
        SetStatusText(GUI_GetRedText(GetLangStr(457)));
}

void BurnBoardInfo::PrepareForShow()
{
    // Back to the state before a detection: detect, quit and read are available, the steps that
    // write or calibrate are not. Index 4 needs no test because SetButtonEnabled ignores it when
    // reading is off. The data-file text comes last, since ClearBoardInfoView would wipe it.
    SetButtonEnabled(0, true);
    SetButtonEnabled(3, true);
    SetButtonEnabled(4, true);
    SetButtonEnabled(1, false);
    SetButtonEnabled(2, false);
    SetButtonEnabled(5, false);
    SetButtonEnabled(6, false);
    ClearBoardKindEdit();
    ClearBoardInfoView();
    ClearSubTypeList();
    SetEditReadOnly(1, true);
    showDataFileState();
}

void BurnBoardInfo::SetButtonEnabled(int index, bool enabled)
{
    // By index: detect, write defaults, calibrate, quit, read (with "COMMON/readflash" 1 only),
    // key table, composite calibrate.
    QPushButton *const buttons[7] = {ui->m_pDetectBtn,   ui->m_pWriteDefaultBtn, ui->m_pCalibrateBtn,
                                     ui->m_pQuitBtn,     m_bReadFlash ? ui->m_pReadBtn : nullptr,
                                     ui->writehotkeyButton, ui->m_pMultiCalibrateBtn};
    if (index >= 0 && index < 7 && buttons[index])
        buttons[index]->setEnabled(enabled);
}

void BurnBoardInfo::SetEditReadOnly(int which, bool readOnly)
{
    if (which == 0)
        ui->m_pBoardKindEdit->setReadOnly(readOnly);
    else if (which == 1)
        ui->m_pSerialEdit->setReadOnly(readOnly);
}

void BurnBoardInfo::ClearBoardKindEdit()
{
    ui->m_pBoardKindEdit->clear();
}

void BurnBoardInfo::ClearSubTypeList()
{
    // Emptying the list is no pick of a sub type.
    const QSignalBlocker block(ui->m_pSubTypeBox);
    ui->m_pSubTypeBox->clear();
}

void BurnBoardInfo::ClearBoardInfoView()
{
    ui->m_pLeftNumLabel->clear();
    ui->m_pRightNumLabel->clear();
    ui->m_pBottomNumLabel->clear();
    ui->m_pInfoEdit->clear();
    {
        // Clearing the serial edit is no typed serial number.
        const QSignalBlocker block(ui->m_pSerialEdit);
        ui->m_pSerialEdit->clear();
    }
    ui->m_pSerialEdit->setReadOnly(true);
    // Status text can stand in two places: clearMessage removes only the bar's temporary message,
    // so the label placed in the bar needs its own clear.
    ui->m_pStatusBar->clearMessage();
    m_pStatusLabel->clear();
    if (m_bReadFlash)
        ui->m_pFlashInfoEdit->clear();
}

void BurnBoardInfo::SetStatusText(const QString &text)
{
    m_pStatusLabel->setText(text);
}

QString BurnBoardInfo::statusText() const
{
    return m_pStatusLabel->text();
}

void BurnBoardInfo::SetHotkeyNumLabels(int left, int right, int bottom)
{
    ui->m_pLeftNumLabel->setText(GetLangStr(452) + QString::number(left));
    ui->m_pRightNumLabel->setText(GetLangStr(453) + QString::number(right));
    ui->m_pBottomNumLabel->setText(GetLangStr(454) + QString::number(bottom));
}

void BurnBoardInfo::ShowBoardKind()
{
    QString text;
    // Types 1, 10 and 12 share one text, and so do 8 and 16. A type without a case, -1 included,
    // gets the default text.
    switch (g_nBoardType) {
    case 0:
        text = GetLangStr(2);
        break;
    case 1:
    case 10:
    case 12:
        text = GetLangStr(3);
        break;
    case 2:
        text = GetLangStr(4);
        break;
    case 3:
        text = GetLangStr(459);
        break;
    case 7:
        text = GetLangStr(475);
        break;
    case 8:
    case 16:
        text = GetLangStr(531);
        break;
    case 11:
        text = QStringLiteral("新复合白板");
        break;
    case 13:
        text = GetLangStr(688);
        break;
    case 15:
        text = tr("电容白板");
        break;
    default:
        text = GetLangStr(460);
        break;
    }
    ui->m_pBoardKindEdit->setText(text);
}

void BurnBoardInfo::SetSubTypeInfo(int boardType)
{
    // Adding the first item to an empty box makes it current, which would call ResetInfo in the
    // middle of the filling. The blank first item stands for no pick, as GetBoardInfo treats empty
    // text. Items are appended, so the caller has to clear the list first.
    const QSignalBlocker block(ui->m_pSubTypeBox);
    ui->m_pSubTypeBox->addItem(QString());
    if (const SUBTYPETABLE *t = SubTypeTableOf(boardType))
        for (const BOARDINFO &b : t->astInfo)
            ui->m_pSubTypeBox->addItem(fieldText(b.acSubType, sizeof b.acSubType));
}

// Finds the table entry whose name equals the current text of the list, prints it and copies it to
// *out. With nothing picked or no table for the type, *out stays as it was, the labels show 0 and
// the answer is still 0. The loop does not stop at a match, so of two entries with the same name
// the later one stays in *out.
int BurnBoardInfo::GetBoardInfo(int boardType, BOARDINFO *out)
{
    static const char *fn = "BurnBoardInfo::GetBoardInfo";
    if (!out) {
        Pub_LogMessage(LOG_GUI, fn, 3, "pBoardInfo == NULL");
        return -1;
    }
    int counts[3] = {0, 0, 0};
    const QString picked = ui->m_pSubTypeBox->currentText();
    const SUBTYPETABLE *t = SubTypeTableOf(boardType);
    if (t && !picked.isEmpty()) {
        for (const BOARDINFO &b : t->astInfo) {
            if (fieldText(b.acSubType, sizeof b.acSubType) != picked)
                continue;
            ui->m_pInfoEdit->append(QStringLiteral("default param"));
            SetCommonInfo(b, ui->m_pInfoEdit);
            SetFamilyInfo(b, boardType, ui->m_pInfoEdit);
            *out = b;
            // Set after the copy, because the copy brings the entry's own type along.
            if (boardType == 12)
                out->nBoardType = 12;
            counts[0] = b.nLeftHotkeyNum;
            counts[1] = b.nRightHotkeyNum;
            counts[2] = b.nBottomHotkeyNum;
            // The check reads g_stBoardInfo and not *out, so it judges this entry only if out
            // points there, as it does in the calls from SetBoardDetailInfo and ResetInfo. On
            // failure *out is already filled, but the count labels are not updated.
            if (boardType == 15 && !IsHotkeyCoordValid()) {
                Pub_LogMessage(LOG_GUI, fn, 3, "have hotkey but IsHotkeyCoordValid() return false");
                SetStatusText(GUI_GetRedText(GetLangStr(490)));
                return -1;
            }
        }
    }
    SetHotkeyNumLabels(counts[0], counts[1], counts[2]);
    return 0;
}

bool BurnBoardInfo::IsHotkeyCoordValid() const
{
    const BOARDINFO &b = g_stBoardInfo;
    if (b.nLeftHotkeyNum == 0 && b.nRightHotkeyNum == 0 && b.nBottomHotkeyNum == 0)
        return false;
    // An area counts as set when at least one of its four numbers is not 0: 0, 0, 0, 50 passes and
    // 0, 0, 0, 0 does not. A side without keys is not tested, so left keys alone need only the
    // left area.
    auto area = [](int32_t a, int32_t b2, int32_t c, int32_t d) { return a != 0 || b2 != 0 || c != 0 || d != 0; };
    if (b.nLeftHotkeyNum != 0 && !area(b.hotLX0, b.hotLY0, b.hotLX1, b.hotLY1))
        return false;
    if (b.nRightHotkeyNum != 0 && !area(b.hotRX0, b.hotRY0, b.hotRX1, b.hotRY1))
        return false;
    if (b.nBottomHotkeyNum != 0 && !area(b.hotBX0, b.hotBY0, b.hotBX1, b.hotBY1))
        return false;
    return true;
}

void BurnBoardInfo::SetOtherInfo(const QString &key, int value, QTextEdit *edit)
{
    SetOtherInfoString(key, QString::number(value), edit);
}

void BurnBoardInfo::SetOtherInfoString(const QString &key, const QString &value, QTextEdit *edit)
{
    // The listing is read from its title down: the view stays where it is rather than following
    // each new line out of the box.
    QScrollBar *bar = edit->verticalScrollBar();
    const int at = bar->value();
    edit->append(key + QStringLiteral(" == ") + value);
    bar->setValue(at);
}

void BurnBoardInfo::SetCommonInfo(const BOARDINFO &b, QTextEdit *edit)
{
    auto line = [edit](const char *key, int v) { SetOtherInfo(QLatin1String(key), v, edit); };
    line("boardtype", b.nBoardType);
    line("expresskey", b.nExpressKey);
    line("hotkeywidth", b.nHotkeyWidth);
    line("hotkeyheight", b.nHotkeyHeight);
    line("hotkeyinterval", b.nHotkeyInterval);
    line("hardkeynum", b.nHardkeyNum);
    line("keytype", b.nKeyType);
    // The test uses the type inside the block and not g_nBoardType, so a block of type 7 gets no
    // area lines whatever board was detected.
    if (b.nBoardType != 7) {
        const std::pair<const char *, int32_t> areas[16] = {
            {"SCRX0", b.SCRX0},   {"SCRY0", b.SCRY0},   {"SCRX1", b.SCRX1},   {"SCRY1", b.SCRY1},
            {"hotLX0", b.hotLX0}, {"hotLY0", b.hotLY0}, {"hotLX1", b.hotLX1}, {"hotLY1", b.hotLY1},
            {"hotRX0", b.hotRX0}, {"hotRY0", b.hotRY0}, {"hotRX1", b.hotRX1}, {"hotRY1", b.hotRY1},
            {"hotBX0", b.hotBX0}, {"hotBY0", b.hotBY0}, {"hotBX1", b.hotBX1}, {"hotBY1", b.hotBY1}};
        for (const auto &a : areas)
            line(a.first, a.second);
    }
    // Each side's gain under its own name.
    line("leftGain", b.nLeftGain);
    line("topGain", b.nTopGain);
    line("rightGain", b.nRightGain);
    line("bottomGain", b.nBottomGain);
    line("supportges", b.nSupportGes);
    line("gesstarty", b.nGesStartY);
    line("gesendy", b.nGesEndY);
    SetOtherInfoString(QStringLiteral("bomno"), fieldText(b.acBomNo, sizeof b.acBomNo), edit);
    line("specialkey", b.nSpecialKey);
    if (b.nSpecialKey == 1) {
        const std::pair<const char *, int> keys[9] = {
            {"leftk0", b.leftK0},     {"leftk1", b.leftK1},     {"leftk2", b.leftK3},
            {"rightk0", b.rightK0},   {"rightk1", b.rightK1},   {"rightk2", b.rightK3},
            {"bottomk0", b.bottomK0}, {"bottomk1", b.bottomK1}, {"bottomk2", b.bottomK3}};
        for (const auto &k : keys)
            line(k.first, k.second);
    }
    line("parmnum", b.nParmNum);
}

// The order of the names is the layout of acParm: for type 3, T0 is the third name and shows
// acParm[2]. A new name has to go in at the position of its value, or the lines after it carry the
// wrong labels.
void BurnBoardInfo::SetFamilyInfo(const BOARDINFO &b, int boardType, QTextEdit *edit)
{
    switch (boardType) {
    case 0:
        familyLines(b,
                    {"penmode", "smoothness", "sensitivity", "stability", "halfsleeptime", "sleepscaninterval",
                     "voltageadjust", "lowlimit", "X0", "X1", "Y0", "Y1", "FX", "FY", "CXY"},
                    edit);
        break;
    case 1:
    case 10:
    case 12:
        familyLines(b, {"P0", "P1", "P2"}, edit);
        break;
    case 3:
        familyLines(b, {"L0", "L1", "T0", "T1", "T2", "V0", "H0"}, edit);
        break;
    case 7:
    case 11:
    case 8:
    case 16:
    case 13:
        familyLines(b,
                    {"maxpoints", "rove", "systemmaxpts", "steptimes", "heartbeat", "mirroring", "stDiffRange",
                     "noDiffRange", "layoutDiff", "maxGroupR", "idMoveCharg"},
                    edit);
        // Type 7 has a second parameter list in acEMParm, of which at most 3 values are shown.
        // With nParmNum2 at 5 the count line says 5 and the lines P0 to P2 follow.
        if (boardType == 7) {
            SetOtherInfo(QStringLiteral("parmnum2"), b.nParmNum2, edit);
            const int count = std::min<int>(b.nParmNum2, 3);
            for (int i = 0; i < count; ++i)
                SetOtherInfo(QStringLiteral("P%1").arg(i), b.acEMParm[i], edit);
        }
        break;
    case 15:
        familyLines(b, {"maxpoints", "sensitivity", "xlines", "ylines", "xmirror", "ymirror"}, edit);
        break;
    default:
        break;
    }
}

void BurnBoardInfo::SetBoardDetailInfo()
{
    static const char *fn = "BurnBoardInfo::SetBoardDetailInfo";
    ClearBoardKindEdit();
    ClearBoardInfoView();
    ClearSubTypeList();
    SetButtonEnabled(2, false);
    SetButtonEnabled(5, false);
    ui->m_pNeedSnBox->hide();
    // repaint draws the emptied page at once; update would wait until this slot returns to the
    // event loop, after the detection.
    repaint();
    if (DetectHidDevice_Start(&g_nBoardType) != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "DetectHidDevice_Start faliure");
        showDataFileState();
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "DetectHidDevice_Start ok!!! g_nBoardType == %d", g_nBoardType);
    // The detection can answer 0 and still leave -1; then the list stays empty and no kind is
    // shown.
    if (g_nBoardType != -1) {
        // The list is filled first because GetBoardInfo reads its current text. At this point that
        // is the blank item, so the call only sets the count labels to 0; the defaults follow when
        // a pick calls ResetInfo.
        SetSubTypeInfo(g_nBoardType);
        GetBoardInfo(g_nBoardType, &g_stBoardInfo);
        ShowBoardKind();
    }
    ui->m_pInfoEdit->setReadOnly(true);
    ui->m_pSerialEdit->setReadOnly(true);
    showDataFileState();
}

void BurnBoardInfo::ResetInfo(int)
{
    static const char *fn = "BurnBoardInfo::ResetInfo";
    ClearBoardInfoView();
    Pub_LogMessage(LOG_GUI, fn, 6, "  g_nBoardType:%d", g_nBoardType);
    GetBoardInfo(g_nBoardType, &g_stBoardInfo);
    // A sub type whose solution has no layout has no keys: the key-table step must never write
    // the layout of the sub type picked before.
    if (const KEYBOUNDINFO *layout = FindKeyBoundLayout(g_stBoardInfo.nExpressKey))
        g_stKeyInfo = *layout;
    else
        std::memset(&g_stKeyInfo, 0, sizeof g_stKeyInfo);
    ui->m_pSerialEdit->setFocus();
    const int t = g_nBoardType;
    // The box appears for these four types only, with a sub type picked and reading off. Nothing
    // in this slot hides it again; SetBoardDetailInfo does so before the next detection.
    if ((t == 0 || t == 8 || t == 13 || t == 16) && !ui->m_pSubTypeBox->currentText().isEmpty() && !m_bReadFlash) {
        ui->m_pNeedSnBox->show();
        // This emits stateChanged only if the box was unchecked, so DealWithIsNeedSN does not run
        // for a box already checked.
        ui->m_pNeedSnBox->setChecked(true);
    }
    // Undoes the lock set by ClearBoardInfoView above, except in read mode, where the serial
    // number stays read-only.
    ui->m_pSerialEdit->setReadOnly(m_bReadFlash);
}

void BurnBoardInfo::DealWithRead()
{
    static const char *fn = "BurnBoardInfo::DealWithRead";
    ui->m_pFlashInfoEdit->clear();
    m_pStatusLabel->clear();
    ui->m_pStatusBar->clearMessage();
    KEYINFO keys{};
    if (ReadHidFlashInfo_Start(&g_stReadBoardInfo, &keys) != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "ReadInfoFromHidDevice_Start error!");
        SetStatusText(GUI_GetRedText(GetLangStr(468)));
    } else {
        // The key table is converted only after a good read, so a failed one leaves
        // g_stReadKeyInfo as it was.
        KeyBoundFromKeyTable(&g_stReadKeyInfo, keys);
    }
    const BOARDINFO &b = g_stReadBoardInfo;
    QTextEdit *edit = ui->m_pFlashInfoEdit;
    edit->append(QStringLiteral("Read From Flash"));
    SetCommonInfo(b, edit);
    // The family lines follow the type found in the block and not g_nBoardType, so they fit what
    // the block says it is.
    switch (b.nBoardType) {
    case 0:
    case 1:
    case 12:
    case 3:
    case 7:
    case 11:
    case 8:
    case 13:
    case 15:
        SetFamilyInfo(b, b.nBoardType, edit);
        break;
    default:
        break;
    }
    // SetCommonInfo leaves the key counts out; for the defaults they go to the three labels
    // instead.
    SetOtherInfo(QStringLiteral("leftHotkeyNum"), b.nLeftHotkeyNum, edit);
    SetOtherInfo(QStringLiteral("rightHotkeyNum"), b.nRightHotkeyNum, edit);
    SetOtherInfo(QStringLiteral("bottomHotkeyNum"), b.nBottomHotkeyNum, edit);
    SetOtherInfoString(QStringLiteral("serialnum"), fieldText(b.acSerialNum, sizeof b.acSerialNum), edit);
}

void BurnBoardInfo::DealWithQuit()
{
    Pub_LogMessage(LOG_GUI, "BurnBoardInfo::DealWithQuit", 6, "DealWithQuit BurnBoardInfo");
    // Both calls must come before close, because closeEvent may start scanning again and they
    // would otherwise follow the restart.
    EndSocketThread();
    Threads_Stop();
    close();
}

void BurnBoardInfo::closeEvent(QCloseEvent *event)
{
    Pub_LogMessage(LOG_GUI, "BurnBoardInfo::closeEvent", 6, "closeEvent, BurnBoardInfoPage");
    event->accept();
    // Quit, Escape and the title bar all end here. The mode is ended and the link called before
    // the scan restarts, which happens only with g_nNeedConnect at 1.
    StopBoardInfoMode();
    if (burnBoardInfoLinks().windowClosed)
        burnBoardInfoLinks().windowClosed();
    if (g_nNeedConnect == 1) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
}

// The base class is not called: QDialog would answer Escape with reject. Calling close instead
// takes the same path as the close button, through closeEvent.
void BurnBoardInfo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close(); // the close clears the one-tool-window flag
    // Every other key is ignored: Return presses no button.
}

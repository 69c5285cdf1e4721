/*
 * Drives the dialog around one shared Wi-Fi record, g_stAPInfo, which is copied out, shown in the
 * edits, checked, packed and written back under its lock. Opening the dialog fills the edits and
 * starts an NFC write. Apply runs the checks, then in mode 1 the box, then the settings file, the
 * record and last the NFC module, so a refusal by the box leaves the later ones unchanged. Two
 * timers follow the NFC write and a third follows the box while it applies its settings. The QR
 * picture is made from the edits, not from the record.
 */
#include "peripherals/setup/setap.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/apinfo.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "core/settings/schema.h"
#include "peripherals/nfc_link.h"
#include "peripherals/setup/setup_links.h"
#include "peripherals/wifi_box.h"
#include "platform/prompts.h"
#include "platform/window_flags.h"
#include "ui_setap.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>

#include <qrencode.h>

#include <cstring>

using slate::settings::copyText;
using slate::settings::IniFile;

namespace {

// Made on first use and handed out by reference, so setIntervals can overwrite it. Each dialog
// copies it when constructed, so an open dialog keeps the intervals it started with.
SetAP::Intervals &currentIntervals()
{
    static SetAP::Intervals intervals;
    return intervals;
}

const QRegularExpression &ipv4Expression()
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?))$"));
    return re;
}

// Reads at most width bytes, so a field filled to its last byte without an end mark is not read
// past its end.
QString fieldText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(qstrnlen(field, uint(width))));
}
// Needs the array itself: with a pointer, sizeof would give the pointer's size and cut the text.
#define FIELD_TEXT(f) fieldText(f, sizeof f)

const char *kSelectedSkin = "background-color:rgb(240,240,240);border:0px;";
const char *kOtherSkin = "background-color:transparent;border:0px;";

// Page indexes of the stacked widget.
enum { PageIP = 0, PageQR = 1, PageWifi5G = 2, PageWifi = 3 };

// Text number of " is too long", after the name of a text too long for its field.
enum { kTextIsTooLong = 903 };

} // namespace

void SetAP::setIntervals(const Intervals &intervals)
{
    currentIntervals() = intervals;
}

SetAP::Intervals SetAP::intervals()
{
    return currentIntervals();
}

// The two NFC timers must exist before InitAPPage runs, because it ends in startNfcWrite, which
// starts both.
SetAP::SetAP(QWidget *parent) : QDialog(parent), ui(new Ui::SetAP), m_intervals(currentIntervals())
{
    // The dialog deletes itself once closed, so it has to be created with new, and a pointer to it
    // must not be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // setupUi also connects the on_... slots by object name. Renaming a widget in the form without
    // its slot, or the reverse, drops that connection while the code still builds.
    ui->setupUi(this);
    setWindowTitle(GetLangStr(710));
    ui->iplineEdit->setLayoutMode(155, 21, 0);
    ui->apIpEdit->setLayoutMode(155, 21, 0);

    m_statusTimer = new QTimer(this);
    m_statusLimitTimer = new QTimer(this);
    m_statusLimitTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, &SetAP::SlotSetToNFCStatus);
    connect(m_statusLimitTimer, &QTimer::timeout, this, &SetAP::nfcWriteNoAnswer);
    InitAPPage();

    setWindowFlags(kCloseOnlyDialogFlags);
    // This limit counts characters, while the record counts bytes. A text of 32 plain letters can
    // be typed here but is refused later by tooLong, which allows 31 bytes.
    for (QLineEdit *e : {ui->lineEditSSID, ui->lineEditPwd, ui->lineEditSSID_5G, ui->lineEditPwd_5G})
        e->setMaxLength(32);
    ui->lineEditPwd->installEventFilter(this);
    ui->lineEditPwd_5G->installEventFilter(this);
    ui->setBtn->installEventFilter(this);

    m_pwdValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")), this);
    // The pattern needs at least two characters and a letter or digit first: "A1" and "Shop-2.4"
    // fit, "-Shop" does not.
    m_ssidValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+[A-Za-z0-9.-]+$")), this);
    // Any mode other than 2 gets the box layout, with the local address read-only and the
    // validators set. The box itself is read or written only in mode 1.
    const bool box = g_nIsAPNFC != 2;
    if (!box) {
        ui->apIPLabel->hide();
        ui->apIpEdit->hide();
        ui->ndefEdit->hide();
        ui->ndefLabel->hide();
        ui->iplineEdit->setBoxesReadOnly(false);
    } else {
        ui->lineEditPwd->setValidator(m_pwdValidator);
        ui->lineEditPwd_5G->setValidator(m_pwdValidator);
        ui->lineEditSSID->setValidator(m_ssidValidator);
        ui->lineEditSSID_5G->setValidator(m_ssidValidator);
        ui->apIPLabel->show();
        ui->apIpEdit->show();
        ui->ndefEdit->show();
        ui->ndefLabel->show();
        ui->iplineEdit->setBoxesReadOnly(true);
    }

    m_progressTimer = new QTimer(this);
    connect(m_progressTimer, &QTimer::timeout, this, &SetAP::slotUpdateProgressBarTimeout);
    // On success this runs InitAPPage a second time, so the edits show what the box answered and
    // the NFC write starts again with those values.
    if (g_nIsAPNFC == 1)
        GetValue();

    ui->stackedWidget->setCurrentIndex(PageWifi);
    for (QPushButton *b : {ui->pushButton_wifi, ui->pushButton_5G, ui->pushButton_ip})
        connect(b, &QPushButton::clicked, this, &SetAP::SlotChangeButtonSkin);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &QDialog::close);

    const QSize hint = sizeHint();
    setFixedSize(std::max(420, hint.width()), std::max(242, hint.height()));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

SetAP::~SetAP()
{
    delete ui;
}

void SetAP::setStatus(const QString &rich)
{
    ui->labelStatus->setText(rich);
}

// The NFC link works from the shared record, so new values must be in g_stAPInfo before this call.
// Starting a running timer restarts it, so a repeated write gets the full limit again: with the
// defaults a poll each 1000 ms for up to 60000 ms.
void SetAP::startNfcWrite()
{
    SetAPInfoToNFC_Start();
    m_statusTimer->start(m_intervals.statusMs);
    m_statusLimitTimer->start(m_intervals.statusLimitMs);
}

// Runs from the constructor and again from GetValue, so it must stay repeatable. It refreshes the
// local address in the record, sets the texts, fills the edits and starts an NFC write.
void SetAP::InitAPPage()
{
    // The local address of the external adapter, whatever the mode; the link fills a copy, which
    // goes back into the record under its lock.
    APInfo found = APInfo_Copy();
    if (GetExternWifiParam_Start(&found) == 0) {
        // The lock is taken only for this copy and not during the link call above, so other users
        // of the record do not wait for the link.
        std::lock_guard<std::mutex> l(APInfo_RecordLock());
        std::memcpy(g_stAPInfo.localip, found.localip, sizeof g_stAPInfo.localip);
    }
    std::memset(&found, 0, sizeof found); // the copy held the passwords

    ui->labelIP->setText(GetLangStr(718));
    ui->labelPwd->setText(GetLangStr(711));
    ui->labelPwd_5G->setText(GetLangStr(711));
    ui->labelSSID->setText(GetLangStr(712));
    ui->labelSSID_5G->setText(GetLangStr(712));
    ui->pushButtonCancel->setText(GetLangStr(207));
    ui->showPswBox->setText(GetLangStr(714));
    ui->showPswBox_2->setText(GetLangStr(714));
    ui->setBtn->setText(GetLangStr(661));
    ui->returnButton->setText(GetLangStr(740));
    ui->tipsLabel->setText(GetLangStr(741));
    ui->markButton->setToolTip(GetLangStr(742));
    ui->lineEditPwd->setEchoMode(QLineEdit::Password);
    ui->lineEditPwd_5G->setEchoMode(QLineEdit::Password);

    // A second copy is needed because the local address may just have been stored in the record.
    // An address that does not match the IPv4 expression is not put into its edit.
    APInfo record = APInfo_Copy();
    const QString localip = FIELD_TEXT(record.localip);
    if (ipv4Expression().match(localip).hasMatch()) {
        ui->iplineEdit->setText(localip);
        ui->iplineEdit->setBoxesEnabled(false);
    }
    const QString apip = FIELD_TEXT(record.apip);
    if (ipv4Expression().match(apip).hasMatch()) {
        ui->apIpEdit->setText(apip);
        ui->apIpEdit->setBoxesEnabled(false);
    }
    showWifiTexts(record);
    ui->ndefEdit->setText(FIELD_TEXT(record.ndef));
    std::memset(&record, 0, sizeof record);
    ui->apIpEdit->setBoxesReadOnly(true);
    ui->progressBar->hide();

    startNfcWrite();
}

void SetAP::showWifiTexts(const APInfo &record)
{
    ui->lineEditSSID->setText(FIELD_TEXT(record.ssid));
    ui->lineEditPwd->setText(FIELD_TEXT(record.pwd));
    ui->lineEditSSID_5G->setText(FIELD_TEXT(record.ssid5G));
    ui->lineEditPwd_5G->setText(FIELD_TEXT(record.pwd5G));
}

// Works on a copy, so a failed read leaves the shared record as it was. On success the whole
// record is replaced before InitAPPage, which reads it from there.
void SetAP::GetValue()
{
    constexpr const char *fn = "SetAP::GetValue";
    ui->labelStatus->clear();
    APInfo record = APInfo_Copy();
    if (GetAPParam_Start(&record) != 0) {
        Pub_LogMessage(LOG_GUI, fn, 6, " Get value failed in AP Page.");
        ui->lineEditSSID->clear();
        ui->lineEditPwd->clear();
        setStatus(GUI_GetRedText(GetLangStr(717) + GetLangStr(652) + GetLangStr(611)));
    } else {
        {
            std::lock_guard<std::mutex> l(APInfo_RecordLock());
            g_stAPInfo = record;
        }
        Pub_LogMessage(LOG_GUI, fn, 6, " Get value success in AP Page.");
        InitAPPage();
    }
    std::memset(&record, 0, sizeof record);
}

// Answers 0 when the input is accepted, or -1 with the first refusal shown in red. The m_str
// members change only when the input is accepted, so after a refusal they still hold the
// previously accepted texts. It also clears the status line, so a message meant to stay must be
// set after this call. The minimum of 8 characters for the first password applies in mode 1 only.
int SetAP::CheckInput()
{
    constexpr const char *fn = "SetAP::CheckInput";
    ui->labelStatus->clear();
    const QString ip = ui->iplineEdit->text();
    QString refusal;
    if (ip == QLatin1String("Empty") || ip == QLatin1String("Zero"))
        refusal = GetLangStr(640) + GetLangStr(599);
    else if (ui->lineEditSSID->text().isEmpty())
        refusal = GetLangStr(712) + GetLangStr(599);
    else if (ui->lineEditPwd->text().isEmpty())
        refusal = GetLangStr(711) + GetLangStr(599);
    else if (g_nIsAPNFC == 1 && ui->lineEditPwd->text().length() < 8)
        refusal = GetLangStr(719);
    else if (ui->ndefEdit->text().isEmpty())
        refusal = QStringLiteral("NDEF") + GetLangStr(599);
    else
        refusal = tooLong(ip);
    if (!refusal.isEmpty()) {
        setStatus(GUI_GetRedText(refusal));
        return -1;
    }
    m_strIP = ip;
    m_strSSID = ui->lineEditSSID->text();
    m_strPwd = ui->lineEditPwd->text();
    m_strSSID_5G = ui->lineEditSSID_5G->text();
    m_strPwd_5G = ui->lineEditPwd_5G->text();
    m_strNdef = ui->ndefEdit->text();
    m_strApIP = ui->apIpEdit->text();
    // The log gets the accepted texts except the two passwords; keep them out when adding lines
    // here.
    Pub_LogMessage(LOG_GUI, fn, 6, "  Input Info to Set");
    Pub_LogMessage(LOG_GUI, fn, 6, "      strIP:%s", m_strIP.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "      strSSID:%s", m_strSSID.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "      strSSID_5G:%s", m_strSSID_5G.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "      strNdef:%s", m_strNdef.toUtf8().constData());
    Pub_LogMessage(LOG_GUI, fn, 6, "      strApIP:%s", m_strApIP.toUtf8().constData());
    return 0;
}

QString SetAP::tooLong(const QString &ip) const
{
    // The record's text fields hold 32 bytes, and the NFC module's address item holds the local
    // address and the NDEF text together in 42: a longer text is refused rather than cut.
    constexpr int kFieldBytes = int(sizeof(APInfo::ssid)) - 1;
    constexpr int kAddressAndNdefBytes = 42;
    const struct
    {
        const QLineEdit *edit;
        QString label;
    } fields[] = {{ui->lineEditSSID, GetLangStr(712)},     {ui->lineEditPwd, GetLangStr(711)},
                  {ui->lineEditSSID_5G, GetLangStr(712)}, {ui->lineEditPwd_5G, GetLangStr(711)},
                  {ui->ndefEdit, QStringLiteral("NDEF")}};
    for (const auto &f : fields)
        if (f.edit->text().toUtf8().size() > kFieldBytes)
            return f.label + GetLangStr(kTextIsTooLong);
    if (ip.toUtf8().size() + ui->ndefEdit->text().toUtf8().size() > kAddressAndNdefBytes)
        return QStringLiteral("NDEF") + GetLangStr(kTextIsTooLong);
    return QString();
}

// Packs the members, not the edits, so CheckInput must have accepted the input first. Clearing the
// record beforehand zeroes the MAC address too, which the caller has to fill in again.
void SetAP::PackAPInfo(APInfo *record) const
{
    if (!record)
        return;
    std::memset(record, 0, sizeof *record);
    copyText(record->localip, int(sizeof record->localip), m_strIP);
    copyText(record->ssid, int(sizeof record->ssid), m_strSSID);
    copyText(record->pwd, int(sizeof record->pwd), m_strPwd);
    copyText(record->ssid5G, int(sizeof record->ssid5G), m_strSSID_5G);
    copyText(record->pwd5G, int(sizeof record->pwd5G), m_strPwd_5G);
    copyText(record->ndef, int(sizeof record->ndef), m_strNdef);
    copyText(record->apip, int(sizeof record->apip), m_strApIP);
}

void SetAP::on_setBtn_clicked()
{
    constexpr const char *fn = "SetAP::on_setBtn_clicked";
    ui->labelStatus->clear();
    if (CheckInput() != 0)
        return;
    APInfo record;
    PackAPInfo(&record);
    Pub_LogMessage(LOG_GUI, fn, 6, "  apip:%s", record.apip);
    // The settings file is looked for before the box is contacted, so a missing file ends the run
    // with nothing changed.
    const QString path = QString::fromUtf8(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
    if (!QFile::exists(path)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "%s not exits", path.toUtf8().constData());
        setStatus(GUI_GetRedText(GetLangStr(652) + GetLangStr(546)));
        std::memset(&record, 0, sizeof record);
        return;
    }

    // Box mode: the box must take the new texts and be told to apply them before anything else
    // changes; otherwise the settings, the Wi-Fi record, the NFC module and the QR picture keep
    // what the box serves, and the edits show it again.
    if (g_nIsAPNFC == 1) {
        const bool taken = SetAPParam_Start(&record) == 0;
        if (taken) {
            setStatus(GUI_GetGreenText(GetLangStr(591)));
            Pub_LogMessage(LOG_GUI, fn, 6, "Local wifi Set succeed");
        } else {
            setStatus(GUI_GetRedText(GetLangStr(546)));
            Pub_LogMessage(LOG_GUI, fn, 6, "Local wifi Set failure");
        }
        // The apply script is sent only if the box took the texts, since || stops at the first
        // true side. On either failure the edits go back to the record's values.
        if (!taken || ApplyToAPBox() != 0) {
            APInfo served = APInfo_Copy();
            showWifiTexts(served);
            std::memset(&served, 0, sizeof served);
            std::memset(&record, 0, sizeof record);
            return;
        }
    }

    {
        // The settings file holds what the record holds, the passwords scrambled.
        QMutexLocker lock(&slate::settings::iniWriteLock());
        // The attribute call with 0 comes before the file is opened and the one with 1 after the
        // sync, both under the write lock. Keep the writes between them.
        SetCfgFileAttributes(g_szConfigPath, 0);
        IniFile cfg(path, IniFile::System);
        // The address, SSIDs and passwords go into the file in mode 2 alone; in the other modes
        // just the NDEF text is written.
        if (g_nIsAPNFC == 2) {
            cfg.setValue(QStringLiteral("AP/IP"), FIELD_TEXT(record.localip));
            cfg.setValue(QStringLiteral("AP/ssid"), FIELD_TEXT(record.ssid));
            cfg.setValue(QStringLiteral("AP/pwd"), MaskPassword(FIELD_TEXT(record.pwd)));
            cfg.setValue(QStringLiteral("AP/ssid_5G"), FIELD_TEXT(record.ssid5G));
            cfg.setValue(QStringLiteral("AP/pwd_5G"), MaskPassword(FIELD_TEXT(record.pwd5G)));
        }
        cfg.setValue(QStringLiteral("AP/ndef"), FIELD_TEXT(record.ndef));
        if (!cfg.sync())
            Pub_LogMessage(LOG_GUI, fn, 3, "write %s failed", path.toUtf8().constData());
        SetCfgFileAttributes(g_szConfigPath, 1);
    }
    {
        // The MAC address comes from the settings and is not the dialog's to change.
        std::lock_guard<std::mutex> l(APInfo_RecordLock());
        // The packed record has a zero MAC address, so the current one is copied in before the
        // assignment below replaces the whole record.
        std::memcpy(record.mac, g_stAPInfo.mac, sizeof record.mac);
        g_stAPInfo = record;
    }
    std::memset(&record, 0, sizeof record);
    // Comes last because the NFC link reads the shared record, which has just been updated.
    startNfcWrite();
}

int SetAP::ApplyToAPBox()
{
    constexpr const char *fn = "SetAP::ApplyToAPBox";
    ui->labelStatus->clear();
    if (CheckInput() != 0)
        return -1;
    setStatus(GUI_GetGreenText(GetLangStr(720)));
    ui->markButton->setEnabled(false);
    // The box address entered (shown from the record, not editable here).
    char apip[sizeof g_stAPInfo.apip];
    // sizeof looks only at the type, so the shared record is measured without taking its lock.
    copyText(apip, int(sizeof apip), m_strApIP);
    if (AP_RunInternetScript(apip) != 0) {
        // The progress timer normally enables this button again, but it is not started on this
        // path.
        ui->markButton->setEnabled(true);
        setStatus(GUI_GetRedText(GetLangStr(710) + GetLangStr(546)));
        Pub_LogMessage(LOG_GUI, fn, 3, "the apply script was not sent to the box (%s)", apip);
        return -1;
    }
    m_nProgressStep = 0;
    ui->progressBar->reset();
    ui->progressBar->show();
    m_progressTimer->start(m_intervals.progressMs);
    return 0;
}

void SetAP::slotUpdateProgressBarTimeout()
{
    constexpr const char *fn = "SetAP::slotUpdateProgressBarTimeout";
    ++m_nProgressStep;
    // With 50 steps each tick adds 2 percent: step 1 shows 2, step 25 shows 50. At the default
    // 1000 ms per step the box gets about 50 seconds before the connection is checked.
    ui->progressBar->setValue(m_nProgressStep * 100 / kProgressSteps);
    if (m_nProgressStep < kProgressSteps)
        return;
    m_nProgressStep = 0;
    ui->progressBar->setValue(100);
    ui->progressBar->hide();
    // Stopped before the connection check, so no further tick can begin a new round of steps.
    m_progressTimer->stop();
    ui->markButton->setEnabled(true);
    if (AP_CheckConnect(this) == 0) {
        setStatus(GUI_GetGreenText(GetLangStr(710) + GetLangStr(591)));
        Pub_LogMessage(LOG_GUI, fn, 6, " Apply success");
    } else {
        setStatus(GUI_GetRedText(GetLangStr(710) + GetLangStr(546)));
        Pub_LogMessage(LOG_GUI, fn, 4, "Unfinished Apply");
    }
}

// Status 0 means written and 2 means failed; with any other value polling goes on. Both results
// stop the limit timer as well, or it would later replace the message with a failure.
void SetAP::SlotSetToNFCStatus()
{
    constexpr const char *fn = "SetAP::SlotSetToNFCStatus";
    const int status = SetAPInfoToNFC_Status();
    if (status == 0) {
        m_statusTimer->stop();
        m_statusLimitTimer->stop();
        setStatus(GUI_GetGreenText(GetLangStr(744) + GetLangStr(591)));
        Pub_LogMessage(LOG_GUI, fn, 6, "   Set to NFC succeed");
    } else if (status == 2) {
        m_statusTimer->stop();
        m_statusLimitTimer->stop();
        setStatus(GUI_GetRedText(GetLangStr(744) + GetLangStr(546)));
        Pub_LogMessage(LOG_GUI, fn, 6, "   Set to NFC failure");
    }
}

// The limit timer is single-shot and has already ended, so only the poll has to be stopped.
void SetAP::nfcWriteNoAnswer()
{
    m_statusTimer->stop();
    setStatus(GUI_GetRedText(GetLangStr(744) + GetLangStr(546)));
    Pub_LogMessage(LOG_GUI, "SetAP::SlotSetToNFCStatus", 3, "   Set to NFC failure: no answer within %d ms",
                   m_intervals.statusLimitMs);
}

QString SetAP::qrText() const
{
    QString text = ui->lineEditSSID->text() + QLatin1Char(';') + ui->lineEditPwd->text() + QLatin1Char(';') +
                   ui->iplineEdit->text();
    if (!ui->lineEditSSID_5G->text().isEmpty())
        text += QLatin1Char(';') + ui->lineEditSSID_5G->text() + QLatin1Char(';') + ui->lineEditPwd_5G->text();
    return text;
}

void SetAP::on_markButton_clicked()
{
    ui->showPicLabel->clear();
    const QString text = qrText();
    if (CheckInput() == 0) {
        ShowQRCode(text);
        ui->stackedWidget->setCurrentIndex(PageQR);
    }
}

// The library stores the symbol row by row, one byte per module, with the lowest bit set for
// black. In a symbol 21 wide, the module at x = 3, y = 2 is byte 2 * 21 + 3 = 45. *version is
// zeroed first, so it reads 0 after a failure.
QImage SetAP::qrModules(const QString &text, int *version)
{
    if (version)
        *version = 0;
    if (text.isEmpty())
        return {};
    const QByteArray bytes = text.toLocal8Bit();
    // Version 0 lets the library choose the smallest symbol that fits at this correction level.
    // The result belongs to this function and must go back through QRcode_free, after its version
    // has been read.
    QRcode *code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return {};
    const int size = code->width;
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (code->data[y * size + x] & 1)
                img.setPixel(x, y, qRgb(0, 0, 0));
    if (version)
        *version = code->version;
    QRcode_free(code);
    return img;
}

void SetAP::ShowQRCode(const QString &text)
{
    const QImage modules = qrModules(text);
    if (modules.isNull()) {
        ClearQRCode();
        return;
    }
    // Fast scaling keeps pure black and white, where smoothing would blur the module edges with
    // grey. The aspect ratio is ignored, so a symbol 21 wide gets modules of about 7.6 by 7.4
    // pixels.
    m_qrPicture = QPixmap::fromImage(modules.scaled(160, 155, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    ui->showPicLabel->setPixmap(m_qrPicture);
}

// The label gets a white square while the kept picture becomes null, which is how qrPicture()
// reports that there is none.
void SetAP::ClearQRCode()
{
    QPixmap white(64, 64);
    white.fill(Qt::white);
    ui->showPicLabel->setPixmap(white);
    m_qrPicture = QPixmap();
}

// Only informs and leaves the text as typed: 7 characters bring the message, while 8 or an empty
// edit do not.
void SetAP::passwordFinished(QLineEdit *edit)
{
    edit->clearFocus();
    const QString text = edit->text();
    if (!text.isEmpty() && text.length() < 8)
        slate::prompts().show(QMessageBox::Information, GetLangStr(671), GetLangStr(719));
}

void SetAP::on_lineEditPwd_editingFinished()
{
    passwordFinished(ui->lineEditPwd);
}

void SetAP::on_lineEditPwd_5G_editingFinished()
{
    passwordFinished(ui->lineEditPwd_5G);
}

void SetAP::on_showPswBox_clicked(bool checked)
{
    ui->lineEditPwd->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void SetAP::on_showPswBox_2_clicked(bool checked)
{
    ui->lineEditPwd_5G->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void SetAP::on_returnButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(PageWifi);
}

void SetAP::SlotChangeButtonSkin()
{
    // sender() is set only while a signal is being delivered, so calling this slot directly does
    // nothing.
    auto *clicked = qobject_cast<QPushButton *>(sender());
    if (!clicked)
        return;
    for (QPushButton *b : {ui->pushButton_wifi, ui->pushButton_5G, ui->pushButton_ip})
        b->setStyleSheet(QLatin1String(b == clicked ? kSelectedSkin : kOtherSkin));
    if (clicked == ui->pushButton_5G)
        ui->stackedWidget->setCurrentIndex(PageWifi5G);
    else if (clicked == ui->pushButton_ip)
        ui->stackedWidget->setCurrentIndex(PageIP);
    else
        ui->stackedWidget->setCurrentIndex(PageWifi);
}

bool SetAP::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == ui->lineEditPwd || watched == ui->lineEditPwd_5G)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Swallowing Return here keeps it from the password edit, so the key does not finish the
        // editing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == ui->setBtn)
        ui->labelStatus->clear();
    return QDialog::eventFilter(watched, event);
}

void SetAP::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // close() rather than reject() sends Escape through closeEvent, so the timers stop and the
        // link is called, as with the cancel button.
        close();
        return;
    }
    // Every other key is left alone, so Return presses no button.
    QWidget::keyPressEvent(e);
}

// The timers stop first, so no poll or progress step runs between the close and the later
// deletion. The link is told last, when the close has been accepted.
void SetAP::closeEvent(QCloseEvent *e)
{
    m_statusTimer->stop();
    m_statusLimitTimer->stop();
    m_progressTimer->stop();
    e->accept();
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
}

void SetAP::showEvent(QShowEvent *e)
{
    // Mode 2 has no 5 GHz page button. The mode is read at each show, not just at construction.
    ui->pushButton_5G->setVisible(g_nIsAPNFC != 2);
    QDialog::showEvent(e);
}

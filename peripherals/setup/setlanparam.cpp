/*
 * Edits the shared LAN record, whose enableLan holds 0 for no LAN, 1 for IP and 2 for MAC. The
 * radio buttons stand for that mode, and switching them refills the address row from the record.
 * Check and Save both put the mode into the record first and then pass the typed address through
 * acceptAddress. Check goes on to start a detection with the resulting record, while Save writes
 * mode and address to the settings file. A refused address leaves the record's old address in
 * place, but the new mode stays.
 */
#include "peripherals/setup/setlanparam.h"

#include "boards/families/lan_em.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "platform/window_flags.h"
#include "ui_setlanparam.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cstring>

using slate::settings::IniFile;

namespace {

// Each of the four numbers must be 0 to 255: 249 matches the first branch, 255 the second, and 7,
// 99 or 010 the third, while 256 matches none. The static object is built once and shared by the
// validator and addressRefusal.
const QRegularExpression &ipExpression()
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?))$"));
    return re;
}

// Needs six groups of exactly two hex digits joined by dashes; colons or a single digit fail.
// acceptAddress relies on this shape when it splits the text.
const QRegularExpression &macExpression()
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2})$"));
    return re;
}

QString macText(const unsigned char mac[6])
{
    // Six two-digit groups with separators take 17 characters and a terminating zero, which fits.
    char text[24];
    LAN_FormatMac(mac, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

SetLanParam::SetLanParam(QWidget *parent) : QDialog(parent), ui(new Ui::SetLanParam)
{
    // The dialog deletes itself on close, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    OnInitDialog();
}

SetLanParam::~SetLanParam()
{
    delete ui;
}

// Emptiness is tested first because empty text would also fail the pattern and get the wrong
// message. In mode 1, "" gives 509 and "1.2.3" gives 511; in mode 2 they give 538 and 539. Other
// modes have no address and return 0.
int SetLanParam::addressRefusal(int mode, const QString &text)
{
    if (mode == 1 && text.isEmpty())
        return 509;
    if (mode == 1 && !ipExpression().match(text).hasMatch())
        return 511;
    if (mode == 2 && text.isEmpty())
        return 538;
    if (mode == 2 && !macExpression().match(text).hasMatch())
        return 539;
    return 0;
}

void SetLanParam::OnInitDialog()
{
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(507));
    ui->statusBar->addWidget(ui->statusLabel, 1);
    ui->notUseLanRadio->setText(GetLangStr(535));
    ui->useLanIPRadio->setText(GetLangStr(536));
    ui->useLanMacRadio->setText(GetLangStr(537));
    ui->checkButton->setText(GetLangStr(564));
    ui->saveButton->setText(GetLangStr(478));
    ui->quitButton->setText(GetLangStr(10));
    // The validators only block impossible typing; an unfinished text such as "192." stays in the
    // edit, so acceptAddress checks the whole address again.
    ui->ipEdit->setValidator(new QRegularExpressionValidator(ipExpression(), this));
    ui->macEdit->setValidator(new QRegularExpressionValidator(macExpression(), this));

    // The LAN record is shared with the device scan's thread: read and changed under its lock.
    const LANINFO lan = LAN_GetSettings();
    // A mode outside 0 to 2 matches none of the buttons and keeps Check disabled.
    const int mode = lan.enableLan;
    ui->notUseLanRadio->setChecked(mode == 0);
    ui->useLanIPRadio->setChecked(mode == 1);
    ui->useLanMacRadio->setChecked(mode == 2);
    ui->checkButton->setEnabled(mode == 1 || mode == 2);
    Pub_LogMessage(LOG_GUI, "SetLanParam::OnInitDialog", 6, "  szMac == %s", macText(lan.mac).toLatin1().constData());
    // Called directly because the toggled signals are connected only below, after the buttons got
    // their state.
    rebuildAddressRow();

    connect(ui->checkButton, &QPushButton::clicked, this, &SetLanParam::DealWithCheck);
    connect(ui->saveButton, &QPushButton::clicked, this, &SetLanParam::DealWithSet);
    connect(ui->quitButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->notUseLanRadio, &QRadioButton::toggled, this, &SetLanParam::DealWithNotUseLantoggled);
    connect(ui->useLanIPRadio, &QRadioButton::toggled, this, &SetLanParam::DealWithUseLanIPtoggled);
    connect(ui->useLanMacRadio, &QRadioButton::toggled, this, &SetLanParam::DealWithUseLanMactoggled);
    setFixedSize(std::max(400, sizeHint().width()), 200);
}

// Refills both edits from the record, so text that was typed but not yet accepted is dropped when
// the mode changes.
void SetLanParam::rebuildAddressRow()
{
    const LANINFO lan = LAN_GetSettings();
    // The length is bounded by the array size, so an address that fills the field without a
    // terminating zero is not read past its end.
    ui->ipEdit->setText(QString::fromLatin1(lan.IP, int(qstrnlen(lan.IP, sizeof lan.IP))));
    ui->macEdit->setText(macText(lan.mac));
    // At most one row is visible; with no address mode selected both are hidden.
    const bool ip = ui->useLanIPRadio->isChecked();
    const bool mac = !ip && ui->useLanMacRadio->isChecked();
    ui->ipLabel->setVisible(ip);
    ui->ipEdit->setVisible(ip);
    ui->macLabel->setVisible(mac);
    ui->macEdit->setVisible(mac);
}

void SetLanParam::DealWithNotUseLantoggled(bool on)
{
    // A switch emits toggled from the button that goes off as well as the one that goes on; only
    // the latter rebuilds the row.
    if (!on)
        return;
    ui->checkButton->setEnabled(false);
    rebuildAddressRow();
}

void SetLanParam::DealWithUseLanIPtoggled(bool on)
{
    if (!on)
        return;
    ui->checkButton->setEnabled(true);
    rebuildAddressRow();
}

void SetLanParam::DealWithUseLanMactoggled(bool on)
{
    // The steps are the same for both modes, as rebuildAddressRow finds out itself which button is
    // checked.
    DealWithUseLanIPtoggled(on);
}

int SetLanParam::selectedMode() const
{
    if (ui->notUseLanRadio->isChecked())
        return 0;
    if (ui->useLanIPRadio->isChecked())
        return 1;
    if (ui->useLanMacRadio->isChecked())
        return 2;
    return -1;
}

// Modes 0 and -1 need no address and return 0 with the record untouched. fn is the caller's name
// for the log.
int SetLanParam::acceptAddress(const char *fn)
{
    const int mode = selectedMode();
    if (mode == 1) {
        const QString text = ui->ipEdit->text();
        if (const int refusal = addressRefusal(1, text)) {
            ui->statusLabel->setText(GUI_GetRedText(GetLangStr(refusal)));
            return -1;
        }
        LAN_UpdateSettings([&](LANINFO &lan) { slate::settings::copyText(lan.IP, int(sizeof lan.IP), text); });
    } else if (mode == 2) {
        const QString text = ui->macEdit->text();
        if (const int refusal = addressRefusal(2, text)) {
            ui->statusLabel->setText(GUI_GetRedText(GetLangStr(refusal)));
            return -1;
        }
        // The pattern has ensured six groups, so at(i) stays in range and each value fits a byte:
        // "0A-1B-..." gives 10, 27 and so on.
        const QStringList groups = text.split(QLatin1Char('-'));
        unsigned char mac[6];
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            mac[i] = static_cast<unsigned char>(groups.at(i).toUShort(&ok, 16));
            if (!ok) {
                Pub_LogMessage(LOG_GUI, fn, 3, "  strMacList.at(%d).toShort Error!!", i);
                return -1;
            }
        }
        // Copied only after all six groups were converted, so the record never holds half an
        // address.
        LAN_UpdateSettings([&](LANINFO &lan) { std::memcpy(lan.mac, mac, 6); });
    }
    return 0;
}

int SetLanParam::DealWithCheck()
{
    constexpr const char *fn = "SetLanParam::DealWithCheck";
    ui->statusLabel->clear();
    const int mode = selectedMode();
    // The mode is set before the address is checked and stays set when the address is refused.
    if (mode == 1 || mode == 2)
        LAN_UpdateSettings([mode](LANINFO &lan) { lan.enableLan = mode; });
    if (acceptAddress(fn) != 0)
        return -1;
    // Read after acceptAddress, so that the copy holds the new mode and address.
    const LANINFO lan = LAN_GetSettings();
    const int r = LanDeviceDetect_Start(&lan, 1000);
    const bool byIp = lan.enableLan == 1;
    if (r == 0) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  LanDeviceDetect OK! enableLan(%d)", lan.enableLan);
        ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(byIp ? 572 : 573)));
    } else {
        Pub_LogMessage(LOG_GUI, fn, 3, "  LanDeviceDetect failed! enableLan(%d)", lan.enableLan);
        ui->statusLabel->setText(GUI_GetRedText(GetLangStr(byIp ? 574 : 575)));
    }
    // Hands the detection's own result to the caller, 0 meaning success; -1 is also returned above
    // for a refused address.
    return r;
}

int SetLanParam::DealWithSet()
{
    constexpr const char *fn = "SetLanParam::DealWithSet";
    ui->statusLabel->clear();
    // This lock is taken first and the record's lock inside it, by LAN_UpdateSettings. Code that
    // needs both must keep this order, or two threads could block each other.
    QMutexLocker lock(&slate::settings::iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile cfg(QString::fromUtf8(g_szConfigPath) + QStringLiteral("/serverconfig.dat"), IniFile::System);
    const int mode = selectedMode();
    int enableLan = 0;
    // With no button selected the record keeps its mode. The value to store is read in the same
    // update, so the file gets exactly what the record held then.
    LAN_UpdateSettings([&](LANINFO &lan) {
        if (mode >= 0)
            lan.enableLan = mode;
        enableLan = lan.enableLan;
    });
    // The choice is stored even when the address is refused below.
    cfg.setValue(QStringLiteral("LAN/enableLan"), enableLan);
    // The address goes to the file only when accepted; otherwise the stored one stays.
    const int accepted = acceptAddress(fn);
    if (accepted == 0 && mode == 1)
        cfg.setValue(QStringLiteral("LAN/IP"), ui->ipEdit->text());
    else if (accepted == 0 && mode == 2)
        cfg.setValue(QStringLiteral("LAN/mac"), ui->macEdit->text());
    // Runs after a refusal too, since the mode must still be written and the folder hidden again
    // before the return below.
    if (!cfg.sync())
        Pub_LogMessage(LOG_GUI, fn, 3, "write %s failed", qPrintable(cfg.fileName()));
    SetCfgFileAttributes(g_szConfigPath, 1);
    if (accepted != 0)
        return -1;
    ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(498)));
    return 0;
}

void SetLanParam::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Goes through close() so that closeEvent runs and the shell's flag is cleared.
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void SetLanParam::closeEvent(QCloseEvent *e)
{
    e->accept();
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
}

// The access-point dialog: its input checks, what Apply stores in the settings file (passwords
// scrambled) and in the Wi-Fi record, the record reaching a simulated NFC module, the NFC status
// poll with its overall limit, a set the box does not take, the box apply's 50 progress steps,
// the QR picture checked against the QR standard (symbol size, error-correction level read back
// from the format information) and module by module against libqrencode's matrix, and a picture
// of each page in English and Chinese with every text fitting.

#include "core/log.h"
#include "core/settings/apinfo.h"
#include "core/settings/schema.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/setup/setap.h"
#include "shell/gui_state.h"
#include "shell/setup_windows.h"
#include "shell/tool_windows.h"
#include "tests/peripherals/nfc_rig.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/wifi_box_sim.h"
#include "tests/support/net_tables_fixture.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/text_fit.h"
#include "ui_setap.h"

#include <QFontDatabase>
#include <QTimer>
#include <qrencode.h>

#include <cstring>

using namespace setuptest;
using slate::test::hostFrame;
using slate::test::LinkRig;
using slate::test::padded;
using slate::test::ReaderFixture;
using slate::test::TestInstall;

namespace {

void setField(char *field, int cap, const char *text)
{
    std::memset(field, 0, size_t(cap));
    std::strncpy(field, text, size_t(cap - 1));
}
#define SET_FIELD(f, text) setField(f, int(sizeof f), text)

// A stored record: local address, SSID, password, NDEF text, box address and a MAC address.
void presetRecord()
{
    g_stAPInfo = APInfo{};
    SET_FIELD(g_stAPInfo.localip, "192.168.8.2");
    SET_FIELD(g_stAPInfo.apip, "127.0.0.1");
    SET_FIELD(g_stAPInfo.ssid, "OldNet");
    SET_FIELD(g_stAPInfo.pwd, "oldpassword");
    SET_FIELD(g_stAPInfo.ndef, "room7");
    const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(g_stAPInfo.mac, mac, 6);
}

// The set-up environment (which resets the settings variables) in an AP mode with the stored
// record. The Wi-Fi box link sees fake network tables: no box adapter, no host address, a box
// port on loopback that nothing listens on, unless a test installs its own.
struct APEnv : SetupEnv
{
    explicit APEnv(int mode)
    {
        g_nIsAPNFC = mode;
        presetRecord();
        tables.install(1);
    }
    ~APEnv() { resetWifiBoxEnvironment(); }
    slate::test::NetTablesFixture tables;
};

// The simulated box reached as the gateway 127.0.0.1 of an ASIX adapter whose own address is
// 127.0.0.9.
void attachBox(APEnv &env, slate::sim::WifiBoxSim &box)
{
    env.tables.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
    env.tables.addRoute(QStringLiteral("enx1"), QStringLiteral("127.0.0.1"));
    env.tables.addAddress("enx1", "127.0.0.9");
    env.tables.install(box.port());
}

// A set or execute request as the box receives it: 7E 27 03 index, the text zero-padded to 36
// bytes, 6F.
QByteArray boxSet(int index, const QByteArray &text)
{
    return QByteArray::fromHex("7E2703") + char(index) + text.leftJustified(36, '\0') + char(0x6F);
}

// The frames the module receives for one record: SSID, password, local address and NDEF text,
// 5 GHz SSID and password, then the end of the record.
QByteArray moduleRecord(const QByteArray &ssid, const QByteArray &pwd, const QByteArray &addressAndNdef,
                        const QByteArray &ssid5G, const QByteArray &pwd5G)
{
    return hostFrame(0x65, "0:" + padded(ssid, 32)) + hostFrame(0x66, "1:" + padded(pwd, 32)) +
           hostFrame(0x67, "2:" + padded(addressAndNdef, 42)) + hostFrame(0x68, "7:" + padded(ssid5G, 32)) +
           hostFrame(0x69, "8:" + padded(pwd5G, 32)) + QByteArray::fromHex("7E04007A6FCE");
}

QString status(SetAP &dlg)
{
    return plain(dlg.form()->labelStatus->text());
}

bool isGreen(SetAP &dlg)
{
    return dlg.form()->labelStatus->text().contains(QLatin1String("green"));
}

// The 15 format-information bits of a QR symbol read from its modules beside the top-left finder
// pattern (row 8 left to right, then column 8 upwards, skipping the timing pattern), unmasked.
int formatBits(const QImage &img)
{
    auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 128 ? 1 : 0; };
    int bits = 0;
    for (int x = 0; x < 6; ++x)
        bits = bits << 1 | dark(x, 8);
    bits = bits << 1 | dark(7, 8);
    bits = bits << 1 | dark(8, 8);
    bits = bits << 1 | dark(8, 7);
    for (int y = 5; y >= 0; --y)
        bits = bits << 1 | dark(8, y);
    return bits ^ 0x5412;
}

// Whether the 15 bits are 5 data bits followed by their BCH(15,5) check bits (generator 0x537).
bool formatValid(int bits)
{
    int rem = (bits >> 10) << 10;
    for (int i = 14; i >= 10; --i)
        if (rem & (1 << i))
            rem ^= 0x537 << (i - 10);
    return (bits & 0x3FF) == rem;
}

// A 7 x 7 finder pattern with its top-left module at (x, y): dark ring, light ring, dark 3 x 3.
bool finderAt(const QImage &img, int x, int y)
{
    for (int dy = 0; dy < 7; ++dy)
        for (int dx = 0; dx < 7; ++dx) {
            const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
            const bool dark = ring != 2;
            if ((qGray(img.pixel(x + dx, y + dy)) < 128) != dark)
                return false;
        }
    return true;
}

// Reads the data of a QR symbol of version 1 to 5 at level L (one error-correction block, whose
// data codewords come first) from its modules: unmasks the data modules, reads them in the
// symbol's two-column zigzag from the bottom right, and parses the number, letter and 8-bit
// segments up to the terminator or the end of the data codewords. Empty when it cannot.
QByteArray decodeQr(const QImage &img)
{
    const int n = img.width();
    const int version = (n - 17) / 4;
    static const int kDataCodewords[6] = {0, 19, 34, 55, 80, 108};
    if (version < 1 || version > 5 || img.height() != n)
        return {};
    const int format = formatBits(img);
    if (!formatValid(format) || format >> 13 != 0b01)
        return {};
    const int mask = (format >> 10) & 7;
    auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 128; };
    auto function = [&](int x, int y) {
        if ((x <= 8 && y <= 8) || (x >= n - 8 && y <= 8) || (x <= 8 && y >= n - 8) || x == 6 || y == 6)
            return true;
        return version >= 2 && std::abs(x - (n - 7)) <= 2 && std::abs(y - (n - 7)) <= 2;
    };
    auto masked = [&](int i, int j) { // i row, j column
        switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        }
    };
    QVector<int> bits;
    bool upward = true;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int v = 0; v < n; ++v) {
            const int y = upward ? n - 1 - v : v;
            for (int x : {right, right - 1})
                if (!function(x, y))
                    bits << int(dark(x, y) != masked(y, x));
        }
        upward = !upward;
    }
    const int end = std::min(int(bits.size()), kDataCodewords[version] * 8);
    int pos = 0;
    bool ok = true;
    auto take = [&](int k) {
        int value = 0;
        for (int i = 0; i < k; ++i) {
            if (pos >= end) {
                ok = false;
                return 0;
            }
            value = value << 1 | bits[pos++];
        }
        return value;
    };
    static const char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    QByteArray out;
    while (ok && pos + 4 <= end) {
        const int mode = take(4);
        if (mode == 0)
            break;
        if (mode == 1) {
            int count = take(10);
            for (; count >= 3; count -= 3)
                out += QByteArray::number(take(10)).rightJustified(3, '0');
            if (count == 2)
                out += QByteArray::number(take(7)).rightJustified(2, '0');
            else if (count == 1)
                out += QByteArray::number(take(4));
        } else if (mode == 2) {
            int count = take(9);
            for (; count >= 2; count -= 2) {
                const int v = take(11);
                out += kLetters[(v / 45) % 45];
                out += kLetters[v % 45];
            }
            if (count == 1)
                out += kLetters[take(6) % 45];
        } else if (mode == 4) {
            for (int count = take(8); count > 0; --count)
                out += char(take(8));
        } else {
            return {};
        }
    }
    return ok ? out : QByteArray();
}

// The modules of a picture drawn at any scale, sampled at each module's centre.
QImage sampledModules(const QImage &picture, int n)
{
    QImage img(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            img.setPixel(x, y, picture.pixel(int((x + 0.5) * picture.width() / n), int((y + 0.5) * picture.height() / n)));
    return img;
}

QByteArray shippedLang()
{
    QFile f(qEnvironmentVariable("SLATE_SOURCE_DIR") + QStringLiteral("/resources/Config/lang.dat"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSetAP : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        peripheralLinks() = PeripheralLinks();
        SetAP::setIntervals(SetAP::Intervals());
        devtype = 0;
        g_com_nSaveAPInfoStatus = -1;
    }
    void cleanup()
    {
        SetAP::setIntervals(SetAP::Intervals());
        g_stAPInfo = APInfo{};
        g_nIsAPNFC = 0;
        devtype = 0;
    }

    // The first failing check shows its text and nothing is stored, sent or changed.
    void inputChecks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("ndef");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("box mode") << 1 << "192.168.8.2" << "Net" << "eightchr" << "n" << "";
        QTest::newRow("box mode, 7-character password") << 1 << "192.168.8.2" << "Net" << "sevench" << "n" << "T719";
        QTest::newRow("adapter mode, 7-character password") << 2 << "192.168.8.2" << "Net" << "sevench" << "n" << "";
        QTest::newRow("no local address") << 1 << "" << "Net" << "eightchr" << "n" << "T640T599";
        QTest::newRow("local address starting with 0") << 2 << "0.168.8.2" << "Net" << "eightchr" << "n"
                                                      << "T640T599";
        QTest::newRow("no SSID") << 1 << "192.168.8.2" << "" << "" << "n" << "T712T599";
        QTest::newRow("no password") << 2 << "192.168.8.2" << "Net" << "" << "n" << "T711T599";
        QTest::newRow("no NDEF, box mode") << 1 << "192.168.8.2" << "Net" << "eightchr" << "" << "NDEFT599";
        QTest::newRow("no NDEF, hidden row") << 2 << "192.168.8.2" << "Net" << "eightchr" << "" << "NDEFT599";
        // Texts longer than their fields (32 bytes; 42 for the local address and the NDEF text
        // together) are refused, not cut.
        const QString chinese11(11, QChar(0x6559)); // 33 bytes in UTF-8
        QTest::newRow("address and NDEF, 42 bytes") << 1 << "192.168.8.2" << "Net" << "eightchr" << QString(31, 'n')
                                                    << "";
        QTest::newRow("address and NDEF, 43 bytes") << 1 << "192.168.8.2" << "Net" << "eightchr" << QString(32, 'n')
                                                    << "NDEFT903";
        QTest::newRow("NDEF of 33 bytes") << 2 << "1.2.3.4" << "Net" << "eightchr" << QString(33, 'n') << "NDEFT903";
        QTest::newRow("SSID of 33 bytes") << 2 << "1.2.3.4" << chinese11 << "eightchr" << "n" << "T712T903";
        QTest::newRow("password of 33 bytes") << 2 << "1.2.3.4" << "Net" << chinese11 << "n" << "T711T903";
    }
    void inputChecks()
    {
        QFETCH(int, mode);
        QFETCH(QString, ip);
        QFETCH(QString, ssid);
        QFETCH(QString, pwd);
        QFETCH(QString, ndef);
        QFETCH(QString, refusal);
        APEnv env(mode);
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg.form();
        if (ip.isEmpty())
            for (IPInputEdit *box : ui->iplineEdit->boxes())
                box->clear();
        else
            ui->iplineEdit->setText(ip);
        ui->lineEditSSID->setText(ssid);
        ui->lineEditPwd->setText(pwd);
        ui->ndefEdit->setText(ndef);
        const APInfo before = g_stAPInfo;
        const QByteArray file = TestInstall::readFile(env.file("serverconfig.dat"));
        dlg.statusTimer()->stop();
        g_com_nSaveAPInfoStatus = -1;

        QCOMPARE(dlg.CheckInput(), refusal.isEmpty() ? 0 : -1);
        QCOMPARE(status(dlg), refusal);
        if (refusal.isEmpty())
            return;
        dlg.on_setBtn_clicked();
        QCOMPARE(status(dlg), refusal);
        QVERIFY(!isGreen(dlg));
        QCOMPARE(TestInstall::readFile(env.file("serverconfig.dat")), file);
        QVERIFY(std::memcmp(&before, &g_stAPInfo, sizeof before) == 0);
        QCOMPARE(g_com_nSaveAPInfoStatus.load(), -1);
        QVERIFY(!dlg.statusTimer()->isActive() && !dlg.progressTimer()->isActive());
    }

    // Adapter mode: Apply stores the six keys (passwords scrambled, the file private), changes
    // the record (keeping its MAC address) and the NFC link writes it into the module; the log
    // never carries a password.
    void adapterModeApply()
    {
        APEnv env(2);
        g_nDebugLevel = 7;
        {
            ReaderFixture f;
            LinkRig rig(f);
            SetAP dlg;
            dlg.setAttribute(Qt::WA_DeleteOnClose, false);
            Ui::SetAP *ui = dlg.form();
            // Opening writes the stored record into the module.
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
            dlg.SlotSetToNFCStatus();
            QCOMPARE(status(dlg), QStringLiteral("T744T591"));
            QVERIFY(isGreen(dlg) && !dlg.statusTimer()->isActive() && !dlg.statusLimitTimer()->isActive());
            QCOMPARE(rig.module.items().at(0).data, "0:" + padded("OldNet", 32));
            rig.module.clear();

            // The box rows are hidden, the local address may be edited.
            QVERIFY(ui->apIpEdit->isHidden() && ui->ndefEdit->isHidden() && ui->apIPLabel->isHidden());
            ui->iplineEdit->setText(QStringLiteral("192.168.8.20"));
            ui->lineEditSSID->setText(QStringLiteral("Classroom-7"));
            ui->lineEditPwd->setText(QStringLiteral("secret7"));
            ui->lineEditSSID_5G->setText(QStringLiteral("Classroom-7-5G"));
            ui->lineEditPwd_5G->setText(QStringLiteral("fivegig-55"));
            dlg.on_setBtn_clicked();
            QCOMPARE(status(dlg), QString());
            QVERIFY(dlg.statusTimer()->isActive());
            QVERIFY(!dlg.progressTimer()->isActive()); // no box in this mode

            QCOMPARE(env.stored("AP/IP"), QStringLiteral("192.168.8.20"));
            QCOMPARE(env.stored("AP/ssid"), QStringLiteral("Classroom-7"));
            QCOMPARE(env.stored("AP/ssid_5G"), QStringLiteral("Classroom-7-5G"));
            QCOMPARE(env.stored("AP/ndef"), QStringLiteral("room7"));
            QVERIFY(env.stored("AP/pwd") != QStringLiteral("secret7"));
            QCOMPARE(UnmaskPassword(env.stored("AP/pwd")), QStringLiteral("secret7"));
            QCOMPARE(UnmaskPassword(env.stored("AP/pwd_5G")), QStringLiteral("fivegig-55"));
            const QFileDevice::Permissions perms = QFile::permissions(env.file("serverconfig.dat"));
            QVERIFY(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
            QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                               QFileDevice::WriteOther)));
            const QByteArray raw = TestInstall::readFile(env.file("serverconfig.dat"));
            QVERIFY(!raw.contains("secret7") && !raw.contains("fivegig-55"));

            QCOMPARE(QByteArray(g_stAPInfo.ssid), QByteArray("Classroom-7"));
            QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("secret7"));
            QCOMPARE(QByteArray(g_stAPInfo.localip), QByteArray("192.168.8.20"));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(g_stAPInfo.mac), 6),
                     QByteArray::fromHex("021122334455"));

            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
            dlg.SlotSetToNFCStatus();
            QCOMPARE(status(dlg), QStringLiteral("T744T591"));
            const QByteArray expected =
                moduleRecord("Classroom-7", "secret7", "192.168.8.20room7", "Classroom-7-5G", "fivegig-55");
            QCOMPARE(rig.module.frames().toHex(' '), expected.toHex(' '));

            // A module that refuses the password: the failure text.
            rig.module.clear();
            rig.module.setRefused({0x66});
            dlg.on_setBtn_clicked();
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 2);
            dlg.SlotSetToNFCStatus();
            QCOMPARE(status(dlg), QStringLiteral("T744T546"));
            QVERIFY(!isGreen(dlg) && !dlg.statusTimer()->isActive());
        }
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        const QByteArray log = TestInstall::readFile(env.install.dataDir() + "/debug_gui.txt");
        QVERIFY(log.contains("strSSID:Classroom-7"));
        QVERIFY(log.contains("strIP:192.168.8.20"));
        for (const char *secret : {"secret7", "fivegig-55", "oldpassword"})
            QVERIFY2(!log.contains(secret), secret);
    }

    // A missing settings file stops Apply before anything is stored or sent.
    void missingSettingsFile()
    {
        APEnv env(2);
        QVERIFY(QFile::remove(env.file("serverconfig.dat")));
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.form()->lineEditSSID->setText(QStringLiteral("Other"));
        dlg.statusTimer()->stop();
        g_com_nSaveAPInfoStatus = -1;
        dlg.on_setBtn_clicked();
        QCOMPARE(status(dlg), QStringLiteral("T652T546"));
        QVERIFY(!QFile::exists(env.file("serverconfig.dat")));
        QCOMPARE(QByteArray(g_stAPInfo.ssid), QByteArray("OldNet"));
        QCOMPARE(g_com_nSaveAPInfoStatus.load(), -1);
    }

    // The NFC status poll: 1000 ms, within a 60 s limit; a state that stays pending shows nothing
    // until the limit ends the poll with the failure text; no module known fails at once.
    void nfcStatusPoll()
    {
        APEnv env(1);
        devtype = 1; // a module is known, but no link serves the request
        {
            SetAP dlg;
            dlg.setAttribute(Qt::WA_DeleteOnClose, false);
            QCOMPARE(dlg.statusTimer()->interval(), 1000);
            QVERIFY(dlg.statusTimer()->isActive());
            QCOMPARE(dlg.statusLimitTimer()->interval(), 60000);
            QVERIFY(dlg.statusLimitTimer()->isActive() && dlg.statusLimitTimer()->isSingleShot());
            QCOMPARE(dlg.progressTimer()->isActive(), false);
            dlg.form()->labelStatus->clear();
            dlg.SlotSetToNFCStatus();
            QCOMPARE(status(dlg), QString());
            QVERIFY(dlg.statusTimer()->isActive());
        }
        // A link that never answers: the limit ends the poll (the intervals shortened, the timers
        // running for real).
        SetAP::setIntervals({3600000, 0, 1000});
        {
            SetAP dlg;
            dlg.setAttribute(Qt::WA_DeleteOnClose, false);
            dlg.form()->labelStatus->clear();
            QTRY_COMPARE(status(dlg), QStringLiteral("T744T546"));
            QVERIFY(!dlg.statusTimer()->isActive());
            QCOMPARE(SetAPInfoToNFC_Status(), 1);
        }
        devtype = 0;
        SetAP::setIntervals({0, 3600000, 1000});
        {
            SetAP dlg;
            dlg.setAttribute(Qt::WA_DeleteOnClose, false);
            QTRY_COMPARE(status(dlg), QStringLiteral("T744T546"));
            QVERIFY(!dlg.statusTimer()->isActive() && !dlg.statusLimitTimer()->isActive());
        }
    }

    // Box mode: a set the box does not take (no box to reach, or a set reply naming another item)
    // ends in red at once: no apply script, nothing stored, the Wi-Fi record and the NFC module
    // keep what they had, and the edits (and so the QR text) show it again.
    void boxRefusesTheSet_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("ssid"); // in the record, and shown after the refusal
        QTest::addColumn<QString>("pwd");
        QTest::newRow("no box") << false << "OldNet" << "oldpassword";
        QTest::newRow("set reply for another item") << true << "BoxNet" << "box-pass-24";
    }
    void boxRefusesTheSet()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, ssid);
        QFETCH(QString, pwd);
        APEnv env(1);
        slate::sim::WifiBoxSim box("127.0.0.1");
        QVERIFY(box.ok());
        box.setValue(2, "BoxNet");
        box.setValue(3, "box-pass-24");
        box.setValue(4, ""); // no 5 GHz network
        if (reachable)
            attachBox(env, box);
        ReaderFixture f;
        std::unique_ptr<SetAP> dlg;
        whilePumping(f, [&] { dlg.reset(new SetAP); });
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg->form();
        QCOMPARE(status(*dlg), reachable ? QString() : QStringLiteral("T717T652T611"));
        QVERIFY(!ui->apIpEdit->isHidden() && !ui->ndefEdit->isHidden());
        QVERIFY(ui->iplineEdit->boxes().at(0)->isReadOnly());
        const APInfo before = APInfo_Copy();
        QCOMPARE(QByteArray(before.ssid), ssid.toUtf8());
        const QByteArray file = TestInstall::readFile(env.file("serverconfig.dat"));
        box.setFailure(slate::sim::WifiBoxSim::OtherItemSetReply);
        box.clearFrames();
        g_com_nSaveAPInfoStatus = -1;

        ui->lineEditSSID->setText(QStringLiteral("NewNet"));
        ui->lineEditPwd->setText(QStringLiteral("newpass88"));
        ui->ndefEdit->setText(QStringLiteral("room9"));
        whilePumping(f, [&] { dlg->on_setBtn_clicked(); });
        QCOMPARE(status(*dlg), QStringLiteral("T546"));
        QVERIFY(!isGreen(*dlg));
        QVERIFY(!dlg->progressTimer()->isActive() && ui->progressBar->isHidden() && ui->markButton->isEnabled());
        if (reachable) {
            // The first refusal ends the set.
            QVERIFY(box.waitForFrames(1));
            QCOMPARE(box.frames(), QList<QByteArray>{boxSet(2, "NewNet")});
        } else {
            QCOMPARE(box.connections(), 0);
        }
        QVERIFY(box.scripts().isEmpty());
        QCOMPARE(box.value(2), QByteArray("BoxNet"));
        QCOMPARE(TestInstall::readFile(env.file("serverconfig.dat")), file);
        QVERIFY(std::memcmp(&before, &g_stAPInfo, sizeof before) == 0);
        QCOMPARE(g_com_nSaveAPInfoStatus.load(), -1);
        QCOMPARE(ui->lineEditSSID->text(), ssid);
        QCOMPARE(ui->lineEditPwd->text(), pwd);
        QCOMPARE(dlg->qrText(), ssid + ";" + pwd + ";" + ui->iplineEdit->text());
    }

    // Box mode against a simulated box on loopback with the NFC link running on a simulated
    // module: opening reads the box's texts and the module gets them, Apply stores the NDEF text
    // only, sets the changed texts on the box, the NFC link writes the new record into the module,
    // the box's apply script runs and after 50 steps the box is found back; a box that has gone
    // away by then is reported.
    void boxModeApply()
    {
        APEnv env(1);
        g_nDebugLevel = 7;
        slate::sim::WifiBoxSim box("127.0.0.1");
        QVERIFY(box.ok());
        box.setValue(2, "BoxNet");
        box.setValue(3, "box-pass-24");
        box.setValue(4, "BoxNet-5G");
        box.setValue(5, "box-pass-5g");
        attachBox(env, box);
        {
            ReaderFixture f;
            LinkRig rig(f);
            std::unique_ptr<SetAP> dlg;
            whilePumping(f, [&] { dlg.reset(new SetAP); });
            dlg->setAttribute(Qt::WA_DeleteOnClose, false);
            Ui::SetAP *ui = dlg->form();
            QCOMPARE(ui->lineEditSSID->text(), QStringLiteral("BoxNet"));
            QCOMPARE(ui->lineEditPwd->text(), QStringLiteral("box-pass-24"));
            QCOMPARE(ui->lineEditSSID_5G->text(), QStringLiteral("BoxNet-5G"));
            QCOMPARE(ui->apIpEdit->text(), QStringLiteral("127.0.0.1"));
            QCOMPARE(ui->iplineEdit->text(), QStringLiteral("127.0.0.9"));
            QCOMPARE(ui->ndefEdit->text(), QStringLiteral("room7"));
            QCOMPARE(status(*dlg), QString());
            // The texts read from the box reach the module.
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
            QCOMPARE(rig.module.frames().toHex(' '), moduleRecord("BoxNet", "box-pass-24", "127.0.0.9room7",
                                                                  "BoxNet-5G", "box-pass-5g")
                                                         .toHex(' '));
            rig.module.clear();
            box.clearFrames();

            ui->lineEditSSID->setText(QStringLiteral("NewNet"));
            ui->lineEditPwd->setText(QStringLiteral("newpass88"));
            ui->ndefEdit->setText(QStringLiteral("room9"));
            whilePumping(f, [&] { dlg->on_setBtn_clicked(); });
            QCOMPARE(env.stored("AP/ndef"), QStringLiteral("room9"));
            QCOMPARE(env.stored("AP/ssid"), QString());
            QCOMPARE(env.stored("AP/pwd"), QString());
            // The two changed texts, then the apply script, which the box may still be reading when
            // the dialog's call returns.
            const QList<QByteArray> sets = {boxSet(2, "NewNet"), boxSet(3, "newpass88"), boxSet(1, "internet.sh")};
            QVERIFY(box.waitForFrames(sets.size()));
            QCOMPARE(box.frames(), sets);
            QCOMPARE(box.value(2), QByteArray("NewNet"));
            QCOMPARE(box.scripts(), QList<QByteArray>{"internet.sh"});
            QCOMPARE(status(*dlg), QStringLiteral("T720"));
            QVERIFY(isGreen(*dlg) && dlg->progressTimer()->isActive());

            // The new record in the module: the texts entered, the 5 GHz pair as the box had it.
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
            QCOMPARE(rig.module.frames().toHex(' '), moduleRecord("NewNet", "newpass88", "127.0.0.9room9",
                                                                  "BoxNet-5G", "box-pass-5g")
                                                         .toHex(' '));
            const APInfo written = APInfo_Copy();
            QCOMPARE(QByteArray(written.apip), QByteArray("127.0.0.1"));

            for (int i = 1; i < SetAP::kProgressSteps; ++i)
                dlg->slotUpdateProgressBarTimeout();
            const int before = box.connections();
            whilePumping(f, [&] { dlg->slotUpdateProgressBarTimeout(); });
            QCOMPARE(box.connections(), before + 1); // the box is asked whether it is back
            QCOMPARE(status(*dlg), QStringLiteral("T710T591"));
            QVERIFY(isGreen(*dlg) && !dlg->progressTimer()->isActive() && ui->markButton->isEnabled());

            // A second apply while the next one's wait runs starts the count again; the box has
            // gone away when it is asked at the end.
            ui->lineEditSSID->setText(QStringLiteral("OtherNet"));
            whilePumping(f, [&] { dlg->on_setBtn_clicked(); });
            for (int i = 0; i < 20; ++i)
                dlg->slotUpdateProgressBarTimeout();
            QCOMPARE(ui->progressBar->value(), 40);
            ui->lineEditSSID->setText(QStringLiteral("ThirdNet"));
            whilePumping(f, [&] { dlg->on_setBtn_clicked(); });
            QCOMPARE(ui->progressBar->value(), ui->progressBar->minimum() - 1); // reset
            for (int i = 1; i < SetAP::kProgressSteps; ++i) {
                dlg->slotUpdateProgressBarTimeout();
                QCOMPARE(ui->progressBar->value(), i * 2);
            }
            QCOMPARE(status(*dlg), QStringLiteral("T720"));
            box.setFailure(slate::sim::WifiBoxSim::RefuseConnect);
            whilePumping(f, [&] { dlg->slotUpdateProgressBarTimeout(); });
            QVERIFY(!dlg->progressTimer()->isActive() && ui->progressBar->isHidden() && ui->markButton->isEnabled());
            QCOMPARE(status(*dlg), QStringLiteral("T710T546"));
            QVERIFY(!isGreen(*dlg));
            dlg.reset();
        }
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        const QByteArray log = TestInstall::readFile(env.install.dataDir() + "/debug_gui.txt") +
                               TestInstall::readFile(env.install.dataDir() + "/debug_com.txt");
        QVERIFY(log.contains("strSSID:NewNet"));
        for (const char *secret : {"newpass88", "box-pass-24", "box-pass-5g"})
            QVERIFY2(!log.contains(secret), secret);
    }

    // The box apply: an apply script that cannot be sent fails at once; a sent one starts the
    // wait, which runs on its own timer with the injected step, all 50 steps through the event
    // loop, and ends with the box found back.
    void boxApplyOnItsTimer()
    {
        APEnv env(1);
        SetAP::setIntervals({3600000, 3600000, 0});
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg.form();
        ui->lineEditSSID->setText(QStringLiteral("Classroom-7"));
        ui->lineEditPwd->setText(QStringLiteral("secret-77"));
        QCOMPARE(dlg.ApplyToAPBox(), -1);
        QCOMPARE(status(dlg), QStringLiteral("T710T546"));
        QVERIFY(!isGreen(dlg) && !dlg.progressTimer()->isActive() && ui->markButton->isEnabled());

        slate::sim::WifiBoxSim box("127.0.0.1");
        QVERIFY(box.ok());
        attachBox(env, box);
        QCOMPARE(dlg.ApplyToAPBox(), 0);
        QVERIFY(dlg.progressTimer()->isActive() && !ui->markButton->isEnabled());
        QTRY_VERIFY(!dlg.progressTimer()->isActive());
        QCOMPARE(ui->progressBar->value(), 100);
        QCOMPARE(status(dlg), QStringLiteral("T710T591"));
        QVERIFY(box.waitForFrames(1));
        QCOMPARE(box.scripts(), QList<QByteArray>{"internet.sh"});
    }

    // The QR symbol of a text: at most the smallest version whose 8-bit capacity at level L holds
    // the text's bytes (17, 32, 53, 78, 106, 134 bytes for versions 1 to 6), exactly that version
    // for text that gains nothing from the number and letter modes (lower-case letters);
    // 17 + 4 x version modules wide, level L in its format information, finder patterns in three
    // corners, and module by module what libqrencode encoded.
    void qrSymbol_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("exact");
        QTest::newRow("17 bytes") << QString(17, QLatin1Char('a')) << 1 << true;
        QTest::newRow("18 bytes") << QString(18, QLatin1Char('a')) << 2 << true;
        QTest::newRow("32 bytes") << QString(32, QLatin1Char('b')) << 2 << true;
        QTest::newRow("33 bytes") << QString(33, QLatin1Char('b')) << 3 << true;
        QTest::newRow("134 bytes") << QString(134, QLatin1Char('c')) << 6 << true;
        QTest::newRow("135 bytes") << QString(135, QLatin1Char('c')) << 7 << true;
        QTest::newRow("three parts, 33 bytes") << QStringLiteral("Classroom-7;secret-77;192.168.8.2") << 3 << false;
        QTest::newRow("five parts, 60 bytes")
            << QStringLiteral("Classroom-7;secret-77;192.168.8.2;Classroom-7-5G;fivegig-55") << 4 << false;
        QTest::newRow("Chinese SSID, 34 bytes") << QStringLiteral("教室七号;secret-77;192.168.8.2") << 3 << false;
    }
    void qrSymbol()
    {
        QFETCH(QString, text);
        QFETCH(int, version);
        QFETCH(bool, exact);
        int got = 0;
        const QImage img = SetAP::qrModules(text, &got);
        if (exact)
            QCOMPARE(got, version);
        else
            QVERIFY2(got >= 1 && got <= version, qPrintable(QString::number(got)));
        QCOMPARE(img.size(), QSize(17 + 4 * got, 17 + 4 * got));
        const int n = img.width();
        QVERIFY(finderAt(img, 0, 0) && finderAt(img, n - 7, 0) && finderAt(img, 0, n - 7));
        const int format = formatBits(img);
        QVERIFY(formatValid(format));
        QCOMPARE(format >> 13, 0b01); // level L
        QRcode *ref = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        QVERIFY(ref);
        QCOMPARE(ref->width, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                QVERIFY2((qGray(img.pixel(x, y)) < 128) == bool(ref->data[y * n + x] & 1),
                         qPrintable(QStringLiteral("module %1,%2").arg(x).arg(y)));
        QRcode_free(ref);
        if (got <= 5)
            QCOMPARE(decodeQr(img), text.toUtf8());
        QVERIFY(SetAP::qrModules(QString()).isNull());
    }

    // The QR button: the text of three or five parts, the picture 160 x 155 with each module's
    // centre in the module's colour, page 1 shown; refused input shows no picture.
    void qrButton_data()
    {
        QTest::addColumn<QString>("ssid5G");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.4 GHz") << "" << "Classroom-7;secret-77;192.168.8.2";
        QTest::newRow("with 5 GHz") << "Classroom-7-5G" << "Classroom-7;secret-77;192.168.8.2;Classroom-7-5G;fivegig-55";
    }
    void qrButton()
    {
        QFETCH(QString, ssid5G);
        QFETCH(QString, text);
        APEnv env(2);
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg.form();
        ui->lineEditSSID->setText(QStringLiteral("Classroom-7"));
        ui->lineEditPwd->setText(QStringLiteral("secret-77"));
        ui->lineEditSSID_5G->setText(ssid5G);
        ui->lineEditPwd_5G->setText(QStringLiteral("fivegig-55"));
        QCOMPARE(dlg.qrText(), text);
        QCOMPARE(dlg.qrText().split(QLatin1Char(';')).size(), ssid5G.isEmpty() ? 3 : 5);
        ui->markButton->click();
        QCOMPARE(ui->stackedWidget->currentIndex(), 1);
        const QImage shown = dlg.qrPicture().toImage();
        QCOMPARE(shown.size(), QSize(160, 155));
        QCOMPARE(ui->showPicLabel->pixmap(Qt::ReturnByValue).size(), QSize(160, 155));
        // Read back from the shown picture, whose symbol size follows from its finder pattern.
        int n = 0;
        while (n < 160 && qGray(shown.pixel(n, 0)) < 128)
            ++n;
        // Seven modules of the finder pattern; the nearest size a symbol can have (17 + 4 x version).
        const double estimate = 160.0 * 7 / n;
        const int size = 17 + 4 * int(std::lround((estimate - 17) / 4));
        QCOMPARE(decodeQr(sampledModules(shown, size)), text.toUtf8());
        ui->returnButton->click();
        QCOMPARE(ui->stackedWidget->currentIndex(), 3);

        ui->lineEditPwd->clear();
        ui->markButton->click();
        QCOMPARE(status(dlg), QStringLiteral("T711T599"));
        QCOMPARE(ui->stackedWidget->currentIndex(), 3);
        QVERIFY(ui->showPicLabel->pixmap(Qt::ReturnByValue).isNull());

        dlg.ShowQRCode(QString());
        QVERIFY(dlg.qrPicture().isNull());
        const QImage white = ui->showPicLabel->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(white.size(), QSize(64, 64));
        QCOMPARE(white.pixel(10, 50), qRgb(255, 255, 255));
    }

    // Page buttons, password boxes, the short-password notice, Return in a password, Escape.
    void controls()
    {
        APEnv env(1);
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg.form();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(ui->pushButton_5G->isVisible());
        QCOMPARE(ui->stackedWidget->currentIndex(), 3);
        const struct
        {
            QPushButton *button;
            int page;
        } pages[] = {{ui->pushButton_5G, 2}, {ui->pushButton_ip, 0}, {ui->pushButton_wifi, 3}};
        for (const auto &p : pages) {
            p.button->click();
            QCOMPARE(ui->stackedWidget->currentIndex(), p.page);
            for (QPushButton *b : {ui->pushButton_wifi, ui->pushButton_5G, ui->pushButton_ip})
                QCOMPARE(b->styleSheet(), QString::fromLatin1(b == p.button
                                                                   ? "background-color:rgb(240,240,240);border:0px;"
                                                                   : "background-color:transparent;border:0px;"));
        }

        QCOMPARE(ui->lineEditPwd->echoMode(), QLineEdit::Password);
        ui->showPswBox->click();
        QCOMPARE(ui->lineEditPwd->echoMode(), QLineEdit::Normal);
        ui->showPswBox->click();
        QCOMPARE(ui->lineEditPwd->echoMode(), QLineEdit::Password);
        ui->showPswBox_2->click();
        QCOMPARE(ui->lineEditPwd_5G->echoMode(), QLineEdit::Normal);

        // Box mode: only letters and digits in a password, 32 characters at most.
        ui->lineEditPwd->clear();
        QTest::keyClicks(ui->lineEditPwd, QStringLiteral("ab;c d9"));
        QCOMPARE(ui->lineEditPwd->text(), QStringLiteral("abcd9"));
        QCOMPARE(ui->lineEditSSID->maxLength(), 32);
        // Return in a password does nothing; leaving a short one brings the notice.
        QTest::keyClick(ui->lineEditPwd, Qt::Key_Return);
        QVERIFY(prompts.boxes().isEmpty());
        dlg.on_lineEditPwd_editingFinished();
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes().at(0).title, QStringLiteral("T671"));
        QCOMPARE(prompts.boxes().at(0).text, QStringLiteral("T719"));
        ui->lineEditPwd_5G->setText(QStringLiteral("longenough"));
        dlg.on_lineEditPwd_5G_editingFinished();
        QCOMPARE(prompts.boxes().size(), 1);

        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(env.closed, 1);
        QVERIFY(!dlg.statusTimer()->isActive());

        g_nIsAPNFC = 2;
        SetAP adapter;
        adapter.setAttribute(Qt::WA_DeleteOnClose, false);
        adapter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&adapter));
        QVERIFY(!adapter.form()->pushButton_5G->isVisible());
        QVERIFY(!adapter.form()->ndefEdit->isVisible());
        QVERIFY(!adapter.form()->iplineEdit->boxes().at(0)->isReadOnly());
    }

    // The tray's entry makes a new dialog on each use; closing it clears the one-window flag.
    void trayEntry()
    {
        APEnv env(2);
        ResetToolWindows();
        InstallSetupWindows();
        QVERIFY(ToolWindowAvailable(ToolWindow::SetAP));
        QPointer<QWidget> w = ToolWindowFactoryFor(ToolWindow::SetAP)(nullptr);
        QVERIFY(qobject_cast<SetAP *>(w.data()));
        g_nDialogShowing = 1;
        w->show();
        w->close();
        QCOMPARE(g_nDialogShowing, 0);
        QTRY_VERIFY(w.isNull()); // deleted on close
        ResetToolWindows();
        slate::peripherals::setupLinks() = {};
    }

    // A picture of each page in English and Chinese with the shipped texts, with every text
    // (the status lines too) fitting its widget.
    void pictures_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QStringLiteral("ENG");
        QTest::newRow("Chinese") << QStringLiteral("CHS");
    }
    void pictures()
    {
        QFETCH(QString, lang);
        QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
                 "no font with Chinese glyphs is installed");
        APEnv env(1);
        TestInstall::writeFile(env.file("lang.dat"), shippedLang());
        g_strLanguage = lang;
        devtype = 1;
        SetAP dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetAP *ui = dlg.form();
        ui->lineEditSSID->setText(QStringLiteral("Classroom-7"));
        ui->lineEditPwd->setText(QStringLiteral("secret-77"));
        ui->lineEditSSID_5G->setText(QStringLiteral("Classroom-7-5G"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        auto check = [&](const QString &name) {
            QCoreApplication::processEvents();
            QVERIFY(dlg.grab().save(dir + QStringLiteral("/setap_%1_%2.png").arg(name, lang)));
            const QStringList cut = slate::test::textsCutOff(&dlg, {QStringLiteral("ipLine")});
            for (const QString &line : cut)
                qWarning("%s: %s", qPrintable(name), qPrintable(line));
            QVERIFY2(cut.isEmpty(), qPrintable(name));
        };
        const char *names[] = {"ip", "qr", "wifi5g", "wifi"};
        for (int page : {3, 2, 0}) {
            ui->stackedWidget->setCurrentIndex(page);
            check(QString::fromLatin1(names[page]));
        }
        ui->markButton->click();
        QCOMPARE(ui->stackedWidget->currentIndex(), 1);
        check(QString::fromLatin1(names[1]));
        ui->stackedWidget->setCurrentIndex(3);
        ui->progressBar->show();
        ui->progressBar->setValue(40);
        const QString statuses[] = {
            GUI_GetGreenText(GetLangStr(720)),
            GUI_GetGreenText(GetLangStr(744) + GetLangStr(591)),
            GUI_GetRedText(GetLangStr(744) + GetLangStr(546)),
            GUI_GetRedText(GetLangStr(717) + GetLangStr(652) + GetLangStr(611)),
            GUI_GetRedText(GetLangStr(710) + GetLangStr(546)),
            GUI_GetRedText(GetLangStr(640) + GetLangStr(599)),
            GUI_GetRedText(GetLangStr(719)),
            GUI_GetRedText(GetLangStr(712) + GetLangStr(903)),
        };
        int k = 0;
        for (const QString &s : statuses) {
            ui->labelStatus->setText(s);
            check(QStringLiteral("status%1").arg(k++));
        }
    }
};

QTEST_MAIN(TestSetAP)
#include "tst_setap.moc"

// The LAN board dialog: the address checks with their refusal texts, what Save stores, the
// address row following the buttons, and Check finding (or not) a simulated module on loopback by
// IP and by MAC through the board code's search.

#include "boards/families/lan_em.h"
#include "boards/scan/scan_registry.h"
#include "peripherals/setup/setlanparam.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/lan_module.h"
#include "tests/support/lan_record_lock.h"
#include "tests/support/reader_fixture.h"
#include "ui_setlanparam.h"

#include <QRadioButton>
#include <QValidator>
#include <atomic>
#include <cstring>
#include <thread>

using namespace setuptest;
using slate::sim::LanModuleSim;
using slate::sim::LanModuleSpec;
using slate::test::ReaderFixture;

namespace {

void setLan(int mode, const char *ip, const QByteArray &mac)
{
    g_stLanInfo = LANINFO{};
    g_stLanInfo.enableLan = mode;
    std::snprintf(g_stLanInfo.IP, sizeof g_stLanInfo.IP, "%s", ip);
    std::memcpy(g_stLanInfo.mac, mac.constData(), 6);
}

} // namespace

class TestSetLanParam : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setLan(0, "", QByteArray(6, '\0')); }

    // Save with each address: the refusal text or the stored key; the choice is stored always.
    void addresses_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::newRow("ip") << 1 << "192.168.1.10" << "T498";
        QTest::newRow("ip octet 256") << 1 << "192.168.1.256" << "T511";
        QTest::newRow("ip three octets") << 1 << "192.168.1" << "T511";
        QTest::newRow("ip empty") << 1 << "" << "T509";
        QTest::newRow("mac") << 2 << "00-1a-2B-3c-4D-5e" << "T498";
        QTest::newRow("mac colons") << 2 << "00:1A:2B:3C:4D:5E" << "T539";
        QTest::newRow("mac five groups") << 2 << "00-1A-2B-3C-4D" << "T539";
        QTest::newRow("mac empty") << 2 << "" << "T538";
    }
    void addresses()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, status);
        SetupEnv env;
        setLan(0, "10.1.1.1", QByteArray::fromHex("0a0b0c0d0e0f"));
        SetLanParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetLanParam *ui = dlg.form();
        (mode == 1 ? ui->useLanIPRadio : ui->useLanMacRadio)->setChecked(true);
        QLineEdit *edit = mode == 1 ? ui->ipEdit : ui->macEdit;
        edit->setText(text);
        const bool ok = status == QLatin1String("T498");
        const char *key = mode == 1 ? "LAN/IP" : "LAN/mac";
        const QString before = env.stored(key);
        // The edit's validator takes exactly the accepted addresses as complete.
        QCOMPARE(edit->hasAcceptableInput(), ok);
        QCOMPARE(dlg.DealWithSet(), ok ? 0 : -1);
        QCOMPARE(plain(ui->statusLabel->text()), status);
        QCOMPARE(env.stored("LAN/enableLan"), QString::number(mode));
        QCOMPARE(env.stored(key), ok ? text : before);
        if (ok && mode == 2)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(g_stLanInfo.mac), 6),
                     QByteArray::fromHex("001a2b3c4d5e"));
        if (!ok)
            QCOMPARE(QByteArray(g_stLanInfo.IP), QByteArray("10.1.1.1"));
    }

    void shorterAddressReplacesTheWholeField()
    {
        SetupEnv env;
        setLan(1, "192.168.100.100", QByteArray(6, '\0'));
        SetLanParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.form()->ipEdit->setText(QStringLiteral("10.0.0.1"));
        QCOMPARE(dlg.DealWithSet(), 0);
        QCOMPARE(QByteArray(g_stLanInfo.IP, sizeof g_stLanInfo.IP), QByteArray("10.0.0.1").leftJustified(17, '\0'));
    }

    // The scan copies the LAN record on its own thread under the record's lock: Save changes the
    // record only under it. While another thread holds the lock the record stays as it was, and
    // the change comes once the lock is free.
    void saveWaitsForTheRecordLock()
    {
        SetupEnv env;
        setLan(1, "192.168.100.100", QByteArray(6, '\0'));
        SetLanParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.form()->ipEdit->setText(QStringLiteral("10.0.0.1"));
        QCOMPARE(slate::test::lanIpSeenUnderLock([&] { QCOMPARE(dlg.DealWithSet(), 0); }),
                 QByteArray("192.168.100.100"));
        QCOMPARE(QByteArray(LAN_GetSettings().IP), QByteArray("10.0.0.1"));
        QCOMPARE(LAN_GetSettings().enableLan, 1);
    }

    // The address row follows the buttons and is filled from the record, dropping typed text.
    void addressRowFollowsTheButtons()
    {
        SetupEnv env;
        setLan(1, "192.168.0.7", QByteArray::fromHex("0a1b2c3d4e5f"));
        SetLanParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.show();
        Ui::SetLanParam *ui = dlg.form();
        QVERIFY(ui->useLanIPRadio->isChecked());
        QVERIFY(ui->ipEdit->isVisible() && !ui->macEdit->isVisible());
        QCOMPARE(ui->ipEdit->text(), QStringLiteral("192.168.0.7"));
        QVERIFY(ui->checkButton->isEnabled());
        ui->ipEdit->setText(QStringLiteral("1.2.3.4"));
        ui->useLanMacRadio->setChecked(true);
        QVERIFY(!ui->ipEdit->isVisible() && ui->macEdit->isVisible());
        QCOMPARE(ui->macEdit->text(), QStringLiteral("0A-1B-2C-3D-4E-5F"));
        ui->useLanIPRadio->setChecked(true);
        QCOMPARE(ui->ipEdit->text(), QStringLiteral("192.168.0.7"));
        // No LAN board: no row, Check disabled, Save stores 0.
        ui->notUseLanRadio->setChecked(true);
        QVERIFY(!ui->ipEdit->isVisible() && !ui->macEdit->isVisible());
        QVERIFY(!ui->checkButton->isEnabled());
        QCOMPARE(dlg.DealWithSet(), 0);
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T498"));
        QCOMPARE(env.stored("LAN/enableLan"), QStringLiteral("0"));
        QCOMPARE(g_stLanInfo.enableLan, 0);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(env.closed, 1);
    }

    // Check finds the simulated module by its IP and by its MAC through the guarded search (to
    // 127.0.0.1), learns its port, and reports an absent module.
    void checkFindsTheModule()
    {
        SetupEnv env;
        DeviceScan_ResetFamilies();
        LANEM_Init();
        ReaderFixture f;
        LanModuleSpec spec;
        spec.ip = "127.0.0.1";
        LanModuleSim sim({spec});
        QVERIFY(sim.ok());
        LAN_SetEndpoints(sim.endpoints());

        setLan(1, "127.0.0.1", QByteArray(6, '\0'));
        SetLanParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(whilePumping(f, [&] { return dlg.DealWithCheck(); }), 0);
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T572"));
        QCOMPARE(sim.exchanges(), QByteArray("SQ"));
        QCOMPARE(g_stLanInfo.port, sim.tcpPort());
        QVERIFY(f.pumpUntil([&] { return sim.connections() == 1; }, 1000));

        dlg.form()->ipEdit->setText(QStringLiteral("127.0.0.9"));
        QCOMPARE(whilePumping(f, [&] { return dlg.DealWithCheck(); }), 1);
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T574"));
        QCOMPARE(QByteArray(g_stLanInfo.IP), QByteArray("127.0.0.9")); // kept, not stored
        QCOMPARE(env.stored("LAN/IP"), QStringLiteral("0.0.0.0")); // the seeded value

        dlg.form()->useLanMacRadio->setChecked(true);
        dlg.form()->macEdit->setText(QStringLiteral("02-a1-b2-c3-d4-e5"));
        QCOMPARE(whilePumping(f, [&] { return dlg.DealWithCheck(); }), 0);
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T573"));
        QCOMPARE(g_stLanInfo.enableLan, 2);
        dlg.form()->macEdit->setText(QStringLiteral("02-A1-B2-C3-D4-00"));
        QCOMPARE(whilePumping(f, [&] { return dlg.DealWithCheck(); }), 1);
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T575"));
        LAN_SetEndpoints(LanEndpoints{});
    }
};

QTEST_MAIN(TestSetLanParam)
#include "tst_setlanparam.moc"

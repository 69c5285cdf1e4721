// The settings window's Apply and the LAN record: the device scan copies the record on its own
// thread under the record's lock, so Apply changes it only under that lock.

#include "setconfig_fixture.h"

#include "core/settings/defaults.h"
#include "tests/support/lan_record_lock.h"

#include <cstring>

using setconfigtest::Env;

class TestSetConfigLan : public QObject
{
    Q_OBJECT

private slots:
    // While another thread holds the lock the record stays as it was; the change comes once the
    // lock is free.
    void applyWaitsForTheRecordLock()
    {
        Env env;
        QVERIFY(WriteDefaultServerConfig(QFile::encodeName(env.configFile("serverconfig.dat")).constData()) == 0);
        // Apply starts no service here: the lock's holder is the only other thread.
        slate::settingswindow::SetConfigLinks &l = slate::settingswindow::setConfigLinks();
        l.startSocketThread = [] { return 0; };
        l.requestWorkMode = [](int) { return 0; };
        l.noticeIfNotCalibrate = [] {};
        l.startTuio = [](const char *, int) { return 0; };
        l.stopTuio = [] { return 0; };
        l.saveConfigToFile = [] { return 0; };
        l.readMultiIRDat = [] {};
        l.getLangInfo = [] { return 0; };
        std::strcpy(g_stLanInfo.IP, "192.168.100.100");
        SetConfigDetail w;
        w.form()->netBoardComboBox->setCurrentIndex(1);
        w.form()->ipAddrInput->setText(QStringLiteral("10.0.0.7"));
        QCOMPARE(slate::test::lanIpSeenUnderLock([&] { w.form()->applyBtn->click(); }), QByteArray("192.168.100.100"));
        QCOMPARE(QByteArray(LAN_GetSettings().IP), QByteArray("10.0.0.7"));
        QCOMPARE(LAN_GetSettings().enableLan, 1);
    }
};

QTEST_MAIN(TestSetConfigLan)
#include "tst_setconfig_lan.moc"

// The Wi-Fi record: texts put into it are cut to their field's width less one at a character
// boundary, the settings load fills both Wi-Fi pairs in AP mode 2, and it changes the record under
// the record lock that copies are taken under.

#include "core/settings/apinfo.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/schema.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

using slate::settings::IniFile;

namespace {
// A settings file with the content in the folder.
QString settingsFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString file = dir.filePath(QStringLiteral("serverconfig.dat"));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return file;
}
} // namespace

class TestWifiRecord : public QObject
{
    Q_OBJECT

private slots:
    void textsAreCut_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("fits") << QByteArray("school-net") << QByteArray("school-net");
        QTest::newRow("32 bytes fit") << QByteArray(32, 'a') << QByteArray(32, 'a');
        QTest::newRow("33 bytes cut to 32") << QByteArray(33, 'b') << QByteArray(32, 'b');
        // 31 ASCII bytes and a two-byte character: the character does not fit and goes whole.
        QTest::newRow("character at the cut") << QByteArray(31, 'c') + "\xC3\xA9" << QByteArray(31, 'c');
    }
    void textsAreCut()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        const QString file = settingsFile(dir, "[AP]\nndef=" + text + "\n");
        std::memset(&g_stAPInfo, 0x55, sizeof g_stAPInfo);
        IniFile f(file, IniFile::System);
        ReadAPField(f);
        const APInfo r = APInfo_Copy();
        QCOMPARE(QByteArray(r.ndef), stored);
        // Zero-padded behind the text: the field ends zero-terminated.
        for (size_t i = size_t(stored.size()); i < sizeof r.ndef; ++i)
            QCOMPARE(int(r.ndef[i]), 0);
    }

    // The 5 GHz SSID and password that the access-point dialog stores in mode 2 come back at the
    // next start as the 2.4 GHz pair does (the password unscrambled); other modes leave all four.
    void wifiPairsRead_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("read");
        QTest::newRow("external adapter") << 2 << true;
        QTest::newRow("Wi-Fi box") << 1 << false;
    }
    void wifiPairsRead()
    {
        QFETCH(int, mode);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString file =
            settingsFile(dir, "[AP]\nshowmenu=" + QByteArray::number(mode) + "\nssid=Classroom-7\npwd=" +
                                  MaskPassword(QStringLiteral("secret-77")).toLatin1() +
                                  "\nssid_5G=Classroom-7-5G\npwd_5G=" +
                                  MaskPassword(QStringLiteral("fivegig-55")).toLatin1() + "\n");
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        IniFile f(file, IniFile::System);
        ReadAPField(f);
        const APInfo r = APInfo_Copy();
        QCOMPARE(g_nIsAPNFC, mode);
        QCOMPARE(QByteArray(r.ssid), read ? QByteArray("Classroom-7") : QByteArray());
        QCOMPARE(QByteArray(r.pwd), read ? QByteArray("secret-77") : QByteArray());
        QCOMPARE(QByteArray(r.ssid5G), read ? QByteArray("Classroom-7-5G") : QByteArray());
        QCOMPARE(QByteArray(r.pwd5G), read ? QByteArray("fivegig-55") : QByteArray());
        g_nIsAPNFC = 0;
    }

    // A copy never sees a half-written record while the settings load writes it (run under
    // ThreadSanitizer, which reports the race without the lock).
    void copiesWhileTheLoadWrites()
    {
        QTemporaryDir dir;
        const QString file = settingsFile(dir, "[AP]\nndef=" + QByteArray(32, 'n') + "\n");
        IniFile f(file, IniFile::System);
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!done.load()) {
                const APInfo r = APInfo_Copy();
                const int n = int(strnlen(r.ndef, sizeof r.ndef));
                if (n != 0 && n != 32)
                    ++torn;
            }
        });
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> l(APInfo_RecordLock());
                std::memset(g_stAPInfo.ndef, 0, sizeof g_stAPInfo.ndef);
            }
            ReadAPField(f);
        }
        done = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWifiRecord)
#include "tst_wifi_record.moc"

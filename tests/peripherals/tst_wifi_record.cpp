// The Wi-Fi record: texts put into it are cut to their field's width less one at a character
// boundary, and the settings load changes it under the record lock that copies are taken under.

#include "core/settings/apinfo.h"
#include "core/settings/ini.h"
#include "core/settings/schema.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

using slate::settings::IniFile;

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
        const QString file = dir.filePath(QStringLiteral("serverconfig.dat"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[AP]\nndef=" + text + "\n");
        }
        std::memset(&g_stAPInfo, 0x55, sizeof g_stAPInfo);
        IniFile f(file, IniFile::System);
        ReadAPField(f);
        const APInfo r = APInfo_Copy();
        QCOMPARE(QByteArray(r.ndef), stored);
        // Zero-padded behind the text: the field ends zero-terminated.
        for (size_t i = size_t(stored.size()); i < sizeof r.ndef; ++i)
            QCOMPARE(int(r.ndef[i]), 0);
    }

    // A copy never sees a half-written record while the settings load writes it (run under
    // ThreadSanitizer, which reports the race without the lock).
    void copiesWhileTheLoadWrites()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("serverconfig.dat"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[AP]\nndef=" + QByteArray(32, 'n') + "\n");
        }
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

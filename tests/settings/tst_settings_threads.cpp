// Single-key writers and whole-file saves of one settings file from several threads.

#include "core/configdir.h"
#include "core/settings/ini.h"
#include "core/settings/save.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

// Runs two threads that each write 100 separate keys while a third keeps saving the whole
// configuration to the same file. A save or key write that put back outdated file content would
// drop keys, so afterwards all 200 keys and the original version entry are looked up.
class TstSettingsThreads : public QObject
{
    Q_OBJECT
private slots:
    void noKeyLost()
    {
        slate::test::TestInstall env;
        const QString dir = env.dataDir();
        QDir().mkpath(dir);
        std::strcpy(g_szConfigPath, QFile::encodeName(dir).constData());
        const QByteArray file = QFile::encodeName(dir + QStringLiteral("/serverconfig.dat"));
        slate::test::TestInstall::writeFile(QFile::decodeName(file), "[COMMON]\nversion=1\n");

        constexpr int kKeys = 100;
        std::atomic<bool> done{false};
        auto writer = [&](char name) {
            // The number in the key is also its value: thread a stores 7 under T/a7.
            for (int i = 0; i < kKeys; ++i)
                ChangeConfigInfo(QByteArray("T/%1%2")
                                     .replace("%1", QByteArray(1, name))
                                     .replace("%2", QByteArray::number(i))
                                     .constData(),
                                 i, file.constData());
        };
        std::thread saver([&] {
            while (!done.load())
                SaveConfigToFile();
        });
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        a.join();
        b.join();
        // Set only after both writers have finished, so saving goes on throughout their work.
        done = true;
        saver.join();
        // Checks wait until the threads are joined: a failed QCOMPARE returns at once, and
        // destroying a joinable std::thread ends the program.
        for (int i = 0; i < kKeys; ++i) {
            QCOMPARE(GetConfigValue(("T/a" + QByteArray::number(i)).constData(), file.constData()), i);
            QCOMPARE(GetConfigValue(("T/b" + QByteArray::number(i)).constData(), file.constData()), i);
        }
        QCOMPARE(GetConfigString("COMMON/version", file.constData()), QStringLiteral("1"));
    }
};

QTEST_MAIN(TstSettingsThreads)
#include "tst_settings_threads.moc"

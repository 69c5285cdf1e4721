// A second start of the real program leaves the first one's logs alone and ends with 0.

#include "core/settings/cfgvars.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <csignal>

using slate::test::TestInstall;

class TstSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondInstanceExitsCleanly()
    {
        const QString bin = qEnvironmentVariable("SLATE_BIN_DIR") + "/slate_daemon";
        if (!QFileInfo::exists(bin))
            QSKIP("program not built");
        TestInstall t;
        // A user file of this driver version, so that the start-up load keeps it.
        Pub_InitDriverVersion();
        TestInstall::writeFile(t.dataDir() + "/serverconfig.dat",
                               "[COMMON]\nversion=" + QByteArray(g_szDriverVersion) + "\ndebuglevel=6\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLATE_DATA_DIR", t.dataDir());
        env.insert("XDG_RUNTIME_DIR", t.root() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(bin, QStringList());
        QVERIFY(first.waitForStarted());
        const QString log = t.dataDir() + "/debug_gui.txt";
        // The last line of the start-up: the board-check mode.
        QTRY_VERIFY_WITH_TIMEOUT(TestInstall::readFile(log).contains("remain the same as normal"), 30000);
        const QByteArray before = TestInstall::readFile(log);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(bin, QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(TestInstall::readFile(log), before);
        QVERIFY(first.state() == QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"

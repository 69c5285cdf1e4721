// The real program in temporary program and data folders: start, quit over the message bus with
// the running state written, a fresh program folder, and the version rule.

#include "platform/msgbus.h"
#include "tests/support/test_env.h"

#include <QtTest>

using slate::test::TestInstall;

namespace {

QString programBinary()
{
    return qEnvironmentVariable("SLATE_BIN_DIR") + "/slate_daemon";
}

// One runtime folder for the whole run: the message bus of this process settles on the folder
// it sees first.
QTemporaryDir &runtimeRoot()
{
    static QTemporaryDir dir;
    return dir;
}

struct Run
{
    TestInstall install;
    QString runtimeDir;
    QProcess process;
    QString program = programBinary();

    Run()
    {
        runtimeDir = runtimeRoot().path();
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.toUtf8());
        QDir().mkpath(install.root() + "/uinput");
    }
    QString log() const { return install.dataDir() + "/debug_gui.txt"; }
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLATE_DATA_DIR", install.dataDir());
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_CONFIG_HOME", install.root() + "/xdgconfig");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SLATE_UINPUT_DIR", install.root() + "/uinput");
        process.setProcessEnvironment(env);
        process.start(program, QStringList());
    }
};

} // namespace

class TstEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(programBinary()))
            QSKIP("program not built");
    }

    void closeOverTheBusQuitsAndSaves()
    {
        Run r;
        TestInstall::writeFile(r.install.dataDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=6\n");
        r.start();
        QVERIFY(r.process.waitForStarted());
        // The user file of another version is replaced by the defaults (log level 0): wait for the
        // program's window on the bus instead of its log.
        slate::bus::MessageBus &bus = slate::bus::messageBus();
        slate::bus::WindowHandle window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = bus.findWindow("DuzoRaruvComm", "VEK-Slatework")) != 0, 15000);
        QVERIFY(r.process.state() == QProcess::Running);

        QVERIFY(bus.postMessage(window, slate::bus::WM_CLOSE, 0, 0));
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.process.exitCode(), 0);
        const QByteArray cfg = TestInstall::readFile(r.install.dataDir() + "/serverconfig.dat");
        for (const char *key : {"[CONNECTION]", "[BoardScreen1]", "[BoardScreen2]", "posrate7=", "hotkeyinterval="})
            QVERIFY2(cfg.contains(key), key);
    }

    // A program folder without any Config file starts: the default settings are written.
    void freshProgramFolderStarts()
    {
        Run r;
        const QString dir = r.install.root() + "/fresh";
        QDir().mkpath(dir);
        QVERIFY(QFile::copy(programBinary(), dir + "/slate_daemon"));
        QFile::setPermissions(dir + "/slate_daemon", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        r.program = dir + "/slate_daemon";
        r.start();
        QVERIFY(r.process.waitForStarted());
        slate::bus::WindowHandle window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = slate::bus::messageBus().findWindow("DuzoRaruvComm", "VEK-Slatework")) != 0,
                                 15000);
        QVERIFY(QFileInfo::exists(dir + "/Config/serverconfig.dat"));
        slate::bus::messageBus().postMessage(window, slate::bus::WM_CLOSE, 0, 0);
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitCode(), 0);
    }

    // Default settings of another version than the driver: the fatal box, exit code -1.
    void versionRuleFails()
    {
        Run r;
        const QString dir = r.install.root() + "/old";
        QDir().mkpath(dir + "/Config");
        QVERIFY(QFile::copy(programBinary(), dir + "/slate_daemon"));
        QFile::setPermissions(dir + "/slate_daemon", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        TestInstall::writeFile(dir + "/Config/serverconfig.dat", "[COMMON]\nversion=01.01.01\n");
        r.program = dir + "/slate_daemon";
        r.start();
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitCode(), 255);
        QVERIFY(r.process.readAllStandardError().contains("Fatal Error!Default config file version is different"));
    }
};

QTEST_GUILESS_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"

// Resolving and seeding the configuration directory, file copies and the autostart entry.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "platform/paths.h"
#include "platform/serial.h"
#include "platform/system.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using slate::test::TestInstall;

namespace {
int fileMode(const QString &p)
{
    struct stat st;
    if (::stat(QFile::encodeName(p).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
} // namespace

class TstConfigDir : public QObject
{
    Q_OBJECT
private slots:
    void configpos_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // "" means: not taken from configpos.dat
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("comments skipped, first usable line wins")
            << QByteArray("//comment\n  /srv/boards  \na/b\n") << "/srv/boards" << QStringList{};
        // Relative lines would depend on the working folder ("/" under a service manager) and a
        // drive path means nothing here: both are refused, the next absolute line is taken.
        QTest::newRow("relative and drive paths refused")
            << QByteArray("//x\na/b\nD:\\boards\n/srv/ok\n") << "/srv/ok" << QStringList{"a/b", "D:\\boards"};
        QTest::newRow("only relative lines") << QByteArray("abc\n./x\n") << "" << QStringList{"abc", "./x"};
        QTest::newRow("two characters are too short")
            << QByteArray("D:\n\n   \n/abc\n") << "/abc" << QStringList{};
        QTest::newRow("only comments") << QByteArray("// a\n//b\n") << "" << QStringList{};
        QTest::newRow("too long for the path field")
            << (QByteArray(320, 'x') + "\n/ok/dir\n") << "/ok/dir" << QStringList{};
        QTest::newRow("no line feed at end") << QByteArray("/last/line") << "/last/line" << QStringList{};
    }
    void configpos()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(QStringList, refused);
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/configpos.dat", content);
        char out[400];
        QStringList why;
        const int r = Pub_GetUserDataPath(out, sizeof out, &why);
        QStringList expectedWhy;
        for (const QString &line : refused)
            expectedWhy << "not an absolute path: " + line;
        QCOMPARE(why, expectedWhy);
        if (expected.isEmpty()) {
            QCOMPARE(r, 2);
            QCOMPARE(QString::fromLocal8Bit(out), t.dataDir());
        } else {
            QCOMPARE(r, 1);
            QCOMPARE(QString::fromLocal8Bit(out), expected);
        }
    }

    void portableUsesProgramConfig()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\nPortable=1\n");
        QCOMPARE(SetConfigDirPath(), 0);
        QCOMPARE(g_nPortable, 1);
        QCOMPARE(g_nCfgDirSource, 3);
        QCOMPARE(QString::fromLocal8Bit(g_szConfigPath), t.configDir());
    }

    // A second start of a portable installation tells that the driver runs with the texts of the
    // program's own folder (the shared data folder has no lang.dat).
    void secondStartOfPortableInstallShowsTexts()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\nportable=1\n");
        TestInstall::writeFile(t.configDir() + "/lang.dat", "[STRID_476]\nLANG_ENG=already running\n"
                                                           "[STRID_671]\nLANG_ENG=Warning\n");
        QDir().mkpath(slate::paths::runtimeDir());
        const QByteArray lockPath = QFile::encodeName(slate::paths::runtimeDir() + "/slate_daemon.lock");
        const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0); // the first instance
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        g_szConfigPath[0] = 0;
        g_nPortable = 0;
        QCOMPARE(check_app_run(), 1);
        ::close(held);
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes().first().title, QStringLiteral("Warning"));
        QCOMPARE(prompts.boxes().first().text, QStringLiteral("already running"));
    }

    void seedsNestedTreePrivately()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        TestInstall::writeFile(t.configDir() + "/lang.dat", "[STRID_1]\nLANG_ENG=one\n");
        TestInstall::writeFile(t.configDir() + "/models/a/b.dat", "deep");
        QVERIFY(!QFileInfo::exists(t.dataDir()));
        QCOMPARE(SetConfigDirPath(), 0);
        QCOMPARE(g_nCfgDirSource, 2);
        QCOMPARE(QString::fromLocal8Bit(g_szConfigPath), t.dataDir());
        QCOMPARE(TestInstall::readFile(t.dataDir() + "/models/a/b.dat"), QByteArray("deep"));
        QVERIFY(QFileInfo::exists(t.dataDir() + "/lang.dat"));
        // Nothing created is open to others: folders 0700, files 0600.
        const auto mode = fileMode;
        QCOMPARE(mode(t.dataDir()), 0700);
        QCOMPARE(mode(t.dataDir() + "/models"), 0700);
        QCOMPARE(mode(t.dataDir() + "/models/a"), 0700);
        QCOMPARE(mode(t.dataDir() + "/serverconfig.dat"), 0600);
        QCOMPARE(mode(t.dataDir() + "/models/a/b.dat"), 0600);
    }

    void existingDirectoryIsNotReseeded()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        TestInstall::writeFile(t.dataDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=5\n");
        QCOMPARE(SetConfigDirPath(), 0);
        QCOMPARE(TestInstall::readFile(t.dataDir() + "/serverconfig.dat"), QByteArray("[COMMON]\ndebuglevel=5\n"));
    }

    // The ports declared in the configuration directory are listed as soon as it is known.
    void declaredPortsFollowTheConfigDir()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        TestInstall::writeFile(t.dataDir() + "/comports.dat", "COM9=/dev/ttyS9, Prolific USB-to-Serial\n");
        slate::serial::catalog().setConfigDir("");
        QCOMPARE(SetConfigDirPath(), 0);
        bool found = false;
        for (const slate::serial::PortInfo &p : slate::serial::catalog().ports())
            found = found || (p.comNo == 9 && p.devNode == "/dev/ttyS9");
        QVERIFY(found);
        slate::serial::catalog().setConfigDir("");
    }

    // A common data folder whose path does not fit the path field is refused, not cut short.
    void tooLongDirectoryIsRefused()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        const QString longDir = t.root() + "/" + QString(150, 'a') + "/" + QString(150, 'b');
        qputenv("SLATE_DATA_DIR", QFile::encodeName(longDir));
        QCOMPARE(SetConfigDirPath(), -1);
        QCOMPARE(g_szConfigPath[0], '\0');
        QVERIFY(!QFileInfo::exists(longDir + "/serverconfig.dat"));
        qputenv("SLATE_DATA_DIR", QFile::encodeName(t.dataDir())); // restored by the install
    }

    // A portable installation keeps its settings in the program's own Config folder, which also
    // holds the generated default file: an upgrade keeps the user's file aside and stays portable.
    void upgradeOfPortableFolderKeepsSettings()
    {
        TestInstall t;
        const QString file = t.configDir() + "/serverconfig.dat";
        const QByteArray f = QFile::encodeName(file);
        CheckDefaultServerConfig();
        ChangeConfigInfo("COMMON/portable", 1, f.constData());
        ChangeConfigInfo("COMMON/debuglevel", 4, f.constData()); // the user's own choice
        ChangeConfigInfo("COMMON/version", "00.01.01", f.constData()); // written by an older driver
        const QByteArray before = TestInstall::readFile(file);

        CheckDefaultServerConfig();
        QCOMPARE(GetConfigString("COMMON/version", f.constData()), QString::fromUtf8(g_szDriverVersion));
        QCOMPARE(GetConfigValue("COMMON/portable", f.constData()), 1);
        const QStringList kept = QDir(t.configDir() + "/backup").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().startsWith("00.01.01-"));
        QCOMPARE(TestInstall::readFile(t.configDir() + "/backup/" + kept.first() + "/serverconfig.dat"), before);

        QCOMPARE(SetConfigDirPath(), 0);
        QCOMPARE(g_nPortable, 1);
        QCOMPARE(QString::fromLocal8Bit(g_szConfigPath), t.configDir());
    }

    // configpos.dat naming a link (to a system folder), a file or a folder every user may write:
    // refused with an error, and nothing is written there.
    void unsafeConfigurationFolderIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("file") << "file";
        QTest::newRow("writable by every user") << "open";
    }
    void unsafeConfigurationFolderIsRefused()
    {
        QFETCH(QString, kind);
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=6\n");
        const QString target = t.root() + "/system";
        QVERIFY(QDir().mkpath(target));
        const QString named = t.root() + "/named";
        if (kind == "link") {
            QVERIFY(QFile::link(target, named));
        } else if (kind == "file") {
            TestInstall::writeFile(named, "x");
        } else {
            QVERIFY(QDir().mkpath(named));
            QVERIFY(::chmod(QFile::encodeName(named).constData(), 0777) == 0);
        }
        TestInstall::writeFile(t.configDir() + "/configpos.dat", QFile::encodeName(named) + "\n");
        g_nDebugLevel = 6;
        QCOMPARE(SetConfigDirPath(), -1);
        Pub_LogMessage(LOG_GUI, "test", 3, "a line that must not land there");
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        QCOMPARE(g_szConfigPath[0], '\0');
        QVERIFY(QDir(target).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
        if (kind == "open")
            QVERIFY(QDir(named).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }

    // The folders above the configuration folder count as much as the folder itself: reached
    // through a link or not, each must be a folder only this user or root can change (a sticky
    // folder such as /tmp is fine). The folder is used at its resolved place. A refused folder is
    // not made either, neither by the start-up nor by a log line written afterwards, whether
    // configpos.dat names it or it is the common data folder.
    void foldersAboveTheConfigurationFolder_data()
    {
        QTest::addColumn<QString>("named");    // relative to the test root
        QTest::addColumn<QString>("expected"); // the folder taken, relative to the root; "" = refused
        QTest::addColumn<bool>("dataDir");     // the common data folder, else named by configpos.dat
        QTest::newRow("link above, to a folder every user may write") << "link-open/cfg" << "" << false;
        QTest::newRow("folder above belongs to another user") << "other/cfg" << "" << false;
        QTest::newRow("new folder in a folder every user may write") << "open/new" << "" << false;
        QTest::newRow("link above, to a safe folder") << "link-safe/cfg" << "safe/cfg" << false;
        QTest::newRow("sticky folder above") << "sticky/cfg" << "sticky/cfg" << false;
        QTest::newRow("data folder, new in a folder every user may write") << "open/new" << "" << true;
        QTest::newRow("data folder, new behind a link to such a folder") << "link-open/new" << "" << true;
        QTest::newRow("data folder, new behind a link to a safe folder") << "link-safe/new" << "safe/new" << true;
    }
    void foldersAboveTheConfigurationFolder()
    {
        QFETCH(QString, named);
        QFETCH(QString, expected);
        QFETCH(bool, dataDir);
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        const QString r = t.root() + "/";
        for (const char *d : {"open/cfg", "other/cfg", "safe/cfg", "sticky/cfg"})
            QVERIFY(QDir().mkpath(r + d));
        QVERIFY(::chmod(QFile::encodeName(r + "open").constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(r + "sticky").constData(), 01777) == 0);
        QVERIFY(::chown(QFile::encodeName(r + "other").constData(), 4242, 4242) == 0 || ::getuid() != 0);
        if (::getuid() != 0 && named.startsWith("other"))
            QSKIP("giving a folder to another user needs root");
        QVERIFY(QFile::link(r + "open", r + "link-open"));
        QVERIFY(QFile::link(r + "safe", r + "link-safe"));
        if (dataDir)
            qputenv("SLATE_DATA_DIR", QFile::encodeName(r + named));
        else
            TestInstall::writeFile(t.configDir() + "/configpos.dat", QFile::encodeName(r + named) + "\n");

        const int ret = SetConfigDirPath();
        g_nDebugLevel = 6;
        Pub_LogMessage(LOG_GUI, "test", 3, "a line after the choice of the folder");
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        qputenv("SLATE_DATA_DIR", QFile::encodeName(t.dataDir())); // restored by the install
        if (expected.isEmpty()) {
            QCOMPARE(ret, -1);
            QCOMPARE(g_szConfigPath[0], '\0');
            QVERIFY(!QFileInfo::exists(r + named + "/serverconfig.dat"));
            QVERIFY(!QFileInfo::exists(r + "open/new"));
        } else {
            QCOMPARE(ret, 0);
            QCOMPARE(QString::fromLocal8Bit(g_szConfigPath), r + expected);
            QVERIFY(QFileInfo::exists(r + expected + "/serverconfig.dat"));
        }
    }

    // A refused configpos.dat line is said on stderr at once and reaches the log once its level is
    // known (the settings are read after the folder is chosen).
    void refusedConfigposLineIsSaidAndLogged()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        TestInstall::writeFile(t.configDir() + "/configpos.dat", "rel/dir\n");
        const QString errFile = t.root() + "/stderr.txt";
        fflush(stderr);
        const int saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        g_nDebugLevel = 0;
        const int ret = SetConfigDirPath();
        fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        QCOMPARE(ret, 0);
        QVERIFY(TestInstall::readFile(errFile).contains("configpos.dat line refused, not an absolute path: rel/dir"));

        g_nDebugLevel = 3;
        LogConfigDirNotes();
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        QVERIFY(TestInstall::readFile(t.dataDir() + "/debug_gui.txt")
                    .contains("configpos.dat line refused, not an absolute path: rel/dir"));
    }

    // An empty folder that several accounts share through their group (group-writable, set-group-id)
    // keeps its permissions when it is seeded, and the seeded files are the group's too.
    void sharedGroupFolderKeepsItsPermissions()
    {
        TestInstall t;
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=0\n");
        TestInstall::writeFile(t.configDir() + "/models/a.dat", "m");
        QVERIFY(QDir().mkpath(t.dataDir()));
        QVERIFY(::chmod(QFile::encodeName(t.dataDir()).constData(), 02770) == 0);
        QCOMPARE(SetConfigDirPath(), 0);
        const auto mode = fileMode;
        QCOMPARE(mode(t.dataDir()), 02770);
        QCOMPARE(mode(t.dataDir() + "/serverconfig.dat"), 0660);
        QCOMPARE(mode(t.dataDir() + "/models/a.dat"), 0660);
    }

    void defaultSettingsWrittenOnlyWhenMissing()
    {
        TestInstall t;
        CheckDefaultServerConfig();
        QVERIFY(QFileInfo::exists(t.configDir() + "/serverconfig.dat"));
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "mine");
        CheckDefaultServerConfig();
        QCOMPARE(TestInstall::readFile(t.configDir() + "/serverconfig.dat"), QByteArray("mine"));
    }

    void copyFileCodes()
    {
        TestInstall t;
        const QByteArray src = (t.root() + "/src").toLocal8Bit();
        const QByteArray dst = (t.root() + "/dst/sub").toLocal8Bit();
        QCOMPARE(int(CopyFileW(dst.constData(), src.constData(), "a.txt")), -1); // no source folder
        TestInstall::writeFile(t.root() + "/src/a.txt", "new");
        QCOMPARE(int(CopyFileW(dst.constData(), src.constData(), "missing.txt")), -3);
        TestInstall::writeFile(t.root() + "/dst/sub/a.txt", "old");
        QCOMPARE(int(CopyFileW(dst.constData(), src.constData(), "a.txt")), 0);
        QCOMPARE(TestInstall::readFile(t.root() + "/dst/sub/a.txt"), QByteArray("new"));
        // A name never reaches outside the folders it is given.
        TestInstall::writeFile(t.root() + "/secret.txt", "s");
        QCOMPARE(int(CopyFileW(dst.constData(), src.constData(), "../secret.txt")), -3);
    }

    void autostart()
    {
        TestInstall t;
        qputenv("SLATE_AUTOSTART_DIR", (t.root() + "/autostart").toLocal8Bit());
        QCOMPARE(Pub_ConfigAppAutoStart(true), 0);
        const QString file = t.root() + "/autostart/Daderivad.desktop";
        QVERIFY(TestInstall::readFile(file).contains("Exec=\""));
        QCOMPARE(Pub_ConfigAppAutoStart(false), 0);
        // Disabling keeps the entry, with an empty command.
        const QByteArray off = TestInstall::readFile(file);
        QVERIFY(off.contains("\nExec=\n"));
        QVERIFY(off.contains("Hidden=true"));
        qunsetenv("SLATE_AUTOSTART_DIR");
    }

    void aboutText()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        QCOMPARE(GetAboutData(), QString());
        TestInstall::writeFile(t.dataDir() + "/about.dat", "<p>driver");
        QCOMPARE(GetAboutData(), QStringLiteral("<p>driver"));
    }
};

QTEST_GUILESS_MAIN(TstConfigDir)
#include "tst_configdir.moc"

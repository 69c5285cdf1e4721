// The start-up load with its version rule, the reload of the defaults, the client-update file and
// the settings dump.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/defaults.h"
#include "core/settings/lang.h"
#include "core/settings/load.h"
#include "core/settings/schema.h"
#include "core/settings/xmlfiles.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>

#include <cstring>

using slate::test::TestInstall;

// Checks how the settings are loaded into the program's global variables at start and on reload. A
// test puts files into two folders, the defaults in the install's configuration folder and the
// user's copies in its data folder, calls a loader, and looks at its result, the globals and the
// files left behind. Since the globals outlive a test, init() and cleanup() reset them, and init()
// points g_szConfigPath at the data folder. Tests that read the log first close it with
// Pub_CloseLogFiles, and hooks or prompts stand in for the board readers, the TUIO start and the
// message boxes.
class TstSettingsLoad : public QObject
{
    Q_OBJECT

    TestInstall *m_env = nullptr;
    QString m_user;

    // Path of a file among the installed defaults. The user's copy of the same name lies under
    // user(), and the version rule compares the pair.
    QString defaults(const char *name) const { return m_env->configDir() + QLatin1Char('/') + QLatin1String(name); }
    QString user(const char *name) const { return m_env->dataDir() + QLatin1Char('/') + QLatin1String(name); }
    // Builds a minimal settings file. An empty version leaves the whole line out, so it means "no
    // version given" and not "version is empty". For example, 00.01.01 and 9 give a [COMMON] group
    // with version=00.01.01 and PHD=9.
    static QByteArray settingsWith(const QByteArray &version, int phd)
    {
        QByteArray s = "[COMMON]\n";
        if (!version.isEmpty())
            s += "version=" + version + "\n";
        return s + "PHD=" + QByteArray::number(phd) + "\n";
    }

private slots:
    void init()
    {
        m_env = new TestInstall;
        QDir().mkpath(m_env->dataDir());
        // The loaders find the user's files through this global, and debug_gui.txt is written
        // there too, so it must point into the new install before a test runs.
        std::strcpy(g_szConfigPath, QFile::encodeName(m_env->dataDir()).constData());
        slate::test::resetSettingsVariables();
        g_nDebugLevel = 0;
    }
    void cleanup()
    {
        g_nDebugLevel = 0;
        slate::test::resetSettingsVariables();
        delete m_env;
        m_env = nullptr;
    }

    // The PHD value tells which file was loaded. A 3 is the value left by the reset, meaning that
    // neither file was read. The sign @ stands for the driver version and is replaced in
    // versionRule().
    void versionRule_data()
    {
        const QByteArray v = g_szDriverVersion[0] ? QByteArray(g_szDriverVersion) : QByteArray();
        QTest::addColumn<QByteArray>("defaultVersion");    // in Config/serverconfig.dat
        QTest::addColumn<QByteArray>("defaultVersionDat"); // in Config/version.dat
        QTest::addColumn<QByteArray>("userVersion");
        QTest::addColumn<QByteArray>("userVersionDat");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("phd"); // 4 from the defaults, 9 from the user's file
        QTest::newRow("equal") << QByteArray("@") << QByteArray() << QByteArray("@") << QByteArray() << 0 << 9;
        // The default file matches the driver but the user's does not, so the defaults replace the
        // user's file and PHD becomes 4 instead of 9.
        QTest::newRow("user file older") << QByteArray("@") << QByteArray() << QByteArray("00.01.01") << QByteArray()
                                         << 0 << 4;
        // serverconfig.dat has no version here, so the one in version.dat beside it counts. The
        // next row does the same for the defaults.
        QTest::newRow("user version in version.dat")
            << QByteArray("@") << QByteArray() << QByteArray() << QByteArray("@") << 0 << 9;
        QTest::newRow("default version in version.dat")
            << QByteArray() << QByteArray("@") << QByteArray("@") << QByteArray() << 0 << 9;
        // The default file itself must carry the driver version. If it has another one or none,
        // the load stops with -1, even though the user's file matches.
        QTest::newRow("default file older")
            << QByteArray("00.01.01") << QByteArray() << QByteArray("@") << QByteArray() << -1 << 3;
        QTest::newRow("no default version")
            << QByteArray() << QByteArray() << QByteArray("@") << QByteArray() << -1 << 3;
        (void)v;
    }
    // An update replaces the user's files with the defaults, but keeps the old ones aside.
    void versionChangeKeepsUserFiles()
    {
        const QByteArray v(g_szDriverVersion);
        // The defaults carry the driver version and the user's file 00.01.01, which triggers the
        // update: PHD goes from 9 to 4.
        TestInstall::writeFile(defaults("serverconfig.dat"), settingsWith(v, 4));
        TestInstall::writeFile(defaults("sub/model.dat"), "new");
        TestInstall::writeFile(user("serverconfig.dat"), settingsWith("00.01.01", 9) + "[Auto1]\nSN=board-7\n");
        TestInstall::writeFile(user("sub/model.dat"), "mine");
        // This file has no counterpart among the defaults, so the update does not replace it and
        // does not put a copy into the backup.
        TestInstall::writeFile(user("other.dat"), "untouched");
        QCOMPARE(ReadCfgValue(), 0);
        QCOMPARE(g_nPHDLevel, 4);
        const QStringList kept = QDir(user("backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        // The backup folder is named after the version being replaced, followed by a dash and a
        // further part that the test leaves open.
        QVERIFY(kept.first().startsWith("00.01.01-"));
        const QString dir = user("backup") + "/" + kept.first();
        QVERIFY(TestInstall::readFile(dir + "/serverconfig.dat").contains("SN=board-7"));
        QCOMPARE(TestInstall::readFile(dir + "/sub/model.dat"), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(dir + "/other.dat"));
        // The kept settings must not be readable by group or others, since such a file can hold
        // passwords. Masking with the two read bits has to leave nothing.
        QCOMPARE(QFileInfo(dir + "/serverconfig.dat").permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void versionRule()
    {
        QFETCH(QByteArray, defaultVersion);
        QFETCH(QByteArray, defaultVersionDat);
        QFETCH(QByteArray, userVersion);
        QFETCH(QByteArray, userVersionDat);
        QFETCH(int, result);
        QFETCH(int, phd);
        const QByteArray v(g_szDriverVersion);
        // Puts the real driver version in place of @ and passes other texts through, an empty one
        // included, so settingsWith() can still leave the line out.
        auto ver = [&](QByteArray s) { return s == "@" ? v : s; };
        TestInstall::writeFile(defaults("serverconfig.dat"), settingsWith(ver(defaultVersion), 4));
        if (!defaultVersionDat.isEmpty())
            TestInstall::writeFile(defaults("version.dat"), "[COMMON]\nversion=" + ver(defaultVersionDat) + "\n");
        TestInstall::writeFile(user("serverconfig.dat"), settingsWith(ver(userVersion), 9));
        if (!userVersionDat.isEmpty())
            TestInstall::writeFile(user("version.dat"), "[COMMON]\nversion=" + ver(userVersionDat) + "\n");
        TestInstall::writeFile(user("lang.dat"), "[STRID_671]\nLANG_ENG=Warning\n");

        // Message boxes are recorded instead of shown, so the test does not wait for a click. The
        // recorder is declared first and thus destroyed last, after ScopedPrompts has stopped
        // using it.
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        QCOMPARE(ReadCfgValue(), result);
        QCOMPARE(g_nPHDLevel, phd);
        if (result == 0) {
            QVERIFY(prompts.boxes().isEmpty());
        } else {
            QCOMPARE(prompts.boxes().size(), 1);
            QCOMPARE(prompts.boxes().at(0).icon, QMessageBox::Warning);
            QCOMPARE(prompts.boxes().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(prompts.boxes().at(0).text,
                     QStringLiteral("Fatal Error!Default config file version is different from DriverVersion"));
            // Nothing read or copied.
            QCOMPARE(GetConfigValue("COMMON/PHD", QFile::encodeName(user("serverconfig.dat")).constData()), 9);
        }
    }

    // A fresh install: the default file written at start carries the driver version.
    void freshInstallStarts()
    {
        // The version is emptied so that the start has to work without one set beforehand. As the
        // last row of versionRule shows, a default file without a version would end in -1, so a 0
        // here means that the two agree.
        g_szDriverVersion[0] = 0;
        m_env->setUpConfigDir();
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        QCOMPARE(ReadCfgValue(), 0);
        QVERIFY(prompts.boxes().isEmpty());
        QCOMPARE(g_nPHDLevel, 4);
        QCOMPARE(g_stLanInfo.enableLan, 0);
    }

    // The program's own generated default file follows the driver version; an installed one of
    // another version is kept (and the start then stops on it).
    void generatedDefaultFileFollowsVersion()
    {
        const QString file = defaults("serverconfig.dat");
        QCOMPARE(WriteDefaultServerConfig(QFile::encodeName(file).constData()), 0);
        QVERIFY(!DefaultServerConfigIsStale(file));
        QByteArray text = TestInstall::readFile(file);
        // Changes nothing but the version, so the rest is still what the program generates. That
        // is the case that counts as stale and that CheckDefaultServerConfig writes anew.
        text.replace(QByteArray("version=") + QByteArray(g_szDriverVersion), QByteArray("version=00.01.01"));
        TestInstall::writeFile(file, text);
        QVERIFY(DefaultServerConfigIsStale(file));
        CheckDefaultServerConfig();
        QCOMPARE(GetConfigString("COMMON/version", QFile::encodeName(file).constData()),
                 QString::fromUtf8(g_szDriverVersion));

        // The old version is the same as above, yet the file is not stale, because its content is
        // not the generated one. The version alone does not decide.
        TestInstall::writeFile(file, "[COMMON]\nversion=00.01.01\n"); // installed, not generated
        QVERIFY(!DefaultServerConfigIsStale(file));
    }

    void reloadDefaults()
    {
        // Without a default file the reload fails and leaves the variables alone: PHD stays at its
        // reset value of 3.
        QCOMPARE(ReadDefaultCfgValue(), -1); // no default file
        QCOMPARE(g_nPHDLevel, 3);
        // The file has no version line, yet the reload below succeeds: the version rule belongs to
        // ReadCfgValue and is not applied here.
        TestInstall::writeFile(
            defaults("serverconfig.dat"),
            "[COMMON]\nPHD=5\ndebuglevel=0\n[LANGUAGE]\nLangtype=4\n[TUIO]\nenabletuio=1\nIP=127.0.0.5\n"
            "port=3335\n[ScreenResolution]\nnum=1\nresolution1=800*600\n");
        QByteArray started;
        int port = 0;
        // The hook receives the address and port from the [TUIO] group. It copies the text into a
        // QByteArray, so nothing depends on how long the pointer stays valid, and it is cleared
        // after the call because it refers to local variables.
        slate::settings::readerActions().startTuio = [&](const char *ip, int p) {
            started = ip;
            port = p;
        };
        QCOMPARE(ReadDefaultCfgValue(), 0);
        slate::settings::readerActions().startTuio = nullptr;
        QCOMPARE(g_nPHDLevel, 5);
        QCOMPARE(g_nLanguage, 4);
        QCOMPARE(started, QByteArray("127.0.0.5"));
        QCOMPARE(port, 3335);
        QCOMPARE(g_nResolutionNum, 0); // not reloaded
    }

    // The proximity threshold goes to the board readers through a hook: its log line tells the
    // call only when the hook is there, and says "not available" otherwise.
    void psThresholdHookLogsOnlyCallsMade()
    {
        // The debug level in the file matters: it switches logging on during the reload, without
        // which there would be no hook line to look for.
        TestInstall::writeFile(defaults("serverconfig.dat"), "[COMMON]\ndebuglevel=6\n[PSPARAM]\nthreshold=700\n");
        auto &hook = slate::settings::readerActions().setPSThresholdStart;
        hook = nullptr;
        QCOMPARE(ReadDefaultCfgValue(), 0);
        // Closing the log brings its lines to disk before the file is read back.
        Pub_CloseLogFiles();
        QByteArray log = TestInstall::readFile(QString::fromLocal8Bit(g_szConfigPath) + "/debug_gui.txt");
        QVERIFY(log.contains("SetPSThreshold_Start not available"));
        QVERIFY(!log.contains("Call SetPSThreshold_Start"));

        // Each call adds two numbers, so a list of exactly 700 and 0 also proves that the hook ran
        // once.
        QList<int> calls;
        hook = [&](int threshold, int apply) {
            calls << threshold << apply;
            return 0;
        };
        QCOMPARE(ReadDefaultCfgValue(), 0);
        hook = nullptr;
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        log = TestInstall::readFile(QString::fromLocal8Bit(g_szConfigPath) + "/debug_gui.txt");
        QCOMPARE(calls, (QList<int>{700, 0}));
        QVERIFY(log.contains("Call SetPSThreshold_Start(700, 0)"));
        // The first reload wrote this line to the same path, so the check also relies on the log
        // starting anew after it was closed.
        QVERIFY(!log.contains("SetPSThreshold_Start not available"));
    }

    void guiInitReads()
    {
        TestInstall::writeFile(user("serverconfig.dat"), "[COMMON]\ndebuglevel=0\n");
        GuiInit();
        QCOMPARE(g_nLanguage, 1); // missing Langtype
        // A Langtype of 0 means "choose by the system's country", unlike a missing Langtype, which
        // gives 1. The expected number is computed because it depends on the machine.
        TestInstall::writeFile(user("serverconfig.dat"), "[LANGUAGE]\nLangtype=0\n");
        GuiInit();
        QCOMPARE(g_nLanguage, SetLanguageForCountry(QLocale::system().country()));
    }

    void clientUpdateVersion()
    {
        const QString path = user("ClientUpdate.xml");
        SetDriverVerisonInClientXml(); // missing file: nothing created
        QVERIFY(!QFileInfo::exists(path));
        // Two sections have a Version element. The driver version may go into the one in Updater,
        // while the one in More has to keep its text.
        TestInstall::writeFile(path, "<AutoUpdater><Updater><Version>00.00.01</Version></Updater>"
                                     "<More><Version>keep</Version></More></AutoUpdater>");
        SetDriverVerisonInClientXml();
        XmlFiles x(path);
        QCOMPARE(x.GetValue(QStringLiteral("Updater"), QStringLiteral("Version")),
                 QString::fromUtf8(g_szDriverVersion));
        QCOMPARE(x.GetValue(QStringLiteral("More"), QStringLiteral("Version")), QStringLiteral("keep"));
        // The function works through a global document pointer, which has to be null again once it
        // returns.
        QVERIFY(g_updateConfigXml == nullptr);
    }

    void dumpHasNoPassword()
    {
        slate::settings::IniFile f(slate::test::settingsFixture(QStringLiteral("full_serverconfig.dat")),
                                   slate::settings::IniFile::System);
        ReadCfgGroups(f);
        // Shows that the password really was read from the fixture; otherwise its absence from the
        // log would prove nothing.
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("4321"));
        g_nPortable = 0; // the fixture's portable mode would move the log into the program folder
        // Distinctive texts replace the loaded passwords, so a match in the log cannot come from
        // some other setting that happens to contain the same digits.
        std::strcpy(g_stDiagnose.sendpwd, "MailSecret77");
        std::strcpy(g_stAPInfo.pwd5G, "FiveGig55");
        std::strcpy(g_stAPInfo.pwd, "WifiSecret42");
        g_nDebugLevel = 8;
        PutConfigInfoToLog();
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        const QByteArray log = TestInstall::readFile(m_env->dataDir() + QStringLiteral("/debug_gui.txt"));
        // These lines show that the dump was written and covers several groups, so the search for
        // passwords below does not pass on an empty log. On failure the start of the log is
        // printed.
        QVERIFY2(log.contains("      mepenwidth:21"), log.left(3000).constData());
        QVERIFY(log.contains("      resolution2=1280*720"));
        QVERIFY(log.contains("      mac:00-1A-2B-3C-4D-5E"));
        QVERIFY(log.contains("  BoardPositon"));
        // Fractions are logged with six decimals, so 7.5 appears as 7.500000.
        QVERIFY(log.contains("      posrate7:7.500000"));
        for (const QByteArray &secret : {QByteArray("WifiSecret42"), QByteArray("1x2y3z4w"), QByteArray("MailSecret77"),
                                         QByteArray("t9e8r7c6e5s4"), QByteArray("secret"), QByteArray("FiveGig55")})
            QVERIFY2(!log.contains(secret), secret.constData());
    }
};

QTEST_MAIN(TstSettingsLoad)
#include "tst_settings_load.moc"

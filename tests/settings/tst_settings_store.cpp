// The settings schema, the group readers, the savers and the complete default file.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/defaults.h"
#include "core/settings/load.h"
#include "core/settings/save.h"
#include "core/settings/schema.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>

#include <cstring>

using namespace slate::settings;
using slate::test::TestInstall;

namespace {
// Checks how settings travel between INI files and global variables. A test writes a user file or
// takes a fixture, runs the readers or a saver, and then looks up variables through the schema and
// compares them with golden lists or fixed values. Because those variables are global, they are
// reset around each test, and many tests scramble them first so that a value that was read can be
// told from one left alone. The savers take no path: they find the user file through
// g_szConfigPath, which must be set before they are called.
QByteArray b(const QString &s)
{
    return QFile::encodeName(s);
}

// The reader hands back no result here, so callers judge it by the global variables it fills.
void readAll(const QString &path)
{
    IniFile f(path, IniFile::System);
    ReadCfgGroups(f);
}

// Hook entries are left out even when they carry kRead, because the callers go on to compare a
// plain variable.
bool isDefaultReadable(const CfgItem &c)
{
    return (c.flags & kRead) && c.kind != Kind::Hook;
}

// A variable's value as text; passwords as their plain field (itemText never shows them).
QString valueText(const CfgItem &c)
{
    // The buffer is read as UTF-8 up to its terminating zero, so non-ASCII passwords compare
    // correctly as text.
    if (c.kind == Kind::Password)
        return QString::fromUtf8(static_cast<const char *>(c.var));
    return itemText(c);
}

// "GROUP/key" and value of each entry of a golden INI file, in file order (";" starts a comment).
QList<QPair<QString, QString>> readIniEntries(const QString &path)
{
    QFile f(path);
    // Stopping the whole run matters here: an empty list returned for a missing file could let a
    // comparison loop pass without checking anything.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(f.fileName()));
    QList<QPair<QString, QString>> out;
    QString group;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The brackets are cut off by position: "[AP]" has 4 characters, so mid(1, 2) gives "AP".
        // Entries that follow belong to this group until the next header.
        if (line.startsWith(QLatin1Char('['))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // The split is at the first "=", so a value may contain more of them. Under [AP],
        // "showmenu=2" becomes "AP/showmenu" and "2". A line with no "=" gives eq = -1, and then
        // both halves are the whole line.
        const int eq = line.indexOf(QLatin1Char('='));
        out.append({group + QLatin1Char('/') + line.left(eq), line.mid(eq + 1)});
    }
    return out;
}
QList<QPair<QString, QString>> readGolden(const QString &name)
{
    return readIniEntries(slate::test::settingsGolden(name));
}

// The lines of a golden list file, comments and blank lines left out.
QStringList readGoldenLines(const QString &name)
{
    QFile f(slate::test::settingsGolden(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(f.fileName()));
    QStringList out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(';')))
            out << line;
    }
    return out;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The class owns m_env, which exists only from init to cleanup, and m_user
// is a path inside that installation.
class TstSettingsStore : public QObject
{
    Q_OBJECT

    TestInstall *m_env = nullptr;
    QString m_user;

    void writeUser(const QByteArray &content) { TestInstall::writeFile(m_user, content); }

private slots:
    // Qt Test calls this before each test function and each data row. No user file is created, so
    // a test that needs one must write it first; saveFailuresReported depends on its absence.
    void init()
    {
        m_env = new TestInstall;
        // The savers work from this global path, so it has to name the same directory as m_user or
        // the tests would read a file that was never saved to.
        std::strcpy(g_szConfigPath, b(m_env->dataDir()).constData());
        QDir().mkpath(m_env->dataDir());
        m_user = m_env->dataDir() + QStringLiteral("/serverconfig.dat");
        slate::test::resetSettingsVariables();
    }
    // Qt Test also calls this after a failed test, so changed variables do not leak into the next
    // one.
    void cleanup()
    {
        slate::test::resetSettingsVariables();
        delete m_env;
        m_env = nullptr;
    }

    // The schema holds each key once (keys match without regard to case) and exactly the keys of
    // the golden lists: those the readers read, those the save writes and those of the default file.
    void schemaHoldsTheGoldenKeys()
    {
        QStringList schemaKeys;
        for (const CfgItem &c : cfgSchema()) {
            // An entry counts as a file key if it is read, saved, has a default file value or
            // carries kFileVar. Hooks and entries with none of these are skipped, since no golden
            // list could name them.
            if (c.kind == Kind::Hook ||
                ((c.flags & (kRead | kSave)) == 0 && c.fileValue.isNull() && !(c.flags & kFileVar)))
                continue;
            // The list holds lowercase keys and contains() is case-sensitive, so lowering the
            // candidate too makes "showMenu" and "showmenu" count as duplicates.
            QVERIFY2(!schemaKeys.contains(c.key.toLower()), qPrintable(c.key));
            schemaKeys << c.key.toLower();
        }
        // The union of the three golden sources, in lowercase; the set absorbs keys that occur in
        // more than one of them.
        QSet<QString> golden;
        // The reader list also names values derived from other keys (no key of their own in a file).
        for (const auto &entry : readGolden(QStringLiteral("default_settings.ini"))) {
            const CfgItem *c = findCfgItem(entry.first);
            if (c && c->flags != 0)
                golden.insert(entry.first.toLower());
        }
        for (const QString &k : readGoldenLines(QStringLiteral("saved_keys.txt")))
            golden.insert(k.toLower());
        for (const auto &entry : readIniEntries(slate::test::settingsFixture(QStringLiteral("default_serverconfig.dat"))))
            golden.insert(entry.first.toLower());
        // Taking the difference in both directions makes a failure name the offending keys instead
        // of reporting unequal sizes. Sorting gives a stable message, as a QSet has no fixed
        // order.
        QStringList missing, extra;
        for (const QString &k : std::as_const(schemaKeys))
            if (!golden.contains(k))
                extra << k;
        for (const QString &k : std::as_const(golden))
            if (!schemaKeys.contains(k))
                missing << k;
        missing.sort();
        extra.sort();
        QCOMPARE(extra, QStringList());
        QCOMPARE(missing, QStringList());
    }

    // An empty file gives every missing-key value of the golden list; fields not cleared before
    // reading keep theirs. Every key the readers read is in the list.
    void emptyFileGivesDefaults()
    {
        const QList<QPair<QString, QString>> golden = readGolden(QStringLiteral("default_settings.ini"));
        // Guards against a truncated golden list, with which the loop below would check too little
        // and still pass.
        QVERIFY(golden.size() > 900);
        // The order matters: scramble, take the snapshot, then read. The snapshot must hold the
        // scrambled values, because entries marked "<kept>" are compared with it after reading.
        slate::test::scrambleSettingsVariables();
        QHash<QString, QString> before;
        for (const CfgItem &c : cfgSchema())
            if (c.kind != Kind::Hook && c.var)
                before.insert(c.key, valueText(c));
        writeUser("");
        readAll(m_user);
        QSet<QString> listed;
        for (const auto &[key, expected] : golden) {
            const CfgItem *c = findCfgItem(key);
            QVERIFY2(c && c->var, qPrintable(key));
            // The schema's own spelling is stored, so the check after this loop works even where
            // the golden list writes the key in another case.
            listed.insert(c->key);
            if (expected == QLatin1String("<kept>"))
                QVERIFY2(valueText(*c) == before.value(c->key), qPrintable(key));
            else if (c->kind == Kind::Rate)
                QVERIFY2(*static_cast<float *>(c->var) == expected.toFloat(), qPrintable(key));
            else
                QVERIFY2(valueText(*c) == expected, qPrintable(key + QStringLiteral(": ") + valueText(*c)));
        }
        // The opposite direction to the loop above: a newly added readable key fails here until
        // the golden list names it.
        for (const CfgItem &c : cfgSchema())
            if (isDefaultReadable(c))
                QVERIFY2(listed.contains(c.key), qPrintable(c.key + QStringLiteral(" is read but not listed")));
        // Positions count from 1 while the array counts from 0.
        QCOMPARE(g_stBoardPos[0].position, 1);
        QCOMPARE(g_stBoardPos[1].position, 2);

        // Starting from reset instead of scrambled variables, the same empty file must leave the
        // TUIO address at 127.0.0.1.
        slate::test::resetSettingsVariables();
        readAll(m_user);
        QCOMPARE(QByteArray(g_szTuioIP), QByteArray("127.0.0.1"));
    }

    // The full fixture sets every key the readers read to a value other than its default.
    void fullFixtureFillsEveryVariable()
    {
        readAll(slate::test::settingsFixture(QStringLiteral("full_serverconfig.dat")));
        for (const CfgItem &c : cfgSchema()) {
            // This key is skipped because reading forces it to 1 whatever the file says; it is
            // checked by itself after the loop.
            if (!isDefaultReadable(c) || c.key == QLatin1String("COMMON/needconnect"))
                continue;
            // The fixture must differ from each default, otherwise a key that was never read would
            // look like one that was. Rates follow a fixed pattern, default plus 0.5: a def of 2
            // has to read as 2.5. Kinds without a branch here, such as the MAC address, are not
            // checked by this loop.
            if (c.kind == Kind::Int)
                QVERIFY2(*static_cast<int *>(c.var) != c.def, qPrintable(c.key));
            else if (c.kind == Kind::Text || c.kind == Kind::Password)
                QVERIFY2(static_cast<char *>(c.var)[0] != 0, qPrintable(c.key));
            else if (c.kind == Kind::Rate)
                QVERIFY2(*static_cast<float *>(c.var) == 0.5f + c.def, qPrintable(c.key));
        }
        QCOMPARE(g_nNeedConnect, 1);
        QCOMPARE(g_nManufacture, 10);         // "Manufacture" in the file
        QCOMPARE(g_nNoDriverCaliShowMenu, 1); // "[nodrivercalibrate]" in the file
        QCOMPARE(g_pCalibratePoints[5][16].y, 6161);
        // Array indexes start at 0 while the file's groups start at 1, so element 7 belongs to
        // group Auto8. Point 16 is its seventeenth point.
        QCOMPARE(g_stAutoCalInfo[7].points[16].y, 5866);
        QCOMPARE(QString::fromUtf8(g_stBoardCalInfo[2].SN), QStringLiteral("Class-名-3"));
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("4321"));
        QCOMPARE(QByteArray(g_stDiagnose.sendpwd), QByteArray("secret"));
        QCOMPARE(QByteArray(g_stEMIRBoardInfo.acSubType), QByteArray("12 EMIR"));
        QCOMPARE(g_stEMIRBoardInfo.nHotkeyInterval, 9);
        QCOMPARE(macText(g_stLanInfo.mac), QStringLiteral("00-1A-2B-3C-4D-5E"));
        QCOMPARE(g_nResolutionNum, 2);
        QCOMPARE(g_stResolution[1].width, 1280);
        QCOMPARE(g_stResolution[1].height, 720);
        QCOMPARE(g_nScanCom, 1);
        QCOMPARE(g_nScanUsb, 0);
        QCOMPARE(g_nScanHID, 1);
        QCOMPARE(g_nScreenType, 1);
        QCOMPARE(g_nIntegratedMachineType, 0);
    }

    // Each row is read over scrambled variables. An expected "junk", or EE in a MAC address, is
    // the scrambled content, and so means that the reader left that part alone.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("needconnect forced") << QByteArray("[COMMON]\nneedconnect=0\n") << "COMMON/needconnect"
                                            << "1";
        // Zero in the file does not become the rate; it selects the built-in value. The next row
        // shows that a nonzero rate is taken as it is.
        QTest::newRow("rate 0 is built-in") << QByteArray("[EMIRPARAM]\nposrate3=0\n") << "EMIRPARAM/posrate3"
                                            << "-245.389252";
        QTest::newRow("rate kept") << QByteArray("[EMIRPARAM]\nposrate3=2.5\n") << "EMIRPARAM/posrate3"
                                   << "2.500000";
        // Parsing stops at the bad part: 01 and 02 are stored, "zz" becomes 00, and the last three
        // bytes keep EE. In the next row the text merely ends early, so only the two given bytes
        // change.
        QTest::newRow("bad MAC part") << QByteArray("[LAN]\nmac=01-02-zz-04-05-06\n") << "LAN/mac"
                                      << "01-02-00-EE-EE-EE";
        QTest::newRow("short MAC") << QByteArray("[LAN]\nmac=0a-0B\n") << "LAN/mac"
                                   << "0A-0B-EE-EE-EE-EE";
        QTest::newRow("shorter text clears the rest") << QByteArray("[TUIO]\nIP=10.0.0.1\n") << "TUIO/IP"
                                                      << "10.0.0.1";
        // A key with an empty value leaves the text alone. The AP password behaves differently:
        // there a missing key empties it, as apPasswordRules shows.
        QTest::newRow("empty text keeps") << QByteArray("[TUIO]\nIP=\n") << "TUIO/IP"
                                          << "junk";
        // The name given has 25 letters, a to y; the first 20, a to t, remain.
        QTest::newRow("LED name cut to 20")
            << QByteArray("[LED]\npcbcfgname=abcdefghijklmnopqrstuvwxy\n") << "LED/pcbcfgname"
            << "abcdefghijklmnopqrst";
        // The ü takes two bytes in UTF-8. The result ends before it, not halfway through it, so
        // the buffer stays valid text.
        QTest::newRow("text cut at character") << QByteArray("[LAN]\nIP=1234567890123456ü\n") << "LAN/IP"
                                               << "1234567890123456";
        // The count is limited to 10, so a file asking for 12 cannot raise it further.
        QTest::newRow("resolutions above 10") << QByteArray("[ScreenResolution]\nnum=12\n") << "ScreenResolution/num"
                                              << "10";
        // The AP group is read according to showmenu: with 1 the address is passed over but ndef
        // is read, and with 2 the address is read as well. These three rows cover both sides of
        // that choice.
        QTest::newRow("AP mode 1 keeps address") << QByteArray("[AP]\nshowmenu=1\nIP=1.2.3.4\nndef=n\n") << "AP/IP"
                                                 << "junk";
        QTest::newRow("AP mode 1 reads ndef") << QByteArray("[AP]\nshowmenu=1\nIP=1.2.3.4\nndef=n\n") << "AP/ndef"
                                              << "n";
        QTest::newRow("AP mode 2 reads address") << QByteArray("[AP]\nshowmenu=2\nIP=1.2.3.4\n") << "AP/IP"
                                                 << "1.2.3.4";
        // Text that does not parse as a number is read as 0.
        QTest::newRow("not a number") << QByteArray("[COMMON]\nPHD=x\n") << "COMMON/PHD"
                                      << "0";
    }
    void readingRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Scrambling has to come before reading, since rows that expect a kept value would
        // otherwise find nothing recognisable.
        slate::test::scrambleSettingsVariables();
        writeUser(content);
        readAll(m_user);
        const CfgItem *c = findCfgItem(key);
        QVERIFY(c);
        QCOMPARE(itemText(*c), expected);
    }

    // The steps build on each other, because the variables are not reset between reads. In mode 1
    // the password in the file is ignored, so the scrambled "junk" is still there for the second
    // step to clear.
    void apPasswordRules()
    {
        slate::test::scrambleSettingsVariables();
        writeUser("[AP]\nshowmenu=1\npwd=a1b2\n");
        readAll(m_user);
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("junk"));
        writeUser("[AP]\nshowmenu=2\n");
        readAll(m_user);
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray("")); // missing empties it
        writeUser("[AP]\nshowmenu=2\npwd=" + QByteArray(80, 'x') + "\n");
        readAll(m_user);
        // With identical characters only the length can go wrong: 80 in the file come back as 32.
        QCOMPARE(QByteArray(g_stAPInfo.pwd), QByteArray(32, 'x'));
    }

    // The password has 60 characters and masking doubles that to 120 in the file, so the reader
    // must take in the long masked form before unmasking it. The last two letters need two bytes
    // each, which makes the plain text 62 bytes.
    void longDiagnosePasswordComesBackWhole()
    {
        const QString pwd = QStringLiteral("a-rather-long-mail-password-of-more-than-fifty-characters-éü");
        writeUser("[DIAGNOSE]\nsendpwd=" + MaskPassword(pwd).toUtf8() + "\n");
        readAll(m_user);
        QCOMPARE(QString::fromUtf8(g_stDiagnose.sendpwd), pwd);
    }

    void masking_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("one") << QStringLiteral("x");
        QTest::newRow("word") << QStringLiteral("secret");
        // The emoji is one code point but two UTF-16 units, so this row fails if masking reverses
        // units instead of characters.
        QTest::newRow("non-ASCII") << QStringLiteral("密码ü😀");
        QTest::newRow("32") << QString(32, QLatin1Char('p'));
    }
    void masking()
    {
        QFETCH(QString, password);
        const QString stored = MaskPassword(password);
        // Working in code points keeps a surrogate pair together as one character, which the
        // length and position checks below rely on.
        const QVector<uint> s = stored.toUcs4();
        const QVector<uint> p = password.toUcs4();
        QCOMPARE(s.size(), 2 * p.size());
        // The password sits reversed at the even positions: for "secret" position 0 holds "t" and
        // position 10 holds "s". The odd positions hold filler, which is deliberately not
        // compared.
        for (int i = 0; i < p.size(); ++i)
            QCOMPARE(s.at(2 * i), p.at(p.size() - 1 - i));
        QCOMPARE(UnmaskPassword(stored), password);
        // The same round trip through the overloads that write into caller-supplied buffers. The
        // longest row has 32 characters and needs 64 when masked, well within the 200 bytes.
        char buf[200] = {0};
        MaskPassword(password.toUtf8().constData(), buf, sizeof buf);
        char back[100] = {0};
        UnmaskPassword(buf, back, sizeof back);
        QCOMPARE(QString::fromUtf8(back), password);
    }
    void unmaskExamples()
    {
        // Taking every second character of the stored text gives "terces", which reversed is
        // "secret"; the digits are filler.
        QCOMPARE(UnmaskPassword(QStringLiteral("t9e8r7c6e5s4")), QStringLiteral("secret"));
        QCOMPARE(UnmaskPassword(QStringLiteral("cxbxa")), QStringLiteral("abc")); // odd length: last first
        QCOMPARE(UnmaskPassword(QString()), QString());
    }

    // The save writes exactly the golden keys, spelled as listed, and leaves the others in the
    // file alone. (Keys are found by name; their order in the file carries no meaning.)
    void saveWritesGoldenKeys()
    {
        writeUser("[COMMON]\nversion=1\nshowlogdlg=0\n");
        QCOMPARE(SaveConfigToFile(), 0);
        QStringList written;
        for (const auto &entry : readIniEntries(m_user))
            written << entry.first;
        // Both existing keys must stay at the head of the file. They are then cut off by position,
        // so only what the save added is compared with the golden list.
        QCOMPARE(written.mid(0, 2), (QStringList{"COMMON/version", "COMMON/showlogdlg"}));
        written = written.mid(2);
        QStringList golden = readGoldenLines(QStringLiteral("saved_keys.txt"));
        written.sort();
        golden.sort();
        // The loop names a missing key directly. The list comparison after it also catches extra
        // or repeated keys, since these are lists and not sets.
        for (const QString &k : golden)
            QVERIFY2(written.contains(k), qPrintable(k + QStringLiteral(" not saved")));
        QCOMPARE(written, golden);
    }

    // Save then load gives every saved variable back; keys the save does not own survive.
    void saveRoundTrip()
    {
        QFile::copy(slate::test::settingsFixture(QStringLiteral("full_serverconfig.dat")), m_user);
        // QFile::copy carries over the fixture's permissions, which may forbid writing. Owner-only
        // access is also the starting point for the permission check at the end.
        QFile::setPermissions(m_user, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        readAll(m_user);
        const QStringList savedKeys = readGoldenLines(QStringLiteral("saved_keys.txt"));
        int n = 0;
        for (const QString &key : savedKeys) {
            const CfgItem *c = findCfgItem(key);
            QVERIFY2(c, qPrintable(key));
            ++n;
            // Changes values so that they differ from the fixture. Texts get a running number,
            // which exposes swapped keys, plus characters with a meaning in INI syntax. Rates are
            // multiples of 1.25, exact in a float, and never 0 because n starts at 1; a zero would
            // read back as the built-in rate.
            if (c->kind == Kind::Int)
                *static_cast<int *>(c->var) += 7;
            else if (c->kind == Kind::Text)
                copyText(static_cast<char *>(c->var), c->cap, QStringLiteral("ä,b=c;%1").arg(n));
            else if (c->kind == Kind::Rate)
                *static_cast<float *>(c->var) = 1.25f * n;
        }
        // Set after the loop so that no step there can change it; the file is checked for this 0
        // below.
        g_nDebugLevel = 0;
        const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::memcpy(g_stLanInfo.mac, mac, 6);
        // The snapshot is taken after the last change and before the save. The lookups need no
        // null check, as the loop above has verified each key.
        QMap<QString, QString> saved;
        for (const QString &key : savedKeys)
            saved.insert(key, itemText(*findCfgItem(key)));
        QCOMPARE(SaveConfigToFile(), 0);

        // Without this, a key that was never saved or read would still hold the right value in
        // memory and pass.
        slate::test::scrambleSettingsVariables();
        readAll(m_user);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            const CfgItem *c = findCfgItem(it.key());
            // Some saved keys have no reader, and needconnect always reads as 1, so neither can be
            // expected to return the saved value.
            if (!(c->flags & kRead) || c->key == QLatin1String("COMMON/needconnect"))
                continue;
            QVERIFY2(itemText(*c) == it.value(), qPrintable(it.key()));
        }
        // From here on the file itself is examined, independently of the group readers and their
        // variables.
        QCOMPARE(GetConfigValue("COMMON/debuglevel", b(m_user).constData()), 0);
        QCOMPARE(GetConfigValue("LANGUAGE/Langtype", b(m_user).constData()), saved.value("LANGUAGE/Langtype").toInt());
        QCOMPARE(GetConfigValue("COMMON/IEEE1", b(m_user).constData()), 0);
        QCOMPARE(GetConfigValue("COMMON/showlogdlg", b(m_user).constData()), 0); // hand-edited, not saved
        // On disk the password "secret" stands in masked form, not as plain text.
        QCOMPARE(GetConfigString("DIAGNOSE/sendpwd", b(m_user).constData()), QStringLiteral("t9e8r7c6e5s4"));
        const QByteArray text = TestInstall::readFile(m_user);
        QVERIFY(text.contains("mac=00-1A-2B-3C-4D-5E"));
        // The file's spellings are reused: one "showmenu" each in AP, nodrivercalibrate and Projector.
        QCOMPARE(text.toLower().count("showmenu="), 3);
        // Masks out the two read bits for group and others; both must still be off, so saving may
        // not widen access to the file.
        QCOMPARE(QFileInfo(m_user).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void mixedCaseKeysOfTheSaverAreRead()
    {
        writeUser("[COMMON]\nversion=1\n");
        g_nNoDriverCaliShowMenu = 1;
        g_nProjectorShowMenu = 1;
        QCOMPARE(SaveConfigToFile(), 0);
        const QByteArray text = TestInstall::readFile(m_user);
        QVERIFY(text.contains("showMenu=1"));
        // Zeroed after the save, so a 1 afterwards can only have come from the file. The file
        // started without these keys, so it carries the saver's spelling with a capital M, and the
        // readers must find it.
        g_nNoDriverCaliShowMenu = g_nProjectorShowMenu = 0;
        readAll(m_user);
        QCOMPARE(g_nNoDriverCaliShowMenu, 1);
        QCOMPARE(g_nProjectorShowMenu, 1);
    }

    void rateSavedAsZeroReadsBuiltIn()
    {
        writeUser("[COMMON]\nversion=1\n");
        g_afEM2IRPosRate[7] = 0.0f;
        QCOMPARE(SaveConfigToFile(), 0);
        // The variable is moved away from both 0 and the built-in rate, so the result shows which
        // one the reader delivers. A rate of 0 therefore cannot survive a save and load.
        g_afEM2IRPosRate[7] = 5.0f;
        readAll(m_user);
        QCOMPARE(g_afEM2IRPosRate[7], 32849.547f);
    }

    void saveFailuresReported()
    {
        QCOMPARE(SaveConfigToFile(), -1); // no user file
        QCOMPARE(SaveAutoCalInfo(), -1);
        // The savers only update an existing user file; the failed calls must not have created
        // one.
        QVERIFY(!QFileInfo::exists(m_user));
        // A settings "file" that cannot be written (a folder in its place).
        QDir().mkpath(m_user);
        // The path now exists, so the missing-file case no longer applies and the failed write is
        // reported as -2. The default-file writer has its own code for this, -1.
        QCOMPARE(SaveConfigToFile(), -2);
        QCOMPARE(SaveAutoCalInfo(), -2);
        QCOMPARE(WriteDefaultServerConfig(b(m_user).constData()), -1);
    }

    void autoCalibrationSaved()
    {
        writeUser("[Auto1]\nname=old\n[COMMON]\nPHD=9\n");
        copyText(g_stAutoCalInfo[7].SN, 32, QByteArray("SN-8"));
        // Index 7 and point 16 come out as keys Auto8/name and Auto8/py16; py16 holds the y value,
        // 22.
        g_stAutoCalInfo[7].points[16] = {11, 22};
        g_nPHDLevel = 1;
        QCOMPARE(SaveAutoCalInfo(), 0);
        QCOMPARE(GetConfigString("Auto8/name", b(m_user).constData()), QStringLiteral("SN-8"));
        QCOMPARE(GetConfigValue("Auto8/py16", b(m_user).constData()), 22);
        // Element 0 has an empty name after the reset, so the old name in the file is replaced.
        // The PHD level stays 9 although the variable is 1, because this saver does not write that
        // key.
        QCOMPARE(GetConfigString("Auto1/name", b(m_user).constData()), QString());
        QCOMPARE(GetConfigValue("COMMON/PHD", b(m_user).constData()), 9);
    }

    // The complete default file holds exactly the golden key set and values.
    void defaultFileMatchesGolden()
    {
        // Both variables are changed beforehand so that current values showing up in the default
        // file would be noticed.
        g_nThreshold = 0;
        g_pCalibratePoints[2][3].x = 99; // cleared by the writer
        const QString path = m_env->root() + QStringLiteral("/default.dat");
        QCOMPARE(WriteDefaultServerConfig(b(path).constData()), 0);
        QSettings made(path, QSettings::IniFormat);
        // Without a codec, QSettings in Qt 5 takes raw bytes as Latin-1 and would garble UTF-8
        // text.
        made.setIniCodec("UTF-8");
        QSettings golden(slate::test::settingsFixture(QStringLiteral("default_serverconfig.dat")),
                         QSettings::IniFormat);
        QStringList madeKeys = made.allKeys();
        QStringList goldenKeys = golden.allKeys();
        madeKeys.sort();
        goldenKeys.sort();
        QCOMPARE(madeKeys, goldenKeys);
        for (const QString &k : goldenKeys) {
            QString expected = golden.value(k).toString();
            // The version differs between builds, so the golden file holds a placeholder that is
            // filled from the running program.
            if (expected == QLatin1String("@VERSION@"))
                expected = QString::fromUtf8(g_szDriverVersion);
            QVERIFY2(made.value(k).toString() == expected, qPrintable(k));
        }
        // An empty version would satisfy the placeholder comparison as well, so it is ruled out
        // separately.
        QVERIFY(!QString::fromUtf8(g_szDriverVersion).isEmpty());
        QCOMPARE(g_pCalibratePoints[2][3].x, 0);
    }
};

QTEST_MAIN(TstSettingsStore)
#include "tst_settings_store.moc"

// Single-key INI access, board-data values, texts of lang.dat, language choice and XML documents.

#include "core/configdir.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "core/settings/xmlfiles.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>
#include <thread>

using slate::settings::IniFile;
using slate::test::TestInstall;

// Checks the settings readers and writers on small files made for each case. A test writes its
// content through write() into the folder of a fresh TestInstall, hands the path to the function
// under test as encoded bytes, and compares the answer or the bytes left on disk. Where two
// readers cover the same data, one serves as the yardstick for the other, so the table then holds
// contents but no expected values. Some functions work through global variables such as
// g_szConfigPath, g_nLanguage and g_strLocalStr, which a test must set before the call that reads
// them.
class TstIniAccess : public QObject
{
    Q_OBJECT

    QString write(const QString &name, const QByteArray &content)
    {
        const QString p = m_env->root() + QLatin1Char('/') + name;
        TestInstall::writeFile(p, content);
        return p;
    }
    // The functions under test take a plain char pointer. A pointer taken straight from
    // b(p).constData() lives until the end of that full expression, so a path used in several
    // statements has to be kept in a QByteArray first.
    static QByteArray b(const QString &s) { return QFile::encodeName(s); }

    // Owned by the test object: made in init(), freed in cleanup(). Qt Test runs a _data function
    // before init(), so the tables cannot use it.
    TestInstall *m_env = nullptr;

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows can reuse
    // a file name such as a.dat without seeing an earlier row's content.
    void init() { m_env = new TestInstall; }
    void cleanup()
    {
        delete m_env;
        m_env = nullptr;
    }

    void configValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << QByteArray("[COMMON]\ndebuglevel=7\n") << QByteArray("COMMON/debuglevel") << 7;
        // A missing key answers -100, while a key whose text is no number answers 0, so a caller
        // can tell the two apart.
        QTest::newRow("missing key") << QByteArray("[COMMON]\nx=1\n") << QByteArray("COMMON/debuglevel") << -100;
        QTest::newRow("not a number") << QByteArray("[COMMON]\ndebuglevel=abc\n") << QByteArray("COMMON/debuglevel")
                                      << 0;
        QTest::newRow("other case in file")
            << QByteArray("[Common]\nDebugLevel=9\n") << QByteArray("COMMON/debuglevel") << 9;
        QTest::newRow("other case asked")
            << QByteArray("[COMMON]\ndebuglevel=4\n") << QByteArray("common/DEBUGLEVEL") << 4;
    }
    void configValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, key);
        QFETCH(int, expected);
        // The group and key are joined by a slash in one argument, and neither needs the spelling
        // used in the file.
        const QString p = write(QStringLiteral("a.dat"), content);
        QCOMPARE(GetConfigValue(key.constData(), b(p).constData()), expected);
    }

    // The whole-file object finds a key in any case of its letters, ASCII or not, and takes no
    // other character for a letter of another case.
    void wholeFileKeysIgnoreCase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray plain("[Common]\nDebugLevel=9\n");
        QTest::newRow("upper asked") << plain << QStringLiteral("COMMON/DEBUGLEVEL") << QStringLiteral("9");
        QTest::newRow("lower asked") << plain << QStringLiteral("common/debuglevel") << QStringLiteral("9");
        // The characters @ and [ stand directly beside A and Z in ASCII. Each differs from its
        // counterpart ` or { by 0x20, just as a capital differs from its small letter (0x40 and
        // 0x60, 0x5B and 0x7B), so folding by that bit alone would mix them up.
        const QByteArray marks("[G@]\nK[=1\nZ=2\n");
        QTest::newRow("marks beside the letters") << marks << QStringLiteral("g@/k[") << QStringLiteral("1");
        QTest::newRow("z") << marks << QStringLiteral("G@/z") << QStringLiteral("2");
        QTest::newRow("marks are no letters") << marks << QStringLiteral("g`/k{") << QStringLiteral("missing");
        // The bytes are UTF-8 for Ö and ü. Finding them in the other case needs the names decoded
        // before folding; a bytewise ASCII fold would leave these letters unequal.
        const QByteArray wide("[\xc3\x96lgruppe]\nSchl\xc3\xbcssel=3\n");
        QTest::newRow("non-ASCII upper") << wide << QStringLiteral("ÖLGRUPPE/SCHLÜSSEL") << QStringLiteral("3");
        QTest::newRow("non-ASCII lower") << wide << QStringLiteral("ölgruppe/schlüssel") << QStringLiteral("3");
    }
    void wholeFileKeysIgnoreCase()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString p = write(QStringLiteral("c.dat"), content);
        const IniFile f(p, IniFile::Utf8);
        QCOMPARE(f.text(key, QStringLiteral("missing")), expected);
        // The same lookup through integer(): a key that is not found must give the caller's
        // default of -1, not a 0 from converting the text "missing".
        QCOMPARE(f.integer(key, -1), expected == QLatin1String("missing") ? -1 : expected.toInt());
    }

    // A key that stands twice (same spelling, another case, a repeated group) reads the same
    // through the whole-file object and the single-key read.
    void duplicateKeyReadsAlike_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("twice") << QByteArray("[COMMON]\ndebuglevel=1\ndebuglevel=2\n");
        QTest::newRow("other case") << QByteArray("[COMMON]\ndebuglevel=1\nDebugLevel=2\n");
        QTest::newRow("group repeated") << QByteArray("[COMMON]\ndebuglevel=1\n[x]\na=0\n[common]\nDEBUGLEVEL=2\n");
    }
    void duplicateKeyReadsAlike()
    {
        QFETCH(QByteArray, content);
        const QString p = write(QStringLiteral("d.dat"), content);
        const QString key = QStringLiteral("COMMON/debuglevel");
        // Both codecs are run because the callers differ: further down, GetConfigValue is held
        // against the Utf8 reading and GetConfigString against the System one.
        for (auto codec : {IniFile::Utf8, IniFile::System}) {
            const QString whole = IniFile(p, codec).text(key);
            // Which of the two values wins is left open; the rule kept here is that the readers
            // agree. Requiring 1 or 2 also stops the comparison from passing because both readers
            // found nothing.
            QVERIFY(whole == QLatin1String("1") || whole == QLatin1String("2"));
            QCOMPARE(IniFile::readOne(p, codec, key, QString()), whole);
        }
        QCOMPARE(QString::number(GetConfigValue("COMMON/debuglevel", b(p).constData())), IniFile(p, IniFile::Utf8).text(key));
        QCOMPARE(GetConfigString("COMMON/debuglevel", b(p).constData()), IniFile(p, IniFile::System).text(key));
    }

    void configNullAndMissingFile()
    {
        // A null path or null key answers -1, apart from the -100 for a file or key that is not
        // there. Reading a missing file must not create it either.
        QCOMPARE(GetConfigValue("COMMON/x", nullptr), -1);
        QCOMPARE(GetConfigValue(nullptr, "x"), -1);
        const QByteArray none = b(m_env->root() + QStringLiteral("/none.dat"));
        QCOMPARE(GetConfigValue("COMMON/x", none.constData()), -100);
        QCOMPARE(GetConfigString("COMMON/x", none.constData()), QString());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(none)));
    }

    void changeReusesSpellingAndNeverCreates()
    {
        const QString p = write(QStringLiteral("c.dat"), "[NoDriverCalibrate]\nshowmenu=0\n");
        // The file spells this key showmenu. The write has to find that line and change its value
        // in place; adding a showMenu line would leave two entries for one key.
        ChangeConfigInfo("NoDriverCalibrate/showMenu", 1, b(p).constData());
        // The file has no TUIO group, so this write adds both group and key. The value is read
        // back below under another case.
        ChangeConfigInfo("TUIO/IP", QStringLiteral("Grüße"), b(p).constData());
        QCOMPARE(GetConfigValue("NoDriverCalibrate/showmenu", b(p).constData()), 1);
        QCOMPARE(GetConfigString("tuio/ip", b(p).constData()), QStringLiteral("Grüße"));
        const QByteArray text = TestInstall::readFile(p);
        QVERIFY(!text.contains("showMenu"));
        QVERIFY(text.contains("Grüße")); // stored as UTF-8 text, not escaped

        const QByteArray none = b(m_env->root() + QStringLiteral("/none.dat"));
        ChangeConfigInfo("COMMON/x", 1, none.constData());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(none)));
    }

    // Values QSettings wrote (quoted, escaped) read back unchanged; a hex escape ends at the first
    // character that is not an ASCII hex digit, whatever that character is.
    void escapedValuesReadBack_data()
    {
        QTest::addColumn<QString>("value");
        // QSettings takes an unquoted comma as a list separator, so it quotes such a string, and
        // the reader has to remove the quotes again.
        QTest::newRow("list commas") << QStringLiteral("a, b,c");
        QTest::newRow("outer blanks") << QStringLiteral("  x  ");
        QTest::newRow("comment mark") << QStringLiteral("semi;colon");
        QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" \\ there");
        QTest::newRow("control character") << QStringLiteral("a\x01 b");
        // QSettings marks typed values with a leading @ and doubles the sign in plain text that
        // starts with one. The reader has to turn the pair back into a single @.
        QTest::newRow("leading at") << QStringLiteral("@home");
        QTest::newRow("cjk") << QStringLiteral("\u4e2d\u6587");
    }
    void escapedValuesReadBack()
    {
        QFETCH(QString, value);
        const QString p = m_env->root() + QStringLiteral("/q.dat");
        {
            // The inner scope matters: QSettings writes its pending changes when it is destroyed,
            // so the file is complete before GetConfigString opens it. The codec is set before the
            // value so that non-ASCII text is stored as UTF-8.
            QSettings s(p, QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue(QStringLiteral("G/v"), value);
        }
        QCOMPARE(GetConfigString("G/v", b(p).constData()), value);
    }
    // Values written by the program's own writer read back unchanged, by this reader and by
    // QSettings; a control character followed by a hex digit was once read back as another
    // character ("\x05" "0" as "P").
    void ownWriterRoundTrips_data()
    {
        QTest::addColumn<QString>("value");
        // The text is joined from two literals because a C++ hex escape takes all hex digits that
        // follow. Written as one literal, \x050 would be the single character 0x50, the letter P.
        QTest::newRow("control then hex digit") << QStringLiteral("\x05") + QStringLiteral("0");
        QTest::newRow("control then digits") << QStringLiteral("a\x01") + QStringLiteral("12b");
        QTest::newRow("control then hex letters") << QStringLiteral("\x1f") + QStringLiteral("aF g");
        QTest::newRow("control then blank and digit") << QStringLiteral("\x02 7");
        QTest::newRow("quote, comma, backslash") << QStringLiteral("x \"y\", \\z");
    }
    void ownWriterRoundTrips()
    {
        QFETCH(QString, value);
        const QString p = write(QStringLiteral("w.dat"), "[G]\nv=0\n");
        ChangeConfigInfo("G/v", value, b(p).constData());
        QCOMPARE(GetConfigString("G/v", b(p).constData()), value);
        // QSettings is the second judge of the written form. If the writer left the comma in the
        // last row unquoted, QSettings would return a list of two strings, and toString() of that
        // is empty.
        QSettings s(p, QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        QCOMPARE(s.value(QStringLiteral("G/v")).toString(), value);
    }

    // A removed group goes whole, in every part of the file that names it, comments included;
    // the other groups keep their lines, and a group written again comes after them.
    void removeGroupDropsItsLines()
    {
        // The group stands twice, as [A] and [a], with a comment inside the first part. Removing
        // "a" must take x, the note and z together.
        const QString p = write(QStringLiteral("r.dat"), "[A]\nx=1\n; note of A\n\n[B]\ny=2\n\n[a]\nz=3\n");
        IniFile f(p, IniFile::System);
        f.removeGroup(QStringLiteral("a"));
        QVERIFY(!f.contains(QStringLiteral("A/x")) && !f.contains(QStringLiteral("A/z")));
        QCOMPARE(f.text(QStringLiteral("B/y")), QStringLiteral("2"));
        f.setValue(QStringLiteral("A/w"), 4);
        QVERIFY(f.sync());
        // The blank line after y=2 belongs to B and stays. The new group is written as [A], the
        // spelling given to setValue, after the lines that were kept.
        QCOMPARE(TestInstall::readFile(p), QByteArray("[B]\ny=2\n\n[A]\nw=4\n"));
    }

    void hexEscapeStopsAtNonHex()
    {
        // In v the escape ends before a CJK character: 41 gives A, and the rest stays text. In w
        // one digit is followed by g, so the value is character 4 and then g.
        const QString p = write(QStringLiteral("x.dat"), "[G]\nv=\\x41\xe4\xb8\xadz\nw=\\x4g\n");
        QCOMPARE(GetConfigString("G/v", b(p).constData()), QStringLiteral("A\u4e2dz"));
        QCOMPARE(GetConfigString("G/w", b(p).constData()), QStringLiteral("\x04g"));
    }

    void calibrateTableWritten()
    {
        const QString p = write(QStringLiteral("s.dat"), "[COMMON]\nx=1\n");
        // Each cell gets a number that names its place: set 5, point 16 holds 516 and -516. A
        // swapped index or a mixed-up x and y would therefore show in the values read back.
        for (int s = 0; s < CALIBRATE_SETS; ++s)
            for (int i = 0; i < CALIBRATE_POINTS; ++i)
                g_pCalibratePoints[s][i] = {s * 100 + i, -(s * 100 + i)};
        ChangeCalibrateInfo(b(p).constData());
        // The numbers in the group and key names are the array indices themselves, counted from 0:
        // PointInfo5/px16 is g_pCalibratePoints[5][16].x.
        QCOMPARE(GetConfigValue("PointInfo5/px16", b(p).constData()), 516);
        QCOMPARE(GetConfigValue("PointInfo3/py2", b(p).constData()), -302);
        QCOMPARE(GetConfigValue("COMMON/x", b(p).constData()), 1);
        // The table is a global, so it is cleared again for the tests that run later in this
        // process.
        std::memset(g_pCalibratePoints, 0, sizeof g_pCalibratePoints);
    }

    void noteValues_data()
    {
        QTest::addColumn<QByteArray>("line"); // the value line of key "v" in group "G", or none
        QTest::addColumn<int>("integer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("remark") << QByteArray("v=12 / remark") << 12 << QStringLiteral("12") << 12.0;
        // The remark from the slash on is cut off first, leaving 1.5. As an integer that does not
        // convert and gives 0, while the text and the double keep it.
        QTest::newRow("decimal remark") << QByteArray("v=1.5/remark") << 0 << QStringLiteral("1.5") << 1.5;
        QTest::newRow("empty") << QByteArray("v=") << -99 << QString() << -99.0;
        // Blanks inside quotes count as empty: the answer is -99, the same as for a key with
        // nothing after the equals sign.
        QTest::newRow("blanks") << QByteArray("v=\"   \"") << -99 << QString() << -99.0;
        // A missing key answers -100 as an integer but 0.0 as a double, so the double alone does
        // not tell a missing key from a real zero or from text.
        QTest::newRow("missing") << QByteArray() << -100 << QString() << 0.0;
        QTest::newRow("text") << QByteArray("v= abc def / x") << 0 << QStringLiteral("abc def") << 0.0;
        QTest::newRow("negative") << QByteArray("v=-7") << -7 << QStringLiteral("-7") << -7.0;
    }
    void noteValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, integer);
        QFETCH(QString, text);
        QFETCH(double, number);
        // The other=1 line keeps group G in the file even in the "missing" row, so that row tests
        // an absent key and not an absent group.
        const QByteArray p = b(write(QStringLiteral("n.dat"), "[G]\nother=1\n" + line + "\n"));
        QCOMPARE(GetNoteCfgValue("G/v", p.constData()), integer);
        QCOMPARE(GetNoteCfgString("g/V", p.constData()), text);
        QCOMPARE(GetNoteCfgDoubleValue("G/v", p.constData()), number);
        QCOMPARE(GetNoteCfgValue(nullptr, p.constData()), -1);
        QCOMPARE(GetNoteCfgDoubleValue("G/v", nullptr), -1.0);
    }

    // A whole-file read of a board data file answers every key as the single-key reads do,
    // whatever the file's layout: repeated keys and groups, other cases, keys before any group,
    // the "General" group, escaped names, a "/" inside a name, no file at all.
    void noteFileReadsAlike_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::newRow("values") << QByteArray("[G]\nv=12 / remark\nd=1.5/x\ne=\nb=\"   \"\nt= abc def / x\n");
        QTest::newRow("twice") << QByteArray("[G]\nv=1\nv=2\n");
        QTest::newRow("other case") << QByteArray("[g]\nV=1\n[G]\nv=2\n");
        QTest::newRow("group repeated") << QByteArray("[G]\nd=1\n[x]\nv=0\n[g]\nv=3\n");
        QTest::newRow("before any group") << QByteArray("v=4\n[G]\nv=5\n");
        QTest::newRow("general group") << QByteArray("[General]\nv=6\n[G]\nt=x\n");
        // The names are written with hex codes: %47 is G, %76 is v and %2F is a slash. Decoded,
        // this gives a key v in group G, and a key in G with a slash in its own name.
        QTest::newRow("escaped names") << QByteArray("[%47]\n%76=7\nG%2Fv=8\n");
        // Both entries come out as G/x/v: key x/v in group G, and key v in group G/x. The two
        // readers must settle on the same one.
        QTest::newRow("slash in name") << QByteArray("[G]\nx/v=9\n[G/x]\nv=10\n");
        QTest::newRow("comments and blanks") << QByteArray("; c\n# c\n  [ G ]  \r\n  v = 11 ; c\r\n=1\n[G\nt=y\n");
        // Brackets in values, comments and key names do not open a group, but an indented [G] on a
        // line of its own may. A quick search for the header text has to tell these apart.
        QTest::newRow("brackets outside headers")
            << QByteArray("[x]\nv=[1]\nt=a[b\n; [G]\n# [G]\nx[G]=2\n  \t[G]\nv=13\n[y]\nv=[G]\n");
        QTest::newRow("group name inside a value") << QByteArray("[x]\nt=a [G]\nv=15\n[G]\nv=16\n");
        QTest::newRow("group name inside a comment") << QByteArray("[x]\n; [G]\nv=17\n[G]\nv=18\n");
        // The header has no line end and no keys after it, which tests a scan that looks past the
        // closing bracket.
        QTest::newRow("header on the last line") << QByteArray("[x]\nv=[\n[G]");
        QTest::newRow("carriage returns") << QByteArray("[x]\r\nv=1\r\n\r[G]\r\nv=14\r\n");
        QTest::newRow("no file") << QByteArray();
    }
    void noteFileReadsAlike()
    {
        QFETCH(QByteArray, content);
        const QByteArray p = b(m_env->root() + QStringLiteral("/f.dat"));
        // A null array stands for "no file", which is not the same as an empty one, hence isNull()
        // and not isEmpty().
        if (!content.isNull())
            TestInstall::writeFile(QFile::decodeName(p), content);
        const slate::settings::NoteCfgFile file(p.constData());
        // The list mixes keys in G with keys that have no group, an empty group name, the General
        // group, a slash inside the name, and names that are absent from the file. Each is asked
        // in all three forms, since their answers for missing and empty values differ.
        for (const char *key : {"G/v", "g/V", "G/d", "G/e", "G/b", "G/t", "v", "General/v", "/v", "G/x/v", "x/v",
                                "G/none", "none/v"}) {
            QCOMPARE(file.value(key), GetNoteCfgValue(key, p.constData()));
            QCOMPARE(file.string(key), GetNoteCfgString(key, p.constData()));
            QCOMPARE(file.doubleValue(key), GetNoteCfgDoubleValue(key, p.constData()));
        }
        QCOMPARE(file.value(nullptr), -1);
        QCOMPARE(slate::settings::NoteCfgFile(nullptr).doubleValue("G/v"), -1.0);
    }

    void textCutAtCharacterBoundary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fits") << QStringLiteral("abc") << 4 << QByteArray("abc");
        QTest::newRow("ascii cut") << QStringLiteral("abcdef") << 4 << QByteArray("abc");
        // cap counts the closing zero, so 4 leaves 3 bytes for text. "abü" needs 4 in UTF-8;
        // cutting at 3 would keep half of the ü, so the whole letter is dropped.
        QTest::newRow("two-byte char not split") << QStringLiteral("abü") << 4 << QByteArray("ab");
        // A cap of 6 leaves 5 bytes. "a" and the first CJK character take 1 + 3 = 4; the second
        // would need 3 more, so the copy stops at 4.
        QTest::newRow("three-byte char not split") << QStringLiteral("a中文") << 6 << QByteArray("a中");
    }
    void textCutAtCharacterBoundary()
    {
        QFETCH(QString, text);
        QFETCH(int, cap);
        QFETCH(QByteArray, expected);
        char field[16];
        // The filler shows which bytes copyText touched: up to cap the rest must be zeroed, and
        // the byte at index cap must still be X. The buffer has to stay larger than the largest
        // cap in the table.
        std::memset(field, 'X', sizeof field);
        slate::settings::copyText(field, cap, text);
        QCOMPARE(QByteArray(field), expected);
        for (int i = int(expected.size()); i < cap; ++i)
            QCOMPARE(field[i], '\0');
        QCOMPARE(field[cap], 'X');
    }

    void langTexts()
    {
        std::strcpy(g_szConfigPath, b(m_env->root()).constData());
        // A marker value: without lang.dat, GetLangStr returns an empty string, but GetLocalStr
        // leaves the last text as it was.
        g_strLocalStr = QStringLiteral("before");
        QCOMPARE(GetLangStr(671), QString()); // no lang.dat
        GetLocalStr(671);
        QCOMPARE(g_strLocalStr, QStringLiteral("before"));

        write(QStringLiteral("lang.dat"),
              "[STRID_671]\nLANG_ENG=Warning\nLANG_CHS=警告\n[STRID_12345]\nLANG_ENG=long\n");
        write(QStringLiteral("serverconfig.dat"), "[LANGUAGE]\n1=CHS\n2=ENG\n");
        // GetLangInfo turns this number into a code through the [LANGUAGE] group, here 1 into CHS.
        // It has to be called again after each change of the number, since the lookups go by the
        // code in g_strLanguage.
        g_nLanguage = 1;
        GetLangInfo();
        QCOMPARE(g_strLanguage, QStringLiteral("CHS"));
        QCOMPARE(GetLangStr(671), QStringLiteral("警告"));
        // With lang.dat present, an id it does not hold gives the text "0", unlike the empty
        // string for a missing file.
        QCOMPARE(GetLangStr(9), QStringLiteral("0"));
        g_nLanguage = 14; // no code in the file
        // Number 14 has no entry in the group, so the code falls back to ENG.
        GetLangInfo();
        QCOMPARE(g_strLanguage, QStringLiteral("ENG"));
        QCOMPARE(GetLangStr(12345), QStringLiteral("long"));
        GetLocalStr(671);
        QCOMPARE(g_strLocalStr, QStringLiteral("Warning"));

        // Each thread keeps its own last text.
        QString other;
        // The thread copies its text into other before it ends, because its own g_strLocalStr goes
        // away with it. The join comes before other is read, so the two threads do not touch it at
        // once.
        std::thread t([&] {
            GetLocalStr(9);
            other = g_strLocalStr;
        });
        t.join();
        QCOMPARE(other, QStringLiteral("0"));
        QCOMPARE(g_strLocalStr, QStringLiteral("Warning"));
    }

    void languageOfCountry_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("language");
        QTest::newRow("China") << int(QLocale::China) << 1;
        QTest::newRow("United States") << int(QLocale::UnitedStates) << 2;
        QTest::newRow("Poland") << int(QLocale::Poland) << 3;
        QTest::newRow("Republic of Korea") << int(QLocale::RepublicOfKorea) << 7;
        // Taiwan and Hong Kong share one language number, while China has a number of its own.
        QTest::newRow("Taiwan") << int(QLocale::Taiwan) << 11;
        QTest::newRow("Hong Kong") << int(QLocale::HongKong) << 11;
        QTest::newRow("Iran") << int(QLocale::Iran) << 15;
        QTest::newRow("Libya") << int(QLocale::Libya) << 16;
        // Liberia gets 2, like the United States, and not the 16 of Libya, whose name is easily
        // confused with it.
        QTest::newRow("Liberia is not Libya") << int(QLocale::Liberia) << 2;
        QTest::newRow("Czech Republic") << int(QLocale::CzechRepublic) << 24;
    }
    void languageOfCountry()
    {
        QFETCH(int, country);
        QFETCH(int, language);
        QCOMPARE(SetLanguageForCountry(QLocale::Country(country)), language);
    }

    void xmlValues()
    {
        // Updater stands twice: the first has Url "a", the second an empty Url and a Version. The
        // lookup answers from the second, so Url is empty and not "a".
        const QString p = write(QStringLiteral("u.xml"), "<AutoUpdater><Updater><Url>a</Url></Updater>"
                                                         "<Updater><Url></Url><Version>1</Version></Updater>"
                                                         "<Other><Url>b<![CDATA[c]]></Url></Other></AutoUpdater>");
        XmlFiles x(p);
        QCOMPARE(x.GetValue(QStringLiteral("Updater"), QStringLiteral("Url")), QString()); // last section wins
        QCOMPARE(x.GetValue(QStringLiteral("Updater"), QStringLiteral("Version")), QStringLiteral("1"));
        // The element holds the text b followed by a CDATA part c. The value is the leading text
        // alone, not "bc".
        QCOMPARE(x.GetValue(QStringLiteral("Other"), QStringLiteral("Url")), QStringLiteral("b"));

        // The same section under another root element gives nothing: the lookup expects
        // AutoUpdater as the root.
        const QString q = write(QStringLiteral("v.xml"), "<Root><Updater><Url>a</Url></Updater></Root>");
        XmlFiles y(q);
        QCOMPARE(y.GetValue(QStringLiteral("Updater"), QStringLiteral("Url")), QString());

        // XML that does not parse gives empty values, just like a section that is not there.
        XmlFiles broken(write(QStringLiteral("w.xml"), "<AutoUpdater><a>"));
        QCOMPARE(broken.GetValue(QStringLiteral("a"), QStringLiteral("b")), QString());
    }

    void xmlSetValue()
    {
        const QByteArray original = "<AutoUpdater><Updater><Version>1.0</Version><Empty/></Updater></AutoUpdater>";
        const QString p = write(QStringLiteral("c.xml"), original);
        {
            XmlFiles x(p);
            QFile f(p);
            // A name that is not in the document still reports success, so the result does not
            // tell whether anything was changed; the file's bytes are compared for that.
            QVERIFY(x.SetValue(QStringLiteral("Missing"), QStringLiteral("9"), f));
            QCOMPARE(TestInstall::readFile(p), original); // untouched
            QVERIFY(x.SetValue(QStringLiteral("Version"), QStringLiteral("26.01.31"), f));
            QVERIFY(x.SetValue(QStringLiteral("Empty"), QStringLiteral("x"), f));
        }
        // The first document and its QFile are gone by now, so this reads what really reached the
        // disk and not a state held in memory.
        XmlFiles y(p);
        QCOMPARE(y.GetValue(QStringLiteral("Updater"), QStringLiteral("Version")), QStringLiteral("26.01.31"));
        // The element Empty has no text to replace, so setting it reports success but leaves it
        // empty.
        QCOMPARE(y.GetValue(QStringLiteral("Updater"), QStringLiteral("Empty")), QString());
    }
};

// The class is declared in this source file, so the moc output has to be included below it;
// without that, the code behind Q_OBJECT and the slots would be absent at link time.
QTEST_MAIN(TstIniAccess)
#include "tst_ini_access.moc"

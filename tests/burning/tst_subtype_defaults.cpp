// The sub-type defaults file: what it fills, what makes it be refused whole, the family tables by
// board type, the layout found by solution number, and the one reading per process.

#include "burning/burn_payload.h"
#include "burning/subtype_defaults.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <sys/stat.h>

using slate::test::TestInstall;

namespace {

// One board record of the group with the given sub type and board type, every required key set.
QByteArray record(int group, const char *subType, int boardType, const QByteArray &extra = {})
{
    // The sub type and board type are always written from the arguments, so extra should not
    // contain them again.
    QByteArray r = "[" + QByteArray::number(group) + "]\nsubtype=" + subType + "\nboardtype=" +
                   QByteArray::number(boardType) + "\n";
    // Gives each required key the value 0 unless extra sets it, so no key appears twice. The
    // search is for a line break, the name and "=", which is why extra has to begin with "\n":
    // without it, its first key would not be recognised.
    for (const char *k : {"expresskey", "lefthotkeynum", "righthotkeynum", "bottomhotkeynum", "hotkeywidth",
                          "hotkeyheight", "hotkeyinterval", "hardkeynum", "keytype", "SCRX0", "SCRY0", "SCRX1",
                          "SCRY1", "hotLX0", "hotLY0", "hotLX1", "hotLY1", "hotRX0", "hotRY0", "hotRX1", "hotRY1",
                          "hotBX0", "hotBY0", "hotBX1", "hotBY1", "parmnum"})
        if (!extra.contains(QByteArray("\n") + k + "="))
            r += QByteArray(k) + "=0\n";
    return r + extra;
}

QByteArray layout(int n, const QByteArray &body)
{
    // The number goes into the section name. It is separate from the solution number in the body,
    // by which a layout is looked up.
    return "[keys" + QByteArray::number(n) + "]\n" + body;
}

} // namespace

// The tables filled by the parser are global, so the tests read them directly after each call and
// depend on cleanup() to empty them.
class TstSubTypeDefaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClearSubTypeTables(); }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("layouts");
        // A valid record that many of the refused rows start with. It shows that one bad entry
        // later in the file also discards the good record before it.
        const QByteArray ir = record(1, "5012 IR", 0, "\nparmnum=3\nparm=01 0a FF\n");
        const QByteArray keys = layout(1, "solution=3\nleft=2\nL0=1 01 00 41\nL1=2 00 00 42\n");
        QTest::newRow("one family, one layout") << ir + keys << true << 1 << 1;
        // Types 1 and 12 belong to the same family, so the four records land in three tables. The
        // count is taken over the tables together.
        QTest::newRow("families by board type")
            << record(1, "A", 1) + record(2, "B", 12) + record(3, "C", 16) + record(4, "D", 7) << true << 4 << 0;
        // Groups 1 and 3 are present and 2 is not. The reading ends there without an error, and
        // group 3 is not counted.
        QTest::newRow("records stop at the first missing group") << ir + record(3, "C", 0) << true << 1 << 0;
        QTest::newRow("empty file") << QByteArray() << false << 0 << 0;
        // Layouts alone are not enough: without a single board record the file is refused, and its
        // valid layout is dropped too.
        QTest::newRow("layouts only") << keys << false << 0 << 0;
        QTest::newRow("record lacking a key") << QByteArray("[1]\nsubtype=X\nboardtype=3\n") << false << 0 << 0;
        QTest::newRow("record without sub-type text") << record(1, "", 0) << false << 0 << 0;
        QTest::newRow("board type of no family") << ir + record(2, "E", 5) << false << 0 << 0;
        QTest::newRow("parameter byte not hexadecimal") << record(1, "A", 0, "\nparm=01 0G\n") << false << 0 << 0;
        // One byte more than the 32 a record can take. Too many values refuse the file instead of
        // being cut off.
        QTest::newRow("33 parameter bytes")
            << record(1, "A", 0, "\nparm=" + QByteArray("01 ").repeated(33) + "\n") << false << 0 << 0;
        QTest::newRow("parameter count above 32") << record(1, "A", 0, "\nparmnum=33\n") << false << 0 << 0;
        QTest::newRow("strip count above 50") << ir + layout(1, "solution=3\nleft=51\n") << false << 0 << 0;
        QTest::newRow("key line with two codes") << ir + layout(1, "solution=3\nL0=1 01 00\n") << false << 0 << 0;
        // Key codes are hexadecimal, so 100 means 256 and does not fit into a byte.
        QTest::newRow("key code above FF") << ir + layout(1, "solution=3\nB4=1 100 00 00\n") << false << 0 << 0;
        QTest::newRow("layout without solution number") << ir + layout(1, "solution=x\n") << false << 0 << 0;
        QByteArray many = ir;
        for (int n = 1; n <= 51; ++n)
            many += layout(n, "solution=" + QByteArray::number(n) + "\n");
        QTest::newRow("51 layouts") << many << false << 0 << 0;
        QByteArray full;
        // Type 8 puts the 201 records into one table, which tests the limit of a single family
        // rather than of the whole file.
        for (int g = 1; g <= 201; ++g)
            full += record(g, QByteArray("S" + QByteArray::number(g)).constData(), 8);
        QTest::newRow("201 records of one family") << full << false << 0 << 0;
        // The excess is one long comment line after a valid record, so the length alone is the
        // reason for the refusal.
        QTest::newRow("longer than 1 MiB") << ir + "; " + QByteArray(1024 * 1024, 'x') + "\n" << false << 0 << 0;
    }
    void parse()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, loaded);
        QFETCH(int, records);
        QFETCH(int, layouts);
        // What an earlier file left is gone either way.
        ParseSubTypeFile(record(1, "old", 0) + layout(1, "solution=9\n"), "old");
        // Parses over the tables left by the "old" file, without clearing them first, so the
        // parser itself has to replace them.
        const SubTypeFileResult r = ParseSubTypeFile(contents, "test");
        QCOMPARE(r.state == SubTypeFileState::Loaded, loaded);
        QCOMPARE(r.records, records);
        QCOMPARE(r.layouts, layouts);
        // Adds up the counts over the families, since a record may sit in any of them. A refused
        // file must give 0 here, which also proves that the old record is gone.
        int total = 0;
        for (const SUBTYPETABLE &t : g_astSubTypeInfo)
            total += t.nCount;
        QCOMPARE(total, records);
        // Solution 9 came from the old file. The row with 51 layouts has a solution 9 of its own,
        // but it is refused whole, so nothing may be found there either.
        QCOMPARE(FindKeyBoundLayout(9), nullptr);
        if (!loaded)
            QVERIFY(!r.reason.isEmpty());
    }

    // A record's fields and a layout's keys as the file gives them.
    void recordAndLayoutValues()
    {
        // lefthotkeynum and hotLY1 are given in extra and so replace the zeros of record(). The
        // line for L1 has a tab after its first number, which must separate as well as a space.
        const SubTypeFileResult r = ParseSubTypeFile(
            record(1, "5012 IR", 0, "\nparmnum=3\nparm=01 0a FF\nlefthotkeynum=2\nhotLY1=1234\n") +
                layout(1, "solution=3\nleft=2\nright=1\nL0=1 01 00 41\nL1=2\t00 00 42\nR0=7 11 22 33\n") +
                layout(2, "solution=3\nbottom=1\nB49=9 0 0 1\n"),
            "test");
        QCOMPARE(r.state, SubTypeFileState::Loaded);
        const SUBTYPETABLE *t = SubTypeTableOf(0);
        QVERIFY(t);
        QCOMPARE(t->nCount, 1);
        const BOARDINFO &b = t->astInfo[0];
        QCOMPARE(QByteArray(b.acSubType), QByteArray("5012 IR"));
        QCOMPARE(b.nLeftHotkeyNum, 2);
        QCOMPARE(b.hotLY1, 1234);
        QCOMPARE(b.nParmNum, 3);
        // Compares one byte more than the three given, to show that the rest of the parameters
        // stays zero.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.acParm), 4), QByteArray("\x01\x0A\xFF\x00", 4));
        // Two layouts of one solution: the last one is found.
        const KEYBOUNDINFO *k = FindKeyBoundLayout(3);
        QCOMPARE(k, &g_astKeyBoundInfo[1]);
        QCOMPARE(k->nBottomNum, 1);
        // The strips share one array with 50 places each: left from 0, right from 50, bottom from
        // 100. B49 is therefore entry 149.
        QCOMPARE(k->nSeqNo[149], 9);
        QCOMPARE(int(k->K3[149]), 1);
        const KEYBOUNDINFO &first = g_astKeyBoundInfo[0];
        // The total of 3 is not in the file; it comes from left=2 plus right=1. R0 is found at
        // entry 50, and its three codes go to K0, K1 and K3.
        QCOMPARE((QList<int>{first.nTotalNum, first.nSeqNo[0], first.nSeqNo[1], first.nSeqNo[50], first.K0[50],
                             first.K1[50], first.K3[50], first.K3[1]}),
                 (QList<int>{3, 1, 2, 7, 0x11, 0x22, 0x33, 0x42}));
        QCOMPARE(FindKeyBoundLayout(4), nullptr);
    }

    void familyTables_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("family"); // index into g_astSubTypeInfo, -1 none
        // Some types share a table, such as 1, 10 and 12, or 8 and 16. Types without a family, and
        // the negative one, must give no table instead of an index outside the array.
        const int rows[][2] = {{0, 0},  {1, 1}, {10, 1}, {12, 1}, {2, 2},  {3, 3}, {7, 4},  {8, 5},
                               {16, 5}, {11, 6}, {13, 7}, {15, 8}, {4, -1}, {5, -1}, {14, -1}, {-1, -1}};
        for (const auto &row : rows)
            QTest::addRow("type %d", row[0]) << row[0] << row[1];
    }
    void familyTables()
    {
        QFETCH(int, boardType);
        QFETCH(int, family);
        // Compares addresses, so an equal but different table would not pass.
        QCOMPARE(SubTypeTableOf(boardType), family < 0 ? nullptr : &g_astSubTypeInfo[family]);
    }

    // The file of the Config folder is read once per process; a missing one gives no defaults.
    void readOnce()
    {
        TestInstall install;
        const QString path = install.configDir() + "/subtypeinfo.dat";
        // The failed attempt counts as the one reading. The file created afterwards is not
        // noticed, and the result stays Missing.
        QCOMPARE(LoadSubTypeFileOnce(path).state, SubTypeFileState::Missing);
        TestInstall::writeFile(path, record(1, "A", 0));
        QCOMPARE(LoadSubTypeFileOnce(path).state, SubTypeFileState::Missing);
        // The family's table exists even without a file; it just has no records.
        QCOMPARE(SubTypeTableOf(0)->nCount, 0);
        // Clearing the tables also forgets that the file was read, so the next call reads it
        // again. The cleanup after each test relies on the same effect.
        ClearSubTypeTables();
        QCOMPARE(LoadSubTypeFileOnce(path).state, SubTypeFileState::Loaded);
        QCOMPARE(SubTypeTableOf(0)->nCount, 1);
    }

    // A FIFO or a folder in the file's place is refused at once, never read (a FIFO would block).
    void notRegularFileRefused()
    {
        TestInstall install;
        const QString fifo = install.configDir() + "/fifo.dat";
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
        // loader that opened it first would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(LoadSubTypeFile(fifo).state, SubTypeFileState::Missing);
        QCOMPARE(LoadSubTypeFile(install.configDir()).state, SubTypeFileState::Missing);
    }

    // The example file shipped in the Config folder reads.
    void shippedExample()
    {
        // The environment variable has to name the source folder. If it is unset, the path begins
        // at "/resources" and the test fails for want of the file.
        const QString path = qEnvironmentVariable("SLATE_SOURCE_DIR") + "/resources/Config/subtypeinfo.dat";
        const SubTypeFileResult r = LoadSubTypeFile(path);
        QCOMPARE(r.state, SubTypeFileState::Loaded);
        // Lower limits rather than exact counts, so the example can gain records and layouts. A
        // record of family 0 has to remain.
        QVERIFY(SubTypeTableOf(0)->nCount >= 1);
        QVERIFY(r.layouts >= 1);
    }
};

// Creates a core application without a graphical one, so the test needs no display.
QTEST_GUILESS_MAIN(TstSubTypeDefaults)
#include "tst_subtype_defaults.moc"

// The burn tool's files: the general configuration reader, the private rows, the burn block, the
// listing, the model folders with their check-code list and the serial-number rules.

#include "burning/boardinfo_file.h"
#include "burning/burn_file.h"
#include "burning/burn_payload.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>

namespace {

// A failed QVERIFY leaves only this helper, so the calling test is marked as failed but runs on.
// The file is flushed and closed when f goes out of scope, so a reader called afterwards sees all
// the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A complete group 0 of a general configuration file, with the lines of extra appended.
QByteArray configText(const QByteArray &extra = {}, const QByteArray &drop = {})
{
    QByteArray t = "[0]\nsubtype=3/sub type\nserialnum=ABCD1234/comment\nbomno=BOM-7\nboardtype=5\nexpresskey=0\n"
                   "lefthotkeynum=5\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=30\nhotkeyheight=40\n"
                   "hotkeyinterval=10\nhardkeynum=2\nkeytype=1\nSCRX0=100\nSCRY0=200\nSCRX1=32000\nSCRY1=31000\n"
                   "hotLX0=500\nhotLY0=1000\nhotLX1=500\nhotLY1=1400\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\n"
                   "hotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=4\n";
    // The search includes the newline before the key and the equals sign after it, so only a whole
    // key at the start of a line matches. The removal starts after that newline and takes the
    // line's own newline too, which leaves the neighbouring lines intact.
    if (!drop.isEmpty()) {
        const int at = t.indexOf("\n" + drop + "=");
        t.remove(at + 1, t.indexOf('\n', at + 1) - at);
    }
    return t + extra;
}

} // namespace

// Each test writes its input into its own temporary folder and hands the path to the burn tool's
// functions, so tests do not meet through files. What they do share is the global
// g_astKeyBoundInfo, which the layout test fills and clears again. Expected values sit in the
// _data tables, where QTEST compares against the named column.
class TstBurnFiles : public QObject
{
    Q_OBJECT
private slots:
    void readerTable_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("drop");
        QTest::addColumn<int>("result");
        // The check column picks the group of fields readerTable looks at; an empty one means only
        // the return code matters.
        QTest::addColumn<QString>("check");
        QTest::newRow("complete") << QByteArray() << QByteArray() << 0 << "ok";
        QTest::newRow("no serial number reads -1") << QByteArray() << QByteArray("serialnum") << 0 << "sn-1";
        // A missing hot area is an error for board type 5, while the missing serial number above
        // only reads as the text -1.
        QTest::newRow("no hotLX0 fails") << QByteArray() << QByteArray("hotLX0") << -2 << "";
        // This drops the same line as the row before; readerTable then changes the board type to
        // 7, so the type alone turns the failure into success.
        QTest::newRow("board type 7 needs no hot areas")
            << QByteArray("") << QByteArray("hotLX0") << 0 << "type7";
        QTest::newRow("comment-only value reads 0") << QByteArray("maxpoints=/none\n") << QByteArray() << 0 << "max0";
        QTest::newRow("maxpointsnum stands in") << QByteArray("maxpointsnum=10\n") << QByteArray() << 0 << "max10";
        // A bad byte does not fail the whole read: ZZ gives 0, and 1FF keeps its low byte, 0xFF.
        // The result stays 0.
        QTest::newRow("bad special key byte is 0")
            << QByteArray("specialkey=1\nleftk0=ZZ\nleftk1=1FF\n") << QByteArray() << 0 << "keys";
        // The record keeps 32 extra bytes; the reader says the file held more.
        QTest::newRow("extra bytes bounded") << QByteArray("extranum=40\nP0=5\nP31=9\n") << QByteArray() << -3 << "extra";
    }
    void readerTable()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, drop);
        QFETCH(int, result);
        QFETCH(QString, check);
        QTemporaryDir dir;
        const QString path = dir.filePath("com.dat");
        QByteArray text = configText(extra, drop);
        // The type is replaced in the text, since appending a second boardtype line would leave
        // two values for one key.
        if (check == "type7")
            text.replace("boardtype=5", "boardtype=7");
        writeFile(path, text);
        BOARDINFO b{};
        QCOMPARE(GetBoardCommonInfo(0, &b, path.toUtf8().constData(), true), result);
        if (check.isEmpty())
            return;
        if (check == "ok") {
            // The value in the file is "3/sub type"; the text from the slash on is a comment and
            // is cut off.
            QCOMPARE(QByteArray(b.acSubType), QByteArray("3"));
            QCOMPARE(QByteArray(b.acSerialNum), QByteArray("ABCD1234"));
            QCOMPARE(b.nBoardType, 5);
            QCOMPARE(b.hotLY1, 1400);
            QCOMPARE(b.nParmNum, 4);
            // From here on the keys are absent from the file, so these are the reader's defaults:
            // -1 for the gain, 4096 for nkx and a pixel ratio of 16 to 9.
            QCOMPARE(b.nBottomGain, -1);
            QCOMPARE(b.nkx, 4096);
            QCOMPARE(b.xPixelRatio, int16_t(16));
            QCOMPARE(b.yPixelRatio, int16_t(9));
        } else if (check == "sn-1") {
            QCOMPARE(QByteArray(b.acSerialNum), QByteArray("-1"));
        } else if (check == "type7") {
            QCOMPARE(b.hotLX0, 0);
        } else if (check == "max0") {
            QCOMPARE(b.nMaxPoints, 0);
        } else if (check == "max10") {
            QCOMPARE(b.nMaxPoints, 10);
        } else if (check == "keys") {
            QCOMPARE(int(b.leftK0), 0);
            QCOMPARE(int(b.leftK1), 0xFF);
            QCOMPARE(int(b.leftK3), 0); // missing
        } else if (check == "extra") {
            // The count is cut from 40 to the 32 bytes the record holds, so code that loops up to
            // nExtraNum stays inside acExtra. The bytes that fit are still filled in although the
            // result is -3.
            QCOMPARE(b.nExtraNum, 32);
            QCOMPARE(int(b.acExtra[0]), 5);
            QCOMPARE(int(b.acExtra[31]), 9);
        }
    }

    void singleReaders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("com.dat");
        // The group is number 2, so the readers must use their first argument to find the section.
        // The name has 150 characters to run past the limit of 99 checked below.
        writeFile(path, "[2]\nvalue=42/comment\nname=" + QByteArray(150, 'x') + "\nhex=zz\n");
        const QByteArray p = path.toUtf8();
        QCOMPARE(GetBoardInfoCfgValue(2, "value", p.constData()), 42);
        // An absent key and a missing file both give -1, so a caller cannot tell them apart by
        // this value. The string reader answers a missing file with a null pointer instead.
        QCOMPARE(GetBoardInfoCfgValue(2, "absent", p.constData()), -1);
        QCOMPARE(GetBoardInfoCfgValue(2, "value", "/nonexistent/com.dat"), -1);
        QCOMPARE(int(strlen(GetBoardInfoCfgString(2, "name", p.constData()))), 99);
        QVERIFY(GetBoardInfoCfgString(2, "name", "/nonexistent/com.dat") == nullptr);
        // The byte starts as 7 to show that a bad value overwrites it with 0 as well as returning
        // -3. GetBoardCommonInfo, in contrast, succeeds with such a byte.
        unsigned char byte = 7;
        QCOMPARE(GetBoardInfoCfgCharHex(2, "hex", &byte, p.constData()), -3);
        QCOMPARE(int(byte), 0);
        BOARDINFO b{};
        QCOMPARE(GetBoardCommonInfo(0, &b, "/nonexistent/com.dat", true), -1);
    }

    void privateRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pri.dat");
        // Five lines give four rows: the line without an equals sign is skipped and leaves no
        // empty row, so y follows x directly. The names before the equals signs are not stored.
        writeFile(path, "x=01 02\nno equals sign\ny=FF\nz=1FF ZZ  03\n w =  0a 0b  \n");
        const BOARDINFO b = ReadPrivateConfigFile(path);
        QCOMPARE(b.nPrivateRowNum, 4);
        // Rows lie one after another at a fixed 32 bytes each, so row n starts at n * 32, and the
        // bytes a short row does not use are 0.
        const uint8_t *r = b.acPrivateRows;
        QCOMPARE(QByteArray((const char *)r, 4), QByteArray("\x01\x02\x00\x00", 4));
        QCOMPARE(QByteArray((const char *)r + 32, 2), QByteArray("\xFF\x00", 2));
        // 1FF keeps its low byte, ZZ is 0, the double blank gives a zero byte before 03.
        QCOMPARE(QByteArray((const char *)r + 64, 5), QByteArray("\xFF\x00\x00\x03\x00", 5));
        // Blanks around the bytes are trimmed.
        QCOMPARE(QByteArray((const char *)r + 96, 3), QByteArray("\x0A\x0B\x00", 3));
    }

    void privateRowsBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pri.dat");
        QByteArray text;
        // Each row has 41 bytes, its own number and then 40 times 0x11, so both limits are passed
        // at once: 260 rows against 250, and 41 bytes against 32. The number in front shows which
        // row landed where.
        for (int i = 0; i < 260; ++i)
            text += "r=" + QByteArray::number(i % 256, 16) + QByteArray(" 11").repeated(40) + "\n";
        writeFile(path, text);
        const BOARDINFO b = ReadPrivateConfigFile(path);
        QCOMPARE(b.nPrivateRowNum, 250);
        // The last row kept starts at 249 * 32 = 7968 and begins with its own number, so the first
        // 250 rows are kept and the later ones dropped. Its last byte, at 7999, is the end of the
        // array's 8000 used bytes.
        QCOMPARE(int(b.acPrivateRows[249 * 32]), 249);
        QCOMPARE(int(b.acPrivateRows[249 * 32 + 31]), 0x11);
        QCOMPARE(b.nParmNum, 0); // nothing written past the rows
        // What did not fit is reported: all 260 rows, the first too long one on line 1.
        PrivateRowsReport report;
        ParsePrivateRows(text, &report);
        // The report counts what the text held, not what was stored, so a caller can compare it
        // with the limit of 250. Line numbers start at 1, which leaves 0 to mean that no line was
        // too long.
        QCOMPARE(report.rows, 260);
        QCOMPARE(report.firstLongLine, 1);
        // 250 rows of 32 bytes fit exactly.
        ParsePrivateRows(("r=" + QByteArray("22 ").repeated(32).trimmed() + "\n").repeated(250), &report);
        QCOMPARE(report.rows, 250);
        QCOMPARE(report.firstLongLine, 0);
    }

    void emptyConfigChecksum()
    {
        // An empty path still yields a complete block with its header filled in; the board and key
        // parts stay zero.
        const BURNCONFIG c = ReadFileContentConfig(QString());
        QCOMPARE(c.stCommInfo.MagicNum, 0xABCDu);
        QCOMPARE(c.stCommInfo.SumLen, 780);
        // 376 is the sum of the two bytes of the magic number, 0xAB + 0xCD = 171 + 205.
        QCOMPARE(c.stCommInfo.CheckSum, 376u);
        QCOMPARE(c.stBoardInfo.nBoardType, 0);
        QCOMPARE(c.stKeyInfo.nTotalNum, 0);
    }

    // The key total counts the layout's keys of the strips the board has, whatever the board's
    // own counts: the board has five left keys, and a bottom strip in the last row.
    void burnBlockWithLayout_data()
    {
        QTest::addColumn<int>("layoutLeft");
        QTest::addColumn<int>("boardBottom");
        QTest::addColumn<int>("total");
        // The layout always has two bottom keys, but with no bottom strip on the board they are
        // left out, so the total is the 5 left keys.
        QTest::newRow("equal left counts, no bottom strip") << 5 << 0 << 5;
        QTest::newRow("layout has fewer left keys") << 4 << 0 << 4;
        // The board says 3 bottom keys and the layout 2. The layout's count wins: 4 + 2 = 6.
        QTest::newRow("bottom strip of other count") << 4 << 3 << 6;
    }
    void burnBlockWithLayout()
    {
        QFETCH(int, layoutLeft);
        QFETCH(int, boardBottom);
        QFETCH(int, total);
        // Solution 3 with two bottom keys; the board's left points 400 units apart, height 40,
        // interval 10: scale 400 / (5 - 1) / 50 = 2, key pitch 100.
        std::memset(g_astKeyBoundInfo, 0, sizeof g_astKeyBoundInfo);
        // The layout sits in entry 1 with entry 0 left blank, so it has to be found by its
        // solution number and not by being first.
        KEYBOUNDINFO &k = g_astKeyBoundInfo[1];
        k.nSolutionId = 3;
        k.nLeftNum = layoutLeft;
        k.nBottomNum = 2;
        for (int i = 0; i < layoutLeft; ++i)
            k.nSeqNo[i] = i + 1;
        // The bottom strip's numbers start at index 100 of nSeqNo, apart from the left strip's,
        // which start at 0.
        k.nSeqNo[100] = 1;
        k.nSeqNo[101] = 2;
        QTemporaryDir dir;
        const QString path = dir.filePath("com.dat");
        QByteArray text = configText();
        // The expresskey value selects the layout: 3 matches the nSolutionId set above. The 0 that
        // configText writes would not.
        text.replace("expresskey=0", "expresskey=3");
        text.replace("bottomhotkeynum=0", "bottomhotkeynum=" + QByteArray::number(boardBottom));
        writeFile(path, text);
        QStringList listed;
        // Starting at 1 makes the check for 0 below prove that the call really wrote the result.
        int read = 1;
        // The callback receives the board record while the block is being built, and the listing
        // is taken there for the check on hotLY1 below.
        const BURNCONFIG c =
            ReadFileContentConfig(path, [&](const BOARDINFO &b) { listed = BoardInfoListing(b, true); }, &read);
        QCOMPARE(read, 0);
        QCOMPARE(c.stKeyInfo.nTotalNum, total);
        // The bottom numbers are copied only when the board has that strip; otherwise the slot
        // stays 0.
        QCOMPARE(c.stKeyInfo.nSeqNo[100], boardBottom ? 1 : 0);
        // The pitch is 100 in the rows with four layout keys too, because the distance is divided
        // by the board's five keys and not by the layout's.
        QCOMPARE(c.stKeyInfo.Y0[1] - c.stKeyInfo.Y0[0], 100);
        // The key height is scaled like the pitch: 40 * 2 = 80, which leaves a gap of 20 for the
        // interval of 10.
        QCOMPARE(c.stKeyInfo.Y1[0] - c.stKeyInfo.Y0[0], 80);
        QCOMPARE(c.stCommInfo.stMixHotkey[0].C0, total);
        QCOMPARE(QByteArray(c.stCommInfo.SN), QByteArray("ABCD1234"));
        QVERIFY(listed.contains("hotLY1=1400"));
        // The same block from the file's bytes already read.
        const BURNCONFIG fromBytes = BuildBurnConfig(ReadFileBytes(path), path, {}, &read);
        QCOMPARE(read, 0);
        // The raw bytes are compared, so the checksum, the serial number and any padding must all
        // be the same for both ways of building the block.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&fromBytes.stCommInfo), sizeof fromBytes.stCommInfo),
                 QByteArray(reinterpret_cast<const char *>(&c.stCommInfo), sizeof c.stCommInfo));
        // The table is global, so it is cleared for the tests that follow.
        std::memset(g_astKeyBoundInfo, 0, sizeof g_astKeyBoundInfo);
    }

    // Input files are read only as regular files within the bound: a FIFO or a device is never
    // opened to wait or to read without end.
    void boundedRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("regular") << "regular" << int(BurnFileState::Ok) << QByteArray("12345678");
        QTest::newRow("empty") << "empty" << int(BurnFileState::Ok) << QByteArray();
        // The bound passed below is 10 bytes: 10 are accepted and the 11 of the next row are
        // refused as a whole, not cut short.
        QTest::newRow("exactly the bound") << "bound" << int(BurnFileState::Ok) << QByteArray("1234567890");
        QTest::newRow("past the bound") << "large" << int(BurnFileState::TooLarge) << QByteArray();
        QTest::newRow("link to a regular file") << "link" << int(BurnFileState::Ok) << QByteArray("12345678");
        QTest::newRow("missing") << "missing" << int(BurnFileState::Missing) << QByteArray();
        QTest::newRow("empty path") << "" << int(BurnFileState::Missing) << QByteArray();
        QTest::newRow("folder") << "folder" << int(BurnFileState::NotRegular) << QByteArray();
        QTest::newRow("FIFO") << "fifo" << int(BurnFileState::NotRegular) << QByteArray();
        QTest::newRow("endless device") << "device" << int(BurnFileState::NotRegular) << QByteArray();
    }
    void boundedRegularFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The device is a fixed system path and the empty kind gives an empty path; every other
        // kind names an entry in the temporary folder, which for "missing" is never created.
        const QString path = kind == "device" ? QStringLiteral("/dev/zero") : kind.isEmpty() ? QString() : dir.filePath(kind);
        // This file is written for every row because the link row needs a target.
        writeFile(dir.filePath("regular"), "12345678");
        if (kind == "empty")
            writeFile(path, {});
        if (kind == "bound")
            writeFile(path, "1234567890");
        if (kind == "large")
            writeFile(path, "12345678901");
        if (kind == "link")
            QVERIFY(QFile::link(dir.filePath("regular"), path));
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(kind));
        // Opening a FIFO for reading normally blocks until a writer appears. Nothing writes here,
        // so a reader that opened it that way would hang the test.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The old content shows that the output is replaced in every case: rows that fail expect
        // it to be empty.
        QByteArray bytes("old");
        QTEST(int(ReadBurnFile(path, &bytes, 10)), "state");
        QTEST(bytes, "bytes");
    }

    void listing()
    {
        BOARDINFO b{};
        b.nExtraNum = 3;
        b.acExtra[0] = 5, b.acExtra[1] = 6, b.acExtra[2] = 7;
        // Both bytes are 0xFF but print differently: devicetype is listed as signed, -1, and
        // sdapin as unsigned, 255.
        b.devicetype = 0xFF;
        b.sdapin = 0xFF;
        const QStringList l = BoardInfoListing(b, false);
        QCOMPARE(l.first(), QString("boardtype=0"));
        // The extra bytes close the listing, one line for each counted byte, right after extranum.
        QCOMPARE(l.mid(l.size() - 4), (QStringList{"extranum=3", "P0=5", "P1=6", "P2=7"}));
        QVERIFY(l.contains("devicetype=-1"));
        QVERIFY(l.contains("sdapin=255"));
        QVERIFY(l.contains("serialnum="));
        QCOMPARE(l.at(l.indexOf("SCRY1=0") + 1), QString("maxpoints=0"));
        // The flag adds twelve lines, as many as there are hot area coordinates in configText,
        // from hotLX0 to hotBY1.
        QCOMPARE(BoardInfoListing(b, true).size(), l.size() + 12);
        b.nExtraNum = 0;
        QVERIFY(!BoardInfoListing(b, false).last().startsWith("P"));
        // A count beyond the array is bounded to 32, so the last line is P31 and nothing past
        // acExtra is read.
        b.nExtraNum = 99;
        QCOMPARE(BoardInfoListing(b, false).last(), QString("P31=0"));
    }

    void modelFolders_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("matched");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("priv");
        QTest::newRow("three") << QStringList{"app.bin", "com.dat", "pri.dat"} << 3 << "app.bin" << "com.dat" << "pri.dat";
        // "bin" is tested first: combin.dat is the firmware; com.dat is still the general file.
        QTest::newRow("bin first") << QStringList{"combin.dat", "com.dat", "pri.dat"} << 3 << "combin.dat"
                                   << "com.dat" << "pri.dat";
        // The file still counts as one of the three, but its upper-case name is not taken for the
        // firmware, so the app stays empty while the other two are found.
        QTest::newRow("bin test keeps case") << QStringList{"APP.BIN", "com.dat", "pri.dat"} << 3 << "" << "com.dat"
                                             << "pri.dat";
        // The .dat files carry neither name the classifier looks for, so they are counted but
        // given no role.
        QTest::newRow("unnamed") << QStringList{"a.dat", "b.dat", "c.bin"} << 3 << "c.bin" << "" << "";
        // note.txt is not counted, while com.DAT is: the extension is matched without regard to
        // case.
        QTest::newRow("case of filter") << QStringList{"app.bin", "com.DAT", "pri.dat", "note.txt"} << 3 << "app.bin"
                                        << "com.DAT" << "pri.dat";
        // Roles are given out only when exactly three files match. With four, or two as below, all
        // three paths stay empty, although the names themselves would be clear.
        QTest::newRow("four") << QStringList{"app.bin", "com.dat", "pri.dat", "x.dat"} << 4 << "" << "" << "";
        QTest::newRow("two") << QStringList{"app.bin", "com.dat"} << 2 << "" << "" << "";
    }
    void modelFolders()
    {
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        for (const QString &f : files)
            writeFile(dir.filePath(f), "x");
        const ModelFiles m = ClassifyModelFolder(dir.path());
        QTEST(m.matched, "matched");
        // An empty path stays an empty name; otherwise only the file name is kept, as the
        // temporary folder differs on each run.
        auto name = [](const QString &p) { return p.isEmpty() ? QString() : QFileInfo(p).fileName(); };
        QTEST(name(m.app), "app");
        QTEST(name(m.config), "config");
        QTEST(name(m.privateFile), "priv");
    }

    void listedModelsOnly()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("M1"));
        QCOMPARE(ListModelFolders(root.path()), QStringList{"M1"});
        QVERIFY(IsListedModel(root.path(), "M1"));
        // The name must equal a listed folder exactly. Names such as ".", ".." and "M1/" lead to
        // folders that do exist, so a mere test for existence would let them pass.
        for (const char *bad : {"", ".", "..", "../M1", "M1/", "/tmp"})
            QVERIFY2(!IsListedModel(root.path(), bad), bad);
    }

    void md5List()
    {
        QTemporaryDir dir;
        const QByteArray app("firmware"), pri("1=0A\n");
        // This is the well-known MD5 test value for "abc"; it also fixes the output as lower-case
        // hex.
        QCOMPARE(GetMd5HexText(QByteArray("abc")), QString("900150983cd24fb0d6963f7d28e17f72"));
        QVERIFY(!CheckModelMd5(dir.path(), app, pri)); // no list
        QVERIFY(WriteModelMd5(dir.path(), app, pri));
        // The list holds one digest over the firmware followed directly by the private file, with
        // no newline after it.
        QCOMPARE(ReadFileBytes(dir.filePath(MD5_LIST_FILE)), GetMd5HexText(app + pri).toLatin1());
        QVERIFY(CheckModelMd5(dir.path(), app, pri));
        // One changed byte in either part must break the match; here it is in the firmware and on
        // the next line in the private file.
        QVERIFY(!CheckModelMd5(dir.path(), "firmwarE", pri));
        QVERIFY(!CheckModelMd5(dir.path(), app, "1=0B\n"));
        const QByteArray digest = GetMd5HexText(app + pri).toLatin1();
        // Blanks and line ends after the digest are ignored, so a list saved by a text editor
        // still matches.
        writeFile(dir.filePath(MD5_LIST_FILE), digest + " \r\n");
        QVERIFY(CheckModelMd5(dir.path(), app, pri));
        // The digest is compared with its case, so the same value in capitals is refused.
        writeFile(dir.filePath(MD5_LIST_FILE), digest.toUpper());
        QVERIFY(!CheckModelMd5(dir.path(), app, pri));
        // A list that is a link is not written through, nor one in a folder that is a link.
        QTemporaryDir other;
        writeFile(other.filePath("victim"), "keep");
        // QFile::link does not replace an existing file, so the list has to go before the link can
        // take its name.
        QVERIFY(QFile::remove(dir.filePath(MD5_LIST_FILE)));
        QVERIFY(QFile::link(other.filePath("victim"), dir.filePath(MD5_LIST_FILE)));
        QVERIFY(!WriteModelMd5(dir.path(), app, pri));
        QCOMPARE(ReadFileBytes(other.filePath("victim")), QByteArray("keep"));
        QVERIFY(QFile::link(other.path(), dir.filePath("linked")));
        QVERIFY(!WriteModelMd5(dir.filePath("linked"), app, pri));
        // The refusal must come before anything is created: the link's target folder holds no list
        // afterwards.
        QVERIFY(!QFile::exists(other.filePath(MD5_LIST_FILE)));
    }

    void serialPrefix_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("comment") << QByteArray("[0]\nserialnum=ABCD1234/comment\nbomno=1\n") << "ABCD1234";
        // The blank is one of the eight characters taken after the equals sign and is then
        // trimmed, so only seven remain: ABCD123.
        QTest::newRow("leading blank") << QByteArray("[0]\nserialnum= ABCD1234\n") << "ABCD123";
        // Without a serial line the result is not empty: it is the eight characters that follow
        // the group line, here bomno=12.
        QTest::newRow("no serial line") << QByteArray("[0]\nbomno=12\n") << "bomno=12";
    }
    void serialPrefix()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        writeFile(dir.filePath("com.dat"), text);
        QTEST(SerialPrefixOfConfigFile(dir.filePath("com.dat")), "prefix");
    }

    void serialRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("check");
        const QString p = "ABCD1234";
        QTest::newRow("empty") << "" << p << int(SerialCheck::Length);
        // Text that agrees with the prefix so far is only too short, so someone still typing is
        // told about the length and not about a wrong prefix.
        QTest::newRow("start matches") << "ABCD" << p << int(SerialCheck::Length);
        QTest::newRow("start differs") << "ABCE" << p << int(SerialCheck::PrefixDiffers);
        // The text has 10 characters, so the length is wrong too; the blank is reported first.
        QTest::newRow("blank") << "ABCD1234 1" << p << int(SerialCheck::HasBlank);
        QTest::newRow("13 characters") << "ABCD123456789" << p << int(SerialCheck::Length);
        QTest::newRow("14 characters") << "ABCD1234567890" << p << int(SerialCheck::Correct);
        // The length of 14 is right and only the eighth character differs, 5 instead of 4, so the
        // whole prefix is compared.
        QTest::newRow("prefix differs late") << "ABCD1235567890" << p << int(SerialCheck::PrefixDiffers);
        // The text has 14 characters and starts with the given prefix, yet it is refused because
        // that prefix has seven characters instead of eight. A configuration with a blank before
        // its serial number yields just such a prefix.
        QTest::newRow("short prefix never accepts") << "ABCD123567890X" << "ABCD123" << int(SerialCheck::PrefixDiffers);
    }
    void serialRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QTEST(int(CheckSerialText(text, prefix)), "check");
    }
};

// This main function creates a QCoreApplication without a GUI, so the tests run on a machine with
// no display.
QTEST_GUILESS_MAIN(TstBurnFiles)
#include "tst_burn_files.moc"

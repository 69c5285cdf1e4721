// Reading "projector.dat" into the projector table: the command-string rules, the serial codes
// and baud bytes, where the list of groups ends, the 32-entry limit, cut names and commands, and
// the log lines of a missing file and of missing keys.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "peripherals/projector_table.h"
#include "tests/support/test_env.h"

#include <QtTest>

using slate::test::TestInstall;

namespace {

// One complete group with the given command value and serial codes.
QByteArray group(int g, const QByteArray &name, const QByteArray &powerOn = "01:02", const QByteArray &checkBit = "0x00",
                 const QByteArray &baud = "9600")
{
    return "[" + QByteArray::number(g) + "]\nName=" + name + "\nCheckBit=" + checkBit +
           "\nLenBit=0x00\nStopBit=0x00\nBaudrate=" + baud + "\nPowerOn=" + powerOn + "\nPowerOff=03\n";
}

QByteArray bytes(const ProjectorCmd &c)
{
    return QByteArray(reinterpret_cast<const char *>(c.aData), c.nLen);
}

struct DatEnv
{
    TestInstall install;
    DatEnv()
    {
        QVERIFY(install.setUpConfigDir() == 0);
        for (ProjectorInfo &r : g_astProjectorInfo)
            r = ProjectorInfo();
    }
    void write(const QByteArray &contents)
    {
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/projector.dat", contents);
    }
    // Reads the file; answers the count.
    int read(int *result = nullptr)
    {
        int n = -1;
        const int r = ReadProjectorDat(g_astProjectorInfo, n);
        if (result)
            *result = r;
        return n;
    }
    QByteArray guiLog()
    {
        Pub_CloseLogFiles();
        return TestInstall::readFile(install.dataDir() + "/debug_gui.txt");
    }
};

} // namespace

class TestProjectorTable : public QObject
{
    Q_OBJECT

private slots:
    // Command strings as the file holds them, and the bytes the table gets.
    void commandStrings_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("hex items") << QByteArray("7E:30:0D") << QByteArray::fromHex("7E300D");
        QTest::newRow("empty item") << QByteArray("7E::0D") << QByteArray::fromHex("7E000D");
        QTest::newRow("colons at the ends") << QByteArray(":7E:") << QByteArray::fromHex("007E00");
        QTest::newRow("one digit and bad hex") << QByteArray("7:zz") << QByteArray::fromHex("0700");
        QTest::newRow("four characters are a text") << QByteArray("0x0D") << QByteArray("x0");
        QTest::newRow("blank and two digits are a text") << QByteArray("7E: 30:0D") << QByteArray::fromHex("7E330D");
        QTest::newRow("quoted text") << QByteArray("'PON':0D") << QByteArray("PON\r");
        QTest::newRow("slash is data") << QByteArray("'a/b'") << QByteArray("a/b");
        QTest::newRow("character beyond 255") << QByteArray("'\xe4\xb8\xad" "A'") << QByteArray("\0A", 2);
        QByteArray forty, first31;
        for (int i = 1; i <= 40; ++i) {
            forty += (i > 1 ? ":" : "") + QByteArray::number(i, 16).rightJustified(2, '0');
            if (i <= 31)
                first31 += char(i);
        }
        QTest::newRow("40 bytes keep 31") << forty << first31;
    }
    void commandStrings()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        DatEnv env;
        env.write(group(1, "M", value));
        QCOMPARE(env.read(), 1);
        const ProjectorInfo &r = g_astProjectorInfo[0];
        QCOMPARE(bytes(r.stPowerOn).toHex(' '), expected.toHex(' '));
        QCOMPARE(int(r.stPowerOn.nLen), int(expected.size()));
        QCOMPARE(r.strPowerOn, QString::fromUtf8(value).replace(':', ','));
        QCOMPARE(bytes(r.stPowerOff), QByteArray::fromHex("03"));
    }

    // CheckBit forms and baud rates in the six serial bytes.
    void serialBytes_data()
    {
        QTest::addColumn<QByteArray>("checkBit");
        QTest::addColumn<QByteArray>("baud");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("0x80") << QByteArray("0x80") << QByteArray("115200") << QByteArray::fromHex("80000000C201");
        QTest::newRow("80") << QByteArray("80") << QByteArray("9600") << QByteArray::fromHex("800000802500");
        QTest::newRow("zz") << QByteArray("zz") << QByteArray("1200") << QByteArray::fromHex("000000B00400");
        QTest::newRow("with a comment") << QByteArray("0xC0 / even") << QByteArray("256000 / fast")
                                        << QByteArray::fromHex("C0000000E803");
        QTest::newRow("baud not a number") << QByteArray("0x00") << QByteArray("fast") << QByteArray(6, '\0');
    }
    void serialBytes()
    {
        QFETCH(QByteArray, checkBit);
        QFETCH(QByteArray, baud);
        QFETCH(QByteArray, expected);
        DatEnv env;
        env.write(group(1, "M", "01", checkBit, baud));
        QCOMPARE(env.read(), 1);
        QCOMPARE(bytes(g_astProjectorInfo[0].stSerialParam).toHex(' '), expected.toHex(' '));
    }

    // Where the list ends, with its log lines; the count and the answer.
    void listEnds()
    {
        {
            DatEnv env;
            g_nDebugLevel = 7;
            QByteArray noBaud = group(4, "D");
            noBaud.replace("Baudrate=9600\n", "");
            env.write(group(1, "A") + group(2, "B") + group(3, "C") + noBaud);
            int result = 0;
            QCOMPARE(env.read(&result), 3);
            QCOMPARE(result, -1);
            QCOMPARE(QByteArray(g_astProjectorInfo[2].szName), QByteArray("C"));
            g_nDebugLevel = 0;
            const QByteArray log = env.guiLog();
            QVERIFY(log.contains("no 4/Baudrate in projector.dat"));
            QVERIFY(log.contains("ReadProjectorDat"));
        }
        {
            DatEnv env; // group 2 missing while group 3 exists
            env.write(group(1, "A") + group(3, "C"));
            QCOMPARE(env.read(), 1);
        }
        {
            DatEnv env;
            QByteArray forty;
            for (int g = 1; g <= 40; ++g)
                forty += group(g, "Model " + QByteArray::number(g));
            env.write(forty);
            int result = -1;
            QCOMPARE(env.read(&result), 32);
            QCOMPARE(result, 0);
            QCOMPARE(QByteArray(g_astProjectorInfo[31].szName), QByteArray("Model 32"));
        }
        {
            DatEnv env; // no file: the count and the table stay as they were
            g_nDebugLevel = 7;
            qstrcpy(g_astProjectorInfo[0].szName, "kept");
            int n = -7;
            QCOMPARE(ReadProjectorDat(g_astProjectorInfo, n), -1);
            QCOMPARE(n, -7);
            QCOMPARE(QByteArray(g_astProjectorInfo[0].szName), QByteArray("kept"));
            g_nDebugLevel = 0;
            QVERIFY(env.guiLog().contains("file:" + QByteArray(g_szConfigPath) + "/projector.dat not exists"));
        }
    }

    // Names cut at "/" and at 63 bytes on a character boundary; the support list split at blanks;
    // a missing command logged and empty.
    void namesListsAndMissingCommands()
    {
        DatEnv env;
        g_nDebugLevel = 7;
        const QByteArray seventy(70, 'n');
        const QByteArray wide = QByteArray(62, 'w') + "\xe4\xb8\xad"; // 65 bytes, the last character 3 wide
        QByteArray third = group(3, "Third");
        third.replace("PowerOff=03\n", "PowerOff=\nsupportlist=X1 X2  X3\n");
        env.write(group(1, "Model/B") + group(2, seventy) + third + group(4, wide));
        QCOMPARE(env.read(), 4);
        QCOMPARE(QByteArray(g_astProjectorInfo[0].szName), QByteArray("Model"));
        QCOMPARE(QByteArray(g_astProjectorInfo[1].szName), QByteArray(63, 'n'));
        QCOMPARE(QByteArray(g_astProjectorInfo[3].szName), QByteArray(62, 'w'));
        const ProjectorInfo &r = g_astProjectorInfo[2];
        QCOMPARE(r.strSupportList, QStringLiteral("X1 X2  X3"));
        QCOMPARE(r.supportList, (QStringList{"X1", "X2", "", "X3"}));
        QCOMPARE(int(r.stPowerOff.nLen), 0);
        QVERIFY(r.strPowerOff.isEmpty());
        QVERIFY(g_astProjectorInfo[0].supportList.isEmpty());
        g_nDebugLevel = 0;
        const QByteArray log = env.guiLog();
        QVERIFY(log.contains("no 3/PowerOff in projector.dat"));
        QVERIFY(log.contains("no 1/RGBInput in projector.dat"));
    }

    // A command that was present and is empty after the file is rewritten is empty after the next
    // read, text and bytes alike.
    void emptiedCommandReadsEmpty()
    {
        DatEnv env;
        env.write(group(1, "M", "7E:30:0D"));
        QCOMPARE(env.read(), 1);
        env.write(group(1, "M", ""));
        QCOMPARE(env.read(), 1);
        const ProjectorInfo &r = g_astProjectorInfo[0];
        QCOMPARE(int(r.stPowerOn.nLen), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.stPowerOn.aData), 31), QByteArray(31, '\0'));
        QVERIFY(r.strPowerOn.isEmpty());
    }
};

QTEST_MAIN(TestProjectorTable)
#include "tst_projector_table.moc"

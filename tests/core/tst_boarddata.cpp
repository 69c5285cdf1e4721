// Board data files: fixtures of each file with their stop, skip and default rules.

#include "core/configdir.h"
#include "core/pool/boarddata.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>

// Checks how the readers of ir_usb.dat, multi_ir.dat and UnifiedDevice.xml treat complete, empty,
// missing and out-of-range values. Before a test function, init builds a test install and its
// configuration folder; the test writes its text there, calls the reader and compares the global
// tables it fills. Those tables outlive a test function, so a test presets the fields whose
// untouched value it wants to check. Message boxes are caught by a recorder, which lets a test
// count them and read their text.
class TstBoardData : public QObject
{
    Q_OBJECT
    std::unique_ptr<slate::test::TestInstall> install;

    // Resolves the name against g_szConfigPath, so it works only after init has set up the
    // configuration folder.
    void writeData(const char *name, const QByteArray &text)
    {
        slate::test::TestInstall::writeFile(
            QString::fromLocal8Bit(g_szConfigPath) + QLatin1Char('/') + QLatin1String(name), text);
    }

private slots:
    // Qt Test runs this before each test function, so files written by one test are not read by
    // the next.
    void init()
    {
        // The new install is built before the pointer lets go of an old one; the reset in cleanup
        // keeps two installs from existing at the same time.
        install = std::make_unique<slate::test::TestInstall>();
        install->setUpConfigDir();
        // A failed check in init makes Qt Test skip the test function, so nothing is written to a
        // path that starts at the root.
        QVERIFY(g_szConfigPath[0] != 0);
    }
    void cleanup() { install.reset(); }

    void irUsbDat()
    {
        slate::test::RecordingPrompts prompts;
        // Declared after the recorder and therefore destroyed before it, so the recorder outlives
        // its registration.
        slate::test::ScopedPrompts scoped(&prompts);
        // The texts of the box come from the shipped lang.dat.
        QFile shipped(qEnvironmentVariable("SLATE_SOURCE_DIR") + "/resources/Config/lang.dat");
        // Fails here when SLATE_SOURCE_DIR is not set; otherwise the box text compared at the end
        // would be the first thing to go wrong.
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        writeData("lang.dat", shipped.readAll());
        // Section 1 is complete, with text after the hexadecimal type. Section 2 has an empty
        // expresskey and no width. Section 3 has no type and ends the list, so section 4 is not
        // counted although it has one.
        writeData("ir_usb.dat", "[1]\ntype=1A / model A\nexpresskey=3\nlefthotkeynum=5\nrighthotkeynum=5\n"
                                "levelhotkeynum=0\nwidth=80\nheight=70\ninterval=12\n"
                                "[2]\ntype=2b\nexpresskey=\nlefthotkeynum=1\nrighthotkeynum=0\nlevelhotkeynum=0\n"
                                "height=50\ninterval=5\n"
                                "[3]\nexpresskey=4\n[4]\ntype=4\n");
        ReadIRUSBDat();
        QCOMPARE(g_nIRUSBHotkeyNum, 2);
        // The type is read as hexadecimal up to the first character that does not fit: "1A / model
        // A" gives 0x1A, and the lower-case "2b" gives 0x2B.
        QCOMPARE(g_astIRUSBHotkey[0].type, 0x1A);
        QCOMPARE(g_astIRUSBHotkey[0].hotkey.nWidth, 80);
        QCOMPARE(g_astIRUSBHotkey[0].hotkey.nInterval, 12);
        QCOMPARE(g_astIRUSBHotkey[1].type, 0x2B);
        QCOMPARE(g_astIRUSBHotkey[1].hotkey.expressKey, 0); // empty
        QCOMPARE(g_astIRUSBHotkey[1].hotkey.nWidth, 60);    // missing
        QCOMPARE(g_astIRUSBHotkey[1].hotkey.nHeight, 50);
        QCOMPARE(prompts.boxes().size(), 1); // two faults, one box
        QCOMPARE(prompts.boxes().first().icon, QMessageBox::Warning);
        QCOMPARE(prompts.boxes().first().text,
                 QStringLiteral("Configuration error: ir_usb.dat has a missing or invalid value"));
    }

    void multiIrDat()
    {
        // A missing key leaves its field as it was, so values from an earlier read would survive.
        // The start numbers are cleared, and nMirroring gets 42 as a mark that must still be there
        // after the read.
        std::memset(g_astMultiIRInfo[0].nStartID, 0, sizeof g_astMultiIRInfo[0].nStartID);
        g_astMultiIRInfo[0].nMirroring = 42;
        writeData("multi_ir.dat", "[1]\nsubtype=FRAME-MODEL-WITH-A-LONG-NAME\nsupportlist=A  B\ntotalrecvnum=200\n"
                                  "totalsendnum=7\nbottompcbnum=12\nrightpcbnum=-3\ntoprecvnum=\n"
                                  "bottompcbstart1=1\nbottompcbend1=9\nstartid1=3\nendid1=8\nstartid90=1\nendid90=2\n"
                                  "[2]\nsubtype=\n[3]\nsubtype=C\n");
        ReadMultiIRDat();
        // The empty subtype of section 2 ends the list, so section 3 is not counted.
        QCOMPARE(g_nMultiIRNum, 1);
        const MultiIRInfo &m = g_astMultiIRInfo[0];
        // The name is cut to 19 characters.
        QCOMPARE(QByteArray(m.acSubType), QByteArray("FRAME-MODEL-WITH-A-"));
        // The list is split at each single blank, so two blanks in a row give an empty entry
        // between A and B.
        QCOMPARE(m.supportList, (QStringList{"A", "", "B"}));
        // Counts are brought into range instead of being refused: 200 receivers and 12 boards drop
        // to their maximum, and -3 rises to 0.
        QCOMPARE(m.nTotalRecvNum, MULTIIR_MAX_RECV);
        QCOMPARE(m.nBottomPcbNum, MULTIIR_MAX_PCB);
        QCOMPARE(m.nRightPcbNum, 0);
        QCOMPARE(m.nCurSendNum, 7);
        QCOMPARE(m.nMirroring, 42);   // missing: left as it was
        QCOMPARE(m.nTopRecvNum, -99); // empty
        QCOMPARE(m.nBottomPcbEnd[0], 9);
        // Both ends count: 3 to 8 gives 8 - 3 + 1 = 6, and 1 to 2 gives 2. Keys are numbered from
        // 1 and the array from 0, so startid90 lands at index 89.
        QCOMPARE(m.nSendNum[0], 6);
        QCOMPARE(m.nSendNum[89], 2);
    }

    // Each read takes the file as it is then: a value changed in place between two reads (same
    // length, so size and time stamp may not tell) is seen by the second read.
    void changedFileSeenByNextRead()
    {
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        const QByteArray irUsb = "[1]\ntype=1A\nexpresskey=3\nlefthotkeynum=5\nrighthotkeynum=5\n"
                                 "levelhotkeynum=0\nwidth=80\nheight=70\ninterval=12\n";
        const QByteArray multiIr = "[1]\nsubtype=M1\nsupportlist=A\ntotalrecvnum=1\ntotalsendnum=7\n"
                                   "startid1=3\nendid1=8\n";
        writeData("ir_usb.dat", irUsb);
        writeData("multi_ir.dat", multiIr);
        ReadIRUSBDat();
        ReadMultiIRDat();
        QCOMPARE(g_astIRUSBHotkey[0].hotkey.nWidth, 80);
        QCOMPARE(g_astMultiIRInfo[0].nSendNum[0], 6);

        writeData("ir_usb.dat", QByteArray(irUsb).replace("width=80", "width=90"));
        // The end number moves from 8 to 9, so the count becomes 9 - 3 + 1 = 7. The added section
        // raises the number of entries from 1 to 2.
        writeData("multi_ir.dat", QByteArray(multiIr).replace("endid1=8", "endid1=9") + "[2]\nsubtype=M2\n");
        ReadIRUSBDat();
        ReadMultiIRDat();
        QCOMPARE(g_astIRUSBHotkey[0].hotkey.nWidth, 90);
        QCOMPARE(g_astMultiIRInfo[0].nSendNum[0], 7);
        QCOMPARE(g_nMultiIRNum, 2);
        // The multi_ir.dat text leaves out many keys, and that alone raises no box.
        QCOMPARE(prompts.boxes().size(), 0);
    }

    void unifiedDeviceXml()
    {
        // The table is global. Zeroing it first gives the later comparisons with 0 a meaning:
        // nothing was stored there.
        std::memset(g_astSolutionKeys, 0, sizeof g_astSolutionKeys);
        // A null path gives -1 and a file that does not exist gives 100, so callers can tell both
        // from a count of solutions such as the 2 below.
        QCOMPARE(GetXMLInfo(nullptr), -1);
        const QString path = QString::fromLocal8Bit(g_szConfigPath) + QStringLiteral("/UnifiedDevice.xml");
        QCOMPARE(GetXMLInfo(QFile::encodeName(path + QStringLiteral(".none")).constData()), 100);

        // Button elements stay open here, so a strict XML parser would reject this text; the
        // reader has to cope with it. Solution 99 stands before the list and solution 0 has no
        // usable number, so neither takes a row and solution 8 follows directly after 7.
        slate::test::TestInstall::writeFile(path, "<?xml version=\"1.0\"?>\n"
                                                  "<solution id=\"99\">ignored before the list</solution>\n"
                                                  "<Solutions>\n"
                                                  "<solution id=\"7\">\n"
                                                  "<button id=\"3\" type=\"serveronly\">\n"
                                                  "<function content=\"pageup\"/>\n"
                                                  "</button>\n"
                                                  "<button id=\"0\" type=\"apponly\">\n"
                                                  "<button id=\"150\" type=\"apponly\">\n"
                                                  "<button id=\"1\" type=\"compound\">\n"
                                                  "<function content=\"dance\"/>\n"
                                                  "</solution>\n"
                                                  "<solution id=\"0\">\n"
                                                  "<solution id=\"8\">\n"
                                                  "<button id=\"2\" type=\"other\">\n"
                                                  "<button id=\"5\" type=\"SERVERONLY\">\n"
                                                  "</solution>\n"
                                                  "<solution id=\"9\">\n"
                                                  "<button id=\"1\" type=\"apponly\">\n"
                                                  "</solution>\n"
                                                  "</solutions>\n");
        QCOMPARE(GetXMLInfo(QFile::encodeName(path).constData()), 2);
        const SOLUTIONKEYINFO *row0 = g_astSolutionKeys[0];
        QCOMPARE(row0[0].solutionId, 7);
        // The solution number is repeated along the row up to index 149, also where the file lists
        // no button.
        QCOMPARE(row0[149].solutionId, 7);
        QCOMPARE(row0[3].type, 1);
        QCOMPARE(row0[3].function, 2);
        QCOMPARE(row0[0].type, 0);
        QCOMPARE(row0[1].type, 2);
        QCOMPARE(row0[1].function, 0); // unknown name stores nothing
        // Four button lines, with ids 3, 0, 150 and 1, give a count of 3. The count is not found
        // in every entry of the row: index 3 holds 0.
        QCOMPARE(row0[0].buttonCount, 3);
        QCOMPARE(row0[2].buttonCount, 3);
        QCOMPARE(row0[3].buttonCount, 0);
        const SOLUTIONKEYINFO *row1 = g_astSolutionKeys[1];
        QCOMPARE(row1[0].solutionId, 8);
        QCOMPARE(row1[2].type, 3);
        // Type names are compared without regard to case: SERVERONLY gives 1, as serveronly does
        // in the first solution.
        QCOMPARE(row1[5].type, 1);
        QCOMPARE(row1[0].buttonCount, 2);
        // The last SERVERONLY button closed without a function line ends the reading.
        QCOMPARE(g_astSolutionKeys[2][0].solutionId, 0);
    }
};

QTEST_MAIN(TstBoardData)
#include "tst_boarddata.moc"

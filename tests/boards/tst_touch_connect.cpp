// Connection of touch boards over the burn protocols: the validity test of a newer-protocol
// board's general configuration, the backup file rules, and the two repair paths (no backup file,
// burning the backup), against the simulated board.

#include "boards/families/touch_connect.h"
#include "boards/families/families_init.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_flash.h"
#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/reader_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using namespace slate::test;

namespace {

// Area ids given to the simulated board. repairPaths expects them back as the general and special
// area ids of the connected slot.
constexpr uint32_t kGen = 0x55667788, kPriv = 0x99AABBCC;

// Builds a record that passes the validity test. Point i is (1000+i, 2000+i), so point 16 is
// (1016, 2016) and a burnt record can be recognised later.
COMMBOARDINFO record(int boardType, const char *sn = "SN000000000042")
{
    COMMBOARDINFO c{};
    c.BoardType = boardType;
    std::strcpy(c.SubType, "5012 WB");
    std::strcpy(c.SN, sn);
    c.MaxPoints = 6;
    c.MagicNum = COMMBOARDINFO_MAGIC;
    for (int i = 0; i < 17; ++i)
        c.CalibratePoints[i] = {1000 + i, 2000 + i};
    c.SumLen = COMMBOARDINFO_SUMLEN;
    // Computed after the other fields are filled. A caller that changes a field afterwards must
    // compute it again, or it holds a damaged record, which several rows want.
    c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
    return c;
}
// The raw 788 bytes of the record, used both as the content of the backup file and as the content
// of the board's flash.
QByteArray bytesOf(const COMMBOARDINFO &c)
{
    return QByteArray(reinterpret_cast<const char *>(&c), sizeof c);
}

} // namespace

class TstTouchConnect : public QObject
{
    Q_OBJECT
    QTemporaryDir configDir;

    // Truncating drops any longer earlier content, so the file has exactly the given size. The
    // file is closed on return, so the bytes are written out before the tested code opens it.
    void writeBackup(const QByteArray &bytes)
    {
        QFile f(QString::fromStdString(TouchConnect_BackupPath()));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        BurnLinks_InstallBoards();
        // Points the configuration at a temporary directory, which keeps the backup files away
        // from the user's own and removes them with the test object.
        std::snprintf(g_szConfigPath, sizeof g_szConfigPath, "%s", qPrintable(configDir.path()));
        std::strcpy(g_szDriverVersion, "20.05.12");
    }
    // Runs before each data row. Rows with an empty backup column depend on the removal, since
    // they write no file and a leftover one would be found.
    void init()
    {
        QFile::remove(QString::fromStdString(TouchConnect_BackupPath()));
        HidDevList_Reset();
        HID_ResetDiscovery();
    }

    void validity_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("sumLen");
        QTest::addColumn<bool>("checksumRight");
        // False stores a checksum one too high.
        QTest::addColumn<uint32_t>("firmwareWord");
        QTest::addColumn<bool>("valid");
        QTest::newRow("written") << 2 << 780 << true << 0u << true;
        QTest::newRow("board type 0") << 0 << 780 << true << 0u << false;
        QTest::newRow("board type 255") << 255 << 780 << true << 0u << false;
        // 254 still counts as a board type; 0 and 255 are the two values refused here.
        QTest::newRow("board type 254") << 254 << 780 << true << 0u << true;
        QTest::newRow("no length word") << 2 << 0 << true << 0u << false;
        QTest::newRow("wrong checksum") << 2 << 780 << false << 0u << false;
        // This firmware word waives the checksum and nothing more: the next row has the same word
        // but no length word, and stays invalid.
        QTest::newRow("wrong checksum, firmware without one") << 2 << 780 << false << 0x14071520u << true;
        QTest::newRow("no length word, firmware without checksum") << 2 << 0 << false << 0x14071520u << false;
    }
    void validity()
    {
        QFETCH(int, boardType);
        QFETCH(int, sumLen);
        QFETCH(bool, checksumRight);
        QFETCH(uint32_t, firmwareWord);
        QFETCH(bool, valid);
        COMMBOARDINFO c = record(boardType);
        c.SumLen = sumLen;
        // Computed after the length is set, so the first row without a length word still has a
        // right checksum and is refused for its length alone.
        c.CheckSum = Pub_CheckSumOfCommBoardInfo(c) + (checksumRight ? 0 : 1);
        CONNECTINFO ci{};
        // Stores the word in bytes 4 to 7, lowest byte first: 0x14071520 becomes 20 15 07 14.
        for (int i = 0; i < 4; ++i)
            ci.firmwareVersion[4 + i] = uint8_t(firmwareWord >> (8 * i));
        QCOMPARE(TouchConnect_CommBoardInfoValid(c, ci), valid);
    }

    void backupFileRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("used");
        const QByteArray good = bytesOf(record(2));
        QTest::newRow("exact") << good << true;
        // The record is 788 bytes long, so this file has 787 and the next one 789. Only the exact
        // size is accepted.
        QTest::newRow("one byte short") << good.left(787) << false;
        QTest::newRow("one byte long") << good + QByteArray(1, 0) << false;
        QByteArray sum = good;
        // One byte changes while the stored checksum stays, so size, type and serial number cannot
        // be the reason for the refusal.
        sum[100] = char(sum[100] + 1);
        QTest::newRow("checksum wrong") << sum << false;
        QByteArray len = good;
        // The length word starts at offset 780. Its value 780 is 0x030C, so clearing the two low
        // bytes makes it 0.
        len[780] = 0;
        len[781] = 0;
        QTest::newRow("length word wrong") << len << false;
        QTest::newRow("other board type") << bytesOf(record(3)) << false;
        QTest::newRow("another board's serial number") << bytesOf(record(2, "SN000000000043")) << false;
        // This number begins with the board's own 14 characters and adds one more, so a comparison
        // of the beginning alone would wrongly accept it.
        QTest::newRow("longer serial number") << bytesOf(record(2, "SN0000000000421")) << false;
    }
    void backupFileRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, used);
        writeBackup(file);
        COMMBOARDINFO onBoard = record(2);
        onBoard.CheckSum += 1; // the board's damaged record still names the board
        COMMBOARDINFO out{};
        // A marker that neither record type in the rows uses, so a refused file that still wrote
        // to the output would show.
        out.BoardType = 77;
        QCOMPARE(TouchConnect_ReadBackup(TouchConnect_BackupPath().c_str(), 2, onBoard, &out), used);
        QCOMPARE(out.BoardType, used ? 2 : 77); // nothing read into the record when refused
        // A board whose flash names no serial number has no backup of its own.
        QVERIFY(!TouchConnect_ReadBackup(TouchConnect_BackupPath().c_str(), 2, record(2, ""), &out));
    }

    // A configuration written at run time becomes the backup of its board, never over another
    // board's backup.
    void runTimeSaveUpdatesTheBoardsBackup_data()
    {
        QTest::addColumn<QByteArray>("backup"); // empty: no file
        QTest::addColumn<bool>("updated");
        QTest::newRow("no backup yet") << QByteArray() << true;
        QTest::newRow("this board's backup") << bytesOf(record(2)) << true;
        QTest::newRow("another board's backup") << bytesOf(record(2, "SN000000000099")) << false;
        // These 100 bytes are no whole record and so name no other board, which is why the file
        // may be replaced.
        QTest::newRow("unreadable backup") << QByteArray(100, 'x') << true;
    }
    void runTimeSaveUpdatesTheBoardsBackup()
    {
        QFETCH(QByteArray, backup);
        QFETCH(bool, updated);
        if (!backup.isEmpty())
            writeBackup(backup);
        COMMBOARDINFO saved = record(2);
        // Differs from the record already in the file, so the test can tell a new backup from one
        // left as it was.
        saved.CalibratePoints[16] = {4321, 8765};
        saved.CheckSum = 0; // the writer's checksum goes into the file
        TouchConnect_UpdateBackup(saved);
        QFile f(QString::fromStdString(TouchConnect_BackupPath()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        if (updated) {
            COMMBOARDINFO back;
            QCOMPARE(now.size(), 788);
            // Copied into a real record because the byte array promises no alignment for the
            // struct.
            std::memcpy(&back, now.constData(), sizeof back);
            QCOMPARE(back.CalibratePoints[16].x, 4321);
            QCOMPARE(back.SumLen, 780);
            QCOMPARE(back.CheckSum, Pub_CheckSumOfCommBoardInfo(back));
        } else {
            // The other board's file must stay the same byte for byte.
            QCOMPARE(now, backup);
        }
    }

    // What a newer-protocol board's connect burns: only a backup made from this board, and only
    // after a clean read found the record damaged.
    void repairPaths_data()
    {
        QTest::addColumn<QByteArray>("onFlash");
        QTest::addColumn<QByteArray>("backup"); // empty: no file
        QTest::addColumn<int>("refusedPackage"); // -1: every package read with return code 0
        // 0 when the board is connected, 1 when the connect is given up.
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("burnt");
        COMMBOARDINFO damaged = record(2);
        // The checksum is off and point 3 is wiped, but type and serial number stay readable. The
        // repair needs them to match the backup to the board.
        damaged.CheckSum += 1;
        damaged.CalibratePoints[3] = {0, 0};
        const QByteArray bad = bytesOf(damaged);
        // An empty record has no serial number, so even a good backup cannot be shown to belong to
        // this board.
        const QByteArray blank = bytesOf(COMMBOARDINFO{}); // BoardType 0: flash never initialised
        const QByteArray mine = bytesOf(record(2));
        QTest::newRow("no backup file") << bad << QByteArray() << -1 << 1 << false;
        // The one row that burns: the read was clean, the record is damaged, and the backup
        // carries the same type and serial number.
        QTest::newRow("backup of this board burnt") << bad << mine << -1 << 0 << true;
        QTest::newRow("backup of another board refused") << bad << bytesOf(record(2, "SN000000000077")) << -1 << 1 << false;
        QTest::newRow("backup of another board type refused") << bad << bytesOf(record(5)) << -1 << 1 << false;
        QTest::newRow("blank flash names no board") << blank << mine << -1 << 1 << false;
        // The record on flash is valid, yet the refused package 0 ends the attempt without a
        // connection and without a burn.
        QTest::newRow("refused package fails the pass") << mine << bytesOf(record(2, "SN000000000077")) << 0 << 1 << false;
        // The board's own valid record and an older backup of the same board: a package refused
        // while the record is read (pen tray and calibration points 0-1) must not pass for a damaged
        // record that the backup would replace.
        COMMBOARDINFO older = record(2);
        // Point 16 differs from the board's own record, so burning this backup by mistake would
        // show in the comparison of the flash with the file.
        older.CalibratePoints[16] = {16, 16};
        older.CheckSum = Pub_CheckSumOfCommBoardInfo(older);
        QTest::newRow("own backup, refused package fails the pass") << mine << bytesOf(older) << 5 << 1 << false;
    }
    void repairPaths()
    {
        QFETCH(QByteArray, onFlash);
        QFETCH(QByteArray, backup);
        QFETCH(int, refusedPackage);
        QFETCH(int, result);
        QFETCH(bool, burnt);
        ReaderFixture f;
        g_nLedUseBulk = 0;
        FakeHidBus bus;
        const SimHidBoardDesc d = simTouchBoardDesc(2, 2, 0, kGen, kPriv);
        SimHidBoard board(bus, d);
        // The record plus 12 zero bytes makes an area of 800 bytes.
        board.burnFlash().setFuArea(kGen, onFlash + QByteArray(12, 0));
        if (refusedPackage >= 0)
            board.burnFlash().inject({FlashStep::FuRead, FlashFault::RetCode, refusedPackage, 1, 3});
        if (!backup.isEmpty())
            writeBackup(backup);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kSimPath64, 1), 64);
        CONNECTINFO ci{};
        ci.boardType = 2;
        ci.touchprotocol = 2;
        // -2 means that the connect is still running; the rows expect 0 or 1.
        std::atomic<int> done{-2};
        // The connect gets its own thread so that this one can move virtual time for it.
        std::thread t([&] { done = HID_ConnectTouchNew(&dev, &ci, 0); });
        // The outcome is kept and checked after the join. A failed check returns at once, and
        // destroying a thread that is still joinable would end the whole program.
        const bool finished = f.pumpUntil([&] { return done.load() != -2; }, 120000);
        // Frees a connect still waiting on the virtual clock, so that the join can return.
        if (!finished)
            f.clock.releaseAll();
        t.join();
        QVERIFY(finished);
        QCOMPARE(done.load(), result);
        // The device is closed whether the connect succeeded or not.
        QVERIFY(!dev.IsOpenHID());
        QVERIFY(!Burn_IdsOf(&dev).known); // the scan's device keeps nothing of the board
        const QByteArray gen = board.burnFlash().fuArea(kGen);
        // For a row without a file the backup is empty and cannot equal 788 bytes, so the
        // comparison is false, as expected.
        QCOMPARE(gen.left(788) == backup, burnt);
        // Counts started burns, so a burn that began without changing the record is caught too.
        QCOMPARE(board.burnFlash().requestCount(FlashStep::FuStart), burnt ? 1 : 0);
        // The backup file is rewritten only from a configuration that passed the test or was burnt.
        QFile f2(QString::fromStdString(TouchConnect_BackupPath()));
        QCOMPARE(f2.open(QIODevice::ReadOnly), !backup.isEmpty() || result == 0);
        // Holds after a burn as well, because the burnt record is the backup itself.
        if (!backup.isEmpty())
            QCOMPARE(f2.readAll(), backup);
        if (burnt) {
            // The connected board is found in the pool under number 601.
            const int seq = g_cPool.GetSeq(601);
            QVERIFY(seq >= 0);
            // 1000 + 16 from record(): the pool holds the points of the burnt backup.
            QCOMPARE(g_cPool.CalInfo[seq].points[16].x, 1016);
            // "5012-" and the 14 characters of the serial number make the 19 compared here.
            QCOMPARE(QByteArray(g_cPool.ConInfo[seq].SN, 19), QByteArray("5012-SN000000000042"));
            // A burn is followed by exactly one reset of the board; the rows without a burn expect
            // none.
            QCOMPARE(board.resets(), 1);
            // The area ids now belong to the pool slot, while the scan's device no longer has
            // them.
            const BurnBoardIds ids = g_stSlotBoardIds[seq];
            QCOMPARE(ids.genArea, kGen);
            QCOMPARE(ids.specArea, kPriv);
        } else {
            QCOMPARE(g_cPool.GetSeq(601), -1);
            QCOMPARE(board.resets(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TstTouchConnect)
#include "tst_touch_connect.moc"

// The OEM HID touch board against its simulator on FakeHidBus: the touch decoder as a table, the
// scan pass (handshake, flash state, connection record), the reader thread in virtual time
// (driver mode, touches, heartbeat answer, 80 ms release, 6000 ms end, a pending calibration save
// answered as failed when it ends) and the flash writers byte for byte, with failing areas
// reported as failures.

#include "boards/families/oem_protocol.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/hid_device.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/oem_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/reader_fixture.h"

#include <QtTest>
#include <cstring>
#include <thread>

using namespace slate::test;

namespace {

// Runs fn on its own thread while the fixture moves virtual time; answers fn's result.
int runPumped(ReaderFixture &f, const std::function<int()> &fn)
{
    std::atomic<int> result{-100};
    std::thread t([&] { result = fn(); });
    f.pumpUntil([&] { return result.load() != -100; }, 60000);
    t.join();
    return result;
}

// Lists the OEM board at entry 0 and runs its scan: the pool slot it took, -1 when it failed.
int scanListedBoard(ReaderFixture &f)
{
    HidDevList_Set(HidDevList, 0, HIDLIST_LISTED, kOemPath);
    if (runPumped(f, [] { return OEM_Scan(0); }) != 0)
        return -1;
    return g_cPool.GetSeq(601);
}

QByteArray writtenOf(FakeHidBus &bus, const char *prefixHex)
{
    const QByteArray prefix = hexBytes(prefixHex);
    for (const auto &w : bus.writes())
        if (w.data.startsWith(prefix))
            return w.data;
    return QByteArray();
}

} // namespace

class TestOemBoard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        HidDevList_Reset();
        HID_ResetDiscovery();
        g_nCaliSavePos = 0;
    }

    void decode_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("entry 0 down") << "01 07 00 10 00 20 00" << 64 << 1
                                      << QStringList{"cursor 601 id=1 type=1 x=16 y=32"};
        QTest::newRow("only an up") << "01 04 00 10 00 20 00" << 64 << 3
                                    << QStringList{"cursor 601 id=1 type=3 x=16 y=32"};
        QTest::newRow("down and up balance")
            << "01 07 00 01 00 02 00 04 01 03 00 04 00" << 64 << 1
            << QStringList{"cursor 601 id=1 type=1 x=1 y=2", "cursor 601 id=2 type=3 x=3 y=4"};
        // Position 5 with id 2 (5 > 2 + 1), id 10, and an unknown status are ignored.
        QTest::newRow("ignored entries")
            << "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
               "07 02 05 00 06 00 07 0A 05 00 06 00 05 03 05 00 06 00"
            << 64 << 1 << QStringList{};
        QTest::newRow("id 9, two-byte values")
            << "01 07 09 34 12 78 56" << 64 << 1 << QStringList{"cursor 601 id=10 type=1 x=4660 y=22136"};
        // The ten entries end at byte 60: a report of 61 bytes holds them all, one of 60 does not.
        const QString lastEntry = "01" + QString(" 00").repeated(54) + " 07 09 34 12 78 56";
        QTest::newRow("61 bytes, last entry")
            << lastEntry << 61 << 1 << QStringList{"cursor 601 id=10 type=1 x=4660 y=22136"};
        QTest::newRow("60 bytes refused") << lastEntry << 60 << -1 << QStringList{};
        QTest::newRow("heartbeat") << "FE C0" << 64 << 10 << QStringList{};
        QTest::newRow("other answer") << "FE A3 01" << 64 << 0 << QStringList{};
        QTest::newRow("other report") << "02 07 00 10 00 20 00" << 64 << -1 << QStringList{};
    }
    void decode()
    {
        QFETCH(QString, report);
        QFETCH(int, length);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        EntryRecorder rec;
        // Exactly the report's length: a read past it shows under the address checker.
        const QByteArray r = oemReport(report.toLatin1().constData()).left(length);
        QCOMPARE(OEMIRM_PressXYPos(601, reinterpret_cast<const unsigned char *>(r.constData()), length), result);
        QCOMPARE(rec.lines(), lines);
    }

    void decodeRejectsBadInput()
    {
        const QByteArray r = oemReport("01 07 00 10 00 20 00");
        const auto *p = reinterpret_cast<const unsigned char *>(r.constData());
        QCOMPARE(OEMIRM_PressXYPos(601, nullptr, 64), -1);
        QCOMPARE(OEMIRM_PressXYPos(-1, p, 64), -1);
        QCOMPARE(OEMIRM_PressXYPos(601, p, 20), -1); // a touch report shorter than its entries
    }

    // Scan of an uninitialised board, then its reader in virtual time.
    void scanAndRead()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        ReaderFixture f;
        const int s = scanListedBoard(f);
        QVERIFY(s >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[s];
        QCOMPARE(ci.boardType, 8);
        QCOMPARE(ci.baudrate, 254);
        QCOMPARE(ci.connectType, 2);
        QCOMPARE(QByteArray(ci.SN), QByteArray("none"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ci.firmwareVersion), 8),
                 QByteArray::fromHex("0102030405060708"));
        QCOMPARE(QByteArray(g_szMultiIRHidPath), QByteArray(kOemPath));

        QVERIFY(f.pumpUntil([&] { return board.workMode() == 1 && g_cPool.ConInfo[s].nStatus == 2; }, 20000));
        bus.clearWrites();
        board.sendTouch(hexBytes("07 00 10 00 20 00"));
        const int64_t down = f.timeOf("cursor 601 id=1 type=1 x=16 y=32", 1000);
        QVERIFY(down > 0);
        const int64_t left = f.timeOf("penleft 601", 1000);
        QVERIFY(left > 0);
        // Released once 80 ms have passed, seen after the read that was waiting (up to 50 ms).
        QVERIFY2(left - down >= 80 && left - down <= 80 + 51, qPrintable(QString::number(left - down)));
        QCOMPARE(f.entries.lines().filter("penleft").size(), 1);

        board.sendHeartbeat();
        QVERIFY(f.pumpUntil([&] { return !writtenOf(bus, "FE C1").isEmpty(); }, 1000));
        QCOMPARE(writtenOf(bus, "FE C1"), oemReport("FE C1"));
        QCOMPARE(f.entries.lines().filter("penleft").size(), 1);

        // 6000 ms without any report end the reader: no-driver mode, slot released.
        const int64_t last = f.now();
        QVERIFY(f.readersEnded(8000));
        QVERIFY(f.now() - last >= 6000);
        QCOMPARE(board.workMode(), 0);
        QCOMPARE(g_cPool.GetSeq(601), -1);
    }

    void scanReadsInitialisedFlash()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        ReaderFixture f;
        board.setArea(0x10, QByteArray("VEKHID"));
        board.setArea(0x20, QByteArray("OEM-SUB-0001BOM000000000042"));
        board.setArea(0x21, QByteArray("SN12345") + QByteArray(1, char(0xFF)));
        board.setArea(0x22, QByteArray::fromHex("010203040506070809"));
        board.setArea(0x23, QByteArray::fromHex("02AABB"));
        board.setArea(0x24, QByteArray(61, 0));
        board.setArea(0x26, QByteArray(61, 0));
        QByteArray cal(61, 0);
        for (int i = 0; i < 15; ++i) {
            cal[1 + 4 * i] = char(0x10 + i); // x high
            cal[3 + 4 * i] = char(0x20 + i); // y high
        }
        board.setArea(0x25, cal);
        HidDevList_Set(HidDevList, 0, HIDLIST_LISTED, kOemPath);
        QCOMPARE(runPumped(f, [] { return OEM_Scan(0); }), 0);
        const int s = g_cPool.GetSeq(601);
        QVERIFY(s >= 0);
        QCOMPARE(g_cPool.ConInfo[s].FlashUsedTimes, 1);
        QCOMPARE(g_cPool.CalInfo[s].points[0].x, 0x1000);
        QCOMPARE(g_cPool.CalInfo[s].points[14].y, 0x2E00);
        // Asked to stop only once it runs: a reader thread not yet started is not counted yet, and
        // would start after this test and take the next test's board.
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[s].nStatus == 2; }, 20000));
        g_cPool.ConInfo[s].nStatus = 1;
        QVERIFY(f.readersEnded(8000));
    }

    void scanFailures()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        ReaderFixture f;
        HidDevList_Set(HidDevList, 0, HIDLIST_LISTED, kOemPath);
        board.answerHandshake(false);
        QCOMPARE(runPumped(f, [] { return OEM_Scan(0); }), 1);
        board.answerHandshake(true);
        board.failArea(0x10);
        QCOMPARE(runPumped(f, [] { return OEM_Scan(0); }), 1);
        QCOMPARE(g_cPool.GetSeq(601), -1);
        // The device's read thread lets go of its handle as it ends, just after the close.
        QVERIFY(waitReal([&] { return bus.openHandles(kOemPath) == 0; }));
    }

    // A reader that ends with a calibration save still pending leaves a final result, failed:
    // asked to stop before it served the save, or unable to open its board at all.
    void pendingSaveEndsAsFailed()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        ReaderFixture f;
        const int s = scanListedBoard(f);
        QVERIFY(s >= 0);
        CONNECTINFO &ci = g_cPool.ConInfo[s];
        // Reading and blocked on the clock: it looks at neither flag until time moves.
        QVERIFY(f.pumpUntil([&] { return ci.nStatus == 2 && f.clock.sleepers() > 0 && f.clock.settled() && f.quiet(); },
                            20000));
        ci.nStatus = 1;
        ci.calSaveStatus = 1;
        QVERIFY(f.readersEnded(8000));
        QCOMPARE(int(ci.calSaveStatus), -1);

        CONNECTINFO gone{};
        gone.comNo = 602;
        gone.connectType = 2;
        std::snprintf(gone.sDeviceName, sizeof gone.sDeviceName, "%s", "no such board");
        QCOMPARE(Pub_BoardConnected(gone, HOTKEYINFO{}, FREQINFO{}), 0);
        CONNECTINFO &slot = g_cPool.ConInfo[g_cPool.GetSeq(602)];
        slot.calSaveStatus = 1;
        QCOMPARE(int(OEMIRM_ThreadFn(&slot)), 1);
        QCOMPARE(int(slot.calSaveStatus), -1);
    }

    void detect()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HID_SetListHidDevPath({kOemPath});
        int type = -1;
        QCOMPARE(OEM_Detect(0, &type), 0);
        QCOMPARE(type, 16);
        QCOMPARE(OEM_Detect(-1, &type), 1);
        board.answerHandshake(false);
        QCOMPARE(OEM_Detect(0, &type), 3);
    }

    void setFlashInfo()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HID_SetListHidDevPath({kOemPath});
        BOARDINFO b{};
        std::strcpy(b.acSubType, "SUB-1");
        std::strcpy(b.acBomNo, "BOM-9");
        std::strcpy(b.acSerialNum, "SN-77");
        b.nExpressKey = 3;
        b.nLeftHotkeyNum = 2;
        b.nHotkeyWidth = 0x150; // low byte only
        b.nParmNum = 3;
        b.acParm[0] = 3;
        b.acParm[1] = 0x11;
        b.acParm[2] = 0x22;
        b.acParm[3] = 0x33; // beyond the count: not written
        b.nkx = 0x1234;
        b.xoffset = 0x0102;
        b.nky = 0x5678;
        b.yoffset = 0x0304;
        KEYINFO k{};
        k.keynum = 1;
        k.nSeqNo[4] = 1;
        k.X0[4] = 300;
        k.X1[4] = 100;
        k.Y0[4] = 20;
        k.Y1[4] = 40;
        k.K0[4] = 0xA1;
        k.K1[4] = 0xA2;
        k.K3[4] = 0xA3;
        QCOMPARE(OEM_SetFlashInfo(&b, &k), 0);
        QCOMPARE(board.writtenAreas(), (std::vector<int>{0xF0, 0x10, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0xF1}));
        QCOMPARE(board.area(0x10), QByteArray("VEKHID").leftJustified(61, 0));
        QCOMPARE(board.area(0x20), (QByteArray("SUB-1").leftJustified(12, 0) + "BOM-9").leftJustified(61, 0));
        QCOMPARE(board.area(0x21), QByteArray("SN-77").leftJustified(61, 0));
        QCOMPARE(board.area(0x22), QByteArray::fromHex("0302000000500000").leftJustified(61, 0));
        QCOMPARE(board.area(0x23), QByteArray::fromHex("031122").leftJustified(61, 0));
        QCOMPARE(board.area(0x24), QByteArray::fromHex("0064001400"
                                                       "2C012800"
                                                       "A1A2A301")
                                       .leftJustified(61, 0));
        QCOMPARE(board.area(0x25), QByteArray(61, 0));
        QCOMPARE(board.area(0x26), QByteArray::fromHex("3412020178560403").leftJustified(61, 0));
        QCOMPARE(bus.openHandles(kOemPath), 0);
    }

    void setFlashInfoFailures_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("code");
        QTest::newRow("start") << 0xF0 << 51;
        QTest::newRow("serial number") << 0x21 << 12;
        QTest::newRow("keys") << 0x24 << 30;
        QTest::newRow("auto calibration") << 0x26 << 31;
        QTest::newRow("end") << 0xF1 << 51;
        QTest::newRow("calibration goes on") << 0x25 << 0;
    }
    void setFlashInfoFailures()
    {
        QFETCH(int, area);
        QFETCH(int, code);
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HID_SetListHidDevPath({kOemPath});
        board.failArea(area);
        BOARDINFO b{};
        b.nSpecialKey = 1;
        b.hotLX0 = 1;
        KEYINFO k{};
        QCOMPARE(OEM_SetFlashInfo(&b, &k), code);
        QCOMPARE(bus.openHandles(kOemPath), 0);
    }

    void specialKeysAndRows()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HIDDevice dev;
        QVERIFY(dev.OpenHID(kOemPath, 1) > 0);
        BOARDINFO b{};
        b.hotRX0 = 0x200;
        b.hotRY0 = 0x10;
        b.hotRX1 = 0x100;
        b.hotRY1 = 0x20;
        b.rightK0 = 1;
        b.rightK1 = 2;
        b.rightK3 = 3;
        QCOMPARE(OEM_SetSpecialHotkeyInfo(&dev, &b), 0);
        QCOMPARE(board.area(0x24),
                 (QByteArray(13, 0) + QByteArray::fromHex("000110000002200001020301")).leftJustified(61, 0));

        // 31 defined keys: 30 rows written, then the failure.
        KEYINFO k{};
        k.keynum = 31;
        for (int j = 0; j < 31; ++j)
            k.nSeqNo[j] = j + 1;
        QCOMPARE(OEM_SetHotkeyInfo(&dev, &k), 1);
        QCOMPARE(int(board.writtenAreas().size()), 1 + 30);
        // No keys: one empty row.
        KEYINFO none{};
        QCOMPARE(OEM_SetHotkeyInfo(&dev, &none), 0);
        QCOMPARE(board.area(0x24), QByteArray(61, 0));
        dev.CloseHID();
    }

    void serialNumberRules_data()
    {
        QTest::addColumn<QByteArray>("area");
        QTest::addColumn<QByteArray>("sn");
        QTest::newRow("erased") << QByteArray(61, char(0xFF)) << QByteArray();
        QTest::newRow("ends at FF") << QByteArray("AB12") + QByteArray(57, char(0xFF)) << QByteArray("AB12");
        QTest::newRow("30 characters") << QByteArray("123456789012345678901234567890")
                                       << QByteArray("12345678901234567890123456789");
    }
    void serialNumberRules()
    {
        QFETCH(QByteArray, area);
        QFETCH(QByteArray, sn);
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        board.setArea(0x21, area);
        HIDDevice dev;
        QVERIFY(dev.OpenHID(kOemPath, 1) > 0);
        BOARDINFO b{};
        KEYINFO k{};
        QCOMPARE(OEM_GetFlashInfo(&dev, &b, &k), 0);
        QCOMPARE(QByteArray(b.acSerialNum), sn);
        dev.CloseHID();
    }

    void saveCalibration()
    {
        FakeHidBus bus;
        SimOemBoard board(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HIDDevice dev;
        QVERIFY(dev.OpenHID(kOemPath, 1) > 0);
        POINTXY pts[17] = {};
        pts[0] = {0x1234, 0x5678};
        pts[14] = {0x0A0B, 0x0C0D};
        QCOMPARE(OEM_SaveCalibrateInfo(&dev, 0, pts, 17), 0);
        QByteArray want(61, 0);
        want.replace(1, 4, QByteArray::fromHex("12345678"));
        want.replace(57, 4, QByteArray::fromHex("0A0B0C0D"));
        QCOMPARE(board.area(0x25), want);
        QCOMPARE(OEM_SaveCalibrateInfo(&dev, 0, nullptr, 17), -1);
        // A failed write switches the board back to driver mode.
        board.failArea(0xF1);
        QCOMPARE(OEM_SaveCalibrateInfo(&dev, 0, pts, 17), 1);
        QCOMPARE(board.workMode(), 1);
        dev.CloseHID();
    }

    void scanPassRegistered()
    {
        DeviceScan_ResetFamilies();
        OEMBoard_Init();
        QVERIFY(deviceScanFamilies().OEM_Scan == &OEM_Scan);
    }
};

QTEST_GUILESS_MAIN(TestOemBoard)
#include "tst_oem_board.moc"

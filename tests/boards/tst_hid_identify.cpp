// Identification of HID boards: express-key layouts by IR sub-type, the board information, serial
// number, express key and calibration read from the simulated board's flash, and the records
// filled from them.

#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"

#include <QtTest>
#include <cstring>

using namespace slate::test;

// Runs the identification functions against a simulated HID board and checks the records and
// globals they fill. Before each test, init clears the global device list, the discovery state and
// the connection pool, then creates a bus, a board and an open device; makeBoard swaps in another
// board type or report length. A test first writes areas of the board's flash or queues raw input,
// then calls the function on the open device, so the data comes back through the fake bus. The
// layout tests need no board traffic and work only on records and the global IR counts. Time
// passes on the fake clock.
class TstHidIdentify : public QObject
{
    Q_OBJECT
    FakeClock clock;
    // Must stay below clock, whose address it takes. Members are destroyed in reverse order, so
    // the scope ends while the clock still exists, and the device, board and bus declared further
    // down go before both.
    ScopedClock scoped{&clock};
    // Declared before the board, which is built on a reference to the bus, so the bus is destroyed
    // last of the three.
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<HIDDevice> dev;

    // Replaces the board and reopens the device on it. A QCOMPARE that fails here returns from
    // this helper only; the calling test is marked failed but runs on.
    void makeBoard(int boardType, const char *path = kSimPath32, int len = 32)
    {
        // The old pair goes first, device before board. make_unique builds the new object before
        // the assignment frees the old one, so without these resets two boards would share the bus
        // for a moment.
        dev.reset();
        board.reset();
        SimHidBoardDesc d;
        d.path = path;
        d.boardType = boardType;
        d.reportLength = len;
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        QCOMPARE(dev->OpenHID(d.path.c_str(), 1), len);
    }

private slots:
    void init()
    {
        HidDevList_Reset();
        HID_ResetDiscovery();
        g_cPool = CConnectPool();
        bus = std::make_unique<FakeHidBus>();
        makeBoard(0);
    }
    void cleanup()
    {
        dev.reset();
        board.reset();
        bus.reset();
    }

    // The expected values are the leading int32 fields of HOTKEYINFO in memory order, so
    // reordering that struct breaks these rows. The sub-types are hexadecimal; one that matches no
    // layout must give all zeros.
    void irHotkeysBySubType_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QVector<int>>("expected"); // the first ten fields
        QTest::newRow("3175") << 0x3175 << QVector<int>{104, 1, 0, 13, 13, 13, 11, 164, 67, 0};
        QTest::newRow("3282") << 0x3282 << QVector<int>{2, 1, 0, 12, 12, 12, 0, 164, 67, 0};
        QTest::newRow("3283") << 0x3283 << QVector<int>{6, 1, 0, 15, 15, 15, 0, 14, 7, 0};
        QTest::newRow("3284") << 0x3284 << QVector<int>{4, 1, 0, 23, 23, 23, 0, 14, 7, 0};
        QTest::newRow("3285") << 0x3285 << QVector<int>{3, 1, 0, 25, 25, 25, 0, 14, 7, 0};
        QTest::newRow("3296") << 0x3296 << QVector<int>{2, 1, 0, 12, 12, 0, 0, 50, 30, 0};
        QTest::newRow("3297") << 0x3297 << QVector<int>{6, 1, 0, 15, 15, 0, 0, 14, 7, 0};
        QTest::newRow("3298") << 0x3298 << QVector<int>{4, 1, 0, 23, 25, 0, 0, 14, 7, 0};
        QTest::newRow("3299") << 0x3299 << QVector<int>{3, 1, 0, 25, 25, 0, 0, 14, 7, 0};
        QTest::newRow("unknown") << 0x3300 << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    void irHotkeysBySubType()
    {
        QFETCH(int, subType);
        QFETCH(QVector<int>, expected);
        // Both counts are set because a zero Y count leaves the record unfilled, as
        // irHotkeysNeedACount shows, and these globals keep their values from one test to the
        // next.
        g_nIRHidXCount = 2048;
        g_nIRHidYCount = 1024;
        CONNECTINFO ci{};
        ci.boardType = 0;
        ci.subType = subType;
        HOTKEYINFO hot;
        // With this pattern in place, a field the function skips reads as 0x55555555. The zeros
        // expected below therefore prove that the whole record was written.
        std::memset(&hot, 0x55, sizeof hot);
        HID_SetHotkeyInfoByType(&ci, &hot);
        // Views the record as 34 integers of 4 bytes, so HOTKEYINFO must be at least 136 bytes
        // long. Fields 10 to 33 are expected to be zero for every sub-type.
        int32_t fields[34];
        std::memcpy(fields, &hot, sizeof fields);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(fields[i], expected[i]);
        for (int i = 10; i < 34; ++i)
            QCOMPARE(fields[i], 0);
    }

    void irHotkeysNeedACount()
    {
        g_nIRHidYCount = 0;
        CONNECTINFO ci{};
        ci.subType = 0x3283;
        HOTKEYINFO hot{};
        // An arbitrary mark: it survives only if the function returns without touching the record
        // when the Y count is zero.
        hot.expressKey = 77;
        IRHID_SetHotkeyInfo(&ci, &hot);
        QCOMPARE(hot.expressKey, 77);
    }

    void tkccdHotkeys()
    {
        CONNECTINFO ci{};
        ci.boardType = 9;
        HOTKEYINFO hot{};
        HID_SetHotkeyInfoByType(&ci, &hot);
        QCOMPARE(hot.expressKey, 6);
        QCOMPARE(hot.nHeight, 100);
        QCOMPARE(hot.nInterval, 10);
    }

    void flashInformation()
    {
        board->fillNewProtocolFlash("3283 IRBOARD", "ABCDEF123456789");
        // Mostly different numbers, so that a value landing in the wrong field shows: 6 arrives as
        // nExpressKey, 2 as nBottomHotkeyNum, 4 as nHardkeyNum, 7 and 9 as width and height, and
        // the final 1 as nKeyType.
        board->setDefaults({{6, 15, 15, 2, 4, 7, 9, 3, 1}});
        board->setHotkey(0, 100, 200, 300, 400, 0x11, 0x22, 0x33, 15);
        BOARDINFO b{};
        KEYINFO keys{};
        b.nBoardType = 0;
        QCOMPARE(HID_GetFlashInfo(dev.get(), &b, &keys), 0);
        QCOMPARE(QByteArray(b.acSubType), QByteArray("3283 IRBOARD"));
        QCOMPARE(QByteArray(b.acBomNo), QByteArray("BOM-000000001"));
        QCOMPARE(QByteArray(b.acSerialNum), QByteArray("ABCDEF123456789"));
        QCOMPARE(b.nExpressKey, 6);
        QCOMPARE(b.nBottomHotkeyNum, 2);
        QCOMPARE(b.nHardkeyNum, 4);
        QCOMPARE(b.nHotkeyWidth, 7);
        QCOMPARE(b.nHotkeyHeight, 9);
        QCOMPARE(b.nKeyType, 1);
        QCOMPARE(b.nParmNum, 15);
        QCOMPARE(keys.keynum, 15);
        QCOMPARE(keys.X0[0], 100);
        QCOMPARE(keys.Y0[0], 200);
        QCOMPARE(keys.X1[0], 300);
        QCOMPARE(keys.Y1[0], 400);
        QCOMPARE(int(keys.K1[0]), 0x22);

        HOTKEYINFO hot{};
        CONNECTINFO ci{};
        // The leading digits of the board text become decimal 3283 here, whereas the layout tests
        // pass 0x3283, which is 12931. The same digits are put before the serial number with a
        // dash.
        OEM_ConvertBoardInfo(&b, &ci, &hot);
        QCOMPARE(ci.subType, 3283);
        QCOMPARE(QByteArray(ci.SN), QByteArray("3283-ABCDEF123456789"));
        // The length is given, so the check covers exactly the 13 characters and does not depend
        // on a terminator after them.
        QCOMPARE(QByteArray(ci.SN2, 13), QByteArray("BOM-000000001"));
        QCOMPARE(hot.CheckKey, 1);
        QCOMPARE(hot.nHasLeftKey, 15);
        QCOMPARE(hot.nHasLevelKey, 2);
        QCOMPARE(hot.nHeight, 9);
    }

    void serialNumbers_data()
    {
        QTest::addColumn<QByteArray>("area");
        QTest::addColumn<QByteArray>("sn");
        // The explicit length keeps the terminating zero in the area; without it the QByteArray
        // would end at the 2.
        QTest::newRow("terminated") << QByteArray("SN42\0", 5) << QByteArray("SN42");
        QTest::newRow("blank") << QByteArray(60, char(0xFF)) << QByteArray();
        QTest::newRow("no FF: 30 bytes, last cut") << QByteArray(60, 'Q') << QByteArray(29, 'Q');
    }
    void serialNumbers()
    {
        QFETCH(QByteArray, area);
        QFETCH(QByteArray, sn);
        // A 64-byte board: a 32-byte reply carries only 27 data bytes.
        makeBoard(3, kSimPath64, 64);
        board->fillNewProtocolFlash("1 X", "unused");
        // Has to follow fillNewProtocolFlash, which also writes a serial number; area 0x22 then
        // holds the bytes of the row instead.
        board->setArea(0x22, area);
        BOARDINFO b{};
        KEYINFO keys{};
        b.nBoardType = 3;
        QCOMPARE(HID_GetFlashInfo(dev.get(), &b, &keys), 0);
        QCOMPARE(QByteArray(b.acSerialNum), sn);
    }

    void expressKeyOnlyFromItsReply()
    {
        // Keeps the simulated board from answering, so the report pushed below is the only input
        // the call can find.
        board->setSilent(true);
        KEYINFO keys{};
        // Starts non-zero to show that the call itself clears the count.
        keys.keynum = 9;
        // A pen report that happens to arrive is not the express-key reply: the board has no
        // express keys, and the connection goes on (success).
        bus->pushInput(kSimPath32, QByteArray::fromHex("0203010000000000000000000000000000") + QByteArray(15, 0));
        QCOMPARE(HID_GetFlashHotkeyInfo(dev.get(), &keys, 32), 0);
        QCOMPARE(keys.keynum, 0);
        QCOMPARE(keys.X0[0], 0);
        // No reply at all is still a failure.
        QCOMPARE(HID_GetFlashHotkeyInfo(dev.get(), &keys, 32), 1);
    }

    void calibrationFromFlash()
    {
        std::vector<std::array<int, 2>> pts;
        // Both coordinates need two bytes, so a lost or swapped byte shows. y grows by 3 per
        // point: point 4 has 0x1200 + 12 and point 16 has 0x1200 + 48.
        for (int i = 0; i < 17; ++i)
            pts.push_back({{1000 + i, 0x1200 + 3 * i}});
        board->setCalibration(7, pts);
        CONNECTINFO ci{};
        ci.boardType = 0;
        POINTXY points[17] = {};
        QCOMPARE(HID_SetConnCaliInfo(dev.get(), &ci, points), 0);
        QCOMPARE(ci.FlashUsedTimes, 7);
        QCOMPARE(points[0].x, 1000);
        QCOMPARE(points[4].y, 0x1200 + 12);
        QCOMPARE(points[5].x, 1005);
        QCOMPARE(points[16].y, 0x1200 + 48);
    }

    void blankCalibrationIsNoCalibration()
    {
        // Areas never written read as FF.
        CONNECTINFO ci{};
        // Set to a value the call must leave alone: blank flash returns 1 and changes neither this
        // field nor the points.
        ci.FlashUsedTimes = -1;
        POINTXY points[17] = {};
        QCOMPARE(HID_SetConnCaliInfo(dev.get(), &ci, points), 1);
        QCOMPARE(ci.FlashUsedTimes, -1);
        QCOMPARE(points[0].x, 0);
    }

    void oldProtocolHasNoFlashCalibration()
    {
        // Built by hand because makeBoard has no parameter for the old flash protocol; the order
        // of the resets is the same.
        dev.reset();
        board.reset();
        SimHidBoardDesc d;
        d.path = kSimPath32;
        d.oldFlashProtocol = true;
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        dev->OpenHID(kSimPath32, 1);
        CONNECTINFO ci{};
        POINTXY points[17];
        QCOMPARE(HID_SetConnCaliInfo(dev.get(), &ci, points), 1);
    }

    void connectionRecordHelpers()
    {
        CONNECTINFO ci{};
        HID_InitConnInfo(&ci, 2);
        QCOMPARE(ci.comNo, 603);
        QCOMPARE(ci.connectType, 2);
        QCOMPARE(ci.CalibratePoints, 50);
        QCOMPARE(ci.CalibrateOffset, 500);
        QCOMPARE(ci.CalibrateJump, 1200);
        QCOMPARE(ci.hDevice, 1);

        ci.boardType = 5;
        ci.subType = 0x3283;
        std::strcpy(ci.SN, "0123456789ABCDEF");
        // The sub-type is printed as hexadecimal digits, so 0x3283 gives "3283-", and only the
        // first nine characters of the old serial number are kept after it.
        HID_SetIRSnText(&ci);
        QCOMPARE(QByteArray(ci.SN), QByteArray("3283-012345678"));
    }

    void basicConnectionInfo()
    {
        board->fillNewProtocolFlash("3283 IR", "SERIAL-0001");
        g_nTotalConnectNum = 1;
        CONNECTINFO ci{};
        QCOMPARE(HID_GetBasicConnInfo(kSimPath32, &ci), 0);
        QCOMPARE(ci.comNo, 601);
        QCOMPARE(ci.boardType, 0);
        QCOMPARE(QByteArray(ci.SN), QByteArray("3283-SERIAL-0001"));
        QCOMPARE(QByteArray(ci.sDeviceName), QByteArray(kSimPath32));
        QCOMPARE(ci.FlashUsedTimes, -1); // no calibration in flash
        // The device from init still has this path open during the call above, so the handle count
        // falls to zero only if that call closed whatever it opened itself.
        QCOMPARE(dev->CloseHID(), 1);
        QCOMPARE(bus->openHandles(kSimPath32), 0);
    }

    void composite_pairing()
    {
        // The two halves have the same ids and differ only in the second argument, so they can be
        // told apart only by their full paths.
        const std::string ir = simHidPath("#vid_4623&pid_011a&mi_01", 1);
        const std::string em = simHidPath("#vid_4623&pid_011a&mi_01", 2);
        HID_SetListHidDevPath({ir, em});
        g_nEMIRConnected = 0;
        QCOMPARE(HID_SetNewEMIRConnConfig(11, ir.c_str()), 0);
        QCOMPARE(HID_GetEMIRDevPath(0), ir);
        QCOMPARE(HID_GetEMIRDevPath(1), em);
        QCOMPARE(g_nEMIRBoardFlag.load(), 1);
        QCOMPARE(g_nTotalConnectNum, 2);
        // Empties both entries so that the second pairing has to fill them again. Starting from
        // the EM half still puts the IR path in entry 0.
        HID_ClearEMIRDevPaths();
        QCOMPARE(HID_SetNewEMIRConnConfig(12, em.c_str()), 1); // the IR half's calibration is used
        QCOMPARE(HID_GetEMIRDevPath(0), ir);
        g_nEMIRConnected = 2;
        QCOMPARE(HID_SetNewEMIRConnConfig(11, ir.c_str()), 1);
        // Back to zero, so that the refusal below comes from the null path and not from the
        // connected count.
        g_nEMIRConnected = 0;
        QCOMPARE(HID_SetNewEMIRConnConfig(11, nullptr), 1);
    }
};

QTEST_GUILESS_MAIN(TstHidIdentify)
#include "tst_hid_identify.moc"

// The older HID flash protocol against the simulated board: requests byte for byte, the reply
// test, the burn tool's firmware, configuration and serial-number burns, injected faults with
// their result codes, and the run-time reads and writes of a connected board.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/fw_protocol.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"

#include <QtTest>
#include <algorithm>
#include <cstring>
#include <mutex>

using namespace slate::test;

namespace {

// Removes the spaces before decoding, so expected reports can be written in byte pairs: "02 E2 01"
// gives the three bytes 0x02, 0xE2, 0x01.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
// Fills a request or reply up to the 64-byte report length that makeBoard() opens the device with.
// A head of 7 bytes gets 57 zeros, so a comparison also proves that the unused tail of a request
// is zero.
QByteArray padded(const QByteArray &head)
{
    return head + QByteArray(64 - head.size(), 0);
}
// A record whose fields differ from each other, so that a swapped or shifted byte shows up in the
// package comparisons. Several values are deliberately longer than their place in the package: the
// sub type has 15 characters and 12 are stored, the BOM number has 17 and 15 are stored.
BOARDINFO sampleBoard()
{
    BOARDINFO bi{};
    std::strcpy(bi.acSubType, "5012 WHITEBOARD");
    bi.nBoardType = 0;
    std::strcpy(bi.acSerialNum, "SN000000000042");
    std::strcpy(bi.acBomNo, "BOM-1234567890123");
    bi.nExpressKey = 3;
    bi.nLeftHotkeyNum = 2;
    bi.nRightHotkeyNum = 1;
    bi.nBottomHotkeyNum = 0;
    bi.nHardkeyNum = 4;
    bi.nHotkeyWidth = 300; // low byte 0x2C
    bi.nHotkeyHeight = 5;
    bi.nHotkeyInterval = 6;
    bi.nMaxPoints = 10;
    bi.nMirroring = 1;
    // Each of these 16-bit values has two different bytes, which makes the byte order visible:
    // 0x0102 must arrive as 02 01.
    bi.SCRX0 = 0x0102, bi.SCRY0 = 0x0304, bi.SCRX1 = 0x7FFF, bi.SCRY1 = 0x1000;
    bi.nSupportGes = 1, bi.nGesStartY = 0x0203, bi.nGesEndY = 0x0405;
    // The count is one less than the bytes filled in below. The fourth byte, 0xEE, must therefore
    // not reach the board, and package 16 is expected to read A1 A2 A3 00.
    bi.nExtraNum = 3;
    bi.acExtra[0] = 0xA1, bi.acExtra[1] = 0xA2, bi.acExtra[2] = 0xA3, bi.acExtra[3] = 0xEE;
    return bi;
}

// Places the used keys ten entries apart, so the burn has to collect them from a table with gaps.
// With used = 4 they sit at 0, 10, 20 and 30.
KEYBOUNDINFO sampleKeys(int used)
{
    KEYBOUNDINFO k{};
    k.nTotalNum = used;
    for (int n = 0; n < used; ++n) {
        const int i = n * 10;
        k.nSeqNo[i] = n + 1;
        // X0 is larger than X1 on purpose, while Y0 and Y1 are already in order. The burn must
        // write the smaller X first: key 0 goes out with 0x0100 before 0x0300.
        k.X0[i] = 0x300 + n, k.X1[i] = 0x100 + n, k.Y0[i] = 0x20, k.Y1[i] = 0x40;
        k.K0[i] = uint8_t(n), k.K1[i] = 0x11, k.K3[i] = 0x33;
    }
    return k;
}

} // namespace

// Each test gets a fresh bus with one simulated board on it. The tests call the protocol either
// through dev, which they hold open themselves, or through the burn tool's functions, which find
// the board on the bus; both end in the same simulated flash.
class TstFwProtocol : public QObject
{
    Q_OBJECT
    FakeClock clock;
    // Declared after the clock it points to, so it is destroyed first and never outlives it.
    ScopedClock scoped{&clock};
    // The declaration order bus, board, dev matters: members are destroyed in reverse, so the open
    // device goes before the board and the board before the bus it refers to.
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<HIDDevice> dev;

    // Looks the flash up through the current board at each call, because makeBoard() replaces the
    // board and a kept reference would dangle.
    SimBurnFlash &flash() { return board->burnFlash(); }

    void makeBoard(int boardType = 0)
    {
        // The old device is released before the board it was opened on, and both before a new
        // board is put on the bus under the same path.
        dev.reset();
        board.reset();
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = boardType;
        d.reportLength = 64;
        d.touchProtocol = 1;
        d.hskState = 1;
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        // OpenHID() returns the report length, here the 64 set above. A failed QCOMPARE leaves
        // just this helper, so the calling test would still go on.
        QCOMPARE(dev->OpenHID(d.path.c_str(), 1), 64);
    }
    // The requests of one command, in order.
    std::vector<QByteArray> sent(uint8_t cmd) const
    {
        // Filters by byte 0, the report id 0x02, and byte 1, the command. The board's list is not
        // emptied by reading it, so a test can ask for several commands one after the other and
        // still get full counts.
        std::vector<QByteArray> out;
        for (const QByteArray &r : board->requests())
            if (r.size() > 1 && uint8_t(r[0]) == 0x02 && uint8_t(r[1]) == cmd)
                out.push_back(r);
        return out;
    }

private slots:
    void initTestCase()
    {
        // Connects the burn code to the board code once for the whole run; the per-test state is
        // set up in init().
        BurnLinks_InstallBoards();
    }
    void init()
    {
        // The device list and the discovery state live outside the fixture, so they are cleared
        // before the new bus exists. Otherwise a test could still see the board of the test before
        // it.
        HidDevList_Reset();
        HID_ResetDiscovery();
        bus = std::make_unique<FakeHidBus>();
        std::strcpy(g_szDriverVersion, "20.05.12");
        // The connected flag is global as well. Several tests check that it is 0 after a burn,
        // which means something only if it starts from a known value.
        g_nFwConnected = 0;
        makeBoard();
    }
    void cleanup()
    {
        // The burn tool holds its own device, separate from dev. It is closed first, while the
        // board and the bus behind it still exist.
        BurnDev_Close(BurnDev_Tool());
        dev.reset();
        board.reset();
        bus.reset();
    }

    void requestsAreByteExact()
    {
        // Announces 17 packages of type 2. The count follows the type with its low byte first, so
        // 17 appears as 11 00 in the expected request.
        QCOMPARE(FW_Write_UpgradeCmd(dev.get(), 2, 17, 64), 0);
        unsigned char d[50];
        // The package number 0x0104 comes out as 04 01 after the type byte 03. The result is -2
        // because this package was never written, yet the request itself has gone out and can be
        // compared.
        QCOMPARE(FW_HID_DataRead(dev.get(), FW_CMD_READ, 0x0104, 3, d, 64, 2), -2);
        QCOMPARE(FW_FlashWriteCmd(dev.get(), 64), 0);
        const auto req = board->requests();
        QCOMPARE(req.size(), size_t(3));
        QCOMPARE(req[0], padded(hex("02 E2 01 00 02 11 00")));
        QCOMPARE(req[1], padded(hex("02 E3 01 00 03 04 01")));
        QCOMPARE(req[2], padded(hex("02 EE 01 00")));
    }

    void replyTest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        // The rows vary the reply to one write and one read request. An accepted reply repeats the
        // report id and the command and has 08 in byte 2 and 0 in byte 4; the write rows break one
        // of these at a time.
        const QByteArray write = padded(hex("02 E4 01 00 02 07 00"));
        const QByteArray read = padded(hex("02 E3 01 00 02 07 00"));
        QTest::newRow("accepted") << write << padded(hex("02 E4 08 00 00")) << 0;
        QTest::newRow("byte 2 not 08") << write << padded(hex("02 E4 01 00 00")) << 1;
        QTest::newRow("byte 4 not 0") << write << padded(hex("02 E4 08 00 01")) << 1;
        QTest::newRow("other command") << write << padded(hex("02 E2 08 00 00")) << 1;
        QTest::newRow("other report id") << write << padded(hex("04 E4 08 00 00")) << 1;
        // In a read reply the type and package number stand in bytes 5 to 7 and the data begins at
        // byte 8, so 0xAB is the first data byte.
        QTest::newRow("read of the type") << read << padded(hex("02 E3 08 00 00 02 07 00 AB")) << 0;
        QTest::newRow("read of another type") << read << padded(hex("02 E3 08 00 00 03 07 00")) << 1;
        // A package number of FF FF marks a package that holds nothing. It gives -2 rather than 1,
        // so callers can tell an empty package from a failed read.
        QTest::newRow("read of an empty package") << read << padded(hex("02 E3 08 00 00 02 FF FF")) << -2;
        // Three bytes end before the status in byte 4, so the length has to be taken into account
        // and the reply counts as failed. It is the one reply here that is not padded.
        QTest::newRow("short reply") << write << hex("02 E4 08") << 1;
    }
    void replyTest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        unsigned char data[50] = {0};
        QCOMPARE(FW_CheckReply(reinterpret_cast<const unsigned char *>(request.constData()),
                               reinterpret_cast<const unsigned char *>(reply.constData()), int(reply.size()), data),
                 result);
        // The data is checked just for the accepted read, since a write reply carries none.
        if (result == 0 && request[1] == char(0xE3))
            QCOMPARE(int(data[0]), 0xAB);
    }

    void firmwareBurnSwitchesToBootloader()
    {
        // 200 is not a multiple of the 57 firmware bytes a package carries, so the last package is
        // partly filled. The contents wrap around at 256 but differ from one byte to the next,
        // which would expose a shifted package.
        QByteArray image(200, 0);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        const BOARDINFO none{};
        QCOMPARE(FW_BurnToDevice(BURN_APP, image, none, none, KEYBOUNDINFO{}), 0);
        QCOMPARE(FW_GetBurnResult(), 0);
        QCOMPARE(FW_GetSentPkgNum(), 4); // ceil(200 / 57)
        QCOMPARE(g_nTotalPkgNum.load(), 4);
        // Four packages hold 4 * 57 = 228 bytes, so the flash is expected to contain the image
        // followed by 28 zeros.
        QCOMPARE(flash().fwFirmware(), image + QByteArray(4 * 57 - 200, 0));
        QCOMPARE(sent(0xE0).size(), size_t(1));
        QCOMPARE(sent(0xE5).size(), size_t(1));
        QCOMPARE(sent(0xEE).size(), size_t(0)); // firmware only: no commit
        // The board is sent back to its application exactly once, with 1 in byte 4. The refused
        // burns in boardTypeCheck() end with the same request.
        const auto leave = sent(0xE1);
        QCOMPARE(leave.size(), size_t(1));
        QCOMPARE(int(leave[0][4]), 1);
        // Firmware is announced as type 1 with 4 packages; the configuration burns announce type 2
        // in the same byte.
        QCOMPARE(sent(0xE2)[0], padded(hex("02 E2 01 00 01 04 00")));
        QCOMPARE(g_nFwConnected.load(), 0);
        QVERIFY(!flash().bootloader());
    }

    void boardInBootloaderConnectsWithoutSwitch()
    {
        // A board that is already in its bootloader must not be asked to switch again. Neither
        // 0xE0 nor 0xE5 goes out, and the connection is still reported as made.
        flash().setBootloader(true);
        char version[32];
        QCOMPARE(FW_ConnectDev(version, 1), 0);
        QCOMPARE(sent(0xE0).size(), size_t(0));
        QCOMPARE(sent(0xE5).size(), size_t(0));
        QCOMPARE(g_nFwConnected.load(), 1);
    }

    void configurationBurnWritesItsPackages()
    {
        BOARDINFO priv{};
        // Three rows are 96 bytes. The values run from 1 to 200, so each sent byte tells its own
        // position, and 0x60 = 96 has to be the last one before the zeros.
        priv.nPrivateRowNum = 3;
        for (int i = 0; i < 200; ++i)
            priv.acPrivateRows[i] = uint8_t(i + 1); // bytes past the third row are not sent
        QCOMPARE(FW_BurnToDevice(BURN_GENERAL | BURN_PRIVATE, {}, sampleBoard(), priv, sampleKeys(4)), 0);
        // The progress counts 17 general and 3 private packages, although fewer are written: the
        // seven general packages listed below are passed over but still counted.
        QCOMPARE(FW_GetSentPkgNum(), 17 + 3);
        QCOMPARE(sent(0xE0).size(), size_t(0)); // no firmware: no bootloader
        QCOMPARE(sent(0xE4).size(), size_t(10 + 3));
        // Both configuration types share a single commit, sent before the board is told to leave.
        QCOMPARE(sent(0xEE).size(), size_t(1));
        QCOMPARE(sent(0xE1).size(), size_t(1));
        // These general packages must stay untouched. Number 10 holds the calibration points that
        // calibrationRoundTrip() writes, so a configuration burn that wrote it would wipe a
        // board's calibration.
        for (int p : {0, 1, 2, 9, 10, 11, 13})
            QVERIFY2(flash().fwPackage(2, p).isEmpty(), qPrintable(QString::number(p)));
        auto pkg = [&](int type, int p) { return flash().fwPackage(type, p); };
        // The lengths are given explicitly because the expected bytes include the terminating
        // zero, which a plain string conversion would drop. This also proves that a cut text is
        // still terminated.
        QCOMPARE(pkg(2, 3).left(7), QByteArray("VEKHID\0", 7));
        QCOMPARE(pkg(2, 4).left(13), QByteArray("5012 WHITEBO\0", 13));
        QCOMPARE(pkg(2, 5).left(16), QByteArray("BOM-12345678901\0", 16));
        QCOMPARE(pkg(2, 6).left(15), QByteArray("SN000000000042\0", 15));
        // Single-byte fields in a row. The hotkey width 300 is 0x012C, and its low byte 2C is what
        // the package keeps.
        QCOMPARE(pkg(2, 7).left(11), hex("03 02 01 00 04 2C 05 06 0A 01 00"));
        // The four screen corners, each with its low byte first: 0x7FFF becomes FF 7F.
        QCOMPARE(pkg(2, 8).left(8), hex("02 01 04 03 FF 7F 00 10"));
        QCOMPARE(pkg(2, 12).left(6), hex("01 03 02 05 04 00"));
        // Keys: three records in package 14, the fourth in package 15; corners sorted.
        QCOMPARE(pkg(2, 14).left(13), hex("00 00 01 20 00 00 03 40 00 00 11 33 04"));
        QCOMPARE(pkg(2, 14).mid(13, 13), hex("01 01 01 20 00 01 03 40 00 01 11 33 04"));
        // A key record takes 13 bytes: a running number from 0, the four coordinates, three key
        // codes and the total count. Three records fill 39 of the 50 bytes and a fourth would need
        // 52, so it starts the next package.
        QCOMPARE(pkg(2, 15).left(14), hex("00 03 01 20 00 03 03 40 00 03 11 33 04 00"));
        QCOMPARE(pkg(2, 16).left(4), hex("A1 A2 A3 00"));
        QCOMPARE(pkg(3, 0), QByteArray(reinterpret_cast<const char *>(priv.acPrivateRows), 50));
        // Package 0 took the values 1 to 50, so package 1 begins with 51 = 0x33. It holds the
        // remaining 46 bytes and four zeros.
        QCOMPARE(pkg(3, 1).left(4), hex("33 34 35 36"));
        QCOMPARE(pkg(3, 1).mid(44, 6), hex("5F 60 00 00 00 00"));
        // The 96 bytes end in package 1, but package 2 is still written, filled with zeros. The
        // count of 10 + 3 write requests above includes it.
        QCOMPARE(pkg(3, 2), QByteArray(50, 0));
    }

    void shortSerialNumberSkipsItsPackage()
    {
        BOARDINFO bi = sampleBoard();
        std::strcpy(bi.acSerialNum, "SHORT");
        QCOMPARE(FW_BurnToDevice(BURN_GENERAL, {}, bi, BOARDINFO{}, KEYBOUNDINFO{}), 0);
        // Nine is the ten writes of a full record less the serial number, even though the key
        // table is empty here. The burn itself still succeeds; a serial number that is too short
        // is left out, not treated as an error.
        QCOMPARE(sent(0xE4).size(), size_t(9));
        QVERIFY(flash().fwPackage(2, 6).isEmpty());
    }

    void serialNumberBurn()
    {
        QCOMPARE(FW_BurnSNToDevice("ABCDEFGHIJKLMN"), 0);
        QCOMPARE(FW_GetBurnResult(), 0);
        QCOMPARE(FW_GetConnectResult(), 0); // its connect ended too
        QCOMPARE(flash().fwPackage(2, 6).left(16), QByteArray("ABCDEFGHIJKLMN\0\0", 16));
        // One package is announced, although the package then written has number 6: the
        // announcement carries the count, not the position.
        QCOMPARE(sent(0xE2)[0], padded(hex("02 E2 01 00 02 01 00")));
        board->requests();
        // Unlike the configuration burn, this one has nothing else to write, so a serial number
        // that is too short ends it with 1.
        QCOMPARE(FW_BurnSNToDevice("TOO-SHORT"), 1);
        QCOMPARE(FW_GetBurnResult(), 1);
        // Removes the 1 left by the call before, so the stored 12 below must come from the call
        // with nullptr.
        g_nBurnResult = -1;
        QCOMPARE(FW_BurnSNToDevice(nullptr), 12); // a result the burn window can show
        QCOMPARE(FW_GetBurnResult(), 12);
    }

    void faultsEndWithTheirCodes_data()
    {
        QTest::addColumn<int>("burnType");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("flashChanged");
        // The configuration rows show that written packages take effect at the commit: a fault
        // before or at it leaves package 4 empty, even after several accepted writes. A fault on
        // leaving comes after the commit, so the flash has changed.
        const int cfg = BURN_GENERAL;
        QTest::newRow("announce unanswered") << cfg << int(FlashStep::FwUpgrade) << int(FlashFault::NoReply) << 0 << 6 << false;
        QTest::newRow("announce refused") << cfg << int(FlashStep::FwUpgrade) << int(FlashFault::RetCode) << 0 << 6 << false;
        QTest::newRow("package refused") << cfg << int(FlashStep::FwWrite) << int(FlashFault::RetCode) << 4 << 7 << false;
        QTest::newRow("package wrong echo") << cfg << int(FlashStep::FwWrite) << int(FlashFault::WrongEcho) << 0 << 7 << false;
        QTest::newRow("unplugged mid-transfer") << cfg << int(FlashStep::FwWrite) << int(FlashFault::Unplug) << 5 << 7 << false;
        QTest::newRow("commit unanswered") << cfg << int(FlashStep::FwCommit) << int(FlashFault::NoReply) << 0 << 11 << false;
        QTest::newRow("leave unanswered") << cfg << int(FlashStep::FwLeave) << int(FlashFault::NoReply) << 0 << 4 << true;
        QTest::newRow("switch refused") << int(BURN_APP) << int(FlashStep::FwSwitch) << int(FlashFault::RetCode) << 0 << 3 << false;
        QTest::newRow("bootloader handshake refused")
            << int(BURN_APP) << int(FlashStep::FwBootHandshake) << int(FlashFault::WrongEcho) << 0 << 5 << false;
        // Firmware has no commit and is stored as it arrives. The 120-byte image makes three
        // packages; the first is answered and stays in the flash, the second gets no reply, so the
        // burn fails with a changed flash.
        QTest::newRow("firmware package unanswered")
            << int(BURN_APP) << int(FlashStep::FwWrite) << int(FlashFault::NoReply) << 1 << 7 << true;
    }
    void faultsEndWithTheirCodes()
    {
        QFETCH(int, burnType);
        QFETCH(int, step);
        QFETCH(int, fault);
        QFETCH(int, skip);
        QFETCH(int, code);
        QFETCH(bool, flashChanged);
        // The third value is the number of requests of this step that are answered before the
        // fault strikes: with 4, the fifth one fails.
        flash().inject({FlashStep(step), FlashFault(fault), skip, 1});
        const QByteArray image(120, 'x');
        QCOMPARE(FW_BurnToDevice(burnType, image, sampleBoard(), BOARDINFO{}, sampleKeys(1)), code);
        QCOMPARE(FW_GetBurnResult(), code);
        // The connection must be given up after a fault too, or the next burn would start from a
        // connected state that no longer holds.
        QCOMPARE(g_nFwConnected.load(), 0);
        const bool changed = !flash().fwPackage(2, 4).isEmpty() || !flash().fwFirmware().isEmpty();
        QCOMPARE(changed, flashChanged);
    }

    void severalBoardsAreRefused()
    {
        SimHidBoardDesc d;
        d.path = kSimPath64b;
        d.reportLength = 64;
        d.hskState = 1;
        // Put on the same bus as the fixture's board and destroyed at the end of the test, before
        // cleanup() removes the bus. With two boards present the burn cannot tell which one is
        // meant, so neither may be written.
        SimHidBoard second(*bus, d);
        QCOMPARE(FW_BurnSNToDevice("ABCDEFGHIJKLMN"), 9);
        QCOMPARE(FW_GetBurnResult(), 9);
        QVERIFY(flash().fwPackage(2, 6).isEmpty());
        QVERIFY(second.burnFlash().fwPackage(2, 6).isEmpty());
    }

    // The general configuration goes only into a board that reported the record's type in
    // application mode, also when the firmware burn restarts it into its bootloader first. A
    // refused board is sent back to its application (0xE1) with nothing written, so the same
    // board burns with the right record at the next try.
    void boardTypeCheck_data()
    {
        QTest::addColumn<int>("burnType");
        QTest::addColumn<int>("recordType");
        QTest::addColumn<bool>("startInBootloader");
        QTest::addColumn<bool>("connectFirst"); // the window's connect switched it to the bootloader
        QTest::addColumn<int>("code");
        const int both = BURN_APP | BURN_GENERAL;
        QTest::newRow("configuration, same type") << int(BURN_GENERAL) << 0 << false << false << 0;
        QTest::newRow("configuration, other type") << int(BURN_GENERAL) << 8 << false << false << 20;
        QTest::newRow("firmware and configuration, same type") << both << 0 << false << false << 0;
        QTest::newRow("firmware and configuration, other type") << both << 8 << false << false << 20;
        // The type must be remembered from the connect: by the time the burn starts, the board is
        // already in its bootloader, and the result is still 20 for another type, not 21 for an
        // unknown one.
        QTest::newRow("connected, then other type") << both << 8 << false << true << 20;
        QTest::newRow("firmware and configuration, type never reported") << both << 0 << true << false << 21;
        // The record's type 8 would not fit the board, but it plays no part when no general
        // configuration is burnt.
        QTest::newRow("firmware alone, type never reported") << int(BURN_APP) << 8 << true << false << 0;
    }
    void boardTypeCheck()
    {
        QFETCH(int, burnType);
        QFETCH(int, recordType);
        QFETCH(bool, startInBootloader);
        QFETCH(bool, connectFirst);
        QFETCH(int, code);
        flash().setBootloader(startInBootloader);
        if (connectFirst) {
            char version[32];
            BOARDINFO read{};
            QCOMPARE(FW_ConnectDevice(version, &read), 0);
            // Confirms the starting point of the row: the connect has left the board in its
            // bootloader.
            QVERIFY(flash().bootloader());
        }
        BOARDINFO bi = sampleBoard();
        bi.nBoardType = recordType; // the simulated board reports type 0
        QCOMPARE(FW_BurnToDevice(burnType, QByteArray(60, 'f'), bi, BOARDINFO{}, KEYBOUNDINFO{}), code);
        QCOMPARE(FW_GetBurnResult(), code);
        QVERIFY(!flash().bootloader());
        if (code == 0) {
            // Package 4 belongs to the general configuration, so it must be empty exactly when
            // that was not part of the burn.
            QCOMPARE(flash().fwPackage(2, 4).isEmpty(), !(burnType & BURN_GENERAL));
            return;
        }
        QCOMPARE(sent(0xE4).size(), size_t(0));
        QVERIFY(flash().fwFirmware().isEmpty());
        QCOMPARE(sent(0xE1).size(), size_t(1));
        QCOMPARE(int(sent(0xE1)[0][4]), 1);
        QCOMPARE(g_nFwConnected.load(), 0);
        // The refusal has put the board back into its application, where it reports its type. That
        // is why the same burn now passes, also for the row that began in the bootloader and ended
        // with 21.
        bi.nBoardType = 0;
        QCOMPARE(FW_BurnToDevice(burnType, QByteArray(60, 'f'), bi, BOARDINFO{}, KEYBOUNDINFO{}), 0);
        QCOMPARE(flash().fwPackage(2, 4).left(12), QByteArray("5012 WHITEBO"));
        // The 60 bytes of firmware are stored as two packages, 114 bytes with the zeros, so just
        // the image part is compared.
        QCOMPARE(flash().fwFirmware().left(60), (burnType & BURN_APP) ? QByteArray(60, 'f') : QByteArray());
        QVERIFY(!flash().bootloader());
    }

    // The connect job stores its result once, when the board's configuration has been read too:
    // while the reads run it reads -1, and a read that fails ends the job with 10.
    void connectResultComesAtTheEnd_data()
    {
        QTest::addColumn<int>("refusedRead"); // reads answered before the refused one; -1: none
        QTest::addColumn<int>("code");
        QTest::newRow("clean reads") << -1 << 0;
        QTest::newRow("probe of the general configuration refused") << 3 << 10;
        // 17 + 3 = 20 reads are answered and the 21st is refused. The job has come far by then and
        // must still end with 10, not with a partial success.
        QTest::newRow("sub type read refused") << 17 + 3 << 10;
    }
    void connectResultComesAtTheEnd()
    {
        QFETCH(int, refusedRead);
        QFETCH(int, code);
        flash().setFwPackage(2, 4, "5012 SUBTYPE");
        std::mutex lock;
        QVector<int> seen;
        // Looks at the global result at the moment each read request reaches the board, which is
        // the one place where a result stored too early can be caught.
        flash().setRequestHook([&](FlashStep step) {
            if (step != FlashStep::FwRead)
                return;
            std::lock_guard<std::mutex> l(lock);
            seen << g_nConnectResult.load();
        });
        if (refusedRead >= 0)
            flash().inject({FlashStep::FwRead, FlashFault::RetCode, refusedRead, 1});
        char version[32];
        BOARDINFO read{};
        // The function returns 1 for a failure of either kind; the detailed code 10 is found in
        // the stored result.
        QCOMPARE(FW_ConnectDevice(version, &read), code == 0 ? 0 : 1);
        // The hook refers to local variables of this test, so it is removed before they go out of
        // scope and before the list is read without the lock.
        flash().setRequestHook(nullptr);
        QCOMPARE(FW_GetConnectResult(), code);
        // Guards the comparison below, which would also hold for an empty list. With refusedRead =
        // 3 at least four reads must have been seen, the refused one included.
        QVERIFY(seen.size() > std::max(refusedRead, 0)); // at least one read was seen
        QCOMPARE(seen, QVector<int>(seen.size(), -1));
        if (code == 0)
            QCOMPARE(QByteArray(read.acSubType), QByteArray("5012 SUBTYPE"));
    }

    // Before the first write the board's sub type (package 4 of its general configuration, 12
    // bytes) is compared with the model's: a board without one and a board with the same one are
    // burnt, a board with another one is refused with nothing written; the serial-number burn
    // compares when it is given the model's sub type.
    void subTypeCheck_data()
    {
        QTest::addColumn<QByteArray>("onBoard"); // empty: the package was never written
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<int>("code");
        QTest::newRow("fresh board") << QByteArray() << QByteArray("5012 WHITEBOARD") << 0;
        // Erased flash reads as FF bytes. Like blanks, they count as no sub type, so such a board
        // can be burnt with any model.
        QTest::newRow("erased package") << QByteArray(50, '\xFF') << QByteArray("5012 WHITEBOARD") << 0;
        QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("5012 WHITEBOARD") << 0;
        // The package holds 12 characters, so the model's text has to be cut to "5012 WHITEBO"
        // before comparing. Comparing the full 15 would refuse each board that was burnt with this
        // model.
        QTest::newRow("same, as far as the package holds it") << QByteArray("5012 WHITEBO") << QByteArray("5012 WHITEBOARD") << 0;
        QTest::newRow("model without one") << QByteArray("7000 OTHER") << QByteArray() << 0;
        QTest::newRow("other sub type") << QByteArray("7000 OTHER") << QByteArray("5012 WHITEBOARD") << 19;
    }
    void subTypeCheck()
    {
        QFETCH(QByteArray, onBoard);
        QFETCH(QByteArray, model);
        QFETCH(int, code);
        // An empty value leaves the package unwritten instead of storing 50 zeros, because these
        // are two different states of the flash.
        if (!onBoard.isEmpty())
            flash().setFwPackage(2, 4, onBoard + QByteArray(50 - onBoard.size(), 0));
        BOARDINFO bi = sampleBoard();
        qstrncpy(bi.acSubType, model.constData(), sizeof bi.acSubType);
        QCOMPARE(FW_BurnToDevice(BURN_APP | BURN_GENERAL, QByteArray(60, 'f'), bi, BOARDINFO{}, KEYBOUNDINFO{}), code);
        QCOMPARE(FW_GetBurnResult(), code);
        if (code != 0) {
            QCOMPARE(sent(0xE4).size(), size_t(0));
            QVERIFY(flash().fwFirmware().isEmpty());
            // The refused board keeps its old sub type, so the refusal changes nothing that a
            // later check depends on.
            QCOMPARE(flash().fwPackage(2, 4).left(onBoard.size()), onBoard);
        } else {
            QCOMPARE(flash().fwPackage(2, 4).left(model.size() < 12 ? model.size() : 12), model.left(12));
        }
        board->requests();
        // Runs on the flash as the first burn left it: accepted boards now carry the model's sub
        // type and match, while the refused one still has the other and gets the same code again.
        QCOMPARE(FW_BurnSNToDevice("ABCDEFGHIJKLMN", model.constData()), code);
        QCOMPARE(flash().fwPackage(2, 6).isEmpty(), code != 0);
    }

    // ---- run time ---------------------------------------------------------------------------

    void flashState()
    {
        // The three states depend on package 3: never written gives 1, a different text gives 4,
        // and the "VEKHID" that a configuration burn writes there gives 7.
        QCOMPARE(FW_GetFlashState(dev.get()), 1); // package 3 empty
        flash().setFwPackage(2, 3, "NOPE");
        QCOMPARE(FW_GetFlashState(dev.get()), 4);
        flash().setFwPackage(2, 3, "VEKHID");
        QCOMPARE(FW_GetFlashState(dev.get()), 7);
    }

    void calibrationRoundTrip()
    {
        POINTXY pts[17];
        for (int i = 0; i < 17; ++i)
            pts[i] = {100 * i + 1, 70000 + i}; // y above 65535 keeps its low 16 bits
        QCOMPARE(FW_SetFlashCalibrateInfo(dev.get(), pts), 0);
        // A point takes four bytes, x then y, with the low byte first. 70000 is 0x11170, of which
        // 1170 is kept and stored as 70 11.
        QCOMPARE(flash().fwPackage(2, 10).left(8), hex("01 00 70 11 65 00 71 11"));
        POINTXY back[17] = {};
        CONNECTINFO ci{};
        QCOMPARE(FW_SetConnCaliInfo(dev.get(), &ci, back), 0);
        for (int i = 0; i < 17; ++i) {
            QCOMPARE(back[i].x, pts[i].x);
            QCOMPARE(back[i].y, (70000 + i) & 0xFFFF);
        }
    }

    void calibrationWithEmptySecondPackage()
    {
        // Just the first calibration package is present. Its 50 bytes hold 12 whole points of four
        // bytes; the other 5 of the 17 belong to the missing one.
        flash().setFwPackage(2, 10, QByteArray(50, 0x01));
        POINTXY back[17] = {};
        CONNECTINFO ci{};
        // The call fails with -2 but has already filled in points 0 to 11. A caller must look at
        // the result before using the points, since the rest keep their old values.
        QCOMPARE(FW_SetConnCaliInfo(dev.get(), &ci, back), -2);
        QCOMPARE(back[11].x, 0x0101);
        QCOMPARE(back[12].x, 0);
    }

    void calibrationWriteFailures_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("code");
        // The codes are those of the burns: 6 for the announcement, 7 for a package and 11 for the
        // commit. In each case the package stays empty, because nothing counts before the commit.
        QTest::newRow("announce") << int(FlashStep::FwUpgrade) << 6;
        QTest::newRow("package") << int(FlashStep::FwWrite) << 7;
        QTest::newRow("commit") << int(FlashStep::FwCommit) << 11;
    }
    void calibrationWriteFailures()
    {
        QFETCH(int, step);
        QFETCH(int, code);
        flash().inject({FlashStep(step), FlashFault::RetCode});
        POINTXY pts[17] = {};
        pts[0] = {5, 5};
        QCOMPARE(FW_SetFlashCalibrateInfo(dev.get(), pts), code);
        QVERIFY(flash().fwPackage(2, 10).isEmpty());
    }

    void privateByteWrites()
    {
        // Two bytes of the same private package are set, so the test can tell whether changing one
        // of them preserves the other.
        QByteArray p0(50, 0);
        p0[1] = 9;
        p0[44] = 3;
        flash().setFwPackage(3, 0, p0);
        QCOMPARE(FW_WriteFlashCapLMD(dev.get(), 0, 1, 77), -1); // kind 1 writes nothing
        QCOMPARE(sent(0xE4).size(), size_t(0));
        QCOMPARE(FW_WriteFlashCapLMD(dev.get(), -1, 2, 77), -1);
        // Kind 2 changes byte 1 of the package and also the global value, so the running program
        // and the flash agree.
        QCOMPARE(FW_WriteFlashCapLMD(dev.get(), 0, 2, 77), 0);
        QCOMPARE(g_nCapLMD.load(), 77);
        QCOMPARE(int(flash().fwPackage(3, 0)[1]), 77);
        QCOMPARE(FW_WriteFlashIRGain(dev.get(), 0, 6), 0);
        QCOMPARE(int(flash().fwPackage(3, 0)[44]), 6);
        // Writing the gain in byte 44 has to carry the rest of the package along. The 77 written
        // before must survive, not the 9 the package began with.
        QCOMPARE(int(flash().fwPackage(3, 0)[1]), 77);
    }

    void privateByteWriteOfEmptyPackageFails()
    {
        // There are no old contents to change a byte in, so the call fails with 1 rather than
        // writing a package that is blank apart from the gain.
        QCOMPARE(FW_WriteFlashIRGain(dev.get(), 0, 6), 1);
        QVERIFY(flash().fwPackage(3, 0).isEmpty());
    }

    void flashInfoOfConnectedBoard()
    {
        flash().setFwPackage(2, 4, "5012 SUBTYPE");
        flash().setFwPackage(2, 5, "BOM-ABCDEFGHIJKLMNOP");
        // The serial number ends at its zero byte; the FF bytes behind it must not become part of
        // the text.
        flash().setFwPackage(2, 6, QByteArray("SN000000000042\0", 15) + QByteArray(35, char(0xFF)));
        flash().setFwPackage(2, 7, hex("03 02 01 00 04 2C 05 06 0A"));
        // FF FF has to be read as the unsigned 65535. Read as a signed 16-bit number it would be
        // -1.
        flash().setFwPackage(2, 8, hex("02 01 04 03 FF FF 00 10"));
        flash().setFwPackage(2, 12, hex("01 03 02 05 04"));
        flash().setFwPackage(2, 13, hex("07 06 00 03"));
        flash().setFwPackage(3, 0, QByteArray(1, 0) + QByteArray(1, 42) + QByteArray(48, 0));
        BOARDINFO bi{};
        bi.nBoardType = 15;
        QCOMPARE(FW_GetFlashInfo(dev.get(), &bi), 0);
        QCOMPARE(QByteArray(bi.acSubType), QByteArray("5012 SUBTYPE"));
        // The stored number has 20 characters and the record receives the first 15, the same limit
        // the burn keeps.
        QCOMPARE(QByteArray(bi.acBomNo), QByteArray("BOM-ABCDEFGHIJK"));
        QCOMPARE(QByteArray(bi.acSerialNum), QByteArray("SN000000000042"));
        QCOMPARE(bi.nHotkeyWidth, 0x2C);
        QCOMPARE(bi.nMaxPoints, 10);
        QCOMPARE(bi.SCRX1, 0xFFFF);
        QCOMPARE(bi.nGesEndY, 0x0405);
        // The stored side gains are not copied as they stand: with 07 06 00 03 in the package,
        // entry 0 reads 0 and entry 3 reads 4.
        QCOMPARE(g_nSideGain[0].load(), 0);
        QCOMPARE(g_nSideGain[3].load(), 4);
        // One stored byte sets both the current value and the default.
        QCOMPARE(g_nCapLMD.load(), 42);
        QCOMPARE(g_nCapDefLMD.load(), 42);
    }

    void serialWithoutTerminatorGives29Characters()
    {
        // A package filled to its end has no zero to stop at, so the reader has to stop by itself,
        // after 29 characters, and terminate the text.
        flash().setFwPackage(2, 6, QByteArray(50, 'Q'));
        BOARDINFO bi{};
        QCOMPARE(FW_GetFlashInfo(dev.get(), &bi), 0);
        QCOMPARE(QByteArray(bi.acSerialNum), QByteArray(29, 'Q'));
    }
};

// Runs the tests without an application object, so code tested here must not depend on a Qt event
// loop.
QTEST_APPLESS_MAIN(TstFwProtocol)
#include "tst_fw_protocol.moc"

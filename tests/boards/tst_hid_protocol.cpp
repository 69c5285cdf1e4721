// The HID board protocol against the simulated board: every request byte for byte, the reply
// acceptance rules, the driver version compare and the flash state.

#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"

#include <QtTest>
#include <cstring>
#include <functional>

using namespace slate::test;

namespace {

// Checks the HID protocol functions from both ends: the request bytes the simulated board
// receives, and what the functions make of the replies. Requests and replies are written as hex
// text, which this helper turns into bytes after dropping the spaces, and are then padded to the
// report length. Calls are stored as function objects in the data tables, so one test body can run
// many protocol functions. To change how the board answers, a test edits a copy of its description
// and rebuilds board and device; to choose the exact reply, it silences the board and queues the
// bytes itself.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The request as it goes out: the given bytes, then zeros up to the report length.
QByteArray padded(const QByteArray &head, int len = 64, char fill = 0)
{
    // The head must not be longer than the report, since the fill count is the difference: 3 bytes
    // in a 64-byte report are followed by 61 fill bytes.
    return head + QByteArray(len - head.size(), fill);
}

using Call = std::function<int(HIDDevice *)>;

} // namespace

// Lets Qt carry a Call in a test data column and return it through QFETCH. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

class TstHidProtocol : public QObject
{
    Q_OBJECT
    FakeClock clock;
    // Takes the address of clock, so it has to be declared after it; it is then also destroyed
    // first.
    ScopedClock scoped{&clock};
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<HIDDevice> dev;

    void makeBoard(SimHidBoardDesc d)
    {
        dev.reset();
        board.reset();
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        // The expected length follows from the path, not from the description's reportLength: only
        // a path with these ids opens at 64 bytes here. A new 64-byte path with other ids needs
        // this condition extended.
        QCOMPARE(dev->OpenHID(d.path.c_str(), 1), d.path.find("4623&pid_011a") != std::string::npos ? 64 : 32);
    }

private slots:
    void init()
    {
        HidDevList_Reset();
        bus = std::make_unique<FakeHidBus>();
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = 3;
        d.reportLength = 64;
        makeBoard(d);
        // The reference for the version tests, set again each time because it is a global buffer.
        // Its digit pairs go out as the bytes 20 05 12 in hexadecimal.
        std::strcpy(g_szDriverVersion, "20.05.12");
    }
    void cleanup()
    {
        // The device goes before the board, and the bus both of them use goes last.
        dev.reset();
        board.reset();
        bus.reset();
    }

    void requestsAreByteExact_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("request");
        unsigned char data[60];
        // The bytes 1 to 60 are all different and non-zero, so a shifted or shortened payload
        // cannot pass for padding. With the 4-byte header they fill a 64-byte report exactly.
        for (int i = 0; i < 60; ++i)
            data[i] = static_cast<unsigned char>(i + 1);
        const QByteArray dataBytes(reinterpret_cast<const char *>(data), 60);

        QTest::newRow("handshake") << Call([](HIDDevice *d) {
            unsigned char r = 0;
            // Folds two checks into one result: the call must succeed and also hand back 0x5A.
            return HID_HandShake(d, &r, 64) == 0 && r == 0x5A ? 0 : 1;
        }) << 0 << padded(hex("04 01 00"));
        QTest::newRow("whiteboard handshake") << Call([](HIDDevice *d) {
            CONNECTINFO ci{};
            unsigned char t = 0;
            return HID_WB_HandShake(d, &ci, &t, 64);
        }) << 0 << padded(hex("02 01 00"));
        QTest::newRow("work mode 3") << Call([](HIDDevice *d) { return HID_WB_SetWorkMode(d, kSimPath64, 3); }) << 0
                                     << padded(hex("02 04 03"));
        QTest::newRow("work mode raw data")
            << Call([](HIDDevice *d) { return HID_WB_SetWorkMode(d, kSimPath64, 0xAA); }) << 0
            << padded(hex("02 04 AA"));
        // This row and the next differ only in the third argument: 1 must send mode 0, and 0 must
        // send mode 3.
        QTest::newRow("driver mode of an EM board after a flash write")
            << Call([](HIDDevice *d) { return HID_ChangeToDriverModeAfterSavingCaliInfo(d, -1, 1, kSimPath64); }) << 0
            << padded(hex("02 04 00"));
        QTest::newRow("driver mode of an IR board after a flash write")
            << Call([](HIDDevice *d) { return HID_ChangeToDriverModeAfterSavingCaliInfo(d, -1, 0, kSimPath64); }) << 0
            << padded(hex("02 04 03"));
        QTest::newRow("driver version") << Call([](HIDDevice *d) { return HID_GetInFwDrvVersion(d); }) << 0
                                        << padded(hex("02 05 00 20 05 12"));
        QTest::newRow("IR counts") << Call([](HIDDevice *d) {
            CONNECTINFO ci{};
            return HID_GetIRXYCount(d, &ci);
        }) << 0 << padded(hex("03 07"));
        // The one request here whose unused bytes are FF instead of zero: a single 04 and then 63
        // fill bytes.
        QTest::newRow("reset") << Call([](HIDDevice *d) { return HID_ResetFirmware(d); }) << 0
                               << padded(hex("04"), 64, char(0xFF));
        QTest::newRow("flash read") << Call([](HIDDevice *d) {
            unsigned char out[59];
            return HID_FlashRead(d, 0x21, out, 64);
        }) << 0 << padded(hex("02 F2 21 00"));
        // Captures the array by value, because the row runs after this data function has returned
        // and its local array is gone.
        QTest::newRow("flash write") << Call([data](HIDDevice *d) { return HID_FlashWrite(d, 0x26, data, 64); }) << 0
                                     << hex("02 F0 26 00") + dataBytes;
        // Begin and end use the same 02 F0 command as a flash write, with 0x51 or 0x50 in the
        // place of the area number and no data.
        QTest::newRow("flash begin") << Call([](HIDDevice *d) { return HID_FlashBeginEnd(d, 0x51, 64); }) << 0
                                     << padded(hex("02 F0 51 00"));
        QTest::newRow("flash end") << Call([](HIDDevice *d) { return HID_FlashBeginEnd(d, 0x50, 64); }) << 0
                                   << padded(hex("02 F0 50 00"));
        // Nothing has been written to this board's flash, so the state is uninitialised; the
        // request shows that the answer is taken from area 0x20.
        QTest::newRow("flash state") << Call([](HIDDevice *d) { return HID_GetFlashState(d, 3, 64); })
                                     << int(HID_FLASH_UNINIT) << padded(hex("02 F2 20 00"));
        QTest::newRow("firmware name") << Call([](HIDDevice *d) {
            char name[16];
            return HID_GetFlashFirmwareNameInfo(d, name);
        }) << 0 << padded(hex("02 F2 69 00"));
        QTest::newRow("tube gains") << Call([](HIDDevice *d) {
            float g[4];
            return HID_GetFlashTubDevGainInfo(d, &g[0], &g[1], &g[2], &g[3]);
        }) << 0 << padded(hex("02 F2 80 00"));
        QTest::newRow("side gains") << Call([](HIDDevice *d) { return HID_GetIncrInfoFromFlash(d); }) << 0
                                    << padded(hex("02 F2 44 00"));
        QTest::newRow("express key") << Call([](HIDDevice *d) {
            KEYINFO keys{};
            return HID_GetFlashHotkeyInfo(d, &keys, 64);
        }) << 0 << padded(hex("02 F2 30 00"));
    }
    void requestsAreByteExact()
    {
        QFETCH(Call, call);
        QFETCH(int, result);
        QFETCH(QByteArray, request);
        QCOMPARE(call(dev.get()), result);
        const std::vector<QByteArray> reqs = board->requests();
        // Stops the test if nothing was sent, since front() on an empty vector is undefined.
        QVERIFY(!reqs.empty());
        // Only the first request is compared, so a call may send more after it. Spaced hex text
        // makes a mismatch readable.
        QCOMPARE(reqs.front().toHex(' '), request.toHex(' '));
    }

    void irCountRequestIs32BytesOnA32ByteBoard()
    {
        SimHidBoardDesc d;
        // This path opens at 32 bytes, so the same request carries 30 zeros instead of 62. The
        // counts come back as 0x0800 = 2048 and 0x0400 = 1024.
        d.path = kSimPath32;
        d.xCount = 0x0800;
        d.yCount = 0x0400;
        makeBoard(d);
        CONNECTINFO ci{};
        QCOMPARE(HID_GetIRXYCount(dev.get(), &ci), 0);
        QCOMPARE(board->requests().front(), padded(hex("03 07"), 32));
        QCOMPARE(g_nIRHidXCount.load(), 2048);
        QCOMPARE(g_nIRHidYCount.load(), 1024);
    }

    void repliesAreAcceptedOnTheirHeader_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        const Call hs = [](HIDDevice *d) {
            unsigned char r = 0;
            return HID_HandShake(d, &r, 64);
        };
        const Call read = [](HIDDevice *d) {
            unsigned char out[59];
            return HID_FlashRead(d, 0x22, out, 64);
        };
        const Call write = [](HIDDevice *d) {
            unsigned char data[60] = {0};
            return HID_FlashWrite(d, 0x22, data, 64);
        };
        const Call mode = [](HIDDevice *d) { return HID_WB_SetWorkMode(d, kSimPath64, 3); };
        // A handshake reply needs 04 01 in front and a zero in byte 5; byte 4 may be set, as the
        // 07 here shows.
        QTest::newRow("handshake ok") << hs << hex("04 01 00 00 07 00") << 0;
        QTest::newRow("handshake other header") << hs << hex("04 02 00 00 07 00") << 1;
        QTest::newRow("handshake byte 5 set") << hs << hex("04 01 00 00 07 01") << 1;
        QTest::newRow("read ok") << read << hex("02 F3 22 00 00 41 42") << 0;
        // FF in byte 1 means the old protocol and gives 2 whatever byte 0 holds, as the next row
        // confirms with 05. Callers can thus tell an old board from a plain failure, which is 1.
        QTest::newRow("read old protocol") << read << hex("02 FF") << 2;
        QTest::newRow("read old protocol, other id") << read << hex("05 FF 22 00") << 2;
        // The area number is part of the match: a well-formed read reply for area 0x23 does not
        // answer a request for 0x22.
        QTest::newRow("read other area") << read << hex("02 F3 23 00") << 1;
        QTest::newRow("read not a reply") << read << hex("02 03 01") << 1;
        QTest::newRow("write confirmed") << write << hex("02 F1 22 00 00") << 0;
        QTest::newRow("write byte 4 set") << write << hex("02 F1 22 00 01") << 1;
        QTest::newRow("mode echoed") << mode << hex("02 04 03") << 0;
        QTest::newRow("other mode echoed") << mode << hex("02 04 02") << 1;
    }
    void repliesAreAcceptedOnTheirHeader()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        // The board must be silent, or its own answer would compete with the reply under test. The
        // reply is queued before the call and is therefore waiting when the call starts to read.
        board->setSilent(true);
        bus->pushInput(kSimPath64, padded(reply));
        const int64_t start = clock.nowMs();
        QCOMPARE(call(dev.get()), result);
        // Waits end by their time-outs, on the program clock.
        QVERIFY(clock.nowMs() - start <= 11000);
    }

    void flashReadDataStartsAtByteFive()
    {
        board->setSerial("SN-123");
        // A 64-byte reply has five bytes in front of the data, which leaves 59. The compare takes
        // in the terminating zero, so a shift by one byte in either direction fails.
        unsigned char out[59];
        QCOMPARE(HID_FlashRead(dev.get(), 0x22, out, 64), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 7), QByteArray("SN-123\0", 7));
    }

    void driverVersionCompare_data()
    {
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        // The year decides first: 21.01.05 is newer than 20.05.12 although its month and day are
        // lower. Newer firmware gives -1; the same or an older version gives 0.
        QTest::newRow("newer") << hex("21 01 05") << -1 << "21.01.05";
        QTest::newRow("same") << hex("20 05 12") << 0 << "20.05.12";
        QTest::newRow("older") << hex("20 05 11") << 0 << "20.05.11";
        QTest::newRow("newer day only") << hex("20 05 13") << -1 << "20.05.13";
    }
    void driverVersionCompare()
    {
        QFETCH(QByteArray, firmware);
        QFETCH(int, result);
        QFETCH(QString, text);
        // A copy, because makeBoard destroys the board that this description came from.
        SimHidBoardDesc d = board->desc();
        // The elements are plain char, and a brace initialiser does not accept the narrowing to
        // uint8_t without a cast.
        d.fwDriverVersion = {{uint8_t(firmware[0]), uint8_t(firmware[1]), uint8_t(firmware[2])}};
        makeBoard(d);
        QCOMPARE(HID_GetInFwDrvVersion(dev.get()), result);
        QCOMPARE(QString(g_szInFwDrvVersion), text);
    }

    void flashState()
    {
        QCOMPARE(HID_GetFlashState(dev.get(), 3, 64), int(HID_FLASH_UNINIT));
        board->initFlash();
        QCOMPARE(HID_GetFlashState(dev.get(), 3, 64), int(HID_FLASH_NEW));
        // The old protocol is a property of the description, so this state needs a new board,
        // whereas initFlash changes the existing one.
        SimHidBoardDesc d = board->desc();
        d.oldFlashProtocol = true;
        makeBoard(d);
        QCOMPARE(HID_GetFlashState(dev.get(), 3, 64), int(HID_FLASH_OLD));
    }

    void whiteboardHandshakeFillsTheRecord()
    {
        SimHidBoardDesc d = board->desc();
        d.boardType = 9;
        d.firmwareDate = 0x20120731;
        d.bulk = 0xAA;
        d.touchProtocol = 2;
        d.hskState = 1;
        // A single non-zero area id is enough to raise the marker 1 set above to state 2.
        d.hskAreas[3] = 0x40;
        d.irSubType = 0x1234;
        makeBoard(d);
        CONNECTINFO ci{};
        unsigned char type = 0;
        QCOMPARE(HID_WB_HandShake(dev.get(), &ci, &type, 64), 0);
        // The board type has to arrive in three places: the record, the output byte and the
        // global.
        QCOMPARE(ci.boardType, 9);
        QCOMPARE(int(type), 9);
        QCOMPARE(g_nConnBoardType, 9);
        QCOMPARE(ci.firmwareDate, 0x20120731);
        QCOMPARE(ci.nBulkMode, 0xAA);
        QCOMPARE(ci.touchprotocol, 2);
        QCOMPARE(ci.hskState, 2); // marker 1 with area ids present
        QCOMPARE(int(ci.firmwareVersion[0]), 0x14);
        QCOMPARE(int(ci.firmwareType[1]), 0x13);
    }

    void handshakeStates_data()
    {
        QTest::addColumn<int>("marker");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("state");
        // The area ids matter only for marker 1, which becomes 2 when one is present. Marker 2
        // stays 2 without any, and marker 0 stays 0 even with one.
        QTest::newRow("1 without areas") << 1 << 0 << 1;
        QTest::newRow("1 with areas") << 1 << 0x21 << 2;
        QTest::newRow("2") << 2 << 0 << 2;
        QTest::newRow("0") << 0 << 0x21 << 0;
    }
    void handshakeStates()
    {
        QFETCH(int, marker);
        QFETCH(int, area);
        QFETCH(int, state);
        SimHidBoardDesc d = board->desc();
        d.hskState = uint8_t(marker);
        // The id sits at index 11 here and at index 3 in whiteboardHandshakeFillsTheRecord, so the
        // search has to reach beyond the first entries.
        d.hskAreas[11] = uint8_t(area);
        makeBoard(d);
        CONNECTINFO ci{};
        unsigned char type = 0;
        QCOMPARE(HID_WB_HandShake(dev.get(), &ci, &type, 64), 0);
        QCOMPARE(ci.hskState, state);
    }

    void flashQueries()
    {
        float g[4] = {};
        // The gain area has not been written yet and the call still succeeds, with 1.0 as the
        // gain. Bytes of FF read as a float would be a NaN, which must not reach the caller.
        QCOMPARE(HID_GetFlashTubDevGainInfo(dev.get(), &g[0], &g[1], &g[2], &g[3]), 0);
        QCOMPARE(g[0], 1.0f);
        QCOMPARE(g[3], 1.0f);
        QByteArray gains(16, 0);
        const float values[4] = {0.5f, 1.5f, 2.0f, 3.25f};
        // Stores the four floats in the byte order of this machine, 16 bytes in all.
        std::memcpy(gains.data(), values, 16);
        board->setArea(0x80, gains);
        QCOMPARE(HID_GetFlashTubDevGainInfo(dev.get(), &g[0], &g[1], &g[2], &g[3]), 0);
        QCOMPARE(g[1], 1.5f);
        QCOMPARE(g[3], 3.25f);

        // The stored bytes are translated, not copied: with 01 first and 07 last, the first gain
        // becomes 6 and the last one 0.
        board->setArea(0x44, hex("01 02 03 07"));
        QCOMPARE(HID_GetIncrInfoFromFlash(dev.get()), 0);
        QCOMPARE(g_nSideGain[0].load(), 6);
        QCOMPARE(g_nSideGain[3].load(), 0);

        // Longer than the 16-byte buffer on purpose: 15 characters are kept and the last place
        // holds the terminator.
        board->setArea(0x69, QByteArray("FIRMWARE-NAME-LONGER"));
        char name[16];
        QCOMPARE(HID_GetFlashFirmwareNameInfo(dev.get(), name), 0);
        QCOMPARE(QByteArray(name), QByteArray("FIRMWARE-NAME-L"));
    }

    void nullArguments()
    {
        unsigned char b[64];
        QCOMPARE(HID_HandShake(nullptr, b, 64), 1);
        QCOMPARE(HID_HandShake(dev.get(), b, 0), 1);
        QCOMPARE(HID_FlashRead(dev.get(), 0x21, nullptr, 64), 1);
        // 0x52 is neither the begin code 0x51 nor the end code 0x50, so it is refused.
        QCOMPARE(HID_FlashBeginEnd(dev.get(), 0x52, 64), 1);
        QCOMPARE(HID_WB_SetWorkMode(dev.get(), nullptr, 3), 1);
        // This function reports bad arguments as -1, unlike the others here, which return 1.
        QCOMPARE(HID_GetFlashFirmwareNameInfo(nullptr, nullptr), -1);
        // Every refusal above has to come before the write; even the calls with a valid device
        // must leave the board without a request.
        QVERIFY(board->requests().empty());
    }

    void reportLengths()
    {
        // Together the two lists cover board types 0 to 16 without a gap; 40 stands for a value
        // above that range and gets the long report.
        for (int t : {3, 7, 8, 10, 11, 12, 13, 15, 16, 40})
            QCOMPARE(HID_GetReportLength(t), 64);
        for (int t : {0, 1, 2, 4, 5, 6, 9, 14})
            QCOMPARE(HID_GetReportLength(t), 32);
    }
};

QTEST_GUILESS_MAIN(TstHidProtocol)
#include "tst_hid_protocol.moc"

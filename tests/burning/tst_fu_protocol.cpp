// The newer HID flash protocol against the simulated board: requests byte for byte, the echo
// rules, area transfers with the restart into the bootloader and five tries per package, the
// burn tool's burns and serial-number burn, injected faults with their result codes, and the
// private configuration of a running board.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/fu_protocol.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"

#include <QtTest>
#include <cstring>

using namespace slate::test;

namespace {

// The bytes within each identifier differ, so a wrong byte order shows at once: kGen has to go out
// as 88 77 66 55.
constexpr uint32_t kApp = 0x11223344, kGen = 0x55667788, kPriv = 0x99AABBCC;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
// Fills up with zeros to a full 64-byte report unless told otherwise. head must not be longer than
// len, because nothing is cut off.
QByteArray padded(const QByteArray &head, int len = 64)
{
    return head + QByteArray(len - head.size(), 0);
}
// The bytes pass through uint8_t because char may be signed: 0x88 would otherwise widen to
// 0xFFFFFF88 and spoil the upper bytes. The unsigned result lets the checksum comparisons below
// wrap instead of overflowing.
uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
// Overwrites four bytes in place, so b must already reach at + 4. 7796 (0x1E74) is stored as 74 1E
// 00 00.
void put32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// A private block whose length word covers bytes 0-7795 and whose checksum is their sum.
QByteArray privateBlock(const QByteArray &head)
{
    // 7808 bytes are 244 packages of 32. The length word sits at 7796, directly behind the bytes
    // it covers, the checksum follows at 7800, and the last four bytes stay 0.
    QByteArray b(7808, 0);
    std::memcpy(b.data(), head.constData(), size_t(head.size()));
    put32(b, 7796, 7796);
    uint32_t sum = 0;
    for (int i = 0; i < 7796; ++i)
        sum += uint8_t(b[i]);
    put32(b, 7800, sum);
    return b;
}

// The checksum has to be computed last, since it covers the fields set above it. A test that
// changes a field afterwards must compute it again if the board's record is meant to be valid. The
// serial is 14 characters plus "-TAIL", so that a burn of 14 characters leaves a visible rest
// behind.
COMMBOARDINFO sampleRecord(int boardType = 2)
{
    COMMBOARDINFO c{};
    c.BoardType = boardType;
    std::strcpy(c.SubType, "5012 WB");
    std::strcpy(c.SN, "OLDSERIAL00001-TAIL");
    c.MaxPoints = 10;
    c.MagicNum = COMMBOARDINFO_MAGIC;
    c.SumLen = COMMBOARDINFO_SUMLEN;
    c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
    return c;
}
// The 788 bytes of the record are filled up to 800, which is 25 whole packages of 32. The board's
// area has this size after a burn.
QByteArray areaOf(const COMMBOARDINFO &c)
{
    return QByteArray(reinterpret_cast<const char *>(&c), sizeof c) + QByteArray(12, 0);
}

} // namespace

// Each test gets a new simulated bus, board and opened device from init(). Services that take a
// device are called with dev, while the burn tool's functions take none and find the board
// themselves. Results are judged on the board's side, from its log of requests and the content of
// its flash areas, besides the return codes.
class TstFuProtocol : public QObject
{
    Q_OBJECT
    FakeClock clock;
    // scoped holds the address of clock, so clock must be declared before it: members are
    // destroyed in reverse order.
    ScopedClock scoped{&clock};
    // The order of these three members matters: the board is built on the bus and the device talks
    // to the board, so destruction has to run from dev back to bus, as cleanup() does explicitly.
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<HIDDevice> dev;

    // Goes through board on every call, so it stays right when a test replaces the board. A
    // reference kept across such a replacement would dangle.
    SimBurnFlash &flash() { return board->burnFlash(); }
    // Walks the whole log and keeps the latest match; an empty array means that the command was
    // not sent. Protocol requests start with 0x80 and carry their command in byte 2, hence the
    // size check before the bytes are read.
    QByteArray lastSent(uint8_t cmd) const
    {
        QByteArray last;
        for (const QByteArray &r : board->requests())
            if (r.size() > 2 && uint8_t(r[0]) == 0x80 && uint8_t(r[2]) == cmd)
                last = r;
        return last;
    }
    // Counts requests that start with 02 01 00. init() has already caused one, so tests compare
    // with a count taken beforehand rather than with 0.
    int handshakes() const
    {
        int n = 0;
        for (const QByteArray &r : board->requests())
            n += r.size() > 2 && uint8_t(r[0]) == 0x02 && uint8_t(r[1]) == 0x01 && uint8_t(r[2]) == 0x00;
        return n;
    }
    // Counts what was sent, not what was accepted: refused requests and repeated tries are
    // included. This makes sent(FU_CMD_START) == 0 a proof that no transfer was even attempted.
    int sent(uint8_t cmd) const
    {
        int n = 0;
        for (const QByteArray &r : board->requests())
            n += r.size() > 2 && uint8_t(r[0]) == 0x80 && uint8_t(r[2]) == cmd;
        return n;
    }

private slots:
    void initTestCase()
    {
        BurnLinks_InstallBoards();
    }
    // Runs before each test function and again for each data row, so rows cannot influence one
    // another through the flash content.
    void init()
    {
        HidDevList_Reset();
        HID_ResetDiscovery();
        bus = std::make_unique<FakeHidBus>();
        std::strcpy(g_szDriverVersion, "20.05.12");
        // The discovery lists and this flag are global and outlive a test. With the flag at 0, the
        // burn tool has to connect to the new board instead of relying on the connection of an
        // earlier test.
        g_nFwConnected = 0;
        const SimHidBoardDesc d = simTouchBoardDesc(2, 2, kApp, kGen, kPriv);
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        QCOMPARE(dev->OpenHID(d.path.c_str(), 1), 64);
        unsigned char mode = 0;
        char version[32];
        // The handshake has to come before any access to the areas, because it is what gives the
        // device its area identifiers; the next line checks that the general one has arrived.
        QCOMPARE(FW_WB_HandShake(dev.get(), &mode, version, 64), 0);
        QCOMPARE(Burn_IdsOf(dev.get()).genArea, kGen);
        flash().setFuArea(kGen, areaOf(sampleRecord()));
        // These offsets are the ones the tests read back. Bytes 1 and 6 to 9 hold the capacitive
        // values, 23 to 42 the firmware name, 44 to 47 the side gains, and 48 and 49 the two tube
        // values.
        QByteArray head(64, 0);
        head[1] = 30, head[6] = 1, head[7] = 0, head[8] = 40, head[9] = 50;
        // The name has exactly 20 characters, so the replacement does not move the bytes behind
        // it.
        head.replace(23, 20, "IRFRAME-NAME-0123456");
        head[44] = 1, head[45] = 2, head[46] = 3, head[47] = 4, head[48] = 90, head[49] = 12;
        flash().setFuArea(kPriv, privateBlock(head));
    }
    // The tool's own device is closed while the board still exists. The identifiers are looked up
    // by device pointer, so they are dropped before dev is destroyed; a later device could be
    // created at the same address.
    void cleanup()
    {
        BurnDev_Close(BurnDev_Tool());
        Burn_ForgetIds(dev.get());
        dev.reset();
        board.reset();
        bus.reset();
    }

    void requestsAreByteExact()
    {
        unsigned char d[32];
        int rc = -1;
        // There are two separate results: the return value tells whether a valid reply came, and
        // rc receives the code the board put into it. Package 5 is sent as a 32-bit number,
        // followed by the two size bytes 0x20.
        QCOMPARE(FU_ReadFlash_Std(dev.get(), kGen, 5, 32, 32, d, &rc), 0);
        QCOMPARE(rc, 0);
        QCOMPARE(FU_BurnStart(dev.get(), 1, 32, kGen, 33, &rc), 0);
        // The marks at both ends show that the data fills bytes 32 to 63 of the request exactly,
        // without a shift or a cut.
        const unsigned char data[32] = {0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCD};
        QCOMPARE(FU_Burn(dev.get(), 1, 32, 32, data, &rc), 0);
        QCOMPARE(FU_BurnEnd(dev.get(), 1, 32, kGen, 33, &rc), 0);
        auto req = board->requests();
        // req is a copy of the log, so erasing from it leaves the board's own log as it was.
        req.erase(req.begin()); // the whiteboard handshake of init()
        QCOMPARE(req.size(), size_t(4));
        QCOMPARE(req[0], padded(hex("80 FF A0 88 77 66 55 05 00 00 00 20 20")));
        // The start carries the real length 33 (0x21), not the length rounded up to whole
        // packages. The end request repeats the same fields with EF in place of EE.
        QCOMPARE(req[1], padded(hex("80 FF EE 01 20 88 77 66 55 21 00 00 00")));
        QCOMPARE(req[2], padded(hex("80 FF E0 01 00 00 00 20 20"), 32) + hex("AB") + QByteArray(30, 0) + hex("CD"));
        QCOMPARE(req[3], padded(hex("80 FF EF 01 20 88 77 66 55 21 00 00 00")));
    }

    // A reply has to repeat the head of its request, and the return code comes right after the
    // repeated bytes: at byte 13 for start and read, at byte 9 for data. A code other than 0 is
    // still a valid reply, so the result is 0 and the code is handed on. When the echo does not
    // match or the reply is too short, the result is 1 and rc holds -1.
    void replyTest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("retCode");
        const QByteArray start = padded(hex("80 FF EE 01 20 88 77 66 55 21 00 00 00"));
        const QByteArray data = padded(hex("80 FF E0 07 00 00 00 20 20"));
        QTest::newRow("start echoed") << start << padded(hex("80 FF EE 01 20 88 77 66 55 21 00 00 00 00")) << 0 << 0;
        QTest::newRow("start return code 1") << start << padded(hex("80 FF EE 01 20 88 77 66 55 21 00 00 00 01")) << 0 << 1;
        QTest::newRow("start differs in byte 12") << start << padded(hex("80 FF EE 01 20 88 77 66 55 21 00 00 01 00")) << 1 << -1;
        QTest::newRow("start of another area") << start << padded(hex("80 FF EE 01 20 89 77 66 55 21 00 00 00 00")) << 1 << -1;
        // The FF bytes behind the return code do not matter: only the head and the code are judged
        // for a data reply.
        QTest::newRow("data echoed") << data << padded(hex("80 FF E0 07 00 00 00 20 20 00 FF FF")) << 0 << 0;
        QTest::newRow("data return code") << data << padded(hex("80 FF E0 07 00 00 00 20 20 05")) << 0 << 5;
        // Package 6 answering package 7 is turned down, so a late reply to an earlier package
        // cannot pass for the current one.
        QTest::newRow("data of another package") << data << padded(hex("80 FF E0 06 00 00 00 20 20 00")) << 1 << -1;
        QTest::newRow("short") << start << hex("80 FF EE 01 20") << 1 << -1;
        // A read of 32 bytes at offset 32 needs a reply of 64 bytes.
        const QByteArray read = padded(hex("80 FF A0 88 77 66 55 05 00 00 00 20 20"));
        // The echo and the return code are intact here, but the data starts at byte 32 and 40
        // bytes hold just 8 of the 32.
        QTest::newRow("read reply cut inside its data") << read << padded(hex("80 FF A0 88 77 66 55 05 00 00 00 20 20 00"), 40) << 1 << -1;
        QTest::newRow("read reply whole") << read << padded(hex("80 FF A0 88 77 66 55 05 00 00 00 20 20 00")) << 0 << 0;
    }
    void replyTest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(int, retCode);
        int rc = -1;
        QCOMPARE(FU_CheckReply(reinterpret_cast<const unsigned char *>(request.constData()),
                               reinterpret_cast<const unsigned char *>(reply.constData()), int(reply.size()), &rc),
                 result);
        QCOMPARE(rc, retCode);
    }

    void firmwareBurnRestartsIntoBootloader()
    {
        QByteArray image(100, 0);
        // The multiplier is odd, so the 100 values stay distinct even after they wrap at 256, and
        // a swapped or shifted package would show.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(3 * i + 1);
        // The first argument is a set of bits: 1 burns the firmware, 2 the general configuration
        // and 4 the private one. The records for parts not selected can stay empty.
        QCOMPARE(FU_BurnToDevice(1, image, COMMBOARDINFO{}, BOARDINFO{}), 0);
        QCOMPARE(FW_GetBurnResult(), 0);
        // 100 bytes need four packages, which carry 128 bytes; the last one is filled up with 28
        // zeros.
        QCOMPARE(flash().fuArea(kApp), image + QByteArray(28, 0));
        QCOMPARE(sent(FU_CMD_START), 2); // refused with 1, then again after the restart
        QCOMPARE(sent(FU_CMD_DATA), 4);
        QCOMPARE(FW_GetSentPkgNum(), 4);
        QCOMPARE(board->resets(), 1);
        // After the restart the earlier connection is gone, so the flag has to be 0 for the next
        // burn to connect again.
        QCOMPARE(g_nFwConnected.load(), 0);
    }

    void firmwareBurnOf33BytesSendsTwoPackages()
    {
        // The board is already in its bootloader, so the start is accepted at once and no restart
        // takes part in this test.
        flash().setBootloader(true);
        QCOMPARE(FU_BurnToDevice(1, QByteArray(33, 'f'), COMMBOARDINFO{}, BOARDINFO{}), 0);
        QCOMPARE(sent(FU_CMD_DATA), 2);
        // The length word starts at byte 9 in both requests. It has to stay 33 although the two
        // packages carry 64 bytes.
        for (const QByteArray &r : board->requests())
            if (uint8_t(r[0]) == 0x80 && (uint8_t(r[2]) == FU_CMD_START || uint8_t(r[2]) == FU_CMD_END))
                QCOMPARE(le32(r, 9), 33u);
    }

    void configurationBurn()
    {
        // A board whose record names no sub type yet.
        COMMBOARDINFO fresh = sampleRecord();
        // A field full of 0xFF counts as no sub type, so the new "7000 NEW" is accepted. With the
        // sub type from init() the burn would end with code 19.
        std::memset(fresh.SubType, 0xFF, sizeof fresh.SubType);
        flash().setFuArea(kGen, areaOf(fresh));
        COMMBOARDINFO c = sampleRecord();
        std::strcpy(c.SubType, "7000 NEW");
        c.CheckSum = 12345; // the writer recomputes it
        BOARDINFO priv{};
        // A private row is 32 bytes, so two rows make the 64 bytes filled below and two packages.
        priv.nPrivateRowNum = 2;
        std::memset(priv.acPrivateRows, 0x5A, 64);
        // The firmware bit is not set, so the empty image is not used.
        QCOMPARE(FU_BurnToDevice(2 | 4, {}, c, priv), 0);
        const QByteArray gen = flash().fuArea(kGen);
        QCOMPARE(gen.size(), 800);
        QCOMPARE(QByteArray(gen.constData() + 4), QByteArray("7000 NEW"));
        COMMBOARDINFO back;
        std::memcpy(&back, gen.constData(), sizeof back);
        QCOMPARE(back.SumLen, 780);
        QCOMPARE(back.CheckSum, Pub_CheckSumOfCommBoardInfo(back));
        QCOMPARE(gen.mid(788), QByteArray(12, 0));
        QCOMPARE(flash().fuArea(kPriv), QByteArray(64, 0x5A));
        // The counter runs on across both areas: 800 / 32 = 25 packages for the general one and 64
        // / 32 = 2 for the private one.
        QCOMPARE(FW_GetSentPkgNum(), 25 + 2);
    }

    void privateBurnWithoutRowsFailsToStart()
    {
        // With a row count of 0 the burn ends before anything is sent. It has the same code 13 as
        // a start without an answer, so the code alone does not tell the two apart.
        QCOMPARE(FU_BurnToDevice(4, {}, COMMBOARDINFO{}, BOARDINFO{}), 13);
        QCOMPARE(sent(FU_CMD_START), 0);
    }

    // Before the first write the sub type of the board's record is compared with the model's: a
    // board without one and a board with the same one are burnt, a board with another one is
    // refused with nothing sent; the serial-number burn compares when given the model's sub type.
    void subTypeCheck_data()
    {
        QTest::addColumn<QByteArray>("onBoard");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<int>("code");
        QTest::newRow("no sub type on the board") << QByteArray() << QByteArray("7000 NEW") << 0;
        QTest::newRow("same") << QByteArray("5012 WB") << QByteArray("5012 WB") << 0;
        // Blanks at the end of the board's text are ignored in the comparison.
        QTest::newRow("same, trailing blanks") << QByteArray("5012 WB  ") << QByteArray("5012 WB") << 0;
        QTest::newRow("model without one") << QByteArray("5012 WB") << QByteArray() << 0;
        QTest::newRow("other sub type") << QByteArray("5012 WB") << QByteArray("7000 NEW") << 19;
    }
    void subTypeCheck()
    {
        QFETCH(QByteArray, onBoard);
        QFETCH(QByteArray, model);
        QFETCH(int, code);
        COMMBOARDINFO held = sampleRecord();
        // The field is cleared first because sampleRecord() has already put a sub type there, and
        // a shorter text would leave its tail behind.
        std::memset(held.SubType, 0, sizeof held.SubType);
        std::memcpy(held.SubType, onBoard.constData(), size_t(onBoard.size()));
        // The checksum must be right again: the serial-number burn below would otherwise stop with
        // code 10 before the sub type mattered.
        held.CheckSum = Pub_CheckSumOfCommBoardInfo(held);
        flash().setFuArea(kGen, areaOf(held));
        const QByteArray before = flash().fuArea(kGen);
        COMMBOARDINFO c = sampleRecord();
        std::memset(c.SubType, 0, sizeof c.SubType);
        std::memcpy(c.SubType, model.constData(), size_t(model.size()));
        // Firmware and configuration are burnt together to show that the comparison comes before
        // both: after a refusal the firmware area is still empty, too.
        QCOMPARE(FU_BurnToDevice(1 | 2, QByteArray(40, 'f'), c, BOARDINFO{}), code);
        QCOMPARE(FW_GetBurnResult(), code);
        if (code != 0) {
            QCOMPARE(sent(FU_CMD_START), 0);
            QCOMPARE(flash().fuArea(kGen), before);
            QCOMPARE(flash().fuArea(kApp), QByteArray());
        } else {
            QCOMPARE(QByteArray(flash().fuArea(kGen).constData() + 4), model);
        }
        // The first burn may have written the model's sub type, so the board's record is put back
        // before the serial-number burn is tried on it.
        flash().setFuArea(kGen, areaOf(held));
        QCOMPARE(FU_BurnSNToDevice("ABCDEFGHIJKLMN", model.constData()), code);
        // The area must be unchanged exactly when the burn was refused.
        QCOMPARE(flash().fuArea(kGen) == areaOf(held), code != 0);
    }

    void otherBoardTypeIsRefused()
    {
        // The sub type is the same as on the board and just the board type differs, 9 against 2,
        // so code 20 comes from the type check alone.
        QCOMPARE(FU_BurnToDevice(2, {}, sampleRecord(9), BOARDINFO{}), 20);
        QCOMPARE(FW_GetBurnResult(), 20);
        QCOMPARE(sent(FU_CMD_START), 0);
    }

    // The serial-number burn ends with the board's restart, which closes the device: the next
    // burn connects again instead of writing into the closed device.
    void burnAfterSerialNumberBurnConnectsAgain()
    {
        QCOMPARE(FU_BurnSNToDevice("ABCDEFGHIJKLMN"), 0);
        QCOMPARE(board->resets(), 1);
        QCOMPARE(g_nFwConnected.load(), 0);
        COMMBOARDINFO next = sampleRecord();
        // The value differs from the 10 on the board, so reading 20 back proves that the second
        // burn reached the flash.
        next.MaxPoints = 20;
        QCOMPARE(FU_BurnToDevice(2, {}, next, BOARDINFO{}), 0);
        COMMBOARDINFO back;
        std::memcpy(&back, flash().fuArea(kGen).constData(), sizeof back);
        QCOMPARE(back.MaxPoints, 20);
    }

    void serialNumberBurnChangesOnlyItsBytes()
    {
        const QByteArray before = flash().fuArea(kGen);
        QCOMPARE(FU_BurnSNToDevice("ABCDEFGHIJKLMN"), 0);
        QCOMPARE(FW_GetBurnResult(), 0);
        const QByteArray after = flash().fuArea(kGen);
        // The loop ends before 784 because the checksum behind it has to change. Bytes 24 to 38
        // are the 14 characters and their terminator.
        for (int i = 0; i < 784; ++i)
            if (i < 24 || i > 38)
                QCOMPARE(after[i], before[i]);
        QCOMPARE(after.mid(24, 15), QByteArray("ABCDEFGHIJKLMN\0", 15));
        // The old dash at byte 38 gives way to the terminator, while "TAIL" in bytes 39 to 42
        // stays. Readers of the field must therefore stop at the terminator.
        QCOMPARE(after.mid(39, 4), before.mid(39, 4)); // the rest of the field is kept
        COMMBOARDINFO back;
        std::memcpy(&back, after.constData(), sizeof back);
        QCOMPARE(back.CheckSum, Pub_CheckSumOfCommBoardInfo(back));
    }

    void serialNumberBurnNeverWritesBackABadRecord_data()
    {
        QTest::addColumn<bool>("badChecksum");
        QTest::newRow("checksum wrong") << true;
        QTest::newRow("package read with a return code") << false;
    }
    void serialNumberBurnNeverWritesBackABadRecord()
    {
        QFETCH(bool, badChecksum);
        QByteArray gen = flash().fuArea(kGen);
        if (badChecksum) {
            // The byte is changed without touching the stored checksum, so the two no longer
            // agree.
            gen[100] = char(gen[100] + 1);
            flash().setFuArea(kGen, gen);
        } else {
            // The fault skips three reads and then answers one with return code 7, so the board's
            // record is fine but the copy read from it is incomplete. Writing that copy back would
            // damage the flash.
            flash().inject({FlashStep::FuRead, FlashFault::RetCode, 3, 1, 7});
        }
        QCOMPARE(FU_BurnSNToDevice("ABCDEFGHIJKLMN"), 10);
        QCOMPARE(FW_GetBurnResult(), 10);
        QCOMPARE(flash().fuArea(kGen), gen);
        QCOMPARE(sent(FU_CMD_START), 0);
    }

    void serialNumberBurnOfFirmwareWithoutChecksum()
    {
        // Firmware version bytes 4-7 are reply bytes 7-10: a firmware date 0x20150714 reads as the
        // version word 0x14071520 of boards that store no checksum.
        SimHidBoardDesc d = simTouchBoardDesc(2, 2, kApp, kGen, kPriv);
        d.firmwareDate = 0x20150714;
        // The old device and board are removed before the new board is built. Assigning the new
        // one directly would construct it while the old one was still on the bus.
        Burn_ForgetIds(dev.get());
        dev.reset();
        board.reset();
        board = std::make_unique<SimHidBoard>(*bus, d);
        COMMBOARDINFO c = sampleRecord();
        // A checksum of 0 does not match this record and would normally end the burn with code 10;
        // here the firmware version lets it pass. The burn then stores a correct one, as the last
        // check shows.
        c.CheckSum = 0; // the board keeps none
        flash().setFuArea(kGen, areaOf(c));
        QCOMPARE(FU_BurnSNToDevice("ABCDEFGHIJKLMN"), 0);
        QCOMPARE(FW_GetBurnResult(), 0);
        COMMBOARDINFO back;
        std::memcpy(&back, flash().fuArea(kGen).constData(), sizeof back);
        QCOMPARE(QByteArray(back.SN, 15), QByteArray("ABCDEFGHIJKLMN\0", 15));
        QCOMPARE(back.CheckSum, Pub_CheckSumOfCommBoardInfo(back));
    }

    void serialNumberBurnWithoutNumberStoresAResult()
    {
        // The preset -1 makes sure that the 12 read afterwards was stored by this call and is not
        // left over.
        g_nBurnResult = -1;
        QCOMPARE(FU_BurnSNToDevice(nullptr), 12);
        QCOMPARE(FW_GetBurnResult(), 12);
        QCOMPARE(sent(FU_CMD_START), 0);
    }

    void serialNumberOfWrongLength()
    {
        const QByteArray before = flash().fuArea(kGen);
        // The number has to have 14 characters. The length is refused with code 1 and the area
        // stays as it was.
        QCOMPARE(FU_BurnSNToDevice("SHORT"), 1);
        QCOMPARE(flash().fuArea(kGen), before);
    }

    // The fault lets skip matching steps pass and then strikes times times. Codes 13 and 14 belong
    // to the start, 15 and 16 to the data and 17 and 18 to the end; the odd code means no valid
    // answer, the even one a refusal by the board.
    void faultsEndWithTheirCodes_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("retCode");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("dataSent");
        const int start = int(FlashStep::FuStart), data = int(FlashStep::FuData), end = int(FlashStep::FuEnd);
        QTest::newRow("start unanswered") << start << int(FlashFault::NoReply) << 0 << 1 << 0 << 13 << false;
        QTest::newRow("start wrong echo") << start << int(FlashFault::WrongEcho) << 0 << 1 << 0 << 13 << false;
        QTest::newRow("start refused") << start << int(FlashFault::RetCode) << 0 << 1 << 5 << 14 << false;
        // Return code 1 leads to one restart and a second start. When that is answered with 1
        // again the burn gives up, so it cannot restart the board without end.
        QTest::newRow("restart asked twice") << start << int(FlashFault::RetCode) << 0 << 2 << 1 << 14 << false;
        // Three packages pass first, then the fourth uses up its five tries.
        QTest::newRow("package unanswered 5 times") << data << int(FlashFault::NoReply) << 3 << 5 << 0 << 15 << true;
        QTest::newRow("package refused 5 times") << data << int(FlashFault::RetCode) << 3 << 5 << 2 << 16 << true;
        // Four refusals leave the fifth try, which succeeds, so the burn as a whole ends with 0.
        QTest::newRow("package refused 4 times") << data << int(FlashFault::RetCode) << 3 << 4 << 2 << 0 << true;
        QTest::newRow("package wrong echo") << data << int(FlashFault::WrongEcho) << 0 << 5 << 0 << 15 << true;
        QTest::newRow("unplugged mid-transfer") << data << int(FlashFault::Unplug) << 10 << 1 << 0 << 15 << true;
        QTest::newRow("end unanswered") << end << int(FlashFault::NoReply) << 0 << 1 << 0 << 17 << true;
        QTest::newRow("end refused") << end << int(FlashFault::RetCode) << 0 << 1 << 3 << 18 << true;
    }
    void faultsEndWithTheirCodes()
    {
        QFETCH(int, step);
        QFETCH(int, fault);
        QFETCH(int, skip);
        QFETCH(int, times);
        QFETCH(int, retCode);
        QFETCH(int, code);
        QFETCH(bool, dataSent);
        const QByteArray before = flash().fuArea(kGen);
        flash().inject({FlashStep(step), FlashFault(fault), skip, times, retCode});
        COMMBOARDINFO c = sampleRecord();
        // The new record must differ from the one on the board; otherwise an unchanged area would
        // prove nothing.
        c.MaxPoints = 20;
        QCOMPARE(FU_BurnToDevice(2, {}, c, BOARDINFO{}), code);
        QCOMPARE(FW_GetBurnResult(), code);
        QCOMPARE(sent(FU_CMD_DATA) > 0, dataSent);
        // After a failure the area must be the old one, even when the packages were sent and just
        // the end went wrong. In the row that succeeds, the four refused tries are not counted:
        // the number stays at 25.
        if (code != 0)
            QCOMPARE(flash().fuArea(kGen), before);
        else
            QCOMPARE(FW_GetSentPkgNum(), 25);
    }

    // ---- private configuration of a running board --------------------------------------------

    void capacitiveParameters()
    {
        int s = 0, cover = 0, thr = 0, edge = 0, stylus = 0;
        QCOMPARE(FU_CAP_GetPrivateParms(dev.get(), &s, &cover, &thr, &edge, &stylus), 0);
        // The order of the results is not the order in the block: stylus comes last here but is
        // stored first, in byte 6, with cover, threshold and edge in bytes 7 to 9.
        QCOMPARE(QList<int>({s, cover, thr, edge, stylus}), QList<int>({30, 0, 40, 50, 1}));
        const QByteArray before = flash().fuArea(kPriv);
        // Both calls are turned down with -1 because of their second or third argument, before the
        // block is touched. 0 and 2 are accepted below.
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), 0, 1, 99, 1, 2, 3, 4), -1);
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), -1, 2, 99, 1, 2, 3, 4), -1);
        QCOMPARE(flash().fuArea(kPriv), before);
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), 0, 2, 99, 1, 2, 3, 4), 0);
        const QByteArray after = flash().fuArea(kPriv);
        QCOMPARE(after.size(), 7808);
        QCOMPARE(after.mid(6, 4), hex("04 01 02 03"));
        QCOMPARE(int(uint8_t(after[1])), 99);
        // Sensitivity 30 -> 99, stylus 1 -> 4, cover 0 -> 1, threshold 40 -> 2, edge 50 -> 3.
        QCOMPARE(le32(after, 7800), le32(before, 7800) + 69 + 3 + 1 - 38 - 47);
        // Bytes 10 to 7799 have to be unchanged. From 7800 on the new block is compared with
        // itself, since the checksum there was checked just above.
        QCOMPARE(after.mid(10), before.mid(10, 7790) + after.mid(7800));
    }

    // The real-time threshold runs from -127 to 127: a negative one, kept as its
    // two's-complement byte, reads back as written.
    void negativeRealtimeThresholdRoundTrip()
    {
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), 0, 2, 99, 1, -5, 3, 1), 0);
        // -5 is stored as 256 - 5 = 251, which is 0xFB. The reader has to treat this byte as
        // signed, or it would return 251.
        QCOMPARE(int(uint8_t(flash().fuArea(kPriv)[8])), 0xFB);
        int s = 0, cover = 0, thr = 0, edge = 0, stylus = 0;
        QCOMPARE(FU_CAP_GetPrivateParms(dev.get(), &s, &cover, &thr, &edge, &stylus), 0);
        QCOMPARE(QList<int>({s, cover, thr, edge, stylus}), QList<int>({99, 1, -5, 3, 1}));
    }

    void gainsKeepTheChecksumRight()
    {
        const QByteArray before = flash().fuArea(kPriv);
        int g[4] = {1, 2, 3, 4};
        QCOMPARE(FU_BurnGainToFlash(dev.get(), g), 0);
        // The gains are the ones init() stored, so the checksum moves by 0.
        QCOMPARE(flash().fuArea(kPriv), before); // same values: same block, same checksum
        // A gain of 0 is included to show that it is stored as a value like the others. The sum
        // goes from 10 to 18, so the checksum rises by 8.
        const int n[4] = {7, 0, 5, 6};
        QCOMPARE(FU_BurnGainToFlash(dev.get(), n), 0);
        const QByteArray after = flash().fuArea(kPriv);
        QCOMPARE(le32(after, 7800), le32(before, 7800) + (7 + 0 + 5 + 6) - (1 + 2 + 3 + 4));
        int back[4] = {};
        QCOMPARE(FU_IRMULT_GetSideGain(dev.get(), back), 0);
        QCOMPARE(QList<int>({back[0], back[1], back[2], back[3]}), QList<int>({7, 0, 5, 6}));
    }

    // Gains and capacitive values on blocks the board may hold: a checksum that is no byte sum and
    // a length word of the block's full size are rewritten with the checksum moved by the changed
    // bytes; a board without a block (length word 0, or all ones where it stores nothing) gets no
    // gains and its capacitive values in one package.
    void privateBlockRewrites_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("present");
        QByteArray head(64, 0);
        head[1] = 30, head[6] = 1, head[7] = 0, head[8] = 40, head[9] = 50;
        head[44] = 1, head[45] = 2, head[46] = 3, head[47] = 4;
        QByteArray full = privateBlock(head);
        put32(full, 7796, 7808);
        // This number is not the sum of the bytes. A writer that computed the checksum afresh
        // would replace it, while one that adds the difference keeps the offset.
        put32(full, 7800, 0x12345678);
        QTest::newRow("length word 7808") << full << true;
        QByteArray zero = full;
        put32(zero, 7796, 0);
        QTest::newRow("length word 0") << zero << false;
        // The area holds just 64 bytes, so the place of the length word lies beyond what is
        // stored.
        QTest::newRow("no block stored") << head << false;
    }
    void privateBlockRewrites()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, present);
        flash().setFuArea(kPriv, block);
        const int g[4] = {7, 0, 5, 6};
        QCOMPARE(FU_BurnGainToFlash(dev.get(), g), present ? 0 : 1);
        if (present) {
            const QByteArray after = flash().fuArea(kPriv);
            QCOMPARE(after.mid(44, 4), hex("07 00 05 06"));
            // The gains add 8, which makes the expected checksum 0x12345680.
            QCOMPARE(le32(after, 7800), 0x12345678u + (7 + 0 + 5 + 6) - (1 + 2 + 3 + 4));
            QCOMPARE(le32(after, 7796), 7808u);
        } else {
            QCOMPARE(flash().fuArea(kPriv), block);
        }

        // The gains burn may have changed the block, so the capacitive part starts again from the
        // original content.
        flash().setFuArea(kPriv, block);
        // The gains burn sent a start in the rows with a block and none in the others, so the
        // count is taken here to isolate the next call.
        const int startsBefore = sent(FU_CMD_START);
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), 0, 2, 99, 1, 2, 3, 4), 0);
        const QByteArray after = flash().fuArea(kPriv);
        QCOMPARE(after.mid(6, 4), hex("04 01 02 03"));
        QCOMPARE(int(uint8_t(after[1])), 99);
        QCOMPARE(sent(FU_CMD_START), startsBefore + 1);
        const QByteArray start = lastSent(FU_CMD_START);
        // With a block the whole 7808 bytes are rewritten and the checksum moves by -12 to
        // 0x1234566C. Without one the transfer is 32 bytes long, and the five changed bytes all
        // lie within that first package.
        if (present) {
            QCOMPARE(after.size(), 7808);
            QCOMPARE(le32(start, 9), 7808u);
            QCOMPARE(le32(after, 7800), 0x12345678u + 69 + 3 + 1 - 38 - 47);
        } else {
            QCOMPARE(le32(start, 9), 32u); // the first package alone
            QCOMPARE(after, block.left(1) + char(99) + block.mid(2, 4) + hex("04 01 02 03") + block.mid(10, 22));
        }
    }

    void privateRewriteNeedsACleanRead()
    {
        const QByteArray block = flash().fuArea(kPriv);
        // The first 100 packages are read properly and the fault stays on from then on, so the
        // second rewrite meets it as well. An error late in the block must stop the rewrite just
        // like an early one, since a missing package would be written back as wrong data.
        flash().inject({FlashStep::FuRead, FlashFault::RetCode, 100, -1, 9});
        const int g[4] = {7, 7, 7, 7};
        QCOMPARE(FU_BurnGainToFlash(dev.get(), g), 1);
        QCOMPARE(FU_WriteFlashCapLMD(dev.get(), 0, 2, 1, 1, 1, 1, 1), 1);
        QCOMPARE(flash().fuArea(kPriv), block);
        QCOMPARE(sent(FU_CMD_START), 0);
    }

    void shortReadReplyIsNotReadAsZeros()
    {
        // The reply is cut to 40 bytes, so it holds the full head but just 8 bytes of data.
        flash().inject({FlashStep::FuRead, FlashFault::Short, 0, -1, 0, 40});
        unsigned char d[32];
        // The filler differs from zero, so the check below notices both a cleared buffer and a
        // partly copied one.
        std::memset(d, 0xEE, sizeof d);
        int rc = -1;
        QCOMPARE(FU_ReadFlash_Std(dev.get(), kGen, 0, 32, 32, d, &rc), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(d), 32), QByteArray(32, char(0xEE)));
    }

    // A board in use that answers a write's start with "restart into the bootloader" fails the
    // write; the burn tool's detection is not run (no handshake, the scan's list untouched).
    void runTimeWriteAskedForTheBootloaderFails()
    {
        const QByteArray before = flash().fuArea(kGen);
        const int handshakesBefore = handshakes();
        // Return code 1 is the answer that makes the burn tool restart the board. Here it has to
        // count as a plain refusal, code 14, after a single start.
        flash().inject({FlashStep::FuStart, FlashFault::RetCode, 0, 1, 1});
        COMMBOARDINFO c = sampleRecord();
        c.MaxPoints = 20;
        QCOMPARE(FU_WriteGeneralConfigToDevice(dev.get(), c), 14);
        QCOMPARE(flash().fuArea(kGen), before);
        // The device must stay open, because the board is in use and its owner goes on working
        // with it.
        QVERIFY(dev->IsOpenHID());
        QCOMPARE(handshakes(), handshakesBefore);
        QCOMPARE(sent(FU_CMD_START), 1);
        QVERIFY(HID_GetListHidDevPath().empty());
    }

    // Each device writes into the areas its own board reported, whichever board shook hands last.
    void areasStayWithTheirBoard()
    {
        constexpr uint32_t kGenB = 0x0A0B0C0D, kPrivB = 0x01020304;
        SimHidBoardDesc other = simTouchBoardDesc(2, 2, 0, kGenB, kPrivB);
        // The second board needs a path of its own, so that both can be on the bus at the same
        // time.
        other.path = simHidPath("#vid_4623&pid_011a&mi_01", 2);
        SimHidBoard boardB(*bus, other);
        HIDDevice devB;
        QCOMPARE(devB.OpenHID(other.path.c_str(), 1), 64);
        unsigned char mode = 0;
        // The second board shakes hands after the first. If the identifiers were kept in one
        // shared place, the write through dev below would now go to kGenB.
        QCOMPARE(FW_WB_HandShake(&devB, &mode, nullptr, 64), 0);
        COMMBOARDINFO c = sampleRecord();
        c.MaxPoints = 33;
        QCOMPARE(FU_WriteGeneralConfigToDevice(dev.get(), c), 0);
        QCOMPARE(int(uint8_t(flash().fuArea(kGen)[312])), 33); // MaxPoints
        // Both flashes are checked: the write must neither reach the other board nor use its
        // identifier on the right board.
        QVERIFY(flash().fuArea(kGenB).isEmpty());
        QVERIFY(boardB.burnFlash().fuArea(kGenB).isEmpty());
        // cleanup() drops the identifiers of dev alone, so those of this local device are dropped
        // here, before it goes out of scope.
        Burn_ForgetIds(&devB);
    }

    void firmwareNameAndTubeValues()
    {
        CONNECTINFO ci{};
        QCOMPARE(FU_IRMULT_GetFirmwareName(dev.get(), &ci), 0);
        // The 20-byte field keeps its terminator: the name's 20th character does not fit.
        QCOMPARE(QByteArray(ci.firmwareName, 20), QByteArray("IRFRAME-NAME-012345\0", 20));
        // The name call also sets these two globals, from bytes 48 and 49 of the private block.
        QCOMPARE(g_nBadTubeBaseValue.load(), 90);
        QCOMPARE(g_nMinTubeValue.load(), 12);
        QByteArray block = flash().fuArea(kPriv);
        // A name field that starts with two 0xFF bytes counts as not stored. The call then returns
        // -2 and leaves both the name and the global value alone.
        block[23] = char(0xFF);
        block[24] = char(0xFF);
        flash().setFuArea(kPriv, block);
        CONNECTINFO empty{};
        g_nBadTubeBaseValue = 5;
        QCOMPARE(FU_IRMULT_GetFirmwareName(dev.get(), &empty), -2);
        QCOMPARE(empty.firmwareName[0], '\0');
        QCOMPARE(g_nBadTubeBaseValue.load(), 5);
    }

    void generalReadCountsRefusedPackagesAsZeros()
    {
        // One refused package does not stop this read; its 32 bytes count as zeros. The board type
        // lies in package 0 and becomes 0, while MaxPoints at byte 312 is in package 9 and
        // arrives. A result of 0 therefore does not prove a complete record, which is why the
        // serial-number burn is stricter.
        flash().inject({FlashStep::FuRead, FlashFault::RetCode, 0, 1, 4});
        COMMBOARDINFO c{};
        QCOMPARE(FU_GetCommCfgInfoFromFlash(dev.get(), &c), 0);
        QCOMPARE(c.BoardType, 0); // package 0 refused
        QCOMPARE(c.MaxPoints, 10);
        // A package without any answer is different: the third read stays unanswered and the call
        // fails.
        flash().inject({FlashStep::FuRead, FlashFault::NoReply, 2, 1});
        QCOMPARE(FU_GetCommCfgInfoFromFlash(dev.get(), &c), 1);
    }
};

QTEST_APPLESS_MAIN(TstFuProtocol)
#include "tst_fu_protocol.moc"

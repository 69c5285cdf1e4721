// IR packets of serial and USB boards: every packet kind through its parser with hand-computed
// positions, the check byte, zero weights, no-touch packets, key and pen-tray codes; the
// firmware-id choice of the packet size, the handshake commands and answers, the rate commands.

#include "boards/families/ir_packets.h"
#include "tests/support/entry_recorder.h"

#include <QtTest>

using slate::test::hexBytes;

namespace {

// Copies n bytes out of the raw buffer, so the result stays valid after the buffer is reused and
// can be compared with hexBytes() directly.
QByteArray bytes(const unsigned char *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

// Gives a view into the array and not a copy. Passing u(hexBytes(...)) straight into a call works
// because the temporary array lives until the end of the full expression; a pointer kept beyond
// that statement would dangle.
const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

enum Parser { COM16, COM8, USB16, USB8 };

// Common shape for the outputs of the four parsers. The serial parsers report no mode, so mode
// stays -1 for them.
struct Result
{
    int code;
    double x, y;
    int flag;
    int mode;
};

// Calls the chosen parser with outputs preset to values the tables do not expect. x and y start at
// -1, and the byte outputs at 0xEE, so an output the parser leaves untouched shows up as -1 or 238
// and does not pass for a real 0.
Result run(Parser which, const QByteArray &packet)
{
    Result r{0, -1, -1, -1, -1};
    unsigned char flag = 0xEE, mode = 0xEE;
    int aux = -1, iflag = -1;
    switch (which) {
    case COM16:
        r.code = IRCOM_PressXYPos16(u(packet), packet.size(), &r.x, &r.y, &aux, &flag);
        r.flag = flag;
        break;
    case COM8:
        r.code = IRCOM_PressXYPos8(u(packet), packet.size(), &r.x, &r.y, &aux, &flag);
        r.flag = flag;
        break;
    case USB16:
        r.code = IRUSB_PressXYPos16(u(packet), packet.size(), &r.x, &r.y, &iflag, &mode);
        r.flag = iflag;
        r.mode = mode;
        break;
    case USB8:
        r.code = IRUSB_PressXYPos8(u(packet), packet.size(), &r.x, &r.y, &iflag, &mode);
        r.flag = iflag;
        r.mode = mode;
        break;
    }
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Parser)

class TestIrPackets : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before every data row. The parsers
    // remember the last tray byte between calls, so without the reset a row could depend on the
    // rows that ran before it.
    void init() { IR_ResetPacketState(); }

    // One packet through one parser. x, y: -1 when not checked; flag -1 when not checked.
    void parsers_data()
    {
        // The parser travels as a plain int, which QTest can store without a registered type;
        // parsers() casts it back.
        QTest::addColumn<int>("parser");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("flag");

        // 16-byte serial packets: A weighted by byte 5/11, B by byte 2/8; check = sum(1..13) - 1.
        // x = (2048*3 + 2112*1) / 4 = 2064, y = (1024*2 + 1056*2) / 4 = 1040.
        QTest::newRow("16 touch") << int(COM16) << hexBytes("FF 7F 01 10 00 03 10 40 02 08 00 02 08 20 16 00") << 1
                                  << 2064.0 << 1040.0 << 0;
        // Same positions as the touch row. The type byte is 5 lower (7A, not 7F), so the check
        // byte drops from 16 to 11. An absolute sample returns code 8 and sets the flag to 0x30.
        QTest::newRow("16 absolute") << int(COM16) << hexBytes("FF 7A 01 10 00 03 10 40 02 08 00 02 08 20 11 00") << 8
                                     << 2064.0 << 1040.0 << 0x30;
        QTest::newRow("16 touch bad check") << int(COM16)
                                            << hexBytes("FF 7F 01 10 00 03 10 40 02 08 00 02 08 20 17 00") << -1
                                            << -1.0 << -1.0 << -1;
        QTest::newRow("16 no touch") << int(COM16) << hexBytes("FF 80 00 00 00 00 00 00 00 00 00 00 00 00 7F 00") << 2
                                     << -1.0 << -1.0 << -1;
        QTest::newRow("16 no touch bad check")
            << int(COM16) << hexBytes("FF 80 00 00 00 00 00 00 00 00 00 00 00 00 7E 00") << -1 << -1.0 << -1.0 << -1;
        // A4 is the plain sum 9F + 05; the correct check is one less, A3, as in the next row. This
        // catches a parser that forgets the -1.
        QTest::newRow("16 keys bad check") << int(COM16)
                                           << hexBytes("FF 9F 00 00 00 00 00 00 00 00 00 00 05 00 A4 00") << -1
                                           << -1.0 << -1.0 << -1;
        QTest::newRow("16 keys bits 0+2") << int(COM16) << hexBytes("FF 9F 00 00 00 00 00 00 00 00 00 00 05 00 A3 00")
                                          << 5 << -1.0 << -1.0 << 4;
        // All five low bits are set and the result is 5, so when several keys are down one code is
        // reported, not a combination.
        QTest::newRow("16 keys bit 4 wins") << int(COM16)
                                            << hexBytes("FF 9F 00 00 00 00 00 00 00 00 00 00 1F 00 BD 00") << 5
                                            << -1.0 << -1.0 << 5;
        // Tray bits count downwards from 13: bit 0 gives 13, bit 1 gives 12 and bit 2 gives 11, as
        // this row and the tray rows of the 8-byte parsers show.
        QTest::newRow("16 tray bit 1") << int(COM16) << hexBytes("FF 9F 00 00 00 00 00 00 00 00 00 00 00 02 A0 00")
                                       << 5 << -1.0 << -1.0 << 12;
        // Bytes 2 and 5 are the divisor of x. With both zero there is nothing to divide by, and
        // the packet counts as no touch (code 2) although its type is 7F and its check byte is
        // right. The next row does the same for y with bytes 8 and 11.
        QTest::newRow("16 x weights zero") << int(COM16)
                                           << hexBytes("FF 7F 00 10 00 00 10 40 02 08 00 02 08 20 12 00") << 2
                                           << -1.0 << -1.0 << -1;
        QTest::newRow("16 y weights zero") << int(COM16)
                                           << hexBytes("FF 7F 01 10 00 03 10 40 00 08 00 00 08 20 12 00") << 2
                                           << -1.0 << -1.0 << -1;
        QTest::newRow("16 other type") << int(COM16) << hexBytes("FF 55 00 00 00 00 00 00 00 00 00 00 00 00 54 00")
                                       << 6 << -1.0 << -1.0 << -1;
        // The check byte is correct here, so the refusal comes from the first byte alone. A
        // missing FF or a short packet gives 0, unlike a wrong check, which gives -1.
        QTest::newRow("16 no FF") << int(COM16) << hexBytes("FE 80 00 00 00 00 00 00 00 00 00 00 00 00 7F 00") << 0
                                  << -1.0 << -1.0 << -1;
        QTest::newRow("16 short") << int(COM16) << hexBytes("FF 80 00 00 00 00 00 00 00 00 00 00 00 00 7F") << 0
                                  << -1.0 << -1.0 << -1;

        // 8-byte packets: XA = 16, a = 64, b = 32 (dX = 80); YA = 32, c = 96, d = 16 (dY = 72).
        // fine-1 x = (144*17 + 112*16) / 256, fine-2 x = (112*16.5 + 144*17.5) / 256.
        const QByteArray w = hexBytes("10 40 20 20 60 10");
        // Puts a two-byte head before the six shared position bytes, so the rows differ only in
        // the type byte. The halves of each fine weighting add up to 256: 144 + 112 for x, and (96
        // + 72) + (16 + 72) = 168 + 88 for y.
        auto p8 = [&](const char *head) { return hexBytes(head) + w; };
        // The position bytes hold 16 and 32; the low bits 5 of the type byte add 128 to each,
        // giving 144 and 160.
        QTest::newRow("8 plain high bits") << int(COM8) << hexBytes("FF 05 10 00 00 20 00 00") << 1 << 144.0 << 160.0
                                           << -1;
        // Fine-1 y is (168*33 + 88*32) / 256 = 32.65625, while x stays at its coarse 16.
        QTest::newRow("8 type 10") << int(COM8) << p8("FF 10") << 1 << 16.0 << 32.65625 << -1;
        // Fine-2 y is (88*32.5 + 168*33.5) / 256 = 33.15625, half a unit above fine-1.
        QTest::newRow("8 type 20") << int(COM8) << p8("FF 20") << 1 << 16.0 << 33.15625 << -1;
        QTest::newRow("8 type 40") << int(COM8) << p8("FF 40") << 1 << 16.5625 << 32.0 << -1;
        QTest::newRow("8 type 50") << int(COM8) << p8("FF 50") << 1 << 16.5625 << 32.65625 << -1;
        QTest::newRow("8 type 60") << int(COM8) << p8("FF 60") << 1 << 16.5625 << 33.15625 << -1;
        // Type 70 is a touch at the coarse position here, but the USB 8-byte parser returns 6 for
        // it.
        QTest::newRow("8 type 70") << int(COM8) << p8("FF 70") << 1 << 16.0 << 32.0 << -1;
        QTest::newRow("8 type 80") << int(COM8) << p8("FF 80") << 1 << 17.0625 << 32.0 << -1;
        QTest::newRow("8 type 90") << int(COM8) << p8("FF 90") << 1 << 17.0625 << 32.65625 << -1;
        QTest::newRow("8 type A0") << int(COM8) << p8("FF A0") << 1 << 17.0625 << 33.15625 << -1;
        QTest::newRow("8 absolute") << int(COM8) << p8("FF 30") << 8 << 16.0 << 32.0 << -1;
        // 80 in both coarse bytes means no touch and is tested before the type: F0 would otherwise
        // be a key packet, and key bit 0 is even set.
        QTest::newRow("8 no touch any type") << int(COM8) << hexBytes("FF F0 80 00 00 80 01 00") << 2 << -1.0 << -1.0
                                             << -1;
        QTest::newRow("8 type C0") << int(COM8) << p8("FF C0") << 6 << -1.0 << -1.0 << -1;
        QTest::newRow("8 key bit 3") << int(COM8) << hexBytes("FF F0 00 00 00 00 08 00") << 5 << -1.0 << -1.0 << 3;
        QTest::newRow("8 tray bit 0") << int(COM8) << hexBytes("FF F0 00 00 00 00 00 01") << 5 << -1.0 << -1.0 << 13;
        QTest::newRow("8 no FF") << int(COM8) << p8("00 10") << 0 << -1.0 << -1.0 << -1;

        // USB 8-byte packets.
        QTest::newRow("usb8 touch") << int(USB8) << p8("FF 50") << 1 << 16.5625 << 32.65625 << -1;
        // The position is filled in even though the code is 6, so a caller must go by the code and
        // not by whether x and y changed.
        QTest::newRow("usb8 type 70") << int(USB8) << p8("FF 70") << 6 << 16.0 << 32.0 << -1;
        QTest::newRow("usb8 absolute") << int(USB8) << p8("FF 30") << 8 << 16.0 << 32.0 << -1;
        // The no-touch packet returns code 3 here, not 2 as on serial boards, and the raw 80 bytes
        // come back as position 128. The next row shows that the no-touch test also comes before
        // the absolute type.
        QTest::newRow("usb8 no touch") << int(USB8) << hexBytes("FF 00 80 00 00 80 00 00") << 3 << 128.0 << 128.0 << -1;
        QTest::newRow("usb8 absolute no touch") << int(USB8) << hexBytes("FF 30 80 00 00 80 00 00") << 3 << 128.0
                                                << 128.0 << -1;
        QTest::newRow("usb8 type D0") << int(USB8) << p8("FF D0") << 10 << -1.0 << -1.0 << -1;
        QTest::newRow("usb8 tray bit 2") << int(USB8) << hexBytes("FF F0 00 00 00 00 00 04") << 5 << -1.0 << -1.0
                                         << 11;
        // A missing FF gives -1 from both USB parsers, where the serial ones give 0.
        QTest::newRow("usb8 no FF") << int(USB8) << p8("FE 50") << -1 << -1.0 << -1.0 << -1;

        // USB packets of firmware 0x2202: mode in bits 7-6, fine flags in bits 5-4.
        QTest::newRow("usb16 absolute") << int(USB16) << p8("FF 40") << 8 << 16.0 << 32.0 << -1;
        QTest::newRow("usb16 fine both") << int(USB16) << p8("FF 30") << 1 << 16.5625 << 32.65625 << -1;
        // Bit 5 alone refines only x; with bit 4 added, as in the row above, y is refined too.
        QTest::newRow("usb16 fine x") << int(USB16) << p8("FF 20") << 1 << 16.5625 << 32.0 << -1;
        QTest::newRow("usb16 plain") << int(USB16) << p8("FF 00") << 1 << 16.0 << 32.0 << -1;
        // No touch is code 0 in this parser, against 3 in the USB 8-byte one, yet the position is
        // still written.
        QTest::newRow("usb16 no touch") << int(USB16) << hexBytes("FF 00 80 00 00 80 00 00") << 0 << 128.0 << 128.0
                                        << -1;
        QTest::newRow("usb16 mode 2") << int(USB16) << p8("FF 80") << 6 << -1.0 << -1.0 << -1;
        QTest::newRow("usb16 key bit 1") << int(USB16) << hexBytes("FF C0 00 00 00 00 02 00") << 5 << -1.0 << -1.0
                                         << 2;
        QTest::newRow("usb16 no FF") << int(USB16) << p8("7F 40") << -1 << -1.0 << -1.0 << -1;
    }

    void parsers()
    {
        QFETCH(int, parser);
        QFETCH(QByteArray, packet);
        QFETCH(int, code);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, flag);
        const Result r = run(Parser(parser), packet);
        QCOMPARE(r.code, code);
        // A negative x skips both coordinates, so a row cannot check y alone. The expected
        // fractions are multiples of 1/256 and therefore exact in a double.
        if (x >= 0) {
            QCOMPARE(r.x, x);
            QCOMPARE(r.y, y);
        }
        if (flag >= 0)
            QCOMPARE(r.flag, flag);
    }

    void parserModes()
    {
        const QByteArray w = hexBytes("10 40 20 20 60 10");
        // The 8-byte parser reports the high four bits (5A gives 50). The 0x2202 parser reports
        // only bits 7-6, so 7A gives 40 and the fine flags are dropped.
        QCOMPARE(run(USB8, hexBytes("FF 5A") + w).mode, 0x50);
        QCOMPARE(run(USB16, hexBytes("FF 7A") + w).mode, 0x40);
        QCOMPARE(run(USB16, hexBytes("FF C0 00 00 00 00 00 00")).mode, 0xC0);
    }

    // A repeated tray byte: every time from the 16-byte serial parser, once from the others.
    void repeatedTrayByte_data()
    {
        QTest::addColumn<int>("parser");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("second");
        QTest::newRow("serial 16") << int(COM16) << hexBytes("FF 9F 00 00 00 00 00 00 00 00 00 00 00 02 A0 00") << 12;
        QTest::newRow("serial 8") << int(COM8) << hexBytes("FF F0 00 00 00 00 00 02") << 0;
        QTest::newRow("usb 8") << int(USB8) << hexBytes("FF F0 00 00 00 00 00 02") << 0;
        QTest::newRow("usb 16") << int(USB16) << hexBytes("FF C0 00 00 00 00 00 02") << 0;
    }

    void repeatedTrayByte()
    {
        QFETCH(int, parser);
        QFETCH(QByteArray, packet);
        QFETCH(int, second);
        // The first parse must give the pen code 12 for tray bit 1 from all four parsers; this
        // relies on init() having cleared the remembered tray byte.
        QCOMPARE(run(Parser(parser), packet).flag, 12);
        const Result again = run(Parser(parser), packet);
        // The repeat is still a key or tray packet with code 5. Only the flag falls to 0 where the
        // parser suppresses repeats, so callers have to treat flag 0 as nothing new.
        QCOMPARE(again.code, 5);
        QCOMPARE(again.flag, second);
    }

    void firmwareIdsChoosePacketSize()
    {
        for (int id : {0x1202, 0x2202, 0x4210, 0x4302, 0x4567, 0x5610})
            QVERIFY2(IR_UsesPacket16(id), qPrintable(QString::number(id, 16)));
        // The last id equals 0x4210 in its low 16 bits and is still refused, so the id must be
        // compared whole and not cut to 16 bits.
        for (int id : {0, 0x1203, 0x4212, 0x5611, 0x10000 + 0x4210})
            QVERIFY2(!IR_UsesPacket16(id), qPrintable(QString::number(id, 16)));
        // Packet size and USB parser are separate choices: 0x4210 uses 16-byte packets, but does
        // not select the parser made for 0x2202.
        QVERIFY(IRUSB_UsesParser16(0x2202));
        QVERIFY(!IRUSB_UsesParser16(0x4210));
    }

    void commands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("detect") << int(IRCMD_DETECT) << 0 << hexBytes("10");
        QTest::newRow("stop") << int(IRCMD_STOP) << 0 << hexBytes("15");
        QTest::newRow("version") << int(IRCMD_GETVER) << 0 << hexBytes("FF 17 00 00");
        QTest::newRow("start") << int(IRCMD_START) << 0 << hexBytes("FF 16 00 00");
        // Connect type 3 wraps the same command in a frame from 7E to CE. The second byte counts
        // everything after itself: 02, 7B, one command byte and CE make 4, and a four-byte command
        // makes 7.
        QTest::newRow("detect dongle") << int(IRCMD_DETECT) << 3 << hexBytes("7E 04 02 7B 10 CE");
        QTest::newRow("stop dongle") << int(IRCMD_STOP) << 3 << hexBytes("7E 04 02 7B 15 CE");
        QTest::newRow("version dongle") << int(IRCMD_GETVER) << 3 << hexBytes("7E 07 02 7B FF 17 00 00 CE");
        QTest::newRow("start dongle") << int(IRCMD_START) << 3 << hexBytes("7E 07 02 7B FF 16 00 00 CE");
    }

    void commands()
    {
        QFETCH(int, command);
        QFETCH(int, connectType);
        QFETCH(QByteArray, bytes);
        unsigned char out[16];
        const int n = IRCOM_BuildCommand(IRCommand(command), connectType, 2, out);
        // The fetched column hides the helper of the same name, hence the leading colons.
        QCOMPARE(::bytes(out, n), bytes);
    }

    void answers_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("detect") << int(IRCMD_DETECT) << hexBytes("FF 10 20 01 00 02 00 00") << true;
        // Each command accepts two answer codes, its own and the same with C0 added: 10 or D0, 15
        // or D5, 17 or D7, 16 or D6.
        QTest::newRow("detect alt") << int(IRCMD_DETECT) << hexBytes("FF D0 20 01 00 02 00 00") << true;
        QTest::newRow("detect no 20") << int(IRCMD_DETECT) << hexBytes("FF 10 21 01 00 02 00 00") << false;
        QTest::newRow("stop alt") << int(IRCMD_STOP) << hexBytes("FF D5 20 00 00 00 00 00") << true;
        QTest::newRow("stop wrong") << int(IRCMD_STOP) << hexBytes("FF 16 20 00 00 00 00 00") << false;
        // Version answers carry data from byte 2 on, so they are accepted without the 20 that
        // detect and start answers need there.
        QTest::newRow("version") << int(IRCMD_GETVER) << hexBytes("FF 17 34 32 31 30 00 00") << true;
        QTest::newRow("version alt") << int(IRCMD_GETVER) << hexBytes("FF D7 42 10 00 00 00 00") << true;
        QTest::newRow("version no FF") << int(IRCMD_GETVER) << hexBytes("FE 17 34 32 31 30 00 00") << false;
        QTest::newRow("start alt") << int(IRCMD_START) << hexBytes("FF D6 20 00 00 00 00 00") << true;
        QTest::newRow("start no 20") << int(IRCMD_START) << hexBytes("FF 16 00 00 00 00 00 00") << false;
    }

    void answers()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        QCOMPARE(IRCOM_AnswerAccepted(IRCommand(command), u(answer)), accepted);
    }

    void versionAndDetectAnswers()
    {
        CONNECTINFO a{};
        // The 17 form spells the id as ASCII digits: 34 32 31 30 is "4210", read as hex 0x4210,
        // and the version field receives the digit values 4, 2, 1, 0.
        IRCOM_ApplyVersionAnswer(u(hexBytes("FF 17 34 32 31 30 00 00")), &a);
        QCOMPARE(a.subType, 0x4210);
        QCOMPARE(bytes(a.firmwareVersion, 4), hexBytes("04 02 01 00"));
        CONNECTINFO b{};
        // The D7 form holds the id in binary, 42 10. Its six data bytes go to the version field in
        // order, the rest staying zero from the initialiser, and the last four go to the type
        // field reversed.
        IRCOM_ApplyVersionAnswer(u(hexBytes("FF D7 42 10 01 02 03 04")), &b);
        QCOMPARE(b.subType, 0x4210);
        QCOMPARE(bytes(b.firmwareVersion, 8), hexBytes("42 10 01 02 03 04 00 00"));
        QCOMPARE(bytes(b.firmwareType, 4), hexBytes("04 03 02 01"));
        int x = 0, y = 0;
        // The counts are big-endian pairs: 01 2C is 256 + 44 = 300 and 00 C8 is 200.
        IRCOM_DetectCounts(u(hexBytes("FF 10 20 01 2C 00 C8 00")), &x, &y);
        QCOMPARE(x, 300);
        QCOMPARE(y, 200);
    }

    void rateCommands()
    {
        unsigned char out[4];
        // The last byte is the sum of the others cut to 8 bits: 18 + FE = 116 hex, so 16.
        QVERIFY(IR_BuildRateCommand(IR_RATE_RESPONSE, 254, false, out));
        QCOMPARE(bytes(out, 4), hexBytes("18 FE 00 16"));
        QVERIFY(IR_BuildRateCommand(IR_RATE_EQUABLE, 100, false, out));
        QCOMPARE(bytes(out, 4), hexBytes("19 64 00 7D"));
        QVERIFY(IR_BuildRateCommand(IR_RATE_EQUABLE, 0, false, out));
        QCOMPARE(bytes(out, 4), hexBytes("19 00 00 19"));
        // The upper limits are 254 for response and 100 for equable; one more is refused for
        // either.
        QVERIFY(!IR_BuildRateCommand(IR_RATE_RESPONSE, 255, false, out));
        QVERIFY(!IR_BuildRateCommand(IR_RATE_EQUABLE, 101, false, out));
        // With the fourth argument true a rate of 0 is refused for both kinds, though the same
        // equable 0 was built above with false.
        QVERIFY(!IR_BuildRateCommand(IR_RATE_EQUABLE, 0, true, out));
        QVERIFY(!IR_BuildRateCommand(IR_RATE_RESPONSE, 0, true, out));
        QVERIFY(!IR_BuildRateCommand(2, 5, false, out));
        // An accepted answer carries the command code plus C0 (18 becomes D8) and repeats the
        // value, 20 being 14 hex. The next two lines fail on the other kind's code and on a value
        // one too high.
        QVERIFY(IR_RateAnswerAccepted(IR_RATE_RESPONSE, 20, u(hexBytes("FF D8 14 00 00 00 00 00"))));
        QVERIFY(!IR_RateAnswerAccepted(IR_RATE_RESPONSE, 20, u(hexBytes("FF D9 14 00 00 00 00 00"))));
        QVERIFY(!IR_RateAnswerAccepted(IR_RATE_EQUABLE, 20, u(hexBytes("FF D9 15 00 00 00 00 00"))));
    }
};

QTEST_GUILESS_MAIN(TestIrPackets)
#include "tst_ir_packets.moc"

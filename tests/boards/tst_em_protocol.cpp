// EM frame protocol: host commands byte for byte, handshake answers with key and checksum, and the
// model tables (subType, frequency windows, express-key layout, serial number).

#include "boards/families/em_protocol.h"
#include "core/settings/cfgvars.h"
#include "tests/support/entry_recorder.h"

#include <QtTest>
#include <cstring>

using slate::test::hexBytes;

namespace {

// Copies n bytes into an array of its own. Calls such as bytes(out, EMCOM_Build...(..., out)) are
// sound because both arguments are evaluated before the copy starts, so the builder has filled out
// by then and its return value is the length to copy.
QByteArray bytes(const unsigned char *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

// A new-handshake answer as a board builds it: the six data bytes XORed with the key and their sum.
QByteArray newAnswer(unsigned char key, const unsigned char data[6], bool goodSum = true)
{
    // Bytes 5 to 10 take the data, 11 the sum and 12 the end mark. The second byte is the total
    // length minus 2, here 13 - 2 = 0x0B, as in the other frames of these tests.
    unsigned char a[13] = {0x7E, 0x0B, 0x00, 0xFA, 0x10};
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i) {
        a[5 + i] = data[i] ^ key;
        // The sum runs over the masked bytes, not the plain ones. With key 0x5C, the data 01 23 03
        // 07 08 00 becomes 5D 7F 5F 5B 54 5C, which adds up to 0x246, so 0x46 is sent.
        sum += a[5 + i];
    }
    // Adding 1 changes the low byte whatever the sum is, even when 0xFF wraps to 0x00, so a bad
    // sum can never match by chance.
    a[11] = static_cast<unsigned char>(goodSum ? sum : sum + 1);
    a[12] = 0xCE;
    return bytes(a, 13);
}

} // namespace

// Qt Test runs the private slots as tests, feeds each one from the slot of the same name ending in
// _data where there is one, and calls init itself. The tests share no members, only the two
// globals.
class TestEmProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so a manufacture or dual mode set by one row
    // cannot leak into the next.
    void init()
    {
        g_nManufacture = 0;
        g_nDualMode = 0;
    }

    void hostCommands()
    {
        unsigned char out[16];
        QCOMPARE(bytes(out, EMCOM_BuildFirmwareQuery(true, out)), hexBytes("7E 07 00 7A FF 03 03 0A CE"));
        QCOMPARE(bytes(out, EMCOM_BuildFirmwareQuery(false, out)), hexBytes("7E 07 00 7A FF 03 02 0A CE"));
        // The third byte carries the board id, 5 here; the other host frames in this test hold 0
        // there.
        QCOMPARE(bytes(out, EMCOM_BuildReplyHB(5, out)), hexBytes("7E 04 05 7A 52 CE"));
        // The threshold goes low byte first: 1000 is 0x03E8, sent as E8 03.
        QCOMPARE(bytes(out, EMCOM_BuildPSThreshold(1000, out)), hexBytes("7E 0C 00 7A 53 E8 03 00 00 00 00 00 00 CE"));
        // A refused threshold gives length 0, so the caller has nothing to send. The upper limit
        // of 3000 is itself accepted.
        QCOMPARE(EMCOM_BuildPSThreshold(299, out), 0);
        QCOMPARE(EMCOM_BuildPSThreshold(3001, out), 0);
        QCOMPARE(EMCOM_BuildPSThreshold(3000, out), EM_PS_THRESHOLD_LEN);

        const unsigned char key = 0xA7;
        QCOMPARE(EMCOM_BuildNewHandshake(key, out), 12);
        // The key travels unmasked as the sixth byte, so the receiver can undo the XOR on the tag
        // behind it.
        QCOMPARE(bytes(out, 6), hexBytes("7E 0A 00 7A 10 A7"));
        // Six header bytes, five tag bytes and the end mark make the 12 returned above. The XOR
        // promotes to int, so the cast brings the expected value back to one byte. The old
        // handshake has a four-byte tag and so ends at index 10.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(out[6 + i], static_cast<unsigned char>(EM_NEW_HANDSHAKE_TAG[i] ^ key));
        QCOMPARE(out[11], 0xCE);
        QCOMPARE(EMCOM_BuildOldHandshake(key, out), 11);
        QCOMPARE(bytes(out, 6), hexBytes("7E 09 00 7A 51 A7"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(out[6 + i], static_cast<unsigned char>(EM_OLD_HANDSHAKE_TAG[i] ^ key));
        QCOMPARE(out[10], 0xCE);
    }

    void firmwareAnswers()
    {
        CONNECTINFO c{};
        const QByteArray major = hexBytes("7E 09 00 FA FF 03 03 01 23 0C CE");
        // The parser answers 0 for success and 1 for a refused frame, unlike the builders, which
        // return a length. The flag says which query was asked: byte 6 is 03 in a major answer and
        // 02 in a minor one.
        QCOMPARE(EMCOM_ParseFirmwareAnswer(true, reinterpret_cast<const unsigned char *>(major.data()), 11, &c), 0);
        QCOMPARE(c.firmwareType[1], 0x23);
        const QByteArray minor = hexBytes("7E 09 00 FA FF 03 02 05 06 0C CE");
        QCOMPARE(EMCOM_ParseFirmwareAnswer(false, reinterpret_cast<const unsigned char *>(minor.data()), 11, &c), 0);
        QCOMPARE(c.firmwareVersion[2], 5);
        QCOMPARE(c.firmwareVersion[3], 6);
        // Wrong direction, wrong end, a short answer, a minor answer to the major query.
        for (const char *bad : {"7E 09 00 7A FF 03 03 01 23 0C CE", "7E 09 00 FA FF 03 03 01 23 0C 00",
                                "7E 09 00 FA FF 03 03 01 23 0C"}) {
            // The first two frames differ from the accepted major answer in a single byte, at
            // index 3 or 10; the third lacks its last byte, so its size is 10.
            const QByteArray b = hexBytes(bad);
            QCOMPARE(EMCOM_ParseFirmwareAnswer(true, reinterpret_cast<const unsigned char *>(b.data()), b.size(), &c),
                     1);
        }
        // An intact major answer is refused when the minor query was asked, so the two cannot be
        // mixed up.
        QCOMPARE(EMCOM_ParseFirmwareAnswer(false, reinterpret_cast<const unsigned char *>(major.data()), 11, &c), 1);
    }

    void newHandshakeAnswer()
    {
        const unsigned char key = 0x5C;
        // Board type 1, firmware major 0x23, hardware kind 3, minor version 7.8.
        const unsigned char board[6] = {0x01, 0x23, 0x03, 0x07, 0x08, 0x00};
        CONNECTINFO c{};
        QByteArray a = newAnswer(key, board);
        // Each call writes into the same c, so the field checks must directly follow the parse
        // they belong to.
        auto parse = [&](const QByteArray &x) {
            return EMCOM_ParseNewHandshakeAnswer(reinterpret_cast<const unsigned char *>(x.data()), x.size(), key, &c);
        };
        QCOMPARE(parse(a), EM_ANSWER_BOARD);
        QCOMPARE(c.boardType, 1);
        // The one major byte fills both firmwareType[1] and firmwareVersion[1].
        QCOMPARE(c.firmwareType[1], 0x23);
        QCOMPARE(c.firmwareVersion[1], 0x23);
        QCOMPARE(c.firmwareVersion[2], 7);
        QCOMPARE(c.firmwareVersion[3], 8);
        QCOMPARE(c.subType, 0x312);

        QCOMPARE(parse(newAnswer(key, board, false)), EM_ANSWER_FAILED);
        QByteArray wrongCmd = a;
        // The command byte lies outside the checksum, so the sum still holds and the refusal is
        // due to the command alone.
        wrongCmd[4] = 0x11;
        QCOMPARE(parse(wrongCmd), EM_ANSWER_FAILED);
        // Cutting to 11 bytes drops both the sum and the end mark.
        QCOMPARE(parse(a.left(11)), EM_ANSWER_FAILED);

        // The first data byte, once unmasked, tells a board from the two NFC kinds; the sum is
        // still correct in both frames.
        const unsigned char nfc[6] = {0x30, 0, 0, 0, 0, 0};
        const unsigned char projector[6] = {0x31, 0, 0, 0, 0, 0};
        QCOMPARE(parse(newAnswer(key, nfc)), EM_ANSWER_NFC);
        QCOMPARE(parse(newAnswer(key, projector)), EM_ANSWER_NFC_PROJECTOR);

        // "COMMON/manufacture" 2 leaves subType 0.
        g_nManufacture = 2;
        QCOMPARE(parse(a), EM_ANSWER_BOARD);
        QCOMPARE(c.subType, 0);
    }

    void oldHandshakeAnswer()
    {
        const unsigned char key = 0x33;
        // The old answer has no checksum: five header bytes, five masked letters and the end mark.
        unsigned char a[11] = {0x7E, 0x09, 0x00, 0xFA, 0x51};
        for (int i = 0; i < 5; ++i)
            a[5 + i] = static_cast<unsigned char>(EM_MODEL_NAMES[4][i] ^ key);
        a[10] = 0xCE;
        CONNECTINFO c{};
        // Five letters plus the terminating zero, which the QByteArray comparison below relies on
        // to find the end.
        char name[6];
        QCOMPARE(EMCOM_ParseOldHandshakeAnswer(a, 11, key, &c, name), 0);
        QCOMPARE(QByteArray(name), QByteArray(EM_MODEL_NAMES[4]));
        QCOMPARE(c.subType, 0x315);
        a[5] ^= 0x01; // an unknown name is accepted with subType 0
        QCOMPARE(EMCOM_ParseOldHandshakeAnswer(a, 11, key, &c, name), 0);
        QCOMPARE(c.subType, 0);
        // The start byte is still checked, so this frame is refused, while an unknown name is not.
        a[0] = 0x00;
        QCOMPARE(EMCOM_ParseOldHandshakeAnswer(a, 11, key, &c, name), 1);
    }

    void subTypeFromKind_data()
    {
        QTest::addColumn<int>("manufacture");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("subType");
        QTest::newRow("kind 0") << 0 << 1 << 0 << 0x115;
        QTest::newRow("kind 0 m5") << 5 << 1 << 0 << 0x323;
        QTest::newRow("kind 0 m10") << 10 << 1 << 0 << 0x13;
        // For kind 1 the board type decides: type 2 gives 0x215, type 1 gives 0x125.
        QTest::newRow("kind 1 AR") << 0 << 2 << 1 << 0x215;
        QTest::newRow("kind 1 EM") << 0 << 1 << 1 << 0x125;
        QTest::newRow("kind 2") << 0 << 1 << 2 << 0;
        QTest::newRow("kind 4 m5") << 5 << 1 << 4 << 0x315;
        QTest::newRow("kind 7") << 0 << 1 << 7 << 0x325;
        QTest::newRow("kind 8") << 0 << 1 << 8 << 0;
    }
    void subTypeFromKind()
    {
        QFETCH(int, manufacture);
        QFETCH(int, boardType);
        QFETCH(int, kind);
        QFETCH(int, subType);
        g_nManufacture = manufacture;
        CONNECTINFO c{};
        c.boardType = boardType;
        // A value no row expects, so the rows expecting 0 prove that the function writes 0 instead
        // of leaving the field alone.
        c.subType = 0x999;
        EMCOM_SubTypeFromKind(&c, kind);
        QCOMPARE(c.subType, subType);
    }

    void subTypeFromModelName_data()
    {
        QTest::addColumn<int>("dualMode");
        QTest::addColumn<int>("manufacture");
        // Here kind is an index into EM_MODEL_NAMES; the function itself receives the name.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("subType");
        QTest::newRow("dual 1 kind 5") << 1 << 0 << 5 << 0x112;
        QTest::newRow("dual 1 kind 6") << 1 << 0 << 6 << 0x212;
        QTest::newRow("dual 1 kind 0") << 1 << 0 << 0 << 0;
        QTest::newRow("dual 2 m3 kind 2") << 2 << 3 << 2 << 0x125;
        QTest::newRow("dual 2 m7 kind 0") << 2 << 7 << 0 << 0x225;
        QTest::newRow("dual 2 m4 kind 6") << 2 << 4 << 6 << 0x216;
        QTest::newRow("dual 2 m0") << 2 << 0 << 5 << 0;
        QTest::newRow("m5 kind 1") << 0 << 5 << 1 << 0x323;
        QTest::newRow("m5 kind 5") << 0 << 5 << 5 << 0;
        QTest::newRow("m10 kind 4") << 0 << 10 << 4 << 0x13;
        QTest::newRow("m2") << 0 << 2 << 0 << 0;
        QTest::newRow("normal kind 6") << 0 << 0 << 6 << 0x216;
    }
    void subTypeFromModelName()
    {
        QFETCH(int, dualMode);
        QFETCH(int, manufacture);
        QFETCH(int, kind);
        QFETCH(int, subType);
        g_nDualMode = dualMode;
        g_nManufacture = manufacture;
        QCOMPARE(EMCOM_SubTypeFromModelName(EM_MODEL_NAMES[kind]), subType);
        // Repeated under each row's settings: an unknown name gives 0 in every mode tested.
        QCOMPARE(EMCOM_SubTypeFromModelName("XXXXX"), 0);
    }

    void freqWindows()
    {
        // Starts from zeroed structures on each call, so a zero in the result means that nothing
        // was set for that firmware.
        auto windows = [](int major, int *base = nullptr) {
            CONNECTINFO c{};
            c.firmwareType[1] = static_cast<uint8_t>(major);
            FREQINFO f{};
            EMCOM_SetFREQInfo(&c, &f);
            if (base)
                *base = c.nFreqBase;
            return f;
        };
        int base = 0;
        // Decimal 35 is 0x23, the firmware major used in the handshake answers above.
        const FREQINFO f35 = windows(35, &base);
        QCOMPARE(base, 3600000);
        QCOMPARE(f35.nFREQ_PENUP_MIN, 23422);
        QCOMPARE(f35.nFREQ_ERASER_MAX, 20411);
        QCOMPARE(f35.nFREQ_PAIBIL_MIN, 0); // the rest unchanged
        QCOMPARE(f35.nFREQ_PENUP_MIN2, 0);
        // Firmware 40: the second-pen windows are the pen-1 windows of firmware 35.
        const FREQINFO f40 = windows(40);
        QCOMPARE(f40.nFREQ_PENUP_MIN2, f35.nFREQ_PENUP_MIN);
        QCOMPARE(f40.nFREQ_PENDOWN_MAX2, f35.nFREQ_PENDOWN_MAX);
        QCOMPARE(f40.nFREQ_PENRIGHT_MIN2, f35.nFREQ_PENRIGHT_MIN);
        QCOMPARE(f40.nFREQ_RESERVED_MAX2, f35.nFREQ_RESERVED_MAX);
        QCOMPARE(f40.nFREQ_PAIBIL_MIN, 0);
        const FREQINFO f17 = windows(17, &base);
        QCOMPARE(base, 1890000);
        QCOMPARE(f17.nFREQ_PAIBIUP_MAX, 12945);
        QCOMPARE(f17.nFREQ_RESERVED_MAX2, 7682);
        windows(4, &base);
        QCOMPARE(base, 1111111);
        // Firmware 33: every window can match (bounds in ascending order).
        const FREQINFO f33 = windows(33);
        QVERIFY(f33.nFREQ_PENUP_MIN <= f33.nFREQ_PENUP_MAX);
        QVERIFY(f33.nFREQ_PENDOWN_MIN <= f33.nFREQ_PENDOWN_MAX);
        // Unknown firmware sets nothing.
        const FREQINFO none = windows(99, &base);
        // base held 1111111 from firmware 4; it becomes 0 because the helper copies it from a
        // fresh CONNECTINFO.
        QCOMPARE(base, 0);
        QCOMPARE(none.nFREQ_PENUP_MAX, 0);
        QCOMPARE(EMCOM_SetFREQInfo(nullptr, nullptr), 0);
    }

    void hotkeyLayout_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QList<int>>("row"); // expressKey, CheckKey, keyNum, left, right, level, h, w, interval
        // In the rows that set keyNum, it reads like the last two hex digits of subType taken as
        // decimal: 0x13 gives 13, 0x325 gives 25.
        QTest::newRow("0x13") << 0x13 << 1 << QList<int>{9, 1, 13, 0, 0, 13, 100, 100, 10};
        // keyNum is 0 only because the structure starts zeroed; the function leaves it as it was.
        QTest::newRow("0x112 keeps keyNum") << 0x112 << 1 << QList<int>{1, 1, 0, 12, 0, 0, 100, 100, 10};
        QTest::newRow("0x312") << 0x312 << 1 << QList<int>{2, 1, 12, 12, 12, 0, 100, 120, 10};
        QTest::newRow("0x312 AR") << 0x312 << 2 << QList<int>{104, 1, 12, 13, 13, 11, 100, 120, 10};
        QTest::newRow("0x323 AR") << 0x323 << 2 << QList<int>{4, 1, 23, 23, 23, 0, 160, 180, 35};
        QTest::newRow("0x325") << 0x325 << 1 << QList<int>{3, 1, 25, 25, 25, 0, 160, 200, 35};
        QTest::newRow("0x325 AR") << 0x325 << 2 << QList<int>{3, 1, 25, 25, 25, 0, 160, 180, 35};
        QTest::newRow("0x215") << 0x215 << 2 << QList<int>{6, 1, 15, 0, 15, 0, 100, 100, 10};
        QTest::newRow("unknown") << 0x777 << 1 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    void hotkeyLayout()
    {
        QFETCH(int, subType);
        QFETCH(int, boardType);
        QFETCH(QList<int>, row);
        CONNECTINFO c{};
        c.subType = subType;
        c.boardType = boardType;
        HOTKEYINFO h{};
        h.nLeftL = 77; // derived geometry is cleared
        EMCOM_SetHotkeyInfo(&c, &h);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{h.expressKey, h.CheckKey, h.nKeyNum, h.nHasLeftKey, h.nHasRightKey, h.nHasLevelKey,
                             h.nHeight, h.nWidth, h.nInterval}),
                 row);
        QCOMPARE(h.nKeyType, 0);
        QCOMPARE(h.nLeftL, 0);
    }

    void serialNumber()
    {
        CONNECTINFO c{};
        c.boardType = 1;
        c.subType = 0x312;
        EMCOM_SetSnInfo(&c);
        // The expected text is the prefix at index boardType - 1, then a model prefix, then V and
        // subType in hex without leading zeros.
        QCOMPARE(QByteArray(c.SN), QByteArray(EM_SN_BOARD_PREFIX[0]) + EM_SN_MODEL_PREFIX[3] + "V312");
        c.boardType = 2;
        c.subType = 0x13;
        EMCOM_SetSnInfo(&c);
        QCOMPARE(QByteArray(c.SN), QByteArray(EM_SN_BOARD_PREFIX[1]) + EM_SN_MODEL_PREFIX[0] + "V13");
        // The same structure is reused, so the previous, longer number must be replaced
        // completely.
        c.subType = 0x725; // no model prefix
        EMCOM_SetSnInfo(&c);
        QCOMPARE(QByteArray(c.SN), QByteArray(EM_SN_BOARD_PREFIX[1]) + "V725");
        CONNECTINFO other{};
        other.boardType = 11;
        EMCOM_SetSnInfo(&other);
        QCOMPARE(other.SN[0], '\0');
    }

    void angle_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        QTest::addColumn<int>("degrees");
        // Zero points along positive y, and with y growing downwards the angle increases
        // clockwise: left 90, up 180, right 270.
        QTest::newRow("down") << 0.f << 5.f << 0;
        QTest::newRow("up") << 0.f << -5.f << 180;
        QTest::newRow("right") << 3.f << 0.f << 270;
        QTest::newRow("left") << -3.f << 0.f << 90;
        QTest::newRow("-1,1") << -1.f << 1.f << 45;
        QTest::newRow("-1,-1") << -1.f << -1.f << 135;
        QTest::newRow("1,-1") << 1.f << -1.f << 225;
        QTest::newRow("1,1") << 1.f << 1.f << 315;
        // The exact angle is about 26.57 degrees, so the result is cut to whole degrees, not
        // rounded to 27.
        QTest::newRow("-1,2") << -1.f << 2.f << 26;
    }
    void angle()
    {
        QFETCH(float, dx);
        QFETCH(float, dy);
        QFETCH(int, degrees);
        QCOMPARE(IR_GetAngle(dx, dy), degrees);
    }
};

// Runs without a GUI, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEmProtocol)
#include "tst_em_protocol.moc"

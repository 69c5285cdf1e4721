// Board-information records: the general-configuration checksum and the record built from a board
// description and key layout (golden bytes at the flash offsets).

#include "burning/burn_records.h"

#include <QtTest>
#include <cstring>

namespace {

// The four bytes are joined by shifts, so the result depends neither on the host's byte order nor
// on alignment. The casts to uint32_t come before the shifts; otherwise a top byte of 0x80 or more
// would be shifted into the sign bit of an int. Bytes FB FF FF FF, as expected at offset 496, give
// -5.
int32_t le32(const unsigned char *b, int at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
// The value is built as an int of at most 65535 and then narrowed to a signed 16-bit number: FD
// FF, as expected at offset 112, becomes -3.
int16_t le16(const unsigned char *b, int at)
{
    return int16_t(uint16_t(b[at] | b[at + 1] << 8));
}

} // namespace

// The record is checked through raw byte offsets rather than member names, because the byte layout
// is what has to stay fixed. A field that moves or changes its size in the struct then fails here
// even when the code that uses the struct still agrees with itself.
class TstBurnRecords : public QObject
{
    Q_OBJECT
private slots:
    void checksumOfMarkerOnlyRecord()
    {
        // An empty general configuration holds only the layout marker and its length word:
        // CD + AB = 376.
        COMMBOARDINFO info{};
        info.MagicNum = 0xABCD;
        // The length word is filled in to show that it stays out of the sum. If 780 (0x030C) were
        // counted, its bytes 0x03 and 0x0C would add 15 and the result would be 391.
        info.SumLen = COMMBOARDINFO_SUMLEN;
        QCOMPARE(Pub_CheckSumOfCommBoardInfo(info), 376u);
    }

    void checksumCoversFirst780BytesOnly()
    {
        // The record is filled through a plain byte buffer so that padding and unnamed bytes hold
        // 0xFF too. The copy reads sizeof info bytes from this array, so the struct and
        // COMMBOARDINFO_SIZE must have the same size.
        unsigned char bytes[COMMBOARDINFO_SIZE];
        std::memset(bytes, 0xFF, sizeof bytes);
        COMMBOARDINFO info;
        std::memcpy(&info, bytes, sizeof info);
        // Every covered byte counts as 255 (unsigned), the length word and checksum not at all.
        QCOMPARE(Pub_CheckSumOfCommBoardInfo(info), 780u * 255u);
    }

    void builtRecordHasGoldenBytes()
    {
        // Value initialisation matters here: fields not set below stay 0, and the zero checks at
        // the end of the test rely on that.
        BOARDINFO bi{};
        std::strcpy(bi.acSubType, "5012 AB");
        bi.nBoardType = 13;
        std::strcpy(bi.acSerialNum, "ABCDEFGHIJKLMN");
        // memcpy is used because strcpy would add a terminator after the 17 characters. The record
        // has room for bytes 56 to 71, so the final D must be dropped; were it written, it would
        // land in the word at offset 72, which is compared with 3.
        std::memcpy(bi.acBomNo, "BOM0123456789ABCD", 17); // 17 characters: only 16 fit
        bi.nExpressKey = 3;
        bi.nLeftHotkeyNum = 2;
        bi.nRightHotkeyNum = 1;
        bi.nHotkeyWidth = 300;
        bi.nKeyType = 1;
        bi.hotLX0 = 11, bi.hotBY1 = 999;
        bi.nMaxPoints = 10;
        bi.nMirroring = 1;
        // The negative offset -5 checks that the sign survives the copy into the record's 32-bit
        // word.
        bi.nkx = 4096, bi.nky = 4097, bi.xoffset = -5, bi.yoffset = 7;
        bi.nlport = 1, bi.sdapin = 7, bi.ucSupportGes = 1;
        bi.nGesStartYCopy = 100, bi.nGesEndYCopy = 200;
        bi.sinport = 9, bi.penreserve = 4;
        // 0xC8 is above 127, so it would show up as a negative number if the byte were handled as
        // signed on its way to the comparison.
        bi.uartrcvport = 0xC8, bi.uartsndpin = 3;
        bi.xPixelRatio = 16, bi.yPixelRatio = 9;
        bi.devicetype = 2, bi.touchwidthsupport = 1, bi.uartmsgsupport = 1;
        bi.screenleft = -3, bi.y10mmdistance = 55;

        KEYBOUNDINFO keys{};
        // This total is repeated in the last word of the stored keys, which is why the loop below
        // expects 8 there although six keys are kept.
        keys.nTotalNum = 8;
        // Eight used slots: only the first six fit; corners arrive unsorted.
        const int usedSlots[8] = {0, 3, 50, 51, 100, 101, 102, 149};
        // The values depend on n, not on the slot number, so the order of the stored keys can be
        // read off them. X0 is larger than X1 while Y0 is smaller than Y1, so the x pair has to be
        // swapped and the y pair has to stay. For n = 2, slot 50 gets X0 502 and X1 402 and is
        // expected as 402 first, then 502.
        for (int n = 0; n < 8; ++n) {
            const int i = usedSlots[n];
            keys.nSeqNo[i] = n + 1;
            keys.X0[i] = 500 + n, keys.X1[i] = 400 + n;
            keys.Y0[i] = 10 + n, keys.Y1[i] = 20 + n;
            keys.K0[i] = uint8_t(0x10 + n), keys.K1[i] = uint8_t(0x20 + n), keys.K3[i] = uint8_t(0xF0 + n);
        }

        // The builder gets the two inputs and nothing else, so the marker, length word and
        // checksum compared below must come from the builder itself.
        const COMMBOARDINFO c = CommBoardInfoFromBoardInfo(bi, keys);
        unsigned char b[COMMBOARDINFO_SIZE];
        std::memcpy(b, &c, sizeof b);
        QCOMPARE(le32(b, 0), 13);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 4)), QByteArray("5012 AB"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 24)), QByteArray("ABCDEFGHIJKLMN"));
        // The field is full and has no terminator, so the length 16 is given explicitly. Without
        // it the comparison would run on into the next field.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 56), 16), QByteArray("BOM0123456789ABC"));
        QCOMPARE(le32(b, 72), 3);
        QCOMPARE(le32(b, 76), 2);
        QCOMPARE(le32(b, 80), 1);
        QCOMPARE(le32(b, 88), 300);
        QCOMPARE(le32(b, 104), 1);
        QCOMPARE(int(b[108]), 1);
        QCOMPARE(int(b[109]), 2);
        QCOMPARE(int(b[110]), 1);
        QCOMPARE(le16(b, 112), int16_t(-3));
        QCOMPARE(le16(b, 122), int16_t(55));
        QCOMPARE(le32(b, 124), 11);
        QCOMPARE(le32(b, 168), 999);
        QCOMPARE(le32(b, 312), 10);
        QCOMPARE(le32(b, 316), 1);
        // Six entries of 28 bytes fill offsets 320 to 487, and the next field starts at 488. A
        // seventh key would therefore overwrite the 4096 checked after this loop. The first word
        // is the zero-based position k, although the source slot carried the number k + 1.
        for (int k = 0; k < 6; ++k) {
            const int at = 320 + 28 * k;
            QCOMPARE(le32(b, at), k);
            QCOMPARE(le32(b, at + 4), 400 + k); // smaller x first
            QCOMPARE(le32(b, at + 8), 10 + k);
            QCOMPARE(le32(b, at + 12), 500 + k);
            QCOMPARE(le32(b, at + 16), 20 + k);
            QCOMPARE(int(b[at + 20]), 0x10 + k);
            QCOMPARE(int(b[at + 21]), 0x20 + k);
            QCOMPARE(int(b[at + 22]), 0xF0 + k);
            QCOMPARE(int(b[at + 23]), 0);
            QCOMPARE(le32(b, at + 24), 8);
        }
        QCOMPARE(le32(b, 488), 4096);
        QCOMPARE(le32(b, 492), 4097);
        QCOMPARE(le32(b, 496), -5);
        QCOMPARE(le32(b, 500), 7);
        QCOMPARE(int(b[504]), 1);
        QCOMPARE(int(b[510]), 7);
        QCOMPARE(int(b[511]), 1);
        QCOMPARE(le32(b, 512), 100);
        QCOMPARE(le32(b, 516), 200);
        QCOMPARE(int(b[520]), 9);
        QCOMPARE(int(b[527]), 4);
        QCOMPARE(le32(b, 528), 0xABCD);
        QCOMPARE(int(b[660]), 0xC8);
        QCOMPARE(int(b[663]), 3);
        QCOMPARE(le16(b, 664), int16_t(16));
        QCOMPARE(le16(b, 666), int16_t(9));
        QCOMPARE(le32(b, 780), 780);
        // The sum is worked out again from the raw bytes, independently of
        // Pub_CheckSumOfCommBoardInfo. It stops before offset 780, where the length word and then
        // the checksum itself are stored.
        uint32_t sum = 0;
        for (int i = 0; i < 780; ++i)
            sum += b[i];
        QCOMPARE(uint32_t(le32(b, 784)), sum);
        // Without a source: pen tray, calibration, flags, adjustments, rates, reserved bytes.
        for (int i : {111, 172, 176, 311, 532, 533, 534, 535, 536, 571, 572, 587, 588, 659, 668, 779})
            QCOMPARE(int(b[i]), 0);
    }

    void keysAreWalkedOnlyWithKeysOrFromBoardType8()
    {
        // nTotalNum stays 0 although slot 0 is filled, so the board type alone decides whether the
        // slots are looked at.
        KEYBOUNDINFO keys{};
        keys.nSeqNo[0] = 1;
        keys.X1[0] = 5;
        COMMBOARDINFO c{};
        // Type 7 has to come first, while c is still all zero; after the type 8 call the unchanged
        // 0 could no longer be shown. The return value is the number of keys stored: 0 for type 7,
        // 1 for type 8.
        QCOMPARE(CommBoardInfoSetMixHotkeys(&c, keys, 7), 0);
        QCOMPARE(c.stMixHotkey[0].Edge[1].x, 0);
        QCOMPARE(CommBoardInfoSetMixHotkeys(&c, keys, 8), 1);
        // The corners are sorted here too: X0 is 0 and X1 is 5, so the larger one ends up in
        // Edge[1].
        QCOMPARE(c.stMixHotkey[0].Edge[1].x, 5);
        QCOMPARE(c.stMixHotkey[0].C0, 0);
    }
};

// No application object is created, so code reached from these tests must not depend on one or on
// a running event loop. The moc include below is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_APPLESS_MAIN(TstBurnRecords)
#include "tst_burn_records.moc"

// The connection pool: slots, lookups, description texts and the slot calibration geometry.

#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"

#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Checks the pool that keeps connected boards in a fixed number of slots, where one slot index
// selects a board's entry in ConInfo, HotInfo and CalInfo alike. Each test starts from the empty
// pool made in init(), adds boards built here and reads the outcome from return codes and from
// those public arrays. The calibration tests hand a set of CAL_POINT_NUM points to SetCalInfo(),
// which fills CalInfo and, for boards with key strips, HotInfo. The hotkey flag and the forced key
// settings are globals outside the pool, so they have to be put back between tests.
CONNECTINFO board(int comNo, int boardType = 0, int connectType = 0)
{
    CONNECTINFO ci{};
    ci.comNo = comNo;
    ci.boardType = boardType;
    ci.connectType = connectType;
    return ci;
}

// A board whose y grows downward and x to the right: centre (1000, 1000), targets 1..8 clockwise
// from the top left corner.
void standardSet(POINTXY *p)
{
    // Index 0 is the centre and 1 to 8 are the targets around it. Points 9 and 10 are the pair the
    // left strip is measured by, 11 and 12 lie on the right edge, and 13 and 14 belong to the
    // level strip. Points 15 and 16 stay zero here; ccdExtraTargets() fills them in.
    const POINTXY base[CAL_POINT_NUM] = {{1000, 1000}, {100, 100},   {1000, 100}, {1900, 100}, {1900, 1000},
                                         {1900, 1900}, {1000, 1900}, {100, 1900}, {100, 1000}, {50, 500},
                                         {50, 520},    {1950, 500},  {1950, 540}, {500, 1950}, {560, 1950},
                                         {0, 0},       {0, 0}};
    // The size is taken from the local array because p is a plain pointer here. The caller must
    // provide room for CAL_POINT_NUM points.
    std::memcpy(p, base, sizeof base);
}

} // namespace

// Qt Test runs the private slots as tests, except init() and the slots ending in _data, which
// supply the rows for the slot of the same name.
class TstPool : public QObject
{
    Q_OBJECT
    std::unique_ptr<CConnectPool> pool;

private slots:
    // Qt Test calls this before every test and before every data row, so no row sees boards left
    // by the one before it.
    void init()
    {
        pool = std::make_unique<CConnectPool>();
        resetPoolHooks();
        // Several tests set the global flag to another value; 1 is the starting point the others
        // count on.
        g_nHotKeyFlag = 1;
    }

    // Fills the pool to MAX_POOL_NUM, tries one board more, then empties it again. A refused board
    // must leave the count, the lookups and the change notifications as they were.
    void ninthBoardIsRefused()
    {
        QList<int> changes;
        poolHooks().connectedChanged = [&](int c) { changes << c; };
        for (int i = 0; i < MAX_POOL_NUM; ++i)
            QCOMPARE(pool->AddToPool(board(601 + i), HOTKEYINFO{}, FREQINFO{}), 0);
        QCOMPARE(pool->AddToPool(board(700), HOTKEYINFO{}, FREQINFO{}), -1);
        QCOMPARE(int(pool->m_nTotalNum), MAX_POOL_NUM);
        QCOMPARE(pool->GetSeq(700), -1);
        // Slots are handed out in ascending order, so the i-th board added sits in slot i.
        for (int i = 0; i < MAX_POOL_NUM; ++i)
            QCOMPARE(pool->GetSeq(601 + i), i);
        // One notification per accepted board: the refused one must not have sent any.
        QCOMPARE(changes.size(), MAX_POOL_NUM);
        // The last removal tells the companion application that no board is left.
        for (int i = 0; i < MAX_POOL_NUM; ++i)
            QCOMPARE(pool->RemoveFromPool(601 + i), 0);
        QCOMPARE(changes.last(), 0);
        QCOMPARE(int(pool->m_nTotalNum), 0);
    }

    // Two kinds of lookup meet a gap here: GetSeq() turns a board number into its slot, while
    // GetValidSeq(n) gives the slot of the n-th used entry, counted from 0.
    void lookupsOverGaps()
    {
        for (int i = 0; i < 4; ++i)
            pool->AddToPool(board(1 + i), HOTKEYINFO{}, FREQINFO{});
        QCOMPARE(pool->RemoveFromPool(3), 0); // slot 2 free: slots 0, 1 and 3 used
        QCOMPARE(pool->RemoveFromPool(3), -1);
        // Used slots are 0, 1 and 3, so entry 2 is slot 3, and entry 3 does not exist.
        QCOMPARE(pool->GetValidSeq(2), 3);
        QCOMPARE(pool->GetValidSeq(3), -1);
        QCOMPARE(pool->GetValidSeq(-1), -1);
        QCOMPARE(pool->GetSeq(3), -1); // the record is still in place, the slot is free
        // Removal frees the slot but does not wipe the record, so code reading ConInfo directly
        // must first check that the slot is in use.
        QCOMPARE(pool->ConInfo[2].comNo, 3);
        // The next board takes the lowest free slot, with a fresh calibration.
        pool->CalInfo[2].IsCalibrateOK = 1;
        // The calibration mark was set on the free slot beforehand, so reading 0 afterwards proves
        // that adding a board clears it.
        pool->AddToPool(board(9), HOTKEYINFO{}, FREQINFO{});
        QCOMPARE(pool->GetSeq(9), 2);
        QCOMPARE(int(pool->CalInfo[2].IsCalibrateOK), 0);
        pool->RemoveFromPool(1);
        // Slot 0 has just been freed and slots 1, 2 and 3 are used, so the first valid one is 1.
        QCOMPARE(pool->GetFirstValidSeq(), 1);
    }

    // The expected text is board type, connection, a letter S, D or M, and the key part, followed
    // by two blanks. In the key part the digits after L are the level key count. The digit after V
    // is 1 for left keys only and 3 for both sides, and two digits of key count follow: 4 left
    // keys give V104. With flag 0 the key part is 00000, and a fixed key set of 12 gives K0012.
    void connectDesc_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("maxPoints");
        QTest::addColumn<int>("fwType1");
        QTest::addColumn<int>("hotkeyFlag");
        QTest::addColumn<QList<int>>("keys"); // nKeyType, nKeyNum, left, right, level
        QTest::addColumn<QString>("expected");
        const QList<int> none{0, 0, 0, 0, 0};
        QTest::newRow("HID IR, flag 0") << 0 << 2 << 0 << 0 << 0 << 0 << none << "IR-HID-D-00000  ";
        QTest::newRow("COM IR no keys") << 0 << 0 << 0 << 0 << 0 << 1 << none << "IR-COM-S-0L00V000  ";
        QTest::newRow("multi-IR IRT") << 8 << 2 << 254 << 10 << 0 << 1 << none << "IRT10-HID-M-0L00V000  ";
        QTest::newRow("multi-IR plain") << 13 << 1 << 0 << 6 << 0 << 1 << none << "IR6-USB-M-0L00V000  ";
        QTest::newRow("fixed key set") << 15 << 2 << 0 << 20 << 0 << 1 << QList<int>{1, 12, 0, 0, 0}
                                       << "CAP20-HID-M-K0012  ";
        QTest::newRow("left and right") << 2 << 7 << 0 << 0 << 0 << 1 << QList<int>{0, 0, 5, 6, 0}
                                        << "AR-LAN-S-0L00V306  ";
        QTest::newRow("level, flag 2") << 3 << 3 << 0 << 0 << 0 << 2 << QList<int>{0, 0, 4, 0, 13}
                                       << "CCD-WCOM-D-XL13V104  ";
        QTest::newRow("level, flag 1") << 4 << 4 << 0 << 0 << 0 << 1 << QList<int>{0, 0, 0, 0, 7}
                                       << "WB-WHID-S-0L07V000  ";
        QTest::newRow("EM variant") << 1 << 0 << 0 << 0 << 37 << 1 << none << "EM-COM-D-0L00V000  ";
        QTest::newRow("EM plain") << 10 << 5 << 0 << 0 << 5 << 1 << none << "EM-XXX-S-0L00V000  ";
        QTest::newRow("EM+IR both halves") << 7 << 2 << 0 << 0 << 0 << 0 << none << "EMIR-HID-D-00000  ";
        QTest::newRow("unknown type") << 16 << 2 << 0 << 0 << 0 << 0 << none << "XX-HID-S-00000  ";
    }
    void connectDesc()
    {
        QFETCH(int, boardType);
        QFETCH(int, connectType);
        QFETCH(int, baudrate);
        QFETCH(int, maxPoints);
        QFETCH(int, fwType1);
        QFETCH(int, hotkeyFlag);
        QFETCH(QList<int>, keys);
        QFETCH(QString, expected);
        // Set per row, after init() has put the flag back to 1.
        g_nHotKeyFlag = hotkeyFlag;
        CONNECTINFO ci = board(601, boardType, connectType);
        ci.baudrate = baudrate;
        ci.nMaxPoints = maxPoints;
        ci.firmwareType[1] = uint8_t(fwType1);
        HOTKEYINFO h{};
        h.nKeyType = keys[0];
        h.nKeyNum = keys[1];
        h.nHasLeftKey = keys[2];
        h.nHasRightKey = keys[3];
        h.nHasLevelKey = keys[4];
        pool->AddToPool(ci, h, FREQINFO{});
        QString desc, version, sn;
        QCOMPARE(pool->GetConnectDesc(0, desc, version, sn), 0);
        QCOMPARE(desc, expected);
    }

    // Covers the version and serial number texts, the slots that must be refused, and the case
    // where the key strips come from the settings instead of the board.
    void connectDescTexts()
    {
        CONNECTINFO ci = board(601, 0, 2);
        const uint8_t v[8] = {1, 2, 0xAB, 4, 5, 6, 7, 0xFF};
        std::memcpy(ci.firmwareVersion, v, 8);
        // With no terminator in SN, reading must stop at the field size; otherwise it would run on
        // into the neighbouring memory. The expected text has exactly 30 letters.
        std::memset(ci.SN, 'A', sizeof ci.SN); // a full field without a terminator
        std::strcpy(ci.SN2, "B2");
        pool->AddToPool(ci, HOTKEYINFO{}, FREQINFO{});
        poolHooks().emirHalf = [] { return 0; };
        QString desc, version, sn;
        QCOMPARE(pool->GetConnectDesc(0, desc, version, sn), 0);
        QCOMPARE(version, QStringLiteral("01.02.AB.04.05.06.07.FF"));
        QCOMPARE(sn, QString(30, QLatin1Char('A')) + QStringLiteral("-B2"));
        // Only slot 0 is filled: 1 is in range but unused, while 8 and -1 are outside the slots.
        QCOMPARE(pool->GetConnectDesc(1, desc, version, sn), -1);
        QCOMPARE(pool->GetConnectDesc(8, desc, version, sn), -1);
        QCOMPARE(pool->GetConnectDesc(-1, desc, version, sn), -1);
        // Hotkey flag 3 takes the strips from the settings.
        g_nHotKeyFlag = 3;
        // The second value becomes expressKey and the third is the left key count, which shows up
        // as V102 in the text.
        g_strForceKey = {3, 5, 2, 0, 0, 60, 60, 10};
        pool->GetConnectDesc(0, desc, version, sn);
        QCOMPARE(desc, QStringLiteral("IR-HID-D-0L00V102  "));
        // The board was added with an empty HOTKEYINFO, so the 5 shows that building the
        // description also writes the settings into the slot.
        QCOMPARE(pool->HotInfo[0].expressKey, 5);
        QCOMPARE(pool->HotInfo[0].CheckKey, 1);
        // init() does not reset this global, so the test puts it back itself.
        g_strForceKey = {1, 0, 0, 0, 0, 0, 0, 0};
    }

    // Each edge target is moved outward by a fifteenth of its distance from the centre. For the
    // top one, y = 100 + (100 - 1000) / 15 = 40; for the lower right corner, 1900 + 900 / 15 =
    // 1960 on both axes.
    void setCalInfoWorkedValues()
    {
        pool->AddToPool(board(1, 2), HOTKEYINFO{}, FREQINFO{});
        POINTXY p[CAL_POINT_NUM];
        standardSet(p);
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        const CALINFO &c = pool->CalInfo[0];
        QCOMPARE(int(c.IsCalibrateOK), 1);
        QCOMPARE(c.nUDFlag, 1);
        QCOMPARE(c.nRLFlag, 1); // P8 left of the centre
        const POINTXY *S = c.StandardPoints;
        QCOMPARE(S[2].x, 1000);
        QCOMPARE(S[2].y, 40);
        QCOMPARE(S[8].x, 40);
        QCOMPARE(S[8].y, 1000);
        QCOMPARE(S[1].x, 40);
        QCOMPARE(S[1].y, 40);
        QCOMPARE(S[5].x, 1960);
        QCOMPARE(S[5].y, 1960);
        QCOMPARE(c.points[16].x, 0);

        // Refused with -1 are a wrong point count, an unused slot and a slot out of range.
        // Unusable points are another matter: they return 0 and clear IsCalibrateOK.
        QCOMPARE(pool->SetCalInfo(0, 16, p), -1);
        QCOMPARE(pool->SetCalInfo(1, CAL_POINT_NUM, p), -1);
        QCOMPARE(pool->SetCalInfo(8, CAL_POINT_NUM, p), -1);
    }

    void setCalInfoMirroredAxes()
    {
        // Centre (1000, 1000), top target (1000, 100), left target (100, 1000) as the worked
        // example has them; then the same board with x growing to the left.
        pool->AddToPool(board(1), HOTKEYINFO{}, FREQINFO{});
        POINTXY p[CAL_POINT_NUM] = {};
        p[0] = {1000, 1000};
        p[2] = {1000, 100};
        p[8] = {100, 1000};
        p[4] = {1900, 1000};
        p[6] = {1000, 1900};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(pool->CalInfo[0].nUDFlag, 1);
        QCOMPARE(pool->CalInfo[0].nRLFlag, 1);
        QCOMPARE(pool->CalInfo[0].StandardPoints[2].x, 1000);
        QCOMPARE(pool->CalInfo[0].StandardPoints[2].y, 40);
        QCOMPARE(pool->CalInfo[0].StandardPoints[8].y, 1000);
        QCOMPARE(pool->CalInfo[0].StandardPoints[8].x, 40);
        // Mirror x: the left target now lies at the larger x.
        p[8] = {1900, 1000};
        p[4] = {100, 1000};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(pool->CalInfo[0].nRLFlag, 0);
        // The outward move follows the mirrored axis: 1900 + 900 / 15 = 1960.
        QCOMPARE(pool->CalInfo[0].StandardPoints[8].x, 1960);
    }

    void notCalibratedKeepsOldPoints_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // No target shares a row or column with this centre, so it is refused for its value alone,
        // as is 65535.
        QTest::newRow("centre 0,0") << 0 << 0 << 0;
        QTest::newRow("centre 65535") << 0 << 65535 << 65535;
        // A top or bottom target level with the centre, or a left or right one in its column,
        // leaves no distance to extend or to divide by.
        QTest::newRow("top on centre row") << 2 << 1000 << 1000;
        QTest::newRow("bottom on centre row") << 6 << 5 << 1000;
        QTest::newRow("left on centre column") << 8 << 1000 << 300;
        QTest::newRow("right on centre column") << 4 << 1000 << 1700;
        // Moved outward by a fifteenth, x would be 2100000000 + 2099999000 / 15, about 2239999933,
        // above the int limit of 2147483647.
        QTest::newRow("edge point beyond int") << 2 << 2100000000 << 100;
    }
    // A refused set must clear the calibration mark yet leave the points and derived values of the
    // last good set in place.
    void notCalibratedKeepsOldPoints()
    {
        QFETCH(int, index);
        QFETCH(int, x);
        QFETCH(int, y);
        pool->AddToPool(board(1), HOTKEYINFO{}, FREQINFO{});
        POINTXY p[CAL_POINT_NUM];
        standardSet(p);
        pool->SetCalInfo(0, CAL_POINT_NUM, p);
        // A copy, not a reference, since the next call works on the same slot.
        const CALINFO before = pool->CalInfo[0];
        p[index] = {x, y};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(int(pool->CalInfo[0].IsCalibrateOK), 0);
        QCOMPARE(pool->CalInfo[0].points[index].x, before.points[index].x);
        QCOMPARE(pool->CalInfo[0].StandardPoints[8].x, before.StandardPoints[8].x);
        QCOMPARE(pool->CalInfo[0].R1, before.R1);
    }

    // Board type 3 also uses points 15 and 16, each worked out against the point halfway between a
    // side target and the centre.
    void ccdExtraTargets()
    {
        pool->AddToPool(board(1, 3), HOTKEYINFO{}, FREQINFO{});
        POINTXY p[CAL_POINT_NUM];
        standardSet(p);
        p[15] = {500, 800};
        p[16] = {1500, 800};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        const CALINFO &c = pool->CalInfo[0];
        QCOMPARE(c.StandardPoints[10].x, 520); // halfway between S8 (40, 1000) and the centre
        QCOMPARE(c.StandardPoints[10].y, 1000);
        QCOMPARE(c.StandardPoints[9].y, 787); // 800 + (800 - 1000) / 15
        // R5 is (500 - 520) / (800 - 1000) = 0.1, so x is 500 - 1.3 = 498.7, cut to 498.
        QCOMPARE(c.StandardPoints[9].x, 498); // (787 - 800) * R5 + 500, R5 = -20 / -200
        // An extra target on the row of its halfway point has no slope: refused.
        p[15] = {500, 1000};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(int(c.IsCalibrateOK), 0);
        QCOMPARE(c.points[15].y, 800);
    }

    // A strip's rate is the measured span divided by key gaps times pitch, and it scales the key
    // sizes. The pitch is height plus interval for the side strips and width plus interval for the
    // level strip.
    void strips()
    {
        HOTKEYINFO h{};
        h.expressKey = 1;
        h.CheckKey = 1;
        h.nHasLeftKey = 3;
        h.nHasRightKey = 1; // one key: nothing to measure the pitch by
        h.nHasLevelKey = 4;
        h.nHeight = 10;
        h.nWidth = 20;
        h.nInterval = 10;
        h.nRightT = 77;
        pool->AddToPool(board(1), h, FREQINFO{});
        POINTXY p[CAL_POINT_NUM];
        standardSet(p);
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        const HOTKEYINFO &r = pool->HotInfo[0];
        // Left: span 20 over 2 gaps of pitch 20 gives rate 0.5, height 5 around y 500.
        QCOMPARE(r.nLeftHeight, 5);
        QCOMPARE(r.nLeftWidth, 10);
        QCOMPARE(r.nLeftInterval, 5);
        // The scaled height 5 is halved to 2 in whole numbers: T is 500 - 2 = 498 and B is T + 5 =
        // 503.
        QCOMPARE(r.nLeftT, 498);
        QCOMPARE(r.nLeftB, 503);
        QCOMPARE(r.nLeftL, 45);
        QCOMPARE(r.nLeftR, 55);
        QCOMPARE(r.nLeftOff, 0);
        QCOMPARE(int(pool->CalInfo[0].IsCalibrateOK), 1);
        QCOMPARE(r.nRightT, 77); // the one-key strip keeps its values
        QCOMPARE(r.nRightHeight, 0);
        // Level: span 60 over 3 gaps of pitch 30 gives rate 2/3.
        QCOMPARE(r.nLevelWidth, 13);
        QCOMPARE(r.nLevelHeight, 6);
        QCOMPARE(r.nLevelOff, 0);

        // A board whose y grows upward: T lies above the target (larger y).
        standardSet(p);
        p[2] = {1000, 1900};
        p[6] = {1000, 100};
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(pool->CalInfo[0].nUDFlag, 0);
        QVERIFY(r.nLeftT > 500);
        // The same sums with the sign turned: 500 + 2 = 502, then 502 - 5 = 497.
        QCOMPARE(r.nLeftT, 502);
        QCOMPARE(r.nLeftB, 497);

        // With hotkey flag 0 the strips keep their values.
        g_nHotKeyFlag = 0;
        // A value the geometry would not produce, so any rewrite would show.
        pool->HotInfo[0].nLeftT = -5;
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(r.nLeftT, -5);
    }

    // With a pitch of 0 the rate would be 20 / (2 * 0), so the strip must be left alone.
    void zeroPitchStripIsSkipped()
    {
        HOTKEYINFO h{};
        h.expressKey = 1;
        h.CheckKey = 1;
        h.nHasLeftKey = 3; // height and interval 0: no pitch
        h.nLeftT = 9;
        pool->AddToPool(board(1), h, FREQINFO{});
        POINTXY p[CAL_POINT_NUM];
        standardSet(p);
        QCOMPARE(pool->SetCalInfo(0, CAL_POINT_NUM, p), 0);
        QCOMPARE(pool->HotInfo[0].nLeftT, 9);
    }
};

QTEST_APPLESS_MAIN(TstPool)
#include "tst_pool.moc"

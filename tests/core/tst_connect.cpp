// Boards entering and leaving: calibration by serial number or by map type, screen assignment,
// pipeline reset and pen release, saving a calibration, start-up preparation.

#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "platform/screens.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>

namespace {

// Drives boards into and out of the global connection pool and checks what follows: the
// calibration chosen, the screen area, the pens released and the calibration saved. A test builds
// a CONNECTINFO, passes it to Pub_BoardConnected, finds the slot in g_cPool and compares its
// entries; hooks and signal spies show the calls made on the way. Pool, calibration tables and
// mode flags are globals shared by all tests, so init puts them back to a known state first.
// Screens come from a fixed list that a test can change, followed by Pub_FreshScreenInfo where
// boards are already connected.
CONNECTINFO board(int comNo, int boardType, const char *sn, int flashUsedTimes = 0)
{
    CONNECTINFO ci{};
    ci.comNo = comNo;
    ci.boardType = boardType;
    ci.FlashUsedTimes = flashUsedTimes;
    std::strncpy(ci.SN, sn, sizeof ci.SN);
    return ci;
}

// Makes a 3 x 3 grid: the centre at index 0, then the eight outer points in a ring that starts at
// the smallest x and y. Base 5000 gives the centre (5000, 5000) and point 1 at (4100, 4100);
// entries from index 9 on are zero. As the centre equals the base, points[0].x alone tells which
// set was taken.
void fillSet(CALPOINT *set, int base)
{
    const int dx[9] = {0, -900, 0, 900, 900, 900, 0, -900, -900};
    const int dy[9] = {0, -900, -900, -900, 0, 900, 900, 900, 0};
    for (int i = 0; i < CALIBRATE_POINTS; ++i)
        set[i] = {i < 9 ? base + dx[i] : 0, i < 9 ? base + dy[i] : 0};
}

} // namespace

class TstConnect : public QObject
{
    Q_OBJECT
    QStringList calls;
    // The provider is registered by address, so it is a member that lives through all tests; a
    // test changes the layout by assigning m_rects.
    slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};

private slots:
    // Runs before each test function, and the tests rely on it: the pool is empty, so the first
    // board gets slot 0, and no entry is tied to a slot.
    void init()
    {
        g_cPool = CConnectPool();
        // Hooks set by a test may refer to its local variables, such as probes or resets, so they
        // must be gone before another test connects a board.
        resetPoolHooks();
        calls.clear();
        std::memset(g_stAutoCalInfo, 0, sizeof g_stAutoCalInfo);
        std::memset(g_stBoardScr, 0, sizeof g_stBoardScr);
        std::memset(g_stBoardPos, 0, sizeof g_stBoardPos);
        // After the memset seq would be 0, which is a real pool slot; -1 means that no connected
        // board uses the entry.
        for (auto &e : g_stAutoCalInfo)
            e.seq = -1;
        std::memset(g_pCalibratePoints, 0, sizeof g_pCalibratePoints);
        // Only map types 0 and 3 get a default set. Their centres, 2000 and 3000, differ from
        // those of the saved sets, so a test can see where a calibration came from.
        fillSet(g_pCalibratePoints[0], 2000);
        fillSet(g_pCalibratePoints[3], 3000);
        g_nTotalConnectNum = 1;
        g_nDualMode = 0;
        g_nCaliSavePos = 0;
        g_nHotKeyFlag = 1;
        screens.m_rects = {QRect(0, 0, 1920, 1080)};
        slate::setScreenProvider(&screens);
        PoolHooks &h = poolHooks();
        // The recorded strings keep the order of the calls. For a pen leaving, only port, pen and
        // type are kept; the two numbers between them are dropped.
        h.resetPipelineSlot = [this](int seq) { calls << QStringLiteral("reset %1").arg(seq); };
        h.penLeftBoard = [this](int comNo, int penID, int, int, int type) {
            calls << QStringLiteral("penLeft %1 %2 %3").arg(comNo).arg(penID).arg(type);
        };
    }
    // Takes the registered address back, so no provider stays set between tests.
    void cleanup() { slate::setScreenProvider(nullptr); }

    // The saved sets are 5001 for the 14-character number and 5000 for the 15-character one; the
    // defaults are 2000 and 3000. In these rows needSave is 1 where a default set is used or the
    // board has no map type, and 0 where a saved set matches.
    void calibrationBySerialNumber_data()
    {
        QTest::addColumn<int>("comNo");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QByteArray>("sn");
        QTest::addColumn<int>("totalConnect");
        QTest::addColumn<int>("savePos");
        QTest::addColumn<int>("flashUsed");
        QTest::addColumn<int>("centreX"); // 0: not calibrated
        QTest::addColumn<int>("needSave");
        QTest::newRow("15 characters: saved set")
            << 1 << 0 << QByteArray("0123456789ABCDE") << 1 << 0 << 0 << 5000 << 0;
        QTest::newRow("blanks trimmed first") << 1 << 0 << QByteArray("  0123456789ABCDE ") << 1 << 0 << 0 << 5000 << 0;
        // With one board, a 14-character number is not looked up although an entry for it exists:
        // the default set 2000 is taken. With two boards the same number finds its entry, 5001.
        QTest::newRow("14 characters: default set")
            << 1 << 0 << QByteArray("0123456789ABCD") << 1 << 0 << 0 << 2000 << 1;
        QTest::newRow("14 characters, two boards")
            << 1 << 0 << QByteArray("0123456789ABCD") << 2 << 0 << 0 << 5001 << 0;
        // A number made of zeros does not identify a board, so even with two boards the default
        // set is used.
        QTest::newRow("all zeros, two boards") << 1 << 0 << QByteArray("00000000000000") << 2 << 0 << 0 << 2000 << 1;
        // A full-length number without an entry does not fall back to the default set: the board
        // stays uncalibrated, and no save is asked for.
        QTest::newRow("unknown 15 characters") << 1 << 0 << QByteArray("ZZZZZZZZZZZZZZZ") << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("savePos 1 forces the set")
            << 1 << 0 << QByteArray("0123456789ABCDE") << 1 << 1 << 0 << 2000 << 1;
        QTest::newRow("CCD default set") << 2 << 3 << QByteArray("short") << 1 << 0 << 0 << 3000 << 1;
        QTest::newRow("no map type") << 2 << 4 << QByteArray("short") << 1 << 0 << 0 << 0 << 1;
        // These three rows differ in type and flash count. Port 601 with count 0 gets no set from
        // the PC, type 12 gets the default set, and count -1 brings the saved set 5000 back into
        // use.
        QTest::newRow("HID flash board") << 601 << 0 << QByteArray("0123456789ABCDE") << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("HID flash board type 12")
            << 601 << 12 << QByteArray("0123456789ABCDE") << 1 << 0 << 0 << 2000 << 1;
        QTest::newRow("HID board, PC calibration")
            << 601 << 0 << QByteArray("0123456789ABCDE") << 1 << 0 << -1 << 5000 << 0;
    }
    void calibrationBySerialNumber()
    {
        QFETCH(int, comNo);
        QFETCH(int, boardType);
        QFETCH(QByteArray, sn);
        QFETCH(int, totalConnect);
        QFETCH(int, savePos);
        QFETCH(int, flashUsed);
        QFETCH(int, centreX);
        QFETCH(int, needSave);
        // The shorter number is the beginning of the longer one and comes first in the table, so a
        // comparison by prefix would pick the wrong entry for the 15-character board.
        std::strcpy(g_stAutoCalInfo[2].SN, "0123456789ABCD");
        fillSet(g_stAutoCalInfo[2].points, 5001);
        g_stAutoCalInfo[2].valid = 1;
        std::strcpy(g_stAutoCalInfo[3].SN, "0123456789ABCDE");
        fillSet(g_stAutoCalInfo[3].points, 5000);
        g_stAutoCalInfo[3].valid = 1;
        g_nTotalConnectNum = totalConnect;
        g_nCaliSavePos = savePos;
        // A spy records only signals sent after it is made, so it must exist before the board
        // connects.
        QSignalSpy connected(&g_pubComClass, &PUBComClass::BoardConnected);

        QCOMPARE(Pub_BoardConnected(board(comNo, boardType, sn.constData(), flashUsed), HOTKEYINFO{}, FREQINFO{}), 0);
        const int seq = g_cPool.GetSeq(comNo);
        QCOMPARE(seq, 0);
        const CALINFO &cal = g_cPool.CalInfo[seq];
        QCOMPARE(int(cal.IsCalibrateOK), centreX ? 1 : 0);
        // Uncalibrated rows carry 0 in centreX, which is a mark and not an expected coordinate.
        if (centreX)
            QCOMPARE(cal.points[0].x, centreX);
        QCOMPARE(g_cPool.ConInfo[seq].needSaveAndSet, needSave);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected.first().first().toInt(), comNo);
        QVERIFY(calls.contains(QStringLiteral("reset 0")));
        QCOMPARE(QByteArray(g_cPool.ConInfo[seq].SN), sn.trimmed());
    }

    // Type 11 sets both the EMIR and the touch flag, type 1 neither. The hotkey data is not stored
    // unchanged: CheckKey goes in as 1 and is 0 in the pool.
    void boardFlags()
    {
        HOTKEYINFO h{};
        h.expressKey = 16;
        h.CheckKey = 1;
        Pub_BoardConnected(board(1, 11, "x"), h, FREQINFO{});
        QCOMPARE(g_cPool.ConInfo[0].nIsEMIR, 1);
        QCOMPARE(g_cPool.ConInfo[0].nIsTouchBoard, 1);
        QCOMPARE(g_cPool.HotInfo[0].CheckKey, 0);
        QCOMPARE(g_cPool.HotInfo[0].nKeyType, 1);
        Pub_BoardConnected(board(2, 1, "y"), HOTKEYINFO{}, FREQINFO{});
        QCOMPARE(g_cPool.ConInfo[1].nIsEMIR, 0);
        QCOMPARE(g_cPool.ConInfo[1].nIsTouchBoard, 0);
    }

    void fullPoolRefuses()
    {
        for (int i = 0; i < MAX_POOL_NUM; ++i)
            QCOMPARE(Pub_BoardConnected(board(1 + i, 0, "s"), HOTKEYINFO{}, FREQINFO{}), 0);
        // The successful connections have recorded resets. Clearing them lets the empty list prove
        // that a refused board touches no pipeline slot.
        calls.clear();
        QCOMPARE(Pub_BoardConnected(board(50, 0, "s"), HOTKEYINFO{}, FREQINFO{}), -1);
        QVERIFY(calls.isEmpty());
    }

    void screenAssignment()
    {
        // A second screen to the right of a 1920 x 1080 primary screen.
        screens.m_rects = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        // Position 2 puts a board on the second screen and position 1 on the main one. A board
        // that is not listed, such as OTHER, goes to the main screen too.
        std::strcpy(g_stBoardScr[0].SN, "SUBBOARD1");
        g_stBoardScr[0].position = 2;
        std::strcpy(g_stBoardScr[1].SN, "MAINBOARD");
        g_stBoardScr[1].position = 1;
        Pub_BoardConnected(board(1, 0, "SUBBOARD1"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(2, 0, "MAINBOARD"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(3, 0, "OTHER"), HOTKEYINFO{}, FREQINFO{});
        // Connecting a board is enough to fill these values; the test has not called
        // Pub_FreshScreenInfo yet.
        QCOMPARE(g_nSubScreenX, 1280);
        QCOMPARE(g_nSubScreenY, 1024);
        QCOMPARE(g_nSubStartX, 1920);
        QCOMPARE(g_nSubStartY, 0);
        const CONNECTINFO &sub = g_cPool.ConInfo[0];
        QCOMPARE(QRect(sub.ActScreenStartX, sub.ActScreenStartY, sub.ActScreenX, sub.ActScreenY),
                 QRect(1920, 0, 1280, 1024));
        for (int seq : {1, 2}) {
            const CONNECTINFO &m = g_cPool.ConInfo[seq];
            QCOMPARE(QRect(m.ActScreenStartX, m.ActScreenStartY, m.ActScreenX, m.ActScreenY), QRect(0, 0, 1920, 1080));
        }
        // A second screen above the primary one is found by the first probe row.
        screens.m_rects = {QRect(0, 0, 1920, 1080), QRect(0, -768, 1024, 768)};
        // The boards are already connected, so a changed layout reaches them only through this
        // call. The new screen starts at y = -768, and negative starts must be kept as they are.
        Pub_FreshScreenInfo();
        QCOMPARE(g_nSubStartY, -768);
        QCOMPARE(g_nSubScreenX, 1024);
        // One screen: no second screen at all.
        screens.m_rects = {QRect(0, 0, 1920, 1080)};
        Pub_FreshScreenInfo();
        QCOMPARE(g_nSubScreenX, 0);
        QCOMPARE(g_cPool.ConInfo[0].ActScreenX, 1920); // back on the main screen, not an empty area
        QCOMPARE(g_cPool.ConInfo[0].ActScreenStartX, 0);
    }

    // X11 puts the desktop's top-left corner at (0, 0): a monitor left of or above the primary one
    // moves the primary away from the origin. Boards on the main screen take its real origin,
    // boards assigned to the second screen keep it across refreshes, and a listed position 0 is
    // the second screen too.
    void screensWithPrimaryAwayFromOrigin_data()
    {
        QTest::addColumn<QRect>("primary");
        QTest::addColumn<QRect>("second");
        QTest::newRow("second screen left of the primary")
            << QRect(1920, 0, 1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("second screen above the primary")
            << QRect(0, 1080, 1920, 1080) << QRect(0, 0, 1920, 1080);
    }
    void screensWithPrimaryAwayFromOrigin()
    {
        QFETCH(QRect, primary);
        QFETCH(QRect, second);
        screens.m_rects = {primary, second};
        // Three cases in slots 0 to 2: not listed, listed with position 2, and listed with
        // position 0.
        std::strcpy(g_stBoardScr[0].SN, "SUBBOARD1");
        g_stBoardScr[0].position = 2;
        std::strcpy(g_stBoardScr[1].SN, "ZEROBOARD");
        g_stBoardScr[1].position = 0; // listed with position 0: not the main screen
        Pub_BoardConnected(board(1, 0, "MAINBOARD"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(2, 0, "SUBBOARD1"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(3, 0, "ZEROBOARD"), HOTKEYINFO{}, FREQINFO{});
        auto area = [](int seq) {
            const CONNECTINFO &c = g_cPool.ConInfo[seq];
            return QRect(c.ActScreenStartX, c.ActScreenStartY, c.ActScreenX, c.ActScreenY);
        };
        // The first pass checks the areas given at connection, the second those after a refresh
        // with unchanged screens. An area that depended on the previous one would drift between
        // the passes.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(area(0), primary);
            QCOMPARE(area(1), second);
            QCOMPARE(area(2), second);
            // The main screen is recognised by its real start. In the first row that is (1920, 0),
            // while (0, 0) belongs to the second screen, so a test against the origin would swap
            // them.
            QVERIFY(Pub_IsMainScreenStart(primary.x(), primary.y()));
            QVERIFY(!Pub_IsMainScreenStart(second.x(), second.y()));
            Pub_FreshScreenInfo(); // a display change: nothing moves
        }
        // A board the user put on the second screen (not listed) stays there across a refresh.
        Pub_SetScreenParm(1, second.width(), second.height(), second.x(), second.y());
        Pub_FreshScreenInfo();
        QCOMPARE(area(0), second);
        // The primary screen moves back to the origin when the second screen goes.
        screens.m_rects = {QRect(0, 0, 1920, 1080)};
        Pub_FreshScreenInfo();
        // With one screen left, all three boards return to it, including the one moved by
        // Pub_SetScreenParm.
        for (int seq : {0, 1, 2})
            QCOMPARE(area(seq), QRect(0, 0, 1920, 1080));
    }

    void dualModeSides()
    {
        g_nDualMode = 3;
        // The matching entry is at index 1 and the board lands in slot 0, so the side must be
        // found by serial number and not by index. An unmatched board keeps position 0.
        std::strcpy(g_stBoardPos[1].SN, "RIGHTBOARD");
        g_stBoardPos[1].position = 2;
        std::strcpy(g_stBoardPos[0].SN, "LEFT"); // five characters or fewer never match
        g_stBoardPos[0].position = 1;
        Pub_BoardConnected(board(1, 0, "RIGHTBOARD"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(2, 0, "LEFT"), HOTKEYINFO{}, FREQINFO{});
        QCOMPARE(g_cPool.ConInfo[0].nBoardPosition, 2);
        QCOMPARE(g_cPool.ConInfo[1].nBoardPosition, 0);
    }

    void disconnectReleasesPensAndSlot()
    {
        std::strcpy(g_stAutoCalInfo[3].SN, "0123456789ABCDE");
        fillSet(g_stAutoCalInfo[3].points, 5000);
        g_stAutoCalInfo[3].valid = 1;
        Pub_BoardConnected(board(7, 0, "0123456789ABCDE"), HOTKEYINFO{}, FREQINFO{});
        // seq links the saved entry to the pool slot that uses it, here slot 0.
        QCOMPARE(g_stAutoCalInfo[3].seq, 0);
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        calls.clear();
        Pub_BoardDisconnected(7);
        // The whole list is compared: one release for pen 0 of port 7 with type 4, and no pipeline
        // reset. The reset comes when a board next takes the slot.
        QCOMPARE(calls, QStringList{"penLeft 7 0 4"});
        QCOMPARE(g_cPool.GetSeq(7), -1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        // Only the link to the slot is cut. The entry stays valid, so the board finds its
        // calibration when it returns.
        QCOMPARE(g_stAutoCalInfo[3].seq, -1);
        QCOMPARE(g_stAutoCalInfo[3].valid, 1);
        QCOMPARE(gone.count(), 1);
        Pub_BoardDisconnected(7); // not in the pool: pens released, nothing else
        QCOMPARE(gone.count(), 1);
        // The board comes back fresh in the same slot.
        Pub_BoardConnected(board(7, 0, "0123456789ABCDE"), HOTKEYINFO{}, FREQINFO{});
        QVERIFY(calls.contains(QStringLiteral("reset 0")));
        QCOMPARE(int(g_cPool.ConInfo[0].comStatus), 0);
    }

    void disconnectOnDonglePort()
    {
        bool exists = true;
        int probes = 0;
        PoolHooks &h = poolHooks();
        h.dongleExists = [&] { return exists ? 1 : 0; };
        h.dongleComNo = [] { return 4; };
        // Adding the port number checks two things in one sum: a total of 4 means one probe, made
        // with the dongle's own number. The probe also makes the dongle disappear for later calls
        // of dongleExists.
        h.dongleCheckIfSupportRF = [&](int comNo) {
            probes += comNo;
            exists = false;
            return 0;
        };
        QSignalSpy refresh(&g_pubComClass, &PUBComClass::RefreshMenu);
        Pub_BoardConnected(board(3, 1, "a"), HOTKEYINFO{}, FREQINFO{});
        Pub_BoardConnected(board(5, 1, "b"), HOTKEYINFO{}, FREQINFO{});
        // The dongle reports 4. Board 3 leaving causes no probe, while board 5, one above the
        // dongle's number, does.
        Pub_BoardDisconnected(3);
        QCOMPARE(probes, 0);
        Pub_BoardDisconnected(5); // comNo of the dongle's port: probe it again
        QCOMPARE(probes, 4);
        QCOMPARE(refresh.count(), 1);
    }

    void saveCalibration()
    {
        slate::test::TestInstall install;
        install.setUpConfigDir();
        const QString cfg = QString::fromLocal8Bit(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
        slate::test::TestInstall::writeFile(cfg, "[COMMON]\ndebuglevel=0\n");
        CONNECTINFO ci = board(1, 0, "0123456789ABCDE", -1);
        Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}); // saved set not found: needSaveAndSet 0
        QCOMPARE(g_cPool.ConInfo[0].needSaveAndSet, 0);
        // Entry 0 is taken by another board, so the save has to move on to entry 1.
        std::strcpy(g_stAutoCalInfo[0].SN, "OTHERBOARD00001");
        g_stAutoCalInfo[0].valid = 1;
        CALPOINT set[CALIBRATE_POINTS];
        fillSet(set, 4000);
        POINTXY pts[CAL_POINT_NUM];
        // Only CAL_POINT_NUM points are copied: that is the count Pub_SaveCalibrateParm accepts as
        // a full set, as the call with 5 points further down shows.
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            pts[i] = {set[i].x, set[i].y};
        Pub_SaveCalibrateParm(1, CAL_POINT_NUM, pts, 0);
        QCOMPARE(g_stAutoCalInfo[1].seq, 0); // first free entry
        QCOMPARE(QByteArray(g_stAutoCalInfo[1].SN), QByteArray("0123456789ABCDE"));
        QCOMPARE(g_stAutoCalInfo[1].points[0].x, 4000);
        QCOMPARE(g_pCalibratePoints[0][0].x, 4000); // the default set of the map type too
        QCOMPARE(int(g_cPool.CalInfo[0].IsCalibrateOK), 1);
        QCOMPARE(int(g_cPool.ConInfo[0].calSaveWanted), 1);
        // The entry is written to the settings file.
        QVERIFY(slate::test::TestInstall::readFile(cfg).contains("0123456789ABCDE"));
        // Saving again replaces the entry in use.
        pts[0].x = 4100;
        // The board is already linked to entry 1 through seq, so the save overwrites it and entry
        // 2 stays free.
        Pub_SaveCalibrateParm(1, CAL_POINT_NUM, pts, 0);
        QCOMPARE(g_stAutoCalInfo[1].points[0].x, 4100);
        QCOMPARE(g_stAutoCalInfo[2].valid, 0);

        // All 8 entries belong to other boards: one of them is replaced.
        g_cPool = CConnectPool();
        for (int i = 0; i < BOARDCAL_ENTRIES; ++i) {
            // A single digit for i keeps each number at 15 characters. With seq at -1 none of
            // these entries is in use by a connected board.
            std::snprintf(g_stAutoCalInfo[i].SN, sizeof g_stAutoCalInfo[i].SN, "OTHERBOARD0000%d", i);
            g_stAutoCalInfo[i].valid = 1;
            g_stAutoCalInfo[i].seq = -1;
        }
        Pub_BoardConnected(board(2, 0, "NEWBOARD0000001", -1), HOTKEYINFO{}, FREQINFO{});
        Pub_SaveCalibrateParm(2, CAL_POINT_NUM, pts, 0);
        // Which entry is replaced is left open; the new board must own exactly one of the eight.
        int mine = 0;
        for (const auto &e : g_stAutoCalInfo)
            mine += QByteArray(e.SN) == "NEWBOARD0000001" ? 1 : 0;
        QCOMPARE(mine, 1);

        // Not in the pool, or not a full set: nothing is kept.
        const QByteArray saved = slate::test::TestInstall::readFile(cfg);
        // Changes the data first, so that a save made by mistake would alter the file; with the
        // old value the bytes could come out the same.
        pts[0].x = 4200;
        Pub_SaveCalibrateParm(99, CAL_POINT_NUM, pts, 0);
        Pub_SaveCalibrateParm(2, 5, pts, 0);
        QCOMPARE(slate::test::TestInstall::readFile(cfg), saved);

        // A set without a slope on an axis is refused before anything is kept: the file, the
        // default set of the map type and the board's mapping keep the previous calibration.
        const int seq2 = g_cPool.GetSeq(2);
        const int defaultX = g_pCalibratePoints[0][0].x;
        // Each point has x = 30000, so x has no spread to work out a scale from, while y runs from
        // 20000 upwards.
        POINTXY flat[CAL_POINT_NUM];
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            flat[i] = {30000, 20000 + i};
        Pub_SaveCalibrateParm(2, CAL_POINT_NUM, flat, 0);
        QCOMPARE(slate::test::TestInstall::readFile(cfg), saved);
        QCOMPARE(g_pCalibratePoints[0][0].x, defaultX);
        QCOMPARE(int(g_cPool.CalInfo[seq2].IsCalibrateOK), 1);
        // 4100 comes from the last accepted save of this board, not from the refused sets with
        // 4200 and 30000.
        QCOMPARE(g_cPool.CalInfo[seq2].points[0].x, 4100);
    }

    void pubInitPreparesState()
    {
        // Validity is worked out from the contents: an entry with a name and one non-zero
        // coordinate becomes valid, while entry 5, marked valid but without points, loses the
        // mark. The slot link 3 must be dropped as well, because no board is connected yet.
        std::strcpy(g_stBoardCalInfo[1].SN, "Room 1");
        g_stBoardCalInfo[1].points[4].x = 7;
        g_stBoardCalInfo[1].seq = 3;
        g_stAutoCalInfo[5].valid = 1; // no points: not valid
        g_nWriteFlash = 1;
        g_nLightTest = 1;
        g_nDualMode = 3;
        int resets = 0;
        poolHooks().resetPipelineAll = [&] { ++resets; };
        VOS_ThreadId id{0};
        // Leaves an entry in the thread list, so the count of 0 after PubInit shows that the list
        // was cleared.
        VOS_CreateThread(
            &id, [](void *) -> unsigned { return 0; }, nullptr);
        PubInit();
        QCOMPARE(g_stBoardCalInfo[1].valid, 1);
        QCOMPARE(g_stBoardCalInfo[1].seq, -1);
        QCOMPARE(g_stAutoCalInfo[5].valid, 0);
        QCOMPARE(g_nWriteFlash, 0);
        QCOMPARE(g_nLightTest, 0);
        // Dual mode 3 makes PubInit expect two boards; init had set the number to 1.
        QCOMPARE(g_nTotalConnectNum, 2);
        QCOMPARE(resets, 1);
        QCOMPARE(VOS_ThreadCount(), 0);
        g_nDualMode = 0;
        // init does not clear this table, so the test removes its own entry.
        std::memset(g_stBoardCalInfo, 0, sizeof g_stBoardCalInfo);
    }

    void defaultHotkeyInfo()
    {
        HOTKEYINFO h{};
        h.expressKey = 4;
        h.nHasLeftKey = 3;
        // With flag 0 the keys reported by the board are wiped. With flag 3 the forced values
        // replace them: the 7 arrives as expressKey and the closing 6 as nInterval, and CheckKey
        // is set to 1.
        g_nHotKeyFlag = 0;
        Pub_SetDefaultHotkeyInfo(&h, 0);
        QCOMPARE(h.expressKey, 0);
        QCOMPARE(h.nHasLeftKey, 0);
        g_nHotKeyFlag = 3;
        g_strForceKey = {3, 7, 1, 2, 3, 40, 50, 6};
        Pub_SetDefaultHotkeyInfo(&h, 0);
        QCOMPARE(h.expressKey, 7);
        QCOMPARE(h.nHasLevelKey, 3);
        QCOMPARE(h.nInterval, 6);
        QCOMPARE(h.CheckKey, 1);
        // init does not touch g_strForceKey, so without this line the forced values would carry
        // over into later tests.
        g_strForceKey = {1, 0, 0, 0, 0, 0, 0, 0};
    }

    // The map type is the index of the default calibration set, and -1 means there is none. The
    // side of an EM board counts only in dual mode: position 1 gives 1 with mode 0 but 4 with mode
    // 1. Type 10 has no map type, unlike type 1.
    void mapTypes_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("dualMode");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("map");
        QTest::newRow("IR") << 0 << 0 << 0 << 0;
        QTest::newRow("CAP") << 15 << 0 << 0 << 0;
        QTest::newRow("EM") << 1 << 0 << 1 << 1;
        QTest::newRow("EM left, dual 1") << 1 << 1 << 1 << 4;
        QTest::newRow("EM right, dual 2") << 1 << 2 << 2 << 5;
        QTest::newRow("AR") << 2 << 0 << 0 << 2;
        QTest::newRow("TKCCD") << 14 << 0 << 0 << 3;
        QTest::newRow("WB") << 4 << 0 << 0 << -1;
        QTest::newRow("EM type 10") << 10 << 0 << 0 << -1;
    }
    void mapTypes()
    {
        QFETCH(int, boardType);
        QFETCH(int, dualMode);
        QFETCH(int, position);
        QFETCH(int, map);
        g_nDualMode = dualMode;
        CONNECTINFO ci = board(1, boardType, "");
        // Set by hand because GetCalibrateSeq is called directly; in normal use the side is filled
        // in when the board connects.
        ci.nBoardPosition = position;
        QCOMPARE(GetCalibrateSeq(ci), map);
        g_nDualMode = 0;
    }
};

// This form creates no GUI application, so real screens cannot be queried and the layouts have to
// come from the fixed provider.
QTEST_GUILESS_MAIN(TstConnect)
#include "tst_connect.moc"

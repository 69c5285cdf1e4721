// The hotkey-strip calibration: strip geometry and key rectangles from the six strip points, the
// target order per strip, and a whole run through the page into the key layout.

#include "burning/hotkey_geometry.h"
#include "calibration/hotkeycalibrate.h"
#include "shell/calibration_windows.h"
#include "shell/duzoraruvcomm.h"
#include "tests/calibration/calibration_fixture.h"

#include <QtTest>

#include <cstring>

using namespace caltest;

namespace {

BOARDINFO boardInfo(int left, int right, int bottom, int height = 40, int width = 30, int interval = 10)
{
    BOARDINFO b{};
    b.nLeftHotkeyNum = left;
    b.nRightHotkeyNum = right;
    b.nBottomHotkeyNum = bottom;
    b.nHotkeyHeight = height;
    b.nHotkeyWidth = width;
    b.nHotkeyInterval = interval;
    return b;
}

const slate::burning::HotkeyGeometryNames kNames = {"test", "test", "points", "geometry", "keys"};

QVector<int> fields(const REALHOTKEYINFO &g)
{
    QVector<int> v(21);
    std::memcpy(v.data(), &g, sizeof g);
    return v;
}

} // namespace

class TestHotkeyCalibrate : public QObject
{
    Q_OBJECT

private slots:
    // A strip of 5 keys whose outer key points lie 400 units apart with key height 40 and interval
    // 10 has the scale 400 / 4 / 50 = 2; the first key is centred on the upper point and the keys
    // step by 100 units, downwards when the upper point is above the lower one, upwards otherwise.
    void stripGeometry_data()
    {
        QTest::addColumn<QVector<int>>("pts"); // 12 values: six points
        QTest::addColumn<QVector<int>>("counts"); // left, right, bottom
        QTest::addColumn<QVector<int>>("expect"); // the 21 fields
        const QVector<int> none(21, 0);
        QTest::newRow("left, upper above lower")
            << QVector<int>{1000, 2000, 1000, 2400, 0, 0, 0, 0, 0, 0, 0, 0} << QVector<int>{5, 0, 0}
            << QVector<int>{80, 60, 20, 0, 0, 0, 0, 0, 0, 970, 1960, 1030, 2040, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("left, upper below lower: corners swapped")
            << QVector<int>{1000, 2400, 1000, 2000, 0, 0, 0, 0, 0, 0, 0, 0} << QVector<int>{5, 0, 0}
            << QVector<int>{80, 60, 20, 0, 0, 0, 0, 0, 0, 1030, 2440, 970, 2360, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("right, near the edge: half a key folds back")
            << QVector<int>{0, 0, 0, 0, 20, 30, 20, 430, 0, 0, 0, 0} << QVector<int>{0, 5, 0}
            << QVector<int>{0, 0, 0, 80, 60, 20, 0, 0, 0, 0, 0, 0, 0, 10, 10, 50, 70, 0, 0, 0, 0};
        QTest::newRow("bottom keeps the nominal sizes")
            << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0, 5000, 30000, 9000, 30000} << QVector<int>{0, 0, 4}
            << QVector<int>{0, 0, 0, 0, 0, 0, 40, 30, 10, 0, 0, 0, 0, 0, 0, 0, 0, 4985, 29980, 5015, 30020};
        QTest::newRow("equal y on a side strip: scale 0")
            << QVector<int>{1000, 2000, 1000, 2000, 0, 0, 0, 0, 0, 0, 0, 0} << QVector<int>{5, 0, 0}
            << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 2000, 1000, 2000, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("first point at x 0: strip not measured")
            << QVector<int>{0, 2000, 0, 2400, 0, 0, 0, 0, 0, 0, 0, 0} << QVector<int>{5, 0, 0} << none;
        QTest::newRow("strip absent from the board")
            << QVector<int>{1000, 2000, 1000, 2400, 0, 0, 0, 0, 0, 0, 0, 0} << QVector<int>{0, 5, 0} << none;
    }
    void stripGeometry()
    {
        QFETCH(QVector<int>, pts);
        QFETCH(QVector<int>, counts);
        QFETCH(QVector<int>, expect);
        POINTXY p[6], copy[6] = {};
        std::memcpy(p, pts.constData(), sizeof p);
        REALHOTKEYINFO g{};
        slate::burning::SaveHotkeyCalibrateParm(6, p, &g, boardInfo(counts[0], counts[1], counts[2]), copy, kNames);
        QCOMPARE(fields(g), expect);
        QCOMPARE(std::memcmp(copy, p, sizeof p), 0);
    }

    // A side strip of one key, or a key height plus interval of 0, has no scale: the strip keeps
    // what it had (no division by zero, no infinite size turned into an integer).
    void stripWithoutScaleKeepsItsValues_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("interval");
        QTest::newRow("one key") << 1 << 40 << 10;
        QTest::newRow("height plus interval 0") << 5 << 10 << -10;
        QTest::newRow("scale beyond int") << 5 << 2000000000 << -1999999999;
    }
    void stripWithoutScaleKeepsItsValues()
    {
        QFETCH(int, keys);
        QFETCH(int, height);
        QFETCH(int, interval);
        REALHOTKEYINFO g;
        std::memset(&g, 0x11, sizeof g);
        const REALHOTKEYINFO before = g;
        const POINTXY p[6] = {{1000, 2000}, {1000, 60000}, {1000, 2000}, {1000, 60000}, {0, 0}, {0, 0}};
        POINTXY copy[6];
        slate::burning::SaveHotkeyCalibrateParm(6, p, &g, boardInfo(keys, keys, 0, height, 30, interval), copy,
                                                kNames);
        QCOMPARE(fields(g), fields(before));
    }

    // Key rectangles from the geometry: entry k of a strip steps k pitches from the first key, in
    // the direction of the measured points; unused entries stay untouched.
    void keyRectangles_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QVector<int>>("rect"); // X0, X1, Y0, Y1
        QTest::newRow("left key 0") << false << 0 << QVector<int>{970, 1030, 1960, 2040};
        QTest::newRow("left key 4") << false << 4 << QVector<int>{970, 1030, 2360, 2440};
        QTest::newRow("left key 4, strip upwards") << true << 4 << QVector<int>{1030, 970, 2040, 1960};
        QTest::newRow("left key 5 unused") << false << 5 << QVector<int>{0, 0, 0, 0};
        QTest::newRow("bottom key 2") << false << 102 << QVector<int>{5065, 5095, 29980, 30020};
        QTest::newRow("bottom key 2, strip leftwards") << true << 102 << QVector<int>{8935, 8905, 30020, 29980};
    }
    void keyRectangles()
    {
        QFETCH(bool, reversed);
        QFETCH(int, entry);
        QFETCH(QVector<int>, rect);
        POINTXY p[6] = {{1000, 2000}, {1000, 2400}, {0, 0}, {0, 0}, {5000, 30000}, {9000, 30000}};
        if (reversed) {
            std::swap(p[0], p[1]);
            std::swap(p[4], p[5]);
        }
        REALHOTKEYINFO g{};
        POINTXY copy[6];
        slate::burning::SaveHotkeyCalibrateParm(6, p, &g, boardInfo(5, 0, 4), copy, kNames);
        KEYBOUNDINFO k{};
        for (int i = 0; i < 5; ++i)
            k.nSeqNo[i] = i + 1;
        for (int i = 0; i < 4; ++i)
            k.nSeqNo[100 + i] = i + 1;
        QCOMPARE(slate::burning::SetHotkeyBoundInfo(&k, g, copy, kNames), 0);
        QCOMPARE((QVector<int>{k.X0[entry], k.X1[entry], k.Y0[entry], k.Y1[entry]}), rect);
    }

    // Solution 16: the first three bottom keys get fixed areas, measured or not, used or not.
    void solution16FixedBottomKeys_data()
    {
        QTest::addColumn<int>("solution");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QVector<int>>("rect");
        QTest::newRow("16, key 100") << 16 << 100 << QVector<int>{588, 14297, 31757, 32298};
        QTest::newRow("16, key 101") << 16 << 101 << QVector<int>{18417, 32158, 31990, 32474};
        QTest::newRow("16, key 102") << 16 << 102 << QVector<int>{15452, 17426, 31941, 32442};
        QTest::newRow("16, key 103 measured") << 16 << 103 << QVector<int>{5105, 5135, 29980, 30020};
        QTest::newRow("15, key 100 measured") << 15 << 100 << QVector<int>{4985, 5015, 29980, 30020};
    }
    void solution16FixedBottomKeys()
    {
        QFETCH(int, solution);
        QFETCH(int, entry);
        QFETCH(QVector<int>, rect);
        const POINTXY p[6] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5000, 30000}, {9000, 30000}};
        REALHOTKEYINFO g{};
        POINTXY copy[6];
        slate::burning::SaveHotkeyCalibrateParm(6, p, &g, boardInfo(0, 0, 4), copy, kNames);
        KEYBOUNDINFO k{};
        k.nSolutionId = solution;
        k.nSeqNo[100] = k.nSeqNo[103] = 1; // 101 and 102 not used
        slate::burning::SetHotkeyBoundInfo(&k, g, copy, kNames);
        QCOMPARE((QVector<int>{k.X0[entry], k.X1[entry], k.Y0[entry], k.Y1[entry]}), rect);
    }

    // The targets shown one after the other for each combination of strips; -1 ends the run.
    void targetOrder_data()
    {
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<QVector<int>>("targets");
        QTest::newRow("left only") << QVector<int>{3, 0, 0} << QVector<int>{0, 1};
        QTest::newRow("right only") << QVector<int>{0, 3, 0} << QVector<int>{2, 3};
        QTest::newRow("bottom only") << QVector<int>{0, 0, 3} << QVector<int>{4, 5};
        QTest::newRow("left and bottom") << QVector<int>{3, 0, 3} << QVector<int>{0, 1, 4, 5};
        QTest::newRow("left and right") << QVector<int>{3, 3, 0} << QVector<int>{0, 1, 2, 3};
        QTest::newRow("all three") << QVector<int>{3, 3, 3} << QVector<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("one-key strip") << QVector<int>{1, 0, 0} << QVector<int>{0, 1};
    }
    void targetOrder()
    {
        QFETCH(QVector<int>, counts);
        QFETCH(QVector<int>, targets);
        CalEnv env;
        BoardSpec spec;
        spec.points = 0;
        const int seq = addCalBoard(7, spec);
        gui_seqNo = seq;
        g_stBoardInfo = boardInfo(counts[0], counts[1], counts[2]);
        g_stRealHotkeyInfo = REALHOTKEYINFO{};
        HotkeyCalibrate page;
        page.setAttribute(Qt::WA_DeleteOnClose, false);
        page.OnInitDialog();
        QCOMPARE(gui_WidgetType, 3);
        for (int i = 0; i < targets.size(); ++i) {
            QCOMPARE(page.paintCount(), targets[i]);
            QVERIFY(!page.calibrateOK());
            page.OnWBClicked(1000 + 3000 * i, 2000 + 3000 * i);
            page.ResetEffectivePoints();
        }
        QVERIFY(page.calibrateOK());
        QCOMPARE(page.paintCount(), 7);
        // Points of absent strips are (0, 0); later samples are ignored.
        for (int s = 0; s < 3; ++s)
            if (counts[s] == 0)
                QCOMPARE(page.point(2 * s).x + page.point(2 * s + 1).y, 0);
        page.OnWBClicked(50000, 50000);
        QCOMPARE(page.effectivePoints(), 0);
        if (counts[0] == 1) // the one-key strip kept its (zero) geometry
            QCOMPARE(fields(g_stRealHotkeyInfo), QVector<int>(21, 0));
        gui_WidgetType = -1;
    }

    // No strip at all: nothing to show, every sample ignored.
    void noStripIgnoresSamples()
    {
        CalEnv env;
        gui_seqNo = addCalBoard(7, BoardSpec{});
        g_stBoardInfo = boardInfo(0, 0, 0);
        HotkeyCalibrate page;
        page.setAttribute(Qt::WA_DeleteOnClose, false);
        page.OnInitDialog();
        QCOMPARE(page.paintCount(), 0);
        for (int i = 0; i < 5; ++i)
            page.OnWBClicked(1000, 1000);
        QCOMPARE(page.adjustCount(), 0);
        QVERIFY(!page.calibrateOK());
    }

    // A whole run: P + 1 samples per target, pen-up between; the page ends calibration mode,
    // writes the key layout and asks the board-information window for its key totals and write
    // button. Without that window both steps are skipped and nothing else breaks.
    void completedRunWritesTheKeyLayout_data()
    {
        QTest::addColumn<bool>("burnWindow");
        QTest::newRow("board-information window present") << true;
        QTest::newRow("no board-information window") << false;
    }
    void completedRunWritesTheKeyLayout()
    {
        QFETCH(bool, burnWindow);
        CalEnv env;
        BoardSpec spec;
        spec.points = 3;
        spec.offset = 50;
        spec.jump = 300;
        const int seq = addCalBoard(7, spec);
        gui_seqNo = seq;
        QCOMPARE(Pub_StartCalibrate(7), 0);
        g_stBoardInfo = boardInfo(5, 0, 0);
        g_stKeyInfo = KEYBOUNDINFO{};
        for (int i = 0; i < 5; ++i)
            g_stKeyInfo.nSeqNo[i] = i + 1;
        g_stRealHotkeyInfo = REALHOTKEYINFO{};
        QStringList calls;
        auto &links = slate::calibration::calibrationLinks();
        const auto saved = links;
        links.burnUpdateHotkeyTotalNum = nullptr;
        links.burnSetButtonEnabled = nullptr;
        if (burnWindow) {
            links.burnUpdateHotkeyTotalNum = [&] { calls << "total"; };
            links.burnSetButtonEnabled = [&](int b, int on) { calls << QString("button %1 %2").arg(b).arg(on); };
        }
        HotkeyCalibrate page;
        page.setAttribute(Qt::WA_DeleteOnClose, false);
        page.OnInitDialog();
        // Three samples are not enough, the fourth takes the point (mean of the four).
        for (int y : {1999, 2001, 2000})
            page.OnWBClicked(1000, y);
        QCOMPARE(page.adjustCount(), 0);
        page.OnWBClicked(1000, 2000);
        QCOMPARE(page.adjustCount(), 1);
        QCOMPARE(page.point(0).y, 2000);
        page.ResetEffectivePoints();
        for (int i = 0; i < 4; ++i)
            page.OnWBClicked(1000, 2400);
        QVERIFY(page.calibrateOK());
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, int(COMSTATUS_NORMAL));
        QCOMPARE(g_pHotkeyCalibratePoints[1].y, 2400);
        QCOMPARE((QVector<int>{g_stKeyInfo.X0[4], g_stKeyInfo.X1[4], g_stKeyInfo.Y0[4], g_stKeyInfo.Y1[4]}),
                 (QVector<int>{970, 1030, 2360, 2440}));
        QCOMPARE(calls, burnWindow ? (QStringList{"total", "button 5 1"}) : QStringList());
        links = saved;
        gui_WidgetType = -1;
    }

    // Opened by the board-information window: the board of slot 0 is calibrated whatever slot
    // was worked on before; in burn mode its calibration points reach the page through the main
    // window, and its calibration mode ends with the last target.
    void openedForSlotZero()
    {
        CalEnv env;
        InstallCalibrationWindows();
        BoardSpec spec;
        spec.points = 0;
        const int first = addCalBoard(5, spec);
        gui_seqNo = addCalBoard(6, spec);
        QCOMPARE(first, 0);
        g_stBoardInfo = boardInfo(0, 0, 4);
        g_gui_nBurnMode = 1;
        DuzoRaruvComm w;
        QPointer<HotkeyCalibrate> page = OpenHotkeyCalibrate();
        QCOMPARE(gui_seqNo, 0);
        QCOMPARE(int(g_cPool.ConInfo[0].comStatus), int(COMSTATUS_CALIBRATE));
        QCOMPARE(page->paintCount(), 4);
        w.GetCalibratePoint(0, 5000, 30000);
        w.PenLeftBoard(5);
        w.GetCalibratePoint(0, 9000, 30000);
        QVERIFY(page->calibrateOK());
        QCOMPARE(int(g_cPool.ConInfo[0].comStatus), int(COMSTATUS_NORMAL));
        QCOMPARE(g_pHotkeyCalibratePoints[5].x, 9000);
        page->close();
        QTRY_VERIFY(!page);
        pageReceivers() = PageReceivers();
        g_gui_nBurnMode = 0;
    }

    // Esc asks to quit; after 21 repaints calibration mode ends and the page closes.
    void escapeQuitsAfterItsNotice()
    {
        CalEnv env;
        const int seq = addCalBoard(7, BoardSpec{});
        gui_seqNo = seq;
        QCOMPARE(Pub_StartCalibrate(7), 0);
        g_stBoardInfo = boardInfo(3, 0, 0);
        QPointer<HotkeyCalibrate> page = new HotkeyCalibrate;
        page->resize(1920, 1080);
        page->OnInitDialog();
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(page->quitFlag(), 1);
        for (int i = 0; i < 20; ++i)
            page->grab();
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, int(COMSTATUS_CALIBRATE));
        page->grab();
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, int(COMSTATUS_NORMAL));
        QTRY_VERIFY(!page);
        QCOMPARE(gui_WidgetType, -1);
    }
};

QTEST_MAIN(TestHotkeyCalibrate)
#include "tst_hotkeycalibrate.moc"

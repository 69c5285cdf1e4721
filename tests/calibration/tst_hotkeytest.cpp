// The hotkey test page: dots, key boxes, grid, panel texts and rates drawn into the page image,
// fed directly and through the signal hub from a worker thread.

#include "calibration/hotkeytest.h"
#include "core/pool/hub.h"
#include "shell/calibration_windows.h"
#include "shell/duzoraruvcomm.h"
#include "shell/tool_windows.h"
#include "tests/calibration/calibration_fixture.h"
#include "tests/support/fake_clock.h"

#include <QRegularExpression>
#include <QtTest>

#include <thread>

using namespace caltest;

namespace {

// Page geometry on the 1920 x 1080 test screen: panel x, eighth height, panel base line.
constexpr int X0 = 720, E = 135, B = 675;
const QColor kBackground(100, 100, 100);
const QColor kPlum(221, 160, 221);

struct Drawn
{
    QPoint at;
    QString text;
    QColor colour;
};

struct TestBoard
{
    int comNo = 7;
    int boardType = 2;
    bool calibrated = true;
    int left = 0, right = 0, bottom = 0;
};

// A board on the whole test screen; answers its slot.
int addTestBoard(const TestBoard &t)
{
    BoardSpec spec;
    spec.boardType = t.boardType;
    spec.left = t.left;
    spec.right = t.right;
    spec.bottom = t.bottom;
    const int seq = addCalBoard(t.comNo, spec);
    CONNECTINFO &c = g_cPool.ConInfo[seq];
    c.ActScreenX = 1920;
    c.ActScreenY = 1080;
    c.nFreqBase = 1000000;
    g_cPool.CalInfo[seq].IsCalibrateOK = t.calibrated ? 1 : 0;
    HOTKEYINFO &h = g_cPool.HotInfo[seq];
    // First-key rectangles of 300 x 300 board units.
    h.nLeftL = h.nRightL = h.nLevelL = 100;
    h.nLeftT = h.nRightT = h.nLevelT = 200;
    h.nLeftR = h.nRightR = h.nLevelR = 400;
    h.nLeftB = h.nRightB = h.nLevelB = 500;
    return seq;
}

struct PageEnv : CalEnv
{
    QList<Drawn> texts;

    // A page for the slot, drawn once, recording its texts, not deleted on close.
    HotKeyTest *open(int seq)
    {
        gui_seqNo = seq;
        auto *page = new HotKeyTest;
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        page->resize(1920, 1080);
        page->setTextRecorder([this](QPoint at, const QString &s, QColor c) { texts << Drawn{at, s, c}; });
        page->drawTestPage();
        return page;
    }
    // The last text drawn at a baseline position.
    QString at(int x, int y) const
    {
        for (int i = texts.size() - 1; i >= 0; --i)
            if (texts[i].at == QPoint(x, y))
                return texts[i].text;
        return QString();
    }
};

TESTPOINTINFO sample(int penType, int penID, int pixX = 1510, int pixY = 905, int parm1 = 0, int parm2 = 0)
{
    TESTPOINTINFO p{};
    p.penID = penID;
    p.MTPenID = penID;
    p.OrgX = 1000;
    p.OrgY = 2000;
    p.pixX = pixX;
    p.pixY = pixY;
    p.penType = penType;
    p.reserved[0] = parm1;
    p.reserved[1] = parm2;
    return p;
}

} // namespace

class TestHotKeyTest : public QObject
{
    Q_OBJECT

private slots:
    // The dot of a sample at its screen position, coloured by the board family, the pen kind and
    // the pen or touch id; no dot on a board without calibration.
    void dotColours_data()
    {
        QTest::addColumn<int>("board");   // slot's board type
        QTest::addColumn<int>("sensor");  // sample's board type
        QTest::addColumn<int>("penType");
        QTest::addColumn<int>("penID");
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("EM pen 1 down") << 1 << 1 << 1 << 1 << true << QColor(255, 0, 0);
        QTest::newRow("EM pen 2 down") << 1 << 1 << 1 << 2 << true << QColor(0, 255, 0);
        QTest::newRow("EM+IR pen 1 down") << 11 << 1 << 1 << 1 << true << QColor(128, 0, 128);
        QTest::newRow("EM+IR pen 2 down") << 7 << 1 << 1 << 2 << true << QColor(153, 51, 0);
        QTest::newRow("EM pen up") << 10 << 1 << 3 << 1 << true << QColor(240, 255, 240);
        QTest::newRow("EM right button") << 12 << 1 << 4 << 1 << true << QColor(255, 255, 0);
        QTest::newRow("EM reserved") << 1 << 1 << 5 << 2 << true << QColor(0, 0, 255);
        QTest::newRow("EM eraser") << 1 << 1 << 6 << 1 << true << QColor(255, 255, 0);
        QTest::newRow("EM brush") << 1 << 1 << 11 << 1 << true << QColor(30, 144, 255);
        QTest::newRow("EM kind 13: no dot") << 1 << 1 << 13 << 1 << true << kBackground;
        QTest::newRow("touch id 0") << 2 << 0 << 1 << 0 << true << QColor(Qt::red);
        QTest::newRow("touch id 1") << 0 << 0 << 8 << 1 << true << QColor(Qt::green);
        QTest::newRow("touch id 2") << 3 << 0 << 14 << 2 << true << QColor(Qt::magenta);
        QTest::newRow("touch id 3") << 9 << 0 << 15 << 3 << true << QColor(Qt::blue);
        QTest::newRow("touch id 6") << 13 << 0 << 1 << 6 << true << QColor(Qt::magenta);
        QTest::newRow("EM+IR touch id 1") << 11 << 0 << 1 << 1 << true << QColor(Qt::green);
        QTest::newRow("touch not calibrated") << 2 << 0 << 1 << 0 << false << kBackground;
        QTest::newRow("other family") << 4 << 0 << 1 << 0 << true << kBackground;
    }
    void dotColours()
    {
        QFETCH(int, board);
        QFETCH(int, sensor);
        QFETCH(int, penType);
        QFETCH(int, penID);
        QFETCH(bool, calibrated);
        QFETCH(QColor, colour);
        PageEnv env;
        TestBoard b;
        b.boardType = board;
        b.calibrated = calibrated;
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(b)));
        page->drawAdjustPointImage(7, sensor, sample(penType, penID));
        QCOMPARE(page->image().pixelColor(1510, 905), colour);
    }

    // Key boxes of the three strips, only while the layout is measured (key type 0) and the
    // hotkey flag is on; the grid of 31 dotted lines each way.
    void keyBoxesAndGrid_data()
    {
        QTest::addColumn<int>("hotkeyFlag");
        QTest::addColumn<int>("keyType");
        QTest::addColumn<bool>("boxes");
        QTest::newRow("strips shown") << 1 << 0 << true;
        QTest::newRow("hotkey flag off") << 0 << 0 << false;
        QTest::newRow("fixed key set") << 1 << 1 << false;
    }
    void keyBoxesAndGrid()
    {
        QFETCH(int, hotkeyFlag);
        QFETCH(int, keyType);
        QFETCH(bool, boxes);
        PageEnv env;
        g_nHotKeyFlag = hotkeyFlag;
        TestBoard b;
        b.left = b.right = 3;
        b.bottom = 4;
        const int seq = addTestBoard(b);
        g_cPool.HotInfo[seq].nKeyType = keyType;
        std::unique_ptr<HotKeyTest> page(env.open(seq));
        const QImage &img = page->image();
        // Side keys 162 high (810 / 5) from y 135 every 166; bottom keys 240 wide (1440 / 6) from
        // x 240 every 244, 30 high from y 1030.
        const QPoint inside[3] = {{15, 135 + 166 + 50}, {1900, 135 + 2 * 166 + 50}, {240 + 2 * 244 + 100, 1045}};
        for (const QPoint &pt : inside)
            QCOMPARE(img.pixelColor(pt) == kPlum, boxes);
        if (boxes) {
            QCOMPARE(img.pixelColor(15, 135), QColor(Qt::white)); // outline
            QCOMPARE(img.pixelColor(15, 299), kBackground);       // gap between keys
            QCOMPARE(img.pixelColor(1900, 135 + 3 * 166 + 50), kBackground); // no fourth right key
            QVERIFY(env.at(X0, E + 60).startsWith("T313"));
            QVERIFY(env.at(X0, E + 80).startsWith("T318"));
            QVERIFY(env.at(X0, E + 100).startsWith("T319"));
        }
        auto blacks = [&](int x0, int y0, int dx, int dy) {
            int n = 0;
            for (int i = 0; i < 20; ++i)
                n += img.pixelColor(x0 + i * dx, y0 + i * dy) == QColor(Qt::black);
            return n;
        };
        QVERIFY(blacks(60, 210, 0, 1) >= 5); // vertical line at 1 x 1920 / 32
        QCOMPARE(blacks(61, 210, 0, 1), 0);
        QVERIFY(blacks(100, 33, 1, 0) >= 5); // horizontal line at trunc(1 x 1080 / 32)
        QCOMPARE(blacks(100, 34, 1, 0), 0);
        QCOMPARE(img.pixelColor(1510, 905), kBackground);
    }

    // The panel lines of a sample: position by pen or touch id, the shown coordinates (factor
    // times the raw value plus 0 to 9), the frequencies from the board's clock, the pen tray.
    void sampleTexts_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("penType");
        QTest::addColumn<int>("penID");
        QTest::addColumn<int>("parm1");
        QTest::addColumn<int>("parm2");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("EM pen 1") << 1 << 1 << 1 << 1 << 4000 << 0 << B - 20
                                  << "^PenID:1, X:  100\\d, Y:  200\\d, Freq:250\\.00$";
        QTest::newRow("EM pen 2 sits 20 lower") << 1 << 1 << 1 << 2 << 4000 << 0 << B
                                                << "^PenID:2, X:  100\\d, Y:  200\\d, Freq:250\\.00$";
        QTest::newRow("EM period 0") << 1 << 1 << 3 << 1 << 0 << 0 << B - 20 << "Freq:  0\\.00$";
        QTest::newRow("EM factor 2") << 1 << 2 << 4 << 1 << 0 << 0 << B - 20 << "^X:  200\\d, Y:  400\\d, Freq:";
        QTest::newRow("EM brush angle") << 1 << 1 << 11 << 1 << 45 << 0 << B - 20 << "  Angle:    45$";
        QTest::newRow("touch id 0") << 0 << 1 << 1 << 0 << 0 << 0 << B - 20 << "^PenID:0, X:  100\\d, Y:  200\\d$";
        QTest::newRow("touch id 1") << 0 << 1 << 8 << 1 << 0 << 0 << B << "^PenID:1, ";
        QTest::newRow("touch id 5") << 9 << 1 << 15 << 5 << 0 << 0 << B + 80 << "^PenID:5, ";
        QTest::newRow("AR board resistance") << 2 << 1 << 1 << 0 << 77 << 0 << B - 20 << "   Resistance:    77$";
        QTest::newRow("pen tray") << 2 << 1 << 10 << 0 << 0x12 << 0xA << B - 20
                                  << "^PEN_TRAY:   12, params:\\(0xa\\) 1 0 1 0$";
    }
    void sampleTexts()
    {
        QFETCH(int, board);
        QFETCH(int, times);
        QFETCH(int, penType);
        QFETCH(int, penID);
        QFETCH(int, parm1);
        QFETCH(int, parm2);
        QFETCH(int, y);
        QFETCH(QString, pattern);
        PageEnv env;
        g_nFrequenceTimes = times;
        TestBoard b;
        b.boardType = board;
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(b)));
        page->drawAdjustPointImage(7, board == 1 ? 1 : 0, sample(penType, penID, 1510, 905, parm1, parm2));
        const QString line = env.at(X0, y);
        QVERIFY2(QRegularExpression(pattern).match(line).hasMatch(), qPrintable(line));
        QCOMPARE(env.at(X0, B - 70), QString::asprintf(" penID: %d, penType: %d", penID, penType));
    }

    // A key press: the panel names the key and the offsets in red, a red mark sits inside the
    // key box at the touch's place in the first-key rectangle; a zero-sized rectangle puts the
    // mark at coordinate 0. Pen-up restores the panel.
    void keyPress_data()
    {
        QTest::addColumn<int>("posFlag");
        QTest::addColumn<bool>("flatRect");
        QTest::addColumn<QPoint>("mark");
        QTest::addColumn<QString>("panel");
        QTest::newRow("left") << 0 << false << QPoint(19, 382) << "T331  Left Button:1, offSetX:15\\d, offSetY:15\\d";
        QTest::newRow("right") << 1 << false << QPoint(1900, 382) << "T331  Right Button:1, ";
        QTest::newRow("bottom") << 2 << false << QPoint(604, 1045) << "T331  Level Button:1, ";
        QTest::newRow("left, rectangle without width") << 0 << true << QPoint(0, 382) << "T331  Left Button:1";
    }
    void keyPress()
    {
        QFETCH(int, posFlag);
        QFETCH(bool, flatRect);
        QFETCH(QPoint, mark);
        QFETCH(QString, panel);
        PageEnv env;
        TestBoard b;
        b.left = b.right = 3;
        b.bottom = 4;
        const int seq = addTestBoard(b);
        if (flatRect)
            g_cPool.HotInfo[seq].nLeftR = g_cPool.HotInfo[seq].nLeftL;
        std::unique_ptr<HotKeyTest> page(env.open(seq));
        const TESTBUTTONINFO press{1, posFlag, 150, 150, 0, 0};
        if (posFlag == 0)
            page->drawLeftKeyImage(press);
        else if (posFlag == 1)
            page->drawRightKeyImage(press);
        else
            page->drawLevelKeyImage(press);
        QCOMPARE(page->image().pixelColor(mark), QColor(255, 0, 0));
        QVERIFY(QRegularExpression(panel).match(env.at(X0, B - 45)).hasMatch());
        QCOMPARE(env.texts.last().colour, QColor(255, 0, 0));
        page->drawWorkereaUp();
        QCOMPARE(env.at(X0, B - 70), QString("T330"));
    }

    // The header: "not calibrated" in red, the screen size, the board family and, once a sample
    // came, the board's comNo.
    void header()
    {
        PageEnv env;
        TestBoard b;
        b.calibrated = false;
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(b)));
        QCOMPARE(env.at(X0, E - 40), QString("T160"));
        QCOMPARE(env.at(X0, E - 20), QString("T300(1920, 1080)"));
        QCOMPARE(env.at(X0, E), QString("T4   "));
        g_gui_nTestComNo = 7;
        page->drawBoardHeader();
        QCOMPARE(env.at(X0, E), QString("T4   T3077"));
    }

    // Pen rates every tick: a pen held down shows its rate, a lifted pen none; until a first
    // rate no column is drawn, after it the column stays until C.
    void penSpeed()
    {
        PageEnv env;
        slate::test::FakeClock clock(slate::test::FakeClock::Manual);
        slate::test::ScopedClock scoped(&clock);
        Pub_ResetTestMeasures();
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(TestBoard{})));
        page->UpdatePenSpeed();
        QCOMPARE(page->speedBoxCount(), 0);
        for (int i = 0; i < 11; ++i) {
            Pub_CalcPenDownSpeed(3, 1, 0);
            Pub_CalcPenDownSpeed(4, 1, 0);
            clock.advance(100);
        }
        Pub_CalcPenDownSpeed(4, 3, 0); // pen 4 lifted before the tick
        Pub_CalcPenDownSpeed(3, 1, 0);
        page->UpdatePenSpeed();
        QCOMPARE(g_nPenSpeed[3], 10); // 12 samples in 1100 ms
        QCOMPARE(env.at(X0 - 200, (5 * 1080) / 8 + 60), QString(" 10 p/s"));
        QVERIFY(env.at(X0 - 200, (5 * 1080) / 8 + 80).isEmpty());
        QCOMPARE(page->speedBoxCount(), kPenSpeedIds);
        page->UpdatePenSpeed();
        QCOMPARE(page->speedBoxCount(), 2 * kPenSpeedIds);
        QTest::keyClick(page.get(), Qt::Key_C);
        QCOMPARE(page->speedBoxCount(), 0);
        page->UpdatePenSpeed();
        QCOMPARE(page->speedBoxCount(), 0);
    }

    // Negative pen or touch ids are refused before they place or colour anything.
    void negativeIdsRefused_data()
    {
        QTest::addColumn<int>("penID");
        QTest::addColumn<int>("mtPenID");
        QTest::newRow("touch id") << -1 << 0;
        QTest::newRow("multi-touch id") << 0 << -5;
    }
    void negativeIdsRefused()
    {
        QFETCH(int, penID);
        QFETCH(int, mtPenID);
        PageEnv env;
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(TestBoard{})));
        env.texts.clear();
        TESTPOINTINFO p = sample(1, penID);
        p.MTPenID = mtPenID;
        page->drawAdjustPointImage(7, 0, p);
        QVERIFY(env.texts.isEmpty());
        QCOMPARE(page->image().pixelColor(1510, 905), kBackground);
    }

    // Esc and the right button end test mode for every board; closing gives the image back,
    // leaves the page slot empty and asks for the board's work mode again.
    void quitEndsTestModeAndReleasesTheImage_data()
    {
        QTest::addColumn<bool>("rightButton");
        QTest::newRow("Esc") << false;
        QTest::newRow("right button") << true;
    }
    void quitEndsTestModeAndReleasesTheImage()
    {
        QFETCH(bool, rightButton);
        PageEnv env;
        const int seq = addTestBoard(TestBoard{});
        TestBoard other;
        other.comNo = 8;
        const int seq2 = addTestBoard(other);
        Pub_StartTestMode();
        WbHskInfo.supportMode = 1;
        g_nUseMergeMode = 1;
        g_nWorkModeRequest = 0;
        std::unique_ptr<HotKeyTest> page(env.open(seq));
        QCOMPARE(gui_WidgetType, 2);
        page->show();
        if (rightButton)
            QTest::mouseClick(page.get(), Qt::RightButton);
        else
            QTest::keyClick(page.get(), Qt::Key_Escape);
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, int(COMSTATUS_NORMAL));
        QCOMPARE(g_cPool.ConInfo[seq2].comStatus, int(COMSTATUS_NORMAL));
        QCOMPARE(gui_WidgetType, -1);
        QVERIFY(page->image().isNull());
        QVERIFY(!page->speedTimer()->isActive() && !page->focusTimer()->isActive());
        QCOMPARE(g_nWorkModeRequest.load(), 1);
        QCOMPARE(g_nRequestedWorkMode.load(), 5);
        // A late sample of a closed page draws nothing.
        page->drawAdjustPointImage(7, 0, sample(1, 0));
        page->drawTestPage();
        QVERIFY(page->image().isNull());
        WbHskInfo.supportMode = 0;
        g_nUseMergeMode = 0;
    }

    // The tray opens the page; samples, key presses and pen-up of a board thread reach it
    // through the hub. A sample of another board redraws the header only: the first board's
    // dot stays.
    void eventsFromAWorkerThread()
    {
        PageEnv env;
        ResetToolWindows();
        InstallCalibrationWindows();
        QVERIFY(ToolWindowAvailable(ToolWindow::HotKeyTest));
        TestBoard b;
        b.left = 3;
        const int seq = addTestBoard(b);
        TestBoard other;
        other.comNo = 8;
        addTestBoard(other);
        gui_seqNo = seq;
        DuzoRaruvComm w;
        g_pubComClass.ConnectSignals(&w);
        g_gui_nTestComNo = -1;
        w.HotKeytest();
        auto *page = qobject_cast<HotKeyTest *>(w.toolWindow(ToolWindow::HotKeyTest));
        QVERIFY(page);
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_TESTPAGE));
        page->setTextRecorder([&](QPoint at, const QString &s, QColor c) { env.texts << Drawn{at, s, c}; });

        std::thread board([] {
            g_pubComClass.EmitGetTestPoint(7, 0, 0, 0, 1000, 2000, 1510, 905, 1, 0, 0, 0, 0, 0);
            g_pubComClass.EmitGetTestButton(7, 1, 0, 150, 150, 0, 0);
        });
        board.join();
        QTRY_COMPARE(env.at(X0, E), QString("T4   T3077"));
        QTRY_VERIFY(env.at(X0, B - 45).startsWith("T331  Left Button:1"));
        QCOMPARE(page->image().pixelColor(1510, 905), QColor(Qt::red));
        QCOMPARE(page->image().pixelColor(19, 382), QColor(255, 0, 0));

        std::thread second([] {
            g_pubComClass.EmitPenLeftBoard(7);
            g_pubComClass.EmitGetTestPoint(8, 0, 1, 1, 1000, 2000, 1400, 905, 1, 0, 0, 0, 0, 0);
        });
        second.join();
        QTRY_COMPARE(env.at(X0, E), QString("T4   T3078"));
        QTRY_COMPARE(page->image().pixelColor(1400, 905), QColor(Qt::green));
        QCOMPARE(env.at(X0, B - 70), QString(" penID: 1, penType: 1"));
        QCOMPARE(page->image().pixelColor(1510, 905), QColor(Qt::red));
        QVERIFY(std::any_of(env.texts.cbegin(), env.texts.cend(), [](const Drawn &d) { return d.text == "T330"; }));

        page->close();
        delete page;
        pageReceivers() = PageReceivers();
        ResetToolWindows();
        Pub_EndTestMode();
    }

    // A scripted stroke of an EM pen, two touches, the pen tray and a key press, saved as a
    // picture of the page.
    void strokePicture()
    {
        PageEnv env;
        TestBoard b;
        b.boardType = 11; // EM+IR: both displays
        b.left = b.right = 4;
        b.bottom = 5;
        std::unique_ptr<HotKeyTest> page(env.open(addTestBoard(b)));
        for (int i = 0; i <= 100; ++i) {
            TESTPOINTINFO p = sample(1, 1, 400 + 8 * i, 300 + 3 * i, 4000);
            page->drawAdjustPointImage(7, 1, p);
            page->drawAdjustPointImage(7, 0, sample(1, i % 2, 500 + 6 * i, 800 - 2 * i));
        }
        page->drawAdjustPointImage(7, 0, sample(10, 0, 0, 0, 0x12, 0xA));
        page->drawLeftKeyImage(TESTBUTTONINFO{2, 0, 100, 200, 0, 0});
        const QImage &img = page->image();
        QCOMPARE(img.pixelColor(400 + 8 * 50, 300 + 3 * 50), QColor(128, 0, 128));
        QCOMPARE(img.pixelColor(500 + 6 * 51, 800 - 2 * 51), QColor(Qt::green));
        savePng(img, QStringLiteral("hotkeytest_stroke.png"));
        QVERIFY(QFile::exists(QDir::currentPath() + QStringLiteral("/screenshots/hotkeytest_stroke.png")));
    }
};

QTEST_MAIN(TestHotKeyTest)
#include "tst_hotkeytest.moc"

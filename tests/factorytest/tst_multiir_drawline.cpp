// The draw-line window: recorded reports of the frame drawn and probed by pixels, the reports
// that are refused, the picture cleared by the idle check, the keys, the picture drawn report by
// report matching one drawn from every stroke at once, and the draw-line test against the
// simulated frame in its line-test mode, and with the frame going away (virtual time).

#include "boards/families/multiir_linetest.h"
#include "factorytest/multiir_drawline.h"
#include "tests/sim/sim_multiir_board.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

using namespace slate::test;
using LP = SimMultiIRBoard::LinePoint;

namespace {

const QColor kGray(0x80, 0x80, 0x80);

QByteArray report(const std::vector<LP> &points)
{
    return SimMultiIRBoard::drawLineReport(points);
}

// Frame units for a pixel of a W-wide window: the smallest unit that lands on it.
int unitFor(int pixel, int size)
{
    return (pixel * 32767 + size - 1) / size;
}

struct Window
{
    CalResultWin win;
    Window()
    {
        win.resize(win.image().size());
        win.startPlay();
    }
    QColor at(int x, int y) const { return win.image().pixelColor(x, y); }
    int w() const { return win.width(); }
    int h() const { return win.height(); }
    void take(const std::vector<LP> &points) { win.takeReport(report(points)); }
};

// Hands the reader's reports (and, when asked, the frame's loss) to the window.
void deliverTo(CalResultWin &win, bool lost)
{
    MultiIRLineReceiver r;
    r.report = [&win](const unsigned char *report, int len) {
        win.DataGeted(QByteArray(reinterpret_cast<const char *>(report), len));
    };
    if (lost)
        r.lost = [&win] { win.FrameLost(); };
    IRMULTDevLineTest_SetReceiver(std::move(r));
}

// The simulated frame on the bench and a playing window the reader delivers to, in virtual time.
struct LineBench
{
    ReaderFixture f;
    FakeHidBus bus;
    SimMultiIRBoard board{bus, slate::sim::MultiIRGeometry::design("SIM-800x450")};
    CalResultWin win;
    explicit LineBench(bool lost)
    {
        win.resize(win.image().size());
        win.startPlay();
        deliverTo(win, lost);
    }
    ~LineBench() { IRMULTDevLineTest_SetReceiver({}); }
    // Starts the draw-line test: true once the frame is in its line-test mode.
    bool start()
    {
        return f.runWhilePumping([] { return IRMULTDevLineTest_Start(); }) == 0 &&
               f.pumpUntil([&] { return board.hid().workMode() == 10; }, 2000);
    }
};

bool allGray(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != kGray)
                return false;
    return true;
}


} // namespace

class TstMultiIRDrawLine : public QObject
{
    Q_OBJECT
    slate::test::TestInstall m_install;

private slots:
    void initTestCase()
    {
        QCOMPARE(m_install.setUpConfigDir(), 0);
        slate::test::TestInstall::installShippedLang();
        g_strLanguage = QStringLiteral("ENG");
    }

    // A red stroke (id 0) across, a blue one (id 1) down the left edge from the corner, a green
    // single point (id 3), a stroke from the middle to the far corner, an id beyond the colour
    // table, and a touch that is lifted at its first record.
    void recordedReportsDrawn()
    {
        Window t;
        const int W = t.w(), H = t.h();
        const int y100 = unitFor(100, H);
        t.take({{0, 7, unitFor(50, W), y100}, {1, 7, 0, 0}, {3, 7, unitFor(300, W), unitFor(300, H)}});
        t.take({{0, 7, unitFor(150, W), y100}, {1, 7, 0, unitFor(60, H)}, {40, 7, unitFor(50, W), unitFor(200, H)}});
        t.take({{0, 4, 0, 0}, {40, 7, unitFor(150, W), unitFor(200, H)}, {9, 4, unitFor(400, W), unitFor(400, H)}});
        const int x3 = W * 3 / 4, y3 = H * 3 / 4;
        t.take({{5, 7, 0x6000, unitFor(y3, H)}, {6, 7, unitFor(x3, W), 0x6000}});
        t.take({{5, 7, 0x7fff, unitFor(y3, H)}, {6, 7, unitFor(x3, W), 0x7fff}});
        QCOMPARE(t.win.recvCount(), 5);

        QCOMPARE(t.at(100, 100), QColor(Qt::red));
        QCOMPARE(t.at(50, 99), kGray);
        QCOMPARE(t.at(0, 30), QColor(Qt::blue)); // (0, 0) is the top left corner
        QCOMPARE(t.at(150, 200).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(t.at(100, 200).rgb(), QColor(Qt::black).rgb());
        // A single record: a circle of diameter 4 around the point, its middle untouched.
        QCOMPARE(t.at(300, 300), kGray);
        QCOMPARE(t.at(302, 300), QColor(Qt::green));
        QCOMPARE(t.at(298, 300), QColor(Qt::green));
        QCOMPARE(t.at(300, 302), QColor(Qt::green));
        // 0x7fff lands at the full width and height: the strokes reach the last pixel.
        QCOMPARE(t.at(W - 1, y3), QColor(Qt::darkGreen));
        QCOMPARE(t.at(x3, H - 1), QColor(Qt::darkBlue));
        // A touch lifted at its first record leaves no trace.
        QCOMPARE(t.at(400, 400), kGray);
        QCOMPARE(t.at(401, 400), kGray);
        // Id 0 was lifted, ids 1, 3, 5, 6 and 40 go on.
        QCOMPARE(t.win.finishedStrokeCount(), 1);
        QCOMPARE(t.win.activeStrokeCount(), 5);
    }

    void refusedReports_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = report({{2, 7, 0x2000, 0x2000}, {2, 7, 0x3000, 0x2000}});
        QByteArray b = good;
        QTest::newRow("61 bytes") << good.left(61);
        b = good, b[2] = 1;
        QTest::newRow("byte 2 not 0") << b;
        b = good, b[3] = 0;
        QTest::newRow("byte 3 not 1") << b;
        b = good, b[4] = 9;
        QTest::newRow("count 9") << b;
        b = good, b[4] = 127;
        QTest::newRow("count 127") << b;
    }

    void refusedReports()
    {
        QFETCH(QByteArray, data);
        Window t;
        t.win.takeReport(data);
        QCOMPARE(t.win.recvCount(), 0);
        QVERIFY(allGray(t.win.image()));
        // A count of 128 or more is a valid report without records: it counts, draws nothing.
        QByteArray none = report({{2, 7, 0x2000, 0x2000}});
        none[4] = char(0x80);
        t.win.takeReport(none);
        QCOMPARE(t.win.recvCount(), 1);
        QVERIFY(allGray(t.win.image()));
        // 62 bytes are enough.
        t.win.takeReport(report({{2, 7, 0x2000, 0x2000}}).left(62));
        QCOMPARE(t.win.recvCount(), 2);
    }

    // The idle check runs every 5 s: the first check after the last report notes the count, the
    // next one clears the picture and the strokes; with no report at all nothing is cleared.
    void clearedByTheIdleCheck()
    {
        Window t;
        QCOMPARE(t.win.checkTimer()->interval(), 5000);
        QVERIFY(t.win.checkTimer()->isActive());
        t.win.checkDataRecvCount(); // 0 reports: nothing to clear
        t.take({{0, 7, 0x1000, 0x1000}, {1, 7, 0x2000, 0x2000}});
        t.win.checkDataRecvCount(); // 5 s: a report since the last check
        QVERIFY(!allGray(t.win.image()));
        t.take({{0, 7, 0x1800, 0x1000}});
        t.win.checkDataRecvCount(); // 10 s: still a new report
        QVERIFY(!allGray(t.win.image()));
        t.win.checkDataRecvCount(); // 15 s: none since
        QVERIFY(allGray(t.win.image()));
        QCOMPARE(t.win.activeStrokeCount(), 0);
        // The stroke of id 0 is gone: its next point starts a new one (a circle, no line back).
        t.take({{0, 7, 0x3000, 0x1000}});
        QCOMPARE(t.win.activeStrokeCount(), 1);
    }

    void stoppedAndKeys()
    {
        CalResultWin win;
        win.resize(win.image().size());
        win.takeReport(report({{0, 7, 0x1000, 0x1000}}));
        QCOMPARE(win.recvCount(), 1); // counted, not drawn, before startPlay
        QVERIFY(allGray(win.image()));
        win.startPlay();
        win.takeReport(report({{0, 7, 0x1000, 0x1000}}));
        QVERIFY(!allGray(win.image()));
        QTest::keyClick(&win, Qt::Key_C);
        QVERIFY(allGray(win.image()));
        win.takeReport(report({{0, 7, 0x1000, 0x1000}}));
        QTest::keyClick(&win, Qt::Key_Delete);
        QVERIFY(allGray(win.image()));
        // A double click closes the window and stops the draw-line test.
        g_nIrMultLineTestStop = 0;
        QTest::mouseDClick(&win, Qt::LeftButton);
        QCOMPARE(g_nIrMultLineTestStop.load(), 1);
        QVERIFY(win.stopped());
        QVERIFY(!win.isVisible());
    }

    // Eight touches in their own bands, moving and lifting at random over 400 reports: the
    // picture equals the one made by drawing every finished and every active stroke again after
    // each report.
    void sameAsDrawingEveryStroke()
    {
        Window t;
        const int W = t.w(), H = t.h();
        QRandomGenerator rng(42);
        struct Touch
        {
            bool down = false;
            int x = 0;
        } touch[8];
        QImage expected(t.win.image().size(), QImage::Format_RGB32);
        expected.fill(kGray);
        QList<QPair<int, QPolygon>> finished;
        QMap<int, QPolygon> active;
        const auto drawStroke = [](QPainter &p, int id, const QPolygon &s) {
            p.setPen(QPen(CalResultWin::colorOf(id), 1));
            if (s.size() == 1)
                p.drawEllipse(QRectF(s[0].x() - 2, s[0].y() - 2, 4, 4));
            else
                p.drawPolyline(s);
        };
        for (int rep = 0; rep < 400; ++rep) {
            std::vector<LP> pts;
            for (int id = 0; id < 8; ++id) {
                Touch &tc = touch[id];
                const int band = id * (H / 8) + 5 + int(rng.bounded(H / 8 - 10));
                if (!tc.down && rng.bounded(4) == 0) {
                    tc.down = true;
                    tc.x = int(rng.bounded(W - 40));
                } else if (tc.down && rng.bounded(10) == 0) {
                    tc.down = false;
                    pts.push_back({id, 4, 0, 0});
                    finished.append({id, active.take(id)});
                    continue;
                } else if (tc.down) {
                    tc.x = std::min(W - 1, tc.x + int(rng.bounded(8)));
                } else {
                    continue;
                }
                const int ux = unitFor(tc.x, W), uy = unitFor(band, H);
                pts.push_back({id, 7, ux, uy});
                active[id].append(QPoint(W * ux / 32767, H * uy / 32767));
            }
            t.take(pts);
            QPainter p(&expected);
            for (const auto &s : finished)
                drawStroke(p, s.first, s.second);
            for (auto it = active.cbegin(); it != active.cend(); ++it)
                drawStroke(p, it.key(), it.value());
        }
        QVERIFY(!finished.isEmpty());
        // Segments drawn one by one and polylines drawn whole may set a different pixel where a
        // line ends: every pixel in which the pictures differ has its colour next to it in the
        // other picture, and such pixels are rare.
        const QImage &got = t.win.image();
        const auto near = [&](const QImage &img, int x, int y, QRgb c) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == c)
                        return true;
            return false;
        };
        int drawn = 0, differ = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
                drawn += b != kGray.rgb();
                if (a == b)
                    continue;
                ++differ;
                if (a != kGray.rgb())
                    QVERIFY2(near(expected, x, y, a), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                if (b != kGray.rgb())
                    QVERIFY2(near(got, x, y, b), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY(drawn > 10000);
        QVERIFY2(differ * 50 < drawn, qPrintable(QStringLiteral("%1 of %2").arg(differ).arg(drawn)));
    }

    // The draw-line test against the simulated frame: the board is put into its line-test mode,
    // its reports reach the window in order, and a stop returns it to no-driver mode.
    void lineTestAgainstTheFrame()
    {
        LineBench b(false);
        auto &f = b.f;
        auto &board = b.board;
        auto &win = b.win;
        QVERIFY(b.start());
        QVERIFY(board.sendDrawLineReport({{0, 7, 0x1000, 0x1000}}));
        QVERIFY(board.sendDrawLineReport({{0, 7, 0x3000, 0x1000}}));
        QVERIFY(board.sendDrawLineReport({{0, 4, 0, 0}}));
        QVERIFY(f.pumpUntil([&] {
            QCoreApplication::processEvents();
            return win.recvCount() == 3;
        }, 2000));
        const int W = win.width(), H = win.height();
        QCOMPARE(win.image().pixelColor(W * 0x2000 / 32767, H * 0x1000 / 32767), QColor(Qt::red));
        QCOMPARE(win.finishedStrokeCount(), 1);

        QCOMPARE(IRMULTDevLineTest_Stop(), 0);
        QVERIFY(f.pumpUntil([] { return !IRMULTDevLineTest_ReaderRunning(); }, 2000));
        QCOMPARE(board.hid().workMode(), 2);
    }

    // A frame that goes away ends the reader at once rather than being polled every millisecond
    // until the window closes, and the window says so over the picture until the next start.
    void vanishedFrameEndsTheLineTest()
    {
        LineBench b(true);
        CalResultWin &win = b.win;
        QVERIFY(b.start());
        // The reader is in its loop once a report has come through.
        QVERIFY(b.board.sendDrawLineReport({{0, 7, 0x1000, 0x1000}}));
        QVERIFY(b.f.pumpUntil([&] {
            QCoreApplication::processEvents();
            return win.recvCount() == 1;
        }, 2000));
        QVERIFY(win.notice().isEmpty());
        b.bus.removeDevice(b.board.hid().path());
        QVERIFY(b.f.pumpUntil([] { return !IRMULTDevLineTest_ReaderRunning(); }, 1000));
        QCOMPARE(g_nIrMultLineTestStop.load(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(win.notice(), GetLangStr(941));
        QVERIFY(!win.notice().isEmpty());
        // Red on white in the top left corner, over the gray picture.
        const QImage shown = win.grab(QRect(0, 0, 600, 150)).toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                red += shown.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY(red > 0);
        QCOMPARE(shown.pixelColor(12, 12), QColor(Qt::white));
        win.startPlay();
        QVERIFY(win.notice().isEmpty());
    }

    void lineTestWithoutFrame()
    {
        FakeHidBus bus;
        QCOMPARE(IRMULTDevLineTest_Start(), 1); // no board
        SimHidBoard other(bus, SimHidBoardDesc{});
        QCOMPARE(IRMULTDevLineTest_Start(), 1); // not a multi-IR frame
        QCOMPARE(g_nIrMultLineTestStop.load(), 1);
    }
};

QTEST_MAIN(TstMultiIRDrawLine)
#include "tst_multiir_drawline.moc"

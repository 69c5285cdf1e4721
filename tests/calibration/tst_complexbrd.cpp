// The composite EM+IR calibration: the numeric routines of the EM-to-IR map, the two sample
// streams with their settling counts, the four targets, and the page's end.

#include "calibration/bilinear.h"
#include "calibration/complexbrd.h"
#include "calibration_fixture.h"
#include "core/pool/boardinfo_records.h"

#include <QtTest>

#include <cmath>

using namespace caltest;

Q_DECLARE_METATYPE(QVector<int>)

namespace {

// IR point of a map given by its coefficients (exact product).
POINTXY applyMap(const double c[8], POINTXY p)
{
    // The cast widens one factor before the multiplication, so 50000 * 60000 = 3000000000 is
    // formed in 64 bits; as an int product it would pass 2147483647 and overflow.
    const double x = p.x, y = p.y, xy = double(int64_t(p.x) * p.y);
    // Elements 0 to 3 weigh x, y, xy and 1 for the IR x, elements 4 to 7 do the same for the IR y.
    // Rounding to nearest absorbs the solver's tiny errors: 204.9999999 becomes 205, where
    // truncation would give 204.
    return {int(std::lround(c[0] * x + c[1] * y + c[2] * xy + c[3])),
            int(std::lround(c[4] * x + c[5] * y + c[6] * xy + c[7]))};
}

} // namespace

// The numeric tests work on local arrays alone. The page tests go through process-wide state
// (gui_seqNo, g_stBoardInfo, the link callbacks, the skip counts), so they set up what they depend
// on before they create a page.
class TstComplexBrd : public QObject
{
    Q_OBJECT
private slots:
    void invertMatrix()
    {
        double d[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 10}};
        QCOMPARE(Pub_InvertMatrix(d, 4), 0);
        QCOMPARE(d[0][0], 0.5);
        QCOMPARE(d[1][1], 0.25);
        QCOMPARE(d[3][3], 0.1);
        // A permutation with a scale: inverse is the transpose scaled back.
        double p[4][4] = {{0, 0, 2, 0}, {1, 0, 0, 0}, {0, 0, 0, 4}, {0, 1, 0, 0}};
        // The first diagonal element is 0, so elimination without a row exchange would divide by
        // zero here, although the matrix is invertible.
        QCOMPARE(Pub_InvertMatrix(p, 4), 0);
        const double expected[4][4] = {{0, 1, 0, 0}, {0, 0, 0, 1}, {0.5, 0, 0, 0}, {0, 0, 0.25, 0}};
        // QCOMPARE compares doubles with a relative tolerance, which leaves no slack around 0: the
        // zero elements have to come out exactly zero.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                QCOMPARE(p[i][j], expected[i][j]);
        // Singular or too large: the rows stay as they were.
        double s[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}};
        // Row 1 is twice row 0, which makes the matrix singular. Its last element, 8, is then read
        // back to show that no elimination step was left behind in the caller's array.
        QCOMPARE(Pub_InvertMatrix(s, 4), -1);
        QCOMPARE(s[1][3], 8.0);
        // The array has four rows, so a size of 5 must be refused before any element is touched.
        QCOMPARE(Pub_InvertMatrix(d, 5), -1);
        // 2 x 3 times 3 x 1.
        const double a[6] = {1, 2, 3, 4, 5, 6}, b[3] = {1, 0, -1};
        double c[2];
        // The sizes are passed as rows, columns, inner length. The first row gives 1*1 + 2*0 +
        // 3*(-1) = -2, the second 4*1 + 5*0 + 6*(-1) = -2.
        Pub_MultiplyMatrix(a, b, c, 2, 1, 3);
        QCOMPARE(c[0], -2.0);
        QCOMPARE(c[1], -2.0);
    }

    void bilinearMap_data()
    {
        QTest::addColumn<QVector<int>>("em"); // four x, y pairs
        QTest::addColumn<QVector<int>>("ir");
        QTest::addColumn<QVector<double>>("coefficients"); // expected a0..a3, b0..b3
        QTest::newRow("identity") << QVector<int>{1000, 1000, 30000, 1000, 30000, 20000, 1000, 20000}
                                  << QVector<int>{1000, 1000, 30000, 1000, 30000, 20000, 1000, 20000}
                                  << QVector<double>{1, 0, 0, 0, 0, 1, 0, 0};
        // x doubles and gains 5 (100 to 205, 4000 to 8005), y loses 3 (200 to 197), so the
        // constants land in elements 3 and 7.
        QTest::newRow("scale and shift") << QVector<int>{100, 200, 4000, 200, 4000, 3000, 100, 3000}
                                         << QVector<int>{205, 197, 8005, 197, 8005, 2997, 205, 2997}
                                         << QVector<double>{2, 0, 0, 5, 0, 1, 0, -3};
        // 50000 x 60000 leaves the 32-bit range: the product must not wrap.
        QTest::newRow("large coordinates") << QVector<int>{10000, 10000, 50000, 10000, 50000, 60000, 10000, 60000}
                                           << QVector<int>{5000, 5000, 25000, 5000, 25000, 30000, 5000, 30000}
                                           << QVector<double>{0.5, 0, 0, 0, 0, 0.5, 0, 0};
    }
    void bilinearMap()
    {
        QFETCH(QVector<int>, em);
        QFETCH(QVector<int>, ir);
        QFETCH(QVector<double>, coefficients);
        POINTXY e[4], r[4];
        for (int i = 0; i < 4; ++i) {
            e[i] = {em[2 * i], em[2 * i + 1]};
            r[i] = {ir[2 * i], ir[2 * i + 1]};
        }
        double c[8];
        QCOMPARE(Pub_CalcBilinearParams(e, r, c), 0);
        // The tolerance is absolute up to magnitude 1 and relative above it. A purely relative one
        // would reject a coefficient such as 1e-15 where 0 is expected.
        for (int i = 0; i < 8; ++i)
            QVERIFY2(std::fabs(c[i] - coefficients[i]) < 1e-9 * std::fmax(1.0, std::fabs(coefficients[i])),
                     qPrintable(QString("c[%1] = %2").arg(i).arg(c[i], 0, 'g', 17)));
        // Sending the EM corners back through the map checks the coefficients by their effect: a
        // small error in the xy term is multiplied by up to 3000000000 and would show here.
        for (int i = 0; i < 4; ++i) {
            const POINTXY m = applyMap(c, e[i]);
            QCOMPARE(m.x, r[i].x);
            QCOMPARE(m.y, r[i].y);
        }
    }

    void singularMap_data()
    {
        QTest::addColumn<QVector<int>>("em");
        QTest::newRow("four on a line") << QVector<int>{100, 100, 200, 200, 300, 300, 400, 400};
        // These points satisfy y = 2x + 800, so the y column is a combination of the x column and
        // the constant one and the system has no unique solution.
        QTest::newRow("on a sloped line") << QVector<int>{100, 1000, 1100, 3000, 2100, 5000, 3100, 7000};
        // Three corners share y = 100. There the four terms reduce to x and a constant, so three
        // rows have rank 2 at most, even though the fourth corner is off the line.
        QTest::newRow("three on a line") << QVector<int>{100, 100, 4000, 100, 8000, 100, 100, 3000};
        QTest::newRow("two equal") << QVector<int>{100, 100, 4000, 100, 4000, 100, 100, 3000};
        QTest::newRow("all zero") << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0};
    }
    void singularMap()
    {
        QFETCH(QVector<int>, em);
        POINTXY e[4], r[4];
        for (int i = 0; i < 4; ++i) {
            e[i] = {em[2 * i], em[2 * i + 1]};
            r[i] = {10 * i, 20 * i};
        }
        // The sevens are a marker: a failed calculation must leave the caller's coefficients
        // alone, not half written or zeroed.
        double c[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        QCOMPARE(Pub_CalcBilinearParams(e, r, c), -1);
        for (double v : c)
            QCOMPARE(v, 7.0);
    }

    void settlingCounts()
    {
        CalEnv env;
        // The skip counts are reset through the class before a page exists, so samples skipped in
        // an earlier test cannot shorten the settling checked below.
        ComplexBrdCalibrate::ResetSkipCounts();
        BoardSpec b;
        b.boardType = 11;
        b.points = 3;
        b.offset = 500;
        b.jump = 1200;
        gui_seqNo = addCalBoard(5, b);
        ComplexBrdCalibrate page;
        // The page lives on the stack; deleting itself on close would free memory that was never
        // allocated with new.
        page.setAttribute(Qt::WA_DeleteOnClose, false);
        page.OnInitDialog();
        QCOMPARE(gui_WidgetType, 4);
        // 14 EM samples settle; the 15th is the first counted.
        for (int i = 0; i < 14; ++i)
            page.OnWBClicked(1, 2000, 2000);
        QCOMPARE(page.emPoints(), 0);
        page.OnWBClicked(1, 2000, 2000);
        QCOMPARE(page.emPoints(), 1);
        // 4 IR samples settle; the 5th is counted.
        for (int i = 0; i < 4; ++i)
            page.OnWBClicked(0, 900, 900);
        QCOMPARE(page.irPoints(), 0);
        page.OnWBClicked(0, 900, 900);
        QCOMPARE(page.irPoints(), 1);
        // An IR outlier restarts only the IR mean.
        page.OnWBClicked(0, 1900, 900);
        QCOMPARE(page.irPoints(), 0);
        QCOMPARE(page.emPoints(), 1);
        // EM reaches the count first and keeps accepting; the target is taken once IR has it.
        for (int i = 0; i < 4; ++i)
            page.OnWBClicked(1, 2000, 2002);
        QCOMPARE(page.emPoints(), 5);
        QCOMPARE(page.adjustCount(), 0);
        // The IR count went back to 0 but its settling does not start again: three samples reach
        // the 3 set in b.points, and the EM mean is already waiting.
        for (int i = 0; i < 3; ++i)
            page.OnWBClicked(0, 900, 900);
        QCOMPARE(page.adjustCount(), 1);
        QCOMPARE(page.paintCount(), 1);
        QCOMPARE(page.emPoints(), 0);
        // At the next target, samples within the jump of the last corner are ignored.
        for (int i = 0; i < 20; ++i)
            page.OnWBClicked(1, 2100, 2100);
        QCOMPARE(page.emPoints(), 0);
    }

    void fourTargets_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QVector<int>>("em");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("button");
        QTest::newRow("type 7, rectangle")
            << 7 << QVector<int>{1000, 1000, 30000, 1000, 30000, 20000, 1000, 20000} << false << 5;
        QTest::newRow("type 11 with keys, coordinates not valid")
            << 11 << QVector<int>{1000, 1000, 30000, 1000, 30000, 20000, 1000, 20000} << false << 2;
        QTest::newRow("collinear: failure, no button")
            << 7 << QVector<int>{1000, 1000, 10000, 10000, 20000, 20000, 30000, 30000} << true << 0;
    }
    void fourTargets()
    {
        QFETCH(int, boardType);
        QFETCH(QVector<int>, em);
        QFETCH(bool, failed);
        QFETCH(int, button);
        CalEnv env;
        ComplexBrdCalibrate::ResetSkipCounts();
        BoardSpec b;
        b.boardType = 11;
        b.points = 2;
        b.offset = 500;
        b.jump = 1200;
        gui_seqNo = addCalBoard(5, b);
        // The pool entry keeps type 11 in all rows; the type and key count set here are what
        // differ between the first two rows and lead to button 5 or button 2.
        g_stBoardInfo.nBoardType = boardType;
        g_stBoardInfo.nLeftHotkeyNum = boardType == 11 ? 4 : 0;
        int enabled = 0;
        auto &links = slate::calibration::calibrationLinks();
        // Remembers the button last switched on, with 0 for none. The callback holds a reference
        // to a local variable, so the link has to be cleared before this function returns.
        links.burnSetButtonEnabled = [&](int which, int on) { enabled = on ? which : 0; };
        links.burnIsHotkeyCoordValid = [] { return 0; };
        // The -1 values and the cleared flag stand for a map that was never computed, so a failed
        // run can be told from one that wrote results.
        for (int i = 0; i < 8; ++i)
            g_dTransforParam[i] = -1.0;
        g_nTransforParamKnown = 0;
        float rates[8] = {};
        QVERIFY(!ComplexBrd_GetPosRates(rates));
        QPointer<ComplexBrdCalibrate> page = new ComplexBrdCalibrate;
        page->resize(1920, 1080);
        page->OnInitDialog();
        for (int k = 0; k < 4; ++k) {
            // 16 EM samples are the 14 that settle plus the 2 of b.points; the 6 IR samples below
            // are 4 plus 2.
            for (int i = 0; i < 16; ++i)
                page->OnWBClicked(1, em[2 * k], em[2 * k + 1]);
            for (int i = 0; i < 6; ++i)
                page->OnWBClicked(0, em[2 * k] / 2 + 100, em[2 * k + 1] / 2);
            QCOMPARE(page->adjustCount(), k + 1);
        }
        // A run counts as done after the fourth target even when no map could be solved, and the
        // corner points are stored in both cases.
        QVERIFY(page->done());
        QCOMPARE(page->mapFailed(), failed);
        QCOMPARE(enabled, button);
        QCOMPARE(g_pEmCalibratePoints[2].x, em[4]);
        QCOMPARE(g_pIrCalibratePoints[3].y, em[7] / 2);
        if (failed) {
            QCOMPARE(g_dTransforParam[0], -1.0);
        } else {
            QVERIFY(std::fabs(g_dTransforParam[0] - 0.5) < 1e-9);
            QVERIFY(std::fabs(g_dTransforParam[3] - 100.0) < 1e-6);
            QCOMPARE(g_fTransforParam[5], 0.5f);
        }
        // Only a computed map gives the rates a burn writes into the board.
        QCOMPARE(ComplexBrd_GetPosRates(rates), !failed);
        QCOMPARE(rates[5], failed ? 0.0f : 0.5f);
        const QImage img = page->grab().toImage();
        savePng(img, QStringLiteral("complexbrd_%1.png").arg(failed ? "failed" : "done"));
        // The EM text of target 1 and the target squares are drawn in green.
        const QRect r = page->targetRect(0);
        QCOMPARE(r, QRect(50, 23, 20, 20));
        QCOMPARE(QColor(img.pixel(r.left(), r.top() + 5)), QColor(Qt::green));
        // A completed map closes the page after ten more paints; a failed one waits for a quit.
        for (int i = 0; i < 12; ++i)
            page->grab();
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletions when called outside a running event
        // loop, so they are sent explicitly; otherwise the closed page would still exist at the
        // next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page.isNull(), !failed);
        // Only the failed page gets here. It survived the twelve paints above and goes away after
        // the quit request and its 21 repaints.
        if (page) {
            page->SetQuit();
            for (int i = 0; i < 21; ++i)
                page->grab();
            QTRY_VERIFY(page.isNull());
        }
        // Both endings, the automatic close and the quit, must leave the shared mode variables in
        // their idle state.
        QCOMPARE(g_nIREMSPECIAL, 0);
        QCOMPARE(gui_WidgetType, -1);
        links.burnSetButtonEnabled = nullptr;
        links.burnIsHotkeyCoordValid = nullptr;
    }
};

QTEST_MAIN(TstComplexBrd)
#include "tst_complexbrd.moc"

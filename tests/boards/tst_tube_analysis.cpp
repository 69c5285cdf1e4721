// Analysis of a tube bench scan: the angle error table against every row the bench's
// description gives, and the noise, maximum, threshold, centre, edges and angles of hand-worked
// curves (one peak, a double peak, a curve with samples at and just above the threshold).

#include "boards/families/tube_analysis.h"
#include "tests/sim/tube_bench_sim.h"

#include <QtTest>
#include <cmath>

using namespace slate::test;

namespace {
constexpr double kDps = 0.13636364; // degrees per step
}

class TstTubeAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void angleErrorRows_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("error");
        const struct
        {
            int step;
            double error;
        } rows[] = {{0, -2.9357},   {1, -2.9360},   {19, -2.9395},  {100, -2.8879}, {200, -2.6725}, {330, -2.1548},
                    {500, -1.1465}, {600, -0.4405}, {659, -0.0074}, {660, 0.0},     {661, 0.0074},  {720, 0.4405},
                    {990, 2.1548},  {1100, 2.6098}, {1200, 2.8582}, {1296, 2.9395}, {1318, 2.9364}, {1319, 2.9360}};
        for (const auto &r : rows)
            QTest::addRow("step %d", r.step) << r.step << r.error;
    }
    void angleErrorRows()
    {
        QFETCH(int, step);
        QFETCH(double, error);
        QVERIFY2(std::abs(TubeAngleError(step) - error) < 1e-9, qPrintable(QString::number(TubeAngleError(step), 'f', 6)));
    }

    void angleErrorShape()
    {
        double peak = 0;
        for (int s = 0; s < 1320; ++s) {
            peak = std::max(peak, std::abs(TubeAngleError(s)));
            if (s > 0 && s < 660) {
                QVERIFY2(TubeAngleError(s) < 0, qPrintable(QString::number(s)));
                QVERIFY2(std::abs(TubeAngleError(660 + s) + TubeAngleError(660 - s)) <= 1e-4, qPrintable(QString::number(s)));
            }
        }
        QCOMPARE(peak, 2.9395); // reached at 19 and 1296, never passed
        QCOMPARE(TubeAngleError(1320), 0.0);
        QCOMPARE(TubeAngleError(-1), 0.0);
    }

    void singlePeak()
    {
        // 3015 at step 660 falling 12.55 per step over a floor of 100: the five largest are
        // 3015, 3003, 3003, 2990, 2990 (mean 3000.2); 75 % gives 2250; step 599 and 721 hold
        // exactly 2250, steps 600 and 720 hold 2262, the outermost samples above 2250.
        const std::vector<int> v = TubeCurve::singlePeak().values();
        TubeAnalysis a;
        QVERIFY(AnalyseTubeScan(v, 400, 75, 1000, &a));
        QCOMPARE(v[599], 2250);
        QCOMPARE(a.noiseValue, 100);
        QCOMPARE(a.maxValue, 3000);
        QCOMPARE(a.threshold, 2250);
        // Samples of at least 1100: 152 steps either side of the peak and the peak.
        QCOMPARE(a.normalValueSampleNum, 305);
        QCOMPARE(a.sampleNum, 305);
        QCOMPARE(a.centerValueStep, 660);
        QCOMPARE(a.leftMinValueStep, 600);
        QCOMPARE(a.leftMinValue, 2262);
        QCOMPARE(a.rightMinValueStep, 720);
        QCOMPARE(a.rightMinValue, 2262);
        QVERIFY(std::abs(a.leftMinValueAngle - (60 * kDps + 0.4405)) < 1e-4);
        QVERIFY(std::abs(a.rightMinValueAngle - a.leftMinValueAngle) < 1e-4);
        QCOMPARE(a.maxErrStepNumAllow, 30);
        QVERIFY(TubeTestPasses(a, 0, 8, 2250));
        QVERIFY(!TubeTestPasses(a, 1, 9, 2250));  // 8.62 degrees is short of 9
        QVERIFY(!TubeTestPasses(a, 1, 8, 2251));  // threshold short of the amplitude asked
        QVERIFY(!TubeTestPasses(a, 2, 0, 0));     // no such light type
    }

    void doublePeak()
    {
        // Peaks at 560 and 760 meet at 1760 in the middle: the centre (659) dips under the
        // threshold, so each edge is searched outward from its own peak.
        const std::vector<int> v = TubeCurve::doublePeak().values();
        TubeAnalysis a;
        QVERIFY(AnalyseTubeScan(v, 400, 75, 1000, &a));
        QCOMPARE(a.maxValue, 3007); // (3015 + 3015 + 3 * 3003) / 5
        QCOMPARE(a.threshold, 2255);
        QCOMPARE(a.normalValueSampleNum, 505);
        QCOMPARE(a.centerValueStep, 659);
        QCOMPARE(a.leftMinValueStep, 500);
        QCOMPARE(a.rightMinValueStep, 820);
        QVERIFY(std::abs(a.leftMinValueAngle - (159 * kDps + 1.1465)) < 1e-4);
        QVERIFY(std::abs(a.rightMinValueAngle - (161 * kDps + 1.1465)) < 1e-4);
    }

    void edgeNeedsOneAboveThreshold()
    {
        std::vector<int> v(60, 100);
        v[12] = v[28] = 2250;
        v[13] = v[27] = 2251;
        for (int i = 14; i <= 26; ++i)
            v[size_t(i)] = i >= 18 && i <= 22 ? 3000 : 2600;
        TubeAnalysis a;
        QVERIFY(AnalyseTubeScan(v, 400, 75, 1000, &a));
        QCOMPARE(a.threshold, 2250);
        QCOMPARE(a.centerValueStep, 20);
        QCOMPARE(a.leftMinValueStep, 13);
        QCOMPARE(a.rightMinValueStep, 27);
    }

    void shortAndOddScans()
    {
        TubeAnalysis a;
        // Only three samples below 4096: the noise is their mean, not a sum over 30.
        QVERIFY(AnalyseTubeScan({5000, 5000, 100, 200, 300, 5000, 5000}, 400, 75, 1000, &a));
        QCOMPARE(a.noiseValue, 200);
        QCOMPARE(a.maxValue, 5000 * 4 / 5 + 300 / 5);
        // Nothing below 4096 at all, and a single sample.
        QVERIFY(AnalyseTubeScan({5000, 6000}, 400, 75, 1000, &a));
        QCOMPARE(a.noiseValue, 0);
        QVERIFY(AnalyseTubeScan({700}, 400, 75, 1000, &a));
        // Nothing above the threshold on either side: both edges step 0 with value 0.
        QVERIFY(AnalyseTubeScan(std::vector<int>(100, 0), 400, 75, 1000, &a));
        QCOMPARE(a.leftMinValueStep, 0);
        QCOMPARE(a.rightMinValue, 0);
        // Longer than the table, or empty: refused.
        QVERIFY(!AnalyseTubeScan(std::vector<int>(1321, 100), 400, 75, 1000, &a));
        QVERIFY(!AnalyseTubeScan({}, 400, 75, 1000, &a));
    }

    void units()
    {
        QVERIFY(std::abs(TubeRadiantIntensity(3000) - 16.6859) < 1e-9);
        QVERIFY(std::abs(TubeRadiantIntensity(2250) - 11.9609) < 1e-9);
        QVERIFY(std::abs(TubeCurrentMa(65536) - 330.0f) < 1e-3f);
        QVERIFY(std::abs(TubeCurrentMa(10000) - 50.354f) < 1e-3f);
    }
};

QTEST_GUILESS_MAIN(TstTubeAnalysis)
#include "tst_tube_analysis.moc"

// The judgement of a multi-IR frame over hand-made level snapshots: saturation, neighbouring
// receivers, error lights, dips, the refresh request and the abnormal-pair lists.

#include "factorytest/multiir_analysis.h"

#include <QtTest>
#include <cstring>
#include <functional>

using namespace slate::factorytest;

namespace {

// R receivers of n senders each, numbered one after the other; the sides hold bottom, right,
// top and left receivers.
MultiIRInfo model(int r, int n, int bottom, int right, int top, int left)
{
    MultiIRInfo m;
    std::memset(&m.acSubType, 0, sizeof m.acSubType);
    m.nTotalRecvNum = r;
    m.nTotalSendNum = r * n;
    for (int j = 0; j < MULTIIR_MAX_RECV; ++j) {
        m.nSendNum[j] = j < r ? n : 0;
        m.nStartID[j] = j * n;
        m.nEndID[j] = j * n + n - 1;
    }
    m.nBottomRecvNum = bottom;
    m.nRightRecvNum = right;
    m.nTopRecvNum = top;
    m.nLeftRecvNum = left;
    return m;
}

// Every pair at cur = ref = level.
MultiIRLevelSnapshot flat(const MultiIRInfo &m, int level)
{
    MultiIRLevelSnapshot s;
    s.shape(m);
    std::fill(s.cur.begin(), s.cur.end(), level);
    std::fill(s.ref.begin(), s.ref.end(), level);
    return s;
}

using Change = std::function<void(MultiIRLevelSnapshot &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

class TstMultiIRAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void judgement_data()
    {
        QTest::addColumn<int>("recv");
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("highWave");
        QTest::addColumn<bool>("waveHigh");
        QTest::addColumn<int>("adjacent");
        QTest::addColumn<int>("errLights");

        using F = std::function<void(MultiIRLevelSnapshot &)>;
        // 9 receivers of 10 senders: halves 0-3 and 4-8, half is 4.5, so 5 are needed. A
        // receiver is saturated with 7 of 10 senders at 0.95 x 4096 = 3891.2 or more.
        const auto saturate = [](int count, int senders, int level) {
            return F([=](MultiIRLevelSnapshot &s) {
                for (int j = 0; j < count; ++j)
                    for (int k = 0; k < senders; ++k)
                        s.cur[size_t(s.offset[size_t(j)] + k)] = s.ref[size_t(s.offset[size_t(j)] + k)] = level;
            });
        };
        // The saturated block's last receiver also differs from the next one: its mean is
        // (7 x 3892 + 3 x 2000) / 10 = 3324 (6 senders: 3135) against 2000.
        QTest::newRow("five of nine saturated") << 9 << saturate(5, 7, 3892) << 5 << true << 4 << 0;
        QTest::newRow("four of nine saturated") << 9 << saturate(4, 7, 3892) << 4 << false << 3 << 0;
        QTest::newRow("six senders are not enough") << 9 << saturate(5, 6, 3892) << 0 << false << 4 << 0;
        QTest::newRow("3891 is below the saturation level") << 9 << saturate(5, 7, 3891) << 0 << false << 4 << 0;

        // Means 2000 everywhere; receiver 5 (right side, 3..5) is raised.
        const auto raise = [](int j, int level) {
            return F([=](MultiIRLevelSnapshot &s) {
                for (int k = 0; k < 10; ++k)
                    s.cur[size_t(s.offset[size_t(j)] + k)] = s.ref[size_t(s.offset[size_t(j)] + k)] = level;
            });
        };
        QTest::newRow("difference of exactly 1000") << 9 << raise(4, 3000) << 0 << false << -1 << 0;
        QTest::newRow("difference of 1001") << 9 << raise(4, 3001) << 0 << false << 3 << 0;
        // Receiver 3 is the first of the right side: the pair 2/3 straddles the corner and is
        // skipped, the pair 3/4 is reported.
        QTest::newRow("corner pair skipped") << 9 << raise(3, 3500) << 0 << false << 3 << 0;
        QTest::newRow("top/left corner skipped") << 9 << raise(8, 3500) << 0 << false << -1 << 0;
        QTest::newRow("pair inside the top side") << 9 << raise(7, 3500) << 0 << false << 6 << 0;

        // Error lights: allowed deviation 15% of the reference, basic level 500.
        const auto pair = [](int j, int k, int cur, int ref) {
            return F([=](MultiIRLevelSnapshot &s) { s.set(j, k, cur, ref); });
        };
        QTest::newRow("deviation of exactly 15%") << 9 << pair(1, 0, 2300, 2000) << 0 << false << -1 << 0;
        QTest::newRow("deviation above 15%") << 9 << pair(1, 0, 2301, 2000) << 0 << false << -1 << 1;
        QTest::newRow("deviation below") << 9 << pair(1, 9, 1699, 2000) << 0 << false << -1 << 1;
        QTest::newRow("reference 0") << 9 << pair(1, 9, 501, 0) << 0 << false << -1 << 1;
        QTest::newRow("below basic") << 9 << F([](MultiIRLevelSnapshot &s) {
            s.set(2, 0, 499, 499);
        }) << 0 << false << -1 << 1;
    }

    void judgement()
    {
        QFETCH(int, recv);
        QFETCH(Change, change);
        const MultiIRInfo m = model(recv, 10, 3, 3, 2, 1);
        MultiIRLevelSnapshot s = flat(m, 2000);
        change(s);
        MultiIRAnalysis a;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        QTEST(a.highWaveNum, "highWave");
        QTEST(a.waveHigh, "waveHigh");
        QTEST(a.adjacentFirst, "adjacent");
        QTEST(a.errLightTotal, "errLights");
        QCOMPARE(a.waveHigh, !multiIRWaveHighText(a).isEmpty());
        if (a.adjacentFirst >= 0)
            QCOMPARE(multiIRAdjacentText(a), QStringLiteral("相邻接收管整体信号差异过大,编号为:%1和%2")
                                                 .arg(a.adjacentFirst)
                                                 .arg(a.adjacentFirst + 1));
    }

    void flagsOfOneReceiver()
    {
        // Neighbours 1000 and 1000: the mean is 1000 and a dip needs more than 330 below it.
        const MultiIRInfo m = model(1, 6, 1, 0, 0, 0);
        MultiIRLevelSnapshot s = flat(m, 1000);
        s.set(0, 0, 100, 1000); // first sender: never a dip, but below basic
        s.set(0, 2, 670, 670);  // 330 below the mean: no dip
        s.set(0, 4, 669, 669);  // 331 below: dip
        MultiIRAnalysis a;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        QCOMPARE(int(a.flag(s, 0, 0)), MULTIIR_ERR_LIGHT | MULTIIR_BELOW_BASIC);
        QCOMPARE(int(a.flag(s, 0, 1)), 0);
        QCOMPARE(int(a.flag(s, 0, 2)), 0);
        QCOMPARE(int(a.flag(s, 0, 3)), 0);
        QCOMPARE(int(a.flag(s, 0, 4)), int(MULTIIR_DIP));
        // The last sender never dips either.
        s.set(0, 5, 0, 0);
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        QCOMPARE(int(a.flag(s, 0, 5)), MULTIIR_BELOW_BASIC | MULTIIR_ERR_LIGHT);
        // With 8-bit data the saturation base is 256: 244 (>= 243.2) on every sender saturates.
        MultiIRLevelSnapshot e = flat(m, 244);
        MultiIRAnalysisParams p;
        p.eightBit = true;
        p.basicValue = 100;
        analyseMultiIR(m, e, p, &a);
        QCOMPARE(a.highWaveNum, 1);
        QCOMPARE(a.errLightTotal, 0);
    }

    void refreshAfterSixtyErrorLights()
    {
        const MultiIRInfo m = model(7, 10, 2, 2, 2, 1);
        MultiIRLevelSnapshot s = flat(m, 2000);
        for (int i = 0; i < 60; ++i)
            s.cur[size_t(i)] = 400;
        MultiIRAnalysis a;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        QCOMPARE(a.errLightTotal, 60);
        QVERIFY(!a.refreshWanted);
        s.cur[60] = 400;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        QCOMPARE(a.errLightTotal, 61);
        QVERIFY(a.refreshWanted);
    }

    void abnormalPairLists()
    {
        const MultiIRInfo m = model(2, 60, 1, 1, 0, 0);
        MultiIRLevelSnapshot s = flat(m, 2000);
        MultiIRAnalysis a;
        MultiIRErrorLists lists;

        // Receiver 1, senders 60..69 below basic: ten entries with their levels.
        for (int k = 0; k < 10; ++k)
            s.cur[size_t(60 + k)] = 100 + k;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        updateMultiIRErrorLists(m, s, a, &lists);
        QCOMPARE(lists.recvId, (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        QCOMPARE(lists.sendId.first(), 60);
        QCOMPARE(lists.sendId.last(), 69);
        QCOMPARE(lists.value.last(), 109);
        // The same pairs again: receiver 1 and each sender id are present, nothing is added.
        updateMultiIRErrorLists(m, s, a, &lists);
        QCOMPARE(lists.sendId.size(), 10);
        // Receiver 0's sender 0 is new (receiver 0 not listed): added. The lookups are separate:
        // receiver 1 with sender 0 would then count as present.
        s.cur[0] = 100;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        updateMultiIRErrorLists(m, s, a, &lists);
        QCOMPARE(lists.sendId.size(), 11);
        QCOMPARE(lists.recvId.last(), 0);
        QCOMPARE(lists.sendId.last(), 0);

        // 120 abnormal pairs in one judgement: the list stops at 100, oldest first out.
        lists.clear();
        s = flat(m, 100);
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        updateMultiIRErrorLists(m, s, a, &lists);
        QCOMPARE(lists.sendId.size(), 100);
        QCOMPARE(lists.sendId.first(), 20);
        QCOMPARE(lists.recvId.first(), 0);
        QCOMPARE(lists.sendId.last(), 119);
        // A full list drops its oldest entry for an abnormal pair even when that pair is already
        // listed and so not appended.
        s = flat(m, 2000);
        s.cur[119] = 100;
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        updateMultiIRErrorLists(m, s, a, &lists);
        QCOMPARE(lists.sendId.size(), 99);
        QCOMPARE(lists.sendId.first(), 21);
        QCOMPARE(lists.sendId.last(), 119);

        // No abnormal pair at all: the lists are emptied.
        s = flat(m, 2000);
        analyseMultiIR(m, s, MultiIRAnalysisParams{}, &a);
        updateMultiIRErrorLists(m, s, a, &lists);
        QVERIFY(lists.recvId.isEmpty() && lists.sendId.isEmpty() && lists.value.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstMultiIRAnalysis)
#include "tst_multiir_analysis.moc"

// Multi-IR recognition: blocked lines (runs, types, merging, group counts and the estimate),
// crossings, point groups and candidates, and touch tracking with its output.

#include "multiir_fixture.h"

#include "core/settings/cfgvars.h"

#include <QtTest>

using slate::test::MultiIRLayout;
using slate::test::setUpMultiIR;

namespace {

// Index of the global per-slot objects that the tests write to directly. The fixture resets this
// slot alone before a test, so a test that used another index would see leftovers.
const int kSlot = 2;

struct Event
{
    char kind; // 'c' cursor, 'l' pen left, 'g' test window refresh
    int id, type, x, y;
    // QCOMPARE on event lists needs this. All five fields count, so 'l' and 'g' events match only
    // because the recorder fills their unused fields with zeros.
    bool operator==(const Event &o) const
    {
        return kind == o.kind && id == o.id && type == o.type && x == o.x && y == o.y;
    }
};

// Keeps the output calls in the order they arrive, so a test can check sequence as well as
// content. The first arguments of the callbacks are dropped.
class Recorder : public slate::multiir::Sink
{
public:
    void cursor(int, int, const PENPOINTINFO &pt) override { events.push_back({'c', pt.penID, pt.penType, pt.Xpos, pt.Ypos}); }
    void penLeft(int, int) override { events.push_back({'l', 0, 0, 0, 0}); }
    void refreshGui(int) override { events.push_back({'g', 0, 0, 0, 0}); }
    std::vector<Event> events;
};

// rx, ry is the receiver end of the line and sx, sy the emitter end. The type is given by the
// caller, not worked out from percents.
LINEINFO line(int grp, int type, int rx, int ry, int sx, int sy)
{
    return LINEINFO{0, grp, type, rx, ry, sx, sy};
}

// Puts lines straight into the slot, bypassing the percent analysis.
void setLines(const std::vector<LINEINFO> &lines)
{
    CLinesInfo &li = g_cLinesInfo[kSlot];
    li.m_nLineNum = int(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        li.m_Lines[i] = lines[i];
    // Must come before ComputeNeedUse, which works from the line counts per group.
    li.CountGroups();
    li.ComputeNeedUse();
}

// Candidates of one frame into the tracker.
void frame(const std::vector<std::pair<int, int>> &cands)
{
    CPrePoints &p = g_cPrePoints[kSlot];
    // Starting from zero replaces the previous frame's candidates. The list is filled without
    // AddToPreList, so close candidates are not merged here. An empty list still runs the tracker,
    // which is how the tests play a lifted finger.
    p.m_nPreNum = 0;
    for (auto [x, y] : cands)
        p.m_PrePoints[p.m_nPreNum++] = {1, x, y};
    p.PostProcess2();
}

} // namespace

// Lets QTest store and fetch vectors of int as data columns.
Q_DECLARE_METATYPE(std::vector<int>)

class TstMultiIRRecognition : public QObject
{
    Q_OBJECT
    Recorder m_rec;

private slots:
    // QTest runs this before each test function and again before each data row. The engine objects
    // are global, so whatever a row changes in them has to be put back here.
    void init()
    {
        MultiIRLayout l;
        // Receiver 0 sees emitters 0..11, so an offset in its percent table equals the emitter
        // number. The others see six each, for example 12..17 for receiver 2.
        l.range = [](int r) { return r == 0 ? std::pair{0, 11} : std::pair{6 * r, 6 * r + 5}; };
        QCOMPARE(setUpMultiIR(kSlot, l), 1);
        // Baseline held, as after acceptance.
        MULTIIRPARAM p = g_cBaseInfo[kSlot].Param();
        p.getBaseOK = 1;
        // Each object reads its own copy of the settings, so the flag has to be written into all
        // three.
        for (MULTIIRPARAM *q : {&g_cLinesInfo[kSlot].m_stParam, &g_cCrossInfo[kSlot].m_stParam,
                                &g_cPrePoints[kSlot].m_stParam})
            *q = p;
        CPrePoints &pre = g_cPrePoints[kSlot];
        // State 2 marks an id as unused. Without this, touches left by an earlier test would be
        // matched with the new candidates.
        for (int k = 0; k < MULTIIR_MAX_POINTS; ++k)
            pre.m_Points[k] = {k, 0, 2, 0, 0, 0, 0};
        pre.m_nLastReportNum = 0;
        g_cBaseInfo[kSlot].ClearFrameMarks();
        m_rec.events.clear();
        slate::multiir::setSink(&m_rec);
        g_nMultiIRTest = 0;
    }
    // Runs after a failed test too, so the engine is not left holding a pointer to the recorder.
    void cleanup() { slate::multiir::setSink(nullptr); }

    // Percents 10, 40, 60, 45, 12 on offsets 3..7 (threshold 30, tolerance 20): run 4..6,
    // type 4, emitter end weighted over 3..7 (emitter s sits at x = 1000 s).
    void runLine()
    {
        RCVINFO &r = g_cBaseInfo[kSlot].m_RcvInfo[0];
        const int pct[5] = {10, 40, 60, 45, 12};
        for (int i = 0; i < 5; ++i)
            r.percent[3 + i] = pct[i];
        // RefreshAll makes no line for a receiver whose flag is 0, whatever its percents are.
        r.changed = 1;
        CLinesInfo &li = g_cLinesInfo[kSlot];
        QCOMPARE(li.RefreshAll(), 1);
        QCOMPARE(li.m_nThreshold, 30);
        QCOMPARE(li.m_nLineNum, 1);
        const LINEINFO &l = li.m_Lines[0];
        QCOMPARE(l.type, 4);
        QCOMPARE(l.Grp, 1);
        // The sum is 10*3000 + 40*4000 + 60*5000 + 45*6000 + 12*7000 = 844000 and the weights add
        // up to 167. The quotient 5053.9 is truncated. The rejected neighbours 3 and 7 take part
        // in the weighting.
        QCOMPARE(l.sndX, 5053); // 844000 / 167
        QCOMPARE(l.sndY, 2000);
        QCOMPARE(l.rcvX, 0);
        QCOMPARE(l.rcvY, 0);
        QCOMPARE(l.nUsed, 0);
    }

    // Expected types: 1 for a run that starts at offset 0, 2 for one that reaches the last offset,
    // 4 for one with free emitters on both sides, and 3 for a wide run wherever it lies.
    void lineTypes_data()
    {
        QTest::addColumn<std::vector<int>>("percent"); // offsets 0..11
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("type");
        QTest::newRow("run from offset 0") << std::vector<int>{80, 70, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 1 << 1;
        QTest::newRow("run to the last offset") << std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 70, 80} << 1 << 2;
        QTest::newRow("wide run") << std::vector<int>{0, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 0} << 1 << 3;
        // A run is wide when its weighted span lo..hi (the blocked emitters and the first rejected
        // offset on each side) holds more than 8 emitters: 8 is not wide, 9 is.
        QTest::newRow("span of 8 inside") << std::vector<int>{0, 0, 90, 90, 90, 90, 90, 90, 0, 0, 0, 0} << 1 << 4;
        // Seven blocked emitters, 2..8, plus the rejected offsets 1 and 9 make 9.
        QTest::newRow("span of 9 inside") << std::vector<int>{0, 0, 90, 90, 90, 90, 90, 90, 90, 0, 0, 0} << 1 << 3;
        QTest::newRow("span of 8 from offset 0") << std::vector<int>{90, 90, 90, 90, 90, 90, 90, 0, 0, 0, 0, 0} << 1 << 1;
        // There is no rejected offset before 0, so eight blocked emitters plus offset 8 make 9.
        // Being wide wins over starting at offset 0, hence type 3 and not 1.
        QTest::newRow("span of 9 from offset 0") << std::vector<int>{90, 90, 90, 90, 90, 90, 90, 90, 0, 0, 0, 0} << 1 << 3;
        QTest::newRow("span of 8 to the last offset") << std::vector<int>{0, 0, 0, 0, 0, 90, 90, 90, 90, 90, 90, 90} << 1 << 2;
        QTest::newRow("span of 9 to the last offset") << std::vector<int>{0, 0, 0, 0, 90, 90, 90, 90, 90, 90, 90, 90} << 1 << 3;
        // The peak has to be above the threshold of 30; equal is not enough. With no lines the
        // type column is not looked at.
        QTest::newRow("peak at the threshold") << std::vector<int>{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0} << 0 << 0;
        // The span of the first peak is 0..2 and includes offset 0, but its blocked run is offset
        // 1 alone. The type follows the run, so it is 4.
        QTest::newRow("two peaks") << std::vector<int>{0, 80, 0, 0, 0, 0, 0, 0, 75, 0, 0, 0} << 2 << 4;
    }
    void lineTypes()
    {
        QFETCH(std::vector<int>, percent);
        RCVINFO &r = g_cBaseInfo[kSlot].m_RcvInfo[0];
        for (int i = 0; i < 12; ++i)
            r.percent[i] = percent[size_t(i)];
        r.changed = 1;
        CLinesInfo &li = g_cLinesInfo[kSlot];
        li.RefreshAll();
        QTEST(li.m_nLineNum, "lines");
        QFETCH(int, type);
        for (int i = 0; i < li.m_nLineNum; ++i)
            QCOMPARE(li.m_Lines[i].type, type);
    }

    void unchangedReceiverGivesNoLine()
    {
        RCVINFO &r = g_cBaseInfo[kSlot].m_RcvInfo[0];
        // Well above the threshold, so the cleared flag is the sole reason for the empty result.
        r.percent[5] = 90;
        r.changed = 0;
        g_cLinesInfo[kSlot].RefreshAll();
        QCOMPARE(g_cLinesInfo[kSlot].m_nLineNum, 0);
    }

    void merge_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<bool>("merged");
        QTest::newRow("799 apart") << 799 << true;
        QTest::newRow("800 apart") << 800 << false;
    }
    void merge()
    {
        QFETCH(int, d);
        // The same path seen from both sides: the second line has its receiver end near the first
        // one's emitter end, d away, while the other two ends coincide.
        setLines({line(2, 1, 1000, 0, 5000, 32767), line(2, 1, 5000 + d, 32767, 1000, 0)});
        CLinesInfo &li = g_cLinesInfo[kSlot];
        li.MergeLines();
        // setLines counted before the merge, so the counts must be taken again. A line merged into
        // another gets type 9 and is no longer counted.
        li.CountGroups();
        QFETCH(bool, merged);
        QCOMPARE(li.m_Lines[1].type, merged ? 9 : 1);
        QCOMPARE(li.m_nGrpLineNum[2], merged ? 1 : 2);
        if (merged) {
            QCOMPARE(li.m_Lines[0].rcvX, 1000);
            // The joined end is the mean of both ends, truncated: for d = 799 it is 10799 / 2 =
            // 5399.
            QCOMPARE(li.m_Lines[0].sndX, (5000 + d + 5000) / 2);
            QCOMPARE(li.m_Lines[0].sndY, 32767);
        }
    }

    // In the mode 2 rows needUse equals act - count + 1, but at least 1. With act 3, groups
    // holding 3, 2, 1 and 0 lines get 1, 2, 3 and 4.
    void estimate_data()
    {
        QTest::addColumn<std::vector<int>>("counts");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("color");
        QTest::addColumn<std::vector<int>>("needUse");
        QTest::newRow("3 3 2 2 1 1 0 0") << std::vector<int>{3, 3, 2, 2, 1, 1, 0, 0} << 2 << 3 << 0
                                         << std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4};
        // Five lines in one group do not raise the estimate while the other groups hold one each.
        QTest::newRow("one group at 5") << std::vector<int>{5, 1, 1, 1, 1, 1, 1, 1} << 2 << 1 << 1
                                        << std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("12 in two groups") << std::vector<int>{12, 0, 0, 0, 12, 0, 0, 0} << 2 << 9 << 0
                                          << std::vector<int>{1, 10, 10, 10, 1, 10, 10, 10};
        QTest::newRow("a single line") << std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0} << 2 << 0 << 0
                                       << std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("pair of group 2") << std::vector<int>{0, 1, 2, 0, 0, 0, 2, 0} << 2 << 2 << 2
                                         << std::vector<int>{3, 2, 1, 3, 3, 3, 1, 3};
        QTest::newRow("vertical sides only") << std::vector<int>{0, 0, 0, 0, 0, 3, 3, 0} << 2 << 3 << 1
                                             << std::vector<int>{4, 4, 4, 4, 4, 1, 1, 4};
        QTest::newRow("work mode 3") << std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3} << 3 << 0 << 0
                                     << std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1};
    }
    void estimate()
    {
        QFETCH(std::vector<int>, counts);
        QFETCH(int, mode);
        CLinesInfo &li = g_cLinesInfo[kSlot];
        // Changes the line object's own copy of the settings; the next init overwrites it.
        li.m_stParam.workMode = mode;
        for (int g = 0; g < 8; ++g)
            li.m_nGrpLineNum[g] = counts[size_t(g)];
        QTEST(li.GetActPointNum(), "act");
        QTEST(li.GetRightColor(), "color");
        // The needUse column of the mode 3 row is therefore a filler that is not compared.
        if (mode == 2) {
            li.ComputeNeedUse();
            QFETCH(std::vector<int>, needUse);
            for (int g = 0; g < 8; ++g)
                QCOMPARE(li.m_nNeedUse[g], needUse[size_t(g)]);
        }
    }

    void crossPoint_data()
    {
        QTest::addColumn<std::vector<int>>("pts");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("diagonals") << std::vector<int>{0, 0, 10, 10, 0, 10, 10, 0} << 1 << 5 << 5;
        // The line through (0,0) and (3,1) has y = 1/3 at x = 1, which truncates to 0.
        QTest::newRow("truncated") << std::vector<int>{0, 0, 3, 1, 1, 0, 1, 5} << 1 << 1 << 0;
        // Here y = -2/3 at x = -1. Rounding down would give -1, while truncation gives 0.
        QTest::newRow("truncated toward zero") << std::vector<int>{0, 0, -3, -2, -1, 0, -1, 5} << 1 << -1 << 0;
        QTest::newRow("infinite lines, not segments") << std::vector<int>{0, 0, 1, 0, 50, 5, 50, 6} << 1 << 50 << 0;
        QTest::newRow("parallel") << std::vector<int>{0, 0, 10, 0, 0, 5, 10, 5} << 0 << 0 << 0;
        QTest::newRow("zero length") << std::vector<int>{3, 3, 3, 3, 0, 5, 10, 0} << 0 << 0 << 0;
    }
    void crossPoint()
    {
        QFETCH(std::vector<int>, pts);
        // Preset to zero, the value the rows without a crossing expect to find afterwards.
        int out[2] = {0, 0};
        QTEST(Pub_GetCrossPoint(pts[0], pts[1], pts[2], pts[3], pts[4], pts[5], pts[6], pts[7], out), "ok");
        QTEST(out[0], "x");
        QTEST(out[1], "y");
    }

    // Lines of groups g and g + 4 cross; groups 1 and 4 are never crossed.
    void crossings()
    {
        setLines({line(1, 4, 10000, 32767, 10000, 0), line(5, 4, 0, 20000, 32767, 20000),
                  line(4, 4, 0, 5000, 32767, 5000), line(5, 9, 0, 9000, 32767, 9000)});
        CCrossInfo &c = g_cCrossInfo[kSlot];
        c.ComputeCrossings();
        QCOMPARE(c.m_nCrossNum, 1);
        QCOMPARE(c.m_Cross[0].line1, 0);
        QCOMPARE(c.m_Cross[0].line2, 1);
        QCOMPARE(c.m_Cross[0].color, 1);
        QCOMPARE(c.m_Cross[0].x, 10000);
        QCOMPARE(c.m_Cross[0].y, 20000);
        QCOMPARE(c.m_nColorNum[1], 1);
        QCOMPARE(c.m_nMaxColor, 1);
    }

    void joinDistance_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("x");
        QTest::newRow("200 away joins") << 200 << 2 << 10100;
        QTest::newRow("201 away stays out") << 201 << 1 << 10000;
    }
    void joinDistance()
    {
        QFETCH(int, d);
        // Gives the crossings below valid line indices and group counts. The end points are
        // dummies, because the crossing positions are written directly.
        setLines({line(0, 4, 0, 0, 1, 1), line(4, 4, 0, 0, 1, 1), line(1, 4, 0, 0, 1, 1), line(5, 4, 0, 0, 1, 1)});
        CCrossInfo &c = g_cCrossInfo[kSlot];
        c.m_nCrossNum = 2;
        c.m_Cross[0] = {0, 1, 0, 10000, 10000, 0};
        // The second crossing has another color and other lines than the first. At d = 200 it
        // still joins, and the group's x is the mean (10000 + 10200) / 2 = 10100.
        c.m_Cross[1] = {2, 3, 1, 10000 + d, 10000, 0};
        CPrePoints &p = g_cPrePoints[kSlot];
        QCOMPARE(p.GetOneMostCloseGrp2(1), 1);
        QTEST(p.m_Grp[0].count, "count");
        QTEST(p.m_Grp[0].x, "x");
        QCOMPARE(p.m_Grp[0].y, 10000);
    }

    // Two touches with three crossings each: the tighter group is chosen first, then its lines
    // have served their share and the other touch follows.
    void tighterGroupFirst()
    {
        std::vector<LINEINFO> lines;
        CCrossInfo &c = g_cCrossInfo[kSlot];
        c.m_nCrossNum = 0;
        const int base[2] = {10000, 20000}, spread[2] = {150, 30};
        for (int t = 0; t < 2; ++t)
            for (int col = 0; col < 3; ++col) {
                const int l1 = int(lines.size());
                lines.push_back(line(col, 4, 0, 0, 1, 1));
                lines.push_back(line(col + 4, 4, 0, 0, 1, 1));
                // Three crossings form a small triangle around each touch. With spread 30 the mean
                // is 20000 + 30 / 3 = 20010, with spread 150 it is 10000 + 150 / 3 = 10050.
                const int x = base[t] + (col == 1 ? spread[t] : 0), y = base[t] + (col == 2 ? spread[t] : 0);
                c.m_Cross[c.m_nCrossNum++] = {l1, l1 + 1, col, x, y, 0};
            }
        // Needs the complete list. Groups 0, 1, 2, 4, 5 and 6 then hold two lines each, so with an
        // estimate of 2 a line has served its share after one use.
        setLines(lines);
        QCOMPARE(g_cLinesInfo[kSlot].GetActPointNum(), 2);
        CPrePoints &p = g_cPrePoints[kSlot];
        p.m_nPreNum = 0;
        p.FindCandidates(2);
        QCOMPARE(p.m_nPreNum, 2);
        // The tighter touch was entered second, so its place at the front comes from the choice
        // and not from the input order.
        QCOMPARE(p.m_PrePoints[0].x, 20010);
        QCOMPARE(p.m_PrePoints[0].y, 20010);
        QCOMPARE(p.m_PrePoints[1].x, 10050);
        QCOMPARE(p.m_PrePoints[1].y, 10050);
    }

    void candidateMerge_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("x");
        // Merging needs a distance below 320. The result is the truncated mean, (1000 + 1319) / 2
        // = 1159.
        QTest::newRow("319 apart merge") << 319 << 1 << 1159;
        QTest::newRow("320 apart stay") << 320 << 2 << 1000;
    }
    void candidateMerge()
    {
        QFETCH(int, d);
        CPrePoints &p = g_cPrePoints[kSlot];
        p.m_nPreNum = 0;
        p.AddToPreList(1000, 1000);
        p.AddToPreList(1000 + d, 1000);
        QTEST(p.m_nPreNum, "count");
        QTEST(p.m_PrePoints[0].x, "x");
    }

    void candidateLimit()
    {
        CPrePoints &p = g_cPrePoints[kSlot];
        p.m_nPreNum = 0;
        // Steps of 1000 are too wide to merge, so all 31 are separate candidates. The list stops
        // at 29 and the surplus is ignored.
        for (int i = 0; i < 31; ++i)
            p.AddToPreList(1000 * i, 0);
        QCOMPARE(p.m_nPreNum, 29);
    }

    void border_data()
    {
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("snapped");
        // 3499 - 2000 = 1499 is below the limit of 1500, so x snaps to the receiver position 2000.
        // At 3500 the distance is 1500 and no group is found.
        QTest::newRow("vertical-side lines 1499 from word 24") << 1 << 3499 << 1 << 2000;
        QTest::newRow("vertical-side lines 1499 from word 25") << 1 << 28501 << 1 << 30000;
        QTest::newRow("vertical-side lines 1500 from both") << 1 << 3500 << 0 << 0;
        QTest::newRow("horizontal-side lines 1499 from word 26") << 2 << 6499 << 1 << 5000;
        QTest::newRow("horizontal-side lines 1500 from both") << 2 << 6500 << 0 << 0;
    }
    void border()
    {
        QFETCH(int, border);
        QFETCH(int, at);
        CPrePoints &p = g_cPrePoints[kSlot];
        p.m_stParam.rcvXFirst = 2000;
        p.m_stParam.rcvXLast = 30000;
        p.m_stParam.rcvYFar = 5000;
        p.m_stParam.rcvYNear = 25000;
        // Groups 4 and 5 are not partners, so the two lines give no ordinary crossing. The point
        // has to come from the border rule.
        if (border == 1) // lines of groups 4 and 5 crossing at x = at
            setLines({line(4, 4, 0, 10000, 32767, 10000), line(5, 4, at, 0, at, 32767)});
        else
            setLines({line(0, 4, 10000, 0, 10000, 32767), line(1, 4, 0, at, 32767, at)});
        QCOMPARE(g_cLinesInfo[kSlot].GetActPointNum(), 1);
        QTEST(p.GetOneMostCloseGrp2(1), "found");
        QFETCH(int, found);
        if (found) {
            QFETCH(int, snapped);
            // The snapped axis takes the receiver's position, while the other keeps the 10000
            // where the two lines meet.
            QCOMPARE(border == 1 ? p.m_Grp[0].x : p.m_Grp[0].y, snapped);
            QCOMPARE(border == 1 ? p.m_Grp[0].y : p.m_Grp[0].x, 10000);
        }
    }

    // Seen in frames 1 and 2: nothing; reported from frame 3.
    void confirmedInThirdFrame()
    {
        frame({{5000, 6000}});
        frame({{5010, 6000}});
        QVERIFY(m_rec.events.empty());
        frame({{5020, 6000}});
        // One report after three frames, with the newest position and not the first. Numbering
        // starts at id 1.
        QCOMPARE(m_rec.events, (std::vector<Event>{{'c', 1, 1, 5020, 6000}}));
        frame({{5030, 6000}});
        QCOMPARE(m_rec.events.back(), (Event{'c', 1, 1, 5030, 6000}));
    }

    void newPointMissingAFrameIsDropped()
    {
        frame({{5000, 6000}});
        // The gap discards the unconfirmed point, so the third frame counts as a first sighting
        // again and nothing is reported.
        frame({});
        frame({{5000, 6000}});
        QVERIFY(m_rec.events.empty());
        QCOMPARE(g_cPrePoints[kSlot].m_Points[1].state, 2); // dropped silently
    }

    // Lift after frame 10: frame 11 all pens up, frame 12 the up report at the last position,
    // frame 13 all pens up again.
    void releaseSequence()
    {
        for (int f = 1; f <= 10; ++f)
            frame({{4000 + f, 7000}});
        // Drops the reports made while the finger was down, leaving the lift alone to be compared.
        m_rec.events.clear();
        frame({});
        frame({});
        frame({});
        frame({});
        // Four empty frames give three events, so the fourth one sends nothing more. Type 3 is the
        // up report, sent at x = 4010 from frame 10.
        QCOMPARE(m_rec.events,
                 (std::vector<Event>{{'l', 0, 0, 0, 0}, {'c', 1, 3, 4010, 7000}, {'l', 0, 0, 0, 0}}));
        QCOMPARE(g_cPrePoints[kSlot].m_PrevPos[1].x, -1);
    }

    void matchGate_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("id");
        QTest::newRow("800 away moves the touch") << 800 << 1;
        QTest::newRow("801 away starts a new one") << 801 << 2;
    }
    void matchGate()
    {
        QFETCH(int, d);
        // Three frames confirm the touch as id 1 before the jump.
        for (int f = 0; f < 3; ++f)
            frame({{5000, 5000}});
        CPrePoints &p = g_cPrePoints[kSlot];
        frame({{5000 + d, 5000}});
        QFETCH(int, id);
        QCOMPARE(p.m_Points[id].x, 5000 + d);
        // A touch that was moved stays confirmed, state 1. Beyond the gate the candidate becomes a
        // new point in state 0 under id 2, because id 1 is still taken by the old touch.
        QCOMPARE(p.m_Points[id].state, id == 1 ? 1 : 0);
    }

    // The globally nearest pair is matched first, then the nearest of the rest.
    void nearestPairFirst()
    {
        for (int f = 0; f < 3; ++f)
            frame({{1000, 1000}, {2000, 1000}});
        m_rec.events.clear();
        // Distances are 50 from touch 2 to 1950, 400 from touch 2 to 1600 and 600 from touch 1 to
        // 1600. Taking the candidates in list order would give 1600 to touch 2 and leave 1950 for
        // touch 1, 950 away and outside the gate. The reports follow the order of matching.
        frame({{1600, 1000}, {1950, 1000}});
        QCOMPARE(m_rec.events, (std::vector<Event>{{'c', 2, 1, 1950, 1000}, {'c', 1, 1, 1600, 1000}}));
    }

    void moreTouchesThanIds()
    {
        std::vector<std::pair<int, int>> many;
        for (int i = 0; i < 31; ++i)
            many.push_back({1000 * i, 3000});
        CPrePoints &p = g_cPrePoints[kSlot];
        p.m_nPreNum = 0;
        for (auto [x, y] : many)
            if (p.m_nPreNum < MULTIIR_MAX_PRE)
                p.m_PrePoints[p.m_nPreNum++] = {1, x, y};
        p.PostProcess2();
        int used = 0;
        // Id 0 is not given to a touch, so counting starts at 1. New points count as used from
        // their first frame, before they are confirmed.
        for (int k = 1; k < MULTIIR_MAX_POINTS; ++k)
            used += p.m_Points[k].state != 2;
        QCOMPARE(used, 29);
        QCOMPARE(p.m_Points[0].state, 2);
    }

    void testModeRefreshesWindow()
    {
        g_nMultiIRTest = 1;
        for (int f = 0; f < 4; ++f)
            frame({{5000, 5000}});
        // Reset before the comparison, because a failing QCOMPARE leaves the function at once.
        g_nMultiIRTest = 0;
        // One refresh per frame and no cursor event, although the touch would be reported from the
        // third frame in normal operation.
        QCOMPARE(m_rec.events, (std::vector<Event>(4, Event{'g', 0, 0, 0, 0})));
    }

    // Work mode 3 makes lines only: the output step runs with no candidates.
    void linesOnlyModeSendsNothing()
    {
        MultiIRLayout l;
        // The two sub-ranges s..s+2 and s+3..e start at different emitters, which makes the set-up
        // choose work mode 3.
        l.sub = [](int, int s, int e) { return std::array<int, 4>{s, s + 2, s + 3, e}; };
        QCOMPARE(setUpMultiIR(kSlot, l), 1);
        // The second set-up replaced the settings prepared in init, so the baseline flag has to be
        // set again.
        g_cPrePoints[kSlot].m_stParam.getBaseOK = 1;
        RCVINFO &r = g_cBaseInfo[kSlot].m_RcvInfo[0];
        r.percent[2] = 90;
        r.changed = 1;
        // Called on the last object of the chain; the line list checked next is filled through
        // this call.
        g_cPrePoints[kSlot].RefreshAll();
        QCOMPARE(g_cLinesInfo[kSlot].m_nLineNum, 1);
        // The line is found, but in this mode the estimate stays 0, so there are neither crossings
        // nor output.
        QCOMPARE(g_cLinesInfo[kSlot].GetActPointNum(), 0);
        QCOMPARE(g_cCrossInfo[kSlot].m_nCrossNum, 0);
        QVERIFY(m_rec.events.empty());
    }
};

// Runs the tests without a GUI application object. The class is declared in this .cpp, so the moc
// include has to follow.
QTEST_GUILESS_MAIN(TstMultiIRRecognition)
#include "tst_multiir_recognition.moc"

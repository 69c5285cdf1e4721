// Multi-IR engine set-up: work modes, receiver ranges, the full-data map, groups, packet
// counts, the settings block shared by the slot's objects, and layouts beyond the tables.

#include "multiir_fixture.h"

#include <QtTest>

using slate::test::MultiIRLayout;
using slate::test::setUpMultiIR;

class TstMultiIRSetup : public QObject
{
    Q_OBJECT
private slots:
    void workMode_data()
    {
        QTest::addColumn<int>("rlrcv");
        QTest::addColumn<bool>("equalSubs");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dataSeq");
        QTest::addColumn<int>("pointLimit");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("word15");
        QTest::newRow("no vertical receivers") << 0 << true << 1 << 1 << 2 << 2 << 35 << 10;
        QTest::newRow("equal sub-range starts") << 4 << true << 1 << 2 << 3 << 4 << 30 << 0;
        QTest::newRow("different sub-range starts") << 4 << false << 1 << 3 << 3 << 4 << 30 << 0;
        QTest::newRow("requested 7") << 4 << true << 7 << 7 << 3 << 4 << 30 << 0;
        QTest::newRow("requested 8 without vertical receivers") << 0 << true << 8 << 8 << 3 << 4 << 30 << 0;
    }
    void workMode()
    {
        QFETCH(int, rlrcv);
        QFETCH(bool, equalSubs);
        QFETCH(int, requested);
        MultiIRLayout l;
        l.rlrcv = rlrcv;
        if (!equalSubs)
            l.sub = [](int, int s, int e) { return std::array<int, 4>{s, s + 4, s + 5, e}; };
        QCOMPARE(setUpMultiIR(2, l, requested), 1);
        const MULTIIRPARAM &p = g_cBaseInfo[2].Param();
        QTEST(int(p.workMode), "mode");
        QTEST(int(p.dataSeq), "dataSeq");
        QTEST(int(p.pointLimit), "pointLimit");
        QTEST(int(p.changeThreshold), "threshold");
        QTEST(int(p.spare15), "word15");
        QCOMPARE(p.releaseAge, 2);
        QCOMPARE(p.confirmCount, 2);
        QCOMPARE(p.mergeDist, 320);
        QCOMPARE(p.getBaseOK, 0);
    }

    void receiverRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("ok");
        QTest::newRow("sees no emitter") << 10 << 9 << 0;
        QTest::newRow("sees one emitter") << 10 << 10 << 1;
        QTest::newRow("sees 250") << 0 << 249 << 1;
        QTest::newRow("sees 251") << 0 << 250 << 0;
        QTest::newRow("range past the last emitter") << 395 << 400 << 0;
        QTest::newRow("negative start") << -1 << 5 << 0;
    }
    void receiverRange()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        MultiIRLayout l;
        l.tbsnd = l.rlsnd = 100; // 400 emitters
        l.range = [&](int r) { return r == 3 ? std::pair{start, end} : std::pair{r, r + 20}; };
        QTEST(setUpMultiIR(1, l), "ok");
        QCOMPARE(g_cBaseInfo[1].IsSetOK(), setUpMultiIR(1, l));
    }

    void packets_data()
    {
        QTest::addColumn<int>("rlrcv");
        QTest::addColumn<bool>("equalSubs");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("packets");
        // 100 emitters; in modes 7 and 8 the last emitter is in section 3.
        QTest::newRow("mode 3") << 4 << false << 1 << 800 << 15;
        QTest::newRow("mode 2") << 4 << true << 1 << 400 << 9;
        QTest::newRow("mode 1") << 0 << true << 1 << 800 << 15;
        QTest::newRow("mode 7") << 4 << true << 7 << 416 << 9;
        QTest::newRow("mode 8") << 4 << true << 8 << 832 << 15;
    }
    void packets()
    {
        QFETCH(int, rlrcv);
        QFETCH(bool, equalSubs);
        QFETCH(int, requested);
        MultiIRLayout l;
        l.rlrcv = rlrcv;
        if (!equalSubs)
            l.sub = [](int, int s, int e) { return std::array<int, 4>{s, s + 4, s + 5, e}; };
        CBaseInfo &b = g_cBaseInfo[0];
        QCOMPARE(setUpMultiIR(0, l, requested), 1);
        if (requested >= 7) { // sections are read by the map and the packet count: set them, set up again
            for (int s = 0; s < 100; ++s)
                b.m_nSndSection[s] = s / 25;
            b.FinishSet(0, requested);
        }
        QTEST(b.m_nFullDataNum, "values");
        QTEST(b.GetBulkPackNum(), "packets");
    }

    // Map entries of the three layouts, written from the frame formats.
    void mapEntries_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<bool>("equalSubs");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("rcv");
        QTest::addColumn<int>("off");
        // Mode 2: receiver 5 (first horizontal side, position 5, channel 1) sees 10..19.
        QTest::newRow("mode 2, emitter 12 of receiver 5") << 1 << true << 49 << 5 << 2;
        QTest::newRow("mode 2, emitter 19 of receiver 5") << 1 << true << 77 << 5 << 9;
        QTest::newRow("mode 2, unused value") << 1 << true << 50 << -1 << -1;
        // Mode 3: receiver 5 sub-ranges 10..14 and 15..19; the second pass starts at 400.
        QTest::newRow("mode 3, first pass") << 1 << false << 12 * 4 + 1 << 5 << 2;
        QTest::newRow("mode 3, second pass") << 1 << false << 400 + 16 * 4 + 1 << 5 << 6;
        QTest::newRow("mode 3, second-pass slot of a first-pass emitter") << 1 << false << 400 + 12 * 4 + 1 << -1
                                                                         << -1;
        // Mode 8 (4 channels) with sections of 25 emitters: one spare group ahead of each.
        QTest::newRow("mode 8, emitter 12, section 0") << 8 << true << (12 + 0 + 1) * 4 + 1 << 5 << 2;
        // Mode 7 (2 channels): receiver 5 is channel 1.
        QTest::newRow("mode 7, emitter 12") << 7 << true << (12 + 0 + 1) * 2 + 1 << 5 << 2;
    }
    void mapEntries()
    {
        QFETCH(int, requested);
        QFETCH(bool, equalSubs);
        MultiIRLayout l;
        l.tbrcv = 8;
        // Every other receiver sees emitters 60.. so nothing else lands on receiver 5's entries.
        l.range = [](int r) { return r == 5 ? std::pair{10, 19} : std::pair{60 + (r % 4), 60 + (r % 4)}; };
        l.sub = [&](int, int s, int e) {
            return equalSubs ? std::array<int, 4>{s, e, s, e} : std::array<int, 4>{s, s + 4, s + 5, e};
        };
        if (!equalSubs)
            l.sub = [](int r, int s, int e) {
                return r == 5 ? std::array<int, 4>{10, 14, 15, 19} : std::array<int, 4>{s, e, s + 1, e};
            };
        CBaseInfo &b = g_cBaseInfo[0];
        QCOMPARE(setUpMultiIR(0, l, requested), 1);
        if (requested >= 7) {
            for (int s = 0; s < b.m_nSndTotal; ++s)
                b.m_nSndSection[s] = s / 25;
            QCOMPARE(b.FinishSet(0, requested), 1);
        }
        QFETCH(int, index);
        QTEST(b.m_FullDataMap[index].rcv, "rcv");
        QTEST(b.m_FullDataMap[index].off, "off");
    }

    void groups()
    {
        MultiIRLayout l;
        l.tbrcv = 6;
        l.rlrcv = 4;
        l.tbsnd = l.rlsnd = 30;
        QCOMPARE(setUpMultiIR(0, l), 1);
        QCOMPARE(g_cBaseInfo[0].Param().workMode, 2);
        const int expected[20] = {1, 2, 3, 0, 1, 2, 5, 6, 7, 4, 0, 3, 2, 1, 0, 3, 6, 5, 4, 7};
        for (int r = 0; r < 20; ++r)
            QCOMPARE(g_cBaseInfo[0].m_RcvInfo[r].Grp, expected[r]);
    }

    // The block goes to the slot's other objects; entering baseline mode at the end of the
    // set-up copies it again, with the limits the map raised.
    void settingsShared()
    {
        MultiIRLayout l;
        CBaseInfo &b = g_cBaseInfo[3];
        b.SetParm(1, 2, 3, 4);
        QCOMPARE(g_cPrePoints[3].m_stParam.gain[2], 3);
        QCOMPARE(setUpMultiIR(3, l), 1);
        QCOMPARE(b.Param().changeLimit, 300);
        QCOMPARE(b.Param().minBase, 2);
        QCOMPARE(b.Param().gain[3], 4);
        QCOMPARE(b.Param().rcvXFirst, 0);  // x of receiver 0
        QCOMPARE(b.Param().rcvXLast, 300); // x of receiver 3
        QCOMPARE(b.Param().rcvYFar, 1400); // y of receiver 7
        QCOMPARE(b.Param().rcvYNear, 800); // y of receiver 4
        for (const MULTIIRPARAM *p : {&g_cBulkBuffer[3].m_stParam, &g_cLinesInfo[3].m_stParam,
                                      &g_cCrossInfo[3].m_stParam, &g_cPrePoints[3].m_stParam}) {
            QCOMPARE(p->workMode, 2);
            QCOMPARE(p->changeLimit, 300);
            QCOMPARE(p->minBase, 2);
            QCOMPARE(p->gain[1], 2);
        }
        QCOMPARE(g_cLinesInfo[3].seqNo, 3);
        QCOMPARE(g_cCrossInfo[3].seqNo, 3);
        QCOMPARE(g_cPrePoints[3].seqNo, 3);
        // A slot never set up before shares with its own objects, not with slot 0's.
        const int slot0Mode = g_cLinesInfo[0].m_stParam.workMode;
        g_cBaseInfo[6].SetWorkMode(5);
        QCOMPARE(g_cLinesInfo[0].m_stParam.workMode, slot0Mode);
        QCOMPARE(g_cLinesInfo[6].m_stParam.workMode, 5);
    }

    void receiverRecords()
    {
        MultiIRLayout l;
        QCOMPARE(setUpMultiIR(0, l), 1);
        CBaseInfo &b = g_cBaseInfo[0];
        RCVINFO ri = slate::test::makeRcv(16, 0, 3); // not a receiver: 16 of them
        ri.sndNum = 99;
        b.SetRcvInfo(ri);
        RCVINFO out;
        QCOMPARE(b.GetRcvInfo(16, &out), 0);
        QCOMPARE(b.GetRcvInfo(-1, &out), 0);
        ri.seq = 2;
        b.SetRcvInfo(ri);
        QCOMPARE(b.GetRcvInfo(2, &out), 1);
        QCOMPARE(out.sndNum, 4);
    }

    void layoutsBeyondTables_data()
    {
        QTest::addColumn<int>("tbrcv");
        QTest::addColumn<int>("rlrcv");
        QTest::addColumn<int>("tbsnd");
        QTest::addColumn<int>("rlsnd");
        QTest::addColumn<int>("accepted");
        QTest::newRow("150 receivers, 1000 emitters") << 40 << 35 << 300 << 200 << 1;
        QTest::newRow("152 receivers") << 40 << 36 << 300 << 200 << 0;
        QTest::newRow("1002 emitters") << 40 << 35 << 301 << 200 << 0;
        QTest::newRow("negative count") << -1 << 35 << 300 << 200 << 0;
    }
    void layoutsBeyondTables()
    {
        QFETCH(int, tbrcv);
        QFETCH(int, rlrcv);
        QFETCH(int, tbsnd);
        QFETCH(int, rlsnd);
        CBaseInfo &b = g_cBaseInfo[4];
        QTEST(b.SetTubeNum(tbrcv, rlrcv, tbsnd, rlsnd, 1, 1, 1, 1, 0, 0, 0, 0), "accepted");
        QFETCH(int, accepted);
        if (!accepted) { // no receivers are left, so the set-up fails
            QCOMPARE(b.m_nRcvTotal, 0);
            QCOMPARE(b.FinishSet(4, 1), 0);
        }
    }

    // Mode 8 on 1000 emitters needs 8 x 1000 + 8 values: more than a frame holds.
    void fullDataBeyondTable()
    {
        MultiIRLayout l;
        l.tbrcv = 40;
        l.rlrcv = 35;
        l.tbsnd = 300;
        l.rlsnd = 200;
        QCOMPARE(setUpMultiIR(5, l, 8), 0);
        QCOMPARE(g_cBaseInfo[5].IsSetOK(), 0);
        QCOMPARE(setUpMultiIR(5, l, 7), 1);
        QCOMPARE(g_cBaseInfo[5].m_nFullDataNum, 4004);
        // Sections that push an emitter's entry past its pass are refused.
        g_cBaseInfo[5].m_nSndSection[999] = 2000;
        QCOMPARE(g_cBaseInfo[5].FinishSet(5, 7), 0);
    }
};

QTEST_GUILESS_MAIN(TstMultiIRSetup)
#include "tst_multiir_setup.moc"

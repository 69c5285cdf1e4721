// Multi-IR bulk frames and baseline: the packet ring, frame checks, value positions, the flush
// of whole frames, the engine's own baseline (restarts, acceptance, bad emitters) and the
// switch between data modes.

#include "multiir_fixture.h"

#include "core/settings/cfgvars.h"
#include "tests/support/fake_clock.h"

#include <QtTest>

using slate::test::MultiIRLayout;
using slate::test::setUpMultiIR;

namespace {

const int kSlot = 1;

// The default layout: 16 receivers, 100 emitters, work mode 2 (400 values, 9 packets).
// Receiver r sees emitters 6r .. 6r + 5 on channel r mod 4, so its value for offset e is at
// (6r + e) x 4 + r mod 4.
int valueIndex(int r, int e)
{
    return (6 * r + e) * 4 + r % 4;
}

void feed(const std::vector<uint8_t> &values)
{
    const std::vector<uint8_t> f = slate::test::bulkFrame(kSlot, values);
    g_cBulkBuffer[kSlot].PutOneBulkData(kSlot, int(f.size()), f.data());
    while (MultiIR_ProcessPass(kSlot) > 0) {
    }
}

std::vector<uint8_t> quiet()
{
    return std::vector<uint8_t>(400, 200);
}

void putPacks(int type, int count)
{
    BULKPACK p{};
    p.type = type;
    for (int i = 0; i < count; ++i)
        QVERIFY(g_cBulkBuffer[kSlot].PutOneBulkPack(p));
}

} // namespace

class TstMultiIRFrames : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_cBulkBuffer[kSlot].m_stParam.baseFromHardware = 0;
        QCOMPARE(setUpMultiIR(kSlot, MultiIRLayout{}), 1);
        QCOMPARE(g_cBaseInfo[kSlot].GetBulkPackNum(), 9);
        QCOMPARE(g_cBulkBuffer[kSlot].GetStatus(), 0);
    }

    void packetTypes()
    {
        MultiIRLayout l;
        l.sub = [](int, int s, int e) { return std::array<int, 4>{s, s + 2, s + 3, e}; };
        QCOMPARE(setUpMultiIR(kSlot, l), 1);
        QCOMPARE(g_cBaseInfo[kSlot].GetBulkPackNum(), 15);
        const std::vector<uint8_t> f = slate::test::bulkFrame(kSlot, {});
        CBulkBuffer &buf = g_cBulkBuffer[kSlot];
        buf.PutOneBulkData(kSlot, int(f.size()), f.data());
        QCOMPARE(buf.PendingNum(), 15);
        BULKPACK p;
        for (int k = 0; k < 15; ++k) {
            QVERIFY(buf.GetOneBulkPack(&p));
            QCOMPARE(p.type, k == 0 ? 1 : k == 14 ? 3 : 2);
        }
        QVERIFY(!buf.GetOneBulkPack(&p));
    }

    void malformedFrames_data()
    {
        QTest::addColumn<int>("byteAt");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("status");
        QTest::newRow("first marker 01 06 01 04") << 3 << 0x04 << 9 << 0;
        QTest::newRow("last marker broken") << 8 * 64 + 3 << 0x03 << 9 << 0;
        QTest::newRow("one packet short") << -1 << 0 << 8 << 0;
        QTest::newRow("one packet long") << -1 << 0 << 10 << 0;
        QTest::newRow("increment mode refuses all") << -1 << 0 << 9 << 2;
        QTest::newRow("baseline markers in full-data mode") << 0 << 0x05 << 9 << 0;
    }
    void malformedFrames()
    {
        QFETCH(int, byteAt);
        QFETCH(int, value);
        QFETCH(int, packets);
        QFETCH(int, status);
        CBulkBuffer &buf = g_cBulkBuffer[kSlot];
        if (status)
            buf.SetStatus(status);
        std::vector<uint8_t> f = slate::test::bulkFrame(kSlot, quiet());
        f.resize(size_t(packets) * 64);
        if (packets != 9 && packets > 8)
            memcpy(f.data() + size_t(packets - 1) * 64, kMultiIRFullEnd, 6);
        if (byteAt >= 0)
            f[size_t(byteAt)] = uint8_t(value);
        buf.PutOneBulkData(kSlot, int(f.size()), f.data());
        QCOMPARE(buf.PendingNum(), 0);
    }

    // Value j is byte j mod 64 of packet 1 + j / 64; the first frame becomes the base.
    void valuePositions()
    {
        std::vector<uint8_t> v = quiet();
        v[size_t(valueIndex(2, 3))] = 77;  // (12 + 3) x 4 + 2 = 62: packet 1, byte 62
        v[size_t(valueIndex(3, 1))] = 99;  // (18 + 1) x 4 + 3 = 79: packet 2, byte 15
        v[size_t(valueIndex(15, 5))] = 11; // (90 + 5) x 4 + 3 = 383: packet 6, byte 63
        QCOMPARE(valueIndex(3, 1), 79);
        feed(v);
        const CBaseInfo &b = g_cBaseInfo[kSlot];
        QCOMPARE(b.m_RcvInfo[2].value[3], 77);
        QCOMPARE(b.m_RcvInfo[3].value[1], 99);
        QCOMPARE(b.m_RcvInfo[15].value[5], 11);
        QCOMPARE(b.m_RcvInfo[15].value[4], 200);
        QCOMPARE(b.m_nBaseRound, 1);
    }

    // After a first packet: n - 2 pending waits, n - 1 is one frame, 2n - 1 also takes the next
    // first packet.
    void flushCounts_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("dropLast");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("pendingAfter");
        QTest::addColumn<int>("rounds");
        QTest::newRow("n - 2 pending") << 1 << 1 << 0 << 7 << 0;
        QTest::newRow("n - 1 pending") << 1 << 0 << 0 << 0 << 1;
        QTest::newRow("2n - 1 pending") << 2 << 0 << 1 << 8 << 1;
        QTest::newRow("2n - 2 pending") << 2 << 1 << 0 << 8 << 1;
    }
    void flushCounts()
    {
        QFETCH(int, frames);
        QFETCH(int, dropLast);
        for (int f = 0; f < frames; ++f) {
            putPacks(1, 1);
            putPacks(2, 7);
            if (f + 1 < frames || !dropLast)
                putPacks(3, 1);
        }
        BULKPACK p;
        QVERIFY(g_cBulkBuffer[kSlot].GetOneBulkPack(&p));
        QTEST(g_cBaseInfo[kSlot].StartFlushProcess(), "result");
        QTEST(g_cBulkBuffer[kSlot].PendingNum(), "pendingAfter");
        QTEST(g_cBaseInfo[kSlot].m_nBaseRound, "rounds");
    }

    void outOfStep()
    {
        putPacks(1, 1);
        putPacks(2, 3);
        putPacks(3, 1); // a last packet where a middle one belongs
        putPacks(2, 4);
        BULKPACK p;
        QVERIFY(g_cBulkBuffer[kSlot].GetOneBulkPack(&p));
        QCOMPARE(g_cBaseInfo[kSlot].StartFlushProcess(), 0);
        QCOMPARE(g_cBaseInfo[kSlot].m_nBaseRound, 0);
    }

    void fallenBehind_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("pendingAfter");
        QTest::newRow("500 pending") << 500 << 500 - 9; // one frame and the next first packet
        QTest::newRow("501 pending") << 501 << 0;
    }
    void fallenBehind()
    {
        QFETCH(int, pending);
        putPacks(1, 1);
        putPacks(2, 7);
        putPacks(3, 1);
        putPacks(1, pending - 8);
        BULKPACK p;
        g_cBulkBuffer[kSlot].GetOneBulkPack(&p);
        QCOMPARE(g_cBulkBuffer[kSlot].PendingNum(), pending);
        g_cBaseInfo[kSlot].StartFlushProcess();
        QTEST(g_cBulkBuffer[kSlot].PendingNum(), "pendingAfter");
    }

    // The producer stores a frame whole or not at all.
    void ringFull()
    {
        CBulkBuffer &buf = g_cBulkBuffer[kSlot];
        putPacks(2, MULTIIR_RING_PACKS - 1 - 8); // room for 8 packets: one short of a frame
        const int dropped = buf.m_nDropped.load();
        const std::vector<uint8_t> f = slate::test::bulkFrame(kSlot, quiet());
        buf.PutOneBulkData(kSlot, int(f.size()), f.data());
        QCOMPARE(buf.PendingNum(), MULTIIR_RING_PACKS - 1 - 8);
        QCOMPARE(buf.m_nDropped.load(), dropped + 1);
        BULKPACK p;
        buf.GetOneBulkPack(&p);
        buf.PutOneBulkData(kSlot, int(f.size()), f.data());
        QCOMPARE(buf.PendingNum(), MULTIIR_RING_PACKS - 1);
    }

    void zeroBase()
    {
        CBaseInfo &b = g_cBaseInfo[kSlot];
        b.ClearFrameMarks();
        b.m_RcvInfo[4].value[2] = 0;
        b.UpdateSignal(4, 2, -120);
        QCOMPARE(b.m_RcvInfo[4].percent[2], 0);
        QCOMPARE(b.m_RcvInfo[4].changed, 0);
        QCOMPARE(b.m_nChangeNum, 0);
        b.m_RcvInfo[4].value[2] = 200;
        b.UpdateSignal(4, 2, 60); // 30 %: at the threshold
        QCOMPARE(b.m_RcvInfo[4].percent[2], 30);
        QCOMPARE(b.m_RcvInfo[4].changed, 1);
        QCOMPARE(b.m_nChangeNum, 1);
    }

    void baselineRestart_data()
    {
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("rounds");
        QTest::newRow("20 changed pairs") << 20 << 3;
        QTest::newRow("21 changed pairs") << 21 << 0;
    }
    void baselineRestart()
    {
        QFETCH(int, changed);
        feed(quiet());
        feed(quiet());
        std::vector<uint8_t> v = quiet();
        for (int i = 0; i < changed; ++i)
            v[size_t(valueIndex(i % 16, i / 16))] = 100;
        feed(v);
        QCOMPARE(g_cBaseInfo[kSlot].m_nChangeNum, changed);
        QTEST(g_cBaseInfo[kSlot].m_nBaseRound, "rounds");
    }

    void baselineAccepted()
    {
        const CBaseInfo &b = g_cBaseInfo[kSlot];
        for (int i = 0; i < 30; ++i)
            feed(quiet());
        QCOMPARE(b.m_nBaseRound, 30);
        QCOMPARE(b.Param().getBaseOK, 0);
        // Two noisy values: the base becomes value - (current change + five history changes) / 6.
        std::vector<uint8_t> v = quiet();
        v[size_t(valueIndex(5, 1))] = 194; // change 6 counted twice: 12 / 6 = 2
        feed(v);
        QCOMPARE(b.m_nBaseRound, 31);
        QCOMPARE(b.Param().getBaseOK, 1);
        QCOMPARE(b.m_RcvInfo[5].value[1], 198);
        QCOMPARE(b.m_RcvInfo[5].value[0], 200);
        QCOMPARE(g_cPrePoints[kSlot].m_stParam.getBaseOK, 1);
        QCOMPARE(g_cBulkBuffer[kSlot].GetStatus(), 0);
    }

    void badEmitters_data()
    {
        QTest::addColumn<int>("dead");
        QTest::addColumn<int>("accepted");
        QTest::newRow("3 dead emitters") << 3 << 1;
        QTest::newRow("4 dead emitters") << 4 << 0;
    }
    void badEmitters()
    {
        QFETCH(int, dead);
        std::vector<uint8_t> v = quiet();
        for (int d = 0; d < dead; ++d)
            for (int c = 0; c < 4; ++c)
                v[size_t((20 + 2 * d) * 4 + c)] = 0;
        for (int i = 0; i < 31; ++i)
            feed(v);
        const CBaseInfo &b = g_cBaseInfo[kSlot];
        QTEST(int(b.Param().getBaseOK), "accepted");
        QCOMPARE(b.m_nBadNum, dead);
        QCOMPARE(b.m_nBadSnd[0], 20);
        QFETCH(int, accepted);
        if (!accepted)
            QCOMPARE(b.m_nBaseRound, 0);
    }

    // A bad emitter inside a receiver's range takes the mean of its neighbours; one at the
    // first offset keeps its own (zero) reading.
    void badEmitterInterpolated()
    {
        std::vector<uint8_t> v = quiet();
        for (int s : {12, 14}) // receiver 2 sees 12..17: offsets 0 and 2
            v[size_t(s * 4 + 2)] = 0;
        for (int i = 0; i < 31; ++i)
            feed(v);
        const CBaseInfo &b = g_cBaseInfo[kSlot];
        QCOMPARE(b.Param().getBaseOK, 1);
        QCOMPARE(b.m_nBadNum, 2);
        v[size_t(13 * 4 + 2)] = 100; // offset 1: change 100, 50 %
        v[size_t(15 * 4 + 2)] = 50;  // offset 3: change 150, 75 %
        v[size_t(14 * 4 + 2)] = 200; // the bad emitter's own reading is not used
        g_nMultiIRTest = 3;          // recognition sends nothing
        feed(v);
        g_nMultiIRTest = 0;
        const RCVINFO &r = b.m_RcvInfo[2];
        QCOMPARE(r.change[2], 125);
        QCOMPARE(r.percent[2], 62);
        QCOMPARE(r.change[0], 0);
        QCOMPARE(r.percent[0], 0);
        QCOMPARE(b.m_nChangeNum, 3);
    }

    void ownBaselineStatus_data()
    {
        QTest::addColumn<int>("getBaseOK");
        QTest::addColumn<int>("status");
        QTest::newRow("no baseline yet: switch to full data pending") << 0 << 3;
        QTest::newRow("baseline held: board already sends full data") << 1 << 0;
    }
    void ownBaselineStatus()
    {
        QFETCH(int, getBaseOK);
        CBulkBuffer &buf = g_cBulkBuffer[kSlot];
        buf.m_stParam.getBaseOK = getBaseOK;
        putPacks(1, 5);
        buf.SetStatus(1);
        QTEST(buf.GetStatus(), "status");
        QCOMPARE(buf.PendingNum(), 0);
        QCOMPARE(g_cBaseInfo[kSlot].Param().getBaseOK, 0);
        QCOMPARE(g_cBaseInfo[kSlot].m_nBaseRound, 0);
    }

    // With a board baseline, a baseline mode older than 6000 ms is entered anew by the
    // processing side.
    void boardBaselineTimeout()
    {
        slate::test::FakeClock clock(slate::test::FakeClock::Manual);
        slate::setClock(&clock);
        CBulkBuffer &buf = g_cBulkBuffer[kSlot];
        buf.m_stParam.baseFromHardware = 1;
        buf.SetStatus(1);
        QCOMPARE(buf.GetStatus(), 4);
        buf.ClearSwitchPending();
        clock.advance(6000);
        QCOMPARE(buf.GetStatus(), 1);
        buf.ServiceRequests();
        QCOMPARE(buf.GetStatus(), 1);
        clock.advance(1);
        QCOMPARE(buf.GetStatus(), 1); // only asks
        buf.ServiceRequests();
        QCOMPARE(buf.GetStatus(), 4);
        QCOMPARE(buf.m_nBaseStartTime.load(), clock.nowMs());
        buf.m_stParam.baseFromHardware = 0;
        slate::setClock(nullptr);
    }

    void adaptiveRestart_data()
    {
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("restarted");
        QTest::newRow("300 changed pairs") << 300 << 0;
        QTest::newRow("301 changed pairs") << 301 << 1;
    }
    void adaptiveRestart()
    {
        QFETCH(int, changed);
        for (int i = 0; i < 31; ++i)
            feed(quiet());
        QCOMPARE(g_cBaseInfo[kSlot].Param().getBaseOK, 1);
        // 96 mapped values; the rest of the 'changed' pairs come from a larger layout's count.
        g_cBaseInfo[kSlot].m_nChangeNum = changed;
        g_cPrePoints[kSlot].RefreshAll();
        QFETCH(int, restarted);
        QCOMPARE(g_cBaseInfo[kSlot].Param().getBaseOK, restarted ? 0 : 1);
        // The board keeps sending full data: the engine learns the new base from it.
        QCOMPARE(g_cBulkBuffer[kSlot].GetStatus(), 0);
        QCOMPARE(g_cBaseInfo[kSlot].m_nBaseRound, restarted ? 0 : 31);
    }
};

QTEST_GUILESS_MAIN(TstMultiIRFrames)
#include "tst_multiir_frames.moc"

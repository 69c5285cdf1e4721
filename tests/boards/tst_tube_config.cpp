// Tube configuration of a multi-IR frame: from the simulated board's flash areas 0x60, 0x61 and
// the 0x62 receiver stream, and from a computed frame design; the engine of the slot checked
// after the set-up calls; hostile replies refused without writing past a table.

#include "boards/hid/hid_tube_config.h"
#include "boards/transport/hid_device.h"
#include "core/pool/pool.h"
#include "input/multiir/pcbdesign.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/pcb_designs.h"
#include "tests/support/fake_clock.h"

#include <QtTest>
#include <cstring>
#include <memory>

using namespace slate::test;

namespace {

constexpr int kComNo = 401;

struct Want
{
    int seq, sndStart, sndEnd, side, x, y, grp;
};

void resetEngine(int slot)
{
    CBaseInfo &e = g_cBaseInfo[slot];
    e.m_stParam = MULTIIRPARAM{};
    e.tbrcvnum = e.rlrcvnum = e.tbsndnum = e.rlsndnum = 0;
    e.m_nSndTotal = e.m_nRcvTotal = 0;
    std::memset(e.m_SndPos, 0, sizeof e.m_SndPos);
    std::memset(e.m_nSndSection, 0, sizeof e.m_nSndSection);
    std::memset(e.m_RcvInfo, 0, sizeof e.m_RcvInfo);
}

QByteArray padded(const QByteArray &head)
{
    return head + QByteArray(64 - head.size(), 0);
}

} // namespace

class TstTubeConfig : public QObject
{
    Q_OBJECT
    FakeClock clock;
    ScopedClock scoped{&clock};
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<HIDDevice> dev;
    int slot = -1;

    void checkReceivers(const std::vector<Want> &want)
    {
        const CBaseInfo &e = g_cBaseInfo[slot];
        for (const Want &w : want) {
            const RCVINFO &r = e.m_RcvInfo[w.seq];
            const int got[] = {r.seq, r.sndStart, r.sndEnd, r.sndNum, r.side, r.x, r.y, r.Grp};
            const int exp[] = {w.seq, w.sndStart, w.sndEnd, w.sndEnd - w.sndStart + 1, w.side, w.x, w.y, w.grp};
            for (int k = 0; k < 8; ++k)
                QVERIFY2(got[k] == exp[k], QByteArray("receiver " + QByteArray::number(w.seq) + " word " +
                                                      QByteArray::number(k) + ": " + QByteArray::number(got[k]) +
                                                      " != " + QByteArray::number(exp[k]))
                                               .constData());
        }
    }

    // A frame with tb 40 / rl 24 emitters, 2 / 1 receivers per side, 1000 x 600, pitch 20,
    // first emitters at 10 from the left (A), 590 (B, from the bottom), 990 (C, from the right),
    // 10 (D, from the top).
    void standardFrame(int startPos, int scanDir, int tbrcv = 2, int rlrcv = 1)
    {
        board->setTubeSummary(40, 24, tbrcv, rlrcv, 5, startPos, scanDir);
        board->setTubeSender(1000, 600, 20, 20, {10, 590, 990, 10});
    }

private slots:
    void init()
    {
        bus = std::make_unique<FakeHidBus>();
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = 3;
        d.reportLength = 64;
        board = std::make_unique<SimHidBoard>(*bus, d);
        dev = std::make_unique<HIDDevice>();
        QCOMPARE(dev->OpenHID(d.path.c_str(), 1), 64);
        CONNECTINFO con{};
        con.comNo = kComNo;
        con.boardType = 3;
        QCOMPARE(g_cPool.AddToPool(con, HOTKEYINFO{}, FREQINFO{}), 0);
        slot = g_cPool.GetSeq(kComNo);
        QVERIFY(slot >= 0);
        resetEngine(slot);
        g_cCommPcbTable.Clear();
        g_cPcbDesign.Clear();
    }
    void cleanup()
    {
        g_cPool.RemoveFromPool(kComNo);
        dev.reset();
        board.reset();
        bus.reset();
    }

    void startIndex_data()
    {
        QTest::addColumn<int>("startPos");
        QTest::addColumn<int>("scanDir");
        QTest::addColumn<int>("first");
        // tb 40, rl 24: start 0 -> 0 or tb + 2 rl; 1 -> tb + 2 rl or 0; 2 -> tb + rl or rl;
        // 3 -> rl or tb + rl.
        QTest::newRow("0/0") << 0 << 0 << 0;
        QTest::newRow("0/1") << 0 << 1 << 88;
        QTest::newRow("1/0") << 1 << 0 << 88;
        QTest::newRow("1/1") << 1 << 1 << 0;
        QTest::newRow("2/0") << 2 << 0 << 64;
        QTest::newRow("2/1") << 2 << 1 << 24;
        QTest::newRow("3/0") << 3 << 0 << 24;
        QTest::newRow("3/1") << 3 << 1 << 64;
        QTest::newRow("direction 2") << 0 << 2 << 0;
        QTest::newRow("start 4") << 4 << 0 << 0;
    }
    void startIndex()
    {
        QFETCH(int, startPos);
        QFETCH(int, scanDir);
        QFETCH(int, first);
        QCOMPARE(GetIRTubStartIndex(startPos, scanDir, 40, 24), first);
    }

    void logicalPositions()
    {
        QCOMPARE(MultiIR_LogicPos(1000, 1000), 32767);
        QCOMPARE(MultiIR_LogicPos(500, 1000), 16383);
        QCOMPARE(MultiIR_LogicPos(500, 0), 0);
        QCOMPARE(MultiIR_LogicPos(std::nanf(""), 10), 0);
        QCOMPARE(MultiIR_LogicPos(1e30f, 1e-30f), 0);
    }

    void flashConfigurationFourSides()
    {
        standardFrame(0, 0);
        // Receivers 0, 1 on A, 2 on B, 3, 4 on C, 5 on D, in two replies of 4 and 2.
        board->setTubeReceiverStream(simTubeReceiverReplies({{0, 200, 600, 0, 10},
                                                             {1, 800, 600, 20, 39},
                                                             {2, 1000, 300, 40, 63},
                                                             {3, 750, 0, 64, 80},
                                                             {4, 250, 0, 80, 103},
                                                             {5, 0, 150, 104, 127}}));
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 0);
        QCOMPARE(pcbType, 5);
        const CBaseInfo &e = g_cBaseInfo[slot];
        QCOMPARE(e.tbsndnum, 40);
        QCOMPARE(e.rlsndnum, 24);
        QCOMPARE(e.tbrcvnum, 2);
        QCOMPARE(e.rlrcvnum, 1);
        QCOMPARE(e.m_nSndTotal, 128);
        QCOMPARE(e.m_nRcvTotal, 6);
        QCOMPARE(e.maxX, 1000.0f);
        QCOMPARE(e.offsetY, 20.0f);
        QCOMPARE(e.offsetfirst[2], 990.0f);
        // Emitters 0..39 on the bottom from the left, 40..63 on the right from the bottom,
        // 64..103 on the top from the right, 104..127 on the left from the top:
        // trunc(32767 x v / size).
        const struct
        {
            int n, x, y;
        } snd[] = {{0, 327, 32767},   {39, 25885, 32767}, {40, 32767, 32220}, {63, 32767, 7099},
                   {64, 32439, 0},    {103, 6881, 0},     {104, 0, 546},      {127, 0, 25667}};
        for (const auto &s : snd) {
            QCOMPARE(e.m_SndPos[s.n].x, s.x);
            QCOMPARE(e.m_SndPos[s.n].y, s.y);
        }
        checkReceivers({{0, 0, 10, 3, 6553, 32767, 2},
                        {1, 20, 39, 3, 26213, 32767, 3},
                        {2, 40, 63, 2, 32767, 16383, 0},
                        {3, 64, 80, 1, 24575, 0, 2},
                        {4, 80, 103, 1, 8191, 0, 3},
                        {5, 104, 127, 0, 0, 8191, 1}});
        // The exchanges: 0x60, 0x61, then one request for the receiver stream.
        const auto reqs = board->requests();
        QCOMPARE(int(reqs.size()), 3);
        QCOMPARE(reqs[0].left(64), padded(QByteArray::fromHex("02f26000")));
        QCOMPARE(reqs[1].left(64), padded(QByteArray::fromHex("02f26100")));
        QCOMPARE(reqs[2].left(64), padded(QByteArray::fromHex("02f26200")));
    }

    void scanDirectionOneRunsBackwards()
    {
        // Start 1, direction 1: the bottom first (from 0), then left, top, right, each backwards.
        board->setTubeSummary(4, 2, 1, 1, 0, 1, 1);
        board->setTubeSender(100, 60, 20, 20, {90, 10, 10, 50});
        board->setTubeReceiverStream(
            simTubeReceiverReplies({{0, 50, 60, 0, 3}, {1, 0, 30, 4, 5}, {2, 50, 0, 6, 9}, {3, 100, 30, 10, 11}}));
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 0);
        const CBaseInfo &e = g_cBaseInfo[slot];
        // A: x = 90 - 20i; D (from 4): y = 50 - 20i; C (from 6): x = 10 + 20i; B (from 10):
        // y = 10 + 20i.
        const struct
        {
            int n, x, y;
        } snd[] = {{0, 29490, 32767}, {3, 9830, 32767}, {4, 0, 27305}, {5, 0, 16383},
                   {6, 3276, 0},      {9, 22936, 0},    {10, 32767, 5461}, {11, 32767, 16383}};
        for (const auto &s : snd) {
            QCOMPARE(e.m_SndPos[s.n].x, s.x);
            QCOMPARE(e.m_SndPos[s.n].y, s.y);
        }
        // Receivers: A from 0, D 1, C 2, B 3.
        checkReceivers({{0, 0, 3, 3, 16383, 32767, 2},
                        {1, 4, 5, 0, 0, 16383, 1},
                        {2, 6, 9, 1, 16383, 0, 3},
                        {3, 10, 11, 2, 32767, 16383, 0}});
    }

    void noVerticalReceivers()
    {
        // rlrcvnum 0: pcb type 1; with the engine in work mode 1 the receivers are laid out on
        // the bottom (groups n mod 4) and the top (groups 2, 1, 0).
        standardFrame(0, 0, 3, 0);
        board->setTubeReceiverStream(simTubeReceiverReplies(
            {{0, 100, 600, 0, 9}, {1, 500, 600, 10, 19}, {3, 900, 0, 64, 70}, {4, 500, 0, 70, 80}, {5, 100, 0, 80, 90}}));
        g_cBaseInfo[slot].SetWorkMode(1);
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 0);
        QCOMPARE(pcbType, 1);
        checkReceivers({{0, 0, 9, 3, 3276, 32767, 0},
                        {1, 10, 19, 3, 16383, 32767, 1},
                        {3, 64, 70, 1, 29490, 0, 2},
                        {4, 70, 80, 1, 16383, 0, 1},
                        {5, 80, 90, 1, 3276, 0, 0}});
        // Receiver 2 was never delivered: it stays zero apart from its place.
        QCOMPARE(g_cBaseInfo[slot].m_RcvInfo[2].sndEnd, 0);
        QCOMPARE(g_cBaseInfo[slot].m_RcvInfo[2].Grp, 2);
    }

    void failures()
    {
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(nullptr, kComNo, &pcbType), -1);
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo + 1, &pcbType), -1);
        // Blank flash reads as FF: 65535 emitters per side do not fit the engine.
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 1);
        QCOMPARE(int(board->requests().size()), 1);
        QCOMPARE(g_cBaseInfo[slot].m_nSndTotal, 0);
        board->setSilent(true);
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 1);
        QCOMPARE(HID_GetFlashIRTubRcverConfigInfo(nullptr, slot, nullptr), -1);
        QCOMPARE(HID_GetFlashIRTubRcverConfigInfo(dev.get(), -1, nullptr), -1);
    }

    void hostileReceiverStreams_data()
    {
        QTest::addColumn<QList<QByteArray>>("stream");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("delivered"); // receivers with records afterwards (-1: not checked)
        const auto good = simTubeReceiverReplies(
            {{0, 1, 1, 0, 5}, {1, 2, 2, 6, 9}, {2, 3, 3, 40, 50}, {3, 4, 4, 64, 70}, {4, 5, 5, 80, 90}, {5, 6, 6, 104, 110}});
        QList<QByteArray> stream;
        // A reply that names ids beyond the receiver total.
        QByteArray r = good[0];
        r[6] = 9;
        QTest::newRow("ids beyond the total") << QList<QByteArray>{r} << 1 << -1;
        // A reply claiming more records than it holds: only the four it holds are read.
        r = good[0];
        r[6] = 5;
        QTest::newRow("more records than the reply holds") << QList<QByteArray>{r} << 0 << 4;
        r = good[0];
        r[7 + 13] = char(200); // record id
        QTest::newRow("record id out of range") << QList<QByteArray>{r} << 1 << -1;
        r = good[0];
        r[7 + 11] = char(0xE8); // last emitter 1000
        r[7 + 12] = 0x03;
        QTest::newRow("emitter beyond the emitters") << QList<QByteArray>{r} << 1 << -1;
        r = good[0];
        r[7 + 9] = 0; // first emitter 0, last 5 - 0 fine; then 0..300 too many for one receiver
        r[7 + 11] = char(0x2C);
        r[7 + 12] = 0x01;
        QTest::newRow("too many emitters for a receiver") << QList<QByteArray>{r} << 1 << -1;
        // Wrong headers and repeats that never reach the total: bounded.
        stream.clear();
        for (int i = 0; i < 500; ++i)
            stream << good[0];
        QTest::newRow("endless stream") << stream << 1 << -1;
        stream.clear();
        for (int i = 0; i < 500; ++i)
            stream << padded(QByteArray::fromHex("02f36100"));
        QTest::newRow("endless wrong headers") << stream << 1 << -1;
        QTest::newRow("silent") << QList<QByteArray>{} << 1 << -1;
        // Bad headers before good replies are skipped.
        stream = {padded(QByteArray::fromHex("02f26200")), good[0], good[1]};
        QTest::newRow("bad header then good") << stream << 0 << 6;
    }
    void hostileReceiverStreams()
    {
        QFETCH(QList<QByteArray>, stream);
        QFETCH(int, result);
        QFETCH(int, delivered);
        standardFrame(0, 0);
        std::vector<QByteArray> replies(stream.begin(), stream.end());
        if (replies.empty())
            replies.push_back(QByteArray()); // an empty report: the board says nothing
        board->setTubeReceiverStream(replies);
        const int64_t start = clock.nowMs();
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), result);
        // Virtual time: the stream's limit, not the 500 replies, ends the read.
        QVERIFY(clock.nowMs() - start <= HID_TUBE_RCV_TIME_LIMIT_MS + 2000);
        if (delivered >= 0) {
            int n = 0;
            for (int i = 0; i < 6; ++i)
                n += g_cBaseInfo[slot].m_RcvInfo[i].sndEnd > 0 ? 1 : 0; // undelivered ones stay zero
            QCOMPARE(n, delivered);
        }
        // Nothing past the receivers of the summary was written.
        for (int i = 6; i < MULTIIR_MAX_RCV; ++i)
            QCOMPARE(g_cBaseInfo[slot].m_RcvInfo[i].sndNum, 0);
    }

    void designAndFlashGiveTheSameReceivers()
    {
        addKinds();
        auto d = selectDesign(*slate::test::designB());
        QVERIFY(d);
        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(d.get(), slot), 0);
        std::vector<RCVINFO> fromDesign(size_t(d->rcvNum));
        for (int n = 0; n < d->rcvNum; ++n)
            QVERIFY(g_cBaseInfo[slot].GetRcvInfo(n, &fromDesign[size_t(n)]));

        // The same frame as its board's flash describes it: numbering from the bottom left.
        resetEngine(slot);
        board->setTubeSummary(d->tbsndnum, d->rlsndnum, d->tbrcvnum, d->rlrcvnum, 0, 0, 0);
        board->setTubeSender(105, 65, 10, 10, {7.5f, 57.5f, 97.5f, 7.5f});
        std::vector<SimTubeReceiver> rcv;
        for (int n = 0; n < d->rcvNum; ++n)
            rcv.push_back({n, float(d->rcvInfo[n].x), float(d->rcvInfo[n].y), d->rcvInfo[n].minSnd,
                           d->rcvInfo[n].maxSnd});
        board->setTubeReceiverStream(simTubeReceiverReplies(rcv));
        int pcbType = -1;
        QCOMPARE(HID_GetFlashIRTubConfigInfo(dev.get(), kComNo, &pcbType), 0);
        for (int n = 0; n < d->rcvNum; ++n) {
            RCVINFO f{};
            QVERIFY(g_cBaseInfo[slot].GetRcvInfo(n, &f));
            const RCVINFO &g = fromDesign[size_t(n)];
            QCOMPARE(f.seq, g.seq);
            QCOMPARE(f.sndStart, g.sndStart);
            QCOMPARE(f.sndEnd, g.sndEnd);
            QCOMPARE(f.sndNum, g.sndNum);
            QCOMPARE(f.side, g.side);
            QCOMPARE(f.x, g.x);
            QCOMPARE(f.y, g.y);
        }
    }

    void designSetUpReachesTheEngine()
    {
        // Design A of the geometry test: no vertical sides, F = 0, "WIDE" (12 mm, 2 / 8).
        addKinds();
        auto d = selectDesign(*slate::test::designA());
        QVERIFY(d);

        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(nullptr, slot), -1);
        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(d.get(), 8), -1);
        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(d.get(), slot), 0);
        const CBaseInfo &e = g_cBaseInfo[slot];
        QCOMPARE(e.m_stParam.workMode, 1); // no vertical receivers
        QCOMPARE(e.tbrcvnum, 4);
        QCOMPARE(e.rlrcvnum, 0);
        QCOMPARE(e.tbsndnum, 12);
        QCOMPARE(e.rlsndnum, 0);
        QCOMPARE(e.maxX, 176.0f);
        QCOMPARE(e.maxY, 100.0f);
        QCOMPARE(e.offsetX, 10.0f);
        QCOMPARE(e.offsetY, 0.0f);
        // Emitter 0 at 17.5, emitter tb at y 0, emitter tb + rl at 158.5; emitter 2 tb + rl
        // does not exist.
        QCOMPARE(e.offsetfirst[0], 17.5f);
        QCOMPARE(e.offsetfirst[1], 0.0f);
        QCOMPARE(e.offsetfirst[2], 17.5f);
        QCOMPARE(e.offsetfirst[3], 100.0f);
        QCOMPARE(e.m_nSndTotal, 24);
        QCOMPARE(e.m_nRcvTotal, 8);
        QCOMPARE(e.m_SndPos[0].x, 3258); // 32767 x 17.5 / 176
        QCOMPARE(e.m_SndPos[0].y, 32767);
        QCOMPARE(e.m_SndPos[12].x, 29508); // 158.5
        QCOMPARE(e.m_SndPos[12].y, 0);
        // Sections -1..3, 4..7, 8..-1, -1..15, 16..19, 20..-1: the first section holding an
        // emitter; emitters 20..23 lie in none and keep the section of the one before.
        const int sect[] = {0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
        for (int i = 0; i < 24; ++i)
            QCOMPARE(e.m_nSndSection[i], sect[i]);
        checkReceivers({{0, 20, 23, 3, 2327, 32767, 0}, {7, 0, 3, 1, 4002, 0, 0}});
        QCOMPARE(e.m_RcvInfo[0].subStart1, 20);
        QCOMPARE(e.m_RcvInfo[0].subEnd2, 23);

        // A design beyond the engine's tables is refused whole.
        resetEngine(slot);
        d->tbsndnum = 550;
        d->sndNum = 1100;
        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(d.get(), slot), 1);
        QCOMPARE(e.m_nSndTotal, 0);
        QCOMPARE(e.m_SndPos[0].x, 0);
        d->tbsndnum = 12;
        d->sndNum = 24;
        d->rcvInfo[3].minSnd = -1;
        QCOMPARE(HID_GetIRTubConfigInfoFromPcbdesign(d.get(), slot), 1);
        QCOMPARE(e.m_nRcvTotal, 0);
    }
};

QTEST_GUILESS_MAIN(TstTubeConfig)
#include "tst_tube_config.moc"

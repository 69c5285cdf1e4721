// The multi-IR level test: the classification of level reports, the reference learning over
// hand-made records, the identity read from flash, and the whole test against the simulated frame
// (start, the interval command, the level stream with its markers, a dropped record, stop,
// silence, a frame that goes away, one reader at a time) in virtual time.

#include "boards/families/irmult_bulk.h"
#include "boards/families/multiir_leveltest.h"
#include "boards/families/multiir_linetest.h"
#include "tests/sim/sim_multiir_board.h"
#include "tests/support/reader_fixture.h"

#include <QtTest>
#include <thread>

using namespace slate::test;

namespace {

// A data record of receiver r for senders first..last with the given levels.
QByteArray record(int r, int first, int last, const std::vector<int> &levels, int byte1 = 0)
{
    QByteArray b(64, 0);
    b[0] = 0x05, b[1] = char(byte1), b[2] = 0x01, b[3] = 0x01, b[4] = char(r);
    b[5] = char(first & 0xFF), b[6] = char(first >> 8), b[7] = char(last & 0xFF), b[8] = char(last >> 8);
    for (size_t i = 0; i < levels.size() && 10 + 2 * i < 64; ++i) {
        b[int(9 + 2 * i)] = char(levels[i] & 0xFF);
        b[int(10 + 2 * i)] = char(levels[i] >> 8);
    }
    return b;
}

MultiIRLevelRecord classify(const QByteArray &b)
{
    return MultiIRLevel_Classify(reinterpret_cast<const unsigned char *>(b.constData()), b.size());
}

void take(MultiIRLevelLearner &l, const QByteArray &b)
{
    l.take(classify(b));
}

// Runs a call that sleeps on the virtual clock while the fixture moves time on.
template <typename F>
int runPumped(ReaderFixture &f, F call)
{
    std::atomic<int> result{-100};
    std::thread t([&] { result = call(); });
    f.pumpUntil([&] { return result.load() != -100; }, 30000);
    t.join();
    return result.load();
}

// The simulated frame on the bench (subtype "IRM-SUB-A", serial "SN-0042"), in virtual time.
struct LevelBench
{
    ReaderFixture f;
    FakeHidBus bus;
    SimMultiIRBoard board{bus, slate::sim::MultiIRGeometry::design("SIM-800x450")};
    MultiIRDevInfo info{};
    LevelBench() { board.hid().fillNewProtocolFlash("IRM-SUB-A", "SN-0042"); }
    // The start's result; 0 only once the reader has the frame in its test mode.
    int start(int interval)
    {
        info = MultiIRDevInfo{};
        const int r = runPumped(f, [&] { return IRMULTDeviceTest_Start(interval, &info); });
        if (r != 0)
            return r;
        return f.pumpUntil([&] { return board.levelInterval() == interval; }, 11000) ? 0 : -1;
    }
    bool readerEnds(int maxMs)
    {
        return f.pumpUntil([] { return !IRMULTDeviceTest_ReaderRunning(); }, maxMs);
    }
};

} // namespace

class TstMultiIRLevelTest : public QObject
{
    Q_OBJECT

private slots:
    // Before any level test has run, every cell reads 0, the first and the last alike.
    void initTestCase()
    {
        QCOMPARE(MultiIRTest_CurValue(0, 0), 0);
        QCOMPARE(MultiIRTest_BaseValue(0, 0), 0);
        QCOMPARE(MultiIRTest_CurValue(MULTIIR_TEST_RECV - 1, MULTIIR_TEST_SEND - 1), 0);
        QCOMPARE(MultiIRTest_BaseValue(MULTIIR_TEST_RECV - 1, MULTIIR_TEST_SEND - 1), 0);
    }

    void init()
    {
        MultiIRTest_ClearTables();
        g_nIrMultTestRefresh = 0;
        g_nIrMultDevTestStop = -1;
        g_nIrMultTestConnected = 0;
    }

    void classification_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        using K = MultiIRLevelKind;
        QTest::newRow("start") << hexBytes("05 04 01 03") << int(K::Start) << 0;
        QTest::newRow("end") << hexBytes("05 04 01 00 04") << int(K::End) << 0;
        // Byte 1 = 0x04 with byte 4 = 0x04: the end marker, not data of receiver 4.
        QTest::newRow("end, not receiver 4") << record(4, 0, 0, {0x1234}, 0x04) << int(K::End) << 0;
        QTest::newRow("data, byte 1 any") << record(4, 0, 0, {7}, 0x33) << int(K::Data) << 1;
        QTest::newRow("27 levels fit") << record(59, 100, 126, {}) << int(K::Data) << 27;
        QTest::newRow("28 levels do not") << record(3, 100, 127, {}) << int(K::Dropped) << 0;
        QTest::newRow("receiver 60") << record(60, 0, 1, {5, 5}) << int(K::Dropped) << 0;
        QTest::newRow("sender beyond the tables") << record(1, 4095, 4096, {5, 5}) << int(K::Dropped) << 0;
        QTest::newRow("last below first") << record(2, 5, 4, {}) << int(K::Data) << 0;
        QTest::newRow("short report") << record(1, 0, 26, {}).left(20) << int(K::Dropped) << 0;
        QTest::newRow("other 05 report") << hexBytes("05 06 01 00") << int(K::Invalid) << 0;
        QTest::newRow("not 05") << hexBytes("02 04 01 01") << int(K::Other) << 0;
    }

    void classification()
    {
        QFETCH(QByteArray, report);
        const MultiIRLevelRecord r = classify(report.size() < 64 && report.size() > 8 ? report
                                                                                          : report.leftJustified(64, 0));
        QTEST(int(r.kind), "kind");
        QTEST(r.count, "count");
    }

    // References: set while the counter is 0 (it counts receiver changes), halved toward the
    // level from 1 to 99, frozen at 100; a refresh request makes the next level a new reference.
    void referenceLearning()
    {
        MultiIRLevelLearner l;
        take(l, record(0, 0, 1, {100, 10}));
        take(l, record(0, 0, 1, {300, 30})); // still receiver 0: counter 0, set again
        QCOMPARE(MultiIRTest_BaseValue(0, 0), 300);
        QCOMPARE(l.counter(), 0);
        take(l, record(1, 0, 0, {1000})); // first block of receiver 1: set outright, then 1
        QCOMPARE(MultiIRTest_BaseValue(1, 0), 1000);
        QCOMPARE(l.counter(), 1);
        take(l, record(0, 0, 1, {501, 31}));
        QCOMPARE(MultiIRTest_CurValue(0, 0), 501);
        QCOMPARE(MultiIRTest_BaseValue(0, 0), 400); // (300 + 501) / 2
        QCOMPARE(MultiIRTest_BaseValue(0, 1), 30);  // (30 + 31) / 2
        QCOMPARE(l.counter(), 2);
        // A record without levels still counts as a receiver change.
        take(l, record(2, 5, 4, {}));
        QCOMPARE(l.counter(), 3);
        QCOMPARE(MultiIRTest_CurValue(2, 4), 0);

        // Up to 100 receiver changes the reference follows; after that it stays.
        for (int i = 0; i < 97; ++i)
            take(l, record(i % 2 ? 1 : 3, 0, 0, {2000}));
        QCOMPARE(l.counter(), 100);
        const int frozen = MultiIRTest_BaseValue(1, 0);
        QVERIFY(frozen > 1000 && frozen < 2000);
        take(l, record(1, 0, 0, {50}));
        take(l, record(3, 0, 0, {50}));
        QCOMPARE(MultiIRTest_BaseValue(1, 0), frozen);
        QCOMPARE(MultiIRTest_CurValue(1, 0), 50);

        IRMULTDeviceTest_Refresh();
        take(l, record(1, 0, 0, {60}));
        QCOMPARE(MultiIRTest_BaseValue(1, 0), 60);
        QCOMPARE(g_nIrMultTestRefresh.load(), 0);
        QCOMPARE(l.counter(), 1);
    }

    // The serial number (block 0x22) is the run before the first FF within 30 bytes, without its
    // last byte; the subtype (block 0x21) its first 12 bytes, refused when it begins FF FF.
    void identityFromFlash_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("text");
        const QByteArray ff(59, char(0xFF));
        QTest::newRow("three characters, a zero, FF") << true << (QByteArray("ABC", 3) + char(0) + ff).left(59) << true
                                                      << QByteArray("ABC");
        QTest::newRow("30 bytes without FF") << true << QByteArray(59, 'S') << true << QByteArray(29, 'S');
        QTest::newRow("never written") << true << ff << true << QByteArray();
        QTest::newRow("subtype") << false << (QByteArray("IRM-SUB-A") + QByteArray(3, 0) + ff).left(59) << true
                                 << QByteArray("IRM-SUB-A");
        QTest::newRow("subtype of 12 kept") << false << QByteArray("ABCDEFGHIJKLMNOP") << true
                                            << QByteArray("ABCDEFGHIJKL");
        QTest::newRow("subtype FF FF") << false << ff << false << QByteArray();
    }
    void identityFromFlash()
    {
        QFETCH(bool, serial);
        QFETCH(QByteArray, payload);
        QFETCH(bool, taken);
        QFETCH(QByteArray, text);
        MultiIRDevInfo info{};
        const auto *p = reinterpret_cast<const unsigned char *>(payload.constData());
        if (serial)
            MultiIRDev_SerialFromPayload(p, int(payload.size()), info.SN);
        else
            QCOMPARE(MultiIRDev_SubtypeFromPayload(p, int(payload.size()), info.subType), taken);
        QCOMPARE(QByteArray(serial ? info.SN : info.subType), text);
        // A raw report is the reply of its own block only.
        const QByteArray reply = QByteArray::fromHex("02F3210000") + payload;
        const auto *r = reinterpret_cast<const unsigned char *>(reply.constData());
        int plen = 0;
        QCOMPARE(MultiIRDev_FlashReplyPayload(r, int(reply.size()), 0x21, &plen), r + 5);
        QCOMPARE(plen, int(payload.size()));
        QVERIFY(!MultiIRDev_FlashReplyPayload(r, int(reply.size()), 0x22, &plen));
    }

    void intervalCommand()
    {
        unsigned char cmd[64];
        MultiIRLevel_IntervalCommand(300, cmd);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(cmd), 64), hexBytes("05 04 01 00 2c 01").leftJustified(64, 0));
    }

    // The simulated frame: 3 receivers, sender 5 dimmed to 50%, receiver 2 dead.
    void streamFromTheSimulatedFrame()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, slate::sim::MultiIRGeometry::design("SIM-800x450"));
        board.hid().fillNewProtocolFlash("IRM-SUB-A", "SN-0042");
        SimMultiIRBoard::LevelModel model;
        model.receivers = {{0, 3}, {2, 5}, {4, 7}};
        model.dimmedSenders = {5};
        model.deadReceivers = {2};
        board.setLevelModel(model);
        g_nIrMultTestRefresh = 1; // as at program start

        MultiIRDevInfo info{};
        QCOMPARE(runPumped(f, [&] { return IRMULTDeviceTest_Start(50, &info); }), 0);
        QCOMPARE(QByteArray(info.SN), QByteArray("SN-0042")); // the run before 0xFF without its last (zero) byte
        QCOMPARE(QByteArray(info.subType), QByteArray("IRM-SUB-A"));
        QVERIFY(f.pumpUntil([&] { return board.levelInterval() == 50; }, 11000));
        QCOMPARE(board.hid().workMode(), 0xAA);
        int connected = 0;
        IRMULTDeviceTest_GetConnStatus(&connected);
        QCOMPARE(connected, 1);

        QVERIFY(board.streamLevelBlock());
        QVERIFY(f.pumpUntil([&] { return bus.queuedInput(board.hid().path()) == 0; }, 1000));
        QVERIFY(f.pumpUntil([&] { return MultiIRTest_CurValue(2, 7) == 0 && MultiIRTest_CurValue(1, 5) == 552; }, 500));
        // Levels 1000 + 100 r + s; sender 5 at 50%: 1105 * 50 / 100 = 552; receiver 2 dead.
        QCOMPARE(MultiIRTest_CurValue(0, 3), 1003);
        QCOMPARE(MultiIRTest_CurValue(1, 2), 1102);
        // The first block of receivers 0 and 1 sets their references outright (the counter
        // moves to 1 only after receiver 1); receiver 2 starts halving from the empty table.
        QCOMPARE(MultiIRTest_BaseValue(0, 0), 1000);
        QCOMPARE(MultiIRTest_BaseValue(1, 5), 552);
        QCOMPARE(MultiIRTest_BaseValue(2, 4), 0);
        // The second block halves toward the same levels: unchanged.
        QVERIFY(board.streamLevelBlock());
        QVERIFY(f.pumpUntil([&] { return bus.queuedInput(board.hid().path()) == 0; }, 1000));
        QCOMPARE(MultiIRTest_BaseValue(1, 5), 552);

        // An end marker whose bytes would read as receiver 4's level, and a receiver beyond the
        // tables: neither is stored, the second is counted.
        const int dropped = MultiIRTest_DroppedRecords();
        QVERIFY(board.hid().sendReport(record(4, 0, 0, {0x1234}, 0x04)));
        QVERIFY(board.hid().sendReport(record(60, 0, 0, {777})));
        QVERIFY(f.pumpUntil([&] { return MultiIRTest_DroppedRecords() == dropped + 1; }, 1000));
        QCOMPARE(MultiIRTest_CurValue(4, 0), 0);

        // Stop: the reader ends, leaves the board in no-driver mode and clears the flag.
        QCOMPARE(runPumped(f, [] { return IRMULTDeviceTest_Stop(); }), 0);
        QVERIFY(f.pumpUntil([] { return g_nIrMultTestConnected.load() == 0; }, 1000));
        QVERIFY(f.pumpUntil([] { return !IRMULTDeviceTest_ReaderRunning(); }, 11000));
        QCOMPARE(board.hid().workMode(), 2);
    }

    void silenceEndsTheTest()
    {
        LevelBench b;
        QCOMPARE(b.start(20), 0);
        const int64_t t0 = b.f.clock.nowMs();
        QVERIFY(b.f.pumpUntil([] { return g_nIrMultTestConnected.load() == 0; }, 3000));
        QVERIFY(b.f.clock.nowMs() - t0 >= 1900);
        QCOMPARE(g_nIrMultDevTestStop.load(), 0);
        QVERIFY(!IRMULTDeviceTest_TakeReadError()); // silence is not a lost frame
        QVERIFY(b.readerEnds(11000));
        QCOMPARE(b.board.hid().workMode(), 2);
    }

    // A frame that goes away ends the reader at once: a failed read returns at once, so waiting
    // out the 2000 ms of silence would only spin. The dialog is told once.
    void vanishedFrameEndsTheReader()
    {
        LevelBench b;
        QCOMPARE(b.start(50), 0);
        b.bus.removeDevice(b.board.hid().path());
        QVERIFY(b.readerEnds(1000));
        QCOMPARE(g_nIrMultTestConnected.load(), 0);
        QVERIFY(IRMULTDeviceTest_TakeReadError());
        QVERIFY(!IRMULTDeviceTest_TakeReadError());
    }

    // While a test's reader runs, neither a second level test nor a draw-line test takes the
    // frame: no second handle, nothing sent to it. Once the reader has ended, the frame is free.
    void oneReaderPerFrame()
    {
        LevelBench b;
        QCOMPARE(b.start(50), 0);
        const size_t writes = b.bus.writes().size();
        QCOMPARE(b.start(50), 1);
        QCOMPARE(runPumped(b.f, [] { return IRMULTDevLineTest_Start(); }), 1);
        QCOMPARE(b.bus.openHandles(b.board.hid().path()), 1);
        QCOMPARE(b.bus.writes().size(), writes);
        QCOMPARE(b.board.hid().workMode(), 0xAA);

        QCOMPARE(runPumped(b.f, [] { return IRMULTDeviceTest_Stop(); }), 0);
        QVERIFY(b.readerEnds(11000));
        QCOMPARE(b.start(50), 0);
        QCOMPARE(runPumped(b.f, [] { return IRMULTDeviceTest_Stop(); }), 0);
        QVERIFY(b.readerEnds(11000));
    }

    // A controller board (type 13) whose connection lacks the bulk-transport mark gets no reader:
    // the start fails instead of reporting a test that never delivers levels.
    void controllerWithoutBulkMarkFails()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc = SimMultiIRBoard::defaultDesc();
        desc.boardType = 13;
        desc.bulk = 0;
        SimMultiIRBoard board(bus, slate::sim::MultiIRGeometry::design("SIM-800x450"), desc);
        board.hid().fillNewProtocolFlash("IRM-SUB-A", "SN-0042");
        MultiIRDevInfo info{};
        QCOMPARE(runPumped(f, [&] { return IRMULTDeviceTest_Start(50, &info); }), 1);
        QCOMPARE(info.boardType, 13);
        QCOMPARE(g_nIrMultTestConnected.load(), 0);
        for (const CONNECTINFO &ci : g_cPool.ConInfo)
            QCOMPARE(int(ci.nStatus), 0);
    }

    void failuresLeaveNoConnectedTest()
    {
        // A reader that cannot begin clears the connection flag, so the dialog does not wait.
        g_nIrMultTestConnected = 1;
        QCOMPARE(IRMULTDeviceTst_ThreadFn(reinterpret_cast<void *>(intptr_t(-5))), 1u);
        QCOMPARE(g_nIrMultTestConnected.load(), 0);

        // Without a board, or with a board of another kind, the start fails.
        FakeHidBus bus;
        MultiIRDevInfo info{};
        QCOMPARE(IRMULTDeviceTest_Start(50, &info), 1);
        QCOMPARE(IRMULTDeviceTest_Start(0, &info), 1);
        SimHidBoard other(bus, SimHidBoardDesc{});
        QCOMPARE(IRMULTDeviceTest_Start(50, &info), 1);
        QCOMPARE(g_nIrMultTestConnected.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstMultiIRLevelTest)
#include "tst_multiir_leveltest.moc"

// Multi-IR controller readers against the simulated multi-IR board (HID control interface on
// FakeHidBus, bulk frames on the fake bulk bus), in virtual time: set-up, bulk transport mode,
// the data-mode switches, baseline and touches through the engine, the gains request, dropped
// touch reports, the silence reset and the device test's stop handshake.

#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/irmult_bulk.h"
#include "boards/families/reader_state.h"
#include "boards/families/touch_connect.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_protocol.h"
#include "boards/hid/hid_tube_config.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/hid_device.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/vos_thread.h"
#include "input/entry.h"
#include "tests/sim/sim_multiir_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace slate::test;
using slate::sim::MultiIRGeometry;

namespace {

constexpr int kComNo = 601;

QByteArray padded(const char *hex)
{
    return hexBytes(hex).leftJustified(64, 0, true);
}

// Ends the readers before the simulated board goes away (also when a check fails early).
struct StopReaders
{
    ReaderFixture &f;
    ~StopReaders()
    {
        // A reader still setting up reaches its running state later: ask again until all ended.
        f.pumpUntil(
            [] {
                for (auto &ci : g_cPool.ConInfo)
                    if (ci.nStatus >= 2)
                        ci.nStatus = 1;
                return g_nBoardReadersRunning.load() == 0;
            },
            20000);
    }
};

} // namespace

class TstMultiIRReaders : public QObject
{
    Q_OBJECT
    VOS_ThreadId tid{0};
    MultiIRGeometry m_geo = MultiIRGeometry::design("SIM-800x450");

    int connect(ReaderFixture &f, const std::string &path)
    {
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 8;
        ci.nBulkMode = HID_WMODE_RAWDATA;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", path.c_str());
        if (Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}) != 0)
            return -1;
        const int seq = g_cPool.GetSeq(kComNo);
        if (VOS_CreateThread(&tid, IRMULTCtrlHID_ThreadFn, &g_cPool.ConInfo[seq]) != 0)
            return -1;
        if (!f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 3000))
            return -1;
        return seq;
    }

    static bool baselineHeld(ReaderFixture &f, int seq)
    {
        return f.pumpUntil([&] { return g_cBaseInfo[seq].Param().getBaseOK == 1; }, 2000);
    }

private slots:
    void init()
    {
        for (CBaseInfo &b : g_cBaseInfo) // no baseline left from an earlier test
            b.m_stParam.getBaseOK = 0;
        multiIRGeometryLinks().HID_GetFlashIRTubConfigInfo = HID_GetFlashIRTubConfigInfo;
        multiIRGeometryLinks().SetUpFromPcbDesign = MultiIR_SetUpFromDesign;
        g_nLedUsePcbCfg = 0;
        g_nIrMultDevTestStop = -1;
        g_nBulkSetIncrStatus = 0;
    }

    // Bulk transport mode, the switch to simple full data, the engine's own baseline from the
    // streamed frames, then a finger reported from its third frame at its position.
    void touchThroughTheEngine()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        QCOMPARE(board.hid().workMode(), 0xAA);
        QVERIFY(f.pumpUntil([&] { return !board.modeSwitches().empty(); }, 1000));
        // The drain read, then the receive thread.
        QVERIFY(f.pumpUntil([&] { return board.bulkOpens() == 2; }, 100));
        QCOMPARE(board.modeSwitches().front(), hexBytes("05 06 01 00 00 00 00 00"));
        QVERIFY(baselineHeld(f, seq));
        QCOMPARE(g_cBulkBuffer[seq].GetStatus(), 0);

        f.entries.take();
        board.setTouches({{1, 300, 200, 5}});
        QVERIFY(f.pumpUntil([&] { return !f.entries.lines().isEmpty(); }, 500));
        const QStringList lines = f.entries.take();
        QVERIFY2(lines.first().startsWith("cursor 601 id=1 type=1 "), qPrintable(lines.join('\n')));
        const QStringList parts = lines.first().split(' ');
        const int x = parts[4].mid(2).toInt(), y = parts[5].mid(2).toInt();
        QVERIFY2(std::abs(m_geo.mmX(x) - 300) < 2 && std::abs(m_geo.mmY(y) - 200) < 2, qPrintable(lines.first()));
        // Lifted: all pens up, then the up report.
        board.setTouches({});
        QVERIFY(f.pumpUntil([&] { return f.entries.lines().join('\n').contains("type=3"); }, 500));
        QVERIFY(f.entries.lines().first().startsWith("penleft 601 id=0"));
        QCOMPARE(gone.count(), 0);
        QCOMPARE(board.hid().resets(), 0);
    }

    // A buffer status of 4 (a board baseline to be switched to) sends 05 06 01 00 01 00 1E 00 and
    // clears the pending switch.
    void benchmarkSwitch()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        QVERIFY(baselineHeld(f, seq));
        CBulkBuffer &buf = g_cBulkBuffer[seq];
        buf.m_nBaseStartTime = f.now();
        buf.m_nStatus = 1;
        buf.m_nSwitchPending = 1;
        QVERIFY(f.pumpUntil([&] { return board.modeSwitches().size() >= 2; }, 500));
        QCOMPARE(board.modeSwitches()[1], hexBytes("05 06 01 00 01 00 1E 00"));
        QCOMPARE(buf.m_nSwitchPending.load(), 0);
    }

    // The board stops sending: 2000 ms later the control thread resets its firmware and ends
    // the connection, once.
    void silenceResetsAndDisconnects()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        QVERIFY(baselineHeld(f, seq));
        board.setStreaming(false);
        const int64_t quiet = f.now();
        QVERIFY(f.pumpUntil([&] { return board.hid().resets() == 1; }, 3000));
        const int64_t after = f.now() - quiet;
        QVERIFY2(after >= 2000 - 10 && after <= 2100, qPrintable(QString::number(after)));
        QVERIFY(f.readersEnded(3000));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
    }

    // A pending calibration write-back keeps the connection past the silence limit until it ran.
    void calibrationWriteBackPostponesSilence()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        board.setStreaming(false);
        f.pump(1500);
        g_cPool.ConInfo[seq].calSaveStatus = 1;
        f.pump(1000);
        QCOMPARE(board.hid().resets(), 0);
        QVERIFY(g_cPool.ConInfo[seq].calSaveStatus != 1); // served
        QVERIFY(f.pumpUntil([&] { return board.hid().resets() == 1; }, 3000));
        QVERIFY(f.readersEnded(3000));
    }

    // Touch reports on the HID interface are dropped (touches come from the engine); pen-tray
    // reports still reach the pipeline.
    void hidReports()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        f.entries.take();
        bus.pushInput(board.hid().path(), padded("01 07 00 64 00 C8 00"));
        bus.pushInput(board.hid().path(), padded("05 08 01 08 08 08"));
        bus.pushInput(board.hid().path(), padded("03 0E 02"));
        QVERIFY(f.pumpUntil([&] { return !f.entries.lines().isEmpty(); }, 500));
        f.pump(20);
        QCOMPARE(f.entries.lines(), QStringList{"pentray 601 pen=3 flag=12"});
    }

    void gainsAndLedTimes()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        QVERIFY(connect(f, board.hid().path()) >= 0);
        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Start(1, 2, 3, 4, 100, 200, 300, 400), 0);
        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Status(), 1);
        QVERIFY(f.pumpUntil([] { return IRMULTHID_BulkSetIncrInfo_Status() != 1; }, 500));
        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Status(), 0);
        QCOMPARE(board.incrWrites().size(), size_t(1));
        // The handshake state of the first slot is not 2: the gains go as 7 - gain.
        QCOMPARE(board.incrWrites()[0], hexBytes("05 07 06 05 04 03 64 00 C8 00 2C 01 90 01"));
    }

    // The sleep-interval request is written into the board's flash by its control reader. With
    // a second multi-IR board read as well, one of the two takes the request and its answer is
    // the one the dialog sees: written once, reported done.
    void sleepInterval()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        g_nSleepSaveStatus = 0;
        QVERIFY(connect(f, board.hid().path()) >= 0);
        SetSleepIntervalToFlash_Start(10, 20, 30);
        QCOMPARE(SetSleepIntervalToFlash_Status(), 1);
        QVERIFY(f.pumpUntil([] { return SetSleepIntervalToFlash_Status() != 1; }, 5000));
        QCOMPARE(SetSleepIntervalToFlash_Status(), 0);
        QCOMPARE(board.hid().area(0x25).left(6), hexBytes("0A 00 14 00 1E 00"));

        SimHidBoardDesc d;
        d.path = kSimPath64b;
        d.boardType = 8;
        d.reportLength = 64;
        SimHidBoard other(bus, d);
        CONNECTINFO ci{};
        ci.comNo = kComNo + 1;
        ci.boardType = 8;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", kSimPath64b);
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        const int otherSeq = g_cPool.GetSeq(kComNo + 1);
        VOS_ThreadId otherTid{0};
        QCOMPARE(VOS_CreateThread(&otherTid, IRMULTHID_ThreadFn, &g_cPool.ConInfo[otherSeq]), 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[otherSeq].nStatus >= 2; }, 2000));
        SetSleepIntervalToFlash_Start(40, 50, 60);
        QVERIFY(f.pumpUntil([] { return SetSleepIntervalToFlash_Status() != 1; }, 5000));
        QCOMPARE(SetSleepIntervalToFlash_Status(), 0);
        const QByteArray written = hexBytes("28 00 32 00 3C 00");
        QCOMPARE(int(board.hid().area(0x25).left(6) == written) + int(other.area(0x25).left(6) == written), 1);
    }

    // A data thread that finds its board gone from the pool ends at once and is counted as
    // ended: when the control reader then ends, it takes its two 250 ms pauses around the work
    // mode write (after the rest of a 50 ms report wait), not the 3 s wait for data threads.
    void dataThreadsEndingEarly()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        multiIRGeometryLinks().SetUpFromPcbDesign = SimMultiIRBoard::designGeometry;
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 13;
        ci.nBulkMode = HID_WMODE_RAWDATA;
        std::snprintf(ci.firmwareName, sizeof ci.firmwareName, "SIM-FRAME");
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", board.hid().path().c_str());
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        const int seq = g_cPool.GetSeq(kComNo);
        QCOMPARE(VOS_CreateThread(&tid, IRMCtrlBulk_ThreadFn, &g_cPool.ConInfo[seq]), 0);
        // The board leaves the pool during the reader's pause before it opens the device.
        f.pump(100);
        Pub_BoardDisconnected(kComNo);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        f.pump(20);
        const int64_t asked = f.now();
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(5000));
        const int64_t took = f.now() - asked;
        QVERIFY2(took >= 500 && took < 1000, qPrintable(QString::number(took)));
    }

    // While the device test runs, its tables fill; its stop ends the receive and processing
    // threads, the control thread ends without a reset and answers the stop with -1.
    void deviceTestStop()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        g_nIrMultDevTestStop = 0;
        g_nIrMultTestConnected = 1;
        const int seq = connect(f, board.hid().path());
        QVERIFY(seq >= 0);
        QVERIFY(baselineHeld(f, seq));
        {
            std::lock_guard<std::mutex> l(g_mapMultiIRLock);
            QCOMPARE(int(g_mapMultiIRBaseValue.size()), m_geo.rcvTotal());
            const slate::sim::MultiIRReceiver &r0 = m_geo.receivers[0];
            QCOMPARE(int(g_mapMultiIRBaseValue[0].size()), r0.sndEnd - r0.sndStart + 1);
        }
        g_nIrMultDevTestStop = 1;
        QVERIFY(f.pumpUntil([] { return g_nIrMultDevTestStop.load() == -1; }, 5000));
        QVERIFY(f.readersEnded(1000));
        QCOMPARE(board.hid().resets(), 0);
        QCOMPARE(g_nIrMultTestConnected.load(), 0);
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
        std::lock_guard<std::mutex> l(g_mapMultiIRLock);
        g_mapMultiIRBaseValue.clear();
        g_mapMultiIRCurValue.clear();
    }

    // A geometry that cannot be read ten times ends the connection before bulk mode.
    void geometryUnreadable()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        multiIRGeometryLinks().HID_GetFlashIRTubConfigInfo = [](HIDDevice *, int, int *) { return 1; };
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 8;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", board.hid().path().c_str());
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        QCOMPARE(VOS_CreateThread(&tid, IRMULTCtrlHID_ThreadFn, &g_cPool.ConInfo[g_cPool.GetSeq(kComNo)]), 0);
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 3000)); // ten attempts 60 ms apart
        QVERIFY(f.readersEnded(1000));
        QCOMPARE(gone.count(), 1);
        QVERIFY(board.hid().workMode() != 0xAA);
    }

    // A board of the touch protocols is set up from its design (named by its firmware) before
    // the device is opened, without gains, and then runs like the HID controller.
    void touchBoardFromDesign()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        multiIRGeometryLinks().HID_GetFlashIRTubConfigInfo = nullptr;
        multiIRGeometryLinks().SetUpFromPcbDesign = SimMultiIRBoard::designGeometry;
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 13;
        ci.nBulkMode = HID_WMODE_RAWDATA;
        std::snprintf(ci.firmwareName, sizeof ci.firmwareName, "SIM-FRAME");
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", board.hid().path().c_str());
        g_cBaseInfo[0].SetParm(9, 9, 9, 9); // slot 0 is the one the board gets
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        const int seq = g_cPool.GetSeq(kComNo);
        QCOMPARE(seq, 0);
        QCOMPARE(VOS_CreateThread(&tid, IRMCtrlBulk_ThreadFn, &g_cPool.ConInfo[seq]), 0);
        QVERIFY(f.pumpUntil([&] { return board.hid().workMode() == 0xAA; }, 2000));
        QVERIFY(baselineHeld(f, seq));
        QCOMPARE(g_cBaseInfo[seq].Param().gain[0], 9);
        QCOMPARE(board.bulkOpens(), 1); // no drain read
        f.entries.take();
        board.setTouches({{1, 500, 300, 5}});
        QVERIFY(f.pumpUntil([&] { return !f.entries.lines().isEmpty(); }, 500));
        QVERIFY2(f.entries.lines().first().startsWith("cursor 601 id=1 type=1 "),
                 qPrintable(f.entries.lines().join('\n')));
    }

    // A multi-IR frame of the touch protocols sending bulk frames is connected with the control
    // reader of those boards: its geometry comes from the design its firmware names, so a frame
    // without the flash geometry areas runs instead of being refused after ten reads.
    void touchProtocolBoardGetsTheDesignReader()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc = simTouchBoardDesc(1, 13);
        desc.bulk = 0xAA;
        SimMultiIRBoard board(bus, m_geo, desc);
        StopReaders stop{f};
        BurnLinks_InstallBoards();
        DeviceScan_ResetFamilies();
        HIDReaders_Init();
        IRMultBulk_Init();
        board.hid().burnFlash().setFwPackage(2, 3, "VEKHID");
        board.hid().burnFlash().setFwPackage(2, 4, "1300 FRAME");
        board.hid().burnFlash().setFwPackage(3, 0, QByteArray(23, 0) + "SIM-FRAME" + QByteArray(18, 0));
        static std::atomic<int> flashReads{0};
        flashReads = 0;
        multiIRGeometryLinks().HID_GetFlashIRTubConfigInfo = [](HIDDevice *, int, int *) {
            ++flashReads;
            return 1;
        };
        multiIRGeometryLinks().SetUpFromPcbDesign = SimMultiIRBoard::designGeometry;
        g_nLedUseBulk = 1;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(board.hid().path().c_str(), 1), 64);
        CONNECTINFO ci{};
        ci.boardType = 13;
        ci.touchprotocol = 1;
        ci.nBulkMode = HID_WMODE_RAWDATA;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", board.hid().path().c_str());
        QCOMPARE(f.runWhilePumping([&] { return HID_ConnectTouch(&dev, &ci, 0); }), 0);
        const int seq = g_cPool.GetSeq(kComNo);
        QVERIFY(seq >= 0);
        QCOMPARE(QByteArray(g_cPool.ConInfo[seq].firmwareName), QByteArray("SIM-FRAME"));
        QVERIFY(f.pumpUntil([&] { return board.hid().workMode() == 0xAA; }, 2000));
        QVERIFY(baselineHeld(f, seq));
        f.pump(1000);
        QCOMPARE(flashReads.load(), 0);
        QCOMPARE(gone.count(), 0);
        QVERIFY(g_cPool.ConInfo[seq].nStatus >= 2);
        g_nLedUseBulk = 0;
    }

    // A design that does not exist refuses the connection.
    void missingDesign()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, m_geo);
        StopReaders stop{f};
        g_nLedUsePcbCfg = 1;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 8;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", board.hid().path().c_str());
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        QCOMPARE(VOS_CreateThread(&tid, IRMULTCtrlHID_ThreadFn, &g_cPool.ConInfo[g_cPool.GetSeq(kComNo)]), 0);
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 3000));
        QVERIFY(f.readersEnded(1000));
        QVERIFY(board.hid().workMode() != 0xAA);
        g_nLedUsePcbCfg = 0;
    }

    void switchModeReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::newRow("confirmed") << hexBytes("05 06 01 00 01 00") << 0;
        QTest::newRow("other mode") << hexBytes("05 06 01 00 02 00") << 1;
        QTest::newRow("byte 5 set") << hexBytes("05 06 01 00 01 01") << 1;
        QTest::newRow("other report") << hexBytes("02 03 01") << 1;
    }
    void switchModeReplies()
    {
        QFETCH(QByteArray, reply);
        ReaderFixture f;
        FakeHidBus bus;
        const std::string path = kSimPath64;
        bus.addDevice(path, 64);
        bus.setResponder(path, [&](const QByteArray &) { return std::vector<QByteArray>{reply.leftJustified(64, 0)}; });
        HIDDevice dev;
        QVERIFY(dev.OpenHID(path.c_str(), 1) > 0);
        const unsigned char block[6] = {1, 0, 30, 0, 0, 0};
        QTEST(IRMULTHID_BulkSwitchMode(&dev, block), "result");
        QCOMPARE(bus.writes().back().data.left(8), hexBytes("05 06 01 00 01 00 1E 00"));
        dev.CloseHID();
    }
};

QTEST_GUILESS_MAIN(TstMultiIRReaders)
#include "tst_multiir_readers.moc"

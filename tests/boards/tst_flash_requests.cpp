// HID flash writes and the request pairs of the dialogs: the auto-calibration values, the
// _Start/_Status rules, the write sequences against the simulated board's flash, the burn-mode
// detection and the board-information burns with one board, several boards and the OEM board,
// and every request a new-touch reader of touch protocol 1 or 2 serves between two reads, end to
// end.

#include "boards/families/family_hooks.h"
#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/oem_protocol.h"
#include "boards/families/reader_state.h"
#include "boards/families/touch_connect.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_flash_write.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_flash.h"
#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "tests/sim/oem_board.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/reader_fixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

using namespace slate::test;

namespace {

constexpr int kComNo = 601;
constexpr uint32_t kGen = 0x55667788, kPriv = 0x99AABBCC;

POINTXY calPoints(int base)
{
    return {base, base + 1};
}

// Interfaces of the detection and burn tests, in the order the list sorts them; kOemPath sorts
// last. The OEM board and the full burn prefer kSimPath64b's fragment when several are listed.
const char *const kBurnPaths[4] = {kSimPath32b, kSimPath32, kSimPath64b, kSimPath64};

// Flash writes a board received: HID block writes (02 F0) and OEM area writes (FE B0).
int flashWrites(const std::vector<QByteArray> &requests)
{
    int n = 0;
    for (const QByteArray &r : requests)
        n += r.size() > 1 && ((uint8_t(r[0]) == 0x02 && uint8_t(r[1]) == 0xF0) ||
                              (uint8_t(r[0]) == 0xFE && uint8_t(r[1]) == 0xB0));
    return n;
}

// Simulated boards on the burn paths: per path a board type, -1 none, -2 an interface that
// answers nothing; an OEM board at kOemPath when asked.
struct BurnBench
{
    FakeHidBus bus;
    std::vector<std::unique_ptr<SimHidBoard>> boards;
    std::unique_ptr<SimOemBoard> oem;
    BurnBench(const QList<int> &types, bool withOem)
    {
        for (int i = 0; i < types.size(); ++i) {
            if (types[i] == -1)
                continue;
            SimHidBoardDesc d;
            d.path = kBurnPaths[i];
            d.boardType = types[i] < 0 ? 0 : types[i];
            d.reportLength = HID_GetReportLength(d.boardType);
            boards.push_back(std::make_unique<SimHidBoard>(bus, d));
            boards.back()->setSilent(types[i] == -2);
        }
        if (withOem)
            oem = std::make_unique<SimOemBoard>(bus);
    }
    SimHidBoard *at(const char *path)
    {
        for (auto &b : boards)
            if (b->path() == path)
                return b.get();
        return nullptr;
    }
};

// The position rates the hook hands out in the tests, and their bytes as floats low byte first.
const float kRates[8] = {1.5f, -2.0f, 0.25f, 100.0f, 0.0f, 1.0f, -0.5f, 32768.0f};
const char *const kRateBytes[2] = {"00 00 C0 3F 00 00 00 C0 00 00 80 3E 00 00 C8 42",
                                   "00 00 00 00 00 00 80 3F 00 00 00 BF 00 00 00 47"};

QByteArray privateBlock()
{
    QByteArray b(7808, '\0');
    b[1] = 20;
    b[7796] = char(7796 & 0xFF); // length word 7796
    b[7797] = char(7796 >> 8);
    b[7800] = 20; // checksum: the one non-zero byte
    return b;
}

} // namespace

class TstFlashRequests : public QObject
{
    Q_OBJECT
    VOS_ThreadId tid;
    QTemporaryDir configDir;

    SimHidBoardDesc touchDesc(int protocol)
    {
        return protocol == 2 ? simTouchBoardDesc(2, 8, 0, kGen, kPriv) : simTouchBoardDesc(1, 8);
    }

    // A new-touch reader on the board: answers its slot.
    int startNewTouch(ReaderFixture &f, int protocol, const std::string &path)
    {
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 8;
        ci.connectType = 2;
        ci.touchprotocol = protocol;
        ci.FlashUsedTimes = 1;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", path.c_str());
        if (Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}) != 0)
            return -1;
        const int seq = g_cPool.GetSeq(kComNo);
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            g_cPool.CalInfo[seq].points[i] = calPoints(100 * i);
        {
            std::lock_guard<std::mutex> l(g_commBoardInfoLock);
            g_stSlotCommBoardInfo[seq] = COMMBOARDINFO{};
            g_stSlotCommBoardInfo[seq].BoardType = 8;
            g_stSlotCommBoardInfo[seq].MagicNum = COMMBOARDINFO_MAGIC;
            // What the connect learnt from this board's whiteboard handshake.
            g_stSlotBoardIds[seq] = BurnBoardIds{};
            if (protocol == 2) {
                g_stSlotBoardIds[seq].known = true;
                g_stSlotBoardIds[seq].genArea = kGen;
                g_stSlotBoardIds[seq].specArea = kPriv;
            }
        }
        if (VOS_CreateThread(&tid, NEWTOUCHHID_ThreadFn, &g_cPool.ConInfo[seq]) != 0)
            return -1;
        if (!f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000))
            return -1;
        return seq;
    }

private slots:
    void initTestCase()
    {
        BurnLinks_InstallBoards();
        std::snprintf(g_szConfigPath, sizeof g_szConfigPath, "%s", qPrintable(configDir.path()));
        OEMBoard_Init();
    }
    void init()
    {
        HidDevList_Reset();
        HID_ResetDiscovery();
        familyHooks().emirPosRates = nullptr;
        g_com_nCapSetLMDStatus = 0;
        g_nSleepSaveStatus = 0;
        g_nAutoCaliSaveStatus = 0;
        g_nBulkSetIncrStatus = 0;
        // The process-wide identifiers belong to the burn tool's board: another board's here.
        g_nGenCfgAreaId = 0x0BADBAD0;
        g_nSpecCfgAreaId = 0x0BADBAD1;
        QFile::remove(configDir.filePath("flashComm.dat"));
        std::strcpy(g_szDriverVersion, "20.05.12");
    }

    void autoCalibrationValues_data()
    {
        QTest::addColumn<int>("x5");
        QTest::addColumn<QList<int>>("expected");
        // xs1 = 100, xs2 = 1900, ys1 = 200, ys2 = 1000, multiple 4096.
        QTest::newRow("spread") << 1900 << QList<int>{69903, 157281, 683, 6656};
        // x1 + x7 = x3 + x5: no x spread, kx 0.
        QTest::newRow("no x spread") << 100 << QList<int>{0, 157281, 1023, 6656};
    }
    void autoCalibrationValues()
    {
        QFETCH(int, x5);
        QFETCH(QList<int>, expected);
        POINTXY p[CAL_POINT_NUM] = {};
        p[1] = {100, 200};
        p[3] = {x5, 200};
        p[5] = {x5, 1000};
        p[7] = {100, 1000};
        g_nNoDriverCaliMultipleValue = 4096;
        int out[4] = {-1, -1, -1, -1};
        SaveAutoCaliInfoToFlash_Start(p, out);
        QCOMPARE((QList<int>{out[0], out[1], out[2], out[3]}), expected);
        QCOMPARE(g_nAutoCaliParm[2].load(), expected[2]);
        QCOMPARE(SaveAutoCaliInfoToFlash_Status(), 1);
    }

    void startRules()
    {
        for (int bad : {0, 4})
            QCOMPARE(CAPHIDAdjustLMD_Start(bad, 10, 0, 0, 0, 0), -1);
        QCOMPARE(CAPHIDAdjustLMD_Start(2, 256, 0, 0, 0, 0), -1);
        QCOMPARE(CAPHIDAdjustLMD_Status(), 0);
        QCOMPARE(CAPHIDAdjustLMD_Start(2, 255, 1, 2, 3, 4), 0);
        QCOMPARE(CAPHIDAdjustLMD_Status(), 2);
        QCOMPARE(g_com_nCapSetLMDParm[3].load(), 4);
        QCOMPARE(SetIRParamRate_Start(255, 0), 1);
        QCOMPARE(SetIRParamRate_Start(0, 101), 1);
        QCOMPARE(SetIRParamRate_Start(254, 100), 0);

        FakeClock clock;
        ScopedClock scoped(&clock);
        g_cPool = CConnectPool();
        QCOMPARE(SetPSThreshold_Start(299, 1), -1);
        QCOMPARE(SetPSThreshold_Start(3001, 1), -1);
        QCOMPARE(SetPSThreshold_Start(500, 1), 0); // no board: nothing asked
        QCOMPARE(g_nPSThresholdRequest.load(), 0);
        QCOMPARE(g_nPSParamThreshold, 500);
        CONNECTINFO ar{};
        ar.comNo = 3;
        ar.boardType = 2;
        QVERIFY(Pub_BoardConnected(ar, HOTKEYINFO{}, FREQINFO{}) == 0);
        QCOMPARE(SetPSThreshold_Start(500, 1), 0); // unchanged
        QCOMPARE(g_nPSThresholdRequest.load(), 0);
        QCOMPARE(SetPSThreshold_Start(800, 1), 0);
        QCOMPARE(g_nPSThresholdRequest.load(), 1);
        g_nPSThresholdRequest = 0;

        g_cPool = CConnectPool();
        CONNECTINFO &c = g_cPool.ConInfo[3];
        c.connectType = 2;
        c.calSaveWanted = 1;
        c.FlashUsedTimes = 79;
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Start(3), 0);
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(3), 1);
        QCOMPARE(c.FlashUsedTimes, 80);
        QCOMPARE(int(c.calSaveWanted), 0);
        // From 80 writes on the calibration stays on the computer.
        c.calSaveStatus = 0;
        c.calSaveWanted = 1;
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Start(3), 0);
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(3), 0);
        QCOMPARE(c.FlashUsedTimes, 80);
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Start(8), -1);
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(8), -1);
        g_cPool.ConInfo[4].connectType = 0;
        g_cPool.ConInfo[4].calSaveStatus = 1;
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(4), 0);
    }

    void writeSequencesReachTheFlash()
    {
        FakeClock clock;
        ScopedClock scoped(&clock);
        FakeHidBus bus;
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = 13;
        d.reportLength = 64;
        SimHidBoard board(bus, d);
        g_cPool = CConnectPool();
        g_cPool.ConInfo[0].boardType = 13;
        std::snprintf(g_cPool.ConInfo[0].sDeviceName, 256, "%s", kSimPath64);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kSimPath64, 1), 64);
        POINTXY pts[CAL_POINT_NUM];
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            pts[i] = {0x0100 + i, 0x0200 + i};
        QCOMPARE(HID_WriteBackCal(&dev, 0, 7, CAL_POINT_NUM, pts), 0);
        QCOMPARE(board.area(0x40).left(9), hexBytes("07 01 00 02 00 01 01 02 01"));
        QCOMPARE(board.area(0x41).left(4), hexBytes("01 05 02 05"));
        QCOMPARE(board.area(0x42).left(4), hexBytes("01 0B 02 0B"));
        QCOMPARE(board.workMode(), 3); // back in its working mode
        QCOMPARE(HID_SetAutoCalibrateInfo(&dev, 0, 0x1234, 0x5678, 0x0102, 0x0304), 0);
        QCOMPARE(board.area(0x26).left(8), hexBytes("34 12 02 01 78 56 04 03"));
        QCOMPARE(HID_WriteFlashSleepInterval(&dev, 0, 300, 600, 900), 0);
        QCOMPARE(board.area(0x25).left(6), hexBytes("2C 01 58 02 84 03"));
        QCOMPARE(g_nSleepParm[1].load(), 600);
        QCOMPARE(HID_WriteFlashCapLMD(&dev, 0, 2, 44), 0);
        QCOMPARE(board.area(0xA1).left(2), hexBytes("02 2C"));
        QCOMPARE(HID_WriteFlashCapLMD(&dev, 0, 5, 44), -1);
        for (int i = 0; i < 4; ++i)
            g_nSideGain[i] = i + 2;
        QCOMPARE(HID_SetIncrInfoToFlash(&dev, kSimPath64), 0);
        QCOMPARE(board.area(0x44).left(4), hexBytes("05 04 03 02"));
        // A step that fails makes the whole sequence fail.
        g_nSideGain[2] = 9;
        QCOMPARE(HID_SetIncrInfoToFlash(&dev, kSimPath64), -1);
        // A refused write is reported, never success.
        board.setSilent(true);
        QCOMPARE(HID_WriteBackCal(&dev, 0, 8, CAL_POINT_NUM, pts), 1);
        QCOMPARE(HID_WriteFlashSleepInterval(&dev, 0, 1, 2, 3), -1);
        dev.CloseHID();
    }

    void boardInformationBurns()
    {
        FakeClock clock;
        ScopedClock scoped(&clock);
        FakeHidBus bus;
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = 13;
        d.reportLength = 64;
        SimHidBoard board(bus, d);
        HID_SetListHidDevPath({kSimPath64});
        BOARDINFO bi{};
        bi.nBoardType = 13;
        std::strcpy(bi.acSubType, "5012 IR");
        std::strcpy(bi.acSerialNum, "SN000000000042");
        bi.SCRX1 = 0x1234;
        bi.nBottomGain = 1, bi.nRightGain = 2, bi.nTopGain = 3, bi.nLeftGain = 4;
        QCOMPARE(WriteFullInfoToHidFlash_Start(&bi), 0);
        QCOMPARE(board.area(0x20).left(6), QByteArray("VEKHID"));
        QCOMPARE(board.area(0x21).left(8), QByteArray("5012 IR\0", 8));
        QCOMPARE(board.area(0x22).left(15), QByteArray("SN000000000042\0", 15));
        QCOMPARE(board.area(0x31).left(6), hexBytes("00 00 00 00 34 12"));
        QCOMPARE(board.area(0x40).left(1), hexBytes("0A"));
        QCOMPARE(board.area(0x44).left(4), hexBytes("06 05 04 03"));
        QCOMPARE(board.workMode(), 2);
        bi.nLeftGain = 8;
        QCOMPARE(WriteFullInfoToHidFlash_Start(&bi), 30);

        // 31 used keys: 30 are written, then the writer fails.
        bi.nLeftGain = 0;
        bi.nLeftHotkeyNum = 31;
        KEYINFO keys{};
        keys.keynum = 31;
        for (int i = 0; i < 31; ++i) {
            keys.nSeqNo[i] = 1;
            keys.X0[i] = i;
        }
        const auto before = board.requests().size();
        QCOMPARE(WriteEasyInfoToHidFlash_Start(&bi, &keys), 30);
        int keyWrites = 0;
        const auto req = board.requests();
        for (size_t i = before; i < req.size(); ++i)
            keyWrites += uint8_t(req[i][1]) == 0xF0 && uint8_t(req[i][2]) == 0x30;
        QCOMPARE(keyWrites, 30);
        HID_SetListHidDevPath({});
    }

    // Burn-mode detection names the one board that answers, by the HID protocol or the OEM
    // board's own handshake; two halves of a composite board are one board; with several boards,
    // or none, it names nothing.
    void burnModeDetection_data()
    {
        QTest::addColumn<QList<int>>("types"); // per kBurnPaths entry
        QTest::addColumn<bool>("oem");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("lone board") << QList<int>{-1, 7, -1, -1} << false << 0 << 7 << QString(kSimPath32);
        QTest::newRow("lone OEM board") << QList<int>{} << true << 0 << 16 << QString(kOemPath);
        QTest::newRow("OEM board beside a silent interface")
            << QList<int>{-2, -1, -1, -1} << true << 0 << 16 << QString(kOemPath);
        QTest::newRow("board beside a silent interface")
            << QList<int>{-2, 0, -1, -1} << false << 0 << 0 << QString(kSimPath32);
        QTest::newRow("composite board") << QList<int>{-1, -1, 12, 11} << false << 0 << 11 << QString(kSimPath64);
        QTest::newRow("lone silent interface") << QList<int>{-2, -1, -1, -1} << false << 1 << -1 << QString();
        QTest::newRow("two boards") << QList<int>{-1, 0, -1, 13} << false << 1 << -1 << QString();
        QTest::newRow("a board and an OEM board") << QList<int>{-1, 0, -1, -1} << true << 1 << -1 << QString();
    }
    void burnModeDetection()
    {
        QFETCH(QList<int>, types);
        QFETCH(bool, oem);
        QFETCH(int, result);
        QFETCH(int, type);
        QFETCH(QString, path);
        FakeClock clock;
        ScopedClock scoped(&clock);
        BurnBench bench(types, oem);
        g_nDetectedHidIndex = 0; // left by an earlier detection
        int t = -1;
        QCOMPARE(DetectHidDevice_Start(&t), result);
        QCOMPARE(t, type);
        const int index = g_nDetectedHidIndex;
        const std::vector<std::string> listed = HID_GetListHidDevPath();
        QCOMPARE(index >= 0 ? QString::fromStdString(listed.at(size_t(index))) : QString(), path);
    }

    // The tray's first question: an OEM board speaks neither burn protocol, but it is a board.
    void flashProtocolOfAnOemBoard()
    {
        FakeClock clock;
        ScopedClock scoped(&clock);
        BurnBench bench({}, true);
        int protocol = -1;
        QCOMPARE(DetectNewFlashProtocol_Start(&protocol), 0);
        QCOMPARE(protocol, 0);
    }

    // The burns of the board-information page, by the writer the page calls and the record that
    // selects the road: full, short, serial number only, OEM board.
    void burnRoads_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QString>("serial");
        QTest::newRow("full") << true << 0 << QString();
        QTest::newRow("short") << false << 0 << QString();
        QTest::newRow("serial number only") << false << 0 << QString("SN1");
        QTest::newRow("OEM board") << false << 16 << QString();
    }
    int burn(bool full, int boardType, const QString &serial)
    {
        BOARDINFO bi{};
        bi.nBoardType = boardType;
        std::strcpy(bi.acSubType, "5012 IR");
        std::snprintf(bi.acSerialNum, sizeof bi.acSerialNum, "%s", qPrintable(serial));
        KEYINFO keys{};
        return full ? WriteFullInfoToHidFlash_Start(&bi) : WriteEasyInfoToHidFlash_Start(&bi, &keys);
    }

    // With several boards answering the detection names none and every burn refuses, before any
    // flash write reaches one of them.
    void burnsRefuseSeveralBoards_data()
    {
        burnRoads_data();
    }
    void burnsRefuseSeveralBoards()
    {
        QFETCH(bool, full);
        QFETCH(int, boardType);
        QFETCH(QString, serial);
        FakeClock clock;
        ScopedClock scoped(&clock);
        BurnBench bench({-1, 0, 0, -1}, true);
        int t = -1;
        QCOMPARE(DetectHidDevice_Start(&t), 1);
        QCOMPARE(burn(full, boardType, serial), 1);
        for (auto &b : bench.boards)
            QCOMPARE(flashWrites(b->requests()), 0);
        QVERIFY(bench.oem->writtenAreas().empty());
    }

    // Beside interfaces that answer nothing (one sorting first, one with the preferred fragment)
    // every burn writes the board the detection named.
    void burnsTakeTheDetectedBoard_data()
    {
        burnRoads_data();
    }
    void burnsTakeTheDetectedBoard()
    {
        QFETCH(bool, full);
        QFETCH(int, boardType);
        QFETCH(QString, serial);
        FakeClock clock;
        ScopedClock scoped(&clock);
        const bool oem = boardType == 16;
        BurnBench bench({-2, oem ? -1 : 0, -2, -1}, oem);
        int t = -1;
        QCOMPARE(DetectHidDevice_Start(&t), 0);
        QCOMPARE(t, boardType);
        QCOMPARE(burn(full, boardType, serial), 0);
        if (oem) {
            QCOMPARE(bench.oem->area(0x20).left(8), QByteArray("5012 IR\0", 8));
            QCOMPARE(bench.oem->writtenAreas().back(), 0xF1);
        } else if (!serial.isEmpty()) {
            QCOMPARE(bench.at(kSimPath32)->area(0x22).left(4), QByteArray("SN1\0", 4));
        } else {
            QCOMPARE(bench.at(kSimPath32)->area(0x21).left(8), QByteArray("5012 IR\0", 8));
        }
        QCOMPARE(flashWrites(bench.at(kSimPath32b)->requests()), 0);
        QCOMPARE(flashWrites(bench.at(kSimPath64b)->requests()), 0);
    }

    // The page reads the board the detection named, not whatever a scan left at that position of
    // the board list.
    void readTakesTheDetectedBoard()
    {
        FakeClock clock;
        ScopedClock scoped(&clock);
        BurnBench bench({-2, 0, -1, -1}, false);
        bench.at(kSimPath32)->fillNewProtocolFlash("5012 IR", "SN1");
        HidDevList_Set(HidDevList, 1, HIDLIST_LISTED, kSimPath32b);
        BOARDINFO bi{};
        bi.nBoardType = 5;
        KEYINFO keys{};
        QCOMPARE(ReadHidFlashInfo_Start(&bi, &keys), 0);
        QCOMPARE(bi.nBoardType, 0);
        QCOMPARE(QByteArray(bi.acSubType), QByteArray("5012 IR"));
        QCOMPARE(QByteArray(bi.acSerialNum), QByteArray("SN1"));
    }

    // Composite boards get the rates of the composite calibration: one 0x33 write of eight floats
    // (type 11, short burn) or two of four (type 7, express-key burn); no burn while no rates are
    // known.
    void positionRates_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::newRow("composite board, short burn") << 11;
        QTest::newRow("EM+IR board, express-key burn") << 7;
    }
    void positionRates()
    {
        QFETCH(int, boardType);
        FakeClock clock;
        ScopedClock scoped(&clock);
        BurnBench bench({-1, -1, -1, boardType}, false);
        SimHidBoard &board = *bench.at(kSimPath64);
        int t = -1;
        QCOMPARE(DetectHidDevice_Start(&t), 0);
        BOARDINFO bi{};
        bi.nBoardType = boardType;
        std::strcpy(bi.acSubType, "EMIR");
        KEYINFO keys{};
        auto write = [&] {
            return boardType == 7 ? WriteHotkeyToHidFlash_Start(&keys, &bi) : WriteEasyInfoToHidFlash_Start(&bi, &keys);
        };
        auto rateWrites = [&] {
            std::vector<QByteArray> w;
            for (const QByteArray &r : board.requests())
                if (hexBytes("02 F0 33 00") == r.left(4))
                    w.push_back(r);
            return w;
        };
        // Without rates the burn is refused before anything reaches the board (a refusal half-way
        // would leave it in configuration mode inside an unfinished write sequence).
        const size_t before = board.requests().size();
        QCOMPARE(write(), 30);
        familyHooks().emirPosRates = [](float *) { return false; };
        QCOMPARE(write(), 30);
        QCOMPARE(board.requests().size(), before);

        familyHooks().emirPosRates = [](float rates[8]) {
            std::memcpy(rates, kRates, sizeof kRates);
            return true;
        };
        QCOMPARE(write(), 0);
        const std::vector<QByteArray> w = rateWrites();
        if (boardType == 7) {
            QCOMPARE(int(w.size()), 2);
            QCOMPARE(w[0].mid(4, 17), hexBytes("00") + hexBytes(kRateBytes[0]));
            QCOMPARE(w[1].mid(4, 17), hexBytes("01") + hexBytes(kRateBytes[1]));
        } else {
            QCOMPARE(int(w.size()), 1);
            QCOMPARE(w[0].mid(4, 33), hexBytes("00") + hexBytes(kRateBytes[0]) + hexBytes(kRateBytes[1]));
        }
        familyHooks().emirPosRates = nullptr;
    }

    // Every request the new-touch reader serves, per touch protocol: the dialog's _Start, the
    // reader between two reads, the bytes in the simulated flash, the _Status.
    void newTouchProtocol1Requests()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard board(bus, touchDesc(1));
        board.burnFlash().setFwPackage(3, 0, QByteArray(50, 0));
        const int seq = startNewTouch(f, 1, kSimPath64);
        QVERIFY(seq >= 0);

        g_cPool.ConInfo[seq].calSaveStatus = 1;
        QVERIFY(f.pumpUntil([&] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 30000));
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
        QCOMPARE(board.burnFlash().fwPackage(2, 10).left(8), hexBytes("00 00 01 00 64 00 65 00"));
        QCOMPARE(board.burnFlash().fwPackage(2, 11).left(4), hexBytes("B0 04 B1 04"));

        QCOMPARE(CAPHIDAdjustLMD_Start(2, 66, 0, 0, 0, 0), 0);
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 2; }, 30000));
        QCOMPARE(CAPHIDAdjustLMD_Status(), 0);
        QCOMPARE(int(board.burnFlash().fwPackage(3, 0)[1]), 66);

        SetSleepIntervalToFlash_Start(10, 20, 30);
        QVERIFY(f.pumpUntil([] { return SetSleepIntervalToFlash_Status() != 1; }, 30000));
        QCOMPARE(SetSleepIntervalToFlash_Status(), 0);
        QCOMPARE(board.area(0x25).left(6), hexBytes("0A 00 14 00 1E 00"));

        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Start(1, 2, 3, 4, 500, 600, 700, 800), 0);
        QVERIFY(f.pumpUntil([] { return IRMULTHID_BulkSetIncrInfo_Status() != 1; }, 30000));
        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Status(), 0);

        // A capacitive write whose package the board refuses is reported as failed.
        board.burnFlash().inject({FlashStep::FwWrite, FlashFault::RetCode, 0, -1});
        QCOMPARE(CAPHIDAdjustLMD_Start(2, 67, 0, 0, 0, 0), 0);
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 2; }, 60000));
        QCOMPARE(CAPHIDAdjustLMD_Status(), -1);
        QCOMPARE(int(board.burnFlash().fwPackage(3, 0)[1]), 66);
    }

    void newTouchProtocol2Requests()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard board(bus, touchDesc(2));
        board.burnFlash().setFuArea(kPriv, privateBlock());
        const int seq = startNewTouch(f, 2, kSimPath64);
        QVERIFY(seq >= 0);

        g_cPool.CalInfo[seq].nRLFlag = 1;
        g_cPool.CalInfo[seq].StandardPoints[0] = {-3, 70000};
        g_cPool.CalInfo[seq].R2 = 1.5;
        g_cPool.ConInfo[seq].calSaveStatus = 1;
        QVERIFY(f.pumpUntil([&] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 30000));
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
        QByteArray gen = board.burnFlash().fuArea(kGen);
        QCOMPARE(gen.size(), 800);
        QCOMPARE(gen.mid(176, 16), hexBytes("00 00 00 00 01 00 00 00 64 00 00 00 65 00 00 00"));
        QCOMPARE(int(gen[532]), 1);
        QCOMPARE(gen.mid(536, 4), hexBytes("FD FF 70 11"));
        QCOMPARE(gen.mid(588, 8), hexBytes("FD FF FF FF 70 11 01 00"));
        QCOMPARE(gen.mid(576, 4), hexBytes("00 00 C0 3F"));
        // The saved calibration is also the board's backup now.
        QFile backup(configDir.filePath("flashComm.dat"));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), gen.left(788));

        int out[4];
        POINTXY p[CAL_POINT_NUM] = {};
        p[3] = {1000, 0};
        p[5] = {1000, 1000};
        p[7] = {0, 1000};
        SaveAutoCaliInfoToFlash_Start(p, out);
        QVERIFY(f.pumpUntil([] { return SaveAutoCaliInfoToFlash_Status() != 1; }, 30000));
        QCOMPARE(SaveAutoCaliInfoToFlash_Status(), 0);
        gen = board.burnFlash().fuArea(kGen);
        int32_t kx;
        std::memcpy(&kx, gen.constData() + 488, 4);
        QCOMPARE(kx, out[0]);
        QCOMPARE(gen.mid(176, 8), hexBytes("00 00 00 00 01 00 00 00")); // calibration kept
        QCOMPARE(board.resets(), 1); // the firmware restarts with the new values
    }

    void newTouchProtocol2CapacitiveAndFailure()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard board(bus, touchDesc(2));
        board.burnFlash().setFuArea(kPriv, privateBlock());
        const int seq = startNewTouch(f, 2, kSimPath64);
        QVERIFY(seq >= 0);
        QCOMPARE(CAPHIDAdjustLMD_Start(3, 90, 1, 2, 3, 4), 0);
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 3; }, 60000));
        QCOMPARE(CAPHIDAdjustLMD_Status(), 0);
        const QByteArray priv = board.burnFlash().fuArea(kPriv);
        QCOMPARE(priv.left(10), hexBytes("00 5A 00 00 00 00 04 01 02 03"));
        // Checksum 20, sensitivity 20 -> 90, stylus 0 -> 4, cover 0 -> 1, threshold 0 -> 2,
        // edge 0 -> 3: 20 + 70 + 10.
        QCOMPARE(uint8_t(priv[7800]), uint8_t(100));
    }

    void newTouchProtocol2FailedWrite()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard board(bus, touchDesc(2));
        const int seq = startNewTouch(f, 2, kSimPath64);
        QVERIFY(seq >= 0);
        board.burnFlash().inject({FlashStep::FuStart, FlashFault::RetCode, 0, -1, 5});
        g_cPool.ConInfo[seq].calSaveStatus = 1;
        QVERIFY(f.pumpUntil([&] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 30000));
        QCOMPARE(SaveHIDCalibrateInfoToFlash_Status(seq), -1);
        QVERIFY(board.burnFlash().fuArea(kGen).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TstFlashRequests)
#include "tst_flash_requests.moc"

// HID reader threads against the simulated HID board on FakeHidBus, in virtual time. Every family
// runs one recorded exchange: its start mode, pen down / move / up at the entry points, the pen
// release after its silence, its heartbeat answer byte for byte, one request it serves, and the end
// after its silence limit with the no-driver mode and one disconnect.

#include "boards/families/em_protocol.h"
#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/hid_touch.h"
#include "boards/hid/hid_protocol.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/vos_thread.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace slate::test;

namespace {

constexpr int kComNo = 601;
constexpr int kSetModePauseMs = 250; // the work-mode exchange waits this long before writing

QByteArray padded(const char *hex, int length)
{
    QByteArray b = hexBytes(hex);
    return b.leftJustified(length, 0, true);
}

// One request a family serves: raise it, then the value its flag must end with and the report
// the reader writes for it (empty: none).
struct Request
{
    void (*raise)(int seq);
    int (*flag)(int seq);
    int served;
    const char *writes;
};

struct Family
{
    const char *name;
    VOS_ThreadRoutine fn;
    int boardType;
    uint32_t date;
    const char *const *path;
    int length;
    const char *startModes; // the mode bytes written at start, in order ("" none)
    const char *down, *move, *up;
    QStringList lines; // down, move, up at the entry points
    QStringList upLines;
    int releaseMs;
    const char *heartbeat, *answer;
    Request request;
    int silenceMs;
    int endPauseMs;
    bool endMode;
};

// Common layout (multi-IR, CAP, TKCCD, the IR half of EM+IR): 01, then status id x y records.
#define COMMON_DOWN "01 07 00 64 00 C8 00"
#define COMMON_MOVE "01 07 00 6E 00 D2 00"
#define COMMON_UP "01 04 00 6F 00 D3 00"
const QStringList kCommonLines{"cursor 601 id=1 type=1 x=100 y=200", "cursor 601 id=1 type=1 x=110 y=210"};
const QStringList kCommonUp{"cursor 601 id=1 type=3 x=111 y=211"};
// Families whose release counts from the last pen-down only: an up report long after it is
// followed by the release at once.
const QStringList kCommonUpLate = kCommonUp + QStringList{"penleft 601 id=0 type=0 pos=0"};

int calFlag(int seq)
{
    return g_cPool.ConInfo[seq].calSaveStatus;
}
void raiseCal(int seq)
{
    g_cPool.ConInfo[seq].calSaveStatus = 1;
}

const Family kFamilies[] = {
    {"ir",
     IRHID_ThreadFn,
     0,
     0x20200731,
     &kSimPath32,
     32,
     "03",
     "01 07 00 64 00 C8 00",
     "01 07 00 6E 00 D2 00",
     "01 04 00 6F 00 D3 00",
     kCommonLines,
     kCommonUp,
     40,
     "02 03 01",
     "02 03 01",
     // Pen count switch: 03 0D status, the request word back to idle.
     {[](int) { g_nIRPenStatusRequest = 1; }, [](int) { return g_nIRPenStatusRequest.load(); }, -1, "03 0D 01"},
     6000,
     250,
     true},
    {"em",
     EMHID_ThreadFn,
     1,
     0x20200731,
     &kSimPath32,
     32,
     "02 00",
     "80 0B 00 FA 11 E8 03 D0 07 F0 55 00 CE",
     "80 0B 00 FA 11 F2 03 DA 07 F0 55 00 CE",
     "80 0B 00 FA 11 F3 03 DB 07 C0 5D 00 CE",
     QStringList{"cursor 601 id=1 type=1 x=1000 y=2000 p1=22000 p2=1",
                 "cursor 601 id=1 type=1 x=1010 y=2010 p1=22000 p2=1"},
     QStringList{"cursor 601 id=1 type=3 x=1011 y=2011 p1=24000 p2=1"},
     80,
     "80 04 05 FA 52 CE",
     "80 04 00 7A 52 CE",
     {raiseCal, calFlag, 0, "02 F0 51"},
     8000,
     250,
     true},
    {"em+ir",
     EMIRHID_ThreadFn,
     7,
     0x20200731,
     &kSimPath64,
     64,
     "00",
     COMMON_DOWN,
     COMMON_MOVE,
     COMMON_UP,
     kCommonLines,
     kCommonUp,
     80,
     "80 04 05 FA 52 CE",
     "80 04 00 7A 52 CE",
     {[](int) { g_nEMIRDoubleMode = 1; }, [](int) { return g_nEMIRDoubleMode.load(); }, 0, "02 04 06"},
     6000,
     250,
     true},
    {"cap",
     CAPHID_ThreadFn,
     15,
     0x20200731,
     &kSimPath64,
     64,
     "03",
     COMMON_DOWN,
     COMMON_MOVE,
     COMMON_UP,
     kCommonLines,
     kCommonUpLate,
     80,
     "02 03 00",
     "02 03 00",
     {[](int) { g_com_nCapSetLMDStatus = 1; }, [](int) { return g_com_nCapSetLMDStatus.load(); }, 0, "02 F0 A1 00 01"},
     6000,
     250,
     true},
    {"tkccd",
     TKCCDHID_ThreadFn,
     9,
     0x20120816,
     &kSimPath32,
     32,
     "03",
     COMMON_DOWN,
     COMMON_MOVE,
     COMMON_UP,
     kCommonLines,
     kCommonUp + QStringList{"penleft 601 id=0 type=0 pos=0"},
     40,
     "02 03 00",
     "02 03 00",
     {raiseCal, calFlag, 0, "02 F0 51"},
     6000,
     250,
     true},
    // Older TKCCD firmware is never switched to driver mode nor back.
    {"tkccd before 2012-08-16",
     TKCCDHID_ThreadFn,
     9,
     0x20120815,
     &kSimPath32,
     32,
     "",
     COMMON_DOWN,
     COMMON_MOVE,
     COMMON_UP,
     kCommonLines,
     kCommonUp + QStringList{"penleft 601 id=0 type=0 pos=0"},
     40,
     "02 03 00",
     "02 03 00",
     {raiseCal, calFlag, 0, "02 F0 51"},
     6000,
     250,
     false},
    {"multi-ir",
     IRMULTHID_ThreadFn,
     8,
     0x20120731,
     &kSimPath64,
     64,
     "03",
     COMMON_DOWN,
     COMMON_MOVE,
     COMMON_UP,
     kCommonLines,
     kCommonUpLate,
     80,
     "02 03 00",
     "02 03 00",
     {[](int) { SetSleepIntervalToFlash_Start(g_nSleepParm[0], g_nSleepParm[1], g_nSleepParm[2]); },
      [](int) { return SetSleepIntervalToFlash_Status(); }, 0, "02 F0 25"},
     6000,
     250,
     true},
    {"new touch",
     NEWTOUCHHID_ThreadFn,
     8,
     0x20200731,
     &kSimPath64,
     64,
     "03",
     "01 07 03 64 00 C8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01",
     "01 07 03 6E 00 D2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01",
     "01 04 03 6F 00 D3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01",
     kCommonLines,
     kCommonUpLate,
     80,
     "02 03 00",
     "02 03 00",
     {[](int) {
          g_nRequestedWorkMode = 5;
          g_nWorkModeRequest = 1;
      },
      [](int) { return g_nWorkModeRequest.load(); }, 0, "02 04 05"},
     6000,
     60,
     true},
};

} // namespace

class TestHidReaders : public QObject
{
    Q_OBJECT

    // An IR HID board of 32-byte reports on the bus, and the disconnects it sees.
    struct IrBoardRig
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc; // kSimPath32, 32-byte reports
        SimHidBoard board{bus, desc};
        QSignalSpy gone{&g_pubComClass, &PUBComClass::BoardDisconnectd};
    };

    VOS_ThreadId tid;

    static bool hasWrite(FakeHidBus &bus, const QByteArray &exact)
    {
        for (const auto &w : bus.writes())
            if (w.data == exact)
                return true;
        return false;
    }
    static QList<QByteArray> modeWrites(FakeHidBus &bus)
    {
        QList<QByteArray> out;
        for (const auto &w : bus.writes())
            if (w.data.startsWith(hexBytes("02 04")))
                out << w.data;
        return out;
    }

    int connect(ReaderFixture &f, const Family &fam, const std::string &path)
    {
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = fam.boardType;
        ci.firmwareDate = int32_t(fam.date);
        ci.firmwareType[1] = 35;
        ci.nMaxPoints = 10;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", path.c_str());
        FREQINFO freq{};
        EMCOM_SetFREQInfo(&ci, &freq);
        if (Pub_BoardConnected(ci, HOTKEYINFO{}, freq) != 0)
            return -1;
        const int seq = g_cPool.GetSeq(kComNo);
        if (VOS_CreateThread(&tid, fam.fn, &g_cPool.ConInfo[seq]) != 0)
            return -1;
        if (!f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000))
            return -1;
        return seq;
    }

private slots:
    void init()
    {
        HIDTouch_ResetState();
        g_nIRPenStatusRequest = -1;
        g_nEMIRDoubleMode = 0;
        g_com_nCapSetLMDStatus = 0;
        g_nSleepSaveStatus = 0;
        g_nWorkModeRequest = 0;
    }

    void exchange_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kFamilies)); ++i)
            QTest::newRow(kFamilies[i].name) << i;
    }
    void exchange()
    {
        QFETCH(int, row);
        const Family &fam = kFamilies[row];
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc;
        desc.path = *fam.path;
        desc.reportLength = fam.length;
        SimHidBoard board(bus, desc);
        QSignalSpy connected(&g_pubComClass, &PUBComClass::BoardConnected);
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        auto send = [&](const char *hex) { bus.pushInput(desc.path, padded(hex, fam.length)); };
        auto sampleLines = [&](int n) {
            return f.pumpUntil([&] { return f.entries.lines().size() >= n; }, 20) ? f.entries.take()
                                                                                  : f.entries.lines();
        };

        // Start: the family's work modes, in order, then running.
        const int seq = connect(f, fam, desc.path);
        QVERIFY(seq >= 0);
        QCOMPARE(connected.count(), 1);
        QList<QByteArray> starts;
        for (char mode : hexBytes(fam.startModes)) {
            QByteArray w = padded("02 04", fam.length);
            w[2] = mode;
            starts << w;
        }
        QCOMPARE(modeWrites(bus), starts);
        bus.clearWrites();

        // Down and move reach the entry points; the silent pen is released once, after the
        // family's time (within one read period of 50 ms).
        send(fam.down);
        QCOMPARE(sampleLines(1), fam.lines.mid(0, 1));
        send(fam.move);
        QCOMPARE(sampleLines(1), fam.lines.mid(1, 1));
        const int64_t moved = f.now();
        const int64_t released = f.timeOf(QStringLiteral("penleft 601 id=0"), 200);
        QVERIFY(released > 0);
        QVERIFY2(released - moved >= fam.releaseMs && released - moved <= fam.releaseMs + 52,
                 qPrintable(QString::number(released - moved)));
        QCOMPARE(f.entries.take(), QStringList{"penleft 601 id=0 type=0 pos=0"});
        send(fam.up);
        QCOMPARE(sampleLines(fam.upLines.size()), fam.upLines);
        f.pump(150); // released with the up report or after it: one release at most
        QVERIFY(f.entries.take().filter(QStringLiteral("penleft")).size() <= 1);

        // Heartbeat answered byte for byte.
        bus.clearWrites();
        send(fam.heartbeat);
        const QByteArray answer = padded(fam.answer, fam.length);
        QVERIFY(f.pumpUntil([&] { return hasWrite(bus, answer); }, 20));

        // One request served between reads.
        bus.clearWrites();
        fam.request.raise(seq);
        QVERIFY(f.pumpUntil([&] { return fam.request.flag(seq) == fam.request.served; }, 2000));
        const int64_t served = f.now();
        if (*fam.request.writes) {
            const QByteArray head = hexBytes(fam.request.writes);
            QVERIFY(f.pumpUntil([&] { return hasWrite(bus, head.leftJustified(fam.length, 0)); }, 20));
        }

        // Silence: the end after the limit (counted from the request, which restarts it), the
        // pause, the no-driver mode and one disconnect.
        bus.clearWrites();
        QVERIFY(f.readersEnded(fam.silenceMs + 2000));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
        const QList<QByteArray> ends = modeWrites(bus);
        if (!fam.endMode) {
            QVERIFY(ends.isEmpty());
            QVERIFY(f.now() - served >= fam.silenceMs);
            return;
        }
        QCOMPARE(ends, QList<QByteArray>{padded("02 04 02", fam.length)});
        const int64_t endWrite = bus.writes().back().timeMs - served;
        const int expected = fam.silenceMs + fam.endPauseMs + kSetModePauseMs;
        QVERIFY2(endWrite >= expected && endWrite <= expected + 52, qPrintable(QString::number(endWrite)));
        QCOMPARE(connected.count(), 1);
    }

    // Stopped on request: the reader leaves, writes the no-driver mode and disconnects once.
    void stopRequest()
    {
        IrBoardRig rig;
        auto &[f, bus, desc, board, gone] = rig;
        const int seq = connect(f, kFamilies[0], desc.path);
        QVERIFY(seq >= 0);
        g_nIRPenStatusRequest = 0;
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        QVERIFY(f.now() < 1000000 + 2000);
        QCOMPARE(gone.count(), 1);
        QCOMPARE(board.workMode(), 2);
        QCOMPARE(g_nIRPenStatusRequest.load(), -1);
    }

    // A TKCCD board's reader reads whole reports as long as the device's report descriptor says:
    // ten touch records (61 bytes) of a type-14 board reach the entry points, while a device with
    // 32-byte reports is read as before.
    void deviceReportLength_data()
    {
        // Vendor collection: report 1 input of 60 bytes, report 2 output and input of 31 bytes.
        const QByteArray touch61 = hexBytes("06 00 FF 09 01 A1 01 85 01 09 01 15 00 26 FF 00 75 08 95 3C 81 02"
                                            " 85 02 09 02 95 1F 91 02 09 03 95 1F 81 02 C0");
        const QString down = QStringLiteral("cursor 601 id=1 type=1 x=100 y=200");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QByteArray>("descriptor"); // empty: a device of 32-byte reports
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("type 14, 61-byte reports") << 14 << touch61 << 61 << QStringList{down};
        QTest::newRow("type 9, 61-byte reports") << 9 << touch61 << 61 << QStringList{down};
        QTest::newRow("type 9, 32-byte reports") << 9 << QByteArray() << 32 << QStringList{down};
        QTest::newRow("type 14, 32-byte reports: too short") << 14 << QByteArray() << 32 << QStringList();
    }
    void deviceReportLength()
    {
        QFETCH(int, boardType);
        QFETCH(QByteArray, descriptor);
        QFETCH(int, reportLength);
        QFETCH(QStringList, lines);
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc;
        desc.path = kSimPath32;
        desc.reportDescriptor = descriptor;
        SimHidBoard board(bus, desc);
        Family fam = *std::find_if(std::begin(kFamilies), std::end(kFamilies),
                                   [](const Family &x) { return qstrcmp(x.name, "tkccd") == 0; });
        fam.boardType = boardType;
        const int seq = connect(f, fam, desc.path);
        QVERIFY(seq >= 0);
        bus.pushInput(desc.path, padded(COMMON_DOWN, reportLength));
        f.pumpUntil([&] { return !f.entries.lines().isEmpty(); }, 20);
        QCOMPARE(f.entries.take(), lines);
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
    }

    // An IR HID board that sends no heartbeat of its own gets the reader's 02 03 every 2000 ms.
    // Once the board heartbeats itself with 02 03 01 (answered with 02 03 01) the reader's own
    // heartbeats stop, until the board sends 02 03 with another third byte; 2000 ms after that
    // they resume. A heartbeat that cannot be written ends the reader long before its silence
    // limit.
    void irActiveHeartbeat()
    {
        IrBoardRig rig;
        auto &[f, bus, desc, board, gone] = rig;
        const int seq = connect(f, kFamilies[0], desc.path);
        QVERIFY(seq >= 0);
        const int64_t started = f.now();
        const QByteArray active = padded("02 03", 32);
        auto send = [&](const char *hex) { bus.pushInput(desc.path, padded(hex, 32)); };
        // The times of the reader's own heartbeats since the writes were last cleared.
        auto activeTimes = [&] {
            std::vector<int64_t> t;
            for (const auto &w : bus.writes())
                if (w.data == active)
                    t.push_back(w.timeMs);
            return t;
        };
        // A report that is neither a touch nor a heartbeat keeps the board from falling silent.
        auto keepAlive = [&] { send("02 05"); };
        const auto within = [](int64_t gap) { return gap > 2000 && gap <= 2000 + 52; };

        f.pump(3000);
        keepAlive();
        f.pumpUntil([&] { return activeTimes().size() >= 2; }, 1500);
        std::vector<int64_t> t = activeTimes();
        QCOMPARE(int(t.size()), 2);
        QVERIFY2(within(t[0] - started), qPrintable(QString::number(t[0] - started)));
        QVERIFY2(within(t[1] - t[0]), qPrintable(QString::number(t[1] - t[0])));

        // The board heartbeats itself: answered, and the reader's own heartbeats stop.
        bus.clearWrites();
        send("02 03 01");
        QVERIFY(f.pumpUntil([&] { return hasWrite(bus, padded("02 03 01", 32)); }, 20));
        for (int i = 0; i < 3; ++i) {
            f.pump(2500);
            keepAlive();
        }
        QCOMPARE(int(activeTimes().size()), 0);
        QCOMPARE(g_cPool.ConInfo[seq].nStatus.load(), 2);

        // 02 03 with another third byte: the reader heartbeats again from then on.
        f.pump(100);
        bus.clearWrites();
        send("02 03 00");
        const int64_t boardBeat = f.now();
        QVERIFY(f.pumpUntil([&] { return activeTimes().size() == 1; }, 2100));
        t = activeTimes();
        QVERIFY2(within(t[0] - boardBeat), qPrintable(QString::number(t[0] - boardBeat)));

        // A heartbeat the board does not take ends the reader at the next one.
        bus.setWriteStall(desc.path, true);
        // (The silence limit would end it only 6000 ms after the board's last report.)
        QVERIFY(f.readersEnded(3000));
        QVERIFY(f.now() - boardBeat < 6000);
        QCOMPARE(gone.count(), 1);
    }

    // A board that does not take the start mode is disconnected at once.
    void startModeRefused()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoardDesc desc;
        desc.path = kSimPath64;
        desc.reportLength = 64;
        SimHidBoard board(bus, desc);
        board.setSilent(true);
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 15;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", desc.path.c_str());
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        QCOMPARE(VOS_CreateThread(&tid, CAPHID_ThreadFn, &g_cPool.ConInfo[g_cPool.GetSeq(kComNo)]), 0);
        // The work-mode exchange waits 10 s for the answer that never comes.
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 12000));
        QVERIFY(f.readersEnded(100));
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
        QCOMPARE(gone.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHidReaders)
#include "tst_hid_readers.moc"

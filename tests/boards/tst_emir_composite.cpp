// The composite EM+IR board reader against two simulated HID interfaces on FakeHidBus, in virtual
// time: both halves feed the pipeline and answer their heartbeats, one half unplugged leaves the
// other working on the right description, a missing half, the end when both are gone, and the
// stop on request.

#include "boards/families/em_protocol.h"
#include "boards/families/emir_composite.h"
#include "boards/families/hid_touch.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/vos_thread.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/reader_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace slate::test;

namespace {

constexpr int kComNo = 601;
const std::string kIrPath = simHidPath("#vid_4623&pid_011a&mi_01", 1);
const std::string kEmPath = simHidPath("#vid_4623&pid_011a&mi_01", 2);
const std::string kGonePath = simHidPath("#vid_4623&pid_011a&mi_01", 3);

QByteArray report(const char *hex)
{
    return hexBytes(hex).leftJustified(64, 0, true);
}

SimHidBoardDesc interfaceAt(const std::string &path)
{
    SimHidBoardDesc d;
    d.path = path;
    d.reportLength = 64;
    return d;
}

const char *const kIrDown = "01 07 00 64 00 C8 00";
const char *const kEmDown = "80 0B 00 FA 11 E8 03 D0 07 F0 55 00 CE";
const char *const kEmHeartbeat = "80 04 05 FA 52 CE";

} // namespace

class TestEmirComposite : public QObject
{
    Q_OBJECT

    VOS_ThreadId tid;

    static bool wrote(FakeHidBus &bus, const std::string &path, const QByteArray &exact)
    {
        for (const auto &w : bus.writes())
            if (w.path == path && w.data == exact)
                return true;
        return false;
    }

    // Connects a type-11 board whose first interface is the IR one and starts its main thread;
    // answers the slot once the connection runs with the given number of halves open.
    int start(ReaderFixture &f, const std::string &emPath, int halves)
    {
        HID_SetEMIRDevPath(0, kIrPath);
        HID_SetEMIRDevPath(1, emPath);
        CONNECTINFO ci{};
        ci.comNo = kComNo;
        ci.boardType = 11;
        ci.firmwareType[1] = 35;
        ci.nMaxPoints = 10;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", kIrPath.c_str());
        FREQINFO freq{};
        EMCOM_SetFREQInfo(&ci, &freq);
        if (Pub_BoardConnected(ci, HOTKEYINFO{}, freq) != 0)
            return -1;
        const int seq = g_cPool.GetSeq(kComNo);
        if (VOS_CreateThread(&tid, NEWEMIRHID_ThreadFn, &g_cPool.ConInfo[seq]) != 0)
            return -1;
        if (!f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2 && g_nEMIRConnected == halves; }, 2000))
            return -1;
        return seq;
    }

    // The first entry line that appears, or an empty text.
    static QString nextLine(ReaderFixture &f)
    {
        f.pumpUntil([&] { return !f.entries.lines().isEmpty(); }, 20);
        const QStringList lines = f.entries.take();
        return lines.isEmpty() ? QString() : lines.first();
    }

private slots:
    void init()
    {
        HIDTouch_ResetState();
        HID_ClearEMIRDevPaths();
        g_nEMIRConnected = 0;
        g_nEMIRHalf = -1;
        g_nEMIRSubState = 0;
        g_nEMIRIRRunning = 0;
        g_nEMIREMRunning = 0;
    }

    void bothHalvesDeliverAndStopOnRequest()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard ir(bus, interfaceAt(kIrPath));
        SimHidBoard em(bus, interfaceAt(kEmPath));
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int seq = start(f, kEmPath, 2);
        QVERIFY(seq >= 0);
        QCOMPARE(ir.workMode(), 3);
        QCOMPARE(em.workMode(), 0);
        QCOMPARE(g_nEMIRHalf.load(), -1);

        // Touch on the IR half, released 80 ms after its last report. The watch runs every 5 ms;
        // virtual time may move on while a woken thread is still busy (slow instrumented builds),
        // so the release is allowed two watch periods.
        bus.pushInput(kIrPath, report(kIrDown));
        QCOMPARE(nextLine(f), QStringLiteral("cursor 601 id=1 type=1 x=100 y=200"));
        const int64_t touched = f.now();
        const int64_t released = f.timeOf(QStringLiteral("penleft 601 id=0"), 200);
        QVERIFY2(released - touched >= 80 && released - touched <= 90, qPrintable(QString::number(released - touched)));
        f.entries.take();

        // The pen on the EM half, released the same way.
        bus.pushInput(kEmPath, report(kEmDown));
        QCOMPARE(nextLine(f), QStringLiteral("cursor 601 id=1 type=1 x=1000 y=2000 p1=22000 p2=1"));
        QVERIFY(f.timeOf(QStringLiteral("penleft 601 id=0"), 200) > 0);

        // Each half answers its own heartbeat on its own interface.
        bus.clearWrites();
        bus.pushInput(kEmPath, report(kEmHeartbeat));
        bus.pushInput(kIrPath, report("02 03 00"));
        QVERIFY(f.pumpUntil([&] { return wrote(bus, kEmPath, report("80 04 00 7A 52 CE")); }, 20));
        QVERIFY(f.pumpUntil([&] { return wrote(bus, kIrPath, report("02 03 00")); }, 20));

        // Closed: both halves go back to no-driver mode, one disconnect.
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 2000));
        QVERIFY(f.readersEnded(100));
        QCOMPARE(ir.workMode(), 2);
        QCOMPARE(em.workMode(), 2);
        QCOMPARE(g_nEMIRConnected.load(), 0);
        QCOMPARE(g_nEMIRHalf.load(), -1);
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
    }

    // The IR interface unplugged: after 6000 ms its half ends, the connection moves to the EM
    // interface and the pen keeps working.
    void irHalfUnplugged()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard ir(bus, interfaceAt(kIrPath));
        SimHidBoard em(bus, interfaceAt(kEmPath));
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int seq = start(f, kEmPath, 2);
        QVERIFY(seq >= 0);
        ir.unplug();
        bool moved = false;
        for (int i = 0; i < 8 && !moved; ++i) {
            bus.pushInput(kEmPath, report(kEmHeartbeat)); // the EM half stays busy
            moved = f.pumpUntil([] { return g_nEMIRHalf == 1; }, 1000);
        }
        QVERIFY(moved);
        QCOMPARE(g_nEMIRConnected.load(), 1);
        QCOMPARE(g_cPool.ConInfo[seq].nStatus.load(), 2);
        QCOMPARE(QString::fromLatin1(g_cPool.ConInfo[seq].sDeviceName), QString::fromStdString(kEmPath));
        QCOMPARE(gone.count(), 0);
        f.entries.take();
        bus.pushInput(kEmPath, report(kEmDown));
        QCOMPARE(nextLine(f), QStringLiteral("cursor 601 id=1 type=1 x=1000 y=2000 p1=22000 p2=1"));

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 2000));
        QVERIFY(f.readersEnded(100));
        QCOMPARE(em.workMode(), 2);
    }

    // No EM interface: the board runs on its IR half ("(EM)IR") and ends when that falls silent.
    void emInterfaceMissingThenSilence()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard ir(bus, interfaceAt(kIrPath));
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        const int seq = start(f, kGonePath, 1);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([] { return g_nEMIRHalf == 0; }, 20));
        // The main thread counts the lone half at once; the half reads once its work-mode exchange
        // (pause, write, answer) is over.
        QVERIFY(f.pumpUntil([&] { return ir.workMode() == 3; }, 500));
        f.pump(80);
        bus.pushInput(kIrPath, report(kIrDown));
        QCOMPARE(nextLine(f), QStringLiteral("cursor 601 id=1 type=1 x=100 y=200"));
        const int64_t last = f.now();

        // Both halves gone: the connection ends 6000 ms after the last report, plus its pause.
        QVERIFY(f.pumpUntil([&] { return gone.count() == 1; }, 7000));
        QVERIFY2(f.now() - last >= 6250 && f.now() - last <= 6300, qPrintable(QString::number(f.now() - last)));
        QVERIFY(f.readersEnded(100));
        QCOMPARE(g_nEMIRConnected.load(), 0);
        QCOMPARE(g_nEMIRHalf.load(), -1);
        QCOMPARE(g_cPool.GetSeq(kComNo), -1);
    }
};

QTEST_GUILESS_MAIN(TestEmirComposite)
#include "tst_emir_composite.moc"

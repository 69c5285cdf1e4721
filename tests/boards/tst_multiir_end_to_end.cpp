// A multi-IR touch frame from the board to the desktop inside one process: the simulated
// multi-IR board (type 8 with bulk capability, and type 13) is found by the real device scan,
// its reader sets the engine up from the board's geometry and switches it to bulk frames, the
// engine learns its baseline and recognises a finger from the streamed frames, and the stroke
// passes the real input pipeline with the board's calibration to the recording desktop backend.
// The board stays connected across scan passes. Virtual time, pumped exactly.
// The board's geometry comes from its flash areas (tube summary, emitters, receiver stream).

#include "boards/families/families_init.h"
#include "boards/families/hid_touch.h"
#include "boards/families/irmult_bulk.h"
#include "boards/hid/hid_tube_config.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "tests/sim/sim_multiir_board.h"
#include "tests/support/program_links.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/recording_input.h"
#include "tests/support/scan_settings.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>

using namespace slate::test;
using slate::sim::MultiIRGeometry;

namespace {

constexpr int kSpan = 32767; // the engine's logical units on both axes

// A linear calibration over the whole board (as in the other end-to-end test: the nine targets
// 1/32 of the span inside the edges and in the middle).
std::vector<std::array<int, 2>> linearFlashCalibration()
{
    const int lo = kSpan / 32, mid = kSpan / 2, hi = kSpan - kSpan / 32;
    const int nine[9][2] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid}};
    std::vector<std::array<int, 2>> out;
    for (int i = 0; i < 17; ++i)
        out.push_back(i < 9 ? std::array<int, 2>{nine[i][0], nine[i][1]} : std::array<int, 2>{0, 0});
    return out;
}

bool cursorOf(const QString &call, int *x, int *y)
{
    static const QRegularExpression re(QStringLiteral("^SetCursorPos\\((\\d+),(\\d+)\\)$"));
    const auto m = re.match(call);
    if (!m.hasMatch())
        return false;
    *x = m.captured(1).toInt();
    *y = m.captured(2).toInt();
    return true;
}

// "down x y", "move x y", "up x y" in order.
QStringList desktopActions(const QStringList &calls)
{
    QStringList out;
    int x = -1, y = -1;
    for (const QString &c : calls) {
        if (cursorOf(c, &x, &y))
            continue;
        const QString at = QStringLiteral(" %1 %2").arg(x).arg(y);
        if (c == QLatin1String("mouse_event(LEFTDOWN,0,0,0)"))
            out << "down" + at;
        else if (c == QLatin1String("mouse_event(MOVE,0,0,0)"))
            out << "move" + at;
        else if (c == QLatin1String("mouse_event(LEFTUP,0,0,0)"))
            out << "up" + at;
    }
    return out;
}

} // namespace

class TstMultiIREndToEnd : public QObject
{
    Q_OBJECT

    static void installModuleLinks()
    {
        DeviceScan_ResetFamilies();
        CommDevInit();
        slate::input::installPipelineHooks();
        slate::input::resetPipelineLinks();
        BoardFamilies_Init();
        DeviceScan_InstallPoolHooks();
    }

    static bool stopDiscovery(ReaderFixture &f)
    {
        std::atomic<int> stopped{0};
        std::thread stop([&] {
            Pub_StopScan();
            stopped = 1;
        });
        const bool done = f.pumpUntil([&] { return stopped.load() == 1; }, 20000);
        if (!done)
            f.clock.releaseAll();
        stop.join();
        return done && f.readersEnded(5000);
    }

    // Lets virtual time run at most a millisecond per real millisecond for ms milliseconds.
    static void run(ReaderFixture &f, int ms)
    {
        for (int i = 0; i < ms; ++i) {
            f.pump(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

private slots:
    void init()
    {
        setScanPasses(false, true);
        g_nLedUseBulk = 1;
        g_nLedUsePcbCfg = 0;
        g_nIrMultDevTestStop = -1;
        g_nManufacture = 0;
        setPlainPointerOutput();
        g_nMultiIRTest = 0;
    }

    void strokeReachesTheDesktop_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::newRow("type 8, bulk capable") << 8;
        QTest::newRow("type 13, bulk capable") << 13;
    }
    void strokeReachesTheDesktop()
    {
        QFETCH(int, boardType);
        ReaderFixture f;
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        HID_ResetDiscovery();
        HIDTouch_ResetState();
        RecordingInput desktop;

        FakeHidBus bus;
        SimHidBoardDesc desc = SimMultiIRBoard::defaultDesc();
        desc.boardType = boardType;
        const MultiIRGeometry geo = MultiIRGeometry::design("SIM-800x450");
        SimMultiIRBoard board(bus, geo, desc);
        board.hid().fillNewProtocolFlash("MIR 8", "SN-0008");
        board.hid().setCalibration(1, linearFlashCalibration());
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);

        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = qScopeGuard([&f] {
            if (g_nDeviceScanState.load() != SCAN_IDLE)
                stopDiscovery(f);
        });
        int seq = -1;
        QVERIFY(f.pumpUntil(
            [&] {
                for (int s = 0; s < MAX_POOL_NUM && seq < 0; ++s)
                    if (g_cPool.IsUsed(s) && g_cPool.ConInfo[s].nStatus >= 2)
                        seq = s;
                return seq >= 0;
            },
            20000));
        QCOMPARE(g_cPool.ConInfo[seq].boardType, boardType);
        QCOMPARE(g_cPool.ConInfo[seq].nBulkMode, 0xAA);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        QVERIFY(f.pumpUntil([&] { return g_cBaseInfo[seq].Param().getBaseOK == 1; }, 3000));
        run(f, 2100); // a freshly connected board settles before its samples count

        // A finger from a quarter to three quarters across at mid height, then lifted.
        const int steps = 40;
        for (int i = 0; i <= steps; ++i) {
            const double fx = 0.25 + 0.5 * i / steps;
            board.setTouches({{1, fx * 800, 0.5 * 450, 5}});
            run(f, 15);
        }
        run(f, 60);
        board.setTouches({});
        run(f, 100);
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0) && g_nLeftDown.load() == 0; }, 500));

        const QStringList actions = desktopActions(desktop.texts());
        const QString all = actions.join('\n');
        QVERIFY2(actions.size() >= 20, qPrintable(all));
        QVERIFY2(actions.first().startsWith("down"), qPrintable(all));
        QVERIFY2(actions.last().startsWith("up"), qPrintable(all));
        // Every position lies on the stroke (y = 540 on the 1920 x 1080 screen, x from 480 to
        // 1440; 2.4 pixels a millimetre): nine in ten within 2 mm, none further than the
        // engine's worst single-frame error on a drag (about 6 mm, see multiir_sim), and the
        // stroke ends where the finger was lifted.
        double lastX = 0;
        int close = 0;
        for (const QString &a : actions) {
            const QStringList p = a.split(' ');
            const int x = p[1].toInt(), y = p[2].toInt();
            QVERIFY2(std::abs(y - 540) <= 15 && x >= 480 - 15 && x <= 1440 + 15, qPrintable(a + "\n" + all));
            close += std::abs(y - 540) <= 5;
            lastX = x;
        }
        QVERIFY2(close * 10 >= actions.size() * 9, qPrintable(all));
        QVERIFY2(std::abs(lastX - 1440) <= 5, qPrintable(all));

        // Idle frames keep coming: the board stays connected across scan passes.
        run(f, 9000);
        QCOMPARE(gone.count(), 0);
        QVERIFY(g_cPool.ConInfo[seq].nStatus >= 2);
        QCOMPARE(int(g_cPool.m_nTotalNum), 1);
        QCOMPARE(board.hid().resets(), 0);

        QVERIFY(stopDiscovery(f));
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        QCOMPARE(board.hid().workMode(), 2); // left in no-driver mode
    }
};

QTEST_GUILESS_MAIN(TstMultiIREndToEnd)
#include "tst_multiir_end_to_end.moc"

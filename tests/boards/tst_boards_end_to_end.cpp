// From the board to the desktop inside one process: a simulated board is found by the real device
// scan, read by its family's reader thread, its samples pass the real input pipeline with the
// board's calibration, and the recording system-input backend receives the pointer moves and
// button presses at the calibrated screen positions: a serial EM board on a pseudo-terminal and an
// IR touch board on the HID bus. Virtual time, pumped exactly.

#include "boards/families/em_protocol.h"
#include "boards/families/families_init.h"
#include "boards/families/hid_touch.h"
#include "boards/hid/burn_device_links.h"
#include "boards/families/lan_em.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "burning/burn_records.h"
#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "platform/serial.h"
#include "shell/module_links.h"
#include "tests/sim/em_board.h"
#include "tests/sim/kvlb_board.h"
#include "tests/sim/lan_module.h"
#include "tests/sim/ir_board.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/sim/std_module_report.h"
#include "tests/support/program_links.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/recording_input.h"
#include "tests/support/scan_settings.h"
#include "tests/support/stroke.h"
#include "tests/support/usb_standin.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using namespace slate::test;

namespace {

// The simulated boards report 0..kSpan on both axes, growing right and down (KVLB boards, whose
// positions have 14 bits, 0..kKvlbSpan).
constexpr int kSpan = 32000;
constexpr int kKvlbSpan = 16000;

// The calibration the calibration page records for a board whose axes run linearly over the
// screen: the nine targets sit 1/32 of the span inside the edges and in the middle (the map
// extends the outer targets by a fifteenth of their distance to the centre line, which puts the
// edges of the mapped area exactly on the board's 0 and kSpan).
void linearCalibration(CALPOINT *points, int span = kSpan)
{
    const int lo = span / 32, mid = span / 2, hi = span - span / 32;
    const CALPOINT nine[9] = {{mid, mid}, {lo, lo},  {mid, lo}, {hi, lo}, {hi, mid},
                              {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    for (int i = 0; i < CALIBRATE_POINTS; ++i)
        points[i] = i < 9 ? nine[i] : CALPOINT{0, 0};
}

// The same calibration as the board keeps it in its flash.
std::vector<std::array<int, 2>> linearFlashCalibration()
{
    CALPOINT points[CALIBRATE_POINTS];
    linearCalibration(points);
    std::vector<std::array<int, 2>> out;
    for (const CALPOINT &p : points)
        out.push_back({p.x, p.y});
    return out;
}

int boardAt(double fraction, int span = kSpan)
{
    return int(std::lround(fraction * span));
}

// Parses "SetCursorPos(x,y)".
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

} // namespace

class TstBoardsEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir emptySys;

    // What the desktop received, as "down x y", "move x y", "up x y": each button change with the
    // cursor position set just before it, and every move.
    static QStringList desktopActions(const QStringList &calls)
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
            else
                out << c;
        }
        return out;
    }

    // Compares "kind x y" with the expected kind at the screen fraction (fx, fy) of 1920 x 1080,
    // one pixel either way for the rounding of the map.
    static bool near(const QString &action, const char *kind, double fx, double fy)
    {
        const QStringList p = action.split(' ');
        if (p.size() != 3 || p[0] != QLatin1String(kind))
            return false;
        return std::abs(p[1].toInt() - fx * 1920) <= 1.0 && std::abs(p[2].toInt() - fy * 1080) <= 1.0;
    }

    // Distance in pixels of (x, y) from the stroke's line on the 1920 x 1080 screen, and how far
    // along the line its nearest point lies.
    static void onStroke(const QVector<QPointF> &path, double x, double y, double *distance, double *along)
    {
        *distance = 1e9;
        double walked = 0;
        for (int i = 0; i + 1 < path.size(); ++i) {
            const QPointF a(path[i].x() * 1920, path[i].y() * 1080), b(path[i + 1].x() * 1920, path[i + 1].y() * 1080);
            const QPointF ab = b - a;
            const double len2 = QPointF::dotProduct(ab, ab);
            const double t = len2 > 0 ? qBound(0.0, QPointF::dotProduct(QPointF(x, y) - a, ab) / len2, 1.0) : 0.0;
            const QPointF n = a + ab * t - QPointF(x, y);
            const double d = std::hypot(n.x(), n.y());
            if (d < *distance - 1e-9) {
                *distance = d;
                *along = walked + t * std::sqrt(len2);
            }
            walked += std::sqrt(len2);
        }
    }

    // Stops discovery as the quit does (it waits on the clock, so on a thread of its own while
    // virtual time moves); the scan and every reader end.
    static bool stopDiscovery(ReaderFixture &f)
    {
        std::atomic<int> stopped{0};
        std::thread stop([&] {
            Pub_StopScan();
            stopped = 1;
        });
        const bool done = f.pumpUntil([&] { return stopped.load() == 1; }, 20000);
        if (!done)
            f.clock.releaseAll(); // let the stop return rather than hang the test
        stop.join();
        return done && f.readersEnded(2000);
    }

    // Lets virtual time run (at least 5 ms, a board's frame spacing) until the desktop has seen
    // count actions. Virtual time moves at most one millisecond per real millisecond here: a frame
    // crossing the port on a loaded machine must not be overtaken by the silent-pen release.
    static bool reached(ReaderFixture &f, RecordingInput &desktop, int count)
    {
        for (int ms = 0; ms < 500; ++ms) {
            if (ms >= 5 && slate::input::waitOutputIdle(0) && desktopActions(desktop.texts()).size() >= count)
                return true;
            f.pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Stops discovery when a test leaves early, before the fixture's clock goes away: a scan left
    // running would outlive the test and refuse the next one's start.
    static auto discoveryGuard(ReaderFixture &f)
    {
        return qScopeGuard([&f] {
            if (g_nDeviceScanState.load() != SCAN_IDLE)
                stopDiscovery(f);
        });
    }

    // The program's module links as the program entry installs them: pipeline hooks, family
    // call-outs and discovery, the device layer's pool hooks. After the reader fixture, which
    // empties the pool hooks.
    static void installModuleLinks()
    {
        installProgramLinks();
    }

    // The real pipeline and module links, and a discovery of HID boards only.
    static void prepareHidDiscovery()
    {
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        HID_ResetDiscovery();
        HIDTouch_ResetState();
        setScanPasses(false, true);
    }

    // The slot of the first board whose reader runs, -1 when none within 20 s of virtual time.
    static int runningSlot(ReaderFixture &f)
    {
        int seq = -1;
        f.pumpUntil(
            [&] {
                for (int s = 0; s < MAX_POOL_NUM && seq < 0; ++s)
                    if (g_cPool.IsUsed(s) && g_cPool.ConInfo[s].nStatus >= 2)
                        seq = s;
                return seq >= 0;
            },
            20000);
        return seq;
    }

    // A touch board's stroke (touch boards are smoothed: each move lies on the stroke a little
    // behind the finger, which catches up while it rests): one press where it came down, moves
    // along the stroke in order through its middle, one release where it was lifted.
    static void checkTouchStroke(const QStringList &actions, const QVector<QPointF> &path)
    {
        const QString all = actions.join('\n');
        QCOMPARE(actions.size(), path.size() + 1);
        QVERIFY2(near(actions.first(), "down", path[0].x(), path[0].y()), qPrintable(all));
        QVERIFY2(near(actions.last(), "up", 0.75, 0.5), qPrintable(all));
        QVERIFY2(near(actions[actions.size() - 2], "move", 0.75, 0.5), qPrintable(all));
        double progress = 0;
        bool middle = false;
        for (int i = 1; i + 1 < actions.size(); ++i) {
            const QStringList p = actions[i].split(' ');
            QCOMPARE(p[0], QStringLiteral("move"));
            double distance = 0, along = 0;
            onStroke(path, p[1].toDouble(), p[2].toDouble(), &distance, &along);
            QVERIFY2(distance <= 2.0 && along >= progress - 1.0, qPrintable(actions[i] + "\n" + all));
            progress = std::max(progress, along);
            middle = middle || near(actions[i], "move", 0.5, 0.5);
        }
        QVERIFY2(middle, qPrintable(all));
    }

    // The calibration of EM boards (type 1) that spreads a board of 0..span linearly over the
    // screen, as the settings load leaves it.
    static void calibrateEmBoards(int span)
    {
        CONNECTINFO em{};
        em.boardType = 1;
        linearCalibration(g_pCalibratePoints[GetCalibrateSeq(em)], span);
    }

    // Starts discovery and waits until the board comNo is connected and its reader runs; answers
    // its pool slot, -1 when that does not happen.
    static int discoverAndRead(ReaderFixture &f, int comNo, int maxMs = 5000)
    {
        if (DeviceScan_Start() != 1 || !f.pumpUntil([&] { return g_cPool.GetSeq(comNo) >= 0; }, maxMs))
            return -1;
        const int seq = g_cPool.GetSeq(comNo);
        return f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 5000) ? seq : -1;
    }

    // Runs a stroke down at a quarter, through the middle to three quarters across, and checks that
    // the desktop got one press, a move per further sample and one release, each at the sample's
    // calibrated position. send(p, down) hands one sample to the board's transport. Each sample is
    // given time to reach the desktop before the next one, as a board's samples are spaced: samples
    // piling up in a port would be thinned by the reader's catch-up (slow instrumented builds).
    static void strokeReachesTheDesktop(ReaderFixture &f, RecordingInput &desktop,
                                        const std::function<bool(const QPointF &, bool)> &send)
    {
        const QVector<QPointF> path = strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 6);
        for (int i = 0; i < path.size(); ++i) {
            QVERIFY(send(path[i], true));
            QVERIFY(reached(f, desktop, i + 1));
        }
        QVERIFY(send(path.last(), false));
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0) && g_nLeftDown.load() == 0; }, 500));
        f.pump(200);
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0); }, 500));
        const QStringList actions = desktopActions(desktop.texts());
        const QString all = actions.join('\n');
        QCOMPARE(actions.size(), path.size() + 1);
        QVERIFY2(near(actions.first(), "down", path[0].x(), path[0].y()), qPrintable(all));
        for (int i = 1; i < path.size(); ++i)
            QVERIFY2(near(actions[i], "move", path[i].x(), path[i].y()), qPrintable(all));
        QVERIFY2(near(actions.last(), "up", 0.75, 0.5), qPrintable(all));
    }

    // Draws a stroke on a connected HID board (report builds the board's report of one sample,
    // touching or lifted) and checks what the desktop received: a press at the start, moves on
    // the stroke that catch up with it, the release at the end.
    static void drawAndCheckStroke(ReaderFixture &f, RecordingInput &desktop, SimHidBoard &board,
                                   const std::function<QByteArray(bool, const QPointF &)> &report)
    {
        const QVector<QPointF> path = strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 6);
        for (int i = 0; i < path.size(); ++i) {
            QVERIFY(board.sendReport(report(true, path[i]))); // touching
            QVERIFY(reached(f, desktop, i + 1));
        }
        QVERIFY(board.sendReport(report(false, path.last()))); // lifted
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0) && g_nLeftDown.load() == 0; }, 500));
        f.pump(200);
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0); }, 500));

        checkTouchStroke(desktopActions(desktop.texts()), path);
    }

private slots:
    void initTestCase()
    {
        // Only the ports the test registers: no real serial adapters, no declared ports.
        slate::serial::catalog().setSysfsRoot(emptySys.path().toStdString(), emptySys.path().toStdString());
        slate::serial::catalog().setConfigDir("");
    }

    void init()
    {
        // Discovery looks at serial ports only.
        setScanPasses(true, false);
        g_nManufacture = 0;
        devtype = 0;

        setPlainPointerOutput();
    }

    void serialEmStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        // The fixture records the entry points; here the samples go into the real pipeline.
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        RecordingInput desktop;

        calibrateEmBoards(kSpan);

        PtyBoard board(5);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });

        // The serial pass numbers a board on COMn as comNo n + 1.
        const int comNo = board.comNo() + 1;
        const auto guard = discoveryGuard(f);
        const int seq = discoverAndRead(f, comNo);
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].boardType, 1);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        f.pump(2100); // a freshly connected board settles before its samples count

        // A pen moves in small steps (a step beyond a tenth of the board is dropped as a jump) and
        // rests a few frames at each station; lifted, it reports a hover frequency.
        strokeReachesTheDesktop(f, desktop, [&](const QPointF &p, bool down) {
            return board.send(slate::sim::EmBoard::penFrame(boardAt(p.x()), boardAt(p.y()), down ? 22000 : 24000), 0);
        });
        if (QTest::currentTestFailed())
            return;

        // Stopping discovery ends the scan and the reader; the board leaves the pool.
        QVERIFY(stopDiscovery(f));
        QCOMPARE(g_cPool.GetSeq(comNo), -1);
        board.stopScript();
    }

    // A KVLB board on a pseudo-terminal, found by the serial pass's KVLB probe.
    void kvlbStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        g_nSupportKvlb = 1;
        RecordingInput desktop;
        calibrateEmBoards(kKvlbSpan);

        PtyBoard board(5);
        QVERIFY(board.ok());
        slate::sim::KvlbBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        const int comNo = board.comNo() + 1;
        const auto guard = discoveryGuard(f);
        QVERIFY(discoverAndRead(f, comNo) >= 0);
        QCOMPARE(sim.handshakes(), 1);
        QCOMPARE(g_nConnBaud, 19200); // recorded as the last connection
        QCOMPARE(g_nConnPort, board.comNo());
        f.pump(2100); // a freshly connected board settles before its samples count

        strokeReachesTheDesktop(f, desktop, [&](const QPointF &p, bool down) {
            return board.send(sim.report(down ? 0x83 : 0x81, boardAt(p.x(), kKvlbSpan), boardAt(p.y(), kKvlbSpan)), 0);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(stopDiscovery(f));
        QCOMPARE(g_cPool.GetSeq(comNo), -1);
        board.stopScript();
    }

    // An EM board behind a LAN module on loopback: nothing is searched while LAN is off; turned on,
    // the next pass finds the module, connects and reads the board.
    void lanStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        setScanPasses(false, false);
        RecordingInput desktop;
        calibrateEmBoards(kSpan);

        slate::sim::LanModuleSim sim({slate::sim::LanModuleSpec{}});
        QVERIFY(sim.ok());
        LanEndpoints ep;
        ep.searchPort = sim.searchPort();
        ep.queryPort = sim.queryPort();
        ep.searchLocalPort = ep.queryLocalPort = 0;
        LAN_SetEndpoints(ep);
        const auto restore = qScopeGuard([] {
            LAN_SetEndpoints(LanEndpoints{});
            g_stLanInfo = LANINFO{};
        });
        g_stLanInfo = LANINFO{};
        std::snprintf(g_stLanInfo.IP, sizeof g_stLanInfo.IP, "127.0.0.1");

        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = discoveryGuard(f);
        f.pump(3000); // the first pass, with LAN off
        QVERIFY(sim.searches().isEmpty());
        // The settings turn LAN on while discovery is stopped, as the settings window saves.
        QVERIFY(stopDiscovery(f));
        g_stLanInfo.enableLan = 1;
        const int seq = discoverAndRead(f, LAN_COMNO);
        QVERIFY(seq >= 0);
        // The scan's handshake, then the reader, which connects once it runs.
        QVERIFY(f.pumpUntil([&] { return sim.connections() == 2; }, 5000));
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        f.pump(2100);

        strokeReachesTheDesktop(f, desktop, [&](const QPointF &p, bool down) {
            return sim.send(slate::sim::EmBoard::penFrame(boardAt(p.x()), boardAt(p.y()), down ? 22000 : 24000));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(stopDiscovery(f));
        QCOMPARE(g_cPool.GetSeq(LAN_COMNO), -1);
    }

    // An IR touch board on the HID bus, with its calibration in its flash: found by the HID pass,
    // read by the IR reader, its stroke through the pipeline (touch boards are smoothed: each move
    // lies on the stroke a little behind the finger, which catches up while it rests).
    void irHidStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        prepareHidDiscovery();
        RecordingInput desktop;

        FakeHidBus bus;
        SimHidBoardDesc desc;
        desc.path = kSimPath32;
        desc.boardType = 0;
        desc.irSubType = 0x3283;
        SimHidBoard board(bus, desc);
        board.fillNewProtocolFlash("3283 IR", "SN-0001");
        board.setCalibration(1, linearFlashCalibration());

        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = discoveryGuard(f);
        const int seq = runningSlot(f); // listed at its first sighting, connected by the next pass
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].boardType, 0);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        QVERIFY(f.pumpUntil([&] { return board.workMode() == 3; }, 1000)); // the reader's working mode
        f.pump(2100); // a freshly connected board settles before its samples count

        drawAndCheckStroke(f, desktop, board, [](bool touching, const QPointF &p) {
            const int x = boardAt(p.x()), y = boardAt(p.y());
            QByteArray r;
            r.append(char(0x01)).append(char(touching ? 0x07 : 0x04)).append(char(0x00));
            r.append(char(x & 0xFF)).append(char(x >> 8)).append(char(y & 0xFF)).append(char(y >> 8));
            return r;
        });
        if (QTest::currentTestFailed())
            return;

        QVERIFY(stopDiscovery(f));
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
    }
    // Touch boards of the burn protocols 1 and 2 on the HID bus, their calibration in the flash
    // of their protocol: found by the HID pass, connected through the protocol, read by the
    // new-touch reader, their stroke through the pipeline.
    void touchProtocolStrokeReachesTheDesktop_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("touch protocol 1") << 1;
        QTest::newRow("touch protocol 2") << 2;
    }
    void touchProtocolStrokeReachesTheDesktop()
    {
        QFETCH(int, protocol);
        QTemporaryDir configDir;
        std::snprintf(g_szConfigPath, sizeof g_szConfigPath, "%s", qPrintable(configDir.path()));
        ReaderFixture f;
        prepareHidDiscovery();
        RecordingInput desktop;

        FakeHidBus bus;
        const uint32_t gen = 0x01020304;
        const SimHidBoardDesc desc = simTouchBoardDesc(protocol, 8, 0, protocol == 2 ? gen : 0);
        SimHidBoard board(bus, desc);
        const auto cal = linearFlashCalibration();
        if (protocol == 1) {
            board.burnFlash().setFwPackage(2, 3, "VEKHID");
            board.burnFlash().setFwPackage(2, 4, "8001 TOUCH");
            board.burnFlash().setFwPackage(2, 7, QByteArray::fromHex("0000000000000000" "0A")); // byte 8: 10 points
            QByteArray p10(50, 0), p11(50, 0);
            for (int i = 0; i < 17; ++i) {
                QByteArray &pk = i < 12 ? p10 : p11;
                const int at = 4 * (i < 12 ? i : i - 12);
                pk[at] = char(cal[size_t(i)][0] & 0xFF);
                pk[at + 1] = char(cal[size_t(i)][0] >> 8);
                pk[at + 2] = char(cal[size_t(i)][1] & 0xFF);
                pk[at + 3] = char(cal[size_t(i)][1] >> 8);
            }
            board.burnFlash().setFwPackage(2, 10, p10);
            board.burnFlash().setFwPackage(2, 11, p11);
        } else {
            COMMBOARDINFO c{};
            c.BoardType = 8;
            std::strcpy(c.SubType, "8001 TOUCH");
            c.MaxPoints = 10;
            c.MagicNum = COMMBOARDINFO_MAGIC;
            for (int i = 0; i < 17; ++i)
                c.CalibratePoints[i] = {cal[size_t(i)][0], cal[size_t(i)][1]};
            c.SumLen = COMMBOARDINFO_SUMLEN;
            c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
            board.burnFlash().setFuArea(gen, QByteArray(reinterpret_cast<const char *>(&c), sizeof c) +
                                                  QByteArray(12, 0));
        }

        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = discoveryGuard(f);
        const int seq = runningSlot(f);
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].touchprotocol, protocol);
        QCOMPARE(g_cPool.ConInfo[seq].subType, 8001);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        QVERIFY(f.pumpUntil([&] { return board.workMode() == 3; }, 1000));
        f.pump(2100);

        drawAndCheckStroke(f, desktop, board, [](bool touching, const QPointF &p) {
            return stdModuleReport({{touching ? 0x07 : 0x04, 3, boardAt(p.x()), boardAt(p.y())}}, 1);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(stopDiscovery(f));
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
    }

    // A serial IR board (16-byte packets) on a pseudo-terminal: found by the serial pass,
    // handshaken, its touches at the calibrated positions, released 40 ms after the last touch
    // (it sends no lift), and its reader ended after 16 empty reads.
    void serialIrStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        RecordingInput desktop;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        CONNECTINFO ir{};
        ir.boardType = 0;
        linearCalibration(g_pCalibratePoints[GetCalibrateSeq(ir)]);

        PtyBoard board(6);
        QVERIFY(board.ok());
        slate::sim::IrBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        const int comNo = board.comNo() + 1;
        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = discoveryGuard(f);
        QVERIFY(f.pumpUntil([&] { return g_cPool.GetSeq(comNo) >= 0; }, 10000));
        const int seq = g_cPool.GetSeq(comNo);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QCOMPARE(g_cPool.ConInfo[seq].boardType, 0);
        QCOMPARE(g_cPool.ConInfo[seq].subType, 0x4210);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        QCOMPARE(g_nConnBaud, 57600); // the scan records the connection for the next start
        // A freshly connected board settles; the board's keep-alives hold its reader meanwhile.
        for (int i = 0; i < 21; ++i) {
            QVERIFY(board.send(slate::sim::IrBoard::keepAlive16(), 0));
            f.pump(100);
        }

        // Board units times 100 run 0..kSpan like the calibration's.
        const QVector<QPointF> path = strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 6);
        for (int i = 0; i < path.size(); ++i) {
            QVERIFY(board.send(slate::sim::IrBoard::touch16Fine(boardAt(path[i].x()), boardAt(path[i].y())), 0));
            QVERIFY(reached(f, desktop, i + 1));
        }
        const int64_t last = f.now();
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0) && g_nLeftDown.load() == 0; }, 500));
        QVERIFY2(f.now() - last <= 60, qPrintable(QString::number(f.now() - last)));
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0); }, 500));
        checkTouchStroke(desktopActions(desktop.texts()), path);

        // Silence: the reader gives up after 16 empty reads of 100 ms and disconnects the board.
        QVERIFY(f.pumpUntil([&] { return gone.count() >= 1; }, 2500));
        QCOMPARE(gone.at(0).at(0).toInt(), comNo);
        QVERIFY(stopDiscovery(f));
        board.stopScript();
    }

    // A USB IR board behind the stand-in interrupt library: found by the USB pass, its touches at
    // the calibrated positions, lifted by its no-touch packet, ended after 501 empty reads.
    void usbIrStrokeReachesTheDesktop()
    {
        ReaderFixture f;
        slate::input::setEntryTap(nullptr);
        installModuleLinks();
        setScanPasses(false, false);
        g_nScanUsb = 1;
        RecordingInput desktop;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        CONNECTINFO ir{};
        ir.boardType = 0;
        linearCalibration(g_pCalibratePoints[GetCalibrateSeq(ir)]);
        UsbStandIn usb;
        QVERIFY(usb.ok());
        for (const char *a : {"FF 15 20", "FF D7 31 01 00 00 00 00", "FF 10 20 01 00 01 00", "FF 16 20"})
            usb.queue(hexBytes(a));

        QCOMPARE(DeviceScan_Start(), 1);
        const auto guard = discoveryGuard(f);
        QVERIFY(f.pumpUntil([&] { return g_cPool.GetSeq(301) >= 0; }, 10000));
        const int seq = g_cPool.GetSeq(301);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QCOMPARE(g_cPool.ConInfo[seq].subType, 0x3101);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), 1);
        const QByteArray noTouch = hexBytes("FF 00 80 00 00 80 00 00");
        for (int i = 0; i < 21; ++i) {
            usb.queue(noTouch);
            f.pump(100);
        }

        // A touch of type 0x50 (fine-1 on both axes): cell XA plus (256 + a - b) / 512.
        auto packet = [](const QPointF &p) {
            QByteArray r = hexBytes("FF 50 00 00 00 00 00 00");
            const double v[2] = {boardAt(p.x()) / 100.0, boardAt(p.y()) / 100.0};
            int cell[2], a[2], b[2];
            for (int k = 0; k < 2; ++k) {
                cell[k] = int(v[k]);
                const int d = int(std::lround((v[k] - cell[k]) * 512)) - 256;
                a[k] = d > 0 ? std::min(d, 255) : 0;
                b[k] = d > 0 ? 0 : std::min(-d, 255); // a whole cell is the nearest, 1/512 above
            }
            r[1] = char(0x50 | ((cell[0] >> 7) & 3) << 2 | ((cell[1] >> 7) & 3));
            r[2] = char(cell[0] & 0x7F);
            r[3] = char(a[0]);
            r[4] = char(b[0]);
            r[5] = char(cell[1] & 0x7F);
            r[6] = char(a[1]);
            r[7] = char(b[1]);
            return r;
        };
        const QVector<QPointF> path = strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 6);
        for (int i = 0; i < path.size(); ++i) {
            usb.queue(packet(path[i]));
            QVERIFY(reached(f, desktop, i + 1));
        }
        usb.queue(noTouch); // lifted
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0) && g_nLeftDown.load() == 0; }, 500));
        QVERIFY(f.pumpUntil([] { return slate::input::waitOutputIdle(0); }, 500));
        checkTouchStroke(desktopActions(desktop.texts()), path);

        QVERIFY(f.pumpUntil([&] { return gone.count() >= 1; }, 2000));
        QCOMPARE(gone.at(0).at(0).toInt(), 301);
        QVERIFY(stopDiscovery(f));
    }
};

QTEST_GUILESS_MAIN(TstBoardsEndToEnd)
#include "tst_boards_end_to_end.moc"

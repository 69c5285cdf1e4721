// The real program in temporary program and data folders: start, quit over the message bus with
// the running state written, a fresh program folder, the version rule, and a simulated serial
// board declared in comports.dat whose stroke reaches the virtual pointer device; an all-in-one
// installation whose NFC module takes card ids and a smart pen's device-control key.

#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "platform/msgbus.h"
#include "tests/sim/em_board.h"
#include "tests/sim/ir_board.h"
#include "tests/sim/nfc_module.h"
#include "tests/support/child_clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/program_settings.h"
#include "tests/support/pty_board.h"
#include "tests/support/quiescence.h"
#include "tests/support/stroke.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <linux/input.h>
#include <memory>

using slate::test::ChildClock;
using slate::test::PtyBoard;
using slate::test::TestInstall;

namespace {

QString programBinary()
{
    return qEnvironmentVariable("SLATE_BIN_DIR") + "/slate_daemon";
}

// One runtime folder for the whole run: the message bus of this process settles on the folder
// it sees first.
QTemporaryDir &runtimeRoot()
{
    static QTemporaryDir dir;
    return dir;
}

struct Run
{
    TestInstall install;
    QString runtimeDir;
    QProcess process;
    QString program = programBinary();
    QString dataDir = install.dataDir(); // the common data folder the program is given
    std::unique_ptr<ChildClock> clock;    // the program's clock, when the test steers it
    QString hidSysfs, hidDev;             // a recorded HID device tree the program reads, when set

    Run()
    {
        runtimeDir = runtimeRoot().path();
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.toUtf8());
        QDir().mkpath(install.root() + "/uinput");
    }
    QString log() const { return install.dataDir() + "/debug_gui.txt"; }
    // The program will run on a clock the test steers (running until the test holds it).
    bool steerClock()
    {
        clock = std::make_unique<ChildClock>(install.root());
        return clock->ok();
    }
    // Waits (real time, generously) until the program has taken everything sent to it (taken)
    // and every thread of it is blocked, then moves its held clock on by ms: however slowly a
    // loaded machine runs the program, its time-outs see exactly the steps of the test.
    // A program whose threads all stay blocked for a second without taking what was sent waits
    // for its clock (a reader between two looks at its port sleeps on the held clock): the time
    // moves on then too.
    bool step(const std::function<bool()> &taken, int ms)
    {
        const long pid = long(process.processId());
        QElapsedTimer idleUntaken;
        const bool ready = slate::test::waitReal(
            [&] {
                const bool takenBefore = taken();
                const bool blocked = slate::test::threadsBlocked(pid);
                if (takenBefore && blocked && taken())
                    return true;
                if (!blocked || !idleUntaken.isValid())
                    idleUntaken.start();
                return idleUntaken.elapsed() >= 1000 && slate::test::threadsBlocked(pid);
            },
            20000);
        if (!ready)
            return false;
        clock->advance(ms);
        return true;
    }
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLATE_DATA_DIR", dataDir);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_CONFIG_HOME", install.root() + "/xdgconfig");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SLATE_UINPUT_DIR", install.root() + "/uinput");
        // The program refuses every destination outside loopback, whoever runs the test.
        env.insert("SLATE_TEST_LOOPBACK_ONLY", "1");
        if (clock)
            clock->addTo(env);
        if (!hidSysfs.isEmpty()) {
            env.insert("SLATE_TEST_HID_SYSFS", hidSysfs);
            env.insert("SLATE_TEST_HID_DEV", hidDev);
        }
        process.setProcessEnvironment(env);
        process.start(program, QStringList());
    }
};

// Polls cond every 20 ms until it holds or ms have passed, running idle (if set) once a second.
bool waitUntil(const std::function<bool()> &cond, int ms, const std::function<void()> &idle = {})
{
    QDeadlineTimer deadline(ms);
    QElapsedTimer sinceIdle;
    sinceIdle.start();
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        if (idle && sinceIdle.elapsed() >= 1000) {
            idle();
            sinceIdle.restart();
        }
        QThread::msleep(20);
    }
    return true;
}

// The pointer device's event stream as "down x y", "move x y", "up x y": positions from the
// absolute axes, one entry per synchronised frame.
QStringList pointerActions(const QByteArray &raw)
{
    QStringList out;
    int x = -1, y = -1, button = -1;
    bool moved = false;
    for (int off = 0; off + int(sizeof(input_event)) <= raw.size(); off += int(sizeof(input_event))) {
        input_event e;
        std::memcpy(&e, raw.constData() + off, sizeof e);
        if (e.type == EV_ABS && e.code == ABS_X) {
            x = e.value;
            moved = true;
        } else if (e.type == EV_ABS && e.code == ABS_Y) {
            y = e.value;
            moved = true;
        } else if (e.type == EV_KEY && e.code == BTN_LEFT) {
            button = e.value;
        } else if (e.type == EV_SYN && e.code == SYN_REPORT) {
            const QString at = QStringLiteral(" %1 %2").arg(x).arg(y);
            if (button >= 0) {
                // The library moves the pointer, then presses or releases: one action.
                if (!out.isEmpty() && out.last() == "move" + at)
                    out.removeLast();
                out << (button ? "down" : "up") + at;
            } else if (moved) {
                out << "move" + at;
            }
            button = -1;
            moved = false;
        }
    }
    return out;
}

// "kind x y" at the fraction (fx, fy) of a width x height desktop, one pixel either way.
bool at(const QString &action, const char *kind, double fx, double fy, int width, int height)
{
    const QStringList p = action.split(' ');
    return p.size() == 3 && p[0] == QLatin1String(kind) && std::abs(p[1].toInt() - fx * width) <= 1.0 &&
           std::abs(p[2].toInt() - fy * height) <= 1.0;
}


// The user settings of this driver version in the run's data folder, the debug log on, the given
// discovery passes and LAN mode, and the calibration set calSet (1 EM boards, 0 IR boards) of
// boards that report 0..kSpan on both axes. Answers the settings file's name.
constexpr int kSpan = 32000;

QByteArray writeUserSettings(const Run &r, int scanType, int enableLan, int calSet = 1)
{
    return slate::test::writeProgramSettings(r.install.dataDir(), QFileInfo(r.program).absolutePath(), 7, scanType,
                                             enableLan, calSet, kSpan);
}

// A freshly connected board settles for two seconds before its samples count: holds the program's
// clock and moves it past them in steps, the board's heartbeat or keep-alive (if any) before each.
constexpr int kSettleMs = 2500, kSettleStepMs = 50;
void settle(Run &r, const std::function<void()> &heartbeat, const std::function<bool()> &taken)
{
    r.clock->hold();
    for (int t = 0; t < kSettleMs; t += kSettleStepMs) {
        if (heartbeat)
            heartbeat();
        QVERIFY(r.step(taken, kSettleStepMs));
    }
}

// With an EM board connected to the running program: lets it settle, sends a stroke at the pace of a
// board (a frame every 4 ms of the program's clock: down at a quarter, in small steps through the
// middle to three quarters across, lifted there; each station held for a few frames) and checks
// the virtual pointer device: pressed where the pen came down, released where it was lifted, every
// position in between one of the stroke's points in the stroke's order, passing the middle station.
// taken answers whether the program has taken all that was sent.
void strokeReachesTheDesktop(Run &r, const std::function<void()> &heartbeat,
                             const std::function<bool(const QByteArray &)> &send, const std::function<bool()> &taken)
{
    QVERIFY(r.process.state() == QProcess::Running);
    const QRegularExpression screenLine("Screen\\((\\d+), (\\d+)\\)");
    const auto screen = screenLine.match(QString::fromUtf8(TestInstall::readFile(r.install.dataDir() + "/debug_pub.txt")));
    QVERIFY(screen.hasMatch());
    const int width = screen.captured(1).toInt(), height = screen.captured(2).toInt();
    QVERIFY(width > 0 && height > 0);
    settle(r, heartbeat, taken);
    if (QTest::currentTestFailed())
        return;

    const QVector<QPointF> path = slate::test::strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 4);
    auto frame = [&](const QPointF &p, int freq) {
        return slate::sim::EmBoard::penFrame(int(std::lround(p.x() * kSpan)), int(std::lround(p.y() * kSpan)), freq);
    };
    for (const QPointF &p : path) {
        QVERIFY(send(frame(p, 22000))); // pen down
        QVERIFY(r.step(taken, 4));
    }
    QVERIFY(send(frame(path.last(), 24000))); // pen up
    QVERIFY(r.step(taken, 4));
    r.clock->run();

    const QString events = r.install.root() + "/uinput/dodedo-pointer.events";
    QStringList actions;
    QVERIFY2(waitUntil(
                 [&] {
                     actions = pointerActions(TestInstall::readFile(events));
                     return !actions.isEmpty() && actions.last().startsWith("up ");
                 },
                 10000),
             qPrintable(actions.join('\n')));
    const QString all = actions.join('\n');
    QVERIFY2(at(actions.first(), "down", path[0].x(), path[0].y(), width, height), qPrintable(all));
    QVERIFY2(at(actions.last(), "up", 0.75, 0.5, width, height), qPrintable(all));
    QCOMPARE(actions.filter(QRegularExpression("^down ")).size(), 1);
    QCOMPARE(actions.filter(QRegularExpression("^up ")).size(), 1);
    int next = 0;
    bool middle = false;
    for (const QString &a : actions) {
        const QString kind = a.section(' ', 0, 0);
        while (next < path.size() && !at(a, qPrintable(kind), path[next].x(), path[next].y(), width, height))
            ++next;
        QVERIFY2(next < path.size(), qPrintable(a + " is off the stroke:\n" + all));
        middle = middle || at(a, "move", 0.5, 0.5, width, height);
    }
    QVERIFY2(middle, qPrintable(all));
}

// Quits the program over the message bus; it ends with 0.
void quitProgram(Run &r)
{
    slate::bus::WindowHandle window = slate::bus::messageBus().findWindow("DuzoRaruvComm", "VEK-Slatework");
    QVERIFY(window != 0);
    QVERIFY(slate::bus::messageBus().postMessage(window, slate::bus::WM_CLOSE, 0, 0));
    QVERIFY(r.process.waitForFinished(20000));
    QCOMPARE(r.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(r.process.exitCode(), 0);
}

// The LAN module simulator program: talks line by line over its standard input and output.
struct LanModuleProcess
{
    QProcess process;
    int tcpPort = 0;
    bool start()
    {
        process.start(qEnvironmentVariable("SLATE_BIN_DIR") + "/../tests/bin/slate_sim_lan_module", QStringList());
        if (!process.waitForStarted(5000))
            return false;
        const QByteArray line = reply(130000);
        if (!line.startsWith("ready "))
            return false;
        tcpPort = line.mid(6).trimmed().toInt();
        return tcpPort > 0;
    }
    QByteArray command(const QByteArray &cmd, int waitMs = 5000)
    {
        process.write(cmd + "\n");
        process.waitForBytesWritten(1000);
        return reply(waitMs);
    }
    QByteArray reply(int waitMs)
    {
        QDeadlineTimer deadline(waitMs);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(50);
        return process.readLine().trimmed();
    }
    ~LanModuleProcess()
    {
        if (process.state() == QProcess::Running) {
            process.write("quit\n");
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }
};
} // namespace

// Everything an all-in-one test shares: the EM board on COM5 and the NFC module on COM6 (its
// port's handshake answers as the module, the module answers everything else).
struct AllInOne
{
    Run &r;
    PtyBoard board{5}, nfcPort{6};
    slate::sim::EmBoard sim, nfcHandshake;
    slate::sim::NfcModule module;
    std::function<void()> heartbeat = [this] { board.send(QByteArray::fromHex("7e0400fa52ce"), 0); };

    AllInOne(Run &run, const QByteArray &cfg) : r(run)
    {
        ChangeConfigInfo("SCANSET/centralctrltype", 1, cfg.constData()); // an all-in-one machine
        if (!ok())
            return;
        TestInstall::writeFile(r.install.dataDir() + "/comports.dat",
                               "COM5=" + board.slaveName().toUtf8() +
                                   ", Silicon Labs CP210x USB to UART Bridge\n" + "COM6=" +
                                   nfcPort.slaveName().toUtf8() + ", Silicon Labs CP210x USB to UART Bridge\n");
        board.runScript([this](const QByteArray &rx) { return sim.answer(rx); });
        nfcHandshake.boardType = 0x30; // the NFC module's device kind
        nfcPort.runScript([this](const QByteArray &rx) {
            const QByteArray a = nfcHandshake.answer(rx);
            return a.isEmpty() ? module.answer(rx) : a;
        });
    }
    ~AllInOne()
    {
        board.stopScript();
        nfcPort.stopScript();
    }
    bool ok() const { return board.ok() && nfcPort.ok(); }
    QString comLog() const { return r.install.dataDir() + "/debug_com.txt"; }
    QByteArray comLogTail() const { return TestInstall::readFile(comLog()).right(3000); }
    // The board connected and the NFC module's port taken by its link.
    bool linked()
    {
        return waitUntil(
            [&] {
                const QByteArray log = TestInstall::readFile(comLog());
                return log.contains("[6]OpenCom(\\\\.\\COM5) OK") && log.contains("[0]OpenCom(\\\\.\\COM6) OK.");
            },
            40000, heartbeat);
    }
};

class TstEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(programBinary()))
            QSKIP("program not built");
    }

    void closeOverTheBusQuitsAndSaves()
    {
        Run r;
        TestInstall::writeFile(r.install.dataDir() + "/serverconfig.dat", "[COMMON]\ndebuglevel=6\n");
        r.start();
        QVERIFY(r.process.waitForStarted());
        // The user file of another version is replaced by the defaults (log level 0): wait for the
        // program's window on the bus instead of its log.
        slate::bus::MessageBus &bus = slate::bus::messageBus();
        slate::bus::WindowHandle window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = bus.findWindow("DuzoRaruvComm", "VEK-Slatework")) != 0, 15000);
        QVERIFY(r.process.state() == QProcess::Running);

        QVERIFY(bus.postMessage(window, slate::bus::WM_CLOSE, 0, 0));
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.process.exitCode(), 0);
        const QByteArray cfg = TestInstall::readFile(r.install.dataDir() + "/serverconfig.dat");
        for (const char *key : {"[CONNECTION]", "[BoardScreen1]", "[BoardScreen2]", "posrate7=", "hotkeyinterval="})
            QVERIFY2(cfg.contains(key), key);
    }

    // A program folder without any Config file starts: the default settings are written.
    void freshProgramFolderStarts()
    {
        Run r;
        const QString dir = r.install.root() + "/fresh";
        QDir().mkpath(dir);
        QVERIFY(QFile::copy(programBinary(), dir + "/slate_daemon"));
        QFile::setPermissions(dir + "/slate_daemon", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        r.program = dir + "/slate_daemon";
        r.start();
        QVERIFY(r.process.waitForStarted());
        slate::bus::WindowHandle window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = slate::bus::messageBus().findWindow("DuzoRaruvComm", "VEK-Slatework")) != 0,
                                 15000);
        QVERIFY(QFileInfo::exists(dir + "/Config/serverconfig.dat"));
        slate::bus::messageBus().postMessage(window, slate::bus::WM_CLOSE, 0, 0);
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitCode(), 0);
    }

    // Default settings of another version than the driver: the fatal box, exit code -1.
    void versionRuleFails()
    {
        Run r;
        const QString dir = r.install.root() + "/old";
        QDir().mkpath(dir + "/Config");
        QVERIFY(QFile::copy(programBinary(), dir + "/slate_daemon"));
        QFile::setPermissions(dir + "/slate_daemon", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        TestInstall::writeFile(dir + "/Config/serverconfig.dat", "[COMMON]\nversion=01.01.01\n");
        r.program = dir + "/slate_daemon";
        r.start();
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitCode(), 255);
        QVERIFY(r.process.readAllStandardError().contains("Fatal Error!Default config file version is different"));
    }

    // A data folder whose path does not fit the configuration path field: the program refuses it
    // rather than cutting it short into another folder, and ends with -1 before any window.
    void unusableConfigDirFails()
    {
        Run r;
        r.dataDir = r.install.root() + "/" + QString(120, 'd') + "/" + QString(120, 'e') + "/" + QString(120, 'f');
        r.start();
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.process.exitCode(), 255); // -1
        QVERIFY(r.process.readAllStandardError().contains("no usable configuration directory"));
        // Nothing was seeded into the folder, nor into the folder its cut-short path would name.
        QVERIFY(!QFileInfo::exists(r.dataDir + "/serverconfig.dat"));
        QVERIFY(!QFileInfo::exists(r.dataDir.left(299) + "/serverconfig.dat"));
    }

    // A serial EM board on a pseudo-terminal, declared in comports.dat and calibrated in the user
    // settings: discovery connects it, its stroke reaches the virtual pointer device at the
    // calibrated desktop positions, and WM_CLOSE ends the program with 0.
    void serialBoardStrokeReachesTheDesktop()
    {
        Run r;
        const QString data = r.install.dataDir();
        const QByteArray cfg = writeUserSettings(r, 4, 0); // serial ports only, no LAN board search
        QVERIFY(!cfg.isEmpty());
        PtyBoard board(5);
        QVERIFY(board.ok());
        TestInstall::writeFile(data + "/comports.dat",
                               "COM5=" + board.slaveName().toUtf8() + ", Silicon Labs CP210x USB to UART Bridge\n");
        slate::sim::EmBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        // A board sends heartbeats while the pen rests, so the reader keeps the connection.
        const auto heartbeat = [&] { board.send(QByteArray::fromHex("7e0400fa52ce"), 0); };

        QVERIFY(r.steerClock());
        r.start();
        QVERIFY(r.process.waitForStarted());
        // Connected: the reader of the board (comNo = COM number + 1) opened its port.
        const QString comLog = data + "/debug_com.txt";
        QVERIFY2(waitUntil([&] { return TestInstall::readFile(comLog).contains("[6]OpenCom(\\\\.\\COM5) OK"); }, 20000,
                           heartbeat),
                 TestInstall::readFile(comLog).right(3000).constData());
        strokeReachesTheDesktop(
            r, heartbeat, [&](const QByteArray &frame) { return board.send(frame, 0); },
            [&] { return board.inputTaken() && board.scriptIdle(); });
        if (QTest::currentTestFailed())
            return;

        quitProgram(r);
        if (QTest::currentTestFailed())
            return;
        // The running state names the last connection: a serial EM board on COM5 at 115200 baud.
        QCOMPARE(GetConfigValue("CONNECTION/boardType", cfg.constData()), 1);
        QCOMPARE(GetConfigValue("CONNECTION/conntype", cfg.constData()), 0);
        QCOMPARE(GetConfigValue("CONNECTION/port", cfg.constData()), 5);
        QCOMPARE(GetConfigValue("CONNECTION/baud", cfg.constData()), 115200);
        board.stopScript();
    }

    // An EM board behind a LAN module, the module simulated by a program of its own on loopback:
    // with the loopback-only guard on, the program sends its search and port query to 127.0.0.1,
    // finds the module, connects over TCP, handshakes, and the board's stroke reaches the virtual
    // pointer device.
    void lanBoardStrokeReachesTheDesktop()
    {
        LanModuleProcess module;
        QVERIFY2(module.start(), module.process.readAllStandardError().constData());
        Run r;
        const QByteArray cfg = writeUserSettings(r, 0, 1); // no serial, USB or HID passes; LAN by IP
        QVERIFY(!cfg.isEmpty());
        ChangeConfigInfo("LAN/IP", "127.0.0.1", cfg.constData());
        QVERIFY(r.steerClock());
        r.start();
        QVERIFY(r.process.waitForStarted());
        // The scan's connection for the handshake, then the reader's.
        QCOMPARE(module.command("wait-connected 2", 70000), QByteArray("connected"));
        QVERIFY(module.command("exchanges").startsWith("SQ"));
        const QString comLog = r.install.dataDir() + "/debug_com.txt";
        QVERIFY2(waitUntil([&] {
                     return TestInstall::readFile(comLog).contains(
                         QByteArray("connect to IP(127.0.0.1), Port(") + QByteArray::number(module.tcpPort) + ") OK");
                 },
                 10000),
                 TestInstall::readFile(comLog).right(3000).constData());
        // The module sends its own heartbeats; a frame is taken once the program's socket
        // acknowledged and read it.
        strokeReachesTheDesktop(
            r, {}, [&](const QByteArray &frame) { return module.command("send " + frame.toHex()) == "sent 1"; },
            [&] { return slate::test::loopbackTcpQuiet(module.tcpPort); });
        if (QTest::currentTestFailed())
            return;
        quitProgram(r);
    }

    void serialIrBoardStrokeReachesTheDesktop()
    {
        Run r;
        const QString data = r.install.dataDir();
        const QByteArray cfg = writeUserSettings(r, 4, 0, 0);
        QVERIFY(!cfg.isEmpty());
        PtyBoard board(7);
        QVERIFY(board.ok());
        TestInstall::writeFile(data + "/comports.dat",
                               "COM7=" + board.slaveName().toUtf8() + ", Silicon Labs CP210x USB to UART Bridge\n");
        slate::sim::IrBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });

        QVERIFY(r.steerClock());
        r.start();
        QVERIFY(r.process.waitForStarted());
        const QString comLog = data + "/debug_com.txt", pubLog = data + "/debug_pub.txt";
        QVERIFY2(waitUntil([&] { return TestInstall::readFile(comLog).contains("m_Com_OpenCom OK( 4210 )"); }, 30000),
                 TestInstall::readFile(comLog).right(3000).constData());
        QVERIFY(sim.starts >= 1);
        const QRegularExpression screenLine("Screen\\((\\d+), (\\d+)\\)");
        const auto screen = screenLine.match(QString::fromUtf8(TestInstall::readFile(pubLog)));
        QVERIFY(screen.hasMatch());
        const int width = screen.captured(1).toInt(), height = screen.captured(2).toInt();
        // The board's keep-alives hold the reader while the fresh connection settles.
        const auto taken = [&] { return board.inputTaken() && board.scriptIdle(); };
        settle(r, [&] { board.send(slate::sim::IrBoard::keepAlive16(), 0); }, taken);
        if (QTest::currentTestFailed())
            return;

        // A packet every 4 ms of the program's clock (16 bytes take under 3 ms at 57600 baud);
        // board units times 100. The finger is lifted when no packet came for the release time:
        // the clock moves well past it after the last packet.
        const QVector<QPointF> path = slate::test::strokePath({{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.5}}, 16, 6);
        for (const QPointF &p : path) {
            QVERIFY(board.send(slate::sim::IrBoard::touch16Fine(int(std::lround(p.x() * kSpan)),
                                                                 int(std::lround(p.y() * kSpan))),
                               0));
            QVERIFY(r.step(taken, 4));
        }
        QVERIFY(r.step(taken, 200));
        r.clock->run();
        const QString events = r.install.root() + "/uinput/dodedo-pointer.events";
        QStringList actions;
        QVERIFY2(waitUntil(
                     [&] {
                         actions = pointerActions(TestInstall::readFile(events));
                         return !actions.isEmpty() && actions.last().startsWith("up ");
                     },
                     10000),
                 qPrintable(actions.join('\n')));
        const QString all = actions.join('\n');
        // Touch boards are smoothed: pressed where the finger came down, released where it rested
        // last, one press and one release.
        QVERIFY2(at(actions.first(), "down", path[0].x(), path[0].y(), width, height), qPrintable(all));
        QVERIFY2(at(actions.last(), "up", 0.75, 0.5, width, height), qPrintable(all));
        QCOMPARE(actions.filter(QRegularExpression("^down ")).size(), 1);
        QCOMPARE(actions.filter(QRegularExpression("^up ")).size(), 1);
        QVERIFY2(actions.size() > path.size() / 2, qPrintable(all));

        slate::bus::WindowHandle window = slate::bus::messageBus().findWindow("DuzoRaruvComm", "VEK-Slatework");
        QVERIFY(window != 0);
        QVERIFY(slate::bus::messageBus().postMessage(window, slate::bus::WM_CLOSE, 0, 0));
        QVERIFY(r.process.waitForFinished(20000));
        QCOMPARE(r.process.exitCode(), 0);
        // The last connection: an IR board on COM7 at 57600 baud.
        QCOMPARE(GetConfigValue("CONNECTION/boardType", cfg.constData()), 0);
        QCOMPARE(GetConfigValue("CONNECTION/port", cfg.constData()), 7);
        QCOMPARE(GetConfigValue("CONNECTION/baud", cfg.constData()), 57600);
        board.stopScript();
    }

    // An all-in-one installation: an EM board on COM5, and on COM6 a port whose new EM handshake
    // answers as an NFC module, the module behind it. Discovery connects the board, hands COM6 to
    // the NFC link, and a card held to the module starts the companion application with the card's
    // id as an argument of its own.
    void nfcCardStartsTheCompanionApplication()
    {
        Run r;
        const QByteArray cfg = writeUserSettings(r, 4, 0);
        QVERIFY(!cfg.isEmpty());
        const QString app = r.install.root() + "/companion.sh";
        const QString args = r.install.root() + "/companion_args.txt";
        TestInstall::writeFile(app, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.toUtf8() + "'\n");
        QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ChangeConfigInfo("PATH/appPath", app, cfg.constData());
        ChangeConfigInfo("COMMON/howtostartapp", 1, cfg.constData());
        AllInOne aio(r, cfg);
        QVERIFY(aio.ok());
        r.start();
        QVERIFY(r.process.waitForStarted());
        QVERIFY2(aio.linked(), qPrintable(aio.comLogTail()));
        // Held to the module: a device-type report and a card report in one 45-byte piece.
        QVERIFY(aio.nfcPort.send(slate::sim::NfcModule::piece(0, "04A1B2C3")));
        QVERIFY2(waitUntil([&] { return TestInstall::readFile(args) == "-nfcstr\n04A1B2C3\n"; }, 20000, aio.heartbeat),
                 TestInstall::readFile(args).constData());
        quitProgram(r);
    }

    // The same installation with a smart-pen receiver on USB, given to the program as a recorded
    // hidraw device whose node is a pseudo-terminal played by the test: the pen's device-control
    // key (key 7, pen function 3, the all-in-one choice with its first command) reaches the NFC
    // module as the command frame 7E 05 00 7A A1 05 CE.
    void smartPenDeviceKeyReachesTheNfcModule()
    {
        Run r;
        const QByteArray cfg = writeUserSettings(r, 4, 0);
        QVERIFY(!cfg.isEmpty());
        ChangeConfigInfo("SMARTPEN/scan", 1, cfg.constData());
        ChangeConfigInfo("SMARTPEN/PenFuction", 3, cfg.constData());
        ChangeConfigInfo("SMARTPEN/DevCtrlChoose", 1, cfg.constData());
        ChangeConfigInfo("SMARTPEN/AIO", 0, cfg.constData());
        AllInOne aio(r, cfg);
        QVERIFY(aio.ok());

        // The receiver: interface 1 of a two-interface USB device, reports 7 in and 8 out of 64
        // bytes with their id.
        slate::test::SysfsFixture sys;
        const QByteArray desc = QByteArray::fromHex("0600ff0901a10185071500"
                                                    "26ff007508953f09018102"
                                                    "8508953f09019102c0");
        PtyBoard pen(9);
        QVERIFY(pen.ok());
        sys.addUsbHid("hidraw3", "1-2", 1, 2, 0x26e3, 0xaf02, desc, "smart pen receiver", false);
        QVERIFY(QFile::link(pen.slaveName(), sys.devRoot() + "/hidraw3"));
        r.hidSysfs = sys.root();
        r.hidDev = sys.devRoot();
        auto report = [](std::initializer_list<uint8_t> head) {
            QByteArray b;
            for (uint8_t c : head)
                b.append(char(c));
            return b.leftJustified(64, 0, true);
        };
        QByteArray penInput;
        std::atomic<int> handshakes{0}, workModes{0};
        pen.runScript([&](const QByteArray &rx) {
            penInput += rx;
            QByteArray out;
            while (penInput.size() >= 64) {
                const QByteArray rep = penInput.left(64);
                penInput.remove(0, 64);
                if (rep.startsWith(QByteArray::fromHex("08aac1"))) {
                    ++handshakes;
                    out += report({0x07, 0xAA, 0xC1, 0x11});
                } else if (rep.startsWith(QByteArray::fromHex("08aac5"))) {
                    ++workModes;
                }
            }
            return out;
        });

        r.start();
        QVERIFY(r.process.waitForStarted());
        QVERIFY2(aio.linked(), qPrintable(aio.comLogTail()));
        QVERIFY2(waitUntil([&] { return workModes.load() > 0; }, 30000, aio.heartbeat), qPrintable(aio.comLogTail()));
        const QByteArray command = QByteArray::fromHex("7e05007aa105ce");
        QVERIFY2(waitUntil(
                     [&] {
                         if (aio.module.frames().contains(command))
                             return true;
                         pen.send(report({0x07, 0xAA, 0x55, 0x07}), 0);
                         return false;
                     },
                     20000, aio.heartbeat),
                 qPrintable(aio.comLogTail()));
        pen.stopScript();
        quitProgram(r);
    }

};

QTEST_GUILESS_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"

// Instructions per pen sample of the real program with its real output backend, counted by
// callgrind: what a user's machine spends on a board's sample from its decoder to the pointer
// device, and beside it the whole program's count.
//
// The program runs under valgrind's callgrind in temporary folders with its default settings,
// the log off and a calibration for the board's range. Its virtual driver library writes the
// pointer's input events to files in place of /dev/uinput (SLATE_UINPUT_DIR), the same writes it
// makes to the kernel device. A simulated board on a pseudo-terminal, declared in comports.dat,
// is found by the program's own discovery and read by its family's reader thread. Once it is
// connected, has settled and a first stroke went through, callgrind's counts are zeroed
// (callgrind_control -z); the board then sends kSamples reports of a pen or finger moving on a
// small path, one every kPeriod, and once the program has read them all and its output has come
// to rest, the counts are dumped (callgrind_control -d).
//
// The figure is the cost from the report's decoder to the desktop: the decoder and the input
// pipeline on the reader's thread (the inclusive costs of the decoder and, where the reader calls
// it itself, of Pub_ProcessCursorData) and the whole output thread with the library's writes, over
// the reports sent. The reader's own work on its port (waiting, reading, finding the frame) is
// the transport's and is left out of it; the whole program's count (every thread, whatever it did
// meanwhile: an idle program does next to nothing) is reported beside it.
//
// Roads: 0 a serial EM board (pen frames of command 0x11), 1 a serial IR board (16-byte touch
// packets).
//
// Counters:
//   instructions_per_sample   the figure, decoder to desktop
//   program_instructions_per_sample   every thread of the program, the port's reads included
//   samples                   reports sent while counted
//   pointer_frames            frames the pointer device received while counted (a check that
//                             the samples reached the desktop: at least nine in ten)
//   limit                     the figure stays under it (2,500; the table script checks it)
//
// valgrind runs the program some fifty times slower: a run takes one to two minutes. With
// SLATE_BENCH_CALLGRIND_DIR set, each road's dump is kept there (program_cost_road<N>.callgrind)
// for callgrind_annotate.

#include "tests/sim/em_board.h"
#include "tests/sim/ir_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/program_settings.h"
#include "tests/support/pty_board.h"
#include "tests/support/stroke.h"
#include "tests/support/test_env.h"

#include "bench/bench_run.h"
#include "bench/callgrind_dump.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <QProcess>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <linux/input.h>
#include <thread>
#include <vector>

namespace {

using slate::test::PtyBoard;
using slate::test::TestInstall;

constexpr int kSpan = 32000; // the simulated boards report 0..kSpan on both axes (IR: in hundredths)
constexpr int kSamples = 1000;
constexpr auto kPeriod = std::chrono::milliseconds(5);
constexpr int kLimit = 2500;

bool callgrindControl(const char *option, qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("callgrind_control"), {QString::fromLatin1(option), QString::number(pid)});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A board of one road: its COM port, its simulated firmware and its reports.
struct Road
{
    const char *label;
    int comNo;
    int calSet; // the calibration set of its family
    std::function<QByteArray(const QByteArray &)> answer;
    std::function<bool()> connected;  // the reader runs
    bool idleWhileFound;              // idle reports keep the reader while the board is being found
    std::function<QByteArray()> idle; // what the board sends while no pen is on it
    std::function<QByteArray(QPointF)> report;
    QByteArray lift;                   // the pen or finger leaves
    std::vector<const char *> counted; // the decoder and pipeline on the reader's thread
};
// The output thread.
const char *const kOutputThread = "slate::input::(anonymous namespace)::OutputQueue::run(";

// The pointer device's synchronised frames written so far.
int pointerFrames(const QString &events)
{
    const QByteArray raw = TestInstall::readFile(events);
    int frames = 0;
    for (int off = 0; off + int(sizeof(input_event)) <= raw.size(); off += int(sizeof(input_event))) {
        input_event e;
        std::memcpy(&e, raw.constData() + off, sizeof e);
        frames += e.type == EV_SYN && e.code == SYN_REPORT;
    }
    return frames;
}

void BM_ProgramInstructions(benchmark::State &state)
{
    slate::sim::EmBoard em;
    slate::sim::IrBoard ir;
    const auto position = [](double v) { return int(std::lround(v * kSpan)); };
    const Road roads[] = {
        {"serial EM pen",
         5,
         1,
         [&](const QByteArray &rx) { return em.answer(rx); },
         [&] { return em.handshakes > 0; },
         true,
         [] { return QByteArray::fromHex("7e0400fa52ce"); },
         [&](QPointF p) { return slate::sim::EmBoard::penFrame(position(p.x()), position(p.y()), 22000); },
         slate::sim::EmBoard::penFrame(position(0.5), position(0.5), 24000),
         {"EMCOM_PressXYPos("}},
        {"serial IR touch",
         7,
         0,
         [&](const QByteArray &rx) { return ir.answer(rx); },
         [&] { return ir.starts > 0; },
         false,
         [] { return slate::sim::IrBoard::keepAlive16(); },
         [&](QPointF p) { return slate::sim::IrBoard::touch16Fine(position(p.x()), position(p.y())); },
         slate::sim::IrBoard::noTouch16(),
         {"IRCOM_PressXYPos16(", "Pub_ProcessCursorData("}},
    };
    const Road &road = roads[state.range(0)];
    double perSample = -1, programPerSample = -1;
    int frames = 0;
    QString error;
    for (auto _ : state) {
        TestInstall install;
        const QString data = install.dataDir(), program = QStringLiteral(SLATE_DAEMON_BIN);
        if (slate::test::writeProgramSettings(data, QFileInfo(program).absolutePath(), 0, 4, 0, road.calSet, kSpan)
                .isEmpty()) {
            error = QStringLiteral("the settings could not be written");
            break;
        }
        PtyBoard board(road.comNo);
        TestInstall::writeFile(data + "/comports.dat", "COM" + QByteArray::number(road.comNo) + "=" +
                                                           board.slaveName().toUtf8() +
                                                           ", Silicon Labs CP210x USB to UART Bridge\n");
        board.runScript(road.answer);
        const QString uinput = install.root() + "/uinput", runtime = install.root() + "/run";
        QDir().mkpath(uinput);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLATE_DATA_DIR", data);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", install.root() + "/xdgconfig");
        env.insert("HOME", install.root());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SLATE_UINPUT_DIR", uinput);
        env.insert("SLATE_TEST_LOOPBACK_ONLY", "1");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("valgrind"),
                      {QStringLiteral("--tool=callgrind"),
                       QStringLiteral("--callgrind-out-file=") + install.root() + "/cg.out", program});
        const auto send = [&](const QByteArray &bytes) { board.send(bytes, 0); };
        const auto idle = [&] { send(road.idle()); };
        // Waits (real time) until cond holds; with idling, the board sends its idle report every
        // 50 ms meanwhile.
        const auto waitFor = [&](const std::function<bool()> &cond, int ms, bool idling) {
            QElapsedTimer sinceIdle;
            sinceIdle.start();
            return slate::test::waitReal(
                [&] {
                    if (idling && sinceIdle.elapsed() >= 50) {
                        idle();
                        sinceIdle.restart();
                    }
                    return cond();
                },
                ms);
        };
        const auto stop = [&] {
            process.terminate();
            if (!process.waitForFinished(60000))
                process.kill();
            process.waitForFinished(5000);
            board.stopScript();
        };
        if (!process.waitForStarted(10000)) {
            error = QStringLiteral("valgrind could not start the program (is valgrind installed?)");
            break;
        }
        // Found and read; then the settling time after a connect passes.
        if (!waitFor(road.connected, 300000, road.idleWhileFound)) {
            error = QStringLiteral("the board was not found");
            stop();
            break;
        }
        // A board paces itself: idle reports while it settles, then a first stroke (the first
        // after a connect is watched for a press-and-hold), lifted, and idle reports again.
        QElapsedTimer idling;
        const auto idleFor = [&](int ms) {
            idling.start();
            waitFor([&] { return idling.elapsed() >= ms; }, ms + 1000, true);
        };
        idleFor(10000);
        const QString events = uinput + "/dodedo-pointer.events";
        const QVector<QPointF> warm = slate::test::strokePath({{0.3, 0.3}, {0.4, 0.35}}, 40, 1);
        for (const QPointF &p : warm) {
            send(road.report(p));
            std::this_thread::sleep_for(kPeriod);
        }
        send(road.lift);
        const bool drawn = waitFor([&] { return pointerFrames(events) > warm.size() / 2; }, 60000, true);
        idleFor(2000);
        if (!drawn) {
            error = QStringLiteral("the first stroke did not reach the pointer device");
            stop();
            break;
        }

        // The measured samples: a stroke back and forth over a small path.
        const QVector<QPointF> path = slate::test::strokePath({{0.35, 0.4}, {0.45, 0.45}, {0.35, 0.4}}, 100, 1);
        const int frames0 = pointerFrames(events);
        callgrindControl("-z", process.processId());
        for (int i = 0; i < kSamples; ++i) {
            send(road.report(path[i % path.size()]));
            std::this_thread::sleep_for(kPeriod);
        }
        // Read, and the pointer device at rest for a second.
        int last = -1;
        QElapsedTimer still;
        still.start();
        waitFor(
            [&] {
                const int now = pointerFrames(events);
                if (!board.inputTaken() || now != last)
                    still.restart();
                last = now;
                return still.elapsed() >= 1000;
            },
            60000, false);
        callgrindControl("-d", process.processId());
        frames = pointerFrames(events) - frames0;
        send(road.lift);
        stop();
        const QStringList dumps = QDir(install.root()).entryList({QStringLiteral("cg.out.*")}, QDir::Files);
        const CallgrindDump dump =
            dumps.isEmpty() ? CallgrindDump{} : readCallgrindDump(install.root() + "/" + dumps.first());
        // The dump kept for a look at where the instructions go (callgrind_annotate).
        if (const QString keep = qEnvironmentVariable("SLATE_BENCH_CALLGRIND_DIR"); !keep.isEmpty() && dump.total >= 0)
            QFile::copy(install.root() + "/" + dumps.first(),
                        QStringLiteral("%1/program_cost_road%2.callgrind").arg(keep).arg(state.range(0)));
        std::vector<const char *> counted = road.counted;
        counted.push_back(kOutputThread);
        const double decoderToDesktop = dump.sum(counted).inclusive;
        if (dump.total < 0 || decoderToDesktop <= 0) {
            error = QStringLiteral("no callgrind dump of the measured samples");
            break;
        }
        if (frames < kSamples * 9 / 10) {
            error = QStringLiteral("only %1 of %2 samples reached the pointer device").arg(frames).arg(kSamples);
            break;
        }
        perSample = decoderToDesktop / kSamples;
        programPerSample = dump.total / kSamples;
    }
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    state.counters["instructions_per_sample"] = perSample;
    state.counters["program_instructions_per_sample"] = programPerSample;
    state.counters["samples"] = kSamples;
    state.counters["pointer_frames"] = frames;
    state.counters["limit"] = kLimit;
    state.SetLabel(std::string("callgrind, real program, log off, virtual driver library: ") + road.label);
}
BENCHMARK(BM_ProgramInstructions)->DenseRange(0, 1)->ArgName("road")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runRegisteredBenchmarks(argc, argv);
}

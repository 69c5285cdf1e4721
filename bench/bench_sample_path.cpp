// Cost of one pen sample on the sample path, from the entry point to a null system input backend,
// with the log off; and the samples lost when eight boards feed the entry point at once.
//
// BM_SampleInstructions counts instructions with callgrind: the benchmark runs itself under
// valgrind with the configuration in SLATE_SAMPLE_COST, the child zeroes the counts after a
// warm-up, feeds the samples, waits for the output thread and dumps; the parent reads the total,
// which covers every thread of the process (the reader's and the output thread's user-space work;
// the kernel's side of a wake is not counted, the output thread's wakes per sample are counted by
// BM_PacedBoards from the process's voluntary context switches). A second run with callgrind's
// threads kept apart gives the feeding thread's own share. The benchmark's own instructions (its
// loop feeding the prepared reports, its clock and the null backend's bodies: the exclusive costs
// of its functions) are not the program's: they are taken out of both figures and reported apart
// as benchmark_loop_per_sample.
//
// BM_SamplePath and BM_SampleInstructions run on a virtual clock that moves 1 ms per frame (every
// board sends one report per millisecond, each report one sample per touch); the reports'
// bytes are made before the measured samples (they are the boards' work), and moving the clock
// costs an atomic add. BM_PacedBoards runs on the system clock with one thread per board, each
// sending 1000 samples a second through Pub_ProcessCursorData for two seconds: "spread" gives
// each board its own phase within the millisecond (boards with their own clocks), "aligned" wakes
// all of them at the same instants (reports of one bus frame).
//
// BM_RoadInstructions counts the same way the instructions per sample of each board family's own
// road, from the report decoder to the null backend: a serial EM pen (frames through the EM frame
// decoder, board type 1: the jump filter applies, and a left and a right strip of ten express keys
// each, so the hotkey-area test walks every key of both strips), an IR touch on HID (the IR HID
// decoder, board type 0: smoothing applies) and ten touches of the common HID layout (one report
// carries all ten).
//
// Settings: a plain calibration, right click and double click on, the close-pen (Rover) test off
// (ten touches of one hand lie within its reach and would become one Rover gesture), no virtual
// driver library: the work pen goes out as plain mouse calls, the other touches as pen signals
// to the companion application, which does not run.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/hid_touch.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/dispatcher.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/system_input.h"
#include "tests/input/pipeline_fixture.h"
#include "tests/support/test_env.h"

#include "bench/bench_run.h"
#include "bench/callgrind_dump.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using slate::test::boardAt;

constexpr int kFirstCom = 21;
constexpr int kMeasuredSamples = 4000; // per callgrind run

class NullInput : public slate::input::VirtualDriver, public slate::input::SystemInput
{
public:
    void SetCursorPos(int, int) override {}
    void mouse_event(unsigned, int, int, int) override {}
    void keybd_event(int, int, unsigned) override {}
    int Init(int) override { return 1; }
    int End() override { return 1; }
    int LeftDown(int) override { return 1; }
    int LeftUp(int) override { return 1; }
    int RightDown(int) override { return 1; }
    int RightUp(int) override { return 1; }
    int LeftDoubleClick() override { return 1; }
    int MoveTo_Ex(int, int) override { return 1; }
    int Mt_Contact(int, int, int, int, int, int) override { return 1; }
    int Mt_Liftoff(int) override { return 1; }
    int GetDriverDeviceCount() override { return 1; }
    int MouseWheel(int) override { return 1; }
    int MiddleClick(int) override { return 1; }
};

// The program's clock while the samples are fed: time moves 1 ms per frame and a sleep moves it
// on at once, as the tests' virtual clock does in its automatic mode, but moving it costs one
// atomic add and wakes nobody (no thread here ever waits on it). On the real clock time passes
// at no cost to the sample path, so the figures leave out the tests' clock bookkeeping.
class StepClock : public slate::Clock
{
public:
    int64_t nowMs() override { return m_now.load(std::memory_order_relaxed); }
    void sleepMs(int ms) override { advance(ms > 0 ? ms : 0); }
    void sleepMsUnless(int ms, const std::atomic<bool> &stop) override
    {
        if (!stop.load())
            sleepMs(ms);
    }
    void advance(int64_t ms) { m_now.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_now{1000000};
};

// How a sample reaches the entry point.
enum Road { kDirect = 0, kEmSerial = 1, kIrHid = 2, kTenTouchHid = 3 };

// Boards in pool slots 0..n-1 (comNo 21..), each with `touches` touches that move on a small
// triangle path and never lift while measured.
class Boards
{
public:
    Boards(int boards, int touches, slate::Clock *clock, Road road = kDirect)
        : m_boards(boards), m_touches(touches), m_road(road),
          m_install(std::make_unique<slate::test::TestInstall>())
    {
        slate::input::waitOutputIdle();
        slate::setClock(clock);
        slate::input::setSystemInput(&m_null);
        for (int b = 0; b < boards; ++b) {
            const int comNo = kFirstCom + b;
            g_cPool.RemoveFromPool(comNo);
            CONNECTINFO con{};
            con.comNo = comNo;
            con.boardType = road == kEmSerial ? 1 : 0;
            con.ActScreenX = 1920;
            con.ActScreenY = 1080;
            con.firmwareType[1] = 35;
            EMCOM_SetFREQInfo(&con, &m_windows);
            g_cPool.AddToPool(con, road == kEmSerial ? expressKeys() : HOTKEYINFO{}, m_windows);
            g_cPool.CalInfo[g_cPool.GetSeq(comNo)] = slate::test::plainCalibration();
        }
        slate::input::resetPipelineAll(); // also ends the settling time after the connects
        slate::input::resetPipelineLinks();
        g_nDebugLevel = 0;
        g_nEnableTouch = 1;
        g_nRightClick = 1;
        g_nDoubleClick = 1;
        g_nRover = 0;
        g_nFilterRate = 0;
        g_nSlowSmoothLMD = 0;
        g_nHotKeyFlag = road == kEmSerial ? 1 : 0;
        g_nEMIRTogether = 0;
        g_nHowToStartApp = 0;
        g_nEnableTuio = 0;
        HIDTouch_ResetState();
        EMCOM_ResetPenState();
    }
    ~Boards()
    {
        for (int b = 0; b < m_boards; ++b)
            Pub_PenLeftBoard(kFirstCom + b, 0, 0, 0, 0, 0);
        slate::input::waitOutputIdle();
        for (int b = 0; b < m_boards; ++b)
            g_cPool.RemoveFromPool(kFirstCom + b);
        slate::input::setSystemInput(nullptr);
        slate::setClock(nullptr);
        Pub_CloseLogFiles();
    }

    // Touch t of a board at step k of its path (the same path on every board).
    PENPOINTINFO sample(int t, int k, int penType = 1) const
    {
        const int phase = k % 200, tri = phase < 100 ? phase : 200 - phase; // 0..100..0
        PENPOINTINFO p{};
        p.penID = t + 1;
        p.penType = penType;
        p.Xpos = boardAt(0.05 + 0.09 * t) + tri * 2;
        p.Ypos = boardAt(t % 2 ? 0.6 : 0.3) + tri * 3;
        return p;
    }
    // The bytes (or, on the direct road, the samples) one board sends at step k of its path.
    struct Report
    {
        int penType = 1;
        int length = 0;
        unsigned char bytes[64] = {};
        PENPOINTINFO points[10] = {};
    };
    Report make(int k, int penType = 1) const
    {
        Report r;
        r.penType = penType;
        switch (m_road) {
        case kDirect:
            for (int t = 0; t < m_touches; ++t)
                r.points[t] = sample(t, k, penType);
            break;
        case kEmSerial: {
            // start, length, id, direction, command 11, x, y, frequency, end
            const PENPOINTINFO p = sample(0, k, penType);
            const int freq = penType == 3 ? 0 : 22000; // pen down, or no frequency window (up)
            const unsigned char f[12] = {0x7E, 0x0B, 0x00, 0xFA, 0x11, lo(p.Xpos), hi(p.Xpos), lo(p.Ypos),
                                         hi(p.Ypos), lo(freq), hi(freq), 0xCE};
            std::memcpy(r.bytes, f, sizeof f);
            r.length = int(sizeof f);
            break;
        }
        case kIrHid:
        case kTenTouchHid: {
            // Records of status (7 touching, 4 lifted), id, x, y after the report id.
            r.bytes[0] = 1;
            for (int t = 0; t < m_touches; ++t) {
                const PENPOINTINFO p = sample(t, k, penType);
                unsigned char *rec = r.bytes + 1 + 6 * t;
                rec[0] = penType == 3 ? 4 : 7;
                rec[1] = static_cast<unsigned char>(t);
                rec[2] = lo(p.Xpos);
                rec[3] = hi(p.Xpos);
                rec[4] = lo(p.Ypos);
                rec[5] = hi(p.Ypos);
            }
            r.length = m_road == kIrHid ? 32 : 64;
            break;
        }
        }
        return r;
    }
    // A board's report through its road: a sample per touch.
    void feed(int board, const Report &r) const
    {
        const int comNo = kFirstCom + board;
        switch (m_road) {
        case kDirect:
            for (int t = 0; t < m_touches; ++t)
                Pub_ProcessCursorData(comNo, r.points[t]);
            break;
        case kEmSerial:
            if (r.penType == 3)
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            else
                EMCOM_PressXYPos(comNo, r.bytes, r.length, &m_windows, 1);
            break;
        case kIrHid: {
            double x = 0, y = 0;
            int reserved = 0;
            unsigned char rover = 0;
            IRHID_PressXYPos(comNo, r.bytes, r.length, &x, &y, &reserved, &rover);
            break;
        }
        case kTenTouchHid:
            IRMULTHID_PressXYPos(comNo, g_cPool.GetSeq(comNo), r.bytes, r.length, 0);
            break;
        }
    }
    void report(int board, int k, int penType = 1) const { feed(board, make(k, penType)); }
    // The reports of every board for steps first.. first + frames - 1, made before they are sent:
    // a board's bytes are the board's work, not the program's.
    std::vector<Report> prepare(int first, int frames) const
    {
        std::vector<Report> all;
        all.reserve(size_t(frames) * size_t(m_boards));
        for (int k = 0; k < frames; ++k)
            for (int b = 0; b < m_boards; ++b)
                all.push_back(make(first + k));
        return all;
    }
    void frame(const Report *reports) const
    {
        for (int b = 0; b < m_boards; ++b)
            feed(b, reports[b]);
    }
    // One millisecond: a report of every board.
    void frame(int k) const
    {
        for (int b = 0; b < m_boards; ++b)
            report(b, k);
    }
    int samplesPerFrame() const { return m_boards * m_touches; }

    // A first stroke on every board (the first stroke after a connect is watched for a
    // press-and-hold right click), then a second whose moves are measured.
    void warmUp(StepClock &clock)
    {
        for (int k = 0; k < 50; ++k) {
            clock.advance(1);
            frame(k);
        }
        for (int b = 0; b < m_boards; ++b)
            report(b, 50, 3);
        clock.advance(1000);
        for (int k = 0; k < 20; ++k) {
            clock.advance(1);
            frame(k);
        }
        slate::input::waitOutputIdle();
    }

private:
    static unsigned char lo(int v) { return static_cast<unsigned char>(v & 0xFF); }
    static unsigned char hi(int v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }
    // Ten keys on the left and ten on the right edge of the board, none under the samples' path.
    static HOTKEYINFO expressKeys()
    {
        HOTKEYINFO h{};
        h.expressKey = 1;
        h.CheckKey = 1;
        h.nHasLeftKey = h.nHasRightKey = 10;
        h.nLeftL = 0;
        h.nLeftR = boardAt(0.03);
        h.nRightL = boardAt(0.97);
        h.nRightR = boardAt(1.0);
        h.nLeftT = h.nRightT = boardAt(0.05);
        h.nLeftB = h.nRightB = boardAt(0.12);
        h.nLeftHeight = h.nRightHeight = boardAt(0.07);
        h.nLeftInterval = h.nRightInterval = boardAt(0.02);
        return h;
    }

    int m_boards, m_touches;
    Road m_road;
    FREQINFO m_windows{};
    std::unique_ptr<slate::test::TestInstall> m_install;
    NullInput m_null;
};

long voluntarySwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// Native time per sample on the feeding thread.
void BM_SamplePath(benchmark::State &state)
{
    StepClock clock;
    Boards boards(int(state.range(0)), int(state.range(1)), &clock);
    boards.warmUp(clock);
    int k = 20;
    for (auto _ : state) {
        clock.advance(1);
        boards.frame(k++);
    }
    slate::input::waitOutputIdle();
    const double samples = double(state.iterations()) * boards.samplesPerFrame();
    state.SetItemsProcessed(int64_t(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SamplePath)
    ->ArgsProduct({{1, 2, 8}, {1, 10}})
    ->ArgNames({"boards", "touches"})
    ->UseRealTime()
    ->MinTime(0.3);

// The callgrind child: warm-up, then exactly the measured samples between a zeroing and a dump.
int runCostChild(int boards, int touches, Road road)
{
    StepClock clock;
    Boards b(boards, touches, &clock, road);
    b.warmUp(clock);
    const int frames = kMeasuredSamples / b.samplesPerFrame();
    const std::vector<Boards::Report> reports = b.prepare(20, frames);
    CALLGRIND_ZERO_STATS;
    for (int k = 0; k < frames; ++k) {
        clock.advance(1);
        b.frame(reports.data() + size_t(k) * size_t(boards));
    }
    slate::input::waitOutputIdle();
    CALLGRIND_DUMP_STATS_AT("measured");
    std::printf("samples %d\n", frames * b.samplesPerFrame());
    return 0;
}

// The exclusive costs of this benchmark's own functions in a callgrind dump: its loop feeding the
// prepared reports (runCostChild, with the boards' feed inlined), its clock and the null backend's
// bodies.
double benchmarkOwn(const CallgrindDump &dump)
{
    return dump.sum({"(anonymous namespace)::runCostChild", "(anonymous namespace)::StepClock::",
                     "(anonymous namespace)::Boards::", "(anonymous namespace)::NullInput::",
                     "non-virtual thunk to (anonymous namespace)::NullInput::"})
        .own;
}

// Instructions of the program per measured sample of one callgrind run of the child, or -1 (reason
// in *error); *own: the benchmark's own per sample, not counted in the figure.
double callgrindPerSample(int boards, int touches, const QStringList &extraArgs, QString *error, Road road = kDirect,
                          double *own = nullptr)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SLATE_SAMPLE_COST"), QStringLiteral("%1 %2 %3").arg(boards).arg(touches).arg(int(road)));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("valgrind"),
            QStringList{QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + dir.path() + "/cg.out"} +
                extraArgs + QStringList{QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        *error = QStringLiteral("valgrind could not run the sample path (is valgrind installed?)");
        return -1;
    }
    const QByteArray out = p.readAll();
    const int at = out.indexOf("samples ");
    const int samples = at < 0 ? 0 : out.mid(at + 8).split('\n').value(0).toInt();
    // The dump made at the end of the measured samples (with separate threads: the feeding
    // thread's only).
    const QStringList dumps = QDir(dir.path()).entryList({QStringLiteral("cg.out.1*")}, QDir::Files);
    const CallgrindDump dump = dumps.isEmpty() ? CallgrindDump{} : readCallgrindDump(dir.path() + "/" + dumps.first());
    const double total = dump.total, benchmarkCost = dump.total < 0 ? 0 : benchmarkOwn(dump);
    if (samples <= 0 || total < 0) {
        *error = QStringLiteral("no callgrind dump of the measured samples");
        return -1;
    }
    if (own)
        *own = benchmarkCost / samples;
    return (total - benchmarkCost) / samples;
}

// instructions_per_sample: every thread of the process; reader_instructions_per_sample: the
// feeding thread only (the board reader's share; the rest is the output thread's).
void BM_SampleInstructions(benchmark::State &state)
{
    const int boards = int(state.range(0)), touches = int(state.range(1));
    double all = -1, reader = -1, own = 0;
    QString error;
    for (auto _ : state) {
        all = callgrindPerSample(boards, touches, {}, &error, kDirect, &own);
        if (all >= 0)
            reader = callgrindPerSample(boards, touches, {QStringLiteral("--separate-threads=yes")}, &error);
        if (all < 0 || reader < 0) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    state.counters["instructions_per_sample"] = all;
    state.counters["reader_instructions_per_sample"] = reader;
    state.counters["benchmark_loop_per_sample"] = own;
    state.SetLabel("callgrind, log off, null backend");
}
BENCHMARK(BM_SampleInstructions)
    ->ArgsProduct({{1, 2, 8}, {1, 10}})
    ->ArgNames({"boards", "touches"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Each family's road from its report decoder: 0 the serial EM pen, 1 an IR touch on HID, 2 ten
// touches of the common HID layout. instructions_per_sample covers every thread: a reported
// figure, checked by the table script to stay under 2,500.
void BM_RoadInstructions(benchmark::State &state)
{
    static const struct
    {
        Road road;
        int touches;
        const char *label;
    } kRoads[] = {{kEmSerial, 1, "serial EM pen, jump filter, 2 x 10 express keys"},
                  {kIrHid, 1, "IR touch on HID"},
                  {kTenTouchHid, 10, "10 touches, common HID layout"}};
    const auto &r = kRoads[state.range(0)];
    double all = -1, reader = -1, own = 0;
    QString error;
    for (auto _ : state) {
        all = callgrindPerSample(1, r.touches, {}, &error, r.road, &own);
        if (all >= 0)
            reader = callgrindPerSample(1, r.touches, {QStringLiteral("--separate-threads=yes")}, &error, r.road);
        if (all < 0 || reader < 0) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    state.counters["instructions_per_sample"] = all;
    state.counters["reader_instructions_per_sample"] = reader;
    state.counters["benchmark_loop_per_sample"] = own;
    state.SetLabel(QStringLiteral("callgrind, log off, null backend: %1").arg(QLatin1String(r.label)).toStdString());
}
BENCHMARK(BM_RoadInstructions)->DenseRange(0, 2)->ArgName("road")->Iterations(1)->Unit(benchmark::kMillisecond);

long threadVoluntarySwitches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// Boards at 1000 samples a second each, fed from their own threads on the system clock for two
// seconds. Besides the samples lost at the busy lock, the wakes of the rest of the process (the
// output thread) per sample: the process's voluntary context switches less the feeding threads'
// and the main thread's own.
void BM_PacedBoards(benchmark::State &state)
{
    constexpr int kRate = 1000, kSeconds = 2;
    const int nBoards = int(state.range(0));
    const bool aligned = state.range(1) == 1;
    uint64_t lost = 0, sent = 0;
    long otherWakes = 0;
    for (auto _ : state) {
        Boards boards(nBoards, 1, nullptr);
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        start.tv_sec += 1; // every thread is waiting before the first instant
        const uint64_t lost0 = slate::input::samplesLostToBusyLock();
        const long process0 = voluntarySwitches(), main0 = threadVoluntarySwitches();
        std::atomic<long> feeders{0};
        std::vector<std::thread> threads;
        for (int b = 0; b < nBoards; ++b) {
            threads.emplace_back([&, b] {
                const long own0 = threadVoluntarySwitches();
                const long offsetNs = aligned ? 0 : long(b) * 1000000 / nBoards;
                for (int k = 0; k < kRate * kSeconds; ++k) {
                    timespec at = start;
                    const long ns = at.tv_nsec + offsetNs + long(k % kRate) * 1000000;
                    at.tv_sec += k / kRate + ns / 1000000000;
                    at.tv_nsec = ns % 1000000000;
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
                    boards.report(b, k);
                }
                boards.report(b, kRate * kSeconds, 3);
                feeders += threadVoluntarySwitches() - own0;
            });
        }
        for (auto &t : threads)
            t.join();
        slate::input::waitOutputIdle();
        otherWakes += (voluntarySwitches() - process0) - (threadVoluntarySwitches() - main0) - feeders.load();
        lost += slate::input::samplesLostToBusyLock() - lost0;
        sent += uint64_t(nBoards) * (kRate * kSeconds + 1);
    }
    state.counters["samples"] = double(sent);
    state.counters["dropped"] = double(lost);
    state.counters["dropped_pct"] = sent ? 100.0 * double(lost) / double(sent) : 0;
    state.counters["output_wakes_per_sample"] = sent ? double(otherWakes) / double(sent) : 0;
    state.SetLabel(aligned ? "aligned" : "spread");
}
BENCHMARK(BM_PacedBoards)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->ArgNames({"boards", "aligned"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (const char *cost = std::getenv("SLATE_SAMPLE_COST")) {
        int boards = 1, touches = 1, road = kDirect;
        if (std::sscanf(cost, "%d %d %d", &boards, &touches, &road) < 2)
            return 2;
        return runCostChild(boards, touches, Road(road));
    }
    return runRegisteredBenchmarks(argc, argv);
}

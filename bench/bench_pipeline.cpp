// Cost of the input pipeline: pen strokes from the sample entry point to the recording system
// input backend (throughput with the log off and at detail level, and the delay from a sample's
// entry to the first output call it causes), and the calibration map alone.
//
// Time: the pipeline reads the program clock for its timers (settling after a connect, hold and
// double-click windows). A virtual clock stands in for it and moves on 5 ms per sample, so the
// timers see a pen at 200 samples per second while the benchmark runs as fast as it can. Pauses
// queued on the output thread pass at once on that clock; nothing on the sample path sleeps.
// Latencies are taken on the steady clock.

#include "core/log.h"
#include "input/calmap.h"
#include "tests/input/pipeline_fixture.h"
#include "tests/support/recording_input.h"
#include "tests/support/test_env.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using slate::test::boardAt;

constexpr int kSamplePeriodMs = 5;
constexpr int kMovesPerStroke = 62; // with the down and the up: 64 samples

// One pen's stroke: down at the upper left, a diagonal line across the board, up at its end.
// The steps stay well under the jump filter's reach.
struct Sample
{
    int penType, x, y;
};
std::vector<Sample> makeStroke()
{
    std::vector<Sample> s;
    const double x0 = 0.2, y0 = 0.3, x1 = 0.7, y1 = 0.6;
    s.push_back({1, boardAt(x0), boardAt(y0)});
    for (int i = 1; i <= kMovesPerStroke; ++i) {
        const double t = double(i) / kMovesPerStroke;
        s.push_back({1, boardAt(x0 + (x1 - x0) * t), boardAt(y0 + (y1 - y0) * t)});
    }
    s.push_back({3, boardAt(x1), boardAt(y1)});
    return s;
}

// The recording backend, with the steady-clock time of every call kept as well (the recorder's
// own times come from the virtual clock).
class StampedInput : public slate::test::RecordingInput
{
public:
    StampedInput() : m_stamps(kCapacity) {}

    void SetCursorPos(int x, int y) override
    {
        stamp();
        RecordingInput::SetCursorPos(x, y);
    }
    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        stamp();
        RecordingInput::mouse_event(flags, dx, dy, data);
    }
    void keybd_event(int vk, int scan, unsigned flags) override
    {
        stamp();
        RecordingInput::keybd_event(vk, scan, flags);
    }

    int count() const { return m_count.load(std::memory_order_acquire); }
    Steady::time_point at(int i) const { return m_stamps[size_t(i)]; }
    // Forgets the calls and stamps once the output queue has drained.
    void reset()
    {
        clear();
        m_count.store(0, std::memory_order_release);
    }

private:
    static constexpr int kCapacity = 1 << 16;
    // Only the output thread calls the backend, so one writer.
    void stamp()
    {
        const int i = m_count.load(std::memory_order_relaxed);
        if (i < kCapacity)
            m_stamps[size_t(i)] = Steady::now();
        m_count.store(i + 1, std::memory_order_release);
    }
    std::vector<Steady::time_point> m_stamps;
    std::atomic<int> m_count{0};
};

// A calibrated board in pool slot 0 in normal work mode, its samples going through the program's
// own links to system input, the log at the given level into a temporary data folder.
struct Bench
{
    explicit Bench(int logLevel) : install(std::make_unique<slate::test::TestInstall>())
    {
        slate::input::resetPipelineLinks(); // the program's links, not the fixture's recorder
        g_nDebugLevel = logLevel;
    }
    ~Bench()
    {
        slate::input::waitOutputIdle();
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
    }
    void send(const Sample &s)
    {
        fixture.clock.advance(kSamplePeriodMs);
        Pub_ProcessCursorData(slate::test::kBoardCom, fixture.sample(1, s.penType, s.x, s.y));
    }
    // One stroke before measuring: the first stroke after a connect is held back while the
    // press-and-hold right click is watched; the later ones go out sample by sample. The stroke
    // must reach the desktop as a press, moves and a release; anything else means the set-up is
    // wrong and the figures would measure a dropped-sample path.
    bool warmUp(const std::vector<Sample> &stroke)
    {
        for (const Sample &s : stroke)
            send(s);
        const QStringList calls = rec.texts();
        const bool ok = calls.count(QStringLiteral("mouse_event(LEFTDOWN,0,0,0)")) == 1 &&
                        calls.count(QStringLiteral("mouse_event(LEFTUP,0,0,0)")) == 1 &&
                        calls.count(QStringLiteral("mouse_event(MOVE,0,0,0)")) >= kMovesPerStroke / 2;
        rec.reset();
        idle();
        return ok;
    }
    // A pause between strokes, longer than the double-click and hold windows.
    void idle() { fixture.clock.advance(1000); }

    std::unique_ptr<slate::test::TestInstall> install;
    slate::test::PipelineFixture fixture;
    StampedInput rec; // after the fixture: drained and removed before the clock goes
};

void BM_StrokeThroughput(benchmark::State &state)
{
    Bench b(int(state.range(0)));
    const std::vector<Sample> stroke = makeStroke();
    if (!b.warmUp(stroke)) {
        state.SkipWithError("the stroke did not reach system input");
        return;
    }
    for (auto _ : state) {
        for (const Sample &s : stroke)
            b.send(s);
        // The stroke counts once system input has carried out every call.
        slate::input::waitOutputIdle();
        state.PauseTiming();
        b.rec.reset();
        b.idle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stroke.size()));
    state.SetLabel(state.range(0) == 0 ? "log off" : "log level 7");
}
BENCHMARK(BM_StrokeThroughput)->Arg(0)->Arg(7)->ArgName("log")->UseRealTime()->MinTime(0.5);

// From a sample's entry to the first backend call it causes, one sample at a time with the
// output thread idle before each (the reader's samples come 5 ms apart, the output thread waits
// for work in between).
void BM_SampleToOutputLatency(benchmark::State &state)
{
    Bench b(int(state.range(0)));
    const std::vector<Sample> stroke = makeStroke();
    std::vector<double> latencyUs;
    latencyUs.reserve(size_t(state.max_iterations) * stroke.size());
    if (!b.warmUp(stroke)) {
        state.SkipWithError("the stroke did not reach system input");
        return;
    }
    int missing = 0;
    for (auto _ : state) {
        for (const Sample &s : stroke) {
            const int before = b.rec.count();
            const Steady::time_point entry = Steady::now();
            b.send(s);
            slate::input::waitOutputIdle();
            if (b.rec.count() > before)
                latencyUs.push_back(std::chrono::duration<double, std::micro>(b.rec.at(before) - entry).count());
            else
                ++missing;
        }
        state.PauseTiming();
        b.rec.reset();
        b.idle();
        state.ResumeTiming();
    }
    std::sort(latencyUs.begin(), latencyUs.end());
    const auto pick = [&](double q) { return latencyUs.empty() ? 0.0 : latencyUs[size_t(q * (latencyUs.size() - 1))]; };
    state.counters["median_us"] = pick(0.5);
    state.counters["p99_us"] = pick(0.99);
    state.counters["samples"] = double(latencyUs.size());
    state.counters["no_output"] = missing;
    state.SetLabel(state.range(0) == 0 ? "log off" : "log level 7");
}
BENCHMARK(BM_SampleToOutputLatency)->Arg(0)->Arg(7)->ArgName("log")->Iterations(300)->UseRealTime();

// The calibration map of one board position, over a grid covering all four quadrants and the
// edges of the board.
void BM_CalibrationMap(benchmark::State &state)
{
    slate::test::PipelineFixture fixture;
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 32; ++i)
        for (int j = 0; j <= 32; ++j)
            points.emplace_back(boardAt(i / 32.0), boardAt(j / 32.0));
    size_t k = 0;
    int out[2] = {0, 0};
    for (auto _ : state) {
        const auto &p = points[k];
        Pub_MapToCalibrated(slate::test::kBoardCom, p.first, p.second, out);
        benchmark::DoNotOptimize(out);
        if (++k == points.size())
            k = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CalibrationMap)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();

// A serial EM board on a pseudo-terminal, found by its discovery function and read by its reader
// thread, streams pen frames at 800 frames per second for a few seconds in real time (the program
// clock is the real one here: the reader blocks on its port as it does in service). Every frame
// carries its own position, so each sample at the entry tap is matched to the frame it came from.
//
// 20 runs (SLATE_BENCH_EM_RUNS sets another count), a fresh board and reader each.
//
// Counters (over the runs; each run's own figures go to stderr):
//   runs, frames_per_run
//   runs_with_loss   runs in which a frame was lost (target 0)
//   frames_lost_max  the most frames one run lost; frames_lost_total over all runs. A frame is
//                    lost when no sample matching it reached the entry tap (frames the reader's
//                    catch-up rule skips when it falls behind show up here)
//   lost_runs        runs of consecutive lost frames (catch-up drops two frames at a time)
//   lost_runs_write_burst  of those, runs where the board itself sent the frames behind the lost
//                    one in a burst (its thread was delayed), not paced; the rest are reader stalls
//   unmatched        samples whose position names no written frame, or a frame a second time
//   late_writes      frames the board wrote more than one frame period behind its schedule (a
//                    loaded machine sends them in bursts)
//   latency_*        board write (just before the write on the pty) to the tap's receipt, steady
//                    clock: the median run's median, the median and the worst run's 99th
//                    percentile (target under 1 ms), and the largest of all
//
// The log is off, as in the other reader benchmarks. As the program does at start, the benchmark
// asks for realtime scheduling, which the reader thread then takes for itself where it was
// granted (counter realtime: 1 granted, 0 refused to this user). The simulated board's writer
// thread takes it too (counter board_realtime_runs: runs in which it had it), since a board's
// frames are paced by its own clock, not by the host's scheduler.

#include "boards/families/em_press.h"
#include "boards/families/em_serial.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/screens.h"
#include "tests/sim/em_board.h"
#include "tests/support/program_links.h"
#include "tests/support/pty_board.h"

#include <benchmark/benchmark.h>

#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kFramesPerSecond = 800;
constexpr int kSeconds = 4;
constexpr int kFrames = kFramesPerSecond * kSeconds;
constexpr auto kPeriod = std::chrono::microseconds(1000000 / kFramesPerSecond);
constexpr int kPenDownFreq = 22000; // inside the pen-down window of the simulated firmware
constexpr int kComNo = 71;          // pty port index 70: the board's comNo is 71

// Frame i sits at (kX0 + i % kRow, kY0 + i / kRow): a pen moving one unit per frame.
constexpr int kX0 = 1000, kY0 = 2000, kRow = 4000;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// The entry tap as the recording sink: stores the steady-clock receipt time of each frame's
// sample. Called on the reader thread only; the slots are atomic for the main thread's reads.
struct ReceiptSink
{
    ReceiptSink() : received(new std::atomic<int64_t>[kFrames])
    {
        for (int i = 0; i < kFrames; ++i)
            received[i] = 0;
        tap.cursor = [this](int comNo, const PENPOINTINFO &p) {
            const int64_t now = steadyNs();
            const int dx = p.Xpos - kX0, dy = p.Ypos - kY0;
            const int i = dy * kRow + dx;
            if (comNo != kComNo || dx < 0 || dx >= kRow || dy < 0 || i >= kFrames) {
                ++unmatched;
                return;
            }
            int64_t expected = 0;
            if (!received[i].compare_exchange_strong(expected, now))
                ++unmatched;
            else
                ++samples;
        };
        tap.penLeft = [](int, int, int, int) {};
        tap.pentray = [](int, int, int) {};
        tap.button = [](int, int) {};
        tap.keyPress = [](int, int, int, int, int, int, int, int, int) {};
        slate::input::setEntryTap(&tap);
    }
    ~ReceiptSink() { slate::input::setEntryTap(nullptr); }

    slate::input::EntryTap tap;
    std::unique_ptr<std::atomic<int64_t>[]> received;
    std::atomic<int> samples{0};
    std::atomic<int> unmatched{0};
};

double percentile(const std::vector<double> &sorted, int pct)
{
    if (sorted.empty())
        return 0;
    const size_t at = std::min(sorted.size() - 1, sorted.size() * size_t(pct) / 100);
    return sorted[at];
}

// The figures of one run.
struct Run
{
    int samples = 0, unmatched = 0, lateWrites = 0, lostRuns = 0, burstRuns = 0;
    bool writerRealtime = false;
    double p50Us = 0, p99Us = 0, maxUs = 0;
    bool ok = false;
};

// One run: a fresh board is found and its reader started, then it streams kFrames frames.
Run streamOnce(benchmark::State &state)
{
    Run run;
    ReceiptSink sink;
    slate::test::PtyBoard board(kComNo);
    slate::sim::EmBoard sim;
    board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
    if (!board.ok() || deviceScanFamilies().EMCOM_Scan(kComNo - 1, board.comName().constData(), 0, 0) != 0) {
        state.SkipWithError("the board was not found");
        return run;
    }
    const int seq = g_cPool.GetSeq(kComNo);
    if (seq < 0 || !slate::waitUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000)) {
        state.SkipWithError("the reader did not start");
        return run;
    }
    // The reader opens its port once it runs; from here on the board only streams.
    board.stopScript();

    std::vector<int64_t> written(kFrames, 0);
    std::vector<QByteArray> frames;
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(slate::sim::EmBoard::penFrame(kX0 + i % kRow, kY0 + i / kRow, kPenDownFreq));
    // The board is hardware with its own clock: the host's scheduler does not delay it. Its
    // thread takes the realtime scheduling the process obtained, so a busy host does not turn
    // its paced frames into bursts (which the reader's catch-up rule would rightly drop).
    std::thread writer([&] {
        run.writerRealtime = slate::sys::applyProcessPriorityToThread();
        auto next = Steady::now();
        for (int i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(next);
            if (Steady::now() - next > kPeriod)
                ++run.lateWrites;
            written[i] = steadyNs();
            board.send(frames[i], 0);
            next += kPeriod;
        }
    });
    writer.join();
    // The last frames still travel through the pty and the reader.
    slate::waitUntil([&] { return sink.samples.load() >= kFrames; }, 200);

    std::vector<double> latencyUs;
    latencyUs.reserve(kFrames);
    bool inRun = false;
    for (int i = 0; i < kFrames; ++i) {
        const int64_t got = sink.received[i].load();
        if (got == 0) {
            // The catch-up rule drops a frame when more than 50 bytes (five frames) wait behind
            // it. Paced at 800 frames/s those five take over 6 ms to arrive; written within two
            // periods, they came in a burst of a delayed board thread.
            const int64_t burst = std::chrono::nanoseconds(2 * kPeriod).count();
            if (!inRun && i + 5 < kFrames && written[i + 5] - written[i] < burst)
                ++run.burstRuns;
            run.lostRuns += inRun ? 0 : 1;
            inRun = true;
            continue;
        }
        inRun = false;
        latencyUs.push_back(double(got - written[i]) / 1000.0);
    }
    std::sort(latencyUs.begin(), latencyUs.end());

    // Stops the reader: it sees the stop request between two reads and closes its port.
    g_cPool.ConInfo[seq].nStatus = 1;
    slate::waitUntil([] { return g_nBoardReadersRunning.load() == 0; }, 3000);

    run.samples = sink.samples.load();
    run.unmatched = sink.unmatched.load();
    run.p50Us = percentile(latencyUs, 50);
    run.p99Us = percentile(latencyUs, 99);
    run.maxUs = latencyUs.empty() ? 0 : latencyUs.back();
    run.ok = true;
    return run;
}

// 20 runs (SLATE_BENCH_EM_RUNS sets another count), each of kSeconds at 800 frames/s. Each run's
// figures are printed to stderr; the counters give the worst and the median run.
void BM_EmSerialPty800Hz(benchmark::State &state)
{
    const int savedLevel = g_nDebugLevel.load();
    g_nDebugLevel = 0;
    slate::test::emptyBoardPool();
    g_nIntegratedMachineType = 0;
    DeviceScan_ResetFamilies();
    EMCOM_Init();
    slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
    slate::setScreenProvider(&screens);
    const bool realtime = slate::sys::raiseProcessPriority() == 0;
    const int wanted = qEnvironmentVariableIntValue("SLATE_BENCH_EM_RUNS");
    const int runs = wanted > 0 ? wanted : 20;

    for (auto _ : state) {
        // Discovery and the reader's start are not part of the measured time, only the streams.
        std::vector<Run> done;
        for (int r = 0; r < runs; ++r) {
            state.PauseTiming();
            EMCOM_ResetPenState();
            state.ResumeTiming();
            const Run run = streamOnce(state);
            if (!run.ok)
                break;
            std::fprintf(stderr, "run %2d: lost %4d (runs %d, in write bursts %d), late writes %4d, p50 %7.1f us, "
                                 "p99 %8.1f us, max %8.1f us\n",
                         r + 1, kFrames - run.samples, run.lostRuns, run.burstRuns, run.lateWrites, run.p50Us,
                         run.p99Us, run.maxUs);
            done.push_back(run);
        }
        if (done.empty())
            break;
        std::vector<double> lost, p50, p99;
        int runsWithLoss = 0, unmatched = 0, lostRuns = 0, burstRuns = 0, late = 0, writerRealtime = 0;
        double maxUs = 0;
        for (const Run &r : done) {
            lost.push_back(kFrames - r.samples);
            runsWithLoss += r.samples < kFrames ? 1 : 0;
            unmatched += r.unmatched;
            lostRuns += r.lostRuns;
            burstRuns += r.burstRuns;
            late += r.lateWrites;
            writerRealtime += r.writerRealtime ? 1 : 0;
            p50.push_back(r.p50Us);
            p99.push_back(r.p99Us);
            maxUs = std::max(maxUs, r.maxUs);
        }
        std::sort(lost.begin(), lost.end());
        std::sort(p50.begin(), p50.end());
        std::sort(p99.begin(), p99.end());
        state.counters["runs"] = double(done.size());
        state.counters["realtime"] = realtime ? 1 : 0;
        state.counters["board_realtime_runs"] = writerRealtime;
        state.counters["frames_per_run"] = kFrames;
        state.counters["runs_with_loss"] = runsWithLoss;
        state.counters["frames_lost_max"] = lost.back();
        state.counters["frames_lost_total"] = std::accumulate(lost.begin(), lost.end(), 0.0);
        state.counters["lost_runs"] = lostRuns;
        state.counters["lost_runs_write_burst"] = burstRuns;
        state.counters["unmatched"] = unmatched;
        state.counters["late_writes"] = late;
        state.counters["latency_p50_us"] = percentile(p50, 50);
        state.counters["latency_p99_us_median_run"] = percentile(p99, 50);
        state.counters["latency_p99_us_worst_run"] = p99.back();
        state.counters["latency_max_us"] = maxUs;
    }

    slate::setScreenProvider(nullptr);
    g_nDebugLevel = savedLevel;
}
BENCHMARK(BM_EmSerialPty800Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// The draw-line window of the multi-IR bench under a frame that reports 200 times a second with
// 8 touches for 10 s (2000 reports, fed as fast as possible): the time to take one report
// (parse, strokes, drawing onto the screen-sized picture), on average, at its slowest, and over
// the first and the last second of the session, which shows whether the cost grows with the
// strokes already drawn.
// Target: under 5 ms per report.

#include "bench/bench_gui_main.h"
#include "core/log.h"
#include "factorytest/multiir_drawline.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kReportsPerSecond = 200, kSeconds = 10, kTouches = 8;

// The session's reports: every touch moves along its own wave and lifts for one report every
// 100 reports, so finished strokes pile up as they would under a tester's fingers.
std::vector<QByteArray> session()
{
    std::vector<QByteArray> out;
    for (int n = 0; n < kReportsPerSecond * kSeconds; ++n) {
        QByteArray r(64, 0);
        r[3] = 1;
        r[4] = kTouches;
        for (int t = 0; t < kTouches; ++t) {
            char *p = r.data() + 5 + 7 * t;
            const int x = 1000 + (n * 37) % 30000;
            const int y = 2000 + t * 3600 + int(1500 * std::sin(n * 0.05 + t));
            p[0] = char(t);
            p[2] = (n + 13 * t) % 100 == 99 ? 4 : 7;
            p[3] = char(x & 0xFF), p[4] = char(x >> 8), p[5] = char(y & 0xFF), p[6] = char(y >> 8);
        }
        out.push_back(r);
    }
    return out;
}

void BM_DrawLineReports(benchmark::State &state)
{
    g_nDebugLevel = 0;
    const std::vector<QByteArray> reports = session();
    const int n = int(reports.size()), second = kReportsPerSecond;
    double total = 0, worst = 0, first = 0, last = 0;
    int sessions = 0;
    for (auto _ : state) {
        CalResultWin win;
        win.resize(win.image().size());
        win.startPlay();
        for (int i = 0; i < n; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            win.takeReport(reports[size_t(i)]);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            if (i < second)
                first += ms;
            if (i >= n - second)
                last += ms;
        }
        benchmark::DoNotOptimize(win.image().constBits());
        ++sessions;
    }
    state.counters["reports"] = double(n);
    state.counters["ms_per_report"] = total / (double(n) * sessions);
    state.counters["ms_per_report_max"] = worst;
    state.counters["ms_per_report_first_s"] = first / (double(second) * sessions);
    state.counters["ms_per_report_last_s"] = last / (double(second) * sessions);
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_DrawLineReports)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

SLATE_BENCHMARK_GUI_MAIN()

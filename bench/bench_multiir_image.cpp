// Cost of one repaint of the multi-IR signal image (the judgement of every pair, both receiver
// rows, the saved picture with its scale, and the widget) for a frame of 60 receivers and 1000
// emitters, each receiver seeing 200 of them, while a reader thread stores 1000 level reports a
// second into the level tables, as the level test does.
// Target: under 30 ms per repaint (the image repaints every 100 ms).

#include "bench/bench_gui_main.h"
#include "boards/families/multiir_leveltest.h"
#include "core/log.h"
#include "factorytest/multiir_imgwidget.h"
#include "factorytest/multiir_state.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kRecv = 60, kSend = 1000, kSeen = 200;

void setModel()
{
    MultiIRInfo &m = g_stCurMultiIRInfo;
    std::memset(m.acSubType, 0, sizeof m.acSubType);
    m.nTotalRecvNum = kRecv;
    m.nTotalSendNum = kSend;
    for (int j = 0; j < MULTIIR_MAX_RECV; ++j) {
        m.nSendNum[j] = j < kRecv ? kSeen : 0;
        m.nStartID[j] = (j * (kSend - kSeen)) / kRecv;
        m.nEndID[j] = m.nStartID[j] + kSeen - 1;
    }
    m.nBottomRecvNum = m.nTopRecvNum = 20;
    m.nRightRecvNum = m.nLeftRecvNum = 10;
}

// One data record of 27 levels for receiver r from sender first.
void makeRecord(unsigned char *b, int r, int first, int level)
{
    std::memset(b, 0, 64);
    const int last = first + 26;
    b[0] = 0x05, b[2] = 0x01, b[3] = 0x01, b[4] = uint8_t(r);
    b[5] = uint8_t(first & 0xFF), b[6] = uint8_t(first >> 8), b[7] = uint8_t(last & 0xFF), b[8] = uint8_t(last >> 8);
    for (int i = 0; i < 27; ++i) {
        const int v = level + (i * 37) % 300;
        b[9 + 2 * i] = uint8_t(v & 0xFF);
        b[10 + 2 * i] = uint8_t(v >> 8);
    }
}

void BM_SignalImageRepaint(benchmark::State &state)
{
    g_nDebugLevel = 0;
    setModel();
    g_nMultiIR8BitData = 0;
    g_nMultiIRMaxLevel = 5000;
    g_nSendImgShowing = 1; // the references stay as learned
    MultiIRTest_ClearTables();

    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    std::thread reader([&] {
        MultiIRLevelLearner learner;
        unsigned char b[64];
        int n = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            const int r = n % kRecv, block = (n / kRecv) % (kSeen / 27 + 1);
            makeRecord(b, r, g_stCurMultiIRInfo.nStartID[r] + std::min(block * 27, kSeen - 27), 2000 + n % 500);
            learner.take(MultiIRLevel_Classify(b, 64));
            ++n;
            ++reports;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    MultiIRImgWidget w;
    w.SetRunFlag(1);
    QImage target(w.size(), QImage::Format_RGB32);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        w.render(&target);
        benchmark::DoNotOptimize(w.analysis().errLightTotal);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    reader.join();
    state.counters["reports_per_s"] = reports.load() / std::max(seconds, 1e-9);
    state.counters["pairs"] = double(kRecv * kSeen);
    state.counters["image_width"] = double(w.width());
}
BENCHMARK(BM_SignalImageRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

SLATE_BENCHMARK_GUI_MAIN()

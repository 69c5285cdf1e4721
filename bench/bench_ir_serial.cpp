// IR boards: the cost of each packet parser per packet (the result goes to a null sink), and a
// serial IR board on a pseudo-terminal streaming 16-byte packets at the full rate of its line
// (57600 baud, 10 bits a byte: 360 packets a second) for a few seconds in real time, found by its
// discovery function and read by its reader thread. Every packet carries its own position, so
// each sample at the entry tap is matched to the packet it came from.
//
// Counters of the stream:
//   packets_written  packets the board wrote
//   samples          samples that reached the entry tap and matched a packet
//   packets_lost     packets_written - samples (expected 0)
//   unmatched        samples whose position names no written packet, or a packet a second time
//   latency_*_us     board write (just before the write on the pty) to the tap's receipt, steady
//                    clock: median, 99th percentile and maximum
//
// The log is off, as in the other reader benchmarks.

#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "platform/clock.h"
#include "platform/screens.h"
#include "tests/sim/ir_board.h"
#include "tests/support/pty_board.h"

#include <benchmark/benchmark.h>

#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using slate::sim::IrBoard;

const unsigned char *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

void BM_IrParse16(benchmark::State &state)
{
    const QByteArray p = IrBoard::touch16Fine(123456, 65432);
    double x, y;
    int aux;
    unsigned char flag;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IRCOM_PressXYPos16(bytesOf(p), p.size(), &x, &y, &aux, &flag));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_IrParse16);

void BM_IrParse8(benchmark::State &state)
{
    const QByteArray p = QByteArray::fromHex("FF5A10402020600F");
    double x, y;
    int aux;
    unsigned char flag;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IRCOM_PressXYPos8(bytesOf(p), p.size(), &x, &y, &aux, &flag));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_IrParse8);

void BM_IrParseUsb8(benchmark::State &state)
{
    const QByteArray p = QByteArray::fromHex("FF9A10402020600F");
    double x, y;
    int flag;
    unsigned char mode;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IRUSB_PressXYPos8(bytesOf(p), p.size(), &x, &y, &flag, &mode));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_IrParseUsb8);

constexpr int kBaud = 57600;
constexpr int kPacketsPerSecond = kBaud / 10 / 16; // 360
constexpr int kSeconds = 3;
constexpr int kPackets = kPacketsPerSecond * kSeconds;
constexpr auto kPeriod = std::chrono::microseconds(1000000 / kPacketsPerSecond);
constexpr int kComNo = 73; // pty port index 72

// Packet i sits at (kX0 + i % kRow, kY0 + i / kRow) board units.
constexpr int kX0 = 1000, kY0 = 2000, kRow = 4000;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

struct ReceiptSink
{
    ReceiptSink() : received(new std::atomic<int64_t>[kPackets])
    {
        for (int i = 0; i < kPackets; ++i)
            received[i] = 0;
        tap.cursor = [this](int comNo, const PENPOINTINFO &p) {
            const int64_t now = steadyNs();
            const int dx = p.Xpos / 100 - kX0, dy = p.Ypos / 100 - kY0;
            const int i = dy * kRow + dx;
            int64_t expected = 0;
            if (comNo != kComNo || dx < 0 || dx >= kRow || dy < 0 || i >= kPackets ||
                !received[i].compare_exchange_strong(expected, now))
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
    return sorted[std::min(sorted.size() - 1, sorted.size() * size_t(pct) / 100)];
}

void BM_IrSerialPtyFullRate(benchmark::State &state)
{
    const int savedLevel = g_nDebugLevel.load();
    g_nDebugLevel = 0;
    g_cPool = CConnectPool();
    resetPoolHooks();
    g_nTotalConnectNum = 8;
    DeviceScan_ResetFamilies();
    IR_Init();
    slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
    slate::setScreenProvider(&screens);

    for (auto _ : state) {
        state.PauseTiming();
        ReceiptSink sink;
        slate::test::PtyBoard board(kComNo);
        IrBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        if (!board.ok() ||
            deviceScanFamilies().IRCOM_Scan(kComNo - 1, board.comName().constData(), 0, 0, -1) != 0) {
            state.SkipWithError("the board was not found");
            break;
        }
        const int seq = g_cPool.GetSeq(kComNo);
        if (seq < 0 || !slate::waitUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000)) {
            state.SkipWithError("the reader did not start");
            break;
        }
        board.stopScript();

        std::vector<int64_t> written(kPackets, 0);
        std::vector<QByteArray> packets;
        packets.reserve(kPackets);
        for (int i = 0; i < kPackets; ++i)
            packets.push_back(IrBoard::touch16(kX0 + i % kRow, kY0 + i / kRow));
        state.ResumeTiming();
        std::thread writer([&] {
            auto next = Steady::now();
            for (int i = 0; i < kPackets; ++i) {
                std::this_thread::sleep_until(next);
                written[i] = steadyNs();
                board.send(packets[i], 0);
                next += kPeriod;
            }
        });
        writer.join();
        state.PauseTiming();
        slate::waitUntil([&] { return sink.samples.load() >= kPackets; }, 200);

        std::vector<double> latencyUs;
        latencyUs.reserve(kPackets);
        for (int i = 0; i < kPackets; ++i)
            if (const int64_t got = sink.received[i].load())
                latencyUs.push_back(double(got - written[i]) / 1000.0);
        std::sort(latencyUs.begin(), latencyUs.end());

        g_cPool.ConInfo[seq].nStatus = 1;
        slate::waitUntil([] { return g_nBoardReadersRunning.load() == 0; }, 3000);

        state.counters["packets_written"] = kPackets;
        state.counters["samples"] = sink.samples.load();
        state.counters["packets_lost"] = kPackets - sink.samples.load();
        state.counters["unmatched"] = sink.unmatched.load();
        state.counters["latency_p50_us"] = percentile(latencyUs, 50);
        state.counters["latency_p99_us"] = percentile(latencyUs, 99);
        state.counters["latency_max_us"] = latencyUs.empty() ? 0 : latencyUs.back();
        state.ResumeTiming();
    }

    slate::setScreenProvider(nullptr);
    g_nDebugLevel = savedLevel;
}
BENCHMARK(BM_IrSerialPtyFullRate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

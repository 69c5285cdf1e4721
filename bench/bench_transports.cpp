// Transport hot paths: EM frame extraction from a serial stream, the HID ring at 1000 reports per
// second, and the cost of a disabled log line with a hex argument.

#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/pty_board.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// 1 MB of EM frames, heartbeats and garbage in a fixed mix.
QByteArray syntheticStream()
{
    // The fixed seed yields the same byte mix on every run, so timings of different builds can be
    // compared.
    std::mt19937 rng(42);
    QByteArray s;
    while (s.size() < (1 << 20)) {
        // Kinds 0 to 5 add a 12-byte frame, 6 and 7 a 6-byte heartbeat, 8 and 9 five garbage
        // bytes. Garbage is taken modulo 0x7E, so it never holds a start byte and cannot fake a
        // frame head.
        const int kind = int(rng() % 10);
        if (kind < 6)
            s += QByteArray::fromHex("7E0901FA80102030405060CE");
        else if (kind < 8)
            s += QByteArray::fromHex("7E0401FA52CE");
        else
            for (int i = 0; i < 5; ++i)
                s += char(rng() % 0x7E);
    }
    return s;
}

void BM_FrameExtraction(benchmark::State &state)
{
    const QByteArray stream = syntheticStream();
    slate::test::PtyBoard board(61);
    COMDevice com;
    com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N');
    unsigned char frame[32];
    int64_t frames = 0;
    for (auto _ : state) {
        for (int pos = 0; pos < stream.size(); pos += 1024) {
            // 1024 is not a multiple of the 12-byte frame, so sends also cut frames in two. Each
            // chunk is drained until GetOnePack answers 0 or less before the next one goes out.
            board.send(stream.mid(pos, 1024));
            int flag = 0;
            while (com.GetOnePack(frame, &flag) > 0)
                ++frames;
        }
    }
    com.CloseCom();
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    // kAvgIterations divides the total, so the counter shows frames per pass over the stream.
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameExtraction)->Unit(benchmark::kMillisecond)->Iterations(3);

// A simulated board sends one report per millisecond for a second; the reader takes them from
// the ring. Each report carries its send time so the delivery latency can be measured.
void BM_HidRing1000Hz(benchmark::State &state)
{
    const char *path = "\\\\?\\hid#vid_4623&pid_011a&mi_01#bench#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        slate::test::FakeHidBus bus;
        bus.addDevice(path);
        HIDDevice dev;
        dev.OpenHID(path, 1);
        dev.CreateThread();
        constexpr int kReports = 1000;
        std::atomic<int> done{0};
        std::thread producer([&] {
            auto next = clock::now();
            for (int i = 0; i < kReports; ++i) {
                // Layout of the 16 bytes: sequence number at 0, send time at 4, the rest zero. The
                // reader below relies on these offsets.
                QByteArray payload(16, 0);
                const int64_t t = clock::now().time_since_epoch().count();
                std::memcpy(payload.data(), &i, sizeof i);
                std::memcpy(payload.data() + 4, &t, sizeof t);
                bus.pushReport(path, 0x02, payload);
                // The deadline advances from the previous deadline, not from the current time, so
                // one late wake-up does not shift the later reports.
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            done = 1;
        });
        std::vector<double> latencyUs;
        int received = 0, expected = 0, lost = 0;
        unsigned char buf[64];
        // done is read first: once it is 1 no more reports are pushed, and the loop only has to
        // empty the ring and the bus.
        while (!done.load() || dev.hid().unreadCount() > 0 || bus.queuedInput(path) > 0) {
            if (dev.ReadHID(buf, 64) <= 0)
                continue;
            int seq = 0;
            int64_t sent = 0;
            // The payload starts at buf + 1, behind the leading byte, so its offsets 0 and 4
            // become 1 and 5.
            std::memcpy(&seq, buf + 1, sizeof seq);
            std::memcpy(&sent, buf + 5, sizeof sent);
            latencyUs.push_back(double(clock::now().time_since_epoch().count() - sent) / 1000.0);
            // A gap counts as lost reports: with 5 expected and 8 arriving, 3 are added and 9 is
            // expected next.
            lost += seq - expected;
            expected = seq + 1;
            ++received;
        }
        producer.join();
        dev.CloseHID();
        // Reports missing at the end leave no gap to notice. If 997 was the last one seen,
        // expected is 998 and 2 more are added.
        lost += kReports - expected;
        std::sort(latencyUs.begin(), latencyUs.end());
        state.counters["received"] = received;
        state.counters["lost"] = lost;
        // With 1000 samples the sorted indexes are 500 and 990; with no samples both percentiles
        // are 0.
        state.counters["latency_p50_us"] = latencyUs.empty() ? 0 : latencyUs[latencyUs.size() / 2];
        state.counters["latency_p99_us"] = latencyUs.empty() ? 0 : latencyUs[latencyUs.size() * 99 / 100];
    }
}
BENCHMARK(BM_HidRing1000Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DisabledLogWithHex(benchmark::State &state)
{
    // The level is global to the process, so it is put back for whatever runs afterwards.
    const int saved = g_nDebugLevel.load();
    g_nDebugLevel = 0;
    unsigned char report[64];
    std::memset(report, 0x5A, sizeof report);
    for (auto _ : state) {
        benchmark::DoNotOptimize(report);
        Pub_LogMessage(LOG_COM, "bench", 6, "got [%s]", COM_BytesToHex(report, 64));
    }
    g_nDebugLevel = saved;
}
BENCHMARK(BM_DisabledLogWithHex);

} // namespace

// Stands outside the unnamed namespace because it defines main.
BENCHMARK_MAIN();

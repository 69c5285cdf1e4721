// From raw report bytes to the desktop, in real time: a simulated board is found by the real
// device scan and read by its family's reader thread, its samples pass the real input pipeline,
// and the recording system-input backend receives the pointer calls. A serial EM board on a
// pseudo-terminal and an IR touch board on the simulated HID bus.
//
// One sample at a time, a board's pace apart (5 ms): the report is written, and the time to the
// first backend call it causes is taken on the steady clock.
//
// Counters:
//   latency_p50_us, latency_p99_us, latency_max_us   report write to the first backend call
//   samples          reports whose call arrived
//   no_output        reports that caused no call within 100 ms
//
// The log is off.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/families_init.h"
#include "boards/families/hid_touch.h"
#include "boards/families/reader_state.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/clock.h"
#include "platform/screens.h"
#include "platform/serial.h"
#include "shell/module_links.h"
#include "tests/sim/em_board.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/program_links.h"
#include "tests/support/pty_board.h"
#include "tests/support/recording_input.h"
#include "tests/support/scan_settings.h"

#include <benchmark/benchmark.h>

#include <QRect>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kSpan = 32000; // the simulated boards report 0..kSpan on both axes
constexpr int kSamples = 400;
constexpr auto kPeriod = std::chrono::milliseconds(5);
constexpr auto kNoOutput = std::chrono::milliseconds(100);

// The recording backend that also notes the steady-clock time of each pointer call and wakes the
// benchmark thread.
class TimedDesktop : public slate::test::RecordingInput
{
public:
    void SetCursorPos(int x, int y) override
    {
        const Steady::time_point t = Steady::now();
        RecordingInput::SetCursorPos(x, y);
        note(t);
    }
    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        const Steady::time_point t = Steady::now();
        RecordingInput::mouse_event(flags, dx, dy, data);
        note(t);
    }
    // Waits until a call after the first `seen` ones has come; answers its time.
    bool waitBeyond(int seen, Steady::time_point *at)
    {
        std::unique_lock<std::mutex> l(m_lock);
        if (!m_cv.wait_for(l, kNoOutput, [&] { return int(m_times.size()) > seen; }))
            return false;
        *at = m_times[size_t(seen)];
        return true;
    }
    int count()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return int(m_times.size());
    }

private:
    void note(Steady::time_point t)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_times.push_back(t);
        }
        m_cv.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Steady::time_point> m_times;
};

// Pointer output without gestures, the program's module links, an empty pool with one screen.
struct Desktop
{
    Desktop()
    {
        g_nDebugLevel = 0;
        slate::test::emptyBoardPool();
        g_nIntegratedMachineType = 0;
        slate::setScreenProvider(&screens);
        slate::serial::catalog().setSysfsRoot(emptySys.path().toStdString(), emptySys.path().toStdString());
        slate::serial::catalog().setConfigDir("");
        g_nManufacture = 0;
        devtype = 0;
        slate::test::setPlainPointerOutput();
        g_nEnableTuio = 0;
        g_nUseSocketWithAPP = 0;
        slate::input::setEntryTap(nullptr);
        slate::test::installProgramLinks();
    }
    ~Desktop()
    {
        Pub_StopScan();
        for (auto &ci : g_cPool.ConInfo)
            if (ci.nStatus >= 2)
                ci.nStatus = 1;
        slate::waitUntil([] { return g_nBoardReadersRunning.load() == 0; }, 5000);
        slate::setScreenProvider(nullptr);
    }
    // The slot of the first board whose reader runs, -1 when none within maxMs.
    static int runningSlot(int maxMs)
    {
        int seq = -1;
        slate::waitUntil(
            [&] {
                for (int s = 0; s < MAX_POOL_NUM && seq < 0; ++s)
                    if (g_cPool.IsUsed(s) && g_cPool.ConInfo[s].nStatus >= 2)
                        seq = s;
                return seq >= 0;
            },
            maxMs, 10);
        return seq;
    }

    QTemporaryDir emptySys;
    slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
    TimedDesktop desktop;
};

// The calibration that spreads a board of 0..kSpan linearly over the screen: the nine targets
// 1/32 of the span inside the edges and in the middle.
void linearNine(int *xy)
{
    const int lo = kSpan / 32, mid = kSpan / 2, hi = kSpan - kSpan / 32;
    const int nine[18] = {mid, mid, lo, lo, mid, lo, hi, lo, hi, mid, hi, hi, mid, hi, lo, hi, lo, mid};
    std::copy(nine, nine + 18, xy);
}

// With the reader running, lets the fresh board settle (its first samples do not count) and
// resumes the timing; otherwise ends the benchmark with an error.
bool readerStarted(benchmark::State &state, bool running)
{
    if (running)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    else
        state.SkipWithError("the reader did not start");
    state.ResumeTiming();
    return running;
}

// Sends kSamples reports of a pen moving across the board (send(i, x, y) writes report i), one
// each period, and fills the counters with the delays to the desktop.
void measure(benchmark::State &state, TimedDesktop &desktop, const std::function<bool(int, int, int)> &send)
{
    std::vector<double> latencyUs;
    latencyUs.reserve(kSamples);
    int missing = 0;
    auto next = Steady::now();
    for (int i = 0; i < kSamples; ++i) {
        // A diagonal in small steps (a step beyond a tenth of the board is dropped as a jump),
        // a few board units more than one pixel each.
        const int x = kSpan / 4 + i * 40, y = kSpan / 4 + i * 30;
        std::this_thread::sleep_until(next);
        next += kPeriod;
        slate::input::waitOutputIdle();
        const int seen = desktop.count();
        const Steady::time_point written = Steady::now();
        if (!send(i, x, y)) {
            state.SkipWithError("the report could not be written");
            return;
        }
        Steady::time_point got;
        if (desktop.waitBeyond(seen, &got))
            latencyUs.push_back(std::chrono::duration<double, std::micro>(got - written).count());
        else
            ++missing;
    }
    std::sort(latencyUs.begin(), latencyUs.end());
    const auto pick = [&](double q) { return latencyUs.empty() ? 0.0 : latencyUs[size_t(q * (latencyUs.size() - 1))]; };
    state.counters["latency_p50_us"] = pick(0.5);
    state.counters["latency_p99_us"] = pick(0.99);
    state.counters["latency_max_us"] = latencyUs.empty() ? 0.0 : latencyUs.back();
    state.counters["samples"] = double(latencyUs.size());
    state.counters["no_output"] = missing;
}

void BM_EmPtyToDesktop(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The board outlives the reader: the desktop's end stops discovery first.
        slate::test::PtyBoard board(6);
        slate::sim::EmBoard sim;
        Desktop d;
        slate::test::setScanPasses(true, false);
        CONNECTINFO em{};
        em.boardType = 1;
        int nine[18];
        linearNine(nine);
        CALPOINT *points = g_pCalibratePoints[GetCalibrateSeq(em)];
        for (int i = 0; i < CALIBRATE_POINTS; ++i)
            points[i] = i < 9 ? CALPOINT{nine[2 * i], nine[2 * i + 1]} : CALPOINT{0, 0};

        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        const int comNo = board.comNo() + 1; // the serial pass numbers a board on COMn as n + 1
        if (!board.ok() || DeviceScan_Start() != 1) {
            state.SkipWithError("the board was not found");
            state.ResumeTiming();
            break;
        }
        const int seq = Desktop::runningSlot(15000);
        if (!readerStarted(state, seq >= 0 && g_cPool.ConInfo[seq].comNo == comNo))
            break;
        measure(state, d.desktop, [&](int, int x, int y) {
            // The board answers heartbeats on its own; the stream is pen frames only.
            return board.send(slate::sim::EmBoard::penFrame(x, y, 22000), 0);
        });
        state.PauseTiming();
        board.send(slate::sim::EmBoard::penFrame(kSpan / 2, kSpan / 2, 24000), 0);
        board.stopScript();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmPtyToDesktop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_HidToDesktop(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The bus and the board outlive the reader: the desktop's end stops discovery first.
        slate::test::FakeHidBus bus;
        slate::test::SimHidBoardDesc desc;
        desc.path = slate::test::kSimPath32;
        desc.boardType = 0;
        desc.irSubType = 0x3283;
        slate::test::SimHidBoard board(bus, desc);
        Desktop d;
        slate::test::setScanPasses(false, true);
        HID_ResetDiscovery();
        HIDTouch_ResetState();
        board.fillNewProtocolFlash("3283 IR", "SN-0001");
        int nine[18];
        linearNine(nine);
        std::vector<std::array<int, 2>> flash;
        for (int i = 0; i < CALIBRATE_POINTS; ++i)
            flash.push_back(i < 9 ? std::array<int, 2>{nine[2 * i], nine[2 * i + 1]} : std::array<int, 2>{0, 0});
        board.setCalibration(1, flash);
        if (DeviceScan_Start() != 1) {
            state.SkipWithError("the scan did not start");
            state.ResumeTiming();
            break;
        }
        // Listed at its first sighting, connected by the next pass (8 s later).
        const int seq = Desktop::runningSlot(30000);
        if (!readerStarted(state, seq >= 0 && slate::waitUntil([&] { return board.workMode() == 3; }, 2000, 10)))
            break;
        measure(state, d.desktop, [&](int, int x, int y) {
            QByteArray r;
            r.append(char(0x01)).append(char(0x07)).append(char(0x00));
            r.append(char(x & 0xFF)).append(char(x >> 8)).append(char(y & 0xFF)).append(char(y >> 8));
            return board.sendReport(r);
        });
        state.PauseTiming();
        QByteArray up;
        up.append(char(0x01)).append(char(0x04)).append(QByteArray(5, 0));
        board.sendReport(up);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HidToDesktop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

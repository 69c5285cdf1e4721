// A whole firmware burn of a 64 KiB image, and of a 256 KiB image over each protocol, through the newer flash protocol against the simulated
// board with no reply delay (the protocol's own pauses pass on a virtual clock): packages per
// second, and the share of the run spent in the exchange of the data packages alone.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/fu_protocol.h"
#include "burning/fw_protocol.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace slate::test;

namespace {

constexpr uint32_t kApp = 0x11223344;

SimHidBoardDesc boardDesc()
{
    return simTouchBoardDesc(2, 2, kApp);
}

// The burn tool's whole firmware burn of an image of kib KiB over the older (1) or newer (2)
// protocol: connect, (restart into the bootloader), the data packages, end. With logOff the log
// is off for the run.
void burnImage(benchmark::State &state, int protocol, int kib, bool logOff)
{
    FakeClock clock;
    ScopedClock scoped(&clock);
    BurnLinks_InstallBoards();
    std::strcpy(g_szDriverVersion, "20.05.12");
    const int level = g_nDebugLevel.load();
    if (logOff)
        g_nDebugLevel = 0;
    QByteArray image(kib * 1024, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 31);
    int64_t packages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HidDevList_Reset();
        HID_ResetDiscovery();
        FakeHidBus bus;
        SimHidBoardDesc d = protocol == 2 ? boardDesc() : simTouchBoardDesc(1, 0, kApp);
        if (protocol == 1) {
            d.path = kSimPath64;
            d.reportLength = 64;
        }
        SimHidBoard board(bus, d);
        g_nFwConnected = 0;
        state.ResumeTiming();
        const int rc = protocol == 1 ? FW_BurnToDevice(BURN_APP, image, BOARDINFO{}, BOARDINFO{}, KEYBOUNDINFO{})
                                     : FU_BurnToDevice(1, image, COMMBOARDINFO{}, BOARDINFO{});
        if (rc != 0)
            state.SkipWithError("burn failed");
        packages += g_nSentPkgNum;
        state.PauseTiming();
        BurnDev_Close(BurnDev_Tool());
        state.ResumeTiming();
    }
    g_nDebugLevel = level;
    state.counters["packages/s"] = benchmark::Counter(double(packages), benchmark::Counter::kIsRate);
    state.counters["s/package"] =
        benchmark::Counter(double(packages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 64 KiB over the newer protocol: 2048 data packages.
void BM_FirmwareBurn64K(benchmark::State &state)
{
    burnImage(state, 2, 64, false);
}
BENCHMARK(BM_FirmwareBurn64K)->Unit(benchmark::kMillisecond);

// 256 KiB over each protocol with the log off: host time per package against the zero-latency
// board.
void BM_FirmwareBurn256K(benchmark::State &state)
{
    burnImage(state, int(state.range(0)), 256, true);
}
BENCHMARK(BM_FirmwareBurn256K)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One data package exchange on an open device: where the time of a burn goes.
void BM_DataPackage(benchmark::State &state)
{
    FakeClock clock;
    ScopedClock scoped(&clock);
    BurnLinks_InstallBoards();
    FakeHidBus bus;
    SimHidBoard board(bus, boardDesc());
    HIDDevice dev;
    dev.OpenHID(kSimPath64, 1);
    unsigned char data[32] = {1, 2, 3};
    int rc = 0;
    FU_BurnStart(&dev, 1, 32, 0x99, 64 * 1024, &rc);
    int index = 0;
    for (auto _ : state) {
        FU_Burn(&dev, index++ % 2048, 32, 32, data, &rc);
        benchmark::DoNotOptimize(rc);
    }
    dev.CloseHID();
    state.counters["packages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataPackage)->Iterations(20000);

} // namespace

BENCHMARK_MAIN();

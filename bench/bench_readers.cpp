// Per-report cost of the board report decoders with the log off and a sink that counts the samples
// and drops them: the IR HID decoder, the common layout of multi-IR / CAP / TKCCD boards (one
// contact and ten), the standard touch module (six contacts) and the EM frame processor (serial and
// HID frames). A reader calls one of them for every report, so each should stay well under a
// microsecond.
//
// The sink is the entry tap's cursor function. The common-layout and standard-module decoders,
// which send up to ten samples a report, look the tap up once per report and call it for each
// sample, so it receives exactly the samples Pub_ProcessCursorData would be handed, and the figure
// is the decode plus one call per sample; the pipeline's own entry is measured by
// bench_sample_path. The IR HID decoder and the EM frame processor hand their one or two samples to
// Pub_ProcessCursorData, which passes them to the same tap.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/family_hooks.h"
#include "boards/families/hid_touch.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Drops whatever enters the pipeline; counts the samples so the work cannot be optimised away.
struct NullSink
{
    NullSink()
    {
        tap.cursor = [this](int, const PENPOINTINFO &) { ++samples; };
        tap.penLeft = [this](int, int, int, int) { ++samples; };
        tap.pentray = [](int, int, int) {};
        tap.button = [](int, int) {};
        tap.keyPress = [](int, int, int, int, int, int, int, int, int) {};
        g_nDebugLevel = 0;
        g_nEnableTuio = 0;
        g_nUseSocketWithAPP = 0;
        resetFamilyHooks();
        HIDTouch_ResetState();
        EMCOM_ResetPenState();
        g_cPool.ConInfo[0] = CONNECTINFO{};
        g_cPool.ConInfo[0].comNo = 601;
        g_cPool.ConInfo[0].nMaxPoints = 10;
        slate::input::setEntryTap(&tap);
    }
    ~NullSink() { slate::input::setEntryTap(nullptr); }
    slate::input::EntryTap tap;
    int64_t samples = 0;
};

using Report = std::array<unsigned char, 64>;

// Contact records of status, id, x and y little-endian, each record `stride` bytes from the last,
// after the report id.
Report contactReport(int contacts, int stride, int x)
{
    Report r{};
    r[0] = 1;
    for (int i = 0; i < contacts; ++i) {
        unsigned char *p = r.data() + 1 + stride * i;
        p[0] = 7;
        p[1] = static_cast<unsigned char>(i);
        p[2] = static_cast<unsigned char>((x + i) & 0xFF);
        p[3] = static_cast<unsigned char>((x + i) >> 8);
        p[4] = 0x20;
        p[5] = 0x03;
    }
    return r;
}

// The common layout and the IR HID decoder: 6-byte records.
Report commonReport(int contacts, int x)
{
    return contactReport(contacts, 6, x);
}

// The standard module: six 10-byte records and the contact count in byte 63.
Report stdReport(int x)
{
    Report r = contactReport(6, 10, x);
    r[63] = 6;
    return r;
}

// A pen-down sample frame: start, length, id, direction, command 11, x, y, frequency, end.
std::vector<unsigned char> emFrame(unsigned char start, int x, bool padded)
{
    std::vector<unsigned char> f = {
        start, 0x0B, 0x00, 0xFA, 0x11, static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(x >> 8),
        0xD0,  0x07, 0xF0, 0x55};
    if (padded)
        f.push_back(0x00); // HID frames close at byte 12
    f.push_back(0xCE);
    if (padded)
        f.resize(64, 0);
    return f;
}

void BM_IrHidDecoder(benchmark::State &state)
{
    NullSink sink;
    const Report a = commonReport(1, 1000), b = commonReport(1, 1001);
    double x = 0, y = 0;
    int reserved = 0;
    unsigned char rover = 0;
    bool odd = false;
    for (auto _ : state) {
        const Report &r = odd ? a : b;
        odd = !odd;
        benchmark::DoNotOptimize(IRHID_PressXYPos(601, r.data(), 32, &x, &y, &reserved, &rover));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples"] = benchmark::Counter(double(sink.samples), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IrHidDecoder);

// Argument: contacts in the report (1 or 10).
void BM_CommonDecoder(benchmark::State &state)
{
    NullSink sink;
    const int contacts = int(state.range(0));
    const Report a = commonReport(contacts, 1000), b = commonReport(contacts, 1001);
    bool odd = false;
    for (auto _ : state) {
        const Report &r = odd ? a : b;
        odd = !odd;
        benchmark::DoNotOptimize(IRMULTHID_PressXYPos(601, 0, r.data(), 64, 8));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples"] = benchmark::Counter(double(sink.samples), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonDecoder)->Arg(1)->Arg(10);

void BM_StdModuleDecoder(benchmark::State &state)
{
    NullSink sink;
    const Report a = stdReport(1000), b = stdReport(1001);
    bool odd = false;
    for (auto _ : state) {
        const Report &r = odd ? a : b;
        odd = !odd;
        benchmark::DoNotOptimize(IRStdModuleHID_PressXYPos(601, 0, r.data(), 64));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples"] = benchmark::Counter(double(sink.samples), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StdModuleDecoder);

// Argument 0: a serial frame (COM 1); 1: a HID report (COM 601, padded to 64 bytes).
void BM_EmFrameProcessor(benchmark::State &state)
{
    NullSink sink;
    const bool hid = state.range(0) == 1;
    const int comNo = hid ? 601 : 1;
    const unsigned char start = hid ? 0x80 : 0x7E;
    const std::vector<unsigned char> a = emFrame(start, 1000, hid), b = emFrame(start, 1001, hid);
    CONNECTINFO ci{};
    ci.firmwareType[1] = 35;
    FREQINFO windows{};
    EMCOM_SetFREQInfo(&ci, &windows);
    bool odd = false;
    for (auto _ : state) {
        const std::vector<unsigned char> &f = odd ? a : b;
        odd = !odd;
        benchmark::DoNotOptimize(EMCOM_PressXYPos(comNo, f.data(), int(f.size()), &windows, 1));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples"] = benchmark::Counter(double(sink.samples), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EmFrameProcessor)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

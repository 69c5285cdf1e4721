// Multi-IR recognition engine on pre-rendered frames of the frame simulator: a mid layout
// (1600 x 900 mm at 10 mm, 500 emitters, work mode 2) and the largest the engine's tables allow
// (2000 x 1000 mm at 6 mm, 1000 emitters), with 0, 1, 5 and 10 fingers. Whole frames (ring,
// levels, lines, crossings, candidates, tracking) and each stage alone; items/s is frames/s.

#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"
#include "tests/sim/multiir_frames.h"

#include <benchmark/benchmark.h>

using namespace slate::sim;

namespace {

class NullSink : public slate::multiir::Sink
{
public:
    void cursor(int, int, const PENPOINTINFO &) override {}
    void penLeft(int, int) override {}
    void refreshGui(int) override {}
};
NullSink g_sink;

const MultiIRGeometry &layout(int large)
{
    static const MultiIRGeometry mid = MultiIRGeometry::design("SIM-1600x900");
    static const MultiIRGeometry big = MultiIRGeometry::design("SIM-2000x1200");
    return large ? big : mid;
}

// Fingers spread over the frame, 10 mm wide.
std::vector<SimTouch> fingers(const MultiIRGeometry &g, int n)
{
    std::vector<SimTouch> t;
    for (int i = 0; i < n; ++i)
        t.push_back({i + 1, g.widthMm * (0.12 + 0.19 * (i % 5)) + 13.0 * (i / 5),
                     g.heightMm * (0.27 + 0.42 * (i / 5)) + 7.0 * i, 5});
    return t;
}

// Sets slot 0 up with the layout, learns the baseline, and renders the frame of n fingers.
std::vector<uint8_t> prepare(int large, int n)
{
    slate::multiir::setSink(&g_sink);
    const MultiIRGeometry &g = layout(large);
    g.applyTo(0);
    g_cBulkBuffer[0].ClearSwitchPending();
    MultiIRRenderer ren(g, 99u);
    ren.setNoise(1.0);
    std::vector<uint8_t> quiet, frame;
    for (int i = 0; i < 40 && g_cBaseInfo[0].Param().getBaseOK != 1; ++i) {
        ren.render({}, quiet);
        g_cBulkBuffer[0].PutOneBulkData(0, int(quiet.size()), quiet.data());
        while (MultiIR_ProcessPass(0) > 0) {
        }
    }
    ren.render(fingers(g, n), frame);
    return frame;
}

void pushFrame(const std::vector<uint8_t> &f)
{
    g_cBulkBuffer[0].PutOneBulkData(0, int(f.size()), f.data());
    while (MultiIR_ProcessPass(0) > 0) {
    }
}

void BM_MultiIR_Frame(benchmark::State &state)
{
    const std::vector<uint8_t> f = prepare(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        pushFrame(f);
    state.SetItemsProcessed(state.iterations());
}

void BM_MultiIR_Levels(benchmark::State &state)
{
    const std::vector<uint8_t> f = prepare(int(state.range(0)), int(state.range(1)));
    CBaseInfo &b = g_cBaseInfo[0];
    const uint8_t *values = f.data() + 64;
    for (auto _ : state) {
        b.ClearFrameMarks();
        for (int j = 0; j < b.m_nFullDataNum; ++j)
            b.SetIncrSignal(j, values[j]);
        benchmark::DoNotOptimize(b.m_nChangeNum);
    }
    state.SetItemsProcessed(state.iterations());
}

// The stages after the levels: the frame is pushed once so the levels are those of the frame.
void BM_MultiIR_Lines(benchmark::State &state)
{
    pushFrame(prepare(int(state.range(0)), int(state.range(1))));
    for (auto _ : state)
        benchmark::DoNotOptimize(g_cLinesInfo[0].RefreshAll());
    state.SetItemsProcessed(state.iterations());
}

void BM_MultiIR_Crossings(benchmark::State &state)
{
    pushFrame(prepare(int(state.range(0)), int(state.range(1))));
    g_cLinesInfo[0].RefreshAll();
    for (auto _ : state) {
        g_cCrossInfo[0].ComputeCrossings();
        benchmark::DoNotOptimize(g_cCrossInfo[0].m_nCrossNum);
    }
    state.SetItemsProcessed(state.iterations());
}

// Candidates (point groups) and tracking of one frame.
void BM_MultiIR_Tracking(benchmark::State &state)
{
    pushFrame(prepare(int(state.range(0)), int(state.range(1))));
    CLinesInfo &lines = g_cLinesInfo[0];
    CPrePoints &pre = g_cPrePoints[0];
    for (auto _ : state) {
        for (int i = 0; i < lines.m_nLineNum; ++i)
            lines.m_Lines[i].nUsed = 0;
        pre.m_nPreNum = 0;
        pre.FindCandidates(lines.GetActPointNum());
        pre.PostProcess2();
    }
    state.SetItemsProcessed(state.iterations());
}

void args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"large", "fingers"});
    for (int large : {0, 1})
        for (int n : {0, 1, 5, 10})
            b->Args({large, n});
}

} // namespace

BENCHMARK(BM_MultiIR_Frame)->Apply(args);
BENCHMARK(BM_MultiIR_Levels)->Apply(args);
BENCHMARK(BM_MultiIR_Lines)->Apply(args);
BENCHMARK(BM_MultiIR_Crossings)->Apply(args);
BENCHMARK(BM_MultiIR_Tracking)->Apply(args);

BENCHMARK_MAIN();

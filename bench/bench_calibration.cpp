// Cost of the calibration page: one sample through the acceptance rule with the log at level 6
// (into a temporary data folder), and one repaint of the whole 1920 x 1080 page on a strip step
// (targets, labels, the step's picture, the progress bar). Targets: under 50 us per sample and
// under 5 ms per repaint.

#include "bench/bench_gui_main.h"
#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "tests/support/test_env.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct PageBench
{
    slate::test::TestInstall install;
    std::unique_ptr<Calibrate> page;

    explicit PageBench(int points)
    {
        install.setUpConfigDir();
        g_nMainScreenX = 1920;
        g_nMainScreenY = 1080;
        g_nHotKeyFlag = 1;
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            if (g_cPool.IsUsed(s))
                g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
        CONNECTINFO ci{};
        ci.comNo = 3;
        ci.boardType = 2;
        ci.CalibratePoints = points;
        ci.CalibrateOffset = 500;
        ci.CalibrateJump = 0;
        HOTKEYINFO hi{};
        hi.expressKey = 2;
        hi.CheckKey = 1;
        hi.nHasLeftKey = hi.nHasRightKey = 4;
        g_cPool.AddToPool(ci, hi, FREQINFO{});
        gui_seqNo = g_cPool.GetSeq(3);
        g_gui_nCalibrateMode = 0;
        page = std::make_unique<Calibrate>();
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        page->resize(1920, 1080);
        page->OnInitDialog();
    }
    ~PageBench()
    {
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        g_cPool.RemoveFromPool(3);
    }
};

void BM_CalibrateSample(benchmark::State &state)
{
    PageBench b(1 << 29); // the run never completes: every sample is counted
    g_nDebugLevel = 6;
    int i = 0;
    for (auto _ : state) {
        b.page->OnWBClicked(20000 + (i & 7), 20000 - (i & 3));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("log level 6");
}
BENCHMARK(BM_CalibrateSample)->MinTime(0.3);

void BM_CalibrateRepaint(benchmark::State &state)
{
    PageBench b(0);
    // Nine targets accepted: the page shows the left strip's upper key with its picture.
    for (int k = 0; k < 9; ++k)
        b.page->OnWBClicked(1000 + 1000 * k, 2000 + 500 * k);
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        b.page->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CalibrateRepaint)->MinTime(0.3)->Unit(benchmark::kMicrosecond);

} // namespace

SLATE_BENCHMARK_GUI_MAIN()

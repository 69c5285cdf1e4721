// Cost of the hotkey test page per sample at the traffic of two boards in test mode, each with
// 10 touch ids at 200 Hz (2000 samples/s together), interleaved sample by sample: the route
// through the main window's test-point slot into the page image, with the repaint of what
// changed once per 60 Hz frame (every 33 samples). A sample of the other board redraws the
// header only; the second case redraws the whole page instead, for comparison.
// Target: under 200 us per sample.

#include "bench/bench_gui_main.h"
#include "calibration/calib_state.h"
#include "calibration/hotkeytest.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "shell/duzoraruvcomm.h"
#include "tests/support/test_env.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void addBoard(int comNo)
{
    CONNECTINFO ci{};
    ci.comNo = comNo;
    ci.boardType = 2;
    ci.ActScreenX = 1920;
    ci.ActScreenY = 1080;
    HOTKEYINFO hi{};
    hi.nHasLeftKey = hi.nHasRightKey = 4;
    hi.nHasLevelKey = 6;
    g_cPool.AddToPool(ci, hi, FREQINFO{});
    g_cPool.CalInfo[g_cPool.GetSeq(comNo)].IsCalibrateOK = 1;
}

void BM_TestPageTwoBoards(benchmark::State &state)
{
    const bool wholePage = state.range(0) == 1;
    slate::test::TestInstall install;
    install.setUpConfigDir();
    g_nMainScreenX = 1920;
    g_nMainScreenY = 1080;
    g_nHotKeyFlag = 1;
    g_nDebugLevel = 0;
    for (int s = 0; s < MAX_POOL_NUM; ++s)
        if (g_cPool.IsUsed(s))
            g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
    addBoard(3);
    addBoard(4);
    gui_seqNo = g_cPool.GetSeq(3);
    DuzoRaruvComm w;
    auto page = std::make_unique<HotKeyTest>();
    page->setAttribute(Qt::WA_DeleteOnClose, false);
    page->resize(1920, 1080);
    page->drawTestPage();
    page->show();
    HotKeyTest *p = page.get();
    PageReceivers &r = pageReceivers();
    r.testPageBoardChanged = [p, wholePage] {
        if (wholePage)
            p->drawTestPage();
        else
            p->drawBoardHeader();
    };
    r.testPagePoint = [p](int comNo, int type, const TESTPOINTINFO &pt) { p->drawAdjustPointImage(comNo, type, pt); };
    int i = 0;
    for (auto _ : state) {
        const int board = i & 1, id = (i >> 1) % 10, step = i / 20;
        TESTPOINTINFO pt{};
        pt.penID = pt.MTPenID = id;
        pt.OrgX = 3000 + 200 * step % 30000;
        pt.OrgY = 3000 + 3000 * id;
        pt.pixX = 100 + (7 * step) % 1700 + board * 20;
        pt.pixY = 100 + 90 * id;
        pt.penType = 1;
        w.GetTestPoint(3 + board, 0, pt);
        if (++i % 33 == 0)
            QApplication::processEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["target_us"] = 200;
    state.SetLabel(wholePage ? "whole page per board change" : "header per board change");
    r = PageReceivers();
    page.reset();
    g_cPool.RemoveFromPool(3);
    g_cPool.RemoveFromPool(4);
}
BENCHMARK(BM_TestPageTwoBoards)->Arg(0)->Arg(1)->MinTime(0.5)->Unit(benchmark::kMicrosecond);

} // namespace

SLATE_BENCHMARK_GUI_MAIN()

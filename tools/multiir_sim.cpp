// multiir_sim: runs the frame simulator's scenarios through the multi-IR recognition engine and
// prints, per scenario, the position error, misses, ghosts, latencies, id swaps and the engine's
// frame rate.
//
//   multiir_sim [--layout mid|large] [--scenario NAME]

#include "input/multiir/bulkbuffer.h"
#include "input/multiir/multiir_entry.h"
#include "input/multiir/prepoints.h"
#include "tests/sim/multiir_frames.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace slate::sim;

namespace {

class NullSink : public slate::multiir::Sink
{
public:
    void cursor(int, int, const PENPOINTINFO &) override {}
    void penLeft(int, int) override {}
    void refreshGui(int) override {}
};

// Engine frames per second over the scenario's pre-rendered frames (baseline already held).
double engineFps(const MultiIRGeometry &geo, const MultiIRScenario &sc)
{
    NullSink sink;
    slate::multiir::setSink(&sink);
    MultiIRRenderer ren(geo, 7u);
    ren.setNoise(sc.noise);
    std::vector<std::vector<uint8_t>> frames(sc.frames.size());
    for (size_t i = 0; i < sc.frames.size(); ++i)
        ren.render(sc.frames[i], frames[i]);
    std::vector<uint8_t> quiet;
    ren.render({}, quiet);
    if (!geo.applyTo(0))
        return 0;
    CBulkBuffer &buf = g_cBulkBuffer[0];
    buf.ClearSwitchPending();
    for (int i = 0; i < 100 && g_cBaseInfo[0].Param().getBaseOK != 1; ++i) {
        buf.PutOneBulkData(0, int(quiet.size()), quiet.data());
        while (MultiIR_ProcessPass(0) > 0) {
        }
    }
    const int reps = std::max(1, int(4000 / std::max<size_t>(1, frames.size())));
    const auto t0 = std::chrono::steady_clock::now();
    long n = 0;
    for (int r = 0; r < reps; ++r)
        for (const auto &f : frames) {
            buf.PutOneBulkData(0, int(f.size()), f.data());
            while (MultiIR_ProcessPass(0) > 0) {
            }
            ++n;
        }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    slate::multiir::setSink(nullptr);
    return s > 0 ? double(n) / s : 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string layout = "mid", only;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--layout") && i + 1 < argc) {
            layout = argv[++i];
        } else if (!strcmp(argv[i], "--scenario") && i + 1 < argc) {
            only = argv[++i];
        } else {
            // Asked for help: the usage on standard output and success; anything else is a
            // mistake: the usage on the error output and exit code 2.
            const bool help = !strcmp(argv[i], "--help") || !strcmp(argv[i], "-h");
            fprintf(help ? stdout : stderr, "usage: %s [--layout mid|large] [--scenario NAME]\n", argv[0]);
            return help ? 0 : 2;
        }
    }
    // The frames are laid out from the simulator's frame designs.
    const MultiIRGeometry geo = MultiIRGeometry::design(layout == "large" ? "SIM-2000x1200" : "SIM-1600x900");
    printf("layout %s (design %s): %.0f x %.0f mm, %d emitters, %d receivers, %d packets per frame, 10 mm fingers\n",
           layout.c_str(), geo.designName.c_str(), geo.widthMm, geo.heightMm, geo.sndTotal(), geo.rcvTotal(),
           geo.packNum());
    printf("%-24s %6s %8s %8s %8s %6s %6s %7s %7s %5s %9s\n", "scenario", "frames", "mean mm", "p95 mm", "max mm",
           "miss", "ghost", "detect", "release", "swaps", "frames/s");
    int failed = 0;
    for (const MultiIRScenario &sc : standardMultiIRScenarios(geo.widthMm, geo.heightMm)) {
        if (!only.empty() && sc.name != only)
            continue;
        const MultiIRResult r = runMultiIRScenario(geo, sc);
        if (!r.baselineOk) {
            printf("%-24s baseline not accepted\n", sc.name.c_str());
            ++failed;
            continue;
        }
        printf("%-24s %6d %8.2f %8.2f %8.2f %6d %6d %7.2f %7.2f %5d %9.0f\n", sc.name.c_str(), r.frames, r.meanErrMm,
               r.p95ErrMm, r.maxErrMm, r.misses, r.ghosts, r.detectLatency, r.releaseLatency, r.idSwaps,
               engineFps(geo, sc));
    }
    return failed ? 1 : 0;
}

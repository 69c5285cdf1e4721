#pragma once
// A simulated multi-IR touch frame: the frame laid out from a frame design (the common PCB kinds
// of "commpcb.dat" and a design of "pcbdesign.dat") by the frame design rules, a renderer that
// turns touches into per-pair levels (per-pair base levels, soft occlusion, noise, dead
// emitters) packed into bulk frames with their markers, and a runner that feeds scripted
// scenarios through the real recognition engine and measures the result.
//
// The simulator works the layout out itself, from the design's values: where every emitter and
// receiver lies and which emitters each receiver sees. The engine gets the same design files
// and computes its own tables from them, so the two agree only where both follow the rules.
// Frames are work-mode-2 frames: every emitter is read on four channels at once and the
// receivers of one side take the channels in turn (side-local position mod 4).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace slate::sim {

struct MultiIRReceiver
{
    double x = 0, y = 0; // mm
    int sndStart = 0, sndEnd = 0;
    int side = 0;    // 0 left (x = 0), 1 top (y = 0), 2 right, 3 bottom
    int channel = 0; // side-local position mod 4
    int L = -1, R = -1; // neighbouring emitters at the smaller and the larger coordinate
    int pos = 0;        // 1 at the side's smaller-coordinate end, 2 at the other
    int face = -1;      // the receiver opposite
    int LRcv = -1, RRcv = -1; // window ends on the opposite side
};

struct MultiIRGeometry
{
    double widthMm = 0, heightMm = 0;
    int tbsnd = 0, rlsnd = 0, tbrcv = 0, rlrcv = 0;
    std::vector<double> sndX, sndY;        // mm, by emitter number
    std::vector<MultiIRReceiver> receivers; // by receiver number
    std::string designDir, designName;      // the design files and the design it came from

    // Lays the frame out from design `name` of the design files in dir; false with the reason
    // in error for a design the rules make invalid or that the simulator does not lay out (a
    // second scan direction, no vertical sides, an extended frame, pitches below 9 mm, windows
    // that make two emitter sub-ranges).
    static bool fromDesign(const std::string &dir, const std::string &name, MultiIRGeometry &out,
                           std::string *error = nullptr);
    // A design of the simulator's own design files (tests/sim/designs); aborts when it cannot
    // be laid out.
    static MultiIRGeometry design(const std::string &name);
    static std::string defaultDesignDir();
    int sndTotal() const { return int(sndX.size()); }
    int rcvTotal() const { return int(receivers.size()); }
    // Values of one full-data frame and 64-byte packets of one bulk frame (work mode 2).
    int fullDataNum() const { return 4 * sndTotal(); }
    int packNum() const { return (fullDataNum() + 128 + 63) / 64; }
    // Sets the engine slot up from the same design files, through the engine's own design
    // store and design set-up, as a board's reader does; the design's work mode in *workMode.
    bool loadInto(int slot, int *workMode = nullptr) const;
    // loadInto, then the engine's FinishSet with the design's work mode: its result.
    int applyTo(int slot) const;
    // mm <-> engine logical units.
    int logX(double mm) const;
    int logY(double mm) const;
    double mmX(int logical) const { return logical * widthMm / 32767.0; }
    double mmY(int logical) const { return logical * heightMm / 32767.0; }
};

struct SimTouch
{
    int id;    // the script's own id
    double x, y, radius; // mm
};

class MultiIRRenderer
{
public:
    MultiIRRenderer(const MultiIRGeometry &geo, uint32_t seed);
    void setNoise(double sigma) { m_noise = sigma; }
    void setDeadEmitter(int snd);
    // Scales every base level (a drifting baseline), 1.0 = as learned.
    void setGain(double gain) { m_gain = gain; }
    // One bulk frame of full data for the touches, markers included (packNum() x 64 bytes).
    void render(const std::vector<SimTouch> &touches, std::vector<uint8_t> &frame, bool baseline = false);

private:
    const MultiIRGeometry &m_geo;
    std::mt19937 m_rng;
    std::normal_distribution<double> m_gauss{0.0, 1.0};
    std::vector<double> m_base; // per receiver and window offset
    std::vector<int> m_baseIndex;
    std::vector<char> m_dead;
    double m_noise = 0;
    double m_gain = 1.0;
};

// A scripted scenario: the touches of every frame after the baseline.
struct MultiIRScenario
{
    std::string name;
    double noise = 1.0;
    std::vector<int> deadEmitters;
    // Frames during which the board baseline is taken with a finger on the frame.
    int disturbedBaselineFrames = 0;
    std::vector<std::vector<SimTouch>> frames;
};

struct MultiIRResult
{
    std::string name;
    int frames = 0;
    int samples = 0;   // matched position samples
    double meanErrMm = 0, p95ErrMm = 0, maxErrMm = 0;
    int misses = 0;    // frames where a touch present for 3 frames had no report
    int ghosts = 0;    // reports far from every touch
    double detectLatency = 0;  // mean frames from the first frame of a touch to its first report
    double releaseLatency = 0; // mean frames from a lift to the up report
    int idSwaps = 0;
    int baselineOk = 0;
    int maxReportedAtOnce = 0;
};

// The standard scenario set of the frame simulator, placed for a 1600 x 900 mm frame; the taps
// near the edges and corners are placed for a frame of W x H mm.
std::vector<MultiIRScenario> standardMultiIRScenarios(double W = 1600, double H = 900);
// Runs a scenario through the engine of the slot (set up with geo) synchronously.
MultiIRResult runMultiIRScenario(const MultiIRGeometry &geo, const MultiIRScenario &sc, int slot = 0);

// Touch ids reported in the sink of the last run, per frame: (report id, type, x, y) logical.
struct MultiIRReport
{
    int frame, id, type, x, y;
};
const std::vector<MultiIRReport> &lastMultiIRReports();
int lastMultiIRPenLeftCount();

} // namespace slate::sim

// Start-up reads of the board data files at factory size: 100 multi-IR frame designs (with their
// common PCB kinds) and a multi_ir.dat of 50 frame models, each with 90 receivers and ten PCBs on
// every side. One iteration is one whole read of the file, as the program does at start.

#include "core/configdir.h"
#include "core/pool/boarddata.h"
#include "input/multiir/pcbdesign.h"
#include "tests/support/test_env.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// Builds the text of sections [1] to [10]. Section n is named PCB-8n, so the names run from PCB-8
// to PCB-80, the same set the commonpcb lines of pcbDesignDat draw on. Changing the naming here
// means changing it there too.
QByteArray commPcbDat()
{
    QByteArray out;
    for (int n = 1; n <= 10; ++n) {
        out += "[" + QByteArray::number(n) + "]\n";
        out += "name=PCB-" + QByteArray::number(8 * n) + " / emitters and receivers\n";
        out += "interval=" + QByteArray::number(9.0 + 0.5 * n) + " / mm\n";
        out += "rcvnum=" + QByteArray::number(8 + n) + "\n";
        out += "sndnum=" + QByteArray::number(16 + 8 * n) + "\n";
    }
    return out;
}

// Every key a design record has, with the remarks a factory file carries.
QByteArray pcbDesignDat(int designs)
{
    QByteArray out = "; frame designs of the factory line\n";
    for (int n = 1; n <= designs; ++n) {
        const QByteArray num = QByteArray::number(n);
        out += "[" + num + "]\n";
        out += "name=FRAME-" + QByteArray::number(55 + n) + "IN-" + num + "\n";
        // The ".5" is appended as text to an integer, so design 1 gets maxx=1210.5.
        out += "maxx=" + QByteArray::number(1200 + 10 * n) + ".5 / frame width, mm\n";
        out += "maxy=" + QByteArray::number(700 + 6 * n) + ".0 / frame height, mm\n";
        out += "offsetx=12.5\noffsety=10.0\nfailedlen=3.5\n";
        // 1 + n % 10 stays within 1 to 10, so each design names a kind that commPcbDat wrote:
        // design 9 gives PCB-80, design 10 wraps to PCB-8.
        out += "commonpcb=PCB-" + QByteArray::number(8 * (1 + n % 10)) + "\n";
        // The day stays between 10 and 29, so it has two digits and is valid in May for any count.
        out += "finishdt=2024-05-" + QByteArray::number(10 + n % 20) + "\n";
        out += "remarks=" + num + " / four sides, glass 4 mm, line 2\n";
        out += "pcbflag=1\nscandir=" + QByteArray::number(n % 2) + "\npcbcombine=0\n";
        for (int i = 0; i < 4; ++i) {
            // Each design gets a rotated order of its four sides, and odd designs add 4 to the
            // send values: design 1 writes sndseq 5, 6, 7, 4 and rcvseq 1, 2, 3, 0, design 2
            // writes 2, 3, 0, 1 for both.
            out += "sndseq" + QByteArray::number(i) + "=" + QByteArray::number((i + n) % 4 + 4 * (n % 2)) + "\n";
            out += "rcvseq" + QByteArray::number(i) + "=" + QByteArray::number((i + n) % 4) + "\n";
        }
        out += "pcbmode=1\nalgmethod=2\nstartpos=0\nminsignal=20\nmaxsignal=230\nleftjump=2\nrightjump=2\n"
               "hardwaretype=3\nspecialsndrate=0\nconfigdatatype=1\nbadTubeBaseValue=40\nminTubeValue=15\n"
               "lightTurnOnTime=8\nlightTurnOffTime=4\nworkMode=2\npcblenlimit=470 / mm\npcblenmin=190\n"
               "extendsize=0\n\n";
    }
    return out;
}

// The ranges of a model must agree with its totals: four sides of 180 ids and 90 receivers of 8
// ids each both cover 0 to 719, which is totalsendnum=720.
QByteArray multiIrDat(int models)
{
    QByteArray out = "; multi-IR frame models of the factory test\n";
    const char *sides[4] = {"bottom", "right", "top", "left"};
    for (int n = 1; n <= models; ++n) {
        const QByteArray num = QByteArray::number(n);
        out += "[" + num + "]\n";
        out += "subtype=MIR-" + num + "\n";
        // Written in hex without a prefix: model 1 lists "41 81 c1". With 50 models the three
        // series do not overlap, the first ending at 72.
        out += "supportlist=" + QByteArray::number(0x40 + n, 16) + " " + QByteArray::number(0x80 + n, 16) + " " +
               QByteArray::number(0xC0 + n, 16) + "\n";
        out += "totalrecvnum=90\ntotalsendnum=720\nmirroring=" + QByteArray::number(n % 2) + "\n";
        for (int s = 0; s < 4; ++s) {
            out += QByteArray(sides[s]) + "start=" + QByteArray::number(180 * s) + "\n";
            out += QByteArray(sides[s]) + "end=" + QByteArray::number(180 * s + 179) + "\n";
            // Bottom and top get 30 receivers, right and left 15, which adds up to
            // totalrecvnum=90.
            out += QByteArray(sides[s]) + "recvnum=" + QByteArray::number(s % 2 ? 15 : 30) + "\n";
            out += QByteArray(sides[s]) + "pcbnum=10\n";
        }
        for (int s = 0; s < 4; ++s)
            for (int k = 1; k <= 10; ++k) {
                const QByteArray side(sides[s]), kk = QByteArray::number(k);
                // Each PCB takes 18 ids, so ten fill a side exactly: PCB 10 of the right side runs
                // from 342 to 359, where rightend also lies.
                out += side + "pcbstart" + kk + "=" + QByteArray::number(180 * s + 18 * (k - 1)) + "\n";
                out += side + "pcbend" + kk + "=" + QByteArray::number(180 * s + 18 * k - 1) + " / pcb " + kk + "\n";
            }
        for (int i = 1; i <= 90; ++i) {
            out += "startid" + QByteArray::number(i) + "=" + QByteArray::number(8 * (i - 1)) + "\n";
            out += "endid" + QByteArray::number(i) + "=" + QByteArray::number(8 * i - 1) + "\n";
        }
        out += "\n";
    }
    return out;
}

// A configuration directory holding the three files.
struct Fixture
{
    slate::test::TestInstall install;
    qint64 designBytes = 0;
    qint64 modelBytes = 0;

    Fixture()
    {
        // Comes before the writes, which build their paths from g_szConfigPath.
        install.setUpConfigDir();
        designBytes = write("commpcb.dat", commPcbDat()) + write("pcbdesign.dat", pcbDesignDat(100));
        modelBytes = write("multi_ir.dat", multiIrDat(MULTIIR_MODEL_NUM));
    }
    // Returns the size of the generated text, which the benchmarks report as file_bytes.
    static qint64 write(const char *name, const QByteArray &text)
    {
        slate::test::TestInstall::writeFile(QString::fromLocal8Bit(g_szConfigPath) + '/' + QLatin1String(name), text);
        return text.size();
    }
};

Fixture &fixture()
{
    // Built on the first call and shared by both benchmarks, so the files are written once. Each
    // benchmark calls fixture() ahead of its loop to keep that work out of the measured time.
    static Fixture f;
    return f;
}

void BM_BoardData_FrameDesigns(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // Both tables are emptied so that every iteration loads from scratch; the clearing is part
        // of the measured time.
        g_cCommPcbTable.Clear();
        g_cPcbDesign.Clear();
        ReadCommPcbDat();
        ReadPcbDesignDat();
    }
    // Checked after the loop, outside the timing, so that an incomplete read is reported as an
    // error and not as a fast result.
    if (g_cPcbDesign.m_nNum != 100 || g_cCommPcbTable.m_nNum != 10)
        state.SkipWithError("the designs were not all read");
    state.counters["designs"] = g_cPcbDesign.m_nNum;
    state.counters["file_bytes"] = double(f.designBytes);
    // Only shown beside the result; nothing here compares the measured time with it.
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_BoardData_FrameDesigns)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_BoardData_MultiIrModels(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        g_nMultiIRNum = 0;
        ReadMultiIRDat();
    }
    // Index 89 holds endid90, the last key of each model: 8 * 90 - 1 = 719. Looking at it in the
    // last model shows that the read got to the end of the file, which the count alone would not.
    if (g_nMultiIRNum != MULTIIR_MODEL_NUM || g_astMultiIRInfo[MULTIIR_MODEL_NUM - 1].nEndID[89] != 719)
        state.SkipWithError("the models were not all read");
    state.counters["models"] = g_nMultiIRNum;
    state.counters["file_bytes"] = double(f.modelBytes);
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_BoardData_MultiIrModels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();

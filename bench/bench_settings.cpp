// Cost of the settings store: a full load of a complete settings file, and single-key reads.

#include "core/configdir.h"
#include "core/settings/cfgvars.h"
#include "core/settings/defaults.h"
#include "core/settings/ini.h"
#include "core/settings/load.h"
#include "core/settings/save.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// A complete settings file: the default file with every calibration table filled.
struct Fixture
{
    // Removes the folder and the settings in it when the fixture is destroyed.
    QTemporaryDir dir;
    QByteArray path;
    Fixture()
    {
        path = QFile::encodeName(dir.path() + QStringLiteral("/serverconfig.dat"));
        WriteDefaultServerConfig(path.constData());
        // Must precede the two saves below, which take no path of their own.
        std::strcpy(g_szConfigPath, QFile::encodeName(dir.path()).constData());
        for (int n = 0; n < BOARDCAL_ENTRIES; ++n)
            for (int p = 0; p < CALIBRATE_POINTS; ++p)
                g_stAutoCalInfo[n].points[p] = {n * 100 + p, p};
        SaveConfigToFile();
        SaveAutoCalInfo();
    }
};

Fixture &fixture()
{
    // Built on the first call and shared by both benchmarks; each calls it before its loop, so
    // writing the files is not timed.
    static Fixture f;
    return f;
}

void BM_FullLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // Constructed on every pass, so its set-up and destruction count towards the load.
        slate::settings::IniFile file(QFile::decodeName(f.path), slate::settings::IniFile::System);
        ReadCfgGroups(file);
    }
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

void BM_SingleKeyRead(benchmark::State &state)
{
    Fixture &f = fixture();
    // Keeps the compiler from discarding a result that nothing else uses.
    for (auto _ : state)
        benchmark::DoNotOptimize(GetConfigValue("COMMON/debuglevel", f.path.constData()));
}
BENCHMARK(BM_SingleKeyRead)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Cost of building the settings window offscreen: the form, its texts from lang.dat and the
// loading of every page (aim: well under 300 ms per window).

#include "bench/bench_gui_main.h"
#include "core/configdir.h"
#include "core/settings/lang.h"
#include "settingswindow/setconfigdetail.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_ConstructSettingsWindow(benchmark::State &state)
{
    QTemporaryDir dir;
    QByteArray lang;
    for (int n = 1; n < 1000; ++n)
        lang += "[STRID_" + QByteArray::number(n) + "]\nLANG_ENG=Text " + QByteArray::number(n) + "\n";
    QFile f(dir.path() + QStringLiteral("/lang.dat"));
    if (!f.open(QIODevice::WriteOnly) || f.write(lang) != lang.size()) {
        state.SkipWithError("cannot write lang.dat");
        return;
    }
    f.close();
    std::strcpy(g_szConfigPath, QFile::encodeName(dir.path()).constData());
    g_strLanguage = QStringLiteral("ENG");
    for (auto _ : state) {
        SetConfigDetail w;
        benchmark::DoNotOptimize(w.form());
    }
}
BENCHMARK(BM_ConstructSettingsWindow)->Unit(benchmark::kMillisecond);

} // namespace

SLATE_BENCHMARK_GUI_MAIN()

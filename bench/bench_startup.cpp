// Start-up of the driver to its event loop, and its resident memory there, against a plain Qt tray
// program (tray_baseline) started the same way. Both run offscreen with a temporary HOME, data,
// runtime and program folder, no boards, traffic held to loopback and virtual input devices
// written to files; SLATE_EXIT_AT_EVENT_LOOP makes each print its memory at the first turn of its
// event loop and end. The time is taken from the start of the process to that line.
//
// Warm: the same folders for every run after one untimed first run, so the settings exist and the
// files are in the page cache. Cold: fresh folders for every run (a first run: the program folder
// holds only what an installation brings, the settings are written anew), and, when this process
// may (root), the page cache dropped before each start; counter page_cache_dropped tells whether
// it was. Without root the program and libraries still come from the page cache.
// SLATE_BENCH_KEEP_PAGE_CACHE=1 leaves the cache alone even as root (on a shared machine).
//
// Each iteration starts the baseline and then the driver; the counters are medians over the
// iterations, and the ratios driver / baseline are those of the medians.

#include "shell/startup_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct Launch
{
    bool ok = false;
    double ms = 0;
    double rssKb = 0;
    double hwmKb = 0;
};

// A throw-away installation: program folder (the program and what lies beside it), data folder,
// HOME and runtime folder.
class Install
{
public:
    explicit Install(const QString &binary)
    {
        const QString from = QFileInfo(binary).absolutePath();
        QDir().mkpath(programDir() + QStringLiteral("/Config"));
        for (const QString &name : {QStringLiteral("libDodEdo.so"), QStringLiteral("libUsbInterrupt.so"),
                                    QStringLiteral("slate_daemon.qss"), QStringLiteral("Config/lang.dat"),
                                    QStringLiteral("Config/configpos.dat")})
            QFile::copy(from + '/' + name, programDir() + '/' + name);
        m_program = programDir() + '/' + QFileInfo(binary).fileName();
        QFile::copy(binary, m_program);
        for (const char *d : {"/data", "/home", "/run", "/uinput", "/autostart"})
            QDir().mkpath(m_root.path() + QLatin1String(d));
        QFile::setPermissions(m_root.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString programDir() const { return m_root.path() + QStringLiteral("/program"); }
    QString program() const { return m_program; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), m_root.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("SLATE_DATA_DIR"), m_root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("SLATE_AUTOSTART_DIR"), m_root.path() + QStringLiteral("/autostart"));
        env.insert(QStringLiteral("SLATE_UINPUT_DIR"), m_root.path() + QStringLiteral("/uinput"));
        env.insert(QStringLiteral("SLATE_TEST_LOOPBACK_ONLY"), QStringLiteral("1"));
        env.insert(QStringLiteral("SLATE_EXIT_AT_EVENT_LOOP"), QStringLiteral("1"));
        return env;
    }

    // Starts the program and waits for its event-loop line, then for its end.
    Launch run() const
    {
        Launch out;
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(programDir());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(m_program, QStringList());
        QByteArray line;
        while (!line.contains('\n') && p.waitForReadyRead(60000)) {
            line += p.readAllStandardOutput();
            const int at = line.indexOf("event-loop-running");
            if (at >= 0 && line.indexOf('\n', at) >= 0) {
                out.ms = double(t.nsecsElapsed()) / 1e6;
                line = line.mid(at);
                break;
            }
        }
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return out;
        }
        for (const QByteArray &field : line.left(line.indexOf('\n')).split(' ')) {
            if (field.startsWith("vmrss_kb="))
                out.rssKb = field.mid(9).toDouble();
            else if (field.startsWith("vmhwm_kb="))
                out.hwmKb = field.mid(9).toDouble();
        }
        out.ok = out.ms > 0 && out.rssKb > 0 && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return out;
    }

private:
    QTemporaryDir m_root;
    QString m_program;
};

// Drops the clean page cache (root only). False when this process may not.
bool dropPageCache()
{
    // The fresh installation's files go to disk first in any case, so that their write-back does
    // not fall into the timed start.
    ::sync();
    if (::geteuid() != 0 || qEnvironmentVariableIntValue("SLATE_BENCH_KEEP_PAGE_CACHE") == 1)
        return false;
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("1\n") == 2 && f.flush();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Startup(benchmark::State &state, bool cold)
{
    std::unique_ptr<Install> warmBase, warmDriver;
    if (!cold) {
        warmBase = std::make_unique<Install>(QStringLiteral(TRAY_BASELINE_BIN));
        warmDriver = std::make_unique<Install>(QStringLiteral(SLATE_DAEMON_BIN));
        // The first run writes the settings; the timed runs find them.
        if (!warmBase->run().ok || !warmDriver->run().ok) {
            state.SkipWithError("a first run did not reach its event loop");
            return;
        }
    }
    std::vector<double> ms[2], rss[2], hwm[2];
    bool dropped = cold;
    for (auto _ : state) {
        double driverMs = 0;
        for (int which = 0; which < 2; ++which) {
            std::unique_ptr<Install> fresh;
            const Install *install = which == 0 ? warmBase.get() : warmDriver.get();
            if (cold) {
                fresh = std::make_unique<Install>(which == 0 ? QStringLiteral(TRAY_BASELINE_BIN)
                                                             : QStringLiteral(SLATE_DAEMON_BIN));
                install = fresh.get();
                dropped = dropPageCache() && dropped;
            }
            const Launch l = install->run();
            if (!l.ok) {
                state.SkipWithError(which == 0 ? "the baseline did not reach its event loop"
                                               : "the driver did not reach its event loop");
                return;
            }
            ms[which].push_back(l.ms);
            rss[which].push_back(l.rssKb);
            hwm[which].push_back(l.hwmKb);
            driverMs = l.ms;
        }
        state.SetIterationTime(driverMs / 1000.0);
    }
    const double msBase = median(ms[0]), msDriver = median(ms[1]);
    const double rssBase = median(rss[0]), rssDriver = median(rss[1]);
    const double hwmBase = median(hwm[0]), hwmDriver = median(hwm[1]);
    state.counters["startup_ms_baseline"] = msBase;
    state.counters["startup_ms_driver"] = msDriver;
    state.counters["startup_ratio"] = msDriver / msBase;
    state.counters["vmrss_kb_baseline"] = rssBase;
    state.counters["vmrss_kb_driver"] = rssDriver;
    state.counters["vmrss_ratio"] = rssDriver / rssBase;
    state.counters["vmhwm_kb_baseline"] = hwmBase;
    state.counters["vmhwm_kb_driver"] = hwmDriver;
    state.counters["vmhwm_ratio"] = hwmDriver / hwmBase;
    state.counters["target_ratio"] = 1.5;
    if (cold)
        state.counters["page_cache_dropped"] = dropped ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_Startup/warm", BM_Startup, false)
        ->Iterations(15)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Startup/cold", BM_Startup, true)
        ->Iterations(7)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return runRegisteredBenchmarks(argc, argv);
}

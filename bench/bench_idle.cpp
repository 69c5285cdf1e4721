// The real program, idle: started offscreen in a temporary home, data and runtime folder, with the
// default settings and no board, left alone for a while and measured from outside through /proc.
//
// Counters:
//   cpu_pct          CPU time of all its threads over the measured period, in % of one core
//                    (from the per-thread run times in /proc/<pid>/task/*/schedstat, in ns)
//   cpu_pct_ticks    the same from the process's user and system ticks in /proc/<pid>/stat
//                    (whole ticks only: coarse over a short run)
//   wakeups_per_s    context switches (voluntary and involuntary) of all its threads per second,
//                    from /proc/<pid>/task/*/status
//   program_threads  threads of the program at the end of the period
//   threads_changed  threads that started or ended during the period (their switches are only
//                    partly counted)
//   seconds          the measured period
// Each thread's share is printed to stderr at the end, so a thread that wakes too often is named.
//
// The period is 120 s; SLATE_BENCH_IDLE_SECONDS sets another (a quick run). The program first
// gets a settling time (start-up and the first discovery pass are not idle), at most 10 s.
// SLATE_TEST_LOOPBACK_ONLY is set for it: it sends nowhere but loopback.
//
// BM_IdleControlServices: the two control services in this process, on free loopback ports, each
// with a connected client that sends nothing, measured the same way over the same period (after
// a settling time of 1 s). The benchmark's own thread sleeps meanwhile and is not counted.

#include "peripherals/control_services.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct ThreadFigures
{
    std::string name;
    long long runNs = 0;
    long long switches = 0;
};

QByteArray readProc(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::map<int, ThreadFigures> sampleThreads(pid_t pid)
{
    std::map<int, ThreadFigures> out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadFigures t;
        t.name = readProc(base + "/" + tid + "/comm").trimmed().toStdString();
        const QList<QByteArray> sched = readProc(base + "/" + tid + "/schedstat").split(' ');
        if (!sched.isEmpty())
            t.runNs = sched[0].toLongLong();
        for (const QByteArray &line : readProc(base + "/" + tid + "/status").split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        out[tid.toInt()] = t;
    }
    return out;
}

// utime + stime of the whole process (ended threads included), in ticks.
long long processTicks(pid_t pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : 0;
}

int envSeconds(const char *name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

void BM_IdleDriver(benchmark::State &state)
{
    const int seconds = envSeconds("SLATE_BENCH_IDLE_SECONDS", 120);
    const int settle = std::min(10, seconds);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        for (const char *d : {"home", "data", "run", "config", "uinput"})
            QDir().mkpath(root.path() + "/" + d);
        QFile::setPermissions(root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        std::vector<std::string> env;
        const auto replaced = [](const std::string &v) {
            for (const char *name : {"HOME=", "SLATE_DATA_DIR=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=",
                                     "QT_QPA_PLATFORM=", "SLATE_UINPUT_DIR=", "SLATE_TEST_LOOPBACK_ONLY="})
                if (v.rfind(name, 0) == 0)
                    return true;
            return false;
        };
        for (char **e = environ; *e; ++e)
            if (!replaced(*e))
                env.push_back(*e);
        const std::string r = root.path().toStdString();
        env.push_back("HOME=" + r + "/home");
        env.push_back("SLATE_DATA_DIR=" + r + "/data");
        env.push_back("XDG_RUNTIME_DIR=" + r + "/run");
        env.push_back("XDG_CONFIG_HOME=" + r + "/config");
        env.push_back("SLATE_UINPUT_DIR=" + r + "/uinput");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("SLATE_TEST_LOOPBACK_ONLY=1");
        std::vector<char *> envp;
        for (std::string &v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = SLATE_PROGRAM_PATH;
        char *argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));

        const auto t0 = std::chrono::steady_clock::now();
        const std::map<int, ThreadFigures> before = sampleThreads(pid);
        const long long ticks0 = processTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const std::map<int, ThreadFigures> after = sampleThreads(pid);
        const long long ticks1 = processTicks(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;

        kill(pid, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!alive || after.empty()) {
            state.SkipWithError("the program ended during the measurement");
            break;
        }

        long long runNs = 0, switches = 0;
        int changed = 0;
        std::fprintf(stderr, "idle driver, %.0f s: thread, run ms, switches/s\n", wall);
        for (const auto &[tid, a] : after) {
            auto b = before.find(tid);
            const ThreadFigures zero;
            const ThreadFigures &from = b == before.end() ? zero : b->second;
            if (b == before.end())
                ++changed;
            runNs += a.runNs - from.runNs;
            switches += a.switches - from.switches;
            std::fprintf(stderr, "  %6d %-16s %8.2f %8.2f\n", tid, a.name.c_str(), double(a.runNs - from.runNs) / 1e6,
                         double(a.switches - from.switches) / wall);
        }
        for (const auto &[tid, b] : before)
            if (!after.count(tid))
                ++changed;
        const double tick = double(sysconf(_SC_CLK_TCK));
        state.counters["cpu_pct"] = double(runNs) / 1e9 / wall * 100.0;
        state.counters["cpu_pct_ticks"] = double(ticks1 - ticks0) / tick / wall * 100.0;
        state.counters["wakeups_per_s"] = double(switches) / wall;
        state.counters["program_threads"] = double(after.size());
        state.counters["threads_changed"] = changed;
        state.counters["seconds"] = wall;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdleDriver)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A loopback client of a service that connects and then only waits.
int idleClient(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BM_IdleControlServices(benchmark::State &state)
{
    const int seconds = envSeconds("SLATE_BENCH_IDLE_SECONDS", 120);
    const int self = int(::syscall(SYS_gettid));
    for (auto _ : state) {
        state.PauseTiming();
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
        StartServiceThread();
        StartCentralCtrlSocketServiceThread();
        for (int i = 0; i < 1000 && (ControlService_ListenPort(false) == 0 || ControlService_ListenPort(true) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int app = idleClient(ControlService_ListenPort(false));
        const int central = idleClient(ControlService_ListenPort(true));
        if (app < 0 || central < 0) {
            state.SkipWithError("the services did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));

        const auto t0 = std::chrono::steady_clock::now();
        const std::map<int, ThreadFigures> before = sampleThreads(getpid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const std::map<int, ThreadFigures> after = sampleThreads(getpid());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        StopControlServices();
        ::close(app);
        ::close(central);

        long long runNs = 0, switches = 0;
        std::fprintf(stderr, "idle control services, %.0f s: thread, run ms, switches/s\n", wall);
        for (const auto &[tid, a] : after) {
            if (tid == self)
                continue;
            auto b = before.find(tid);
            const ThreadFigures zero;
            const ThreadFigures &from = b == before.end() ? zero : b->second;
            runNs += a.runNs - from.runNs;
            switches += a.switches - from.switches;
            std::fprintf(stderr, "  %6d %-16s %8.2f %8.2f\n", tid, a.name.c_str(), double(a.runNs - from.runNs) / 1e6,
                         double(a.switches - from.switches) / wall);
        }
        state.counters["cpu_pct"] = double(runNs) / 1e9 / wall * 100.0;
        state.counters["wakeups_per_s"] = double(switches) / wall;
        state.counters["service_threads"] = double(after.size() - 1);
        state.counters["seconds"] = wall;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdleControlServices)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

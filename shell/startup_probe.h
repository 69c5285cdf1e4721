#pragma once
// Start-up measurement hook: with the environment variable SLATE_EXIT_AT_EVENT_LOOP set, a
// program prints one line at the first turn of its event loop, with its resident memory, and
// then ends. The start-up benchmark times the line and compares it with a plain tray program.

#include <QByteArray>
#include <QFile>

#include <cstdio>

namespace slate::startup {

inline bool exitAtEventLoop()
{
    return qEnvironmentVariableIsSet("SLATE_EXIT_AT_EVENT_LOOP");
}

// "event-loop-running vmrss_kb=N vmhwm_kb=N" on standard output, flushed at once.
inline void printEventLoopRunning()
{
    long rss = -1, hwm = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    std::printf("event-loop-running vmrss_kb=%ld vmhwm_kb=%ld\n", rss, hwm);
    std::fflush(stdout);
}

} // namespace slate::startup

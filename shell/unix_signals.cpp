/*
 * Carries a signal out of its handler into the Qt event loop: the handler writes a byte to a pipe,
 * and a socket notifier drains it and runs g_action.
 */
#include "shell/unix_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace slate {

namespace {
int g_pipe[2] = {-1, -1};
std::function<void()> g_action; // GUI thread only

void handler(int)
{
    // write() is allowed in a signal handler. If the pipe is full the byte is dropped, but those
    // already there wake the notifier.
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
}
} // namespace

void setQuitAction(std::function<void()> onSignal)
{
    g_action = std::move(onSignal);
}

void installQuitSignals(std::function<void()> onSignal)
{
    setQuitAction(std::move(onSignal));
    // A second call only replaces the action.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *n = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(n, &QSocketNotifier::activated, [] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (g_action)
            g_action();
    });
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

} // namespace slate

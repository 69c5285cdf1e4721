#pragma once
// Whether every other thread of this process is blocked (on a lock, a condition, a descriptor or
// a sleep) rather than running or waiting for a core. Tests that move a virtual clock by hand
// move it only then: a reader still taking a frame, a simulated board still writing its answer or
// the output thread still carrying out an action cannot be overtaken by the clock, however slowly
// a loaded machine lets them run. The same question about a child process serves tests that steer
// the clock of the program they started.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace slate::test {

// Whether every thread of process pid but skipTid is blocked. A process that is gone counts as
// blocked (nothing of it can still run); an unreadable task list as well (the caller's own
// conditions decide then).
inline bool threadsBlocked(long pid, long skipTid = 0)
{
    char taskDir[64];
    std::snprintf(taskDir, sizeof taskDir, "/proc/%ld/task", pid);
    DIR *dir = opendir(taskDir);
    if (!dir)
        return true;
    bool blocked = true;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::atol(e->d_name) == skipTid)
            continue;
        char path[400];
        std::snprintf(path, sizeof path, "%s/%s/stat", taskDir, e->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // the thread has just ended
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // "tid (name) S ...": the state follows the last parenthesis (a name may hold one).
        const char *close = std::strrchr(buf, ')');
        if (close && close[1] == ' ' && close[2] == 'R') {
            blocked = false;
            break;
        }
    }
    closedir(dir);
    return blocked;
}

inline bool otherThreadsBlocked()
{
    return threadsBlocked(long(getpid()), long(syscall(SYS_gettid)));
}

// Whether nothing is in flight on the loopback TCP connections to or from port: every
// connection's send queue is acknowledged and its receive queue read. A sender's bytes count as
// sent only once the receiving socket acknowledged them, so bytes still on their way through the
// loopback device keep the answer false.
inline bool loopbackTcpQuiet(int port)
{
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE *f = std::fopen(table, "re");
        if (!f)
            continue;
        char line[512];
        bool quiet = true;
        if (!std::fgets(line, sizeof line, f)) { // the header
            std::fclose(f);
            continue;
        }
        while (quiet && std::fgets(line, sizeof line, f)) {
            char local[64], remote[64];
            unsigned state = 0, tx = 0, rx = 0;
            if (std::sscanf(line, " %*[^:]: %63s %63s %x %x:%x", local, remote, &state, &tx, &rx) != 5)
                continue;
            const char *lp = std::strrchr(local, ':'), *rp = std::strrchr(remote, ':');
            if (!lp || !rp || state == 0x0A) // a listening socket's queues count connections
                continue;
            if (std::strtol(lp + 1, nullptr, 16) == port || std::strtol(rp + 1, nullptr, 16) == port)
                quiet = tx == 0 && rx == 0;
        }
        std::fclose(f);
        if (!quiet)
            return false;
    }
    return true;
}

} // namespace slate::test

#pragma once
// Whether every other thread of this process is blocked (on a lock, a condition, a descriptor or
// a sleep) rather than running or waiting for a core. Tests that move a virtual clock by hand
// move it only then: a reader still taking a frame, a simulated board still writing its answer or
// the output thread still carrying out an action cannot be overtaken by the clock, however slowly
// a loaded machine lets them run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace slate::test {

inline bool otherThreadsBlocked()
{
    const long self = syscall(SYS_gettid);
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return true; // no way to tell: behave as before (the caller's own conditions decide)
    bool blocked = true;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::atol(e->d_name) == self)
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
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

} // namespace slate::test

#pragma once
// Log lines of the platform layer. The layer knows nothing above it: the program's log writer
// installs itself here at start (core/log.cpp). Without a sink, or when the sink does not want a
// line's level, the line is dropped without being formatted.

#include <cstdarg>

namespace slate::platform {

struct LogSink
{
    // Whether a line of this level is written.
    bool (*wanted)(int level) = nullptr;
    // Writes one line: the name of the function that logs, its level, printf format and arguments.
    void (*write)(const char *name, int level, const char *format, va_list args) = nullptr;
};

void setLogSink(const LogSink &sink);
bool logWanted(int level);
void logLine(const char *name, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

} // namespace slate::platform

#define PLATFORM_LOG(name, level, ...)                                                                                 \
    do {                                                                                                               \
        if (slate::platform::logWanted(level))                                                                         \
            slate::platform::logLine((name), (level), __VA_ARGS__);                                                    \
    } while (0)

/*
 * Passes log lines to two installed function pointers, kept as separate atomics so that logging
 * threads need no lock.
 */
#include "platform/log_sink.h"

#include <atomic>

namespace slate::platform {

namespace {
// Set once at start, read by every thread that logs.
std::atomic<bool (*)(int)> g_wanted{nullptr};
std::atomic<void (*)(const char *, int, const char *, va_list)> g_write{nullptr};
} // namespace

void setLogSink(const LogSink &sink)
{
    // The writer is stored before the filter, so a thread that sees a first sink's filter also
    // finds its writer.
    g_write.store(sink.write);
    g_wanted.store(sink.wanted);
}

bool logWanted(int level)
{
    const auto wanted = g_wanted.load(std::memory_order_acquire);
    return wanted && g_write.load(std::memory_order_acquire) && wanted(level);
}

void logLine(const char *name, int level, const char *format, ...)
{
    const auto write = g_write.load(std::memory_order_acquire);
    if (!write)
        return;
    va_list ap;
    va_start(ap, format);
    write(name, level, format, ap);
    va_end(ap);
}

} // namespace slate::platform

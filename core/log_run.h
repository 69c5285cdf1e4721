#pragma once
// A run of invalid outside input (garbage bytes, malformed frames) logged once instead of per
// byte or frame: the first item of a run is logged with its own text, the rest are counted, and
// a summary "<what>: ... N more" is written when the run ends (valid input, the reader leaving)
// and at most once a second while it lasts. One instance serves one reader: the readers keep
// theirs per thread (thread_local) or as a member.

#include "core/log.h"

#include <cstdint>

class LogRun
{
public:
    LogRun(int channel, const char *name, int level, const char *what)
        : m_channel(channel), m_name(name), m_level(level), m_what(what)
    {
    }
    ~LogRun() { end(); }
    LogRun(const LogRun &) = delete;
    LogRun &operator=(const LogRun &) = delete;

    // One more invalid item. Nothing is formatted unless the line is logged.
    void hit(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The run ends: the items counted since the last line are summed up in one line.
    void end();

    bool inRun() const { return m_inRun; }
    int64_t pending() const { return m_more; } // items counted and not yet logged

    // Summaries while a run lasts come at most this often.
    static constexpr int kSummaryMs = 1000;

private:
    int m_channel;
    const char *m_name;
    int m_level;
    const char *m_what;
    bool m_inRun = false;
    int64_t m_more = 0;
    int64_t m_lastLineMs = 0;
};

/*
 * Turns a stream of hits into one full line followed by counted summaries; end() closes the run,
 * so the next hit logs its own text again.
 */
#include "core/log_run.h"

#include "platform/clock.h"

#include <cstdarg>

void LogRun::hit(const char *format, ...)
{
    if (!Pub_LogWanted(m_channel, m_level))
        return;
    if (!m_inRun) {
        m_inRun = true;
        m_more = 0;
        m_lastLineMs = slate::nowMs();
        va_list args;
        va_start(args, format);
        Pub_LogWriteV(m_channel, m_name, m_level, format, args);
        va_end(args);
        return;
    }
    ++m_more;
    // Measured from the last written line and checked only on a hit, so a remaining count waits
    // for end().
    if (slate::elapsedMs(m_lastLineMs) >= kSummaryMs) {
        Pub_LogWrite(m_channel, m_name, m_level, "%s: ... %lld more", m_what, static_cast<long long>(m_more));
        m_more = 0;
        m_lastLineMs = slate::nowMs();
    }
}

void LogRun::end()
{
    if (!m_inRun)
        return;
    if (m_more > 0 && Pub_LogWanted(m_channel, m_level))
        Pub_LogWrite(m_channel, m_name, m_level, "%s: ... %lld more", m_what, static_cast<long long>(m_more));
    m_inRun = false;
    m_more = 0;
}

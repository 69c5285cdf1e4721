#pragma once
// The test's side of a program started as a child process on a clock the test steers: the control
// file lives in a folder of the test, the child finds it through SLATE_TEST_CLOCK, and the test
// holds the child's time, moves it on by exact steps and lets it run again.

#include "platform/shared_clock.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace slate::test {

class ChildClock
{
public:
    explicit ChildClock(const QString &folder)
        : m_path(folder + QStringLiteral("/program.clock")),
          m_state(mapSharedClock(QFile::encodeName(m_path).constData(), true))
    {
    }
    ~ChildClock() { unmapSharedClock(m_state); }
    ChildClock(const ChildClock &) = delete;
    ChildClock &operator=(const ChildClock &) = delete;

    bool ok() const { return m_state != nullptr; }
    void addTo(QProcessEnvironment &env) const { env.insert(QStringLiteral("SLATE_TEST_CLOCK"), m_path); }

    int64_t nowMs() { return sharedClockNow(*m_state); }
    void hold() { sharedClockHold(*m_state); }
    void advance(int64_t ms) { sharedClockAdvance(*m_state, ms); }
    void run() { sharedClockRun(*m_state); }

private:
    QString m_path;
    SharedClockState *m_state;
};

} // namespace slate::test

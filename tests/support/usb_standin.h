#pragma once
// The stand-in interrupt library as a test drives it: the program loads it from the stand-in
// folder (set as program folder while this object lives); the test queues the board's answers
// and packets and reads what the program wrote.

#include "platform/paths.h"

#include <QByteArray>
#include <QLibrary>

namespace slate::test {

class UsbStandIn
{
public:
    UsbStandIn() : m_lib(QStringLiteral(SLATE_STANDIN_DIR "/libUsbInterrupt.so"))
    {
        if (!m_lib.load())
            return;
        m_reset = reinterpret_cast<void (*)(int, int)>(m_lib.resolve("StandIn_Reset"));
        m_queue = reinterpret_cast<void (*)(const char *, int)>(m_lib.resolve("StandIn_QueueAnswer"));
        m_writes = reinterpret_cast<int (*)(char *, int)>(m_lib.resolve("StandIn_Writes"));
        m_opened = reinterpret_cast<int (*)()>(m_lib.resolve("StandIn_Opened"));
        m_failAfter = reinterpret_cast<void (*)(int, int)>(m_lib.resolve("StandIn_FailOpensAfter"));
        slate::paths::setProgramDirOverride(QStringLiteral(SLATE_STANDIN_DIR));
        reset();
    }
    ~UsbStandIn() { slate::paths::setProgramDirOverride(QString()); }

    bool ok() const { return m_reset && m_queue && m_writes && m_opened && m_failAfter; }
    // Empties the queue and the record of writes; the open answers openResult (0 success).
    void reset(int openResult = 0) { m_reset(openResult, -1); }
    void queue(const QByteArray &bytes) { m_queue(bytes.constData(), bytes.size()); }
    QByteArray writes()
    {
        char buf[1024];
        return QByteArray(buf, m_writes(buf, sizeof buf));
    }
    int opened() { return m_opened(); }
    // The next n opens succeed, later ones answer result.
    void failOpensAfter(int n, int result) { m_failAfter(n, result); }

private:
    QLibrary m_lib;
    void (*m_reset)(int, int) = nullptr;
    void (*m_queue)(const char *, int) = nullptr;
    int (*m_writes)(char *, int) = nullptr;
    int (*m_opened)() = nullptr;
    void (*m_failAfter)(int, int) = nullptr;
};

} // namespace slate::test

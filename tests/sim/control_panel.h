#pragma once
// A simulated control panel: takes 11-byte command frames 7F 08 99 A2 B3 C4 02 FF 01 command CF
// and answers 12 bytes 7F 0A 99 A2 B3 C4 02 FF 01 command type CF (the handshake 0x31 carries
// the panel type at byte 10). It can answer the handshake with a wrong end byte, stay silent, or
// stay silent for a count of frames. Plug answer() into a PtyBoard script.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>

namespace slate::sim {

struct ControlPanel
{
    // The test may change these while the panel runs.
    std::atomic<int> panelType{3};
    std::atomic<bool> silent{false};
    std::atomic<bool> badEndByte{false}; // byte 11 of every answer is not 0xCF
    std::atomic<int> ignoreNext{0};      // frames left unanswered before the panel answers again

    QByteArray answer(const QByteArray &received);
    QList<QByteArray> frames() const; // every whole frame received

    static QByteArray command(int cmd);

private:
    mutable std::mutex m_lock;
    QByteArray m_pending;
    QList<QByteArray> m_frames;
};

} // namespace slate::sim

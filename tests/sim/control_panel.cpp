/*
 * Cuts a received byte stream into 11-byte frames and answers each one unless the test has
 * silenced it, so a frame split over several calls is answered once complete. One mutex guards the
 * leftover bytes and the frame log.
 */
#include "tests/sim/control_panel.h"

namespace slate::sim {

QByteArray ControlPanel::command(int cmd)
{
    QByteArray f = QByteArray::fromHex("7F0899A2B3C402FF01");
    f.append(char(cmd)).append(char(0xCF));
    return f;
}

QByteArray ControlPanel::answer(const QByteArray &received)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_pending += received;
    QByteArray out;
    for (;;) {
        const int start = m_pending.indexOf(char(0x7F));
        if (start < 0) {
            m_pending.clear();
            break;
        }
        m_pending.remove(0, start);
        if (m_pending.size() < 11)
            break;
        const QByteArray frame = m_pending.left(11);
        m_pending.remove(0, 11);
        // Logged before the silence checks, so unanswered frames still show up in frames().
        m_frames.append(frame);
        // silent is tested first, so ignoreNext does not count down meanwhile.
        if (silent)
            continue;
        if (ignoreNext > 0) {
            --ignoreNext;
            continue;
        }
        QByteArray a = QByteArray::fromHex("7F0A99A2B3C402FF01");
        a.append(frame[9]).append(char(frame[9] == 0x31 ? panelType.load() : 0)).append(char(badEndByte ? 0xCE : 0xCF));
        out += a;
    }
    return out;
}

QList<QByteArray> ControlPanel::frames() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_frames;
}

} // namespace slate::sim

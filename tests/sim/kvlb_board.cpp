/*
 * Simulates two unrelated boards that share only the habit of buffering input until a command is
 * complete. KvlbBoard searches the stream for a valid handshake, stores its key, and scrambles
 * later reports and heartbeats with it. VgBoard cuts the stream into fixed 32-byte blocks and
 * answers by their text. Keys and counters are atomic and the command log has a lock, so another
 * thread can read them while answer() runs.
 */
#include "tests/sim/kvlb_board.h"

#include "boards/families/kvlb.h"

namespace slate::sim {

QByteArray KvlbBoard::answer(const QByteArray &received)
{
    m_pending += received;
    QByteArray out;
    for (;;) {
        // Bytes before the first FF can't begin a handshake and are dropped.
        const int at = m_pending.indexOf(char(0xFF));
        if (at < 0) {
            m_pending.clear();
            return out;
        }
        m_pending.remove(0, at);
        if (m_pending.size() < KVLB_HANDSHAKE_LEN)
            return out;
        const auto b = [&](int i) { return static_cast<unsigned char>(m_pending.at(i)); };
        const unsigned char key = b(1);
        bool tagsOk = b(6) == 0;
        for (int i = 0; i < 4; ++i)
            tagsOk = tagsOk && (b(2 + i) ^ key) == KVLB_TAG[i];
        if (!tagsOk) {
            // Drops only the FF, so a real handshake that starts inside the rejected bytes is
            // still found.
            m_pending.remove(0, 1);
            continue;
        }
        m_pending.remove(0, KVLB_HANDSHAKE_LEN);
        m_key = key;
        ++m_handshakes;
        // model must have at least five characters; further ones are not sent.
        for (int i = 0; i < 5; ++i)
            out.append(char(static_cast<unsigned char>(model.at(i)) ^ key));
    }
}

QByteArray KvlbBoard::report(int status, int x, int y) const
{
    // Before the first handshake m_key is -1, which becomes 0xFF here. X and Y hold 14 bits: 300
    // is sent as 44, then 2, each XORed with the key.
    const unsigned char key = static_cast<unsigned char>(m_key.load());
    const unsigned char r[5] = {static_cast<unsigned char>(status), static_cast<unsigned char>(x & 0x7F),
                                static_cast<unsigned char>((x >> 7) & 0x7F), static_cast<unsigned char>(y & 0x7F),
                                static_cast<unsigned char>((y >> 7) & 0x7F)};
    QByteArray out;
    for (unsigned char v : r)
        out.append(char(v ^ key));
    return out;
}

QByteArray KvlbBoard::heartbeat() const
{
    const unsigned char key = static_cast<unsigned char>(m_key.load());
    QByteArray out;
    for (char c : QByteArray("IDLE "))
        out.append(char(static_cast<unsigned char>(c) ^ key));
    return out;
}

QByteArray VgBoard::answer(const QByteArray &received)
{
    m_pending += received;
    QByteArray out;
    // Blocks are counted from the first byte received with no search for a start, so one lost byte
    // shifts every later command.
    while (m_pending.size() >= 32) {
        const QByteArray cmd = m_pending.left(32);
        m_pending.remove(0, 32);
        {
            std::lock_guard<std::mutex> l(m_lock);
            // Logs the first letter of every block, including those that get no answer.
            m_commands.append(cmd.at(0));
        }
        if (cmd.startsWith("ATRFH\r\n"))
            out += handshakeAnswer;
        else if (cmd.at(0) == 'V')
            out += version;
        else if (cmd.at(0) == 'M')
            out += penType;
        else if (cmd.at(0) == 'C')
            ++m_heartbeats;
    }
    return out;
}

// Unlike the KVLB report this one is sent without a key. Any pen other than 2 is reported as F1.
QByteArray VgBoard::report(int pen, int status, int x, int y)
{
    QByteArray r;
    r.append(char(pen == 2 ? 0xF2 : 0xF1)).append(char(status));
    r.append(char(x & 0x7F)).append(char((x >> 7) & 0x7F)).append(char(y & 0x7F)).append(char((y >> 7) & 0x7F));
    return r;
}

QByteArray VgBoard::commands() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_commands;
}

} // namespace slate::sim

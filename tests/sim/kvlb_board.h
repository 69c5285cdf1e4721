#pragma once
// Simulated serial boards of the smaller EM families, to plug into a PtyBoard script:
// - a KVLB board: checks the handshake's tags against its key, answers its model name XORed with
//   the key, and XORs its reports with it;
// - a VG EM board: answers the 32-byte text commands (handshake, version, pen type) and counts the
//   host's heartbeats.

#include <QByteArray>
#include <atomic>
#include <mutex>

namespace slate::sim {

class KvlbBoard
{
public:
    QByteArray model = "KVB62";
    // The board's answer to what it received (empty while a command is incomplete or wrong).
    QByteArray answer(const QByteArray &received);
    // A report: status, X and Y in 7-bit halves, XORed with the key of the last handshake.
    QByteArray report(int status, int x, int y) const;
    QByteArray heartbeat() const; // "IDLE "
    int key() const { return m_key.load(); }
    int handshakes() const { return m_handshakes.load(); }

private:
    QByteArray m_pending;
    std::atomic<int> m_key{-1};
    std::atomic<int> m_handshakes{0};
};

class VgBoard
{
public:
    QByteArray handshakeAnswer = "RFHOK";
    QByteArray version = QByteArray("0\x01", 2);
    QByteArray penType = "DU";
    QByteArray answer(const QByteArray &received);
    // A report F1/F2, status, X and Y in 7-bit halves.
    static QByteArray report(int pen, int status, int x, int y);
    static QByteArray heartbeat() { return "Wa&l$"; }
    int activeHeartbeats() const { return m_heartbeats.load(); }
    QByteArray commands() const; // the command letters in the order received

private:
    QByteArray m_pending;
    std::atomic<int> m_heartbeats{0};
    mutable std::mutex m_lock;
    QByteArray m_commands;
};

} // namespace slate::sim

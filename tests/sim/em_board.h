#pragma once
// A simulated serial EM board: answers the firmware queries and the new and old handshakes as the
// board firmware does (the tags checked against the key, the answer XORed with it and summed).
// Plug answer() into a PtyBoard script.

#include <QByteArray>

namespace slate::sim {

struct EmBoard
{
    int firmwareMajor = 0x23; // below 0x21 the board speaks the old handshake
    int boardType = 1;
    int hardwareKind = 3;
    int modelKind = 4; // old handshake: index of the model name
    bool badChecksum = false;
    int handshakes = 0; // handshakes answered

    // The board's answer to the bytes it received (empty when it does not answer).
    QByteArray answer(const QByteArray &received);
    // A board frame 7E L id FA cmd data CE.
    static QByteArray frame(int cmd, const QByteArray &data, int id = 0);
    // A pen frame (0x11): position and frequency, little-endian words.
    static QByteArray penFrame(int x, int y, int freq);
};

} // namespace slate::sim

/*
 * Answers host commands with EM board frames, choosing by the command in byte 4. answer() holds no
 * partial input, so a command must arrive whole in one call. firmwareMajor decides which handshake
 * gets an answer; the other one meets silence. The handshake key comes from the host's own message
 * and covers both the tag check and the reply.
 */
#include "tests/sim/em_board.h"

#include "boards/families/em_protocol.h"

namespace slate::sim {

// The length byte counts everything after itself except the end byte, plus one: 6 data bytes give
// a length of 10 in a frame of 12, so the total is always length + 2.
QByteArray EmBoard::frame(int cmd, const QByteArray &data, int id)
{
    QByteArray f;
    f.append(char(EM_FRAME_START)).append(char(data.size() + 4)).append(char(id)).append(char(EM_DIR_FROM_BOARD));
    f.append(char(cmd)).append(data).append(char(EM_FRAME_END));
    return f;
}

QByteArray EmBoard::penFrame(int x, int y, int freq)
{
    QByteArray d;
    for (int v : {x, y, freq})
        d.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return frame(0x11, d);
}

// The size test comes first because the checks after it read bytes 0 to 4.
QByteArray EmBoard::answer(const QByteArray &rx)
{
    const auto b = [&](int i) { return static_cast<unsigned char>(rx.at(i)); };
    if (rx.size() < 5 || b(0) != EM_FRAME_START || b(3) != EM_DIR_TO_BOARD)
        return {};
    const unsigned char cmd = b(4);
    if (cmd == EM_CMD_HWINFO && rx.size() >= 9) {
        QByteArray data;
        // Byte 6 picks the query: 0x03 reports firmwareMajor, any other value gets a fixed answer.
        if (b(6) == 0x03)
            data.append(char(0x03)).append(char(0x03)).append(char(0x01)).append(char(firmwareMajor));
        else
            data.append(char(0x03)).append(char(0x02)).append(char(0x07)).append(char(0x08));
        data.append(char(0x0C));
        return frame(EM_CMD_HWINFO, data);
    }
    if (cmd == EM_CMD_NEW_HANDSHAKE && rx.size() >= EM_NEW_HANDSHAKE_LEN && firmwareMajor >= 0x21) {
        const unsigned char key = b(5);
        for (int i = 0; i < 5; ++i)
            if ((b(6 + i) ^ key) != EM_NEW_HANDSHAKE_TAG[i])
                return {};
        const unsigned char d[6] = {static_cast<unsigned char>(boardType),
                                    static_cast<unsigned char>(firmwareMajor),
                                    static_cast<unsigned char>(hardwareKind),
                                    0x07,
                                    0x08,
                                    0x00};
        QByteArray data;
        unsigned sum = 0;
        for (unsigned char v : d) {
            data.append(char(v ^ key));
            sum += v ^ key;
        }
        // The sum runs over the bytes after the XOR and keeps its low byte. With key 0x10 and the
        // default fields the bytes 11 33 13 17 18 10 give 0x96.
        data.append(char(badChecksum ? sum + 1 : sum));
        ++handshakes;
        QByteArray f = frame(EM_CMD_NEW_HANDSHAKE, data);
        f[1] = char(f.size() - 2);
        return f;
    }
    if (cmd == EM_CMD_OLD_HANDSHAKE && rx.size() >= EM_OLD_HANDSHAKE_LEN && firmwareMajor < 0x21) {
        const unsigned char key = b(5);
        for (int i = 0; i < 4; ++i)
            if ((b(6 + i) ^ key) != EM_OLD_HANDSHAKE_TAG[i])
                return {};
        QByteArray data;
        // modelKind must be a valid index into the name table, as it is not checked here.
        for (int i = 0; i < 5; ++i)
            data.append(char(EM_MODEL_NAMES[modelKind][i] ^ key));
        ++handshakes;
        return frame(EM_CMD_OLD_HANDSHAKE, data);
    }
    return {};
}

} // namespace slate::sim

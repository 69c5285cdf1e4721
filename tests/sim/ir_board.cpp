/*
 * Plays the IR board's side of the serial line and builds the packets a test sends as if from the
 * board. answer() collects bytes in m_pending, takes complete commands off the front and returns
 * all their replies joined. The static builders keep no state: the 16-byte ones all end in
 * packet16(bytes), which adds the start and check bytes, while the 8-byte forms carry no check
 * byte.
 */
#include "tests/sim/ir_board.h"

namespace slate::sim {

namespace {

// Bytes from 0x80 up would turn negative where char is signed, which would break the comparisons
// and sums.
unsigned char at(const QByteArray &b, int i)
{
    return static_cast<unsigned char>(b.at(i));
}

} // namespace

bool IrBoard::packet16() const
{
    return firmwareId == 0x4210 || firmwareId == 0x4302 || firmwareId == 0x5610 || firmwareId == 0x2202;
}

QByteArray IrBoard::answer(const QByteArray &received)
{
    m_pending += received;
    QByteArray out;
    // Fills a reply with zeros up to answerLength; a reply already longer than that is not cut.
    auto reply = [&](QByteArray a) {
        a.append(QByteArray(answerLength - a.size(), '\0'));
        out += a;
    };
    for (;;) {
        if (m_pending.isEmpty())
            break;
        const unsigned char c = at(m_pending, 0);
        if (c == 0x10 || c == 0x15) {
            m_pending.remove(0, 1);
            if (c == 0x15) {
                ++stops;
                // Counts the setting down by one per ignored command: with 2, the first two stops
                // stay silent and the third is answered. The stop is counted either way. The other
                // ignore settings work alike.
                if (ignoreStops > 0 && ignoreStops--)
                    continue;
                reply(QByteArray::fromHex(altAnswers ? "FFD520" : "FF1520"));
            } else {
                ++detects;
                if (ignoreDetects > 0 && ignoreDetects--)
                    continue;
                QByteArray a = QByteArray::fromHex(altAnswers ? "FFD020" : "FF1020");
                // Counts go out high byte first: 300 and 200 become 01 2C 00 C8.
                a.append(char(xCount >> 8)).append(char(xCount & 0xFF));
                a.append(char(yCount >> 8)).append(char(yCount & 0xFF));
                reply(a);
            }
            continue;
        }
        if (c == 0xFF || c == 0x18 || c == 0x19) {
            // An incomplete command stays in m_pending for the next call. Until it has four bytes,
            // a following 0x10 or 0x15 counts as part of it and not as a command.
            if (m_pending.size() < 4)
                break;
            const QByteArray cmd = m_pending.left(4);
            m_pending.remove(0, 4);
            if (c == 0xFF && at(cmd, 1) == 0x17) {
                ++versions;
                if (ignoreVersions > 0 && ignoreVersions--)
                    continue;
                QByteArray a;
                if (asciiVersion) {
                    a = QByteArray::fromHex("FF17") + QByteArray::number(firmwareId, 16).rightJustified(4, '0');
                } else {
                    a = QByteArray::fromHex("FFD7");
                    a.append(char(firmwareId >> 8)).append(char(firmwareId & 0xFF));
                    a.append(QByteArray::fromHex("01020304"));
                }
                reply(a);
            } else if (c == 0xFF && at(cmd, 1) == 0x16) {
                ++starts;
                if (ignoreStarts > 0 && ignoreStarts--)
                    continue;
                reply(QByteArray::fromHex(altAnswers ? "FFD620" : "FF1620"));
            } else if (c == 0x18 || c == 0x19) {
                ++rates;
                // Byte 3 must be the low byte of the sum of bytes 0 and 1, so 18 05 needs 1D. A
                // mismatch is counted in rates but gets no answer.
                if (((at(cmd, 0) + at(cmd, 1)) & 0xFF) != at(cmd, 3))
                    continue;
                QByteArray a = QByteArray::fromHex(c == 0x18 ? "FFD8" : "FFD9");
                a.append(cmd.at(1));
                a.append(QByteArray(5, '\0'));
                out += a; // rate answers are always 8 bytes
            }
            continue;
        }
        m_pending.remove(0, 1); // not a command the board knows
    }
    return out;
}

// Needs 13 bytes, since the sum reads that many. The check byte is their sum less one, without the
// leading FF: a no-touch packet sums to 0x80 and carries 0x7F.
QByteArray IrBoard::packet16(const QByteArray &b)
{
    QByteArray p;
    p.append(char(0xFF)).append(b.left(13));
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i)
        sum += at(p, i);
    p.append(char((sum - 1) & 0xFF)).append('\0');
    return p;
}

QByteArray IrBoard::touch16(int x, int y, int type)
{
    QByteArray b;
    b.append(char(type));
    for (int v : {x, y}) {
        // Each position is a weight, then the value in base 128: 300 is written as 2 and 44. Above
        // 16383 the high part would no longer fit 7 bits.
        b.append(char(1)).append(char(v / 128)).append(char(v % 128));
        b.append(char(1)).append(char(v / 128)).append(char(v % 128));
    }
    return packet16(b);
}

QByteArray IrBoard::touch16Fine(int x100, int y100)
{
    QByteArray b;
    b.append(char(0x7F));
    for (int v : {x100, y100}) {
        // For 1025 the neighbours are 10 and 11, and wb is 25. The packet holds 25 before 10 and
        // 75 before 11, so the mean is 10.25 when each weight is applied to the other position:
        // (75 * 10 + 25 * 11) / 100.
        const int a = v / 100, wb = v % 100;
        b.append(char(wb)).append(char(a / 128)).append(char(a % 128));
        b.append(char(100 - wb)).append(char((a + 1) / 128)).append(char((a + 1) % 128));
    }
    return packet16(b);
}

QByteArray IrBoard::noTouch16()
{
    QByteArray b(13, '\0');
    b[0] = char(0x80);
    return packet16(b);
}

QByteArray IrBoard::keepAlive16()
{
    return keys16(0, 0);
}

QByteArray IrBoard::keys16(int key, int tray)
{
    QByteArray b(13, '\0');
    b[0] = char(0x9F);
    // Index 11 here is packet byte 12, because packet16() puts FF in front.
    b[11] = char(key);
    b[12] = char(tray);
    return packet16(b);
}

QByteArray IrBoard::touch8(int x, int y, int type)
{
    QByteArray p;
    // Byte 1 holds the top two bits of x above those of y, and the low seven bits follow in bytes
    // 2 and 5. Cell (300, 200) gives 09, 2C and 48.
    p.append(char(0xFF)).append(char(type | ((x >> 7) & 3) << 2 | ((y >> 7) & 3)));
    p.append(char(x & 0x7F)).append('\0').append('\0').append(char(y & 0x7F)).append('\0').append('\0');
    return p;
}

QByteArray IrBoard::noTouch8()
{
    return QByteArray::fromHex("FF00800000800000");
}

QByteArray IrBoard::keys8(int key, int tray)
{
    QByteArray p = QByteArray::fromHex("FFF0000000000000");
    p[6] = char(key);
    p[7] = char(tray);
    return p;
}

} // namespace slate::sim

/*
 * Plays the dongle side of a framed byte protocol. answer() gathers bytes until a frame is
 * complete, and frameAnswer() passes it to an attached simulator or answers it from the node list
 * and the test's settings. newModule selects both the requests that are recognised and the layout
 * of node frames. Binds, unbinds and signal stops are recorded as they arrive.
 */
#include "tests/sim/dongle_board.h"

namespace slate::sim {

namespace {

// Unsigned, because plain char may be signed and would then never equal a constant such as 0xCE.
unsigned char at(const QByteArray &b, int i)
{
    return static_cast<unsigned char>(b.at(i));
}

// The length byte counts the body and the end byte, so the whole frame is that value plus 2: a
// 13-byte body gives length 14 and 16 bytes in all.
QByteArray frame(const QByteArray &body)
{
    QByteArray f;
    f.append(char(0x7E)).append(char(body.size() + 1)).append(body).append(char(0xCE));
    return f;
}

// Short input gets trailing zeros and long input is cut, so fixed offsets in a frame hold.
QByteArray padded(const QByteArray &b, int n)
{
    return b.left(n) + QByteArray(n - qMin(n, int(b.size())), '\0');
}

} // namespace

QByteArray DongleBoard::wrap(int id, const QByteArray &packet)
{
    QByteArray body;
    body.append(char(id)).append(char(0x7B)).append(packet);
    return frame(body);
}

QByteArray DongleBoard::signalReport(int countByte, const QByteArray &levels)
{
    QByteArray body;
    body.append('\0').append(char(0xFC)).append(char(countByte)).append(padded(levels, 16));
    return frame(body);
}

QByteArray DongleBoard::nodeFrame(const DongleNode &n) const
{
    if (newModule) {
        QByteArray f(32, '\0');
        f[0] = char(0x7E);
        f[1] = char(0x1E);
        f[3] = char(0x06);
        f.replace(5, 8, padded(n.ieee, 8));
        f[13] = char(n.innerId);
        f.replace(14, 16, padded(n.description, 16));
        f[30] = char(n.status);
        f[31] = char(0xCE);
        return f;
    }
    QByteArray f(44, '\0');
    f[0] = char(0x7E);
    f[1] = char(0x2A);
    f[2] = char(n.innerId);
    f[3] = char(0x06);
    f.replace(4, 8, padded(n.ieee, 8));
    // An empty holder puts this dongle's own id here, unpadded, so id must be 8 bytes long or the
    // later offsets shift.
    f.replace(12, 8, n.holder.isEmpty() ? id : padded(n.holder, 8));
    f[20] = char(n.status);
    f[21] = char(n.bound ? 1 : 0);
    f.replace(24, 16, padded(n.description, 16));
    f[43] = char(0xCE);
    return f;
}

QByteArray DongleBoard::answer(const QByteArray &received)
{
    m_pending += received;
    QByteArray out;
    for (;;) {
        const int start = m_pending.indexOf(char(0x7E));
        if (start < 0) {
            m_pending.clear();
            break;
        }
        m_pending.remove(0, start);
        if (m_pending.size() < 2)
            break;
        const int len = at(m_pending, 1) + 2;
        if (m_pending.size() < len)
            break;
        if (at(m_pending, len - 1) != 0xCE) {
            // Drop just the false start byte, since a real frame may begin inside the rejected
            // span.
            m_pending.remove(0, 1);
            continue;
        }
        const QByteArray f = m_pending.left(len);
        m_pending.remove(0, len);
        out += frameAnswer(f);
    }
    return out;
}

QByteArray DongleBoard::frameAnswer(const QByteArray &f)
{
    const int len = f.size();
    const unsigned char cmd = at(f, 3);
    // Traffic of the board behind the dongle.
    if (cmd == 0x7B && ir && len >= 6) {
        const int node = at(f, 2);
        // Strips the four leading bytes and the end byte: a 16-byte frame carries an 11-byte
        // packet.
        QByteArray answers = ir->answer(f.mid(4, len - 5));
        QByteArray out;
        // Each full answer is wrapped separately under the requesting node; a shorter remainder is
        // dropped. answerLength must be above 0 for the loop to end.
        while (answers.size() >= ir->answerLength) {
            out += wrap(node, answers.left(ir->answerLength));
            answers.remove(0, ir->answerLength);
        }
        return out;
    }
    if (cmd == 0x7A && em)
        return em->answer(f);
    if (at(f, 2) != 0)
        return {};
    if (len == 5 && cmd == 0x01 && newModule) {
        QByteArray body;
        body.append('\0').append(char(probeByte3Wrong ? 0x03 : 0x02)).append(id);
        return frame(body);
    }
    if (len == 6 && cmd == 0x00 && at(f, 4) == 0x00 && !newModule) {
        QByteArray a(44, '\0');
        a[0] = char(0x7E);
        a[1] = char(0x2A);
        a[3] = char(0x06);
        a.replace(4, 8, id);
        a[43] = char(0xCE);
        return a;
    }
    if (len == 6 && ((newModule && cmd == 0x03) || (!newModule && cmd == 0x00 && at(f, 4) == 0x01))) {
        // Without newModule, byte 4 is part of the command and not a filter, so the whole list is
        // sent.
        const int list = newModule ? at(f, 4) : 0;
        QByteArray out;
        for (const DongleNode &n : nodes) {
            const bool active = newModule ? n.innerId != 0 : (n.holder.isEmpty() && n.bound);
            if (list == 0 || (list == 1 && active) || (list == 2 && !active))
                out += nodeFrame(n);
        }
        return out;
    }
    // Bind and unbind are confirmed by a 14-byte frame with byte 12 not 0.
    const auto confirm = [](unsigned char answer) {
        QByteArray a(14, '\0');
        a[0] = char(0x7E);
        a[1] = char(0x0C);
        a[3] = char(answer);
        a[12] = 1;
        a[13] = char(0xCE);
        return a;
    };
    if (len == 30 && cmd == 0x05) {
        binds << f;
        QByteArray a = confirm(0x08);
        // The test before the decrement stops the counter at 0: a value of 2 refuses two binds and
        // confirms the third.
        if (refuseBinds > 0 && refuseBinds--)
            a[12] = 0;
        return a;
    }
    if (len == 14 && cmd == 0x07) {
        unbinds << f;
        return confirm(0x0A);
    }
    if (len == 5 && cmd == 0x24) {
        ++signalStops;
        return QByteArray::fromHex("7E0300F4CE");
    }
    if (len == 6 && cmd == 0x21) {
        const int count = at(f, 4);
        QByteArray out;
        for (int seq = 0; seq < count; ++seq) {
            // Byte 13 keeps the full count despite losses: count 3 with 1 in lose and 2 in twice
            // sends 0, 2, 2. lose wins over twice.
            if (lose.contains(seq))
                continue;
            QByteArray p(15, '\0');
            p[0] = char(0x7E);
            p[1] = char(0x0D);
            p[3] = char(0xFA);
            p[12] = char(seq);
            p[13] = char(count);
            p[14] = char(0xCE);
            out += p;
            if (twice.contains(seq))
                out += p;
        }
        return out;
    }
    return {};
}

} // namespace slate::sim

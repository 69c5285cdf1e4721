/*
 * Plays an NFC module in memory: answer collects the bytes sent to it, cuts them into frames,
 * records the items and returns the replies, while the static builders make report frames. The
 * setters, readers and answer take one mutex around the lists they share, so a test may set
 * refusals or read items while another thread is in answer.
 */
#include "tests/sim/nfc_module.h"

namespace slate::sim {

QByteArray NfcModule::answer(const QByteArray &received)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_pending += received;
    QByteArray out;
    for (;;) {
        const int start = m_pending.indexOf(char(0x7E));
        if (start < 0) {
            m_pending.clear();
            break;
        }
        m_pending.remove(0, start);
        if (m_pending.size() < 3)
            break;
        const int length = uchar(m_pending[1]) | (uchar(m_pending[2]) << 8);
        const int total = length + 2;
        // The length field leaves out two bytes: 5 means 7 in total. Below 6 there is no room for
        // header, item and end byte, so just the 0x7E is dropped and the search goes on behind it.
        if (total < 6 || total > 200) {
            m_pending.remove(0, 1);
            continue;
        }
        if (m_pending.size() < total)
            break;
        const QByteArray frame = m_pending.left(total);
        m_pending.remove(0, total);
        if (uchar(frame[3]) != 0x7A || uchar(frame[total - 1]) != 0xCE)
            continue;
        const int item = uchar(frame[4]);
        m_items.append({item, frame.mid(5, total - 6), frame});
        if (silent)
            continue;
        const char a[7] = {char(0x7E), 0x05, 0x00, char(0xFA), char(item), char(m_refuse.contains(item) ? 1 : 0),
                           char(0xCE)};
        out.append(a, 7);
        // The extra bytes go out once, right behind the answer, whether the item was refused or
        // not.
        if (item >= 0xA0 && item <= 0xA2) {
            out += m_afterControl;
            m_afterControl.clear();
        }
    }
    return out;
}

void NfcModule::sendAfterNextControlAnswer(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_afterControl = bytes;
}

void NfcModule::setRefused(const QSet<int> &items)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_refuse = items;
}

QList<NfcModule::Item> NfcModule::items() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_items;
}

QByteArray NfcModule::frames() const
{
    std::lock_guard<std::mutex> l(m_lock);
    QByteArray all;
    for (const Item &i : m_items)
        all += i.frame;
    return all;
}

void NfcModule::clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_items.clear();
    m_pending.clear();
}

QByteArray NfcModule::deviceTypeReport(int type)
{
    const char r[7] = {char(0x7E), 0x05, 0x00, char(0xFA), 0x60, char(type), char(0xCE)};
    return QByteArray(r, 7);
}

QByteArray NfcModule::cardReport(const QByteArray &id)
{
    QByteArray r = QByteArray::fromHex("7E2400FA61");
    // Cut or zero-padded to 32 bytes, so the frame keeps the 38 bytes its length field states
    // (0x24 + 2).
    r += id.left(32).leftJustified(32, '\0', true);
    r += char(0xCE);
    return r;
}

QByteArray NfcModule::piece(int type, const QByteArray &id)
{
    return deviceTypeReport(type) + cardReport(id);
}

} // namespace slate::sim

#pragma once
// A simulated NFC module: answers every host frame (7E len 7A item data CE) with its 7-byte answer
// 7E 05 00 FA item result CE (result 1 for an item it is told to refuse), records the items it
// took, or stays silent. Builds its own reports (device type, card id) for the test to send.
// Plug answer() into a PtyBoard script.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <atomic>
#include <mutex>

namespace slate::sim {

struct NfcModule
{
    struct Item
    {
        int item;
        QByteArray data;
        QByteArray frame;
    };

    // Items answered with result 1 (the test may change them while the module runs).
    void setRefused(const QSet<int> &items);
    // Module output sent once right behind the answer to the next control command (0xA0 to 0xA2):
    // a report that comes while the host still waits for that answer.
    void sendAfterNextControlAnswer(const QByteArray &bytes);
    std::atomic<bool> silent{false}; // answers nothing

    // The answers to the host frames in the bytes received (frames may arrive split or joined).
    QByteArray answer(const QByteArray &received);
    // Every host frame taken so far, in order.
    QList<Item> items() const;
    QByteArray frames() const;
    void clear();

    // 7E 05 00 FA 60 type CE.
    static QByteArray deviceTypeReport(int type);
    // 7E 24 00 FA 61, the id zero-padded to 32 bytes, CE.
    static QByteArray cardReport(const QByteArray &id);
    // A 45-byte piece: a device-type report followed by a card report.
    static QByteArray piece(int type, const QByteArray &id);

private:
    mutable std::mutex m_lock;
    QSet<int> m_refuse;
    QByteArray m_afterControl;
    QByteArray m_pending;
    QList<Item> m_items;
};

} // namespace slate::sim

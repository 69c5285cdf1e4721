#pragma once
// A simulated OEM HID touch board on FakeHidBus. It answers the host's 64-byte requests as the
// board does: the handshake (FE A1 and its 8 firmware bytes), the work mode (FE A3 mode), flash
// area writes (FE B1 area 00, the data kept) and reads (FE B3 area and the 61 data bytes; areas
// never written read as FF). Areas can be made to fail (a write or read then gets no answer).
// Touch reports and heartbeats are pushed by the test.

#include "tests/support/fake_hid_bus.h"

#include <QByteArray>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace slate::test {

// An interface path of the OEM board ("#vid_4623&pid_011a&mi_01").
extern const char *const kOemPath;

class SimOemBoard
{
public:
    SimOemBoard(FakeHidBus &bus, std::string path = kOemPath);
    ~SimOemBoard();

    const std::string &path() const { return m_path; }
    void setVersion(const QByteArray &eight) { m_version = eight; }
    // Writes the area's data directly (61 bytes, padded with 0).
    void setArea(int area, const QByteArray &data);
    QByteArray area(int area) const;
    // The areas written by the host, in order.
    std::vector<int> writtenAreas() const;
    // A request for this area (write or read) is not answered.
    void failArea(int area);
    void answerHandshake(bool on) { m_handshake = on; }
    int workMode() const;

    // Board reports.
    void sendTouch(const QByteArray &entries60); // 01 + the entries
    void sendHeartbeat();

private:
    std::vector<QByteArray> handle(const QByteArray &w);

    FakeHidBus &m_bus;
    std::string m_path;
    QByteArray m_version = QByteArray::fromHex("0102030405060708");
    mutable std::mutex m_lock;
    std::map<int, QByteArray> m_areas;
    std::vector<int> m_written;
    std::set<int> m_fail;
    bool m_handshake = true;
    int m_mode = -1;
};

// The 64-byte report of the given hex bytes, zero-padded.
QByteArray oemReport(const char *hex);

} // namespace slate::test

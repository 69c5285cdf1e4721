/*
 * Plays the device end of a HID link: the constructor puts a 64-byte device on the fake bus and
 * ties handle() to it, so that a host write is turned into a list of input reports, where an empty
 * list means no answer. The areas, the write log, the failing areas and the work mode sit behind
 * one mutex, shared by handle() and the test's own calls. Touch reports and heartbeats bypass
 * handle() and go straight to the bus.
 */
#include "tests/sim/oem_board.h"

#include "tests/support/entry_recorder.h"

namespace slate::test {

const char *const kOemPath =
    "\\\\?\\hid#vid_4623&pid_011a&mi_01#7&3b2d0c21&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

QByteArray oemReport(const char *hex)
{
    return hexBytes(hex).leftJustified(64, 0, true);
}

SimOemBoard::SimOemBoard(FakeHidBus &bus, std::string path) : m_bus(bus), m_path(std::move(path))
{
    m_bus.addDevice(m_path, 64, 64, true, "simulated oem board");
    m_bus.setResponder(m_path, [this](const QByteArray &w) { return handle(w); });
}

SimOemBoard::~SimOemBoard()
{
    // The responder holds a pointer to this object, so it is taken off before the object goes
    // away.
    m_bus.setResponder(m_path, nullptr);
    m_bus.removeDevice(m_path);
}

void SimOemBoard::setArea(int area, const QByteArray &data)
{
    std::lock_guard<std::mutex> l(m_lock);
    // 61 bytes are what a 64-byte report has left after FE, the command and the area; longer data
    // is cut.
    m_areas[area] = data.leftJustified(61, 0, true);
}

QByteArray SimOemBoard::area(int area) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_areas.find(area);
    return it == m_areas.end() ? QByteArray(61, char(0xFF)) : it->second;
}

std::vector<int> SimOemBoard::writtenAreas() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_written;
}

void SimOemBoard::failArea(int area)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_fail.insert(area);
}

int SimOemBoard::workMode() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_mode;
}

void SimOemBoard::sendTouch(const QByteArray &entries60)
{
    QByteArray r(1, char(0x01));
    r += entries60;
    m_bus.pushInput(m_path, r.leftJustified(64, 0, true));
}

void SimOemBoard::sendHeartbeat()
{
    m_bus.pushInput(m_path, oemReport("FE C0"));
}

std::vector<QByteArray> SimOemBoard::handle(const QByteArray &w)
{
    if (w.size() < 3 || uint8_t(w[0]) != 0xFE)
        return {};
    const uint8_t cmd = uint8_t(w[1]);
    const int area = uint8_t(w[2]);
    std::lock_guard<std::mutex> l(m_lock);
    auto reply = [](std::initializer_list<uint8_t> head, const QByteArray &tail = QByteArray()) {
        QByteArray r;
        for (uint8_t b : head)
            r.append(char(b));
        r += tail;
        return r.leftJustified(64, 0, true);
    };
    switch (cmd) {
    case 0xA0:
        if (!m_handshake)
            return {};
        return {reply({0xFE, 0xA1}, m_version)};
    case 0xA2:
        // For this command the third byte is the mode, not an area.
        m_mode = area;
        return {reply({0xFE, 0xA3, uint8_t(area)})};
    case 0xB0:
        // A failing area keeps its old data, and the write is not logged in m_written.
        if (m_fail.count(area))
            return {};
        m_areas[area] = w.mid(3, 61).leftJustified(61, 0, true);
        m_written.push_back(area);
        return {reply({0xFE, 0xB1, uint8_t(area), 0x00})};
    case 0xB2: {
        if (m_fail.count(area))
            return {};
        auto it = m_areas.find(area);
        const QByteArray d = it == m_areas.end() ? QByteArray(61, char(0xFF)) : it->second;
        return {reply({0xFE, 0xB3, uint8_t(area)}, d)};
    }
    default:
        return {};
    }
}

} // namespace slate::test

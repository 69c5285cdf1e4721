/*
 * Registers a pen receiver on the fake bus, answers its handshake from a responder, and pushes key
 * and heartbeat reports as input when a test asks.
 */
#include "tests/sim/smart_pen_receiver.h"

namespace slate::test {

const char *const kSmartPenPath =
    "\\\\?\\hid#vid_26e3&pid_af02&mi_01#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

namespace {
// Pads with zeros or cuts, so each report is exactly 64 bytes.
QByteArray report(std::initializer_list<uint8_t> head)
{
    QByteArray r;
    for (uint8_t b : head)
        r.append(char(b));
    return r.leftJustified(64, 0, true);
}
} // namespace

SimSmartPen::SimSmartPen(FakeHidBus &bus, std::string path) : m_bus(bus), m_path(std::move(path))
{
    m_bus.addDevice(m_path, 64, 64, true, "simulated smart pen");
    m_bus.setResponder(m_path, [this](const QByteArray &w) -> std::vector<QByteArray> {
        // Byte 3 must be present but its value is not compared.
        if (m_answer && w.size() >= 4 && uint8_t(w[0]) == 0x08 && uint8_t(w[1]) == 0xAA && uint8_t(w[2]) == 0xC1)
            return {report({0x07, 0xAA, 0xC1, 0x11})};
        return {};
    });
}

SimSmartPen::~SimSmartPen()
{
    // The responder captures this, so it is detached before the object goes.
    m_bus.setResponder(m_path, nullptr);
    m_bus.removeDevice(m_path);
}

void SimSmartPen::pressKey(int key)
{
    m_bus.pushInput(m_path, report({0x07, 0xAA, 0x55, uint8_t(key)}));
}

void SimSmartPen::sendHeartbeat()
{
    m_bus.pushInput(m_path, report({0x07, 0xAA, 0xFF, 0xD2}));
}

} // namespace slate::test

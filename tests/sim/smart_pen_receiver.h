#pragma once
// A simulated smart-pen receiver on FakeHidBus ("#vid_26e3&pid_af02&mi_01"). It answers the
// handshake 08 AA C1 11 with 07 AA C1 and records what the host writes; key presses and
// heartbeats are pushed by the test.

#include "tests/support/fake_hid_bus.h"

#include <atomic>
#include <string>

namespace slate::test {

extern const char *const kSmartPenPath;

class SimSmartPen
{
public:
    explicit SimSmartPen(FakeHidBus &bus, std::string path = kSmartPenPath);
    ~SimSmartPen();
    const std::string &path() const { return m_path; }
    void answerHandshake(bool on) { m_answer = on; }
    void pressKey(int key);
    void sendHeartbeat();

private:
    FakeHidBus &m_bus;
    std::string m_path;
    std::atomic<bool> m_answer{true};
};

} // namespace slate::test

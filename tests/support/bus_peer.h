#pragma once
// A window of the message bus registered in its own thread and event loop, standing in for
// another program (a plain thread, so the thread checker sees every hand-over).

#include "platform/msgbus.h"

#include <QEventLoop>

#include <atomic>
#include <semaphore>
#include <thread>

namespace slate::test {

class BusPeer
{
public:
    BusPeer(bus::MessageBus &b, QString cls, QString title, bus::Handler handler)
    {
        m_thread = std::thread([this, &b, cls, title, handler] {
            QEventLoop loop;
            m_window = b.registerWindow(cls, title, handler);
            m_loop = &loop;
            m_ready.release();
            loop.exec();
            b.unregisterWindow(m_window);
        });
        m_ready.acquire();
    }
    ~BusPeer() { stop(); }
    void stop()
    {
        if (m_thread.joinable()) {
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
            m_thread.join();
        }
    }
    bus::WindowHandle window() const { return m_window; }

private:
    std::thread m_thread;
    std::atomic<bus::WindowHandle> m_window{0};
    QEventLoop *m_loop = nullptr;
    std::binary_semaphore m_ready{0};
};

} // namespace slate::test

#pragma once
// Message-bus double: windows live in this process, every post and send is recorded with its
// answer. Posted messages are queued to the registering thread's event loop; a send from the
// owning thread calls the handler directly, a send from another thread waits for that loop up to
// its time-out. A window marked unresponsive accepts posts without handling them and fails every
// send at once, as a hung peer does once the time-out has passed.

#include "platform/msgbus.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <mutex>

namespace slate::test {

struct BusRecord
{
    bus::WindowHandle target = 0;
    bus::Message message;
    bool delivered = false;  // handed to the handler (posts: queued)
    bus::LRESULT result = 0; // the answer a send received
};

class InProcessBus : public bus::MessageBus
{
public:
    ~InProcessBus() override;

    bus::WindowHandle registerWindow(const QString &windowClass, const QString &title, bus::Handler handler) override;
    void unregisterWindow(bus::WindowHandle window) override;
    bus::WindowHandle findWindow(const QString &windowClass, const QString &title) override;
    bool isWindow(bus::WindowHandle window) override;

    void setUnresponsive(bus::WindowHandle window, bool unresponsive);
    QList<BusRecord> records();
    void clearRecords();

protected:
    bool deliver(bus::WindowHandle window, const bus::Message &m, int timeoutMs, bus::LRESULT *result) override;

private:
    struct Window
    {
        QString windowClass;
        QString title;
        bus::Handler handler;
        QObject *context = nullptr; // lives in the registering thread
        bool unresponsive = false;
    };

    std::mutex m_lock;
    QMap<bus::WindowHandle, Window> m_windows;
    QList<BusRecord> m_records;
    bus::WindowHandle m_next = 0x10010;
};

// Installs a bus for the lifetime of the guard.
class ScopedBus
{
public:
    explicit ScopedBus(bus::MessageBus *b) { bus::setMessageBus(b); }
    ~ScopedBus() { bus::setMessageBus(nullptr); }
};

} // namespace slate::test

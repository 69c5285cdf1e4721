/*
 * Carries posts and sends between windows of one process by looking up the target handle and
 * running its handler in the thread that registered it. Each window owns a QObject created at
 * registration, whose thread decides whether a send calls the handler directly or queues it and
 * waits. One mutex guards windows and records, and deliver() releases it before a handler runs, so
 * a handler can call the bus again without deadlock.
 */
#include "tests/support/inprocess_bus.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <memory>
#include <semaphore>

namespace slate::test {

using bus::LRESULT;
using bus::Message;
using bus::WindowHandle;

InProcessBus::~InProcessBus()
{
    std::lock_guard<std::mutex> l(m_lock);
    for (auto &w : m_windows)
        delete w.context;
    m_windows.clear();
}

WindowHandle InProcessBus::registerWindow(const QString &windowClass, const QString &title, bus::Handler handler)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Handles count up and are not reused after unregistering, so a stale handle finds no window.
    const WindowHandle h = m_next++;
    m_windows.insert(h, Window{windowClass, title, std::move(handler), new QObject, false});
    return h;
}

void InProcessBus::unregisterWindow(WindowHandle window)
{
    QObject *context = nullptr;
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return;
        context = it->context;
        m_windows.erase(it);
    }
    delete context; // drops the messages still queued to it
}

WindowHandle InProcessBus::findWindow(const QString &windowClass, const QString &title)
{
    std::lock_guard<std::mutex> l(m_lock);
    // The map is ordered by handle, so among windows with equal class and title the first
    // registered wins.
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it->windowClass == windowClass && it->title == title)
            return it.key();
    }
    return 0;
}

bool InProcessBus::isWindow(WindowHandle window)
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_windows.contains(window);
}

void InProcessBus::setUnresponsive(WindowHandle window, bool unresponsive)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->unresponsive = unresponsive;
}

QList<BusRecord> InProcessBus::records()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_records;
}

void InProcessBus::clearRecords()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_records.clear();
}

bool InProcessBus::deliver(WindowHandle window, const Message &m, int timeoutMs, LRESULT *result)
{
    bus::Handler handler;
    QObject *context = nullptr;
    bool unresponsive = false;
    int index = -1;
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_windows.constFind(window);
        BusRecord rec;
        rec.target = window;
        rec.message = m;
        if (it != m_windows.constEnd()) {
            handler = it->handler;
            context = it->context;
            unresponsive = it->unresponsive;
        }
        // A block over the copy-data limit is refused before it reaches any window.
        if (m.copyData.size() > bus::kMaxCopyData)
            context = nullptr;
        // Decided before the handler runs: a send that later times out still shows delivered as
        // true, with result 0. Unknown and oversized targets are recorded too, as not delivered.
        rec.delivered = context && !unresponsive;
        m_records.append(rec);
        index = int(m_records.size()) - 1;
    }
    if (!context)
        return false;
    if (!m.wantsReply) {
        if (!unresponsive)
            QMetaObject::invokeMethod(
                context, [handler, m] { handler(m); }, Qt::QueuedConnection);
        return true;
    }
    if (unresponsive)
        return false;
    LRESULT r = 0;
    // Queuing to the current thread and then waiting would block the very loop that has to run the
    // handler, so this case calls it directly.
    if (context->thread() == QThread::currentThread()) {
        r = handler(m);
    } else {
        struct Pending
        {
            std::binary_semaphore done{0};
            LRESULT result = 0;
        };
        // Shared with the queued call, which may still run after the sender has timed out and
        // returned; it then writes into live memory.
        auto pending = std::make_shared<Pending>();
        QMetaObject::invokeMethod(
            context,
            [handler, m, pending] {
                pending->result = handler(m);
                pending->done.release();
            },
            Qt::QueuedConnection);
        // A zero or negative time-out does not wait and succeeds only if the handler has already
        // finished.
        if (!pending->done.try_acquire_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0)))
            return false;
        r = pending->result;
    }
    if (result)
        *result = r;
    std::lock_guard<std::mutex> l(m_lock);
    // The records may have been cleared while the handler ran, leaving index past the end.
    if (index < m_records.size())
        m_records[index].result = r;
    return true;
}

} // namespace slate::test

/*
 * The object can stand in for both input backends at once: the constructor hooks it in, the
 * overridden calls turn their arguments into one line of text for add(), and a test reads the
 * lines back through calls() or texts(). Recording happens on the output thread while the test
 * reads on its own, so m_lock guards the list. The constructor, the destructor, calls() and
 * clear() first wait for the output queue to drain, which ties each recording to the actions
 * queued during it.
 */
#pragma once
// Records every system input call (virtual driver library and plain mouse and key calls) with
// the program clock's time, in the order the output thread carried them out.

#include "core/log.h"
#include "input/sysinput/system_input.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <mutex>

namespace slate::test {

class RecordingInput : public input::VirtualDriver, public input::SystemInput
{
public:
    struct Call
    {
        int64_t ms;
        QString text;
    };

    // Installs itself as the system backend; asLibrary also makes it the loaded library.
    explicit RecordingInput(bool asLibrary = false)
    {
        // Input queued earlier must drain first, or it would show up in this recording.
        input::waitOutputIdle();
        input::setSystemInput(this);
        if (asLibrary) {
            input::setVirtualDriver(this);
            g_nIsMTOK.store(1);
        }
    }
    ~RecordingInput() override
    {
        // Drain before unhooking, so that no queued action calls into an object that is being
        // destroyed.
        input::waitOutputIdle();
        input::setSystemInput(nullptr);
        // A library someone else has installed since then stays in place with its flag. Otherwise
        // the driver goes back to none, not to the one that was loaded before.
        if (input::virtualDriver() == this) {
            input::setVirtualDriver(nullptr);
            g_nIsMTOK.store(0);
        }
    }

    // Every call so far, after the output queue has drained.
    QVector<Call> calls()
    {
        // Wait before locking: the output thread needs m_lock in add() to get through its queue,
        // so waiting with the lock held could block for good.
        input::waitOutputIdle();
        std::lock_guard<std::mutex> l(m_lock);
        return m_calls;
    }
    QStringList texts()
    {
        QStringList out;
        for (const Call &c : calls())
            out << c.text;
        return out;
    }
    void clear()
    {
        // Actions queued before the clear are recorded and dropped here; without the wait they
        // could appear after it.
        input::waitOutputIdle();
        std::lock_guard<std::mutex> l(m_lock);
        m_calls.clear();
    }

    // Names follow the order of the table: MOVE (1) with LEFTDOWN (2) is 3 and gives
    // "MOVE|LEFTDOWN". Bits without an entry are left out, so 0 gives an empty text.
    static QString mouseFlags(unsigned f)
    {
        static const struct
        {
            unsigned flag;
            const char *name;
        } names[] = {{MOUSEEVENTF_MOVE, "MOVE"},         {MOUSEEVENTF_LEFTDOWN, "LEFTDOWN"},
                     {MOUSEEVENTF_LEFTUP, "LEFTUP"},     {MOUSEEVENTF_RIGHTDOWN, "RIGHTDOWN"},
                     {MOUSEEVENTF_RIGHTUP, "RIGHTUP"},   {MOUSEEVENTF_MIDDLEDOWN, "MIDDLEDOWN"},
                     {MOUSEEVENTF_MIDDLEUP, "MIDDLEUP"}, {MOUSEEVENTF_WHEEL, "WHEEL"}};
        QStringList parts;
        for (const auto &n : names)
            if (f & n.flag)
                parts << QString::fromLatin1(n.name);
        return parts.join(QLatin1Char('|'));
    }

    // SystemInput
    void SetCursorPos(int x, int y) override { add(QStringLiteral("SetCursorPos(%1,%2)").arg(x).arg(y)); }
    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        add(QStringLiteral("mouse_event(%1,%2,%3,%4)").arg(mouseFlags(flags)).arg(dx).arg(dy).arg(data));
    }
    void keybd_event(int vk, int scan, unsigned flags) override
    {
        add(QStringLiteral("keybd_event(%1,%2,%3)").arg(vk).arg(scan).arg(flags));
    }

    // VirtualDriver
    int Init(int key) override { return add(QStringLiteral("Init(%1)").arg(key)); }
    int End() override { return add(QStringLiteral("End()")); }
    int LeftDown(int d) override { return add(QStringLiteral("LeftDown(%1)").arg(d)); }
    int LeftUp(int d) override { return add(QStringLiteral("LeftUp(%1)").arg(d)); }
    int RightDown(int d) override { return add(QStringLiteral("RightDown(%1)").arg(d)); }
    int RightUp(int d) override { return add(QStringLiteral("RightUp(%1)").arg(d)); }
    int LeftDoubleClick() override { return add(QStringLiteral("LeftDoubleClick()")); }
    int MoveTo_Ex(int x, int y) override { return add(QStringLiteral("MoveTo_Ex(%1,%2)").arg(x).arg(y)); }
    int Mt_Contact(int id, int x, int y, int p, int w, int h) override
    {
        return add(QStringLiteral("Mt_Contact(%1,%2,%3,%4,%5,%6)").arg(id).arg(x).arg(y).arg(p).arg(w).arg(h));
    }
    int Mt_Liftoff(int id) override { return add(QStringLiteral("Mt_Liftoff(%1)").arg(id)); }
    // Answered without a record, so expected call lists do not contain this query.
    int GetDriverDeviceCount() override { return 3; }
    int MouseWheel(int delta) override { return add(QStringLiteral("MouseWheel(%1)").arg(delta)); }
    int MiddleClick(int d) override { return add(QStringLiteral("MiddleClick(%1)").arg(d)); }

private:
    // The time is read under the lock, so the order of the list and its times agree even when two
    // threads call. The 1 is what the recorded driver calls return.
    int add(const QString &text)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_calls.append({slate::nowMs(), text});
        return 1;
    }

    std::mutex m_lock;
    QVector<Call> m_calls;
};

} // namespace slate::test

#pragma once
// Display information: the screens of the desktop and the display modes of the primary display.
// The Linux backend reads QScreen and, on X11, the RandR extension; tests install a provider
// with fixed rectangles.

#include <QList>
#include <QRect>
#include <QSize>

namespace slate {

class ScreenProvider
{
public:
    virtual ~ScreenProvider() = default;
    // Screen rectangles in desktop coordinates, primary screen first.
    virtual QList<QRect> screens() = 0;
    // Available part of the primary screen (the screen minus panels and task bars).
    virtual QRect primaryWorkArea()
    {
        const QList<QRect> s = screens();
        return s.isEmpty() ? QRect() : s.first();
    }
    // Screens driven by each display adapter, in adapter order (on X11 one adapter drives all).
    virtual QList<int> monitorsPerAdapter() = 0;
    // Modes of the primary display having its current refresh rate, in the system's order.
    virtual QList<QSize> modes() = 0;
    // Switches the primary display to the given size without saving it. 0 success, else failure.
    virtual int setMode(int width, int height) = 0;
};

ScreenProvider &screenProvider();
void setScreenProvider(ScreenProvider *p); // nullptr restores the system provider

// A provider with fixed rectangles and modes, for tests and headless runs.
class FixedScreenProvider : public ScreenProvider
{
public:
    explicit FixedScreenProvider(QList<QRect> rects = {QRect(0, 0, 1920, 1080)}, QList<QSize> modeList = {})
        : m_rects(std::move(rects)), m_modes(std::move(modeList))
    {
    }
    QList<QRect> screens() override { return m_rects; }
    QRect primaryWorkArea() override
    {
        if (m_workArea.isValid())
            return m_workArea;
        return m_rects.isEmpty() ? QRect() : m_rects.first();
    }
    QList<int> monitorsPerAdapter() override
    {
        return m_adapters.isEmpty() ? QList<int>{int(m_rects.size())} : m_adapters;
    }
    QList<QSize> modes() override
    {
        return m_modes.isEmpty() && !m_rects.isEmpty() ? QList<QSize>{m_rects.first().size()} : m_modes;
    }
    int setMode(int width, int height) override
    {
        m_lastMode = QSize(width, height);
        if (!m_rects.isEmpty())
            m_rects.first().setSize(m_lastMode);
        return 0;
    }

    QList<QRect> m_rects;
    QList<QSize> m_modes;
    QList<int> m_adapters;
    QSize m_lastMode;
    QRect m_workArea; // invalid: the whole primary screen
};

} // namespace slate

/*
 * Carries out Windows-style pointer and key calls through uinput devices, or only logs them when
 * no real backend is usable. Mouse flags become button and wheel events, and virtual keys are
 * translated to Linux key codes first. The uinput factory returns a backend with both devices made
 * or nullptr, which lets the caller go on to its next choice; the logging factory needs no device.
 */
#include "input/sysinput/system_backends.h"

#include "core/log.h"
#include "input/sysinput/uinput_device.h"

#include <linux/input-event-codes.h>

namespace slate::input {

namespace {

class UinputSystemInput : public SystemInput
{
public:
    // The desktop size is read once here, so it has to be set before the backend is made. The
    // keyboard is not tried when the pointer fails.
    bool create() { return m_pointer.create(desktopWidth(), desktopHeight(), "system") && m_keyboard.create("system"); }

    void SetCursorPos(int x, int y) override { m_pointer.moveTo(x, y); }

    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        // The pointer is absolute: a relative move only nudges applications, so a zero move is
        // nothing here and other relative moves are not used by the program.
        if (flags & MOUSEEVENTF_LEFTDOWN)
            m_pointer.button(BTN_LEFT, true);
        // Tested after the press, so one call with both flags gives a press and then a release.
        if (flags & MOUSEEVENTF_LEFTUP)
            m_pointer.button(BTN_LEFT, false);
        if (flags & MOUSEEVENTF_RIGHTDOWN)
            m_pointer.button(BTN_RIGHT, true);
        if (flags & MOUSEEVENTF_RIGHTUP)
            m_pointer.button(BTN_RIGHT, false);
        if (flags & MOUSEEVENTF_MIDDLEDOWN)
            m_pointer.button(BTN_MIDDLE, true);
        if (flags & MOUSEEVENTF_MIDDLEUP)
            m_pointer.button(BTN_MIDDLE, false);
        // A datum of 240 gives 2 steps, and 30, less than a notch, still gives 1.
        if (flags & MOUSEEVENTF_WHEEL)
            m_pointer.wheel(wheelSteps(data));
    }

    void keybd_event(int vk, int scan, unsigned flags) override
    {
        // The key code comes from vk alone; scan is not used.
        const int key = linuxKeyOfVirtualKey(vk);
        if (!key) {
            Pub_LogMessage(LOG_PUB, "keybd_event", 3, "no key code for virtual key %d", vk);
            return;
        }
        m_keyboard.key(key, !(flags & KEYEVENTF_KEYUP));
    }

private:
    uinput::PointerDevice m_pointer;
    uinput::KeyboardDevice m_keyboard;
};

class LogSystemInput : public SystemInput
{
public:
    void SetCursorPos(int x, int y) override
    {
        Pub_LogMessage(LOG_PUB, "SetCursorPos", 3, "no input backend: SetCursorPos(%d, %d)", x, y);
    }
    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        Pub_LogMessage(LOG_PUB, "mouse_event", 3, "no input backend: mouse_event(0x%04X, %d, %d, %d)", flags, dx, dy,
                       data);
    }
    void keybd_event(int vk, int scan, unsigned flags) override
    {
        Pub_LogMessage(LOG_PUB, "keybd_event", 3, "no input backend: keybd_event(%d, %d, 0x%X)", vk, scan, flags);
    }
};

} // namespace

SystemInput *makeUinputSystemInput()
{
    if (!uinput::available())
        return nullptr;
    auto *u = new UinputSystemInput;
    // When either device fails the whole object is deleted, so a pointer without a keyboard is
    // never handed out.
    if (!u->create()) {
        Pub_LogMessage(LOG_PUB, "makeUinputSystemInput", 3, "uinput devices could not be created");
        delete u;
        return nullptr;
    }
    return u;
}

SystemInput *makeLogSystemInput()
{
    return new LogSystemInput;
}

} // namespace slate::input

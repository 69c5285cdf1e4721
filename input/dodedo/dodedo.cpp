// The virtual mouse and multi-touch driver library: the program loads it at run time and drives
// an absolute pointer, a multi-touch screen and a keyboard made over uinput through it.
// Every entry point answers 1 on success and 0 or less on failure.

#include "input/dodedo/dodedo_api.h"
#include "input/sysinput/uinput_device.h"

#include <linux/input.h>
#include <mutex>

// C linkage keeps each name unmangled and default visibility exports it, so the program can find
// it by name at run time.
#define DODEDO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the devices, the flag and the desktop size. It is not recursive, so a function that holds
// it must not call button().
std::mutex g_lock;
bool g_initialised = false;
// These sizes apply when Init runs without an earlier SetDesktopSize.
int g_desktopWidth = 1920;
int g_desktopHeight = 1080;
slate::uinput::PointerDevice g_pointer;
slate::uinput::TouchDevice g_touch;
slate::uinput::KeyboardDevice g_keyboard;

// Sends one button change under the lock. It answers 0 while the pointer device is not open:
// before Init, after End, or when the device could not be made.
int button(int code, bool down)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_pointer.isOpen())
        return 0;
    g_pointer.button(code, down);
    return 1;
}

} // namespace

DODEDO_EXPORT int SetDesktopSize(int width, int height)
{
    std::lock_guard<std::mutex> l(g_lock);
    // Both sizes are tested before either is stored, so a refused pair leaves the earlier size
    // whole.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
        return 0;
    // The size is only stored here. The devices take it when Init creates them, so a later change
    // needs End and then Init.
    g_desktopWidth = width;
    g_desktopHeight = height;
    return 1;
}

DODEDO_EXPORT int Init(int key)
{
    if (key != kDodEdoCallerKey)
        return -1;
    std::lock_guard<std::mutex> l(g_lock);
    // A repeated Init creates nothing and still answers 1, until End clears the flag.
    if (!g_initialised) {
        // A device that cannot be made is simply not counted; GetDriverDeviceCount tells.
        g_pointer.create(g_desktopWidth, g_desktopHeight, "dodedo");
        g_touch.create(g_desktopWidth, g_desktopHeight, "dodedo");
        g_keyboard.create("dodedo");
        g_initialised = true;
    }
    return 1;
}

DODEDO_EXPORT int End()
{
    std::lock_guard<std::mutex> l(g_lock);
    g_pointer.destroy();
    g_touch.destroy();
    g_keyboard.destroy();
    g_initialised = false;
    return 1;
}

DODEDO_EXPORT int GetDriverDeviceCount()
{
    std::lock_guard<std::mutex> l(g_lock);
    return int(g_pointer.isOpen()) + int(g_touch.isOpen()) + int(g_keyboard.isOpen());
}

DODEDO_EXPORT int LeftDown(int)
{
    return button(BTN_LEFT, true);
}
DODEDO_EXPORT int LeftUp(int)
{
    return button(BTN_LEFT, false);
}
DODEDO_EXPORT int RightDown(int)
{
    return button(BTN_RIGHT, true);
}
DODEDO_EXPORT int RightUp(int)
{
    return button(BTN_RIGHT, false);
}

DODEDO_EXPORT int MiddleClick(int)
{
    // Each half takes the lock by itself, so another thread's call can fall between them. If the
    // press fails, no release is sent.
    return button(BTN_MIDDLE, true) > 0 && button(BTN_MIDDLE, false) > 0 ? 1 : 0;
}

DODEDO_EXPORT int LeftDoubleClick()
{
    for (int i = 0; i < 2; ++i)
        if (button(BTN_LEFT, true) <= 0 || button(BTN_LEFT, false) <= 0)
            return 0;
    return 1;
}

DODEDO_EXPORT int MoveTo_Ex(int x, int y)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_pointer.isOpen())
        return 0;
    g_pointer.moveTo(x, y);
    return 1;
}

DODEDO_EXPORT int MouseWheel(int delta)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_pointer.isOpen())
        return 0;
    g_pointer.wheel(delta);
    return 1;
}

DODEDO_EXPORT int Mt_Contact(int id, int x, int y, int pressure, int width, int height)
{
    std::lock_guard<std::mutex> l(g_lock);
    // There is no open test here as there is for the pointer: the touch device's own result
    // decides the answer.
    return g_touch.contact(id, x, y, pressure, width, height) ? 1 : 0;
}

DODEDO_EXPORT int Mt_Liftoff(int id)
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_touch.liftoff(id) ? 1 : 0;
}

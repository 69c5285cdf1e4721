// System input through the X11 XTest extension. libX11 and libXtst are loaded at run time, so the
// program runs on machines without them (and without any display).

#include "core/log.h"
#include "input/sysinput/system_backends.h"

#include <cstdlib>
#include <dlfcn.h>

namespace slate::input {

namespace {

using Display = struct _XDisplay;
using KeySym = unsigned long;
using KeyCode = unsigned char;

// Entry points looked up at run time, with their types written out by hand because no X header is
// included; each must match the C signature of its library function.
struct XApi
{
    Display *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(Display *) = nullptr;
    int (*flush)(Display *) = nullptr;
    KeyCode (*keysymToKeycode)(Display *, KeySym) = nullptr;
    int (*queryExtension)(Display *, int *, int *, int *, int *) = nullptr;
    int (*fakeMotion)(Display *, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*fakeKey)(Display *, unsigned, int, unsigned long) = nullptr;

    bool load()
    {
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        // Tried only when libX11 was opened, so the one test of xtst covers both libraries. The
        // handles are not closed after a successful load, as the pointers below lead into the
        // libraries' code.
        void *xtst = x11 ? dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!xtst)
            return false;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        queryExtension = reinterpret_cast<decltype(queryExtension)>(dlsym(xtst, "XTestQueryExtension"));
        fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
        // A single missing symbol fails the load, so the methods below can call through the table
        // without checking each pointer.
        return openDisplay && closeDisplay && flush && keysymToKeycode && queryExtension && fakeMotion && fakeButton &&
               fakeKey;
    }
};

class XTestSystemInput : public SystemInput
{
public:
    XTestSystemInput(const XApi &api, Display *display) : m_x(api), m_display(display) {}

    void SetCursorPos(int x, int y) override
    {
        // Screen -1 means the screen the pointer is on, and the last 0 asks for no delay.
        m_x.fakeMotion(m_display, -1, x, y, 0);
        // Xlib buffers requests; without the flush the move could sit in the buffer until some
        // later call sends it.
        m_x.flush(m_display);
    }

    // One call may carry several flags; they are handled in the order of the tests, so left down
    // together with left up makes a click. MOUSEEVENTF_MOVE matches no test, so the 0, 0 move that
    // follows SetCursorPos for Out::CursorMove only flushes.
    void mouse_event(unsigned flags, int dx, int dy, int data) override
    {
        // X numbers the buttons 1 left, 2 middle and 3 right, hence 3 for the right button below.
        auto button = [this](unsigned b, bool down) { m_x.fakeButton(m_display, b, down ? 1 : 0, 0); };
        if (flags & MOUSEEVENTF_LEFTDOWN)
            button(1, true);
        if (flags & MOUSEEVENTF_LEFTUP)
            button(1, false);
        if (flags & MOUSEEVENTF_RIGHTDOWN)
            button(3, true);
        if (flags & MOUSEEVENTF_RIGHTUP)
            button(3, false);
        if (flags & MOUSEEVENTF_MIDDLEDOWN)
            button(2, true);
        if (flags & MOUSEEVENTF_MIDDLEUP)
            button(2, false);
        if (flags & MOUSEEVENTF_WHEEL) {
            // X reports the wheel as buttons 4 (away from the user) and 5.
            const int steps = wheelSteps(data);
            const unsigned b = steps > 0 ? 4 : 5;
            // Each step is a full press and release: steps = -2 clicks button 5 twice. With 0
            // steps button 5 is picked but the loop does not run.
            for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
                button(b, true);
                button(b, false);
            }
        }
        m_x.flush(m_display);
    }

    // Goes from virtual key to keysym to the key code of the current X keyboard mapping; scan is
    // not used. Zero stands for "none" at both stages, so an unknown key and one missing from the
    // mapping both end in the log message, with nothing sent.
    void keybd_event(int vk, int scan, unsigned flags) override
    {
        const KeySym sym = keysymOfVirtualKey(vk);
        const KeyCode code = sym ? m_x.keysymToKeycode(m_display, sym) : 0;
        if (!code) {
            Pub_LogMessage(LOG_PUB, "keybd_event", 3, "no X key code for virtual key %d", vk);
            return;
        }
        m_x.fakeKey(m_display, code, (flags & KEYEVENTF_KEYUP) ? 0 : 1, 0);
        m_x.flush(m_display);
    }

private:
    // A copy, because the table that makeXTestSystemInput() fills is a local variable there.
    XApi m_x;
    Display *m_display;
};

} // namespace

// Returns nullptr when any stage fails: no DISPLAY, libraries not loadable, display not opened, or
// no XTest. The cheap DISPLAY test comes first, so no library is loaded on a machine without a
// display.
SystemInput *makeXTestSystemInput()
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    XApi api;
    if (!api.load()) {
        Pub_LogMessage(LOG_PUB, "makeXTestSystemInput", 3, "libXtst could not be loaded");
        return nullptr;
    }
    Display *display = api.openDisplay(name);
    if (!display)
        return nullptr;
    // The query needs places for these four results, but only its return value matters here.
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!api.queryExtension(display, &ev, &err, &major, &minor)) {
        Pub_LogMessage(LOG_PUB, "makeXTestSystemInput", 3, "the X display %s has no XTest extension", name);
        api.closeDisplay(display);
        return nullptr;
    }
    // The new object goes on using the open connection, so the display is closed above only on the
    // failing path.
    return new XTestSystemInput(api, display);
}

} // namespace slate::input

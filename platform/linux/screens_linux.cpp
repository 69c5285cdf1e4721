/*
 * Reports screen geometry through Qt and lists or changes display modes through RandR, which Qt
 * does not offer. RandR is used only when Qt runs on xcb and all its functions were found;
 * otherwise the mode list falls back to the current size and a mode change fails. modes() and
 * setMode() each open their own X connection and close it before returning. Callers reach the
 * provider through screenProvider(), which setScreenProvider can redirect.
 */
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <dlfcn.h>

namespace slate {

namespace {

// The few RandR calls needed, resolved at run time so the program also runs without X11.
struct XRRScreenSize
{
    // Order and types must match the library's own structure, since the library returns an array
    // of these that is indexed here.
    int width, height, mwidth, mheight;
};
// X types are written as plain C types here: Display and the screen configuration as void *,
// Window and Time as unsigned long. No X11 headers are needed, but the compiler can't check these
// signatures against the library.
struct RandR
{
    void *x11 = nullptr, *xrr = nullptr;
    void *(*XOpenDisplay)(const char *) = nullptr;
    int (*XCloseDisplay)(void *) = nullptr;
    unsigned long (*XDefaultRootWindow)(void *) = nullptr;
    int (*XDefaultScreen)(void *) = nullptr;
    void *(*XRRGetScreenInfo)(void *, unsigned long) = nullptr;
    void (*XRRFreeScreenConfigInfo)(void *) = nullptr;
    XRRScreenSize *(*XRRConfigSizes)(void *, int *) = nullptr;
    unsigned short (*XRRConfigCurrentConfiguration)(void *, unsigned short *) = nullptr;
    short (*XRRConfigCurrentRate)(void *) = nullptr;
    short *(*XRRRates)(void *, int, int, int *) = nullptr;
    int (*XRRSetScreenConfigAndRate)(void *, void *, unsigned long, int, unsigned short, short,
                                     unsigned long) = nullptr;
    // True only when both libraries and all the functions were found. Test it before calling
    // through any pointer, since the chain of binds stops at the first failure and leaves the
    // later ones null.
    bool ok = false;

    RandR()
    {
        x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        xrr = dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!x11 || !xrr)
            return;
        ok = bind(x11, "XOpenDisplay", XOpenDisplay) && bind(x11, "XCloseDisplay", XCloseDisplay) &&
             bind(x11, "XDefaultRootWindow", XDefaultRootWindow) && bind(x11, "XDefaultScreen", XDefaultScreen) &&
             bind(xrr, "XRRGetScreenInfo", XRRGetScreenInfo) &&
             bind(xrr, "XRRFreeScreenConfigInfo", XRRFreeScreenConfigInfo) &&
             bind(xrr, "XRRConfigSizes", XRRConfigSizes) &&
             bind(xrr, "XRRConfigCurrentConfiguration", XRRConfigCurrentConfiguration) &&
             bind(xrr, "XRRConfigCurrentRate", XRRConfigCurrentRate) && bind(xrr, "XRRRates", XRRRates) &&
             bind(xrr, "XRRSetScreenConfigAndRate", XRRSetScreenConfigAndRate);
    }
    // F is deduced from the member passed in, so dlsym's result is cast to exactly that function
    // type.
    template <typename F>
    static bool bind(void *lib, const char *name, F &fn)
    {
        fn = reinterpret_cast<F>(dlsym(lib, name));
        return fn != nullptr;
    }
};

RandR &randr()
{
    // Loaded on first use and kept for the life of the program; the libraries are not unloaded.
    static RandR r;
    return r;
}

// Under Wayland an X server may still be reachable through XWayland, but its modes are not the
// real ones, so Qt's own platform is what counts.
bool onX11()
{
    return QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb");
}

class SystemScreenProvider : public ScreenProvider
{
public:
    // The primary screen comes first, whatever its place in Qt's list; modes() relies on this for
    // its fallback.
    QList<QRect> screens() override
    {
        QList<QRect> out;
        if (!QGuiApplication::instance())
            return out;
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary)
            out << primary->geometry();
        for (QScreen *s : QGuiApplication::screens())
            if (s != primary)
                out << s->geometry();
        return out;
    }
    QRect primaryWorkArea() override
    {
        QScreen *primary = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
        return primary ? primary->availableGeometry() : QRect();
    }
    // All screens are counted as belonging to one adapter, so two screens give {2}.
    QList<int> monitorsPerAdapter() override { return {int(screens().size())}; }

    // Lists the sizes that offer the refresh rate in use now, because setMode() keeps that rate.
    // At 60 Hz, a size offering 75 and 60 is listed and one offering only 75 is not.
    QList<QSize> modes() override
    {
        QList<QSize> out;
        if (onX11() && randr().ok) {
            RandR &r = randr();
            if (void *dpy = r.XOpenDisplay(nullptr)) {
                void *conf = r.XRRGetScreenInfo(dpy, r.XDefaultRootWindow(dpy));
                if (conf) {
                    int n = 0;
                    XRRScreenSize *sizes = r.XRRConfigSizes(conf, &n);
                    const short rate = r.XRRConfigCurrentRate(conf);
                    for (int i = 0; i < n; ++i) {
                        int nr = 0;
                        short *rates = r.XRRRates(dpy, r.XDefaultScreen(dpy), i, &nr);
                        for (int k = 0; k < nr; ++k)
                            if (rates[k] == rate) {
                                out << QSize(sizes[i].width, sizes[i].height);
                                break;
                            }
                    }
                    r.XRRFreeScreenConfigInfo(conf);
                }
                r.XCloseDisplay(dpy);
            }
        }
        // Without RandR, or when no size matched, the size of the first screen is the one mode
        // reported.
        if (out.isEmpty()) {
            const QList<QRect> s = screens();
            if (!s.isEmpty())
                out << s.first().size();
        }
        return out;
    }

    // Returns 0 on success and -1 on failure. The size must match a RandR entry exactly; nothing
    // close to it is chosen.
    int setMode(int width, int height) override
    {
        if (!onX11() || !randr().ok)
            return -1;
        RandR &r = randr();
        void *dpy = r.XOpenDisplay(nullptr);
        if (!dpy)
            return -1;
        int result = -1;
        const unsigned long root = r.XDefaultRootWindow(dpy);
        if (void *conf = r.XRRGetScreenInfo(dpy, root)) {
            int n = 0;
            XRRScreenSize *sizes = r.XRRConfigSizes(conf, &n);
            // Rotation and rate are read first and passed back unchanged, so only the size
            // changes.
            unsigned short rotation = 0;
            r.XRRConfigCurrentConfiguration(conf, &rotation);
            const short rate = r.XRRConfigCurrentRate(conf);
            for (int i = 0; i < n; ++i) {
                if (sizes[i].width == width && sizes[i].height == height) {
                    // RandR takes the index of the size, not its width and height. The last 0 is
                    // CurrentTime, and a status of 0 means success.
                    result = r.XRRSetScreenConfigAndRate(dpy, conf, root, i, rotation, rate, 0) == 0 ? 0 : -1;
                    break;
                }
            }
            // sizes points into conf, so conf is freed only after the loop, and the display is
            // closed last.
            r.XRRFreeScreenConfigInfo(conf);
        }
        r.XCloseDisplay(dpy);
        return result;
    }
};

SystemScreenProvider g_system;
std::atomic<ScreenProvider *> g_provider{&g_system};

} // namespace

ScreenProvider &screenProvider()
{
    return *g_provider.load();
}
// Null restores the system provider. The caller keeps ownership and must keep p alive while it is
// set.
void setScreenProvider(ScreenProvider *p)
{
    g_provider.store(p ? p : &g_system);
}

} // namespace slate

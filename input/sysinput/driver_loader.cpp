// Loads the virtual mouse and multi-touch driver library from the program folder.

#include "core/configdir.h"
#include "core/log.h"
#include "input/dodedo/dodedo_api.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/system_input.h"
#include "platform/screens.h"

#include <QLibrary>
#include <QRect>
#include <mutex>

namespace {

// Adapts the library's C functions to the VirtualDriver interface and owns the library. The
// overrides call their pointers unchecked, so an object may be used only after resolve() returned
// true.
class LoadedDriver : public slate::input::VirtualDriver
{
public:
    explicit LoadedDriver(QLibrary *lib) : m_lib(lib) {}
    // Deleting a QLibrary does not unload it, hence the explicit unload. Every resolved pointer is
    // dead afterwards, so the driver must be withdrawn from use first.
    ~LoadedDriver() override
    {
        m_lib->unload();
        delete m_lib;
    }

    // Resolves the thirteen entry points; false when one is missing.
    bool resolve()
    {
        // Gives null for a name the library does not export. The casts are not checked at run
        // time, so each type must match the exported function exactly.
        auto get = [this](const char *name) { return m_lib->resolve(name); };
        m_init = reinterpret_cast<DodEdo_Init>(get("Init"));
        m_end = reinterpret_cast<DodEdo_End>(get("End"));
        m_leftDown = reinterpret_cast<DodEdo_Button>(get("LeftDown"));
        m_leftUp = reinterpret_cast<DodEdo_Button>(get("LeftUp"));
        m_rightDown = reinterpret_cast<DodEdo_Button>(get("RightDown"));
        m_rightUp = reinterpret_cast<DodEdo_Button>(get("RightUp"));
        m_leftDoubleClick = reinterpret_cast<DodEdo_LeftDoubleClick>(get("LeftDoubleClick"));
        m_moveTo = reinterpret_cast<DodEdo_MoveTo_Ex>(get("MoveTo_Ex"));
        m_contact = reinterpret_cast<DodEdo_Mt_Contact>(get("Mt_Contact"));
        m_liftoff = reinterpret_cast<DodEdo_Mt_Liftoff>(get("Mt_Liftoff"));
        m_deviceCount = reinterpret_cast<DodEdo_GetDriverDeviceCount>(get("GetDriverDeviceCount"));
        m_wheel = reinterpret_cast<DodEdo_MouseWheel>(get("MouseWheel"));
        m_middleClick = reinterpret_cast<DodEdo_Button>(get("MiddleClick"));
        m_setDesktopSize = reinterpret_cast<DodEdo_SetDesktopSize>(get("SetDesktopSize"));
        // SetDesktopSize is left out of the test on purpose of being optional: a library without
        // it is still accepted, and setDesktopSize then does nothing.
        return m_init && m_end && m_leftDown && m_leftUp && m_rightDown && m_rightUp && m_leftDoubleClick && m_moveTo &&
               m_contact && m_liftoff && m_deviceCount && m_wheel && m_middleClick;
    }

    void setDesktopSize(int w, int h)
    {
        if (m_setDesktopSize)
            m_setDesktopSize(w, h);
    }

    int Init(int key) override { return m_init(key); }
    int End() override { return m_end(); }
    int LeftDown(int d) override { return m_leftDown(d); }
    int LeftUp(int d) override { return m_leftUp(d); }
    int RightDown(int d) override { return m_rightDown(d); }
    int RightUp(int d) override { return m_rightUp(d); }
    int LeftDoubleClick() override { return m_leftDoubleClick(); }
    int MoveTo_Ex(int x, int y) override { return m_moveTo(x, y); }
    int Mt_Contact(int id, int x, int y, int p, int w, int h) override { return m_contact(id, x, y, p, w, h); }
    int Mt_Liftoff(int id) override { return m_liftoff(id); }
    int GetDriverDeviceCount() override { return m_deviceCount(); }
    int MouseWheel(int delta) override { return m_wheel(delta); }
    int MiddleClick(int d) override { return m_middleClick(d); }

private:
    // Owned from construction on; the creator must not delete it as well.
    QLibrary *m_lib;
    DodEdo_Init m_init = nullptr;
    DodEdo_End m_end = nullptr;
    DodEdo_Button m_leftDown = nullptr, m_leftUp = nullptr, m_rightDown = nullptr, m_rightUp = nullptr;
    DodEdo_LeftDoubleClick m_leftDoubleClick = nullptr;
    DodEdo_MoveTo_Ex m_moveTo = nullptr;
    DodEdo_Mt_Contact m_contact = nullptr;
    DodEdo_Mt_Liftoff m_liftoff = nullptr;
    DodEdo_GetDriverDeviceCount m_deviceCount = nullptr;
    DodEdo_MouseWheel m_wheel = nullptr;
    DodEdo_Button m_middleClick = nullptr;
    DodEdo_SetDesktopSize m_setDesktopSize = nullptr;
};

// Held for a whole start or reset, so two boards starting together cannot both find state 0 and
// load the library twice.
std::mutex g_initLock;
// The driver library loaded by the first successful start; it stays for the life of the process
// and serves every later start (a board that reconnects), so no start loads another copy.
LoadedDriver *g_loaded = nullptr;

// Takes over what it is given. With a driver, lib already belongs to it and is left alone, since
// freeing both would delete the library twice.
int fail(QLibrary *lib, LoadedDriver *driver)
{
    if (driver) {
        delete driver; // unloads and frees its library
    } else {
        lib->unload();
        delete lib;
    }
    // State 2 lasts: InitMT returns it at once until the state is set back to 0.
    g_nIsMTOK.store(2);
    return 2;
}

// Starts the driver's devices; false when they cannot be had.
bool startDevices(LoadedDriver *driver)
{
    // Passes on the size stored by takeDesktopSize, which therefore has to run earlier in the
    // start.
    driver->setDesktopSize(slate::input::desktopWidth(), slate::input::desktopHeight());
    const int r = driver->Init(kDodEdoCallerKey);
    if (r <= 0) {
        Pub_LogMessage(LOG_PUB, "InitMT", 3, "    Init failed!(%d)\n", r);
        return false;
    }
    // A positive Init result alone is not enough; without a device there is nothing to send output
    // to.
    if (driver->GetDriverDeviceCount() == 0) {
        Pub_LogMessage(LOG_PUB, "InitMT", 3, "    Init failed!(MT not installed!!)\n");
        return false;
    }
    return true;
}

// Joins all screens into one rectangle and stores its far corner as the desktop size. With no
// usable screen it falls back to the configured maximum, and without that the stored size stays as
// it was.
void takeDesktopSize()
{
    QRect desktop;
    for (const QRect &r : slate::screenProvider().screens())
        desktop = desktop.united(r);
    // QRect::right() is the last pixel inside, hence the +1. Screens of 1920x1080 at 0,0 and
    // 1280x1024 at 1920,0 join to right 3199 and bottom 1079, giving 3200 by 1080.
    if (desktop.isValid())
        slate::input::setDesktopSize(desktop.right() + 1, desktop.bottom() + 1);
    else if (g_nMaxScreenWidth > 0 && g_nMaxScreenHeight > 0)
        slate::input::setDesktopSize(g_nMaxScreenWidth, g_nMaxScreenHeight);
}

} // namespace

// Returns 1 when the driver runs and 2 when it could not be started; 0 in g_nIsMTOK means not
// tried yet.
int InitMT()
{
    std::lock_guard<std::mutex> l(g_initLock);
    if (g_nIsMTOK.load() != 0)
        return g_nIsMTOK.load();
    Pub_LogMessage(LOG_PUB, "InitMT", 6, "Begin InitMT(%s)......", kDodEdoLibraryName);
    takeDesktopSize();
    // A later start skips loading and resolving and only starts the devices again.
    if (g_loaded) {
        Pub_LogMessage(LOG_PUB, "InitMT", 6, "(%s) loaded already", kDodEdoLibraryName);
        // Does not go through fail(), which would delete the driver while g_loaded still points to
        // it. The library stays loaded for another try.
        if (!startDevices(g_loaded)) {
            g_nIsMTOK.store(2);
            return 2;
        }
        Pub_LogMessage(LOG_PUB, "InitMT", 6, "InitMT OK!!\n");
        // The driver is set before the state becomes 1, so code that sees 1 finds a driver to
        // call.
        slate::input::setVirtualDriver(g_loaded);
        g_nIsMTOK.store(1);
        return 1;
    }
    auto *lib = new QLibrary(QString::fromLocal8Bit(g_szAppDir) + QLatin1Char('/') + QLatin1String(kDodEdoLibraryName));
    if (!lib->load()) {
        Pub_LogMessage(LOG_PUB, "InitMT", 3, "load (%s) failed", kDodEdoLibraryName);
        // The error text must be read before fail() deletes lib.
        Pub_LogMessage(LOG_PUB, "InitMT", 7, "%s", lib->errorString().toLocal8Bit().constData());
        return fail(lib, nullptr);
    }
    Pub_LogMessage(LOG_PUB, "InitMT", 6, "load (%s) success", kDodEdoLibraryName);
    // From here the driver owns lib, so later failures pass both to fail().
    auto *driver = new LoadedDriver(lib);
    if (!driver->resolve()) {
        Pub_LogMessage(LOG_PUB, "InitMT", 3, "    Load function failed!");
        return fail(lib, driver);
    }
    if (!startDevices(driver))
        return fail(lib, driver);
    Pub_LogMessage(LOG_PUB, "InitMT", 6, "InitMT OK!!\n");
    // Kept only after resolving and device start have both succeeded, so g_loaded never holds a
    // half-started driver.
    g_loaded = driver;
    slate::input::setVirtualDriver(driver);
    g_nIsMTOK.store(1);
    return 1;
}

void ResetMTForTest()
{
    std::lock_guard<std::mutex> l(g_initLock);
    // Withdrawn first, so output no longer picks up a driver that is about to go. End must then
    // run before the delete, because the delete unloads its code.
    slate::input::setVirtualDriver(nullptr);
    if (g_loaded) {
        g_loaded->End();
        delete g_loaded;
        g_loaded = nullptr;
    }
    // Back to untried, so the next InitMT loads the library afresh.
    g_nIsMTOK.store(0);
}

/*
 * Turns three kinds of outside event into NativeMessage values and feeds them to
 * MainWindow::handleNativeMessage: messages sent to a window on the message bus, udev events read
 * from a socket, and Qt's screen signals. Each source is started by its own call and works without
 * the others. Only the bus path hands a result back, through the message's reply field. Device and
 * screen events come through Qt's event loop, so they are handled only while that loop runs.
 */
#include "shell/native_sources.h"

#include "core/log.h"
#include "platform/msgbus.h"
#include "shell/mainwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

NativeSources::NativeSources(MainWindow *window) : QObject(window), m_window(window) {}

// A source that was not started, or failed half way, has left its members null or 0 and is
// skipped. The window is not used here: when it deletes this object as its child, its own part is
// already destroyed.
NativeSources::~NativeSources()
{
    if (m_busWindow)
        slate::bus::messageBus().unregisterWindow(m_busWindow);
    // The notifier watches the monitor's descriptor, so it must go before the monitor that owns
    // the descriptor.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

int NativeSources::registerBusWindow()
{
    MainWindow *w = m_window;
    // The title is taken as it stands at this call; a later title change is not passed on from
    // here.
    m_busWindow = slate::bus::messageBus().registerWindow(QStringLiteral("DuzoRaruvComm"), w->windowTitle(),
                                                          [w](const slate::bus::Message &bm) -> slate::bus::LRESULT {
                                                              NativeMessage m;
                                                              m.message = bm.msg;
                                                              m.wParam = bm.wParam;
                                                              m.lParam = bm.lParam;
                                                              if (bm.hasCopyData) {
                                                                  m.dwData = bm.dwData;
                                                                  m.copyData = bm.copyData;
                                                              }
                                                              w->handleNativeMessage(m);
                                                              // The reply is the handler's result on the bus, so
                                                              // it is read only after the window has handled the
                                                              // message.
                                                              return m.reply;
                                                          });
    if (!m_busWindow) {
        Pub_LogMessage(LOG_GUI, "main", 3, "register the main window on the message bus failed");
        return -1;
    }
    return 0;
}

// The outputs count only when the result is true, since wParam is written before the later checks
// can refuse the event. For example "add", "block", "partition" on USB gives DBT_DEVICEARRIVAL
// with DBT_DEVTYP_VOLUME; the same event with "disk" gives false.
bool NativeSources::deviceMessage(const QByteArray &action, const QByteArray &subsystem, const QByteArray &devtype,
                                  bool onUsb, int64_t *wParam, int *deviceType)
{
    if (action == "add")
        *wParam = DBT_DEVICEARRIVAL;
    else if (action == "remove")
        *wParam = DBT_DEVICEREMOVECOMPLETE;
    else
        return false;
    if (!onUsb)
        return false;
    if (subsystem == "block") {
        // A USB disk shows as a volume once a partition of it appears.
        if (devtype != "partition")
            return false;
        *deviceType = DBT_DEVTYP_VOLUME;
        return true;
    }
    if (subsystem == "tty" || subsystem == "hidraw") {
        *deviceType = 5; // device interface
        return true;
    }
    return false;
}

// After a failure the objects made so far stay in their members, and the destructor releases them.
bool NativeSources::startDeviceMonitor()
{
    m_udev = udev_new();
    if (!m_udev)
        return false;
    // The "udev" source delivers an event after the udev daemon has processed its rules, so the
    // device node is ready by then.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return false;
    // The filters must be added before receiving is enabled, because that call is what puts them
    // into force on the socket.
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", "partition");
    if (udev_monitor_enable_receiving(m_monitor) < 0) {
        Pub_LogMessage(LOG_GUI, "main", 3, "udev monitor cannot receive, device arrivals are not seen");
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &NativeSources::readDeviceEvent);
    return true;
}

// Takes one event per activation; if more are queued, the socket stays readable and the notifier
// fires again.
void NativeSources::readDeviceEvent()
{
    udev_device *dev = udev_monitor_receive_device(m_monitor);
    if (!dev)
        return;
    // These strings belong to dev, so they must not be used after the unref below. A missing one
    // is null, which becomes an empty QByteArray and matches no name.
    const char *action = udev_device_get_action(dev);
    const char *subsystem = udev_device_get_subsystem(dev);
    const char *devtype = udev_device_get_devtype(dev);
    // The parent is owned by dev and needs no unref of its own.
    const bool onUsb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device") != nullptr;
    NativeMessage m;
    m.message = WM_DEVICECHANGE;
    if (deviceMessage(action, subsystem, devtype, onUsb, &m.wParam, &m.deviceType))
        m_window->handleNativeMessage(m);
    udev_device_unref(dev);
}

void NativeSources::watchScreens()
{
    auto follow = [this](QScreen *s) {
        connect(s, &QScreen::geometryChanged, this, &NativeSources::postDisplayChange);
    };
    for (QScreen *s : QGuiApplication::screens())
        follow(s);
    // The loop above reaches only the screens present now, so a later one gets its geometry
    // connection here. The lambda copies follow, which is a local of this method.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen *s) {
        follow(s);
        postDisplayChange();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NativeSources::postDisplayChange);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &NativeSources::postDisplayChange);
}

void NativeSources::postDisplayChange()
{
    // Several signals of one change become one display change.
    if (m_displayChangePending)
        return;
    m_displayChangePending = true;
    // The zero timer fires once control is back in the event loop, so the values below describe
    // the screens after the whole burst of signals.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the window is called, so a screen change during the handling queues a new
        // message instead of being dropped.
        m_displayChangePending = false;
        QScreen *primary = QGuiApplication::primaryScreen();
        NativeMessage m;
        m.message = WM_DISPLAYCHANGE;
        m.wParam = primary ? primary->depth() : 0;
        // Height goes into the high word and width into the low word, 16 bits each: 1920 x 1080
        // gives 0x04380780.
        if (primary)
            m.lParam = (int64_t(primary->geometry().height() & 0xFFFF) << 16) | (primary->geometry().width() & 0xFFFF);
        m.screenCount = int(QGuiApplication::screens().size());
        // Without a primary screen the index is -1.
        m.primaryIndex = int(QGuiApplication::screens().indexOf(primary));
        m_window->handleNativeMessage(m);
    });
}

#pragma once
// Where the main window's native messages come from on Linux: its window on the local message
// bus (companion applications, the other driver, WM_CLOSE), a udev monitor for device arrivals
// and removals, and the toolkit's screen signals for display changes.

#include <QObject>

class MainWindow;
class QSocketNotifier;
struct udev;
struct udev_monitor;
struct udev_device;

class NativeSources : public QObject
{
    Q_OBJECT
public:
    explicit NativeSources(MainWindow *window);
    ~NativeSources() override;

    // Registers the main window on the message bus under its class and title: 0 on success.
    int registerBusWindow();
    // Starts the udev monitor (USB serial ports, HID devices, USB disk partitions).
    bool startDeviceMonitor();
    // Follows the screens: any change is handed on as one display change.
    void watchScreens();

    // The device notification a udev event stands for: false when the event is of no interest.
    // Exposed for tests: action "add"/"remove", subsystem, device type, whether a USB device is
    // its ancestor.
    static bool deviceMessage(const QByteArray &action, const QByteArray &subsystem, const QByteArray &devtype,
                              bool onUsb, int64_t *wParam, int *deviceType);

private slots:
    void readDeviceEvent();
    void postDisplayChange();

private:
    MainWindow *m_window;
    uint64_t m_busWindow = 0;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_displayChangePending = false;
};

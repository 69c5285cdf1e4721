#pragma once
// A sysfs tree in a temporary folder with the layout the kernel gives HID and tty devices, so the
// device enumerations can be tested against recorded device data:
//   devices/.../usbN/<usbdev>/<usbdev>:1.<if>/0003:VVVV:PPPP.NNNN/hidraw/hidrawK (device -> ../..)
//   class/hidraw/hidrawK -> ../../devices/.../hidraw/hidrawK
//   .../<usbdev>:1.<if>/ttyUSBk/tty/ttyUSBk, class/tty/ttyUSBk, driver link by name

#include "tests/support/test_env.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace slate::test {

class SysfsFixture
{
public:
    SysfsFixture();
    QString root() const { return m_dir.path() + QStringLiteral("/sys"); }
    QString devRoot() const { return m_dir.path() + QStringLiteral("/dev"); }

    // One hidraw node of a USB HID interface. numInterfaces > 1 makes the device composite.
    // The node file in devRoot() is created when makeNode is set.
    void addUsbHid(const QString &node, const QString &usbDev, int interfaceNo, int numInterfaces, quint16 vid,
                   quint16 pid, const QByteArray &descriptor, const QString &name, bool makeNode = true);
    // A hidraw node of a non-USB bus (e.g. I2C, bus 0x18).
    void addOtherHid(const QString &node, int bus, quint16 vid, quint16 pid, const QByteArray &descriptor,
                     const QString &name);
    // A USB serial tty bound to a driver ("cp210x", "pl2303", "ch341-uart", "ftdi_sio", "cdc_acm").
    void addUsbSerial(const QString &tty, const QString &usbDev, int interfaceNo, quint16 vid, quint16 pid,
                      const QString &driver);

    // The kernel's device event count (kernel/uevent_seqnum); a tree without it has none.
    void setEventCount(int count) { writeFile(root() + QStringLiteral("/kernel/uevent_seqnum"), QByteArray::number(count) + "\n"); }

    static void writeFile(const QString &path, const QByteArray &content) { TestInstall::writeFile(path, content); }

private:
    QString usbInterfaceDir(const QString &usbDev, int interfaceNo, int numInterfaces, quint16 vid, quint16 pid);
    void addHidrawNode(const QString &hidDir, const QString &node, const QByteArray &descriptor, bool makeNode);
    QTemporaryDir m_dir;
    int m_hidSeq = 1;
};

// Report descriptors recorded from boards and common devices.
namespace descriptors {
// Vendor page 0xFF00, one collection, no report ids, 64-byte input and output reports.
QByteArray vendor64Unnumbered();
// Three top-level collections with report ids: vendor 0xFF00 (id 1, 63 + 63 bytes), digitizer
// touch screen (id 2, 13-byte input), mouse (id 3, 5-byte input).
QByteArray threeCollectionsNumbered();
// A boot keyboard: one collection, no ids, 8-byte input and 1-byte output.
QByteArray keyboard();
} // namespace descriptors

} // namespace slate::test

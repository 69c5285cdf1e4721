// Device data read from sysfs: a HID device's uevent (HID_ID, HID_NAME) and report descriptor, and
// the USB attributes above it (interface number, interface count, vendor and product ids). The
// input holds those six texts, each after a byte giving its length; they are written into a small
// sysfs tree that the HID enumeration then reads.

#include "platform/hid.h"
#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    static const QString sys = slate::fuzz::scratchDir() + QStringLiteral("/sys");
    static const QString usb = sys + QStringLiteral("/devices/usb1/1-2");
    static const QString hid = usb + QStringLiteral("/1-2:1.0/0003:1234:5678.0001");
    static const bool ready = [] {
        QDir().mkpath(hid + QStringLiteral("/hidraw/hidraw0"));
        QDir().mkpath(sys + QStringLiteral("/class/hidraw"));
        QDir().mkpath(slate::fuzz::scratchDir() + QStringLiteral("/dev"));
        QFile::link(QStringLiteral("../.."), hid + QStringLiteral("/hidraw/hidraw0/device"));
        QFile::link(QStringLiteral("../../devices/usb1/1-2/1-2:1.0/0003:1234:5678.0001/hidraw/hidraw0"),
                    sys + QStringLiteral("/class/hidraw/hidraw0"));
        return true;
    }();
    (void)ready;
    QList<QByteArray> parts;
    for (size_t at = 0; at < size && parts.size() < 6;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        parts.append(QByteArray(reinterpret_cast<const char *>(data + at + 1), int(n)));
        at += n + 1;
    }
    const QString files[] = {hid + QStringLiteral("/uevent"), hid + QStringLiteral("/report_descriptor"),
                             usb + QStringLiteral("/1-2:1.0/bInterfaceNumber"), usb + QStringLiteral("/bNumInterfaces"),
                             usb + QStringLiteral("/idVendor"), usb + QStringLiteral("/idProduct")};
    for (int i = 0; i < 6; ++i) {
        QFile f(files[i]);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(parts.value(i));
    }
    const auto bus = slate::hid::makeHidrawBus(QFile::encodeName(sys).toStdString(),
                                               QFile::encodeName(slate::fuzz::scratchDir() + QStringLiteral("/dev")).toStdString());
    for (const slate::hid::InterfaceInfo &info : bus->enumerate())
        (void)info.path.size();
    return 0;
}

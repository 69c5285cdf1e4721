// The serial catalog's files in the configuration directory: comports.dat (ports the user
// declares) and comnumbers.dat (the COM numbers given to USB paths). The first byte picks the
// file, the rest is its content; a USB serial tty in the sysfs tree makes the numbers file count.

#include "platform/serial.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    static const bool ready = [] {
        const QString dir = slate::fuzz::scratchDir();
        // One cp210x port at 1-2:1.0, laid out as sysfs has it.
        const QString sys = dir + QStringLiteral("/sys");
        const QString port = sys + QStringLiteral("/devices/usb1/1-2/1-2:1.0/ttyUSB0");
        QDir().mkpath(port + QStringLiteral("/tty/ttyUSB0"));
        QDir().mkpath(sys + QStringLiteral("/bus/usb-serial/drivers/cp210x"));
        QDir().mkpath(sys + QStringLiteral("/class/tty"));
        QDir().mkpath(dir + QStringLiteral("/dev"));
        const auto put = [](const QString &p, const QByteArray &text) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(text);
        };
        put(sys + QStringLiteral("/devices/usb1/1-2/idVendor"), "10c4\n");
        put(sys + QStringLiteral("/devices/usb1/1-2/idProduct"), "ea60\n");
        put(sys + QStringLiteral("/devices/usb1/1-2/1-2:1.0/bInterfaceNumber"), "00\n");
        QFile::link(QStringLiteral("../../../../../bus/usb-serial/drivers/cp210x"), port + QStringLiteral("/driver"));
        QFile::link(QStringLiteral("../.."), port + QStringLiteral("/tty/ttyUSB0/device"));
        QFile::link(QStringLiteral("../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"),
                    sys + QStringLiteral("/class/tty/ttyUSB0"));
        slate::serial::catalog().setSysfsRoot(QFile::encodeName(sys).toStdString(),
                                              QFile::encodeName(dir + QStringLiteral("/dev")).toStdString());
        slate::serial::catalog().setConfigDir(QFile::encodeName(dir).toStdString());
        return true;
    }();
    (void)ready;
    const bool numbers = data[0] & 1;
    slate::fuzz::writeInput(numbers ? "comnumbers.dat" : "comports.dat", data + 1, size - 1);
    for (const slate::serial::PortInfo &p : slate::serial::catalog().ports())
        slate::serial::catalog().deviceForName("COM" + std::to_string(p.comNo));
    slate::serial::catalog().deviceForName("\\\\.\\COM5");
    QFile::remove(slate::fuzz::scratchDir() + QStringLiteral("/comports.dat"));
    QFile::remove(slate::fuzz::scratchDir() + QStringLiteral("/comnumbers.dat"));
    return 0;
}

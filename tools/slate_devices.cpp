// Lists what the driver can see of this machine's boards: every HID interface with the path the
// board scans match against and its report lengths, and the serial catalog with COM numbers and
// friendly names. Meant for a user checking why a board is not found.
//
//   slate_devices [--config DIR] [--sysfs ROOT --dev ROOT]

#include "platform/hid.h"
#include "platform/paths.h"
#include "platform/serial.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char *name) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const std::string sysfs = option("--sysfs").isEmpty() ? "/sys" : option("--sysfs").toStdString();
    const std::string dev = option("--dev").isEmpty() ? "/dev" : option("--dev").toStdString();
    const QString config = option("--config").isEmpty() ? slate::paths::commonDataDir() : option("--config");

    auto hidBus = slate::hid::makeHidrawBus(sysfs, dev);
    const auto interfaces = hidBus->enumerate();
    std::printf("HID interfaces: %zu\n", interfaces.size());
    for (const slate::hid::InterfaceInfo &i : interfaces) {
        std::printf("  %s\n", i.path.c_str());
        std::printf("      node %s, \"%s\", usage %04x:%04x, input %d, output %d bytes%s\n", i.devNode.c_str(),
                    i.name.c_str(), i.usagePage, i.usage, i.inputReportLength, i.outputReportLength,
                    i.numbered ? ", numbered reports" : "");
        if (!i.accessError.empty())
            std::printf("      cannot be opened: %s (see the udev rules of the driver)\n", i.accessError.c_str());
    }

    slate::serial::Catalog catalog;
    catalog.setSysfsRoot(sysfs, dev);
    catalog.setConfigDir(config.toStdString());
    const auto ports = catalog.ports();
    std::printf("Serial ports: %zu (declarations: %s/comports.dat)\n", ports.size(), qPrintable(config));
    for (const slate::serial::PortInfo &p : ports) {
        const char *source = p.source == slate::serial::PortInfo::Usb ? "usb" : "declared";
        std::printf("  COM%-3d %-14s %s [%s%s%s]\n", p.comNo, p.devNode.c_str(), p.friendlyName.c_str(), source,
                    p.usbPath.empty() ? "" : " ", p.usbPath.c_str());
    }
    return 0;
}

#pragma once
// A fake of the kernel's network tables in a temporary folder: sys/class/net/<if> with the
// device's driver link, proc/net/route in the kernel's layout, and a list of interface addresses.
// install() points the Wi-Fi box link at it (and at a box on the given port). Tests that connect
// give the box's adapter a loopback gateway only.

#include "peripherals/wifi_box.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <vector>

namespace slate::test {

class NetTablesFixture
{
public:
    NetTablesFixture() { writeRoutes(); }

    std::string sysRoot() const { return (m_dir.path() + QStringLiteral("/sys")).toStdString(); }
    std::string procRoot() const { return (m_dir.path() + QStringLiteral("/proc")).toStdString(); }

    // An interface; with a driver its device is bound to it (e.g. "asix", "r8152", "e1000e").
    void addInterface(const QString &name, const QString &driver)
    {
        const QString sys = m_dir.path() + QStringLiteral("/sys");
        QDir().mkpath(sys + QStringLiteral("/class/net/") + name);
        if (driver.isEmpty())
            return;
        const QString driverDir = sys + QStringLiteral("/bus/usb/drivers/") + driver;
        QDir().mkpath(driverDir);
        QDir().mkpath(sys + QStringLiteral("/class/net/") + name + QStringLiteral("/device"));
        QFile::link(driverDir, sys + QStringLiteral("/class/net/") + name + QStringLiteral("/device/driver"));
    }
    // A route of the table: to 0.0.0.0/0 unless a destination is given; flags 0x3 (up, gateway).
    void addRoute(const QString &iface, const QString &gateway, int metric = 100, int flags = 0x3,
                  const QString &destination = QStringLiteral("0.0.0.0"), const QString &mask = QStringLiteral("0.0.0.0"))
    {
        m_routes += QStringLiteral("%1\t%2\t%3\t%4\t0\t0\t%5\t%6\t0\t0\t0\n")
                        .arg(iface, hex(destination), hex(gateway))
                        .arg(flags, 4, 16, QLatin1Char('0'))
                        .arg(metric)
                        .arg(hex(mask))
                        .toUtf8();
        writeRoutes();
    }
    void addAddress(const std::string &iface, const std::string &address) { m_addresses.push_back({iface, address}); }

    slate::net::AdapterTables tables() const
    {
        slate::net::AdapterTables t;
        t.sysRoot = sysRoot();
        t.procRoot = procRoot();
        const std::vector<slate::net::InterfaceAddress> list = m_addresses;
        t.addresses = [list] { return list; };
        return t;
    }
    // Points the Wi-Fi box link at these tables and at a box on port; host addresses as given.
    void install(int port, const std::vector<std::string> &hostAddresses = {}) const
    {
        WifiBoxEnvironment &e = wifiBoxEnvironment();
        e = WifiBoxEnvironment();
        e.port = port;
        e.tables = tables();
        e.hostAddresses = [hostAddresses] { return hostAddresses; };
    }

private:
    // The table shows each address as the 32-bit value the host holds in network byte order.
    static QString hex(const QString &dotted)
    {
        const quint32 v = QHostAddress(dotted).toIPv4Address();
        const quint32 swapped = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
        return QStringLiteral("%1").arg(swapped, 8, 16, QLatin1Char('0')).toUpper();
    }
    void writeRoutes()
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/proc/net"));
        QFile f(m_dir.path() + QStringLiteral("/proc/net/route"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + m_routes);
    }

    QTemporaryDir m_dir;
    QByteArray m_routes;
    std::vector<slate::net::InterfaceAddress> m_addresses;
};

} // namespace slate::test

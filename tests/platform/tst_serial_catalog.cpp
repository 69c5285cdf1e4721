// The serial catalog: USB serial ports from a recorded sysfs tree, stable COM numbers, friendly
// names that the board scans filter on, and ports declared in comports.dat.

#include "platform/log_sink.h"
#include "platform/serial.h"
#include "tests/support/sysfs_fixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstdarg>

using namespace slate;
using namespace slate::test;

namespace {
// Checks how the catalog turns a made-up sysfs tree, a comports.dat file and ports registered at
// run time into one numbered list. A test fills the fixture, points a catalog at the tree and at a
// config folder, and then lists the ports or looks one up by name. The config folder is the memory
// between catalogs: numbers given out by one are found again by the next. The list below collects
// log lines; it sits at file level because the log sink's lambdas capture nothing.
QStringList g_logged;
} // namespace

class TstSerialCatalog : public QObject
{
    Q_OBJECT
private slots:
    // The scans accept a port when its name contains "COM" and "CP210", "Proli" or "CH341"
    // (or "USB Serial Port" for one manufacturer).
    void friendlyNames_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::newRow("cp210x") << "cp210x"
                                << "Silicon Labs CP210x USB to UART Bridge (COM5)"
                                << "CP210";
        QTest::newRow("pl2303") << "pl2303"
                                << "Prolific USB-to-Serial Comm Port (COM5)"
                                << "Proli";
        QTest::newRow("ch341") << "ch341-uart"
                               << "USB-SERIAL CH341A (COM5)"
                               << "CH341";
        QTest::newRow("ftdi") << "ftdi_sio"
                              << "USB Serial Port (COM5)"
                              << "USB Serial Port";
        // This name holds none of the adapter words the scans look for, so the row only checks
        // that the COM number is in it.
        QTest::newRow("acm") << "cdc_acm"
                             << "USB Serial Device (COM5)"
                             << "COM5";
        QTest::newRow("unknown") << "usb_serial_generic"
                                 << ""
                                 << "";
    }
    void friendlyNames()
    {
        QFETCH(QString, driver);
        QFETCH(QString, name);
        QFETCH(QString, filter);
        const QString got = QString::fromStdString(serial::friendlyNameForDriver(driver.toStdString(), 5));
        QCOMPARE(got, name);
        // The whole name was compared above. This ties it to the scans' filter word, so changing
        // the name and its row together still fails if a scan would lose the port.
        QVERIFY(got.contains(filter));
    }

    void usbPortsKeepTheirNumbers()
    {
        // Declared outside the inner block because it must outlive the first catalog: the numbers
        // are kept here.
        QTemporaryDir config;
        {
            SysfsFixture fx;
            fx.addUsbSerial("ttyUSB0", "1-2", 0, 0x10C4, 0xEA60, "cp210x");
            fx.addUsbSerial("ttyUSB1", "1-3", 0, 0x067B, 0x2303, "pl2303");
            fx.addUsbSerial("ttyACM0", "1-4", 0, 0x2341, 0x0043, "cdc_acm");
            // No friendly name is known for this driver, so four ports are added but three are
            // listed.
            fx.addUsbSerial("ttyUSB2", "1-5", 0, 0x1234, 0x5678, "mystery");
            serial::Catalog cat;
            cat.setSysfsRoot(fx.root().toStdString(), fx.devRoot().toStdString());
            cat.setConfigDir(config.path().toStdString());
            const auto ports = cat.ports();
            QCOMPARE(int(ports.size()), 3);
            // Numbers start at 3 and follow the tty names, not the order of adding: ttyACM0 gets
            // 3, ttyUSB0 gets 4 and ttyUSB1 gets 5.
            QCOMPARE(ports[0].comNo, 3);
            QCOMPARE(ports[0].friendlyName, std::string("USB Serial Device (COM3)"));
            // The USB position 1-4 followed by configuration 1, interface 0.
            QCOMPARE(ports[0].usbPath, std::string("1-4:1.0"));
            QCOMPARE(ports[1].comNo, 4);
            QCOMPARE(ports[1].driver, std::string("cp210x"));
            QCOMPARE(ports[1].vid, uint16_t(0x10C4));
            QCOMPARE(ports[2].friendlyName, std::string("Prolific USB-to-Serial Comm Port (COM5)"));
            // The escaped literal is \\.\COM4, the Windows device form. The plain COM4 must lead
            // to the same node.
            QCOMPARE(QString::fromStdString(cat.deviceForName("\\\\.\\COM4")), fx.devRoot() + "/ttyUSB0");
            QCOMPARE(cat.deviceForName("COM4"), cat.deviceForName("\\\\.\\COM4"));
            // A device path is handed back as it is, though no listed port has it; an unknown COM
            // number gives an empty string instead.
            QCOMPARE(cat.deviceForName("/dev/ttyS1"), std::string("/dev/ttyS1"));
            QVERIFY(cat.deviceForName("\\\\.\\COM9").empty());
        }
        // Another day: the CP210x adapter is plugged in alone, on another tty name.
        SysfsFixture fx;
        // Same USB position and ids as before, only the tty name differs, so the adapter must get
        // its 4 back.
        fx.addUsbSerial("ttyUSB3", "1-2", 0, 0x10C4, 0xEA60, "cp210x");
        fx.addUsbSerial("ttyUSB4", "1-7", 0, 0x1A86, 0x7523, "ch341-uart");
        serial::Catalog cat;
        cat.setSysfsRoot(fx.root().toStdString(), fx.devRoot().toStdString());
        cat.setConfigDir(config.path().toStdString());
        const auto ports = cat.ports();
        QCOMPARE(int(ports.size()), 2);
        QCOMPARE(ports[0].comNo, 4);
        QCOMPARE(QString::fromStdString(ports[0].devNode), fx.devRoot() + "/ttyUSB3");
        QCOMPARE(ports[1].comNo, 6); // 3 and 5 stay reserved for their adapters
        QCOMPARE(ports[1].friendlyName, std::string("USB-SERIAL CH341A (COM6)"));
    }

    // The tty walk is made again only after a device event: a port plugged or pulled without one
    // is not seen (nothing re-walked), the next event shows it; a tree without an event count is
    // walked at every listing.
    void walkRedoneOnlyAfterADeviceEvent()
    {
        QTemporaryDir config;
        SysfsFixture fx;
        // Set before the first listing, so that the first walk is tied to count 41.
        fx.setEventCount(41);
        fx.addUsbSerial("ttyUSB0", "1-2", 0, 0x10C4, 0xEA60, "cp210x");
        serial::Catalog cat;
        cat.setSysfsRoot(fx.root().toStdString(), fx.devRoot().toStdString());
        cat.setConfigDir(config.path().toStdString());
        QCOMPARE(int(cat.ports().size()), 1);
        fx.addUsbSerial("ttyUSB1", "1-3", 0, 0x067B, 0x2303, "pl2303");
        // Still one port: the count is unchanged, so the earlier walk answers.
        QCOMPARE(int(cat.ports().size()), 1);
        // The count jumps by two, since other devices raise it as well; a changed value is enough
        // to cause a new walk.
        fx.setEventCount(43);
        const auto ports = cat.ports();
        QCOMPARE(int(ports.size()), 2);
        QCOMPARE(ports[1].friendlyName, std::string("Prolific USB-to-Serial Comm Port (COM4)"));

        // With the count gone there is nothing to compare, so the port added next must show up
        // without an event.
        QFile::remove(fx.root() + "/kernel/uevent_seqnum");
        fx.addUsbSerial("ttyACM0", "1-4", 0, 0x2341, 0x0043, "cdc_acm");
        QCOMPARE(int(cat.ports().size()), 3);
    }

    void declaredAndRegisteredPorts()
    {
        QTemporaryDir config;
        SysfsFixture fx;
        fx.addUsbSerial("ttyUSB0", "1-2", 0, 0x10C4, 0xEA60, "cp210x");
        // Of these lines only COM1 and the first COM3 entry are accepted. The COM5 path starts
        // with /dev/ but climbs out of it through "..", so checking the prefix would not be
        // enough.
        SysfsFixture::writeFile(config.path() + "/comports.dat", "# ports of this machine\n"
                                                                 "COM1=/dev/ttyS0\n"
                                                                 "COM3=/dev/ttyS1, Prolific bench adapter\n"
                                                                 "COM4=/etc/passwd\n"
                                                                 "COM200=/dev/ttyS2\n"
                                                                 "COM5=/dev/../etc/shadow\n"
                                                                 "garbage line\n");
        serial::Catalog cat;
        cat.setSysfsRoot(fx.root().toStdString(), fx.devRoot().toStdString());
        cat.setConfigDir(config.path().toStdString());
        // The name is given without a number; the catalog adds "(COM9)" itself.
        cat.registerPort(9, "/dev/pts/77", "Silicon Labs CP210x USB to UART Bridge");
        const auto ports = cat.ports();
        // Sorted by number: COM1 and COM3 from the file, COM4 for the USB adapter and COM9
        // registered. The refused COM4 line does not hold its number back, so the adapter can take
        // it.
        QCOMPARE(int(ports.size()), 4);
        QCOMPARE(ports[0].friendlyName, std::string("Communications Port (COM1)"));
        QCOMPARE(ports[1].friendlyName, std::string("Prolific bench adapter (COM3)"));
        QCOMPARE(ports[1].source, serial::PortInfo::Declared);
        QCOMPARE(ports[2].comNo, 4); // the USB adapter skips the declared number
        QCOMPARE(ports[3].friendlyName, std::string("Silicon Labs CP210x USB to UART Bridge (COM9)"));
        QCOMPARE(cat.deviceForName("\\\\.\\COM9"), std::string("/dev/pts/77"));

        // Each refused line is logged once with its reason, however often the ports are listed.
        g_logged.clear();
        // Set only after the first catalog has listed its ports, so its messages are not
        // collected. The first function accepts every level, so nothing is filtered out before the
        // comparison.
        slate::platform::setLogSink({[](int) { return true; },
                                     [](const char *, int, const char *format, va_list args) {
                                         // Longer messages are cut to fit, and vsnprintf still
                                         // ends them with a zero.
                                         char text[512];
                                         std::vsnprintf(text, sizeof text, format, args);
                                         g_logged << QString::fromUtf8(text);
                                     }});
        // A new catalog, so that the file is read for the first time with the sink in place.
        serial::Catalog again;
        again.setSysfsRoot(fx.root().toStdString(), fx.devRoot().toStdString());
        again.setConfigDir(config.path().toStdString());
        again.ports();
        // The second listing must add nothing; logging again would turn the four messages into
        // eight.
        again.ports();
        // Taken out before the comparison, because a failing QCOMPARE returns at once and would
        // leave the sink in place.
        slate::platform::setLogSink({});
        // In file order, one message for each refused line. The comment line and the accepted
        // lines leave no message, and the comparison of whole lists would show one.
        const QStringList expected{
            "comports.dat line refused (not a device path under /dev): COM4=/etc/passwd",
            "comports.dat line refused (no COM number 1..99 before \"=\"): COM200=/dev/ttyS2",
            "comports.dat line refused (not a device path under /dev): COM5=/dev/../etc/shadow",
            "comports.dat line refused (not of the form COMn=/dev/node[,name]): garbage line",
        };
        QCOMPARE(g_logged, expected);
        // Unregistering takes effect on the same catalog at once: the lookup that gave /dev/pts/77
        // above now finds nothing.
        cat.unregisterPort(9);
        QVERIFY(cat.deviceForName("\\\\.\\COM9").empty());
    }
};

// Needs no display. The moc file is included below because the Q_OBJECT class is declared in this
// source file, not in a header.
QTEST_GUILESS_MAIN(TstSerialCatalog)
#include "tst_serial_catalog.moc"

/*
 * Builds a small imitation of the kernel's device tree from plain directories, files and symbolic
 * links, below root() and devRoot(). Each add call creates the device directory first, then links
 * it from class/hidraw or class/tty, and puts an empty ordinary file where the device node would
 * be. Code under test can therefore start at a class entry, follow its links to the device and
 * read the ids there. The two HID calls share addHidrawNode() and the m_hidSeq counter; the USB
 * calls share usbInterfaceDir().
 */
#include "tests/support/sysfs_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace slate::test {

namespace {

// The target is stored as given, so a relative one is resolved from the directory that holds the
// link, not from the working directory. An existing linkPath is not replaced.
void link(const QString &target, const QString &linkPath)
{
    // Creating a link does not create its parent directories.
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QFile::link(target, linkPath);
}

// Worked out from the two paths alone: from root/class/tty to root/devices/x gives
// "../../devices/x". Relative links keep a walk inside the fixture's tree.
QString relativeTo(const QString &fromDir, const QString &to)
{
    return QDir(fromDir).relativeFilePath(to);
}

} // namespace

// The class directories exist from the start, so a scan of a fixture without devices meets empty
// lists rather than missing directories.
SysfsFixture::SysfsFixture()
{
    QDir().mkpath(root() + QStringLiteral("/class/hidraw"));
    QDir().mkpath(root() + QStringLiteral("/class/tty"));
    QDir().mkpath(devRoot());
}

// Answers the interface's directory: device "1-2" with interface 0 ends in "1-2/1-2:1.0". Calls
// for several interfaces of one device write the same three device files, so they should pass the
// same ids and interface count.
QString SysfsFixture::usbInterfaceDir(const QString &usbDev, int interfaceNo, int numInterfaces, quint16 vid,
                                      quint16 pid)
{
    const QString devDir = root() + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/") + usbDev;
    // Four hex digits with leading zeros: 0x45e is written as "045e".
    writeFile(devDir + QStringLiteral("/idVendor"), QByteArray::number(vid, 16).rightJustified(4, '0') + "\n");
    writeFile(devDir + QStringLiteral("/idProduct"), QByteArray::number(pid, 16).rightJustified(4, '0') + "\n");
    // This count is decimal and padded with a blank, so 2 becomes " 2"; a reader has to cope with
    // the blank.
    writeFile(devDir + QStringLiteral("/bNumInterfaces"),
              QByteArray::number(numInterfaces).rightJustified(2, ' ') + "\n");
    const QString ifDir = devDir + QLatin1Char('/') + usbDev + QStringLiteral(":1.") + QString::number(interfaceNo);
    // The directory name carries the number in decimal, this file in two hex digits: interface 10
    // is ":1.10" there and "0a" here.
    writeFile(ifDir + QStringLiteral("/bInterfaceNumber"),
              QByteArray::number(interfaceNo, 16).rightJustified(2, '0') + "\n");
    return ifDir;
}

void SysfsFixture::addHidrawNode(const QString &hidDir, const QString &node, const QByteArray &descriptor,
                                 bool makeNode)
{
    writeFile(hidDir + QStringLiteral("/report_descriptor"), descriptor);
    const QString nodeDir = hidDir + QStringLiteral("/hidraw/") + node;
    QDir().mkpath(nodeDir);
    // Two levels up from hidDir/hidraw/node is hidDir, where the descriptor and the uevent file
    // lie.
    link(QStringLiteral("../.."), nodeDir + QStringLiteral("/device"));
    link(relativeTo(root() + QStringLiteral("/class/hidraw"), nodeDir),
         root() + QStringLiteral("/class/hidraw/") + node);
    // Without the node the device is still listed under class/hidraw, but there is nothing to open
    // for it.
    if (makeNode)
        writeFile(devRoot() + QLatin1Char('/') + node, QByteArray());
}

void SysfsFixture::addUsbHid(const QString &node, const QString &usbDev, int interfaceNo, int numInterfaces,
                             quint16 vid, quint16 pid, const QByteArray &descriptor, const QString &name, bool makeNode)
{
    const QString ifDir = usbInterfaceDir(usbDev, interfaceNo, numInterfaces, vid, pid);
    // The sequence number keeps two devices with equal ids apart. Ids 0x1a86 and 0xe2e3 with
    // number 1 give "0003:1A86:E2E3.0001"; the upper-casing covers this last part only and leaves
    // ifDir as it is.
    const QString hidDir = ifDir + QStringLiteral("/0003:%1:%2.%3")
                                       .arg(vid, 4, 16, QLatin1Char('0'))
                                       .arg(pid, 4, 16, QLatin1Char('0'))
                                       .arg(m_hidSeq++, 4, 16, QLatin1Char('0'))
                                       .toUpper();
    // The name is appended as bytes of its own and never passes through a format string, so a
    // percent sign in it is harmless.
    writeFile(
        hidDir + QStringLiteral("/uevent"),
        QString::asprintf("DRIVER=hid-generic\nHID_ID=0003:0000%04X:0000%04X\nHID_NAME=", vid, pid).toUtf8() +
            name.toUtf8() +
            QString::asprintf("\nHID_PHYS=usb-0000:00:14.0-%s/input%d\n", qPrintable(usbDev), interfaceNo).toUtf8());
    addHidrawNode(hidDir, node, descriptor, makeNode);
}

// For HID devices on a bus other than USB: no USB interface directory is made, so the ids can be
// read only from the uevent file and the directory name.
void SysfsFixture::addOtherHid(const QString &node, int bus, quint16 vid, quint16 pid, const QByteArray &descriptor,
                               const QString &name)
{
    const QString hidDir = root() + QStringLiteral("/devices/platform/i2c-0/%1:%2:%3.%4")
                                        .arg(bus, 4, 16, QLatin1Char('0'))
                                        .arg(vid, 4, 16, QLatin1Char('0'))
                                        .arg(pid, 4, 16, QLatin1Char('0'))
                                        .arg(m_hidSeq++, 4, 16, QLatin1Char('0'))
                                        .toUpper();
    // The name is filled in last, so a marker such as %1 inside it is not replaced by another
    // argument.
    writeFile(hidDir + QStringLiteral("/uevent"), QStringLiteral("HID_ID=%1:0000%2:0000%3\nHID_NAME=%4\n")
                                                      .arg(bus, 4, 16, QLatin1Char('0'))
                                                      .arg(vid, 4, 16, QLatin1Char('0'))
                                                      .arg(pid, 4, 16, QLatin1Char('0'))
                                                      .arg(name)
                                                      .toUtf8());
    addHidrawNode(hidDir, node, descriptor, true);
}

void SysfsFixture::addUsbSerial(const QString &tty, const QString &usbDev, int interfaceNo, quint16 vid, quint16 pid,
                                const QString &driver)
{
    const QString ifDir = usbInterfaceDir(usbDev, interfaceNo, 1, vid, pid);
    // ttyUSB ports have a port device between the interface and the tty; ttyACM ports do not.
    const bool acm = tty.startsWith(QStringLiteral("ttyACM"));
    // The tty directory is ifDir/ttyUSB0/tty/ttyUSB0 in one case and ifDir/tty/ttyACM0 in the
    // other, so the way up to the USB ids is one level longer for ttyUSB ports.
    const QString portDir = acm ? ifDir : ifDir + QLatin1Char('/') + tty;
    const QString driverDir = root() + QStringLiteral("/bus/usb-serial/drivers/") + driver;
    QDir().mkpath(driverDir);
    QDir().mkpath(portDir);
    // The last part of the link's target is the driver's name.
    link(relativeTo(portDir, driverDir), portDir + QStringLiteral("/driver"));
    const QString ttyDir = portDir + QStringLiteral("/tty/") + tty;
    QDir().mkpath(ttyDir);
    // Leads two levels up to portDir, where the driver link is.
    link(relativeTo(ttyDir, portDir), ttyDir + QStringLiteral("/device"));
    link(relativeTo(root() + QStringLiteral("/class/tty"), ttyDir), root() + QStringLiteral("/class/tty/") + tty);
    writeFile(devRoot() + QLatin1Char('/') + tty, QByteArray());
}

namespace descriptors {

QByteArray vendor64Unnumbered()
{
    // fromHex skips the blanks, which only group the digits for the eye.
    return QByteArray::fromHex("0600ff0901a101"                 // usage page vendor, usage 1, application collection
                               "09011500 26ff00 7508 9540 8102" // 64 input bytes
                               "0902 9540 9102"                 // 64 output bytes
                               "c0");
}

// One interface with three kinds of report, told apart by the id byte in front. By the sizes noted
// below, the touch data is 1 + 1 + 4 + 4 + 1 + 2 = 13 bytes, so 14 with its id, and a mouse report
// is 1 + 4 + 1 = 6.
QByteArray threeCollectionsNumbered()
{
    return QByteArray::fromHex(
        // vendor collection, report id 1: 63 bytes in and out
        "0600ff0901a101 8501 0901150026ff007508953f8102 0902953f9102 c0"
        // touch screen, report id 2: tip switch + pad (1 byte), contact id (1), x, y (2 + 2),
        // then a physical collection with width and height (2 + 2) and count (1) and scan time (2)
        "050d0904a101 8502 0922a102 09421500250175019501 8102 7507950181 03"
        "0951 7508 9501 2500 8102 0501 0930 0931 26ff7f 7510 9502 8102"
        "a100 0948 0949 7510 9502 8102 c0 c0"
        "050d 0954 2508 7508 9501 8102 0956 27ffff0000 7510 9501 8102 c0"
        // mouse, report id 3: buttons (1), x, y (2 + 2)
        "05010902a101 8503 0901a100 05091901290315002501 750195038102 7505950181 03"
        "0501 0930 0931 26ff7f 7510 9502 8102 c0 c0");
}

QByteArray keyboard()
{
    // The joined literals are read as one run of digit pairs; a lost digit would pair the others
    // differently without any error.
    return QByteArray::fromHex("05010906a101 050719e029e71500250175019508 8102 9501750881 01"
                               "9505750105081901290591 02 950175039101 9506750815002565 05071900296581 00 c0");
}

} // namespace descriptors

} // namespace slate::test

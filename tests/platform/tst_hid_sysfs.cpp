// Report descriptor parsing and interface paths from recorded sysfs trees.

#include "platform/hid.h"
#include "tests/support/sysfs_fixture.h"

#include <QtTest>
#include <cstring>

using namespace slate;
using namespace slate::test;

// Checks the HID layer at two levels. The parser and the report conversion are plain functions fed
// with byte arrays from data rows, while the bus tests build a fake sysfs tree and device folder
// and enumerate it through a hidraw bus. The levels meet in the lengths: the vendor descriptor
// that parses to 65 bytes must show up as 65 in the enumerated interface too. Each bus test makes
// its own fixture and bus, so no cached walk passes from one test to another.
class TstHidSysfs : public QObject
{
    Q_OBJECT
private slots:
    // Lengths count the report id byte even when the descriptor has no ids: 64 data bytes give 65,
    // and the keyboard's 8 input bytes give 9.
    void descriptorLengths_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<QList<int>>("inputLengths");
        QTest::addColumn<QList<int>>("outputLengths");
        QTest::newRow("vendor 64 unnumbered")
            << descriptors::vendor64Unnumbered() << false << QList<int>{65} << QList<int>{65};
        // One entry per top-level collection, in descriptor order. An output length of 0 means
        // that the collection has no output report.
        QTest::newRow("three collections")
            << descriptors::threeCollectionsNumbered() << true << QList<int>{64, 14, 6} << QList<int>{64, 0, 0};
        QTest::newRow("keyboard") << descriptors::keyboard() << false << QList<int>{9} << QList<int>{2};
    }
    void descriptorLengths()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, numbered);
        QFETCH(QList<int>, inputLengths);
        QFETCH(QList<int>, outputLengths);
        hid::Descriptor d;
        QVERIFY(hid::parseReportDescriptor(reinterpret_cast<const uint8_t *>(descriptor.constData()),
                                           size_t(descriptor.size()), &d));
        QCOMPARE(d.numbered, numbered);
        // A failed compare leaves the test here, so the loop below never indexes past the parsed
        // collections.
        QCOMPARE(int(d.collections.size()), inputLengths.size());
        for (int i = 0; i < inputLengths.size(); ++i) {
            QCOMPARE(d.collections[size_t(i)].inputReportLength(), inputLengths[i]);
            QCOMPARE(d.collections[size_t(i)].outputReportLength(), outputLengths[i]);
        }
    }

    void malformedDescriptors_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        // The last byte, 26, opens an item that needs two data bytes, and none follow.
        QTest::newRow("truncated item") << QByteArray::fromHex("0600ff0901a1017508954026");
        QTest::newRow("unclosed collection") << QByteArray::fromHex("0600ff0901a10175089540810 2").left(12);
        // c0 closes a collection, but none is open.
        QTest::newRow("end without collection") << QByteArray::fromHex("c0");
        // 85 00 declares report id 0, which HID reserves; the collection itself is opened and
        // closed properly.
        QTest::newRow("report id 0") << QByteArray::fromHex("0600ff0901a1018500c0");
        // Zero bytes must be refused too, not taken as a descriptor with no collections.
        QTest::newRow("empty") << QByteArray();
    }
    void malformedDescriptors()
    {
        QFETCH(QByteArray, descriptor);
        hid::Descriptor d;
        QVERIFY(!hid::parseReportDescriptor(reinterpret_cast<const uint8_t *>(descriptor.constData()),
                                            size_t(descriptor.size()), &d));
    }

    // Composite and non-composite USB devices, several collections, and a non-USB device.
    void pathsFromSysfs()
    {
        SysfsFixture fx;
        // Interface 1 of 2 makes the device composite, which puts mi_01 in its path; the keyboard
        // below, interface 0 of 1, gets no mi part.
        fx.addUsbHid("hidraw0", "1-2", 1, 2, 0x4623, 0x011A, descriptors::vendor64Unnumbered(), "board");
        fx.addUsbHid("hidraw1", "1-3", 1, 2, 0x2757, 0x0101, descriptors::threeCollectionsNumbered(), "touch");
        fx.addUsbHid("hidraw2", "1-4", 0, 1, 0x046D, 0xC31C, descriptors::keyboard(), "keyboard");
        fx.addOtherHid("hidraw3", 0x18, 0x04F3, 0x2A3C, descriptors::keyboard(), "i2c pad");
        auto bus = hid::makeHidrawBus(fx.root().toStdString(), fx.devRoot().toStdString());
        const std::vector<hid::InterfaceInfo> all = bus->enumerate();
        // Four nodes give six interfaces, since the touch device counts once for each of its three
        // collections.
        QCOMPARE(int(all.size()), 6);

        QStringList paths;
        for (const hid::InterfaceInfo &i : all)
            paths << QString::fromStdString(i.path);
        const QString guid = QStringLiteral("#{4d1e55b2-f16f-11cf-88cb-001111000030}");
        // The order follows the paths, not the hidraw numbers. Only a device with several
        // collections gets a col part, which counts from 1, while the number before the GUID
        // counts from 0: col02 ends in 0001.
        QCOMPARE(paths, (QStringList{
                            QStringLiteral("\\\\?\\hid#vid_046d&pid_c31c#1-4&1.0&0000") + guid,
                            QStringLiteral("\\\\?\\hid#vid_04f3&pid_2a3c#0018:04F3:2A3C.0004&0000") + guid,
                            QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01&col01#1-3&1.1&0000") + guid,
                            QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01&col02#1-3&1.1&0001") + guid,
                            QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01&col03#1-3&1.1&0002") + guid,
                            QStringLiteral("\\\\?\\hid#vid_4623&pid_011a&mi_01#1-2&1.1&0000") + guid,
                        }));
        // Index 3 is col02, so its id, length and usage must come from the second collection
        // alone.
        const hid::InterfaceInfo &touch = all[3];
        QCOMPARE(touch.collection, 2);
        QVERIFY(touch.numbered);
        QCOMPARE(touch.reportIds, (std::vector<uint8_t>{2}));
        QCOMPARE(touch.inputReportLength, 14);
        QCOMPARE(touch.usagePage, uint16_t(0x0D));
        QCOMPARE(touch.usage, uint16_t(0x04));
        // hidraw0 was added first but sorts last.
        QCOMPARE(QString::fromStdString(all[5].devNode), fx.devRoot() + QStringLiteral("/hidraw0"));
        QCOMPARE(all[5].inputReportLength, 65);
        QCOMPARE(all[5].name, std::string("board"));
    }

    // The walk is made again only after a device event. A walk that met a node it cannot open
    // is not kept: the node's access rights come after the event.
    void walkRedoneOnlyAfterADeviceEvent()
    {
        SysfsFixture fx;
        fx.setEventCount(7);
        fx.addUsbHid("hidraw0", "1-2", 0, 1, 0x4623, 0x011A, descriptors::vendor64Unnumbered(), "board");
        auto bus = hid::makeHidrawBus(fx.root().toStdString(), fx.devRoot().toStdString());
        QCOMPARE(int(bus->enumerate().size()), 1);
        // The final false leaves out the device node. The event count is still 7, so the next
        // enumeration must return the kept walk with one device.
        fx.addUsbHid("hidraw1", "1-3", 0, 1, 0x4623, 0x0117, descriptors::vendor64Unnumbered(), "second", false);
        QCOMPARE(int(bus->enumerate().size()), 1);
        fx.setEventCount(9);
        QCOMPARE(int(bus->enumerate().size()), 2);
        // hidraw1 has no node yet: walked again although no event came, and the node is seen.
        SysfsFixture::writeFile(fx.devRoot() + "/hidraw1", QByteArray());
        // The event count is still 9. Had the previous walk been kept, the second board's access
        // error would still be reported here.
        const auto all = bus->enumerate();
        QCOMPARE(int(all.size()), 2);
        QVERIFY(all[0].accessError.empty());
        QVERIFY(all[1].accessError.empty());
    }

    // An interface without a node stays in the list with a readable reason, and opening it fails
    // with a nonzero error code.
    void missingNodeIsExplained()
    {
        SysfsFixture fx;
        fx.addUsbHid("hidraw0", "1-2", 0, 1, 0x4623, 0x0117, descriptors::vendor64Unnumbered(), "board", false);
        auto bus = hid::makeHidrawBus(fx.root().toStdString(), fx.devRoot().toStdString());
        const auto all = bus->enumerate();
        QCOMPARE(int(all.size()), 1);
        QVERIFY(QString::fromStdString(all[0].accessError).contains(QStringLiteral("no device node")));
        int err = 0;
        QVERIFY(!bus->open(all[0].path, &err));
        QVERIFY(err != 0);
    }

    void windowsForm_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArray>("expected");
        // 01 02 becomes 00 01 02 00 00: the id 0 goes in front, then zeros fill up to the report
        // length of 5.
        QTest::newRow("unnumbered gets id 0 and padding")
            << QByteArray::fromHex("0102") << false << 5 << 64 << QByteArray::fromHex("0001020000");
        QTest::newRow("numbered keeps its id")
            << QByteArray::fromHex("020a0b") << true << 4 << 64 << QByteArray::fromHex("020a0b00");
        // The capacity wins over the report length, and the added id uses up one of its 3 bytes.
        QTest::newRow("cut to capacity") << QByteArray::fromHex("0102030405") << false << 6 << 3
                                         << QByteArray::fromHex("000102");
        // The report length only sets how far to pad: all 4 bytes are kept although it is 2.
        QTest::newRow("longer than the report")
            << QByteArray::fromHex("01020304") << true << 2 << 64 << QByteArray::fromHex("01020304");
    }
    void windowsForm()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, numbered);
        QFETCH(int, reportLength);
        QFETCH(int, cap);
        QFETCH(QByteArray, expected);
        uint8_t out[64];
        // A nonzero fill shows that the padding zeros are written by the conversion and were not
        // there before.
        std::memset(out, 0xEE, sizeof out);
        const int n = hid::toWindowsForm(reinterpret_cast<const uint8_t *>(raw.constData()), raw.size(), numbered,
                                         reportLength, out, cap);
        // Compares n bytes, so a wrong returned length fails as well as wrong content.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), n), expected);
    }
};

// The guiless main creates no GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TstHidSysfs)
#include "tst_hid_sysfs.moc"

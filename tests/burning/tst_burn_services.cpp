// Flash services refuse missing arguments; the general-configuration conversion.

#include "burning/burn_flash.h"
#include "peripherals/peripheral_services.h"

#include <QtTest>
#include <cstring>

// These tests run without hardware or a simulated board. They cover the paths that end before a
// device is used, and conversions that work purely in memory.
class TstBurnServices : public QObject
{
    Q_OBJECT
private slots:
    // The failure value differs between services: some give 1, others -1. Where the test asks for
    // a nonzero result, only the failure is fixed and not its number. Callers must therefore not
    // compare all these services with one common error value.
    void servicesRefuseMissingArguments()
    {
        // Without a device every flash service fails at once.
        CONNECTINFO ci{};
        BOARDINFO bi{};
        COMMBOARDINFO cb{};
        POINTXY pts[17] = {};
        QCOMPARE(FW_GetFlashState(nullptr), 1);
        QCOMPARE(FW_GetFlashInfo(nullptr, &bi), 1);
        QCOMPARE(FW_IRMULT_GetFirmwareName(nullptr, &ci), 1);
        QCOMPARE(FW_SetConnCaliInfo(nullptr, &ci, pts), 1);
        QVERIFY(FW_SetFlashCalibrateInfo(nullptr, pts) != 0);
        QVERIFY(FW_HID_DataWrite(nullptr, 0xE1, nullptr, 0) != 0);
        QCOMPARE(FU_GetCommCfgInfoFromFlash(nullptr, &cb), 1);
        QVERIFY(FU_WriteGeneralConfigToDevice(nullptr, cb) != 0);
        QCOMPARE(FU_WriteFlashCapLMD(nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
        QCOMPARE(FU_IRMULT_GetFirmwareName(nullptr, &ci), 1);
        // The five variables are left uninitialised on purpose of the test's scope: they serve as
        // valid addresses, and their values are not read after the failing call.
        int a, b, c, d, e;
        QCOMPARE(FU_CAP_GetPrivateParms(nullptr, &a, &b, &c, &d, &e), 1);
        // A missing port name gives -1 and a named port gives 1, so a caller can tell the two
        // outcomes apart.
        QCOMPARE(PanelCOM_Scan(nullptr), -1);
        QCOMPARE(PanelCOM_Scan("\\\\.\\COM3"), 1);
        // The two commands differ in their first byte alone. 0x7E is turned away with -1; 0x7F has
        // to get a nonzero result as well, but its exact value is left open.
        const unsigned char bad[11] = {0x7E, 0x08};
        unsigned char reply[64];
        QCOMPARE(SendCtrlCmdToPanel_Start(bad, reply), -1);
        const unsigned char good[11] = {0x7F, 0x08};
        QVERIFY(SendCtrlCmdToPanel_Start(good, reply) != 0);
        QCOMPARE(g_dspControl.ZoomIn(), 1);
    }

    void devInfoFromGeneralConfig_data()
    {
        QTest::addColumn<QByteArray>("subType");
        QTest::addColumn<QByteArray>("sn");
        QTest::addColumn<int>("subTypeNumber");
        QTest::addColumn<QByteArray>("serial");
        // The part before the blank is used twice: as the number 65 and as the prefix "65-" of the
        // serial.
        QTest::newRow("number and word") << QByteArray("65 INCH") << QByteArray("ABC123") << 65
                                         << QByteArray("65-ABC123");
        // Without a blank the whole text becomes the prefix. It starts with a letter, so the
        // number is 0.
        QTest::newRow("no blank") << QByteArray("T20") << QByteArray("XY") << 0 << QByteArray("T20-XY");
        // The prefix and its dash take 11 characters, which leaves 19 of the 32 S for a total of
        // 30.
        QTest::newRow("serial cut to 30") << QByteArray("1234567890") << QByteArray(32, 'S') << 1234567890
                                          << QByteArray("1234567890-") + QByteArray(19, 'S');
    }
    void devInfoFromGeneralConfig()
    {
        QFETCH(QByteArray, subType);
        QFETCH(QByteArray, sn);
        QFETCH(int, subTypeNumber);
        QFETCH(QByteArray, serial);
        COMMBOARDINFO info{};
        // The bytes are copied without a terminator. Shorter texts still end properly because the
        // record was zeroed first.
        std::memcpy(info.SubType, subType.constData(), subType.size());
        std::memcpy(info.SN, sn.constData(), sn.size()); // may fill the field without a terminator
        std::memcpy(info.BomNo, "BOM-16-BYTES-XYZ", 16);
        info.ExpressKey = 3;
        info.HotkeyWidth = 60;
        CONNECTINFO ci{};
        HOTKEYINFO hot{};
        // 5 is a value the conversion does not produce here, so finding it again proves that the
        // field was not written.
        hot.CheckKey = 5;
        FU_SetDevInfoFromCommBoardInfo(&info, &ci, &hot);
        QCOMPARE(ci.subType, subTypeNumber);
        // strnlen keeps the read inside the field even if the serial were to fill it without a
        // terminator.
        QCOMPARE(QByteArray(ci.SN, int(strnlen(ci.SN, sizeof ci.SN))), serial);
        QCOMPARE(QByteArray(ci.SN2, 16), QByteArray("BOM-16-BYTES-XYZ"));
        QCOMPARE(hot.CheckKey, 5); // all strip counts 0: left as it was
        QCOMPARE(hot.expressKey, 3);
        QCOMPARE(hot.nWidth, 60);
        // One nonzero strip count is enough to turn CheckKey from 5 to 1. nHasLeftKey takes the
        // count 4 itself, not a plain yes or no.
        info.LeftHotkeyNum = 4;
        FU_SetDevInfoFromCommBoardInfo(&info, &ci, &hot);
        QCOMPARE(hot.CheckKey, 1);
        QCOMPARE(hot.nHasLeftKey, 4);
        FU_SetDevInfoFromCommBoardInfo(nullptr, &ci, &hot); // nothing happens
    }

    void byteArrayCopyIsBounded()
    {
        // The buffer is one byte longer than the limit given to the copy. The x left in the last
        // byte shows two things: the copy stops at 3 bytes, and it adds no terminator, so callers
        // must provide one.
        char buf[4] = {'x', 'x', 'x', 'x'};
        ByteArrayToCharList(QByteArray("abcdef"), buf, 3);
        QCOMPARE(QByteArray(buf, 4), QByteArray("abcx"));
    }
};

QTEST_APPLESS_MAIN(TstBurnServices)
#include "tst_burn_services.moc"

// Flash services that are not built yet report failure; the general-configuration conversion.

#include "burning/burn_flash.h"
#include "peripherals/peripheral_services.h"

#include <QtTest>
#include <cstring>

class TstBurnServices : public QObject
{
    Q_OBJECT
private slots:
    void unavailableServicesNeverSucceed()
    {
        HIDDevice *dev = reinterpret_cast<HIDDevice *>(uintptr_t(0x10)); // never dereferenced
        CONNECTINFO ci{};
        BOARDINFO bi{};
        COMMBOARDINFO cb{};
        POINTXY pts[17] = {};
        QVERIFY(FW_GetFlashState(dev) == 1);
        QVERIFY(FW_GetFlashInfo(dev, &bi) != 0);
        QVERIFY(FW_IRMULT_GetFirmwareName(dev, &ci) != 0);
        QVERIFY(FW_SetConnCaliInfo(dev, &ci, pts) != 0);
        QVERIFY(FW_SetFlashCalibrateInfo(dev, pts) != 0);
        QVERIFY(FW_HID_DataWrite(dev, 0xE1, nullptr, 0) != 0);
        QVERIFY(FU_GetCommCfgInfoFromFlash(dev, &cb) != 0);
        QCOMPARE(FU_GetCommCfgInfoFromFlash(dev, nullptr), 1);
        QVERIFY(FU_WriteGeneralConfigToDevice(dev, cb) != 0);
        QCOMPARE(FU_WriteFlashCapLMD(nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
        QVERIFY(FU_IRMULT_GetFirmwareName(dev, &ci) != 0);
        int a, b, c, d, e;
        QVERIFY(FU_CAP_GetPrivateParms(dev, &a, &b, &c, &d, &e) != 0);
        QCOMPARE(PanelCOM_Scan(nullptr), 255);
        QCOMPARE(PanelCOM_Scan("\\\\.\\COM3"), 1);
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
        QTest::newRow("number and word") << QByteArray("65 INCH") << QByteArray("ABC123") << 65
                                         << QByteArray("65-ABC123");
        QTest::newRow("no blank") << QByteArray("T20") << QByteArray("XY") << 0 << QByteArray("T20-XY");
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
        std::memcpy(info.SubType, subType.constData(), subType.size());
        std::memcpy(info.SN, sn.constData(), sn.size()); // may fill the field without a terminator
        std::memcpy(info.BomNo, "BOM-16-BYTES-XYZ", 16);
        info.ExpressKey = 3;
        info.HotkeyWidth = 60;
        CONNECTINFO ci{};
        HOTKEYINFO hot{};
        hot.CheckKey = 5;
        FU_SetDevInfoFromCommBoardInfo(&info, &ci, &hot);
        QCOMPARE(ci.subType, subTypeNumber);
        QCOMPARE(QByteArray(ci.SN, int(strnlen(ci.SN, sizeof ci.SN))), serial);
        QCOMPARE(QByteArray(ci.SN2, 16), QByteArray("BOM-16-BYTES-XYZ"));
        QCOMPARE(hot.CheckKey, 5); // all strip counts 0: left as it was
        QCOMPARE(hot.expressKey, 3);
        QCOMPARE(hot.nWidth, 60);
        info.LeftHotkeyNum = 4;
        FU_SetDevInfoFromCommBoardInfo(&info, &ci, &hot);
        QCOMPARE(hot.CheckKey, 1);
        QCOMPARE(hot.nHasLeftKey, 4);
        FU_SetDevInfoFromCommBoardInfo(nullptr, &ci, &hot); // nothing happens
    }

    void byteArrayCopyIsBounded()
    {
        char buf[4] = {'x', 'x', 'x', 'x'};
        ByteArrayToCharList(QByteArray("abcdef"), buf, 3);
        QCOMPARE(QByteArray(buf, 4), QByteArray("abcx"));
    }
};

QTEST_APPLESS_MAIN(TstBurnServices)
#include "tst_burn_services.moc"

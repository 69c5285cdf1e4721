// COM utilities: names, hex text, elapsed time on the program clock, the position maps and the
// whiteboard handshake against a simulated board.

#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_hid_bus.h"

#include <QtTest>
#include <cstring>

using namespace slate;
using namespace slate::test;

// Checks the COM helpers against literal expected results, calling them directly and swapping in a
// fake clock or a fake HID bus where time or a device is involved. Qt Test runs each private slot
// as a separate test, in the order declared. The slots share process-wide tables such as
// ComIndexTable, g_afEM2IRPosRate and g_cPool, and no init or cleanup slot resets them, so a test
// that changes one puts it back itself.
class TstComUtils : public QObject
{
    Q_OBJECT
private slots:
    void comNames()
    {
        // Starts non-empty so that the port 0 case proves the buffer is cleared: port 0 succeeds
        // with an empty name, while a negative port or a null buffer gives -1.
        char name[256] = "x";
        QCOMPARE(COM_GetComName(0, name), 0);
        QCOMPARE(QByteArray(name), QByteArray());
        QCOMPARE(COM_GetComName(3, name), 0);
        QCOMPARE(QByteArray(name), QByteArray("\\\\.\\COM3"));
        QCOMPARE(COM_GetComName(-1, name), -1);
        QCOMPARE(COM_GetComName(1, nullptr), -1);

        ComIndexTable[0] = 12;
        ComIndexTable[1] = -1;
        // The return value is the port number held in the table, not a success code; an entry of
        // -1 fails and also empties the name left by the call before.
        QCOMPARE(COM_GetComNameByIndex(0, name), 12);
        QCOMPARE(QByteArray(name), QByteArray("\\\\.\\COM12"));
        QCOMPARE(COM_GetComNameByIndex(1, name), -1);
        QCOMPARE(QByteArray(name), QByteArray());
        QCOMPARE(COM_GetComNameByIndex(8, name), -1);
        ComIndexTable[0] = -1;
    }

    void hexText()
    {
        unsigned char data[100];
        for (int i = 0; i < 100; ++i)
            data[i] = uint8_t(i);
        const QByteArray text(COM_BytesToHex(data, 100));
        // Each byte takes three characters, two digits and a space, and output stops after 65
        // bytes. The last one written is therefore data[64], 0x40.
        QCOMPARE(text.count(' '), 65);
        QVERIFY(text.startsWith("00 01 02 "));
        QVERIFY(text.endsWith("40 "));
        const unsigned char ab = 0xAB;
        QCOMPARE(QByteArray(COM_BytesToHex(&ab, 1)), QByteArray("AB "));
        QVERIFY(!COM_BytesToHex(nullptr, 4));
        QVERIFY(!COM_BytesToHex(data, 0));
    }

    void elapsedOnTheProgramClock()
    {
        FakeClock clock(FakeClock::Manual, 5000);
        ScopedClock use(&clock);
        const int64_t start = COM_NowMs();
        clock.advance(1234);
        QCOMPARE(COM_ElapsedMs(start), int64_t(1234));
        // The clock reads 6234 and the start is 7000, so a start in the future yields the
        // distance, 766, not a negative number. A negative start yields 0.
        QCOMPARE(COM_ElapsedMs(start + 2000), int64_t(766));
        QCOMPARE(COM_ElapsedMs(-5), int64_t(0));
    }

    void maps()
    {
        float saved[8];
        std::memcpy(saved, g_afEM2IRPosRate, sizeof saved);
        // Four factors per axis: x, y, x*y and a constant. For (100, 200) the first row gives 200
        // + 100 + 20 - 10 = 310.
        const float rates[8] = {2.0f, 0.5f, 0.001f, -10.0f, 0.25f, 3.0f, 0.0f, 7.9f};
        std::memcpy(g_afEM2IRPosRate, rates, sizeof rates);
        int out[2] = {0, 0};
        COM_MapXY(100, 200, out);
        QCOMPARE(out[0], 2 * 100 + 100 + 20 - 10);
        QCOMPARE(out[1], 25 + 600 + 7); // 632.9 truncated
        std::memcpy(g_afEM2IRPosRate, saved, sizeof saved);

        // A zero divisor gives 0 instead of dividing. Below, -33.3 becomes -33, not the -34 that
        // flooring would give.
        QCOMPARE(COM_ScaleValue(3.0f, 0.0f, 100), 0);
        QCOMPARE(COM_ScaleValue(1.0f, 3.0f, 100), 33);
        QCOMPARE(COM_ScaleValue(-1.0f, 3.0f, 100), -33);
        const float f = 1.5f;
        QCOMPARE(COM_GetFloat(&f), 1.5f);
        QCOMPARE(COM_GetFloat(nullptr), 0.0f);
    }

    void realScreenSize()
    {
        int w = 0, h = 0;
        QCOMPARE(COM_IRGetRealScreenXY(4242, &w, &h), -1);
        QCOMPARE(COM_IRGetRealScreenXY(4242, nullptr, &h), -1);
        CONNECTINFO con{};
        con.comNo = 4243;
        HOTKEYINFO hot{};
        FREQINFO freq{};
        QCOMPARE(g_cPool.AddToPool(con, hot, freq), 0);
        const int seq = g_cPool.GetSeq(4243);
        POINTXY *s = g_cPool.CalInfo[seq].StandardPoints;
        // Width is the x distance from point 1 to point 3, height the y distance from point 1 to
        // point 7. The slightly skewed 950 and 1100 must not affect either result.
        s[1] = {1000, 900};
        s[3] = {31000, 950};
        s[7] = {1100, 30900};
        QCOMPARE(COM_IRGetRealScreenXY(4243, &w, &h), 0);
        QCOMPARE(w, 30000);
        QCOMPARE(h, 30000);
        g_cPool.RemoveFromPool(4243);
    }

    void whiteboardHandshake()
    {
        FakeClock clock;
        ScopedClock use(&clock);
        const char *path = "\\\\?\\hid#vid_4623&pid_011a&mi_01#sim#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        FakeHidBus bus;
        bus.addDevice(path);
        int asked = 0;
        bus.setResponder(path, [&](const QByteArray &w) -> std::vector<QByteArray> {
            if (!w.startsWith(QByteArray::fromHex("020100")))
                return {};
            QByteArray wrong(64, 0);
            wrong[0] = 0x02;
            wrong[1] = 0x01;
            // Shares its first two bytes with the right reply but has 5 at byte 12, where the
            // right one has 0. The handshake must read past it to the next report without sending
            // the request again, hence one request counted.
            wrong[12] = 0x05;
            QByteArray right(64, 0);
            right[0] = 0x02;
            right[1] = 0x01;
            right[18] = 0x11;
            right[22] = 0x22;
            right[26] = 0x33;
            right[32] = 2;
            right[33] = 1;
            ++asked;
            return {wrong, right};
        });
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(path, 1), 64);
        unsigned char reply[64];
        const int64_t t0 = clock.nowMs();
        QCOMPARE(COM_WB_HandShake(&dev, 64, reply), 0);
        // Nothing here advances the clock, so the elapsed time comes from the handshake's own
        // waits.
        QVERIFY(clock.nowMs() - t0 >= 120); // two 60 ms pauses
        QCOMPARE(asked, 1);
        QCOMPARE(int(reply[32]), 2);
        QCOMPARE(WbHskInfo.dwInfo1, 0x11u);
        QCOMPARE(WbHskInfo.dwInfo3, 0x33u);
        QCOMPARE(int(WbHskInfo.deviceType), 2);
        QCOMPARE(int(WbHskInfo.supportMode), 1);

        // A silent board: the first empty read ends the exchange.
        bus.setResponder(path, nullptr);
        QCOMPARE(COM_WB_HandShake(&dev, 64, reply), 1);
        QCOMPARE(COM_WB_HandShake(nullptr, 64, reply), 1);
        dev.CloseHID();
    }
};

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TstComUtils)
#include "tst_com_utils.moc"

// The USB IR board behind the stand-in interrupt library: the handshake's commands and retries,
// the record, the reader's samples, releases and pen tray, the released flag that touch samples
// set, the end after the empty-read limit, the one disconnect when the reader cannot open the
// device, and the rate commands. Virtual time.

#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/ir_usb.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/usb_device.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/usb_standin.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace slate::test;

namespace {

// The board's answers to stop, version (firmware 0x4210), detect and start.
void queueHandshake(UsbStandIn &usb, const char *version = "FF D7 42 10 01 02 03 04")
{
    for (const char *a : {"FF 15 20", version, "FF 10 20 01 00 01 00", "FF 16 20"})
        usb.queue(hexBytes(a));
}

} // namespace

class TestIrUsb : public QObject
{
    Q_OBJECT

    int scan(ReaderFixture &f)
    {
        std::atomic<int> result{-100};
        std::thread t([&] { result = deviceScanFamilies().IRUSB_Scan(0); });
        f.pumpUntil([&] { return result.load() != -100; }, 20000);
        t.join();
        return result;
    }

private slots:
    void init()
    {
        DeviceScan_ResetFamilies();
        IR_Init();
        IR_ResetPacketState();
        g_nIRShowSetMenu = 0;
        g_nIRResponseRate = -1;
        g_nIREquableRate = -1;
    }

    void handshakeRecordAndReader()
    {
        ReaderFixture f;
        UsbStandIn usb;
        QVERIFY(usb.ok());
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        queueHandshake(usb);
        QCOMPARE(scan(f), 0);
        // Each command is its byte, FF FF and the byte minus 2.
        QCOMPARE(usb.writes(), hexBytes("15FFFF13 17FFFF15 10FFFF0E 16FFFF14"));
        QCOMPARE(g_nIRUSBReadXCount, 256);
        const int seq = g_cPool.GetSeq(301);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.connectType, 1);
        QCOMPARE(ci.boardType, 0);
        QCOMPARE(ci.baudrate, 0);
        QCOMPARE(ci.subType, 0x4210);
        QCOMPARE(ci.CalibrateOffset, 500);
        QCOMPARE(QByteArray(ci.sDeviceName), QByteArray("/dev/vekwb-usb0"));
        QCOMPARE(QByteArray(ci.SN), QByteArray("VKI-U4210-V5xx"));

        // A touch (fine-1 on both axes): 16.5625 and 32.65625 cells.
        usb.queue(hexBytes("FF 50 10 40 20 20 60 10"));
        QVERIFY(f.timeOf(QStringLiteral("cursor 301 id=1 type=1 x=1656 y=3265"), 100) > 0);
        // A touch sample leaves the released flag set: silence does not release it.
        f.pump(100);
        QCOMPARE(f.entries.lines().filter(QStringLiteral("penleft")).size(), 0);
        // An absolute sample arms the silence release: 40 ms after it.
        usb.queue(hexBytes("FF 30 10 40 20 20 60 10"));
        const int64_t t0 = f.timeOf(QStringLiteral("cursor 301 id=1 type=8 x=1600 y=3200"), 100);
        QVERIFY(t0 > 0);
        const int64_t released = f.timeOf(QStringLiteral("penleft 301"), 100);
        QVERIFY2(released - t0 >= 40 && released - t0 <= 42, qPrintable(QString::number(released - t0)));
        f.entries.take();
        // A no-touch packet releases at once; a tray code releases and names the pen.
        usb.queue(hexBytes("FF 00 80 00 00 80 00 00"));
        QVERIFY(f.timeOf(QStringLiteral("penleft 301"), 50) > 0);
        usb.queue(hexBytes("FF F0 00 00 00 00 00 08"));
        QVERIFY(f.timeOf(QStringLiteral("pentray 301 pen=1 flag=10"), 50) > 0);

        // Silence: the 501st empty read in a row ends the reader without a stop command.
        const QByteArray before = usb.writes();
        QVERIFY(f.readersEnded(2000));
        QCOMPARE(usb.writes(), before);
        QCOMPARE(gone.count(), 1);
        QCOMPARE(g_cPool.GetSeq(301), -1);
    }

    void closeRequestStopsTheBoard()
    {
        ReaderFixture f;
        UsbStandIn usb;
        queueHandshake(usb, "FF 17 22 02 00 00 00 00");
        QCOMPARE(scan(f), 0);
        const int seq = g_cPool.GetSeq(301);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        QCOMPARE(g_cPool.ConInfo[seq].subType, 0x2202);
        // Firmware 0x2202 packets: mode 1 is an absolute touch.
        usb.queue(hexBytes("FF 40 10 00 00 20 00 00"));
        QVERIFY(f.timeOf(QStringLiteral("cursor 301 id=1 type=8 x=1600 y=3200"), 100) > 0);
        const int writes = usb.writes().size();
        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        QCOMPARE(usb.writes().mid(writes, 4), hexBytes("15FFFF13"));
    }

    // Packets the parser rejects count as errors in a row: 500 of them leave the reader reading,
    // the 501st ends it without a stop command.
    void errorLimit_data()
    {
        QTest::addColumn<int>("rejected");
        QTest::addColumn<bool>("readerGoesOn");
        QTest::newRow("500 in a row") << 500 << true;
        QTest::newRow("501 in a row") << 501 << false;
    }
    void errorLimit()
    {
        QFETCH(int, rejected);
        QFETCH(bool, readerGoesOn);
        ReaderFixture f;
        UsbStandIn usb;
        queueHandshake(usb);
        QCOMPARE(scan(f), 0);
        const int seq = g_cPool.GetSeq(301);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        // Queued while the reader sleeps on the clock, so it takes them as one run without an
        // empty read between them; the first touch starts the run with no error counted.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(f.clock.sleepers() > 0 && f.clock.settled() && f.quiet()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        usb.queue(hexBytes("FF 50 10 40 20 20 60 10"));
        for (int i = 0; i < rejected; ++i)
            usb.queue(hexBytes("00 50 10 40 20 20 60 10")); // no FF head
        usb.queue(hexBytes("FF 50 10 40 20 20 60 10"));
        const QString touch = QStringLiteral("cursor 301 id=1 type=1 x=1656 y=3265");
        auto touches = [&] { return f.entries.lines().filter(touch).size(); };
        QVERIFY(f.pumpUntil([&] { return touches() == 2 || g_nBoardReadersRunning.load() == 0; }, 2000));
        QCOMPARE(touches(), readerGoesOn ? 2 : 1);
        QCOMPARE(g_nBoardReadersRunning.load() == 0, !readerGoesOn);
        if (!readerGoesOn)
            QCOMPARE(usb.writes(), hexBytes("15FFFF13 17FFFF15 10FFFF0E 16FFFF14")); // no stop
    }

    void readerOpenFailureDisconnectsOnce()
    {
        ReaderFixture f;
        UsbStandIn usb;
        QSignalSpy gone(&g_pubComClass, &PUBComClass::BoardDisconnectd);
        queueHandshake(usb);
        // Every call of the disconnect path releases the board's pens first: count the calls.
        std::atomic<int> disconnects{0};
        poolHooks().penLeftBoard = [&](int comNo, int, int, int, int leftType) {
            if (comNo == 301 && leftType == 4)
                ++disconnects;
        };
        // The scan's open succeeds, the reader's fails.
        usb.failOpensAfter(1, 5);
        QCOMPARE(scan(f), 0);
        QVERIFY(f.pumpUntil([] { return g_cPool.GetSeq(301) < 0; }, 2000));
        QVERIFY(f.readersEnded(2000));
        QCOMPARE(usb.opened(), 2);
        QCOMPARE(gone.count(), 1);
        QCOMPARE(disconnects.load(), 1);
        QCOMPARE(g_cPool.GetSeq(301), -1);
    }

    void handshakeFailureConnectsNothing()
    {
        ReaderFixture f;
        UsbStandIn usb;
        usb.queue(hexBytes("FF 15 20"));
        QCOMPARE(scan(f), 1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        // The version was asked twice.
        QCOMPARE(usb.writes(), hexBytes("15FFFF13 17FFFF15 17FFFF15"));
    }

    void rateCommands()
    {
        ReaderFixture f;
        UsbStandIn usb;
        usb.queue(hexBytes("FF D8 14"));
        // Opening, the exchange and closing all wait on the virtual clock: on a thread of their own.
        std::atomic<int> r[3] = {-100, -100, -100};
        std::atomic<int> done{0};
        std::thread t([&] {
            USBDevice dev;
            dev.OpenUSB("/dev/vekwb-usb0");
            r[0] = IRUSB_SetParamRate(&dev, IR_RATE_RESPONSE, 20);
            // 0 and 255 are refused on USB and nothing is written.
            r[1] = IRUSB_SetParamRate(&dev, IR_RATE_EQUABLE, 0);
            r[2] = IRUSB_SetParamRate(&dev, IR_RATE_RESPONSE, 255);
            dev.CloseUSB();
            done = 1;
        });
        f.pumpUntil([&] { return done.load() == 1; }, 2000);
        t.join();
        QCOMPARE(r[0].load(), 0);
        QCOMPARE(r[1].load(), 1);
        QCOMPARE(r[2].load(), 1);
        QCOMPARE(usb.writes(), hexBytes("18 14 00 2C"));
    }
};

QTEST_GUILESS_MAIN(TestIrUsb)
#include "tst_ir_usb.moc"

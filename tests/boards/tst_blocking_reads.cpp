// Readers that block on their descriptor: with nothing arriving, the HID ring (its read thread
// and its consumer), the serial VG read thread and its consumer, and the serial EM reader wait on
// a descriptor instead of sleeping a millisecond at a time; data that arrives is handed on, and a
// stop ends the VG read thread without waiting for data. The program clock here is the system
// clock, counting the short sleeps it is asked for.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/em_serial.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "boards/transport/hid_device.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "platform/screens.h"
#include "platform/wake_event.h"
#include "tests/sim/em_board.h"
#include "tests/support/counting_clock.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/program_links.h"
#include "tests/support/pty_board.h"

#include <QRect>
#include <QtTest>
#include <thread>

using namespace slate::test;

namespace {
const char *const kPath = "\\\\?\\hid#vid_4623&pid_011a&mi_01#blocking#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

class TestBlockingReads : public QObject
{
    Q_OBJECT

private slots:
    void wakeEventWaitsUntilSignalled()
    {
        FakeClock clock;
        ScopedClock scoped(&clock);
        slate::WakeEvent e;
        QVERIFY(e.fd() >= 0);
        const int64_t t0 = clock.nowMs();
        QCOMPARE(e.wait(30), 0); // not signalled: the whole wait, in virtual time
        QCOMPARE(clock.nowMs() - t0, int64_t(30));
        e.signal();
        e.signal();
        QCOMPARE(e.wait(30), 1); // stays signalled until cleared, however often signalled
        QCOMPARE(e.wait(30), 1);
        e.clear();
        QCOMPARE(e.wait(5), 0);

        // Waiting with another descriptor: either one ends the wait.
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        QCOMPARE(e.waitWith(pipeFds[0], 5), 0);
        QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
        QCOMPARE(e.waitWith(pipeFds[0], 5), 1);
        char c;
        QCOMPARE(::read(pipeFds[0], &c, 1), ssize_t(1));
        e.signal();
        QCOMPARE(e.waitWith(pipeFds[0], 5), 1);
        e.clear();
        QCOMPARE(e.waitWith(pipeFds[0], 5), 0);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    void hidRingReadsBlock()
    {
        CountingClock clock;
        ScopedClock scoped(&clock);
        FakeHidBus bus;
        bus.addDevice(kPath);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kPath, 1), 64);
        dev.CreateThread();
        unsigned char buf[64] = {};
        // Nothing arrives: the read gives up at its limit, and neither it nor the read thread
        // polled meanwhile.
        QCOMPARE(dev.ReadHID(buf, 64), -1);
        QCOMPARE(dev.ReadHID(buf, 64), -1);
        QCOMPARE(clock.shortSleeps.load(), 0);
        QVERIFY(clock.waits.load() > 0);

        // A report arriving while the consumer waits is handed over.
        std::thread late([&] {
            waitReal([&] { return clock.waits.load() > 4; });
            bus.pushReport(kPath, 0x02, QByteArray::fromHex("0A0B0C"));
        });
        int n = -1;
        for (int tries = 0; tries < 100 && n < 0; ++tries)
            n = dev.ReadHID(buf, 64);
        late.join();
        QCOMPARE(n, 64);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4), QByteArray::fromHex("020A0B0C"));
        QCOMPARE(clock.shortSleeps.load(), 0);
        dev.CloseHID();
    }

    void vgReadThreadBlocksAndStops()
    {
        CountingClock clock;
        ScopedClock scoped(&clock);
        PtyBoard board;
        QVERIFY(board.ok());
        COMDevice com;
        QCOMPARE(com.OpenVGCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        unsigned char buf[8];
        QCOMPARE(com.ReadVGCom(buf, 6), -1); // nothing within its wait
        QCOMPARE(com.ReadVGCom(buf, 6), -1);
        QCOMPARE(clock.shortSleeps.load(), 0);

        QVERIFY(board.send(QByteArray::fromHex("5701020304"), 0));
        int n = -1;
        for (int tries = 0; tries < 100 && n < 0; ++tries)
            n = com.ReadVGCom(buf, 6);
        QCOMPARE(n, 5);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 5), QByteArray::fromHex("5701020304"));
        QCOMPARE(clock.shortSleeps.load(), 0);

        // The close stops the read thread while it waits on a silent port.
        com.CloseCom();
        QCOMPARE(g_nVGReadRun.load(), 0);
        QCOMPARE(com.ReadVGCom(buf, 6), -1);
    }

    void emReaderBlocksBetweenFrames()
    {
        CountingClock clock;
        ScopedClock scoped(&clock);
        emptyBoardPool();
        g_nManufacture = 0;
        g_nIntegratedMachineType = 0;
        devtype = 0;
        DeviceScan_ResetFamilies();
        EMCOM_Init();
        slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
        slate::setScreenProvider(&screens);
        EntryRecorder entries;

        PtyBoard board(9);
        QVERIFY(board.ok());
        slate::sim::EmBoard sim;
        board.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        QCOMPARE(deviceScanFamilies().EMCOM_Scan(board.comNo() - 1, board.comName().constData(), 0, 0), 0);
        const int seq = g_cPool.GetSeq(board.comNo());
        QVERIFY(seq >= 0);
        QVERIFY(waitReal([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }));

        // A frame is handed on; then the pen is released after its silence. Between the two the
        // reader waited on its port.
        QVERIFY(waitReal([&] { return clock.waits.load() > 0; }));
        clock.reset();
        QVERIFY(board.send(slate::sim::EmBoard::frame(0x11, hexBytes("E8 03 D0 07 F0 55")), 0));
        QVERIFY(waitReal([&] { return entries.lines().join('\n').contains("penleft"); }));
        const QStringList lines = entries.lines();
        QVERIFY2(lines.size() >= 2 && lines[0].startsWith(QStringLiteral("cursor 9 id=1 type=1 x=1000 y=2000")),
                 qPrintable(lines.join('\n')));
        QCOMPARE(clock.shortSleeps.load(), 0);
        QVERIFY(clock.waits.load() > 0);

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(waitReal([] { return g_nBoardReadersRunning.load() == 0; }));
        board.stopScript();
        slate::setScreenProvider(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestBlockingReads)
#include "tst_blocking_reads.moc"

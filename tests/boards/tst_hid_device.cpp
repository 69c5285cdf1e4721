// HID transport over simulated devices: report lengths, the report-id-0 form, direct and ring
// reads on the virtual clock, ring wrap, writes and the device lists.

#include "boards/transport/hid_device.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_hid_bus.h"

#include <QtTest>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace slate;
using namespace slate::test;

namespace {
const char *const kBoard = "\\\\?\\hid#vid_4623&pid_011a&mi_01#1-2&1.1&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char *const kOther = "\\\\?\\hid#vid_2757&pid_0100&mi_00#1-3&1.0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

QByteArray bytes(const unsigned char *b, int n)
{
    return QByteArray(reinterpret_cast<const char *>(b), n);
}
} // namespace

class TstHidDevice : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        HidDevList_Reset();
        g_nBurnPageMode = 0;
    }

    void reportLengthByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("length");
        QTest::newRow("EM board") << QStringLiteral("\\\\?\\hid#vid_4623&pid_0117&mi_01#x") << 64;
        QTest::newRow("touch board") << QString::fromLatin1(kBoard) << 64;
        QTest::newRow("multi-IR") << QStringLiteral("\\\\?\\hid#vid_2757&pid_0100&mi_01#x") << 64;
        QTest::newRow("collection 1") << QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01&col01#x") << 64;
        QTest::newRow("same ids without col01") << QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01#x") << 32;
        QTest::newRow("collection 2") << QStringLiteral("\\\\?\\hid#vid_2757&pid_0101&mi_01&col02#x") << 32;
        QTest::newRow("smart pen") << QStringLiteral("\\\\?\\hid#vid_26e3&pid_af02&mi_01#x") << 64;
        QTest::newRow("other interface") << QStringLiteral("\\\\?\\hid#vid_4623&pid_011a&mi_00#x") << 32;
        QTest::newRow("upper case is another path") << QStringLiteral("\\\\?\\HID#VID_4623&PID_011A&MI_01#x") << 32;
    }
    void reportLengthByPath()
    {
        QFETCH(QString, path);
        QFETCH(int, length);
        FakeHidBus bus;
        bus.addDevice(path.toStdString());
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(path.toLatin1().constData(), 1), length);
        QCOMPARE(dev.hid().reportLength(), length);
        dev.CloseHID();
    }

    void badArgumentsDoNotTouchTheDevice()
    {
        FakeHidBus bus;
        bus.addDevice(kBoard);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kBoard, 1), 64);
        bus.pushReport(kBoard, 0, "abc");
        unsigned char buf[80];
        QCOMPARE(dev.ReadHID(buf, 0), -1);
        QCOMPARE(dev.hid().Read(buf, 65), -1);
        QCOMPARE(dev.hid().QuickRead(buf, 65), -1);
        QCOMPARE(dev.ReadHID(nullptr, 8), -1);
        QCOMPARE(dev.WriteHID(buf, 0), -1);
        QCOMPARE(bus.queuedInput(kBoard), 1);
        QVERIFY(bus.writes().empty());
        QCOMPARE(dev.OpenHID(nullptr, 1), -1);
        dev.CloseHID();
    }

    void directReadsStripReportIdZero()
    {
        FakeClock clock;
        ScopedClock use(&clock);
        FakeHidBus bus;
        bus.addDevice(kBoard, 64, 64);
        HIDDevice dev;
        dev.OpenHID(kBoard, 1);
        unsigned char buf[64];
        bus.pushReport(kBoard, 0, QByteArray::fromHex("02030405"));
        QCOMPARE(dev.ReadHID(buf, 64), 63); // the 64-byte report without its id byte
        QCOMPARE(bytes(buf, 4), QByteArray::fromHex("02030405"));
        bus.pushReport(kBoard, 7, QByteArray::fromHex("0a0b"));
        QCOMPARE(dev.ReadHID(buf, 3), 64); // whole report counted, only 3 bytes copied
        QCOMPARE(bytes(buf, 3), QByteArray::fromHex("070a0b"));

        // Nothing queued: a direct read waits 50 ms, a quick read does not wait.
        const int64_t t0 = clock.nowMs();
        QCOMPARE(dev.ReadHID(buf, 64), 0);
        QCOMPARE(clock.nowMs() - t0, int64_t(50));
        const int64_t t1 = clock.nowMs();
        QCOMPARE(dev.QuickReadHID(buf, 64), 0);
        QCOMPARE(clock.nowMs(), t1);
        dev.CloseHID();
    }

    void ringReadWaits_data()
    {
        QTest::addColumn<int>("burnMode");
        QTest::addColumn<int>("minWait");
        QTest::addColumn<int>("maxWait");
        QTest::newRow("normal") << 0 << 50 << 55;
        QTest::newRow("burn page") << 1 << 2000 << 2005;
    }
    void ringReadWaits()
    {
        QFETCH(int, burnMode);
        QFETCH(int, minWait);
        QFETCH(int, maxWait);
        FakeClock clock;
        ScopedClock use(&clock);
        FakeHidBus bus;
        bus.addDevice(kBoard);
        HIDDevice dev;
        // The device's reader thread is parked on a real condition, so only this thread's wait
        // moves the virtual clock and the wait is measured exactly, however loaded the machine.
        bus.setReadHold(kBoard, true);
        dev.OpenHID(kBoard, 1);
        dev.CreateThread();
        g_nBurnPageMode = burnMode;
        unsigned char buf[64];
        const int64_t t0 = clock.nowMs();
        QCOMPARE(dev.ReadHID(buf, 64), -1);
        const int64_t waited = clock.nowMs() - t0;
        QVERIFY2(waited >= minWait && waited <= maxWait, QByteArray::number(qint64(waited)));
        bus.setReadHold(kBoard, false);
        QCOMPARE(dev.hid().readIndex(), dev.hid().writeIndex());
        QCOMPARE(dev.QuickReadHID(buf, 64), -1);

        // A short report comes back at the requested length, zero-padded.
        bus.pushInput(kBoard, QByteArray::fromHex("0011"));
        // The program clock here runs on with every sleep: wait for the reader in real time.
        QVERIFY(waitReal([&] { return dev.hid().unreadCount() > 0; }, 30000));
        std::memset(buf, 0xEE, sizeof buf);
        QCOMPARE(dev.ReadHID(buf, 10), 10);
        QCOMPARE(bytes(buf, 10), QByteArray::fromHex("11000000000000000000"));
        dev.CloseHID();
    }

    void ringWrapsAndResynchronises()
    {
        FakeHidBus bus;
        bus.addDevice(kBoard);
        HIDDevice dev;
        dev.OpenHID(kBoard, 1);
        const int total = HID_RING_SIZE + 5;
        for (int i = 0; i < total; ++i)
            bus.pushReport(kBoard, 0, QByteArray(1, char(i & 0xFF)) + QByteArray(1, char(i >> 8)));
        dev.CreateThread();
        QVERIFY(waitReal([&] { return bus.queuedInput(kBoard) == 0 && dev.hid().unreadCount() == total; }, 30000));
        QCOMPARE(dev.hid().writeIndex(), 5);
        unsigned char buf[64];
        // Records 0..4 were overwritten by reports 800..804; the count is taken from the indices.
        QCOMPARE(dev.QuickReadHID(buf, 64), 64);
        QCOMPARE(int(buf[0]) | int(buf[1]) << 8, HID_RING_SIZE);
        QCOMPARE(dev.hid().unreadCount(), 4);
        dev.CloseHID();
        QCOMPARE(dev.hid().writeIndex(), 0);
        QCOMPARE(dev.hid().unreadCount(), 0);
    }

    // An unplugged device fails every read at once; the read thread then waits on the clock
    // before the next try instead of spinning until its owner closes the device.
    void readThreadWaitsAfterAFailedRead()
    {
        FakeClock clock(FakeClock::Manual);
        ScopedClock use(&clock);
        FakeHidBus bus;
        bus.addDevice(kBoard);
        HIDDevice dev;
        dev.OpenHID(kBoard, 1);
        dev.CreateThread();
        QTRY_COMPARE_WITH_TIMEOUT(clock.sleepers(), 1, 5000); // waiting for a report
        bus.removeDevice(kBoard);
        clock.advance(1);
        // Asleep again, until a time still to come.
        QTRY_VERIFY_WITH_TIMEOUT(clock.sleepers() == 1 && clock.settled(), 5000);
        clock.advance(19);
        QVERIFY(clock.settled());
        QCOMPARE(dev.hid().unreadCount(), 0);
        clock.releaseAll();
        dev.CloseHID();
    }

    void writesUseTheOpenReportLength()
    {
        FakeHidBus bus;
        bus.addDevice(kBoard);
        bus.addDevice(kOther);
        HIDDevice board, other;
        board.OpenHID(kBoard, 1);
        other.OpenHID(kOther, 1);
        const unsigned char cmd[3] = {0x02, 0x01, 0x00};
        QCOMPARE(board.WriteHID(cmd, 3), 64);
        unsigned char longCmd[64];
        std::memset(longCmd, 0x5A, sizeof longCmd);
        QCOMPARE(other.WriteHID(longCmd, 64), 32);
        const auto w = bus.writes();
        QCOMPARE(int(w.size()), 2);
        QCOMPARE(w[0].data, QByteArray::fromHex("020100") + QByteArray(61, 0));
        QCOMPARE(w[1].data, QByteArray(32, 0x5A));

        bus.setWriteStall(kBoard, true);
        QCOMPARE(board.WriteHID(cmd, 3), 0);
        bus.removeDevice(kOther);
        QCOMPARE(other.WriteHID(cmd, 3), -1);
        unsigned char buf[64];
        QCOMPARE(other.ReadHID(buf, 64), -1);
        board.CloseHID();
        other.CloseHID();
        QCOMPARE(board.WriteHID(cmd, 3), -1);
    }

    void openAndCloseUpdateTheDeviceList()
    {
        FakeHidBus bus;
        bus.addDevice(kBoard);
        bus.addDevice(kOther);
        // A scan listed the board at entry 3 and another board holds entry 0.
        HidDevList_Set(HidDevList, 0, HIDLIST_OPEN, "\\\\?\\hid#vid_4623&pid_0117&mi_01#elsewhere");
        HidDevList_Set(HidDevList, 3, HIDLIST_LISTED, kBoard);
        HIDDevice board, other;
        QCOMPARE(board.OpenHID(kBoard, 1), 64);
        QCOMPARE(board.hid().slot(), 3);
        QCOMPARE(HidDevList[3].state.load(), int(HIDLIST_OPEN));
        QVERIFY(board.IsOpenHID());

        // Unlisted: takes the first free entry, not entry 0 of the other board.
        other.OpenHID(kOther, 1);
        QCOMPARE(other.hid().slot(), 1);
        QCOMPARE(QByteArray(HidDevList[1].path), QByteArray(kOther));
        QCOMPARE(HidDevList[0].state.load(), int(HIDLIST_OPEN));
        QCOMPARE(SmartPenDevList[0].state.load(), int(HIDLIST_UNUSED));

        QCOMPARE(board.CloseHID(), 1);
        QCOMPARE(HidDevList[3].state.load(), int(HIDLIST_CLOSED));
        QVERIFY(!board.IsOpenHID());
        QCOMPARE(bus.openHandles(kBoard), 0);
        other.CloseHID();

        // Close of a device never opened leaves every entry alone.
        HIDDevice never;
        QCOMPARE(never.CloseHID(), 1);
        QCOMPARE(never.hid().slot(), -1);
        QCOMPARE(HidDevList[0].state.load(), int(HIDLIST_OPEN));
    }

    void staleListedEntriesAreDropped()
    {
        FakeHidBus bus;
        bus.addDevice(kOther);
        for (int i = 0; i < HID_LIST_SIZE; ++i)
            HidDevList_Set(HidDevList, i, i == 5 ? HIDLIST_LISTED : HIDLIST_OPEN,
                           QByteArray("gone-").append(char('0' + i)).constData());
        HIDDevice dev;
        dev.OpenHID(kOther, 1);
        QCOMPARE(dev.hid().slot(), 5);
        QCOMPARE(QByteArray(HidDevList[5].path), QByteArray(kOther));
        // The list is full of open boards: the device opens but is not listed.
        HidDevList_Set(HidDevList, 5, HIDLIST_OPEN, "busy");
        HIDDevice dev2;
        QCOMPARE(dev2.OpenHID(kOther, 1), 32);
        QCOMPARE(dev2.hid().slot(), -1);
        dev.CloseHID();
        dev2.CloseHID();
        QCOMPARE(HidDevList[5].state.load(), int(HIDLIST_CLOSED));
    }

    // A scan lists paths while readers open theirs: every path ends in exactly one entry, and a
    // path a reader holds open is not listed again.
    void scanAndOpensShareTheListSafely()
    {
        FakeHidBus bus;
        std::vector<std::string> paths;
        for (int i = 0; i < 8; ++i) {
            paths.push_back(std::string(kBoard) + char('a' + i));
            bus.addDevice(paths.back().c_str());
        }
        std::vector<std::unique_ptr<HIDDevice>> devs;
        for (int i = 0; i < 4; ++i)
            devs.push_back(std::make_unique<HIDDevice>());
        std::thread opener([&] {
            for (int i = 0; i < 4; ++i)
                devs[size_t(i)]->OpenHID(paths[size_t(i * 2)].c_str(), 1);
        });
        for (int round = 0; round < 20; ++round)
            for (const std::string &p : paths)
                HidDevList_Add(HidDevList, p);
        opener.join();

        for (const std::string &p : paths) {
            int holders = 0;
            for (int e = 0; e < HID_LIST_SIZE; ++e)
                holders += HidDevList_Path(HidDevList, e) == p;
            QCOMPARE(holders, 1);
        }
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(HidDevList[devs[size_t(i)]->hid().slot()].state.load(), int(HIDLIST_OPEN));
            QCOMPARE(HidDevList_Add(HidDevList, paths[size_t(i * 2)]), -2);
            devs[size_t(i)]->CloseHID();
        }
        // A closed entry that holds the path is taken again, so the board keeps its number.
        const int slot = devs[0]->hid().slot();
        QCOMPARE(HidDevList_Add(HidDevList, paths[0]), slot);
        QCOMPARE(HidDevList_DropStale(HidDevList, {paths[0]}), 4); // the four listed, never opened
    }

    void closeStopsTheReadThreadAndFailedOpenChangesNothing()
    {
        FakeHidBus bus;
        bus.addDevice(kBoard);
        bus.setOpenError(kBoard, EACCES);
        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kBoard, 0), -1);
        QCOMPARE(SmartPenDevList[0].state.load(), int(HIDLIST_UNUSED));
        bus.setOpenError(kBoard, 0);
        QCOMPARE(dev.OpenHID(kBoard, 0), 64);
        QCOMPARE(SmartPenDevList[0].state.load(), int(HIDLIST_OPEN));
        dev.CreateThread();
        QVERIFY(dev.hid().hasReadThread());
        dev.CloseHID();
        QVERIFY(!dev.hid().hasReadThread());
        QCOMPARE(SmartPenDevList[0].state.load(), int(HIDLIST_CLOSED));
        // Re-open after close works and starts from an empty ring.
        QCOMPARE(dev.OpenHID(kBoard, 0), 64);
        QCOMPARE(dev.hid().unreadCount(), 0);
        dev.CloseHID();
    }
};

QTEST_GUILESS_MAIN(TstHidDevice)
#include "tst_hid_device.moc"

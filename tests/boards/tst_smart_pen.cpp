// Smart pens: the key table against the recording desktop backend and recording senders, the
// writing-mode toggle, the paint program, and the receiver on FakeHidBus in virtual time
// (handshake, driver mode, heartbeat answer, keys, silence end) with the scan thread's start, stop,
// restart and a failed start.

#include "boards/families/family_hooks.h"
#include "boards/families/smart_pen.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/sysinput/sysinput.h"
#include "tests/sim/smart_pen_receiver.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/recording_input.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

using namespace slate::test;

namespace {

// What the key actions reach outside the desktop backend.
struct Senders
{
    // Hooks can run on the reader thread while the test thread reads the list, so lines is touched
    // only under this lock. The plain settings below it have no such cover and must be set before
    // keys are processed.
    std::mutex lock;
    QStringList lines;
    bool appRuns = true;
    int panelResult = 0;
    void add(const QString &s)
    {
        std::lock_guard<std::mutex> l(lock);
        lines << s;
    }
    // Copies and empties the list under one lock, so a comparison sees just what was sent since
    // the previous take and no entry falls between the two steps. paintProgram relies on this to
    // judge its three key presses separately.
    QStringList take()
    {
        std::lock_guard<std::mutex> l(lock);
        QStringList out = lines;
        lines.clear();
        return out;
    }
};

// Gives the bytes as upper-case pairs with single spaces, so the two bytes 7F 08 become "7F 08".
// The expected strings in the tables are written in the same form.
QString hex(const unsigned char *p, int n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p), n).toHex(' ').toUpper());
}

// The lambdas keep a reference to the caller's Senders, which must outlive every call of a hook.
// cleanup() resets the hooks only after the test's locals are gone, so a test with a running scan
// has to end its threads first, which is what ScanGuard does.
void installSenders(Senders &s)
{
    FamilyHooks &h = familyHooks();
    // Chords take the real sending path and show up in RecordingInput, not in lines. That is why
    // the tables hold separate columns for desktop events and for sent commands.
    h.keyChord = [](const int *vks, int count) { Pub_SendKeyChord(vks, count); };
    h.appRunning = [&s] { return s.appRuns; };
    // This fixed id is the second number in the expected "button 601 3 ..." lines.
    h.workPenId = [] { return 3; };
    h.appSendButton = [&s](int comNo, int penID, int penType, int solution, int key, int posFlag, int a, int b) {
        s.add(QStringLiteral("button %1 %2 %3 %4 %5 %6 %7 %8")
                  .arg(comNo).arg(penID).arg(penType).arg(solution).arg(key).arg(posFlag).arg(a).arg(b));
    };
    h.appStartWithValue = [&s](int value) { s.add(QStringLiteral("start app %1").arg(value)); };
    // The panel hook gets no length, so the frame must hold at least the 11 bytes read here. The
    // AIO hook below is told its length.
    h.panelCtrlCmd = [&s](const unsigned char *f) {
        s.add("panel " + hex(f, 11));
        return s.panelResult;
    };
    h.aioCtrlCmd = [&s](const unsigned char *f, int len) {
        s.add("aio " + hex(f, len));
        return 0;
    };
    h.dspZoomIn = [&s] { s.add("zoom in"); };
    h.dspZoomOut = [&s] { s.add("zoom out"); };
    // Answers true as if the program had started, but only records the path, so nothing is
    // launched.
    h.startProgram = [&s](const QString &p) {
        s.add("program " + p);
        return true;
    };
}

// Builds the expected event list for a chord. keys({"17,29", "80,25"}) gives (17,29,0), (80,25,0),
// (17,29,2), (80,25,2): the first key pressed is also the first released.
QStringList keys(std::initializer_list<const char *> pairs)
{
    // "vk,scan" pairs: pressed in order, released in the same order.
    QStringList down, up;
    for (const char *p : pairs) {
        const QStringList v = QString::fromLatin1(p).split(',');
        down << QStringLiteral("keybd_event(%1,%2,0)").arg(v[0], v[1]);
        up << QStringLiteral("keybd_event(%1,%2,2)").arg(v[0], v[1]);
    }
    return down + up;
}

// Creates no thread and reports an error, which lets failedStart reach the path where the scan
// cannot start.
int failingCreate(VOS_ThreadId *, VOS_ThreadRoutine, void *)
{
    return -1;
}

// Pads a report with zero bytes to 64, and would cut a longer one. The 4 bytes of "08 AA C1 11"
// get 60 zeros, so whole reports can be compared with what the bus recorded.
QByteArray pen(const char *h)
{
    return hexBytes(h).leftJustified(64, 0, true);
}

// Stops the pen scan on a thread of its own while virtual time moves; answers the stop's result.
int stopScan(ReaderFixture &fx)
{
    // Marks a stop that has not returned yet, so it must differ from any result the stop can give;
    // the tests expect 0.
    constexpr int kRunning = -100;
    std::atomic<int> result{kRunning};
    // The stop runs on its own thread to leave this one free to pump the fixture's clock. The
    // result is atomic because both threads use it.
    std::thread t([&] { result = SmartPenDeviceScan_Stop(); });
    fx.pumpUntil([&] { return result.load() != kRunning; }, 9000);
    t.join();
    return result.load();
}

// A test that ends early (a failed check) leaves the scan and its reader running on the fixture's
// clock and calling the test's senders: both are ended here while that clock still moves (declare
// the guard after the fixture and the senders).
struct ScanGuard
{
    ReaderFixture &fx;
    ~ScanGuard()
    {
        // State 0 means that no scan is running, as after a test that reached its own stopScan, so
        // no second stop is made.
        if (g_nSmartPenScanState.load() != 0)
            stopScan(fx);
        // The reader is waited for separately from the scan. The limit of 12000 ms leaves room for
        // a reader that ends only by its 6000 ms of silence.
        fx.pumpUntil([] { return g_hSmartPenThread.load() == 0; }, 12000);
    }
};

} // namespace

class TestSmartPen : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row. Settings, pool and discovery
    // state are globals, so without the reset one row's board or writing mode would decide the
    // next row's result.
    void init()
    {
        resetFamilyHooks();
        g_cPool = CConnectPool();
        g_stSmartPenFunc = SMARTPENFUNC{};
        g_nHowToStartApp = 0;
        // needsBoard depends on this start value when it checks that the mode is unchanged.
        g_nSmartPenWritingMode = 6;
        HidDevList_Reset();
        HID_ResetDiscovery();
    }
    // Also runs after a failed check, so hooks, paint candidates and a failing thread creator do
    // not reach the next test.
    void cleanup()
    {
        resetFamilyHooks();
        SmartPen_SetPaintCandidates(nullptr, 0);
        SmartPen_SetThreadCreator(nullptr);
    }

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        // For key 7 this picks the group: 0 system, 1 slide show, 2 writing software, 3 panel or
        // AIO. The value 4 must do nothing.
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("sub"); // system, slide-show, writing-software, Pad or AIO value
        // Read with function 3: 0 sends a panel frame, 1 an AIO frame, and 2 sends nothing.
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QStringList>("sent");
        const QStringList none;
        // Functions 2 and 3 would make key 7 send a button or a frame. Here just the page key is
        // expected, so keys 1 and 3 must not follow the chosen function.
        QTest::newRow("1 page up") << 1 << 2 << 0 << 0 << keys({"33,73"}) << none;
        QTest::newRow("3 page down") << 3 << 3 << 0 << 0 << keys({"34,81"}) << none;
        // System value 0 is left out of these rows because it starts the paint program, which
        // paintProgram tests with candidates of its own.
        QTest::newRow("7 system alt+f4") << 7 << 0 << 1 << 0 << keys({"18,56", "115,62"}) << none;
        QTest::newRow("7 system f5") << 7 << 0 << 2 << 0 << keys({"116,63"}) << none;
        QTest::newRow("7 system esc") << 7 << 0 << 3 << 0 << keys({"27,1"}) << none;
        QTest::newRow("7 system other") << 7 << 0 << 4 << 0 << none << none;
        QTest::newRow("7 slides f5") << 7 << 1 << 0 << 0 << keys({"116,63"}) << none;
        QTest::newRow("7 slides w") << 7 << 1 << 1 << 0 << keys({"87,17"}) << none;
        QTest::newRow("7 slides b") << 7 << 1 << 2 << 0 << keys({"66,48"}) << none;
        QTest::newRow("7 slides ctrl+p") << 7 << 1 << 3 << 0 << keys({"17,29", "80,25"}) << none;
        // The numbers follow the hook's argument order: board 601, pen id 3, pen type 1, solution
        // 6, then 9, the row's sub value passed on as the key, position flag 1 and two zeros.
        QTest::newRow("7 writing software") << 7 << 2 << 9 << 0 << none << QStringList{"button 601 3 1 6 9 1 0 0"};
        // These values fill the tenth byte of the panel frame and the other ten bytes stay fixed.
        // Value 0 gives "... 01 35 CF".
        const char *pad[5] = {"35", "15", "57", "07", "02"};
        for (int v = 0; v < 5; ++v)
            QTest::addRow("7 panel %d", v)
                << 7 << 3 << v << 0 << none
                << QStringList{QStringLiteral("panel 7F 08 99 A2 B3 C4 02 FF 01 %1 CF").arg(pad[v])};
        // 5 and -1 lie just outside the range 0 to 4 on either side, and must send no frame at
        // all.
        QTest::newRow("7 panel 5") << 7 << 3 << 5 << 0 << none << none;
        QTest::newRow("7 panel -1") << 7 << 3 << -1 << 0 << none << none;
        // For values 3 and 4 the zoom comes before the frame. The lists are compared in order, so
        // swapping the two calls would fail the row.
        const QStringList aio[5] = {{"aio 7E 05 00 7A A1 05 CE"},
                                    {"aio 7E 05 00 7A A1 04 CE"},
                                    {"aio 7E 05 00 7A A2 00 CE"},
                                    {"zoom in", "aio 7E 05 00 7A 00 00 CE"},
                                    {"zoom out", "aio 7E 05 00 7A 00 00 CE"}};
        for (int v = 0; v < 5; ++v)
            QTest::addRow("7 aio %d", v) << 7 << 3 << v << 1 << none << aio[v];
        QTest::newRow("7 aio 5") << 7 << 3 << 5 << 1 << none << none;
        QTest::newRow("7 other target") << 7 << 3 << 0 << 2 << none << none;
        QTest::newRow("7 unknown function") << 7 << 4 << 0 << 0 << none << none;
        // The settings in these three rows would give key 7 an output (Alt+F4 or F5), so the empty
        // result comes from the key number and not from the settings.
        QTest::newRow("2 nothing") << 2 << 0 << 1 << 0 << none << none;
        QTest::newRow("0 nothing") << 0 << 0 << 1 << 0 << none << none;
        QTest::newRow("85 nothing") << 0x55 << 1 << 0 << 0 << none << none;
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, function);
        QFETCH(int, sub);
        QFETCH(int, target);
        QFETCH(QStringList, desktop);
        QFETCH(QStringList, sent);
        Senders s;
        installSenders(s);
        RecordingInput rec;
        // One connected board in the first record. Functions 2 and 3 send nothing without one, as
        // needsBoard shows, and its number 601 comes back in the button lines.
        g_cPool.m_nTotalNum = 1;
        g_cPool.ConInfo[0].comNo = 601;
        g_stSmartPenFunc.PenFuction = function;
        // The same value goes into all five selectors, so the result depends on which one the
        // function and the target make the code read.
        g_stSmartPenFunc.SystemFuction = sub;
        g_stSmartPenFunc.PPTFuction = sub;
        g_stSmartPenFunc.WriteSoft = sub;
        g_stSmartPenFunc.Pad = sub;
        g_stSmartPenFunc.AIO = sub;
        g_stSmartPenFunc.DevCtrlChoose = target;
        HID_ProcessSmartPenKeypress(key);
        // Desktop output may still be under way when the key call returns, so the recording is
        // read only after it has gone idle.
        slate::input::waitOutputIdle();
        QCOMPARE(rec.texts(), desktop);
        QCOMPARE(s.take(), sent);
    }

    // The pool is empty after init(), so neither the writing software nor the panel may be sent
    // anything.
    void needsBoard()
    {
        Senders s;
        installSenders(s);
        for (int f : {2, 3}) {
            g_stSmartPenFunc.PenFuction = f;
            HID_ProcessSmartPenKeypress(7);
        }
        // Key 5 without a board must not flip the mode either; otherwise the stored mode would
        // change though no command went out.
        HID_ProcessSmartPenKeypress(5);
        QCOMPARE(s.take(), QStringList());
        QCOMPARE(g_nSmartPenWritingMode.load(), 6);
    }

    void writingModeToggle_data()
    {
        // Each row describes two presses of key 5 in a row, so sent holds two entries. From 6 the
        // mode goes to 8 and back to 6; from 0 it goes to 6 first and then to 8.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("from 6") << 6 << 0 << false
                                << QStringList{"button 601 3 1 6 8 1 0 0", "button 601 3 1 6 6 1 0 0"};
        QTest::newRow("from 0") << 0 << 0 << false
                                << QStringList{"button 601 3 1 6 6 1 0 0", "button 601 3 1 6 8 1 0 0"};
        QTest::newRow("start mode 1, app runs") << 6 << 1 << true
                                                << QStringList{"button 601 3 1 6 8 1 0 0", "button 601 3 1 6 6 1 0 0"};
        // With start mode 1 and no running app, the new mode goes to the start hook as its value
        // instead of being sent as a button. With start mode 0 the button is sent even though the
        // app is reported absent.
        QTest::newRow("start mode 1, app absent") << 6 << 1 << false << QStringList{"start app 8", "start app 6"};
    }
    void writingModeToggle()
    {
        QFETCH(int, start);
        QFETCH(int, how);
        QFETCH(bool, runs);
        QFETCH(QStringList, sent);
        Senders s;
        installSenders(s);
        s.appRuns = runs;
        g_nHowToStartApp = how;
        g_cPool.m_nTotalNum = 1;
        g_cPool.ConInfo[0].comNo = 601;
        g_nSmartPenWritingMode = start;
        HID_ProcessSmartPenKeypress(5);
        HID_ProcessSmartPenKeypress(5);
        QCOMPARE(s.take(), sent);
    }

    void paintProgram()
    {
        Senders s;
        installSenders(s);
        g_stSmartPenFunc.PenFuction = 0;
        g_stSmartPenFunc.SystemFuction = 0;
        // None installed: nothing started.
        const char *missing[] = {"/nonexistent/paint", "relative/paint"};
        // Neither an absolute path without a file nor a relative name may lead to a start.
        SmartPen_SetPaintCandidates(missing, 2);
        HID_ProcessSmartPenKeypress(7);
        QCOMPARE(s.take(), QStringList());
        // Installed, not running: started by its absolute path.
        QTemporaryDir dir;
        const QString prog = dir.filePath("paint");
        QFile f(prog);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Keeps the path's bytes alive, because the candidate array below holds a bare pointer
        // into them.
        const QByteArray p = prog.toLocal8Bit();
        // The missing path stands first, so the search has to go on past an absent candidate to
        // the next one.
        const char *installed[] = {missing[0], p.constData()};
        SmartPen_SetPaintCandidates(installed, 2);
        HID_ProcessSmartPenKeypress(7);
        QCOMPARE(s.take(), QStringList{"program " + prog});
        // Already running (this test program stands in for it): not started again.
        const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
        const char *running[] = {self.constData()};
        SmartPen_SetPaintCandidates(running, 1);
        HID_ProcessSmartPenKeypress(7);
        QCOMPARE(s.take(), QStringList());
    }

    void frames()
    {
        // Sized for the longer panel frame; the AIO frame fills 7 bytes of it. Both builders
        // answer false for a value outside their range, which is how the key code can send
        // nothing.
        unsigned char f[11];
        QVERIFY(SmartPen_PanelFrame(3, f));
        QCOMPARE(hex(f, 11), QStringLiteral("7F 08 99 A2 B3 C4 02 FF 01 07 CF"));
        QVERIFY(!SmartPen_PanelFrame(5, f));
        QVERIFY(SmartPen_AioFrame(1, f));
        QCOMPARE(hex(f, 7), QStringLiteral("7E 05 00 7A A1 04 CE"));
        QVERIFY(!SmartPen_AioFrame(-1, f));
    }

    // The receiver end to end: scan, handshake, driver mode, heartbeat answer, a key, silence end.
    void receiver()
    {
        // Locals are destroyed in reverse order: the guard goes first and ends the threads while
        // the recorder, senders, fixture clock and bus still exist. Keep the guard last when
        // adding to this list.
        FakeHidBus bus;
        SimSmartPen penRx(bus);
        ReaderFixture fx;
        Senders s;
        installSenders(s);
        RecordingInput rec;
        ScanGuard guard{fx};
        QCOMPARE(SmartPenDeviceScan_Start(), 1);
        QCOMPARE(SmartPenDeviceScan_Start(), 0); // already running
        // Searches the whole write history for a full 64-byte match. The waits below therefore
        // prove that a report was written at some time, not that it came last.
        auto written = [&](const char *h) {
            const QByteArray want = pen(h);
            for (const auto &w : bus.writes())
                if (w.data == want)
                    return true;
            return false;
        };
        QVERIFY(fx.pumpUntil([&] { return written("08 AA C1 11"); }, 2000));
        QVERIFY(fx.pumpUntil([&] { return written("08 AA C5 22"); }, 2000));
        QVERIFY(g_hSmartPenThread.load() != 0);
        penRx.sendHeartbeat();
        QVERIFY(fx.pumpUntil([&] { return written("08 AA FF D1"); }, 1000));
        penRx.pressKey(3);
        QVERIFY(fx.pumpUntil(
            [&] {
                // Waiting inside the condition lets output in progress settle before the
                // comparison, so a half-sent chord is not read.
                slate::input::waitOutputIdle();
                return rec.texts() == keys({"34,81"});
            },
            1000));
        // Reports of 00 00 do not count as data: the reader still ends 6000 ms after the key.
        const int64_t lastKey = fx.now();
        bus.pushInput(penRx.path(), pen("00 00 01"));
        QVERIFY(fx.pumpUntil([&] { return g_hSmartPenThread.load() == 0; }, 12000));
        // The end must fall from 6000 up to, but not including, 8000 ms of virtual time after the
        // key was seen. The upper bound leaves slack for the reader's polling.
        QVERIFY(fx.now() - lastKey >= 6000);
        QVERIFY(fx.now() - lastKey < 8000);

        // The silence ended the reader but not the scan, which still has to be stopped here.
        QCOMPARE(stopScan(fx), 0);
        QCOMPARE(g_nSmartPenScanState.load(), 0);
        // A restart works.
        QCOMPARE(SmartPenDeviceScan_Start(), 1);
        QCOMPARE(stopScan(fx), 0);
        QCOMPARE(g_nSmartPenScanState.load(), 0);
        // Let a reader the restart may have started end by silence.
        QVERIFY(fx.pumpUntil([&] { return g_hSmartPenThread.load() == 0; }, 12000));
    }

    // Stopping the scan (quit, burn, hand-over) also ends a pen reader that is still receiving, at
    // once rather than after the pen's silence time, so no reader outlives the program's shutdown.
    void stopEndsTheReader()
    {
        FakeHidBus bus;
        SimSmartPen penRx(bus);
        ReaderFixture fx;
        Senders s;
        installSenders(s);
        ScanGuard guard{fx};
        QCOMPARE(SmartPenDeviceScan_Start(), 1);
        // The test needs a live reader before the stop; without this wait it could pass with no
        // reader ever started.
        QVERIFY(fx.pumpUntil([&] { return g_hSmartPenThread.load() != 0; }, 2000));
        const int64_t stoppedAt = fx.now();
        QCOMPARE(stopScan(fx), 0);
        // Checked without pumping any further, so the reader must already be gone when the stop
        // returns.
        QCOMPARE(g_hSmartPenThread.load(), 0u);
        QVERIFY(fx.now() - stoppedAt < 6000);
    }

    void failedStart()
    {
        SmartPen_SetThreadCreator(failingCreate);
        // A failed start answers 0, the same as a start while running. The state is therefore
        // checked too: left nonzero, it would make the later start look like a second one.
        QCOMPARE(SmartPenDeviceScan_Start(), 0);
        QCOMPARE(g_nSmartPenScanState.load(), 0);
        // Null brings back the normal thread creator, which the successful start below depends on.
        SmartPen_SetThreadCreator(nullptr);
        FakeHidBus bus;
        ReaderFixture fx;
        ScanGuard guard{fx};
        QCOMPARE(SmartPenDeviceScan_Start(), 1);
        QCOMPARE(stopScan(fx), 0);
        QCOMPARE(g_nSmartPenScanState.load(), 0);
    }

    void otherDevicesNeverOpened()
    {
        FakeHidBus bus;
        FakeClock clock;
        ScopedClock scoped(&clock);
        const std::string other = "\\\\?\\hid#vid_26e3&pid_af03&mi_01#7&1&0&0000#{4d1e55b2}";
        bus.addDevice(other, 64, 64, true);
        // One scan pass runs directly on this thread. With no pen among the devices it answers -1,
        // leaves no handle open on the other device and writes nothing to it.
        QCOMPARE(HID_SmartPen_Scan(), -1);
        QCOMPARE(bus.openHandles(other), 0);
        QVERIFY(bus.writes().empty());
    }

    void handshakeReplies()
    {
        FakeHidBus bus;
        SimSmartPen penRx(bus);
        FakeClock clock;
        ScopedClock scoped(&clock);
        HIDDevice dev;
        // The device is opened by the test itself, with no scan or reader thread, so the
        // handshake's return value can be seen directly.
        QVERIFY(dev.OpenHID(kSmartPenPath, 0) > 0);
        // The simulated receiver answers at first, which gives 0. Once its answer is switched off,
        // the same call gives 1.
        QCOMPARE(HID_SmartPenHandShake(&dev, 64), 0);
        QCOMPARE(bus.writes().front().data, pen("08 AA C1 11"));
        penRx.answerHandshake(false);
        QCOMPARE(HID_SmartPenHandShake(&dev, 64), 1);
        dev.CloseHID();
    }
};

// Runs without a display but still creates a QCoreApplication, which paintProgram needs for
// applicationFilePath().
QTEST_GUILESS_MAIN(TestSmartPen)
#include "tst_smart_pen.moc"

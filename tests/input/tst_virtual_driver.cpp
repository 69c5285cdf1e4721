// Loading the virtual driver library from the program folder, and the events the real library
// and the uinput backend write.

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool_hooks.h"
#include "input/dodedo/dodedo_api.h"
#include "input/pen_tables.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/system_backends.h"
#include "input/sysinput/system_input.h"
#include "input/sysinput/uinput_device.h"
#include "platform/screens.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>
#include <linux/input.h>
#include <memory>
#include <unistd.h>

namespace {

// One input event without its time stamp, so an expected list can be written by hand and does not
// depend on when the events were written.
struct Ev
{
    int type, code, value;
    bool operator==(const Ev &o) const { return type == o.type && code == o.code && value == o.value; }
};

// Turns events into strings such as "(1,272,1)" for EV_KEY, BTN_LEFT, 1. Expected and read events
// both pass through here, so a failing QCOMPARE shows the first differing entry as readable text.
QStringList texts(const QVector<Ev> &events)
{
    QStringList out;
    for (const Ev &e : events)
        out << QStringLiteral("(%1,%2,%3)").arg(e.type).arg(e.code).arg(e.value);
    return out;
}

// Reads a file of raw input_event records laid end to end and returns them in the form texts()
// gives. An empty file yields an empty list.
QStringList readEvents(const QString &path)
{
    QVector<Ev> out;
    const QByteArray bytes = slate::test::TestInstall::readFile(path);
    // The bound is checked against a whole record, so an incomplete one at the end is dropped:
    // with 24-byte records, 50 bytes give two events.
    for (int off = 0; off + int(sizeof(input_event)) <= bytes.size(); off += int(sizeof(input_event))) {
        input_event e;
        // Copied rather than cast, because the byte array promises no alignment for input_event at
        // this offset.
        std::memcpy(&e, bytes.constData() + off, sizeof e);
        out.append({e.type, e.code, e.value});
    }
    return texts(out);
}

} // namespace

class TstVirtualDriver : public QObject
{
    Q_OBJECT

private:
    // Puts a library into the program folder under the one name these tests use, whatever folder
    // it came from. QFile::copy does not overwrite, so a second call for the same install fails. A
    // failed QVERIFY leaves only this helper, and the calling test goes on.
    static void installLibrary(const slate::test::TestInstall &env, const QString &from)
    {
        QVERIFY(QFile::copy(from, env.programDir() + QStringLiteral("/libDodEdo.so")));
    }

private slots:
    // Runs before each test and each data row. The loader keeps its outcome between calls, so
    // without the reset one test's result would decide the next one's.
    void init()
    {
        ResetMTForTest();
        qunsetenv(slate::uinput::kFakeDirVariable);
    }
    // Qt Test calls this even after a failed check has ended a test early, so the environment
    // variable and the loader state do not leak into the next test.
    void cleanup()
    {
        ResetMTForTest();
        qunsetenv(slate::uinput::kFakeDirVariable);
    }

    void loaderOutcomes_data()
    {
        QTest::addColumn<QString>("library"); // empty: none in the program folder
        QTest::addColumn<int>("state");
        QTest::newRow("missing library") << QString() << 2;
        QTest::newRow("missing entry point") << QStringLiteral(DODEDO_STUB_DIR "/missing/libDodEdo.so") << 2;
        QTest::newRow("Init fails") << QStringLiteral(DODEDO_STUB_DIR "/initfail/libDodEdo.so") << 2;
        QTest::newRow("no device") << QStringLiteral(DODEDO_STUB_DIR "/nodevice/libDodEdo.so") << 2;
    }
    // Each row must end in state 2, both as the return value and in the global flag, with no
    // driver object handed out.
    void loaderOutcomes()
    {
        QFETCH(QString, library);
        QFETCH(int, state);
        slate::test::TestInstall env;
        if (!library.isEmpty())
            installLibrary(env, library);
        QCOMPARE(InitMT(), state);
        QCOMPARE(g_nIsMTOK.load(), state);
        QVERIFY(slate::input::virtualDriver() == nullptr);
    }

    // A failed first attempt is final: the second InitMT still gives 2 although the library is now
    // present.
    void triedOnlyOnce()
    {
        slate::test::TestInstall env;
        QCOMPARE(InitMT(), 2);
        installLibrary(env, QStringLiteral(DODEDO_REAL_LIB));
        // With the real library and this variable set, a first InitMT gives 1 in the tests below,
        // so the 2 that follows can only come from the remembered failure.
        qputenv(slate::uinput::kFakeDirVariable, env.root().toLocal8Bit());
        QCOMPARE(InitMT(), 2);
        QVERIFY(slate::input::virtualDriver() == nullptr);
    }

    // A board that reconnects (its leaving clears the started flag) starts the driver again with
    // the library object of the first start: no further copy is loaded and left behind.
    void reconnectReusesTheLoadedDriver()
    {
        slate::test::TestInstall env;
        installLibrary(env, QStringLiteral(DODEDO_REAL_LIB));
        qputenv(slate::uinput::kFakeDirVariable, env.root().toLocal8Bit());
        QCOMPARE(InitMT(), 1);
        slate::input::VirtualDriver *first = slate::input::virtualDriver();
        QVERIFY(first);
        for (int reconnect = 0; reconnect < 3; ++reconnect) {
            // Clearing the flag by hand does what a leaving board does, so the next InitMT goes
            // through the start again instead of returning the state it already has.
            g_nIsMTOK.store(0);
            QCOMPARE(InitMT(), 1);
            QCOMPARE(slate::input::virtualDriver(), first);
        }
        // Still three after four starts: restarting neither adds devices nor loses them.
        QCOMPARE(first->GetDriverDeviceCount(), 3);
    }

    void realLibraryWithoutUinputHasNoDevice()
    {
        // init() has cleared the fake folder variable, so the library turns to the real node.
        // Where that is writable, devices could be created and state 2 would not be reached.
        if (::access(slate::uinput::kUinputNode, W_OK) == 0)
            QSKIP("/dev/uinput is writable here");
        slate::test::TestInstall env;
        installLibrary(env, QStringLiteral(DODEDO_REAL_LIB));
        QCOMPARE(InitMT(), 2);
    }

    void realLibraryWritesPointerAndTouchEvents()
    {
        slate::test::TestInstall env;
        installLibrary(env, QStringLiteral(DODEDO_REAL_LIB));
        qputenv(slate::uinput::kFakeDirVariable, env.root().toLocal8Bit());
        QCOMPARE(InitMT(), 1);
        slate::input::VirtualDriver *d = slate::input::virtualDriver();
        QVERIFY(d);
        QCOMPARE(d->GetDriverDeviceCount(), 3);
        // A wrong key is refused with -1. The driver is already running at this point, and the
        // events expected below show that the refused call leaves it working.
        QCOMPARE(d->Init(kDodEdoCallerKey + 1), -1);
        d->MoveTo_Ex(100, 200);
        d->LeftDown(1);
        d->LeftUp(1);
        d->MouseWheel(-1);
        // The caller's contact ids 3 and 5 are not slot numbers: they appear below as slots 0 and
        // 1, with tracking ids 1 and 2.
        d->Mt_Contact(3, 10, 20, 18000, 20, 30);
        d->Mt_Contact(5, 30, 40, 18000, 20, 30);
        d->Mt_Liftoff(3);
        d->Mt_Liftoff(5);
        // Contact 5 is already lifted, so this returns 0 and writes nothing; the expected touch
        // events end with the first liftoff.
        QCOMPARE(d->Mt_Liftoff(5), 0);

        const Ev syn{EV_SYN, SYN_REPORT, 0};
        // Each call ends in its own SYN_REPORT, and both axes of a move share one. The file is
        // read while the driver is still loaded, so events must reach it without waiting for a
        // close.
        QCOMPARE(readEvents(env.root() + "/dodedo-pointer.events"), texts({{EV_ABS, ABS_X, 100},
                                                                           {EV_ABS, ABS_Y, 200},
                                                                           syn,
                                                                           {EV_KEY, BTN_LEFT, 1},
                                                                           syn,
                                                                           {EV_KEY, BTN_LEFT, 0},
                                                                           syn,
                                                                           {EV_REL, REL_WHEEL, -1},
                                                                           syn}));
        // BTN_TOUCH and the single-touch ABS_X and ABS_Y come only with the first contact. The
        // second one adds just its slot values, and BTN_TOUCH goes to 0 when the last contact
        // lifts, not the first. Tracking id -1 ends the contact in the selected slot.
        QCOMPARE(readEvents(env.root() + "/dodedo-touch.events"), texts({{EV_ABS, ABS_MT_SLOT, 0},
                                                                         {EV_ABS, ABS_MT_TRACKING_ID, 1},
                                                                         {EV_ABS, ABS_MT_POSITION_X, 10},
                                                                         {EV_ABS, ABS_MT_POSITION_Y, 20},
                                                                         {EV_ABS, ABS_MT_PRESSURE, 18000},
                                                                         {EV_ABS, ABS_MT_TOUCH_MAJOR, 20},
                                                                         {EV_ABS, ABS_MT_TOUCH_MINOR, 30},
                                                                         {EV_KEY, BTN_TOUCH, 1},
                                                                         {EV_ABS, ABS_X, 10},
                                                                         {EV_ABS, ABS_Y, 20},
                                                                         syn,
                                                                         {EV_ABS, ABS_MT_SLOT, 1},
                                                                         {EV_ABS, ABS_MT_TRACKING_ID, 2},
                                                                         {EV_ABS, ABS_MT_POSITION_X, 30},
                                                                         {EV_ABS, ABS_MT_POSITION_Y, 40},
                                                                         {EV_ABS, ABS_MT_PRESSURE, 18000},
                                                                         {EV_ABS, ABS_MT_TOUCH_MAJOR, 20},
                                                                         {EV_ABS, ABS_MT_TOUCH_MINOR, 30},
                                                                         syn,
                                                                         {EV_ABS, ABS_MT_SLOT, 0},
                                                                         {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                                                         syn,
                                                                         {EV_ABS, ABS_MT_SLOT, 1},
                                                                         {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                                                         {EV_KEY, BTN_TOUCH, 0},
                                                                         syn}));
    }

    // The program's start loads the library; a board leaving marks it unused and the next board
    // takes it up again. Portable installations never load it.
    void loadedAtStartAndForTheNextBoard_data()
    {
        QTest::addColumn<int>("portable");
        QTest::addColumn<int>("state"); // g_nIsMTOK while a board is connected
        QTest::newRow("installed") << 0 << 1;
        // The library and the fake folder are set up for this row too, so state 0 comes from the
        // portable flag alone.
        QTest::newRow("portable") << 1 << 0;
    }
    void loadedAtStartAndForTheNextBoard()
    {
        QFETCH(int, portable);
        QFETCH(int, state);
        slate::test::TestInstall env;
        installLibrary(env, QStringLiteral(DODEDO_REAL_LIB));
        qputenv(slate::uinput::kFakeDirVariable, env.root().toLocal8Bit());
        slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
        slate::setScreenProvider(&screens);
        resetPoolHooks();
        slate::input::installPipelineHooks();
        // Has to be set before PubInit, whose result is checked right after it.
        g_nPortable = portable;
        PubInit();
        QCOMPARE(g_nIsMTOK.load(), state);
        CONNECTINFO ci{};
        ci.comNo = 7;
        ci.boardType = 1;
        // The second round is the reconnect: the flag is back at 0 from the first disconnect and
        // must return to the row's state.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
            QCOMPARE(g_nIsMTOK.load(), state);
            QCOMPARE(slate::input::virtualDriver() != nullptr, state == 1);
            Pub_BoardDisconnected(ci.comNo);
            QCOMPARE(g_nIsMTOK.load(), 0);
        }
        // The hooks, screen provider and portable flag are global, and the provider is a local
        // object, so it must be unregistered before this function returns.
        resetPoolHooks();
        slate::setScreenProvider(nullptr);
        g_nPortable = 0;
    }

    void uinputBackendSendsKeysAndButtons()
    {
        slate::test::TestInstall env;
        qputenv(slate::uinput::kFakeDirVariable, env.root().toLocal8Bit());
        // Declared after env, so the backend is destroyed before the install whose folder it
        // writes to.
        std::unique_ptr<slate::input::SystemInput> s(slate::input::makeUinputSystemInput());
        QVERIFY(s);
        s->keybd_event(VK_CONTROL, 0x1D, 0);
        s->keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_KEYUP);
        s->SetCursorPos(5, 6);
        // Press and release in a single call must still come out as two reports, press first.
        s->mouse_event(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP, 0, 0, 0);
        // Windows counts 120 per wheel notch, so 240 becomes REL_WHEEL 2.
        s->mouse_event(MOUSEEVENTF_WHEEL, 0, 0, 240);
        const Ev syn{EV_SYN, SYN_REPORT, 0};
        QCOMPARE(readEvents(env.root() + "/system-keyboard.events"),
                 texts({{EV_KEY, KEY_LEFTCTRL, 1}, syn, {EV_KEY, KEY_LEFTCTRL, 0}, syn}));
        QCOMPARE(readEvents(env.root() + "/system-pointer.events"), texts({{EV_ABS, ABS_X, 5},
                                                                           {EV_ABS, ABS_Y, 6},
                                                                           syn,
                                                                           {EV_KEY, BTN_RIGHT, 1},
                                                                           syn,
                                                                           {EV_KEY, BTN_RIGHT, 0},
                                                                           syn,
                                                                           {EV_REL, REL_WHEEL, 2},
                                                                           syn}));
    }

    // Counterpart of the test without uinput: it runs only where the node is writable and creates
    // a real kernel device.
    void realUinputDevicesAppear()
    {
        if (::access(slate::uinput::kUinputNode, W_OK) != 0)
            QSKIP("/dev/uinput is not writable on this machine");
        slate::uinput::TouchDevice touch;
        QVERIFY(touch.create(1920, 1080, "test"));
        // Polled, since the device may take a moment to show up in the kernel's list. The name
        // passed to create() appears in the parentheses.
        QTRY_VERIFY(
            slate::test::TestInstall::readFile("/proc/bus/input/devices").contains("Slate Virtual touch (test)"));
        QVERIFY(touch.contact(1, 10, 10, 100, 5, 5));
        QVERIFY(touch.liftoff(1));
        touch.destroy();
    }
};

// Runs on a QCoreApplication, so no display is needed; the test that needs a screen supplies a
// fixed one.
QTEST_GUILESS_MAIN(TstVirtualDriver)
#include "tst_virtual_driver.moc"

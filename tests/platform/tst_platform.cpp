// Platform layer: virtual clock waits, OS description, display queries and the network guard.

#include "core/log.h"
#include "platform/clock.h"
#include "platform/netguard.h"
#include "platform/paths.h"
#include "platform/screens.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace slate;
using slate::test::FakeClock;
using slate::test::TestInstall;

class TstPlatform : public QObject
{
    Q_OBJECT
private slots:
    // Without $XDG_RUNTIME_DIR the runtime folder is one this user made and nobody else can use: a
    // folder planted at the usual place (open to others, or a link) is refused for another one.
    void fallbackRuntimeFolderIsPrivate()
    {
        QTemporaryDir root;
        const QString tmp = root.path() + "/tmp", home = root.path() + "/home";
        QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(home));
        const QString usual = tmp + QStringLiteral("/slate-runtime-%1").arg(::getuid());
        // Uses lstat so that a link reports on itself and not on its target. The -1 for a missing
        // path can't equal a real mode.
        auto mode = [](const QString &dir) {
            struct stat st;
            return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        // Fresh: made at the usual place, private.
        QCOMPARE(paths::fallbackRuntimeDir(tmp, home), usual);
        QCOMPARE(mode(usual), 0700);
        // Planted open to others: refused, the home folder's one is used.
        QVERIFY(::chmod(QFile::encodeName(usual).constData(), 0777) == 0);
        const QString second = home + "/.cache/slate-runtime";
        QCOMPARE(paths::fallbackRuntimeDir(tmp, home), second);
        QCOMPARE(mode(second), 0700);
        // Planted as a link to another folder, and the second place taken as well: a new folder.
        QVERIFY(QDir(usual).removeRecursively());
        // The old folder has to go first, because QFile::link does not replace an existing name.
        // The target is this user's own private folder, so only being a link can get it refused.
        QVERIFY(QFile::link(root.path(), usual));
        // Mode 0755 lets others read but not write, and that alone must be enough for a refusal.
        QVERIFY(::chmod(QFile::encodeName(second).constData(), 0755) == 0);
        const QString third = paths::fallbackRuntimeDir(tmp, home);
        QVERIFY(third.startsWith(tmp + "/slate-runtime-"));
        QVERIFY(third != usual);
        QCOMPARE(mode(third), 0700);
        QVERIFY(paths::unsafeFolderReason(third, true).isEmpty());
    }

    void virtualClockAutoAdvance()
    {
        FakeClock fc;
        test::ScopedClock guard(&fc);
        const int64_t start = nowMs();
        sleepMs(8000);
        QCOMPARE(elapsedMs(start), int64_t(8000));
        int calls = 0;
        // The condition can't come true in time, so the wait has to give up. Polls at 0, 10, 20,
        // 30, 40 and 50 ms make six calls, and the bound of 7 leaves room for one last look.
        QVERIFY(!waitUntil([&] { return ++calls > 1000; }, 50, 10));
        QVERIFY(calls <= 7);
    }

    void virtualClockManual()
    {
        FakeClock fc(FakeClock::Manual);
        test::ScopedClock guard(&fc);
        std::atomic<bool> woke{false};
        std::thread t([&] {
            sleepMs(2000);
            woke = true;
        });
        // The thread must be asleep before time moves. If the clock advanced first, the sleep
        // would count its 2000 ms from 1999, the last step would not end it, and join would hang.
        QTRY_COMPARE(fc.sleepers(), 1);
        fc.advance(1999);
        // Real time, not virtual: it gives the thread a chance to wake too early and be caught.
        QTest::qWait(20);
        QVERIFY(!woke.load());
        fc.advance(1);
        t.join();
        QVERIFY(woke.load());
    }

    void osVersionFromOsRelease()
    {
        TestInstall t;
        TestInstall::writeFile(t.root() + "/os-release",
                               "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        qputenv("SLATE_OS_RELEASE", (t.root() + "/os-release").toLocal8Bit());
        // Cleared so that the 1 checked below can only come from this call.
        g_nMTSupport = 0;
        QCOMPARE(GetOSVersion(), 0);
        QCOMPARE(g_strOSVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(g_nMTSupport, 1);
        QCOMPARE(g_nWin8Family, 0);
        qputenv("SLATE_OS_RELEASE", (t.root() + "/missing").toLocal8Bit());
        QCOMPARE(GetOSVersion(), -1);
        qunsetenv("SLATE_OS_RELEASE");
    }

    void monitorMode_data()
    {
        QTest::addColumn<QList<int>>("adapters");
        QTest::addColumn<int>("expected");
        // Each list entry is the number of monitors on one adapter. The result is 2 as soon as one
        // adapter drives several, even three, while {1, 1} gives 0 although there are two monitors
        // in total.
        QTest::newRow("one monitor") << QList<int>{1} << 0;
        QTest::newRow("two on one adapter") << QList<int>{2} << 2;
        QTest::newRow("two adapters, one each") << QList<int>{1, 1} << 0;
        QTest::newRow("three on second adapter") << QList<int>{1, 3} << 2;
    }
    void monitorMode()
    {
        QFETCH(QList<int>, adapters);
        QFETCH(int, expected);
        FixedScreenProvider p;
        p.m_adapters = adapters;
        setScreenProvider(&p);
        QCOMPARE(GetDisplayMonitorMode(), expected);
        // The provider is a local object, so the pointer must not outlast this test.
        setScreenProvider(nullptr);
    }

    void maxResolution()
    {
        // The largest mode is neither last in the list nor the current screen size, and it shares
        // its width with 1920x1080, so height has to count too.
        FixedScreenProvider p({QRect(0, 0, 1280, 720)}, {QSize(800, 600), QSize(1920, 1080), QSize(1280, 1024),
                                                         QSize(1920, 1200), QSize(1600, 1200)});
        setScreenProvider(&p);
        int w = 0, h = 0;
        Pub_GetMaxResolution(&w, &h);
        QCOMPARE(QSize(w, h), QSize(1920, 1200));
        QCOMPARE(Pub_SetDisplayResolution(1024, 768), 0);
        QCOMPARE(p.m_lastMode, QSize(1024, 768));
        setScreenProvider(nullptr);
    }

    void networkGuard()
    {
        // Addresses are only classified here; nothing is sent to any of them.
        QVERIFY(net::loopbackOnly());
        QVERIFY(net::destinationAllowed(QHostAddress("127.0.0.1")));
        QVERIFY(net::destinationAllowed(QHostAddress("127.5.6.7")));
        QVERIFY(net::destinationAllowed(QHostAddress::LocalHostIPv6));
        QVERIFY(!net::destinationAllowed(QHostAddress("192.168.1.10")));
        QVERIFY(!net::destinationAllowed(QHostAddress("255.255.255.255")));
        // An address that was never set is refused as well.
        QVERIFY(!net::destinationAllowed(QHostAddress()));
    }
};

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"

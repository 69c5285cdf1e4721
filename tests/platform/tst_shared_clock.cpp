// The clock a test steers from another process: held time stands, sleeps and descriptor waits end
// only when the time is moved past their end (or on their stop flag or descriptor), time never
// goes back across hold and run, and the waits work across processes.

#include "platform/shared_clock.h"
#include "tests/support/child_clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/quiescence.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace slate;
using slate::test::ChildClock;
using slate::test::otherThreadsBlocked;
using slate::test::waitReal;

namespace {

// A worker thread that runs one wait on the clock and reports its answer.
struct Waiter
{
    std::atomic<int> started{0}, done{0}, answer{-2};
    std::thread thread;
    template <typename F> explicit Waiter(F wait)
    {
        thread = std::thread([this, wait] {
            started = 1;
            answer = wait();
            done = 1;
        });
    }
    ~Waiter()
    {
        if (thread.joinable())
            thread.join();
    }
    // Waits until the thread is blocked in its wait (or finished).
    bool blocked() { return waitReal([this] { return started.load() && otherThreadsBlocked(); }); }
};

// Both sides in this process: the test's control and the program's clock on a mapping of its own.
struct Sides
{
    ChildClock control;
    SharedClockState *state;
    std::unique_ptr<SharedClock> clock;
    explicit Sides(const QString &dir)
        : control(dir), state(mapSharedClock(QFile::encodeName(dir + "/program.clock").constData(), false))
    {
        if (state)
            clock = std::make_unique<SharedClock>(*state);
    }
    ~Sides() { unmapSharedClock(state); }
    bool ok() const { return control.ok() && clock; }
};

} // namespace

class TstSharedClock : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void heldTimeStandsAndSleepsEndOnlyPastTheirEnd()
    {
        Sides sides(m_dir.path());
        QVERIFY(sides.ok());
        ChildClock &control = sides.control;
        SharedClock &clock = *sides.clock;
        control.hold();
        const int64_t t0 = clock.nowMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCOMPARE(clock.nowMs(), t0);

        Waiter sleeper([&] {
            clock.sleepMs(100);
            return 0;
        });
        QVERIFY(sleeper.blocked());
        control.advance(60);
        QVERIFY(sleeper.blocked());
        QVERIFY(!sleeper.done.load());
        control.advance(40);
        QVERIFY(waitReal([&] { return sleeper.done.load() == 1; }));
        QCOMPARE(clock.nowMs(), t0 + 100);
    }

    // A raised stop flag ends a sleep on a held clock once wake() is called; running, a sleep ends
    // by itself.
    void stopFlagEndsAHeldSleep()
    {
        Sides sides(m_dir.path());
        QVERIFY(sides.ok());
        ChildClock &control = sides.control;
        SharedClock &clock = *sides.clock;
        control.hold();
        std::atomic<bool> stop{false};
        Waiter sleeper([&] {
            clock.sleepMsUnless(1000000, stop);
            return 0;
        });
        QVERIFY(sleeper.blocked());
        QVERIFY(!sleeper.done.load());
        stop = true;
        clock.wake();
        QVERIFY(waitReal([&] { return sleeper.done.load() == 1; }));

        control.run();
        Waiter running([&] {
            clock.sleepMs(5);
            return 0;
        });
        QVERIFY(waitReal([&] { return running.done.load() == 1; }));
    }

    // Hold, move and run in quick turns while another thread reads the time: it never goes back,
    // and a clock let run continues from the time it was held at.
    void timeNeverGoesBack()
    {
        Sides sides(m_dir.path());
        QVERIFY(sides.ok());
        ChildClock &control = sides.control;
        SharedClock &clock = *sides.clock;
        std::atomic<int> run{1}, backwards{0};
        std::thread reader([&] {
            int64_t last = clock.nowMs();
            while (run.load()) {
                const int64_t t = clock.nowMs();
                if (t < last)
                    backwards = 1;
                last = t;
            }
        });
        for (int i = 0; i < 2000; ++i) {
            control.hold();
            if (i % 3 == 0)
                control.advance(1 + i % 7);
            const int64_t held = control.nowMs();
            control.run();
            QVERIFY(control.nowMs() >= held);
        }
        control.hold();
        control.advance(100000);
        const int64_t held = control.nowMs();
        control.run();
        QVERIFY(clock.nowMs() >= held);
        run = 0;
        reader.join();
        QCOMPARE(backwards.load(), 0);
    }

    // While held, a descriptor that gets data answers the wait at once; an idle one times out only
    // once the time is moved past the wait's end.
    void waitReadableWhileHeld()
    {
        Sides sides(m_dir.path());
        QVERIFY(sides.ok());
        ChildClock &control = sides.control;
        SharedClock &clock = *sides.clock;
        control.hold();
        int p[2];
        QCOMPARE(::pipe(p), 0);
        {
            Waiter reader([&] { return clock.waitReadable(p[0], 1000000); });
            QVERIFY(reader.blocked());
            QCOMPARE(::write(p[1], "x", 1), ssize_t(1));
            QVERIFY(waitReal([&] { return reader.done.load() == 1; }));
            QCOMPARE(reader.answer.load(), 1);
            char c;
            QCOMPARE(::read(p[0], &c, 1), ssize_t(1));
        }
        {
            Waiter idle([&] { return clock.waitReadable(p[0], 30); });
            QVERIFY(idle.blocked());
            control.advance(29);
            QVERIFY(idle.blocked());
            QVERIFY(!idle.done.load());
            control.advance(1);
            QVERIFY(waitReal([&] { return idle.done.load() == 1; }));
            QCOMPARE(idle.answer.load(), 0);
        }
        QCOMPARE(clock.waitReadable(-1, 10), -1);
        ::close(p[0]);
        ::close(p[1]);
    }

    // The program side in another process: its sleep on the held clock ends when this process
    // moves the time (the futex word is shared between the processes).
    void sleepInAnotherProcessEndsWhenMoved()
    {
        ChildClock control(m_dir.path());
        QVERIFY(control.ok());
        control.hold();
        const int64_t start = control.nowMs();
        const QByteArray path = QFile::encodeName(m_dir.path() + "/program.clock");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            SharedClockState *s = mapSharedClock(path.constData(), false);
            if (!s)
                _exit(2);
            SharedClock clock(*s);
            clock.sleepMs(100);
            _exit(clock.nowMs() >= start + 100 ? 0 : 1);
        }
        QVERIFY(waitReal([&] { return slate::test::threadsBlocked(child); }));
        control.advance(100);
        int status = -1;
        const bool ended = waitReal([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        QVERIFY(ended);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // The program installs the clock only on a control file named by SLATE_TEST_CLOCK.
    void installFromEnvironment_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::newRow("not set") << QString() << QByteArray() << 0;
        QTest::newRow("missing file") << "missing.clock" << QByteArray() << -1;
        QTest::newRow("short file") << "short.clock" << QByteArray("SLCK") << -1;
        QTest::newRow("other file") << "other.clock" << QByteArray(32, 'x') << -1;
        QTest::newRow("control file") << "program.clock" << QByteArray() << 1;
    }
    void installFromEnvironment()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        ChildClock control(m_dir.path());
        QVERIFY(control.ok());
        if (!content.isEmpty()) {
            QFile f(m_dir.path() + "/" + file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        if (file.isEmpty())
            qunsetenv("SLATE_TEST_CLOCK");
        else
            qputenv("SLATE_TEST_CLOCK", QFile::encodeName(m_dir.path() + "/" + file));
        QCOMPARE(installSharedClockFromEnvironment(), result);
        qunsetenv("SLATE_TEST_CLOCK");
        if (result == 1) {
            // The installed clock is the one steered through the file.
            control.hold();
            control.advance(12345);
            QCOMPARE(slate::nowMs(), control.nowMs());
        }
        setClock(nullptr);
    }
};

QTEST_GUILESS_MAIN(TstSharedClock)
#include "tst_shared_clock.moc"

// Mouse operations, multi-touch contacts and key chords, recorded at the system input backend.

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/sysinput_links.h"
#include "input/sysinput/system_input.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_input.h"

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <linux/input-event-codes.h>
#include <thread>

using namespace slate::sysinput;
using slate::test::RecordingInput;

constexpr int kCom = 1; // the board's comNo in the calls below

// The tests share process-wide state: the pool, the links, the g_n flags, one clock and one output
// backend. Each test therefore starts from the values init() sets and changes just what it needs.
// Calls are checked as text in the order the backend received them, and times are read from the
// fake clock, so duration checks do not depend on the speed of the machine.
class TstSysInput : public QObject
{
    Q_OBJECT

private:
    slate::test::FakeClock m_clock{slate::test::FakeClock::AutoAdvance};

    // Slot 0 (comNo 1) on a 1920 x 1080 main screen, pens 1 and 2 with multi-touch ids 1 and 2,
    // pen 1 the work pen.
    void setUpBoard(int startX = 0)
    {
        // Removing first lets a test call this again after init(), for instance to move the board
        // to another screen, and still get slot 0. The tests index the pool with 0 directly, so
        // the slot is checked below.
        g_cPool.RemoveFromPool(kCom);
        CONNECTINFO con{};
        con.comNo = kCom;
        con.boardType = 2;
        con.ActScreenX = 1920;
        con.ActScreenY = 1080;
        // The start is added to every x: with 1920 here, board x 0 comes out at pixel 1920, which
        // is the second screen.
        con.ActScreenStartX = startX;
        g_cPool.AddToPool(con, HOTKEYINFO{}, FREQINFO{});
        QCOMPARE(g_cPool.GetSeq(kCom), 0);
        links().mtPenId[1] = 1;
        links().mtPenId[2] = 2;
        *links().workPenId = 1;
    }

    // Both flags are cleared again by init(), so a test that calls this has nothing to undo.
    void enableMultiTouch()
    {
        g_nMTSupport = 1;
        g_nEnableMT = 1;
    }

    // A desktop side that records every x and sticks in the call at x -1 until released: stick()
    // installs it and returns once the output thread is stuck in that call.
    struct StuckDesktop : slate::input::SystemInput
    {
        // Guards entered, released and xs, which the output thread and the test thread both use.
        std::mutex lock;
        std::condition_variable cv;
        bool entered = false, released = false;
        std::vector<int> xs;
        void SetCursorPos(int x, int) override
        {
            std::unique_lock<std::mutex> l(lock);
            // Recorded before the test for -1, so the call that sticks is itself the first entry
            // of xs.
            xs.push_back(x);
            if (x != -1)
                return;
            entered = true;
            cv.notify_all();
            // The wait gives up the lock while it sleeps; otherwise release() could never set the
            // flag. Once released stays true, a later -1 would pass straight through.
            cv.wait(l, [this] { return released; });
        }
        void mouse_event(unsigned, int, int, int) override {}
        void keybd_event(int, int, unsigned) override {}
        void stick()
        {
            // Output still queued by earlier work has to reach the previous backend, or it would
            // show up in xs.
            slate::input::waitOutputIdle();
            slate::input::setSystemInput(this);
            slate::input::post(slate::input::Out::CursorPos, -1);
            std::unique_lock<std::mutex> l(lock);
            // Returning only after the output thread is inside the call means that what is posted
            // next piles up in the queue and nothing drains it until release().
            cv.wait(l, [&] { return entered; });
        }
        void release()
        {
            {
                // The flag changes under the lock, so the output thread cannot check it, miss the
                // change and then sleep through the notification.
                std::lock_guard<std::mutex> l(lock);
                released = true;
            }
            cv.notify_all();
        }
    };

private slots:
    void initTestCase() { slate::setClock(&m_clock); }
    void cleanupTestCase()
    {
        // The output thread must have finished before the slot and the clock it may be working
        // with are taken away.
        slate::input::waitOutputIdle();
        g_cPool.RemoveFromPool(kCom);
        slate::setClock(nullptr);
    }

    // Runs before every test function and before every row of a data-driven one, so no flag set by
    // one case reaches the next.
    void init()
    {
        slate::input::waitOutputIdle();
        // Has to come before setUpBoard(), which writes the multi-touch ids and the work pen into
        // these same links.
        resetLinks();
        MT_ResetContacts();
        g_nMTSupport = 0;
        g_nIsWin8OrLater = 0;
        g_nWin8Family = 0;
        g_nPortable = 0;
        g_nEnableMT = 0;
        g_nMTConfigDuplicate = 0;
        // These three values are the last three numbers of each expected contact, as in
        // Mt_Contact(1,0,0,18000,20,20).
        g_nMTPenPressure = 18000;
        g_nMTPenWidth = 20;
        g_nMTPenHeight = 20;
        setUpBoard();
    }

    void tapWithoutLibraryMovesAndClicksAtOnePosition()
    {
        RecordingInput rec;
        // Board coordinates run from 0 to 65535 and the pixel is cut off, not rounded: 32767 x
        // 1920 / 65535 = 959.99 gives 959, and 32767 x 1080 / 65535 = 539.99 gives 539.
        SimulateMouseDown(1, 1, 32767, 32767);
        SimulateMouseUp(1, 1, 32767, 32767);
        QCOMPARE(rec.texts(), QStringList({"SetCursorPos(959,539)", "mouse_event(LEFTDOWN,0,0,0)",
                                           "SetCursorPos(959,539)", "mouse_event(LEFTUP,0,0,0)"}));
        // The up has to clear the left-button state as well as send the event, or a later stroke
        // would start as if the button were still held.
        QCOMPARE(g_nLeftDown.load(), 0);
        QCOMPARE(links().penState[1].load(), 3);
    }

    void nothingWithoutWorkPenOrSlot()
    {
        RecordingInput rec;
        *links().workPenId = 0;
        // The board has a slot here, so the missing work pen alone keeps the call silent. The pen
        // is put back before the next call so that there the unknown comNo is the only cause.
        SimulateMouseDown(1, 1, 100, 100);
        *links().workPenId = 1;
        SimulateMouseDown(1, 7, 100, 100); // no slot has comNo 7
        QVERIFY(rec.texts().isEmpty());
    }

    void flagZeroReusesLastPosition()
    {
        RecordingInput rec;
        SimulateMouseMove(1, 65535, 0);
        // The up passes (0, 65535), which would be pixel (0,1080). With a first argument of 0 that
        // is ignored and the move's (1920,0) is used again.
        SimulateMouseUp(0, 1, 0, 65535);
        const QStringList t = rec.texts();
        // Entries 0 and 1 belong to the move, so entry 2 is the cursor call of the up. value()
        // yields an empty string if the list is too short, which fails the comparison instead of
        // reading out of range.
        QCOMPARE(t.value(2), QStringLiteral("SetCursorPos(1920,0)"));
    }

    // A moved pen's link calls what was connected to it last: the program's own move, a lambda
    // without captures, one with captures, a copy of other links, nothing.
    void moveLinkCallsWhatIsConnectedLast()
    {
        using slate::input::out::mouseMove;
        RecordingInput rec;
        slate::input::resetPipelineLinks();
        slate::input::PipelineLinks &L = slate::input::pipelineLinks();
        // Static, so that the lambdas below can write to it without capturing anything; a plain
        // local would turn them into capturing ones and the captureless case would go untested.
        static QStringList seen;
        seen.clear();
        mouseMove(kCom, 65535, 0);
        L.mouseMove = [](int, int a, int) { seen << QStringLiteral("plain %1").arg(a); };
        mouseMove(kCom, 1, 0);
        int captured = 0;
        L.mouseMove = [&captured](int, int a, int) { captured = a; };
        mouseMove(kCom, 2, 0);
        QCOMPARE(captured, 2);
        // The copy is taken while the capturing lambda is connected. L is then given another
        // function and gets the lambda back from the copy, so the 3 arrives in captured only if
        // the copy kept its own callable.
        slate::input::PipelineLinks other = L;
        L.mouseMove = [](int, int a, int) { seen << QStringLiteral("plain %1").arg(a); };
        L.mouseMove = other.mouseMove;
        mouseMove(kCom, 3, 0);
        QCOMPARE(captured, 3);
        // An empty link must be callable without effect: the 4 appears neither in seen nor in
        // captured.
        L.mouseMove = nullptr;
        mouseMove(kCom, 4, 0);
        // Besides reconnecting the program's move, this drops whatever the links held before
        // captured, which the lambda refers to, goes out of scope.
        slate::input::resetPipelineLinks();
        mouseMove(kCom, 0, 65535);
        // The plain lambda was connected twice but replaced the second time before any move, so it
        // ran once. The backend likewise saw just the first and the last move.
        QCOMPARE(seen, QStringList({"plain 1"}));
        QCOMPARE(captured, 3);
        QCOMPARE(rec.texts(), QStringList({"SetCursorPos(1920,0)", "mouse_event(MOVE,0,0,0)", "SetCursorPos(0,1080)",
                                           "mouse_event(MOVE,0,0,0)"}));
    }

    void strokeThroughLibraryKeepsTwentyMsAfterUp()
    {
        RecordingInput rec(true);
        SimulateMouseDown(1, 1, 0, 0);
        SimulateMouseMove(1, 65535, 65535);
        SimulateMouseUp(1, 1, 65535, 65535);
        SimulateMouseDown(1, 1, 0, 0);
        const QVector<RecordingInput::Call> calls = rec.calls();
        QStringList texts;
        for (const auto &c : calls)
            texts << c.text;
        // The up moves to its position again before releasing, hence two equal MoveTo_Ex calls in
        // a row. Unlike the plain mouse path, a move through the library has no separate MOVE
        // event.
        QCOMPARE(texts, QStringList({"MoveTo_Ex(0,0)", "LeftDown(1)", "MoveTo_Ex(1920,1080)", "MoveTo_Ex(1920,1080)",
                                     "LeftUp(1)", "MoveTo_Ex(0,0)", "LeftDown(1)"}));
        // Entry 4 is the LeftUp and entry 5 the first call of the next stroke, so the pause lies
        // between the two strokes and is measured on the fake clock.
        QVERIFY(calls[5].ms - calls[4].ms >= 20);
    }

    void rightClickHoldsFiveMs()
    {
        RecordingInput rec(true);
        SimulateMouseRight(1, 1, 0, 65535);
        const auto calls = rec.calls();
        // Checked before indexing: a failed comparison returns from the test, so the lines below
        // never read past the end.
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[1].text, QStringLiteral("RightDown(1)"));
        QCOMPARE(calls[2].text, QStringLiteral("RightUp(1)"));
        QVERIFY(calls[2].ms - calls[1].ms >= 5);
    }

    // The clicks column is the number of downs and also of ups. It is 0 for a type 8 board only
    // when multi-touch is on as well; either condition alone still gives 2. Portable mode gives 0
    // by itself.
    void doubleClick_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<bool>("mt");
        QTest::addColumn<int>("portable");
        QTest::addColumn<int>("clicks");
        QTest::newRow("plain") << 2 << false << 0 << 2;
        QTest::newRow("multi-touch board") << 8 << true << 0 << 0;
        QTest::newRow("multi-touch off") << 8 << false << 0 << 2;
        QTest::newRow("type 2 with multi-touch") << 2 << true << 0 << 2;
        QTest::newRow("portable") << 2 << false << 1 << 0;
    }
    void doubleClick()
    {
        QFETCH(int, boardType);
        QFETCH(bool, mt);
        QFETCH(int, portable);
        QFETCH(int, clicks);
        // Changed in place in slot 0; init() adds the board afresh for the next row, which
        // restores type 2.
        g_cPool.ConInfo[0].boardType = boardType;
        if (mt)
            enableMultiTouch();
        g_nPortable = portable;
        RecordingInput rec;
        SimulateMouseDClick(1, 1, 0, 0);
        const QStringList t = rec.texts();
        QCOMPARE(int(t.count("mouse_event(LEFTDOWN,0,0,0)")), clicks);
        QCOMPARE(int(t.count("mouse_event(LEFTUP,0,0,0)")), clicks);
        // Entry 0 is the cursor positioning, so the first press must follow it directly.
        if (clicks)
            QCOMPARE(t.value(1), QStringLiteral("mouse_event(LEFTDOWN,0,0,0)"));
    }

    void wheelAndMiddleButton()
    {
        {
            RecordingInput rec;
            SimulateMouseWheel(1);
            SimulateMiddleClick(0);
            SimulateMiddleUp(0);
            QCOMPARE(rec.texts(), QStringList({"mouse_event(WHEEL,0,0,1)", "mouse_event(MIDDLEDOWN,0,0,0)",
                                               "mouse_event(MIDDLEUP,0,0,0)"}));
        }
        // The first recorder has ended with its block, so this one, which has the library,
        // receives the wheel alone. The same request now goes to MouseWheel instead of
        // mouse_event.
        RecordingInput lib(true);
        SimulateMouseWheel(-1);
        QCOMPARE(lib.texts(), QStringList({"MouseWheel(-1)"}));
    }

    // The whole stroke has to leave the mouse path: down and move both become contacts of id 1,
    // the up becomes a liftoff, and the left button is never marked as down.
    void multiTouchOnMainScreenBecomesContacts()
    {
        enableMultiTouch();
        RecordingInput rec(true);
        SimulateMouseDown(1, 1, 0, 0);
        SimulateMouseMove(1, 65535, 0);
        SimulateMouseUp(1, 1, 65535, 0);
        QCOMPARE(rec.texts(),
                 QStringList({"Mt_Contact(1,0,0,18000,20,20)", "Mt_Contact(1,1920,0,18000,20,20)", "Mt_Liftoff(1)"}));
        QCOMPARE(g_nMTWorkPenID.load(), 0);
        QCOMPARE(g_nLeftDown.load(), 0);
    }

    void multiTouchOnSecondScreenStaysMouse()
    {
        enableMultiTouch();
        // Adds the board again with its screen starting at 1920. Multi-touch stays enabled, so the
        // screen position alone decides for the mouse here.
        setUpBoard(1920);
        RecordingInput rec(true);
        SimulateMouseDown(1, 1, 0, 0);
        QCOMPARE(rec.texts(), QStringList({"MoveTo_Ex(1920,0)", "LeftDown(1)"}));
    }

    void firstContactTakesOverPointerUnlessWorkPenIsDown()
    {
        RecordingInput rec(true);
        *links().workPenId = 1;
        // With pen 1 marked as down, contact 2 becomes the multi-touch work pen but must not take
        // the pointer from pen 1.
        links().penDownFlag[1] = 1;
        MT_MouseDown(0, 2, 10, 10);
        QCOMPARE(g_nMTWorkPenID.load(), 2);
        QCOMPARE(links().workPenId->load(), 1);
        // Lifting ends the contact, so that the next down counts as a first contact again, this
        // time with pen 1 up.
        MT_MouseUp(0, 2);
        links().penDownFlag[1] = 0;
        MT_MouseDown(0, 2, 10, 10);
        QCOMPARE(links().workPenId->load(), 2);
        QCOMPARE(g_nLeftDown.load(), 1);
        // The work pen is the dispatcher's: it sees the contact that took over.
        QCOMPARE(g_nWorkPenID.load(), 2);
        QCOMPARE(g_nPenDownFlag[1].load(), 0);
    }

    void contactQueue_data()
    {
        QTest::addColumn<QList<int>>("gaps"); // ms after the other contact's lift of each sample of contact 1
        QTest::addColumn<int>("sentAtOnce");  // contacts sent by the last sample
        QTest::addColumn<bool>("pause");
        QTest::newRow("second sample after 80 ms sends both") << QList<int>{50, 90} << 2 << false;
        QTest::newRow("fourth sample sends all four after a pause") << QList<int>{10, 30, 50, 90} << 4 << true;
    }
    void contactQueue()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(int, sentAtOnce);
        QFETCH(bool, pause);
        g_nIsWin8OrLater = 1;
        RecordingInput rec(true);
        // Sets up the case in which samples are held: contact 1 has lifted before, but contact 2
        // was the last to lift. Were contact 1 the last, its next touch would go out at once, as
        // contactOfIdThatLiftedLastIsSentAtOnce() checks.
        MT_MouseDown(0, 1, 5, 5);
        MT_MouseUp(0, 1); // contact 1 lifted: its next touch may be held
        MT_MouseDown(0, 2, 7, 7);
        MT_MouseUp(0, 2); // another contact lifted last
        rec.clear();
        slate::input::waitOutputIdle();
        const int64_t lift = slate::nowMs();
        for (int i = 0; i < gaps.size(); ++i) {
            // Advances to an absolute time after the lift, whatever the clock has moved meanwhile.
            // In the first row the samples come at lift + 50 and lift + 90.
            m_clock.advance(lift + gaps[i] - slate::nowMs());
            MT_MouseDown(0, 1, 100 + i, 200);
            // Every sample but the last falls within 80 ms of the lift and must produce no output.
            if (i + 1 < gaps.size())
                QVERIFY2(rec.texts().isEmpty(), "held back within 80 ms");
        }
        const auto calls = rec.calls();
        QCOMPARE(calls.size(), sentAtOnce);
        // The x tells the samples apart: 100, 101 and so on must come out in the order they
        // arrived, each with its own position and none merged away.
        for (int i = 0; i < sentAtOnce; ++i)
            QCOMPARE(calls[i].text, QStringLiteral("Mt_Contact(1,%1,200,18000,20,20)").arg(100 + i));
        if (pause) {
            // Four held samples are sent only after a further wait of at least 70 ms. With two
            // there is none, and the first call carries exactly the time of the last sample.
            QVERIFY(calls[0].ms - (lift + gaps.last()) >= 70);
            QVERIFY(links().penLastTime[7].load() >= lift + gaps.last());
        } else {
            QCOMPARE(calls[0].ms, lift + gaps.last());
        }
    }

    void contactOfIdThatLiftedLastIsSentAtOnce()
    {
        g_nIsWin8OrLater = 1;
        RecordingInput rec(true);
        MT_MouseDown(0, 1, 5, 5);
        MT_MouseUp(0, 1);
        rec.clear();
        MT_MouseDown(0, 1, 6, 6);
        QCOMPARE(rec.texts(), QStringList({"Mt_Contact(1,6,6,18000,20,20)"}));
    }

    void duplicatedScreensCompressContacts()
    {
        g_nWin8Family = 1;
        links().twoMonitors = 1;
        g_nMTConfigDuplicate = 1;
        links().mainScreenX = 1024;
        links().mainScreenY = 768;
        links().mainScreenAspect = 1024.0 / 768.0;
        links().maxResAspect = 1920.0 / 1200.0;
        g_nMaxScreenWidth = 1920;
        g_nMaxScreenHeight = 1200;
        RecordingInput rec(true);
        MT_MouseDown(0, 1, 0, 10);
        MT_MouseDown(0, 1, 512, 20);
        // The picture is narrowed by the ratio of the aspects, 1.3333 / 1.6 = 0.8333, and centred.
        // Of 1024 pixels 853.33 remain, leaving 85.33 on each side, so x 0 becomes 85, while the
        // middle stays: 85.33 + 512 x 0.8333 = 512. y is unchanged.
        QCOMPARE(rec.texts(), QStringList({"Mt_Contact(1,85,10,18000,20,20)", "Mt_Contact(1,512,20,18000,20,20)"}));
        // init() does not set these two, so they are put back here for the tests that follow.
        g_nMaxScreenWidth = g_nMaxScreenHeight = 0;
    }

    void contactsFromTwoThreadsStayConsistent()
    {
        RecordingInput rec(true);
        auto worker = [](int pen) {
            for (int i = 0; i < 200; ++i) {
                MT_MouseDown(0, pen, i, i);
                MT_MouseUp(0, pen);
            }
        };
        std::thread a(worker, 1), b(worker, 2);
        a.join();
        b.join();
        const QStringList t = rec.texts();
        // The threads may interleave in any way, so totals are compared rather than an order: one
        // liftoff for each of the 200 ups of each pen, and no work pen left over.
        QCOMPARE(int(t.count("Mt_Liftoff(1)")), 200);
        QCOMPARE(int(t.count("Mt_Liftoff(2)")), 200);
        QCOMPARE(g_nMTWorkPenID.load(), 0);
    }

    // A sample holds its lock only to take its place in the output order: while the desktop side
    // is stuck and the output queue full, a sample waits for room after releasing the lock (the
    // next board's sample finds it free), and its calls still go out after everything before.
    void sampleWaitsForOutputRoomWithoutItsLock()
    {
        StuckDesktop desktop;
        desktop.stick();
        using slate::input::Out;
        constexpr int kRing = 4096; // the queue's room
        // The stuck call is already with the backend, so exactly these 4096 fit without blocking
        // the test thread; one more call has to wait for room.
        for (int i = 0; i < kRing; ++i)
            slate::input::post(Out::CursorPos, i);

        std::mutex stepLock;
        std::condition_variable stepCv;
        bool inSample = false;
        std::thread sample([&] {
            // Declared before the lock and therefore destroyed after it, so the batch outlives the
            // time the lock is held.
            slate::input::OutputBatch batch;
            SampleLock lock(g_mutexCursor);
            // Inside a batch this returns although the queue is full. If it blocked, inSample
            // would never be set and the wait below would not end.
            slate::input::post(Out::CursorPos, 99999);
            {
                std::lock_guard<std::mutex> l(stepLock);
                inSample = true;
            }
            stepCv.notify_all();
            slate::input::releaseSampleLock(lock);
        });
        {
            std::unique_lock<std::mutex> l(stepLock);
            stepCv.wait(l, [&] { return inSample; });
        }
        // The next sample's lock attempt; the wait for it is bounded only so that a failure does not
        // hang the run (the stuck desktop is released after it either way).
        bool nextLocked = false;
        std::thread next([&] {
            g_mutexCursor.lock();
            g_mutexCursor.unlock();
            std::lock_guard<std::mutex> l(stepLock);
            nextLocked = true;
            stepCv.notify_all();
        });
        bool locked = false;
        {
            std::unique_lock<std::mutex> l(stepLock);
            // The result is kept and checked only after the joins: a failing QVERIFY would return
            // while the threads are still joinable, which ends the program.
            locked = stepCv.wait_for(l, std::chrono::seconds(20), [&] { return nextLocked; });
        }
        // Must precede the joins, since the sample thread cannot finish until the output thread
        // makes room.
        desktop.release();
        sample.join();
        next.join();
        slate::input::waitOutputIdle();
        // desktop is a local, so it is disconnected once the output thread no longer uses it and
        // before it is destroyed.
        slate::input::setSystemInput(nullptr);
        QVERIFY(locked);
        // The two extra calls are the -1 that stuck, at index 0, and the sample's 99999, at index
        // 4097. The fillers 0 to 4095 lie between them at 1 to 4096.
        QCOMPARE(int(desktop.xs.size()), kRing + 2);
        QCOMPARE(desktop.xs[1], 0);
        QCOMPARE(desktop.xs[kRing], kRing - 1);
        QCOMPARE(desktop.xs[kRing + 1], 99999);
    }

    // Threads posting at once, some single calls and some samples' batches under the sample lock,
    // many times the queue's room and with the desktop side stuck until the queue is full: every
    // call goes out exactly once, each thread's calls in the order it posted them, and each batch
    // whole, in the order the samples held the lock.
    void concurrentWritersKeepTheirOrder()
    {
        constexpr int kRing = 4096; // the queue's room
        StuckDesktop desktop;
        desktop.stick();
        using slate::input::Out;

        // 6000 is a multiple of 3, so each batching writer posts 2000 whole batches. All writers
        // together make 24000 calls, almost six times the queue's room.
        constexpr int kWriters = 4, kCalls = 6000, kBatch = 3;
        std::vector<int> lockOrder; // the batches in the order their samples held the lock
        std::mutex fullLock;
        std::condition_variable fullCv;
        int queued = 0; // calls handed to the queue
        auto handedOver = [&](int n) {
            std::lock_guard<std::mutex> l(fullLock);
            queued += n;
            fullCv.notify_all();
        };
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                // Writers 1 and 3 post batches, writers 0 and 2 single calls.
                const bool batched = w % 2 == 1;
                for (int i = 0; i < kCalls; i += batched ? kBatch : 1) {
                    if (!batched) {
                        // The value names its origin: call 12 of writer 2 is 2000012. This works
                        // as long as kCalls stays below 1000000.
                        slate::input::post(Out::CursorPos, w * 1000000 + i);
                        handedOver(1);
                        continue;
                    }
                    {
                        slate::input::OutputBatch batch;
                        SampleLock lock(g_mutexCursor);
                        // Needs no lock of its own, since it is written only while g_mutexCursor
                        // is held.
                        lockOrder.push_back(w * 1000000 + i);
                        for (int k = 0; k < kBatch; ++k)
                            slate::input::post(Out::CursorPos, w * 1000000 + i + k);
                        slate::input::releaseSampleLock(lock);
                    }
                    // Counted after the block, when the batch object is gone, so a batch still
                    // waiting for room is not included.
                    handedOver(kBatch);
                }
            });
        }
        {
            // The queue is (all but) full: the writers wait for room.
            std::unique_lock<std::mutex> l(fullLock);
            // A batch that finds fewer than 3 free places waits uncounted, so the count can stop
            // just short of 4096. Waiting for 4093 avoids hanging on a number that may not be
            // reached before the release.
            fullCv.wait(l, [&] { return queued >= kRing - kBatch; });
        }
        desktop.release();
        for (auto &t : threads)
            t.join();
        QVERIFY(slate::input::waitOutputIdle());
        slate::input::setSystemInput(nullptr);

        QCOMPARE(int(desktop.xs.size()), 1 + kWriters * kCalls); // after the call that stuck
        std::vector<int> next(kWriters, 0), batchStarts;
        for (size_t at = 1; at < desktop.xs.size(); ++at) {
            const int x = desktop.xs[at], w = x / 1000000, i = x % 1000000;
            // next[w] is the index expected from writer w. A lost, repeated or reordered call
            // breaks this comparison, and with the total checked above every call is proven to
            // appear once.
            QCOMPARE(i, next[w]);
            next[w] = i + 1;
            // The first index of a batch is a multiple of 3; its other two calls must follow
            // directly, with no other writer's call between them.
            if (w % 2 == 1 && i % kBatch == 0) {
                batchStarts.push_back(x);
                QVERIFY(at + kBatch <= desktop.xs.size());
                for (int k = 1; k < kBatch; ++k)
                    QCOMPARE(desktop.xs[at + k], x + k);
            }
        }
        QVERIFY(batchStarts == lockOrder);
    }

    // The numbers are virtual key, scan code and flags, where 1 marks an extended key and 2 a
    // release, so 3 is the release of an extended key. Chords release their keys in the order they
    // were pressed, not in reverse.
    void functionKeys_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("0 Ctrl+Z") << 0
                                  << QStringList{"keybd_event(17,29,0)", "keybd_event(90,44,0)", "keybd_event(17,29,2)",
                                                 "keybd_event(90,44,2)"};
        QTest::newRow("1 Page Down") << 1 << QStringList{"keybd_event(34,81,0)", "keybd_event(34,81,2)"};
        QTest::newRow("18 Win+D extended") << 18
                                           << QStringList{"keybd_event(91,91,1)", "keybd_event(68,32,1)",
                                                          "keybd_event(91,91,3)", "keybd_event(68,32,3)"};
        QTest::newRow("31 volume up") << 31 << QStringList{"keybd_event(175,48,1)", "keybd_event(175,48,3)"};
        QTest::newRow("10 Alt+F4") << 10
                                   << QStringList{"keybd_event(18,56,0)", "keybd_event(115,62,0)",
                                                  "keybd_event(18,56,2)", "keybd_event(115,62,2)"};
        QTest::newRow("11 calibrate, no key") << 11 << QStringList{};
        QTest::newRow("99 nothing") << 99 << QStringList{};
    }
    void functionKeys()
    {
        QFETCH(int, function);
        QFETCH(QStringList, expected);
        RecordingInput rec;
        SimulateFunctionKey(1, function);
        QCOMPARE(rec.texts(), expected);
    }

    void altF4SparesOwnMainWindow()
    {
        RecordingInput rec;
        links().ownMainWindowActive = 1;
        SimulateFunctionKey(1, 10);
        QVERIFY(rec.texts().isEmpty());
        // The program's window is still the active one; the open dialog alone lets the chord
        // through, as two presses and two releases.
        links().dialogShowing = 1;
        SimulateFunctionKey(1, 10);
        QCOMPARE(rec.texts().size(), 4);
    }

    void oemKeysAndStepDigits()
    {
        RecordingInput rec;
        for (int i = 0; i < 4; ++i)
            MorbekSimulateKeyPress(3);
        QStringList digits;
        for (const QString &t : rec.texts()) {
            // Skips the 12 characters of "keybd_event(" and reads up to the comma:
            // "keybd_event(51,4,0)" gives 51, the digit 3.
            const int vk = t.mid(12).section(QLatin1Char(','), 0, 0).toInt();
            // The ending ",0)" keeps presses only, so each digit is counted once and not again at
            // its release.
            if (vk >= '0' && vk <= '9' && t.endsWith(",0)"))
                digits << QString(QChar(vk));
        }
        // Successive calls with the same argument step 3, 2, 1 and then start over at 3.
        QCOMPARE(digits, QStringList({"3", "2", "1", "3"}));
        rec.clear();
        ValdorSimulateKeyPress(10);
        QuarnelSimulateKeyPress(15);
        OverseaSimulateKeyPress(14);
        QVERIFY(rec.texts().isEmpty());
        QuarnelSimulateKeyPress(4);
        // Entry 3 is the press of F4, so three other key events come before it.
        QCOMPARE(rec.texts().value(3), QStringLiteral("keybd_event(%1,62,0)").arg(VK_F4));
    }

    void virtualKeyTables()
    {
        QCOMPARE(Pub_GetVirtualKey(0), int(VK_LCONTROL));
        QCOMPARE(Pub_GetVirtualKey(10), int(VK_LWIN));
        QCOMPARE(Pub_GetVirtualKey(21), int(VK_F8));
        QCOMPARE(Pub_GetVirtualKey(24), int(VK_RETURN));
        // The table ends at index 24; an index past it or below 0 must give 0 rather than read
        // outside.
        QCOMPARE(Pub_GetVirtualKey(25), 0);
        QCOMPARE(Pub_GetVirtualKey(-1), 0);
        QCOMPARE(slate::input::linuxKeyOfVirtualKey(VK_CONTROL), KEY_LEFTCTRL);
        QCOMPARE(slate::input::linuxKeyOfVirtualKey(VK_RMENU), KEY_RIGHTALT);
        QCOMPARE(slate::input::linuxKeyOfVirtualKey('Q'), KEY_Q);
        // Linux key codes follow the keyboard's layout, not the characters: KEY_0 comes after
        // KEY_9, so digits and letters cannot be converted by adding an offset.
        QCOMPARE(slate::input::linuxKeyOfVirtualKey('0'), KEY_0);
        QCOMPARE(slate::input::linuxKeyOfVirtualKey(VK_VOLUME_DOWN), KEY_VOLUMEDOWN);
        QCOMPARE(slate::input::linuxKeyOfVirtualKey(0xFF), 0);
        QCOMPARE(MapVirtualKeyW('A', MAPVK_VK_TO_VSC), 0x1Eu);
    }
};

// Runs on a QCoreApplication, so no display is needed; the backend is recorded in memory.
QTEST_GUILESS_MAIN(TstSysInput)
#include "tst_sysinput.moc"

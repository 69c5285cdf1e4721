// End to end inside the process: a board in the pool, samples from a worker thread through the
// dispatcher, the program's own links to system input, and the recording backend at the end.

#include "input/companion/companion.h"
#include "input/companion/companion_internal.h"
#include "pipeline_fixture.h"
#include "tests/support/inprocess_bus.h"
#include "tests/support/recording_input.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace slate::test;

namespace {

// A second calibrated board (comNo 22) on the same screen; answers its slot.
int addSecondBoard(PipelineFixture &f)
{
    CONNECTINFO other{};
    other.comNo = 22;
    other.ActScreenX = 1920;
    other.ActScreenY = 1080;
    g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
    const int seq = g_cPool.GetSeq(22);
    g_cPool.CalInfo[seq] = plainCalibration();
    slate::input::resetPipelineSlot(seq);
    f.clock.advance(2001);
    return seq;
}

} // namespace

class TstPipelineThreads : public QObject
{
    Q_OBJECT
private slots:
    void strokeReachesSystemInput()
    {
        PipelineFixture f;
        slate::input::resetPipelineLinks(); // the program's links, not the fixture's recorder
        g_nRover = 0;
        g_nRightClick = 0;
        RecordingInput rec; // no virtual driver library: plain mouse calls
        std::thread reader([&] {
            f.send(1, 1, boardAt(0.25), boardAt(0.25));
            f.send(1, 1, boardAt(0.5), boardAt(0.25));
            f.send(1, 1, boardAt(0.75), boardAt(0.75));
            f.send(1, 3, boardAt(0.75), boardAt(0.75));
        });
        reader.join();
        // Screen pixels are the calibrated fractions of the 1920 x 1080 active screen, after the
        // smoothing of touch boards: (0.25, 0.25); (2 x 0.5 + 0.25) / 3 = 0.4167; then the last
        // point averaged with the second only (the first lies beyond the smoothing reach).
        const QStringList expected{
            "SetCursorPos(480,270)",   "mouse_event(LEFTDOWN,0,0,0)", "SetCursorPos(799,270)",
            "mouse_event(MOVE,0,0,0)", "SetCursorPos(1226,629)",      "mouse_event(MOVE,0,0,0)",
            "SetCursorPos(1226,629)",  "mouse_event(LEFTUP,0,0,0)",
        };
        QCOMPARE(rec.texts(), expected);
    }

    void concurrentBoardsNeverInterleave()
    {
        // Two readers hammer the dispatcher; samples meeting the lock are dropped, never mixed.
        PipelineFixture f;
        g_nRover = 0;
        g_nRightClick = 0;
        const int seq2 = addSecondBoard(f);
        // Every output either board's samples can reach (the pointer for the board that holds it,
        // pen signals for the other) counts who is inside; each stays a moment, so two samples
        // handled at the same time would meet.
        std::atomic<int> inside{0}, overlap{0}, outputs{0};
        auto enter = [&] {
            if (inside.fetch_add(1) != 0)
                overlap.fetch_add(1);
            outputs.fetch_add(1);
            for (int i = 0; i < 20; ++i)
                std::this_thread::yield();
            inside.fetch_sub(1);
        };
        auto &L = slate::input::pipelineLinks();
        L.mouseMove = [&](int, int, int) { enter(); };
        L.mouseDown = [&](int, int, int, int) { enter(); };
        L.mouseUp = [&](int, int, int, int) { enter(); };
        L.sendPenSignal = [&](int, int, int, int, int, int, int, int, int, int, int, int, int) { enter(); };
        auto run = [&](int comNo) {
            for (int i = 0; i < 2000; ++i)
                Pub_ProcessCursorData(comNo, f.sample(1, 1, 1000 + i % 50, 1000));
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
        };
        std::thread a(run, kBoardCom), b(run, 22);
        a.join();
        b.join();
        QVERIFY(outputs.load() > 0);
        QCOMPARE(overlap.load(), 0);
        QCOMPARE(Pub_GetPenNum(f.seq), 0);
        QCOMPARE(Pub_GetPenNum(seq2), 0);
        g_cPool.RemoveFromPool(22);
    }

    // The companion application's waits made while a sample is handled: a synchronous send (the
    // main-pen switch, up to 2 s) and the pause after a socket-mode tool switch. Neither may hold
    // the sample lock: a sample of a second board arriving meanwhile is handled, not lost.
    void companionWaitsLeaveTheSampleLockFree_data()
    {
        QTest::addColumn<bool>("socketMode");
        QTest::newRow("synchronous send to the application") << false;
        QTest::newRow("pause after a socket-mode tool switch") << true;
    }
    void companionWaitsLeaveTheSampleLockFree()
    {
        QFETCH(bool, socketMode);
        PipelineFixture f(0, FakeClock::Manual); // a sleeping thread stays asleep until advanced
        g_nRover = 0;
        g_nRightClick = 0;
        addSecondBoard(f);

        InProcessBus bus;
        ScopedBus scopedBus(&bus);
        const auto app = bus.registerWindow("App", "App", [](const slate::bus::Message &) { return 0; });
        auto &L = slate::input::pipelineLinks();
        if (socketMode) {
            g_nUseSocketWithAPP = 1;
            g_nAppRunning = 1; // a client is connected
            // The first down of the work pen announces the tool: the tool switch of the socket.
            L.switchToPen = [](int seq, int, int) { APP_EnterSpecialStatus(seq, 7, 0); };
        } else {
            WinAPP_ProcessWinMsg_Boardcom(0x631, app);
            slate::companion::setMervoRecord({1, 2, 0, 0});
            L.switchToPen = [](int, int, int) { Mervo_SendMsgToApp(WM_MERVO_MAINPEN, 2, 1, 0); };
        }
        bus.clearRecords();

        std::atomic<bool> done{false};
        std::thread a([&] {
            f.send(1, 1, boardAt(0.25), boardAt(0.25));
            done = true;
        });
        // Board A's thread is inside the wait: asleep, or sending (the application's loop is this
        // thread, which does not answer yet).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto waiting = [&] { return socketMode ? f.clock.sleepers() > 0 : !bus.records().isEmpty(); };
        while (!waiting() && !(socketMode && done) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(waiting() || done);
        f.take();
        Pub_ProcessCursorData(22, f.sample(1, 1, boardAt(0.5), boardAt(0.5)));
        const QStringList second = f.take();

        // Let board A's wait end.
        f.clock.advance(100);
        while (!done && std::chrono::steady_clock::now() < limit + std::chrono::seconds(10)) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        a.join();
        g_nUseSocketWithAPP = 0;
        g_nAppRunning = 0;
        ReleaseSendBuffer();
        slate::companion::resetCompanionState();
        g_cPool.RemoveFromPool(22);
        QVERIFY2(!second.isEmpty(), "the second board's sample was lost");
        if (!socketMode) {
            const auto records = bus.records();
            QVERIFY(!records.isEmpty());
            QCOMPARE(records.first().message.msg, WM_MERVO_MAINPEN);
        }
    }
};

QTEST_GUILESS_MAIN(TstPipelineThreads)
#include "tst_pipeline_threads.moc"

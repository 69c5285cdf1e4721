// End to end inside the process: a board in the pool, samples from a worker thread through the
// dispatcher, the program's own links to system input, and the recording backend at the end.

#include "pipeline_fixture.h"
#include "tests/support/recording_input.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace slate::test;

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
        CONNECTINFO other{};
        other.comNo = 22;
        other.ActScreenX = 1920;
        other.ActScreenY = 1080;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        const int seq2 = g_cPool.GetSeq(22);
        g_cPool.CalInfo[seq2] = plainCalibration();
        slate::input::resetPipelineSlot(seq2);
        f.clock.advance(2001);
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
};

QTEST_GUILESS_MAIN(TstPipelineThreads)
#include "tst_pipeline_threads.moc"

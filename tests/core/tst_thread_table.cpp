// The worker-thread table: creation, stop flags, self-removal, a full table, concurrent creation.

#include "core/vos_thread.h"

#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Exercises the table that records worker threads by id and holds a stop flag for each. A test
// starts threads that poll their flag, wait at a shared gate or return at once, then watches the
// table through flag queries and the entry count. The flag query answers 0 while a thread should
// run, 1 once it should stop and -1 for an id the table does not hold. Waits for other threads use
// generous timeouts, because their timing is not fixed.
struct Poller
{
    VOS_ThreadId id{0};
    std::atomic<int> loops{0};
    // Starts at -2, which is none of the flag answers, so a test can tell that the routine has not
    // finished its loop.
    std::atomic<int> exitedWith{-2};
};

// A thread following the stop protocol: loop while its flag is 0, remove itself on the way out.
unsigned pollingRoutine(void *arg)
{
    auto *p = static_cast<Poller *>(arg);
    int flag;
    // The id must already be stored when the routine first reads it: for id 0 the query answers -1
    // and the loop would end at once.
    while ((flag = VOS_GetThreadStopFlag(p->id.load())) == 0) {
        p->loops.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stored before the removal, because a waiting test may go on as soon as the entry is gone and
    // then reads this value.
    p->exitedWith.store(flag);
    VOS_RemoveThread(&p->id);
    return 0;
}

// Gate for blockingRoutine(), which ignores its stop flag. Tests set it to 0 before creating
// threads and to 1 to let them finish, so entries stay in place for as long as a test needs them.
std::atomic<int> g_release{0};
unsigned blockingRoutine(void *)
{
    while (!g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

unsigned noop(void *)
{
    return 0;
}

} // namespace

class TstThreadTable : public QObject
{
    Q_OBJECT
private slots:
    void init() { VOS_ResetThreadTable(); }

    void invalidArguments()
    {
        VOS_ThreadId id{0};
        QCOMPARE(VOS_CreateThread(nullptr, noop, nullptr), -1);
        QCOMPARE(VOS_CreateThread(&id, nullptr, nullptr), -1);
        QCOMPARE(VOS_DestroyThread(0), -1);
        QCOMPARE(VOS_GetThreadStopFlag(0), -1);
        QCOMPARE(VOS_GetThreadStopFlag(123456), -1);
        QCOMPARE(VOS_DestroyThread(123456), -1);
    }

    void stopProtocol()
    {
        Poller p;
        QCOMPARE(VOS_CreateThread(&p.id, pollingRoutine, &p), 0);
        // Kept apart because removal sets p.id back to 0, and the old id is still needed for the
        // query below.
        const uint32_t id = p.id.load();
        QVERIFY(id != 0);
        QTRY_VERIFY_WITH_TIMEOUT(p.loops.load() > 2, 30000);
        QCOMPARE(VOS_GetThreadStopFlag(id), 0);
        QCOMPARE(VOS_StopThreadAndWait(&p.id, 30000), 0);
        // The value 1 shows that the routine saw the stop request and did not merely lose its
        // entry.
        QCOMPARE(p.exitedWith.load(), 1);
        QCOMPARE(p.id.load(), 0u);
        QCOMPARE(VOS_GetThreadStopFlag(id), -1);
        VOS_RemoveThread(&p.id); // a second removal does nothing
        QCOMPARE(p.id.load(), 0u);
    }

    void entryFreedWhenRoutineReturns()
    {
        VOS_ThreadId id{0};
        QCOMPARE(VOS_CreateThread(&id, noop, nullptr), 0);
        // The routine never removed itself; its entry is freed all the same, so reconnecting
        // boards never exhaust the table.
        QTRY_COMPARE_WITH_TIMEOUT(VOS_ThreadCount(), 0, 30000);
        // Creation returns 0 even if the table is full for a moment, so the loop need not wait
        // between threads.
        for (int i = 0; i < 3 * VOS_MAX_THREADS; ++i) {
            VOS_ThreadId t{0};
            QCOMPARE(VOS_CreateThread(&t, noop, nullptr), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(VOS_ThreadCount(), 0, 30000);
        Poller p;
        QCOMPARE(VOS_CreateThread(&p.id, pollingRoutine, &p), 0);
        // An answer of 0 proves that this thread got an entry; an unrecorded one would read -1.
        QCOMPARE(VOS_GetThreadStopFlag(p.id.load()), 0);
        QCOMPARE(VOS_StopThreadAndWait(&p.id, 30000), 0);
    }

    void fullTable()
    {
        g_release = 0;
        // Sized once and never grown, so the addresses given to VOS_CreateThread() stay valid.
        std::vector<VOS_ThreadId> ids(VOS_MAX_THREADS);
        for (auto &id : ids)
            QCOMPARE(VOS_CreateThread(&id, blockingRoutine, nullptr), 0);
        QCOMPARE(VOS_ThreadCount(), VOS_MAX_THREADS);
        // One more still starts, unrecorded: its flag query answers -1, so a poller ends at once.
        Poller p;
        QCOMPARE(VOS_CreateThread(&p.id, pollingRoutine, &p), 0);
        QTRY_COMPARE_WITH_TIMEOUT(p.exitedWith.load(), -1, 30000);
        QCOMPARE(p.loops.load(), 0);
        g_release = 1;
        QTRY_COMPARE_WITH_TIMEOUT(VOS_ThreadCount(), 0, 30000);
    }

    void resetEmptiesTable()
    {
        g_release = 0;
        VOS_ThreadId id{0};
        QCOMPARE(VOS_CreateThread(&id, blockingRoutine, nullptr), 0);
        // The thread is still waiting at the gate: the reset drops its entry, and the gate must be
        // opened afterwards to let it end.
        VOS_ResetThreadTable();
        QCOMPARE(VOS_GetThreadStopFlag(id.load()), -1);
        QCOMPARE(VOS_DestroyThread(id.load()), -1);
        g_release = 1;
        QTRY_COMPARE_WITH_TIMEOUT(VOS_ThreadCount(), 0, 30000);
    }

    void concurrentCreation()
    {
        g_release = 0;
        // The 80 threads must fit into the table, since each of them is expected to have an entry.
        constexpr int kCreators = 8, kEach = 10;
        std::vector<VOS_ThreadId> ids(kCreators * kEach);
        std::vector<std::thread> creators;
        for (int c = 0; c < kCreators; ++c)
            creators.emplace_back([&, c] {
                // Every creator fills its own stretch of ids, for example 20 to 29 for c = 2, so
                // no two threads write the same element.
                for (int i = 0; i < kEach; ++i)
                    VOS_CreateThread(&ids[c * kEach + i], blockingRoutine, nullptr);
            });
        for (auto &t : creators)
            t.join();
        QCOMPARE(VOS_ThreadCount(), kCreators * kEach);
        QSet<uint32_t> unique;
        for (auto &id : ids) {
            QVERIFY(id.load() != 0);
            unique.insert(id.load());
            QCOMPARE(VOS_GetThreadStopFlag(id.load()), 0);
        }
        QCOMPARE(unique.size(), kCreators * kEach);
        // Destroying only raises the stop flag: the entry remains while the routine runs, and the
        // neighbouring entry is not touched.
        QCOMPARE(VOS_DestroyThread(ids[5].load()), 0);
        QCOMPARE(VOS_GetThreadStopFlag(ids[5].load()), 1);
        QCOMPARE(VOS_GetThreadStopFlag(ids[6].load()), 0);
        g_release = 1;
        QTRY_COMPARE_WITH_TIMEOUT(VOS_ThreadCount(), 0, 30000);
    }
};

QTEST_GUILESS_MAIN(TstThreadTable)
#include "tst_thread_table.moc"

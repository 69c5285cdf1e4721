// The lock handed over in the order it was asked for: a holder that gives it back and asks again
// at once queues behind a thread already waiting, and a holder may take it again.

#include "core/fair_lock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/quiescence.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TstFairLock : public QObject
{
    Q_OBJECT
private slots:
    // Every round, however the two threads are scheduled, the waiting thread goes first.
    void waitingThreadGoesBeforeTheHolderAsksAgain()
    {
        slate::FairRecursiveLock lock;
        for (int round = 0; round < 100; ++round) {
            QStringList order; // written only while the lock is held
            std::atomic<bool> asking{false};
            lock.lock();
            std::thread waiter([&] {
                asking = true;
                lock.lock();
                order << QStringLiteral("waiter");
                lock.unlock();
            });
            QVERIFY(slate::test::waitReal([&] { return asking.load() && slate::test::otherThreadsBlocked(); }));
            lock.unlock();
            lock.lock();
            order << QStringLiteral("holder");
            lock.unlock();
            waiter.join();
            QCOMPARE(order, (QStringList{"waiter", "holder"}));
        }
    }

    // The holder takes it again without waiting; another thread gets it once every hold is given
    // back.
    void holderTakesItAgain()
    {
        slate::FairRecursiveLock lock;
        lock.lock();
        lock.lock();
        std::atomic<bool> got{false};
        std::thread other([&] {
            lock.lock();
            got = true;
            lock.unlock();
        });
        lock.unlock();
        QVERIFY(slate::test::waitReal([] { return slate::test::otherThreadsBlocked(); }));
        QVERIFY(!got.load());
        lock.unlock();
        other.join();
        QVERIFY(got.load());
    }
};

QTEST_MAIN(TstFairLock)
#include "tst_fair_lock.moc"

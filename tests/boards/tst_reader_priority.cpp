// Reader threads run with the realtime scheduling that the program obtained at start.

#include "boards/families/reader_state.h"
#include "platform/system.h"

#include <QtTest>
#include <sched.h>
#include <thread>

class TstReaderPriority : public QObject
{
    Q_OBJECT
private slots:
    void readerTakesProcessPriority()
    {
        if (slate::sys::raiseProcessPriority() != 0)
            QSKIP("the system does not grant realtime scheduling to this user");
        int before = -1, reading = -1;
        std::thread([&] {
            before = sched_getscheduler(0);
            ReaderRunning running;
            reading = sched_getscheduler(0);
        }).join();
        sched_param normal{};
        sched_setscheduler(0, SCHED_OTHER, &normal);
        QCOMPARE(before & ~SCHED_RESET_ON_FORK, SCHED_OTHER); // new threads do not inherit it
        QCOMPARE(reading & ~SCHED_RESET_ON_FORK, SCHED_RR);
    }
};

QTEST_GUILESS_MAIN(TstReaderPriority)
#include "tst_reader_priority.moc"

/*
 * Installs a tap of counting callbacks, calls the four entry points once each, then clears the tap
 * and checks that one more cursor call changes no count.
 */
#include "input/entry.h"

#include <QtTest>

// The reader-facing entry points hand their arguments to an installed tap and do nothing else.
class TstEntryPoints : public QObject
{
    Q_OBJECT
private slots:
    void tapReceivesEveryEntry()
    {
        int cursors = 0, lefts = 0, trays = 0, buttons = 0;
        PENPOINTINFO seen{};
        slate::input::EntryTap tap;
        tap.cursor = [&](int comNo, const PENPOINTINFO &pt) {
            ++cursors;
            seen = pt;
            // A failed QCOMPARE returns from this lambda only; the count above has already been
            // taken.
            QCOMPARE(comNo, 7);
        };
        tap.penLeft = [&](int, int penID, int, int position) {
            ++lefts;
            QCOMPARE(penID, 3);
            QCOMPARE(position, 11);
        };
        tap.pentray = [&](int, int, int) { ++trays; };
        tap.button = [&](int, int) { ++buttons; };
        slate::input::setEntryTap(&tap);
        PENPOINTINFO pt{};
        pt.penID = 2;
        pt.Xpos = 1234;
        Pub_ProcessCursorData(7, pt);
        // 3 and 11 differ from the zeros between them, so a shifted argument fails the penLeft
        // checks.
        Pub_PenLeftBoard(7, 3, 0, 0, 0, 11);
        Pub_ProcessPentrayData(7, 1, 2);
        Pub_ProcessButtonData(7, 1);
        // The callbacks write to this function's locals, so the tap must go before they do.
        slate::input::setEntryTap(nullptr);
        Pub_ProcessCursorData(7, pt); // no tap: not observed
        QCOMPARE(cursors, 1);
        QCOMPARE(seen.Xpos, 1234);
        QCOMPARE(lefts, 1);
        QCOMPARE(trays, 1);
        QCOMPARE(buttons, 1);
    }
};

QTEST_GUILESS_MAIN(TstEntryPoints)
#include "tst_entry_points.moc"

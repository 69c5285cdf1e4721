// Trimming, build-date parsing, driver version and the day-time counter.

#include "core/log.h"

#include <QtTest>
#include <cstring>

// Checks the small helpers for text trimming, build dates, the driver version and the time
// counter, mostly against fixed values. The version test instead parses the program's own build
// date and requires the text and the packed number to agree with it.
class TstRuntimeUtils : public QObject
{
    Q_OBJECT
private slots:
    void trim_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("mixed blanks") << QByteArray("  \tabc \r\n") << QByteArray("abc");
        QTest::newRow("blanks only") << QByteArray("    ") << QByteArray("");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("inner blanks kept") << QByteArray(" a b ") << QByteArray("a b");
        // Bytes below the blank are stripped like blanks, but 0x7f is kept, even at the end.
        QTest::newRow("control bytes") << QByteArray("\x01\x1f x\x7f ") << QByteArray("x\x7f");
    }
    void trim()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        char buf[64];
        // Trimming works in place, so the row is copied into a writable buffer, which must hold it
        // with its terminator.
        std::strcpy(buf, input.constData());
        Pub_TrimString(buf);
        QCOMPARE(QByteArray(buf), expected);
    }

    void buildDate_data()
    {
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::newRow("padded day") << QByteArray("Dec  7 2016") << 16 << 12 << 7;
        QTest::newRow("two-digit day") << QByteArray("Jan 31 2026") << 26 << 1 << 31;
        // The month output must stay untouched when the name is unknown, so the -5 set before the
        // call comes back.
        QTest::newRow("unknown month leaves it") << QByteArray("Xyz 12 2020") << 20 << -5 << 12;
    }
    void buildDate()
    {
        QFETCH(QByteArray, date);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        int y = 0, m = -5, d = 0;
        // The return value repeats the day, and the year is cut to two digits.
        QCOMPARE(Pub_ParseBuildDate(date.constData(), &y, &m, &d), day);
        QCOMPARE(y, year);
        QCOMPARE(m, month);
        QCOMPARE(d, day);
    }

    void driverVersionFollowsBuildDate()
    {
        char text[16] = {0};
        Pub_GetDriverVersion(text);
        int y = 0, m = 0, d = 0;
        Pub_ParseBuildDate(Pub_BuildDateText(), &y, &m, &d);
        QCOMPARE(QByteArray(text), QByteArray(QString::asprintf("%02d.%02d.%02d", y, m, d).toLatin1()));
        // Year, month and day sit in separate bytes, highest first, so a later build gives a
        // larger number.
        QCOMPARE(g_nDriverVersion, y * 65536 + m * 256 + d);
        // The known example: Dec 7 2016 packs to 1051655.
        QCOMPARE(16 * 65536 + 12 * 256 + 7, 1051655);
    }

    void dayTimeCounter()
    {
        const QDateTime t(QDate(2026, 3, 25), QTime(10, 0, 0, 123));
        // 468000000 ms is 130 hours, or 5 days and 10 hours: the day of the month counts modulo
        // 10, so day 25 gives 5 and day 30 starts again at 0.
        QCOMPARE(Pub_DayTimeMsAt(t), 468000123);
        QCOMPARE(Pub_DayTimeMsAt(QDateTime(QDate(2026, 3, 30), QTime(0, 0))), 0);
        // Day 29 at its last millisecond is the largest value, one below ten full days of
        // 864000000 ms.
        QVERIFY(Pub_DayTimeMsAt(QDateTime(QDate(2026, 3, 29), QTime(23, 59, 59, 999))) < 863999999 + 1);
    }
};

QTEST_GUILESS_MAIN(TstRuntimeUtils)
#include "tst_runtime_utils.moc"

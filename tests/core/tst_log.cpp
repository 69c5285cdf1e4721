// The log writer: gating, truncation and append across runs, the log folder, the line header and
// whole lines under concurrent writers.

#include "core/configdir.h"
#include "core/log.h"
#include "core/log_run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <utime.h>
#include <vector>

using slate::test::TestInstall;

// The tests that log follow one pattern: make a TestInstall, set up its config folder, set the
// global debug level, log, close the files and only then read them. The writer's state is global
// to the process, so whatever a test changes there must be put back for the next one.
class TstLog : public QObject
{
    Q_OBJECT

    QString logDir(const TestInstall &t) const { return t.dataDir(); }

private slots:
    // A build from a source archive (no git, no SOURCE_DATE_EPOCH) takes its date from the newest
    // source file: a real date, never 1970 and a negative driver version.
    void buildDateWithoutGit()
    {
        QTemporaryDir dir;
        const QString src = dir.path() + "/src";
        QVERIFY(QDir().mkpath(src + "/core"));
        for (const char *name : {"/core/a.cpp", "/core/b.h"}) {
            QFile f(src + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The two files get different times, and the newer one is not the first created, so
        // neither the oldest file nor the first name gives the expected date. Noon UTC falls on
        // the same calendar day in every zone less than twelve hours away.
        const struct utimbuf older{1577836800, 1577836800}; // 2020-01-01
        const struct utimbuf newest{1614859200, 1614859200}; // 2021-03-04 12:00 UTC
        // The times are set after the loop has closed both files, so no later write can move them
        // to the present.
        QCOMPARE(::utime(QFile::encodeName(src + "/core/a.cpp").constData(), &older), 0);
        QCOMPARE(::utime(QFile::encodeName(src + "/core/b.h").constData(), &newest), 0);
        QProcess cmake;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the environment of the test run could otherwise decide the date
        // in place of the source files.
        env.remove("SOURCE_DATE_EPOCH");
        cmake.setProcessEnvironment(env);
        // CMake's script mode sees only the -D definitions that come before -P, so SRC and OUT
        // must stay in front of it.
        cmake.start(SLATE_CMAKE, {"-DSRC=" + src, "-DOUT=" + dir.path() + "/date.h", "-P", SLATE_BUILD_DATE_SCRIPT});
        QVERIFY(cmake.waitForFinished(60000));
        QCOMPARE(cmake.exitCode(), 0);
        QFile out(dir.path() + "/date.h");
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray text = out.readAll();
        // The day is padded with a space to two places, as in the compiler's __DATE__, hence the
        // two blanks before the 4. The parser below is given the same form and returns the year as
        // 21 for 2021.
        QVERIFY2(text.contains("\"Mar  4 2021\""), text.constData());
        int y = -1, m = -1, d = -1;
        Pub_ParseBuildDate("Mar  4 2021", &y, &m, &d);
        QCOMPARE(y, 21);
    }

    // Qt Test calls this after each test function and each data row, even when a check has failed
    // and returned early. Without it, open files and a raised debug level would carry over into
    // the next test's folder.
    void cleanup()
    {
        Pub_CloseLogFiles();
        g_nDebugLevel = 0;
    }

    // A line is written when its level is at most the debug level, so 6 lets through 6 and 0 but
    // not 7. The key channel is the exception: it is written at debug level 0, even for a line of
    // level 8.
    void gating_data()
    {
        QTest::addColumn<int>("debugLevel");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("off: error on pub") << 0 << int(LOG_PUB) << 3 << false;
        QTest::newRow("off: key channel") << 0 << int(LOG_KEY) << 8 << true;
        QTest::newRow("6: level 6") << 6 << int(LOG_GUI) << 6 << true;
        QTest::newRow("6: level 7") << 6 << int(LOG_COM) << 7 << false;
        QTest::newRow("6: level 0") << 6 << int(LOG_COM) << 0 << true;
    }
    void gating()
    {
        QFETCH(int, debugLevel);
        QFETCH(int, channel);
        QFETCH(int, level);
        QFETCH(bool, written);
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = debugLevel;
        Pub_LogMessage(channel, "TstLog::gating", level, " marker %d", 42);
        Pub_CloseLogFiles();
        // Indexed by channel number, so the order has to follow the values of LOG_GUI, LOG_PUB,
        // LOG_COM and LOG_KEY, which run from 0 to 3.
        static const char *files[] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt", "debug_key.txt"};
        const QByteArray text = TestInstall::readFile(logDir(t) + "/" + files[channel]);
        // The writer adds "()" and the brackets to the name and a newline to the text. The blank
        // before the marker comes from the caller's format string.
        QCOMPARE(text.contains("[TstLog::gating()] marker 42\n"), written);
    }

    // A run of invalid input: its first item logged with its text, the rest counted and summed up
    // when the run ends and at most once a second while it lasts; nothing when logging is off.
    void runOfInvalidInput_data()
    {
        QTest::addColumn<int>("debugLevel");
        QTest::addColumn<QList<int>>("hitsPerSecond"); // items in each virtual second of the run
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one item") << 3 << QList<int>{1} << QStringList{"bad 0"};
        QTest::newRow("a short run") << 3 << QList<int>{1000} << QStringList{"bad 0", "junk: ... 999 more"};
        // The first second writes item 0 and counts 9. The first item of the next second makes it
        // 10 and brings out the summary; the other 19 and the first item of the third second make
        // 20. The 4 left over are written by end(). Together 1 + 10 + 20 + 4 gives the 35 items.
        QTest::newRow("a run of three seconds")
            << 6 << QList<int>{10, 20, 5}
            << QStringList{"bad 0", "junk: ... 10 more", "junk: ... 20 more", "junk: ... 4 more"};
        QTest::newRow("logging off") << 0 << QList<int>{500} << QStringList();
        // The run below logs at level 3, so debug level 2 must silence both its first line and its
        // summary.
        QTest::newRow("level below the line") << 2 << QList<int>{500} << QStringList();
    }
    void runOfInvalidInput()
    {
        QFETCH(int, debugLevel);
        QFETCH(QList<int>, hitsPerSecond);
        QFETCH(QStringList, lines);
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        // The clock moves only when advance() is called, so each batch of items falls in exactly
        // one second however slowly the test runs. It is put in place before the LogRun is made.
        slate::test::FakeClock clock(slate::test::FakeClock::Manual);
        slate::test::ScopedClock scoped(&clock);
        g_nDebugLevel = debugLevel;
        {
            LogRun run(LOG_COM, "TstLog::run", 3, "junk");
            int n = 0;
            for (int perSecond : hitsPerSecond) {
                for (int i = 0; i < perSecond; ++i)
                    run.hit("bad %d", n++);
                // Time also moves on after the last batch, but no item follows to bring out a
                // summary. In the short run the "999 more" is therefore left for end() to write.
                clock.advance(LogRun::kSummaryMs);
            }
            run.end();
            run.end(); // a second end writes nothing more
        }
        Pub_CloseLogFiles();
        QStringList got;
        // Keeps the lines of this run and cuts each just after "()]", so the time in the header
        // plays no part in the comparison.
        for (const QByteArray &line : TestInstall::readFile(logDir(t) + "/debug_com.txt").split('\n'))
            if (line.contains("[TstLog::run()]"))
                got << QString::fromUtf8(line.mid(line.indexOf("()]") + 3));
        QCOMPARE(got, lines);
    }

    void nullNameAndBadChannelWriteNothing()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        // At level 8 both lines would pass the gate, so only the null name and the channel number
        // beyond 3 can hold them back.
        g_nDebugLevel = 8;
        Pub_LogMessage(LOG_GUI, nullptr, 3, "x");
        Pub_LogMessage(7, "TstLog", 3, "x");
        Pub_CloseLogFiles();
        QVERIFY(!QFileInfo::exists(logDir(t) + "/debug_gui.txt"));
    }

    void truncateOnceAppendKey()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 6;
        Pub_LogMessage(LOG_GUI, "run1", 6, " first");
        Pub_LogMessage(LOG_KEY, "run1", 6, " first");
        Pub_LogMessage(LOG_GUI, "run1", 6, " second");
        // Closing is what separates the runs here: the next line on the GUI channel empties its
        // file, while the key channel adds to what is there.
        Pub_CloseLogFiles(); // the next run opens the files anew
        Pub_LogMessage(LOG_GUI, "run2", 6, " third");
        Pub_LogMessage(LOG_KEY, "run2", 6, " third");
        Pub_CloseLogFiles();
        const QByteArray gui = TestInstall::readFile(logDir(t) + "/debug_gui.txt");
        const QByteArray key = TestInstall::readFile(logDir(t) + "/debug_key.txt");
        QVERIFY(!gui.contains("first"));
        QVERIFY(gui.contains("[run2()] third\n"));
        QVERIFY(key.contains("[run1()] first\n"));
        QVERIFY(key.contains("[run2()] third\n"));
        // The mask picks out reading and writing by others and writing by the group, and none of
        // them may be set. Reading by the group is left unchecked.
        QCOMPARE(QFileInfo(logDir(t) + "/debug_gui.txt").permissions() &
                     (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
    }

    // At the program's end the logs close for good: a line a late thread logs afterwards goes
    // nowhere, on every channel, and leaves the files as they were; lines open them again only
    // when logging is reopened.
    void lineAfterTheEndGoesNowhere()
    {
        // Pub_CloseLogFiles lets the next line open a file again, whereas Pub_EndLogFiles must
        // not. The test compares each file byte for byte before and after the late lines.
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 6;
        for (int c : {LOG_GUI, LOG_PUB, LOG_COM, LOG_KEY})
            Pub_LogMessage(c, "TstLog", 6, " before the end %d", c);
        Pub_EndLogFiles();
        static const char *files[] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt", "debug_key.txt"};
        QByteArray kept[4];
        for (int c = 0; c < 4; ++c) {
            kept[c] = TestInstall::readFile(logDir(t) + "/" + files[c]);
            // Makes sure that each file really holds its line before the late ones are tried;
            // otherwise the later comparison could pass with nothing ever written.
            QVERIFY(kept[c].endsWith(" before the end " + QByteArray::number(c) + "\n"));
        }
        for (int c : {LOG_GUI, LOG_PUB, LOG_COM, LOG_KEY})
            Pub_LogMessage(c, "TstLog", 3, " after the end");
        // An ordinary close after the end must not lift the end either, so the comparison comes
        // after it.
        Pub_CloseLogFiles();
        for (int c = 0; c < 4; ++c)
            QCOMPARE(TestInstall::readFile(logDir(t) + "/" + files[c]), kept[c]);

        // Besides being tested, this call is needed by the tests that follow: the ended state is
        // global, and without it they would log nothing.
        Pub_ReopenLogFiles();
        Pub_LogMessage(LOG_COM, "TstLog", 3, " reopened");
        Pub_CloseLogFiles();
        QVERIFY(TestInstall::readFile(logDir(t) + "/debug_com.txt").contains(" reopened\n"));
    }

    void portableModeLogsUnderProgramFolder()
    {
        TestInstall t;
        // The setting has to be on disk before setUpConfigDir() runs, since the log folder depends
        // on it from then on.
        TestInstall::writeFile(t.configDir() + "/serverconfig.dat", "[COMMON]\nportable=1\n");
        QCOMPARE(t.setUpConfigDir(), 0);
        // Portable mode moves the logs to the program folder's "log" directory, but the config
        // path stays where it was.
        QCOMPARE(QString::fromLocal8Bit(g_szConfigPath), t.configDir());
        g_nDebugLevel = 6;
        Pub_LogMessage(LOG_PUB, "TstLog", 6, " portable");
        Pub_CloseLogFiles();
        QVERIFY(TestInstall::readFile(t.programDir() + "/log/debug_pub.txt").contains("portable"));
        QVERIFY(!QFileInfo::exists(t.configDir() + "/debug_pub.txt"));
    }

    void symlinkIsNotFollowed()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        const QString victim = t.root() + "/victim.txt";
        TestInstall::writeFile(victim, "keep");
        // The link is in place before the first line on the channel, so it is met when the log
        // file is opened. Opening through it would empty or extend the target, and its content
        // would no longer be just "keep".
        QVERIFY(QFile::link(victim, logDir(t) + "/debug_com.txt"));
        g_nDebugLevel = 6;
        Pub_LogMessage(LOG_COM, "TstLog", 6, " through link");
        Pub_CloseLogFiles();
        QCOMPARE(TestInstall::readFile(victim), QByteArray("keep"));
    }

    void headerFormatAndCounter()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 6;
        // Taken just before and just after the line is logged, these two readings bracket the
        // counter in its header.
        const int before = Pub_GetDayTimeMs();
        Pub_LogMessage(LOG_GUI, "Calibrate::Start", 6, " value=%d", 7);
        const int after = Pub_GetDayTimeMs();
        Pub_CloseLogFiles();
        const QString line = QString::fromLatin1(TestInstall::readFile(logDir(t) + "/debug_gui.txt"));
        // The blanks in front of the counter belong to the seventh group, so its padding can be
        // checked as well as its value. The ends are anchored, so the file must hold this one line
        // and nothing else.
        const QRegularExpression re(QStringLiteral("^\\[(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) "
                                                   "( *\\d+)\\]\\[Calibrate::Start\\(\\)\\] value=7\\n$"));
        const QRegularExpressionMatch m = re.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // The counter is right-aligned in a field at least seven characters wide.
        const QString field = m.captured(7);
        const int counter = field.trimmed().toInt();
        QCOMPARE(field.size(), qMax(7, QString::number(counter).size()));
        QCOMPARE(field, QStringLiteral("%1").arg(counter, 7));
        const QDate today = QDate::currentDate();
        // One day of difference is allowed because midnight may pass between the logging and the
        // reading of the date.
        QVERIFY(qAbs(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).daysTo(today)) <= 1);
        if (after >= before) // not across midnight
            QVERIFY(counter >= before && counter <= after);
    }

    // Header lines for fixed times: the counter is right-aligned in seven places and carries the
    // last digit of the day of the month as whole days.
    void headerForFixedTimes_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("just after midnight, day 10")
            << 10 << 0 << 123 << QByteArray("[2026-12-10 00:00:00     123][Calibrate::Start()]");
        QTest::newRow("one second, day 20") << 20 << 0 << 0 << QByteArray("[2026-12-20 00:00:01    1000][Calibrate::Start()]");
        // The last digit of day 17 is 7, so the counter is 7 * 86400000 + 15 * 3600000 + 1000 + 5
        // = 658801005, nine digits that overflow the seven places without being cut. On days 10
        // and 20 the digit is 0 and only the time of day is left.
        QTest::newRow("day 17 afternoon")
            << 17 << 15 << 5 << QByteArray("[2026-12-17 15:00:01 658801005][Calibrate::Start()]");
    }
    void headerForFixedTimes()
    {
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, ms);
        QFETCH(QByteArray, header);
        struct tm lt = {};
        lt.tm_year = 2026 - 1900;
        lt.tm_mon = 11;
        lt.tm_mday = day;
        lt.tm_hour = hour;
        // The seconds are not in the data table: the row for day 10 uses 0 and the others 1, to
        // match their headers. The minutes stay 0 from the initialiser.
        lt.tm_sec = (day == 10) ? 0 : 1;
        char buf[128];
        const int n = Pub_FormatLogHeader(buf, sizeof buf, lt, ms, "Calibrate::Start");
        QCOMPARE(QByteArray(buf, n), header);
    }

    void longLinesStayWhole()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 6;
        const QByteArray big(5000, 'x');
        // The end mark follows the 5000 characters, so a line cut at a fixed buffer size would
        // lose it and fail the check.
        Pub_LogMessage(LOG_GUI, "TstLog", 6, " %s|end", big.constData());
        Pub_CloseLogFiles();
        QVERIFY(TestInstall::readFile(logDir(t) + "/debug_gui.txt").endsWith(big + "|end\n"));
    }

    // Each log file is bounded: a line that would take it beyond the limit moves it to "<name>.1"
    // (replacing an older one) and a new file starts, no line split or lost between the two. The
    // key file goes on appending in the next run; a truncating channel's next run leaves no ".1".
    void filesAreBounded_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("file");
        QTest::newRow("truncating channel") << int(LOG_PUB) << "debug_pub.txt";
        QTest::newRow("key file") << int(LOG_KEY) << "debug_key.txt";
    }
    void filesAreBounded()
    {
        QFETCH(int, channel);
        QFETCH(QString, file);
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        const QString path = logDir(t) + "/" + file;
        constexpr int kLimit = 1000;
        // A line here takes about 90 bytes, so around eleven fit in 1000 and the 50 lines fill
        // several files in turn. The number in each line keeps the texts different, so the limit
        // on repeated lines holds none of them back.
        Pub_SetLogFileLimit(kLimit);
        g_nDebugLevel = 6;
        for (int i = 0; i < 50; ++i)
            Pub_LogMessage(channel, "TstLog::bound", 6, " line %03d ................................", i);
        Pub_CloseLogFiles();
        const QByteArray now = TestInstall::readFile(path);
        const QByteArray before = TestInstall::readFile(path + ".1");
        QVERIFY(!before.isEmpty() && before.size() <= kLimit);
        QVERIFY(!now.isEmpty() && now.size() <= kLimit);
        QVERIFY(!QFileInfo::exists(path + ".2"));
        // The newest lines, in order and whole, the last one in the new file.
        QList<int> numbers;
        // The older file is put first, so the lines come in the order in which they were logged.
        for (const QByteArray &line : (before + now).split('\n')) {
            if (line.isEmpty())
                continue;
            QVERIFY2(line.endsWith("................................"), line.constData());
            numbers << line.mid(line.indexOf("] line ") + 7, 3).toInt();
        }
        QVERIFY(numbers.size() > 2);
        // The numbers must run without a gap up to 49. If 17 lines were kept, for example, the
        // first would be 50 - 17 = 33. Earlier lines may be gone, since each move replaces the
        // previous ".1".
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], 50 - numbers.size() + i);

        Pub_LogMessage(channel, "TstLog::bound", 6, " next run");
        Pub_CloseLogFiles();
        // The limit is global. Left at 1000 bytes, it would break the test of concurrent writers,
        // which expects 3200 lines in one file.
        Pub_SetLogFileLimit(0);
        const QByteArray both = TestInstall::readFile(path + ".1") + TestInstall::readFile(path);
        if (channel == LOG_KEY) {
            QVERIFY(both.contains("] line 049 "));
            QVERIFY(both.endsWith("[TstLog::bound()] next run\n"));
        } else {
            QVERIFY(!QFileInfo::exists(path + ".1"));
            QVERIFY(TestInstall::readFile(path).endsWith("()] next run\n"));
            QCOMPARE(TestInstall::readFile(path).count('\n'), 1);
        }
    }

    // A source writing the same line over and over (a flood of heartbeats at level 7): the first
    // 10 copies in 10 s are written, the rest counted and summed up in one line once the 10 s
    // have passed or the files close. Other sources and other texts are not held back.
    void repeatedLinesAreLimited()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        slate::test::FakeClock clock(slate::test::FakeClock::Manual);
        slate::test::ScopedClock scoped(&clock);
        g_nDebugLevel = 7;
        const char *beat = "Got Client: heat-beat, return 4 bytes";
        const char *received = "Received(len:4):F3 04 01 F4 ";
        // The two texts alternate, so copies are counted for each text and need not follow one
        // another. Each has 10 lines written and 990 counted.
        for (int i = 0; i < 1000; ++i) {
            Pub_LogMessage(LOG_PUB, "Thread_Function", 7, "%s", beat);
            Pub_LogMessage(LOG_PUB, "Thread_Function", 7, "%s", received);
        }
        // The same text from another name has a count of its own, so all three copies are written
        // although the first source is already held back.
        for (int i = 0; i < 3; ++i)
            Pub_LogMessage(LOG_PUB, "Other", 7, "%s", beat);
        clock.advance(10000);
        // After the 10 s the count starts afresh: 10 of these 15 are written, and the other 5 are
        // summed up when the files close.
        for (int i = 0; i < 15; ++i)
            Pub_LogMessage(LOG_PUB, "Thread_Function", 7, "%s", beat);
        Pub_CloseLogFiles();

        QList<QByteArray> expected;
        for (int i = 0; i < 10; ++i)
            expected << QByteArray("[Thread_Function()]") + beat << QByteArray("[Thread_Function()]") + received;
        for (int i = 0; i < 3; ++i)
            expected << QByteArray("[Other()]") + beat;
        // Both summaries stand before the first new line, the second one too, although its text is
        // not logged again.
        expected << QByteArray("[Thread_Function()]repeated 990 more times: ") + beat
                 << QByteArray("[Thread_Function()]repeated 990 more times: ") + received;
        for (int i = 0; i < 10; ++i)
            expected << QByteArray("[Thread_Function()]") + beat;
        expected << QByteArray("[Thread_Function()]repeated 5 more times: ") + beat;
        QList<QByteArray> lines;
        // Cutting at the first "][" drops the time and counter and keeps the name in brackets with
        // the text.
        for (const QByteArray &line : TestInstall::readFile(logDir(t) + "/debug_pub.txt").split('\n'))
            if (!line.isEmpty())
                lines << line.mid(line.indexOf("][") + 1);
        QCOMPARE(lines, expected);
    }

    void concurrentWritersLeaveWholeLines()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 8;
        constexpr int kThreads = 8, kLines = 400;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([i] {
                // The thread and line numbers make each text unique, so the limit on repeated
                // lines does not thin them out.
                for (int n = 0; n < kLines; ++n)
                    Pub_LogMessage(LOG_PUB, "Writer", 7, " thread=%d line=%d payload=%s", i, n,
                                   "abcdefghijklmnopqrstuvwxyz0123456789");
            });
        for (auto &th : threads)
            th.join();
        Pub_CloseLogFiles();
        const QList<QByteArray> lines = TestInstall::readFile(logDir(t) + "/debug_pub.txt").split('\n');
        // The count catches lost lines, 8 * 400 being expected, while the anchored pattern below
        // catches lines mixed into each other. Both are needed, as either fault could slip past
        // the other check.
        QCOMPARE(lines.size(), kThreads * kLines + 1); // last element is the empty tail
        const QRegularExpression re(QStringLiteral("^\\[[-0-9 :]+ +\\d+\\]\\[Writer\\(\\)\\] thread=\\d line=\\d+ "
                                                   "payload=abcdefghijklmnopqrstuvwxyz0123456789$"));
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(re.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
    }
};

// No test here uses a widget, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"

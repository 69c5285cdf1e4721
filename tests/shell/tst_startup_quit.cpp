// A quit signal while the start-up shows its logging notice: the box ends, the start-up quits in
// order (running state saved, exit code 0) instead of the process dying by the signal.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "shell/gui_state.h"
#include "shell/startup_quit.h"
#include "shell/unix_signals.h"
#include "shell_fixture.h"
#include "tests/support/recording_prompts.h"

#include <QMessageBox>
#include <QTimer>
#include <csignal>

using shelltest::ShellEnv;

namespace {

// Shows every box as a real modal box (the offscreen platform would not show one), raising
// SIGTERM once the box runs; a box still open after a generous limit is closed and counted.
class ModalPrompts : public slate::Prompts
{
public:
    int shown = 0;
    int timedOut = 0;
    QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) override
    {
        ++shown;
        QMessageBox box(icon, title, text, buttons);
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(20000, &box, [&] {
            ++timedOut;
            box.done(0);
        });
        return QMessageBox::StandardButton(box.exec());
    }
};

} // namespace

class TstStartupQuit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { slate::installQuitSignals([] { slate::shell::requestStartupQuit(); }); }
    void init() { slate::shell::resetStartupQuit(); }

    void sigtermDuringTheLoggingNotice()
    {
        ShellEnv env;
        g_nDebugLevel = 6;
        g_nShowLogDlg = 1;
        g_nDualMode = 2;
        ModalPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        QVERIFY(!slate::shell::ShowStartupNotice());
        QCOMPARE(prompts.shown, 1);
        QCOMPARE(prompts.timedOut, 0);
        QVERIFY(slate::shell::startupQuitRequested());
        QCOMPARE(slate::shell::QuitDuringStartup(true), 0);
        g_nDebugLevel = 0;
        const QByteArray file = slate::test::TestInstall::readFile(QString::fromUtf8(UserConfigFile()));
        QVERIFY2(file.contains("DUAL=2"), file.constData());
        QVERIFY(file.contains("[CONNECTION]"));
        QVERIFY(slate::test::TestInstall::readFile(env.install.dataDir() + "/debug_gui.txt")
                    .contains("quit requested during start-up"));
    }

    // Without a quit request the notice shows and the start-up goes on; with logging off or the
    // notice turned off nothing shows.
    void noticeShownOnlyWhenAsked_data()
    {
        QTest::addColumn<int>("debugLevel");
        QTest::addColumn<int>("showLogDlg");
        QTest::addColumn<int>("shown");
        QTest::newRow("logging on, notice on") << 6 << 1 << 1;
        QTest::newRow("logging off") << 0 << 1 << 0;
        QTest::newRow("notice off") << 6 << 0 << 0;
    }
    void noticeShownOnlyWhenAsked()
    {
        QFETCH(int, debugLevel);
        QFETCH(int, showLogDlg);
        QFETCH(int, shown);
        ShellEnv env;
        g_nDebugLevel = debugLevel;
        g_nShowLogDlg = showLogDlg;
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        QVERIFY(slate::shell::ShowStartupNotice());
        QCOMPARE(prompts.boxes().size(), shown);
        if (shown)
            QCOMPARE(prompts.boxes().first().title, QStringLiteral("T671"));
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
    }
};

QTEST_MAIN(TstStartupQuit)
#include "tst_startup_quit.moc"

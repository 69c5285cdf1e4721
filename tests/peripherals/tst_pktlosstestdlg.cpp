// The packet-loss test dialog: the result line's two forms, the counts it refuses, the test's
// duration, a test against a simulated dongle on a pseudo-terminal, and closing during a test by
// each road, which ends the test thread before discovery is restarted.

#include "boards/families/vek_wireless.h"
#include "peripherals/setup/pktlosstestdlg.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/dongle_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "ui_pktlosstestdlg.h"

#include <QTimer>
#include <QValidator>
#include <atomic>
#include <thread>

using namespace setuptest;
using slate::sim::DongleBoard;
using slate::test::PtyBoard;
using slate::test::ReaderFixture;

namespace {

} // namespace

class TestPktLossTestDlg : public QObject
{
    Q_OBJECT

private slots:
    void rateText_data()
    {
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("text");
        QTest::newRow("97 of 100") << 97 << 100 << "97/100 = 97.000000%";
        QTest::newRow("all") << 255 << 255 << "255/255 = 100.000000%";
        QTest::newRow("more than sent") << 101 << 100 << "101/100 = 100%";
        QTest::newRow("one of three") << 1 << 3 << "1/3 = 33.333336%";
    }
    void rateText()
    {
        QFETCH(int, received);
        QFETCH(int, sent);
        QFETCH(QString, text);
        QCOMPARE(PktLossTestDlg::rateText(received, sent), text);
    }

    // The counts: 255 runs 255 * 8 + 5000 ms, 256 is refused, an empty count is refused, and 0
    // passes the dialog but not the test start.
    void counts()
    {
        SetupEnv env;
        PktLossTestDlg dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::PktLossTestDlg *ui = dlg.form();
        QCOMPARE(ui->lePktNum->text(), QStringLiteral("255"));
        QVERIFY(!ui->startButton->isEnabled());
        dlg.SetStartButtonEnabled(true);

        ui->lePktNum->setText(QStringLiteral("256"));
        dlg.DealWithStart();
        QCOMPARE(plain(ui->resultLabel->text()), QStringLiteral("T544"));
        QVERIFY(!dlg.testTimer()->isActive());
        QVERIFY(ui->startButton->isEnabled());

        ui->lePktNum->clear();
        dlg.DealWithStart();
        QCOMPARE(ui->resultLabel->text(), QStringLiteral("Error!Packet Num is Empty!!"));
        QVERIFY(!dlg.testTimer()->isActive());

        ui->lePktNum->setText(QStringLiteral("255"));
        dlg.DealWithStart();
        QVERIFY(!ui->startButton->isEnabled());
        QCOMPARE(dlg.isTesting(), 1);
        QCOMPARE(dlg.testTimer()->interval(), 7040);
        QCOMPARE(dlg.refreshTimer()->interval(), 1000);
        QVERIFY(dlg.startTestTimer()->isActive());
        dlg.testTimer()->stop();
        dlg.refreshTimer()->stop();
        dlg.startTestTimer()->stop();

        // "0" may stand while typing: the test start refuses it, the test still ends on time.
        QString zero = QStringLiteral("0");
        int pos = 1;
        QCOMPARE(ui->lePktNum->validator()->validate(zero, pos), QValidator::Intermediate);
        ui->lePktNum->setText(QStringLiteral("0"));
        dlg.DealWithStart();
        QCOMPARE(dlg.testTimer()->interval(), 5000);
        dlg.StartTest();
        QCOMPARE(ui->resultLabel->text(), QStringLiteral("Test start error!!"));
        QCOMPARE(dlg.isTesting(), 0);
        QVERIFY(dlg.testTimer()->isActive());
        dlg.EndTest();
        QVERIFY(ui->startButton->isEnabled());
        QVERIFY(!dlg.refreshTimer()->isActive());
    }

    // A test of 4 packets against the simulated dongle, packet 2 lost: 3 of 4.
    void testAgainstTheDongle()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(21);
        d.sim.lose = {2};
        PktLossTestDlg dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.SetStartButtonEnabled(true);
        dlg.form()->lePktNum->setText(QStringLiteral("4"));
        dlg.DealWithStart();
        dlg.StartTest();
        QVERIFY(f.pumpUntil([] { return DongleDataPkgTest_Running() == 0; }, 3000));
        dlg.UpdatePktLossRate();
        QCOMPARE(dlg.form()->resultLabel->text(), QStringLiteral("3/4 = 75.000000%"));
        QVERIFY(d.pty.scriptReceived().endsWith(QByteArray::fromHex("7E04002104CE")));
        dlg.EndTest();
        QVERIFY(dlg.form()->startButton->isEnabled());
        QCOMPARE(dlg.form()->resultLabel->text(), QStringLiteral("3/4 = 75.000000%"));
    }

    // Start right after a test ended: the ended test's thread, still in its read window, lets go
    // of the port before the new test's thread takes it; never two at once.
    void startRightAfterAnEnd()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(23);
        d.sim.lose = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Whatever the outcome, no test thread outlives the clock it sleeps on.
        struct EndTests
        {
            ReaderFixture &f;
            ~EndTests()
            {
                DongleDataPkgTest_Stop();
                f.pumpUntil([] { return DongleDataPkgTest_Running() == 0; }, 3000);
            }
        } endTests{f};
        PktLossTestDlg dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.SetStartButtonEnabled(true);
        dlg.form()->lePktNum->setText(QStringLiteral("10"));
        dlg.DealWithStart();
        dlg.StartTest();
        f.pump(300);
        QCOMPARE(DongleDataPkgTest_Running(), 1);
        dlg.EndTest();
        QCOMPARE(DongleDataPkgTest_Running(), 1); // asked to stop, not yet gone

        dlg.DealWithStart();
        whilePumping(f, [&] { dlg.StartTest(); });
        QCOMPARE(DongleDataPkgTest_Running(), 1);
        QCOMPARE(dlg.isTesting(), 1);
        QCOMPARE(dlg.form()->resultLabel->text(), QString());
        // The new test asks the dongle for its packets.
        QVERIFY(f.pumpUntil([&] { return d.pty.scriptReceived().count(QByteArray::fromHex("7E0400210ACE")) == 2; },
                            1000));
        dlg.EndTest();
    }

    // Closing during a test by the Quit button, Escape or the title bar: the test thread has
    // ended and the timers stopped when the window is gone; the connection count comes back and
    // discovery restarts after that.
    void closingMidTest_data()
    {
        QTest::addColumn<int>("road");
        QTest::newRow("quit button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("title bar") << 2;
    }
    void closingMidTest()
    {
        QFETCH(int, road);
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(22);
        d.sim.lose = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        g_nTotalConnectNum = 0;
        auto *dlg = new PktLossTestDlg;
        dlg->setProperty("savedTotalConnect", 6);
        dlg->show();
        dlg->SetStartButtonEnabled(true);
        dlg->form()->lePktNum->setText(QStringLiteral("10"));
        dlg->DealWithStart();
        dlg->StartTest();
        f.pump(300);
        QCOMPARE(DongleDataPkgTest_Running(), 1);
        int runningWhenRestarted = -1;
        slate::peripherals::setupLinks().restartScan = [&] { runningWhenRestarted = DongleDataPkgTest_Running(); };
        QPointer<PktLossTestDlg> alive(dlg);
        QTimer *timers[3] = {dlg->refreshTimer(), dlg->testTimer(), dlg->startTestTimer()};
        whilePumping(f, [&] {
            if (road == 0)
                dlg->form()->quitButton->click();
            else if (road == 1)
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->close();
        });
        QCOMPARE(runningWhenRestarted, 0);
        QCOMPARE(DongleDataPkgTest_Running(), 0);
        QCOMPARE(env.closed, 1);
        QCOMPARE(g_nTotalConnectNum, 6);
        QVERIFY(alive);
        for (QTimer *t : timers)
            QVERIFY(!t->isActive());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }
};

QTEST_MAIN(TestPktLossTestDlg)
#include "tst_pktlosstestdlg.moc"

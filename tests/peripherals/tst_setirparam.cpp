// The IR parameter dialog: the values shown at opening, Default then Set storing and sending
// 0, 0 and 4, each slider's value stored under its key and its rate command reaching a simulated
// IR board on a pseudo-terminal, Quit after Default storing nothing, Escape clearing the
// one-tool-window flag.

#include "boards/families/flash_requests.h"
#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/ir_serial.h"
#include "boards/scan/scan_registry.h"
#include "core/pool/hub.h"
#include "peripherals/setup/setirparam.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/ir_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "ui_setirparam.h"

#include <QTextDocument>
#include <atomic>
#include <thread>

using namespace setuptest;
using slate::sim::IrBoard;
using slate::test::PtyBoard;
using slate::test::ReaderFixture;

namespace {

// The rate command of the board protocol: command, value, 0, (command + value) mod 256.
QByteArray rateCommand(int command, int value)
{
    QByteArray c;
    // The mask keeps the sum to one byte: 0x19 with 254 gives 25 + 254 = 279, sent as 23 (0x17).
    // The third byte is appended as a char, since a "\0" string literal would append nothing.
    c.append(char(command)).append(char(value)).append('\0').append(char((command + value) & 0xFF));
    return c;
}

} // namespace

class TestSetIRParam : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The rate requests are
    // process-wide globals, so a value left by one test would otherwise hide a missing request in
    // the next; -1 is outside both slider ranges and marks "nothing requested".
    void init()
    {
        g_nIRResponseRate = -1;
        g_nIREquableRate = -1;
    }

    void opensWithTheStoredValues()
    {
        SetupEnv env;
        g_nIRLMD = 120;
        g_nIRWDD = 33;
        g_nPHDLevel = 2;
        SetIRParam dlg;
        // The dialog lives on the stack, so closing it must not delete it.
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        const Ui::SetIRParam *ui = dlg.form();
        QCOMPARE(ui->responseEdit->text(), QStringLiteral("120"));
        QCOMPARE(ui->equableEdit->text(), QStringLiteral("33"));
        QCOMPARE(ui->smoothEdit->text(), QStringLiteral("2"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("T505"));
        QCOMPARE(ui->responseSlider->maximum(), 254);
        QCOMPARE(ui->equableSlider->maximum(), 100);
        QCOMPARE(ui->smoothSlider->minimum(), 1);
        QCOMPARE(ui->smoothSlider->maximum(), 5);
        QCOMPARE(dlg.size(), QSize(300, 215));
    }

    // Each choice is stored under its key and requested from the boards; Default gives 0, 0, 4.
    void setStoresAndRequests_data()
    {
        QTest::addColumn<int>("response");
        QTest::addColumn<int>("equable");
        QTest::addColumn<int>("smooth");
        QTest::addColumn<bool>("viaDefault");
        // In this row the three numbers are only the expected results: the sliders are moved by
        // Default, not by the test.
        QTest::newRow("default") << 0 << 0 << 4 << true;
        QTest::newRow("highest") << 254 << 100 << 5 << false;
        QTest::newRow("middle") << 17 << 42 << 1 << false;
    }
    void setStoresAndRequests()
    {
        QFETCH(int, response);
        QFETCH(int, equable);
        QFETCH(int, smooth);
        QFETCH(bool, viaDefault);
        SetupEnv env;
        // The starting values 90, 50 and 3 differ from those in every row, so a Set that left one
        // of them alone would fail the comparisons below.
        g_nIRLMD = 90;
        g_nIRWDD = 50;
        g_nPHDLevel = 3;
        ChangeConfigInfo("IRPARAM/LMD", 90, qPrintable(env.file("serverconfig.dat")));
        SetIRParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        Ui::SetIRParam *ui = dlg.form();
        if (viaDefault) {
            // Default only moves the controls; the file and the pending request change in
            // DealWithSet.
            QCOMPARE(dlg.DealWithDefault(), 0);
            // Nothing stored or sent before Set.
            QCOMPARE(env.stored("IRPARAM/LMD"), QStringLiteral("90"));
            QCOMPARE(g_nIRResponseRate.load(), -1);
        } else {
            ui->responseSlider->setValue(response);
            ui->equableSlider->setValue(equable);
            ui->smoothSlider->setValue(smooth);
        }
        QCOMPARE(ui->responseEdit->text(), QString::number(response));
        QCOMPARE(ui->smoothEdit->text(), QString::number(smooth));
        QCOMPARE(dlg.DealWithSet(), 0);
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T513"));
        QCOMPARE(env.stored("IRPARAM/LMD"), QString::number(response));
        QCOMPARE(env.stored("IRPARAM/WDD"), QString::number(equable));
        QCOMPARE(env.stored("COMMON/PHD"), QString::number(smooth));
        QCOMPARE(g_nIRLMD, response);
        QCOMPARE(g_nIRWDD, equable);
        QCOMPARE(g_nPHDLevel, smooth);
        QCOMPARE(g_nIRResponseRate.load(), response);
        QCOMPARE(g_nIREquableRate.load(), equable);
    }

    void quitAfterDefaultStoresNothing()
    {
        SetupEnv env;
        g_nIRLMD = 77;
        g_nIRWDD = 11;
        g_nPHDLevel = 2;
        ChangeConfigInfo("IRPARAM/LMD", 77, qPrintable(env.file("serverconfig.dat")));
        {
            // Created with new because Quit closes the dialog with its delete-on-close attribute
            // left alone; the pointer is not used after the click.
            auto *dlg = new SetIRParam;
            dlg->DealWithDefault();
            dlg->form()->quitButton->click();
        }
        QCOMPARE(env.closed, 1);
        QCOMPARE(env.stored("IRPARAM/LMD"), QStringLiteral("77"));
        QCOMPARE(g_nIRResponseRate.load(), -1);
        // A new dialog takes its values from the globals, so showing 77 proves that Default left
        // g_nIRLMD alone as well as the file.
        SetIRParam again;
        again.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(again.form()->responseEdit->text(), QStringLiteral("77"));
        QTest::keyClick(&again, Qt::Key_Escape);
        QCOMPARE(env.closed, 2);
    }

    // The rates set in the dialog reach a connected serial IR board as its rate commands,
    // response rate first.
    void ratesReachTheBoard()
    {
        SetupEnv env;
        DeviceScan_ResetFamilies();
        IR_Init();
        IR_ResetPacketState();
        g_nIRShowSetMenu = 0;
        g_nTotalConnectNum = 8;
        ReaderFixture f;
        PtyBoard pty(14);
        IrBoard sim;
        pty.runScript([&](const QByteArray &rx) { return sim.answer(rx); });
        // The value -100 stands for "still scanning"; it is atomic because the scan thread writes
        // it while this thread polls it.
        std::atomic<int> result{-100};
        std::thread t([&] { result = IRCOM_Scan(13, pty.comName().constData(), 0, 0, -1); });
        f.pumpUntil([&] { return result.load() != -100; }, 30000);
        // Join before the first check: a failing QCOMPARE returns from the function, and
        // destroying a thread that is still joinable ends the process.
        t.join();
        QCOMPARE(result.load(), 0);
        const int seq = g_cPool.GetSeq(14);
        QVERIFY(seq >= 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 1000));
        // Bytes received up to here belong to the scan and connection, and are left out of the
        // comparison below.
        const int before = pty.scriptReceived().size();

        SetIRParam dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.form()->responseSlider->setValue(200);
        dlg.form()->equableSlider->setValue(60);
        QCOMPARE(dlg.DealWithSet(), 0);
        QVERIFY(f.pumpUntil([&] { return sim.rates == 2; }, 2000));
        // Exactly eight bytes are expected, 18 C8 00 E0 then 19 3C 00 55. The order matters, and
        // the smoothing level, though saved by the same Set, must add nothing.
        QCOMPARE(pty.scriptReceived().mid(before), rateCommand(0x18, 200) + rateCommand(0x19, 60));

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(2000));
        // The script's lambda refers to sim, which is declared after pty and therefore destroyed
        // first, so the script has to stop before the function returns.
        pty.stopScript();
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestSetIRParam)
#include "tst_setirparam.moc"

// The tray's two burn entries: each asks the board for its flash protocol first, opens nothing
// without an answer, and opens the burn tool on the page of its entry; closing it clears the
// one-tool-window flag and the burn mode.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/burn_state.h"
#include "burning/burn_worker.h"
#include "core/settings/cfgvars.h"
#include "boards/families/flash_requests.h"
#include "factorytest/burnboardinfo.h"
#include "factorytest/firmupgrade.h"
#include "ui_burnboardinfo.h"
#include "shell/duzoraruvcomm.h"
#include "shell/gui_state.h"
#include "shell/module_links.h"
#include "shell/tool_windows.h"
#include "shell_fixture.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_prompts.h"

#include <QApplication>
#include <QScopeGuard>
#include <QtTest>

using shelltest::ShellEnv;
using namespace slate::test;

namespace {

FirmUpgrade *shownBurnWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<FirmUpgrade *>(w); f && f->isVisible())
            return f;
    return nullptr;
}

} // namespace

class TstBurnEntries : public QObject
{
    Q_OBJECT
    FakeClock clock;
    ScopedClock scoped{&clock};

private slots:
    void init()
    {
        ResetToolWindows();
        HidDevList_Reset();
        HID_ResetDiscovery();
    }

    void entriesOpenTheBurnTool()
    {
        ShellEnv env;
        InstallModuleLinks();
        BurnLinks_InstallBoards();
        g_nNeedConnect = 0; // closing restarts no discovery in the test
        DuzoRaruvComm w;
        FakeHidBus bus;

        // No board: no protocol, no window.
        w.FirmwareUpgradeDialog();
        w.BurnBoardInfoDialog();
        QCOMPARE(g_nDialogShowing, 0);
        QVERIFY(!shownBurnWindow());

        SimHidBoard board(bus, simTouchBoardDesc(2, 2, 0x11, 0x22, 0x33));
        w.FirmwareUpgradeDialog();
        FirmUpgrade *upgrade = shownBurnWindow();
        QVERIFY(upgrade);
        QCOMPARE(upgrade->page(), 0);
        QCOMPARE(g_nDialogShowing, 1);
        QCOMPARE(g_gui_nBurnMode, 0);
        QVERIFY(upgrade->close());
        QCOMPARE(g_nDialogShowing, 0);

        w.BurnBoardInfoDialog();
        FirmUpgrade *model = shownBurnWindow();
        QVERIFY(model);
        QCOMPARE(model->page(), 1);
        QCOMPARE(g_nDialogShowing, 1);
        QCOMPARE(g_gui_nBurnMode, 1);
        QVERIFY(model->close());
        QCOMPARE(g_nDialogShowing, 0);
        QCOMPARE(g_gui_nBurnMode, 0);
        w.BurnBoardInfoDialog(); // the same window again
        QCOMPARE(shownBurnWindow(), model);
        model->close();
        g_nNeedConnect = 1;
    }

    // Without an answer to the flash protocol question both entries say so in a warning box; the
    // free-burn entry says so too for a board of neither flash protocol.
    void entriesWarnWithoutABoardOfTheirProtocol()
    {
        ShellEnv env;
        InstallModuleLinks();
        BurnLinks_InstallBoards();
        RecordingPrompts prompts;
        ScopedPrompts scopedPrompts(&prompts);
        DuzoRaruvComm w;
        FakeHidBus bus;
        w.FirmwareUpgradeDialog();
        w.BurnBoardInfoDialog();
        SimHidBoardDesc d;
        d.hskState = 0;
        SimHidBoard board(bus, d);
        w.FirmwareUpgradeDialog();
        QVERIFY(!shownBurnWindow());
        QCOMPARE(g_nDialogShowing, 0);
        const QList<RecordedPrompt> boxes = prompts.boxes();
        QCOMPARE(boxes.size(), 3);
        const QString texts[3] = {QStringLiteral("没有连接白板或者白板异常"), QStringLiteral("没有连接白板或者白板异常"),
                                  QStringLiteral("连接的白板不支持新式烧录")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(boxes[i].icon, QMessageBox::Warning);
            QCOMPARE(boxes[i].title, QStringLiteral("T671"));
            QCOMPARE(boxes[i].text, texts[i]);
        }
    }

    // A quit while a burn job writes to the board waits for the job to end: the write is never cut
    // off half-way.
    void quitWaitsForTheBurnJob()
    {
        ShellEnv env;
        InstallModuleLinks();
        BurnLinks_InstallBoards();
        FakeClock still(FakeClock::Manual);
        slate::setClock(&still);
        const auto restore = qScopeGuard([&] { slate::setClock(&clock); });
        FakeHidBus bus;
        SimHidBoard board(bus, simTouchBoardDesc(2, 2, 0x11, 0x22, 0x33));
        DuzoRaruvComm w;
        const QByteArray app(100, 'a');
        MyThread job(MyThread::Burn, 2, app, BURNCONFIG{}, BOARDINFO{}, 1);
        const auto release = qScopeGuard([&] { still.releaseAll(); }); // before the job is waited for
        job.start();
        QTRY_VERIFY(still.sleepers() > 0); // the job waits in its first pause
        w.DealWithQuit();
        QTest::qWait(300);
        QVERIFY(!w.quitDone());
        still.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(w.quitDone(), 60000);
        QVERIFY(job.jobEnded());
        QCOMPARE(g_nBurnResult.load(), 0);
        QCOMPARE(board.burnFlash().fuArea(0x11).left(app.size()), app);
        job.quit();
        QVERIFY(job.wait(10000));
    }

    // A board of neither flash protocol: the board-information entry shows the one
    // board-information page, reset, with discovery stopped and the board-information mode on.
    void boardInformationEntryOpensThePage()
    {
        ShellEnv env;
        InstallModuleLinks();
        BurnLinks_InstallBoards();
        g_nNeedConnect = 0;
        g_nReadFlash = 0;
        DuzoRaruvComm w;
        FakeHidBus bus;
        SimHidBoardDesc d;
        d.hskState = 0;
        SimHidBoard board(bus, d);
        w.BurnBoardInfoDialog();
        BurnBoardInfo *page = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<BurnBoardInfo *>(top); p && p->isVisible())
                page = p;
        QVERIFY(page);
        QVERIFY(!shownBurnWindow());
        QCOMPARE(g_nDialogShowing, 1);
        QCOMPARE(g_gui_nBurnMode, 1);
        QCOMPARE(g_nBoardInfoMode.load(), 1);
        QVERIFY(page->form()->m_pDetectBtn->isEnabled());
        QVERIFY(page->form()->m_pQuitBtn->isEnabled());
        QVERIFY(!page->form()->m_pWriteDefaultBtn->isEnabled());
        QVERIFY(!page->form()->writehotkeyButton->isEnabled());
        QVERIFY(page->form()->m_pSerialEdit->isReadOnly());
        QVERIFY(page->close());
        QCOMPARE(g_nDialogShowing, 0);
        QCOMPARE(g_gui_nBurnMode, 0);
        QCOMPARE(g_nBoardInfoMode.load(), 0);
        // The same page again, made once.
        page->form()->m_pWriteDefaultBtn->setEnabled(true);
        w.BurnBoardInfoDialog();
        QVERIFY(page->isVisible());
        QVERIFY(!page->form()->m_pWriteDefaultBtn->isEnabled());
        page->close();
        g_nNeedConnect = 1;
    }
};

QTEST_MAIN(TstBurnEntries)
#include "tst_burn_entries.moc"

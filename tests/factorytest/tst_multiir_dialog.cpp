// The multi-IR test dialog without a board: a failed start and its red status text, the
// connection status and the buttons, the slider values handed on, the model built from a frame
// design, and the sender position texts. With the simulated frame (virtual time): one test at a
// time, a close before the first image, and a frame that goes away.

#include "boards/families/irmult_bulk.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/multiir_drawline.h"
#include "factorytest/multiir_lighttime.h"
#include "factorytest/multiir_sendview.h"
#include "factorytest/multiir_state.h"
#include "factorytest/multiir_test.h"
#include "factorytest/multiir_views.h"
#include "core/pool/pool_hooks.h"
#include "tests/sim/sim_multiir_board.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

using namespace slate::factorytest;
using slate::test::TestInstall;

namespace {

QByteArray shippedLang()
{
    QFile f(qEnvironmentVariable("SLATE_SOURCE_DIR") + QStringLiteral("/resources/Config/lang.dat"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulated frame on the bench (subtype "IRM-SUB-A"), one model listing its subtype, and
// virtual time. At the end the level test is stopped and its reader has ended.
struct FrameOnBench
{
    slate::test::ReaderFixture f;
    slate::test::FakeHidBus bus;
    slate::test::SimMultiIRBoard board{bus, slate::sim::MultiIRGeometry::design("SIM-800x450")};
    FrameOnBench()
    {
        board.hid().fillNewProtocolFlash("IRM-SUB-A", "SN-0042");
        MultiIRInfo m{};
        std::strcpy(m.acSubType, "SIM-MODEL");
        m.supportList = QStringList{QStringLiteral("IRM-SUB-A")};
        m.nTotalRecvNum = 3;
        m.nTotalSendNum = 8;
        for (int j = 0; j < 3; ++j)
            m.nStartID[j] = 2 * j, m.nEndID[j] = 2 * j + 3, m.nSendNum[j] = 4;
        g_astMultiIRInfo[0] = m;
        g_nMultiIRNum = 1;
    }
    ~FrameOnBench()
    {
        g_nIrMultDevTestStop = 1;
        f.pumpUntil([] { return !IRMULTDeviceTest_ReaderRunning(); }, 5000);
        g_nMultiIRNum = 0;
    }
    // Runs a slot of the GUI thread while another thread moves virtual time whenever every
    // thread is blocked (the slot's calls into the test wait on the clock).
    void pumped(const std::function<void()> &slot)
    {
        std::atomic<bool> done{false};
        std::thread pump([&] { f.pumpUntil([&] { return done.load(); }, 60000); });
        slot();
        done = true;
        pump.join();
    }
    // Starts the level test from the dialog: the frame's reader runs in the test mode.
    bool start(MultiIRTest &d)
    {
        pumped([&] { d.StartTest(); });
        return f.pumpUntil([&] { return board.levelInterval() == 50 && board.hid().workMode() == 0xAA; }, 2000);
    }
    std::string path() { return board.hid().path(); }
};

} // namespace

class TstMultiIRDialog : public QObject
{
    Q_OBJECT
    TestInstall m_install;

private slots:
    void initTestCase()
    {
        QCOMPARE(m_install.setUpConfigDir(), 0);
        TestInstall::writeFile(m_install.configDir() + QStringLiteral("/lang.dat"), shippedLang());
        g_strLanguage = QStringLiteral("ENG");
        TestInstall::installShippedLang();
    }

    void failedStartShowsRedText()
    {
        slate::test::FakeHidBus bus; // no board at all
        MultiIRTest d;
        d.DealWithStart();
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        d.StartTest();
        QVERIFY(d.statusLabel()->text().contains(GetLangStr(547)));
        QVERIFY(d.statusLabel()->text().contains(QStringLiteral("red"), Qt::CaseInsensitive));
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(!d.testRunning());
    }

    void connectionStatusSetsTheButtons()
    {
        MultiIRTest d;
        g_nIrMultTestConnected = 1;
        d.SetStartBtnEnabled(true);
        d.SetConnectStatus(); // settling: Start waits for the end of the test, Stop and Save not yet
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("stopButton"))->isEnabled());
        d.ShowImage();
        QVERIFY(d.testRunning());
        d.SetConnectStatus();
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("stopButton"))->isEnabled() && d.findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        g_nIrMultTestConnected = 0; // the board is lost
        d.SetConnectStatus();
        QVERIFY(!d.testRunning());
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("stopButton"))->isEnabled() && !d.findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        QCOMPARE(g_nMultiIRNormalView, 1);
        d.imageWidget()->StopRefreshTimer();
    }

    // The detail buttons follow the test: the error list, the sender view and the LED times
    // while the test runs, the draw line while no board is connected.
    void detailButtons()
    {
        MultiIRTest d;
        const auto enabled = [&](const char *name) { return d.findChild<QPushButton *>(name)->isEnabled(); };
        QVERIFY(!enabled("detailButton") && !enabled("sndInfoButton"));
        QVERIFY(enabled("drawLineButton") && enabled("lightTimeButton"));
        g_nIrMultTestConnected = 1;
        d.SetConnectStatus(); // settling
        QVERIFY(!enabled("detailButton") && !enabled("sndInfoButton") && !enabled("lightTimeButton"));
        QVERIFY(!enabled("drawLineButton"));
        d.ShowImage();
        QVERIFY(enabled("detailButton") && enabled("sndInfoButton") && enabled("lightTimeButton"));
        QVERIFY(d.recvWidget()->isVisible() || !d.isVisible());
        d.SetConnectStatus();
        QVERIFY(!enabled("drawLineButton"));
        g_nIrMultTestConnected = 0;
        d.SetConnectStatus();
        QVERIFY(!enabled("detailButton") && !enabled("sndInfoButton") && !enabled("lightTimeButton"));
        QVERIFY(enabled("drawLineButton") && enabled("startButton"));
        d.imageWidget()->StopRefreshTimer();
    }

    void detailWindowsOpen()
    {
        slate::test::FakeHidBus bus; // no board
        MultiIRTest d;
        d.show();
        // The error list hides the dialog; closing it shows the dialog again.
        d.findChild<QPushButton *>("detailButton")->setEnabled(true);
        d.findChild<QPushButton *>("detailButton")->click();
        QVERIFY(!d.isVisible());
        ErrSendDetailDlg *dlg = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<ErrSendDetailDlg *>(w); e && e->isVisible())
                dlg = e;
        QVERIFY(dlg);
        QTest::keyClick(dlg, Qt::Key_Escape);
        QVERIFY(d.isVisible());

        // The sender view marks itself open until it closes.
        d.findChild<QPushButton *>("sndInfoButton")->setEnabled(true);
        d.findChild<QPushButton *>("sndInfoButton")->click();
        QCOMPARE(g_nSendImgShowing, 1);
        SendImgWidget *view = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<SendImgWidget *>(w); v && v->isVisible())
                view = v;
        QVERIFY(view);
        QVERIFY(view->windowFlags().testFlag(Qt::FramelessWindowHint));
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(g_nSendImgShowing, 0);

        // One LED time window at a time, given the board type.
        g_nLightTimeShowing = 0;
        d.DealWithLightTime();
        QCOMPARE(g_nLightTimeShowing, 1);
        d.DealWithLightTime();
        int open = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<setLightOpenCloseTime *>(w); l && l->isVisible()) {
                ++open;
                l->close();
            }
        QCOMPARE(open, 1);
        QCOMPARE(g_nLightTimeShowing, 0);

        // Without a frame the draw-line test does not start: red text, the window stays hidden.
        d.DealWithDrawLine();
        QVERIFY(d.statusLabel()->text().contains(GetLangStr(547)));
        QVERIFY(d.drawLineWindow() && !d.drawLineWindow()->isVisible());
        QCOMPARE(d.drawLineWindow()->geometry().topLeft(), QPoint(0, 0));
        d.imageWidget()->StopRefreshTimer();
    }

    void slidersReachTheSettings()
    {
        MultiIRTest d;
        d.findChild<QSlider *>(QStringLiteral("diffSlider"))->setValue(22);
        d.findChild<QSlider *>(QStringLiteral("basicSlider"))->setValue(640);
        d.findChild<QSlider *>(QStringLiteral("compareSlider"))->setValue(40);
        d.findChild<QSlider *>(QStringLiteral("intervalSlider"))->setValue(20);
        QCOMPARE(g_nMultiIRDiff, 22);
        QCOMPARE(g_nMultiIRBasic, 640);
        QCOMPARE(g_nMultiIRCompare, 40);
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("diffEdit"))->text(), QStringLiteral("22%"));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("basicEdit"))->text(), QStringLiteral("640"));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("compareEdit"))->text(), QStringLiteral("40%"));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("intervalEdit"))->text(), QStringLiteral("20"));
        // Stop clears both warning lines.
        d.SetWaveHighMsg(QStringLiteral("x"));
        d.SetAdjacentDiffMsg(QStringLiteral("y"));
        d.DealWithStop();
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("waveHighLabel"))->text().isEmpty() && d.findChild<QLabel *>(QStringLiteral("adjacentLabel"))->text().isEmpty());
    }

    // While the test starts or runs, Start stays disabled and a second start opens no second
    // reader on the frame. A close before the first image stops the test, and the frame is back
    // in its no-driver mode before discovery takes it up again.
    void closeBeforeTheFirstImage()
    {
        FrameOnBench bench;
        int modeAtDiscovery = -1;
        poolHooks().deviceScanStart = [&] {
            modeAtDiscovery = bench.board.hid().workMode();
            return 0;
        };
        g_nNeedConnect = 1;
        MultiIRTest d;
        d.show();
        QVERIFY(bench.start(d));
        QVERIFY(!d.testRunning()); // settling: the first image comes 2000 ms after Start
        d.SetConnectStatus();
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        bench.pumped([&] { d.StartTest(); });
        QCOMPARE(bench.bus.openHandles(bench.path()), 1);
        QCOMPARE(bench.board.hid().workMode(), 0xAA);
        QVERIFY(d.statusLabel()->text().isEmpty());

        bench.pumped([&] { d.close(); });
        g_nNeedConnect = 0;
        resetPoolHooks();
        QVERIFY(!IRMULTDeviceTest_ReaderRunning());
        QCOMPARE(g_nIrMultDevTestStop.load(), 1);
        QCOMPARE(bench.board.hid().workMode(), 2);
        QCOMPARE(modeAtDiscovery, 2);
    }

    // A frame that goes away ends the test at once, and the status line says so in red.
    void vanishedFrameSaidInTheStatusLine()
    {
        FrameOnBench bench;
        MultiIRTest d;
        QVERIFY(bench.start(d));
        bench.bus.removeDevice(bench.path());
        QVERIFY(bench.f.pumpUntil([] { return !IRMULTDeviceTest_ReaderRunning(); }, 1000));
        d.SetConnectStatus();
        QVERIFY(d.statusLabel()->text().contains(GetLangStr(940)));
        QVERIFY(d.statusLabel()->text().contains(QStringLiteral("red")));
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("startButton"))->isEnabled());
        d.imageWidget()->StopRefreshTimer();
    }

    // A design of 10 emitters on the bottom and top, 5 on the right and left, two PCBs on the
    // long sides and one on the short ones.
    void modelFromDesign()
    {
        static PcbDesignInfo d{};
        std::memset(&d, 0, sizeof d);
        std::strcpy(d.name, "FRAME-A");
        d.rcvNum = 3;
        d.sndNum = 30;
        d.tbsndnum = 10, d.rlsndnum = 5, d.tbrcvnum = 1, d.rlrcvnum = 1;
        d.tbPcbNum = 2, d.rlPcbNum = 1;
        d.pcbNum = 6;
        const int pcb[6][2] = {{0, 4}, {5, 9}, {10, 14}, {15, 19}, {20, 24}, {25, 29}};
        for (int i = 0; i < 6; ++i)
            d.pcbInfo[i].firstSnd = pcb[i][0], d.pcbInfo[i].lastSnd = pcb[i][1];
        for (int j = 0; j < 3; ++j)
            d.rcvInfo[j].minSnd = 4 * j, d.rcvInfo[j].maxSnd = 4 * j + 7, d.rcvInfo[j].sndNum = 8;
        MultiIRInfo m;
        multiIRModelFromDesign(d, &m);
        QCOMPARE(m.nTotalRecvNum, 3);
        QCOMPARE(m.nSendNum[2], 8);
        QCOMPARE(m.nStartID[2], 8);
        QCOMPARE((QList<int>{m.nBottomStart, m.nBottomEnd, m.nRightStart, m.nRightEnd, m.nTopStart, m.nTopEnd,
                              m.nLeftStart, m.nLeftEnd}),
                 (QList<int>{0, 9, 10, 14, 15, 24, 25, 29}));
        QCOMPARE(m.nRightPcbStart[0], 10);
        QCOMPARE(m.nTopPcbStart[1], 20);
        QCOMPARE(m.nLeftPcbEnd[0], 29);

        // Sender 22: top side, second PCB, third place on it.
        QCOMPARE(multiIRSegmentText(m, 22), GetLangStr(557) + QStringLiteral("2") + GetLangStr(559) +
                                                QStringLiteral("PCB") + GetLangStr(576) + QStringLiteral("3") +
                                                GetLangStr(559) + GetLangStr(579));
        // An id on no side: only the place, -1.
        QCOMPARE(multiIRSegmentText(m, 40),
                 GetLangStr(576) + QStringLiteral("-1") + GetLangStr(559) + GetLangStr(579));
    }
};

QTEST_MAIN(TstMultiIRDialog)
#include "tst_multiir_dialog.moc"

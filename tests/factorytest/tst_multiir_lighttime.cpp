// The LED open/close time window: its texts and first values, the request pair against the
// simulated multi-IR frame (the times and side gains written, the board's bytes read back, the
// values shown again at the next opening), a failed write and a frame that never answers.

#include "boards/families/flash_requests.h"
#include "boards/families/irmult_bulk.h"
#include "boards/families/multiir_leveltest.h"
#include "boards/families/reader_state.h"
#include "boards/hid/hid_protocol.h"
#include "core/settings/lang.h"
#include "factorytest/multiir_lighttime.h"
#include "tests/sim/sim_multiir_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"
#include "ui_multiir_lighttime.h"

#include <QTimer>
#include <QtTest>

using namespace slate::test;

namespace {

QList<int> shown(Ui::setLightOpenCloseTime *ui)
{
    return {ui->lineEditOpenBig->text().toInt(), ui->lineEditOpenSmall->text().toInt(),
            ui->lineEditCloseBig->text().toInt(), ui->lineEditCloseSmall->text().toInt()};
}

QList<int> sliders(Ui::setLightOpenCloseTime *ui)
{
    return {ui->sliderOpenBig->value(), ui->sliderOpenSmall->value(), ui->sliderCloseBig->value(),
            ui->sliderCloseSmall->value()};
}

} // namespace

class TstMultiIRLightTime : public QObject
{
    Q_OBJECT
    TestInstall m_install;

private slots:
    void initTestCase()
    {
        QCOMPARE(m_install.setUpConfigDir(), 0);
        TestInstall::installShippedLang();
        g_strLanguage = QStringLiteral("ENG");
        QVERIFY(!GetLangStr(749).isEmpty());
    }

    void firstOpening()
    {
        auto *w = new setLightOpenCloseTime;
        QCOMPARE(sliders(w->form()), QList<int>({0, 0, 0, 0}));
        QCOMPARE(shown(w->form()), QList<int>({0, 0, 0, 0}));
        QVERIFY(w->form()->lineEditOpenBig->isReadOnly());
        QCOMPARE(w->windowTitle(), GetLangStr(749));
        QCOMPARE(w->form()->groupBoxLightOpen->title(), GetLangStr(750));
        QCOMPARE(w->form()->labelCloseSmall->text(), GetLangStr(753));
        QCOMPARE(w->form()->setBtn->text(), GetLangStr(503));
        QCOMPARE(w->size(), QSize(400, 300));
        QCOMPARE(w->form()->sliderOpenBig->maximum(), 15);
        QCOMPARE(w->form()->sliderCloseSmall->maximum(), 1000);
        // Moving a slider shows its value but keeps the process-wide time.
        w->form()->sliderCloseBig->setValue(9);
        QCOMPARE(w->form()->lineEditCloseBig->text(), QStringLiteral("9"));
        QCOMPARE(g_nLightCloseBig, 0);
        g_nLightTimeShowing = 1;
        QPointer<setLightOpenCloseTime> alive(w);
        w->show();
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(g_nLightTimeShowing, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }

    // The level test's reader serves the request; the first poll, a second after the press,
    // shows the success.
    void requestPairAgainstTheFrame()
    {
        ReaderFixture f;
        FakeHidBus bus;
        SimMultiIRBoard board(bus, slate::sim::MultiIRGeometry::design("SIM-800x450"));
        board.hid().fillNewProtocolFlash("IRM-SUB-A", "SN-0042");
        MultiIRDevInfo info{};
        QCOMPARE(f.runWhilePumping([&] { return IRMULTDeviceTest_Start(50, &info); }), 0);
        QVERIFY(f.pumpUntil([&] { return board.levelInterval() == 50; }, 11000));

        setLightOpenCloseTime w;
        w.SetBoardType(info.boardType);
        w.form()->sliderOpenBig->setValue(15);
        w.form()->sliderOpenSmall->setValue(1000);
        w.form()->sliderCloseBig->setValue(3);
        w.form()->sliderCloseSmall->setValue(250);
        QCOMPARE(shown(w.form()), QList<int>({15, 1000, 3, 250}));
        w.form()->setBtn->click();
        QVERIFY(!w.form()->setBtn->isEnabled());
        QCOMPARE(w.statusTimer()->interval(), 1000);
        QVERIFY(w.statusTimer()->isActive());
        QCOMPARE(w.limitTimer()->interval(), 60000);
        QVERIFY(w.limitTimer()->isSingleShot() && w.limitTimer()->isActive());
        QVERIFY(f.pumpUntil([] { return IRMULTHID_BulkSetIncrInfo_Status() != 1; }, 1000));
        w.CheckSetStatus(); // the first poll
        QVERIFY(w.form()->labelStatus->text().contains(GetLangStr(498)));
        QVERIFY(w.form()->labelStatus->text().contains(QStringLiteral("green")));
        QVERIFY(w.form()->setBtn->isEnabled());
        QVERIFY(!w.statusTimer()->isActive());
        // The answer ends the request's limit: it cannot cut short a later request.
        QVERIFY(!w.limitTimer()->isActive());
        // What the board took: the four times, and side gains 0 (the frame is not a multi-IR
        // controller), which the board's bytes carry as 7 - gain.
        QCOMPARE(board.ledTimes(), (std::array<int, 4>{15, 1000, 3, 250}));
        QCOMPARE(board.sideGainBytes(), (std::array<int, 4>{7, 7, 7, 7}));

        // A multi-IR controller sends the side gains held for the board.
        for (int i = 0; i < 4; ++i)
            g_nSideGain[i] = i + 1;
        w.SetBoardType(13);
        w.form()->setBtn->click();
        QVERIFY(f.pumpUntil([] { return IRMULTHID_BulkSetIncrInfo_Status() != 1; }, 1000));
        w.CheckSetStatus();
        QCOMPARE(board.incrWrites().size(), size_t(2));
        QCOMPARE(board.sideGainBytes(), (std::array<int, 4>{6, 5, 4, 3}));
        for (auto &g : g_nSideGain)
            g = 0;

        QCOMPARE(f.runWhilePumping([] { return IRMULTDeviceTest_Stop(); }), 0);
        QVERIFY(f.pumpUntil([] { return !IRMULTDeviceTest_ReaderRunning(); }, 11000));

        // The next opening shows the values last sent.
        setLightOpenCloseTime again;
        QCOMPARE(sliders(again.form()), QList<int>({15, 1000, 3, 250}));
        QCOMPARE(shown(again.form()), QList<int>({15, 1000, 3, 250}));
    }

    void failedWriteAndNoAnswer()
    {
        setLightOpenCloseTime w;
        w.form()->setBtn->click();
        QCOMPARE(IRMULTHID_BulkSetIncrInfo_Status(), 1);
        w.CheckSetStatus(); // pending: nothing changes
        QVERIFY(w.form()->labelStatus->text().isEmpty());
        QVERIFY(!w.form()->setBtn->isEnabled());
        w.DealWithTimeOut(); // 60 s without an answer
        QVERIFY(w.form()->labelStatus->text().contains(GetLangStr(754)));
        QVERIFY(w.form()->labelStatus->text().contains(QStringLiteral("red")));
        QVERIFY(w.form()->setBtn->isEnabled());
        QVERIFY(!w.statusTimer()->isActive());

        w.form()->setBtn->click();
        QVERIFY(w.form()->labelStatus->text().isEmpty());
        g_nBulkSetIncrStatus = -1; // the reader's write failed
        w.CheckSetStatus();
        QVERIFY(w.form()->labelStatus->text().contains(GetLangStr(506)));
        QVERIFY(w.form()->labelStatus->text().contains(QStringLiteral("red")));
        // A limit that comes after the answer changes nothing.
        w.DealWithTimeOut();
        QVERIFY(w.form()->labelStatus->text().contains(GetLangStr(506)));
        g_nBulkSetIncrStatus = 0;
    }
};

QTEST_MAIN(TstMultiIRLightTime)
#include "tst_multiir_lighttime.moc"

// The hotkey simulation dialog: typed values give one send, the status text, and the clear after
// the delay; bad input sends nothing.

#include "calibration/simulatehotkey.h"
#include "calibration_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace caltest;

class TstSimulateHotkey : public QObject
{
    Q_OBJECT
private slots:
    void sendAndClear()
    {
        CalEnv env;
        QList<QPair<int, int>> sent;
        QPointer<SimulateHotkey> dlg = new SimulateHotkey;
        dlg->setSender([&](int s, int k) { sent.append({s, k}); });
        dlg->setClearDelay(50);
        QCOMPARE(dlg->size(), QSize(650, 600));
        QCOMPARE(dlg->sendButton()->text(), QString("T484"));
        QTest::keyClicks(dlg->solutionEdit(), "16");
        QTest::keyClicks(dlg->keyEdit(), "0");
        QTest::mouseClick(dlg->sendButton(), Qt::LeftButton);
        QCOMPARE(sent, (QList<QPair<int, int>>{{16, 0}}));
        QCOMPARE(dlg->statusLabel()->text(), QString("<h2><font color='green'>T488</font></h2>"));
        savePng(dlg->grab().toImage(), QStringLiteral("simulatehotkey.png"));
        QVERIFY(dlg->statusTimer()->isSingleShot());
        QTRY_VERIFY(dlg->statusLabel()->text().isEmpty());
        QVERIFY(dlg->solutionEdit()->text().isEmpty());
        QVERIFY(dlg->keyEdit()->text().isEmpty());

        // Letters or an empty field: no send, no status.
        dlg->solutionEdit()->setText("3");
        dlg->keyEdit()->setText("x1");
        QCOMPARE(dlg->DealWithSend(), -1);
        dlg->solutionEdit()->clear();
        dlg->keyEdit()->setText("1");
        QCOMPARE(dlg->DealWithSend(), -1);
        QCOMPARE(sent.size(), 1);
        QVERIFY(dlg->statusLabel()->text().isEmpty());

        // Esc closes the dialog and frees the one-tool-window flag.
        int closed = 0;
        slate::calibration::calibrationLinks().toolWindowClosed = [&] { ++closed; };
        QTest::keyClick(dlg.data(), Qt::Key_Escape);
        QCOMPARE(closed, 1);
        QTRY_VERIFY(dlg.isNull());
        slate::calibration::calibrationLinks().toolWindowClosed = nullptr;
    }
};

QTEST_MAIN(TstSimulateHotkey)
#include "tst_simulatehotkey.moc"

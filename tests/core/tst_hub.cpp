// The signal hub: emissions from worker threads reach the main window's slots in the GUI thread
// with their arguments intact; the GUI utilities.

#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "tests/support/recording_prompts.h"

#include <QAction>
#include <QLineEdit>
#include <QtTest>
#include <thread>

// Stands in for the main window: every slot records the thread it ran on and its arguments.
class FakeMainWindow : public QObject
{
    Q_OBJECT
public:
    // Both lists grow together in note(), so threads[i] is the thread that ran calls[i]. They have
    // no lock: the tests read them in the GUI thread, where every slot is expected to have run.
    QList<QThread *> threads;
    QStringList calls;
    // The last structures received are kept whole, because the text in calls names only the board
    // number and type. A second emission of the same kind would overwrite them.
    TESTPOINTINFO point{};
    TESTBUTTONINFO button{};
    QString title, text;
    QWidget *tipsParent = nullptr;

signals:
    // Emitted as the last step of note(), so a spy that has counted n of these can rely on n
    // complete entries in threads and calls.
    void received();

public slots:
    void BoardConnected(int comNo) { note(QStringLiteral("BoardConnected %1").arg(comNo)); }
    void BoardDisconnectd(int comNo) { note(QStringLiteral("BoardDisconnectd %1").arg(comNo)); }
    void GetCalibratePoint(int t, int x, int y)
    {
        note(QStringLiteral("GetCalibratePoint %1 %2 %3").arg(t).arg(x).arg(y));
    }
    void GetOriginData(int t, int x, int y) { note(QStringLiteral("GetOriginData %1 %2 %3").arg(t).arg(x).arg(y)); }
    void GetTestPoint(int comNo, int boardType, TESTPOINTINFO info)
    {
        point = info;
        note(QStringLiteral("GetTestPoint %1 %2").arg(comNo).arg(boardType));
    }
    void GetTestButton(int comNo, TESTBUTTONINFO info)
    {
        button = info;
        note(QStringLiteral("GetTestButton %1").arg(comNo));
    }
    void PenLeftBoard(int comNo) { note(QStringLiteral("PenLeftBoard %1").arg(comNo)); }
    void DoCalibrate(int v) { note(QStringLiteral("DoCalibrate %1").arg(v)); }
    void QuitCalibrate(int comNo) { note(QStringLiteral("QuitCalibrate %1").arg(comNo)); }
    void RefreshMenu() { note(QStringLiteral("RefreshMenu")); }
    void RefreshIRGui() { note(QStringLiteral("RefreshIRGui")); }
    void RefreshCapGui() { note(QStringLiteral("RefreshCapGui")); }
    void SlotMessageWidget(QString t, QString x)
    {
        title = t;
        text = x;
        note(QStringLiteral("SlotMessageWidget"));
    }
    void SlotTipsWidget(QString t, int v, QWidget *parent)
    {
        text = t;
        tipsParent = parent;
        note(QStringLiteral("SlotTipsWidget %1").arg(v));
    }
    void SlotDriverVersionIncorret() { note(QStringLiteral("SlotDriverVersionIncorret")); }

private:
    // Slots that keep a payload store it before they call this, so point, button, title and text
    // are already set when received() goes out. A new slot should keep that order, or a test
    // waiting on the signal could read old values.
    void note(const QString &call)
    {
        threads << QThread::currentThread();
        calls << call;
        emit received();
    }
};

class TstHub : public QObject
{
    Q_OBJECT
private slots:
    // QMetaType::type() gives 0 for a name it does not know. Two failed registrations would
    // therefore compare equal, which is why the last check also asks for a non-zero id. Queued
    // delivery needs these types registered, since the arguments are copied into an event.
    void metaTypesRegisteredByName()
    {
        QCOMPARE(QMetaType::type("TESTPOINTINFO"), GetTestPointInfoTypeId());
        QCOMPARE(QMetaType::type("TESTBUTTONINFO"), GetTestButtonInfoTypeId());
        QVERIFY(GetTestPointInfoTypeId() != 0);
    }

    // Compares the names and the order of the hub's signals with a fixed list, so adding, renaming
    // or moving one of them fails here until the list is changed too.
    void signalsInDeclaredOrder()
    {
        const QStringList expected = {"BoardConnected",
                                      "BoardDisconnectd",
                                      "GetCalibratePoint",
                                      "GetOriginData",
                                      "GetTestPoint",
                                      "GetTestButton",
                                      "PenLeftBoard",
                                      "DoCalibrate",
                                      "QuitCalibrate",
                                      "RefreshMenu",
                                      "RefreshIRGui",
                                      "RefreshCapGui",
                                      "SignalMessageWidget",
                                      "SignalTipsWidget",
                                      "SignalFwStartWritePkg",
                                      "SignalPcbaPcbOut",
                                      "SignalPcbaSampleEnd",
                                      "SignalTriggered",
                                      "SignalRefreshProjectorList",
                                      "SignalDriverVersionIncorrect"};
        const QMetaObject &mo = PUBComClass::staticMetaObject;
        QStringList names;
        // Starting at methodOffset() leaves out the signals inherited from QObject, such as
        // destroyed. The methods that are not signals are skipped by their type.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).methodType() == QMetaMethod::Signal)
                names << QString::fromLatin1(mo.method(i).name());
        QCOMPARE(names, expected);
    }

    // The hub and the window are made in the GUI thread and the emissions come from a worker, so
    // each slot has to be reached through the event queue. The checks cover the thread, the order
    // and the arguments of the calls.
    void workerEmissionsArriveIntactInGuiThread()
    {
        PUBComClass hub;
        FakeMainWindow window;
        QWidget parent;
        hub.ConnectSignals(&window);
        QSignalSpy spy(&window, &FakeMainWindow::received);

        std::thread worker([&] {
            hub.EmitBoardConnected(601);
            // The last twelve arguments count from 1 to 12 in the order in which the fields are
            // read back below, so two swapped fields or a lost one show up as got[i] differing
            // from i + 1.
            hub.EmitGetTestPoint(601, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
            hub.EmitGetTestButton(602, 21, 2, -3, 4, 5, 6);
            hub.EmitSignalMessageWidget(QStringLiteral("title"), QStringLiteral("text \u00e9"));
            hub.EmitSignalTipsWidget(QStringLiteral("tip"), 7, &parent);
            hub.EmitGetCalibratePoint(2, 100, 200);
            // The values -1 and 65535 show that the coordinates travel as full ints: a 16-bit step
            // on the way would change at least one of them.
            hub.EmitGetOriginData(3, -1, 65535);
            hub.EmitPenLeftBoard(5);
            hub.EmitDoCalibrate(1);
            hub.EmitQuitCalibrate(6);
            hub.EmitRefreshMenu();
            hub.EmitRefreshIRGui();
            hub.EmitSignalDriverVersionIncorrect();
            hub.EmitBoardDisconnectd(601);
        });
        worker.join(); // every argument now lives only in the queued events
        // The join above blocks the GUI thread, so the slots run only now, while QTRY_COMPARE
        // spins the event loop. The 14 matches the number of Emit calls in the worker; a new
        // emission there needs this count and the expected list changed as well.
        QTRY_COMPARE(spy.count(), 14);

        for (QThread *t : window.threads)
            QCOMPARE(t, QThread::currentThread());
        // Events posted by one thread to one receiver keep their order, so the list follows the
        // worker's calls line by line. It holds slot names, which differ from the signal names in
        // places: SignalTipsWidget arrives as SlotTipsWidget.
        const QStringList expected = {"BoardConnected 601",        "GetTestPoint 601 8",  "GetTestButton 602",
                                      "SlotMessageWidget",         "SlotTipsWidget 7",    "GetCalibratePoint 2 100 200",
                                      "GetOriginData 3 -1 65535",  "PenLeftBoard 5",      "DoCalibrate 1",
                                      "QuitCalibrate 6",           "RefreshMenu",         "RefreshIRGui",
                                      "SlotDriverVersionIncorret", "BoardDisconnectd 601"};
        QCOMPARE(window.calls, expected);
        const TESTPOINTINFO p = window.point;
        const int got[12] = {p.penID,   p.MTPenID,  p.OrgX,        p.OrgY,        p.pixX,        p.pixY,
                             p.penType, p.inHotkey, p.reserved[0], p.reserved[1], p.reserved[2], p.reserved[3]};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(got[i], i + 1);
        QCOMPARE(window.button.buttonNo, 21);
        QCOMPARE(window.button.posFlag, 2);
        QCOMPARE(window.button.offX, -3);
        QCOMPARE(window.button.offY, 4);
        QCOMPARE(window.button.parm1, 5);
        QCOMPARE(window.button.parm2, 6);
        QCOMPARE(window.title, QStringLiteral("title"));
        // Only the address is compared. The widget is on this test's stack and outlives the
        // delivery, which the queued pointer depends on.
        QCOMPARE(window.tipsParent, &parent);
    }

    // With sender and receiver in the same thread the slot has to run inside the Emit call. No
    // event loop runs between the emission and the check, so a queued connection would leave calls
    // empty and fail.
    void guiThreadEmissionRunsAtOnce()
    {
        PUBComClass hub;
        FakeMainWindow window;
        QAction settings(nullptr);
        QSignalSpy triggered(&settings, &QAction::triggered);
        hub.ConnectSignals(&window, &settings);
        hub.EmitRefreshMenu();
        QCOMPARE(window.calls, QStringList{"RefreshMenu"});
        // The action handed to ConnectSignals as second argument must have fired by the time this
        // returns; the spy is read with no event processing in between.
        hub.PostTriggeredToSetconfigAction();
        QCOMPARE(triggered.count(), 1);
    }

    // A null string gives the same markup as an empty one, with nothing between the font tags.
    void texts()
    {
        QCOMPARE(GUI_GetRedText(QString()), QStringLiteral("<h2><font color='red'></font></h2>"));
        QCOMPARE(GUI_GetGreenText(QStringLiteral("OK")), QStringLiteral("<h2><font color='green'>OK</font></h2>"));
    }

    // The result is -99 whenever the whole text is not a decimal integer. The text "12a" must not
    // be read as 12, nor "0x10" as 16 or 0.
    void lineEditValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("number") << "42" << 42;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("trailing letters") << "12a" << -99;
        QTest::newRow("empty") << "" << -99;
        QTest::newRow("hex is not decimal") << "0x10" << -99;
    }
    void lineEditValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QLineEdit edit(text);
        QCOMPARE(GetLineEditValue(&edit), value);
        QCOMPARE(GetLineEditValue(nullptr), -99);
    }

    // Walks one pool through four states and counts the boxes: no board gives 0, one uncalibrated
    // board gives 1, and the two later calls must leave the count at 1. The pool is global, so the
    // boards are taken out again at the end.
    void noticeOnceForUncalibratedBoards()
    {
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        GUI_NoticeIfNotCalibrate(); // no board: no notice
        QCOMPARE(prompts.boxes().size(), 0);

        CONNECTINFO a{}, b{}, c{};
        a.comNo = 1;
        b.comNo = 2;
        c.comNo = 3;
        g_cPool.AddToPool(a, HOTKEYINFO{}, FREQINFO{});
        g_cPool.AddToPool(b, HOTKEYINFO{}, FREQINFO{});
        g_cPool.AddToPool(c, HOTKEYINFO{}, FREQINFO{});
        // Boards 1 and 3 stay in slots 0 and 2 with slot 1 empty. Slot 0 is then marked
        // calibrated, so the one notice can only come from slot 2, and a scan that stopped at the
        // gap would miss it.
        g_cPool.RemoveFromPool(2); // a gap between the two boards
        g_cPool.CalInfo[0].IsCalibrateOK = 1;
        GUI_NoticeIfNotCalibrate();
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.boxes().first().icon, QMessageBox::Warning);

        // A burn under way holds the notice back; so does a fully calibrated pool.
        poolHooks().burnInProgress = [] { return true; };
        GUI_NoticeIfNotCalibrate();
        // The hook has to go before the next call; left in place, it would hold back the notice by
        // itself and the calibrated case would prove nothing.
        resetPoolHooks();
        g_cPool.CalInfo[2].IsCalibrateOK = 1;
        GUI_NoticeIfNotCalibrate();
        // One count serves both calls above: a box from either of them would make it 2.
        QCOMPARE(prompts.boxes().size(), 1);
        g_cPool.RemoveFromPool(1);
        g_cPool.RemoveFromPool(3);
    }
};

// The tests create widgets, which need a QApplication; this macro sets one up before they run.
QTEST_MAIN(TstHub)
#include "tst_hub.moc"

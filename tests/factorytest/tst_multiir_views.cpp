// The receiver map, the error-detail list and the sender view of the multi-IR frame test: the
// cell layouts for each mirroring mode, the judgement of receivers and senders, the hit test,
// the pick by double click, the text of an abnormal pair, the two columns of the list, the
// receiver lists of the senders and the error senders logged once with a count.

#include "boards/families/multiir_leveltest.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/multiir_sendview.h"
#include "factorytest/multiir_state.h"
#include "factorytest/multiir_views.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>

using namespace slate::factorytest;
using slate::test::TestInstall;

Q_DECLARE_METATYPE(QVector<QRect>)

namespace {

void clearModel(MultiIRInfo &m)
{
    m.supportList.clear();
    std::memset(m.acSubType, 0, sizeof m.acSubType);
    m.nTotalRecvNum = m.nTotalSendNum = m.nCurSendNum = m.nMirroring = 0;
    std::memset(m.nSendNum, 0, sizeof m.nSendNum);
    std::memset(m.nStartID, 0, sizeof m.nStartID);
    std::memset(m.nEndID, 0, sizeof m.nEndID);
    m.nBottomPcbNum = m.nRightPcbNum = m.nTopPcbNum = m.nLeftPcbNum = 0;
    m.nBottomRecvNum = m.nRightRecvNum = m.nTopRecvNum = m.nLeftRecvNum = 0;
}

void setRecv(MultiIRInfo &m, int r, int first, int last)
{
    m.nStartID[r] = first;
    m.nEndID[r] = last;
    m.nSendNum[r] = last - first + 1;
}

// 30 senders: bottom 0..9 (PCBs 0-4, 5-9), right 10..14 (one PCB), top 15..24 (15-19, 20-24),
// left 25..29 (one PCB 25-28, so 29 is on none).
void setSides(MultiIRInfo &m)
{
    m.nTotalSendNum = 30;
    m.nBottomStart = 0, m.nBottomEnd = 9, m.nRightStart = 10, m.nRightEnd = 14;
    m.nTopStart = 15, m.nTopEnd = 24, m.nLeftStart = 25, m.nLeftEnd = 29;
    m.nBottomPcbNum = 2, m.nBottomPcbStart[0] = 0, m.nBottomPcbEnd[0] = 4, m.nBottomPcbStart[1] = 5, m.nBottomPcbEnd[1] = 9;
    m.nRightPcbNum = 1, m.nRightPcbStart[0] = 10, m.nRightPcbEnd[0] = 14;
    m.nTopPcbNum = 2, m.nTopPcbStart[0] = 15, m.nTopPcbEnd[0] = 19, m.nTopPcbStart[1] = 20, m.nTopPcbEnd[1] = 24;
    m.nLeftPcbNum = 1, m.nLeftPcbStart[0] = 25, m.nLeftPcbEnd[0] = 28;
}

struct RecordingHost : RecvImgHost
{
    QStringList calls;
    void SetSelRecv(int r) override { calls << QStringLiteral("sel %1").arg(r); }
    void SetImgSelRecv(int r) override { calls << QStringLiteral("img %1").arg(r); }
    QString GetSelRecvInfo() const override { return QStringLiteral("info"); }
    void SetSelRecvInfo(const QString &t) override { calls << QStringLiteral("show ") + t; }
    void SetImgViewMode(int mode) override { calls << QStringLiteral("view %1").arg(mode); }
};

// Text drawn in red (smoothed edges included).
bool hasRed(const QImage &img, const QRect &box)
{
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = img.valid(x, y) ? img.pixelColor(x, y) : QColor();
            if (c.isValid() && c.red() - c.green() > 80 && c.red() - c.blue() > 80)
                return true;
        }
    return false;
}

void moveTo(QWidget *w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

class TstMultiIRViews : public QObject
{
    Q_OBJECT
    TestInstall m_install;

private slots:
    void initTestCase()
    {
        QCOMPARE(m_install.setUpConfigDir(), 0);
        TestInstall::installShippedLang();
        QVERIFY(!GetLangStr(562).isEmpty());
        g_strLanguage = QStringLiteral("ENG");
    }

    void init()
    {
        MultiIRTest_ClearTables();
        clearModel(g_stCurMultiIRInfo);
        g_nMultiIRDiff = 15, g_nMultiIRCompare = 33, g_nMultiIRBasic = 500;
    }

    // Six receivers: 2 on the bottom, 1 on the right, 2 on the top, 1 on the left. Cells of
    // 380 / 6 = 63 on the horizontal sides and 280 / 4 = 70 on the vertical ones, in 400 x 300.
    void receiverLayout_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QRect>>("cells");
        const auto h = [](int x, int y) { return QRect(x, y, 63, 63); };
        const auto v = [](int x, int y) { return QRect(x, y, 70, 70); };
        QTest::newRow("0") << 0 << QVector<QRect>{h(63, 227), h(189, 227), v(320, 160), h(274, 10), h(148, 10), v(10, 70)};
        QTest::newRow("1 left-right") << 1
                                      << QVector<QRect>{h(264, 227), h(138, 227), v(10, 160), h(63, 10), h(189, 10), v(320, 70)};
        QTest::newRow("2 top-bottom") << 2
                                      << QVector<QRect>{h(63, 10), h(189, 10), v(320, 70), h(274, 227), h(148, 227), v(10, 160)};
        QTest::newRow("3 both") << 3 << QVector<QRect>{h(274, 10), h(148, 10), v(10, 70), h(126, 227), h(252, 227), v(320, 160)};
        QTest::newRow("unknown as 0") << 7
                                      << QVector<QRect>{h(63, 227), h(189, 227), v(320, 160), h(274, 10), h(148, 10), v(10, 70)};
    }
    void receiverLayout()
    {
        QFETCH(int, mode);
        QFETCH(QVector<QRect>, cells);
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 6, m.nBottomRecvNum = 2, m.nRightRecvNum = 1, m.nTopRecvNum = 2;
        const MultiIRRecvLayout l = multiIRRecvLayout(m, mode);
        QCOMPARE(l.cells, cells);
        // Numbers on the side of the cell facing the middle of the frame.
        for (int r = 0; r < 6; ++r) {
            const QRect c = cells[r];
            const QPoint label = c.top() == 227   ? QPoint(c.left(), c.top() - 20)
                                 : c.top() == 10  ? QPoint(c.left(), c.top() + 63)
                                 : c.left() == 320 ? QPoint(c.left() - 20, c.top())
                                                   : QPoint(c.left() + 70, c.top());
            QCOMPARE(l.labels[r], label);
        }
    }

    // A position on a cell's left or top edge is outside it, on its right or bottom edge inside.
    void hitTestAndPick()
    {
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 6, m.nBottomRecvNum = 2, m.nRightRecvNum = 1, m.nTopRecvNum = 2;
        RecvImgWidget w;
        RecordingHost host;
        w.SetHost(&host);
        w.InitRecvLayout();
        QCOMPARE(w.minimumSize(), QSize(400, 300));
        // Receiver 0 covers x 63..125, y 227..289.
        QCOMPARE(w.recvAt({63, 250}), -1);
        QCOMPARE(w.recvAt({64, 250}), 0);
        QCOMPARE(w.recvAt({125, 250}), 0);
        QCOMPARE(w.recvAt({126, 250}), -1);
        QCOMPARE(w.recvAt({100, 227}), -1);
        QCOMPARE(w.recvAt({100, 289}), 0);
        moveTo(&w, {330, 200});
        QCOMPARE(w.hoveredRecv(), 2);

        w.show();
        QTest::mouseDClick(&w, Qt::LeftButton, Qt::NoModifier, {100, 250}); // not running
        QVERIFY(host.calls.isEmpty());
        w.SetRunFlag(1);
        QTest::mouseDClick(&w, Qt::LeftButton, Qt::NoModifier, {100, 250});
        QCOMPARE(host.calls, QStringList({"sel 0", "img 0", "show info", "view 0"}));
        QCOMPARE(w.pickedRecv(), 0);
        QVERIFY(!w.isVisible());
        w.StopRefreshTimer();
    }

    // Receiver 0 sees sender 0 only: green when the level is within the deviation of its
    // reference and not below the basic value.
    void receiverState_data()
    {
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("ref");
        QTest::addColumn<int>("basic");
        QTest::addColumn<int>("state");
        QTest::newRow("within, above basic") << 950 << 1000 << 900 << 0;
        QTest::newRow("within, below basic") << 950 << 1000 << 1000 << 1;
        QTest::newRow("deviation 15% exactly") << 850 << 1000 << 500 << 0;
        QTest::newRow("beyond the deviation") << 849 << 1000 << 500 << 1;
        QTest::newRow("reference 0, level 0, basic 0") << 0 << 0 << 0 << 0;
        QTest::newRow("reference 0, level 0, basic 1") << 0 << 0 << 1 << 1;
        QTest::newRow("reference 0, level 5") << 5 << 0 << 0 << 1;
    }
    void receiverState()
    {
        QFETCH(int, cur);
        QFETCH(int, ref);
        QFETCH(int, basic);
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 2, m.nBottomRecvNum = 1;
        setRecv(m, 0, 0, 0);
        setRecv(m, 1, 1, 2);
        MultiIRTest_SetValues(0, 0, cur, ref);
        RecvImgWidget w;
        w.InitRecvLayout();
        w.SetBasicValue(basic);
        w.updateStates();
        QTEST(w.recvState(0), "state");
        w.StopRefreshTimer();
    }

    // A receiver range beyond the level tables is looked up only within them.
    void modelBeyondTheTables()
    {
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 1000, m.nBottomRecvNum = 1000;
        setRecv(m, 0, 4000, 4000);
        m.nSendNum[0] = 1 << 30;
        RecvImgWidget w;
        w.InitRecvLayout();
        QCOMPARE(w.layout().cells.size(), MULTIIR_MAX_RECV);
        w.updateStates();
        QCOMPARE(w.recvState(0), 1);
        w.StopRefreshTimer();
    }

    void errorText_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("send");
        QTest::addColumn<int>("side"); // text number, 0 for an empty line
        QTest::addColumn<int>("pcb");
        QTest::addColumn<int>("pos");
        QTest::newRow("bottom, mode 0") << 0 << 7 << 555 << 2 << 3;
        QTest::newRow("bottom, mode 1") << 1 << 7 << 555 << 2 << 3;
        QTest::newRow("bottom, mode 2") << 2 << 7 << 557 << 2 << 3;
        QTest::newRow("right, mode 0") << 0 << 12 << 556 << 1 << 3;
        QTest::newRow("right, mode 1") << 1 << 12 << 558 << 1 << 3;
        QTest::newRow("right, mode 2") << 2 << 12 << 556 << 1 << 3;
        QTest::newRow("top, mode 1") << 1 << 22 << 557 << 2 << 3;
        QTest::newRow("top, mode 3") << 3 << 17 << 555 << 1 << 3;
        QTest::newRow("left, mode 0") << 0 << 27 << 558 << 1 << 3;
        QTest::newRow("left, mode 3") << 3 << 27 << 556 << 1 << 3;
        QTest::newRow("left, on no PCB") << 0 << 29 << 558 << -1 << -1;
        QTest::newRow("in no range") << 0 << 30 << 0 << 0 << 0;
    }
    void errorText()
    {
        QFETCH(int, mode);
        QFETCH(int, send);
        QFETCH(int, side);
        QFETCH(int, pcb);
        QFETCH(int, pos);
        setSides(g_stCurMultiIRInfo);
        g_stCurMultiIRInfo.nMirroring = mode;
        QString text = QStringLiteral("old");
        GetErrSendDetailText(send, 4, 321, text);
        if (side == 0) {
            QVERIFY(text.isEmpty());
            return;
        }
        const QString sep = send <= 9 ? QStringLiteral(":") : QStringLiteral(": ");
        QCOMPARE(text, GetLangStr(560) + ":4, " + GetLangStr(554) + sep + QString::number(send) + ", " +
                           GetLangStr(side) + QString::number(pcb) + GetLangStr(559) + "PCB" + GetLangStr(576) +
                           QString::number(pos) + GetLangStr(559) + GetLangStr(579) + ", AD:321");
    }

    // 29 lines in the left column; the 30th starts the right one.
    void errorListColumns()
    {
        setSides(g_stCurMultiIRInfo);
        g_stMultiIRErrLists.clear();
        for (int i = 0; i < 29; ++i) {
            g_stMultiIRErrLists.recvId << 1;
            g_stMultiIRErrLists.sendId << i % 30;
            g_stMultiIRErrLists.value << 100 + i;
        }
        ErrSendDetailDlg dlg;
        QCOMPARE(dlg.minimumSize(), QSize(800, 600));
        QImage img = dlg.renderList();
        QVERIFY(hasRed(img, QRect(0, 0, 320, 20)));    // title
        QVERIFY(hasRed(img, QRect(0, 580, 320, 20)));  // line 29
        QVERIFY(!hasRed(img, QRect(400, 20, 320, 20)));
        g_stMultiIRErrLists.recvId << 1, g_stMultiIRErrLists.sendId << 3, g_stMultiIRErrLists.value << 7;
        img = dlg.renderList();
        QVERIFY(hasRed(img, QRect(400, 20, 320, 20)));
        g_stMultiIRErrLists.clear();
    }

    // Senders in a 1000 x 600 window: intervals X = 980 / 20 = 49 and Y = 580 / 15 = 38.
    void senderLayout_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QRect>>("cells"); // of senders 0, 9, 10, 15, 25
        const auto h = [](int x, int y) { return QRect(x, y, 49, 98); };
        const auto v = [](int x, int y) { return QRect(x, y, 76, 38); };
        QTest::newRow("0") << 0 << QVector<QRect>{h(99, 531), h(540, 531), v(942, 512), h(901, 20), v(20, 88)};
        QTest::newRow("1") << 1 << QVector<QRect>{h(901, 531), h(460, 531), v(20, 512), h(99, 20), v(942, 88)};
        QTest::newRow("2") << 2 << QVector<QRect>{h(99, 20), h(540, 20), v(942, 88), h(901, 531), v(20, 512)};
        QTest::newRow("3") << 3 << QVector<QRect>{h(901, 20), h(460, 20), v(20, 88), h(99, 531), v(942, 512)};
    }
    void senderLayout()
    {
        QFETCH(int, mode);
        QFETCH(QVector<QRect>, cells);
        setSides(g_stCurMultiIRInfo);
        const MultiIRSendLayout l = multiIRSendLayout(g_stCurMultiIRInfo, mode, 1000, 600);
        QCOMPARE(l.X, 49);
        QCOMPARE(l.Y, 38);
        QCOMPARE((QVector<QRect>{l.cells[0], l.cells[9], l.cells[10], l.cells[15], l.cells[25]}), cells);
        QVERIFY(l.cells[30].isNull());
        if (mode == 0) {
            // After sender 4 (end of the first bottom PCB) and sender 14 (right), 45 long.
            QVERIFY(l.pcbMarkers.contains(QLine(344, 595, 344, 550)));
            QVERIFY(l.pcbMarkers.contains(QLine(995, 600 - 5 * 38 - 50, 950, 600 - 5 * 38 - 50)));
        }
    }

    // Receivers 0: senders 0..9, 1: 9..19, 2: 19..29, 3: 3..16. Sender 5 is seen by 0 and 3;
    // sender 9 is the last of receiver 0 and the first of receiver 1.
    void senderJudgement()
    {
        MultiIRInfo &m = g_stCurMultiIRInfo;
        setSides(m);
        m.nTotalRecvNum = 4;
        setRecv(m, 0, 0, 9);
        setRecv(m, 1, 9, 19);
        setRecv(m, 2, 19, 29);
        setRecv(m, 3, 3, 16);
        for (int r = 0; r < 4; ++r)
            for (int s = m.nStartID[r]; s <= m.nEndID[r]; ++s)
                MultiIRTest_SetValues(r, s, 1000, 1000);
        g_nMainScreenX = 1000, g_nMainScreenY = 600;
        SendImgWidget w;
        QCOMPARE(g_alstSendRecvId[5], QList<int>({0, 3}));
        QCOMPARE(g_alstSendRecvId[9], QList<int>({0, 1, 3}));
        w.updateFlags();
        for (int s = 0; s < 30; ++s)
            QVERIFY2(w.errorFlag(s) == 0, qPrintable(QString::number(s)));

        // Not acceptable in the first receiver (far from its reference), acceptable in the
        // second: green.
        MultiIRTest_SetValues(0, 5, 1000, 2000);
        w.updateFlags();
        QCOMPARE(w.errorFlag(5), 0);
        // ... unless it dips in either receiver.
        MultiIRTest_SetValues(3, 4, 3000, 1000);
        MultiIRTest_SetValues(3, 6, 3000, 1000);
        w.updateFlags();
        QCOMPARE(w.dipFlag(5), 1);
        QCOMPARE(w.errorFlag(5), 1);
        // Below the basic value in both: red.
        MultiIRTest_SetValues(0, 12, 0, 0);
        MultiIRTest_SetValues(1, 12, 400, 400);
        MultiIRTest_SetValues(3, 12, 400, 400);
        w.updateFlags();
        QCOMPARE(w.errorFlag(12), 1);
        // The last sender of receiver 0 and the first of receiver 1 never dip there.
        MultiIRTest_SetValues(0, 8, 3000, 3000);
        MultiIRTest_SetValues(1, 10, 3000, 3000);
        w.updateFlags();
        QCOMPARE(w.dipFlag(9), 0);
        QCOMPARE(w.errorFlag(9), 0);
        // The hover box sits beside the cell towards the middle.
        moveTo(&w, w.layout().cells[0].center());
        QCOMPARE(w.hoveredSender(), 0);
        QCOMPARE(w.hoverBox(0), QRect(99, 511, 40, 20));
        QCOMPARE(w.hoverBox(10), QRect(902, 512, 40, 20));
        w.close();
    }

    // A second opening after the model changed lists the receivers of the new model only.
    void secondOpeningTakesTheNewModel()
    {
        MultiIRInfo &m = g_stCurMultiIRInfo;
        setSides(m);
        m.nTotalRecvNum = 2;
        setRecv(m, 0, 0, 9);
        setRecv(m, 1, 5, 14);
        g_nMainScreenX = 1000, g_nMainScreenY = 600;
        {
            SendImgWidget w;
            QCOMPARE(g_alstSendRecvId[7], QList<int>({0, 1}));
        }
        m.nTotalRecvNum = 1;
        m.nTotalSendNum = 10;
        SendImgWidget w;
        QCOMPARE(g_alstSendRecvId[7], QList<int>({0}));
        QVERIFY(g_alstSendRecvId[12].isEmpty());
    }

    // Error senders at every repaint: one line, then a count at most once a second, not a line
    // per sender and repaint.
    void errorSendersLoggedOnce()
    {
        slate::test::FakeClock clock(slate::test::FakeClock::Manual);
        slate::test::ScopedClock scoped(&clock);
        const int level = g_nDebugLevel;
        g_nDebugLevel = 6;
        MultiIRInfo &m = g_stCurMultiIRInfo;
        setSides(m);
        m.nTotalRecvNum = 1;
        setRecv(m, 0, 0, 29); // every level 0: all 30 senders are errors
        g_nMainScreenX = 1000, g_nMainScreenY = 600;
        {
            SendImgWidget w;
            for (int i = 0; i < 10; ++i)
                w.updateFlags();
            clock.advance(1000);
            w.updateFlags();
        }
        Pub_CloseLogFiles();
        g_nDebugLevel = level;
        QStringList got;
        for (const QByteArray &line : TestInstall::readFile(m_install.dataDir() + "/debug_gui.txt").split('\n'))
            if (line.contains("[SendImgWidget::paintEvent()]"))
                got << QString::fromUtf8(line.mid(line.indexOf("()]") + 3));
        QCOMPARE(got, QStringList({"Error SenderID: 0, value1:0, value2:0", "error senders: ... 300 more",
                                 "error senders: ... 29 more"}));
    }
};

QTEST_MAIN(TstMultiIRViews)
#include "tst_multiir_views.moc"

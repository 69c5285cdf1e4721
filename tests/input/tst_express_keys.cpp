// Express keys, physical buttons, the pen tray and the stylus kinds: hits become key chords,
// application messages or program starts by the board's solution.

#include "core/pool/boarddata.h"
#include "input/keys.h"
#include "tests/input/pipeline_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace slate;
using slate::test::FakeClock;
using slate::test::kBoardCom;
using slate::test::PipelineFixture;

namespace {

constexpr int kSolution = 20;

// Solution 20: key 0 a chord (function 7), key 1 to the application or a chord, key 2 to the
// application or a start. Solution 6: key 0 a chord (function 8).
void loadSolutions()
{
    EXPRESSKEYSOLUTION s20;
    s20.id = kSolution;
    s20.buttons = {{1, 7}, {2, 7}, {3, 0}};
    EXPRESSKEYSOLUTION s6;
    s6.id = 6;
    s6.buttons = {{1, 8}};
    Pub_SetExpressKeySolutions({s20, s6});
}

PENPOINTINFO contact(int penID, int penType, int kind, int w = 0, int h = 0)
{
    PENPOINTINFO p{};
    p.penID = penID;
    p.penType = penType;
    p.penKind = kind;
    p.penWidth = w;
    p.penHeight = h;
    p.Xpos = 1000;
    p.Ypos = 1000;
    return p;
}

// Records what reaches the dispatcher while it is installed.
class CursorTap
{
public:
    CursorTap()
    {
        m_tap.cursor = [this](int, const PENPOINTINFO &pt) {
            calls << QStringLiteral("%1:%2:%3").arg(pt.penID).arg(pt.penType).arg(pt.frameFlag);
        };
        input::setEntryTap(&m_tap);
    }
    ~CursorTap() { input::setEntryTap(nullptr); }
    QStringList calls;

private:
    input::EntryTap m_tap;
};

} // namespace

class TstExpressKeys : public QObject
{
    Q_OBJECT

    void setSolution(PipelineFixture &f, int solution, int boardType = 0)
    {
        g_cPool.HotInfo[f.seq].expressKey = solution;
        g_cPool.ConInfo[f.seq].boardType = boardType;
    }

private slots:
    void init()
    {
        loadSolutions();
        g_nManufacture = 1;
        g_nSupportOEMSoftware = 0;
        g_nHotkeyMode = 0;
        g_nDualMode = 0;
        g_nSupportMultiStylusPen = 0;
        g_nUseSocketWithAPP = 0;
        g_nTouchOffLongPress = 0;
    }

    // The same key again within 200 ms fires once; another key fires at once.
    void repeatGuard()
    {
        PipelineFixture f(0, FakeClock::Manual);
        setSolution(f, kSolution);
        DoKeyPress(kBoardCom, 0);
        f.clock.advance(199);
        DoKeyPress(kBoardCom, 0);
        DoKeyPress(kBoardCom, 1);
        f.clock.advance(1);
        DoKeyPress(kBoardCom, 1);
        f.clock.advance(200);
        DoKeyPress(kBoardCom, 1);
        QCOMPARE(f.take(), (QStringList{"key(7)", "key(7)", "key(7)"}));
    }

    // The solutions of "UnifiedDevice.xml" drive the keys: a server-only button presses its
    // chord, an application button goes to the running application.
    void unifiedDeviceSolutions()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/UnifiedDevice.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Solutions>\n"
                   "<solution id=\"21\">\n"
                   "<button id=\"0\" type=\"apponly\">\n"
                   "<button id=\"1\" type=\"serveronly\">\n"
                   "<function content=\"pageup\"/>\n"
                   "</button>\n"
                   "</solution>\n"
                   "</Solutions>\n");
        file.close();
        std::memset(g_astSolutionKeys, 0, sizeof g_astSolutionKeys);
        QCOMPARE(GetXMLInfo(QFile::encodeName(path).constData()), 1);
        Pub_LoadExpressKeySolutions();
        const EXPRESSKEYSOLUTION *sol = Pub_FindExpressKeySolution(21);
        QVERIFY(sol);
        QCOMPARE(int(sol->buttons.size()), 2);
        QVERIFY(!Pub_FindExpressKeySolution(kSolution));

        PipelineFixture f;
        setSolution(f, 21);
        f.appRunning = true;
        DoKeyPress(kBoardCom, 1);
        DoKeyPress(kBoardCom, 0);
        QCOMPARE(f.take(), (QStringList{"key(2)", "button(1,21,0)"}));
    }

    // What a key does, by its key type, the application's state and the solution.
    void keyActions_data()
    {
        QTest::addColumn<int>("solution");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("oemSoftware");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("chord") << kSolution << 0 << true << 0 << QStringList{"key(7)"};
        QTest::newRow("type 2, running") << kSolution << 1 << true << 0 << QStringList{"button(1,20,1)"};
        QTest::newRow("type 2, not running") << kSolution << 1 << false << 0 << QStringList{"key(7)"};
        QTest::newRow("type 3, running") << kSolution << 2 << true << 0 << QStringList{"button(1,20,2)"};
        QTest::newRow("type 3, start") << kSolution << 2 << false << 0 << QStringList{"start(20,2)"};
        QTest::newRow("type 3, OEM software") << kSolution << 2 << false << 1 << QStringList{};
        QTest::newRow("beyond the solution") << kSolution << 3 << true << 0 << QStringList{};
        QTest::newRow("solution 13") << 13 << 4 << false << 0 << QStringList{"button(1,13,4)"};
        QTest::newRow("unknown solution") << 33 << 0 << true << 0 << QStringList{};
        QTest::newRow("key 48") << kSolution << 48 << true << 0 << QStringList{"key(11)"};
        QTest::newRow("key 49") << kSolution << 49 << true << 0 << QStringList{"key(18)"};
    }
    void keyActions()
    {
        QFETCH(int, solution);
        QFETCH(int, key);
        QFETCH(bool, running);
        QFETCH(int, oemSoftware);
        QFETCH(QStringList, calls);
        PipelineFixture f;
        setSolution(f, solution);
        f.appRunning = running;
        g_nSupportOEMSoftware = oemSoftware;
        DoKeyPress(kBoardCom, key);
        QCOMPARE(f.take(), calls);
    }

    // On a board that is not a pen board a key held 900 ms sends one long press to a running
    // application and nothing more; with the hotkey mode 1 only a hold over 3000 ms arms the
    // touch switch.
    void longPress()
    {
        PipelineFixture f(0, FakeClock::Manual);
        setSolution(f, kSolution);
        f.appRunning = true;
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 4, 0, 0, 0, 0, 0);
        f.clock.advance(900);
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 4, 0, 0, 0, 0, 0);
        f.clock.advance(900);
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 4, 0, 0, 0, 0, 0);
        QCOMPARE(f.take(), QStringList{"button(3,20,4)"});
        // The pen leaving fires the pending key: none after a long press.
        DoKeyPress(kBoardCom, g_nPreButtonNo);
        QVERIFY(f.take().isEmpty());

        Pub_ResetKeyState();
        g_nHotkeyMode = 1;
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 5, 0, 0, 0, 0, 0);
        f.clock.advance(2900);
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 5, 0, 0, 0, 0, 0);
        QCOMPARE(int(g_nTouchOffLongPress), 0);
        f.clock.advance(200);
        Pub_ProcessKeyPress(kBoardCom, 1, 1, 5, 0, 0, 0, 0, 0);
        QCOMPARE(int(g_nTouchOffLongPress), 1);
        QVERIFY(f.take().isEmpty());
    }

    // Physical button 1 is key 0 of solution 6: on the test page, held long, and on a pen board
    // fired when the pen leaves the key.
    void physicalButton()
    {
        PipelineFixture f(0, FakeClock::Manual);
        setSolution(f, kSolution);
        f.appRunning = true;
        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_TESTPAGE;
        Pub_ProcessButtonData(kBoardCom, 1);
        QCOMPARE(f.take(), QStringList{"testbutton(0,3)"});

        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_NORMAL;
        Pub_ProcessButtonData(kBoardCom, 1);
        f.clock.advance(900);
        Pub_ProcessButtonData(kBoardCom, 1);
        QCOMPARE(f.take(), QStringList{"button(3,6,0)"});

        Pub_ResetKeyState();
        setSolution(f, 6, 1);
        Pub_ProcessButtonData(kBoardCom, 1);
        QCOMPARE(int(g_nPreButtonNo), 0);
        Pub_ProcessKeyPress(kBoardCom, 1, 3, 1, 3, 0, 0, 0, 0);
        QCOMPARE(f.take(), QStringList{"key(8)"});
        Pub_ProcessButtonData(kBoardCom, 7); // no solution key 6: nothing but the pending key
        QVERIFY(f.take().isEmpty());
        Pub_ProcessButtonData(kBoardCom + 1, 1); // a board without a slot
        QVERIFY(f.take().isEmpty());
    }

    // Pen-tray picks by the slot's work mode.
    void penTray_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("normal") << int(COMSTATUS_NORMAL)
                                << QStringList{QStringLiteral("status(10,%1)").arg(3 * 65536 + 2)};
        QTest::newRow("test page") << int(COMSTATUS_TESTPAGE) << QStringList{"testpoint(2,1,10,0)"};
        QTest::newRow("calibration") << int(COMSTATUS_CALIBRATE) << QStringList{};
    }
    void penTray()
    {
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        PipelineFixture f;
        g_cPool.ConInfo[f.seq].comStatus = status;
        Pub_ProcessPentrayData(kBoardCom, 3, 2);
        QCOMPARE(f.take(), calls);
        g_cPool.ConInfo[f.seq].comStatus = COMSTATUS_NORMAL;
    }

    // Capacitive contacts are sorted by their size after five samples; the buffered samples are
    // then replayed, the first marked as the start of the frame.
    void capacitiveKinds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kind");
        QTest::newRow("50 wide: stylus") << 50 << 50 << 1;
        QTest::newRow("300 high: eraser") << 120 << 300 << 2;
        QTest::newRow("120 wide: bold pen") << 120 << 120 << 3;
    }
    void capacitiveKinds()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, kind);
        PipelineFixture f(15);
        CursorTap tap;
        for (int i = 0; i < 5; ++i)
            Pub_ProcessCapSocketData(kBoardCom, contact(4, 1, 0, width, height));
        QVERIFY(tap.calls.isEmpty());
        QCOMPARE(Pub_CapPenState(f.seq, 4), -1);
        Pub_ProcessCapSocketData(kBoardCom, contact(4, 1, 0, width, height));
        QCOMPARE(Pub_CapPenState(f.seq, 4), kind);
        QCOMPARE(tap.calls, (QStringList{"4:1:1", "4:1:0", "4:1:0", "4:1:0", "4:1:0", "4:1:0"}));
        Pub_ProcessCapSocketData(kBoardCom, contact(4, 3, 0, width, height));
        QCOMPARE(tap.calls.last(), QStringLiteral("4:3:0"));
        QCOMPARE(Pub_CapPenState(f.seq, 4), -1);
    }

    // One stylus pen at a time in the special work mode, unless several are allowed.
    void oneStylusPen()
    {
        PipelineFixture f;
        CursorTap tap;
        Pub_ProcessSpecialModeStylusAndEraserData(kBoardCom, contact(1, 1, 1));
        Pub_ProcessSpecialModeStylusAndEraserData(kBoardCom, contact(2, 1, 1)); // refused
        Pub_ProcessSpecialModeStylusAndEraserData(kBoardCom, contact(2, 3, 1)); // refused
        Pub_ProcessSpecialModeStylusAndEraserData(kBoardCom, contact(3, 1, 2)); // an eraser passes
        g_nSupportMultiStylusPen = 1;
        Pub_ProcessSpecialModeStylusAndEraserData(kBoardCom, contact(2, 1, 1));
        QCOMPARE(tap.calls, (QStringList{"1:1:0", "3:1:0", "2:1:0"}));
    }

    // Stylus and eraser samples become stylus frames (socket mode) and are consumed; the stylus
    // pen is freed at its up; bold pens continue as normal input.
    void stylusFrames()
    {
        PipelineFixture f;
        QStringList frames;
        input::pipelineLinks().stylusFrame = [&](int id, int, int, int code, int kind) {
            frames << QStringLiteral("%1:%2:%3").arg(id).arg(code).arg(kind);
        };
        g_nUseSocketWithAPP = 1;
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 1, 1, contact(1, 1, 1)), 0);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 0, 1, contact(1, 1, 1)), 0);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 0, 1, contact(1, 3, 1)), 0);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 1, 2, contact(2, 1, 2)), 0);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 0, 2, contact(2, 1, 2)), 0);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 1, 3, contact(3, 1, 3)), 3);
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 1, 1, contact(300, 1, 1)), 0);
        QCOMPARE(frames, (QStringList{"1:33:1", "1:32:1", "1:0:1", "2:40:2", "2:36:2"}));
        g_nUseSocketWithAPP = 0;
        frames.clear();
        QCOMPARE(Pub_ProcessStylusData(f.seq, kBoardCom, 1, 1, contact(1, 1, 1)), 0);
        QVERIFY(frames.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstExpressKeys)
#include "tst_express_keys.moc"

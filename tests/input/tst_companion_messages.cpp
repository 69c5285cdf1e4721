// The companion application in window mode: its commands answered through the message bus, the
// notifications the program posts to its window, and the command lines it is started with.

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "input/companion/companion.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "platform/linux/msgbus_local.h"
#include "tests/input/companion_fixture.h"
#include "tests/support/bus_peer.h"
#include "tests/support/inprocess_bus.h"

#include <QTemporaryDir>
#include <QtTest>
#include <set>

using namespace slate;
using slate::bus::LRESULT;
using slate::bus::WindowHandle;
using slate::test::addBoard;
using slate::test::clearPool;

namespace {

// Port number under which the tests add their first board. Tests needing more boards use kCom + 1
// and kCom + 2, and GetSeq(kCom) turns it into the pool position that some of the calls take
// instead.
constexpr int kCom = 31;

// One start request as the process starter received it. The starters here record it and launch
// nothing, so a test can compare the program and its arguments exactly.
struct Started
{
    QString program;
    QStringList args;
};

// Renders the posts to one window in the order they were recorded, with the message number in hex
// and both parameters in decimal: message 0x591 with 30 and 3 becomes "591(30,3)". Messages that
// want a reply are left out, so blocking sends have to be checked in the records themselves.
QString posts(const QList<test::BusRecord> &records, WindowHandle target)
{
    QStringList out;
    for (const auto &r : records)
        if (r.target == target && !r.message.wantsReply)
            out << QStringLiteral("%1(%2,%3)").arg(r.message.msg, 0, 16).arg(r.message.wParam).arg(r.message.lParam);
    return out.join(QLatin1Char(' '));
}

} // namespace

class TstCompanionMessages : public QObject
{
    Q_OBJECT

    test::InProcessBus *m_bus = nullptr;
    // Constructed on m_bus, so cleanup deletes it first.
    test::ScopedBus *m_scoped = nullptr;
    // The program's window, whose handler passes messages to the companion code under test. m_app
    // is the other side: it answers 0 to whatever it receives.
    WindowHandle m_main = 0;
    WindowHandle m_app = 0;
    // Filled by the starter that init installs. Starters installed inside a test append to it as
    // well.
    QList<Started> m_started;

    // Sends a blocking message to the program's window and returns the answer. The result starts
    // at -7, which no test expects, so a send that leaves it unwritten cannot be taken for the
    // answer 0.
    LRESULT send(uint32_t msg, int64_t w, int64_t l)
    {
        LRESULT r = -7;
        m_bus->sendMessageTimeout(m_main, msg, w, l, 1000, &r);
        return r;
    }
    // Registers m_app with command 100. The expected answer depends on the pool, so this works
    // with or without boards. The records are cleared so that later comparisons start after the
    // registration. A failed QCOMPARE returns only from this helper, and the calling test
    // continues.
    void registerApp()
    {
        QCOMPARE(send(UM_WBCOMMANDMSG, 100, int64_t(m_app)), LRESULT(g_cPool.m_nTotalNum > 0 ? 1 : 0));
        m_bus->clearRecords();
    }

private slots:
    // Runs before each test and each data row. The driver settings are globals that outlive a
    // test, so they are put back to known values here, and a new bus gives every run its own
    // windows and records.
    void init()
    {
        m_bus = new test::InProcessBus;
        m_scoped = new test::ScopedBus(m_bus);
        m_main = m_bus->registerWindow(QString::fromLatin1(kMainWindowClass), QString::fromLatin1(kMainWindowTitle),
                                       [](const bus::Message &m) {
                                           // Stays 0 when the handler writes no answer. That is
                                           // why a command without a reply looks like the answer 0
                                           // on the bus.
                                           LRESULT r = 0;
                                           companion::handleWindowMessage(m, &r);
                                           return r;
                                       });
        m_app = m_bus->registerWindow(QStringLiteral("AppWindow"), QStringLiteral("Whiteboard"),
                                      [](const bus::Message &) { return LRESULT(0); });
        companion::resetCompanionState();
        clearPool();
        g_nUseSocketWithAPP = 0;
        g_nHowToStartApp = 1;
        g_nSupportOEMSoftware = 0;
        g_nManufacture = 1;
        g_nPortable = 0;
        settings::copyText(g_szAppPath, int(sizeof(g_szAppPath)), QByteArray("/opt/board/whiteboard"));
        m_started.clear();
        // Reports success but never writes the process id. A test that depends on the id installs
        // its own starter.
        companion::setProcessStarter([this](const QString &p, const QStringList &a, qint64 *) {
            m_started << Started{p, a};
            return true;
        });
    }
    void cleanup()
    {
        // The callbacks capture the test object or locals of a finished test by reference, so they
        // must be dropped before anything can call them again.
        companion::setProcessStarter(nullptr);
        companion::setProcessAlive(nullptr);
        clearPool();
        delete m_scoped;
        delete m_bus;
    }

    // The command table, row by row, through the bus: the answer, or no reply (the bus answers 0).
    void commandTable_data()
    {
        // A type of -1 means that no board is added. The answer column counts only where replied
        // is true.
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("maxPoints");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<int>("answer");
        QTest::newRow("register, no board") << -1 << 0 << 100 << 0 << true << 0;
        QTest::newRow("register, board") << 3 << 0 << 100 << 0 << true << 1;
        QTest::newRow("101") << 3 << 0 << 101 << 0 << true << 0;
        QTest::newRow("235") << 3 << 0 << 235 << 0 << true << 0;
        QTest::newRow("board count") << 3 << 0 << 105 << 0 << true << 1;
        QTest::newRow("board count, none") << -1 << 0 << 105 << 0 << true << 0;
        QTest::newRow("double click") << 3 << 0 << 220 << 0 << true << 1;
        QTest::newRow("board type") << 12 << 0 << 224 << 0 << true << 12;
        // Without a board this query answers 0, while the kind query (229) answers -1 for the same
        // empty pool.
        QTest::newRow("board type, none") << -1 << 0 << 224 << 0 << true << 0;
        QTest::newRow("connected") << 3 << 0 << 225 << 0 << true << 1;
        // The 7 is the solution that commandTable gives to every board it adds, not a value from
        // this row.
        QTest::newRow("solution") << 3 << 0 << 226 << 0 << true << 7;
        // Command 229 maps the board type to another number: 11 gives 7, 10 gives 1 and 5 stays 5.
        // The rows for types 8 and 13 also set the touch point count.
        QTest::newRow("kind, type 11") << 11 << 0 << 229 << 0 << true << 7;
        QTest::newRow("kind, type 8 two points") << 8 << 2 << 229 << 0 << true << 0;
        QTest::newRow("kind, type 13") << 13 << 10 << 229 << 0 << true << 8;
        QTest::newRow("kind, type 10") << 10 << 0 << 229 << 0 << true << 1;
        QTest::newRow("kind, type 5") << 5 << 0 << 229 << 0 << true << 5;
        QTest::newRow("kind, no board") << -1 << 0 << 229 << 0 << true << -1;
        // Mode 3 gives no reply and mode 2 replies 0. Both read as 0 over the bus, so only the
        // direct call in commandTable tells them apart.
        QTest::newRow("pen mode 3") << 3 << 0 << 234 << 3 << false << 0;
        QTest::newRow("pen mode 2, no board reader linked") << 3 << 0 << 234 << 2 << true << 0;
        QTest::newRow("MT pressure, MT off") << 3 << 0 << 241 << 5 << false << 0;
        QTest::newRow("pen notice") << 3 << 0 << 244 << 1 << true << 1;
        QTest::newRow("calibrate") << 3 << 0 << 400 << 0 << false << 0;
        // An unknown command is still replied to, with 0, unlike the calibrate command above.
        QTest::newRow("unknown") << 3 << 0 << 999 << 0 << true << 0;
    }
    // Runs each row twice, first by calling the handler directly, which shows whether there was a
    // reply, then through the bus, which shows only a number. A new row must therefore give the
    // same answer when its command is repeated.
    void commandTable()
    {
        QFETCH(int, boardType);
        QFETCH(int, maxPoints);
        QFETCH(int, command);
        QFETCH(int, value);
        QFETCH(bool, replied);
        QFETCH(int, answer);
        if (boardType >= 0)
            addBoard(kCom, boardType, 7, 0, maxPoints);
        // The row "MT pressure, MT off" depends on this.
        g_nMTSupport = 0;
        const WinMsgReply r = WinAPP_ProcessWinMsg(command, value);
        QCOMPARE(r.replied, replied);
        if (replied)
            QCOMPARE(int(r.value), answer);
        QCOMPARE(int(send(UM_WBCOMMANDMSG, command, value)), replied ? answer : 0);
    }

    // Commands that change driver values; registration clears the Rover gestures; socket mode
    // ignores the window commands.
    void commandEffects()
    {
        // Set to 1 first, so that the 0 checked below can only come from the registration.
        g_nRoverGesture = 1;
        registerApp();
        QCOMPARE(int(g_nRoverGesture), 0);
        QCOMPARE(companion::appWindow(), m_app);
        QVERIFY(IsAppRuning());
        // One command with value 0 turns off both the double click and the right click.
        send(UM_WBCOMMANDMSG, 223, 0);
        QCOMPARE(g_nDoubleClick, 0);
        QCOMPARE(g_nRightClick, 0);
        send(UM_WBCOMMANDMSG, 246, 1);
        QCOMPARE(int(g_nEMIRInputSource), 1);
        send(UM_WBCOMMANDMSG, 245, 1);
        QCOMPARE(companion::otherPenCoordMode(), 1);
        send(UM_WBCOMMANDMSG, 228, 3082);
        QCOMPARE(g_nLanguage, 12);
        // Fills the version before it is queried. The check for a value above 0 further down keeps
        // two unset zeros from passing as a match.
        Pub_InitDriverVersion();
        QCOMPARE(int(send(UM_WBCOMMANDMSG, 460, 0)), g_nDriverVersion);
        QVERIFY(g_nDriverVersion > 0);

        // The double click is still 0 from command 223, and the refused command must leave it so.
        g_nUseSocketWithAPP = 1;
        QCOMPARE(WinAPP_ProcessWinMsg(220, 1).replied, false);
        QCOMPARE(g_nDoubleClick, 0);
        g_nUseSocketWithAPP = 0;

        // A window that went away makes the application absent and the source filter both again.
        m_bus->unregisterWindow(m_app);
        // Set to 1 so that the 2 expected below shows a real change. The handle sent next is still
        // a nonzero number, but its window is gone, so a nonzero handle alone does not make the
        // application present.
        g_nEMIRInputSource = 1;
        companion::resetCompanionState();
        send(UM_WBCOMMANDMSG, 100, int64_t(m_app));
        QVERIFY(!IsAppRuning());
        QCOMPARE(int(g_nEMIRInputSource), 2);
    }

    // A language id holds the primary language in its low 10 bits and the sublanguage above them.
    // The rows around 1025 test the end of a range: 1025 + 15 x 1024 = 16385 still gives 16, and
    // one step further, 17409, gives 2. The id 1033 gives 2 as well.
    void languageMap_data()
    {
        QTest::addColumn<int>("langId");
        QTest::addColumn<int>("language");
        QTest::newRow("2052") << 2052 << 1;
        QTest::newRow("3082") << 3082 << 12;
        QTest::newRow("4108") << 4108 << 13;
        QTest::newRow("2077") << 2077 << 23;
        QTest::newRow("1") << 1 << 16;
        QTest::newRow("1025") << 1025 << 16;
        QTest::newRow("1025 + 15 x 1024") << 1025 + 15 * 1024 << 16;
        QTest::newRow("1025 + 16 x 1024") << 1025 + 16 * 1024 << 2;
        QTest::newRow("missing") << 1033 << 2;
    }
    void languageMap()
    {
        QFETCH(int, langId);
        QFETCH(int, language);
        QCOMPARE(companion::languageOfLangId(langId), language);
    }

    // WM_BOARD_COMM: the query, the registration with its one status post, a handle that is no
    // window; and the dual-pen check.
    void boardCommAndDualPenCheck()
    {
        // The low digit tells whether the pool has a board: 0xA0 while it is empty, 0xA1 once one
        // was added.
        QCOMPARE(int(send(WM_BOARD_COMM, 0x634, 0)), 0xA0);
        addBoard(kCom, 3, 7);
        QCOMPARE(int(send(WM_BOARD_COMM, 0x634, 0)), 0xA1);
        QCOMPARE(int(send(WM_BOARD_COMM, 0x631, 0x7FFF0000)), 0);
        QCOMPARE(int(send(WM_BOARD_COMM, 0x631, int64_t(m_app))), 2);
        QCOMPARE(int(send(WM_BOARD_COMM, 0x631, int64_t(m_app))), 2);
        // Both registrations answered 2, but the repeated one must not post the status a second
        // time.
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("645(2,0)"));
        m_bus->clearRecords();

        // With these the pool holds three boards, of types 3, 4 and 13, yet the check posts only
        // twice, so it is not one post per board. With an empty pool it still posts once, with 0
        // as the first parameter.
        addBoard(kCom + 1, 4, 7);
        addBoard(kCom + 2, 13, 7);
        send(WM_BOARD_DUALPENCHK, 0, 0);
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("645(2,0) 645(2,0)"));
        m_bus->clearRecords();
        clearPool();
        send(WM_BOARD_DUALPENCHK, 0, 0);
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("645(0,0)"));
    }

    // The copy-data reply: the same for an 8-bit text and its UTF-16 form, different for other
    // texts, never 0 for a text, 0 for an empty text or another number.
    void copyDataReply()
    {
        // The answer starts at -1, so a call that writes nothing cannot pass for the 0 expected of
        // empty or unknown data.
        auto reply = [&](uint64_t dw, const QByteArray &bytes) {
            LRESULT r = -1;
            m_bus->sendCopyData(m_main, m_app, dw, bytes, 1000, &r);
            return r;
        };
        // The length must be given because the bytes contain zeros: five letters of two bytes each
        // plus a two-byte terminator make 12.
        const QByteArray utf16("W\0h\0i\0t\0e\0\0\0", 12);
        // The text ends at its first zero byte. Since the answer equals that of the plain UTF-16
        // "White", the "junk" behind the zero has no influence.
        const LRESULT a = reply(COPYDATA_TEXT8, QByteArray("White\0junk", 10));
        QVERIFY(a != 0);
        QCOMPARE(reply(COPYDATA_TEXT16, utf16), a);
        QVERIFY(reply(COPYDATA_TEXT8, "Whitf") != a);
        QCOMPARE(reply(COPYDATA_TEXT8, QByteArray()), LRESULT(0));
        QCOMPARE(reply(77, "White"), LRESULT(0));
        // Only the first 64 characters of a UTF-16 text count.
        QByteArray longText, longUtf16;
        // Builds 80 letters, 160 bytes in UTF-16, without a terminator. The answer must match that
        // of the first 64 letters sent as 8-bit text.
        for (int i = 0; i < 80; ++i) {
            longText.append(char('a' + i % 26));
            longUtf16.append(char('a' + i % 26)).append('\0');
        }
        QCOMPARE(reply(COPYDATA_TEXT16, longUtf16), reply(COPYDATA_TEXT8, longText.left(64)));
    }

    // Notifications to the registered window.
    void buttonsAndPenTray()
    {
        addBoard(kCom, 3, 7);
        registerApp();
        // The button calls take the port number, while APP_EnterSpecialStatus takes the pool
        // position.
        const int seq = g_cPool.GetSeq(kCom);
        // Key 5 of the right strip, pen 2, solution 7.
        WinAPP_SendButtonToApp(kCom, 2, 1, 7, 5, 1, 0, 300);
        // Solution 9 key 3: key down and key up messages.
        WinAPP_SendButtonToApp(kCom, 1, 1, 9, 3, 0, 0, 0);
        // The second parameter of the first post is the position 300 plus 20550000, so 20550300.
        // The single press with solution 9 produces two posts, 5f4 and 5f5.
        QCOMPARE(posts(m_bus->records(), m_app),
                 QStringLiteral("592(14,%1) 5f4(1528,0) 5f5(1529,0)").arg(300 + 20550000));
        m_bus->clearRecords();

        // Pen tray: pen 3, the same pick again, then a board on the second screen.
        APP_EnterSpecialStatus(seq, 10, 3 * 65536);
        // The upper 16 bits carry the pen, so 3 * 65536 picks pen 3. This repeat posts nothing.
        // The later call picks pen 3 again, but for a board placed at 1920 and with 1 in the low
        // half, and is posted as 8 instead of 3.
        APP_EnterSpecialStatus(seq, 10, 3 * 65536);
        addBoard(kCom + 1, 3, 7, 1920);
        APP_EnterSpecialStatus(g_cPool.GetSeq(kCom + 1), 10, 3 * 65536 + 1);
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("591(30,3) 591(30,8)"));
        m_bus->clearRecords();

        // Eraser on and off are blocking sends with the work pen's position.
        APP_EnterSpecialStatus(seq, 8, 0);
        // The state follows the eraser: 8 while it is on, and 3 after status 9 turns it off.
        QCOMPARE(int(g_nAppState), 8);
        APP_EnterSpecialStatus(seq, 9, 0);
        QCOMPARE(int(g_nAppState), 3);
        // Read directly because posts() skips messages that want a reply.
        const auto recs = m_bus->records();
        QCOMPARE(recs.size(), 2);
        QVERIFY(recs[0].message.wantsReply);
        QCOMPARE(recs[0].message.wParam, int64_t(40));
        QCOMPARE(recs[1].message.wParam, int64_t(41));
    }

    // Pens other than the work pen: first down, move, up, only multi-touch ids 1 and 2 unless the
    // application asked for screen pixels.
    void otherPens()
    {
        addBoard(kCom, 3, 7);
        registerApp();
        const int seq = g_cPool.GetSeq(kCom);
        // The ids are stored per board and pen, so Pub_PenIndex combines the pool position with
        // the pen number. Pen 4 gets id 2 and pen 5 gets id 3.
        g_nMTPenID[Pub_PenIndex(seq, 4)] = 2;
        g_nMTPenID[Pub_PenIndex(seq, 5)] = 3;
        WinAPP_SendPenSignal(kCom, 4, 1, 0, 0, 100, 200, 0);
        WinAPP_SendPenSignal(kCom, 4, 1, 0, 0, 110, 210, 0);
        WinAPP_SendPenSignal(kCom, 4, 3, 0, 0, 110, 210, 0);
        WinAPP_SendPenSignal(kCom, 4, 3, 0, 0, 110, 210, 0); // an up without a down
        WinAPP_SendPenSignal(kCom, 5, 1, 0, 0, 100, 200, 0); // id 3: not sent
        // The first parameter packs a code above the x position. The codes fit the id times 3,
        // plus 1 for down, 2 for move and 0 for up: id 2 gives 7, 8 and 6. The first two calls
        // both pass action 1, and only the remembered state makes the second one a move.
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("593(%1,200) 593(%2,210) 593(%3,210)")
                                                     .arg(7 * 65536 + 100)
                                                     .arg(8 * 65536 + 110)
                                                     .arg(6 * 65536 + 110));
        m_bus->clearRecords();
        send(UM_WBCOMMANDMSG, 245, 1); // screen pixels
        // In this mode id 3 is sent too, and the raw range is scaled to the screen: 65535 becomes
        // 1920 across and 1080 down. The code is 3 * 3 + 1 = 10.
        WinAPP_SendPenSignal(kCom, 5, 1, 0, 0, 65535, 65535, 0);
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("593(%1,1080)").arg(10 * 65536 + 1920));
        // init does not set the pen ids itself, so they are put back here for the tests that
        // follow.
        g_nMTPenID[Pub_PenIndex(seq, 4)] = 0;
        g_nMTPenID[Pub_PenIndex(seq, 5)] = 0;
    }

    // Command lines of the application: an argument list, never a command text.
    void startCommandLines_data()
    {
        // The option selects the leading switch. Option 8 has none, and the solution and key are
        // still passed.
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("solution");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("black pen") << 2 << 7 << 3 << QStringList{"-blackpen", "-solutionid=7", "-keyno=3"};
        QTest::newRow("white page") << 0 << 0 << 0 << QStringList{"-maxwhitepage", "-solutionid=0", "-keyno=0"};
        QTest::newRow("rubber") << 4 << 1 << 2 << QStringList{"-rubber", "-solutionid=1", "-keyno=2"};
        QTest::newRow("no option") << 8 << 6 << 1 << QStringList{"-solutionid=6", "-keyno=1"};
    }
    void startCommandLines()
    {
        QFETCH(int, option);
        QFETCH(int, solution);
        QFETCH(int, key);
        QFETCH(QStringList, args);
        APP_Start(option, solution, key);
        // Checked before the list is indexed: a failed QCOMPARE leaves the test, so m_started[0]
        // is not read from an empty list.
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started[0].program, QStringLiteral("/opt/board/whiteboard"));
        QCOMPARE(m_started[0].args, args);
    }

    void startConditions()
    {
        // Two reasons not to start, tried one at a time: start mode 0, then OEM software support.
        // The other setting allows a start in each case, so neither refusal can hide the other.
        g_nHowToStartApp = 0;
        APP_Start(0, 0, 0);
        g_nHowToStartApp = 1;
        g_nSupportOEMSoftware = 1;
        APP_Start(0, 0, 0);
        g_nSupportOEMSoftware = 0;
        QVERIFY(m_started.isEmpty());
        // Portable mode takes the path relative to the program folder.
        g_nPortable = 1;
        // The folder and the relative path are joined with a slash to give
        // "/media/stick/driver/app/whiteboard".
        settings::copyText(g_szAppDir, int(sizeof(g_szAppDir)), QByteArray("/media/stick/driver"));
        settings::copyText(g_szAppPath, int(sizeof(g_szAppPath)), QByteArray("app/whiteboard"));
        APP_Start(1, 0, 0);
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started[0].program, QStringLiteral("/media/stick/driver/app/whiteboard"));
        // A key of solution 13 with manufacturer 23 runs a verb; a pen-tray pick of solution 14 a tool.
        m_started.clear();
        g_nPortable = 0;
        settings::copyText(g_szAppPath, int(sizeof(g_szAppPath)), QByteArray("/opt/wb"));
        // The board's solution, 14, matters for the tray pick. The key press passes its own
        // solution, 13, as an argument.
        addBoard(kCom, 3, 14);
        g_nManufacture = 23;
        WinAPP_SendButtonToApp(kCom, 1, 1, 13, 2, 0, 0, 0);
        // Put back before the tray pick, which therefore runs without manufacturer 23.
        g_nManufacture = 1;
        APP_EnterSpecialStatus(g_cPool.GetSeq(kCom), 10, 4 * 65536);
        QCOMPARE(m_started.size(), 2);
        QCOMPARE(m_started[0].args, (QStringList{"document", "next"}));
        QCOMPARE(m_started[1].args, (QStringList{"drawing", "eraser"}));
    }

    // Pen-tray picks in a burst start the application once: no second start while the started
    // process runs (starting up, before it registers), again once it has exited.
    void noSecondStartWhileTheStartedAppRuns()
    {
        // A small process table: the starter adds an id, the alive check looks it up, and clearing
        // the set ends every process.
        std::set<qint64> running;
        qint64 nextPid = 500;
        companion::setProcessStarter([&](const QString &p, const QStringList &a, qint64 *pid) {
            // The first start gets id 500 and the next one 501.
            m_started << Started{p, a};
            *pid = nextPid++;
            running.insert(*pid);
            return true;
        });
        companion::setProcessAlive([&](qint64 pid) { return running.count(pid) > 0; });
        addBoard(kCom, 3, 1);
        const int seq = g_cPool.GetSeq(kCom);
        // The picks cycle through pens 1 to 4, so no two in a row are equal and none can be
        // dropped as a repeat of the same pen. The first one starts the application, and the other
        // 483 must not.
        for (int i = 0; i < 484; ++i) // the tray's pens in turn, none of them registered yet
            APP_EnterSpecialStatus(seq, 10, (1 + i % 4) * 65536);
        // A card goes through the same check, so it starts nothing either.
        NFCStartApp("card");
        QCOMPARE(m_started.size(), 1);
        running.clear(); // the application ends
        // The burst ended on pen 4 (483 % 4 = 3), so pen 2 is a new pick. It starts the
        // application with the same switch as option 2 in the command-line table.
        APP_EnterSpecialStatus(seq, 10, 2 * 65536);
        QCOMPARE(m_started.size(), 2);
        QCOMPARE(m_started[1].args.first(), QStringLiteral("-blackpen"));
        // A start that failed leaves nothing to wait for.
        companion::setProcessStarter([&](const QString &, const QStringList &, qint64 *) { return false; });
        // Ends process 501, as otherwise the running application would block the next start before
        // the failing starter was even called.
        running.clear();
        APP_Start(0, 0, 0);
        companion::setProcessStarter([&](const QString &p, const QStringList &a, qint64 *) {
            m_started << Started{p, a};
            return true;
        });
        APP_Start(0, 0, 0);
        // Two starts from before plus the one after the failure. The failed attempt was not
        // recorded.
        QCOMPARE(m_started.size(), 3);
    }

    // The card's text: its own argument, without control characters, bounded; or copy data to a
    // running application.
    void nfcText()
    {
        // The newline, 0x01 and 0x7f must disappear, while the quote and the semicolon stay: the
        // text is passed as one argument, not through a shell. The 400 added letters make it long
        // enough to reach the limit.
        QByteArray card("room 12\n\"; rm -rf ~ #\x01\x7f");
        card += QByteArray(400, 'x');
        NFCStartApp(card);
        QCOMPARE(m_started.size(), 1);
        // A card start carries only the switch and the text, without the solution and key
        // arguments of APP_Start.
        QCOMPARE(m_started[0].args.size(), 2);
        QCOMPARE(m_started[0].args[0], QStringLiteral("-nfcstr"));
        const QByteArray passed = m_started[0].args[1].toUtf8();
        QVERIFY(passed.startsWith("room 12\"; rm -rf ~ #xxx"));
        QCOMPARE(passed.size(), kMaxNfcText);
        // Compared as unsigned, since a plain char may be signed and bytes from 0x80 up would then
        // look smaller than 0x20.
        for (char c : passed)
            QVERIFY(uchar(c) >= 0x20 && uchar(c) != 0x7f);

        // There is no board here, so the registration answers 0, but the application still counts
        // as running.
        registerApp();
        m_started.clear();
        NFCStartApp("tag\x02 7");
        QVERIFY(m_started.isEmpty());
        const auto recs = m_bus->records();
        QCOMPARE(recs.size(), 1);
        QVERIFY(recs[0].message.hasCopyData);
        QCOMPARE(recs[0].message.dwData, uint64_t(0));
        // "-nfcstr tag 7" is 13 characters. The 14th byte is the terminating zero, which is sent
        // along, so the length has to be given.
        QCOMPARE(recs[0].message.copyData, QByteArray("-nfcstr tag 7\0", 14));

        // Start mode 0 also stops the text from being sent to an application that is already
        // registered.
        g_nHowToStartApp = 0;
        m_bus->clearRecords();
        NFCStartApp("tag");
        QVERIFY(m_bus->records().isEmpty());
    }

    // Connection changes: a notice to a running application, or its start (mode 3).
    void connectedChanged()
    {
        // Nothing is registered yet, so the connection starts the application. After the
        // registration the same function posts a notice instead: 591(10,0) for the disconnection,
        // and 645(2,0) for a connection with OEM software support on.
        g_nHowToStartApp = 3;
        WinApp_ConnectedChanged(1);
        QCOMPARE(m_started.size(), 1);
        registerApp();
        WinApp_ConnectedChanged(0);
        g_nSupportOEMSoftware = 1;
        WinApp_ConnectedChanged(1);
        QCOMPARE(posts(m_bus->records(), m_app), QStringLiteral("591(10,0) 645(2,0)"));
    }

    // One round trip over the real local-socket bus: the program's window in its own thread, the
    // application sending from this one.
    void localSocketRoundTrip()
    {
        // Declared before the bus, so the folder is removed only after the bus that uses it is
        // gone.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        bus::LocalSocketBus real(dir.path());
        // Replaces the in-process bus for this test. It is switched back at the end, before the
        // local bus goes out of scope.
        bus::setMessageBus(&real);
        addBoard(kCom, 12, 9);
        {
            // Lives in an inner block so that the program's window is gone before the bus is
            // switched back and destroyed.
            test::BusPeer program(real, QString::fromLatin1(kMainWindowClass), QString::fromLatin1(kMainWindowTitle),
                                  [](const bus::Message &m) {
                                      LRESULT r = 0;
                                      companion::handleWindowMessage(m, &r);
                                      return r;
                                  });
            const WindowHandle w =
                real.findWindow(QString::fromLatin1(kMainWindowClass), QString::fromLatin1(kMainWindowTitle));
            QCOMPARE(w, program.window());
            LRESULT r = 0;
            QVERIFY(real.sendMessageTimeout(w, UM_WBCOMMANDMSG, 226, 0, 2000, &r));
            // The solution given to the board above.
            QCOMPARE(r, LRESULT(9));
            QVERIFY(real.sendMessageTimeout(w, WM_BOARD_COMM, 0x634, 0, 2000, &r));
            QCOMPARE(r, LRESULT(0xA1));
            // Sent with 0 as the sender, so a text is answered without a sending window. The
            // result must equal what copyDataReply gives when called directly.
            QVERIFY(real.sendCopyData(w, 0, COPYDATA_TEXT8, "White", 2000, &r));
            QCOMPARE(r, companion::copyDataReply("White"));
        }
        bus::setMessageBus(m_bus);
    }
};

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TstCompanionMessages)
#include "tst_companion_messages.moc"

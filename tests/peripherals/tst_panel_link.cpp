// The control-panel link against a simulated panel on a pseudo-terminal: the handshake at 19200
// baud, a panel found once per run, an answer with a wrong end byte, a command with its retry, a
// frame refused before the port is opened, and the panel's heartbeat caught on a loopback
// receiver, all in virtual time.

#include "core/settings/cfgvars.h"
#include "peripherals/peripheral_services.h"
#include "tests/sim/control_panel.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/udp_receiver.h"

#include <QTcpServer>
#include <QtTest>
#include <cstring>

using namespace slate::test;
using slate::sim::ControlPanel;

namespace {

int32_t int32At(const QByteArray &d, int at)
{
    int32_t v = 0;
    std::memcpy(&v, d.constData() + at, 4);
    return v;
}

} // namespace

class TestPanelLink : public QObject
{
    Q_OBJECT

    // Scans the board's port on a thread of its own while virtual time moves.
    int scan(ReaderFixture &f, const QByteArray &path)
    {
        return f.runWhilePumping([&] { return PanelCOM_Scan(path.constData()); });
    }

private slots:
    void init()
    {
        PanelCOM_Reset();
        peripheralLinks() = PeripheralLinks();
        g_szHeartbeatGroup[0] = 0;
        g_nHeartbeatPort = 8999;
        // A panel found starts the control services: on free loopback ports here.
        controlServiceLinks().appPort = 0;
        controlServiceLinks().centralPort = 0;
    }
    void cleanup()
    {
        PanelCOM_Reset();
        StopControlServices();
        peripheralLinks() = PeripheralLinks();
        controlServiceLinks() = ControlServiceLinks();
    }

    void handshakeFindsPanelOnce()
    {
        ReaderFixture f;
        PtyBoard board(21);
        QVERIFY(board.ok());
        ControlPanel panel;
        board.runScript([&](const QByteArray &rx) { return panel.answer(rx); });
        f.peerIdle = [&] { return board.scriptIdle(); };

        QCOMPARE(PanelCOM_Scan(nullptr), -1);
        QCOMPARE(scan(f, board.comName()), 0);
        QCOMPARE(board.baudRate(), 19200);
        QCOMPARE(panel.frames(), QList<QByteArray>{QByteArray::fromHex("7F0899A2B3C402FF0131CF")});
        QCOMPARE(g_stPanelInfo.state.load(), 1);
        QCOMPARE(QByteArray(g_stPanelInfo.path), board.comName());
        QCOMPARE(g_stPanelInfo.baud, 19200);
        QCOMPARE(QByteArray(g_stPanelInfo.model), QByteArray("panel-472.8"));
        // Found once per run: any later path answers 0 without a port being opened.
        QCOMPARE(scan(f, "\\\\.\\COM97"), 0);
        QCOMPARE(scan(f, board.comName()), 0);
        QCOMPARE(panel.frames().size(), 1);
        board.stopScript();
        PanelCOM_Reset();
    }

    void notAPanel_data()
    {
        QTest::addColumn<bool>("badEnd");
        QTest::addColumn<bool>("silent");
        QTest::newRow("right byte 9, wrong end byte") << true << false;
        QTest::newRow("silent") << false << true;
    }
    void notAPanel()
    {
        QFETCH(bool, badEnd);
        QFETCH(bool, silent);
        ReaderFixture f;
        PtyBoard board(22);
        QVERIFY(board.ok());
        ControlPanel panel;
        panel.badEndByte = badEnd;
        panel.silent = silent;
        board.runScript([&](const QByteArray &rx) { return panel.answer(rx); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        QCOMPARE(scan(f, board.comName()), 1);
        QCOMPARE(g_stPanelInfo.state.load(), 0);
        QCOMPARE(scan(f, "\\\\.\\COM97"), 1); // nothing there to open
        board.stopScript();
    }

    void commandWithRetry()
    {
        ReaderFixture f;
        PtyBoard board(23);
        QVERIFY(board.ok());
        ControlPanel panel;
        board.runScript([&](const QByteArray &rx) { return panel.answer(rx); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        unsigned char answer[PANEL_ANSWER_LEN] = {};
        const QByteArray cmd = ControlPanel::command(0x35);
        auto send = [&](const QByteArray &frame) {
            return f.runWhilePumping([&] {
                return SendCtrlCmdToPanel_Start(reinterpret_cast<const unsigned char *>(frame.constData()), answer);
            });
        };
        // No panel known yet: no port to open.
        QCOMPARE(send(cmd), 1);
        QCOMPARE(scan(f, board.comName()), 0);

        QCOMPARE(send(cmd), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(answer), 12), QByteArray::fromHex("7F0A99A2B3C402FF013500CF"));
        QCOMPARE(panel.frames().size(), 2);
        QCOMPARE(panel.frames().last(), cmd);

        // The first attempt goes unanswered: the frame is sent again.
        panel.ignoreNext = 1;
        QCOMPARE(send(cmd), 0);
        QCOMPARE(panel.frames().size(), 4);
        QCOMPARE(panel.frames().at(2), cmd);
        QCOMPARE(panel.frames().at(3), cmd);

        // A panel that is gone fails after two attempts.
        panel.silent = true;
        QCOMPARE(send(cmd), 1);
        QCOMPARE(panel.frames().size(), 6);

        // A frame that does not begin 7F 08 is refused before the port is opened.
        QCOMPARE(send(QByteArray::fromHex("7F0999A2B3C402FF0135CF")), -1);
        QCOMPARE(panel.frames().size(), 6);
        QCOMPARE(SendCtrlCmdToPanel_Start(nullptr, answer), -1);
        board.stopScript();
        PanelCOM_Reset();
    }

    void heartbeat()
    {
        ReaderFixture f;
        HeartbeatReceiver rx;
        QVERIFY(rx.port() > 0);
        // Announced only while the control services accept peers beyond loopback.
        std::atomic<bool> open{false};
        peripheralLinks().controlServicesBeyondLoopback = [&] { return open.load(); };

        PtyBoard board(24);
        QVERIFY(board.ok());
        ControlPanel panel;
        board.runScript([&](const QByteArray &r) { return panel.answer(r); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        QCOMPARE(scan(f, board.comName()), 0);
        const int64_t started = f.now();
        f.pump(4500);
        QVERIFY(rx.take().isEmpty());

        open = true;
        QByteArray d;
        QVERIFY(f.pumpUntil([&] { return !(d = rx.take()).isEmpty(); }, 2100));
        const int64_t first = f.now();
        QCOMPARE(d.size(), 64);
        QCOMPARE(d.left(20), QByteArray("tolvdevice") + QByteArray(10, '\0'));
        QCOMPARE(int32At(d, 20), 0);
        QCOMPARE(d.mid(24, 10), QByteArray("panel-ops") + QByteArray(1, '\0'));
        QCOMPARE(d.mid(34, 26), QByteArray(26, '\0'));
        QCOMPARE(int32At(d, 60), 8487);
        // On the 2000 ms beat counted from the thread's start, which the scan makes a few virtual
        // milliseconds before it returns when the machine is slow: within 5 ms of a beat either way.
        const int64_t offBeat = (first - started) % 2000;
        QVERIFY2(offBeat <= 5 || offBeat >= 1995, qPrintable(QString::number(first - started)));
        QVERIFY(f.pumpUntil([&] { return !rx.take().isEmpty(); }, 2100));
        const int64_t second = f.now();
        QVERIFY2(second - first >= 2000 && second - first <= 2005, qPrintable(QString::number(second - first)));
        board.stopScript();
        PanelCOM_Reset();
    }

    // The heartbeat announces the control services: while neither could take its port there is
    // none; once one listens, it comes.
    void heartbeatOnlyWhileAServiceListens()
    {
        ReaderFixture f;
        HeartbeatReceiver rx;
        QVERIFY(rx.port() > 0);
        peripheralLinks().controlServicesBeyondLoopback = [] { return true; };
        // Both service ports are taken by another listener.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        controlServiceLinks().appPort = other.serverPort();
        controlServiceLinks().centralPort = other.serverPort();

        PtyBoard board(25);
        QVERIFY(board.ok());
        ControlPanel panel;
        board.runScript([&](const QByteArray &r) { return panel.answer(r); });
        f.peerIdle = [&] { return board.scriptIdle(); };
        QCOMPARE(scan(f, board.comName()), 0);
        QVERIFY(waitReal([] { return g_com_nNfcSocketThreadId.load() == 0 && g_com_nCenCtrlSocketThreadId.load() == 0; }));
        f.pump(4500);
        QVERIFY(rx.take().isEmpty());

        controlServiceLinks().centralPort = 0;
        StartCentralCtrlSocketServiceThread();
        QVERIFY(waitReal([] { return ControlService_ListenPort(true) != 0; }));
        QVERIFY(f.pumpUntil([&] { return rx.take().size() == 64; }, 2100));
        board.stopScript();
        PanelCOM_Reset();
    }
};

QTEST_GUILESS_MAIN(TestPanelLink)
#include "tst_panel_link.moc"

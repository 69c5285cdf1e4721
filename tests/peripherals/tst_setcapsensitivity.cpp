// The capacitive sensitivity window: the sensitivity shown from the settings or the board, the
// slider and edit pairs, the request each button raises (command type and the controls' values),
// the poll ending in success, the limit ending in failure, and an apply reaching a simulated
// capacitive HID board through its reader.

#include "boards/families/flash_requests.h"
#include "boards/families/hid_readers.h"
#include "boards/families/reader_state.h"
#include "boards/families/touch_connect.h"
#include "boards/transport/hid_device.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "burning/burn_state.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/vos_thread.h"
#include "peripherals/setup/setcapsensitivity.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_hid_bus.h"
#include "tests/support/reader_fixture.h"
#include "ui_setcapsensitivity.h"

#include <QTimer>
#include <cstring>
#include <thread>

using namespace setuptest;
using namespace slate::test;

namespace {

struct Request
{
    int type, lmd, cover, realtime, edge, stylus;
    bool operator==(const Request &o) const
    {
        return type == o.type && lmd == o.lmd && cover == o.cover && realtime == o.realtime && edge == o.edge &&
               stylus == o.stylus;
    }
};

// How the board answers a request in the poll.
enum Outcome { Served, Refused, TimedOut };

Request pending()
{
    return {CAPHIDAdjustLMD_Status(),      g_com_nCapSetLMDValue.load(),  g_com_nCapSetLMDParm[0].load(),
            g_com_nCapSetLMDParm[1].load(), g_com_nCapSetLMDParm[2].load(), g_com_nCapSetLMDParm[3].load()};
}

} // namespace

namespace QTest {
template <>
char *toString(const Request &r)
{
    return qstrdup(QByteArray("type ") + QByteArray::number(r.type) + " lmd " + QByteArray::number(r.lmd) +
                   " cover " + QByteArray::number(r.cover) + " realtime " + QByteArray::number(r.realtime) +
                   " edge " + QByteArray::number(r.edge) + " stylus " + QByteArray::number(r.stylus));
}
} // namespace QTest

class TestSetCapSensitivity : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_com_nCapSetLMDStatus = 0;
        g_nCapLMD = 0;
    }
    void cleanup()
    {
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            if (g_cPool.IsUsed(s))
                g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
    }

    // The stored value wins; a missing key or 0 falls back to the board's current value.
    void loadsTheSensitivity_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("stored") << QByteArray("CAPPARAM/sensivityvalue") << 150;
        QTest::newRow("missing") << QByteArray() << 99;
        QTest::newRow("zero") << QByteArray("zero") << 99;
    }
    void loadsTheSensitivity()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, shown);
        SetupEnv env;
        g_nCapLMD = 99;
        if (stored == "zero")
            SaveCapSensitivityValue(0);
        else if (!stored.isEmpty())
            SaveCapSensitivityValue(150);
        SetCapSensitivity w;
        QCOMPARE(w.form()->capSenSlider->value(), shown);
        QCOMPARE(w.form()->capSenLineEdit->text(), QString::number(shown));
        QCOMPARE(w.windowTitle(), QStringLiteral("T724"));
        QCOMPARE(w.form()->saveButton->text(), QStringLiteral("T726"));
    }

    // 300 is refused by the sensitivity edit's validator; the edge edit takes it and its slider
    // clamps it to 255; a text that is no number sets 0.
    void slidersAndEdits()
    {
        SetupEnv env;
        SetCapSensitivity w;
        Ui::SetCapSensitivity *ui = w.form();
        ui->capSenSlider->setValue(40);
        ui->capSenLineEdit->clear();
        QTest::keyClicks(ui->capSenLineEdit, QStringLiteral("300"));
        QVERIFY(!ui->capSenLineEdit->hasAcceptableInput());
        QTest::keyClick(ui->capSenLineEdit, Qt::Key_Return);
        QCOMPARE(ui->capSenSlider->value(), 40);
        ui->capEdgeSenEdit->setText(QStringLiteral("300"));
        w.on_capEdgeSenEdit_editingFinished();
        QCOMPARE(ui->capEdgeSenSlider->value(), 255);
        QCOMPARE(ui->capEdgeSenEdit->text(), QStringLiteral("255"));
        ui->capRealTimeSlider->setValue(-127);
        QCOMPARE(ui->capRealTimeDlyEdit->text(), QStringLiteral("-127"));
        ui->capRealTimeDlyEdit->setText(QStringLiteral("x"));
        w.on_capRealTimeDlyEdit_editingFinished();
        QCOMPARE(ui->capRealTimeSlider->value(), 0);
    }

    // Each button raises its command with the controls' values, shows its text and leaves only
    // its own button enabled; the board serving it ends the poll with the success text, a refused
    // request (flag -1) at the next poll and the limit with the failure text.
    void requests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        QTest::newRow("apply served") << 1 << 500 << 5000 << "T728" << int(Served);
        QTest::newRow("apply refused") << 1 << 500 << 5000 << "T728" << int(Refused);
        QTest::newRow("apply timed out") << 1 << 500 << 5000 << "T728" << int(TimedOut);
        QTest::newRow("save served") << 2 << 1000 << 120000 << "T728" << int(Served);
        QTest::newRow("save refused") << 2 << 1000 << 120000 << "T728" << int(Refused);
        QTest::newRow("save timed out") << 2 << 1000 << 120000 << "T728" << int(TimedOut);
        QTest::newRow("defaults served") << 3 << 500 << 5000 << "T729" << int(Served);
        QTest::newRow("defaults refused") << 3 << 500 << 5000 << "T729" << int(Refused);
        QTest::newRow("defaults timed out") << 3 << 500 << 5000 << "T729" << int(TimedOut);
    }
    void requests()
    {
        QFETCH(int, type);
        QFETCH(int, pollMs);
        QFETCH(int, limitMs);
        QFETCH(QString, text);
        QFETCH(int, outcome);
        const bool served = outcome == Served;
        SetupEnv env;
        g_nCapLMD = 70;
        SetCapSensitivity w;
        Ui::SetCapSensitivity *ui = w.form();
        ui->capSenSlider->setValue(120);
        ui->capBlackBrdCover->setChecked(true);
        ui->capRealTimeSlider->setValue(-5);
        ui->capEdgeSenSlider->setValue(33);
        QPushButton *buttons[3] = {ui->okButton, ui->saveButton, ui->defaultButton};
        buttons[type - 1]->click();
        // Restoring the defaults moves the sensitivity back to the board's value first.
        QCOMPARE(pending(), (Request{type, type == 3 ? 70 : 120, 1, -5, 33, 0}));
        QCOMPARE(plain(ui->statusLabel->text()), text);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(buttons[k]->isEnabled(), k == type - 1);
        QVERIFY(w.queryTimer(type)->isActive());
        QCOMPARE(w.queryTimer(type)->interval(), pollMs);
        QVERIFY(w.limitTimer(type)->isActive());
        QCOMPARE(w.limitTimer(type)->interval(), limitMs);
        // Apply also keeps the value in the settings.
        QCOMPARE(env.stored("CAPPARAM/sensivityvalue"), type == 1 ? QStringLiteral("120") : QString());

        QMetaObject::invokeMethod(&w, qPrintable(QStringLiteral("SloTQueryTimerOut%1").arg(type)));
        QVERIFY(w.queryTimer(type)->isActive()); // not served yet: nothing changes
        QCOMPARE(plain(ui->statusLabel->text()), text);
        if (outcome != TimedOut) {
            g_com_nCapSetLMDStatus = served ? 0 : -1;
            QMetaObject::invokeMethod(&w, qPrintable(QStringLiteral("SloTQueryTimerOut%1").arg(type)));
            QCOMPARE(plain(ui->statusLabel->text()), served ? QStringLiteral("T591") : QStringLiteral("T546"));
            QVERIFY(!w.limitTimer(type)->isActive());
        } else {
            QMetaObject::invokeMethod(&w, qPrintable(QStringLiteral("SlotCloseQueryTimer%1").arg(type)));
            QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T546"));
            QCOMPARE(ui->statusLabel->text(), GUI_GetRedText(QStringLiteral("T546")));
        }
        QVERIFY(!w.queryTimer(type)->isActive());
        for (QPushButton *b : buttons)
            QVERIFY(b->isEnabled());
        // A limit after the end changes nothing.
        QMetaObject::invokeMethod(&w, qPrintable(QStringLiteral("SlotCloseQueryTimer%1").arg(type)));
        QCOMPARE(plain(ui->statusLabel->text()), served ? QStringLiteral("T591") : QStringLiteral("T546"));
    }

    // A board reporting the extended parameter set (its handshake state 1 or 2, in the first pool
    // slot): the window shows its five current values, restores the five defaults (and sends
    // them), and OK closes the window without a request.
    void extendedParameterSet_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }
    void extendedParameterSet()
    {
        QFETCH(int, version);
        SetupEnv env;
        CONNECTINFO ci{};
        ci.comNo = 7;
        ci.boardType = 15;
        ci.hskState = version;
        QCOMPARE(g_cPool.AddToPool(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        QCOMPARE(g_cPool.GetSeq(7), 0);
        g_nCapLMD = 120, g_nCapBlackBrdCover = 1, g_nCapRealtimeThreshold = -5, g_nCapEdgeSensitivity = 33;
        g_nCapStylusAndEraserOn = 0;
        g_nCapDefLMD = 80, g_nCapDefBlackBrdCover = 0, g_nCapDefRealtimeThreshold = 10;
        g_nCapDefEdgeSensitivity = 200, g_nCapDefStylusAndEraserOn = 1;
        SaveCapSensitivityValue(150); // the stored value is for sensitivity-only boards
        SetCapSensitivity w;
        Ui::SetCapSensitivity *ui = w.form();
        QCOMPARE(w.paramVersion(), version);
        auto shown = [ui] {
            return QStringList{ui->capSenLineEdit->text(), ui->capRealTimeDlyEdit->text(), ui->capEdgeSenEdit->text(),
                               QString::number(ui->capSenSlider->value()), QString::number(ui->capRealTimeSlider->value()),
                               QString::number(ui->capEdgeSenSlider->value()),
                               QString::number(ui->capBlackBrdCover->isChecked()),
                               QString::number(ui->capStylusAndEraser->isChecked())};
        };
        QCOMPARE(shown(), (QStringList{"120", "-5", "33", "120", "-5", "33", "1", "0"}));

        ui->defaultButton->click();
        QCOMPARE(shown(), (QStringList{"80", "10", "200", "80", "10", "200", "0", "1"}));
        QCOMPARE(pending(), (Request{3, 80, 0, 10, 200, 1}));

        g_com_nCapSetLMDStatus = 0;
        w.SloTQueryTimerOut3();
        w.show();
        ui->okButton->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(env.closed, 1);
        QCOMPARE(CAPHIDAdjustLMD_Status(), 0);
        QCOMPARE(env.stored("CAPPARAM/sensivityvalue"), QStringLiteral("150"));
    }

    void escapeClearsTheToolWindowFlag()
    {
        SetupEnv env;
        SetCapSensitivity w;
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(env.closed, 1);
        QVERIFY(!w.isVisible());
    }

    // A capacitive board of the newer flash protocol: its connection reads the five values from
    // its private configuration (the threshold a negative byte) and its handshake reports the
    // extended set; the window shows the values, and Save writes all five back into the board's
    // private configuration through the board's reader.
    void extendedSetReachesTheBoard()
    {
        SetupEnv env;
        BurnLinks_InstallBoards();
        HidDevList_Reset();
        HID_ResetDiscovery();
        ReaderFixture f;
        g_nLedUseBulk = 0;
        FakeHidBus bus;
        constexpr uint32_t kGen = 0x55667788, kPriv = 0x99AABBCC;
        SimHidBoard board(bus, simTouchBoardDesc(2, 15, 0, kGen, kPriv));
        COMMBOARDINFO c{};
        c.BoardType = 15;
        std::strcpy(c.SubType, "5012 CAP");
        std::strcpy(c.SN, "SN000000000042");
        c.MaxPoints = 10;
        c.MagicNum = COMMBOARDINFO_MAGIC;
        c.SumLen = COMMBOARDINFO_SUMLEN;
        c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
        board.burnFlash().setFuArea(kGen, QByteArray(reinterpret_cast<const char *>(&c), sizeof c) + QByteArray(12, 0));
        QByteArray priv(32, 0);
        priv[1] = 30, priv[6] = 1, priv[7] = 0, priv[8] = char(0xFB), priv[9] = 50;
        board.burnFlash().setFuArea(kPriv, priv);

        HIDDevice dev;
        QCOMPARE(dev.OpenHID(kSimPath64, 1), 64);
        CONNECTINFO ci{};
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", kSimPath64);
        std::atomic<int> done{-2};
        // As the scan does: the whiteboard handshake fills the record, then the connection.
        std::thread t([&] {
            unsigned char type = 0;
            done = HID_WB_HandShake(&dev, &ci, &type, 64) != 0 ? -1 : HID_ConnectTouchNew(&dev, &ci, 0);
        });
        const bool connected = f.pumpUntil([&] { return done.load() != -2; }, 120000);
        if (!connected)
            f.clock.releaseAll();
        t.join();
        QVERIFY(connected);
        QCOMPARE(done.load(), 0);
        const int seq = g_cPool.GetSeq(601);
        QCOMPARE(seq, 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 5000));

        SetCapSensitivity w;
        Ui::SetCapSensitivity *ui = w.form();
        QCOMPARE(w.paramVersion(), 2);
        QCOMPARE(ui->capSenSlider->value(), 30);
        QCOMPARE(ui->capRealTimeSlider->value(), -5);
        QCOMPARE(ui->capEdgeSenSlider->value(), 50);
        QVERIFY(!ui->capBlackBrdCover->isChecked());
        QVERIFY(ui->capStylusAndEraser->isChecked());

        ui->capSenSlider->setValue(66);
        ui->capRealTimeSlider->setValue(-20);
        ui->capEdgeSenSlider->setValue(70);
        ui->capBlackBrdCover->setChecked(true);
        ui->saveButton->click();
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 2; }, 30000));
        w.SloTQueryTimerOut2();
        QCOMPARE(plain(ui->statusLabel->text()), QStringLiteral("T591"));
        const QByteArray after = board.burnFlash().fuArea(kPriv);
        QCOMPARE(after.mid(6, 4), QByteArray::fromHex("0101EC46")); // stylus, cover, -20, 70
        QCOMPARE(int(uint8_t(after[1])), 66);

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(3000));
    }

    // Save on a simulated capacitive board: its reader takes the request and the board's flash
    // package holds the new sensitivity.
    void applyReachesTheBoard()
    {
        SetupEnv env;
        BurnLinks_InstallBoards();
        HidDevList_Reset();
        HID_ResetDiscovery();
        ReaderFixture f;
        FakeHidBus bus;
        SimHidBoard board(bus, simTouchBoardDesc(1, 8));
        board.burnFlash().setFwPackage(3, 0, QByteArray(50, 0));
        CONNECTINFO ci{};
        ci.comNo = 602;
        ci.boardType = 8;
        ci.connectType = 2;
        ci.touchprotocol = 1;
        ci.FlashUsedTimes = 1;
        std::snprintf(ci.sDeviceName, sizeof ci.sDeviceName, "%s", kSimPath64);
        QCOMPARE(Pub_BoardConnected(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        const int seq = g_cPool.GetSeq(602);
        {
            std::lock_guard<std::mutex> l(g_commBoardInfoLock);
            g_stSlotCommBoardInfo[seq] = COMMBOARDINFO{};
            g_stSlotCommBoardInfo[seq].BoardType = 8;
            g_stSlotCommBoardInfo[seq].MagicNum = COMMBOARDINFO_MAGIC;
        }
        VOS_ThreadId tid;
        QCOMPARE(VOS_CreateThread(&tid, NEWTOUCHHID_ThreadFn, &g_cPool.ConInfo[seq]), 0);
        QVERIFY(f.pumpUntil([&] { return g_cPool.ConInfo[seq].nStatus >= 2; }, 2000));

        SetCapSensitivity w;
        w.form()->capSenSlider->setValue(66);
        w.form()->saveButton->click();
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 2; }, 30000));
        w.SloTQueryTimerOut2();
        QCOMPARE(plain(w.form()->statusLabel->text()), QStringLiteral("T591"));
        QCOMPARE(int(board.burnFlash().fwPackage(3, 0)[1]), 66);

        // This board takes no apply: its reader refuses the request, and the next poll ends the
        // wait with the failure text, well before the limit.
        w.form()->capSenSlider->setValue(80);
        w.form()->okButton->click();
        QVERIFY(f.pumpUntil([] { return CAPHIDAdjustLMD_Status() != 1; }, 30000));
        QCOMPARE(CAPHIDAdjustLMD_Status(), -1);
        w.SloTQueryTimerOut1();
        QCOMPARE(plain(w.form()->statusLabel->text()), QStringLiteral("T546"));
        QVERIFY(!w.queryTimer(1)->isActive() && !w.limitTimer(1)->isActive());
        QVERIFY(w.form()->okButton->isEnabled() && w.form()->saveButton->isEnabled());
        QCOMPARE(int(board.burnFlash().fwPackage(3, 0)[1]), 66);

        g_cPool.ConInfo[seq].nStatus = 1;
        QVERIFY(f.readersEnded(3000));
    }
};

QTEST_MAIN(TestSetCapSensitivity)
#include "tst_setcapsensitivity.moc"

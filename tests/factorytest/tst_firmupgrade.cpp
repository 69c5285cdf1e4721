// The burn tool window offscreen against the simulated board over both flash protocols: a model
// burnt from its folder, a serial number, a firmware update, chosen rows, the progress bar, the
// refusals before any job and the failures a job reports.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/burn_worker.h"
#include "burning/fw_protocol.h"
#include "core/pool/hub.h"
#include "core/configdir.h"
#include "core/settings/cfgvars.h"
#include "factorytest/firmupgrade.h"
#include "factorytest/firmupgrade_links.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"
#include "ui_firmupgrade.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace slate::test;
using slate::factorytest::firmUpgradeLinks;

namespace {

constexpr uint32_t kApp = 0x11223344, kGen = 0x55667788, kPriv = 0x99AABBCC;

QByteArray image(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 13 + 7);
    return b;
}

QByteArray generalFile(int boardType, const char *serial = "ABCD1234")
{
    return QByteArray("[0]\nsubtype=5012 WB\nserialnum=") + serial + "/comment\nbomno=BOM-9\nboardtype=" +
           QByteArray::number(boardType) +
           "\nexpresskey=0\nlefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=0\n"
           "hotkeyheight=0\nhotkeyinterval=0\nhardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=32767\n"
           "SCRY1=32767\nhotLX0=0\nhotLY0=0\nhotLX1=0\nhotLY1=0\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\n"
           "hotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=0\nmaxpoints=10\n";
}

const QByteArray kPrivateText = "1=0A 0B 0C\n2=FF 01\n";

} // namespace

class TstFirmUpgrade : public QObject
{
    Q_OBJECT
    FakeClock clock;
    ScopedClock scoped{&clock};
    std::unique_ptr<TestInstall> inst;
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board, second;
    QByteArray app = image(320);

    SimBurnFlash &flash() { return board->burnFlash(); }
    QString modelDir(const QString &m) const { return inst->programDir() + "/app/" + m; }

    void makeBoard(int protocol)
    {
        board.reset();
        SimHidBoardDesc d = simTouchBoardDesc(protocol, protocol == 2 ? 2 : 0, kApp, kGen, kPriv);
        if (protocol == 1) {
            d.path = kSimPath64;
            d.reportLength = 64;
        }
        board = std::make_unique<SimHidBoard>(*bus, d);
    }
    void makeModel(const QString &name, int boardType, bool writeList = true)
    {
        TestInstall::writeFile(modelDir(name) + "/app.bin", app);
        TestInstall::writeFile(modelDir(name) + "/com.dat", generalFile(boardType));
        TestInstall::writeFile(modelDir(name) + "/pri.dat", kPrivateText);
        if (writeList)
            QVERIFY(WriteModelMd5(modelDir(name), app, kPrivateText));
    }
    // Lets the window's job run until its poll has seen the worker end and shown the result.
    void finish(FirmUpgrade &w)
    {
        QVERIFY(!w.isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.jobRunning(), 60000);
    }

private slots:
    void initTestCase()
    {
        BurnLinks_InstallBoards();
    }
    void init()
    {
        inst = std::make_unique<TestInstall>();
        QCOMPARE(inst->setUpConfigDir(), 0);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat", "[COMMON]\nneedconnect=1\n");
        HidDevList_Reset();
        HID_ResetDiscovery();
        std::strcpy(g_szDriverVersion, "20.05.12");
        g_nFwConnected = 0;
        g_nNeedCreateMD5 = 1;
        bus = std::make_unique<FakeHidBus>();
        firmUpgradeLinks() = {};
    }
    void cleanup()
    {
        BurnDev_Close(BurnDev_Tool());
        second.reset();
        board.reset();
        bus.reset();
        inst.reset();
    }

    void modelPageBurnsAllThreeFiles_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("older") << 1;
        QTest::newRow("newer") << 2;
    }
    void modelPageBurnsAllThreeFiles()
    {
        QFETCH(int, protocol);
        makeBoard(protocol);
        makeModel("M1", protocol == 2 ? 2 : 0);
        board->setImageVersion([this](const QByteArray &image) {
            return image.startsWith(app) ? QByteArray::fromHex("21070A0B20261217") : QByteArray();
        });
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(protocol);
        w.ResetWindow();
        QCOMPARE(w.form()->typeComboBox->findText("M1"), 1);
        w.form()->typeComboBox->setCurrentIndex(1);
        QVERIFY(w.messages().contains("serialnum=ABCD1234")); // the general configuration is listed
        int announced = -1;
        QObject scope; // the recording ends with the test
        connect(&g_pubComClass, &PUBComClass::SignalFwStartWritePkg, &scope, [&](int n) { announced = n; });
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
        QCOMPARE(FW_GetBurnResult(), 0);
        // The bar was sized from the announced package count: the firmware in packages of 57 (older)
        // or 32 bytes (newer), 17 or 25 general packages, and the two private rows (older: one package
        // of 50 bytes each per row, newer: the private block).
        QVERIFY(announced > 0);
        QCOMPARE(w.form()->progressBar->maximum(), announced);
        if (protocol == 1) {
            QCOMPARE(announced, 6 + 17 + 2);
            QCOMPARE(flash().fwFirmware().left(app.size()), app);
            QCOMPARE(flash().fwPackage(2, 4).left(8), QByteArray("5012 WB\0", 8));
            QCOMPARE(flash().fwPackage(3, 0).left(4), QByteArray("\x0A\x0B\x0C\x00", 4));
            QCOMPARE(flash().fwPackage(3, 0).mid(32, 3), QByteArray("\xFF\x01\x00", 3));
        } else {
            QCOMPARE(flash().fuArea(kApp).left(app.size()), app);
            const QByteArray gen = flash().fuArea(kGen);
            COMMBOARDINFO c;
            std::memcpy(&c, gen.constData(), sizeof c);
            QCOMPARE(c.BoardType, 2);
            QCOMPARE(QByteArray(c.SN), QByteArray("ABCD1234"));
            QCOMPARE(c.MagicNum, 0xABCDu);
            QCOMPARE(c.MaxPoints, 10);
            QCOMPARE(c.CheckSum, Pub_CheckSumOfCommBoardInfo(c));
            QCOMPARE(flash().fuArea(kPriv).left(35), QByteArray("\x0A\x0B\x0C", 3) + QByteArray(29, 0) + QByteArray("\xFF\x01\x00", 3));
        }
        QTRY_VERIFY(w.isEnabled()); // the model page comes back at once
        QCOMPARE(w.form()->connectButton->text(), QStringLiteral("连接"));

        // The board now runs the burnt firmware: a fresh connect shows that firmware's version.
        FirmUpgrade v(QStringLiteral("固件升级"), 0);
        v.SetDeviceKind(protocol);
        v.form()->connectButton->setChecked(true);
        v.on_connectButton_clicked();
        finish(v);
        QVERIFY(v.form()->tipsLabel->text().contains(QStringLiteral("连接成功!")));
        QCOMPARE(v.form()->tableWidget->item(0, 2)->text(), QStringLiteral("21.07.0A.0B.20.26.12.17"));
    }

    void modelRefusals()
    {
        makeBoard(2);
        makeModel("M1", 2);
        makeModel("Bad", 2, false);
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(2);
        // A changed firmware no longer matches the list.
        TestInstall::writeFile(modelDir("M1") + "/app.bin", image(321));
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("M1"));
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("校验码不正确，不能烧录"));
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("Bad"));
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("校验码不正确，不能烧录"));
        // A typed path is no model.
        w.form()->typeComboBox->setEditText("../app/M1");
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("请先选择型号"));
        QVERIFY(w.isEnabled());
        QCOMPARE(flash().fuArea(kApp), QByteArray());
        // The list writer re-runs the choice and writes the list of the files now there.
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("M1"));
        w.on_createMD5Button_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("校验码已生成！"));
        QVERIFY(w.CheckMD5Code());
    }

    void failuresShowTheirTexts_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("older two boards") << 1 << "two" << "烧录失败,ERROR:HIDDetectFailed";
        QTest::newRow("newer two boards") << 2 << "two" << "烧录失败,ERROR:HIDDetectFailed";
        QTest::newRow("older wrong board type") << 1 << "type" << "烧录失败,ERROR:BoardTypeDiffers";
        QTest::newRow("newer wrong board type") << 2 << "type" << "烧录失败,ERROR:BoardTypeDiffers";
        QTest::newRow("newer no reply to start") << 2 << "noreply" << "烧录失败,ERROR:BurnStartFailed";
        QTest::newRow("newer start code 1 twice") << 2 << "code1" << "烧录失败,ERROR:BurnStartRetCodeErr";
        QTest::newRow("newer refused package") << 2 << "package" << "烧录失败,ERROR:BurnRetCodeErr";
    }
    void failuresShowTheirTexts()
    {
        QFETCH(int, protocol);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        makeBoard(protocol);
        makeModel("M1", fault == "type" ? 9 : (protocol == 2 ? 2 : 0));
        if (fault == "two") {
            SimHidBoardDesc d = simTouchBoardDesc(protocol, protocol == 2 ? 2 : 0, kApp, kGen, kPriv);
            d.path = simHidPath("#vid_4623&pid_011a&mi_01", 2);
            d.reportLength = 64;
            second = std::make_unique<SimHidBoard>(*bus, d);
        }
        const QByteArray before = flash().fuArea(kGen);
        if (fault == "noreply")
            flash().inject({FlashStep::FuStart, FlashFault::NoReply, 0, -1});
        if (fault == "code1")
            flash().inject({FlashStep::FuStart, FlashFault::RetCode, 0, -1, 1});
        if (fault == "package")
            flash().inject({FlashStep::FuData, FlashFault::RetCode, 0, -1, 2});
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(protocol);
        w.form()->typeComboBox->setCurrentIndex(1);
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), text);
        if (protocol == 2) {
            QCOMPARE(flash().fuArea(kGen), before);
            QVERIFY(flash().requestCount(FlashStep::FuData) == 0 || fault == "package");
        } else {
            QVERIFY(flash().fwFirmware().isEmpty());
            QVERIFY(!flash().bootloader()); // a refused board is back in its application
        }
    }

    void serialPageBurnsTheNumber()
    {
        makeBoard(1);
        makeModel("M1", 0);
        FirmUpgrade w(QStringLiteral("序列号烧录"), 2);
        w.SetDeviceKind(1);
        w.form()->serialTypeComboBox->setCurrentIndex(w.form()->serialTypeComboBox->findText("M1"));
        w.form()->serialProLineEdit->setText("ABCD123");
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("序列号不正确"));
        w.form()->serialProLineEdit->setText("ABCD1234567890");
        QCOMPARE(w.form()->serialTipsProLabel->text(), QStringLiteral("(正确)"));
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功"));
        QCOMPARE(flash().fwPackage(2, 6).left(15), QByteArray("ABCD1234567890\0", 15));
        QVERIFY(w.isEnabled());
        QVERIFY(w.form()->serialProLineEdit->text().isEmpty());
    }

    void updatePageBurnsTheFirmware()
    {
        makeBoard(2);
        TestInstall::writeFile(inst->root() + "/fw.bin", app);
        FirmUpgrade w(QStringLiteral("固件升级"), 3);
        w.SetDeviceKind(2);
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("请先选择文件路径"));
        firmUpgradeLinks().openFileName = [&](QWidget *, const QString &) { return inst->root() + "/fw.bin"; };
        w.on_selectUpdateButton_clicked();
        const QByteArray gen = flash().fuArea(kGen);
        // The window lives for the whole run: each burn's worker, with its copy of the firmware, is
        // released once its result was shown.
        for (int burn = 0; burn < 2; ++burn) {
            w.on_burnButton_clicked();
            finish(w);
            QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
            QCOMPARE(MyThread::liveWorkers(), 0);
            w.SlotEnbleBtnBurn(); // page 3 is enabled again at the next opening
        }
        QCOMPARE(flash().fuArea(kApp).left(app.size()), app);
        QCOMPARE(flash().fuArea(kGen), gen);
    }

    void chosenRowsPage_data() { modelPageBurnsAllThreeFiles_data(); }
    void chosenRowsPage()
    {
        QFETCH(int, protocol);
        makeBoard(protocol);
        TestInstall::writeFile(inst->root() + "/com.dat", generalFile(protocol == 2 ? 2 : 0, "WXYZ5678"));
        TestInstall::writeFile(inst->root() + "/pri.dat", kPrivateText);
        firmUpgradeLinks().askSerialNumber = [](QWidget *) { return true; };
        FirmUpgrade w(QStringLiteral("固件升级"), 0);
        w.SetDeviceKind(protocol);
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("请先选择烧录项！"));
        auto tick = [&](int row) { w.form()->tableWidget->cellWidget(row, 0)->findChild<QCheckBox *>()->setChecked(true); };
        tick(0);
        w.on_burnButton_clicked();
        QCOMPARE(w.messages().first(), QStringLiteral("固件的路径为空"));
        w.form()->tableWidget->cellWidget(0, 0)->findChild<QCheckBox *>()->setChecked(false);
        w.setRowFile(1, inst->root() + "/com.dat");
        w.setRowFile(2, inst->root() + "/pri.dat");
        w.show();
        tick(1); // asks for a serial number: yes
        tick(2);
        QVERIFY(w.form()->serialFrame->isVisible());
        w.form()->serialLineEdit->setText("WXYZ5678ABCDEF");
        QCOMPARE(w.form()->serialTipsLabel->text(), QStringLiteral("(正确)"));
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
        if (protocol == 1) {
            QCOMPARE(flash().fwPackage(2, 6).left(15), QByteArray("WXYZ5678ABCDEF\0", 15));
            QCOMPARE(flash().fwPackage(3, 0).left(3), QByteArray("\x0A\x0B\x0C", 3));
            QVERIFY(flash().fwFirmware().isEmpty());
        } else {
            COMMBOARDINFO c;
            std::memcpy(&c, flash().fuArea(kGen).constData(), sizeof c);
            QCOMPARE(QByteArray(c.SN), QByteArray("WXYZ5678ABCDEF"));
            QCOMPARE(QByteArray(c.SubType), QByteArray("5012 WB"));
            QCOMPARE(c.CheckSum, Pub_CheckSumOfCommBoardInfo(c));
            QCOMPARE(flash().fuArea(kPriv).left(35),
                     QByteArray("\x0A\x0B\x0C", 3) + QByteArray(29, 0) + QByteArray("\xFF\x01\x00", 3));
            QCOMPARE(flash().fuArea(kApp), QByteArray());
        }
        QVERIFY(!w.isEnabled()); // page 0 comes back 8 s after the outcome
        w.SlotEnbleBtnBurn();
        QVERIFY(w.isEnabled());
    }

    // A board whose flash holds another sub type than the model's ("5012 WB") is refused before
    // anything is written, with a red text, on every page that burns a model's configuration or
    // its serial number, over both protocols. (Boards without a sub type are burnt by the tests
    // above: the simulated board's flash starts empty.)
    void otherSubTypeIsRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("page");
        for (int protocol : {1, 2})
            for (int page : {0, 1, 2})
                QTest::addRow("protocol %d page %d", protocol, page) << protocol << page;
    }
    void otherSubTypeIsRefused()
    {
        QFETCH(int, protocol);
        QFETCH(int, page);
        makeBoard(protocol);
        const int type = protocol == 2 ? 2 : 0;
        makeModel("M1", type);
        if (protocol == 1) {
            flash().setFwPackage(2, 4, QByteArray("7000 XX") + QByteArray(43, 0));
        } else {
            COMMBOARDINFO c{};
            c.BoardType = type;
            std::strcpy(c.SubType, "7000 XX");
            std::strcpy(c.SN, "OLD");
            c.MagicNum = COMMBOARDINFO_MAGIC;
            c.SumLen = COMMBOARDINFO_SUMLEN;
            c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
            flash().setFuArea(kGen, QByteArray(reinterpret_cast<const char *>(&c), sizeof c) + QByteArray(12, 0));
        }
        const QByteArray gen = protocol == 1 ? flash().fwPackage(2, 4) : flash().fuArea(kGen);
        firmUpgradeLinks().askSerialNumber = [](QWidget *) { return false; };
        const QString titles[] = {QStringLiteral("固件升级"), QStringLiteral("固件和配置烧录"), QStringLiteral("序列号烧录")};
        FirmUpgrade w(titles[page], page);
        w.SetDeviceKind(protocol);
        if (page == 0) {
            w.setRowFile(1, modelDir("M1") + "/com.dat");
            w.setRowFile(2, modelDir("M1") + "/pri.dat");
            for (int row : {1, 2})
                w.form()->tableWidget->cellWidget(row, 0)->findChild<QCheckBox *>()->setChecked(true);
        } else if (page == 1) {
            w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("M1"));
        } else {
            w.form()->serialTypeComboBox->setCurrentIndex(w.form()->serialTypeComboBox->findText("M1"));
            w.form()->serialProLineEdit->setText("ABCD1234567890");
        }
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录失败,ERROR:SubTypeMismatch"));
        QVERIFY(w.form()->tipsLabel->text().contains(QStringLiteral("color='red'")));
        if (protocol == 1) {
            QCOMPARE(flash().fwPackage(2, 4), gen);
            QVERIFY(flash().fwPackage(2, 6).isEmpty());
            QVERIFY(flash().fwPackage(3, 0).isEmpty());
            QVERIFY(flash().fwFirmware().isEmpty());
        } else {
            QCOMPARE(flash().fuArea(kGen), gen);
            QCOMPARE(flash().fuArea(kPriv), QByteArray());
            QCOMPARE(flash().fuArea(kApp), QByteArray());
        }
    }

    void connectShowsVersionAndFailures()
    {
        makeBoard(1);
        FirmUpgrade w(QStringLiteral("固件升级"), 0);
        w.SetDeviceKind(1);
        w.form()->connectButton->setChecked(true);
        w.on_connectButton_clicked();
        finish(w);
        // The listing of the board's record replaces the messages; the status line keeps the outcome.
        QVERIFY(w.form()->tipsLabel->text().contains(QStringLiteral("连接成功!")));
        QCOMPARE(w.messages().first(), QStringLiteral("boardtype=0"));
        QVERIFY(!w.form()->tableWidget->item(0, 2)->text().isEmpty());
        QCOMPARE(w.form()->connectButton->text(), QStringLiteral("断开"));
        QVERIFY(w.isEnabled());
        board.reset(); // unplugged
        FirmUpgrade v(QStringLiteral("固件升级"), 0);
        v.SetDeviceKind(1);
        v.form()->connectButton->setChecked(true);
        v.on_connectButton_clicked();
        finish(v);
        QVERIFY(v.form()->tipsLabel->text().contains(QStringLiteral("连接失败,ERROR:HIDDetectFailed")));
        QVERIFY(!v.form()->connectButton->isChecked());
        QVERIFY(!v.isEnabled()); // back 8 s later
    }

    // A job runs until its worker has ended, whatever the poll's limit says: past the limit the
    // window says that the job is still running, stays disabled and open (discovery must not
    // restart under it), and then shows the job's true result.
    void jobRunsUntilItsWorkerEnds()
    {
        // On a clock that stands still the job waits in its first pause.
        makeBoard(2);
        TestInstall::writeFile(inst->root() + "/fw.bin", app);
        FakeClock still(FakeClock::Manual);
        slate::setClock(&still);
        const auto restore = qScopeGuard([&] { slate::setClock(&clock); });
        int closed = 0;
        firmUpgradeLinks().windowClosed = [&] { ++closed; };
        firmUpgradeLinks().openFileName = [&](QWidget *, const QString &) { return inst->root() + "/fw.bin"; };
        firmUpgradeLinks().burnPollTicks = 3;
        const QString stillRunning = QStringLiteral("任务仍在进行，请等待结束");
        {
            FirmUpgrade w(QStringLiteral("固件升级"), 3);
            const auto release = qScopeGuard([&] { still.releaseAll(); }); // before the window waits for its job
            w.SetDeviceKind(2);
            w.on_selectUpdateButton_clicked();
            w.show();
            w.on_burnButton_clicked();
            QTRY_VERIFY(still.sleepers() > 0);
            QTRY_COMPARE(w.messages().first(), stillRunning); // the timer's polls passed the limit
            QTest::qWait(300);
            QCOMPARE(w.messages().count(stillRunning), 1);
            QVERIFY(w.jobRunning());
            QVERIFY(!w.isEnabled());
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            QCOMPARE(closed, 0);
            w.on_burnButton_clicked(); // no second job
            QCOMPARE(MyThread::liveWorkers(), 1);
            still.releaseAll();
            finish(w);
            QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
            QCOMPARE(flash().fuArea(kApp).left(app.size()), app);
            QVERIFY(w.close());
            QCOMPARE(closed, 1);
        }
    }

    // The older protocol's connect job reads the board's configuration after its handshakes: the
    // window shows nothing while those reads run, and a failed read is the connect's outcome.
    void connectOutcomeWaitsForTheReads()
    {
        makeBoard(1);
        std::atomic<bool> reached{false}, go{false};
        flash().setRequestHook([&](FlashStep step) {
            if (step != FlashStep::FwRead || reached.exchange(true))
                return;
            while (!go.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        flash().inject({FlashStep::FwRead, FlashFault::RetCode, 17 + 3, 1}); // the sub type read
        FirmUpgrade w(QStringLiteral("固件升级"), 0);
        const auto release = qScopeGuard([&] { go = true; }); // before the window waits for its job
        w.SetDeviceKind(1);
        w.form()->connectButton->setChecked(true);
        w.on_connectButton_clicked();
        QTRY_VERIFY(reached.load()); // held at its first read
        for (int tick = 0; tick < 3; ++tick)
            w.SlotConnectStatus();
        QCOMPARE(w.messages(), QStringList{QStringLiteral("正在连接...")});
        QVERIFY(!w.isEnabled());
        go = true;
        finish(w);
        flash().setRequestHook(nullptr);
        QVERIFY(w.form()->tipsLabel->text().contains(QStringLiteral("连接失败,ERROR:ReadConfigDataFailed")));
        QVERIFY(!w.form()->connectButton->isChecked());
        QCOMPARE(w.messages().first(), QStringLiteral("boardtype=0")); // the zero record is listed
    }

    void workerOfUnknownProtocolEnds()
    {
        MyThread w(MyThread::Burn, 0, {}, BURNCONFIG{}, BOARDINFO{}, 1);
        QCOMPARE(g_nBurnResult.load(), -1);
        w.start();
        QTRY_COMPARE(g_nBurnResult.load(), 12);
        w.quit();
        QVERIFY(w.wait(10000));
    }
};

QTEST_MAIN(TstFirmUpgrade)
#include "tst_firmupgrade.moc"

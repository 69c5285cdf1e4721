// The burn tool window offscreen against the simulated board over both flash protocols: a model
// burnt from its folder, a serial number, a firmware update, chosen rows, the progress bar, the
// refusals before any job and the failures a job reports.

#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_links.h"
#include "burning/burn_worker.h"
#include "burning/fw_protocol.h"
#include "burning/subtype_defaults.h"
#include "core/pool/hub.h"
#include "core/configdir.h"
#include "core/settings/cfgvars.h"
#include "factorytest/firmupgrade.h"
#include "factorytest/firmupgrade_links.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"
#include "ui_firmupgrade.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QTextCodec>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/stat.h>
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

// The file with the line of one key taken out.
QByteArray withoutKey(QByteArray text, const char *key)
{
    const int at = text.indexOf("\n" + QByteArray(key) + "=");
    text.remove(at + 1, text.indexOf('\n', at + 1) - at);
    return text;
}

QByteArray utf16(const QByteArray &utf8Text)
{
    return QTextCodec::codecForName("UTF-16")->fromUnicode(QString::fromUtf8(utf8Text));
}

// A general file whose board has three keys on its left strip, express-key solution 5: the
// first key's centre at (400, 10000), the last one's at (400, 13000), keys 800 wide, 1000 high
// and 500 apart.
QByteArray generalFileWithKeys(int boardType)
{
    QByteArray t = generalFile(boardType);
    static const char *const edits[][2] = {
        {"expresskey=0\n", "expresskey=5\n"},   {"lefthotkeynum=0\n", "lefthotkeynum=3\n"},
        {"hotkeywidth=0\n", "hotkeywidth=800\n"}, {"hotkeyheight=0\n", "hotkeyheight=1000\n"},
        {"hotkeyinterval=0\n", "hotkeyinterval=500\n"}, {"hotLX0=0\n", "hotLX0=400\n"},
        {"hotLY0=0\n", "hotLY0=10000\n"},         {"hotLX1=0\n", "hotLX1=400\n"},
        {"hotLY1=0\n", "hotLY1=13000\n"}};
    for (const auto &e : edits)
        t.replace(e[0], e[1]);
    return t;
}

// The program's sub-type data: one record and the layout of solution 5, three left keys with
// the key codes 01 00 41, 01 00 42 and 00 00 70.
const QByteArray kSubTypeData = generalFile(2).replace("[0]", "[1]") +
                                "[keys1]\nsolution=5\nleft=3\nL0=1 01 00 41\nL1=2 01 00 42\nL2=3 00 00 70\n";

int32_t le32(const QByteArray &b, int at)
{
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24);
}

// The sum of bytes 0-779 of a general configuration record, as unsigned bytes.
uint32_t recordSum(const QByteArray &record)
{
    uint32_t sum = 0;
    for (int i = 0; i < 780; ++i)
        sum += uint8_t(record[i]);
    return sum;
}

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
        makeModelOf(name, generalFile(boardType), kPrivateText, writeList);
    }
    void makeModelOf(const QString &name, const QByteArray &general, const QByteArray &privateText,
                     bool writeList = true)
    {
        TestInstall::writeFile(modelDir(name) + "/app.bin", app);
        TestInstall::writeFile(modelDir(name) + "/com.dat", general);
        TestInstall::writeFile(modelDir(name) + "/pri.dat", privateText);
        if (writeList)
            QVERIFY(WriteModelMd5(modelDir(name), app, privateText));
    }
    static void tick(FirmUpgrade &w, int row)
    {
        w.form()->tableWidget->cellWidget(row, 0)->findChild<QCheckBox *>()->setChecked(true);
    }
    // A refusal: a red text shown, the window usable, no job, and nothing sent to the board.
    void refused(FirmUpgrade &w, const QString &text)
    {
        QCOMPARE(w.messages().first(), text);
        QVERIFY(w.form()->tipsLabel->text().contains(QStringLiteral("color='red'")));
        QVERIFY(w.isEnabled());
        QVERIFY(!w.jobRunning());
        QVERIFY(board->requests().empty());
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
        ClearSubTypeTables();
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
            // The general record at its flash offsets: the file's keys, the reader's defaults for
            // the keys it lacks (mapping 4096, pixel ratios 16 and 9), marker, length and sum.
            const QByteArray gen = flash().fuArea(kGen);
            QCOMPARE(gen.size(), 800);
            QCOMPARE(le32(gen, 0), 2);
            QCOMPARE(gen.mid(4, 8), QByteArray("5012 WB\0", 8));
            QCOMPARE(gen.mid(24, 9), QByteArray("ABCD1234\0", 9));
            QCOMPARE(gen.mid(56, 6), QByteArray("BOM-9\0", 6));
            QCOMPARE(le32(gen, 312), 10);
            QCOMPARE(le32(gen, 488), 4096);
            QCOMPARE(le32(gen, 492), 4096);
            QCOMPARE(le32(gen, 528), 0xABCD);
            QCOMPARE(gen.mid(664, 4), hexBytes("10 00 09 00"));
            QCOMPARE(le32(gen, 780), 780);
            QCOMPARE(uint32_t(le32(gen, 784)), recordSum(gen));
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

    // The serial-number page over both protocols: the older one's serial-number package, the
    // newer one's general record with only the number's bytes 24-38 and the checksum changed.
    void serialPageBurnsTheNumber_data() { modelPageBurnsAllThreeFiles_data(); }
    void serialPageBurnsTheNumber()
    {
        QFETCH(int, protocol);
        makeBoard(protocol);
        makeModel("M1", protocol == 2 ? 2 : 0);
        QByteArray before(800, 0);
        if (protocol == 2) {
            before[0] = 2;
            before.replace(4, 7, "5012 WB");
            before.replace(24, 3, "OLD");
            before.replace(528, 2, hexBytes("CD AB"));
            before.replace(780, 2, hexBytes("0C 03"));
            const uint32_t sum = recordSum(before);
            for (int i = 0; i < 4; ++i)
                before[784 + i] = char(sum >> (8 * i));
            flash().setFuArea(kGen, before);
        }
        FirmUpgrade w(QStringLiteral("序列号烧录"), 2);
        w.SetDeviceKind(protocol);
        w.form()->serialTypeComboBox->setCurrentIndex(w.form()->serialTypeComboBox->findText("M1"));
        w.form()->serialProLineEdit->setText("ABCD123");
        w.on_burnButton_clicked();
        refused(w, QStringLiteral("序列号不正确"));
        w.form()->serialProLineEdit->setText("ABCD1234567890");
        QCOMPARE(w.form()->serialTipsProLabel->text(), QStringLiteral("(正确)"));
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功"));
        if (protocol == 1) {
            QCOMPARE(flash().fwPackage(2, 6), QByteArray("ABCD1234567890") + QByteArray(36, 0));
        } else {
            QByteArray after = before;
            after.replace(24, 15, QByteArray("ABCD1234567890", 15));
            const uint32_t sum = recordSum(after);
            for (int i = 0; i < 4; ++i)
                after[784 + i] = char(sum >> (8 * i));
            QCOMPARE(flash().fuArea(kGen), after);
        }
        QVERIFY(w.isEnabled());
        QVERIFY(w.form()->serialProLineEdit->text().isEmpty());
    }

    // The update page over both protocols: the firmware alone, zero-filled to whole packages of 57
    // (older) or 32 bytes (newer); the configuration stays as it was.
    void updatePageBurnsTheFirmware_data() { modelPageBurnsAllThreeFiles_data(); }
    void updatePageBurnsTheFirmware()
    {
        QFETCH(int, protocol);
        makeBoard(protocol);
        TestInstall::writeFile(inst->root() + "/fw.bin", app);
        FirmUpgrade w(QStringLiteral("固件升级"), 3);
        w.SetDeviceKind(protocol);
        w.on_burnButton_clicked();
        refused(w, QStringLiteral("请先选择文件路径"));
        firmUpgradeLinks().openFileName = [&](QWidget *, const QString &) { return inst->root() + "/fw.bin"; };
        w.on_selectUpdateButton_clicked();
        // The window lives for the whole run: each burn's worker, with its copy of the firmware, is
        // released once its result was shown.
        for (int burn = 0; burn < 2; ++burn) {
            w.on_burnButton_clicked();
            finish(w);
            QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
            QCOMPARE(MyThread::liveWorkers(), 0);
            w.SlotEnbleBtnBurn(); // page 3 is enabled again at the next opening
        }
        if (protocol == 1) {
            QCOMPARE(flash().fwFirmware(), app + QByteArray(6 * 57 - 320, 0));
            for (int pkg = 0; pkg < 17; ++pkg)
                QVERIFY(flash().fwPackage(2, pkg).isEmpty());
        } else {
            QCOMPARE(flash().fuArea(kApp), app); // 320 bytes: ten whole packages
            QCOMPARE(flash().fuArea(kGen), QByteArray());
        }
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
            const QByteArray gen = flash().fuArea(kGen);
            QCOMPARE(gen.mid(24, 15), QByteArray("WXYZ5678ABCDEF\0", 15));
            QCOMPARE(gen.mid(4, 8), QByteArray("5012 WB\0", 8));
            QCOMPARE(uint32_t(le32(gen, 784)), recordSum(gen));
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

    // A burn's files are checked whole before any job starts, on both pages that burn a
    // configuration, and also when the files ahead of the faulty one are fine: a general file the
    // reader cannot take whole (a missing key would be burnt as zero, maximum points 0 and mapping
    // 0; a file that vanished after it was chosen as an empty record), private rows that do not
    // fit the record (more than 250 rows, more than 32 bytes in a row), a private file without a
    // row.
    void filesRefusedBeforeAnyJob_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("general"); // "good": the model's; "vanished": chosen, then deleted
        QTest::addColumn<QByteArray>("privateText");
        QTest::addColumn<QString>("text");
        const QByteArray good = "good", pri = kPrivateText;
        const QString bad0 = QStringLiteral("公共配置文件内容不正确"), bad1 = QStringLiteral("通用配置文件内容不正确");
        QTest::newRow("page 0 without hotBY1") << 0 << 2 << withoutKey(generalFile(2), "hotBY1") << pri << bad0;
        QTest::newRow("page 0 without boardtype") << 0 << 1 << withoutKey(generalFile(0), "boardtype") << pri << bad0;
        QTest::newRow("page 0 UTF-16") << 0 << 2 << utf16(generalFile(2)) << pri << bad0;
        QTest::newRow("page 0 truncated") << 0 << 1 << generalFile(0).left(200) << pri << bad0;
        QTest::newRow("page 0 extra count above 32") << 0 << 2 << generalFile(2) + "extranum=40\n" << pri << bad0;
        QTest::newRow("page 0 empty") << 0 << 1 << QByteArray() << pri << QStringLiteral("公共配置文件的内容为空");
        QTest::newRow("page 0 vanished") << 0 << 2 << QByteArray("vanished") << pri
                                         << QStringLiteral("公共配置文件的内容为空");
        QTest::newRow("page 1 without hotBY1") << 1 << 1 << withoutKey(generalFile(0), "hotBY1") << pri << bad1;
        QTest::newRow("page 1 UTF-16") << 1 << 2 << utf16(generalFile(2)) << pri << bad1;
        QTest::newRow("page 1 extra count above 32") << 1 << 1 << generalFile(0) + "extranum=40\n" << pri << bad1;

        const QByteArray rows251 = QByteArray("r=01 02\n").repeated(251);
        const QByteArray longRow = "1=0A\n\n2=" + QByteArray("11 ").repeated(33).trimmed() + "\n";
        const QByteArray noRow = "no row here\n";
        const QString tooMany = QStringLiteral("私有配置文件超过250行"),
                      tooLong = QStringLiteral("私有配置文件第3行超过32个字节"), none = QStringLiteral("私有配置文件没有数据行");
        QTest::newRow("page 0 251 private rows") << 0 << 2 << good << rows251 << tooMany;
        QTest::newRow("page 0 33 bytes in a row") << 0 << 1 << good << longRow << tooLong;
        QTest::newRow("page 0 no private row") << 0 << 2 << good << noRow << none;
        QTest::newRow("page 1 251 private rows") << 1 << 1 << good << rows251 << tooMany;
        QTest::newRow("page 1 33 bytes in a row") << 1 << 2 << good << longRow << tooLong;
        QTest::newRow("page 1 no private row") << 1 << 1 << good << noRow << none;
    }
    void filesRefusedBeforeAnyJob()
    {
        QFETCH(int, page);
        QFETCH(int, protocol);
        QFETCH(QByteArray, general);
        QFETCH(QByteArray, privateText);
        QFETCH(QString, text);
        makeBoard(protocol);
        const QByteArray model = generalFile(protocol == 2 ? 2 : 0);
        const bool vanished = general == "vanished";
        if (general == "good" || vanished)
            general = model;
        std::unique_ptr<FirmUpgrade> w;
        if (page == 0) {
            const QString dir = inst->root();
            TestInstall::writeFile(dir + "/fw.bin", app);
            TestInstall::writeFile(dir + "/com.dat", general);
            TestInstall::writeFile(dir + "/pri.dat", privateText);
            w = std::make_unique<FirmUpgrade>(QStringLiteral("固件升级"), 0);
            firmUpgradeLinks().askSerialNumber = [](QWidget *) { return false; };
            for (const auto &[row, name] : {std::pair{0, "/fw.bin"}, {1, "/com.dat"}, {2, "/pri.dat"}}) {
                w->setRowFile(row, dir + name);
                tick(*w, row);
            }
            if (vanished)
                QVERIFY(QFile::remove(dir + "/com.dat"));
        } else {
            makeModelOf("M1", general, privateText); // the check code leaves the general file out
            w = std::make_unique<FirmUpgrade>(QStringLiteral("固件和配置烧录"), 1);
            w->form()->typeComboBox->setCurrentIndex(w->form()->typeComboBox->findText("M1"));
        }
        w->SetDeviceKind(protocol);
        w->on_burnButton_clicked();
        refused(*w, text);
    }

    // Page 0's typed serial number reaches the board only when it passes the rule the edit shows:
    // the first eight characters of the general file's serial number, fourteen characters, no
    // blank. The rule also works when the file holds a whole number, for one board and the next.
    void chosenRowsSerialNumber_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("fileSerial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing typed, newer") << 2 << QByteArray("WXYZ5678") << "" << "(长度为14位)";
        QTest::newRow("BAD, older") << 1 << QByteArray("WXYZ5678") << "BAD" << "(前八位不同)";
        QTest::newRow("other prefix, newer") << 2 << QByteArray("WXYZ5678") << "WXYZ5679ABCDEF" << "(前八位不同)";
        QTest::newRow("13 characters, older") << 1 << QByteArray("WXYZ5678") << "WXYZ5678ABCDE" << "(长度为14位)";
        QTest::newRow("whole number in the file, older")
            << 1 << QByteArray("WXYZ5678000000") << "WXYZ5678ABCDEF" << "(正确)";
        QTest::newRow("whole number in the file, newer")
            << 2 << QByteArray("WXYZ5678000000") << "WXYZ5678ABCDEF" << "(正确)";
    }
    void chosenRowsSerialNumber()
    {
        QFETCH(int, protocol);
        QFETCH(QByteArray, fileSerial);
        QFETCH(QString, typed);
        QFETCH(QString, hint);
        makeBoard(protocol);
        TestInstall::writeFile(inst->root() + "/com.dat", generalFile(protocol == 2 ? 2 : 0, fileSerial.constData()));
        firmUpgradeLinks().askSerialNumber = [](QWidget *) { return true; };
        FirmUpgrade w(QStringLiteral("固件升级"), 0);
        w.SetDeviceKind(protocol);
        w.setRowFile(1, inst->root() + "/com.dat");
        w.show();
        tick(w, 1);
        QVERIFY(w.form()->serialFrame->isVisible());
        w.form()->serialLineEdit->setText(typed);
        QCOMPARE(w.form()->serialTipsLabel->text(), hint);
        w.on_burnButton_clicked();
        if (hint != "(正确)") {
            refused(w, QStringLiteral("序列号不正确"));
            return;
        }
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
        if (protocol == 1) {
            QCOMPARE(flash().fwPackage(2, 6), QByteArray("WXYZ5678ABCDEF") + QByteArray(36, 0));
        } else {
            const QByteArray gen = flash().fuArea(kGen);
            QCOMPARE(gen.mid(24, 32), QByteArray("WXYZ5678ABCDEF") + QByteArray(18, 0));
            QCOMPARE(uint32_t(le32(gen, 784)), recordSum(gen));
        }
        // The next board: the edit was cleared, and a number of the same model passes again.
        w.SlotEnbleBtnBurn();
        QVERIFY(w.form()->serialLineEdit->text().isEmpty());
        w.form()->serialLineEdit->setText("WXYZ5678ABCDEG");
        QCOMPARE(w.form()->serialTipsLabel->text(), QStringLiteral("(正确)"));
    }

    // A model's express keys come from the program's sub-type data, with no other window opened
    // before: the left strip's three keys of solution 5 in the older protocol's key package and in
    // the newer protocol's general record.
    void modelBurnsItsExpressKeys_data() { modelPageBurnsAllThreeFiles_data(); }
    void modelBurnsItsExpressKeys()
    {
        QFETCH(int, protocol);
        TestInstall::writeFile(inst->configDir() + "/subtypeinfo.dat", kSubTypeData);
        makeBoard(protocol);
        makeModelOf("K5", generalFileWithKeys(protocol == 2 ? 2 : 0), kPrivateText);
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(protocol);
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("K5"));
        w.on_burnButton_clicked();
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
        // Scale |10000 - 13000| / (3 - 1) / (1000 + 500) = 1: key k spans x 0..800 and
        // y 9500 + 1500k .. 10500 + 1500k.
        if (protocol == 1) {
            QCOMPARE(flash().fwPackage(2, 7).left(10), hexBytes("05 03 00 00 00 20 E8 F4 0A 00"));
            QCOMPARE(flash().fwPackage(2, 14), hexBytes("00 00 00 1C 25 20 03 04 29 01 00 41 03"
                                                        " 01 00 00 F8 2A 20 03 E0 2E 01 00 42 03"
                                                        " 02 00 00 D4 30 20 03 BC 34 00 00 70 03")
                                                   + QByteArray(11, 0));
            QCOMPARE(flash().fwPackage(2, 15), QByteArray(50, 0));
            return;
        }
        const QByteArray gen = flash().fuArea(kGen);
        QCOMPARE(gen.size(), 800);
        QCOMPARE(le32(gen, 72), 5);
        QCOMPARE(le32(gen, 76), 3);
        QCOMPARE(le32(gen, 88), 800);
        QCOMPARE(le32(gen, 92), 1000);
        QCOMPARE(le32(gen, 96), 500);
        QCOMPARE(le32(gen, 124), 400);
        QCOMPARE(le32(gen, 128), 10000);
        QCOMPARE(le32(gen, 136), 13000);
        const char *const codes[3] = {"01 00 41 00", "01 00 42 00", "00 00 70 00"};
        for (int k = 0; k < 3; ++k) {
            const int at = 320 + 28 * k;
            QCOMPARE(le32(gen, at), k);
            QCOMPARE(le32(gen, at + 4), 0);
            QCOMPARE(le32(gen, at + 8), 9500 + 1500 * k);
            QCOMPARE(le32(gen, at + 12), 800);
            QCOMPARE(le32(gen, at + 16), 10500 + 1500 * k);
            QCOMPARE(gen.mid(at + 20, 4), hexBytes(codes[k]));
            QCOMPARE(le32(gen, at + 24), 3);
        }
        QCOMPARE(gen.mid(320 + 28 * 3, 28 * 3), QByteArray(28 * 3, 0));
        QCOMPARE(le32(gen, 528), 0xABCD);
        QCOMPARE(le32(gen, 780), 780);
        QCOMPARE(uint32_t(le32(gen, 784)), recordSum(gen));
    }

    // The model page burns the very bytes its check code was worked out over: a private file
    // rewritten after the check (here while the general configuration is listed for the burn)
    // does not reach the board.
    void modelBurnsTheBytesItChecked()
    {
        makeBoard(2);
        makeModel("M1", 2);
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(2);
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("M1"));
        int listings = 0;
        connect(w.form()->listView->model(), &QAbstractItemModel::modelReset, &w, [&] {
            if (!w.messages().isEmpty() && w.messages().first().startsWith("boardtype=") && ++listings == 2)
                TestInstall::writeFile(modelDir("M1") + "/pri.dat", "1=EE EE EE\n");
        });
        w.on_burnButton_clicked();
        QCOMPARE(listings, 2);
        finish(w);
        QCOMPARE(w.messages().first(), QStringLiteral("烧录成功！"));
        QCOMPARE(flash().fuArea(kPriv), hexBytes("0A 0B 0C") + QByteArray(29, 0) + hexBytes("FF 01") + QByteArray(30, 0));
    }

    // A model folder, or a file of it, that is a link, and an entry that is no regular file, are
    // refused with a red text; the check-code writer never writes through a link.
    void modelLinksRefused_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("model folder") << 1 << "folder" << QStringLiteral("型号文件夹不能是链接");
        QTest::newRow("firmware file") << 1 << "entry" << QStringLiteral("型号中的文件不能是链接");
        QTest::newRow("private file a folder") << 1 << "folder entry" << QStringLiteral("型号中的文件不是普通文件");
        QTest::newRow("check-code list") << 1 << "list" << QStringLiteral("校验码文件不能是链接");
        QTest::newRow("serial page, model folder") << 2 << "folder" << QStringLiteral("型号文件夹不能是链接");
        QTest::newRow("serial page, general file") << 2 << "general" << QStringLiteral("型号中的文件不能是链接");
    }
    void modelLinksRefused()
    {
        QFETCH(int, page);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        makeBoard(1);
        const QString outside = inst->root() + "/outside";
        makeModel("M1", 0);
        TestInstall::writeFile(outside + "/victim.txt", "keep");
        if (kind == "folder") {
            QVERIFY(QDir().rename(modelDir("M1"), outside + "/M1"));
            QVERIFY(QFile::link(outside + "/M1", modelDir("M1")));
        } else if (kind == "entry") {
            QVERIFY(QFile::rename(modelDir("M1") + "/app.bin", outside + "/app.bin"));
            QVERIFY(QFile::link(outside + "/app.bin", modelDir("M1") + "/app.bin"));
        } else if (kind == "general") {
            QVERIFY(QFile::rename(modelDir("M1") + "/com.dat", outside + "/com.dat"));
            QVERIFY(QFile::link(outside + "/com.dat", modelDir("M1") + "/com.dat"));
        } else if (kind == "folder entry") {
            QVERIFY(QFile::remove(modelDir("M1") + "/pri.dat"));
            QVERIFY(QDir().mkpath(modelDir("M1") + "/pri.dat"));
        } else {
            QVERIFY(QFile::remove(modelDir("M1") + "/MD5Code.txt"));
            QVERIFY(QFile::link(outside + "/victim.txt", modelDir("M1") + "/MD5Code.txt"));
        }
        if (page == 2) {
            // The serial page reads the model's general file for the number's prefix: nothing
            // is read through a link, so no typed number can pass.
            FirmUpgrade w(QStringLiteral("序列号烧录"), 2);
            w.SetDeviceKind(1);
            w.form()->serialTypeComboBox->setCurrentIndex(w.form()->serialTypeComboBox->findText("M1"));
            QCOMPARE(w.messages().value(0), text);
            w.form()->serialProLineEdit->setText("ABCD1234567890");
            w.on_burnButton_clicked();
            refused(w, QStringLiteral("通用配置文件不存在"));
            return;
        }
        FirmUpgrade w(QStringLiteral("固件和配置烧录"), 1);
        w.SetDeviceKind(1);
        w.form()->typeComboBox->setCurrentIndex(w.form()->typeComboBox->findText("M1"));
        QCOMPARE(w.messages().first(), text);
        w.on_createMD5Button_clicked();
        QCOMPARE(w.messages().first(), text);
        QCOMPARE(TestInstall::readFile(outside + "/victim.txt"), QByteArray("keep"));
        w.on_burnButton_clicked();
        refused(w, text);
    }

    // Files that are no regular files are refused on the pages that take any file: reading a FIFO
    // would wait for a writer, reading a device may never end.
    void irregularFilesRefused_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("page 0 private FIFO") << 0 << "fifo" << QStringLiteral("私有配置文件不是普通文件");
        QTest::newRow("page 0 general folder") << 0 << "folder" << QStringLiteral("公共配置文件不是普通文件");
        QTest::newRow("page 3 endless device") << 3 << "device" << QStringLiteral("固件文件不是普通文件");
    }
    void irregularFilesRefused()
    {
        QFETCH(int, page);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        makeBoard(2);
        const QString fifo = inst->root() + "/pri.dat";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(inst->root() + "/com.dat"));
        QString chosen = kind == "device" ? QStringLiteral("/dev/zero") : QString();
        firmUpgradeLinks().openFileName = [&](QWidget *, const QString &) { return chosen; };
        firmUpgradeLinks().askSerialNumber = [](QWidget *) { return false; };
        FirmUpgrade w(QStringLiteral("固件升级"), page);
        w.SetDeviceKind(2);
        if (page == 0) {
            TestInstall::writeFile(inst->root() + "/good.dat", generalFile(2));
            w.setRowFile(1, kind == "folder" ? inst->root() + "/com.dat" : inst->root() + "/good.dat");
            w.setRowFile(2, kind == "fifo" ? fifo : inst->root() + "/good.dat");
            tick(w, 1);
            tick(w, 2);
        } else {
            w.on_selectUpdateButton_clicked();
        }
        w.on_burnButton_clicked();
        refused(w, text);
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

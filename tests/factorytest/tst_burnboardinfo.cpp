// The board-information page offscreen against the simulated HID board's oldest flash areas: a
// whole board (detect, sub type, serial number, information write, key table) with the areas
// checked byte for byte, the read-back, boards that refuse a write, the sequence through the
// hotkey-strip and composite calibration pages with their samples fed here, the serial-number
// rules, and the page's picture in English and Chinese.

#include "boards/families/flash_requests.h"
#include "boards/hid/burn_device_links.h"
#include "boards/hid/hid_discovery.h"
#include "boards/transport/hid_device.h"
#include "burning/subtype_defaults.h"
#include "calibration/complexbrd.h"
#include "calibration/hotkeycalibrate.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "factorytest/burnboardinfo.h"
#include "factorytest/burnboardinfo_links.h"
#include "shell/module_links.h"
#include "shell/tool_windows.h"
#include "tests/calibration/calibration_fixture.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/text_fit.h"
#include "ui_burnboardinfo.h"

#include <QFontDatabase>
#include <QLabel>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

using namespace slate::test;
using slate::factorytest::burnBoardInfoLinks;

namespace {

// The defaults the tests pick: a CCD board with its left strip's area, the same without the area,
// and an EM+IR board; one key layout of three left keys.
const QByteArray kSubTypes = R"(
[1]
subtype=CCD 3 A
boardtype=3
serialnum=OP330001TAILTAILTA
bomno=B-33
expresskey=5
lefthotkeynum=3
righthotkeynum=0
bottomhotkeynum=0
hotkeywidth=800
hotkeyheight=1000
hotkeyinterval=500
hardkeynum=0
keytype=0
SCRX0=0
SCRY0=0
SCRX1=32767
SCRY1=32767
hotLX0=400
hotLY0=10000
hotLX1=400
hotLY1=13000
hotRX0=0
hotRY0=0
hotRX1=0
hotRY1=0
hotBX0=0
hotBY0=0
hotBX1=0
hotBY1=0
leftGain=1
topGain=2
rightGain=3
bottomGain=4
parmnum=9
parm=0A 0B 0C
[3]
subtype=EMIR 7
boardtype=7
serialnum=EI770001
bomno=B-77
expresskey=0
lefthotkeynum=0
righthotkeynum=0
bottomhotkeynum=0
hotkeywidth=0
hotkeyheight=0
hotkeyinterval=0
hardkeynum=0
keytype=0
parmnum=2
parm=01 02
parmnum2=1
emparm=05
[keys1]
solution=5
left=3
L0=1 01 00 41
L1=2 01 00 42
L2=3 00 00 70
)";

// The defaults file of the tests: the records above and "CCD 3 B", the first CCD record without
// its hotkey area (and with the configured serial number's first eight characters only).
QByteArray subTypesFile()
{
    const int from = kSubTypes.indexOf("[1]"), to = kSubTypes.indexOf("[3]");
    QByteArray second = kSubTypes.mid(from, to - from);
    second.replace("[1]", "[2]").replace("CCD 3 A", "CCD 3 B").replace("OP330001TAILTAILTA", "OP330001");
    for (const char *k : {"hotLX0=400", "hotLY0=10000", "hotLX1=400", "hotLY1=13000"})
        second.replace(k, QByteArray(k).split('=')[0] + "=0");
    return kSubTypes.left(to) + second + kSubTypes.mid(to);
}

// Sixty data bytes of an area: the given bytes, then zeros.
QByteArray area(const char *hex)
{
    return hexBytes(hex).leftJustified(60, '\0');
}
QByteArray area(const QByteArray &text)
{
    return text.leftJustified(60, '\0');
}

// The express-key records of the left strip measured at (400, 10000) and (400, 13000) with keys
// 1000 high, 800 wide and 500 apart: key k spans x 0..800 and y 9500 + 1500k .. 10500 + 1500k.
const QList<QByteArray> kLeftKeyRecords = {area("00 00 00 1C 25 20 03 04 29 01 00 41 03"),
                                           area("01 00 00 F8 2A 20 03 E0 2E 01 00 42 03"),
                                           area("02 00 00 D4 30 20 03 BC 34 00 00 70 03")};

// The data bytes of every block write of the area the board received, in order.
QList<QByteArray> writesOf(const SimHidBoard &board, int areaId)
{
    QList<QByteArray> out;
    for (const QByteArray &r : board.requests())
        if (r.size() > 4 && uint8_t(r[0]) == 0x02 && uint8_t(r[1]) == 0xF0 && uint8_t(r[2]) == areaId)
            out << r.mid(4, 60);
    return out;
}

QString green(int n)
{
    return GUI_GetGreenText(GetLangStr(n));
}
QString red(int n)
{
    return GUI_GetRedText(GetLangStr(n));
}

} // namespace

class TstBurnBoardInfo : public QObject
{
    Q_OBJECT
    FakeClock clock;
    ScopedClock scoped{&clock};
    std::unique_ptr<caltest::CalEnv> env;
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimHidBoard> board;
    std::unique_ptr<BurnBoardInfo> page;
    int reconnects = 0;
    int reconnectResult = 0;

    void makeBoard(int boardType)
    {
        board.reset();
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.boardType = boardType;
        d.reportLength = 64;
        board = std::make_unique<SimHidBoard>(*bus, d);
    }
    // The simulated board, and the board in pool slot 0 whose thresholds the calibration pages
    // take: three samples a point.
    void calibratedBoard(int boardType, int jump)
    {
        makeBoard(boardType);
        caltest::BoardSpec spec;
        spec.boardType = boardType;
        spec.points = 2;
        spec.offset = 500;
        spec.jump = jump;
        QCOMPARE(caltest::addCalBoard(21, spec), 0);
    }
    // A page as the tray shows it.
    void makePage()
    {
        page = std::make_unique<BurnBoardInfo>();
        page->PrepareForShow();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    Ui::BurnBoardInfo *ui() { return page->form(); }
    QString infoText() { return ui()->m_pInfoEdit->toPlainText(); }

    // Detects, picks the sub type and types the serial number key by key.
    void detectPickType(const QString &subType, const QString &serial)
    {
        ui()->m_pDetectBtn->click();
        const int index = ui()->m_pSubTypeBox->findText(subType);
        QVERIFY(index > 0);
        ui()->m_pSubTypeBox->setCurrentIndex(index);
        ui()->m_pSerialEdit->setFocus();
        QTest::keyClicks(ui()->m_pSerialEdit, serial);
    }
    // The write-defaults button and its timer's step.
    void writeInformation()
    {
        QVERIFY(ui()->m_pWriteDefaultBtn->isEnabled());
        ui()->m_pWriteDefaultBtn->click();
        QCOMPARE(page->statusText(), green(474));
        QVERIFY(page->writeTimer()->isActive());
        QCOMPARE(page->writeTimer()->interval(), 100);
        page->DealWithWrite();
    }
    // The key-table button and its timer's step.
    void writeKeyTable()
    {
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        ui()->writehotkeyButton->click();
        QCOMPARE(page->statusText(), green(470));
        QVERIFY(!ui()->m_pQuitBtn->isEnabled());
        QVERIFY(page->hotkeyTimer()->isActive());
        page->WriteHotkeyWindows();
    }

private slots:
    void initTestCase() { QVERIFY(subTypesFile().contains("subtype=CCD 3 B")); }

    void init()
    {
        env = std::make_unique<caltest::CalEnv>();
        ResetToolWindows();
        InstallModuleLinks();
        BurnLinks_InstallBoards();
        burnBoardInfoLinks().reconnectBoard = [this] {
            ++reconnects;
            return reconnectResult;
        };
        // The calibration pages move the buttons of the page under test.
        auto &cl = slate::calibration::calibrationLinks();
        cl.burnSetButtonEnabled = [this](int button, int on) {
            if (page)
                page->SetButtonEnabled(button, on != 0);
        };
        cl.burnIsHotkeyCoordValid = [this] { return page && page->IsHotkeyCoordValid() ? 1 : 0; };
        reconnects = 0;
        reconnectResult = 0;
        g_nReadFlash = 0;
        g_nNeedConnect = 0;
        HidDevList_Reset();
        HID_ResetDiscovery();
        TestInstall::writeFile(env->install.configDir() + "/subtypeinfo.dat", subTypesFile());
        ClearSubTypeTables();
        std::memset(&g_stBoardInfo, 0, sizeof g_stBoardInfo);
        std::memset(&g_stKeyInfo, 0, sizeof g_stKeyInfo);
        g_nBoardType = -1;
        bus = std::make_unique<FakeHidBus>();
    }
    void cleanup()
    {
        page.reset();
        board.reset();
        bus.reset();
        env.reset();
    }

    // One board of a family without calibration: the information with its defaults and the typed
    // serial number, then the key table computed from the configured left strip.
    void wholeBoard()
    {
        makeBoard(3);
        makePage();
        QVERIFY(ui()->m_pDetectBtn->isEnabled());
        QVERIFY(!ui()->m_pWriteDefaultBtn->isEnabled());
        QVERIFY(!ui()->writehotkeyButton->isEnabled());
        QVERIFY(!ui()->m_pReadBtn->isVisible());

        ui()->m_pDetectBtn->click();
        QCOMPARE(g_nBoardType, 3);
        QCOMPARE(ui()->m_pBoardKindEdit->text(), GetLangStr(459));
        QStringList items;
        for (int i = 0; i < ui()->m_pSubTypeBox->count(); ++i)
            items << ui()->m_pSubTypeBox->itemText(i);
        QCOMPARE(items, (QStringList{QString(), "CCD 3 A", "CCD 3 B"}));

        ui()->m_pSubTypeBox->setCurrentIndex(1);
        const QStringList lines = infoText().split('\n');
        // The defaults as lines: the CCD family's parameter names for the nine counted bytes stop
        // at its seven names; each gain under its own side's name.
        for (const char *line : {"default param", "boardtype == 3", "expresskey == 5", "hotLY1 == 13000",
                                 "leftGain == 1", "topGain == 2", "rightGain == 3", "bottomGain == 4", "bomno == B-33",
                                 "parmnum == 9", "L0 == 10", "T0 == 12", "H0 == 0"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        QCOMPARE(lines.size(), 7 + 16 + 4 + 3 + 1 + 1 + 1 + 1 + 7);
        QCOMPARE(ui()->m_pLeftNumLabel->text(), GetLangStr(452) + "3");
        QCOMPARE(g_stKeyInfo.nSolutionId, 5);
        QVERIFY(!ui()->m_pNeedSnBox->isVisible());

        ui()->m_pSerialEdit->setFocus();
        QTest::keyClicks(ui()->m_pSerialEdit, "OP33000100004");
        QCOMPARE(page->statusText(), GetLangStr(463) + "14");
        QVERIFY(!ui()->m_pWriteDefaultBtn->isEnabled());
        QTest::keyClicks(ui()->m_pSerialEdit, "2");
        QCOMPARE(page->statusText(), QString());
        QVERIFY(!page->needHotkeyCalibrate());

        writeInformation();
        QCOMPARE(page->statusText(), green(461));
        QCOMPARE(board->area(0x20), area(QByteArray("VEKHID")));
        QCOMPARE(board->area(0x21), area(QByteArray("CCD 3 A\0\0\0\0\0B-33", 16)));
        QCOMPARE(board->area(0x22), area(QByteArray("OP330001000042")));
        QCOMPARE(board->area(0x23), area("05 03 00 00 00 20 E8 F4"));
        QCOMPARE(board->area(0x24), area("0A 0B 0C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09"));
        QCOMPARE(board->area(0x31), area("00 00 00 00 FF 7F FF 7F"));
        QCOMPARE(board->area(0x40), area("0A"));
        QVERIFY(writesOf(*board, 0x30).isEmpty());
        QVERIFY(infoText().split('\n').contains("serialnum == OP330001000042"));
        // The key table comes from the configured areas: no calibration, no reconnection.
        QCOMPARE(reconnects, 0);
        QVERIFY(!ui()->m_pCalibrateBtn->isEnabled());
        QVERIFY(!ui()->m_pDetectBtn->isEnabled());
        QVERIFY(!ui()->m_pWriteDefaultBtn->isEnabled());

        writeKeyTable();
        QCOMPARE(page->statusText(), green(466));
        QCOMPARE(writesOf(*board, 0x30), kLeftKeyRecords);
        QCOMPARE(board->area(0x22), area(QByteArray("OP330001000042")));
        QVERIFY(ui()->m_pDetectBtn->isEnabled());
        QVERIFY(ui()->m_pQuitBtn->isEnabled());
        QVERIFY(!ui()->writehotkeyButton->isEnabled());
    }

    // A sub type whose express-key solution has no layout writes no keys, whichever sub type was
    // picked before it: the key table never carries another sub type's layout into the board.
    void subTypeWithoutLayoutWritesNoKeys()
    {
        // "CCD 3 C": the record of "CCD 3 A" with express-key solution 9, which has no layout.
        QByteArray file = subTypesFile();
        const int from = file.indexOf("[1]"), to = file.indexOf("[2]");
        QByteArray third = file.mid(from, to - from);
        third.replace("[1]", "[4]").replace("CCD 3 A", "CCD 3 C").replace("expresskey=5", "expresskey=9");
        TestInstall::writeFile(env->install.configDir() + "/subtypeinfo.dat", file + third);
        ClearSubTypeTables();
        makeBoard(3);
        makePage();
        ui()->m_pDetectBtn->click();
        ui()->m_pSubTypeBox->setCurrentIndex(ui()->m_pSubTypeBox->findText("CCD 3 A"));
        QCOMPARE(g_stKeyInfo.nSolutionId, 5);
        ui()->m_pSubTypeBox->setCurrentIndex(ui()->m_pSubTypeBox->findText("CCD 3 C"));
        ui()->m_pSerialEdit->setFocus();
        QTest::keyClicks(ui()->m_pSerialEdit, "OP330001000042");
        writeInformation();
        QCOMPARE(page->statusText(), green(461));
        QCOMPARE(board->area(0x23), area("09 03 00 00 00 20 E8 F4"));
        writeKeyTable();
        QCOMPARE(page->statusText(), green(466));
        QVERIFY(writesOf(*board, 0x30).isEmpty());
    }

    // With "COMMON/readflash" 1 the read button shows what the board's flash holds; a board that
    // does not answer shows the failure and whatever the record held.
    void readBack()
    {
        g_nReadFlash = 1;
        makeBoard(3);
        board->initFlash();
        board->setSubtypeBom("CCD 3 A", "B-33");
        board->setSerial("OP330001000042");
        board->setDefaults({{5, 3, 0, 0, 0, 32, 232, 244, 0}});
        makePage();
        QVERIFY(ui()->m_pReadBtn->isVisible() && ui()->m_pReadBtn->isEnabled());
        QVERIFY(ui()->m_pFlashInfoEdit->isVisible());
        ui()->m_pReadBtn->click();
        QCOMPARE(page->statusText(), QString());
        const QStringList lines = ui()->m_pFlashInfoEdit->toPlainText().split('\n');
        QCOMPARE(lines.first(), QString("Read From Flash"));
        for (const char *line : {"boardtype == 3", "expresskey == 5", "hotkeywidth == 32", "hotkeyheight == 232",
                                 "leftHotkeyNum == 3", "rightHotkeyNum == 0", "serialnum == OP330001000042"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        QCOMPARE(QByteArray(g_stReadBoardInfo.acSubType), QByteArray("CCD 3 A"));
        // A sub-type pick keeps the serial edit read-only and shows no need-serial box.
        ui()->m_pDetectBtn->click();
        ui()->m_pSubTypeBox->setCurrentIndex(1);
        QVERIFY(ui()->m_pSerialEdit->isReadOnly());
        QVERIFY(!ui()->m_pNeedSnBox->isVisible());

        board->setSilent(true);
        ui()->m_pReadBtn->click();
        QCOMPARE(page->statusText(), red(468));
        QVERIFY(ui()->m_pFlashInfoEdit->toPlainText().startsWith("Read From Flash"));
    }

    // A board that refuses a write: the failure is shown, nothing is reported as done, and the
    // step stays open for a retry.
    void refusedWrites_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("status");
        QTest::newRow("serial-number area") << 0x22 << GUI_GetRedText("ERR_HID_SN");
        QTest::newRow("express-key area") << 0x30 << QString();
    }
    void refusedWrites()
    {
        QFETCH(int, refused);
        QFETCH(QString, status);
        makeBoard(3);
        board->refuseWrites(refused);
        makePage();
        detectPickType("CCD 3 A", "OP330001000042");
        writeInformation();
        if (refused == 0x22) {
            QCOMPARE(page->statusText(), status);
            QVERIFY(ui()->m_pWriteDefaultBtn->isEnabled());
            QVERIFY(!ui()->writehotkeyButton->isEnabled());
            QVERIFY(board->area(0x22) != area(QByteArray("OP330001000042")));
            return;
        }
        QCOMPARE(page->statusText(), green(461));
        writeKeyTable();
        QCOMPARE(page->statusText(), red(465));
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        QVERIFY(ui()->m_pQuitBtn->isEnabled());
        QCOMPARE(board->area(0x30), QByteArray(60, char(0xFF)));
    }

    // A strip without its area: after the information write the board is opened again and the
    // hotkey-strip calibration page measures the strip from the samples fed here; the key table
    // written is the measured one. A failed reconnection stops before the calibration.
    void hotkeyCalibration()
    {
        calibratedBoard(3, 0);
        makePage();
        detectPickType("CCD 3 B", "OP330001000042");
        QVERIFY(page->needHotkeyCalibrate());
        reconnectResult = 1;
        writeInformation();
        QCOMPARE(reconnects, 1);
        QCOMPARE(page->statusText(), red(473));
        QVERIFY(!ui()->m_pCalibrateBtn->isEnabled());

        reconnectResult = 0;
        page->DealWithWrite();
        QCOMPARE(reconnects, 2);
        QVERIFY(ui()->m_pCalibrateBtn->isEnabled());
        QVERIFY(!ui()->writehotkeyButton->isEnabled());
        QVERIFY(!ui()->m_pDetectBtn->isEnabled());
        ui()->m_pCalibrateBtn->click();
        auto *cal = qobject_cast<HotkeyCalibrate *>(page->hotkeyCalibratePage());
        QVERIFY(cal);
        QCOMPARE(gui_WidgetType, 3);
        for (int y : {10000, 13000}) {
            for (int i = 0; i < 3; ++i)
                cal->OnWBClicked(400, y);
            cal->ResetEffectivePoints();
        }
        QVERIFY(cal->calibrateOK());
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        cal->close();
        writeKeyTable();
        QCOMPARE(page->statusText(), green(466));
        QCOMPARE(writesOf(*board, 0x30), kLeftKeyRecords);
    }

    // A composite EM+IR board: the composite calibration page takes four EM and IR targets fed
    // here, then the key table and the position rates of the map are written.
    void compositeCalibration()
    {
        calibratedBoard(7, 1200);
        ComplexBrdCalibrate::ResetSkipCounts();
        makePage();
        detectPickType("EMIR 7", "EI770001000001");
        // The EM+IR lines: no screen or hotkey areas, the second parameter block.
        const QStringList lines = infoText().split('\n');
        QVERIFY(!lines.contains("SCRX0 == 0"));
        for (const char *line : {"maxpoints == 1", "rove == 2", "parmnum2 == 1", "P0 == 5"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        writeInformation();
        QCOMPARE(page->statusText(), green(461));
        QCOMPARE(board->area(0x34), area("01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02"));
        QCOMPARE(board->area(0x35), area("05"));
        QVERIFY(ui()->m_pMultiCalibrateBtn->isEnabled());
        QVERIFY(!ui()->m_pCalibrateBtn->isEnabled());
        ui()->m_pMultiCalibrateBtn->click();
        QCOMPARE(g_nIREMSPECIAL, 1);
        QCOMPARE(gui_WidgetType, 4);
        ComplexBrdCalibrate *cal = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<ComplexBrdCalibrate *>(w); c && c->isVisible())
                cal = c;
        QVERIFY(cal);
        gui_seqNo = 0; // the board's points are routed to the page with its slot
        const int em[8] = {1000, 1000, 30000, 1000, 30000, 20000, 1000, 20000};
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 16; ++i)
                cal->OnWBClicked(1, em[2 * k], em[2 * k + 1]);
            for (int i = 0; i < 6; ++i)
                cal->OnWBClicked(0, em[2 * k] / 2 + 100, em[2 * k + 1] / 2);
        }
        QVERIFY(cal->done());
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        cal->close();
        writeKeyTable();
        QCOMPARE(page->statusText(), green(466));
        QVERIFY(!ui()->m_pMultiCalibrateBtn->isEnabled());
        // The map x' = 0.5 x + 100, y' = 0.5 y: its rates, four floats a write after the write's
        // number (0.5 is 00 00 00 3F, 100 is 00 00 C8 42).
        const QList<QByteArray> rates = writesOf(*board, 0x33);
        QCOMPARE(rates.size(), 2);
        QCOMPARE(rates[0].left(1), hexBytes("00"));
        QCOMPARE(rates[1].left(1), hexBytes("01"));
        QCOMPARE(rates[0].mid(1, 4), hexBytes("00 00 00 3F"));
        QCOMPARE(rates[0].mid(13, 4), hexBytes("00 00 C8 42"));
        QCOMPARE(rates[1].mid(5, 4), hexBytes("00 00 00 3F"));
        const int nearZero[5][2] = {{0, 5}, {0, 9}, {1, 1}, {1, 9}, {1, 13}};
        for (const auto &at : nearZero) {
            float v = 1.0f;
            std::memcpy(&v, rates[at[0]].constData() + at[1], sizeof v);
            QVERIFY(std::fabs(v) < 1e-4f);
        }
    }

    // The serial-number rules: the length, blanks at the ends, the first eight characters, and
    // the need-serial box of the boards that take their serial number with the key table.
    void serialNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("text"); // 0 none
        QTest::addColumn<bool>("redText");
        QTest::addColumn<bool>("writeDefaults");
        QTest::newRow("13 characters") << "OP33000100004" << 463 << false << false;
        QTest::newRow("15 characters cut to 14") << "OP3300010000420" << 0 << false << true;
        QTest::newRow("leading blank") << " P330001000042" << 480 << true << false;
        QTest::newRow("trailing blank") << "OP33000100004 " << 480 << true << false;
        QTest::newRow("blank inside") << "OP330001 00042" << 0 << false << true;
        QTest::newRow("other prefix") << "OP330002000042" << 464 << true << false;
    }
    void serialNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(int, text);
        QFETCH(bool, redText);
        QFETCH(bool, writeDefaults);
        makeBoard(3);
        makePage();
        detectPickType("CCD 3 A", typed);
        const QString status = text == 0 ? QString() : redText ? red(text) : GetLangStr(text) + "14";
        QCOMPARE(page->statusText(), status);
        QCOMPARE(ui()->m_pWriteDefaultBtn->isEnabled(), writeDefaults);
        QVERIFY(!ui()->writehotkeyButton->isEnabled());
    }

    // An IR board: unticking the need-serial box moves the configured serial number aside; a
    // ticked box then wants a typed number with the same first eight characters.
    void needSerialBox()
    {
        QByteArray file = subTypesFile();
        file.replace("subtype=CCD 3 A\nboardtype=3", "subtype=IR 0 A\nboardtype=0");
        TestInstall::writeFile(env->install.configDir() + "/subtypeinfo.dat", file);
        ClearSubTypeTables();
        SimHidBoardDesc d;
        d.path = kSimPath32;
        d.boardType = 0;
        board = std::make_unique<SimHidBoard>(*bus, d);
        makePage();
        ui()->m_pDetectBtn->click();
        QCOMPARE(g_nBoardType, 0);
        ui()->m_pSubTypeBox->setCurrentIndex(1);
        QVERIFY(ui()->m_pNeedSnBox->isVisible() && ui()->m_pNeedSnBox->isChecked());
        ui()->m_pNeedSnBox->setChecked(false);
        QCOMPARE(page->keptSn(), QByteArray("OP330001TAILTAILTA"));
        QCOMPARE(g_stBoardInfo.acSerialNum[0], '\0');
        QVERIFY(page->firstSnCheck());
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        QVERIFY(ui()->m_pSerialEdit->isReadOnly());
        ui()->m_pNeedSnBox->setChecked(true);
        QVERIFY(!ui()->m_pSerialEdit->isReadOnly());
        QVERIFY(!ui()->writehotkeyButton->isEnabled());
        QTest::keyClicks(ui()->m_pSerialEdit, "OP330009000042");
        QCOMPARE(page->statusText(), red(464));
        ui()->m_pSerialEdit->clear();
        QTest::keyClicks(ui()->m_pSerialEdit, "OP330001000042");
        QVERIFY(!page->firstSnCheck());
        QVERIFY(ui()->writehotkeyButton->isEnabled());
        QCOMPARE(QByteArray(g_stBoardInfo.acSerialNum), QByteArray("OP330001000042"));
    }

    // The data file missing or damaged: the page stays usable, with an empty list and a red text.
    void withoutDefaults()
    {
        TestInstall::writeFile(env->install.configDir() + "/subtypeinfo.dat", "[1]\nsubtype=X\nboardtype=3\n");
        ClearSubTypeTables();
        makeBoard(3);
        makePage();
        QCOMPARE(page->statusText(), red(457));
        ui()->m_pDetectBtn->click();
        QCOMPARE(ui()->m_pBoardKindEdit->text(), GetLangStr(459));
        QCOMPARE(ui()->m_pSubTypeBox->count(), 1);
        QCOMPARE(page->statusText(), red(457));
        QVERIFY(ui()->m_pQuitBtn->isEnabled());
    }

    // Closing: the flags of the shell are cleared and discovery restarts when asked; only the
    // quit button also stops the connections.
    void closing()
    {
        makePage();
        g_nDialogShowing = 1;
        g_gui_nBurnMode = 1;
        g_nBoardInfoMode = 1;
        QTest::keyClick(page.get(), Qt::Key_Return);
        QVERIFY(page->isVisible());
        page->close();
        QCOMPARE(g_nDialogShowing, 0);
        QCOMPARE(g_gui_nBurnMode, 0);
        QCOMPARE(g_nBoardInfoMode.load(), 0);
    }

    // The page with the shipped texts, English and Chinese: a picture and every text fitting.
    void picture_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << "ENG";
        QTest::newRow("Chinese") << "CHS";
    }
    void picture()
    {
        QFETCH(QString, lang);
        QVERIFY(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty());
        QFile shipped(qEnvironmentVariable("SLATE_SOURCE_DIR") + "/resources/Config/lang.dat");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", shipped.readAll());
        g_strLanguage = lang;
        g_nReadFlash = 1;
        makeBoard(3);
        makePage();
        detectPickType("CCD 3 A", "OP330001000042");
        page->SetStatusText(red(464));
        QCoreApplication::processEvents();
        const QString dir = QDir::currentPath() + "/screenshots";
        QDir().mkpath(dir);
        QVERIFY(page->grab().save(dir + "/burnboardinfo_" + lang.toLower() + ".png"));
        const QStringList cut = textsCutOff(page.get());
        for (const QString &line : cut)
            qWarning("%s", qPrintable(line));
        QVERIFY(cut.isEmpty());
        QCOMPARE(page->size(), QSize(650, 600));
    }
};

QTEST_MAIN(TstBurnBoardInfo)
#include "tst_burnboardinfo.moc"

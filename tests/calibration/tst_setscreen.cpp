// The screen assignment dialog (matching boards to the remembered screens, choosing a screen,
// opening the calibration page on it) and the classroom calibration sets.

#include "calibration/classroom.h"
#include "calibration/setscreen.h"
#include "calibration_fixture.h"
#include "core/settings/ini.h"
#include "platform/screens.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <cstring>

using namespace caltest;

namespace {

// Fills the two fields the tests look at, so a BOARDPOSINFO declared without an initialiser has
// them set before it is matched. The copy is bounded by the size of SN, so a longer serial can't
// run into the neighbouring field.
void setEntry(BOARDPOSINFO &e, const char *sn, int position)
{
    slate::settings::copyText(e.SN, int(sizeof e.SN), QByteArray(sn));
    e.position = position;
}

// Joins serial and position so that one comparison covers both: serial A on position 1 gives
// "A/1", a free entry gives "/0".
QString entryText(const BOARDPOSINFO &e)
{
    return QString::fromUtf8(e.SN) + QLatin1Char('/') + QString::number(e.position);
}

// Installs a fixed list of screens for the lifetime of the object. The registered pointer refers
// to the member, so the destructor unregisters it before the member is destroyed.
struct Screens
{
    slate::FixedScreenProvider provider;
    explicit Screens(QList<QRect> rects) : provider(rects) { slate::setScreenProvider(&provider); }
    ~Screens() { slate::setScreenProvider(nullptr); }
};

// Builds the path on each call, so it follows g_szConfigPath as it stands then, and a check reads
// what the dialogs stored through an object of its own.
slate::settings::IniFile settingsFile()
{
    return slate::settings::IniFile(QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat",
                                    slate::settings::IniFile::System);
}

} // namespace

class TstSetScreen : public QObject
{
    Q_OBJECT
private slots:
    // Position and apply use 1 for the main screen and 2 for the sub screen, while row and combo
    // count from 0. An apply of 0 means no screen is set; combo is then 0 as well, so combo alone
    // can't tell "main screen" from "nothing".
    void matching_data()
    {
        QTest::addColumn<QString>("e1sn");
        QTest::addColumn<int>("e1pos");
        QTest::addColumn<QString>("e2sn");
        QTest::addColumn<int>("e2pos");
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("screens");
        QTest::addColumn<int>("apply");
        QTest::addColumn<int>("combo");
        QTest::addColumn<QString>("after1");
        QTest::addColumn<QString>("after2");
        QTest::newRow("empty table: first row takes entry 1") << "" << 0 << "" << 0 << "A" << 0 << 1 << 1 << 0 << "A/1"
                                                              << "/0";
        QTest::newRow("second board takes entry 2") << "A" << 1 << "" << 0 << "B" << 1 << 1 << 1 << 0 << "A/1"
                                                    << "B/1";
        // The board sits in row 0 but its serial is in entry 2: a serial match decides before the
        // row does, and entry 1 stays as it was.
        QTest::newRow("match on main screen") << "X" << 2 << "A" << 1 << "A" << 0 << 2 << 1 << 0 << "X/2"
                                              << "A/1";
        QTest::newRow("match on sub screen, two screens") << "A" << 2 << "" << 0 << "A" << 0 << 2 << 2 << 1 << "A/2"
                                                          << "/0";
        QTest::newRow("match on sub screen, one screen: back to main")
            << "A" << 2 << "" << 0 << "A" << 0 << 1 << 1 << 0 << "A/1"
            << "/0";
        // A matching serial ends the search even when its position is unusable. Entry 2 is free
        // here, yet the board doesn't move into it.
        QTest::newRow("match with position 0: nothing") << "A" << 0 << "" << 0 << "A" << 0 << 2 << 0 << 0 << "A/0"
                                                        << "/0";
        QTest::newRow("match with position 3: nothing") << "A" << 3 << "" << 0 << "A" << 0 << 2 << 0 << 0 << "A/3"
                                                        << "/0";
        QTest::newRow("full table, row 1 covers entry 1") << "X" << 1 << "Y" << 2 << "A" << 0 << 2 << 1 << 0 << "A/1"
                                                          << "Y/2";
        // With no match and no free entry, the row picks the entry to overwrite. The old position
        // goes too: Y/2 becomes B/1, not B/2.
        QTest::newRow("full table, row 2 covers entry 2") << "X" << 1 << "Y" << 2 << "B" << 1 << 2 << 1 << 0 << "X/1"
                                                          << "B/1";
        QTest::newRow("full table, third row changes nothing")
            << "X" << 1 << "Y" << 2 << "C" << 2 << 2 << 0 << 0 << "X/1"
            << "Y/2";
        // The empty serial equals that of the free entry, so this counts as a match with position
        // 0 instead of a claim on the entry.
        QTest::newRow("empty serial matches the free empty entry: nothing")
            << "" << 0 << "Y" << 1 << "" << 0 << 2 << 0 << 0 << "/0"
            << "Y/1";
        QTest::newRow("serial compared case-sensitively") << "a" << 1 << "" << 0 << "A" << 0 << 1 << 1 << 0 << "a/1"
                                                          << "A/1";
    }
    void matching()
    {
        QFETCH(QString, e1sn);
        QFETCH(int, e1pos);
        QFETCH(QString, e2sn);
        QFETCH(int, e2pos);
        QFETCH(QString, board);
        QFETCH(int, row);
        QFETCH(int, screens);
        QFETCH(int, apply);
        QFETCH(int, combo);
        QFETCH(QString, after1);
        QFETCH(QString, after2);
        BOARDPOSINFO table[2];
        setEntry(table[0], e1sn.toUtf8().constData(), e1pos);
        setEntry(table[1], e2sn.toUtf8().constData(), e2pos);
        // The table is both input and output: the call rewrites entries in place, so the expected
        // entries are compared after it.
        const ScreenMatch m = MatchBoardScreen(board.toUtf8(), row, screens, table);
        QCOMPARE(m.apply, apply);
        QCOMPARE(m.comboIndex, combo);
        QCOMPARE(entryText(table[0]), after1);
        QCOMPARE(entryText(table[1]), after2);
    }

    void dialogAppliesAndOpensTheCalibrationPage()
    {
        CalEnv env;
        Screens screens({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
        // These repeat the second rectangle above; the combo text and the start at x 1920 checked
        // below agree with them.
        g_nSubScreenX = 1280;
        g_nSubScreenY = 1024;
        g_nSubStartX = 1920;
        BoardSpec b;
        b.sn = "SN-ONE";
        const int s1 = addCalBoard(11, b);
        b.sn = "SN-TWO";
        const int s2 = addCalBoard(12, b);
        g_cPool.ConInfo[s2].needSaveAndSet = 1;
        // Board two is remembered in the first entry and the second is left free, so one dialog
        // run covers both a match and a new claim.
        setEntry(g_stBoardScr[0], "SN-TWO", 2);
        setEntry(g_stBoardScr[1], "", 0);

        auto *dlg = new SetScreen;
        // Tracks the dialog without owning it, so the end of the test can see that it deleted
        // itself after Esc.
        QPointer<SetScreen> guard(dlg);
        dlg->OnInitDialog();
        dlg->show();
        QCOMPARE(g_nScreenCount, 2);
        QCOMPARE(dlg->screenCombo(s1)->count(), 2);
        QCOMPARE(dlg->screenCombo(s1)->itemText(0), QString("Main Screen 1920, 1080"));
        QCOMPARE(dlg->screenCombo(s2)->itemText(1), QString("Sub Screen 1280, 1024"));
        // Board two is remembered on the sub screen; board one takes the free entry.
        QCOMPARE(dlg->screenCombo(s2)->currentIndex(), 1);
        QCOMPARE(g_cPool.ConInfo[s2].ActScreenStartX, 1920);
        QCOMPARE(entryText(g_stBoardScr[1]), QString("SN-ONE/1"));
        QCOMPARE(g_cPool.ConInfo[s1].ActScreenX, 1920);
        // Save and Set only for the board of a shared family set.
        QVERIFY(dlg->saveButton(s1)->isHidden());
        QVERIFY(!dlg->saveButton(s2)->isHidden());
        QCOMPARE(dlg->calibrateButton(s1)->text(), QString("T586"));
        QCOMPARE(dlg->windowTitle(), QString("T108"));
        savePng(dlg->grab().toImage(), QStringLiteral("setscreen.png"));

        // Choosing the sub screen for board one applies it and records it.
        dlg->screenCombo(s1)->setCurrentIndex(1);
        QCOMPARE(g_gui_bIsSubScreen, 1);
        QCOMPARE(g_gui_nClassSetSeq, s1);
        QCOMPARE(g_cPool.ConInfo[s1].ActScreenStartX, 1920);
        QCOMPARE(entryText(g_stBoardScr[1]), QString("SN-ONE/2"));

        // Calibrate on the sub screen in the lattice mode.
        dlg->modeButton(1)->setChecked(true);
        QTest::mouseClick(dlg->calibrateButton(s1), Qt::LeftButton);
        Calibrate *page = dlg->calibratePage();
        QVERIFY(page);
        QCOMPARE(gui_seqNo, s1);
        QCOMPARE(g_gui_nCalibrateMode, 1);
        QCOMPARE(page->geometry(), QRect(1920, 0, 1280, 1024));
        // Target coordinates are relative to the page, so the screen's start of 1920 doesn't
        // appear: 1280 / 2 - 10 = 630 and 1024 / 2 - 10 = 502.
        QCOMPARE(page->fakeTargetRect(10), QRect(630, 502, 20, 20)); // centre of 1280 x 1024
        QCOMPARE(int(g_cPool.ConInfo[s1].comStatus), int(COMSTATUS_CALIBRATE));
        QCOMPARE(g_nRequestedWorkMode.load(), 3);
        page->close();
        QTest::keyClick(dlg, Qt::Key_Escape);
        // The deletion isn't finished when the key click returns, so the check keeps running the
        // event loop until the pointer clears.
        QTRY_VERIFY(guard.isNull());
        Pub_EndCalibrate(11);
    }

    void classroomSaveAndSet()
    {
        CalEnv env;
        // The sets are global and could hold data from elsewhere; zeroing them makes each one
        // count as not stored.
        std::memset(g_stBoardCalInfo, 0, sizeof g_stBoardCalInfo);
        BoardSpec b;
        const int seq = addCalBoard(11, b);
        // Each point carries its index in its values, so a mixed-up point or axis shows: point 16
        // must come back with y 216, point 5 with x 105.
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            g_cPool.CalInfo[seq].points[i] = {100 + i, 200 + i};
        // Names the slot both dialogs work on: saving reads its points, and setting writes to it
        // once it is switched to the other board below.
        g_gui_nClassSetSeq = seq;

        // Nothing stored yet: Set is disabled with text 504.
        {
            SetCalDlg set;
            QVERIFY(!set.setButton()->isEnabled());
            QVERIFY(set.statusLabel()->text().contains("T504"));
            // Called directly, past the disabled button, the method still refuses by itself.
            QCOMPARE(set.DealWithSet(), -1);
        }

        auto *save = new SaveCalDlg;
        QCOMPARE(save->selectedSet(), 0);
        QVERIFY(save->radio(0)->isChecked());
        save->nameEdit()->clear();
        QCOMPARE(save->DealWithSave(), -1);
        QVERIFY(save->statusLabel()->text().contains("T502"));
        QCOMPARE(save->statusTimer()->interval(), 5000);
        QVERIFY(save->statusTimer()->isActive());
        // A name longer than the record's field is cut at a character boundary.
        save->radio(2)->setChecked(true);
        QCOMPARE(save->selectedSet(), 2);
        // This character takes three bytes in UTF-8, so the name is 90 bytes long and the ten
        // characters kept are 30. A cut inside a character would break the comparison with the
        // name read back from the file.
        save->nameEdit()->setText(QString(30, QChar(0x4E2D)));
        QCOMPARE(save->DealWithSave(), 0);
        QVERIFY(save->statusLabel()->text().contains("T479"));
        QCOMPARE(QByteArray(g_stBoardCalInfo[2].SN), QString(10, QChar(0x4E2D)).toUtf8());
        QCOMPARE(g_stBoardCalInfo[2].valid, 1);
        QCOMPARE(g_stBoardCalInfo[2].points[16].y, 216);
        {
            auto ini = settingsFile();
            // Section names count sets from 1, so set index 2 is Class3, while the point numbers
            // in px and py count from 0. Saving one set writes no name for Class1.
            QCOMPARE(ini.text("Class3/name"), QString(10, QChar(0x4E2D)));
            QCOMPARE(ini.integer("Class3/px5", -1), 105);
            QCOMPARE(ini.integer("Class3/py16", -1), 216);
            QVERIFY(!ini.contains("Class1/name"));
        }
        // Raised by hand so that the check after closing proves the dialog clears it.
        g_nClassSetDlgShowing = 1;
        savePng(save->grab().toImage(), QStringLiteral("classroom_save.png"));
        save->close();
        QCOMPARE(g_nClassSetDlgShowing, 0);

        // Apply set 3 to another board of a family with a stored row.
        b.sn = "SN-OTHER";
        const int other = addCalBoard(12, b);
        g_gui_nClassSetSeq = other;
        // Created after the save, since the button state and the visible choices reflect the sets
        // stored by then: set 0 is hidden, set 2 is offered under its shortened name.
        SetCalDlg set;
        QVERIFY(set.setButton()->isEnabled());
        QVERIFY(set.radio(0)->isHidden());
        QVERIFY(!set.radio(2)->isHidden());
        QCOMPARE(set.radio(2)->text(), QString(10, QChar(0x4E2D)));
        QCOMPARE(set.DealWithSet(), -1); // nothing selected
        set.radio(2)->setChecked(true);
        QCOMPARE(set.DealWithSet(), 0);
        QVERIFY(set.statusLabel()->text().contains("T498"));
        QCOMPARE(g_cPool.CalInfo[other].points[4].x, 104);
        const int row = GetCalibrateSeq(g_cPool.ConInfo[other]);
        // A negative result means the board has no stored row, and then just the values in memory
        // are checked. The row goes into the PointInfo name unchanged, without the added 1 of the
        // Class sections.
        if (row >= 0) {
            auto ini = settingsFile();
            QCOMPARE(ini.integer(QStringLiteral("PointInfo%1/px4").arg(row), -1), 104);
            QCOMPARE(ini.integer(QStringLiteral("PointInfo%1/py0").arg(row), -1), 200);
        }
        savePng(set.grab().toImage(), QStringLiteral("classroom_set.png"));
    }
};

// The dialogs are widgets and need the application object this macro creates before the tests run.
QTEST_MAIN(TstSetScreen)
#include "tst_setscreen.moc"

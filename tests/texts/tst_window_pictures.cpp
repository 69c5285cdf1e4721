// The windows with the shipped lang.dat, in English and in Chinese: a picture of each in the build
// folder (screenshots/); every text, painted label and input widget fitting where it is shown;
// and the title bars of the fixed-size dialogs.

#include "calibration/calibrate.h"
#include "calibration/classroom.h"
#include "calibration/hotkeycalibrate.h"
#include "calibration/hotkeytest.h"
#include "calibration/setscreen.h"
#include "factorytest/firmupgrade.h"
#include "factorytest/lineartest.h"
#include "factorytest/multiir_state.h"
#include "factorytest/multiir_test.h"
#include "factorytest/multiir_drawline.h"
#include "factorytest/multiir_lighttime.h"
#include "factorytest/multiir_sendview.h"
#include "factorytest/multiir_views.h"
#include "calibration/simulatehotkey.h"
#include "factorytest/tube_test_dialog.h"
#include "core/pool/hub.h"
#include "boards/families/tube_bench.h"
#include "boards/families/vek_wireless.h"
#include "peripherals/setup/donglesignaltest.h"
#include "peripherals/setup/pktlosstestdlg.h"
#include "peripherals/setup/setcapsensitivity.h"
#include "peripherals/setup/setirparam.h"
#include "peripherals/setup/setlanparam.h"
#include "peripherals/setup/projectorcodeedit.h"
#include "peripherals/setup/projectorsupportlist.h"
#include "peripherals/setup/setprojector.h"
#include "peripherals/setup/setwirelessdlg.h"
#include "peripherals/setup/wirelessimgwidget.h"
#include "settingswindow/setconfigdetail.h"
#include "shell/diagnose/remotediagnose.h"
#include "shell/update/vekupdate.h"
#include "tests/calibration/calibration_fixture.h"
#include "tests/sim/tube_bench_sim.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/text_fit.h"
#include "ui_firmupgrade.h"
#include "ui_donglesignaltest.h"
#include "ui_pktlosstestdlg.h"
#include "ui_projectorcodeedit.h"
#include "ui_projectorsupportlist.h"
#include "ui_setcapsensitivity.h"
#include "ui_setconfig.h"
#include "ui_setirparam.h"
#include "ui_setlanparam.h"
#include "ui_setprojector.h"
#include "ui_setwirelessdlg.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRadioButton>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

using namespace caltest;
using slate::test::TestInstall;

namespace {

QByteArray shippedLang()
{
    QFile f(qEnvironmentVariable("SLATE_SOURCE_DIR") + QStringLiteral("/resources/Config/lang.dat"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The calibration environment with the shipped texts in the language.
struct LangEnv : CalEnv
{
    explicit LangEnv(const QString &lang)
    {
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", shippedLang());
        g_strLanguage = lang;
    }
};

QString pictureDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

void savePicture(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(pictureDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The longest valid values of the edits that do not bound their input themselves, by what each
// field holds. (Read-only fields are measured with what they show as well.)
const slate::test::LongestValues &longestValues()
{
    static const slate::test::LongestValues values = {
        {QStringLiteral("ipEdit"), QStringLiteral("255.255.255.255")},    // an IPv4 address
        {QStringLiteral("macEdit"), QStringLiteral("AA-BB-CC-DD-EE-FF")}, // six hexadecimal pairs
        {QStringLiteral("portLineEdit"), QStringLiteral("65535")},
        {QStringLiteral("tuioPortLineEdit"), QStringLiteral("65535")},
        // A serial number: fourteen characters, the model's eight first.
        {QStringLiteral("serialLineEdit"), QStringLiteral("WXYZ5678ABCDEF")},
        {QStringLiteral("serialProLineEdit"), QStringLiteral("WXYZ5678ABCDEF")},
        {QStringLiteral("lePktNum"), QStringLiteral("255")}, // packets of one test
        // The numbers beside sliders: the widest value of the slider's range.
        {QStringLiteral("responseEdit"), QStringLiteral("254")},
        {QStringLiteral("equableEdit"), QStringLiteral("100")},
        {QStringLiteral("smoothEdit"), QStringLiteral("5")},
        {QStringLiteral("capRealTimeDlyEdit"), QStringLiteral("-127")},
        {QStringLiteral("capEdgeSenEdit"), QStringLiteral("255")},
        {QStringLiteral("lineEditOpenBig"), QStringLiteral("15")},
        {QStringLiteral("lineEditCloseBig"), QStringLiteral("15")},
        {QStringLiteral("lineEditOpenSmall"), QStringLiteral("1000")},
        {QStringLiteral("lineEditCloseSmall"), QStringLiteral("1000")},
        {QStringLiteral("intervalEdit"), QStringLiteral("50")},
        {QStringLiteral("diffEdit"), QStringLiteral("30%")},
        {QStringLiteral("basicEdit"), QStringLiteral("800")},
        {QStringLiteral("compareEdit"), QStringLiteral("100%")},
        {QStringLiteral("leMinValuePercent"), QStringLiteral("100")},
        {QStringLiteral("leMinAngleNeed"), QStringLiteral("180")},
        {QStringLiteral("leMinValueNeed"), QStringLiteral("4096")},
        {QStringLiteral("leRotate"), QStringLiteral("-1320")}, // a scan's steps, signed by direction
        {QStringLiteral("widthEdit"), QStringLiteral("65535")},
        {QStringLiteral("heightEdit"), QStringLiteral("65535")},
    };
    return values;
}

// Saves the widget's picture as it stands and fails on every text, painted label or input widget
// in it that does not fit.
void measure(QWidget *w, const QString &name)
{
    slate::test::PaintedTextRecorder painted;
    savePicture(w, name);
    // The address fields set their separators in slots narrower than a full glyph, by design.
    const QStringList cut = slate::test::textsCutOff(w, {QStringLiteral("ipLine")}, longestValues()) +
                            slate::test::paintedTextsCutOff(w, painted.texts());
    for (const QString &line : cut) // every line: a failure message is cut short after a kilobyte
        qWarning("%s: %s", qPrintable(name), qPrintable(line));
    QVERIFY2(cut.isEmpty(), qPrintable(name + QStringLiteral(": %1 texts do not fit").arg(cut.size())));
}

// Shows the window, saves its picture and, unless told not to, measures it.
void check(QWidget *w, const QString &name, bool fit = true)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCoreApplication::processEvents();
    if (fit)
        measure(w, name);
    else
        savePicture(w, name);
}

int addBoard(int comNo, int boardType, bool shared)
{
    BoardSpec b;
    b.boardType = boardType;
    b.left = b.right = 4;
    b.bottom = 6;
    b.sn = comNo == 11 ? "SN-0001" : "SN-0002";
    const int seq = addCalBoard(comNo, b);
    g_cPool.ConInfo[seq].needSaveAndSet = shared ? 1 : 0;
    return seq;
}

// A title bar with a close button only: a dialog whose flags leave out minimise, maximise and
// the help button.
void closeOnlyTitleBar(QWidget *w)
{
    const Qt::WindowFlags f = w->windowFlags();
    QCOMPARE(f & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(f.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(f.testFlag(Qt::WindowTitleHint));
    QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!w->windowTitle().isEmpty());
}

} // namespace

class TstWindowPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Chinese texts are measured with a real Chinese font (make deps installs one).
        QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
                 "no font with Chinese glyphs is installed");
        QVERIFY(!shippedLang().isEmpty());
    }

    void windows_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QStringLiteral("ENG");
        QTest::newRow("Chinese") << QStringLiteral("CHS");
    }

    // Settings window: every page with all its groups shown. Only the pages the tree leads to are
    // seen by users; the others are pictured but not measured.
    void settingsWindow()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        slate::test::resetSettingsVariables();
        SetConfigDetail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        for (QGroupBox *g : ui->stackedWidget->findChildren<QGroupBox *>())
            g->setVisible(true);
        for (int p = 0; p < ui->stackedWidget->count(); ++p) {
            ui->stackedWidget->setCurrentIndex(p);
            const bool reached = !ui->treeWidget->topLevelItem(p)->isHidden();
            check(&w, QStringLiteral("settings_%1_page%2").arg(lang).arg(p + 1), reached);
            // The whole page, beyond what its scroll area shows at once.
            auto *area = qobject_cast<QScrollArea *>(ui->stackedWidget->currentWidget()->findChild<QScrollArea *>());
            if (area && area->widget())
                savePicture(area->widget(), QStringLiteral("settings_%1_page%2_whole").arg(lang).arg(p + 1));
        }
        ui->treeWidget->expandAll();
        check(&w, QStringLiteral("settings_%1_tree").arg(lang));
        closeOnlyTitleBar(&w);
    }
    void settingsWindow_data() { windows_data(); }

    // Screen dialog with a camera board (the long standard-mode text) and a board of a shared
    // family set (the Save and Set buttons).
    void screenDialog()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        gui_seqNo = addBoard(11, 3, false);
        addBoard(12, 2, true);
        SetScreen dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.OnInitDialog();
        check(&dlg, QStringLiteral("setscreen_%1").arg(lang));
        closeOnlyTitleBar(&dlg);
    }
    void screenDialog_data() { windows_data(); }

    // Classroom dialogs: their size stays when a status text appears, and the status fits.
    void classroomDialogs()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        g_gui_nClassSetSeq = addBoard(12, 2, true);
        for (int k = 0; k < 8; ++k)
            g_stBoardCalInfo[k] = BOARDCALINFO{};
        qstrncpy(g_stBoardCalInfo[2].SN, "Room 204", sizeof g_stBoardCalInfo[2].SN);
        g_stBoardCalInfo[2].valid = 1;

        SaveCalDlg save;
        save.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&save, QStringLiteral("classroom_save_%1").arg(lang));
        closeOnlyTitleBar(&save);
        const QSize before = save.size();
        save.nameEdit()->clear();
        QCOMPARE(save.DealWithSave(), -1); // the "enter a name" status
        check(&save, QStringLiteral("classroom_save_status_%1").arg(lang));
        QCOMPARE(save.size(), before);

        SetCalDlg set;
        set.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&set, QStringLiteral("classroom_set_%1").arg(lang));
        closeOnlyTitleBar(&set);
        const QSize setBefore = set.size();
        set.radio(2)->setChecked(true);
        QCOMPARE(set.DealWithSet(), 0);
        check(&set, QStringLiteral("classroom_set_status_%1").arg(lang));
        QCOMPARE(set.size(), setBefore);

        for (int k = 0; k < 8; ++k)
            g_stBoardCalInfo[k] = BOARDCALINFO{};
        SetCalDlg none; // nothing stored: the status says so from the start
        none.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&none, QStringLiteral("classroom_set_empty_%1").arg(lang));
    }
    void classroomDialogs_data() { windows_data(); }

    // Hotkey simulation dialog: a title, no size grip, the status fitting.
    void simulationDialog()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        SimulateHotkey dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.setSender([](int, int) {});
        check(&dlg, QStringLiteral("simulatehotkey_%1").arg(lang));
        closeOnlyTitleBar(&dlg);
        for (QStatusBar *bar : dlg.findChildren<QStatusBar *>())
            QVERIFY(!bar->isSizeGripEnabled());
        dlg.findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("16"));
        dlg.findChildren<QLineEdit *>().at(1)->setText(QStringLiteral("0"));
        QCOMPARE(dlg.DealWithSend(), 0);
        check(&dlg, QStringLiteral("simulatehotkey_status_%1").arg(lang));
    }
    void simulationDialog_data() { windows_data(); }

    // Diagnosis window, empty and with the status of an empty field.
    void diagnosisWindow()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        RemoteDiagnose d;
        check(&d, QStringLiteral("remotediagnose_%1").arg(lang));
        closeOnlyTitleBar(&d);
        d.field(0)->setText(QStringLiteral("Lee"));
        d.DealWithStartDiagnose(); // the second field is empty
        QVERIFY(!d.statusLabel()->text().isEmpty());
        check(&d, QStringLiteral("remotediagnose_status_%1").arg(lang));
    }
    void diagnosisWindow_data() { windows_data(); }

    // Update: the progress dialog and the box of a missing description value.
    void updateWindows()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        slate::test::RecordingPrompts prompts;
        slate::test::ScopedPrompts scoped(&prompts);
        g_nDialogShowing = 1;
        VekUpdate u; // no ClientUpdate.xml: the missing-value box, then the end
        QTRY_VERIFY(!prompts.boxes().isEmpty());
        QProgressDialog *progress = u.progressDialog();
        progress->setWindowTitle(GetLangStr(400));
        progress->setLabelText(GetLangStr(414) + QStringLiteral("UpdateConfig.xml"));
        check(progress, QStringLiteral("update_progress_%1").arg(lang));
        progress->hide();
        const slate::test::RecordedPrompt p = prompts.boxes().first();
        QMessageBox box(p.icon, p.title, p.text, QMessageBox::Ok | QMessageBox::Cancel);
        check(&box, QStringLiteral("update_box_%1").arg(lang));
        g_nDialogShowing = 0;
    }
    void updateWindows_data() { windows_data(); }

    // Burn tool: each of its four pages, page 0 with its serial-number frame and a listing.
    void burnWindow()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        static const char *const titles[4] = {"固件升级", "固件和配置烧录", "序列号烧录", "固件升级"};
        for (int page = 0; page < 4; ++page) {
            FirmUpgrade w(QString::fromUtf8(titles[page]), page);
            w.ResetWindow();
            if (page == 0)
                w.form()->serialFrame->show();
            w.SetTipsText(QStringLiteral("连接失败,ERROR:SwitchToBootloaderModeFailed"), false);
            check(&w, QStringLiteral("firmupgrade_page%1_%2").arg(page).arg(lang));
            if (page == 0) { // the longest refusal of a burn's files
                w.SetTipsText(QStringLiteral("私有配置文件第250行超过32个字节"), false);
                check(&w, QStringLiteral("firmupgrade_refusal_%1").arg(lang));
            }
            closeOnlyTitleBar(&w);
        }
    }
    void burnWindow_data() { windows_data(); }
    // The IR tube test dialog, as it opens and with a refusal in its status line.
    void tubeTestDialog()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        InfraredLightTest dlg;
        check(&dlg, QStringLiteral("tubetest_%1").arg(lang));
        dlg.leRotate->setText(QStringLiteral("1400"));
        dlg.StartTest();
        QVERIFY(!dlg.statusLine()->text().isEmpty());
        check(&dlg, QStringLiteral("tubetest_status_%1").arg(lang));

        // A completed scan of a single peak: the chart's curve and angles, the result lines with
        // their verdict, the currents, and gains of six significant digits.
        g_nLightMinValuePercent = 75;
        g_nLightRecvMinAngle = 8;
        g_nLightRecvMinValue = 1000;
        g_mapIrTubeRotateNumAndValue.clear();
        const std::vector<int> values = slate::test::TubeCurve::singlePeak().values();
        for (int i = 0; i < int(values.size()); ++i)
            g_mapIrTubeRotateNumAndValue.insert(i, values[size_t(i)]);
        g_nTubeTestSndElec = 40000;
        g_nTubeStdSndElec = 39999;
        g_nIrTubeCenterStep = 650;
        LightImgWidget *chart = dlg.lightImg;
        chart->SetLightType(0);
        chart->SetStepNum(int(values.size()));
        chart->SetCenterSampleNum(400);
        chart->SetRunning(1);
        chart->SetAnalyseFlag(1);
        chart->SetReturnFlag(1); // no motor to bring back
        chart->UpdateImg();
        QVERIFY(chart->complete());
        for (QLineEdit *gain : {dlg.leRcvGain, dlg.leSndGain, dlg.leStdRcvGain, dlg.leStdSndGain})
            gain->setText(QString::number(0.987654, 'g', 6));
        check(&dlg, QStringLiteral("tubetest_result_%1").arg(lang));
        chart->SetRunning(0);
        g_mapIrTubeRotateNumAndValue.clear();
    }
    void tubeTestDialog_data() { windows_data(); }

    // The linear test page over a 1280 x 800 screen, for the board family with the longest name
    // and with a few samples plotted.
    void linearTestPage()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        const int seq = addBoard(11, 7, false);
        g_cPool.CalInfo[seq].nRLFlag = g_cPool.CalInfo[seq].nUDFlag = 1;
        LinearTest page(seq, QSize(1280, 800));
        for (int x = 0; x < 20000; x += 40)
            page.DrawOriginPoint(7, x, 4000 + x / 4);
        check(&page, QStringLiteral("lineartest_%1").arg(lang));
    }
    void linearTestPage_data() { windows_data(); }

    // Full-screen pages: pictures of their drawn texts. The texts are drawn free on the whole
    // screen, in no box, so only a widget the pages may gain is measured here; the pictures are
    // for the eye.
    void pages()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        const int seq = addBoard(11, 2, false);
        g_cPool.HotInfo[seq].nHasLeftKey = 4;
        g_cPool.HotInfo[seq].nHasRightKey = 4;
        g_cPool.HotInfo[seq].nHasLevelKey = 6;
        g_cPool.CalInfo[seq].IsCalibrateOK = 0;
        gui_seqNo = seq;
        g_gui_nTestComNo = 11;
        {
            HotKeyTest page;
            page.setAttribute(Qt::WA_DeleteOnClose, false);
            page.resize(1920, 1080);
            page.drawTestPage();
            page.drawWorkereaUp();
            measure(&page, QStringLiteral("hotkeytest_%1").arg(lang));
            gui_WidgetType = -1;
        }
        {
            g_stBoardInfo = BOARDINFO{};
            g_stBoardInfo.nLeftHotkeyNum = 4;
            g_stBoardInfo.nRightHotkeyNum = 4;
            g_stBoardInfo.nBottomHotkeyNum = 6;
            HotkeyCalibrate page;
            page.setAttribute(Qt::WA_DeleteOnClose, false);
            page.resize(1920, 1080);
            page.OnInitDialog();
            measure(&page, QStringLiteral("hotkeycalibrate_%1").arg(lang));
            gui_WidgetType = -1;
        }
        {
            std::unique_ptr<Calibrate> page(openPage(seq, 0));
            measure(page.get(), QStringLiteral("calibrate_%1").arg(lang));
        }
    }
    void pages_data() { windows_data(); }

    // The multi-IR frame test on a 1920 x 1080 bench screen, with a small frame's image shown.
    void multiIRTestDialog()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 6;
        for (int j = 0; j < 6; ++j) {
            m.nSendNum[j] = 40;
            m.nStartID[j] = 30 * j;
            m.nEndID[j] = 30 * j + 39;
            for (int s = 30 * j; s < 30 * j + 40; ++s)
                MultiIRTest_SetValues(j, s, s % 17 == 0 ? 300 : 2600, 2500);
        }
        m.nBottomRecvNum = m.nRightRecvNum = m.nTopRecvNum = m.nLeftRecvNum = 0;
        m.nBottomRecvNum = 2, m.nRightRecvNum = 1, m.nTopRecvNum = 2;
        MultiIRTest w;
        closeOnlyTitleBar(&w);
        w.setFixedSize(1920, 1030);
        w.imageWidget()->SetRunFlag(1);
        w.imageWidget()->show();
        w.recvWidget()->InitRecvLayout();
        w.recvWidget()->SetRunFlag(1);
        w.recvWidget()->show();
        w.SetSelRecvInfo(QStringLiteral("-"));
        check(&w, QStringLiteral("multiirtest_%1").arg(lang));
        QVERIFY(!w.imageWidget()->saveImage().isNull());
        w.imageWidget()->SetRunFlag(0);
        w.recvWidget()->SetRunFlag(0);
        w.recvWidget()->StopRefreshTimer();
        MultiIRTest_ClearTables();
    }
    void multiIRTestDialog_data() { windows_data(); }

    // The windows opened from the multi-IR test: the LED times, the error-detail list, the
    // sender view and the draw-line window with a few strokes.
    void multiIRDetailWindows()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nMirroring = 0;
        m.nTotalSendNum = 120;
        m.nBottomStart = 0, m.nBottomEnd = 39, m.nRightStart = 40, m.nRightEnd = 59;
        m.nTopStart = 60, m.nTopEnd = 99, m.nLeftStart = 100, m.nLeftEnd = 119;
        m.nBottomPcbNum = m.nTopPcbNum = 2, m.nRightPcbNum = m.nLeftPcbNum = 1;
        const int pcb[6][2] = {{0, 19}, {20, 39}, {60, 79}, {80, 99}, {40, 59}, {100, 119}};
        m.nBottomPcbStart[0] = pcb[0][0], m.nBottomPcbEnd[0] = pcb[0][1];
        m.nBottomPcbStart[1] = pcb[1][0], m.nBottomPcbEnd[1] = pcb[1][1];
        m.nTopPcbStart[0] = pcb[2][0], m.nTopPcbEnd[0] = pcb[2][1];
        m.nTopPcbStart[1] = pcb[3][0], m.nTopPcbEnd[1] = pcb[3][1];
        m.nRightPcbStart[0] = pcb[4][0], m.nRightPcbEnd[0] = pcb[4][1];
        m.nLeftPcbStart[0] = pcb[5][0], m.nLeftPcbEnd[0] = pcb[5][1];
        m.nTotalRecvNum = 4;
        for (int j = 0; j < 4; ++j) {
            m.nStartID[j] = 30 * j;
            m.nEndID[j] = 30 * j + 29;
            m.nSendNum[j] = 30;
            for (int s = 30 * j; s < 30 * j + 30; ++s)
                MultiIRTest_SetValues(j, s, s % 13 == 0 ? 300 : 2600, 2500);
        }

        auto *led = new setLightOpenCloseTime;
        check(led, QStringLiteral("multiir_ledtime_%1").arg(lang));
        led->close();

        g_stMultiIRErrLists.clear();
        for (int i = 0; i < 35; ++i)
            g_stMultiIRErrLists.recvId << i % 4, g_stMultiIRErrLists.sendId << 3 * i, g_stMultiIRErrLists.value << 300;
        auto *errors = new ErrSendDetailDlg;
        check(errors, QStringLiteral("multiir_errors_%1").arg(lang));
        errors->close();
        g_stMultiIRErrLists.clear();

        g_nMainScreenX = 1920, g_nMainScreenY = 1080;
        auto *senders = new SendImgWidget;
        senders->resize(1920, 1080);
        check(senders, QStringLiteral("multiir_senders_%1").arg(lang));
        senders->close();

        CalResultWin lines;
        lines.resize(lines.image().size());
        lines.startPlay();
        for (int k = 0; k < 60; ++k) {
            QByteArray r(64, 0);
            r[3] = 1, r[4] = 3;
            for (int t = 0; t < 3; ++t) {
                const int x = 2000 + 400 * k, y = 6000 + 9000 * t + 60 * k * (t - 1);
                char *p = r.data() + 5 + 7 * t;
                p[0] = char(t), p[2] = 7, p[3] = char(x & 0xFF), p[4] = char(x >> 8), p[5] = char(y & 0xFF),
                p[6] = char(y >> 8);
            }
            lines.takeReport(r);
        }
        check(&lines, QStringLiteral("multiir_drawline_%1").arg(lang));
        lines.stopPlay();
        MultiIRTest_ClearTables();
    }
    void multiIRDetailWindows_data() { windows_data(); }
    // Board set-up dialogs, bare and with their longest status texts.
    void setupDialogs()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        SetIRParam ir;
        ir.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&ir, QStringLiteral("setirparam_%1").arg(lang));
        closeOnlyTitleBar(&ir);
        ir.form()->statusLabel->setText(GUI_GetRedText(GetLangStr(514)));
        check(&ir, QStringLiteral("setirparam_status_%1").arg(lang));

        g_stLanInfo = LANINFO{};
        g_stLanInfo.enableLan = 2;
        for (int k = 0; k < 3; ++k) {
            SetLanParam lan;
            lan.setAttribute(Qt::WA_DeleteOnClose, false);
            QRadioButton *buttons[3] = {lan.form()->notUseLanRadio, lan.form()->useLanIPRadio, lan.form()->useLanMacRadio};
            buttons[k]->setChecked(true);
            check(&lan, QStringLiteral("setlanparam_%1_%2").arg(k).arg(lang));
            closeOnlyTitleBar(&lan);
            if (k == 2) {
                lan.form()->macEdit->clear();
                QCOMPARE(lan.DealWithSet(), -1);
                check(&lan, QStringLiteral("setlanparam_status_%1").arg(lang));
                lan.form()->statusLabel->setText(GUI_GetRedText(GetLangStr(575)));
                check(&lan, QStringLiteral("setlanparam_notfound_%1").arg(lang));
            }
        }
        g_stLanInfo = LANINFO{};

        PktLossTestDlg pkt;
        pkt.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&pkt, QStringLiteral("pktlosstest_%1").arg(lang));
        closeOnlyTitleBar(&pkt);
        pkt.form()->lePktNum->setText(QStringLiteral("256"));
        pkt.SetStartButtonEnabled(true);
        pkt.DealWithStart();
        check(&pkt, QStringLiteral("pktlosstest_refused_%1").arg(lang));
        pkt.form()->resultLabel->setText(PktLossTestDlg::rateText(255, 255));
        check(&pkt, QStringLiteral("pktlosstest_result_%1").arg(lang));

        // The binding dialog with two bound boards and three heard ones.
        g_cVekWireless.ResetDongleInfo();
        for (int i = 0; i < 5; ++i) {
            DONGLENODE n{};
            n.innerId = i < 2 ? i + 1 : 0;
            for (int k = 0; k < DONGLE_ID_LEN; ++k)
                n.ieee[k] = uint8_t(0xA0 + k + i);
            std::memcpy(n.description, i == 0 ? "Classroom 204" : "Lab", i == 0 ? 13 : 3);
            if (i < 2)
                g_cVekWireless.AddActNode(n);
            else
                g_cVekWireless.AddUnactNode(n);
        }
        SetWirelessDlg wireless;
        wireless.setAttribute(Qt::WA_DeleteOnClose, false);
        wireless.ShowInitialNodeInfo();
        check(&wireless, QStringLiteral("setwireless_%1").arg(lang));
        closeOnlyTitleBar(&wireless);
        wireless.form()->statusLabel->setText(GUI_GetRedText(GetLangStr(124)));
        check(&wireless, QStringLiteral("setwireless_failed_%1").arg(lang));
        g_cVekWireless.ResetDongleInfo();

        DongleSignalTest signal;
        signal.setAttribute(Qt::WA_DeleteOnClose, false);
        DONGLESIGNAL levels{};
        levels.count = 5;
        for (int j = 0; j < 16; ++j)
            levels.level[j] = uint8_t(60 + 12 * j);
        signal.chart()->setSource([levels] { return levels; });
        signal.SetStatusLabelText(GUI_GetRedText(GetLangStr(546)));
        check(&signal, QStringLiteral("donglesignal_%1").arg(lang));
        closeOnlyTitleBar(&signal);

        SetCapSensitivity cap;
        check(&cap, QStringLiteral("setcapsensitivity_%1").arg(lang));
        cap.form()->statusLabel->setText(GUI_GetGreenText(GetLangStr(729)));
        check(&cap, QStringLiteral("setcapsensitivity_status_%1").arg(lang));
    }
    void setupDialogs_data() { windows_data(); }

    // The projector dialog with its models and its status texts, the code editor with a model
    // shown and its longest refusals, and the support list.
    void projectorWindows()
    {
        QFETCH(QString, lang);
        LangEnv env(lang);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/projector.dat",
                               "[1]\nName=Room 204 model\nCheckBit=0x80\nLenBit=0x00\nStopBit=0x00\n"
                               "Baudrate=115200\nsupportlist=Model 4100 Model 4150 Model 4200\n"
                               "PowerOn=7E:30:30:30:30:20:31:0D\nPowerOff=7E:30:30:30:30:20:30:0D\n"
                               "RGBInput=7E:30:30:31:32:20:31:0D\n\n[2]\nName=Hall\nCheckBit=0x00\nLenBit=0x00\n"
                               "StopBit=0x00\nBaudrate=9600\nPowerOn=AA\nPowerOff=BB\n");
        SetProjector dlg;
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        check(&dlg, QStringLiteral("setprojector_%1").arg(lang));
        int shot = 1;
        closeOnlyTitleBar(&dlg);
        for (const QString &status : {GUI_GetGreenText(GetLangStr(758)), GUI_GetRedText(GetLangStr(759)),
                                      GUI_GetRedText(GetLangStr(506)), GUI_GetGreenText(GetLangStr(498))}) {
            dlg.form()->statusLabel->setText(status);
            check(&dlg, QStringLiteral("setprojector_status%1_%2").arg(shot++).arg(lang));
        }

        projectorCodeEdit editor;
        editor.form()->comboBoxName->setCurrentIndex(1);
        check(&editor, QStringLiteral("projectorcodeedit_%1").arg(lang));
        const QString statuses[] = {GUI_GetRedText(GetLangStr(930)), GUI_GetRedText(GetLangStr(769) + GetLangStr(762)),
                                    GUI_GetRedText(QStringLiteral("Standby Saving: ") + GetLangStr(900)),
                                    GUI_GetRedText(GetLangStr(764) + GetLangStr(405)),
                                    GUI_GetGreenText(GetLangStr(760) + GetLangStr(771))};
        for (const QString &status : statuses) {
            editor.form()->labelStatus->setText(status);
            check(&editor, QStringLiteral("projectorcodeedit_status%1_%2").arg(shot++).arg(lang));
        }
        for (int i = 0; i < editor.form()->comboBoxCheckBit->count(); ++i) {
            editor.form()->comboBoxCheckBit->setCurrentIndex(i);
            check(&editor, QStringLiteral("projectorcodeedit_parity%1_%2").arg(i).arg(lang));
        }
        editor.form()->comboBoxBaudrate->setCurrentIndex(0);
        editor.form()->comboBoxName->setCurrentIndex(0);
        check(&editor, QStringLiteral("projectorcodeedit_new_%1").arg(lang));

        projectorSupportList list;
        check(&list, QStringLiteral("projectorsupportlist_%1").arg(lang));
    }
    void projectorWindows_data() { windows_data(); }
};

QTEST_MAIN(TstWindowPictures)
#include "tst_window_pictures.moc"

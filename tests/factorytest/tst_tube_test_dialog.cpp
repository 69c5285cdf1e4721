// The tube test dialog and its chart against the simulated bench: a scan of the triangular curve
// from the set-up to the verdict, the motor return, the data file and the chart's pixels; the
// refused parameters, a scan that ends short, the limit fields and the saved picture. Pictures of
// the dialog and the chart go to the build folder (screenshots/).

#include "boards/families/tube_bench.h"
#include "boards/transport/hid_device.h"
#include "core/configdir.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/tube_test_dialog.h"
#include "tests/sim/tube_bench_sim.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace slate::test;
using slate::factorytest::tubeTestLinks;

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

QString pictureDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

int countColour(const QImage &img, int y, QRgb colour)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        n += img.pixel(x, y) == colour;
    return n;
}

} // namespace

class TstTubeTestDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReaderFixture> fx;
    std::unique_ptr<TestInstall> install;
    std::unique_ptr<FakeHidBus> bus;
    std::unique_ptr<SimTubeBench> bench;
    QString chosenData;
    QString chosenImage;
    QStringList asked;

    // Runs a slot of the GUI thread while another thread moves virtual time whenever every
    // thread is blocked (the slot's bench calls wait on the clock).
    void pumped(const std::function<void()> &slot, const std::function<bool()> &until = [] { return true; })
    {
        std::atomic<bool> done{false};
        std::thread pump([&] { fx->pumpUntil([&] { return done.load() && until(); }, 60000); });
        slot();
        done = true;
        pump.join();
    }
    void workersEnd()
    {
        pumped([] {}, [] { return IRTubeWorkersRunning() == 0; });
        QCOMPARE(IRTubeWorkersRunning(), 0);
    }

private slots:
    void init()
    {
        fx = std::make_unique<ReaderFixture>();
        install = std::make_unique<TestInstall>();
        QCOMPARE(install->setUpConfigDir(), 0);
        QFile lang(qEnvironmentVariable("SLATE_SOURCE_DIR") + QStringLiteral("/resources/Config/lang.dat"));
        QVERIFY(lang.open(QIODevice::ReadOnly));
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", lang.readAll());
        g_strLanguage = QStringLiteral("ENG");
        HidDevList_Reset();
        bus = std::make_unique<FakeHidBus>();
        bench = std::make_unique<SimTubeBench>(*bus);
        g_nIrTubeLightMode = -1;
        g_nLightData = 1;
        g_nLightMinValuePercent = 75;
        g_nLightRecvMinAngle = 8;
        g_nLightRecvMinValue = 1000;
        g_nLightSendMinAngle = 9;
        g_nLightSendMinValue = 1500;
        g_nNeedConnect = 0;
        chosenData = install->root() + "/chosen/scan.txt";
        QDir().mkpath(install->root() + "/chosen");
        chosenImage.clear();
        asked.clear();
        tubeTestLinks().saveFileName = [this](QWidget *, const QString &folder, const QString &filter) {
            asked << folder + "|" + filter;
            return filter.startsWith("TXT") ? chosenData : chosenImage;
        };
    }
    void cleanup()
    {
        g_nIrTubeTestStop = 1;
        workersEnd();
        tubeTestLinks().saveFileName = nullptr;
        bench.reset();
        bus.reset();
        fx.reset();
        install.reset();
    }

    void scanToVerdict()
    {
        InfraredLightTest dlg;
        dlg.show();
        QVERIFY(!dlg.pbStart->isEnabled());
        pumped([&] { dlg.DealWithSet(); });
        QVERIFY(dlg.statusLine()->text().contains(QStringLiteral("设置模式成功")));
        QVERIFY(dlg.pbStart->isEnabled());
        pumped([&] { dlg.StartTest(); });
        QCOMPARE(dlg.leRcvGain->text(), QStringLiteral("1"));
        workersEnd();
        // The chart takes the complete scan, analyses it and asks for the motor's return.
        pumped([&] { dlg.lightImg->UpdateImg(); });
        workersEnd();
        QVERIFY(dlg.lightImg->complete());

        const QStringList want = {
            QStringLiteral("测试结果"),
            QStringLiteral("实测最大幅度:3000 实测最小可用幅度:2250"),
            QStringLiteral("远方设备标准 最大幅度:16.69 mW/sr 最小可用幅度:11.96 mW/sr"),
            QStringLiteral("环境噪声:100  大于最低值采样点个数:305"),
            QStringLiteral("最小可用信号幅度要求:1000 实测最小可用信号幅度:2250"),
            QStringLiteral("物理中心与实测波形中心偏差:1度"), // |660 - 650| x 0.136
            QStringLiteral("可用角度要求:8.00度 实测最小可用角度:8.62度 实测总可用角度:17.24度"),
            QStringLiteral("测试通过"),
        };
        QCOMPARE(dlg.lightImg->resultLines(), want);
        QCOMPARE(dlg.teResult->toPlainText(), want.join('\n'));
        QCOMPARE(dlg.leTestSndCurrent->text(), QStringLiteral("50.354"));
        QCOMPARE(dlg.leStdSndCurrent->text(), QStringLiteral("60.4248"));

        // The return: 1320 steps against the scan (direction 0), followed to the end.
        QCOMPARE(bench->commands().back(), hex("06 03 28 05 00") + QByteArray(59, 0));
        QCOMPARE(g_ulIrTubeResetCurRotateNum.load(), 1320);
        dlg.UpdateProgress();
        QVERIFY(dlg.progressBar()->isHidden());
        QVERIFY(dlg.statusLine()->text().contains(QStringLiteral("Reset succeeded")));

        // The data file went where the operator chose, once, values separated by blanks.
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].startsWith(QString::fromUtf8(g_szConfigPath) + "/lighttestdata.txt|"));
        QByteArray expected;
        for (int v : TubeCurve::singlePeak().values())
            expected += QByteArray::number(v) + ' ';
        QCOMPARE(TestInstall::readFile(chosenData), expected);
        pumped([&] { dlg.lightImg->UpdateImg(); });
        QCOMPARE(asked.size(), 1);

        // The chart by its pixels (the plot sits 30 pixels right of the widget's edge; full
        // scale 5000 over 250 rows): dark grey background, yellow curve at the peak (row 100),
        // blue edge lines at steps 600 and 720, green dotted threshold at row 138, red dotted
        // noise level at row 245.
        dlg.lightImg->repaint();
        const QImage img = dlg.lightImg->grab().toImage();
        QCOMPARE(img.pixel(60, 20), qRgb(0x80, 0x80, 0x80));
        QCOMPARE(img.pixel(30 + 300, 100) == qRgb(255, 255, 0) || img.pixel(30 + 300, 100) == qRgb(255, 0, 0), true);
        QCOMPARE(img.pixel(30 + 272, 20), qRgb(0, 0, 255));
        QCOMPARE(img.pixel(30 + 327, 20), qRgb(0, 0, 255));
        QVERIFY(countColour(img, 138, qRgb(0, 255, 0)) > 100);
        QVERIFY(countColour(img, 245, qRgb(255, 0, 0)) > 100);
        QVERIFY(countColour(img, 100, qRgb(255, 255, 0)) >= 1);
        QVERIFY(img.save(pictureDir() + "/tube_chart.png"));
        QVERIFY(dlg.grab().save(pictureDir() + "/tube_test_dialog.png"));

        // A sender tube's chart is white behind a dark magenta curve.
        dlg.lightImg->SetLightType(1);
        dlg.lightImg->repaint();
        const QImage sender = dlg.lightImg->grab().toImage();
        QCOMPARE(sender.pixel(60, 20), qRgb(255, 255, 255));
        QVERIFY(countColour(sender, 100, QColor(Qt::darkMagenta).rgb()) >= 1);

        // Stop blanks the chart.
        pumped([&] { dlg.DealWithStop(); });
        dlg.lightImg->repaint();
        QCOMPARE(countColour(dlg.lightImg->grab().toImage(), 138, qRgb(0, 255, 0)), 0);

        // The next scan of as many steps is saved again, to the file named for it.
        chosenData = install->root() + "/chosen/second.txt";
        pumped([&] { dlg.StartTest(); });
        workersEnd();
        pumped([&] { dlg.lightImg->UpdateImg(); });
        workersEnd();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(TestInstall::readFile(chosenData), expected);
    }

    // Every value is in but the bench has not yet sent its currents and scan-ended report: the
    // chart waits for the scan thread to finish rather than analyse with the last scan's centre.
    void chartWaitsForTheEndOfTheScan()
    {
        InfraredLightTest dlg;
        bench->setStallAfter(46); // the 46 data reports of 1320 steps, then silence
        g_nIrTubeCenterStep = 0;
        pumped([&] { dlg.StartTest(); });
        QVERIFY(waitReal([] { return g_mapIrTubeRotateNumAndValue.size() == 1320; }));
        QVERIFY(IRTubeScanRunning());
        dlg.lightImg->UpdateImg();
        QVERIFY(!dlg.lightImg->complete());
        QVERIFY(asked.isEmpty());
        workersEnd(); // 500 ms of silence end the thread
        pumped([&] { dlg.lightImg->UpdateImg(); });
        workersEnd();
        QVERIFY(dlg.lightImg->complete());
        QCOMPARE(dlg.lightImg->resultLines().value(1), QStringLiteral("实测最大幅度:3000 实测最小可用幅度:2250"));
    }

    // A scan that ends short, the bench falling silent after 20 of its 46 data reports, or going
    // away after 10: the chart stops refreshing and the result says the scan is incomplete, in
    // red; the motor is not sent back over steps it never made.
    void scanEndsShort_data()
    {
        QTest::addColumn<int>("reports");
        QTest::addColumn<bool>("vanish");
        QTest::newRow("bench stalls") << 20 << false;
        QTest::newRow("bench vanishes") << 10 << true;
    }
    void scanEndsShort()
    {
        QFETCH(int, reports);
        QFETCH(bool, vanish);
        InfraredLightTest dlg;
        bench->setStallAfter(reports);
        pumped([&] { dlg.StartTest(); });
        QVERIFY(dlg.lightImg->refreshing());
        if (vanish)
            bus->removeDevice(SimTubeBench::kPath);
        workersEnd();
        const int have = g_mapIrTubeRotateNumAndValue.size();
        QCOMPARE(have, reports * 29);
        pumped([&] { dlg.lightImg->UpdateImg(); });
        QVERIFY(dlg.lightImg->incomplete());
        QVERIFY(!dlg.lightImg->complete());
        QVERIFY(!dlg.lightImg->refreshing());
        QCOMPARE(dlg.teResult->toPlainText(), QStringLiteral("Scan incomplete (%1/1320)").arg(have));
        QVERIFY(dlg.teResult->toHtml().contains(QStringLiteral("#ff0000")));
        QVERIFY(bench->commands().back().startsWith(hex("06 01")));
        QVERIFY(asked.isEmpty()); // no data file for a scan that is not whole
    }

    void reverseScanAndSteps()
    {
        InfraredLightTest dlg;
        dlg.leRotate->setText("-1320");
        pumped([&] { dlg.StartTest(); });
        QVERIFY(bench->commands().back().startsWith(hex("06 01 28 05 01 00 00 10 00")));
        workersEnd();
        pumped([&] { dlg.lightImg->UpdateImg(); });
        workersEnd();
        QVERIFY(bench->commands().back().startsWith(hex("06 03 28 05 01"))); // back by +1320
        pumped([&] { dlg.DealWithStepForward(); });
        workersEnd();
        QVERIFY(bench->commands().back().startsWith(hex("06 03 0A 00 00"))); // -10
        pumped([&] { dlg.DealWithStepBackward(); });
        workersEnd();
        QVERIFY(bench->commands().back().startsWith(hex("06 03 0A 00 01"))); // +10
    }

    void refusedParameters_data()
    {
        QTest::addColumn<QString>("scanCircle");
        QTest::addColumn<QString>("rotate");
        QTest::addColumn<QString>("status");
        QTest::newRow("empty scan cycle") << "" << "1320" << "Scan cycle must be filled in";
        QTest::newRow("empty steps") << "1" << "" << "Steps must be filled in";
        QTest::newRow("beyond the table") << "1" << "1321" << "Steps must be 1 to 1320";
        QTest::newRow("beyond the table reversed") << "1" << "-1400" << "Steps must be 1 to 1320";
        QTest::newRow("not a number") << "1" << "12x" << "";
    }
    void refusedParameters()
    {
        QFETCH(QString, scanCircle);
        QFETCH(QString, rotate);
        QFETCH(QString, status);
        InfraredLightTest dlg;
        dlg.leScanCircle->setText(scanCircle);
        dlg.leRotate->setText(rotate);
        dlg.pbSave->setEnabled(true);
        pumped([&] { dlg.StartTest(); });
        QVERIFY(bench->commands().empty());
        QVERIFY(dlg.pbStart->isEnabled());
        QVERIFY(!dlg.pbSave->isEnabled());
        QVERIFY2(dlg.statusLine()->text().contains(status), qPrintable(dlg.statusLine()->text()));
    }

    void limitsAndPicture()
    {
        InfraredLightTest dlg;
        dlg.leMinAngleNeed->setText("250");
        dlg.SlotMinAngelNeedEditingFinished();
        QCOMPARE(g_nLightRecvMinAngle, 180);
        QCOMPARE(dlg.leMinAngleNeed->text(), QStringLiteral("180"));
        dlg.leMinValuePercent->setText("abc");
        dlg.SlotMinValuePercentEditingFinished();
        QCOMPARE(g_nLightMinValuePercent, 0);
        QCOMPARE(dlg.leMinValuePercent->text(), QStringLiteral("0"));
        dlg.cbLightType->setCurrentIndex(1); // sender limits
        QCOMPARE(dlg.leMinAngleNeed->text(), QStringLiteral("9"));
        QCOMPARE(dlg.leMinValueNeed->text(), QStringLiteral("1500"));
        dlg.hsMinValueNeed->setValue(1600);
        QCOMPARE(g_nLightSendMinValue, 1600);
        QCOMPARE(g_nLightRecvMinValue, 1000);
        pumped([&] { dlg.DealWithSet(); });
        QVERIFY(bench->commands().back().startsWith(hex("06 06 01")));

        // The picture is the whole dialog, at the size the form gives it.
        dlg.resize(900, 800);
        chosenImage = install->root() + "/pics/a.png";
        QDir().mkpath(install->root() + "/pics");
        dlg.DealWithSave();
        QCOMPARE(QImage(chosenImage).size(), QSize(900, 800));
        QCOMPARE(QString::fromUtf8(g_gui_szLightImgPath), install->root() + "/pics");
        QVERIFY(dlg.statusLine()->text().contains("succeeded"));
        chosenImage.clear(); // declined: nothing saved, the folder stays
        dlg.DealWithSave();
        QCOMPARE(QString::fromUtf8(g_gui_szLightImgPath), install->root() + "/pics");
    }

    void escapeClosesAndStops()
    {
        InfraredLightTest dlg;
        int closed = 0;
        tubeTestLinks().windowClosed = [&] { ++closed; };
        dlg.show();
        pumped([&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        tubeTestLinks().windowClosed = nullptr;
        QCOMPARE(closed, 1);
        QVERIFY(!dlg.isVisible());
        QVERIFY(bench->commands().back().startsWith(hex("06 02")));
    }
};

QTEST_MAIN(TstTubeTestDialog)
#include "tst_tube_test_dialog.moc"

// The linear test page: raw samples plotted as red dots where the screen extents and the board's
// mirroring flags put them (probed on the picture and on the drawn page), the extents changed by
// the sliders, clearing, the saved picture and where it goes, and the keys that close the page.

#include "core/configdir.h"
#include "core/pool/workmode.h"
#include "factorytest/lineartest.h"
#include "tests/shell/shell_fixture.h"
#include "ui_lineartest.h"

#include <QtTest>

using shelltest::ShellEnv;
using slate::factorytest::linearTestLinks;

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGray = qRgb(0xc0, 0xc0, 0xc0);
// A 800 x 600 screen: the picture is 800 x 400, shown from y 200.
const QSize kScreen(800, 600);

int countRed(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == kRed;
    return n;
}

} // namespace

class TstLinearTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ShellEnv> env;
    int seq = -1;
    QStringList suggested;
    QString chosen;

    void setFlags(int rl, int ud)
    {
        g_cPool.CalInfo[seq].nRLFlag = rl;
        g_cPool.CalInfo[seq].nUDFlag = ud;
    }

private slots:
    void init()
    {
        env = std::make_unique<ShellEnv>();
        seq = ShellEnv::addBoard(7, 0);
        QVERIFY(seq >= 0);
        setFlags(1, 1);
        suggested.clear();
        chosen.clear();
        linearTestLinks().saveFileName = [this](QWidget *, const QString &path, const QString &) {
            suggested << path;
            return chosen;
        };
        linearTestLinks().now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        linearTestLinks().windowClosed = nullptr;
    }
    void cleanup()
    {
        linearTestLinks() = {};
        env.reset();
    }

    // Where a raw sample lands: x times w over W, y times h over H (single precision, truncated),
    // each axis mirrored when its flag is 0; samples on or beyond the far edge are not visible.
    void plotsRawSamples_data()
    {
        QTest::addColumn<int>("rl");
        QTest::addColumn<int>("ud");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("pixel"); // (-1, -1): nothing visible
        QTest::newRow("middle") << 1 << 1 << 10000 << 10000 << QPoint(400, 200);
        QTest::newRow("origin") << 1 << 1 << 0 << 0 << QPoint(0, 0);
        QTest::newRow("far corner is one beyond the picture") << 1 << 1 << 20000 << 20000 << QPoint(-1, -1);
        QTest::newRow("truncated towards zero") << 1 << 1 << 24 << 149 << QPoint(0, 2);
        QTest::newRow("x mirrored: 0 at the right edge") << 0 << 1 << 0 << 100 << QPoint(-1, -1);
        QTest::newRow("x mirrored") << 0 << 1 << 1 << 100 << QPoint(799, 2);
        QTest::newRow("y mirrored") << 1 << 0 << 1000 << 500 << QPoint(40, 390);
        QTest::newRow("both mirrored") << 0 << 0 << 5000 << 15000 << QPoint(600, 100);
        QTest::newRow("beyond the extent") << 1 << 1 << 30000 << 100 << QPoint(-1, -1);
        QTest::newRow("negative raw value") << 1 << 1 << -500 << 100 << QPoint(-1, -1);
    }
    void plotsRawSamples()
    {
        QFETCH(int, rl);
        QFETCH(int, ud);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QPoint, pixel);
        setFlags(rl, ud);
        LinearTest page(seq, kScreen);
        QCOMPARE(page.picture().size(), QSize(800, 400));
        page.DrawOriginPoint(0, x, y);
        const QImage shown = page.grab().toImage();
        if (pixel == QPoint(-1, -1)) {
            QCOMPARE(countRed(page.picture()), 0);
            QCOMPARE(countRed(shown), 0);
            return;
        }
        QCOMPARE(countRed(page.picture()), 1);
        QCOMPARE(page.picture().pixel(pixel), kRed);
        // On the page the picture starts below the 200-pixel control strip.
        QCOMPARE(shown.pixel(pixel + QPoint(0, 200)), kRed);
        QCOMPARE(shown.pixel(pixel + QPoint(0, 200) + (pixel.x() ? QPoint(-1, 0) : QPoint(1, 0))), kGray);
    }

    // A wider extent halves the spread of new points; points already plotted stay. A cleared
    // picture is gray again. A sample arriving while an extent is not positive is dropped.
    void extentsAndClear()
    {
        LinearTest page(seq, kScreen);
        Ui::LinearTest *ui = page.form();
        QCOMPARE(ui->widthEdit->text(), QStringLiteral("20000"));
        QCOMPARE(ui->widthSlider->minimum(), 1000);
        QCOMPARE(ui->widthSlider->maximum(), 65535);
        page.DrawOriginPoint(0, 20000 / 2 - 1, 10000);
        ui->widthSlider->setValue(40000);
        QCOMPARE(ui->widthEdit->text(), QStringLiteral("40000"));
        page.DrawOriginPoint(0, 10000, 10000);
        QCOMPARE(page.picture().pixel(399, 200), kRed);
        QCOMPARE(page.picture().pixel(200, 200), kRed);
        ui->heightSlider->setValue(10000);
        QCOMPARE(ui->heightEdit->text(), QStringLiteral("10000"));
        page.DrawOriginPoint(0, 0, 5000);
        QCOMPARE(page.picture().pixel(0, 200), kRed);
        QCOMPARE(countRed(page.picture()), 3);

        QCOMPARE(page.DealWithClear(), 0);
        QCOMPARE(countRed(page.picture()), 0);
        QCOMPARE(page.picture().pixel(0, 0), kGray);

        page.SetScreenWidthLineEditValue(0);
        QPoint p;
        QCOMPARE(page.CoordConversion(100, 100, &p), -1);
        page.DrawOriginPoint(0, 100, 100);
        QCOMPARE(countRed(page.picture()), 0);
    }

    // The save dialog is offered the settings folder and a name of the page, the board family,
    // the date and the time; the picture (not the page) goes to the file chosen, and the next save
    // starts in that folder. Two saves in one second name the same file, the second replacing the
    // first. A cancelled dialog writes nothing.
    void savesThePicture()
    {
        LinearTest page(seq, kScreen);
        page.DrawOriginPoint(0, 10000, 10000);
        const QString settings = QString::fromUtf8(g_szConfigPath);
        const QString name = QStringLiteral("T570_T22026-03-04_050607.png");

        QCOMPARE(page.DealWithSave(), -1);
        QCOMPARE(suggested, QStringList{settings + "/" + name});
        QVERIFY(QDir(settings).entryList({"*.png"}).isEmpty());

        const QString folder = env->install.root() + "/pictures";
        QVERIFY(QDir().mkpath(folder));
        chosen = folder + "/" + name;
        QCOMPARE(page.DealWithSave(), 0);
        QImage saved(chosen);
        QCOMPARE(saved.size(), QSize(800, 400));
        QCOMPARE(saved.pixel(400, 200), kRed);
        QCOMPARE(countRed(saved), 1);

        page.DrawOriginPoint(0, 0, 0);
        QCOMPARE(page.DealWithSave(), 0);
        QCOMPARE(suggested.last(), chosen);
        QCOMPARE(countRed(QImage(chosen)), 2);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);

        // A name typed without a suffix gets the PNG one; a folder that cannot be written fails.
        chosen = folder + "/plain";
        QCOMPARE(page.DealWithSave(), 0);
        QVERIFY(!QImage(folder + "/plain.png").isNull());
        chosen = folder + "/missing/x.png";
        QCOMPARE(page.DealWithSave(), -1);
    }

    // The title and the file name name the board family of the slot.
    void boardFamilyText_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("text");
        const QList<std::pair<int, int>> rows = {{0, 2},   {1, 3},    {2, 4},    {3, 5},   {7, 475}, {8, 531},
                                                 {9, 532}, {14, 532}, {10, 460}, {11, 460}, {16, 460}};
        for (const auto &r : rows)
            QTest::addRow("type %d", r.first) << r.first << r.second;
    }
    void boardFamilyText()
    {
        QFETCH(int, boardType);
        QFETCH(int, text);
        g_cPool.ConInfo[seq].boardType = boardType;
        LinearTest page(seq, kScreen);
        QCOMPARE(page.form()->titleLabel->text(), QStringLiteral("T91T%1").arg(text));
    }

    // Escape closes the page (ending the board's linear-test mode and telling the shell); Return
    // does nothing. Save has the Ctrl+S shortcut.
    void keys()
    {
        int closed = 0;
        linearTestLinks().windowClosed = [&closed] { ++closed; };
        QCOMPARE(Pub_StartLinearTest(7), 0);
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, COMSTATUS_LINEARTEST);
        LinearTest page(seq, kScreen);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTest::keyClick(&page, Qt::Key_Return);
        QVERIFY(page.isVisible());
        QCOMPARE(page.form()->saveButton->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(closed, 0);
        QTest::keyClick(&page, Qt::Key_Escape);
        QVERIFY(!page.isVisible());
        QCOMPARE(closed, 1);
        QCOMPARE(g_cPool.ConInfo[seq].comStatus, COMSTATUS_NORMAL);
    }
};

QTEST_MAIN(TstLinearTest)
#include "tst_lineartest.moc"

// The signal image rendered offscreen from the level tables: the curves, the basic line and the
// bars probed by pixels, the abnormal-pair lists, the texts for the dialog, the view switch by
// double-click, and the saved picture (PNG in the build folder).

#include "boards/families/multiir_leveltest.h"
#include "factorytest/multiir_imgwidget.h"
#include "factorytest/multiir_state.h"

#include <QDir>
#include <QtTest>
#include <cstring>

using namespace slate::factorytest;

namespace {

struct RecordingHost : MultiIRImgHost
{
    QString highWave, waveHigh, adjacent, selInfo;
    int sel = -1;
    bool recvVisible = true;
    void SetHighWaveCountText(const QString &t) override { highWave = t; }
    void SetWaveHighMsg(const QString &t) override { waveHigh = t; }
    void SetAdjacentDiffMsg(const QString &t) override { adjacent = t; }
    void SetSelRecvInfo(const QString &t) override { selInfo = t; }
    void SetSelRecv(int r) override { sel = r; }
    void SetRecvImgVisible(bool v) override { recvVisible = v; }
};

// Four receivers of ten senders (receiver j sees 10j .. 10j + 9), one per side.
void setModel()
{
    MultiIRInfo &m = g_stCurMultiIRInfo;
    std::memset(m.acSubType, 0, sizeof m.acSubType);
    m.nTotalRecvNum = 4;
    m.nTotalSendNum = 40;
    for (int j = 0; j < MULTIIR_MAX_RECV; ++j) {
        m.nSendNum[j] = j < 4 ? 10 : 0;
        m.nStartID[j] = 10 * j;
        m.nEndID[j] = 10 * j + 9;
    }
    m.nBottomRecvNum = m.nRightRecvNum = m.nTopRecvNum = m.nLeftRecvNum = 1;
}

void doubleClick(QWidget *w, QPoint at)
{
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

QImage render(MultiIRImgWidget &w)
{
    QImage target(2000, 600, QImage::Format_RGB32);
    w.render(&target);
    return target;
}

} // namespace

class TstMultiIRImage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MultiIRTest_ClearTables();
        setModel();
        g_nMultiIR8BitData = 0;
        g_nMultiIRMaxLevel = 5000;
        g_nSendImgShowing = 0;
        g_stMultiIRErrLists.clear();
        for (int j = 0; j < 4; ++j)
            for (int s = 10 * j; s < 10 * j + 10; ++s)
                MultiIRTest_SetValues(j, s, 2500, 2500);
        MultiIRTest_SetValues(0, 3, 400, 2500);   // below basic, error light
        MultiIRTest_SetValues(0, 7, 2600, 2500);  // within 15%: a cyan bar
        MultiIRTest_SetValues(1, 15, 1500, 2500); // dip and error light
    }

    void normalViewPixels()
    {
        MultiIRImgWidget w;
        RecordingHost host;
        w.SetHost(&host);
        w.SetRunFlag(1);
        render(w);

        // Both rows are 20 senders wide; levels at y = 200 - v x 200 / 5000.
        const QImage &a = w.ansysImage();
        QCOMPARE(a.size(), QSize(20, 200));
        QCOMPARE(w.size(), QSize(60, 500));
        const auto px = [](const QImage &i, int x, int y) { return QColor(i.pixel(x, y)); };
        QCOMPARE(px(a, 0, 100), QColor(Qt::darkMagenta)); // 2500: reference over current
        QCOMPARE(px(a, 0, 50), QColor(Qt::black));
        QCOMPARE(px(a, 0, 180), QColor(Qt::yellow));      // basic 500
        // Sender 3: deviation 2100 -> bar 84 high, red; below basic: red from the basic line.
        QCOMPARE(px(a, 3, 83), QColor(Qt::red));
        QCOMPARE(px(a, 3, 85), QColor(Qt::black));
        QCOMPARE(px(a, 3, 190), QColor(Qt::red));
        QCOMPARE(px(a, 3, 192), QColor(Qt::red));
        // Sender 7: deviation 100 -> cyan bar 4 high.
        QCOMPARE(px(a, 7, 3), QColor(Qt::cyan));
        QCOMPARE(px(a, 7, 4), QColor(Qt::black));
        // Sender 15 (receiver 1, x = 15): deviation 1000 -> red bar 40; dip: red from y = 140.
        QCOMPARE(px(a, 15, 39), QColor(Qt::red));
        QCOMPARE(px(a, 15, 60), QColor(Qt::black));
        QCOMPARE(px(a, 15, 150), QColor(Qt::red));
        QCOMPARE(px(a, 14, 150), QColor(Qt::black));
        // The second row: receivers 2 and 3, all at their references.
        QCOMPARE(w.secondImage().size(), QSize(20, 200));
        QCOMPARE(px(w.secondImage(), 5, 100), QColor(Qt::darkMagenta));
        QCOMPARE(px(w.secondImage(), 5, 20), QColor(Qt::black));

        // The saved picture: light grey, the rows at (30, 0) and (30, 250) right of the scale's
        // 30-pixel margin, the scale ticks.
        const QImage &s = w.saveImage();
        QCOMPARE(s.size(), QSize(60, 500));
        QCOMPARE(px(s, 33, 40), QColor(Qt::red));
        QCOMPARE(px(s, 35, 350), QColor(Qt::darkMagenta));
        QCOMPARE(px(s, 25, 199), QColor(Qt::green));      // tick of 0
        QCOMPARE(px(s, 25, 199 - 20), QColor(Qt::green)); // tick of 500, 20 pixels up
        QCOMPARE(px(s, 55, 230), QColor(Qt::lightGray));

        QCOMPARE(g_stMultiIRErrLists.recvId, (QList<int>{0, 1}));
        QCOMPARE(g_stMultiIRErrLists.sendId, (QList<int>{3, 15}));
        QCOMPARE(g_stMultiIRErrLists.value, (QList<int>{400, 1500}));
        QCOMPARE(host.highWave, QStringLiteral("0"));
        QVERIFY(host.waveHigh.isEmpty());

        QVERIFY(w.WriteImgToFile(QDir::currentPath() + QStringLiteral("/multiir_image_normal.png")) == 0);
        QVERIFY(QFile::exists(QDir::currentPath() + QStringLiteral("/multiir_image_normal.png")));
    }

    void eightBitScale()
    {
        g_nMultiIR8BitData = 1;
        g_nMultiIRMaxLevel = 350;
        MultiIRImgWidget w;
        w.SetBasicValue(100);
        w.SetRunFlag(1);
        render(w);
        // Labels every 50 x 200 / 350 = 28 pixels: ticks at 199, 171, ... 3.
        const QImage &s = w.saveImage();
        QCOMPARE(QColor(s.pixel(25, 199 - 7 * 28)), QColor(Qt::green));
        QCOMPARE(QColor(s.pixel(25, 199 - 28)), QColor(Qt::green));
    }

    void doubleClickSwitchesTheView()
    {
        MultiIRImgWidget w;
        RecordingHost host;
        w.SetHost(&host);
        w.setScreenSize(QSize(1920, 1080));
        w.SetRunFlag(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        render(w);
        // The gap between the rows and a receiver boundary pick nothing.
        doubleClick(&w, QPoint(45, 220));
        QCOMPARE(w.selRecv(), -1);
        doubleClick(&w, QPoint(40, 100));
        QCOMPARE(w.selRecv(), -1);
        QCOMPARE(w.viewMode(), 1);
        // Receiver 1 is senders 10..19 of the first row: 40 < x < 50.
        doubleClick(&w, QPoint(45, 100));
        QCOMPARE(w.selRecv(), 1);
        QCOMPARE(host.sel, 1);
        QCOMPARE(w.viewMode(), 0);
        QCOMPARE(g_nMultiIRNormalView, 0);
        QVERIFY(!host.recvVisible);
        QVERIFY(!host.selInfo.isEmpty());
        render(w);
        // (1920 - 40) / 10 = 188 pixels per sender.
        QCOMPARE(w.ansysImage().size(), QSize(1880, 200));
        QCOMPARE(w.saveImage().size(), QSize(1920, 250));
        // Sender 15 is column 5: deviation bar 40 x 30% = 12 high, red; dip from y = 140.
        QCOMPARE(QColor(w.ansysImage().pixel(5 * 188 + 90, 11)), QColor(Qt::red));
        QCOMPARE(QColor(w.ansysImage().pixel(5 * 188 + 90, 13)), QColor(Qt::black));
        QCOMPARE(QColor(w.ansysImage().pixel(5 * 188 + 90, 150)), QColor(Qt::red));
        QCOMPARE(QColor(w.ansysImage().pixel(4 * 188 + 90, 150)), QColor(Qt::black));
        QVERIFY(w.WriteImgToFile(QDir::currentPath() + QStringLiteral("/multiir_image_detail.png")) == 0);
        // Anywhere: back to the Normal view.
        doubleClick(&w, QPoint(5, 5));
        QCOMPARE(w.viewMode(), 1);
        QCOMPARE(g_nMultiIRNormalView, 1);
        QVERIFY(host.recvVisible);
        QVERIFY(host.selInfo.isEmpty());
    }

    void refreshAndIdle()
    {
        // More than 60 error lights ask for new references, unless the sender view is open.
        for (int s = 0; s < 40; ++s)
            MultiIRTest_SetValues(s / 10, s, 100, 2500);
        MultiIRInfo &m = g_stCurMultiIRInfo;
        m.nTotalRecvNum = 7;
        for (int j = 4; j < 7; ++j) {
            m.nSendNum[j] = 10;
            for (int s = 10 * j; s < 10 * j + 10; ++s)
                MultiIRTest_SetValues(j, s, 100, 2500);
        }
        MultiIRImgWidget w;
        w.SetRunFlag(1);
        g_nIrMultTestRefresh = 0;
        g_nSendImgShowing = 1;
        render(w);
        QCOMPARE(w.analysis().errLightTotal, 70);
        QCOMPARE(g_nIrMultTestRefresh.load(), 0);
        g_nSendImgShowing = 0;
        render(w);
        QCOMPARE(g_nIrMultTestRefresh.load(), 1);

        // Not running: nothing analysed, nothing saved.
        MultiIRImgWidget idle;
        render(idle);
        QVERIFY(idle.saveImage().isNull());
        QCOMPARE(idle.WriteImgToFile(QDir::currentPath() + QStringLiteral("/never.png")), -1);
        QCOMPARE(idle.SaveImgToFile(), -1);
    }
};

QTEST_MAIN(TstMultiIRImage)
#include "tst_multiir_image.moc"

// The corner message box and the centred tip: geometry, tick counts, fades and pixels.

#include "core/pool/connect.h"
#include "platform/screens.h"
#include "shell/popups.h"
#include "shell/resources_init.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using slate::FixedScreenProvider;

// Installs a screen provider for the length of a scope and puts the null provider back at its end.
// Declare it after the provider and before the widget: locals die in reverse order, so the widget
// goes first and the global pointer is cleared before the provider it points to is gone.
class ScopedScreens
{
public:
    explicit ScopedScreens(FixedScreenProvider *p) { slate::setScreenProvider(p); }
    ~ScopedScreens() { slate::setScreenProvider(nullptr); }
};

// Drives the pop-ups by calling their timer slots directly. QTimer fires from the event loop,
// which these loops don't run, so ticks can be counted exactly and no test waits for real seconds.
class TstPopups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        InitShellResources();
        // The offscreen platform cannot fade windows and says so at every step.
        qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &c, const QString &m) {
            // Everything that passes this filter goes on to Qt's standard output routine, so other
            // warnings stay visible in the test log.
            if (!m.contains(QLatin1String("window opacity")) && !m.contains(QLatin1String("does not support")))
                qt_message_output(t, c, m);
        });
    }

    void slideGeometry_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("startY");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("finalY");
        // One screen with a 40-pixel task bar at the bottom: 170 ticks of 5 ms.
        QTest::newRow("one screen, task bar")
            << QList<QRect>{QRect(0, 0, 1920, 1080)} << QRect(0, 0, 1920, 1040) << 1080 << 1670 << 910;
        // A second screen below the primary one: the slide starts below the whole desktop.
        QTest::newRow("stacked screens") << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(0, 1080, 1920, 1080)}
                                         << QRect(0, 0, 1920, 1080) << 2160 << 1670 << 950;
        // The work area's offsets are not added.
        QTest::newRow("panel on top") << QList<QRect>{QRect(0, 0, 1280, 800)} << QRect(0, 30, 1280, 770) << 800 << 1030
                                      << 640;
    }
    void slideGeometry()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, workArea);
        QFETCH(int, startY);
        QFETCH(int, x);
        QFETCH(int, finalY);
        FixedScreenProvider sp(screens);
        // Has to be set before ShowMessage, since position and target are checked right after that
        // call.
        sp.m_workArea = workArea;
        ScopedScreens scoped(&sp);

        MessageWidget box;
        box.ShowMessage("Warning", "NFC Is Not Working!");
        QCOMPARE(box.size(), QSize(250, 130));
        // Title and text are each shown with two blanks in front.
        QCOMPARE(box.titleBar()->titleLabel()->text(), QString("  Warning"));
        QCOMPARE(box.textLabel()->text(), QString("  NFC Is Not Working!"));
        QCOMPARE(box.currentY(), startY);
        QCOMPARE(box.pos(), QPoint(x, startY));
        QCOMPARE(box.finalY(), finalY);
        QVERIFY(box.moveTimer()->isActive());
        QCOMPARE(box.moveTimer()->interval(), 5);

        int ticks = 0;
        // The limit of 10000 keeps a slide that fails to stop from hanging the test; the tick
        // count below then fails instead.
        while (box.moveTimer()->isActive() && ticks < 10000) {
            box.SlotWidgetMove();
            ++ticks;
        }
        // One pixel per tick, so the tick count equals the distance travelled.
        QCOMPARE(ticks, startY - finalY);
        QCOMPARE(box.pos(), QPoint(x, finalY));
        QVERIFY(box.stayTimer()->isActive());
        QCOMPARE(box.stayTimer()->interval(), 1000);
    }

    // Walks one message through slide, stay and fade, checking the last tick before each change as
    // well as the tick that makes it. At each stage one timer runs and the others are stopped.
    void stayAndFadeTicks()
    {
        FixedScreenProvider sp;
        ScopedScreens scoped(&sp);
        MessageWidget box;
        box.ShowMessage("t", "x");
        while (box.moveTimer()->isActive())
            box.SlotWidgetMove();
        // Six of the one-second ticks leave the box standing; the next one ends the stay.
        for (int i = 0; i < 6; ++i)
            box.SlotWidgetStay();
        QVERIFY(box.stayTimer()->isActive());
        QVERIFY(!box.fadeTimer()->isActive());
        box.SlotWidgetStay(); // the 7th second
        QVERIFY(!box.stayTimer()->isActive());
        QVERIFY(box.fadeTimer()->isActive());
        QCOMPARE(box.fadeTimer()->interval(), 20);

        // At 20 ms a tick, the 100 ticks of the fade take about two seconds. The box must still be
        // visible after 99.
        for (int i = 0; i < 99; ++i)
            box.SlotWidgetClose();
        QVERIFY(box.isVisible());
        QVERIFY(box.fadeTimer()->isActive());
        box.SlotWidgetClose(); // the 100th tick closes it
        QVERIFY(!box.isVisible());
        QVERIFY(!box.fadeTimer()->isActive());

        // A new message restarts the whole show from below the desktop.
        box.ShowMessage("t", "again");
        // Position, stay count and opacity all have to be reset. A count left at 7 or an opacity
        // left from the fade would cut the second message short or show it already faded.
        QCOMPARE(box.currentY(), 1080);
        QCOMPARE(box.stayCount(), 0);
        QCOMPARE(box.opacity(), 1.0f);
        QVERIFY(box.moveTimer()->isActive() && !box.stayTimer()->isActive() && !box.fadeTimer()->isActive());
    }

    void closeButtonHidesAtOnce()
    {
        FixedScreenProvider sp;
        ScopedScreens scoped(&sp);
        MessageWidget box;
        box.ShowMessage("t", "x");
        QVERIFY(box.isVisible());
        // click() runs the connected slots before it returns, so the box can be checked without an
        // event loop.
        box.titleBar()->closeButton()->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.titleBar()->height(), 30);
        QCOMPARE(box.titleBar()->closeButton()->height(), 23);
    }

    void boxPixels()
    {
        FixedScreenProvider sp;
        ScopedScreens scoped(&sp);
        MessageWidget box;
        box.ShowMessage("", ""); // no glyphs: only the painted shapes
        // grab() renders the widget into a pixmap, so the pixels don't depend on what the desktop
        // shows.
        const QImage img = box.grab().toImage();
        QCOMPARE(img.size(), QSize(250, 130));
        // Body filled with the paper colour, outline in blue, title bar gradient at its ends.
        QCOMPARE(QColor(img.pixel(125, 100)), QColor(250, 240, 230));
        // At y = 70 this point is below the 30-pixel title bar, so the blue comes from the outline
        // and not from the gradient.
        QCOMPARE(QColor(img.pixel(1, 70)), QColor(55, 135, 215));
        const QColor titleStart = img.pixel(3, 3);
        // A few pixels in, the gradient has already moved slightly from its first colour, hence
        // the tolerance: red may be 44 to 66.
        QVERIFY(qAbs(titleStart.red() - 55) < 12 && qAbs(titleStart.blue() - 215) < 12);
        const QColor titleMiddle = img.pixel(100, 15);
        // Red has risen from about 55 to over 100 here, which a title bar in one flat colour would
        // not show.
        QVERIFY2(titleMiddle.red() > 100, qPrintable(titleMiddle.name()));
    }

    void closePicturesAreEmbedded()
    {
        for (const char *name : {":/images/close.png", ":/images/close_hover.png", ":/images/close_pressed.png"}) {
            QImage img(QString::fromLatin1(name));
            // A picture that is missing or can't be decoded gives a null image of size 0x0, so
            // this also checks that it loaded.
            QCOMPARE(img.size(), QSize(27, 22));
        }
    }

    void tipGeometryAndFade()
    {
        // The tip is centred from these two globals, not from a screen provider, so they must be
        // set before it is constructed.
        g_nMainScreenX = 1920;
        g_nMainScreenY = 1080;
        TipsWidget tip("Resolution 1024x768 set", 3);
        QCOMPARE(tip.objectName(), QString("TipsWidget"));
        QCOMPARE(tip.label()->text(), QString("Resolution 1024x768 set"));
        const int textWidth = QFontMetrics(tip.label()->font()).horizontalAdvance("Resolution 1024x768 set");
        QCOMPARE(tip.width(), 2 * textWidth);
        QCOMPARE(tip.height(), 39);
        // The height leaves an odd remainder: (1080 - 39) / 2 = 520 in integer division.
        QCOMPARE(tip.pos(), QPoint((1920 - 2 * textWidth) / 2, (1080 - 39) / 2));
        QVERIFY(tip.stayTimer()->isActive());
        // The constructor takes seconds, the timer milliseconds: 3 becomes 3000.
        QCOMPARE(tip.stayTimer()->interval(), 3000);
        QVERIFY(tip.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(tip.windowFlags() & Qt::WindowStaysOnTopHint);

        tip.show();
        tip.SlotTimerStayOut();
        QVERIFY(!tip.stayTimer()->isActive());
        QCOMPARE(tip.fadeTimer()->interval(), 20);
        for (int i = 0; i < 99; ++i)
            tip.SlotTimerCloseOut();
        QVERIFY(tip.isVisible());
        tip.SlotTimerCloseOut();
        QVERIFY(!tip.isVisible());
    }

    void tipWithZeroSecondsFadesOnFirstPass()
    {
        g_nMainScreenX = 800;
        g_nMainScreenY = 600;
        TipsWidget tip("x", 0);
        tip.show();
        // A stay of zero seconds still goes through the timer, so the fade begins once the event
        // loop runs; QTRY_VERIFY runs it.
        QTRY_VERIFY(tip.fadeTimer()->isActive());
    }

    void tipPixels()
    {
        TipsWidget tip("", 3);
        // The width follows the text, and an empty text has none, so a width is forced to get
        // something to paint.
        tip.setFixedWidth(60);
        const QImage img = tip.grab().toImage();
        QCOMPARE(QColor(img.pixel(30, 20)), QColor(Qt::darkGray));
        // The default pen (black) outlines the shape.
        QVERIFY(QColor(img.pixel(30, 0)).lightness() < QColor(Qt::darkGray).lightness() - 40);
    }
};

QTEST_MAIN(TstPopups)
#include "tst_popups.moc"

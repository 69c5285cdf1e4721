// The calibration page: the sample-run rule, the four sequences with their strip steps, stepping
// back, the stored set, the drawn page and the picture chosen for each express-key layout.

#include "calibration_fixture.h"

#include <QtTest>

using namespace caltest;
using slate::calibration::SampleRun;

// Lets QVariant hold a QVector<int>, so the test tables below can declare columns of samples,
// steps and entries with addColumn and read them back with QFETCH. The macro has to stand at
// global scope, outside the namespaces.
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Accepts one point per call (CalibratePoints 0, no jump rule): point k is (1000 + 100k, 5000 + 10k).
QVector<int> runSequence(Calibrate *page, int points)
{
    // Notes the step before each point and once more after the last, so the result is one longer
    // than the number of points accepted: eleven points of the CCD row give twelve steps, the last
    // being the completed step 18.
    QVector<int> shown;
    // The cap on points ends the loop for a page that does not complete, as in
    // stripsWithoutKeysWait.
    for (int k = 0; k < points && !page->calibrateOK(); ++k) {
        shown << page->paintCount();
        page->OnWBClicked(1000 + 100 * k, 5000 + 10 * k);
    }
    shown << page->paintCount();
    return shown;
}

QColor pixel(const QImage &img, int x, int y)
{
    // Building the QColor from the QRgb value drops the alpha and makes it opaque, so the result
    // compares equal to QColor(Qt::green) and the like.
    return QColor(img.pixel(x, y));
}

} // namespace

// Most tests follow one path: CalEnv resets the globals, addCalBoard puts a board in the pool,
// openPage builds the page for that slot, OnWBClicked feeds it pen samples, and the test then
// reads the step, the stored points or a grabbed image. The page is driven without timers, so
// grab() is what makes repaints happen, and blinking and closing are counted in those repaints.
// Globals that differ from the CalEnv defaults have to be set after it is built.
class TstCalibrate : public QObject
{
    Q_OBJECT
private slots:
    void sampleRun_data()
    {
        // The window works on each axis by itself, while the jump rule adds the x and y distances.
        // So (1499, 1499) is inside a window of 500 around (1000, 1000) although the two distances
        // add up to 998.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("jump");
        QTest::addColumn<QVector<int>>("samples"); // x, y pairs
        QTest::addColumn<int>("count");
        // Holds the answer for the last sample of the row, because one row may pass through
        // several results.
        QTest::addColumn<int>("lastResult");
        // The jump reference is (3000, 3000) in every row.
        QTest::newRow("window strict: exactly O away breaks")
            << 500 << 0 << QVector<int>{1000, 1000, 1100, 1000, 1550, 1000} << 0 << int(SampleRun::Broken);
        // Here the third sample, 1550, is 450 from the second and 550 from the first, but exactly
        // 500 from 1050, the middle of the two. In the row below this one, 2000 breaks the run and
        // is dropped, so 2100 is sample one of a new run and the count is 1, not 2.
        QTest::newRow("just inside the window counts")
            << 500 << 0 << QVector<int>{1000, 1000, 1499, 1499} << 2 << int(SampleRun::Counted);
        QTest::newRow("broken sample not counted, next starts anew")
            << 500 << 0 << QVector<int>{1000, 1000, 2000, 1000, 2100, 1000} << 1 << int(SampleRun::Counted);
        // From the reference, (3599, 3600) is 599 + 600 = 1199 away, one short of 1200, so it is
        // ignored.
        QTest::newRow("within jump of the reference: ignored")
            << 500 << 1200 << QVector<int>{3000, 3000, 3599, 3600} << 0 << int(SampleRun::Ignored);
        // From the reference, (3600, 2400) is 600 + 600 = 1200 away, which is enough to count,
        // although the straight distance is about 849. The wide window of 5000 keeps the 2600 step
        // in x from breaking the run.
        QTest::newRow("jump distance reached: counted")
            << 5000 << 1200 << QVector<int>{1000, 1000, 3600, 2400} << 2 << int(SampleRun::Counted);
    }
    void sampleRun()
    {
        QFETCH(int, offset);
        QFETCH(int, jump);
        QFETCH(QVector<int>, samples);
        QFETCH(int, count);
        QFETCH(int, lastResult);
        SampleRun run;
        // With a jump of 0 this reference has no effect, so the rows that test the window can
        // ignore it.
        run.oldX = run.oldY = 3000;
        int result = -1;
        // Takes the flat list two at a time; the i + 1 bound keeps an odd last value from being
        // read as half a pair.
        for (int i = 0; i + 1 < samples.size(); i += 2)
            result = run.feed(samples[i], samples[i + 1], offset, jump);
        QCOMPARE(run.count, count);
        QCOMPARE(result, lastResult);
    }

    void acceptanceOnThePage()
    {
        CalEnv env;
        BoardSpec b;
        b.points = 50;
        b.offset = 500;
        b.jump = 1200;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        // The first target compares with (65535, 65535): nothing near it is ignored.
        QCOMPARE(page->jumpReference().x, 0xFFFF);
        // Moves x through 2000, 2001 and 2002 to stay well inside the window. The offsets add up
        // to 49 over 50 samples, less than one unit each, so an integer mean still gives the 2000
        // expected below.
        for (int i = 0; i < 50; ++i)
            page->OnWBClicked(2000 + (i % 3), 2000);
        QCOMPARE(page->paintCount(), 0);
        QCOMPARE(page->effectivePoints(), 50);
        // CalibratePoints is the number that has to be exceeded, not reached: 50 samples leave the
        // page on step 0 and one more accepts the target. This is why a board with 0 points
        // accepts a target on a single sample.
        page->OnWBClicked(2000, 2000); // the 51st
        QCOMPARE(page->paintCount(), 1);
        QCOMPARE(page->point(0).x, 2000);
        QCOMPARE(page->point(0).y, 2000);
        // The pen still rests on the accepted target: ignored until it moves away.
        page->OnWBClicked(2600, 2599);
        QCOMPARE(page->effectivePoints(), 0);
        // The accepted point (2000, 2000) is now the jump reference: (2600, 2599) was 1199 away
        // and ignored, (2600, 2600) is 1200 away and starts the next run.
        page->OnWBClicked(2600, 2600);
        QCOMPARE(page->effectivePoints(), 1);
        // A pen-up discards the run but keeps the step.
        page->ResetEffectivePoints();
        QCOMPARE(page->effectivePoints(), 0);
        QCOMPARE(page->paintCount(), 1);
    }

    void sequences_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("manufacture");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("expressKey");
        QTest::addColumn<int>("strips"); // bit 0 left, 1 right, 2 bottom
        QTest::addColumn<int>("hotkeyFlag");
        // Step numbers and entry numbers are not the same thing: step 11 fills entry 9 and step 15
        // fills entry 13. The last number in each row is the completed step, which takes no point:
        // 18 for the standard and four-corner rows, 20 for the special layout, 28 for the lattice.
        QTest::addColumn<QVector<int>>("shown");
        QTest::addColumn<QVector<int>>("entries"); // entry filled by each accepted point, in order
        QTest::newRow("standard, three strips")
            << 0 << 0 << 2 << 2 << 7 << 1 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 18}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        // Steps 9 and 10 fill entries 15 and 16, the same two that steps 17 and 18 of the special
        // layout fill. The strips are present, but with the flag off their steps are passed over.
        QTest::newRow("standard, CCD, hotkey flag off")
            << 0 << 0 << 3 << 2 << 7 << 0 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16};
        QTest::newRow("standard, right strip only")
            << 0 << 0 << 1 << 2 << 2 << 1 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 18}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12};
        QTest::newRow("special layout, both side strips")
            << 0 << 0 << 2 << 3 << 3 << 1 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 17, 18, 20}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16};
        // With no left strip, steps 11, 12 and 17 drop out, and the right middle target at step 18
        // still goes to entry 16 rather than moving down to 15.
        QTest::newRow("special layout, right strip alone")
            << 0 << 0 << 2 << 3 << 2 << 1 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 18, 20}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 16};
        QTest::newRow("special layout without the hotkey condition")
            << 0 << 0 << 2 << 3 << 3 << 0 << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 20}
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("ValdorBoard column order")
            << 0 << 22 << 1 << 2 << 0 << 0 << QVector<int>{1, 8, 7, 2, 0, 6, 3, 4, 5, 18}
            << QVector<int>{1, 8, 7, 2, 0, 6, 3, 4, 5};
        // Lattice steps 0 to 20 cover 21 points, of which nine are stored; -1 marks a point that
        // is accepted but has no entry. Steps 21 and 22 are the left strip, filling entries 9 and
        // 10.
        QTest::newRow("lattice with the left strip")
            << 1 << 0 << 1 << 2 << 1 << 1
            << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 28}
            << QVector<int>{1, -1, 2, -1, 3, -1, -1, -1, -1, 8, 0, 4, -1, -1, -1, -1, 7, -1, 6, -1, 5, 9, 10};
        QTest::newRow("four corners with the bottom strip")
            << 2 << 0 << 1 << 2 << 4 << 1 << QVector<int>{1, 3, 5, 7, 15, 16, 18} << QVector<int>{1, 3, 5, 7, 13, 14};
    }
    void sequences()
    {
        QFETCH(int, mode);
        QFETCH(int, manufacture);
        QFETCH(int, boardType);
        QFETCH(int, expressKey);
        QFETCH(int, strips);
        QFETCH(int, hotkeyFlag);
        QFETCH(QVector<int>, shown);
        QFETCH(QVector<int>, entries);
        CalEnv env;
        // Set after CalEnv, whose constructor puts both globals back to their defaults, and before
        // openPage, so that the page starts with them.
        g_nManufacture = manufacture;
        g_nHotKeyFlag = hotkeyFlag;
        BoardSpec b;
        b.boardType = boardType;
        b.expressKey = expressKey;
        // The key counts 4, 4 and 5 matter here just for being non-zero, which is what makes a
        // strip present.
        b.left = strips & 1 ? 4 : 0;
        b.right = strips & 2 ? 4 : 0;
        b.bottom = strips & 4 ? 5 : 0;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, mode));
        // Forty is more than the longest row needs (23 points), so a page that fails to complete
        // shows up as a wrong sequence instead of a hang.
        const QVector<int> got = runSequence(page.get(), 40);
        if (got != shown)
            qWarning() << got;
        QCOMPARE(got, shown);
        QVERIFY(page->calibrateOK());
        QVector<bool> filled(CAL_POINT_NUM, false);
        for (int k = 0; k < entries.size(); ++k) {
            if (entries[k] < 0)
                continue;
            // Point k has its own coordinates, so a match proves both that the entry was filled
            // and that it was filled by the right step.
            filled[entries[k]] = true;
            QCOMPARE(page->point(entries[k]).x, 1000 + 100 * k);
            QCOMPARE(page->point(entries[k]).y, 5000 + 10 * k);
        }
        if (mode == 2) {
            // Edge middles and the centre derive from the corners (integer means).
            const POINTXY c1 = page->point(1), c3 = page->point(3), c5 = page->point(5), c7 = page->point(7);
            // The corners come in the order 1, 3, 5, 7 with x = 1000, 1100, 1200, 1300, so entry 2
            // gets 1050 and the centre 1150. For entry 8, the y values 5030 and 5000 give 5015.
            QCOMPARE(page->point(2).x, (c1.x + c3.x) / 2);
            QCOMPARE(page->point(8).y, (c7.y + c1.y) / 2);
            QCOMPARE(page->point(0).x, (c1.x + c3.x + c5.x + c7.x) / 4);
            // These five were computed rather than touched, so they are marked here to keep the
            // zero check below from rejecting them.
            filled[0] = filled[2] = filled[4] = filled[6] = filled[8] = true;
        }
        if (mode == 1)
            QCOMPARE(page->fakePoint(1).x, 1100); // lattice points outside the set stay as labels
        // Entries that no step filled have to stay at zero, which catches a strip point written to
        // the wrong entry as well as the right one.
        for (int i = 0; i < CAL_POINT_NUM; ++i)
            if (!filled[i]) {
                QCOMPARE(page->point(i).x, 0);
                QCOMPARE(page->point(i).y, 0);
            }
    }

    void stripsWithoutKeysWait()
    {
        // Hotkey condition true but no strip: the page stays on the strip decision step.
        CalEnv env;
        BoardSpec b;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        // Twelve calls are three more than the nine screen targets; the extra ones must not move
        // the page past step 11.
        runSequence(page.get(), 12);
        QVERIFY(!page->calibrateOK());
        QCOMPARE(page->paintCount(), 11);
    }

    void backspace_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("strips");
        // Number of points accepted before the first Backspace; shownAfterBacks then lists the
        // step expected after each key press.
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QVector<int>>("shownAfterBacks");
        QTest::newRow("first target: unchanged") << 0 << 7 << 0 << QVector<int>{0};
        QTest::newRow("standard, right strip, no left: back to 8") << 0 << 2 << 9 << QVector<int>{8, 7};
        // Thirteen points are the nine targets plus steps 11 to 14, so the page stands at step 15.
        // The fifth Backspace goes from 11 straight to 8, over steps 9 and 10, which this sequence
        // does not use.
        QTest::newRow("standard, all strips, from bottom left") << 0 << 7 << 13 << QVector<int>{14, 13, 12, 11, 8};
        // Four corners lead to step 13, the right strip. Going back has to follow the corner order
        // to 7 and 5, not count down to 12.
        QTest::newRow("four corners, right strip only: to the last corner") << 2 << 2 << 4 << QVector<int>{7, 5};
        QTest::newRow("lattice, bottom strip only") << 1 << 4 << 21 << QVector<int>{20, 19};
    }
    void backspace()
    {
        QFETCH(int, mode);
        QFETCH(int, strips);
        QFETCH(int, accepted);
        QFETCH(QVector<int>, shownAfterBacks);
        CalEnv env;
        BoardSpec b;
        b.boardType = 1;
        b.left = strips & 1 ? 4 : 0;
        b.right = strips & 2 ? 4 : 0;
        b.bottom = strips & 4 ? 5 : 0;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, mode));
        runSequence(page.get(), accepted);
        for (int expected : shownAfterBacks) {
            QTest::keyClick(page.get(), Qt::Key_Backspace);
            QCOMPARE(page->paintCount(), expected);
        }
        // Stepping back also restores the reference for the jump rule, to the point accepted
        // before the step now shown. With 13 points and 5 steps back that is k = 7, so x = 1700.
        // On the first target it reads 0 after a Backspace, unlike the 65535 of a freshly opened
        // page.
        if (accepted == 0)
            QCOMPARE(page->jumpReference().x, 0); // the bottom entry of the history
        else
            QCOMPARE(page->jumpReference().x, 1000 + 100 * (accepted - int(shownAfterBacks.size()) - 1));
        // Escape requests the quit.
        QTest::keyClick(page.get(), Qt::Key_Escape);
        QCOMPARE(page->quitFlag(), 1);
    }

    void drawnPage()
    {
        CalEnv env;
        BoardSpec b;
        b.points = 10;
        b.left = b.right = 4;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        // The rectangles are 20 pixels wide around the target. The centre one is around (960,
        // 540); the outer ones fit an inset of 1/32 of the screen, 60 across and 33 down, rounded
        // down.
        QCOMPARE(page->targetRect(0), QRect(950, 530, 20, 20));
        QCOMPARE(page->targetRect(1), QRect(50, 23, 20, 20));
        QCOMPARE(page->targetRect(5), QRect(1850, 1036, 20, 20));
        QCOMPARE(page->labelPos(0), QPoint(920, 581));
        // Five samples at one place, with more than 10 needed, leave the page on step 0 with the
        // progress half full.
        for (int i = 0; i < 5; ++i)
            page->OnWBClicked(4000, 4000);
        const QImage first = page->grab().toImage();
        savePng(first, QStringLiteral("calibrate_standard.png"));
        // Target 4 (top right) outline in green; its inside stays black.
        bool outline = false;
        // Looks at the left edge of the target's rectangle near its mid height and accepts any
        // green pixel there, so the test does not depend on the exact pixels of the outline.
        for (int x = 1850; x <= 1852; ++x)
            for (int y = 31; y <= 35; ++y)
                outline = outline || pixel(first, x, y) == QColor(Qt::green);
        QVERIFY(outline);
        // Progress: 5 of 10 samples fill 30 of 60 pixels in yellow inside the green frame.
        QCOMPARE(pixel(first, 925, 585), QColor(Qt::yellow));
        QCOMPARE(pixel(first, 949, 585), QColor(Qt::yellow));
        QCOMPARE(pixel(first, 955, 585), QColor(Qt::black));
        QCOMPARE(pixel(first, 980, 585), QColor(Qt::green));
        // Blink: the cross of the current target is black in the first phase, green after ten
        // repaints.
        QCOMPARE(pixel(first, 935, 540), QColor(Qt::black));
        QImage later;
        // Nine more grabs make ten repaints with the first one; each grab is one step of the
        // blink.
        for (int i = 0; i < 9; ++i)
            later = page->grab().toImage();
        QCOMPARE(pixel(later, 935, 540), QColor(Qt::green));
        // Both points lie outside the target's own rectangle, which starts at (950, 530), so green
        // there comes from the left and upper arms of the cross and not from the outline.
        QCOMPARE(pixel(later, 960, 522), QColor(Qt::green));
    }

    void stripPictures_data()
    {
        // expressKey and manufacture together choose the picture family: key 6 gives Orlavex15,
        // Plax15 or Morbek15 for manufacture 0, 12 or 26. The strips then choose between the All,
        // Left and Right pictures.
        QTest::addColumn<int>("expressKey");
        QTest::addColumn<int>("manufacture");
        QTest::addColumn<int>("strips");
        QTest::addColumn<QString>("basic");
        QTest::addColumn<QString>("rightUpper");
        QTest::newRow("Ruvo12 both sides") << 2 << 0 << 3 << "Ruvo12All.png"
                                           << "Ruvo12AllRUp.png";
        QTest::newRow("Feyloft right only") << 2 << 14 << 2 << "FeyloftRight.png"
                                            << "FeyloftRightRUp.png";
        QTest::newRow("vix23 right only") << 4 << 0 << 2 << "vix23Right.png"
                                          << "vix23RightRUp.png";
        QTest::newRow("Zovr25 left only") << 3 << 0 << 1 << "Zovr25Left.png"
                                          << "";
        QTest::newRow("Orlavex15 both") << 6 << 0 << 3 << "Orlavex15All.png"
                                        << "Orlavex15AllRUp.png";
        QTest::newRow("Plax15 right") << 6 << 12 << 2 << "Plax15Right.png"
                                      << "Plax15RightRUp.png";
        // This family and Vesmar15 below have a single picture, so one strip alone still gets the
        // All picture, together with its right-upper one.
        QTest::newRow("Morbek15 all only") << 6 << 26 << 2 << "Morbek15All.png"
                                           << "Morbek15AllRUp.png";
        QTest::newRow("Vesmar15 all only") << 13 << 0 << 1 << "Vesmar15All.png"
                                           << "Vesmar15AllRUp.png";
        QTest::newRow("ValdorBoard10 left") << 18 << 0 << 1 << "ValdorBoard10Left.png"
                                            << "";
        QTest::newRow("LM13 fixed") << 9 << 0 << 4 << "LM13.png"
                                    << "";
        QTest::newRow("child fixed") << 104 << 0 << 7 << "child.png"
                                     << "childRUp.png";
        QTest::newRow("no row: generic") << 7 << 0 << 3 << ""
                                         << "";
    }
    void stripPictures()
    {
        QFETCH(int, expressKey);
        QFETCH(int, manufacture);
        QFETCH(int, strips);
        QFETCH(QString, basic);
        QFETCH(QString, rightUpper);
        CalEnv env;
        g_nManufacture = manufacture;
        BoardSpec b;
        b.expressKey = expressKey;
        b.left = strips & 1 ? 4 : 0;
        b.right = strips & 2 ? 4 : 0;
        b.bottom = strips & 4 ? 5 : 0;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        const QString folder = QStringLiteral(":/images/hotkey/");
        // Where a row expects no picture, the page answers with the bare folder path, so the
        // comparison holds for empty names too.
        QCOMPARE(page->picture(Calibrate::BasicPic), folder + basic);
        QCOMPARE(page->picture(Calibrate::RUpPic), folder + rightUpper);
        // Checks that the named picture is really in the Qt resources; a name that is right but
        // not compiled in would otherwise pass. Empty names have no file to look for.
        if (!basic.isEmpty())
            QVERIFY2(QFile::exists(folder + basic), qPrintable(basic));
        if (!rightUpper.isEmpty())
            QVERIFY2(QFile::exists(folder + rightUpper), qPrintable(rightUpper));
    }

    void stripStepPicture()
    {
        // The left upper step shows the marked-key picture, then the basic one (blink).
        CalEnv env;
        BoardSpec b;
        b.left = b.right = 4;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        runSequence(page.get(), 9);
        QCOMPARE(page->paintCount(), 11);
        // Picture corner: (top-middle x1 - 150, top-middle y2 + 50) = (800, 92); its upper left
        // key sits at (15..34, 20..37) of the picture.
        page->setFlashCount(0);
        const QImage marked = page->grab().toImage();
        savePng(marked, QStringLiteral("calibrate_strip_step.png"));
        // (825, 121) less the picture corner (800, 92) is (25, 29), inside the upper left key.
        QCOMPARE(pixel(marked, 825, 121), QColor(Qt::red));
        page->setFlashCount(15);
        const QImage rest = page->grab().toImage();
        QVERIFY(pixel(rest, 825, 121) != QColor(Qt::red));
        // The page background is black, so a pixel that is neither red nor black shows that the
        // basic picture was drawn, not that the picture vanished between blinks.
        QVERIFY(pixel(rest, 825, 121) != QColor(Qt::black));
        // The label of the accepted centre point, shifted by the label offsets, is drawn: the
        // bar of the strip step sits at (30, 1080/4 - 25).
        QCOMPARE(page->labelPos(11), QPoint(30, 245));
    }

    // The frame's middle targets (their instruction and the centre-key picture) belong to the
    // special layout's steps 17 and 18 only; a completed page shows no instruction picture.
    void middleTargetsOnlyInTheSpecialLayout_data()
    {
        QTest::addColumn<int>("expressKey");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("points");
        // Step 18 has two meanings: the completed page in the standard and four-corner sequences,
        // and the right middle target in the special layout with all targets. The rows set both
        // cases side by side.
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("left");  // picture of step 17 drawn
        QTest::addColumn<bool>("right"); // picture of step 18 drawn
        // Nine targets (four corners) then the four keys of the two side strips.
        QTest::newRow("left strip, completed") << 2 << 0 << 13 << 18 << false << false;
        QTest::newRow("four corners, special layout, completed") << 3 << 2 << 8 << 18 << false << false;
        QTest::newRow("special layout, left middle") << 3 << 0 << 13 << 17 << true << false;
        QTest::newRow("special layout, right middle") << 3 << 0 << 14 << 18 << false << true;
        QTest::newRow("special layout, completed") << 3 << 0 << 15 << 20 << false << false;
    }
    void middleTargetsOnlyInTheSpecialLayout()
    {
        QFETCH(int, expressKey);
        QFETCH(int, mode);
        QFETCH(int, points);
        QFETCH(int, step);
        QFETCH(bool, left);
        QFETCH(bool, right);
        CalEnv env;
        BoardSpec b;
        b.expressKey = expressKey;
        b.left = b.right = 4;
        const int seq = addCalBoard(3, b);
        std::unique_ptr<Calibrate> page(openPage(seq, mode));
        runSequence(page.get(), points);
        QCOMPARE(page->paintCount(), step);
        // Reads the expected state from the row: step 17 is still open, and step 18 is open just
        // when its picture is expected. The other rows are completed pages.
        QCOMPARE(page->calibrateOK(), step != 17 && !(step == 18 && right));
        const QImage img = page->grab().toImage();
        // The 100 x 60 picture's red box around its middle: step 17's picture at (top-left x1,
        // top-left y2 + 150) = (50, 192), step 18's at (top-right x1 - 200, y2 + 150) = (1650, 192).
        QCOMPARE(pixel(img, 100, 222) == QColor(Qt::red), left);
        QCOMPARE(pixel(img, 1700, 222) == QColor(Qt::red), right);
        // The row name becomes part of the file name, with each run of other characters turned
        // into one underscore: "left strip, completed" gives left_strip_completed.
        if (page->calibrateOK())
            savePng(img, QStringLiteral("calibrate_done_%1.png")
                             .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_")));
    }

    // A set whose points make no mapping is refused: the settings file, the board's slot and its
    // flash keep what they had, and the completed page stays (without closing by itself) until
    // the user quits.
    void refusedSetIsNotStored_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("noDriver");
        QTest::newRow("no-driver calibration, four corners") << 2 << 1;
        QTest::newRow("standard") << 0 << 0;
    }
    void refusedSetIsNotStored()
    {
        QFETCH(int, mode);
        QFETCH(int, noDriver);
        CalEnv env;
        // Without the hotkey condition the sequence ends after the screen targets. With it, this
        // board without strips would wait at step 11.
        g_nHotKeyFlag = 0;
        BoardSpec b;
        b.connectType = 2;
        const int seq = addCalBoard(3, b);
        g_gui_nNoDriverCalibrate = noDriver;
        slate::calibration::CalibrationLinks &links = slate::calibration::calibrationLinks();
        // Copies the shared links before they are replaced below and puts them back on leaving the
        // function, also when a QCOMPARE or QVERIFY returns early. The replacements refer to the
        // local flashRequests, so they must not outlive this test.
        struct Restore
        {
            slate::calibration::CalibrationLinks saved = slate::calibration::calibrationLinks();
            ~Restore() { slate::calibration::calibrationLinks() = saved; }
        } restore;
        int flashRequests = 0;
        // Counts the request and answers 0; the comma expression does both in one return.
        links.saveHidCalToFlashStart = [&](int) { return ++flashRequests, 0; };
        links.saveAutoCalToFlashStart = [&](const POINTXY *, int *) { return ++flashRequests, 0; };
        links.saveHidCalToFlashStatus = [](int) { return 0; };
        links.saveAutoCalToFlashStatus = [] { return 0; };
        QFile file(QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Keeps the bytes of the settings file, so that the later comparison notices any rewrite,
        // not just changed calibration values.
        const QByteArray before = file.readAll();
        file.close();
        const int calibrated = g_cPool.CalInfo[seq].IsCalibrateOK;

        std::unique_ptr<Calibrate> page(openPage(seq, mode));
        page->show();
        // Every target touched at the same place: the axes have no slope.
        for (int k = 0; k < 9 && !page->calibrateOK(); ++k)
            page->OnWBClicked(3000, 3000);
        QVERIFY(page->calibrateOK());
        // Saves directly instead of waiting for the page to reach that point through repaints.
        page->SaveCalibrate();
        QCOMPARE(flashRequests, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(int(g_cPool.CalInfo[seq].IsCalibrateOK), calibrated);
        QVERIFY(page->refused());
        // The notice replaces "done": nothing on the line of text 103 (baseline C.y1 + 130 = 660),
        // the refusal on the next (baseline 680), both starting at C.x1 - 90 = 860.
        const QImage img = page->grab().toImage();
        savePng(img, QStringLiteral("calibrate_refused.png"));
        // Looks for any green pixel in a band 100 pixels wide from x = 860. The bands cover the 12
        // rows above each baseline, enough to tell whether a line of text was drawn without
        // depending on the font.
        auto greenIn = [&](int y0, int y1) {
            for (int y = y0; y <= y1; ++y)
                for (int x = 860; x < 960; ++x)
                    if (pixel(img, x, y) == QColor(Qt::green))
                        return true;
            return false;
        };
        QVERIFY(!greenIn(648, 660));
        QVERIFY(greenIn(668, 680));
        // Far more repaints than the 21 that end a page after a quit, so a refused page that
        // closed by itself would be noticed.
        for (int i = 0; i < 250; ++i)
            page->grab();
        QVERIFY(page->isVisible());
        QCOMPARE(gui_WidgetType, 1);
        page->SetQuit();
        for (int i = 0; i < 21; ++i)
            page->grab();
        QTRY_VERIFY(!page->isVisible());
    }

    void quitEndsAfterTwentyRepaints()
    {
        CalEnv env;
        BoardSpec b;
        const int seq = addCalBoard(3, b);
        Pub_StartCalibrate(3);
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_CALIBRATE));
        // The page deletes itself when closed, once WA_DeleteOnClose is set again below. A
        // unique_ptr would delete it a second time, while a QPointer turns null and lets the test
        // see that it has gone.
        QPointer<Calibrate> page(openPage(seq, 0));
        page->setAttribute(Qt::WA_DeleteOnClose, true);
        page->show();
        QTest::mouseClick(page.data(), Qt::RightButton);
        // Twenty repaints must leave the board in calibration and the next one sets it back to
        // normal; the two checks fix that limit from both sides.
        for (int i = 0; i < 20; ++i)
            page->grab();
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_CALIBRATE));
        page->grab();
        QCOMPARE(int(g_cPool.ConInfo[seq].comStatus), int(COMSTATUS_NORMAL));
        // The deletion may wait for the event loop, which QTRY_VERIFY keeps running while it
        // polls.
        QTRY_VERIFY(page.isNull()); // closed and destroyed
        QCOMPARE(gui_WidgetType, -1);
    }

    void dualModeQuitBeforeAnySample()
    {
        CalEnv env;
        g_nDualMode = 3;
        BoardSpec b;
        const int s1 = addCalBoard(3, b);
        b.sn = "SN-B";
        const int s2 = addCalBoard(4, b);
        Pub_StartCalibrate(3);
        QPointer<Calibrate> page(openPage(s1, 0));
        // openPage put s1 here, and opening in this dual mode set it to -1: no slot is chosen yet.
        // The quit therefore has to end without a valid slot and still leave both boards in normal
        // state.
        QCOMPARE(gui_seqNo, -1);
        page->setAttribute(Qt::WA_DeleteOnClose, true);
        page->SetQuit();
        for (int i = 0; i < 21; ++i)
            page->grab();
        QCOMPARE(int(g_cPool.ConInfo[s1].comStatus), int(COMSTATUS_NORMAL));
        QCOMPARE(int(g_cPool.ConInfo[s2].comStatus), int(COMSTATUS_NORMAL));
        QTRY_VERIFY(page.isNull());
    }

    void failedSettingsWriteIsReported()
    {
        CalEnv env;
        BoardSpec b;
        const int seq = addCalBoard(3, b);
        // A folder where the settings file should be: the write cannot succeed.
        const QString file = QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat";
        // The file has to go first, because mkpath cannot make a folder where a file of that name
        // exists.
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file));
        std::unique_ptr<Calibrate> page(openPage(seq, 0));
        // Turned off before the nine points are fed, so the page completes after them instead of
        // waiting for strip keys.
        g_nHotKeyFlag = 0;
        runSequence(page.get(), 9);
        QVERIFY(page->calibrateOK());
        page->SaveCalibrate();
        // The failed write of the settings file is reported through the flash status, as -1.
        QCOMPARE(page->flashSaveStatus(), -1);
        for (int i = 0; i < 15; ++i)
            page->grab();
        QCOMPARE(gui_WidgetType, 1); // not closed: the failure stays on screen
        // Removes the folder that took the place of the settings file.
        QDir(file).removeRecursively();
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TstCalibrate)
#include "tst_calibrate.moc"

// The composite address editor: building its boxes, the composed text and its placeholders,
// splitting a text into the boxes, and how typing moves between boxes.

#include "peripherals/widgets/ipline.h"

#include <QLabel>
#include <QtTest>

namespace {

// Shows what each box really holds, without the placeholders that text() may give. Empty boxes
// stay visible: four cleared ones give "|||".
QString boxTexts(const ipLine &e)
{
    QStringList t;
    for (const IPInputEdit *b : e.boxes())
        t << b->text();
    return t.join(QLatin1Char('|'));
}

} // namespace

class TestIpLine : public QObject
{
    Q_OBJECT

private slots:
    // The boxes come from setLayoutMode, not from the constructor, so text() and setText() must
    // cope with an editor that has none.
    void emptyUntilLaidOut()
    {
        ipLine e;
        QVERIFY(e.findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(e.text(), QString());
        e.setText(QStringLiteral("1.2.3.4")); // nothing to fill
        QVERIFY(e.findChildren<QLineEdit *>().isEmpty());
    }

    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("separator");
        QTest::newRow("IPv4 201x21") << 201 << 21 << 0 << 4 << ".";
        // A width that does not divide evenly: 150 / 4 gives 37, so the boxes start at x = 2, 39,
        // 76 and 113.
        QTest::newRow("IPv4 150x21") << 150 << 21 << 0 << 4 << ".";
        QTest::newRow("MAC 201x23") << 201 << 23 << 1 << 6 << "-";
    }

    // Box i spans x = 2 + i*u over u pixels (u = width / boxes), from y = 1 to the height; the
    // separators stand at x = i*u.
    void layout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, mode);
        QFETCH(int, boxes);
        QFETCH(QString, separator);
        ipLine e;
        e.setLayoutMode(width, height, mode);
        QCOMPARE(e.size(), QSize(width, height));
        QCOMPARE(e.boxes().size(), boxes);
        // Whole-number division, as in the layout itself: 201 / 4 = 50 and 201 / 6 = 33, with the
        // remainder left over.
        const int u = width / boxes;
        for (int i = 0; i < boxes; ++i) {
            const IPInputEdit *b = e.boxes()[i];
            QCOMPARE(b->geometry(), QRect(2 + i * u, 1, u, height - 1));
            // The boxes form a chain in display order with null at both ends, which is what lets
            // the keyboard handling step from one to the next.
            QCOMPARE(b->m_pPrevEdit, i > 0 ? e.boxes()[i - 1] : nullptr);
            QCOMPARE(b->m_pNextEdit, i + 1 < boxes ? e.boxes()[i + 1] : nullptr);
            QCOMPARE(b->hasFrame(), false);
            QCOMPARE(b->alignment(), Qt::AlignCenter);
            QCOMPARE(b->minimumHeight(), 19);
            QCOMPARE(b->maxLength(), mode == 0 ? 3 : 2);
        }
        const QList<QLabel *> seps = e.findChildren<QLabel *>();
        QCOMPARE(seps.size(), boxes - 1);
        for (QLabel *l : seps) {
            QCOMPARE(l->text(), separator);
            // Accepts the labels in whatever order findChildren returns them. For 201 pixels and
            // four boxes the allowed positions are 50, 100 and 150; none may stand at 0, before
            // the first box.
            QVERIFY(l->x() % u == 0 && l->x() / u >= 1 && l->x() / u < boxes);
        }
    }

    void composedText()
    {
        ipLine ip;
        ip.setLayoutMode(201, 21, 0);
        QCOMPARE(boxTexts(ip), QStringLiteral("0|0|0|0"));
        QCOMPARE(ip.text(), QStringLiteral("Zero")); // a fresh editor
        // Empties every box, because "Empty" stands for all of them being blank, unlike "Zero" for
        // all holding 0.
        for (IPInputEdit *b : ip.boxes())
            b->clear();
        QCOMPARE(ip.text(), QStringLiteral("Empty"));
        ip.setText(QStringLiteral("10.0.0"));
        QCOMPARE(ip.text(), QStringLiteral("Empty")); // three parts change nothing
        ip.setText(QStringLiteral("10.0.0.7"));
        QCOMPARE(ip.text(), QStringLiteral("10.0.0.7"));
        ip.boxes()[2]->clear();
        // A single blank box gives no placeholder. It keeps its place as an empty part, hence the
        // two dots in a row.
        QCOMPARE(ip.text(), QStringLiteral("10.0..7"));

        ipLine mac;
        mac.setLayoutMode(201, 23, 1);
        // A fresh editor in this mode gives a complete address instead of a placeholder word.
        QCOMPARE(mac.text(), QStringLiteral("FF-FF-FF-FF-FF-FF"));
        mac.setText(QStringLiteral("00-1A-2B-3C-4D-5E"));
        QCOMPARE(boxTexts(mac), QStringLiteral("00|1A|2B|3C|4D|5E"));
        QCOMPARE(mac.text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
        mac.boxes()[0]->setText(QStringLiteral("a1")); // not letters only: stays as it is
        QCOMPARE(mac.boxes()[0]->text(), QStringLiteral("a1"));
        // Puts the first part back, so the last comparison shows only that a text with two parts
        // instead of six changed nothing.
        mac.boxes()[0]->setText(QStringLiteral("00"));
        mac.setText(QStringLiteral("00-1A"));
        QCOMPARE(mac.text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
    }

    void typing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");  // the first box afterwards
        QTest::addColumn<bool>("movedOn"); // the focus went to the second box
        QTest::newRow("192") << 0 << "192" << "192" << true;
        // The focus moves on once no further digit can fit: 30 would become at least 300, above
        // 255. In the rows below, 19 can still grow to 199, and 05 loses its leading zero, leaving
        // a 5 that can grow too.
        QTest::newRow("30") << 0 << "30" << "30" << true;
        QTest::newRow("05") << 0 << "05" << "5" << false;
        QTest::newRow("19") << 0 << "19" << "19" << false;
        QTest::newRow("letter refused") << 0 << "a" << "" << false;
        // Two hexadecimal digits fill a box, so the second one moves the focus, and typed letters
        // end up in capitals.
        QTest::newRow("ab") << 1 << "ab" << "AB" << true;
        QTest::newRow("a then 1") << 1 << "a1" << "A1" << true;
        QTest::newRow("g refused") << 1 << "g" << "" << false;
    }

    void typing()
    {
        QFETCH(int, mode);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(bool, movedOn);
        ipLine e;
        e.setLayoutMode(201, 21, mode);
        e.show();
        // Keyboard focus is given only within an active window; without this wait the hasFocus
        // checks could fail for reasons unrelated to the editor.
        QVERIFY(QTest::qWaitForWindowActive(&e));
        IPInputEdit *first = e.boxes()[0];
        first->setFocus();
        // Removes the starting value, since the keys would otherwise add to it or run into the
        // length limit.
        first->clear();
        QTest::keyClicks(first, keys);
        QCOMPARE(first->text(), text);
        QCOMPARE(e.boxes()[1]->hasFocus(), movedOn);
    }

    void keysBetweenBoxes()
    {
        ipLine e;
        e.setLayoutMode(201, 21, 0);
        e.show();
        QVERIFY(QTest::qWaitForWindowActive(&e));
        const QList<IPInputEdit *> b = e.boxes();
        b[2]->setFocus();
        b[2]->clear();
        // Gives the second box three characters, so the cursor position compared below, 2, lies
        // right behind the 6.
        b[1]->setText(QStringLiteral("168"));
        QTest::keyClick(b[2], Qt::Key_Backspace); // empty third box: back to the second
        QVERIFY(b[1]->hasFocus());
        QCOMPARE(b[1]->cursorPosition(), 2);
        // Drops any selection the move may have left, because the period key steps on only without
        // one.
        b[1]->deselect();
        QTest::keyClick(b[1], Qt::Key_Period); // text and no selection: on to the next
        QVERIFY(b[2]->hasFocus());
        // Left leaves a box only from its start and Right only from its end, so the cursor is
        // placed there before each key.
        b[2]->setCursorPosition(0);
        QTest::keyClick(b[2], Qt::Key_Left);
        QVERIFY(b[1]->hasFocus());
        b[1]->setCursorPosition(b[1]->text().size());
        QTest::keyClick(b[1], Qt::Key_Right);
        QVERIFY(b[2]->hasFocus());
        // Attached after the moves, so it counts only the digit typed next. The third box is still
        // empty then, and the signal's argument is "7".
        QSignalSpy typed(b[2], &IPInputEdit::sendMsg);
        QTest::keyClick(b[2], Qt::Key_7);
        QCOMPARE(typed.count(), 1);
        QCOMPARE(typed.first().first().toString(), QStringLiteral("7"));
    }

    void enableAndReadOnly()
    {
        ipLine e;
        e.setLayoutMode(201, 23, 1);
        e.setBoxesEnabled(false);
        // Set while the boxes are disabled, so the loop proves that each box takes both states at
        // once.
        e.setBoxesReadOnly(true);
        for (const IPInputEdit *b : e.boxes())
            QVERIFY(!b->isEnabled() && b->isReadOnly());
        e.setBoxesEnabled(true);
        for (const IPInputEdit *b : e.boxes())
            QVERIFY(b->isEnabled());
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestIpLine)
#include "tst_ipline.moc"

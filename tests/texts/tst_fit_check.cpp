// The window fit check against small windows built to show one fault each: every fixture is
// measured once squeezed, where the check must name the fault, and once with room, where it must
// stay silent. (The window pictures rely on the check; a check that found nothing would pass them
// all.)

#include "core/painted_text.h"
#include "tests/support/text_fit.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// A chart label: "5000" painted into a box of the given width, or, past the widget's right edge,
// a legend that may run on beyond its box.
class PaintedLabel : public QWidget
{
public:
    PaintedLabel(QWidget *parent, int boxWidth, int legendAt)
        : QWidget(parent), m_boxWidth(boxWidth), m_legendAt(legendAt)
    {
        setFixedSize(100, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        slate::drawBoxedText(p, QRect(0, 0, m_boxWidth, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("5000"));
        slate::drawBoxedText(p, QRect(m_legendAt, 20, 10, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                             QStringLiteral("Good"));
    }

private:
    int m_boxWidth, m_legendAt;
};

enum Fixture {
    SqueezedSlider,
    LabelUnderEdit,
    IntegerEdit,
    CodeBox,
    NamedValue,
    ReadOnlyValue,
    FollowingTextBox,
    PaintedBox,
    PaintedPastEdge,
    NameEdit,
};

// Builds the fixture into the window, squeezed or with room.
void build(QWidget *window, Fixture f, bool room)
{
    const QFontMetrics fm = window->fontMetrics();
    switch (f) {
    case SqueezedSlider: {
        auto *s = new QSlider(Qt::Horizontal, window);
        s->setFixedWidth(room ? 200 : 16);
        break;
    }
    case LabelUnderEdit: {
        auto *l = new QLabel(QStringLiteral("Interval(ms)"), window);
        const int text = fm.horizontalAdvance(l->text());
        l->setFixedWidth(text + 4);
        auto *e = new QLineEdit(window);
        e->setGeometry(room ? text + 10 : text / 2, 0, 60, 24);
        break;
    }
    case IntegerEdit: {
        auto *e = new QLineEdit(window);
        e->setValidator(new QIntValidator(-127, 127, e));
        e->setFixedWidth(room ? 200 : 24);
        break;
    }
    case CodeBox: {
        auto *e = new QLineEdit(window);
        e->setMaxLength(2);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]+$")), e));
        e->setFrame(false);
        e->setFixedWidth(room ? 100 : 12);
        break;
    }
    case NamedValue: {
        auto *e = new QLineEdit(window);
        e->setObjectName(QStringLiteral("macEdit"));
        e->setFixedWidth(room ? 400 : 110);
        break;
    }
    case ReadOnlyValue: {
        auto *e = new QLineEdit(QStringLiteral("0.987654"), window);
        e->setReadOnly(true);
        e->setFixedWidth(room ? 200 : 40);
        break;
    }
    case FollowingTextBox: {
        auto *t = new QTextEdit(window);
        t->setReadOnly(true);
        t->setFixedSize(300, room ? 400 : 60);
        for (int i = 0; i < 8; ++i) // each line appended, as a result is written
            t->append(i == 0 ? QStringLiteral("Result") : QStringLiteral("line %1").arg(i));
        break;
    }
    case PaintedBox:
        new PaintedLabel(window, room ? 90 : 20, 0);
        break;
    case PaintedPastEdge:
        new PaintedLabel(window, 90, room ? 0 : 80);
        break;
    case NameEdit: { // a name of up to 32 letters and digits scrolls in its edit
        auto *e = new QLineEdit(window);
        e->setMaxLength(32);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")), e));
        e->setFixedWidth(room ? 300 : 40);
        break;
    }
    }
}

QStringList measure(Fixture f, bool room)
{
    auto window = std::make_unique<QWidget>();
    window->resize(500, 450);
    build(window.get(), f, room);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {QStringLiteral("not shown")};
    slate::test::PaintedTextRecorder painted;
    window->grab();
    const slate::test::LongestValues longest = {{QStringLiteral("macEdit"), QStringLiteral("AA-BB-CC-DD-EE-FF")}};
    return slate::test::textsCutOff(window.get(), {}, longest) +
           slate::test::paintedTextsCutOff(window.get(), painted.texts());
}

} // namespace

class TstFitCheck : public QObject
{
    Q_OBJECT

private slots:
    void faults_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("named"); // in a line of the squeezed fixture; empty: no line
        QTest::newRow("slider of 16 px") << int(SqueezedSlider) << QStringLiteral("QSlider : its groove needs");
        QTest::newRow("label under its edit")
            << int(LabelUnderEdit) << QStringLiteral("\"Interval(ms)\" lies under QLineEdit");
        QTest::newRow("integer validator's bound") << int(IntegerEdit) << QStringLiteral("\"-127\" needs");
        QTest::newRow("two-digit code box") << int(CodeBox) << QStringLiteral("QLineEdit : \"");
        QTest::newRow("value named in the table")
            << int(NamedValue) << QStringLiteral("macEdit: \"AA-BB-CC-DD-EE-FF\" needs");
        QTest::newRow("read-only value") << int(ReadOnlyValue) << QStringLiteral("\"0.987654\" needs");
        QTest::newRow("text box following its last line")
            << int(FollowingTextBox) << QStringLiteral("\"Result\" scrolled");
        QTest::newRow("painted label wider than its box") << int(PaintedBox) << QStringLiteral("\"5000\" takes (0, ");
        QTest::newRow("painted legend past the widget's edge")
            << int(PaintedPastEdge) << QStringLiteral("\"Good\" takes (80, ");
        QTest::newRow("a name scrolls") << int(NameEdit) << QString();
    }
    void faults()
    {
        QFETCH(int, fixture);
        QFETCH(QString, named);
        const QStringList squeezed = measure(Fixture(fixture), false);
        if (named.isEmpty())
            QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QLatin1Char('\n'))));
        else
            QVERIFY2(squeezed.filter(named).size() == 1, qPrintable(squeezed.join(QLatin1Char('\n'))));
        const QStringList roomy = measure(Fixture(fixture), true);
        QVERIFY2(roomy.isEmpty(), qPrintable(roomy.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstFitCheck)
#include "tst_fit_check.moc"

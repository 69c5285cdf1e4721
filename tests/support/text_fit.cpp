#include "tests/support/text_fit.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace slate::test {

namespace {

// The part of the widget's rectangle (its own coordinates) that its parents up to `root` leave.
QRect clipped(QWidget *w, QWidget *root)
{
    QRect r = w->rect();
    QWidget *child = w;
    for (QWidget *p = w->parentWidget(); p && child != root; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        QRect room = p->rect();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
            room = QRect(room.left(), r.top(), room.width(), r.height());
        r &= room;
        r.translate(-child->pos());
        if (r.isEmpty())
            break;
    }
    return r;
}

QString plain(const QString &t)
{
    QString s = t;
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

int textWidth(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

QString describe(QWidget *w, const QString &text, int need, int have, const char *what = "wide")
{
    return QStringLiteral("%1 %2: \"%3\" needs %4 px %5, has %6")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
        .arg(need)
        .arg(QLatin1String(what))
        .arg(have);
}

// Whether ink of the text, drawn as the label draws it into its room but without clipping,
// falls outside the room. The glyphs are what must fit: a font's line height overstates what a
// Chinese line set with a fallback font needs, and a separator dot is narrower than its advance.
bool spills(const QSize &room, const std::function<void(QPainter &)> &draw)
{
    const int pad = 200;
    QImage img(std::max(room.width(), 1) + 2 * pad, std::max(room.height(), 1) + 2 * pad,
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.translate(pad, pad);
        draw(p);
    }
    const QRect inside(pad, pad, room.width(), room.height());
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) > 64 && !inside.contains(x, y))
                return true;
    }
    return false;
}

bool isRich(const QLabel *l)
{
    return l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

// The label's rich text laid out at its natural width, as the label lays it out.
std::shared_ptr<QTextDocument> richDocument(const QLabel *l)
{
    auto doc = std::make_shared<QTextDocument>();
    doc->setDefaultFont(l->font());
    doc->setDocumentMargin(0);
    doc->setHtml(l->text());
    doc->setTextWidth(std::ceil(doc->idealWidth()));
    return doc;
}

// The label's text area: its contents less its margin.
QRect labelArea(const QLabel *l)
{
    return l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
}

// Where the label's text stands, in the label's coordinates: its size placed by the label's
// alignment in the text area, reaching past the area when the text is wider (a wrapped text takes
// the whole area).
QRect labelTextRect(const QLabel *l)
{
    const QRect area = labelArea(l);
    if (l->wordWrap())
        return area;
    QSize size;
    if (isRich(l)) {
        const auto doc = richDocument(l);
        size = QSize(int(std::ceil(doc->idealWidth())), int(std::ceil(doc->size().height())));
    } else {
        const QStringList lines = l->text().split(QLatin1Char('\n'));
        size = QSize(textWidth(l->fontMetrics(), l->text()), int(lines.size()) * l->fontMetrics().height());
    }
    return QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, area);
}

void checkLabel(QLabel *l, QWidget *root, QStringList &out)
{
    if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
        return;
    const QRect clip = clipped(l, root);
    const QRect area = labelArea(l);
    const QRect room = clip & area;
    const bool rich = isRich(l);
    const Qt::Alignment align = l->alignment();
    if (l->wordWrap()) {
        const int need = l->heightForWidth(l->width()) - (l->height() - l->contentsRect().height());
        if (need > room.height())
            out << describe(l, l->text(), need, room.height(), "high");
        return;
    }
    // The text is placed in the label's whole text area; the room is the part of it left visible.
    const QPoint shift = area.topLeft() - room.topLeft();
    int width = 0;
    std::function<void(QPainter &)> draw;
    if (rich) {
        const auto doc = richDocument(l);
        width = int(std::ceil(doc->idealWidth()));
        const QSize size(width, int(std::ceil(doc->size().height())));
        draw = [doc, size, area, shift, align](QPainter &p) {
            int x = 0, y = 0;
            if (align & Qt::AlignHCenter)
                x = (area.width() - size.width()) / 2;
            else if (align & Qt::AlignRight)
                x = area.width() - size.width();
            if (align & Qt::AlignVCenter)
                y = (area.height() - size.height()) / 2;
            else if (align & Qt::AlignBottom)
                y = area.height() - size.height();
            p.translate(shift + QPoint(x, y));
            doc->drawContents(&p);
        };
    } else {
        const QFontMetrics fm = l->fontMetrics();
        for (const QString &line : l->text().split(QLatin1Char('\n')))
            width = std::max(width, fm.horizontalAdvance(line));
        const QString text = l->text();
        const QFont font = l->font();
        draw = [text, font, area, shift, align](QPainter &p) {
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(shift, area.size()), int(align | Qt::TextDontClip), text);
        };
    }
    if (spills(room.size(), draw))
        out << describe(l, l->text(), width, room.width(), "wide (or is cut at top or bottom)");
}

void checkButton(QAbstractButton *b, QWidget *root, QStringList &out)
{
    const QString text = plain(b->text());
    if (text.isEmpty())
        return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement area = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton *>(b))
        area = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<QCheckBox *>(b))
        area = QStyle::SE_CheckBoxContents;
    else if (auto *p = qobject_cast<QPushButton *>(b)) {
        if (p->autoDefault() || p->isDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const QRect contents = b->style()->subElementRect(area, &opt, b);
    const QRect room = contents & clipped(b, root);
    int need = textWidth(b->fontMetrics(), text);
    if (!b->icon().isNull())
        need += b->iconSize().width() + 4;
    const int align = (area == QStyle::SE_PushButtonContents ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    const QFont font = b->font();
    const QPoint shift = contents.topLeft() - room.topLeft();
    const QSize size(need, contents.height());
    if (need > room.width())
        out << describe(b, text, need, room.width());
    else if (spills(room.size(), [&](QPainter &p) {
                 p.setFont(font);
                 p.setPen(Qt::black);
                 const int x = align & Qt::AlignHCenter ? (contents.width() - need) / 2 : 0;
                 p.drawText(QRect(shift + QPoint(x, 0), size), int(align | Qt::TextDontClip), text);
             }))
        out << describe(b, text, contents.height() + 1, room.height(), "high at least");
}

void checkCombo(QComboBox *c, QWidget *root, QStringList &out)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    const QRect room =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c) & clipped(c, root);
    for (int i = 0; i < c->count(); ++i) {
        const int need = textWidth(c->fontMetrics(), c->itemText(i));
        if (need > room.width())
            out << describe(c, c->itemText(i), need, room.width());
    }
}

void checkGroupTitle(QGroupBox *g, QWidget *root, QStringList &out)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const QRect room = label & clipped(g, root);
    const int need = textWidth(g->fontMetrics(), plain(g->title()));
    if (need > room.width())
        out << describe(g, plain(g->title()), need, room.width());
}

void checkTree(QTreeWidget *t, QWidget *root, QStringList &out)
{
    QWidget *view = t->viewport();
    const QRect viewRoom = clipped(view, root);
    const int margin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
    QHeaderView *header = t->header();
    for (QTreeWidgetItemIterator it(t); *it; ++it) {
        QTreeWidgetItem *item = *it;
        const QRect row = t->visualItemRect(item);
        if (item->isHidden() || row.isEmpty()) // hidden, or under a collapsed parent
            continue;
        int depth = 0;
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        for (int col = 0; col < t->columnCount(); ++col) {
            const QString text = item->text(col);
            if (text.isEmpty())
                continue;
            int left = header->sectionViewportPosition(col);
            if (col == 0) // the branch lines and the indentation of the level come first
                left += t->indentation() * (depth + (t->rootIsDecorated() ? 1 : 0));
            const int right = header->sectionViewportPosition(col) + header->sectionSize(col);
            // Rows scrolled out of sight count with their width: the tree scrolls them in.
            const int visibleLeft = std::max(left, viewRoom.left()), visibleRight = std::min(right, viewRoom.right() + 1);
            const QRect cell(visibleLeft, row.top(), std::max(0, visibleRight - visibleLeft), row.height());
            // An item without a font of its own is drawn in the tree's font.
            const QVariant own = item->data(col, Qt::FontRole);
            const QFont font = own.isValid() ? own.value<QFont>().resolve(t->font()) : t->font();
            int need = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
            if (!item->icon(col).isNull())
                need += t->iconSize().width() + 2 * margin;
            if (need > cell.width())
                out << describe(t, text, need, cell.width());
        }
    }
}

// Widgets that take input: edits, spin boxes, sliders, combo boxes, text boxes, and composite
// edits made of line edits (an address field).
bool isInput(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
        qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QComboBox *>(w) ||
        qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
        return true;
    return !w->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

// A label's text hidden under (or drawn over) an input widget beside it.
void checkUnderInputs(QLabel *l, QWidget *root, QStringList &out)
{
    if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull() || !l->parentWidget())
        return;
    const QRect text = labelTextRect(l).translated(l->pos());
    for (QObject *o : l->parentWidget()->children()) {
        auto *s = qobject_cast<QWidget *>(o);
        if (s && s != l && !s->isWindow() && s->isVisibleTo(root) && isInput(s) && text.intersects(s->geometry()))
            out << QStringLiteral("%1 %2: \"%3\" lies under %4 %5")
                       .arg(QLatin1String(l->metaObject()->className()), l->objectName(), l->text(),
                            QLatin1String(s->metaObject()->className()), s->objectName());
    }
}

// A slider needs a groove of four handles' length to be moved with some precision.
void checkSlider(QSlider *s, QWidget *root, QStringList &out)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    if (s->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.upsideDown = s->orientation() == Qt::Horizontal ? s->invertedAppearance() : !s->invertedAppearance();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect groove =
        s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s) & clipped(s, root);
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
    const bool horizontal = s->orientation() == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    const int need = 4 * (horizontal ? handle.width() : handle.height());
    if (length < need)
        out << QStringLiteral("%1 %2: its groove needs %3 px (four handles), has %4")
                   .arg(QLatin1String(s->metaObject()->className()), s->objectName())
                   .arg(need)
                   .arg(length);
}

// The longest valid value of an edit: named in the table, else its integer validator's wider
// bound, else its length limit filled with the widest character its validator takes when that
// validator takes only digits and hexadecimal letters (a number or a code; a name scrolls).
QString longestValue(const QLineEdit *e, const LongestValues &longest)
{
    if (const auto named = longest.constFind(e->objectName()); named != longest.constEnd())
        return *named;
    const QFontMetrics fm = e->fontMetrics();
    const auto wider = [&fm](const QString &a, const QString &b) {
        return fm.horizontalAdvance(b) > fm.horizontalAdvance(a) ? b : a;
    };
    const QValidator *v = e->validator();
    if (const auto *iv = qobject_cast<const QIntValidator *>(v))
        return wider(QString::number(iv->bottom()), QString::number(iv->top()));
    if (!v || e->maxLength() >= 32767)
        return {};
    static const QString chars = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString best;
    for (const QChar c : chars) {
        QString candidate(e->maxLength(), c);
        int pos = 0;
        if (v->validate(candidate, pos) == QValidator::Invalid)
            continue;
        if (!c.isDigit() && QStringLiteral("ABCDEFabcdef").indexOf(c) < 0)
            return {}; // a name, not a number or a code
        best = wider(best, candidate);
    }
    return best;
}

void checkEdit(QLineEdit *e, QWidget *root, const LongestValues &longest, QStringList &out)
{
    QString value = longestValue(e, longest);
    // What a read-only field shows must fit as well: it holds a value to be read.
    if (e->isReadOnly() && e->fontMetrics().horizontalAdvance(e->text()) > e->fontMetrics().horizontalAdvance(value))
        value = e->text();
    if (value.isEmpty())
        return;
    // The text area as the edit paints it: its contents less the text margins and the two
    // pixels the edit keeps on either side of its text.
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (e->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QRect contents =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    const QRect room = contents.adjusted(2, 0, -2, 0) & clipped(e, root);
    const int need = e->fontMetrics().horizontalAdvance(value) + 1; // and the cursor after it
    if (need > room.width())
        out << describe(e, value, need, room.width());
}

// A scroll area shows its top: a text box whose lines outgrow it and that follows its last line,
// or a page scrolled down by itself, hides the title. (Lists and trees scroll their rows.)
void checkScrolledAway(QAbstractScrollArea *a, QStringList &out)
{
    if (qobject_cast<QAbstractItemView *>(a))
        return;
    const QScrollBar *bar = a->verticalScrollBar();
    if (bar->value() == bar->minimum())
        return;
    QString first;
    if (auto *t = qobject_cast<QTextEdit *>(a))
        first = QStringLiteral(" \"%1\"").arg(t->document()->firstBlock().text());
    else if (auto *p = qobject_cast<QPlainTextEdit *>(a))
        first = QStringLiteral(" \"%1\"").arg(p->document()->firstBlock().text());
    out << QStringLiteral("%1 %2:%3 scrolled %4 px away from its top")
               .arg(QLatin1String(a->metaObject()->className()), a->objectName(), first)
               .arg(bar->value() - bar->minimum());
}

} // namespace

PaintedTextRecorder::PaintedTextRecorder() : m_previous(slate::setPaintedTextListener(this)) {}

PaintedTextRecorder::~PaintedTextRecorder()
{
    slate::setPaintedTextListener(m_previous);
}

void PaintedTextRecorder::painted(const slate::PaintedText &text)
{
    m_texts << text;
    if (text.device && text.device->devType() != QInternal::Widget)
        m_texts.last().device = nullptr;
}

QStringList paintedTextsCutOff(QWidget *root, const QList<slate::PaintedText> &painted)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QStringList out;
    for (const slate::PaintedText &t : painted) {
        QWidget *w = nullptr;
        for (QWidget *c : widgets)
            if (static_cast<const QPaintDevice *>(c) == t.device)
                w = c;
        if (t.device && (!w || (w != root && !w->isVisibleTo(root))))
            continue; // painted on another window, or on a widget not shown
        // Sideways a text takes its advance; up and down its ink, since a line's height leaves
        // room above and below the glyphs that a box may cut without cutting the text.
        const QFontMetrics fm(t.font);
        QRect text = fm.boundingRect(t.box, t.flags & ~Qt::TextDontClip, t.text);
        if (!t.text.contains(QLatin1Char('\n'))) {
            const QRect ink = fm.tightBoundingRect(t.text);
            const int baseline = text.top() + fm.ascent();
            text.setTop(baseline + ink.top());
            text.setBottom(baseline + ink.bottom());
        }
        const QString on = w ? QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName())
                             : QStringLiteral("a picture");
        const auto rect = [](const QRect &r) {
            return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QString line;
        if (!(t.flags & Qt::TextDontClip) && !t.box.contains(text))
            line = QStringLiteral("painted on %1: \"%2\" takes %3, beyond its box %4")
                       .arg(on, t.text, rect(text), rect(t.box));
        else if (w) {
            const QRect shown = clipped(w, root);
            const QRect drawn = t.flags & Qt::TextDontClip ? text : text & t.box;
            if (!shown.contains(drawn))
                line = QStringLiteral("painted on %1: \"%2\" takes %3, beyond the shown part %4")
                           .arg(on, t.text, rect(drawn), rect(shown));
        }
        if (!line.isEmpty() && !out.contains(line))
            out << line;
    }
    return out;
}

QStringList textsCutOff(QWidget *root, const QStringList &opaque, const LongestValues &longest)
{
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        // The parts of composite widgets (a combo box's list, a tree's header) are their owners'.
        if (qobject_cast<QComboBox *>(w->parentWidget()) || qobject_cast<QHeaderView *>(w))
            continue;
        if (auto *s = qobject_cast<QSlider *>(w))
            checkSlider(s, root, out);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            checkEdit(e, root, longest, out);
        else if (auto *a = qobject_cast<QAbstractScrollArea *>(w))
            checkScrolledAway(a, out);
        bool inside = false;
        for (QWidget *p = w->parentWidget(); p && !inside; p = p->parentWidget())
            inside = opaque.contains(QLatin1String(p->metaObject()->className()));
        if (inside)
            continue;
        const bool text = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                          qobject_cast<QComboBox *>(w) || qobject_cast<QGroupBox *>(w);
        // A layout squeezed below its widgets' minimum sizes lays them over each other.
        if (text && w != root && w->parentWidget())
            for (QObject *o : w->parentWidget()->children()) {
                auto *s = qobject_cast<QWidget *>(o);
                if (s && s != w && std::less<QWidget *>()(s, w) && s->isVisibleTo(root) && !s->isWindow() &&
                    (qobject_cast<QLabel *>(s) || qobject_cast<QAbstractButton *>(s) || qobject_cast<QComboBox *>(s)) &&
                    s->geometry().intersects(w->geometry()))
                    out << QStringLiteral("%1 %2 and %3 %4 lie over each other")
                               .arg(QLatin1String(w->metaObject()->className()), w->objectName(),
                                    QLatin1String(s->metaObject()->className()), s->objectName());
            }
        if (auto *l = qobject_cast<QLabel *>(w)) {
            checkLabel(l, root, out);
            checkUnderInputs(l, root, out);
        } else if (auto *b = qobject_cast<QAbstractButton *>(w);
                   b &&
                   (qobject_cast<QPushButton *>(w) || qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w)))
            checkButton(b, root, out);
        else if (auto *c = qobject_cast<QComboBox *>(w))
            checkCombo(c, root, out);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            checkGroupTitle(g, root, out);
        else if (auto *t = qobject_cast<QTreeWidget *>(w))
            checkTree(t, root, out);
    }
    return out;
}

} // namespace slate::test

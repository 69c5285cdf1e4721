/*
 * Builds a row of linked edit boxes and joins their texts into one address. setLayoutMode fills
 * one of two lists, and boxes() picks the list that filling, enabling and locking work on. Inside
 * a row the boxes point to their neighbours: a text change runs textIpvCheck, which tidies the
 * text and moves on once the box is full, while keyPressEvent handles moves by key.
 */
#include "peripherals/widgets/ipline.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QRegExp>
#include <QRegExpValidator>

IPInputEdit::IPInputEdit(QWidget *parent, int kind) : QLineEdit(parent), m_nKind(kind)
{
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setMinimumHeight(19);
    if (kind == 0) {
        setMaxLength(3);
        setValidator(new QIntValidator(0, 255, this));
        setText(QStringLiteral("0"));
    } else {
        setMaxLength(2);
        setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9A-Fa-f]+$")), this));
        setText(QStringLiteral("FF"));
    }
    connect(this, &QLineEdit::textChanged, this, &IPInputEdit::textIpvCheck);
}

// A null box is the end of the row. Selecting the text lets the next typed character replace it.
static void focusAndSelectAll(IPInputEdit *box)
{
    if (!box)
        return;
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

void IPInputEdit::textIpvCheck(const QString &text)
{
    if (m_nKind == 0) {
        if (text.size() < 2)
            return;
        // "05" becomes "5" and the focus stays; "007" becomes "7" but the focus moves on, since
        // the size tested below is that of the text passed in.
        const int value = text.toInt();
        const QString normal = QString::number(value);
        if (normal != text)
            setText(normal); // runs this check again on the shorter text
        // A third digit could no longer keep the value within 255: go on to the next box.
        if (text.size() == 3 || value >= 26)
            focusAndSelectAll(m_pNextEdit);
        return;
    }
    static const QRegExp lettersOnly(QStringLiteral("^[A-Za-z]+$"));
    if (lettersOnly.exactMatch(text) && text != text.toUpper()) {
        setText(text.toUpper());
        return; // the upper-case text runs the check again
    }
    if (text.size() == 2)
        focusAndSelectAll(m_pNextEdit);
}

void IPInputEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // A box just entered is wholly selected and ignores the period: in "192." the third digit
    // already moves on, and the period typed after it must not skip another box.
    if (key == Qt::Key_Period && m_pNextEdit) {
        if (!text().isEmpty() && !hasSelectedText())
            focusAndSelectAll(m_pNextEdit);
    } else if (key == Qt::Key_Backspace && m_pPrevEdit && cursorPosition() == 0) {
        // The key itself still goes to this box below, so the neighbour loses no character.
        m_pPrevEdit->setFocus(Qt::OtherFocusReason);
        m_pPrevEdit->setCursorPosition(2);
    } else if (key == Qt::Key_Left && cursorPosition() == 0) {
        if (m_pPrevEdit)
            m_pPrevEdit->setFocus(Qt::OtherFocusReason);
    } else if (key == Qt::Key_Right && cursorPosition() == text().size()) {
        if (m_pNextEdit)
            m_pNextEdit->setFocus(Qt::OtherFocusReason);
    }
    if (!event->text().isEmpty()) {
        // Reported before QLineEdit handles the key, so also for characters the validator then
        // refuses.
        m_strLastText = event->text();
        emit sendMsg(m_strLastText);
    }
    QLineEdit::keyPressEvent(event);
}

ipLine::ipLine(QWidget *parent) : QFrame(parent) {}

void ipLine::buildRow(int count, int kind, const QString &separator, int separatorWidth, QList<IPInputEdit *> &list)
{
    const int u = m_nWidth / count;
    const int h = m_nHeight > 1 ? m_nHeight - 1 : 1; // from y = 1 down to the editor's height
    IPInputEdit *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        auto *box = new IPInputEdit(this, kind);
        box->setGeometry(2 + i * u, 1, u, h);
        box->m_pPrevEdit = prev;
        if (prev)
            prev->m_pNextEdit = box;
        prev = box;
        list.append(box);
        box->show();
        if (i > 0) {
            auto *dot = new QLabel(separator, this);
            // With u = 30 separator 1 starts at x 30 and box 1 at x 32; where they overlap the
            // label lies on top, being created later.
            dot->setGeometry(i * u, 1, separatorWidth, h);
            dot->show();
        }
    }
}

// Call it once per editor: boxes are appended to the list, and text() gives an empty text unless
// it holds exactly 4 or 6.
void ipLine::setLayoutMode(int width, int height, int mode)
{
    m_nWidth = width;
    m_nHeight = height;
    m_nMode = mode;
    if (mode == 0) {
        buildRow(4, 0, QStringLiteral("."), 3, m_listIpEdit);
        m_listIpEdit.first()->setFocus(Qt::OtherFocusReason);
    } else if (mode == 1) {
        buildRow(6, 1, QStringLiteral("-"), 4, m_listMacEdit);
    }
    resize(width, height);
}

QString ipLine::text() const
{
    if (m_nMode == 0 && m_listIpEdit.size() == 4) {
        bool allEmpty = true;
        for (const IPInputEdit *b : m_listIpEdit)
            allEmpty = allEmpty && b->text().isEmpty();
        if (allEmpty)
            return QStringLiteral("Empty");
        if (m_listIpEdit.first()->text() == QLatin1String("0"))
            return QStringLiteral("Zero");
        QStringList parts;
        for (const IPInputEdit *b : m_listIpEdit)
            parts << b->text();
        return parts.join(QLatin1Char('.'));
    }
    if (m_nMode == 1 && m_listMacEdit.size() == 6) {
        QStringList parts;
        for (const IPInputEdit *b : m_listMacEdit)
            parts << b->text();
        return parts.join(QLatin1Char('-'));
    }
    return QString();
}

void ipLine::setText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QList<IPInputEdit *> &list = boxes();
    const QStringList parts = text.split(m_nMode == 1 ? QLatin1Char('-') : QLatin1Char('.'));
    if (m_nMode < 0 || m_nMode > 1 || parts.size() != list.size() || list.isEmpty())
        return;
    // Each box whose text changes runs textIpvCheck, so filling the row by code can also move the
    // focus.
    for (int i = 0; i < parts.size(); ++i)
        list[i]->setText(parts[i]);
}

void ipLine::setBoxesEnabled(bool enabled)
{
    for (IPInputEdit *b : boxes())
        b->setEnabled(enabled);
}

void ipLine::setBoxesReadOnly(bool readOnly)
{
    for (IPInputEdit *b : boxes())
        b->setReadOnly(readOnly);
}

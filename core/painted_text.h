#pragma once
// Texts that charts and scales paint into boxes of their own (scale numbers, legends, position
// numbers). Every such text goes through drawBoxedText, which draws it and, while a listener is
// installed, tells the listener what was drawn where. The window tests install one to measure
// each painted label against its box; the program never does, and then the call is a plain
// QPainter::drawText.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;
class QPaintDevice;

namespace slate {

struct PaintedText
{
    const QPaintDevice *device = nullptr; // the widget or picture painted on
    QRect box;                            // in the device's coordinates
    int flags = 0;                        // the alignment and text flags it was drawn with
    QString text;
    QFont font;
};

class PaintedTextListener
{
public:
    virtual ~PaintedTextListener() = default;
    virtual void painted(const PaintedText &text) = 0;
};

// Installs the listener (nullptr removes it) and answers the one it replaces. Painting runs on
// the GUI thread; so do the listener's calls.
PaintedTextListener *setPaintedTextListener(PaintedTextListener *listener);

// Draws the text into the box as QPainter::drawText does (clipped to the box unless the flags
// hold Qt::TextDontClip) and reports it to the listener.
void drawBoxedText(QPainter &p, const QRect &box, int flags, const QString &text);

// The font made smaller, half a point at a time and not below `smallest` points, until every
// one of the texts is at most `width` pixels wide: boxes of a fixed width keep their texts whole.
QFont fontFitting(QFont font, const QStringList &texts, int width, qreal smallest = 5);

} // namespace slate

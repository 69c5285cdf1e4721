/*
 * Paints a label and hands its box, flags and font to an installed listener; separately, shrinks a
 * font until a set of labels fits a width.
 */
#include "core/painted_text.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <atomic>

namespace slate {

namespace {
std::atomic<PaintedTextListener *> g_listener{nullptr};
}

PaintedTextListener *setPaintedTextListener(PaintedTextListener *listener)
{
    return g_listener.exchange(listener);
}

void drawBoxedText(QPainter &p, const QRect &box, int flags, const QString &text)
{
    p.drawText(box, flags, text);
    // Under a translation of (10, 5), a box at (0, 0) is reported at (10, 5).
    if (PaintedTextListener *l = g_listener.load(std::memory_order_relaxed))
        l->painted(PaintedText{p.device(), p.transform().mapRect(box), flags, text, p.font()});
}

QFont fontFitting(QFont font, const QStringList &texts, int width, qreal smallest)
{
    const auto widest = [&texts](const QFont &f) {
        const QFontMetrics fm(f);
        int w = 0;
        for (const QString &t : texts)
            w = std::max(w, fm.horizontalAdvance(t));
        return w;
    };
    // pointSizeF() is -1 here, which would keep the loop below from running.
    if (font.pointSizeF() <= 0) // sized in pixels: go on in points
        font.setPointSizeF(QFontInfo(font).pointSizeF());
    // The last step stops at the limit: with smallest 5, 5.3 becomes 5, not 4.8, even if a text is
    // still too wide.
    while (widest(font) > width && font.pointSizeF() > smallest)
        font.setPointSizeF(std::max(smallest, font.pointSizeF() - 0.5));
    return font;
}

} // namespace slate

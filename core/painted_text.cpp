#include "core/painted_text.h"

#include <QPainter>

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
    if (PaintedTextListener *l = g_listener.load(std::memory_order_relaxed))
        l->painted(PaintedText{p.device(), p.transform().mapRect(box), flags, text, p.font()});
}

} // namespace slate

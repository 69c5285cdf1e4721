/*
 * Draws the dongle's signal report as a bar chart and repaints it on a timer. Each timeout only
 * requests an update; paintEvent then fetches one report from m_source, copies it into the two
 * globals and draws from that copy. The bars and dotted levels go into an off-screen image, the
 * scales, marker and legend straight onto the widget. Both parts use the same 58-pixel step, so
 * their coordinates have to be changed together.
 */
#include "peripherals/setup/wirelessimgwidget.h"

#include "boards/families/vek_wireless.h"
#include "core/log.h"
#include "core/painted_text.h"
#include "core/settings/lang.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kNumberBoxWidth = 20;
}

// The copy of the report the last repaint drew from.
int g_gui_nDongleCurIndex = 0;
unsigned char g_gui_acDongleSignalValue[16] = {0};

WirelessImgWidget::WirelessImgWidget(QWidget *parent) : QWidget(parent)
{
    m_source = [] {
        DONGLESIGNAL s{};
        Dongle_GetSignal(&s);
        return s;
    };
    setFixedSize(m_widgetSize);
    m_pRefreshTimer = new QTimer(this);
    connect(m_pRefreshTimer, &QTimer::timeout, this, &WirelessImgWidget::UpdateImg);
    m_pRefreshTimer->start(500);
}

WirelessImgWidget::~WirelessImgWidget() = default;

void WirelessImgWidget::paintEvent(QPaintEvent *)
{
    constexpr const char *fn = "WirelessImgWidget::paintEvent";
    const DONGLESIGNAL report = m_source ? m_source() : DONGLESIGNAL{};
    Pub_LogMessage(LOG_GUI, fn, 7, "  g_acDongleSignalValue[%d] == %d", 0, int(report.count));
    for (int i = 0; i < 16; ++i)
        Pub_LogMessage(LOG_GUI, fn, 7, "  g_acDongleSignalValue[%d] == %d", i + 1, int(report.level[i]));
    g_gui_nDongleCurIndex = report.count;
    Pub_LogMessage(LOG_GUI, fn, 7, "  g_gui_nDongleCurIndex==%d", g_gui_nDongleCurIndex);
    std::copy(report.level, report.level + 16, g_gui_acDongleSignalValue);

    const int h = m_imageSize.height();
    // A new image each time: a pointer got from image() is valid only until the next repaint.
    m_pImage = std::make_unique<QImage>(m_imageSize, QImage::Format_RGB32);
    m_pImage->fill(QColor(0x80, 0x80, 0x80));
    const int step = h * 50 / m_nMaxValue; // 58 pixels for 50 units
    {
        QPainter p(m_pImage.get());
        p.setPen(Qt::NoPen);
        for (int j = 0; j < m_nBarNum; ++j) {
            const int v = g_gui_acDongleSignalValue[j];
            // The index is 1-based: 3 turns bar j = 2 green whatever its value, and 0 turns none
            // green. Of the other bars, one at exactly 150 is red.
            const QColor colour = j == g_gui_nDongleCurIndex - 1 ? QColor("green")
                                  : v > m_nLowerLevel           ? QColor("yellow")
                                                                : QColor("red");
            // Corners (30 j, 300 - v * 300 / 255) and (30 j + 20, 300), both included.
            const QRect bar(QPoint((m_nBarWidth + m_nBarGap) * j, h - v * h / m_nMaxValue),
                            QPoint((m_nBarWidth + m_nBarGap) * j + m_nBarWidth, h));
            p.fillRect(bar, colour);
        }
        p.setPen(QPen(QColor("green"), 1, Qt::DotLine));
        // 299 - 4 * 58 = 67 is also the height of the scale mark for 200, and 299 - 3 * 58 = 125
        // that of the mark for 150.
        p.drawLine(0, h - 1 - 4 * step, m_imageSize.width(), h - 1 - 4 * step);
        p.setPen(QPen(QColor("red"), 1, Qt::DotLine));
        p.drawLine(0, h - 1 - 3 * step, m_imageSize.width(), h - 1 - 3 * step);
    }

    QPainter p(this);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    // The position numbers and the value scale stand in boxes 20 pixels wide: their font is made
    // small enough that "16" and "250" stay whole.
    QStringList numbers;
    for (int j = 0; j < m_nBarNum; ++j)
        numbers << QString::number(j + 1);
    // Scale text k follows the 16 position numbers, at index 16 + k; 0 to 250 gives six entries.
    for (int k = 0; k <= m_nMaxValue / 50; ++k)
        numbers << QString::number(50 * k);
    const QFont textFont = p.font();
    p.setFont(slate::fontFitting(textFont, numbers, kNumberBoxWidth));
    for (int j = 0; j < m_nBarNum; ++j)
        slate::drawBoxedText(p, QRect(30 * j + 25, 299, kNumberBoxWidth, 40), Qt::AlignTop | Qt::AlignLeft, numbers[j]);
    if (const int c = g_gui_nDongleCurIndex; c != 0) {
        // The tip stands under the middle of the bar: for position 1 the bar covers x 20 to 40 of
        // the widget and the tip is at x 30.
        const QPoint tri[3] = {QPoint(30 * (c - 1) + 30, 309), QPoint(30 * (c - 1) + 20, 324),
                               QPoint(30 * (c - 1) + 40, 324)};
        p.setPen(QPen(QColor("green")));
        p.setBrush(QColor("green"));
        p.drawPolygon(tri, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    }
    for (int k = 0; k <= m_nMaxValue / 50; ++k) {
        const int y = 299 - step * k;
        slate::drawBoxedText(p, QRect(0, y, kNumberBoxWidth, step), Qt::AlignTop | Qt::AlignLeft,
                             numbers[m_nBarNum + k]);
        p.drawLine(10, y, 20, y);
    }
    p.setFont(textFont);
    p.drawLine(489, h - 1 - 4 * step, 499, h - 1 - 4 * step);
    p.drawLine(489, h - 1 - 3 * step, 499, h - 1 - 3 * step);
    // Middles of the bands 200 to 250, 150 to 200 and 0 to 150. For 225 the box starts at y = 300
    // - 264 = 36.
    const int levels[3] = {225, 175, 75};
    const QString texts[3] = {GetLangStr(683), GetLangStr(684), GetLangStr(685)};
    for (int i = 0; i < 3; ++i) {
        m_legendRect[i] = QRect(QPoint(500, h - h * levels[i] / m_nMaxValue),
                                QPoint(539, h - h * levels[i] / m_nMaxValue + 19));
        slate::drawBoxedText(p, m_legendRect[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, texts[i]);
    }
    // Drawn last and opaque, the picture covers whatever of the scale reaches x 20, such as the
    // last pixel of each mark.
    p.drawImage(QRect(m_imageRect.topLeft(), m_imageSize), *m_pImage);
}

#pragma once
// The dongle's signal strengths as a bar chart: 16 positions, the current one green, the others
// yellow above level 150 and red below, with the 150 and 200 levels dotted across the chart. It
// repaints every 500 ms from the latest report of the dongle's signal thread.

#include "boards/families/dongle_frames.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

class WirelessImgWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WirelessImgWidget(QWidget *parent = nullptr);
    ~WirelessImgWidget() override;

    // Where the chart takes its report from (the dongle's last signal report by default).
    void setSource(std::function<DONGLESIGNAL()> source) { m_source = std::move(source); }
    QTimer *refreshTimer() const { return m_pRefreshTimer; }
    // The chart picture of the last repaint.
    const QImage *image() const { return m_pImage.get(); }

public slots:
    void UpdateImg() { update(); }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    std::unique_ptr<QImage> m_pImage;
    const QSize m_imageSize{470, 300};
    const QSize m_widgetSize{650, 350};
    const QRect m_imageRect{QPoint(20, 0), QPoint(489, 299)};
    QRect m_legendRect[3];
    const int m_nBarNum = 16;
    const int m_nBarWidth = 20;
    const int m_nBarGap = 10;
    const int m_nMaxValue = 255;
    const int m_nUpperLevel = 200;
    const int m_nLowerLevel = 150;
    QTimer *m_pRefreshTimer = nullptr;
    std::function<DONGLESIGNAL()> m_source;
};

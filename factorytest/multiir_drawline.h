#pragma once
// The full-screen window of the multi-IR draw-line test: every touch the frame reports is drawn
// as a stroke in its touch id's colour on a screen-sized picture, so that a tester drawing with
// several fingers can judge straightness, gaps and ghost points by eye. The picture is cleared
// 5 to 10 s after the last report.
//
// Each report draws only what it adds (the circle of a new one-point stroke, the segment to each
// new point) onto the picture, which is never cleared between reports: the same picture as
// drawing every stroke again per report, at a cost that does not grow with the strokes drawn.

#include "boards/families/multiir_linetest.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QWidget>

class QTimer;

class CalResultWin : public QWidget
{
    Q_OBJECT

public:
    explicit CalResultWin(QWidget *parent = nullptr);
    ~CalResultWin() override;

    // Takes one report from the draw-line reader (any thread); it is handled in the GUI thread,
    // in arrival order.
    void DataGeted(const QByteArray &report);
    // Handles one report now (GUI thread).
    void takeReport(const QByteArray &report);
    // The reader ended on a failed read, the frame is gone (any thread): the window says so over
    // the picture until the next start.
    void FrameLost();

    // The notice shown over the picture; empty while there is none.
    QString notice() const;

    const QImage &image() const { return m_image; }
    int recvCount() const { return m_nRecvCount; }
    bool stopped() const { return m_bStop != 0; }
    QTimer *checkTimer() const { return m_pCheckTimer; }
    int activeStrokeCount() const { return m_activeStrokes.size(); }
    int finishedStrokeCount() const { return m_finishedStrokes.size(); }
    static QColor colorOf(int id);

public slots:
    void startPlay();
    void stopPlay();
    void reportIdPoints(const QList<DrawLinePoint> &points);
    void checkDataRecvCount();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void drawPoints(const DrawLinePoint *points, int count);
    void clearScreen();

    int m_bStop = 1;
    bool m_bFrameLost = false;
    int m_nRecvCount = 0;
    int m_nLastRecvCount = 0;
    QMap<int, QList<DrawLinePoint>> m_activeStrokes;
    QList<QPair<int, QList<DrawLinePoint>>> m_finishedStrokes;
    QMap<int, QColor> m_colorMap;
    QImage m_image;
    QTimer *m_pCheckTimer = nullptr;
    std::vector<DrawLinePoint> m_parsed; // reused for every report
};

Q_DECLARE_METATYPE(DrawLinePoint)

#pragma once
// The hotkey test page: a full-screen service page on which every pen, touch, pen-tray event and
// express-key press of the boards in test mode is drawn into the page's own image: a coloured dot
// at the calibrated position, the raw values of the last sample, the express-key strips with a
// mark where a key was touched, the board's calibration points and the sample rate of each pen.

#include "core/pool/pool_records.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;
class QTimer;

constexpr int kPenSpeedIds = 255;
// Sample rate of each pen id in samples per second, refreshed by the page every 2000 ms.
extern int g_nPenSpeed[kPenSpeedIds];

class HotKeyTest : public QWidget
{
    Q_OBJECT
public:
    explicit HotKeyTest(QWidget *parent = nullptr);
    ~HotKeyTest() override;

    // Redraws the whole image: background, grid, header, strips and calibration points.
    Q_INVOKABLE void drawTestPage();
    // A sample of another board than the last: only the header (which names the board) is
    // redrawn; what the other board drew stays.
    void drawBoardHeader();
    // One test sample; boardType is the sample's sensor (EM+IR boards: 1 EM, 0 IR).
    void drawAdjustPointImage(int comNo, int boardType, const TESTPOINTINFO &point);
    // A key press on the left, right or bottom strip.
    void drawLeftKeyImage(const TESTBUTTONINFO &button);
    void drawRightKeyImage(const TESTBUTTONINFO &button);
    void drawLevelKeyImage(const TESTBUTTONINFO &button);
    // The strips and the key panel in their released state (the pen left the board).
    void drawLeftKeyImageUp();
    void drawRightKeyImageUp();
    void drawLevelKeyImageUp();
    void drawWorkereaUp();
    void drawPoints();

    // Every text drawn is also handed to the recorder (baseline position, text, colour).
    using TextRecorder = std::function<void(QPoint at, const QString &text, QColor colour)>;
    void setTextRecorder(TextRecorder recorder) { m_recorder = std::move(recorder); }
    const QImage &image() const { return m_image; }
    int speedBoxCount() const { return m_nSpeedBoxes; }
    QTimer *focusTimer() const { return m_pFocusTimer; }
    QTimer *speedTimer() const { return m_pSpeedTimer; }

public slots:
    void hotkeytestSetFocus();
    void UpdatePenSpeed();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    const CONNECTINFO *board() const;
    bool stripShown(int strip) const; // 0 left, 1 right, 2 bottom
    void drawBackground(QPainter &p, const QRect &area);
    void drawHeader(QPainter &p);
    void drawStripUp(int strip);
    void drawKey(int strip, const TESTBUTTONINFO &button);
    void disWorkerea(QPainter &p, int posFlag, const TESTBUTTONINFO &button);
    void disWorkereaUp(QPainter &p);
    void drawEmSample(QPainter &p, int G, const TESTPOINTINFO &pt, int shownX, int shownY, bool emir);
    void drawTouchSample(QPainter &p, int G, int t, const TESTPOINTINFO &pt, int shownX, int shownY);
    // Drawing primitives: each grows the area to repaint.
    void frameRect(QPainter &p, int x, int y, int w);
    void text(QPainter &p, int x, int y, const QString &s, QColor colour);
    void dot(QPainter &p, int x, int y, const QPen &pen);
    void keyBox(QPainter &p, const QRect &r);
    // The image area to show again at the next paint.
    void markDirty(const QRect &r);
    // f x value + a pseudo-random 0..9, the shown form of a raw coordinate.
    void shownValues(int x, int y, int *sx, int *sy);
    double frequency(int period) const;
    bool ready() const { return !m_image.isNull(); }

    QImage m_image;
    QFont m_font;
    QFontMetrics m_fm{m_font};
    int m_nW = 0, m_nH = 0;
    int m_nX0 = 0, m_nE = 0, m_nB = 0;
    int m_nKeyHeight = 0, m_nKeyWidth = 0;
    int m_nSpeedBoxes = 0;
    int m_bCalibrated = 0;
    TextRecorder m_recorder;
    QTimer *m_pFocusTimer = nullptr;
    QTimer *m_pSpeedTimer = nullptr;
};

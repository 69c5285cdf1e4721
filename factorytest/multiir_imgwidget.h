#pragma once
// The signal image of the multi-IR frame test. While a test runs it repaints on its timer: for
// every receiver the current (green) and reference (dark magenta) level of each sender it sees,
// the basic level (yellow), a deviation bar per sender (red for an error light, cyan otherwise),
// and red bars under senders below the basic level or dipping below their neighbours. Normal
// view: all receivers, the first half above and the second half below; Detail view: one picked
// receiver across the screen width. The same picture with its scale is kept for saving.

#include "factorytest/multiir_analysis.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

// What the image tells the test dialog.
class MultiIRImgHost
{
public:
    virtual ~MultiIRImgHost() = default;
    virtual void SetHighWaveCountText(const QString &text) = 0;
    virtual void SetWaveHighMsg(const QString &text) = 0;
    virtual void SetAdjacentDiffMsg(const QString &text) = 0;
    virtual void SetSelRecvInfo(const QString &text) = 0;
    virtual void SetSelRecv(int recv) = 0;
    virtual void SetRecvImgVisible(bool visible) = 0;
};

class MultiIRImgWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MultiIRImgWidget(QWidget *parent = nullptr);
    ~MultiIRImgWidget() override;

    void SetHost(MultiIRImgHost *host) { m_host = host; }
    void SetDiffPercent(int v) { m_params.diffPercent = v; }
    void SetComparePercent(int v) { m_params.comparePercent = v; }
    void SetBasicValue(int v) { m_params.basicValue = v; }
    void SetViewMode(int mode);
    void SetSelRecv(int recv) { m_nSelRecv = recv; }
    void SetRunFlag(int run);
    void SetSN(const QString &sn);
    void StartRefreshTimer(int ms);
    void StopRefreshTimer();
    void ClearImage();
    // Asks for a file and writes the saved picture: 0 saved, -1 not running or write failed,
    // -2 cancelled.
    int SaveImgToFile();
    // Writes the saved picture to the file (format from its suffix): 0, or -1.
    int WriteImgToFile(const QString &fileName);
    QString GetRecvInfo() const;

    // The last judgement and the pictures (for the dialog and the tests).
    const slate::factorytest::MultiIRAnalysis &analysis() const { return m_result; }
    const QImage &ansysImage() const { return m_AnsysImage; }
    const QImage &secondImage() const { return m_SecondImage; }
    const QImage &saveImage() const { return m_SaveImage; }
    int viewMode() const { return m_nViewMode; }
    int selRecv() const { return m_nSelRecv; }
    void setScreenSize(const QSize &size) { m_screen = size; }

public slots:
    void UpdateImg();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Judges the levels and makes the pictures anew; false when nothing is to be drawn.
    bool renderImages();
    // The widget's and the pictures' sizes for the current view and model; the saved picture's
    // size is answered.
    QSize fixViewSize();
    void drawReceivers(QImage &image, int firstRecv, int endRecv, bool detail);
    void DrawImage(QPainter &p) const;
    void DrawAxis(QPainter &p) const;
    int levelY(int level) const;

    MultiIRImgHost *m_host = nullptr;
    QImage m_AnsysImage, m_SecondImage, m_SaveImage;
    QSize m_ImgSize, m_SecondImgSize;
    // Left of the pictures the level scale: its labels ("5000" in the scale's 9-pixel font is 23
    // pixels wide) and their ticks. The pictures keep 40 pixels of margin in all, the rest of it
    // on their right.
    static constexpr int kScaleMargin = 30;
    static constexpr int kMargins = 40;
    const QPoint m_firstAt{kScaleMargin, 0}, m_secondAt{kScaleMargin, 250};
    int m_nViewMode = 1;
    bool m_detail = false; // the pictures are of the Detail view
    int m_nRunFlag = 0;
    int m_nSelRecv = -1;
    int m_nHighWaveNum = 0;
    int m_nScaleStep = 500;
    int m_maxLevel = 5000;
    slate::factorytest::MultiIRAnalysisParams m_params;
    slate::factorytest::MultiIRLevelSnapshot m_levels;
    slate::factorytest::MultiIRAnalysis m_result;
    QSize m_screen;
    QString m_strSN;
    QTimer refreshTimer;
};

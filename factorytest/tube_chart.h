#pragma once
// The intensity chart of the tube test dialog. While a scan runs it refreshes on a timer; once
// the bench has delivered one value per step (and its scan thread has taken the scan-ended
// report) it takes the scan, analyses it once, writes the result lines and the verdict into the
// dialog, asks the dialog once to bring the motor back and, when "LightTest/lightdata" is 1,
// saves the values to the data file the operator chooses. The curve, the centre and edge lines,
// the noise, maximum and threshold levels and the axes are painted from that scan. A scan whose
// thread ends short of a value per step (the bench stalled or went away) ends the refresh with a
// red "scan incomplete" result.

#include "boards/families/tube_analysis.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

// What the chart asks of its dialog.
class TubeChartHost
{
public:
    virtual ~TubeChartHost() = default;
    virtual void DealWithReset() = 0;
    virtual void SetSndCurrentText(int field, const QString &text) = 0;
    virtual void ClearResultText() = 0;
    virtual void AppendResultText(const QString &text) = 0;
    // The file the scan values go to; empty when the operator declines.
    virtual QString ChooseDataFile() = 0;
};

class LightImgWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kImageWidth = 600;
    static constexpr int kImageHeight = 250;
    static constexpr int kImageLeft = 30;

    explicit LightImgWidget(QWidget *parent = nullptr);

    void SetHost(TubeChartHost *host) { m_host = host; }
    void SetLightType(int t) { m_lightType = t; }
    void SetStepNum(int n) { m_stepNum = n; }
    void SetCenterSampleNum(int n) { m_centerSampleNum = n; }
    void SetRunning(int r) { m_running = r; }
    void SetAnalyseFlag(int f) { m_analysePending = f; }
    void SetReturnFlag(int f) { m_returnAsked = f; }
    void SetNoiseValue(int v) { m_analysis.noiseValue = v; }
    // The value at the top of the chart (5000 unless set).
    void SetFullScale(int v) { m_fullScale = v > 0 ? v : 5000; }
    void ClearImage();
    void StartRefreshTimer(int ms);

    bool complete() const { return m_complete; }
    // The scan thread ended before every step had its value.
    bool incomplete() const { return m_incomplete; }
    bool refreshing() const { return m_refreshTimer.isActive(); }
    const TubeAnalysis &analysis() const { return m_analysis; }
    int physicalCenterStep() const { return m_nPhysicalCenterStep; }
    // The result lines of the last analysis (the verdict last, as plain text), or the one line of
    // an incomplete scan.
    const QStringList &resultLines() const { return m_lines; }
    bool passed() const { return m_passed; }

public slots:
    void UpdateImg();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void TakeCompleteScan();
    void SetTestResult();
    void ScanIncomplete(int have);
    void WriteDataFile();
    void DrawAxis(QPainter &p);
    void DrawImage(QPainter &p);
    int AmplitudeRequirement() const;
    int AngleRequirement() const;
    int levelY(int value) const;

    TubeChartHost *m_host = nullptr;
    QTimer m_refreshTimer;
    QImage m_image;
    int m_stepNum = kTubeTableSteps;
    int m_lightType = 0;
    int m_running = 0;
    int m_analysePending = 0;
    int m_returnAsked = 0;
    int m_centerSampleNum = 400;
    int m_fullScale = 5000;
    int m_valuesWritten = 0;
    bool m_complete = false;
    bool m_incomplete = false;
    bool m_passed = false;
    std::vector<int> m_values; // the complete scan
    TubeAnalysis m_analysis;
    int m_nPhysicalCenterStep = 0;
    QStringList m_lines;
};

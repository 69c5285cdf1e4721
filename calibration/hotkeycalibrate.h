#pragma once
// The hotkey-strip calibration page: the factory operator holds the pen on the outer keys of each
// express-key strip of the board being burnt (upper and lower key of the left and the right
// strip, leftmost and rightmost key of the bottom strip); the page averages the samples into one
// point per target and, after the last one, derives the real strip geometry and the rectangle of
// every key of the key layout that the board-information window burns. It writes no file.

#include "calibration/sample_run.h"
#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

#include <QDialog>
#include <QPoint>

class QTimer;

// The six measured strip points in target order: left upper, left lower, right upper, right
// lower, bottom left, bottom right (board units).
extern POINTXY g_pHotkeyCalibratePoints[6];
// The strip geometry derived from them.
extern REALHOTKEYINFO g_stRealHotkeyInfo;

class HotkeyCalibrate : public QDialog
{
    Q_OBJECT
public:
    explicit HotkeyCalibrate(QWidget *parent = nullptr);
    ~HotkeyCalibrate() override;

    Q_INVOKABLE void OnInitDialog();
    Q_INVOKABLE void StartFlashTimer();
    void OnWBClicked(int x, int y);
    // The pen left the board: the run starts again with the next sample.
    void ResetEffectivePoints() { m_run.reset(); }
    void SetQuit() { m_bQuit = 1; }
    void GotoNextPoint(int x, int y);

    // Both work on the process-wide records only, so the board-information window runs them
    // without an open page: the geometry from pointsNum points (at least six in the array), and
    // the key rectangles of g_stKeyInfo from that geometry (answers 0).
    static void SaveHotkeyCalibrateParm(int pointsNum, const POINTXY *points);
    static int SetHotkeyBoundInfo();

    // State seen by tests.
    int adjustCount() const { return m_nAdjustCount; }
    int paintCount() const { return m_nPaintCount; }
    int effectivePoints() const { return m_run.count; }
    bool calibrateOK() const { return m_bCalibrateOK; }
    int quitFlag() const { return m_bQuit; }
    bool showProgress() const { return m_bShowProgress; }
    POINTXY point(int i) const { return m_HotkeyPoints[i]; }
    QPoint targetPos(int i) const { return m_ptTarget[i]; }

public slots:
    void FlashCalibrate();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    bool hasStrip(int target) const; // the strip of a target (0..5) exists
    void complete();

    POINTXY m_HotkeyPoints[6] = {};
    int m_nAdjustCount = 0;
    int m_nPaintCount = 0;
    slate::calibration::SampleRun m_run;
    int m_nWidth = 0, m_nHeight = 0;
    QPoint m_ptCentre;
    QPoint m_ptTarget[6];
    bool m_bShowProgress = false;
    int m_bQuit = 0;
    int m_bCalibrateOK = 0;
    slate::calibration::EndStateCounter m_quitPaints, m_okPaints;
    QTimer *m_pFlashTimer = nullptr;
    bool m_bClosing = false;
};

// What the board-information window does to start the strip calibration of the board in pool
// slot 0: the page over the main screen, routed the board's points, and calibration mode.
HotkeyCalibrate *OpenHotkeyCalibrate();

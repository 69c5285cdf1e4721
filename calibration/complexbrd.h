#pragma once
// The EM+IR composite calibration page: the operator presses the pen on four corner targets, the
// board reports each sample from its EM and its IR sensor, each stream is averaged on its own,
// and after the fourth target the EM-to-IR map is computed.

#include "calibration/sample_run.h"
#include "core/pool/pool_records.h"

#include <QDialog>
#include <QLine>
#include <QRect>

class QTimer;

class ComplexBrdCalibrate : public QDialog
{
    Q_OBJECT
public:
    explicit ComplexBrdCalibrate(QWidget *parent = nullptr);

    Q_INVOKABLE void OnInitDialog();
    Q_INVOKABLE void StartFlashTimer();
    // type 1 an EM sample, 0 an IR sample; any other value only runs the completion test.
    void OnWBClicked(int type, int x, int y);
    void SetBoardConnected(int connected) { m_bConnected = connected; }
    void SetQuit() { m_bQuit = 1; }
    void GotoNextPoint(int emX, int emY, int irX, int irY);
    void SaveCalibrateParm(int count, const POINTXY *em, const POINTXY *ir);

    // State seen by tests.
    int adjustCount() const { return m_nAdjustCount; }
    int paintCount() const { return m_nPaintCount; }
    int emPoints() const { return m_em.count; }
    int irPoints() const { return m_ir.count; }
    bool done() const { return m_bDone; }
    bool mapFailed() const { return m_bMapFailed; }
    QRect targetRect(int k) const { return m_rcTarget[k]; }
    QPoint emAnchor(int k) const { return m_emAnchor[k]; }
    QPoint irAnchor(int k) const { return m_irAnchor[k]; }
    // The settling counts shared by every run of the page.
    static void ResetSkipCounts();

public slots:
    void FlashCalibrate() { update(); }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void finishPage();

    POINTXY m_emPts[4] = {}, m_irPts[4] = {};
    QRect m_rcTarget[4], m_rcRaised[4], m_rcCentre;
    QLine m_hLine[4], m_vLine[4];
    QPoint m_emAnchor[4], m_irAnchor[4];
    int m_nAdjustCount = 0, m_nPaintCount = 0;
    slate::calibration::SampleRun m_em, m_ir;
    bool m_bSampling = false, m_bBlinkOn = false;
    int m_bQuit = 0, m_bDone = 0, m_bConnected = 1;
    bool m_bMapFailed = false, m_bClosing = false;
    slate::calibration::EndStateCounter m_quitPaints, m_donePaints, m_disconnectPaints;
    QTimer *m_pFlashTimer = nullptr;
};

// What the board-information window does to start a composite calibration of the board in pool
// slot 0: the double work mode, the page over the main screen, calibration mode. Answers the page
// (null when it cannot be created).
ComplexBrdCalibrate *OpenComplexBrdCalibrate();

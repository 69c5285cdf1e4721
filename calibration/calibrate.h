#pragma once
// The calibration page: a frameless page over the calibrated screen area on which the user
// touches a sequence of targets; it collects the board's 17-point calibration set, hands it to
// the pool, writes it into "serverconfig.dat" and, for HID boards, asks the reader to write it
// into the board's flash. Drawing and the paint-driven end states are in calibrate_paint.cpp.

#include "calibration/sample_run.h"
#include "core/pool/pool_records.h"

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QString>

class QTimer;
class QPainter;

// lang.dat text of the completed page when the set was not kept (nothing stored).
enum { kTextCalibrationRefused = 902 };

class Calibrate : public QDialog
{
    Q_OBJECT
public:
    explicit Calibrate(QWidget *parent = nullptr);
    ~Calibrate() override;

    Q_INVOKABLE void OnInitDialog();
    Q_INVOKABLE void StartFlashTimer();
    void OnWBClicked(int x, int y);
    void ResetEffectivePoints() { m_run.reset(); }
    void SetBoardConnected(int connected) { m_bBoardConnected = connected; }
    void SetQuit() { m_bQuit = 1; }
    void SetHotkeyPictureInfo();

    // Step operations (each takes the accepted point) and step-backs.
    void GotoNextPoint(int x, int y);
    void ValdorBoardGotoNextPoint(int x, int y);
    void FakeGotoNextPoint(int x, int y);
    void Fake4GotoNextPoint(int x, int y);
    void GotoPrePoint();
    void FakeGotoPrePoint();
    void Fake4GotoPrePoint();

    // State seen by tests and the benchmark.
    int adjustCount() const { return m_nAdjustCount; }
    int paintCount() const { return m_nPaintCount; }
    int effectivePoints() const { return m_run.count; }
    bool calibrateOK() const { return m_bCalibrateOK; }
    int quitFlag() const { return m_bQuit; }
    int flashSaveStatus() const { return m_nFlashSaveStatus; }
    bool refused() const { return m_bRefused; }
    POINTXY point(int i) const { return m_Pointsbuf[i]; }
    POINTXY fakePoint(int i) const { return m_FakePointsbuf[i]; }
    POINTXY jumpReference() const { return {m_run.oldX, m_run.oldY}; }
    QRect targetRect(int i) const { return m_rcTarget[i]; }
    QRect fakeTargetRect(int i) const { return m_rcFakeTarget[i]; }
    QPoint labelPos(int step) const { return m_ptLabel[step]; }
    QPoint fakeLabelPos(int step) const { return m_ptFakeLabel[step]; }
    const QString &picture(int i) const { return m_szPics[i]; }
    bool blinkOn() const { return m_bBlinkOn; }
    int flashCount() const { return m_nFlashCount; }
    void setFlashCount(int n) { m_nFlashCount = n; }
    // The blink paint counter shared by every calibration page.
    static void ResetBlinkCounter();

    // The seven picture names, in this order.
    enum Pic { BasicPic, LUpPic, LDownPic, RUpPic, RDownPic, BLeftPic, BRightPic, PicCount };

public slots:
    void FlashCalibrate();
    void SaveCalibrate();
    void CalibrateSetFocus();
    void CheckCalFlashSaveStatus();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    friend struct CalibratePainter;
    // The board record of the calibrated slot; null while no board is decided.
    const CONNECTINFO *board() const;
    const HOTKEYINFO *hotkeys() const;
    bool hasStrip(int strip) const; // 0 left, 1 right, 2 bottom
    bool hotkeyCondition() const;
    bool specialLayout() const;
    int boardType() const;
    void acceptPoint(int x, int y);
    // The first strip step (in standard numbering, 11, 13 or 15) at or after `from`, or 0.
    int nextStripStep(int from) const;
    // Standard numbering: the step after the strip step s, or 0 for complete.
    int afterStrip(int s) const;
    int backFromStrip(int s, int lastRegular) const;
    void complete(int endStep);
    void finishPage();
    void initTargets();
    const QPixmap &pixmap(const QString &name);
    void drawStripStep(QPainter &p, int step, bool lattice);
    void drawLabel(QPainter &p, int pointIndex, const POINTXY &pt, QPoint at, int dx);

    POINTXY m_Pointsbuf[CAL_POINT_NUM] = {};
    POINTXY m_FakePointsbuf[27] = {};
    int m_nAreaWidth = 0, m_nAreaHeight = 0;
    double m_dTargetWidth = 20.0, m_dTargetHeight = 20.0;
    QRect m_rcTarget[11];
    QRect m_rcFakeTarget[21];
    QLine m_hLine[11], m_vLine[11], m_fakeHLine[21], m_fakeVLine[21];
    QPoint m_ptLabel[19];
    QPoint m_ptFakeLabel[27];
    int m_nAdjustCount = 0;
    int m_nPaintCount = 0;
    slate::calibration::SampleRun m_run;
    POINTXY m_history[40] = {};
    int m_nHistoryDepth = 0;
    int m_bQuit = 0;
    int m_bCalibrateOK = 0;
    int m_bBoardConnected = 1;
    slate::calibration::EndStateCounter m_quitPaints, m_disconnectPaints, m_okPaints;
    int m_nFlashSaveStatus = 0;
    bool m_bSaved = false; // SaveCalibrate has run
    bool m_bRefused = false; // SaveCalibrate found the set not kept: nothing was stored
    bool m_bValdorBoard = false;
    bool m_bShowProgress = false;
    bool m_bBlinkOn = false;
    int m_nFlashCount = 0;
    int m_nLastX = 0, m_nLastY = 0;
    int m_nAutoCalValid = 0, m_nKx = 0, m_nKy = 0, m_nXOffset = 0, m_nYOffset = 0;
    QString m_szPics[PicCount];
    int m_nIsOnlyLeftHotkey = 0, m_nIsOnlyRightHotkey = 0, m_nIsOnlyLevelHotkey = 0;
    QHash<QString, QPixmap> m_pixmaps; // pictures loaded once
    QTimer *m_pFlashTimer = nullptr;
    QTimer *m_pSaveTimer = nullptr;
    QTimer *m_pFocusTimer = nullptr;
    QTimer *m_pFlashStatusTimer = nullptr;
    bool m_bClosing = false;
};

// The thresholds of a calibration page: CalibratePoints, CalibrateOffset, CalibrateJump of the
// slot, or the HID touch boards' 50, 500, 1200 while no board is decided.
struct CalThresholds
{
    int points, offset, jump;
};
CalThresholds CalibrateThresholds(int seq);
// The work mode a closing page requests back: 5, 7, or 0 for none.
int WorkModeAfterPage(int supportMode, int useMergeMode);

#pragma once
// The factory dialog of the IR tube bench: the operator sets the tube's light type on the bench,
// enters the scan parameters, starts a scan and reads the bench gains, the sender currents, the
// intensity chart with its analysis and the verdict; the motor can be stepped by hand and
// brought back, and a picture of the dialog can be saved.

#include "core/callout_table.h"
#include "factorytest/tube_chart.h"
#include "ui_tube_test_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <functional>

namespace slate::factorytest {

// Call-outs the shell fills: the dialog closed (the shell's one-tool-window flag); the save
// dialog that names a file (tests answer it themselves).
struct TubeTestLinks
{
    std::function<void()> windowClosed;
    std::function<QString(QWidget *parent, const QString &folder, const QString &filter)> saveFileName;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kTubeTestLinkEntries =
    std::make_tuple(SLATE_CALLOUT(TubeTestLinks, windowClosed), SLATE_CALLOUT(TubeTestLinks, saveFileName));
static_assert(slate::listsWholeTable(kTubeTestLinkEntries),
              "kTubeTestLinkEntries must list every member of TubeTestLinks");
TubeTestLinks &tubeTestLinks();

} // namespace slate::factorytest

class InfraredLightTest : public QDialog, public TubeChartHost, public Ui::InfraredLightTest
{
    Q_OBJECT
public:
    explicit InfraredLightTest(QWidget *parent = nullptr);

    // Chart call-outs.
    void DealWithReset() override;
    void SetSndCurrentText(int field, const QString &text) override;
    void ClearResultText() override;
    void AppendResultText(const QString &text) override;
    QString ChooseDataFile() override;

    QLabel *statusLine() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }

public slots:
    void DealWithStart();
    void DealWithSave();
    void DealWithStepForward();
    void DealWithStepBackward();
    void DealWithStop();
    void DealWithSet();
    void StartTest();
    void UpdateProgress();
    void DealWithSelectLightType(int index);
    void SetMinValuePercentLineEditValue(int v);
    void SetMinAngelNeedLineEditValue(int v);
    void SetMinValueNeedLineEditValue(int v);
    void SlotMinValuePercentEditingFinished();
    void SlotMinAngelNeedEditingFinished();
    void SlotMinValueNeedEditingFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowRed(const QString &text);
    void ShowGreen(const QString &text);
    void StepMotorBy(int forwardSign, int stepButtonText);
    bool ParseRotate(int *steps, int buttonText);
    int &AngleLimit();
    int &AmplitudeLimit();

    int m_lightType = 0;
    int m_scanCircle = 0, m_stepNum = 0, m_sampleCircle = 0, m_centerSampleNum = 400;
    float m_sndGain = 1.0f, m_rcvGain = 1.0f, m_stdSndGain = 1.0f, m_stdRcvGain = 1.0f;
    int m_lastMovement = 0;
    QString m_lastImageName;
    QTimer m_startTimer;
    QTimer m_progressTimer;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
};

#pragma once
// The capacitive sensitivity window: shows the sensitivity of the capacitive board (and on boards
// with the extended parameter set its further values), raises the board's capacitive request with
// apply, save-to-flash or restore-defaults, and polls the request until the board's reader served
// it or a time limit passed.

#include <QWidget>

class QTimer;
namespace Ui {
class SetCapSensitivity;
}

// Stores the sensitivity as "CAPPARAM/sensivityvalue" in "serverconfig.dat".
void SaveCapSensitivityValue(int value);

class SetCapSensitivity : public QWidget
{
    Q_OBJECT
public:
    explicit SetCapSensitivity(QWidget *parent = nullptr);
    ~SetCapSensitivity() override;

    Ui::SetCapSensitivity *form() const { return ui; }
    QTimer *queryTimer(int k) const { return m_query[k - 1]; }
    QTimer *limitTimer(int k) const { return m_limit[k - 1]; }
    int paramVersion() const { return m_nParamVersion; }

    // The board's current sensitivity into the settings (the shell calls it at quit).
    Q_INVOKABLE void SaveCapSensitivityValue();

public slots:
    void on_capSenSlider_valueChanged(int v);
    void on_defaultButton_clicked();
    void on_okButton_clicked();
    void on_saveButton_clicked();
    void SloTQueryTimerOut1() { queryTimerOut(1); }
    void SloTQueryTimerOut2() { queryTimerOut(2); }
    void SloTQueryTimerOut3() { queryTimerOut(3); }
    void SlotCloseQueryTimer1() { closeQueryTimer(1); }
    void SlotCloseQueryTimer2() { closeQueryTimer(2); }
    void SlotCloseQueryTimer3() { closeQueryTimer(3); }
    void on_capSenLineEdit_editingFinished();
    void on_capRealTimeSlider_valueChanged(int v);
    void on_capEdgeSenSlider_valueChanged(int v);
    void on_capRealTimeDlyEdit_editingFinished();
    void on_capEdgeSenEdit_editingFinished();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void LoadSensitivity();
    // Puts the five values into the sliders, their edits and the two check boxes.
    void showValues(int lmd, int cover, int realtime, int edge, int stylus);
    // Raises the request of cmdType with the controls' values and starts its poll and its limit.
    void startRequest(int cmdType, int pollMs, int limitMs, const QString &statusText);
    void queryTimerOut(int k);
    void closeQueryTimer(int k);
    // Ends the poll of request k with the success or the failure text.
    void endQuery(int k, bool served);
    void enableButtons();

    Ui::SetCapSensitivity *ui;
    QTimer *m_query[3] = {};
    // The limits are timers of their own, so that a new request restarts its limit.
    QTimer *m_limit[3] = {};
    int m_nParamVersion = 0;
};

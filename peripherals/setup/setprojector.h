#pragma once
// The projector dialog: lists the models of the projector table, sends the chosen model's command
// set to the NFC module and polls the module link until the set is written, refused or the limit
// passes. Its Custom and Support list buttons open the code editor and the support list beside it;
// the editor asks it to rebuild its list after every save or delete.

#include <QDialog>

class QTimer;
namespace Ui {
class SetProjector;
}

class SetProjector : public QDialog
{
    Q_OBJECT
public:
    explicit SetProjector(QWidget *parent = nullptr);
    ~SetProjector() override;

    Ui::SetProjector *form() const { return ui; }
    QTimer *pollTimer() const { return m_pollTimer; }
    QTimer *timeoutTimer() const { return m_timeoutTimer; }
    // The poll interval and the overall limit of a send (500 ms and 10 s unless changed).
    void setIntervals(int pollMs, int limitMs);

public slots:
    void on_btSupportList_clicked();
    void on_btCustom_clicked();
    void slotCancelBtClicked();
    void slotApplyBtClicked();
    void slotCheckStatus();
    void SlotUpdateProjectorList(int nCurrentIndex);
    void SlotSetProjectorTimeout();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void fillModels();

    Ui::SetProjector *ui;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    int m_pollMs = 500;
    int m_limitMs = 10000;
};

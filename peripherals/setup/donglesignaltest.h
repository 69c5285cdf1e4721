#pragma once
// The dongle signal test: the chart of the dongle's signal strengths while the dongle is in its
// signal mode. The binding dialog opens it and starts the measurement; closing it stops the
// measurement and shows the binding dialog again.

#include <QDialog>

class QTimer;
class WirelessImgWidget;
namespace Ui {
class DongleSignalTest;
}

class DongleSignalTest : public QDialog
{
    Q_OBJECT
public:
    explicit DongleSignalTest(QWidget *parent = nullptr);
    ~DongleSignalTest() override;

    Ui::DongleSignalTest *form() const { return ui; }
    WirelessImgWidget *chart() const;
    QTimer *startTimer() const { return m_startTimer; }
    QTimer *buttonTimer() const { return m_buttonTimer; }

public slots:
    void DealWithRefresh();
    void StartTest();
    void ButtonStatusCtrl();
    void SetRefreshButtonEnabled(bool enabled);
    void SetStatusLabelText(const QString &text);
    void StartButtonStatusCtrlTimer(int ms);

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    Ui::DongleSignalTest *ui;
    QTimer *m_startTimer = nullptr;
    QTimer *m_buttonTimer = nullptr;
};

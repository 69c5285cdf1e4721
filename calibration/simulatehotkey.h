#pragma once
// The hotkey simulation dialog: sends one express-key press of a typed solution id and key
// number to the companion application, as if that key of that layout had been pressed.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class SimulateHotkey : public QDialog
{
    Q_OBJECT
public:
    explicit SimulateHotkey(QWidget *parent = nullptr);
    ~SimulateHotkey() override;

    // The press is handed to this call (the input pipeline's key simulation by default).
    void setSender(std::function<void(int solution, int keyNo)> send) { m_send = std::move(send); }
    // Delay before the status and the fields are emptied (5000 ms).
    void setClearDelay(int ms) { m_clearDelay = ms; }

    QLineEdit *solutionEdit() const { return leHotkeySolution; }
    QLineEdit *keyEdit() const { return leKeyNo; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *sendButton() const { return m_send_button; }
    QTimer *statusTimer() const { return m_statusTimer; }

public slots:
    int DealWithSend();
    void DealWithQuit() { close(); }
    void ClearStatusText();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void InitWidgets();

    QPushButton *m_send_button = nullptr;
    QPushButton *m_quit = nullptr;
    QLineEdit *leHotkeySolution = nullptr;
    QLineEdit *leKeyNo = nullptr;
    QLabel *m_status = nullptr;
    QTimer *m_statusTimer = nullptr; // no parent: deleted by the destructor
    std::function<void(int, int)> m_send;
    int m_clearDelay = 5000;
};

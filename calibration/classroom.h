#pragma once
// Classroom calibration sets: eight named calibrations kept in "serverconfig.dat" ("Class%d"),
// stored from a board's current calibration (SaveCalDlg) and applied to a board, and written as
// its family's set (SetCalDlg).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// Shared frame of the two dialogs: eight radio buttons, a status line, Esc and close.
class ClassSetDialog : public QDialog
{
    Q_OBJECT
public:
    QRadioButton *radio(int k) const { return m_radio[k]; }
    QLabel *statusLabel() const { return m_status; }
    int selectedSet() const { return m_selected; }

public slots:
    void DealWithClassRoom1toggled(bool on) { toggled(0, on); }
    void DealWithClassRoom2toggled(bool on) { toggled(1, on); }
    void DealWithClassRoom3toggled(bool on) { toggled(2, on); }
    void DealWithClassRoom4toggled(bool on) { toggled(3, on); }
    void DealWithClassRoom5toggled(bool on) { toggled(4, on); }
    void DealWithClassRoom6toggled(bool on) { toggled(5, on); }
    void DealWithClassRoom7toggled(bool on) { toggled(6, on); }
    void DealWithClassRoom8toggled(bool on) { toggled(7, on); }
    void ClearStatusText();

protected:
    explicit ClassSetDialog(QWidget *parent);
    // Builds the radio column and the status line; answers the layout of the button column.
    class QVBoxLayout *buildFrame(int title);
    void connectRadios();
    // Fixes the dialog's size with room in the status line for the longest of its status texts,
    // so that a status appearing later does not make the dialog grow.
    void fixSize(std::initializer_list<int> statusTexts);
    virtual void toggled(int k, bool on);
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

    QRadioButton *m_radio[8] = {};
    QLabel *m_status = nullptr;
    class QStatusBar *m_statusBar = nullptr;
    int m_selected = -1;
};

class SaveCalDlg : public ClassSetDialog
{
    Q_OBJECT
public:
    explicit SaveCalDlg(QWidget *parent = nullptr);
    QLineEdit *nameEdit() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QTimer *statusTimer() const { return m_statusTimer; }

public slots:
    int DealWithSave();

protected:
    void toggled(int k, bool on) override;

private:
    QLineEdit *m_name = nullptr;
    QPushButton *m_save = nullptr;
    QTimer *m_statusTimer = nullptr;
};

class SetCalDlg : public ClassSetDialog
{
    Q_OBJECT
public:
    explicit SetCalDlg(QWidget *parent = nullptr);
    QPushButton *setButton() const { return m_set; }
    void SaveCalToFile(const char *path);

public slots:
    int DealWithSet();

private:
    QPushButton *m_set = nullptr;
};

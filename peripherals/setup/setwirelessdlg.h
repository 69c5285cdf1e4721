#pragma once
// The wireless dongle binding dialog: one row per node of the dongle (bound nodes first, then the
// boards it hears but has not bound), each with its selector and its description. Bind unbinds
// the bound rows that are no longer selected, renames the selected bound rows whose description
// changed and binds the selected unbound rows; the list is then read again from the dongle.

#include "boards/families/dongle_frames.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QHBoxLayout;
class QLineEdit;
class QRadioButton;
class QTimer;
class DongleSignalTest;
namespace Ui {
class SetWirelessDlg;
}

class SetWirelessDlg : public QDialog
{
    Q_OBJECT
public:
    explicit SetWirelessDlg(QWidget *parent = nullptr);
    ~SetWirelessDlg() override;

    Ui::SetWirelessDlg *form() const { return ui; }
    int rowCount() const { return m_nTotalNodeNum; }
    QRadioButton *selector(int row) const { return nodeSelector.value(row); }
    QLineEdit *descEdit(int row) const { return nodeDescEdit.value(row); }
    QTimer *searchTimer() const { return m_searchTimer; }
    QTimer *bindTimer() const { return m_bindTimer; }
    QTimer *updateTimer() const { return m_updateTimer; }
    QTimer *removeTimer() const { return m_removeTimer; }
    // The signal test opened last (null when none is open).
    DongleSignalTest *signalTest() const;
    // A selector's text: the IEEE id, each byte as "%02X ", then ", " and the node name.
    static QString selectorText(const DONGLENODE &node);
    // The node name held in the dongle's description field, cut at a character boundary.
    static QString nodeName(const DONGLENODE &node);

public slots:
    void ShowInitialNodeInfo();
    void DealWithQuit();
    void DealWithSearchAgain();
    void StartBindTimer();
    void StartSearchAgainTimer();
    void DealWithBind();
    void DealWithBrdSelectChange(bool);
    void UpdateNodeList();
    void DealWithRemoveBrd();
    void DealWithDongleSignal();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void buildRows(const char *fn);
    void addRow(const QString &text, const QString &name, bool bound);
    void removeAllRows();
    void reenableButtons();
    // Stops a pass at row: the red failure text and the row's description selected.
    void failAt(int row);
    // The row's description as it goes to the dongle: at most 16 bytes of UTF-8.
    QByteArray descriptionBytes(int row) const;

    Ui::SetWirelessDlg *ui;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_bindTimer = nullptr;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_removeTimer = nullptr;
    QList<QRadioButton *> nodeSelector;
    QList<QLineEdit *> nodeDescEdit;
    QList<QHBoxLayout *> nodeRowLayout;
    int m_nActNodeNum = 0;
    int m_nUnactNodeNum = 0;
    int m_nTotalNodeNum = 0;
    QPointer<DongleSignalTest> m_signalTest;
};

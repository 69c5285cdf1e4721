#pragma once
// The screen assignment dialog: one row per connected board, each put on the main or the sub
// screen, a Calibrate button that opens the calibration page on that screen, and the classroom
// set buttons of boards whose calibration is shared by their family. Opening it matches every
// board against the remembered board-to-screen table and applies the remembered screen.

#include "core/pool/pool_records.h"
#include "core/settings/cfgvars.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class Calibrate;

// What the table says for one board: the screen applied (0 none, 1 main, 2 sub) and the combo
// index shown. row is the board's row (0-based); the table is updated in place.
struct ScreenMatch
{
    int apply;
    int comboIndex;
};
ScreenMatch MatchBoardScreen(const QByteArray &sn, int row, int screenCount, BOARDPOSINFO table[2]);

class SetScreen : public QDialog
{
    Q_OBJECT
public:
    explicit SetScreen(QWidget *parent = nullptr);

    void OnInitDialog();
    void SetScreenParam(int seq);
    void CreateCalibrate();

    // Seen by tests.
    QComboBox *screenCombo(int seq) const { return m_combo[seq]; }
    QPushButton *calibrateButton(int seq) const { return m_calButton[seq]; }
    QPushButton *saveButton(int seq) const { return m_saveButton[seq]; }
    QPushButton *setButton(int seq) const { return m_setButton[seq]; }
    QLabel *descLabel(int seq) const { return m_desc[seq]; }
    QRadioButton *modeButton(int mode) const; // 0 standard, 1 fake, 2 fake4
    Calibrate *calibratePage() const { return m_calibrate; }
    QString mainScreenText() const { return m_mainText; }
    QString subScreenText() const { return m_subText; }

public slots:
    void SlotCalibrateDialog();
    void SlotSaveDialog();
    void SlotSetDialog();
    void SlotSelectScreen(int);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    int rowOf(const QHash<QObject *, int> &map) const;
    void applyScreen(int seq, bool sub);

    QLabel *m_desc[MAX_POOL_NUM] = {};
    QComboBox *m_combo[MAX_POOL_NUM] = {};
    QPushButton *m_calButton[MAX_POOL_NUM] = {};
    QPushButton *m_saveButton[MAX_POOL_NUM] = {};
    QPushButton *m_setButton[MAX_POOL_NUM] = {};
    QHash<QObject *, int> m_calMap, m_saveMap, m_setMap, m_comboMap;
    QString m_mainText, m_subText;
    QRadioButton *m_standard = nullptr, *m_fake4 = nullptr, *m_fake = nullptr;
    QPointer<Calibrate> m_calibrate;
    QPointer<QDialog> m_classDialog;
};

#pragma once
// The settings window: six pages of group boxes built by the form "setconfig.ui", a navigation
// tree with one item per page and one child per group box, and the buttons that load, store and
// apply "serverconfig.dat". The tray opens a new window for every opening.

#include "ui_setconfig.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QRegExpValidator>
#include <QTimer>
#include <QVector>

class QScrollBar;

class SetConfigDetail : public QMainWindow, public Ui::SetConfig
{
    Q_OBJECT
public:
    explicit SetConfigDetail(QWidget *parent = nullptr);
    ~SetConfigDetail() override;

    Ui::SetConfig *form() const { return ui; }
    int curDevCtlChoose() const { return m_nCurDevCtlChoose; }
    int systemFuction() const { return m_nSystemFuction; }
    int pptFuction() const { return m_nPPTFuction; }
    int writeSoft() const { return m_nWriteSoft; }
    int padFuction() const { return m_nPadFuction; }
    int aioFuction() const { return m_nAIOFuction; }
    QTimer *pollTimer() const { return m_pPollTimer; }
    QTimer *burnLimitTimer() const { return m_pLimitTimer; }
    QLabel *tuioPortTip() const { return m_pTuioPortTip; }
    // An advanced-parameter burn started by this window has not answered yet.
    bool burnPending() const { return m_pPollTimer && m_pPollTimer->isActive(); }
    // The window deletes itself once it is closed and no burn of its own is pending (set by the
    // opener of a window on the heap).
    void setDeleteWhenDone(bool on) { m_bDeleteWhenDone = on; }
    // The scroll position that selecting a child item sets (its group's distance from the page's
    // first group, as the page is laid out), and the item of a group box.
    int scrollPositionOf(QTreeWidgetItem *child) const;
    QTreeWidgetItem *treeItemOf(QWidget *groupBox) const;

public slots:
    void on_browseAppPathBtn_clicked();
    void on_cloudPathScanBtn_clicked();
    void on_selectAppScanBtn_clicked();
    void on_applyBtn_clicked();
    void on_cancelBtn_clicked();
    void on_defaultBtn_clicked();
    void on_netBoardComboBox_currentIndexChanged(int row);
    void on_openMTCheckBox_stateChanged(int state);
    void on_okBtn_clicked();
    void SliderValueChanged(int value);
    void on_apSettingBox_currentIndexChanged(int row);
    void ScrollBarValueChanged(int value);
    void on_treeWidget_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void SlotPortButtonGroupClicked(int id);
    void SlotSmartPenScanSwitchGroupClicked(int id);
    void SlotDevCtrlBtnGroupClicked(int id);
    void SlotSystemFuctionBtnGroupClicked(int id);
    void SlotPPTFuctionBtnGroupClicked(int id);
    void SlotWriteSoftBtnGroupClicked(int id);
    void SlotInteractivePadBtnGroupClicked(int id);
    void SlotAIOBtnGroupClicked(int id);
    void on_burnnerButton_clicked();
    void SlotTimerOut();
    void SlotCloseTimer();
    void SlotTuiocurrentIndexChanged(int row);
    void JumpToPenFuction(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Navigation.
    void InitTreeWidget();
    void SetGroupBoxDefaultStyle();
    void SelectTreeItemByScroll(QVector<bool> &flags, int group);
    int groupIndexForScroll(int page, int value) const;
    bool treeChildHidden(int top, int child) const;
    // A group box's title and its tree child get text n.
    void setGroupText(QGroupBox *box, int n);
    void showGroup(QGroupBox *box, bool shown);

    // Loading.
    void InitVariable();
    void OnInitGeneralCfgWidget();
    void OnInitSpecialCfgWidget();
    void OnInitUpdateCfgWidget();
    void OnInitSmartPenCfgWidget();
    void setSystemFuctionRadio(int value);
    void OnSelectPPTFuction(int value);
    void WriteSoftRadioSelect(int value);
    void ChoosePadFuction(int value);
    void ChooseAIOFuction(int value);
    void setSlider(QSlider *slider, int value);
    void applyLanRow(int row);

    // Saving.
    // Checks what the user can change and a save must not take: false (with the reason shown in
    // the window) refuses the whole save.
    bool CheckBeforeSave();
    void ManageParamSave();
    void SaveGeneralCfg();
    void SaveSpecialCfg();
    void SaveSmartPenCfg();

    // Browsing.
    void browse(char *var, int cap, QLineEdit *edit, bool native, const char *storedLog, const char *cancelLog);
    void setBurnStatus(const QString &richText);
    // A burn ended (written, failed or timed out): a closed window that deletes itself goes now.
    void burnEnded();

    Ui::SetConfig *ui = nullptr;
    QRegExpValidator *m_pValidator = nullptr;
    QMap<QSlider *, QPair<QLineEdit *, int *>> m_mapSliderEdit;
    QList<QGroupBox *> m_listGroupBox;
    QMap<QScrollBar *, int> m_mapScrollBarPage;
    QVector<bool> m_listScrollFlag[5];
    QMap<QTreeWidgetItem *, QWidget *> m_mapItemGroup; // child item → its group box
    QList<QTreeWidgetItem *> m_listTopItem;
    QMap<QTreeWidgetItem *, QPair<QWidget *, int>> m_mapItemPage;
    QList<QScrollArea *> m_listScrollArea;
    QTimer *m_pPollTimer = nullptr;
    QTimer *m_pLimitTimer = nullptr;
    QLabel *m_pTuioPortTip = nullptr; // red text beside a refused TUIO port
    bool m_bQuietScroll = false; // the tree handler is moving a scroll bar
    bool m_bDeleteWhenDone = false;
    int m_nCurDevCtlChoose = -1;
    int m_nSystemFuction = -1;
    int m_nPPTFuction = -1;
    int m_nWriteSoft = -1;
    int m_nPadFuction = -1;
    int m_nAIOFuction = -1;
};

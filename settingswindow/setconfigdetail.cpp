// The settings window's construction, its navigation between tree and pages, and its key and
// close handling.

#include "settingswindow/setconfigdetail.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "settingswindow/setconfig_links.h"
#include "platform/window_flags.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>


using slate::settingswindow::setConfigLinks;

namespace {

const char kDefaultGroupStyle[] = "QGroupBox{border: 1px solid gray;}";
const char kCurrentGroupStyle[] = "QGroupBox{border: 2px solid #009fef;}";

// The group boxes of each page, in the order of their children in the navigation tree.
const QVector<QVector<const char *>> &pageGroups()
{
    static const QVector<QVector<const char *>> pages = {
        {"testGroupBox", "spacialGroupBox", "algParmGroupBox", "keyParamGroupBox", "cloudGroupBox",
         "reverFuncGroupBox", "advanceParamGroupBox", "shortcutKeyGroupBox", "otherGroupBox"},
        {"useParamGroupBox", "infraredBoardGroupBox", "netBoardGroupBox", "emirGroupBox", "psGroupBox", "emGroupBox",
         "capGroupBox", "writeBoardGroupBox", "mtGroupBox", "scanSettingGroupBox", "tuioGroupBox", "calParmGroupBox",
         "centralControlGroupBox"},
        {"burningGroupBox", "showMenuGroupBox", "internalTestGroupBox"},
        {"firmSettingGroupBox", "softwareSettingGroupBox", "shortcutSettingGroupBox", "otherSettingGroupBox",
         "languageSettingGroupBox", "hotkeyModeGroupBox"},
        {"updateGroupBox_2"},
        {"SmartPenScanSwitchGroupBox", "FuctionChooseGroupBox", "systemFuctionGroupBox", "PPTFuctionGroupBox",
         "writeSoftGroupBox", "deviceControlGroupBox"},
    };
    return pages;
}

// The flag list of a page (pages 1 to 4 and 6 have one), or -1.
int flagListOf(int page)
{
    return page >= 0 && page <= 3 ? page : page == 5 ? 4 : -1;
}

bool multiIRBoardInSlot0()
{
    if (!g_cPool.IsUsed(0))
        return false;
    const int type = g_cPool.ConInfo[0].boardType;
    return type == 8 || type == 13;
}

// First fitting upper bound of a list of (bound, group) steps; -1 above the last bound.
int stepOf(int v, std::initializer_list<std::pair<int, int>> steps)
{
    for (const auto &s : steps)
        if (v <= s.first)
            return s.second;
    return -1;
}

} // namespace

SetConfigDetail::SetConfigDetail(QWidget *parent) : QMainWindow(parent), Ui::SetConfig()
{
    ui = new Ui::SetConfig;
    ui->setupUi(this);

    ui->ipAddrInput->setLayoutMode(201, 21, 0);
    ui->tuioIpEdit->setLayoutMode(150, 21, 0);
    ui->macAddrInput->setLayoutMode(201, 23, 1);
    // Beside the TUIO port, in the group's free right part: hidden until a save refuses the port.
    m_pTuioPortTip = new QLabel(ui->tuioGroupBox);
    m_pTuioPortTip->setObjectName(QStringLiteral("tuioPortTipLabel"));
    m_pTuioPortTip->setStyleSheet(QStringLiteral("color: red;"));
    m_pTuioPortTip->hide();
    // Laying out an IPv4 editor focuses its first box; the window starts with the focus on the
    // navigation tree instead, so that showing page 2 does not scroll it to that editor.
    ui->treeWidget->setFocus();

    setWindowTitle(GetLangStr(652));
    setWindowIcon(QIcon(QStringLiteral(":/images/setconfig.png")));

    ui->treeWidget->topLevelItem(3)->setHidden(true);
    ui->treeWidget->topLevelItem(2)->setHidden(true);

    // Centred on the primary screen, with the form's size (the final size comes last).
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);

    ui->treeWidget->topLevelItem(0)->setText(0, GetLangStr(615));
    ui->treeWidget->topLevelItem(1)->setText(0, GetLangStr(616));
    ui->treeWidget->topLevelItem(4)->setText(0, GetLangStr(788));
    ui->defaultBtn->setText(GetLangStr(658));
    ui->okBtn->setText(GetLangStr(206));
    ui->cancelBtn->setText(GetLangStr(207));
    ui->applyBtn->setText(GetLangStr(661));
    ui->treeWidget->topLevelItem(4)->setHidden(true);

    m_pValidator = new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]*[1-9][0-9]*$")), this);
    for (QLineEdit *e : {ui->forceScanLineEdit, ui->heightLineEdit, ui->widthEdit, ui->spaceLineEdit,
                         ui->noOpDoTimeEdit, ui->doScanEdit, ui->stDeSanTimeEdit})
        e->setValidator(m_pValidator);

    InitVariable();
    OnInitGeneralCfgWidget();
    OnInitSpecialCfgWidget();
    OnInitUpdateCfgWidget();
    OnInitSmartPenCfgWidget();
    // Disabling a field that holds the keyboard focus passes the focus on, and a page scrolls to
    // the field that takes it; every page opens at its top all the same.
    for (QScrollArea *area : ui->stackedWidget->findChildren<QScrollArea *>())
        area->verticalScrollBar()->setValue(0);

    setWindowFlags(kCloseOnlyDialogFlags);
    InitTreeWidget();
    setFixedSize(800, 507);
}

SetConfigDetail::~SetConfigDetail()
{
    delete m_pValidator;
    delete ui;
}

QTreeWidgetItem *SetConfigDetail::treeItemOf(QWidget *groupBox) const
{
    for (auto it = m_mapItemGroup.cbegin(); it != m_mapItemGroup.cend(); ++it)
        if (it.value() == groupBox)
            return it.key();
    // Before the tree is filled: by the fixed correspondence of pages and groups.
    const auto &pages = pageGroups();
    for (int p = 0; p < pages.size(); ++p)
        for (int c = 0; c < pages[p].size(); ++c)
            if (groupBox && groupBox->objectName() == QLatin1String(pages[p][c]))
                return ui->treeWidget->topLevelItem(p)->child(c);
    return nullptr;
}

void SetConfigDetail::setGroupText(QGroupBox *box, int n)
{
    const QString text = GetLangStr(n);
    box->setTitle(text);
    if (QTreeWidgetItem *item = treeItemOf(box))
        item->setText(0, text);
}

void SetConfigDetail::showGroup(QGroupBox *box, bool shown)
{
    box->setVisible(shown);
    if (QTreeWidgetItem *item = treeItemOf(box))
        item->setHidden(!shown);
}

void SetConfigDetail::InitTreeWidget()
{
    ui->defaultBtn->setCursor(Qt::PointingHandCursor);

    m_listScrollArea = {ui->scrollArea,   ui->scrollArea_2, ui->scrollArea_3,
                        ui->scrollArea_4, ui->scrollArea_5, ui->scrollArea_6};
    for (int k = 0; k < m_listScrollArea.size(); ++k) {
        QScrollBar *bar = m_listScrollArea[k]->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &SetConfigDetail::ScrollBarValueChanged);
        bar->setSingleStep(4);
        m_mapScrollBarPage.insert(bar, k);
    }
    const auto &pages = pageGroups();
    for (int p = 0; p < pages.size(); ++p) {
        const int list = flagListOf(p);
        if (list >= 0)
            m_listScrollFlag[list] = QVector<bool>(pages[p].size(), false);
        QTreeWidgetItem *top = ui->treeWidget->topLevelItem(p);
        for (int c = 0; c < pages[p].size(); ++c)
            m_mapItemGroup.insert(top->child(c), ui->stackedWidget->findChild<QGroupBox *>(QLatin1String(pages[p][c])));
    }
    for (int p = 0; p < pages.size(); ++p)
        m_mapItemPage.insert(ui->treeWidget->topLevelItem(p), qMakePair<QWidget *, int>(m_listScrollArea[p], p));

    m_listGroupBox = ui->stackedWidget->findChildren<QGroupBox *>();
    for (int p = 0; p < ui->treeWidget->topLevelItemCount(); ++p)
        m_listTopItem.append(ui->treeWidget->topLevelItem(p));

    ui->treeWidget->collapseAll();
    ui->stackedWidget->setCurrentIndex(0);
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0)->child(0));

    const struct
    {
        QButtonGroup *group;
        std::initializer_list<std::pair<QAbstractButton *, int>> ids;
        void (SetConfigDetail::*slot)(int);
    } groups[] = {
        {ui->portButtonGroup,
         {{ui->generalRadioButton, 0}, {ui->uDiskRadioButton, 1}},
         &SetConfigDetail::SlotPortButtonGroupClicked},
        {ui->SmartPenScanButtonGroup,
         {{ui->SmartPenScanOpenButton, 0}, {ui->SmartPenScanCloseButton, 1}},
         &SetConfigDetail::SlotSmartPenScanSwitchGroupClicked},
        {ui->DevCtrlButtonGroup,
         {{ui->interactivePadRadioButton, 0}, {ui->AIORadioButton, 1}},
         &SetConfigDetail::SlotDevCtrlBtnGroupClicked},
        {ui->systemFuctionButtonGroup,
         {{ui->DrawSoftRadioButton, 0}, {ui->ALT_F4_RadioButton, 1}, {ui->F5_RadioButton, 2}, {ui->ESC_RadioButton, 3}},
         &SetConfigDetail::SlotSystemFuctionBtnGroupClicked},
        {ui->PPTFuctionButtonGroup,
         {{ui->PPTFullScreenRadioButton, 0},
          {ui->PPTWhiteScreenRadioButton, 1},
          {ui->PPTBlackScreenRadioButton, 2},
          {ui->PPTNotationRadioButton, 3}},
         &SetConfigDetail::SlotPPTFuctionBtnGroupClicked},
        {ui->writeSoftButtonGroup,
         {{ui->NewPageRadioButton, 0}, {ui->ClearPageRadioButton, 1}, {ui->UndoRadioButton, 3}, {ui->EraseRadioButton, 5}},
         &SetConfigDetail::SlotWriteSoftBtnGroupClicked},
        {ui->interactivePadButtonGroup,
         {{ui->EnergySavingRadioButton, 0},
          {ui->AloneListenRadioButton, 1},
          {ui->KidLockRadioButton, 2},
          {ui->WhiteBoardRadioButton, 3},
          {ui->SilenceRadioButton, 4}},
         &SetConfigDetail::SlotInteractivePadBtnGroupClicked},
        {ui->AIOButtonGroup,
         {{ui->ProjectorOFFRadioButton, 0},
          {ui->ProjectorOnRadioButton, 1},
          {ui->StartBoothDoorRadioButton, 2},
          {ui->BoothFrameZoomInRadioButton, 3},
          {ui->BoothFrameZoomOutRadioButton, 4}},
         &SetConfigDetail::SlotAIOBtnGroupClicked},
    };
    for (const auto &g : groups) {
        for (const auto &b : g.ids)
            g.group->setId(b.first, b.second);
        connect(g.group, &QButtonGroup::idClicked, this, g.slot);
    }

    m_pPollTimer = new QTimer(this);
    connect(m_pPollTimer, &QTimer::timeout, this, &SetConfigDetail::SlotTimerOut);
}

void SetConfigDetail::SetGroupBoxDefaultStyle()
{
    for (QGroupBox *box : qAsConst(m_listGroupBox))
        box->setStyleSheet(QLatin1String(kDefaultGroupStyle));
}

// Moves a page's scroll bar to a group's position without taking it for a scroll by the user;
// the scroll area itself still follows, so the group comes into view.
static void setScroll(QWidget *scrollArea, int value)
{
    if (auto *area = qobject_cast<QScrollArea *>(scrollArea))
        area->verticalScrollBar()->setValue(value);
}

int SetConfigDetail::scrollPositionOf(QTreeWidgetItem *child) const
{
    QWidget *box = m_mapItemGroup.value(child);
    QTreeWidgetItem *top = child ? child->parent() : nullptr;
    auto *area = top ? qobject_cast<QScrollArea *>(m_mapItemPage.value(top).first) : nullptr;
    QWidget *first = top ? m_mapItemGroup.value(top->child(0)) : nullptr;
    QWidget *content = area ? area->widget() : nullptr;
    if (!box || !first || !content || !content->isAncestorOf(box) || !content->isAncestorOf(first))
        return 0;
    // Taken from the page as it is laid out now: a hidden group above moves the ones below up.
    if (QLayout *layout = content->layout())
        layout->activate();
    // The group shows where the first group shows at scroll 0.
    return qMax(0, box->mapTo(content, QPoint()).y() - first->mapTo(content, QPoint()).y());
}

void SetConfigDetail::on_treeWidget_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    SetGroupBoxDefaultStyle();
    if (!current)
        return;
    // Scroll bars that move while the handler shows a page and places it (a page laid out for the
    // first time, the position set below) are not scrolls by the user.
    const bool wasQuiet = m_bQuietScroll;
    m_bQuietScroll = true;
    if (m_listTopItem.contains(current)) {
        if (!current->isExpanded())
            current->setExpanded(true);
        if (QWidget *first = m_mapItemGroup.value(current->child(0)))
            first->setStyleSheet(QLatin1String(kCurrentGroupStyle));
        const QPair<QWidget *, int> page = m_mapItemPage.value(current);
        // The page is shown before its scroll bar moves: a page shown for the first time has its
        // scroll range only once it is laid out.
        ui->stackedWidget->setCurrentIndex(page.second);
        setScroll(page.first, scrollPositionOf(current->child(0)));
    } else if (m_mapItemGroup.contains(current)) {
        const QPair<QWidget *, int> page = m_mapItemPage.value(current->parent());
        ui->stackedWidget->setCurrentIndex(page.second);
        if (QWidget *group = m_mapItemGroup.value(current))
            group->setStyleSheet(QLatin1String(kCurrentGroupStyle));
        setScroll(page.first, scrollPositionOf(current));
    }
    m_bQuietScroll = wasQuiet;
}

bool SetConfigDetail::treeChildHidden(int top, int child) const
{
    QTreeWidgetItem *item = ui->treeWidget->topLevelItem(top)->child(child);
    return !item || item->isHidden();
}

int SetConfigDetail::groupIndexForScroll(int page, int v) const
{
    switch (page) {
    case 0: {
        const int g = stepOf(v, {{75, 0}, {150, 1}, {225, 2}, {315, 3}, {420, 4}, {540, 5}});
        if (g >= 0)
            return g;
        if (!treeChildHidden(0, 6) && v <= 681)
            return 6;
        if (treeChildHidden(0, 7))
            return 8;
        if (multiIRBoardInSlot0())
            return v <= 762 ? 7 : 8;
        return v <= 620 ? 7 : 8;
    }
    case 1:
        if (!treeChildHidden(1, 8))
            return stepOf(v, {{75, 0},
                              {190, 1},
                              {330, 2},
                              {435, 3},
                              {511, 4},
                              {579, 5},
                              {646, 6},
                              {742, 7},
                              {886, 8},
                              {998, 9},
                              {1184, 10},
                              {1260, 11},
                              {1270, 12}});
        return stepOf(v, {{75, 0},
                          {190, 1},
                          {330, 2},
                          {435, 3},
                          {511, 4},
                          {579, 5},
                          {646, 6},
                          {742, 7},
                          {848, 9},
                          {1000, 10},
                          {1030, 11},
                          {1102, 12}});
    case 2:
        return v <= 60 ? 0 : v <= 150 ? 1 : 2;
    case 3:
        return stepOf(v, {{75, 0}, {180, 1}, {330, 2}, {435, 3}, {525, 4}, {INT_MAX, 5}});
    case 5:
        return stepOf(v, {{75, 0}, {170, 1}, {270, 2}, {340, 3}, {400, 4}, {470, 5}});
    default:
        return -1;
    }
}

void SetConfigDetail::ScrollBarValueChanged(int value)
{
    if (m_bQuietScroll)
        return; // the tree handler moved the bar
    auto *bar = qobject_cast<QScrollBar *>(sender());
    const int page = m_mapScrollBarPage.value(bar, 0);
    if (page > 5)
        return;
    const int g = groupIndexForScroll(page, value);
    const int list = flagListOf(page);
    if (g < 0 || list < 0 || g >= m_listScrollFlag[list].size())
        return;
    if (m_listScrollFlag[list][g])
        return;
    SelectTreeItemByScroll(m_listScrollFlag[list], g);
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(page)->child(g));
}

void SetConfigDetail::SelectTreeItemByScroll(QVector<bool> &flags, int group)
{
    flags.fill(false);
    flags[group] = true;
}

void SetConfigDetail::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (setConfigLinks().windowClosed)
            setConfigLinks().windowClosed();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SetConfigDetail::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (setConfigLinks().windowClosed)
        setConfigLinks().windowClosed();
    // A pending burn keeps the hidden window until the burn's answer or its time limit.
    if (m_bDeleteWhenDone && !burnPending())
        deleteLater();
}

void SetConfigDetail::burnEnded()
{
    if (m_bDeleteWhenDone && !isVisible())
        deleteLater();
}

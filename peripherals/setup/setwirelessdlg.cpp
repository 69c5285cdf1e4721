/*
 * Lists the dongle's nodes and carries out the user's choices through g_cVekWireless. The search
 * and bind buttons only show a status text and start a single-shot timer, whose slot does the work
 * on the GUI thread. After a successful bind, m_removeTimer and then m_updateTimer clear the list
 * and read it again. A row is one index shared by nodeSelector, nodeDescEdit and nodeRowLayout,
 * bound nodes first, so old rows must be removed before new ones are built. Closing the dialog
 * ends with a restart of the board scan.
 */
#include "peripherals/setup/setwirelessdlg.h"

#include "boards/families/vek_wireless.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/donglesignaltest.h"
#include "peripherals/setup/setup_links.h"
#include "platform/window_flags.h"
#include "ui_setwirelessdlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

namespace {

// Cuts UTF-8 text to the dongle's 16-byte name field at a character boundary; a last character
// the field holds only in part (the dongle cut it) is dropped.
QByteArray nameField(const QByteArray &utf8)
{
    char field[DONGLE_DESC_LEN + 1];
    slate::settings::copyText(field, int(sizeof field), utf8);
    QByteArray out(field);
    int tail = 0; // continuation bytes at the end
    // A UTF-8 character has at most three continuation bytes (10xxxxxx), so the walk back from the
    // end needs no more steps to reach its lead byte.
    while (tail < 3 && tail < out.size() && (uchar(out[out.size() - 1 - tail]) & 0xC0) == 0x80)
        ++tail;
    if (tail < out.size()) {
        const uchar lead = uchar(out[out.size() - 1 - tail]);
        // The lead byte tells how long the character should be. If E4 BD ends the text, tail is 1
        // and need is 3, more than the 2 bytes present, so both are dropped; with E4 BD A0 need
        // equals tail + 1 and the character stays.
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > tail + 1)
            out.chop(tail + 1);
    }
    return out;
}

void warn(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, GetLangStr(671), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

SetWirelessDlg::SetWirelessDlg(QWidget *parent) : QDialog(parent), ui(new Ui::SetWirelessDlg)
{
    // Closing deletes the dialog, so it must be created with new, and a plain pointer to it is
    // invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(515));
    ui->statusBar->addWidget(ui->statusLabel, 1);
    ui->searchButton->setText(GetLangStr(516));
    ui->quitButton->setText(GetLangStr(10));
    ui->bindButton->setText(GetLangStr(517));
    ui->signalButton->setText(GetLangStr(673));
    // Room in the status bar for a status text (a status bar does not grow with its label).
    ui->statusLabel->setText(GUI_GetRedText(GetLangStr(124)));
    ui->statusBar->setMinimumHeight(std::max(30, ui->statusLabel->sizeHint().height() + 4));
    ui->statusLabel->clear();
    auto timer = [this](void (SetWirelessDlg::*slot)()) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_searchTimer = timer(&SetWirelessDlg::DealWithSearchAgain);
    m_bindTimer = timer(&SetWirelessDlg::DealWithBind);
    m_updateTimer = timer(&SetWirelessDlg::UpdateNodeList);
    m_removeTimer = timer(&SetWirelessDlg::DealWithRemoveBrd);
    connect(ui->searchButton, &QPushButton::clicked, this, &SetWirelessDlg::StartSearchAgainTimer);
    connect(ui->bindButton, &QPushButton::clicked, this, &SetWirelessDlg::StartBindTimer);
    connect(ui->signalButton, &QPushButton::clicked, this, &SetWirelessDlg::DealWithDongleSignal);
    connect(ui->quitButton, &QPushButton::clicked, this, &SetWirelessDlg::DealWithQuit);
    setFixedSize(500, 500);
}

SetWirelessDlg::~SetWirelessDlg()
{
    delete ui;
}

DongleSignalTest *SetWirelessDlg::signalTest() const
{
    return m_signalTest.data();
}

QString SetWirelessDlg::nodeName(const DONGLENODE &node)
{
    const char *d = reinterpret_cast<const char *>(node.description);
    // A name that fills the field has no terminating zero, so the length is limited before the
    // bytes are read as text.
    return QString::fromUtf8(nameField(QByteArray(d, int(qstrnlen(d, DONGLE_DESC_LEN)))));
}

QString SetWirelessDlg::selectorText(const DONGLENODE &node)
{
    QString text;
    for (int i = 0; i < DONGLE_ID_LEN; ++i)
        text += QString::asprintf("%02X ", node.ieee[i]);
    return text + QStringLiteral(", ") + nodeName(node);
}

void SetWirelessDlg::addRow(const QString &text, const QString &name, bool bound)
{
    auto *selector = new QRadioButton(text, ui->nodeGroup);
    // Every bound row starts selected, and a new module binds several rows at once: the
    // selectors do not exclude each other.
    selector->setAutoExclusive(false);
    selector->setChecked(bound);
    auto *edit = new QLineEdit(name, ui->nodeGroup);
    edit->setFixedWidth(134);
    // The limit counts UTF-16 units, not bytes: 20 letters fit here, but nameField keeps only what
    // fits the 16-byte field when the row is bound.
    edit->setMaxLength(20);
    edit->setEnabled(bound);
    connect(selector, &QRadioButton::toggled, this, &SetWirelessDlg::DealWithBrdSelectChange);
    auto *row = new QHBoxLayout;
    row->addWidget(selector);
    row->addStretch();
    row->addWidget(edit);
    nodeSelector << selector;
    nodeDescEdit << edit;
    nodeRowLayout << row;
}

void SetWirelessDlg::buildRows(const char *fn)
{
    m_nActNodeNum = g_cVekWireless.totalActNodes();
    Pub_LogMessage(LOG_GUI, fn, 6, "ActNodes Num == %d", m_nActNodeNum);
    if (m_nActNodeNum > DONGLE_ACT_NODES) {
        Pub_LogMessage(LOG_GUI, fn, 6, "ActNodes Num invalid");
        return;
    }
    DONGLENODE node;
    for (int i = 0; i < m_nActNodeNum; ++i) {
        // Cleared each round, so nothing of the previous node can remain in fields the call leaves
        // untouched.
        node = DONGLENODE{};
        g_cVekWireless.GetActNode(i, &node);
        const QString text = selectorText(node);
        Pub_LogMessage(LOG_GUI, fn, 6, "bind board %d: %s", i, text.toUtf8().constData());
        addRow(text, nodeName(node), true);
    }
    m_nUnactNodeNum = g_cVekWireless.totalUnactNodes();
    Pub_LogMessage(LOG_GUI, fn, 6, "UnactNodes Num == %d", m_nUnactNodeNum);
    if (m_nUnactNodeNum > DONGLE_UNACT_NODES) {
        Pub_LogMessage(LOG_GUI, fn, 6, "UnactNodes Num invalid");
        return;
    }
    m_nTotalNodeNum = m_nActNodeNum + m_nUnactNodeNum;
    Pub_LogMessage(LOG_GUI, fn, 6, "Total Board Node Num == %d", m_nTotalNodeNum);
    // Unbound node j gets row m_nActNodeNum + j; DealWithBind subtracts the same offset to get
    // back to j.
    for (int j = 0; j < m_nUnactNodeNum; ++j) {
        node = DONGLENODE{};
        g_cVekWireless.GetUnactNode(j, &node);
        const QString text = selectorText(node);
        Pub_LogMessage(LOG_GUI, fn, 6, "unbind board %d: %s", j, text.toUtf8().constData());
        addRow(text, nodeName(node), false);
    }
    for (QHBoxLayout *row : nodeRowLayout)
        ui->nodeLayout->addLayout(row);
    ui->nodeLayout->addStretch();
    // The dialog is 500 pixels wide unless a row needs more.
    setFixedSize(std::max(500, sizeHint().width()), 500);
    ui->statusLabel->clear();
    reenableButtons();
    repaint();
}

void SetWirelessDlg::ShowInitialNodeInfo()
{
    buildRows("SetWirelessDlg::ShowInitialNodeInfo");
}

// Reads the nodes anew, then appends rows without removing old ones: DealWithSearchAgain and
// DealWithRemoveBrd clear the list first.
void SetWirelessDlg::UpdateNodeList()
{
    g_cVekWireless.RefreshAllNodes(0);
    buildRows("SetWirelessDlg::UpdateNodeList");
}

void SetWirelessDlg::removeAllRows()
{
    while (QLayoutItem *item = ui->nodeLayout->takeAt(0))
        delete item; // a row's layout (its widgets are deleted below) or the stretch
    qDeleteAll(nodeSelector);
    qDeleteAll(nodeDescEdit);
    nodeSelector.clear();
    nodeDescEdit.clear();
    // Row layouts held by nodeLayout were deleted as its items above; deleting them through this
    // list as well would free them twice.
    nodeRowLayout.clear();
    m_nActNodeNum = m_nUnactNodeNum = m_nTotalNodeNum = 0;
}

void SetWirelessDlg::reenableButtons()
{
    ui->bindButton->setEnabled(m_nTotalNodeNum > 0);
    ui->searchButton->setEnabled(true);
    ui->signalButton->setEnabled(true);
}

void SetWirelessDlg::DealWithBrdSelectChange(bool)
{
    for (int i = 0; i < nodeSelector.size(); ++i)
        nodeDescEdit[i]->setEnabled(nodeSelector[i]->isChecked());
}

// Paints the status text at once with repaint() and leaves the search to the timer, because the
// work runs on the GUI thread, where nothing is painted meanwhile.
void SetWirelessDlg::StartSearchAgainTimer()
{
    ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(525)));
    repaint();
    m_searchTimer->start(100);
    ui->searchButton->setEnabled(false);
    ui->bindButton->setEnabled(false);
    ui->signalButton->setEnabled(false);
}

void SetWirelessDlg::DealWithSearchAgain()
{
    removeAllRows();
    UpdateNodeList();
}

void SetWirelessDlg::StartBindTimer()
{
    ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(521)));
    repaint();
    m_bindTimer->start(100);
    ui->searchButton->setEnabled(false);
    ui->bindButton->setEnabled(false);
    ui->signalButton->setEnabled(false);
}

QByteArray SetWirelessDlg::descriptionBytes(int row) const
{
    return nameField(nodeDescEdit[row]->text().toUtf8());
}

void SetWirelessDlg::failAt(int row)
{
    ui->statusLabel->setText(GUI_GetRedText(GetLangStr(124)));
    nodeDescEdit[row]->selectAll();
    reenableButtons();
}

// Applies the rows in three passes: unbind, rename, bind. The first call that does not return 1
// ends the run through failAt(); what was done before it stays done, and the list is not read
// again.
void SetWirelessDlg::DealWithBind()
{
    constexpr const char *fn = "SetWirelessDlg::DealWithBind";
    int selected = 0;
    for (QRadioButton *s : nodeSelector)
        selected += s->isChecked() ? 1 : 0;
    // The count covers bound and unbound rows alike. With protocol 0 more than one selected row is
    // refused before anything is changed; with another protocol it is only logged.
    if (selected > 1) {
        Pub_LogMessage(LOG_GUI, fn, 6, "The num of board to be bined > 1");
        if (g_cVekWireless.protocol() == 0) {
            warn(this, GetLangStr(533));
            reenableButtons();
            return;
        }
    }
    // No selection is an error only when nothing is bound: with bound rows it means unbinding them
    // all.
    if (selected == 0 && m_nActNodeNum == 0) {
        ui->statusLabel->clear();
        warn(this, GetLangStr(534));
        reenableButtons();
        return;
    }
    // Unbind pass. The node indices of the dongle object stay those of the last refresh.
    for (int i = 0; i < m_nActNodeNum; ++i) {
        if (nodeSelector[i]->isChecked())
            continue;
        if (g_cVekWireless.UnbindNode(i) != 1) {
            failAt(i);
            Pub_LogMessage(LOG_GUI, fn, 3, "unbind board:%d, %s error!!", i,
                           nodeDescEdit[i]->text().toUtf8().constData());
            return;
        }
    }
    // Rename pass: a bound row whose description changed is bound again under its new name.
    for (int i = 0; i < m_nActNodeNum; ++i) {
        if (!nodeSelector[i]->isChecked())
            continue;
        DONGLENODE node{};
        g_cVekWireless.GetActNode(i, &node);
        const QString old = nodeName(node);
        const QByteArray desc = descriptionBytes(i);
        // The comparison uses the cut text, so characters beyond the 16 bytes do not count as a
        // change and cause no new bind.
        if (QString::fromUtf8(desc) == old)
            continue;
        Pub_LogMessage(LOG_GUI, fn, 6, "rebind Board:%d ! For the Desc has changed from %s to %s", i,
                       old.toUtf8().constData(), desc.constData());
        if (g_cVekWireless.BindNode(0, i, desc.constData()) != 1) {
            failAt(i);
            Pub_LogMessage(LOG_GUI, fn, 3, "rebind board:%d, %s error!!", i, desc.constData());
            return;
        }
    }
    // Bind pass.
    for (int r = m_nActNodeNum; r < m_nTotalNodeNum; ++r) {
        if (!nodeSelector[r]->isChecked())
            continue;
        const QByteArray desc = descriptionBytes(r);
        Pub_LogMessage(LOG_GUI, fn, 6, "will bind boad[%d] Description Text == %s", r, desc.constData());
        // The first argument picks the list the index refers to: 0 the bound nodes, 1 the unbound
        // ones. With 2 bound rows, row 3 is unbound node 1.
        if (g_cVekWireless.BindNode(1, r - m_nActNodeNum, desc.constData()) != 1) {
            failAt(r);
            Pub_LogMessage(LOG_GUI, fn, 3, "bind board:%d, %s error!!", r, desc.constData());
            return;
        }
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "Bind process OK!!");
    ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(123)));
    // Keeps the success text visible for a second before the rows go; the buttons stay disabled
    // meanwhile.
    m_removeTimer->start(1000);
}

void SetWirelessDlg::DealWithRemoveBrd()
{
    ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(525)));
    removeAllRows();
    m_updateTimer->start(1);
}

void SetWirelessDlg::DealWithDongleSignal()
{
    // Created without a parent: the dialog does not own the window and only follows it through the
    // QPointer.
    auto *test = new DongleSignalTest;
    m_signalTest = test;
    // Hidden, not closed: closing would delete the dialog and restart the scan.
    hide();
    test->show();
    // Started after the window is shown, so that a failure can be reported in it. Zero means
    // success here, unlike BindNode(), where 1 does.
    const int r = g_cVekWireless.DongleSignalDetech_Start();
    if (r != 0) {
        Pub_LogMessage(LOG_GUI, "SetWirelessDlg::DealWithDongleSignal", 3,
                       "   DongleSignalDetech_Start Error! Error Number:%d", r);
        test->SetStatusLabelText(GUI_GetRedText(GetLangStr(546)));
    } else {
        Pub_LogMessage(LOG_GUI, "SetWirelessDlg::DealWithDongleSignal", 6, "  DongleSignalDetech_Start OK");
    }
}

void SetWirelessDlg::DealWithQuit()
{
    close();
}

// The quit button, Escape and the window's close button all end here. QuitSet() is called before
// the links, so the dongle object is told before the scan starts again.
void SetWirelessDlg::closeEvent(QCloseEvent *e)
{
    e->accept();
    g_cVekWireless.QuitSet();
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
    Pub_LogMessage(LOG_GUI, "SetWirelessDlg::closeEvent", 6, "  begin to scan and connect board!! g_nTotalConnectNum = %d",
                   g_nTotalConnectNum);
    slate::peripherals::callLink(slate::peripherals::setupLinks().restartScan);
}

void SetWirelessDlg::keyPressEvent(QKeyEvent *e)
{
    // QDialog answers Escape with reject(), which hides the dialog without a close event; close()
    // makes sure that closeEvent() runs and the scan restarts.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

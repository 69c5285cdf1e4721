// The screen assignment dialog.

#include "calibration/setscreen.h"

#include "boards/hid/hid_protocol.h"
#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "calibration/classroom.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "platform/window_flags.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using slate::calibration::calibrationLinks;

namespace {

constexpr const char *kInit = "SetScreen::OnInitDialog";

// qstrnlen stops at the end of the SN array, so a serial that fills it without a terminator is not
// read past. The result is a copy, not a view into the pool record.
QByteArray boardSerial(int seq)
{
    const CONNECTINFO &c = g_cPool.ConInfo[seq];
    return QByteArray(c.SN, int(qstrnlen(c.SN, sizeof c.SN)));
}

// Cut by the same rule as boardSerial, so that a board and its table entry compare equal on the
// bytes before the terminator.
QByteArray entrySerial(const BOARDPOSINFO &e)
{
    return QByteArray(e.SN, int(qstrnlen(e.SN, sizeof e.SN)));
}

} // namespace

// Looks for the board's serial first and changes the table only when it must. A board not found
// takes the first entry with position 0. With none free, rows 0 and 1 overwrite the entry of their
// own number, and a later row gets {0, 0}: no screen applied, combo on its first item.
ScreenMatch MatchBoardScreen(const QByteArray &sn, int row, int screenCount, BOARDPOSINFO table[2])
{
    for (int k = 0; k < 2; ++k) {
        if (entrySerial(table[k]) != sn)
            continue;
        Pub_LogMessage(LOG_GUI, kInit, 6, "  Matched with BoardScreen%d", k + 1);
        if (table[k].position == 1) {
            Pub_LogMessage(LOG_GUI, kInit, 6, "  call Pub_SetScreenParm to set the Screen to MainScreen");
            return {1, 0};
        }
        if (table[k].position == 2 && screenCount > 1) {
            Pub_LogMessage(LOG_GUI, kInit, 6, "  call Pub_SetScreenParm to set the Screen to SubScreen");
            return {2, 1};
        }
        // The fallback is written into the table, so it outlasts this call. With one screen, an
        // entry at position 2 becomes 1, and a later opening with two screens still gives {1, 0}
        // until the user picks the sub screen again.
        if (table[k].position == 2) {
            Pub_LogMessage(LOG_GUI, kInit, 6,
                           "  Match with subscreen but no subscreen now, so call Pub_SetScreenParm to set the Screen "
                           "to MainScreen");
            table[k].position = 1;
            return {1, 0};
        }
        // A known serial whose position is neither 1 nor 2 ends the search here: nothing is
        // applied and no second entry is claimed for the same board.
        return {0, 0};
    }
    int take = -1;
    for (int k = 0; k < 2 && take < 0; ++k)
        if (table[k].position == 0)
            take = k;
    if (take >= 0) {
        Pub_LogMessage(LOG_GUI, kInit, 6, "  Not matched but have empty one, will save to the empty item BoardScreen%d",
                       take + 1);
    } else if (row == 0 || row == 1) {
        take = row;
        Pub_LogMessage(LOG_GUI, kInit, 6, "  Not matched and no empty one, will cover BoardScreen%d", take + 1);
    } else {
        return {0, 0};
    }
    // The entry's former board is forgotten. The new one starts on the main screen, whatever
    // position the entry held before.
    slate::settings::copyText(table[take].SN, int(sizeof table[take].SN), sn);
    table[take].position = 1;
    return {1, 0};
}

// Needs a dialog made with new, since closing deletes it. No widgets exist yet: OnInitDialog must
// run once before the dialog is shown, and until then the row arrays and mode buttons are null.
SetScreen::SetScreen(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    GetScreenInfo();
}

// The numbers are those CreateCalibrate stores in g_gui_nCalibrateMode. Any mode other than 0 and
// 1 answers the fake4 button.
QRadioButton *SetScreen::modeButton(int mode) const
{
    return mode == 0 ? m_standard : mode == 1 ? m_fake : m_fake4;
}

// Indexes the pool unchecked, so callers must pass a sequence number in use. The main screen
// starts at 0, 0 by definition; only the sub screen carries a start offset.
void SetScreen::applyScreen(int seq, bool sub)
{
    const int comNo = g_cPool.ConInfo[seq].comNo;
    if (sub)
        Pub_SetScreenParm(comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
    else
        Pub_SetScreenParm(comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
}

void SetScreen::OnInitDialog()
{
    setWindowTitle(GetLangStr(108));
    setMinimumSize(300, 500);

    auto *right = new QGroupBox(this);
    auto *rightLayout = new QVBoxLayout(right);
    auto *closeButton = new QPushButton(GetLangStr(206), right);
    closeButton->setFixedWidth(80);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    rightLayout->addWidget(closeButton);
    rightLayout->addStretch();
    auto *modes = new QVBoxLayout;
    m_fake4 = new QRadioButton(GetLangStr(526), right);
    const bool ccd = g_cPool.IsUsed(gui_seqNo) && g_cPool.ConInfo[gui_seqNo].boardType == 3;
    m_standard = new QRadioButton(GetLangStr(ccd ? 528 : 527), right);
    m_fake = new QRadioButton(GetLangStr(529), right);
    m_standard->setChecked(true);
    // The two other modes are hidden and left out of the layout but still exist. They stay
    // unchecked, so CreateCalibrate always ends in mode 0 here.
    if (g_nManufacture == 22 || g_nManufacture == 23) {
        m_fake4->hide();
        m_fake->hide();
        modes->addWidget(m_standard);
    } else {
        modes->addWidget(m_fake4);
        modes->addWidget(m_standard);
        modes->addWidget(m_fake);
    }
    rightLayout->addLayout(modes);
    rightLayout->addStretch();
    // The column is 100 pixels wide, or as wide as its mode buttons' texts need.
    right->setFixedWidth(std::max(100, right->sizeHint().width()));

    // Kept as members because the combo's text is later compared with m_mainText to tell main from
    // sub. The items must be added from these same strings.
    m_mainText = QString::asprintf("Main Screen %4d, %4d", g_nMainScreenX, g_nMainScreenY);
    m_subText = QString::asprintf("Sub Screen %4d, %4d", g_nSubScreenX, g_nSubScreenY);

    auto *left = new QGroupBox(this);
    auto *rows = new QVBoxLayout(left);
    const int total = g_cPool.m_nTotalNum;
    Pub_LogMessage(LOG_GUI, kInit, 6, "SetScreen::OnInitDialog:g_cPool.m_nTotalNum(%d)!!!!", total);
    for (int n = 0; n < total; ++n) {
        // n is the visible row, seq the board's place in the pool. Widgets and maps go by seq;
        // only MatchBoardScreen is given n.
        const int seq = g_cPool.GetValidSeq(n);
        if (seq == -1) {
            Pub_LogMessage(LOG_GUI, kInit, 3, "GetValidSeq failed, return -1");
            break;
        }
        QString desc, version, sn;
        g_cPool.GetConnectDesc(seq, desc, version, sn);
        const QString text = desc.left(50) + version;
        m_desc[seq] = new QLabel(text, left);
        m_desc[seq]->setWordWrap(true); // a long description goes on with its version below
        Pub_LogMessage(LOG_GUI, kInit, 6, "deviceinfo == %s", text.toUtf8().constData());
        Pub_LogMessage(LOG_GUI, kInit, 6, "  SN == %s", sn.toUtf8().constData());
        Pub_LogMessage(LOG_GUI, kInit, 6, "  g_cPool.ConInfo[%d].SN == %s", seq, boardSerial(seq).constData());

        QComboBox *combo = m_combo[seq] = new QComboBox(left);
        combo->addItem(m_mainText);
        if (g_nScreenCount > 1)
            combo->addItem(m_subText);
        // The table changes from row to row. With both entries free and three unknown boards, rows
        // 0 and 1 take entries 0 and 1, and row 2 finds none left and gets {0, 0}, so its combo
        // shows the main screen although applyScreen was not called.
        const ScreenMatch m = MatchBoardScreen(boardSerial(seq), n, g_nScreenCount, g_stBoardScr);
        if (m.apply != 0)
            applyScreen(seq, m.apply == 2);
        // Set before the combo's signal is connected below, so that showing the remembered choice
        // does not run SlotSelectScreen. Index 1 comes back only when there is more than one
        // screen, which is also when the second item exists.
        combo->setCurrentIndex(m.comboIndex);
        combo->setMinimumWidth(combo->sizeHint().width()); // its screen texts stay whole

        m_calButton[seq] = new QPushButton(GetLangStr(586), left);
        m_saveButton[seq] = new QPushButton(GetLangStr(478), left);
        m_setButton[seq] = new QPushButton(GetLangStr(503), left);
        // The buttons may narrow to their texts, so that the screen choice keeps room for its own.
        for (QPushButton *b : {m_calButton[seq], m_saveButton[seq], m_setButton[seq]})
            b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
        // One slot serves all rows: the maps lead from the widget that sent the signal back to its
        // seq.
        m_calMap.insert(m_calButton[seq], seq);
        m_saveMap.insert(m_saveButton[seq], seq);
        m_setMap.insert(m_setButton[seq], seq);
        m_comboMap.insert(combo, seq);
        connect(m_calButton[seq], &QPushButton::clicked, this, &SetScreen::SlotCalibrateDialog);
        connect(m_saveButton[seq], &QPushButton::clicked, this, &SetScreen::SlotSaveDialog);
        connect(m_setButton[seq], &QPushButton::clicked, this, &SetScreen::SlotSetDialog);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SetScreen::SlotSelectScreen);

        auto *line = new QHBoxLayout;
        line->addWidget(combo);
        line->addWidget(m_calButton[seq]);
        if (g_cPool.ConInfo[seq].needSaveAndSet == 1) {
            line->addWidget(m_saveButton[seq]);
            line->addWidget(m_setButton[seq]);
        } else {
            // The buttons are made for every row so that the arrays hold no gaps. Outside the
            // layout they have to be hidden, or they would appear unplaced over the group box.
            m_saveButton[seq]->hide();
            m_setButton[seq]->hide();
        }
        auto *row = new QVBoxLayout;
        row->addWidget(m_desc[seq]);
        row->addLayout(line);
        rows->addStretch();
        rows->addLayout(row);
        rows->addStretch();
    }
    for (int k = 0; k < 2; ++k) {
        Pub_LogMessage(LOG_GUI, kInit, 6, "  g_stBoardScr[%d].SN :%s", k, g_stBoardScr[k].SN);
        Pub_LogMessage(LOG_GUI, kInit, 6, "  g_stBoardScr[%d].position:%d", k, g_stBoardScr[k].position);
    }
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(left);
    layout->addWidget(right);
    setFixedSize(650, 500);
    // Changing the flags hides a visible window, so this belongs before show().
    setWindowFlags(kCloseOnlyDialogFlags);
}

// Answers the pool's sequence number, not the visible row. It works only inside a slot started by
// a signal: called directly, sender() is null and the answer is 0.
int SetScreen::rowOf(const QHash<QObject *, int> &map) const
{
    return map.value(sender(), 0);
}

// Carries the combo's choice to the driver parameters and to the remembered table. A sequence
// number out of range, without a row or no longer in use is left alone, as a board may have gone
// since the rows were built.
void SetScreen::SetScreenParam(int seq)
{
    constexpr const char *fn = "SetScreen::SetScreenParam";
    if (seq < 0 || seq >= MAX_POOL_NUM || !m_combo[seq] || !g_cPool.IsUsed(seq))
        return;
    const CONNECTINFO &c = g_cPool.ConInfo[seq];
    // Any text other than the main screen's counts as the sub screen.
    const bool sub = m_combo[seq]->currentText() != m_mainText;
    g_gui_bIsSubScreen = sub;
    if (sub)
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "SubScreen Set CalibrateInfo:seqNo(%d), comNo(%d), g_nSubScreenX(%d), g_nSubScreenY(%d), "
                       "g_nSubStartX(%d), g_nSubStartY(%d)",
                       seq, c.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
    else
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "  MainScreen Set CalibrateInfo:seqNo(%d), comNo(%d), g_mMainScreenX(%d), g_nMainScreenY(%d)",
                       seq, c.comNo, g_nMainScreenX, g_nMainScreenY);
    applyScreen(seq, sub);
    const QByteArray sn = boardSerial(seq);
    Pub_LogMessage(LOG_GUI, fn, 6, "  g_cPool.ConInfo[%d].SN == %s", seq, sn.constData());
    for (int k = 0; k < 2; ++k) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  g_stBoardScr[%d].SN == %s", k, g_stBoardScr[k].SN);
        // The loop does not stop at the first hit, so two entries with one serial stay in step. A
        // board in neither entry gets its screen applied but not remembered.
        if (entrySerial(g_stBoardScr[k]) == sn) {
            if (sub)
                Pub_LogMessage(LOG_GUI, fn, 6, "  Set g_stBoardScr[%d].position to 2", k);
            else
                Pub_LogMessage(LOG_GUI, fn, 6, "  Set g_stBoardScr[%d].positon to 1", k);
            g_stBoardScr[k].position = sub ? 2 : 1;
        }
    }
    for (int k = 0; k < 2; ++k) {
        Pub_LogMessage(LOG_GUI, fn, 6, "  After selecet: g_stBoardScr[%d].SN :%s", k, g_stBoardScr[k].SN);
        Pub_LogMessage(LOG_GUI, fn, 6, "  After select: g_stBoardScr[%d].position:%d", k, g_stBoardScr[k].position);
    }
}

// The index is not used: the row comes from the sender and the screen from the combo's text.
void SetScreen::SlotSelectScreen(int)
{
    const int seq = rowOf(m_comboMap);
    g_gui_nClassSetSeq = seq;
    SetScreenParam(seq);
}

void SetScreen::SlotCalibrateDialog()
{
    // Has to be set first, because CreateCalibrate takes its board from gui_seqNo and not from an
    // argument.
    gui_seqNo = rowOf(m_calMap);
    CreateCalibrate();
}

void SetScreen::CreateCalibrate()
{
    constexpr const char *fn = "SetScreen::CreateCalibrate";
    // The order matters: an unused place in the pool is never passed to Pub_StartCalibrate. On
    // refusal nothing has changed yet, and a page already open stays.
    if (!g_cPool.IsUsed(gui_seqNo) || Pub_StartCalibrate(g_cPool.ConInfo[gui_seqNo].comNo) == 1) {
        Pub_LogMessage(LOG_GUI, fn, 3, "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    const int seq = gui_seqNo;
    const int comNo = g_cPool.ConInfo[seq].comNo;
    const bool sub = m_combo[seq] && m_combo[seq]->currentText() != m_mainText;
    g_gui_bIsSubScreen = sub;
    if (sub)
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "SubScreen Calibrate:seqNo(%d), comNo(%d), g_nSubScreenX(%d), g_nSubScreenY(%d), "
                       "g_nSubStartX(%d), g_nSubStartY(%d)",
                       seq, comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
    else
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "MainScreen Calibrate:seqNo(%d), comNo(%d), g_mMainScreenX(%d), g_nMainScreenY(%d)", seq, comNo,
                       g_nMainScreenX, g_nMainScreenY);
    applyScreen(seq, sub);
    g_gui_nNoDriverCalibrate = 0;

    // A page still open from an earlier press is replaced.
    if (m_calibrate)
        m_calibrate->close();
    // Without a parent the page is a window of its own and can cover a whole screen. The QPointer
    // member turns null by itself once the page is deleted.
    auto *page = new Calibrate(nullptr);
    m_calibrate = page;
    // The listener gets the page before its flags, geometry and OnInitDialog.
    if (calibrationLinks().calibratePageOpened)
        calibrationLinks().calibratePageOpened(page);
    page->setWindowFlags(Qt::FramelessWindowHint);
    if (m_standard && m_standard->isChecked())
        g_gui_nCalibrateMode = 0;
    else if (m_fake && m_fake->isChecked())
        g_gui_nCalibrateMode = 1;
    else if (m_fake4 && m_fake4->isChecked())
        g_gui_nCalibrateMode = 2;
    if (sub) {
        Pub_LogMessage(LOG_GUI, fn, 6, "g_gui_bIsSubScreen == true, g_nSubStartX == %d, g_nSubStartY == %d",
                       g_nSubStartX, g_nSubStartY);
        Pub_LogMessage(LOG_GUI, fn, 6, "g_gui_bIsSubScreen == true, g_nSubScreenX == %d, g_nSubScreenY == %d",
                       g_nSubScreenX, g_nSubScreenY);
        // The start offset places the page on the other screen: with a start of 1920, 0 and a size
        // of 1280 x 1024 it covers x 1920 to 3199.
        page->move(g_nSubStartX, g_nSubStartY);
        page->resize(g_nSubScreenX, g_nSubScreenY);
    } else {
        page->move(0, 0);
        page->resize(g_nMainScreenX, g_nMainScreenY);
    }
    // Screen flag, mode and geometry are in place before the page initialises, and it is shown
    // last.
    page->OnInitDialog();
    Pub_LogMessage(LOG_GUI, fn, 6, "calibrate->OnInitDialog() ok");
    page->StartFlashTimer();
    Pub_LogMessage(LOG_GUI, fn, 6, "  current workmode:%d", g_nWorkMode.load());
    if (g_nWorkMode.load() != 3)
        Pub_RequestWorkMode(3);
    page->show();
    Pub_LogMessage(LOG_GUI, fn, 6, "calibrate->show() ok");
}

void SetScreen::SlotSaveDialog()
{
    hide();
    // Stored before the test, so the global names the row pressed last even when a classroom
    // dialog is already open. The flag is shared with SlotSetDialog: one of the two dialogs at a
    // time.
    g_gui_nClassSetSeq = rowOf(m_saveMap);
    if (g_nClassSetDlgShowing == 1)
        return;
    g_nClassSetDlgShowing = 1;
    auto *dlg = new SaveCalDlg(nullptr);
    m_classDialog = dlg;
    dlg->show();
}

void SetScreen::SlotSetDialog()
{
    hide();
    const int seq = rowOf(m_setMap);
    g_gui_nClassSetSeq = seq;
    if (g_nClassSetDlgShowing == 1)
        return;
    // Unlike the save slot, this one applies and remembers the row's screen first, but only when a
    // new dialog is going to open.
    SetScreenParam(seq);
    g_nClassSetDlgShowing = 1;
    auto *dlg = new SetCalDlg(nullptr);
    m_classDialog = dlg;
    dlg->show();
}

void SetScreen::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys do not reach QDialog's handler, so an Enter arriving here presses no default
    // button.
    e->ignore();
}

void SetScreen::closeEvent(QCloseEvent *e)
{
    // Close button and Escape both end here, so the link, when set, is told in either case.
    if (calibrationLinks().toolWindowClosed)
        calibrationLinks().toolWindowClosed();
    e->accept();
}

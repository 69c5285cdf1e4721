// Classroom calibration sets.

#include "calibration/classroom.h"

#include "calibration/calib_state.h"
#include "calibration/status_room.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "platform/window_flags.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

using slate::calibration::calibrationLinks;

namespace {

QString configFile()
{
    return QString::fromUtf8(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
}

// The length is bounded by the field size, so a name that fills the whole field without a
// terminator is not read past its end. k must be 0 to 7.
QString setName(int k)
{
    const BOARDCALINFO &e = g_stBoardCalInfo[k];
    return QString::fromUtf8(e.SN, int(qstrnlen(e.SN, sizeof e.SN)));
}

} // namespace

ClassSetDialog::ClassSetDialog(QWidget *parent) : QDialog(parent)
{
    // The dialog deletes itself when closed, so it has to be created with new, and its pointer
    // must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
}

// Builds what both dialogs share and returns the still empty button column for the derived
// constructor to fill. Radio k stands for set k throughout, and m_radio and m_status must exist
// before fixSize and connectRadios run.
QVBoxLayout *ClassSetDialog::buildFrame(int title)
{
    setWindowTitle(GetLangStr(title));
    auto *group = new QGroupBox(this);
    auto *radios = new QVBoxLayout(group);
    for (int k = 0; k < 8; ++k) {
        m_radio[k] = new QRadioButton(setName(k), group);
        radios->addWidget(m_radio[k]);
    }
    m_status = new QLabel(this);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->addWidget(m_status, 1);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(group);
    leftColumn->addWidget(m_statusBar);
    auto *buttons = new QVBoxLayout;
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(leftColumn);
    layout->addLayout(buttons);
    setWindowFlags(kCloseOnlyDialogFlags);
    return buttons;
}

// Constructors call this last among the radio setup, so that their own setChecked() does not reach
// the slots on a half-built dialog.
void ClassSetDialog::connectRadios()
{
    void (ClassSetDialog::*handlers[8])(bool) = {
        &ClassSetDialog::DealWithClassRoom1toggled, &ClassSetDialog::DealWithClassRoom2toggled,
        &ClassSetDialog::DealWithClassRoom3toggled, &ClassSetDialog::DealWithClassRoom4toggled,
        &ClassSetDialog::DealWithClassRoom5toggled, &ClassSetDialog::DealWithClassRoom6toggled,
        &ClassSetDialog::DealWithClassRoom7toggled, &ClassSetDialog::DealWithClassRoom8toggled};
    for (int k = 0; k < 8; ++k)
        connect(m_radio[k], &QRadioButton::toggled, this, handlers[k]);
}

// Takes the status texts the dialog can show, so that a message appearing later finds its room. It
// must run after the buttons are added and unused radios are hidden, because the size is frozen
// here.
void ClassSetDialog::fixSize(std::initializer_list<int> statusTexts)
{
    QStringList texts;
    for (int n : statusTexts)
        texts << GUI_GetRedText(GetLangStr(n));
    ReserveStatusRoom(m_statusBar, m_status, texts);
    setFixedSize(sizeHint());
}

void ClassSetDialog::toggled(int k, bool on)
{
    // Changing the choice sends two signals, off for the old radio and on for the new one. Only
    // the second may set the index, whatever their order.
    if (on)
        m_selected = k;
}

void ClassSetDialog::ClearStatusText()
{
    m_status->clear();
}

void ClassSetDialog::keyPressEvent(QKeyEvent *e)
{
    // Escape goes through close() so that closeEvent runs, which brings back the screen dialog and
    // clears g_nClassSetDlgShowing.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ClassSetDialog::closeEvent(QCloseEvent *e)
{
    e->accept();
    if (calibrationLinks().showScreenDialog)
        calibrationLinks().showScreenDialog();
    g_nClassSetDlgShowing = 0;
}

// ---- Storing a set -----------------------------------------------------------------------------

SaveCalDlg::SaveCalDlg(QWidget *parent) : ClassSetDialog(parent)
{
    QVBoxLayout *buttons = buildFrame(478);
    m_name = new QLineEdit(this);
    // This limit counts characters while the record counts bytes: 30 characters of three UTF-8
    // bytes each need 90. DealWithSave therefore still has to cut the name.
    m_name->setMaxLength(30);
    m_save = new QPushButton(GetLangStr(478), this);
    auto *close = new QPushButton(GetLangStr(10), this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(GetLangStr(496), this));
    nameRow->addWidget(m_name);
    buttons->addStretch();
    buttons->addLayout(nameRow);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(close);
    fixSize({502, 479});
    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    // The radio is checked before the slots are connected, so the index and the name field are set
    // by hand here.
    m_radio[0]->setChecked(true);
    m_selected = 0;
    m_name->setText(setName(0));
    connectRadios();
    connect(m_save, &QPushButton::clicked, this, &SaveCalDlg::DealWithSave);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_statusTimer, &QTimer::timeout, this, &ClassSetDialog::ClearStatusText);
}

void SaveCalDlg::toggled(int k, bool on)
{
    if (!on)
        return;
    m_selected = k;
    // Choosing another set replaces whatever was typed in the name field with that set's stored
    // name.
    m_name->setText(setName(k));
}

int SaveCalDlg::DealWithSave()
{
    m_status->clear();
    // A pending timeout from an earlier empty-name message would otherwise wipe the new status
    // text too early.
    if (m_statusTimer->isActive())
        m_statusTimer->stop();
    const QString name = m_name->text();
    if (name.isEmpty()) {
        m_status->setText(GUI_GetRedText(GetLangStr(502)));
        m_statusTimer->start(5000);
        return -1;
    }
    const int k = m_selected < 0 ? 0 : m_selected;
    const int seq = g_gui_nClassSetSeq;
    BOARDCALINFO &e = g_stBoardCalInfo[k];
    // The name field of the record holds 31 bytes: a longer name is cut at a character boundary.
    slate::settings::copyText(e.SN, int(sizeof e.SN), name.toUtf8());
    // The name is read back after the cut, so the radio button and the file show exactly what the
    // record holds.
    const QString stored = setName(k);
    m_radio[k]->setText(stored);
    SetCfgFileAttributes(g_szConfigPath, 0);
    slate::settings::IniFile ini(configFile(), slate::settings::IniFile::System);
    ini.setValue(QStringLiteral("Class%1/name").arg(k + 1), stored);
    for (int i = 0; i < CALIBRATE_POINTS; ++i) {
        // An unused pool slot stores zeros for all points. Sections count from 1, unlike the
        // array: k = 2 and i = 0 write "Class3/px0".
        const POINTXY p = g_cPool.IsUsed(seq) ? g_cPool.CalInfo[seq].points[i] : POINTXY{0, 0};
        e.points[i] = {p.x, p.y};
        ini.setValue(QStringLiteral("Class%1/px%2").arg(k + 1).arg(i), p.x);
        ini.setValue(QStringLiteral("Class%1/py%2").arg(k + 1).arg(i), p.y);
    }
    // This mark is what makes SetCalDlg offer the set; sets without it stay hidden there.
    e.valid = 1;
    const bool written = ini.sync();
    // Called before the result is tested, so the attributes are put back after a failed write as
    // well.
    SetCfgFileAttributes(g_szConfigPath, 1);
    if (!written) {
        Pub_LogMessage(LOG_GUI, "SaveCalDlg::DealWithSave", 3, "write %s failed", configFile().toUtf8().constData());
        m_status->setText(GUI_GetRedText(GetLangStr(502)));
        return -1;
    }
    m_status->setText(GUI_GetGreenText(GetLangStr(479)));
    return 0;
}

// ---- Applying a set ----------------------------------------------------------------------------

SetCalDlg::SetCalDlg(QWidget *parent) : ClassSetDialog(parent)
{
    QVBoxLayout *buttons = buildFrame(503);
    m_set = new QPushButton(GetLangStr(503), this);
    auto *close = new QPushButton(GetLangStr(10), this);
    buttons->addStretch();
    buttons->addWidget(m_set);
    buttons->addStretch();
    buttons->addWidget(close);
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        if (g_stBoardCalInfo[k].valid == 1)
            any = true;
        else
            m_radio[k]->hide();
    }
    fixSize({498, 504});
    // No set is preselected, and DealWithSet returns -1 until a radio is chosen. With no valid set
    // at all, the button is disabled and the notice stays.
    m_selected = -1;
    if (!any) {
        m_set->setEnabled(false);
        m_status->setText(GUI_GetRedText(GetLangStr(504)));
    }
    connectRadios();
    connect(m_set, &QPushButton::clicked, this, &SetCalDlg::DealWithSet);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

int SetCalDlg::DealWithSet()
{
    m_status->clear();
    if (m_selected < 0)
        return -1;
    const BOARDCALINFO &e = g_stBoardCalInfo[m_selected];
    POINTXY points[CAL_POINT_NUM];
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        points[i] = {e.points[i].x, e.points[i].y};
    // The pool receives the set first, then the file. Both use g_gui_nClassSetSeq, so they concern
    // the same board.
    g_cPool.SetCalInfo(g_gui_nClassSetSeq, CAL_POINT_NUM, points);
    SaveCalToFile(configFile().toUtf8().constData());
    m_status->setText(GUI_GetGreenText(GetLangStr(498)));
    return 0;
}

void SetCalDlg::SaveCalToFile(const char *path)
{
    constexpr const char *fn = "SetCalDlg::SaveCalToFile";
    if (!path) {
        Pub_LogMessage(LOG_GUI, fn, 3, "szConfigFilePath == NULL");
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "server.dat file full path == %s", path);
    const int seq = g_gui_nClassSetSeq;
    // The row comes from the board's connection record. An unused slot gives -1, and the function
    // returns before the file or its attributes are touched.
    const int row = g_cPool.IsUsed(seq) ? GetCalibrateSeq(g_cPool.ConInfo[seq]) : -1;
    Pub_LogMessage(LOG_GUI, fn, 6, "   GetCalibrateSeq() = %d", row);
    if (row == -1 || m_selected < 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "GetCalibrateSeq error!!!");
        return;
    }
    const BOARDCALINFO &e = g_stBoardCalInfo[m_selected];
    SetCfgFileAttributes(g_szConfigPath, 0);
    slate::settings::IniFile ini(QString::fromUtf8(path), slate::settings::IniFile::System);
    for (int i = 0; i < CALIBRATE_POINTS; ++i) {
        // The row number is used as it is, without the + 1 of the class sections: row 4 and i = 0
        // write "PointInfo4/px0".
        ini.setValue(QStringLiteral("PointInfo%1/px%2").arg(row).arg(i), e.points[i].x);
        ini.setValue(QStringLiteral("PointInfo%1/py%2").arg(row).arg(i), e.points[i].y);
    }
    if (!ini.sync())
        Pub_LogMessage(LOG_GUI, fn, 3, "write %s failed", path);
    SetCfgFileAttributes(g_szConfigPath, 1);
}

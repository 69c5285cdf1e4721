/*
 * Runs apply, save and restore-defaults requests (types 1, 2 and 3) against the capacitive board
 * and keeps the sliders, edits and settings file in step. The constructor picks the parameter
 * version, which decides whether values come from the globals or from the file, and what OK and
 * Default do. Each button handler ends in startRequest, which raises the request and starts the
 * poll and limit timers of that type. The poll or the limit then finishes in endQuery, which shows
 * the result and enables the buttons again. The request status carries no type, so only one type
 * may be pending at a time.
 */
#include "peripherals/setup/setcapsensitivity.h"

#include "boards/families/flash_requests.h"
#include "burning/burn_state.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "ui_setcapsensitivity.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Returns a temporary, so constData() taken from it is good only until the end of the calling
// statement.
QByteArray serverConfigPath()
{
    return QByteArray(g_szConfigPath) + "/serverconfig.dat";
}

// A settings folder named by configpos.dat is shown again while it is read or written.
struct ConfigDirAccess
{
    // Declare this before the file access in the same scope: the destructor sets the attribute
    // again on every way out. Folders from another source than 1 are left as they are.
    ConfigDirAccess()
    {
        if (g_nCfgDirSource == 1)
            SetCfgFileAttributes(g_szConfigPath, 0);
    }
    ~ConfigDirAccess()
    {
        if (g_nCfgDirSource == 1)
            SetCfgFileAttributes(g_szConfigPath, 1);
    }
};

// Empty, non-numeric or overflowing text gives 0, so "12a" becomes 0 and not 12.
int editValue(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

void SaveCapSensitivityValue(int value)
{
    ConfigDirAccess access;
    ChangeConfigInfo("CAPPARAM/sensivityvalue", value, serverConfigPath().constData());
}

SetCapSensitivity::SetCapSensitivity(QWidget *parent) : QWidget(parent), ui(new Ui::SetCapSensitivity)
{
    ui->setupUi(this);
    setWindowTitle(GetLangStr(724));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->capSenGroupBox->setTitle(GetLangStr(725));
    ui->capSenLabel->setText(GetLangStr(833));
    ui->highLabel->setText(GetLangStr(730));
    ui->lowLabel->setText(GetLangStr(731));
    ui->capRealTimeDisplay->setText(GetLangStr(829));
    ui->capEdgeSensitivity->setText(GetLangStr(830));
    ui->capCoverScreenLabel->setText(GetLangStr(831));
    ui->capStylusAndEraserLabel->setText(GetLangStr(832));
    ui->defaultButton->setText(GetLangStr(658));
    ui->okButton->setText(GetLangStr(206));
    ui->saveButton->setText(GetLangStr(726));
    // With a validator set, QLineEdit emits editingFinished only for acceptable text, so an empty
    // edit or 300 does not reach the slider.
    ui->capSenLineEdit->setValidator(new QIntValidator(0, 255, this));

    // Slot k serves request type k + 1; both timers belong to the window and are deleted with it.
    for (int k = 0; k < 3; ++k) {
        m_query[k] = new QTimer(this);
        m_limit[k] = new QTimer(this);
        m_limit[k]->setSingleShot(true);
    }
    connect(m_query[0], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut1);
    connect(m_query[1], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut2);
    connect(m_query[2], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut3);
    connect(m_limit[0], &QTimer::timeout, this, &SetCapSensitivity::SlotCloseQueryTimer1);
    connect(m_limit[1], &QTimer::timeout, this, &SetCapSensitivity::SlotCloseQueryTimer2);
    connect(m_limit[2], &QTimer::timeout, this, &SetCapSensitivity::SlotCloseQueryTimer3);

    // The parameter set of the board in the first pool slot, read once: 0 the sensitivity only,
    // 1 or 2 the extended set (the state its whiteboard handshake reported).
    m_nParamVersion = g_cPool.IsUsed(0) ? g_cPool.ConInfo[0].hskState : 0;
    // Must follow the assignment of m_nParamVersion, which selects the source of the values.
    LoadSensitivity();

    // Subtracts half the window from the screen's centre: on a 1920x1080 screen at the origin, a
    // 400x300 window goes to (959, 539) - (199, 149) = (760, 390).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

SetCapSensitivity::~SetCapSensitivity()
{
    delete ui;
}

void SetCapSensitivity::showValues(int lmd, int cover, int realtime, int edge, int stylus)
{
    ui->capSenSlider->setValue(lmd);
    ui->capBlackBrdCover->setChecked(cover != 0);
    ui->capRealTimeSlider->setValue(realtime);
    ui->capEdgeSenSlider->setValue(edge);
    ui->capStylusAndEraser->setChecked(stylus != 0);
    // The texts are read back from the sliders, which clamp to their range, and are set directly
    // because valueChanged is not emitted when a slider already had the value.
    ui->capSenLineEdit->setText(QString::number(ui->capSenSlider->value()));
    ui->capRealTimeDlyEdit->setText(QString::number(ui->capRealTimeSlider->value()));
    ui->capEdgeSenEdit->setText(QString::number(ui->capEdgeSenSlider->value()));
}

// With the extended set the globals are shown and the file is not read. Otherwise the stored
// sensitivity is preferred and only that slider is set.
void SetCapSensitivity::LoadSensitivity()
{
    if (m_nParamVersion != 0) {
        showValues(g_nCapLMD, g_nCapBlackBrdCover, g_nCapRealtimeThreshold, g_nCapEdgeSensitivity,
                   g_nCapStylusAndEraserOn);
        return;
    }
    int v;
    {
        ConfigDirAccess access;
        v = GetConfigValue("CAPPARAM/sensivityvalue", serverConfigPath().constData());
    }
    // Both -100 and 0 count as nothing stored, so the board's current value in g_nCapLMD is shown
    // instead.
    if (v == -100 || v == 0)
        v = g_nCapLMD.load();
    ui->capSenSlider->setValue(v);
    ui->capSenLineEdit->setText(QString::number(ui->capSenSlider->value()));
}

// Stores the value in g_nCapLMD, not the slider position. The :: is needed because this member
// hides the free function of the same name.
void SetCapSensitivity::SaveCapSensitivityValue()
{
    ::SaveCapSensitivityValue(g_nCapLMD.load());
}

// setText does not emit editingFinished, so slider and edit cannot drive each other in a loop.
void SetCapSensitivity::on_capSenSlider_valueChanged(int v)
{
    ui->capSenLineEdit->setText(QString::number(v));
}

void SetCapSensitivity::on_capRealTimeSlider_valueChanged(int v)
{
    ui->capRealTimeDlyEdit->setText(QString::number(v));
}

void SetCapSensitivity::on_capEdgeSenSlider_valueChanged(int v)
{
    ui->capEdgeSenEdit->setText(QString::number(v));
}

void SetCapSensitivity::on_capSenLineEdit_editingFinished()
{
    ui->capSenSlider->setValue(editValue(ui->capSenLineEdit->text()));
}

void SetCapSensitivity::on_capRealTimeDlyEdit_editingFinished()
{
    ui->capRealTimeSlider->setValue(editValue(ui->capRealTimeDlyEdit->text()));
}

void SetCapSensitivity::on_capEdgeSenEdit_editingFinished()
{
    ui->capEdgeSenSlider->setValue(editValue(ui->capEdgeSenEdit->text()));
}

// Needs cmdType 1 to 3, since cmdType - 1 indexes the timers. The return value of the start call
// is only logged; the outcome shown to the user comes from the status poll or the limit.
void SetCapSensitivity::startRequest(int cmdType, int pollMs, int limitMs, const QString &statusText)
{
    const int r = CAPHIDAdjustLMD_Start(cmdType, ui->capSenSlider->value(), ui->capBlackBrdCover->isChecked() ? 1 : 0,
                                        ui->capRealTimeSlider->value(), ui->capEdgeSenSlider->value(),
                                        ui->capStylusAndEraser->isChecked() ? 1 : 0);
    Pub_LogMessage(LOG_GUI, "SetCapSensitivity::startRequest", 6, "CAPHIDAdjustLMD_Start(%d) == %d", cmdType, r);
    QTimer *query = m_query[cmdType - 1];
    if (query->isActive())
        query->stop();
    ui->statusLabel->clear();
    ui->statusLabel->setText(GUI_GetGreenText(statusText));
    // Only the button of the running type stays enabled, so another type cannot be raised whose
    // result this poll would take for its own. Pressing the same button again restarts both of its
    // timers.
    ui->okButton->setEnabled(cmdType == 1);
    ui->saveButton->setEnabled(cmdType == 2);
    ui->defaultButton->setEnabled(cmdType == 3);
    query->start(pollMs);
    m_limit[cmdType - 1]->start(limitMs);
}

// With the extended set OK just closes the window. Otherwise the slider value is written to the
// file first and then sent, so it stays stored even if the board does not take it.
void SetCapSensitivity::on_okButton_clicked()
{
    if (m_nParamVersion != 0) {
        close();
        return;
    }
    ::SaveCapSensitivityValue(ui->capSenSlider->value());
    startRequest(1, 500, 5000, GetLangStr(728));
}

void SetCapSensitivity::on_saveButton_clicked()
{
    // Polls once a second for up to 120 seconds, against 5 seconds for the other two types.
    startRequest(2, 1000, 120000, GetLangStr(728));
}

// The controls are moved first because startRequest reads its values from them. Without the
// extended set the slider returns to g_nCapLMD. The settings file is not changed here.
void SetCapSensitivity::on_defaultButton_clicked()
{
    if (m_nParamVersion != 0)
        showValues(g_nCapDefLMD, g_nCapDefBlackBrdCover, g_nCapDefRealtimeThreshold, g_nCapDefEdgeSensitivity,
                   g_nCapDefStylusAndEraserOn);
    else
        ui->capSenSlider->setValue(g_nCapLMD.load());
    startRequest(3, 500, 5000, GetLangStr(729));
}

void SetCapSensitivity::queryTimerOut(int k)
{
    // 0: the board took the request; -1: the reader could not get it to the board, which is
    // failure now rather than at the limit. Anything else is still pending.
    const int status = CAPHIDAdjustLMD_Status();
    // Pending leaves both timers running, so the next tick asks again until the limit ends it.
    if (status != 0 && status != -1)
        return;
    endQuery(k, status == 0);
}

void SetCapSensitivity::closeQueryTimer(int k)
{
    // An inactive poll means the request already ended, and its result must not be replaced by a
    // failure.
    if (!m_query[k - 1]->isActive())
        return;
    endQuery(k, false);
}

// Stops both timers of type k (1 to 3), so that a late limit cannot follow a result, then lifts
// the button lock set by startRequest.
void SetCapSensitivity::endQuery(int k, bool served)
{
    m_query[k - 1]->stop();
    m_limit[k - 1]->stop();
    ui->statusLabel->setText(served ? GUI_GetGreenText(GetLangStr(591)) : GUI_GetRedText(GetLangStr(546)));
    enableButtons();
}

void SetCapSensitivity::enableButtons()
{
    ui->okButton->setEnabled(true);
    ui->saveButton->setEnabled(true);
    ui->defaultButton->setEnabled(true);
}

void SetCapSensitivity::closeEvent(QCloseEvent *e)
{
    e->accept();
    // Lets the shell open another tool window; without it the flag would stay set.
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
}

void SetCapSensitivity::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // A plain QWidget does not close on Escape. Using close() also runs closeEvent, which
        // clears the shell's flag.
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

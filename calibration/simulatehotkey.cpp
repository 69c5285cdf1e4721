/*
 * Reads two decimal numbers from the fields and hands them to a replaceable callable, then shows a
 * green status that a one-shot timer clears together with the fields. DealWithSend starts that
 * timer and ClearStatusText is its timeout, so a further send puts the clearing off. Quit, Escape
 * and the window's close button all lead to closeEvent, which tells the toolWindowClosed link.
 * Closing also deletes the dialog, so it must be created with new.
 */
#include "calibration/simulatehotkey.h"

#include "calibration/calib_state.h"
#include "calibration/status_room.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/lang.h"
#include "input/keys.h"
#include "platform/window_flags.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

SimulateHotkey::SimulateHotkey(QWidget *parent) : QDialog(parent), m_send(Pub_SimulateKeyPress)
{
    setAttribute(Qt::WA_DeleteOnClose);
    InitWidgets();
}

SimulateHotkey::~SimulateHotkey()
{
    // Deleting the timer also drops a pending timeout, so ClearStatusText cannot run on a dialog
    // that is going away.
    delete m_statusTimer;
}

void SimulateHotkey::InitWidgets()
{
    // A fixed-size tool dialog: titled with its tray entry's text, a close button only.
    setWindowTitle(GetLangStr(487));
    setWindowFlags(kCloseOnlyDialogFlags);
    setFixedSize(650, 600);
    m_send_button = new QPushButton(GetLangStr(484), this);
    m_send_button->setFixedHeight(40);
    m_quit = new QPushButton(GetLangStr(10), this);
    m_quit->setFixedHeight(40);
    auto *solutionLabel = new QLabel(GetLangStr(485), this);
    auto *keyLabel = new QLabel(GetLangStr(486), this);
    // Both labels 50 pixels wide, or as wide as the longer of their texts.
    const int labelWidth = std::max({50, solutionLabel->sizeHint().width(), keyLabel->sizeHint().width()});
    solutionLabel->setFixedWidth(labelWidth);
    keyLabel->setFixedWidth(labelWidth);
    leHotkeySolution = new QLineEdit(this);
    leKeyNo = new QLineEdit(this);
    auto *bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(this);
    bar->addWidget(m_status, 1);
    // The bar gets its room for the sent message now, while the label is still empty.
    ReserveStatusRoom(bar, m_status, {GUI_GetGreenText(GetLangStr(488))});
    auto *row1 = new QHBoxLayout;
    row1->addWidget(solutionLabel);
    row1->addWidget(leHotkeySolution);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(keyLabel);
    row2->addWidget(leKeyNo);
    auto *inputs = new QVBoxLayout;
    inputs->addStretch();
    inputs->addLayout(row1);
    inputs->addStretch();
    inputs->addLayout(row2);
    inputs->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_send_button);
    buttons->addWidget(m_quit);
    auto *main = new QHBoxLayout;
    main->addLayout(inputs);
    main->addStretch();
    main->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(main);
    layout->addWidget(bar);
    m_statusTimer = new QTimer;
    m_statusTimer->setSingleShot(true);
    connect(m_send_button, &QPushButton::clicked, this, &SimulateHotkey::DealWithSend);
    connect(m_quit, &QPushButton::clicked, this, &SimulateHotkey::DealWithQuit);
    connect(m_statusTimer, &QTimer::timeout, this, &SimulateHotkey::ClearStatusText);
    leHotkeySolution->setFocus(Qt::OtherFocusReason);
}

// Both fields are parsed before anything is sent, so one bad number means no press, no status and
// untouched fields. Empty text, letters or a value beyond int such as 2147483648 give -1; negative
// numbers pass on unchanged.
int SimulateHotkey::DealWithSend()
{
    constexpr const char *fn = "SimulateHotkey::DealWithSend";
    bool ok = false;
    const int solution = leHotkeySolution->text().toInt(&ok, 10);
    if (!ok) {
        Pub_LogMessage(LOG_GUI, fn, 3, "leHotkeySolution->text().toInt(&bIsOk) error!!");
        return -1;
    }
    const int keyNo = leKeyNo->text().toInt(&ok, 10);
    if (!ok) {
        Pub_LogMessage(LOG_GUI, fn, 6, "leKeyNo->text().toInt(&bIsOk) error!!");
        return -1;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "SimulateKeyPress nSolutionID == %d, nKeyNo == %d", solution, keyNo);
    // Calling an empty std::function would throw.
    if (m_send)
        m_send(solution, keyNo);
    m_status->setText(GUI_GetGreenText(GetLangStr(488)));
    // Starting a running timer begins its delay anew: with 5000 ms, sends at 0 and 3000 clear
    // once, at 8000.
    m_statusTimer->start(m_clearDelay);
    return 0;
}

void SimulateHotkey::ClearStatusText()
{
    // On a timeout the one-shot timer has already stopped. The stop serves a direct call, after
    // which a pending timeout would wipe newly typed numbers.
    if (m_statusTimer->isActive())
        m_statusTimer->stop();
    m_status->clear();
    leHotkeySolution->clear();
    leKeyNo->clear();
}

void SimulateHotkey::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys keep QDialog's handling, such as Enter for the default button.
    QDialog::keyPressEvent(e);
}

void SimulateHotkey::closeEvent(QCloseEvent *e)
{
    e->accept();
    if (slate::calibration::calibrationLinks().toolWindowClosed)
        slate::calibration::calibrationLinks().toolWindowClosed();
}

/*
 * Edits two IR rates and a smoothing level that live in the globals g_nIRLMD, g_nIRWDD and
 * g_nPHDLevel. The constructor loads the sliders from them, and each slider's signal keeps its
 * edit in step. DealWithSet reads the sliders and updates globals and settings file together, but
 * takes over the rates only when their request was started. The edits are display only; nothing
 * here reads them back.
 */
#include "peripherals/setup/setirparam.h"

#include "boards/families/flash_requests.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "platform/window_flags.h"
#include "ui_setirparam.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMutexLocker>

using slate::settings::IniFile;

SetIRParam::SetIRParam(QWidget *parent) : QDialog(parent), ui(new Ui::SetIRParam)
{
    // Qt deletes the dialog once it is closed, so it must be created with new and pointers to it
    // must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(505));
    ui->statusBar->addWidget(ui->statusLabel, 1);
    ui->responseLabel->setText(GetLangStr(201));
    ui->equableLabel->setText(GetLangStr(202));
    ui->smoothLabel->setText(GetLangStr(203));
    ui->defaultButton->setText(GetLangStr(208));
    ui->setButton->setText(GetLangStr(512));
    ui->quitButton->setText(GetLangStr(10));
    // The three labels share the width of the longest text, at least 50 pixels.
    int labelWidth = 50;
    // For example, hints of 40, 62 and 55 give 62, while 30, 40 and 45 give the minimum of 50.
    for (QLabel *l : {ui->responseLabel, ui->equableLabel, ui->smoothLabel})
        labelWidth = std::max(labelWidth, l->sizeHint().width());
    for (QLabel *l : {ui->responseLabel, ui->equableLabel, ui->smoothLabel})
        l->setFixedWidth(labelWidth);

    connect(ui->responseSlider, &QSlider::valueChanged, this, &SetIRParam::SetResponceLineEditValue);
    connect(ui->equableSlider, &QSlider::valueChanged, this, &SetIRParam::SetEquableLineEditValue);
    connect(ui->smoothSlider, &QSlider::valueChanged, this, &SetIRParam::SetSmoothLineEditValue);
    connect(ui->quitButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->setButton, &QPushButton::clicked, this, &SetIRParam::DealWithSet);
    connect(ui->defaultButton, &QPushButton::clicked, this, &SetIRParam::DealWithDefault);

    // The sliders clamp the globals to their ranges, so the edits filled below take the slider's
    // value and not the global.
    ui->responseSlider->setValue(g_nIRLMD);
    ui->equableSlider->setValue(g_nIRWDD);
    ui->smoothSlider->setValue(g_nPHDLevel);
    // The edits show the values even when a slider did not move.
    SetResponceLineEditValue(ui->responseSlider->value());
    SetEquableLineEditValue(ui->equableSlider->value());
    SetSmoothLineEditValue(ui->smoothSlider->value());
    setFixedSize(std::max(300, sizeHint().width()), 215);
}

SetIRParam::~SetIRParam()
{
    delete ui;
}

void SetIRParam::SetResponceLineEditValue(int v)
{
    ui->responseEdit->setText(QString::number(v));
}

void SetIRParam::SetEquableLineEditValue(int v)
{
    ui->equableEdit->setText(QString::number(v));
}

void SetIRParam::SetSmoothLineEditValue(int v)
{
    ui->smoothEdit->setText(QString::number(v));
}

// Returns 0, or -1 when the rate request could not be started. The smoothing level is applied and
// stored in both cases.
int SetIRParam::DealWithSet()
{
    ui->statusLabel->clear();
    const int response = ui->responseSlider->value();
    const int equable = ui->equableSlider->value();
    const int smooth = ui->smoothSlider->value();
    // Held until the function returns, so other holders of this lock cannot write between opening
    // and sync. It is declared before cfg and therefore released after cfg is destroyed.
    QMutexLocker lock(&slate::settings::iniWriteLock());
    // The folder is shown before the file is opened and hidden again after sync; a return added in
    // between would have to restore the attribute.
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile cfg(QString::fromUtf8(g_szConfigPath) + QStringLiteral("/serverconfig.dat"), IniFile::System);
    g_nPHDLevel = smooth;
    cfg.setValue(QStringLiteral("COMMON/PHD"), smooth);
    int result = 0;
    // On a refusal neither the globals nor the file take the new rates, so a reopened dialog shows
    // the former ones.
    if (SetIRParamRate_Start(response, equable) != 0) {
        ui->statusLabel->setText(GUI_GetRedText(GetLangStr(514)));
        result = -1;
    } else {
        ui->statusLabel->setText(GUI_GetGreenText(GetLangStr(513)));
        g_nIRLMD = response;
        g_nIRWDD = equable;
        cfg.setValue(QStringLiteral("IRPARAM/LMD"), response);
        cfg.setValue(QStringLiteral("IRPARAM/WDD"), equable);
    }
    // A failed write is only logged; the result and the status text still tell how the rate
    // request went.
    if (!cfg.sync())
        Pub_LogMessage(LOG_GUI, "SetIRParam::DealWithSet", 3, "write %s failed", qPrintable(cfg.fileName()));
    SetCfgFileAttributes(g_szConfigPath, 1);
    return result;
}

// Moves the sliders to 0, 0 and 4, and their signals update the edits. Set must be pressed to
// apply them.
int SetIRParam::DealWithDefault()
{
    ui->statusLabel->clear();
    ui->responseSlider->setValue(0);
    ui->equableSlider->setValue(0);
    ui->smoothSlider->setValue(4);
    return 0;
}

void SetIRParam::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // close() is used so that closeEvent runs; QDialog's own Escape handling goes through
        // reject().
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void SetIRParam::closeEvent(QCloseEvent *e)
{
    e->accept();
    // The shell keeps its one-tool-window flag until this call.
    slate::peripherals::callLink(slate::peripherals::setupLinks().toolWindowClosed);
}

/*
 * Drives one settings request at a time from four sliders. Pressing Set copies the sliders into
 * the global times and starts the request, then two timers run side by side: a repeating one polls
 * the outcome and a single-shot one ends the wait. Whichever ends it first stops the status timer,
 * shows a text and gives the Set button back.
 */
#include "factorytest/multiir_lighttime.h"

#include "boards/families/flash_requests.h"
#include "boards/hid/hid_protocol.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/lang.h"
#include "ui_multiir_lighttime.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

// Written only when Set is pressed, so slider moves that were not sent are lost when the window
// closes.
int g_nLightOpenBig = 0, g_nLightOpenSmall = 0, g_nLightCloseBig = 0, g_nLightCloseSmall = 0;
int g_nLightTimeShowing = 0;

setLightOpenCloseTime::setLightOpenCloseTime(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::setLightOpenCloseTime>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    ui->groupBoxLightOpen->setTitle(GetLangStr(750));
    ui->groupBoxLightClose->setTitle(GetLangStr(751));
    ui->labelOpenBig->setText(GetLangStr(752));
    ui->labelCloseBig->setText(GetLangStr(752));
    ui->labelOpenSmall->setText(GetLangStr(753));
    ui->labelCloseSmall->setText(GetLangStr(753));
    ui->setBtn->setText(GetLangStr(503));
    ui->quitBtn->setText(GetLangStr(10));
    setWindowTitle(GetLangStr(749));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(400, 300);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(200, 150));

    // Each slider is tied to its text field and its global time; the loops here and in
    // on_setBtn_clicked and the lookup in SliderValueChanged rely on this map alone.
    m_sliderMap.insert(ui->sliderOpenBig, {ui->lineEditOpenBig, &g_nLightOpenBig});
    m_sliderMap.insert(ui->sliderOpenSmall, {ui->lineEditOpenSmall, &g_nLightOpenSmall});
    m_sliderMap.insert(ui->sliderCloseBig, {ui->lineEditCloseBig, &g_nLightCloseBig});
    m_sliderMap.insert(ui->sliderCloseSmall, {ui->lineEditCloseSmall, &g_nLightCloseSmall});
    for (auto it = m_sliderMap.cbegin(); it != m_sliderMap.cend(); ++it) {
        connect(it.key(), &QSlider::valueChanged, this, &setLightOpenCloseTime::SliderValueChanged);
        // The text is set directly because a slider already at the stored value, such as 0, emits
        // no valueChanged.
        it->edit->setText(QString::number(*it->time));
        it->edit->setReadOnly(true);
        it.key()->setValue(*it->time);
    }
    m_pStatusTimer = new QTimer(this);
    connect(m_pStatusTimer, &QTimer::timeout, this, &setLightOpenCloseTime::CheckSetStatus);
    m_pLimitTimer = new QTimer(this);
    m_pLimitTimer->setSingleShot(true);
    connect(m_pLimitTimer, &QTimer::timeout, this, &setLightOpenCloseTime::DealWithTimeOut);
}

// Defined here, where the generated form class is complete, as the unique_ptr in the header sees
// only its forward declaration.
setLightOpenCloseTime::~setLightOpenCloseTime() = default;

void setLightOpenCloseTime::SliderValueChanged(int value)
{
    // One slot serves the four sliders and finds the field through sender(), so a direct call
    // without a signal changes nothing.
    const auto it = m_sliderMap.constFind(qobject_cast<QSlider *>(sender()));
    if (it != m_sliderMap.constEnd())
        it->edit->setText(QString::number(value));
}

void setLightOpenCloseTime::on_quitBtn_clicked()
{
    close();
}

void setLightOpenCloseTime::on_setBtn_clicked()
{
    static const char *fn = "setLightOpenCloseTime::on_setBtn_clicked";
    ui->labelStatus->clear();
    // Boards other than type 13 get four zero gains.
    int gains[4] = {0, 0, 0, 0};
    if (m_nBoardType == 13)
        for (int i = 0; i < 4; ++i)
            gains[i] = g_nSideGain[i].load();
    for (auto it = m_sliderMap.cbegin(); it != m_sliderMap.cend(); ++it)
        *it->time = it.key()->value();
    Pub_LogMessage(LOG_GUI, fn, 6, "  sidegain:(%d, %d, %d, %d)", gains[0], gains[1], gains[2], gains[3]);
    Pub_LogMessage(LOG_GUI, fn, 6, "  light time value:%d, %d, %d, %d", g_nLightOpenBig, g_nLightOpenSmall,
                   g_nLightCloseBig, g_nLightCloseSmall);
    IRMULTHID_BulkSetIncrInfo_Start(gains[0], gains[1], gains[2], gains[3], g_nLightOpenBig, g_nLightOpenSmall,
                                    g_nLightCloseBig, g_nLightCloseSmall);
    // Stays disabled until success, failure or the limit, so this window cannot start a second
    // request over a pending one.
    ui->setBtn->setEnabled(false);
    m_pStatusTimer->start(1000);
    // One limit per request: a press after an earlier request ended starts a full limit of its
    // own instead of being cut short by the earlier request's limit.
    m_pLimitTimer->start(kLimitMs);
}

void setLightOpenCloseTime::CheckSetStatus()
{
    // 0 is success and -1 failure; any other value leaves both timers running for the next poll a
    // second later.
    const int status = IRMULTHID_BulkSetIncrInfo_Status();
    if (status == 0) {
        m_pStatusTimer->stop();
        m_pLimitTimer->stop();
        ui->labelStatus->setText(GUI_GetGreenText(GetLangStr(498)));
        ui->setBtn->setEnabled(true);
    } else if (status == -1) {
        m_pStatusTimer->stop();
        m_pLimitTimer->stop();
        ui->labelStatus->setText(GUI_GetRedText(GetLangStr(506)));
        ui->setBtn->setEnabled(true);
    }
}

void setLightOpenCloseTime::DealWithTimeOut()
{
    // An idle status timer means the outcome is already on display and must not be overwritten by
    // the timeout text.
    if (!m_pStatusTimer->isActive())
        return;
    m_pStatusTimer->stop();
    ui->labelStatus->setText(GUI_GetRedText(GetLangStr(754)));
    ui->setBtn->setEnabled(true);
}

void setLightOpenCloseTime::closeEvent(QCloseEvent *event)
{
    // Closing ends only the watching; the request itself is not withdrawn here.
    m_pStatusTimer->stop();
    m_pLimitTimer->stop();
    event->accept();
    g_nLightTimeShowing = 0;
}

void setLightOpenCloseTime::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

/*
 * Runs the level test from its dialog. Start goes through a short timer to StartTest, which starts
 * the reader, settles the frame model and the level scale, and arms showImageTimer; ShowImage then
 * marks the test as running and starts the pictures. Meanwhile checkConnectTimer, once started
 * from outside, polls the connection and sets the buttons to match. Stop, the draw-line test and
 * closing all end the level test through stopLevelTest. The slider values are kept in the dialog,
 * the settings and the images together.
 */
#include "factorytest/multiir_test.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/multiir_drawline.h"
#include "factorytest/multiir_lighttime.h"
#include "factorytest/multiir_sendview.h"
#include "factorytest/multiir_state.h"
#include "input/multiir/baseinfo.h"
#include "platform/clock.h"
#include "platform/window_flags.h"
#include "ui_multiir_test.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <cstring>

namespace slate::factorytest {

// The static is built on the first call and shared by all callers, so a callback stored through
// this reference is the one closeEvent invokes.
MultiIRTestLinks &multiIRTestLinks()
{
    static MultiIRTestLinks links;
    return links;
}

// Builds the model from a design whose sender ids run bottom, right, top, left. With 100 senders
// on bottom and top, 60 on the sides and 320 in all, the ranges are 0-99, 100-159, 160-259 and
// 260-319. Fields not written here, nMirroring among them, keep what the model held before.
void multiIRModelFromDesign(const PcbDesignInfo &d, MultiIRInfo *m)
{
    std::snprintf(m->acSubType, sizeof m->acSubType, "%s", d.name);
    m->nTotalRecvNum = std::clamp(d.rcvNum, 0, MULTIIR_MAX_RECV);
    m->nTotalSendNum = d.sndNum;
    // Clears the entries beyond the receiver count so that nothing remains of an earlier model. A
    // cleared entry reads as the range 0 to 0, so users of the table must stop at nTotalRecvNum.
    for (int j = 0; j < MULTIIR_MAX_RECV; ++j) {
        const bool in = j < m->nTotalRecvNum;
        m->nSendNum[j] = in ? d.rcvInfo[j].sndNum : 0;
        m->nStartID[j] = in ? d.rcvInfo[j].minSnd : 0;
        m->nEndID[j] = in ? d.rcvInfo[j].maxSnd : 0;
    }
    const int x = d.tbsndnum, y = d.rlsndnum;
    m->nBottomStart = 0, m->nBottomEnd = x - 1;
    m->nRightStart = x, m->nRightEnd = x + y - 1;
    m->nTopStart = x + y, m->nTopEnd = 2 * x + y - 1;
    m->nLeftStart = 2 * x + y, m->nLeftEnd = d.sndNum - 1;
    m->nBottomRecvNum = m->nTopRecvNum = d.tbrcvnum;
    m->nRightRecvNum = m->nLeftRecvNum = d.rlrcvnum;
    const int tb = std::clamp(d.tbPcbNum, 0, MULTIIR_MAX_PCB), rl = std::clamp(d.rlPcbNum, 0, MULTIIR_MAX_PCB);
    m->nBottomPcbNum = m->nTopPcbNum = tb;
    m->nRightPcbNum = m->nLeftPcbNum = rl;
    // Runs on through the four calls of take, so their order has to match the order of the PCB
    // records. With 2 PCBs on bottom and top and 1 on each side, bottom takes records 0 and 1,
    // right 2, top 3 and 4, left 5.
    int at = 0;
    const auto take = [&](int count, int *start, int *end) {
        for (int i = 0; i < count; ++i, ++at) {
            const bool in = at < std::min(d.pcbNum, PCB_PCB_MAX);
            // A PCB without a record gets start -1 and end -2, an empty range that the sender view
            // leaves unmarked.
            start[i] = in ? d.pcbInfo[at].firstSnd : -1;
            end[i] = in ? d.pcbInfo[at].lastSnd : -2;
        }
    };
    take(tb, m->nBottomPcbStart, m->nBottomPcbEnd);
    take(rl, m->nRightPcbStart, m->nRightPcbEnd);
    take(tb, m->nTopPcbStart, m->nTopPcbEnd);
    take(rl, m->nLeftPcbStart, m->nLeftPcbEnd);
}

} // namespace slate::factorytest

using namespace slate::factorytest;

namespace {

constexpr const char *kFn = "MultiIRTest";
// How long a close waits for the stopped test's reader to return the frame to its no-driver mode.
constexpr int kReaderEndWaitMs = 2000;

void logModel(const MultiIRInfo &m)
{
    Pub_LogMessage(LOG_GUI, kFn, 6, "      acSubType == %s", m.acSubType);
    Pub_LogMessage(LOG_GUI, kFn, 6, "      nTotalRecvNum == %d", m.nTotalRecvNum);
    Pub_LogMessage(LOG_GUI, kFn, 6, "      nTotalSendNum == %d", m.nTotalSendNum);
    Pub_LogMessage(LOG_GUI, kFn, 6, "      nMirroring == %d", m.nMirroring);
    for (int j = 0; j < multiIRRecvCount(m); ++j)
        Pub_LogMessage(LOG_GUI, kFn, 6, "      nSendNum[%d] == %d", j, m.nSendNum[j]);
}

} // namespace

MultiIRTest::MultiIRTest(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::MultiIRTest>())
{
    ui->setupUi(this);
    setWindowFlags(kCloseOnlyDialogFlags);
    setWindowTitle(GetLangStr(545));
    if (const QScreen *s = QGuiApplication::primaryScreen())
        setFixedSize(s->geometry().width(), s->geometry().height() - 50);

    ui->quitButton->setText(GetLangStr(10));
    ui->startButton->setText(GetLangStr(542));
    ui->stopButton->setText(GetLangStr(548));
    ui->saveButton->setText(GetLangStr(478));
    ui->saveButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    ui->detailButton->setText(GetLangStr(578));
    ui->sndInfoButton->setText(GetLangStr(588));
    ui->drawLineButton->setText(GetLangStr(592));
    ui->lightTimeButton->setText(QStringLiteral("灯时间参数"));
    ui->modelLabel->setText(GetLangStr(549));
    ui->intervalLabel->setText(GetLangStr(550));
    ui->diffLabel->setText(GetLangStr(571));
    ui->basicLabel->setText(GetLangStr(577));
    ui->compareLabel->setText(GetLangStr(589));
    ui->highWaveLabel->setText(GetLangStr(697));
    ui->highWaveEdit->setText(QStringLiteral("0"));
    ui->intervalEdit->setText(QStringLiteral("50"));
    QPalette warn = ui->waveHighLabel->palette();
    warn.setColor(QPalette::WindowText, Qt::red);
    ui->waveHighLabel->setPalette(warn);
    ui->adjacentLabel->setPalette(warn);

    // Entry 0 stands for automatic detection and table model i sits at entry i + 1; StartTest
    // depends on both.
    ui->modelBox->addItem(GetLangStr(693));
    for (int i = 0; i < std::clamp(g_nMultiIRNum, 0, MULTIIR_MODEL_NUM); ++i)
        ui->modelBox->addItem(QString::fromUtf8(g_astMultiIRInfo[i].acSubType));

    // The images must exist before the slider handlers are called below, because those pass their
    // values on to them.
    m_img = new MultiIRImgWidget(this);
    m_img->SetHost(this);
    m_img->hide();
    ui->imageRow->insertWidget(0, m_img);
    ui->imageRow->insertStretch(1);
    m_recv = new RecvImgWidget(this);
    m_recv->SetHost(this);
    m_recv->hide();
    ui->imageRow->insertWidget(2, m_recv);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setTextFormat(Qt::RichText);
    ui->statusBar->addWidget(m_statusLabel, 1);
    ui->statusBar->setSizeGripEnabled(false);

    // The parameters start from their settings.
    m_nDiffPercent = g_nMultiIRDiff;
    m_nComparePercent = g_nMultiIRCompare;
    m_nBasicValue = g_nMultiIRBasic;
    ui->diffSlider->setValue(m_nDiffPercent);
    ui->compareSlider->setValue(m_nComparePercent);
    ui->basicSlider->setValue(m_nBasicValue);
    // The sliders are not connected yet, so the handlers are called by hand. They take the value
    // back from the slider, which means a setting outside the slider's range is replaced by the
    // clamped one.
    SetDiffPercentLineEditValue(ui->diffSlider->value());
    SetComparePercentLineEditValue(ui->compareSlider->value());
    SetBaicValueLineEditValue(ui->basicSlider->value());

    startTimer.setSingleShot(true);
    showImageTimer.setSingleShot(true);
    connect(&startTimer, &QTimer::timeout, this, &MultiIRTest::StartTest);
    connect(&showImageTimer, &QTimer::timeout, this, &MultiIRTest::ShowImage);
    connect(&checkConnectTimer, &QTimer::timeout, this, &MultiIRTest::SetConnectStatus);
    connect(ui->startButton, &QPushButton::clicked, this, &MultiIRTest::DealWithStart);
    connect(ui->quitButton, &QPushButton::clicked, this, &MultiIRTest::DealWithQuit);
    connect(ui->stopButton, &QPushButton::clicked, this, &MultiIRTest::DealWithStop);
    connect(ui->saveButton, &QPushButton::clicked, this, &MultiIRTest::DealWithSave);
    connect(ui->detailButton, &QPushButton::clicked, this, &MultiIRTest::DealWithDetail);
    connect(ui->sndInfoButton, &QPushButton::clicked, this, &MultiIRTest::DealWithSndInfo);
    connect(ui->drawLineButton, &QPushButton::clicked, this, &MultiIRTest::DealWithDrawLine);
    connect(ui->lightTimeButton, &QPushButton::clicked, this, &MultiIRTest::DealWithLightTime);
    // Connected only after the box is filled, as adding the first entry already changes the
    // current index.
    connect(ui->modelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MultiIRTest::ResetBrdInfo);
    connect(ui->intervalSlider, &QSlider::valueChanged, this, &MultiIRTest::SetIntervalLineEditValue);
    connect(ui->diffSlider, &QSlider::valueChanged, this, &MultiIRTest::SetDiffPercentLineEditValue);
    connect(ui->compareSlider, &QSlider::valueChanged, this, &MultiIRTest::SetComparePercentLineEditValue);
    connect(ui->basicSlider, &QSlider::valueChanged, this, &MultiIRTest::SetBaicValueLineEditValue);

    setRunButtons(false);
    // setRunButtons switches this button off with the others; before any test it is meant to be
    // usable.
    ui->lightTimeButton->setEnabled(true);
    ui->startButton->setFocus();
}

MultiIRTest::~MultiIRTest()
{
    // No report reaches the draw-line window once it is gone, and its reader ends with it.
    if (m_drawLineWin) {
        // The callbacks hold a plain pointer to the window. The member is destroyed only after
        // this body, so they are removed while the pointer is still valid.
        IRMULTDevLineTest_SetReceiver({});
        IRMULTDevLineTest_Stop();
    }
}

void MultiIRTest::setStatus(const QString &richText)
{
    m_statusLabel->setText(richText);
}

void MultiIRTest::setRunButtons(bool running)
{
    ui->stopButton->setEnabled(running);
    ui->saveButton->setEnabled(running);
    ui->detailButton->setEnabled(running);
    ui->sndInfoButton->setEnabled(running);
    ui->lightTimeButton->setEnabled(running);
}

// Stops the drawing of both images only; the reader and m_bTestRunning are left to the caller.
void MultiIRTest::clearRunFlags()
{
    m_img->SetRunFlag(0);
    m_recv->SetRunFlag(0);
}

void MultiIRTest::SetStartBtnEnabled(bool enabled)
{
    ui->startButton->setEnabled(enabled);
}

void MultiIRTest::SetModelBoxEnabled(bool enabled)
{
    ui->modelBox->setEnabled(enabled);
}

void MultiIRTest::FocusStartBtn()
{
    ui->startButton->setFocus();
}

void MultiIRTest::StartCheckConnectTimer(int ms)
{
    Pub_LogMessage(LOG_GUI, kFn, 6, "  start checkConnectTimer, %d ms", ms);
    checkConnectTimer.start(ms);
}

void MultiIRTest::SetHighWaveCountText(const QString &text)
{
    ui->highWaveEdit->setText(text);
}

void MultiIRTest::SetWaveHighMsg(const QString &text)
{
    ui->waveHighLabel->setText(text);
}

void MultiIRTest::SetAdjacentDiffMsg(const QString &text)
{
    ui->adjacentLabel->setText(text);
}

void MultiIRTest::SetSelRecvInfo(const QString &text)
{
    ui->selRecvLabel->setText(text);
}

QString MultiIRTest::GetSelRecvInfo() const
{
    return m_img->GetRecvInfo();
}

void MultiIRTest::SetImgSelRecv(int recv)
{
    m_img->SetSelRecv(recv);
}

void MultiIRTest::SetImgViewMode(int mode)
{
    m_img->SetViewMode(mode);
    // Keeps the shared flag in step with the image: 0 is Detail, and any other mode counts as
    // Normal.
    g_nMultiIRNormalView = mode == 0 ? 0 : 1;
}

void MultiIRTest::SetRecvImgVisible(bool visible)
{
    m_recv->setVisible(visible);
}

// Leaves the work to a 1 ms timer so that the click returns first. The button is disabled at once
// to keep a second click from queueing another start, and closeEvent can still drop the pending
// one.
void MultiIRTest::DealWithStart()
{
    ui->startButton->setEnabled(false);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  start startTimer");
    startTimer.start(1);
    setStatus(QString());
}

void MultiIRTest::DealWithQuit()
{
    close();
}

void MultiIRTest::ResetBrdInfo(int)
{
    const QString name = ui->modelBox->currentText();
    if (name.isEmpty())
        return;
    // Looks the model up by the shown name, not by the index. The automatic entry matches no model
    // name in normal use, and then the current model stays as it is.
    for (int i = 0; i < std::clamp(g_nMultiIRNum, 0, MULTIIR_MODEL_NUM); ++i) {
        if (QString::fromUtf8(g_astMultiIRInfo[i].acSubType) != name)
            continue;
        // A copy, so later changes to the current model do not reach the table.
        g_stCurMultiIRInfo = g_astMultiIRInfo[i];
        m_nMirroring = g_stCurMultiIRInfo.nMirroring;
        ui->startButton->setEnabled(true);
        ui->startButton->setFocus();
        Pub_LogMessage(LOG_GUI, kFn, 6, "  Current MultiIR Info:");
        logModel(g_stCurMultiIRInfo);
        return;
    }
}

// Changing the range may clamp the value. Signals are blocked meanwhile and the handler is called
// once afterwards, only if the value moved: 300 taken from 100-800 to 0-255 becomes 255 and is
// passed on, while 200 stays and needs no call.
void MultiIRTest::setBasicRange(int lo, int hi)
{
    const int before = ui->basicSlider->value();
    const QSignalBlocker block(ui->basicSlider);
    ui->basicSlider->setRange(lo, hi);
    if (ui->basicSlider->value() != before)
        SetBaicValueLineEditValue(ui->basicSlider->value());
}

// Undoes a start whose reader already runs but for which no usable model was found. The error text
// is set last, and Start is offered again.
void MultiIRTest::stopStarted(const char *why, int textNo)
{
    clearRunFlags();
    m_bTestRunning = false;
    Pub_LogMessage(LOG_GUI, kFn, 6, "  call Com Interface to stop MULTI IR Test !! %s", why);
    IRMULTDeviceTest_Stop();
    Pub_LogMessage(LOG_GUI, kFn, 6, "  Stop MULTI IR Test OK!!");
    setStatus(GUI_GetRedText(GetLangStr(textNo)));
    ui->startButton->setEnabled(true);
}

// m_bTestRunning turns true only in ShowImage, so the connection and the reader are asked as well;
// they cover the time between Start and the first picture and the time a stopped reader needs to
// finish.
bool MultiIRTest::levelTestActive() const
{
    int connected = 0;
    IRMULTDeviceTest_GetConnStatus(&connected);
    return m_bTestRunning || connected == 1 || IRMULTDeviceTest_ReaderRunning();
}

void MultiIRTest::stopLevelTest()
{
    // Lets Stop, the draw-line test and closing call this without knowing whether a test is
    // active.
    if (!levelTestActive())
        return;
    Pub_LogMessage(LOG_GUI, kFn, 6, "  call Com Interface to stop MULTI IR Test !!");
    IRMULTDeviceTest_Stop();
    m_bTestRunning = false;
    Pub_LogMessage(LOG_GUI, kFn, 6, "  Stop MULTI IR Test OK!!");
}

// Starts the reader first, since the board type and subtype it reports decide where the model
// comes from: the entry chosen by hand, the PCB design for board type 13, or the model table for
// the rest. A failure after that point must go through stopStarted, or the reader would keep
// running.
void MultiIRTest::StartTest()
{
    if (startTimer.isActive())
        startTimer.stop();
    // The test of the last Start keeps the frame until its reader has ended.
    if (levelTestActive()) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "  a test still runs, Start refused");
        // Start stays disabled here; SetConnectStatus enables it once the connection and the
        // reader are gone.
        return;
    }
    const int interval = ui->intervalSlider->value();
    Pub_LogMessage(LOG_GUI, kFn, 6, "  Interval time:%d ms", interval);
    std::memset(m_pcSubType, 0, sizeof m_pcSubType);
    // Entry 0 asks for detection. For any other entry, ResetBrdInfo has already loaded the model
    // when it was selected.
    const bool byHand = ui->modelBox->currentIndex() != 0;
    if (byHand)
        std::snprintf(m_pcSubType, sizeof m_pcSubType, "%s", ui->modelBox->currentText().toUtf8().constData());
    m_stDevInfo = MultiIRDevInfo{};
    Pub_LogMessage(LOG_GUI, kFn, 6, "  call Com Interface to Start MULTI IR TEST !!m_pcSubType == %s", m_pcSubType);

    const int res = IRMULTDeviceTest_Start(interval, &m_stDevInfo);
    // -1 has its own message for an unreadable subtype; every other nonzero result gets the
    // general one. No reader is stopped on this path.
    if (res != 0) {
        if (res == -1) {
            Pub_LogMessage(LOG_GUI, kFn, 3, "   Start MultiIR Test Error! Get subtype error!");
            setStatus(GUI_GetRedText(GetLangStr(694)));
        } else {
            Pub_LogMessage(LOG_GUI, kFn, 3, "Start MultiIR Test Error! Error NO:%d", res);
            setStatus(GUI_GetRedText(GetLangStr(547)));
        }
        ui->startButton->setEnabled(true);
        clearRunFlags();
        m_bTestRunning = false;
        return;
    }
    std::snprintf(m_pcSN, sizeof m_pcSN, "%s", m_stDevInfo.SN);
    // From here on the subtype reported by the device replaces the name chosen by hand.
    std::snprintf(m_pcSubType, sizeof m_pcSubType, "%s", m_stDevInfo.subType);
    m_nBoardType = m_stDevInfo.boardType;
    m_strFirmwareName = QString::fromUtf8(m_stDevInfo.firmwareName);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  Subtype:%s", m_pcSubType);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  SN:%s", m_pcSN);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  firmwareName:%s", m_stDevInfo.firmwareName);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  boardtype:%d", m_nBoardType);
    Pub_LogMessage(LOG_GUI, kFn, 6, "  pcbDesign TotalNum:%d", g_cPcbDesign.m_nNum);

    if (!byHand && m_nBoardType == 13) {
        // Cleared again in closeEvent, which tests the same board type.
        Pub_SetMultiIRTestMode(1);
        if (g_cPcbDesign.GetParam(m_stDevInfo.firmwareName, &m_stPcbDesign) != 1) {
            Pub_LogMessage(LOG_GUI, kFn, 3, "g_cPcbDesign.GetParam by name(%s) error", m_stDevInfo.firmwareName);
            stopStarted("Auto GetSubType Error,2013 MultiIR", 695);
            return;
        }
        multiIRModelFromDesign(m_stPcbDesign, &g_stCurMultiIRInfo);
        Pub_LogMessage(LOG_GUI, kFn, 6, "  PcbDesign Info:");
        Pub_LogMessage(LOG_GUI, kFn, 6, "      rcvNum:%d", m_stPcbDesign.rcvNum);
        Pub_LogMessage(LOG_GUI, kFn, 6, "      sndNum:%d", m_stPcbDesign.sndNum);
        Pub_LogMessage(LOG_GUI, kFn, 6, "  Current MultiIR Info(Auto Get):");
        logModel(g_stCurMultiIRInfo);
        slate::sleepMs(1000);
        const int workMode = g_cBaseInfo[0].Param().workMode;
        Pub_LogMessage(LOG_GUI, kFn, 6, "  workmode:%d", workMode);
        // Modes 1 to 3 and 7 upwards count as 8-bit; 0 and 4 to 6 do not. The flag, the top of the
        // scale and the slider range have to change together, because a basic value of 800 would
        // lie far above a scale that ends at 350.
        const bool eightBit = workMode == 1 || workMode == 2 || workMode == 3 || workMode >= 7;
        g_nMultiIR8BitData = eightBit ? 1 : 0;
        g_nMultiIRMaxLevel = eightBit ? 350 : 5000;
        if (eightBit)
            setBasicRange(0, 255);
        else
            setBasicRange(100, 800);
    } else if (!byHand) {
        int match = -1;
        // There is no early exit, so the last table model that supports the subtype wins.
        for (int i = 0; i < std::clamp(g_nMultiIRNum, 0, MULTIIR_MODEL_NUM); ++i)
            if (g_astMultiIRInfo[i].supportList.contains(QString::fromUtf8(m_pcSubType)))
                match = i;
        if (match < 0) {
            Pub_LogMessage(LOG_GUI, kFn, 3, "   Start MultiIR Test Error!SubType Not matched!");
            stopStarted("2012 MultiIRBoard", 696);
            return;
        }
        // The model is loaded by ResetBrdInfo, which the box calls by signal only when its index
        // changes. The box then shows that model, so the next Start treats it as chosen by hand.
        if (ui->modelBox->currentIndex() == match + 1)
            ResetBrdInfo(match + 1);
        else
            ui->modelBox->setCurrentIndex(match + 1);
    }
    // The level tables hold 60 receivers: a larger model cannot be judged.
    if (g_stCurMultiIRInfo.nTotalRecvNum > MULTIIR_TEST_RECV) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "  model has %d receivers, the test holds %d",
                       g_stCurMultiIRInfo.nTotalRecvNum, MULTIIR_TEST_RECV);
        stopStarted("model too large", 698);
        return;
    }
    Pub_LogMessage(LOG_GUI, kFn, 6, "  Start MULT IR TEST OK!!");
    // The main image gets its run flag now, the receiver image only in ShowImage.
    m_img->SetRunFlag(1);
    m_recv->InitRecvLayout();
    m_img->ClearImage();
    m_img->SetSN(QString::fromUtf8(m_pcSN));
    g_stMultiIRErrLists.clear();
    // Twenty intervals and one second pass before the first picture: 2000 ms at an interval of 50
    // ms. Until then m_bTestRunning stays false and the run buttons stay off.
    showImageTimer.start(interval * 20 + 1000);
    if (m_nBoardType == 13) {
        ui->lightTimeButton->hide();
    } else {
        ui->lightTimeButton->show();
        // Undoes the 8-bit scale an earlier board may have left behind, whether the model was
        // detected or chosen.
        g_nMultiIR8BitData = 0;
        g_nMultiIRMaxLevel = 5000;
        setBasicRange(100, 800);
    }
}

void MultiIRTest::ShowImage()
{
    // The only place that marks the test as running; closeEvent stops the timer that leads here,
    // so a closed window does not begin to draw.
    m_bTestRunning = true;
    setRunButtons(true);
    ui->stopButton->setFocus();
    m_img->show();
    m_img->StartRefreshTimer(100);
    m_recv->SetRunFlag(1);
    m_recv->show();
}

void MultiIRTest::SetIntervalLineEditValue(int v)
{
    ui->intervalEdit->setText(QString::number(v));
}

void MultiIRTest::SetDiffPercentLineEditValue(int v)
{
    m_nDiffPercent = v;
    // The sender view reads this setting at each repaint, so a slider move reaches it without a
    // call; the image has to be told.
    g_nMultiIRDiff = v;
    m_img->SetDiffPercent(v);
    ui->diffEdit->setText(QString::number(v) + QStringLiteral("%"));
}

void MultiIRTest::SetComparePercentLineEditValue(int v)
{
    m_nComparePercent = v;
    g_nMultiIRCompare = v;
    m_img->SetComparePercent(v);
    ui->compareEdit->setText(QString::number(v) + QStringLiteral("%"));
}

void MultiIRTest::SetBaicValueLineEditValue(int v)
{
    m_nBasicValue = v;
    g_nMultiIRBasic = v;
    m_img->SetBasicValue(v);
    // The basic value is the one parameter that the receiver image is given too.
    m_recv->SetBasicValue(v);
    ui->basicEdit->setText(QString::number(v));
}

// Called at each tick of checkConnectTimer; it brings the buttons in line with the connection,
// which may end without a press of Stop.
void MultiIRTest::SetConnectStatus()
{
    int connected = 0;
    IRMULTDeviceTest_GetConnStatus(&connected);
    if (connected == 1) {
        // Starting or running: Start waits for the end of this test.
        ui->startButton->setEnabled(false);
        // Connected but not yet running means the test is still settling, so the run buttons stay
        // off until ShowImage.
        setRunButtons(m_bTestRunning);
        ui->drawLineButton->setEnabled(false);
        return;
    }
    Pub_LogMessage(LOG_GUI, kFn, 7, "IRMulti Board disconnect!!");
    if (IRMULTDeviceTest_TakeReadError())
        setStatus(GUI_GetRedText(GetLangStr(940)));
    m_bTestRunning = false;
    // The next test begins in Normal view, and the shared flag has to follow the image.
    m_img->SetViewMode(1);
    g_nMultiIRNormalView = 1;
    clearRunFlags();
    setRunButtons(false);
    // A reader that is no longer connected may still be putting the frame back in its
    // no-driver mode.
    ui->startButton->setEnabled(!IRMULTDeviceTest_ReaderRunning());
    ui->drawLineButton->setEnabled(true);
}

// Stops the drawing before the reader. The buttons are not touched here; the next SetConnectStatus
// without a connection resets them.
void MultiIRTest::DealWithStop()
{
    clearRunFlags();
    m_img->StopRefreshTimer();
    ui->waveHighLabel->clear();
    ui->adjacentLabel->clear();
    stopLevelTest();
}

void MultiIRTest::DealWithSave()
{
    setStatus(QString());
    const int res = m_img->SaveImgToFile();
    // A cancelled file choice, -2, leaves the status line empty.
    if (res == 0)
        setStatus(GUI_GetGreenText(GetLangStr(478) + GetLangStr(591)));
    else if (res == -1)
        setStatus(GUI_GetRedText(GetLangStr(478) + GetLangStr(546)));
}

void MultiIRTest::DealWithDetail()
{
    hide();
    auto *dlg = new ErrSendDetailDlg(this);
    dlg->show();
}

void MultiIRTest::DealWithSndInfo()
{
    // The dialog is passed as the window to show again, not as the parent. The view is therefore a
    // window of its own that deletes itself on closing and clears g_nSendImgShowing.
    auto *view = new SendImgWidget(this);
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    view->setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
    view->show();
    g_nSendImgShowing = 1;
}

void MultiIRTest::DealWithDrawLine()
{
    setStatus(QString());
    // The window is made on first use and kept for later ones, so its callbacks are registered
    // only once.
    if (!m_drawLineWin) {
        m_drawLineWin = std::make_unique<CalResultWin>();
        CalResultWin *win = m_drawLineWin.get();
        IRMULTDevLineTest_SetReceiver({[win](const unsigned char *report, int len) {
                                           // QByteArray copies the report, so the window does not
                                           // depend on the reader's buffer after the callback
                                           // returns.
                                           win->DataGeted(QByteArray(reinterpret_cast<const char *>(report), len));
                                       },
                                       [win] { win->FrameLost(); }});
    }
    m_drawLineWin->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QRect screen(0, 0, 1920, 1080);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    m_drawLineWin->setGeometry(0, 0, screen.width(), screen.height());
    // The level test is told to stop before the line test asks for the same frame.
    DealWithStop();
    Pub_LogMessage(LOG_GUI, kFn, 6, "Call Com Interface to Start MultiIR DrawLine Test");
    // On failure the window stays hidden but is kept for the next try.
    if (IRMULTDevLineTest_Start() != 0) {
        setStatus(GUI_GetRedText(GetLangStr(547)));
        return;
    }
    Pub_LogMessage(LOG_GUI, kFn, 6, "  MultiIR DrawLine Test start OK!!");
    m_drawLineWin->startPlay();
    m_drawLineWin->show();
}

void MultiIRTest::DealWithLightTime()
{
    // Allows one window at a time; its closeEvent sets the flag back to 0. It has no parent and
    // deletes itself, so no pointer to it is kept.
    if (g_nLightTimeShowing != 0)
        return;
    auto *w = new setLightOpenCloseTime();
    g_nLightTimeShowing = 1;
    w->SetBoardType(m_nBoardType);
    w->show();
}

void MultiIRTest::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // The base class is not called, so QDialog's own handling of Enter, which presses the default
    // button, does not run.
    e->ignore();
}

// The order matters: timers stop first so that no slot starts or redraws anything, then the level
// test is stopped and its reader awaited, and only then may scanning begin.
void MultiIRTest::closeEvent(QCloseEvent *e)
{
    if (m_nBoardType == 13)
        Pub_ClearMultiIRTestMode();
    e->accept();
    // Called while a test may still be running, so the callback must not assume the frame is free.
    if (multiIRTestLinks().windowClosed)
        multiIRTestLinks().windowClosed();
    clearRunFlags();
    m_img->StopRefreshTimer();
    m_recv->StopRefreshTimer();
    if (checkConnectTimer.isActive()) {
        Pub_LogMessage(LOG_GUI, kFn, 6, " checkConnectTimer stop!!");
        checkConnectTimer.stop();
    }
    // A Start not yet carried out is dropped, and a test that is starting, settling or running is
    // stopped: the frame must not stay in its test mode while discovery takes it up again.
    startTimer.stop();
    showImageTimer.stop();
    stopLevelTest();
    // Holds the close for at most kReaderEndWaitMs; if the reader is still busy then, this is
    // logged and the close goes on.
    if (!IRMULTDeviceTest_WaitReaderEnd(kReaderEndWaitMs))
        Pub_LogMessage(LOG_GUI, kFn, 3, "  the test reader has not ended after %d ms", kReaderEndWaitMs);
    // Scanning resumes only if a connection is wanted, and last of all, so that discovery does not
    // meet a frame that is still being stopped.
    if (g_nNeedConnect == 1) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
}

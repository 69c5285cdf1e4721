/*
 * Receives the board events of the signal hub and passes them to the open page through the
 * call-outs in pageReceivers(), where an empty call-out drops the event. The target follows from
 * gui_WidgetType, from RouteCalibratePoint for calibration points, or from which call-out is set.
 * The second job is the board check: CheckBoard acts on g_nCheckBoardFlag, and in mode 2 a timer
 * drives DealWithCheckBrdTimeout, which either scans here or asks the other driver whether it has
 * the board. g_gui_nIsScanning tells these two phases apart, so it has to change together with
 * Pub_StartScan and Pub_StopScan.
 */
#include "shell/duzoraruvcomm.h"

#include "boards/transport/com_utils.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/boardinfo_records.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "core/settings/save.h"
#include "input/companion/companion.h"
#include "peripherals/peripheral_services.h"
#include "platform/clock.h"
#include "platform/msgbus.h"
#include "platform/prompts.h"
#include "shell/gui_state.h"
#include "shell/popups.h"
#include "shell/shell_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

// One table for the whole process, built on first use. It is handed out by reference because the
// pages write their receivers straight into it.
PageReceivers &pageReceivers()
{
    static PageReceivers r;
    return r;
}

// Burn mode 0 wins over all other arguments. Otherwise family matters only for board types 7 and
// 11 without the special flag: (1, 7, 1, 2) gives Complex, (1, 7, 0, 0) HotkeyCalibrate, (1, 7, 0,
// 2) Dropped, while (1, 3, 0, 2) is HotkeyCalibrate again because type 3 skips the inner tests.
CalibrateReceiver RouteCalibratePoint(int burnMode, int boardInfoType, int iremSpecial, int family)
{
    if (burnMode == 0)
        return CalibrateReceiver::Calibrate;
    if (boardInfoType == 7 || boardInfoType == 11) {
        if (iremSpecial == 1)
            return CalibrateReceiver::Complex;
        return family == 0 ? CalibrateReceiver::HotkeyCalibrate : CalibrateReceiver::Dropped;
    }
    return CalibrateReceiver::HotkeyCalibrate;
}

namespace {

// Calling an empty std::function throws, so page events go through this test. The arguments are
// taken by value.
template <typename F, typename... A>
void deliver(const F &receiver, A... args)
{
    if (receiver)
        receiver(args...);
}

// True while the warning runs. The visibility of g_gui_warningBox is not enough, since
// RunAppMessageBox shows the box's texts through the prompts interface and not the box itself.
bool g_warningShowing = false;

} // namespace

// The tests come before the box is filled in, so a warning that is already up does not get its
// text changed. A null box, before creation or after deletion, ends the call quietly.
void NoticeMissingCalibration()
{
    if (g_gui_nBurnMode != 0 || g_nMultiIRTest == 1 || g_gui_nRemoteDiagnosing == 1)
        return;
    if (WbHskInfo.deviceType == 2 && WbHskInfo.supportMode > 0)
        return;
    if (g_warningShowing || !g_gui_warningBox || g_gui_warningBox->isVisible())
        return;
    g_gui_warningBox->setIcon(QMessageBox::Warning);
    g_gui_warningBox->setText(GetLangStr(160));
    g_gui_warningBox->setWindowTitle(GetLangStr(671));
    // Set before the modal run: if another board connects while the user is still reading,
    // BoardConnected gets here again and has to be turned away.
    g_warningShowing = true;
    RunAppMessageBox(g_gui_warningBox);
    g_warningShowing = false;
}

DuzoRaruvComm::DuzoRaruvComm(QWidget *parent) : MainWindow(parent)
{
    // Has no parent, so the destructor deletes it. It is only prepared here; CheckBoard starts it
    // in mode 2, and it then repeats until a tick reaches a decision.
    m_checkTimer = new QTimer;
    connect(m_checkTimer, &QTimer::timeout, this, &DuzoRaruvComm::DealWithCheckBrdTimeout);
}

DuzoRaruvComm::~DuzoRaruvComm()
{
    delete m_checkTimer;
}

// A connected board settles the board check, so the flag goes to 0 in memory and in the file
// alike. The timer is not stopped here: the next tick that finds scanning on and a board in the
// pool does that. One uncalibrated board among the used slots is enough for the warning, which is
// given once for all of them.
void DuzoRaruvComm::BoardConnected(int comNo)
{
    const char *fn = "DuzoRaruvComm::BoardConnected";
    Pub_LogMessage(LOG_GUI, fn, 6, "BoardConnected(%d)!!!!\n", comNo);
    if (g_cPool.m_nTotalNum > 0)
        SetQicon();
    SaveAboutInfoToFile();
    g_nCheckBoardFlag = 0;
    ChangeConfigInfo("COMMON/checkboard", 0, UserConfigFile().constData());

    // Walk the used slots; a board that leaves meanwhile is simply not looked at.
    bool allCalibrated = true;
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq)
        if (g_cPool.IsUsed(seq) && g_cPool.CalInfo[seq].IsCalibrateOK == 0)
            allCalibrated = false;
    if (!allCalibrated)
        NoticeMissingCalibration();
}

// The two saves go by the selected slot gui_seqNo, whichever board has left; only the notice to
// the page compares comNo with that slot. The page receives 0 for "not connected".
void DuzoRaruvComm::BoardDisconnectd(int comNo)
{
    const char *fn = "DuzoRaruvComm::BoardDisconnectd";
    Pub_LogMessage(LOG_GUI, fn, 6, "BoardDisconnectd(g_cPool.m_nTotalNum%d)!!!!", int(g_cPool.m_nTotalNum));
    Pub_LogMessage(LOG_GUI, fn, 6, "BoardDisconnectd: comNo == %d", comNo);
    // gui_seqNo can lie outside the pool, so it has to be checked before it indexes ConInfo.
    if (gui_seqNo >= 0 && gui_seqNo < MAX_POOL_NUM) {
        const CONNECTINFO &ci = g_cPool.ConInfo[gui_seqNo];
        if (ci.needSaveAndSet == 1)
            SaveAutoCalInfo();
        if (ci.boardType == 11)
            ChangeCalibrateInfo(UserConfigFile().constData());
        if (gui_WidgetType == 1 && comNo == ci.comNo)
            deliver(pageReceivers().calibrateBoardConnected, 0);
        else if (gui_WidgetType == 4 && comNo == ci.comNo)
            deliver(pageReceivers().complexBoardConnected, 0);
    }
    if (g_cPool.m_nTotalNum <= 0)
        SetQiconError();
    else
        SetQicon();
}

// The routing uses the type in g_stBoardInfo, not the family that comes with the point. Of the
// receivers, only the complex page is told the family.
void DuzoRaruvComm::GetCalibratePoint(int family, int x, int y)
{
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::GetCalibratePoint", 6,
                   "boardType == %d, GetCalibratePoint(%d, %d), g_nIREMSPECIAL == %d!!!!", g_stBoardInfo.nBoardType, x,
                   y, g_nIREMSPECIAL);
    const PageReceivers &r = pageReceivers();
    switch (RouteCalibratePoint(g_gui_nBurnMode, g_stBoardInfo.nBoardType, g_nIREMSPECIAL, family)) {
    case CalibrateReceiver::Calibrate:
        deliver(r.calibrateClicked, x, y);
        break;
    case CalibrateReceiver::Complex:
        deliver(r.complexClicked, family, x, y);
        break;
    case CalibrateReceiver::HotkeyCalibrate:
        deliver(r.hotkeyCalibrateClicked, x, y);
        break;
    case CalibrateReceiver::Dropped:
        break;
    }
}

void DuzoRaruvComm::GetOriginData(int family, int x, int y)
{
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::GetOriginData", 7, "  LinearTest, GetOriginData(x:%d, y:%d), boardType(%d)",
                   x, y, family);
    deliver(pageReceivers().linearOrigin, family, x, y);
}

// Redraws the board header only when the samples change to another board. With 1 remembered,
// samples from 1, 2, 2 cause one redraw, at the first 2. The callers run this before they deliver
// their own event, so the header is up to date when the sample is drawn.
void DuzoRaruvComm::testPageBoardCheck(int comNo)
{
    if (comNo != g_gui_nTestComNo) {
        g_gui_nTestComNo = comNo;
        deliver(pageReceivers().testPageBoardChanged);
    }
}

void DuzoRaruvComm::GetTestPoint(int comNo, int boardType, TESTPOINTINFO point)
{
    testPageBoardCheck(comNo);
    // Only for the log line; -1 stands for no valid slot.
    const int slotType = gui_seqNo >= 0 && gui_seqNo < MAX_POOL_NUM ? g_cPool.ConInfo[gui_seqNo].boardType : -1;
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::GetTestPoint", 6,
                   "  GetTestPoint:(g_cPool.ConInfo[gui_seqNo].boardType=%d)(boardType=%d)(comNo==%d) PointInfo "
                   "(penID=%d)(MTPenID=%d)(OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d)(penType=%d)(inHotkey=%d)",
                   slotType, boardType, comNo, point.penID, point.MTPenID, point.OrgX, point.OrgY, point.pixX,
                   point.pixY, point.penType, point.inHotkey);
    Pub_CalcPenDownSpeed(point.MTPenID, point.penType, 0);
    deliver(pageReceivers().testPagePoint, comNo, boardType, point);
}

void DuzoRaruvComm::GetTestButton(int comNo, TESTBUTTONINFO button)
{
    testPageBoardCheck(comNo);
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::GetTestButton", 6,
                   "  GetTestButton: comNo(%d), buttonNo(%d), posFlag(%d), offX(%d), offY(%d), parm1(%d), parm2(%d)",
                   comNo, button.buttonNo, button.posFlag, button.offX, button.offY, button.parm1, button.parm2);
    // Values outside 0 to 2 have no drawing and end here, though the board check above has already
    // taken place.
    if (button.posFlag >= 0 && button.posFlag <= 2)
        deliver(pageReceivers().testPageKey, button.posFlag, button);
}

// Each page undoes the unfinished touch in its own way: the calibration pages 1 and 3 reset their
// collected points, the test page 2 draws the pen-up state. Other pages are not told.
void DuzoRaruvComm::PenLeftBoard(int comNo)
{
    const char *fn = "DuzoRaruvComm::PenLeftBoard";
    Pub_LogMessage(LOG_GUI, fn, 6, "PenLeftBoard!!!comNo == %d, gui_WidgetType == %d", comNo, gui_WidgetType);
    const PageReceivers &r = pageReceivers();
    if (gui_WidgetType == 1) {
        Pub_LogMessage(LOG_GUI, fn, 6, "PenLeftBoard!!!, Calibrate Page!! comNo == %d", comNo);
        deliver(r.calibrateResetPoints);
    } else if (gui_WidgetType == 2) {
        Pub_LogMessage(LOG_GUI, fn, 6, "PenLeftBoard!!!!, HotkeyTest Page !!! comNo == %d", comNo);
        testPageBoardCheck(comNo);
        deliver(r.testPagePenUp);
    } else if (gui_WidgetType == 3) {
        Pub_LogMessage(LOG_GUI, fn, 6, "PenLeftBoard ----------gui_WidgetType == 3");
        deliver(r.hotkeyCalibrateResetPoints);
    }
}

void DuzoRaruvComm::DoCalibrate(int value)
{
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::DoCalibrate", 6, "DoCalibrate(%d)!!!!", value);
    SetScreenDialog();
}

// Raises the quit call-out of the open calibration page. comNo is only logged, so a quit from any
// board ends the page.
void DuzoRaruvComm::QuitCalibrate(int comNo)
{
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::QuitCalibrate", 6, "RightButtonDown, quit calibrate");
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::QuitCalibrate", 6, "comNo == %d", comNo);
    const PageReceivers &r = pageReceivers();
    if (gui_WidgetType == 1)
        deliver(r.calibrateQuit);
    else if (gui_WidgetType == 3)
        deliver(r.hotkeyCalibrateQuit);
    else if (gui_WidgetType == 4)
        deliver(r.complexQuit);
}

void DuzoRaruvComm::RefreshMenu()
{
    Pub_LogMessage(LOG_GUI, "DuzoRaruvComm::RefreshMenu", 6, "Receive RefreshMenu SIGNAL");
    Gui_UpdateMenu();
}

void DuzoRaruvComm::RefreshIRGui() {}

void DuzoRaruvComm::RefreshCapGui() {}

void DuzoRaruvComm::SlotMessageWidget(QString title, QString text)
{
    // At most one message window exists: the previous one goes first, and deleting a null pointer
    // does nothing.
    delete m_messageWidget.data();
    m_messageWidget = new MessageWidget;
    m_messageWidget->ShowMessage(title, text);
}

void DuzoRaruvComm::SlotTipsWidget(QString text, int seconds, QWidget *parent)
{
    // A tip with a parent may already be gone with it; the guarded pointer then reads empty.
    delete m_tipsWidget.data();
    m_tipsWidget = new TipsWidget(text, seconds, parent);
    m_tipsWidget->show();
}

void DuzoRaruvComm::SlotDriverVersionIncorret()
{
    // The version call-out is optional; without it the message appears with no version after it.
    const auto &version = slate::shell::shellLinks().firmwareDriverVersion;
    slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(775) + (version ? version() : QString()),
                          QMessageBox::Ok, QMessageBox::Ok);
}

namespace {

QString otherDriverFolder()
{
    return QString::fromUtf8(g_szMervoDriverPath);
}

} // namespace

// Mode 0 changes nothing, mode 1 replaces this process with the other driver, and mode 2 starts
// the timer, whose first check comes one full period (30 s) later. Other values are ignored.
void DuzoRaruvComm::CheckBoard()
{
    const char *fn = "DuzoRaruvComm::CheckBoard";
    switch (g_nCheckBoardFlag) {
    case 0:
        Pub_LogMessage(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 0, remain the same as normal");
        break;
    case 1: {
        Pub_LogMessage(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 1, will run Mervo Driver and quit slate_daemon");
        const QString folder = otherDriverFolder();
        const QByteArray f8 = folder.toUtf8();
        // Tested before anything is stopped, so with a missing folder this program simply carries
        // on.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exists", f8.constData());
            break;
        }
        Pub_LogMessage(LOG_GUI, fn, 6, "File: %s exist, will run it", f8.constData());
        // The new program must find its board free and the settings written: stop and save as
        // the quit does before the process is replaced.
        StopAndSaveForHandOver();
        const auto &exec = slate::shell::shellLinks().execProgram;
        // On success exec does not return, so the lines below are reached only when the start
        // failed or the call-out is empty.
        if (exec)
            exec(QDir(folder).filePath(QString::fromLatin1(kOtherDriverProgram)), folder);
        // Still here: the other program could not be started; go on as in mode 0.
        Pub_LogMessage(LOG_GUI, fn, 3, "start %s failed, remain the same as normal", kOtherDriverProgram);
        Pub_StartScan();
        g_gui_nIsScanning = 1;
        break;
    }
    case 2:
        Pub_LogMessage(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 2, will start checkBoardTimer !");
        m_checkTimer->start(kCheckBoardPeriodMs);
        break;
    default:
        break;
    }
}

// One tick of the board check. While scanning, a board in the pool ends the check; otherwise the
// scan stops and the other driver is started. Later ticks find scanning off and ask that driver:
// "no board" brings the scan back here, "holds the board" ends this program, anything else waits
// for the next tick. Started with scanning on, the scan therefore has 30 s to find a board, and
// the other driver is first asked at 60 s.
void DuzoRaruvComm::DealWithCheckBrdTimeout()
{
    const char *fn = "DuzoRaruvComm::DealWithCheckBrdTimeout";
    Pub_LogMessage(LOG_GUI, fn, 6, "Enter DealWithCheckBrdTimeout function, g_gui_nIsScanning == %d",
                   int(g_gui_nIsScanning));
    // Handing the board over ends this program: not while the burn tool writes to a board (the
    // timer asks again next period).
    if (BurnJobHoldsQuit(fn))
        return;
    const QByteArray cfg = UserConfigFile();
    if (g_gui_nIsScanning == 1) {
        if (g_cPool.m_nTotalNum > 0) {
            Pub_LogMessage(LOG_GUI, fn, 6,
                           "Our slate_daemon could recognize the board, will set g_nCheckBoardFlag to 0 !!");
            g_nCheckBoardFlag = 0;
            ChangeConfigInfo("COMMON/checkboard", 0, cfg.constData());
            m_checkTimer->stop();
            Pub_LogMessage(LOG_GUI, fn, 6, "stop checkBoardTimer !!!");
            return;
        }
        // The scan has to stop before the other driver starts, or both would reach for the same
        // board. Clearing the flag moves the next tick on to the asking phase.
        Pub_StopScan();
        g_gui_nIsScanning = 0;
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "DeviceScan_Stop, will run Mervo driver, and our slate_daemon will remain running");
        const QString folder = otherDriverFolder();
        const QString program = QDir(folder).filePath(QString::fromLatin1(kOtherDriverProgram));
        const QByteArray p8 = program.toUtf8();
        // With an empty folder the program path would be relative and looked up in the working
        // directory, hence the separate test.
        if (!folder.isEmpty() && QFileInfo(program).isFile()) {
            Pub_LogMessage(LOG_GUI, fn, 6, "File: %s exist, will run it", p8.constData());
            const auto &start = slate::shell::shellLinks().startProgram;
            if (!start || !start(program, {}, folder))
                Pub_LogMessage(LOG_GUI, fn, 3, "start %s failed", p8.constData());
        } else {
            Pub_LogMessage(LOG_GUI, fn, 3, "File: %s not exists", p8.constData());
        }
        return;
    }

    slate::bus::MessageBus &bus = slate::bus::messageBus();
    const slate::bus::WindowHandle other =
        bus.findWindow(QString::fromLatin1(kOtherDriverClass), QString::fromUtf8(kOtherDriverTitle));
    if (!other) {
        Pub_LogMessage(LOG_GUI, fn, 6, "hWnd == NULL, Mervo Window not found");
        return;
    }
    // A peer that does not answer in time counts as any other reply: ask again next tick.
    slate::bus::LRESULT reply = 0;
    // The reply to the registration is not looked at. By the constants, both sends and the pause
    // can hold the GUI thread for about 2000 + 200 + 2000 = 4200 ms.
    bus.sendMessageTimeout(other, WM_BOARD_COMM, kBoardCommRegister, 0, kOtherDriverSendTimeoutMs, &reply);
    slate::sleepMs(kBetweenQueriesMs);
    // Cleared so that the registration's answer cannot pass for the query's when the query times
    // out; 0 matches neither 0xA0 nor 0xA1.
    reply = 0;
    bus.sendMessageTimeout(other, WM_BOARD_COMM, kBoardCommQuery, 0, kOtherDriverSendTimeoutMs, &reply);
    if (reply == kReplyNoBoard) {
        Pub_LogMessage(LOG_GUI, fn, 6,
                       "Mervo Driver could not  recognize the board, will exit Mervo Driver!! Our Driver will run "
                       "normal !");
        m_checkTimer->stop();
        // Posted, not sent, so this thread does not wait for the other driver to close.
        bus.postMessage(other, slate::bus::WM_CLOSE, 0, 0);
        PubInit();
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    } else if (reply == kReplyHoldsBoard) {
        Pub_LogMessage(LOG_GUI, fn, 6, "Mervo Driver connect the board OK!!! will set g_nCheckBoardFlag to 1");
        m_checkTimer->stop();
        // Stored as well as set: with flag 1, CheckBoard goes straight to the other driver without
        // the timer phase.
        g_nCheckBoardFlag = 1;
        ChangeConfigInfo("COMMON/checkboard", 1, cfg.constData());
        Pub_LogMessage(LOG_GUI, fn, 6, "Mervo Driver connect the board OK!!! Our slate_daemon will quit");
        const PoolHooks &h = poolHooks();
        if (h.endSocketThread) {
            Pub_LogMessage(LOG_GUI, fn, 6, "Quit app.  EndSocketThread().....");
            h.endSocketThread();
        } else {
            Pub_LogMessage(LOG_GUI, fn, 3, "Quit app.  EndSocketThread not available");
        }
        if (h.threadsStop) {
            Pub_LogMessage(LOG_GUI, fn, 6, "Threads_Stop().....");
            h.threadsStop();
        } else {
            Pub_LogMessage(LOG_GUI, fn, 3, "Threads_Stop not available");
        }
        StopPeripheralThreads();
        // Comes after the stops above because they still write log lines.
        Pub_EndLogFiles();
        m_quitDone = true;
        QCoreApplication::exit(0);
    }
}

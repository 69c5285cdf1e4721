// The tray's tool-window slots, the About box, the calibration and test entries, the toggles and
// the two disconnect timers.

#include "core/configdir.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "boards/families/flash_requests.h"
#include "factorytest/burnboardinfo.h"
#include "factorytest/firmupgrade.h"
#include "platform/prompts.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

// Supplies the log name when a caller of OpenToolWindow passes a null nullLog, as SetScreenDialog
// does. A slot without a case here still logs a usable line through the default.
const char *toolName(ToolWindow w)
{
    switch (w) {
    case ToolWindow::SetScreen:
        return "SetScreen";
    case ToolWindow::Calibrate:
        return "Calibrate";
    case ToolWindow::HotKeyTest:
        return "HotKeyTest";
    case ToolWindow::Update:
        return "VekUpdate";
    case ToolWindow::FirmUpgrade:
        return "FirmUpgrade";
    case ToolWindow::BurnBoardInfo:
        return "BurnBoardInfo";
    default:
        return "tool window";
    }
}

// Closes both the text built from the connected boards and the fallback text in About(), so the
// two end alike. Manufacture number 17 gets three paragraphs (texts 654 to 656), other numbers the
// single text 90.
QString aboutTail(int m)
{
    return m == 17 ? QStringLiteral("<p>") + GetLangStr(654) + QStringLiteral("<p>") + GetLangStr(655) +
                         QStringLiteral("<p>") + GetLangStr(656)
                   : QStringLiteral("<p>") + GetLangStr(90);
}

} // namespace

QString BoardAboutText(bool withReleaseLine)
{
    // The manufacture number is an offset into the language texts: m + 30 gives the heading and m
    // + 60 the words before the version, so m = 12 uses texts 42 and 72. A new number needs both
    // entries.
    const int m = g_nManufacture;
    QString text = QStringLiteral("<p>") + GetLangStr(m + 30) + QStringLiteral("<p>");
    if (withReleaseLine && g_nRelease == 0)
        text += QStringLiteral("<h3><font color='red'>") + GetLangStr(692) + QStringLiteral("</font></h3><p>");
    const QString version = QString::fromLatin1(g_szDriverVersion);
    text += GetLangStr(93) + GetLangStr(m + 60) + version;
    // Goes over all slots and tests each one, because used slots need not be contiguous. With no
    // slot in use the result is just the heading, the version and the tail.
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        // Neither flag depends on the slot, so one notice stands in for the details of the
        // remaining boards, and the break keeps it from being repeated for each used slot.
        if (g_nSupportOtherBrd == 1 && otherboardtype == 1) {
            text += QStringLiteral("<p>") + GetLangStr(713) + QStringLiteral("<p></p>");
            break;
        }
        QString desc, hardVersion, sn;
        // A nonzero answer means there is no description for this slot; the board is left out and
        // the others are still listed.
        if (g_cPool.GetConnectDesc(seq, desc, hardVersion, sn) != 0)
            continue;
        Pub_LogMessage(LOG_GUI, "MainWindow::About", 6,
                       "dversion(gui_seqNo=%d, dversion=%s, hardVersion=%s,boardType=%s,SN=%s)!!!!", seq,
                       version.toUtf8().constData(), hardVersion.toUtf8().constData(), desc.toUtf8().constData(),
                       sn.toUtf8().constData());
        text += QStringLiteral("<p>") + desc + hardVersion + QStringLiteral("<p>") +
                (m == 17 ? QStringLiteral("Model: Quorrin  Quorrin-0578") : QStringLiteral(" SN: ") + sn) +
                QStringLiteral("</p>");
    }
    return text + aboutTail(m);
}

// About() shows this file when no board is connected, so it has to be written while the boards are
// still in the pool. Written with an empty pool, it would hold no board details. The red release
// line is left out, and About() reads the bytes back as UTF-8.
void SaveAboutInfoToFile()
{
    QFile f(QString::fromUtf8(g_szConfigPath) + QStringLiteral("/about.dat"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Pub_LogMessage(LOG_GUI, "SaveAboutInfoToFile", 3, "open %s failed", f.fileName().toUtf8().constData());
        return;
    }
    f.write(BoardAboutText(false).toUtf8());
    // Owner-only, like every other file of the settings folder.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Creates the window through the slot's registered factory, remembers it and raises
// g_nDialogShowing, but does not show it: callers finish their set-up and call show() themselves.
// The flag is not lowered here; the window's close path must do that, as the windowClosed links
// do, or later calls keep answering null. A null answer can mean either that another tool is open,
// which is not logged, or that creation failed.
QWidget *MainWindow::OpenToolWindow(ToolWindow which, const char *slot, const char *nullLog, QWidget *parent)
{
    if (g_nDialogShowing)
        return nullptr;
    const ToolWindowFactory factory = ToolWindowFactoryFor(which);
    // A slot without a factory and a factory that answers null end the same way: a log line, with
    // the flag and the remembered window untouched, so other tools can still be opened.
    QWidget *w = factory ? factory(parent) : nullptr;
    if (!w) {
        if (nullLog)
            Pub_LogMessage(LOG_GUI, slot, 3, "%s", nullLog);
        else
            Pub_LogMessage(LOG_GUI, slot, 3, "%s cannot be created", toolName(which));
        return nullptr;
    }
    // The slot is a QPointer: it turns null by itself when the window is destroyed, so it does not
    // keep the window alive or dangle.
    m_toolWindows[size_t(which)] = w;
    g_nDialogShowing = 1;
    return w;
}

void MainWindow::SetScreenDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetScreen, "MainWindow::SetScreenDialog", nullptr))
        w->show();
}

void MainWindow::SimulateHotkeyDialog()
{
    if (QWidget *w =
            OpenToolWindow(ToolWindow::SimulateHotkey, "MainWindow::SimulateHotkeyDialog", "simulateHotkey == NULL"))
        w->show();
}

void MainWindow::SetIRParamDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetIRParam, "MainWindow::SetIRParamDialog", "setIrParam == NULL"))
        w->show();
}

void MainWindow::SetLanParamDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetLanParam, "MainWindow::SetLanParamDialog", "setLanParam == NULL"))
        w->show();
}

void MainWindow::SetWirelessDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetWireless, "MainWindow::SetWirelessDialog", "setWireless == NULL")) {
        w->show();
        // The timeout can only arrive once control is back in the event loop, so the window has
        // been shown before the timer's work begins.
        m_showNodeTimer->start(1);
    }
}

void MainWindow::PktLossTestDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::PktLossTest, "MainWindow::PktLossTestDialog", "pktLossTest == NULL")) {
        w->show();
        Pub_LogMessage(LOG_GUI, "MainWindow::PktLossTestDialog", 6, "    start disconnectTimer!!");
        // Started after show() for the same reason: DealWithDisconnect stops this timer, takes the
        // boards away and only then enables the window's start button.
        m_disconnectTimer->start(1);
    }
}

void MainWindow::RemoteDiagnoseDialog()
{
    if (QWidget *w =
            OpenToolWindow(ToolWindow::RemoteDiagnose, "MainWindow::RemoteDiagnoseDialog", "remoteDiagnose == NULL")) {
        // Set only once the window exists, so a failed opening does not leave it on. While it is 1
        // the pool's diagnosisWindowOpen hook answers true.
        g_gui_nRemoteDiagnosing = 1;
        w->show();
    }
}

void MainWindow::SetConfigDialog()
{
    // A window still waiting for its burn when it closed goes when the next one opens.
    const QPointer<QWidget> previous = m_toolWindows[size_t(ToolWindow::SetConfig)];
    // The previous window has to be copied out before this call, because OpenToolWindow overwrites
    // the slot with the new one.
    if (QWidget *w = OpenToolWindow(ToolWindow::SetConfig, "MainWindow::SetConfigDialog", "setConfig == NULL")) {
        // The pointer is already null if the closed window has deleted itself. A window still on
        // screen is left alone, and the comparison with w protects a factory that hands out the
        // same window again. deleteLater puts the deletion off until the event loop runs.
        if (previous && previous != w && !previous->isVisible())
            previous->deleteLater();
        w->show();
    }
}

void MainWindow::DealWithSetAP()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetAP, "MainWindow::DealWithSetAP", "setAP == NULL"))
        w->show();
}

void MainWindow::DealWithSetProjector()
{
    if (QWidget *w =
            OpenToolWindow(ToolWindow::SetProjector, "MainWindow::DealWithSetProjector", "setProjector == NULL"))
        w->show();
}

void MainWindow::DealWithCapSen()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::SetCapSensitivity, "MainWindow::DealWithCapSen", "setCapSen == NULL"))
        w->show();
}

void MainWindow::LightTestDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::LightTest, "MainWindow::LightTestDialog", "lightTest == NULL")) {
        // The scan is stopped only after the window was created, so a failed opening leaves
        // discovery running. The flag is lowered together with the call to keep it in step with
        // the real scan state.
        if (g_gui_nIsScanning == 1) {
            Pub_StopScan();
            g_gui_nIsScanning = 0;
        }
        w->show();
    }
}

void MainWindow::LinearTestDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::LinearTest, "MainWindow::LinearTestDialog", "linearTest == NULL")) {
        // Changing the window flags hides a widget in Qt, so this must come before show().
        w->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        w->move(g_nMainStartX, g_nMainStartY);
        w->resize(g_nMainScreenX, g_nMainScreenY);
        // gui_seqNo is a pool slot while the Pub_ calls take the board's comNo, hence the
        // translation. If the slot is not in use, -1 is passed on instead of a number left in the
        // pool entry.
        const int comNo = g_cPool.IsUsed(gui_seqNo) ? g_cPool.ConInfo[gui_seqNo].comNo : -1;
        Pub_LogMessage(LOG_GUI, "MainWindow::LinearTestDialog", 6, "  Enter LinearTest Page, comNo(%d)", comNo);
        Pub_StartLinearTest(comNo);
        w->show();
    }
}

void MainWindow::MultiIRTestDialog()
{
    if (QWidget *w = OpenToolWindow(ToolWindow::MultiIRTest, "MainWindow::MultiIRTestDialog", "multiIRTest == NULL")) {
        // The dialog's windowClosed link puts this back to -1; the linear test uses 5 in the same
        // variable.
        gui_WidgetType = 6;
        // Start waits until every board is disconnected; the test's connection is polled.
        QMetaObject::invokeMethod(w, "SetStartBtnEnabled", Q_ARG(bool, false));
        // These methods are called by name because only a QWidget pointer is known here. A renamed
        // method would still compile and just fail at run time with a Qt warning, so the names
        // must match the dialog's.
        QMetaObject::invokeMethod(w, "FocusStartBtn");
        QMetaObject::invokeMethod(w, "StartCheckConnectTimer", Q_ARG(int, 1));
        w->show();
        Pub_LogMessage(LOG_GUI, "MainWindow::MultiIRTestDialog", 6, "    start multiIRDisconnectTimer!!");
        // DealWithMultiIRDisconnect stops this timer, disconnects the boards and then enables the
        // start button that was disabled above.
        m_multiIRDisconnectTimer->start(1);
    }
}

// Does the work of OpenToolWindow by hand because the flag has to be raised before the factory
// runs. If the update ended and cleared the flag inside the factory, OpenToolWindow would raise it
// again afterwards and block the other tools.
void MainWindow::CheckUpdate()
{
    if (g_nDialogShowing)
        return;
    const ToolWindowFactory factory = ToolWindowFactoryFor(ToolWindow::Update);
    if (!factory) {
        Pub_LogMessage(LOG_GUI, "MainWindow::CheckUpdate", 3, "VekUpdate cannot be created");
        return;
    }
    // The update clears the flag itself on each of its end paths.
    g_nDialogShowing = 1;
    QWidget *w = factory(this);
    if (!w) {
        // Without a window nothing is left to lower the flag later, so it is lowered here.
        g_nDialogShowing = 0;
        return;
    }
    m_toolWindows[size_t(ToolWindow::Update)] = w;
    w->setMaximumSize(0, 0);
    w->showMinimized();
    w->show();
}

namespace {

// The flash protocol of the board the burn tool would work on, or -1 with a warning box when no
// board answers the question.
int BurnProtocolOfBoard(const char *fn)
{
    int protocol = 0;
    // Any nonzero result counts as failure, whatever was written to protocol. Failure is answered
    // as -1 because 0 is a valid answer: a board with the old flash protocol.
    if (DetectNewFlashProtocol_Start(&protocol) != 0) {
        slate::prompts().show(QMessageBox::Warning, GetLangStr(671), QStringLiteral("没有连接白板或者白板异常"));
        Pub_LogMessage(LOG_GUI, fn, 3, "  No hid device found or hid device error");
        return -1;
    }
    return protocol;
}

} // namespace

void MainWindow::FirmwareUpgradeDialog()
{
    static const char *fn = "MainWindow::FirmwareUpgradeDialog";
    // The flash protocol question of the burn entries needs the burn tools; without them the
    // entry is disabled and does nothing.
    if (!ToolWindowAvailable(ToolWindow::FirmUpgrade)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "firmUpgrade == NULL");
        return;
    }
    // OpenToolWindow makes this test too, but making it first means that no board is questioned
    // and no warning box appears while another tool is open.
    if (g_nDialogShowing)
        return;
    const int protocol = BurnProtocolOfBoard(fn);
    if (protocol < 0)
        return;
    Pub_LogMessage(LOG_GUI, fn, 6, " BurnProtocol:%d", protocol);
    // Only boards with a nonzero protocol can be upgraded here. A board answering 0 is served by
    // BurnBoardInfoDialog through its board-information page.
    if (protocol == 0) {
        slate::prompts().show(QMessageBox::Warning, GetLangStr(671), QStringLiteral("连接的白板不支持新式烧录"));
        Pub_LogMessage(LOG_GUI, fn, 3, "  Burnprotocol is old, FirmwareUpgrade not supported");
        return;
    }
    if (QWidget *w = OpenToolWindow(ToolWindow::FirmUpgrade, fn, "firmUpgrade == NULL")) {
        // Discovery stops only once the burn window exists. The window's close link starts it
        // again when g_nNeedConnect is 1.
        StopScan();
        if (auto *burn = qobject_cast<FirmUpgrade *>(w))
            burn->SetDeviceKind(protocol);
        w->show();
    }
}

void MainWindow::BurnBoardInfoDialog()
{
    static const char *fn = "MainWindow::BurnBoardInfoDialog";
    // The model burn window: made once and kept; it serves boards of either flash protocol.
    static QPointer<FirmUpgrade> modelBurn;
    // The model burn window is not entered in m_toolWindows, so its own visibility is tested in
    // addition to the flag.
    if (g_nDialogShowing || (modelBurn && modelBurn->isVisible()))
        return;
    const int protocol = BurnProtocolOfBoard(fn);
    if (protocol < 0)
        return;
    Pub_LogMessage(LOG_GUI, fn, 6, "BurnProtocol:%d", protocol);
    // The protocol chooses the window: a nonzero value, such as 2, opens the kept model burn
    // window, while 0 falls through to the board-information page below.
    if (protocol != 0) {
        if (!modelBurn)
            modelBurn = new FirmUpgrade(QStringLiteral("固件和配置烧录"), 1);
        // The same window is shown again at each opening, so it is reset and told the current
        // board's protocol before it appears.
        modelBurn->ResetWindow();
        modelBurn->SetDeviceKind(protocol);
        StopScan();
        // This path does not go through OpenToolWindow and must raise the flag itself. The burn
        // window's close link lowers both this flag and the burn mode.
        g_nDialogShowing = 1;
        g_gui_nBurnMode = 1; // the burn window mode
        modelBurn->show();
        return;
    }
    if (!ToolWindowAvailable(ToolWindow::BurnBoardInfo)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "BurnBoardInfo cannot be created");
        return;
    }
    if (QWidget *w = OpenToolWindow(ToolWindow::BurnBoardInfo, fn, "BurnBoardInfo == NULL")) {
        if (g_gui_nIsScanning == 1) {
            Pub_StopScan();
            g_gui_nIsScanning = 0;
        }
        StartBoardInfoMode();
        // The mode is 2 when g_nReadFlash is 1 and otherwise 1. Either value makes the pool's
        // burnInProgress hook answer true until the page's close link sets it back to 0.
        g_gui_nBurnMode = g_nReadFlash == 1 ? 2 : 1;
        // The factory returns one kept page, so it has to be prepared again before every showing.
        if (auto *page = qobject_cast<BurnBoardInfo *>(w))
            page->PrepareForShow();
        w->show();
    }
}

// Stands outside the one-window rule: it neither tests nor raises g_nDialogShowing. The callers
// check that the page is available and start calibration on the boards before they come here.
void MainWindow::OpenCalibratePage(const char *slot, int calibrateMode, const QRect &area)
{
    const ToolWindowFactory factory = ToolWindowFactoryFor(ToolWindow::Calibrate);
    QWidget *page = factory ? factory(nullptr) : nullptr;
    if (!page) {
        Pub_LogMessage(LOG_GUI, slot, 3, "Calibrate cannot be created");
        return;
    }
    m_toolWindows[size_t(ToolWindow::Calibrate)] = page;
    page->setWindowFlags(Qt::FramelessWindowHint);
    // Written before OnInitDialog so that the page's initialisation already sees the new mode.
    g_gui_nCalibrateMode = calibrateMode;
    page->move(area.topLeft());
    page->resize(area.size());
    // The direct connection runs both methods inside this call, after the geometry is set and
    // before the page is shown. A queued call would run only after show().
    QMetaObject::invokeMethod(page, "OnInitDialog", Qt::DirectConnection);
    QMetaObject::invokeMethod(page, "StartFlashTimer", Qt::DirectConnection);
    Pub_LogMessage(LOG_GUI, slot, 6, "calibrate->OnInitDialog() ok");
    page->show();
    Pub_LogMessage(LOG_GUI, slot, 6, "calibrate->show() ok");
}

namespace {

QRect mainScreenRect()
{
    // The start values place the main screen on the desktop and need not be zero: a 1280 by 800
    // screen starting at 1920, 0 covers x 1920 to 3199.
    return QRect(g_nMainStartX, g_nMainStartY, g_nMainScreenX, g_nMainScreenY);
}

// Puts every connected board into calibration mode on the whole main screen; false when a board
// refuses.
bool startCalibrateAllBoards(const char *slot)
{
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        const int comNo = g_cPool.ConInfo[seq].comNo;
        // Only the answer 1 is a refusal. The first one ends the loop, and the callers then open
        // no page.
        if (Pub_StartCalibrate(comNo) == 1) {
            Pub_LogMessage(LOG_GUI, slot, 3, "Pub_StartCalibrate(),return 1,can't begin Calibrate");
            return false;
        }
        // Takes the size first and the origin second, the reverse of the QRect above.
        Pub_SetScreenParm(comNo, g_nMainScreenX, g_nMainScreenY, g_nMainStartX, g_nMainStartY);
        // Ends up naming the last used slot: with slots 0 and 2 in use it is 2. HotKeytest later
        // shows that board.
        gui_seqNo = seq;
    }
    // An empty pool also gets here, with gui_seqNo unchanged, so the page opens even when no board
    // is connected.
    return true;
}

// Has to be asked before any board is touched. OpenCalibratePage would notice a missing page only
// after the boards had been told to calibrate.
bool calibratePageAvailable(const char *slot)
{
    if (ToolWindowAvailable(ToolWindow::Calibrate))
        return true;
    Pub_LogMessage(LOG_GUI, slot, 3, "Calibrate cannot be created");
    return false;
}

} // namespace

void MainWindow::DealWithLeftCalibrate()
{
    if (!calibratePageAvailable("MainWindow::DealWithLeftCalibrate"))
        return;
    g_gui_nBoardPosition = 1;
    // The request goes to comNo 0 in every mode, since it is the first operand. With g_nDualMode 3
    // a refusal is accepted and the page opens anyway.
    if (Pub_StartCalibrate(0) == 1 && g_nDualMode != 3) {
        Pub_LogMessage(LOG_GUI, "MainWindow::DealWithLeftCalibrate", 3,
                       "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    // On a 1920 by 1080 main screen starting at 0, 0 the page covers 960 by 1080 from the left
    // edge; the right-hand entry starts at x 960 with the same size.
    OpenCalibratePage("MainWindow::DealWithLeftCalibrate", 0, QRect(g_nMainStartX, g_nMainStartY, g_nMainScreenX / 2, g_nMainScreenY));
}

void MainWindow::DealWithRightCalibrate()
{
    if (!calibratePageAvailable("MainWindow::DealWithRightCalibrate"))
        return;
    // The position is 2 here and 1 for the left half, and it is set before calibration is
    // requested.
    g_gui_nBoardPosition = 2;
    if (Pub_StartCalibrate(0) == 1 && g_nDualMode != 3) {
        Pub_LogMessage(LOG_GUI, "MainWindow::DealWithRightCalibrate", 3,
                       "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    OpenCalibratePage("MainWindow::DealWithRightCalibrate", 0,
                      QRect(g_nMainStartX + g_nMainScreenX / 2, g_nMainStartY, g_nMainScreenX / 2, g_nMainScreenY));
}

void MainWindow::DealWithNoDriverCalibrate()
{
    if (!calibratePageAvailable("MainWindow::DealWithNoDriverCalibrate") ||
        !startCalibrateAllBoards("MainWindow::DealWithNoDriverCalibrate"))
        return;
    OpenCalibratePage("MainWindow::DealWithNoDriverCalibrate", 2, mainScreenRect());
    // SlotEnterCalibratePageDirectely sets this to 0, so it tells the two whole-screen entries
    // apart after the page is open.
    g_gui_nNoDriverCalibrate = 1;
}

void MainWindow::SlotValdorBoardCalibrate()
{
    SlotEnterCalibratePageDirectely(0);
}

void MainWindow::SlotEnterCalibratePageDirectely(int mode)
{
    if (!calibratePageAvailable("MainWindow::SlotEnterCalibratePageDirectely") ||
        !startCalibrateAllBoards("MainWindow::SlotEnterCalibratePageDirectely"))
        return;
    OpenCalibratePage("MainWindow::SlotEnterCalibratePageDirectely", mode, mainScreenRect());
    g_gui_nNoDriverCalibrate = 0;
}

void MainWindow::HotKeytest()
{
    Pub_LogMessage(LOG_GUI, "MainWindow::HotKeytest", 6, "Enter MainWindow::HotKeytest()");
    const ToolWindowFactory factory = ToolWindowFactoryFor(ToolWindow::HotKeyTest);
    if (!factory) {
        Pub_LogMessage(LOG_GUI, "MainWindow::HotKeytest", 3, "HotKeyTest cannot be created");
        return;
    }
    // The page shows the board of the last calibration; without one, the first connected board.
    if (gui_seqNo < 0 || !g_cPool.IsUsed(gui_seqNo)) {
        // A negative answer means that no slot is in use; gui_seqNo then keeps its value and the
        // page still opens.
        const int first = g_cPool.GetValidSeq(0);
        if (first >= 0)
            gui_seqNo = first;
    }
    Pub_StartTestMode();
    Pub_LogMessage(LOG_GUI, "MainWindow::HotKeytest", 6, "  current workmode:%d", int(g_nWorkMode));
    // The change to work mode 3 is requested only when the mode is a different one.
    if (g_nWorkMode != 3)
        Pub_RequestWorkMode(3);
    QWidget *page = factory(nullptr);
    if (!page) {
        Pub_LogMessage(LOG_GUI, "MainWindow::HotKeytest", 3, "HotKeyTest == NULL");
        return;
    }
    m_toolWindows[size_t(ToolWindow::HotKeyTest)] = page;
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->move(g_nMainStartX, g_nMainStartY);
    page->resize(g_nMainScreenX, g_nMainScreenY);
    // Runs at once, after the resize, so the page is drawn for the full main screen before it
    // becomes visible.
    QMetaObject::invokeMethod(page, "drawTestPage", Qt::DirectConnection);
    page->show();
}

void MainWindow::About()
{
    if (g_nDialogShowing == 1)
        return;
    // Held until the end of the function, which keeps the tool-window slots from opening anything
    // while the About box is up.
    g_nDialogShowing = 1;
    const QString aboutPath = QString::fromUtf8(g_szConfigPath) + QStringLiteral("/about.dat");
    Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "File:about.dat full path: %s", aboutPath.toUtf8().constData());
    if (gui_seqNo == -1)
        gui_seqNo = 0;

    const int m = g_nManufacture;
    const QString version = QString::fromLatin1(g_szDriverVersion);
    const QString tail = aboutTail(m);
    QString text;
    // With boards in the pool the text is built afresh, including the release line. Otherwise the
    // text last saved by SaveAboutInfoToFile is used.
    if (g_cPool.m_nTotalNum > 0) {
        text = BoardAboutText(true);
        Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "drstr == %s", text.toUtf8().constData());
    } else {
        if (!QFileInfo::exists(aboutPath))
            Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "file:%s not exists", "about.dat");
        QFile f(aboutPath);
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
        else
            Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "aboutInfoFile open error !");
        // Covers a missing, unreadable or empty file alike. The text is then put together from the
        // settings, with dashes around the place of the board details.
        if (text.isEmpty())
            text = QStringLiteral("<p>") + GetLangStr(m + 30) + QStringLiteral("<p>") + GetLangStr(93) +
                   GetLangStr(m + 60) + version + QStringLiteral("<p>------------------") +
                   (m == 17 ? QStringLiteral("Model: Quorrin") : QStringLiteral(" SN: ")) +
                   QStringLiteral("------------------") + tail;
        // Red marks a text that does not come from a board connected now.
        text = QStringLiteral("<h3><font color='red'>") + text + QStringLiteral("</font></h3>");
        Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "drstr from file read: %s", text.toUtf8().constData());
    }

    if (g_gui_aboutMsgBox) {
        static const struct
        {
            int m;
            const char *picture;
        } pictures[] = {
            {6, ":/images/tallpupil.png"}, {9, ":/images/plaxorlavex.png"},  {10, ":/images/vantrel.png"},
            {11, ":/images/olmark.png"},   {12, ":/images/plax.png"},        {13, ":/images/wendrix.png"},
            {15, ":/images/kvrn.png"},     {22, ":/images/ValdorBoard.png"}, {23, ":/images/ValdorBoard_RMCnt.png"}};
        g_gui_aboutMsgBox->setWindowTitle(m == 17 ? GetLangStr(657) : QStringLiteral("About"));
        g_gui_aboutMsgBox->setText(text);
        // Number 12 gets its picture from the table, while 14 is in range but not listed and gets
        // iconok.png. For 17 and for numbers outside 1 to 24 the box keeps the icon it had.
        if (m >= 1 && m <= 24 && m != 17) {
            QString picture = QStringLiteral(":/images/iconok.png");
            for (const auto &p : pictures)
                if (p.m == m)
                    picture = QString::fromLatin1(p.picture);
            g_gui_aboutMsgBox->setIconPixmap(QPixmap(picture));
        }
        RunAppMessageBox(g_gui_aboutMsgBox);
    }
    Pub_LogMessage(LOG_GUI, "MainWindow::About", 6, "  OS information:%s", qPrintable(QSysInfo::prettyProductName()));
    g_nDialogShowing = 0;
}

void MainWindow::ProblemReport() {}

void MainWindow::DealWithAutoRunCfg()
{
    // The flag, the system's auto-start entry and the menu text change together. Any value other
    // than 1 counts as off, so the first click turns auto-start on.
    if (g_gui_nAutoRun == 1) {
        g_gui_nAutoRun = 0;
        Pub_ConfigAppAutoStart(false);
        m_autoRunAction->setText(GetLangStr(605));
    } else {
        g_gui_nAutoRun = 1;
        Pub_ConfigAppAutoStart(true);
        m_autoRunAction->setText(GetLangStr(606));
    }
}

void MainWindow::DealWithDoubleSinglePen()
{
    // The pen-mode switch belongs to the IR HID reader; it takes the request between two reads.
    if (g_nPenMode == 2) {
        g_nPenMode = 1;
        m_penModeAction->setText(GetLangStr(211));
    } else {
        // Any value other than 2 leads here: starting from 0, the first click gives 2 and the
        // second gives 1.
        g_nPenMode = 2;
        m_penModeAction->setText(GetLangStr(212));
    }
}

void MainWindow::DealWithMTOptions()
{
    Pub_LogMessage(LOG_GUI, "MainWindow::DealWithMTOptions", 6, "Enter DealWithMTOptions, g_nEnableMT == %d",
                   g_nEnableMT);
    if (g_nEnableMT == 1) {
        g_nEnableMT = 0;
        m_mtAction->setText(GetLangStr(500));
    } else {
        g_nEnableMT = 1;
        m_mtAction->setText(GetLangStr(501));
    }
}

void MainWindow::DealWithTouchSupport()
{
    if (g_nEnableTouch == 1) {
        g_nEnableTouch = 0;
        m_touchAction->setText(GetLangStr(603));
    } else {
        g_nEnableTouch = 1;
        m_touchAction->setText(GetLangStr(604));
    }
    // Called last, so the icon is chosen with the new touch setting already in place.
    SetQicon();
}

void MainWindow::DealWithDisconnect()
{
    // Stopping the timer makes the disconnect run once per opening of the window.
    if (m_disconnectTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, "MainWindow::DealWithDisconnect", 6, "    stop disconnectTimer!!");
        m_disconnectTimer->stop();
    }
    // The packet-loss window keeps the allowed count and restores it when it closes.
    QWidget *w = toolWindow(ToolWindow::PktLossTest);
    // Must come before the count is zeroed: with 2 boards allowed, the window keeps 2 while the
    // global becomes 0. Saved later, it would keep 0 and have nothing to restore.
    if (w)
        w->setProperty("savedTotalConnect", g_nTotalConnectNum);
    // Zeroed before the disconnect, so the allowed count is already 0 while the boards are being
    // released.
    g_nTotalConnectNum = 0;
    DisconnectAllBrd();
    Pub_LogMessage(LOG_GUI, "MainWindow::DealWithDisconnect", 6, "Disconnect all board ok!!");
    // If the window has been destroyed meanwhile, the boards are still disconnected and only this
    // step is skipped.
    if (w)
        QMetaObject::invokeMethod(w, "SetStartButtonEnabled", Q_ARG(bool, true));
}

void MainWindow::DealWithMultiIRDisconnect()
{
    if (m_multiIRDisconnectTimer->isActive()) {
        Pub_LogMessage(LOG_GUI, "MainWindow::DealWithMultiIRDisconnect", 6, "    stop multiIRDisconnectTimer!!");
        m_multiIRDisconnectTimer->stop();
    }
    // The allowed connection count is left alone here, unlike in DealWithDisconnect, because the
    // multi-IR dialog polls for its own connection afterwards.
    DisconnectAllBrd();
    Pub_LogMessage(LOG_GUI, "MainWindow::DealWithMultiIRDisconnect", 6, "Disconnect all board ok!!");
    if (QWidget *w = toolWindow(ToolWindow::MultiIRTest)) {
        // Undoes the disabling done in MultiIRTestDialog, and only now that the boards have been
        // released.
        QMetaObject::invokeMethod(w, "SetStartBtnEnabled", Q_ARG(bool, true));
        QMetaObject::invokeMethod(w, "SetModelBoxEnabled", Q_ARG(bool, true));
    }
}

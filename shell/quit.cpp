// The orderly quit, freeing every board for a tool, the tray refresh, the wireless set-up start
// and the native-message hook.

#include "boards/families/vek_wireless.h"
#include "burning/burn_worker.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "input/companion/companion.h"
#include "input/sysinput/system_input.h"
#include "peripherals/peripheral_services.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "shell/shell_links.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Time the quit gives the system input to carry out the last pen releases.
constexpr int kOutputIdleMs = 2000;
// How often a quit that waits for a burn job looks again.
constexpr int kBurnJobCheckMs = 100;

// An empty hook is logged by name and passed over, so the remaining stop steps still run. The int
// a hook returns is not looked at.
void runHook(const std::function<int()> &hook, const char *name)
{
    if (hook)
        hook();
    else
        Pub_LogMessage(LOG_GUI, "DisconnectAllBrd", 3, "%s not available", name);
}

// Writes the running state into "serverconfig.dat", in this order.
void saveRunningState()
{
    using slate::settings::IniFile;
    IniFile f(QString::fromUtf8(UserConfigFile()), IniFile::System);
    // Unless g_nSaveLangType is 1 the key is not written, so this save leaves a stored language
    // alone.
    if (g_nSaveLangType == 1)
        f.setValue(QStringLiteral("LANGUAGE/Langtype"), g_nLanguage);
    f.setValue(QStringLiteral("CONNECTION/boardType"), g_nConnBoardType);
    f.setValue(QStringLiteral("CONNECTION/conntype"), g_nConnType);
    f.setValue(QStringLiteral("CONNECTION/port"), g_nConnPort);
    f.setValue(QStringLiteral("CONNECTION/baud"), g_nConnBaud);
    // The groups count from 1 while the array counts from 0: g_stBoardScr[0] goes to the
    // "BoardScreen1/" keys and g_stBoardScr[1] to the "BoardScreen2/" keys.
    for (int i = 0; i < 2; ++i) {
        const QString group = QStringLiteral("BoardScreen%1/").arg(i + 1);
        f.setValue(group + QStringLiteral("SN"), QString::fromUtf8(g_stBoardScr[i].SN));
        f.setValue(group + QStringLiteral("position"), g_stBoardScr[i].position);
    }
    f.setValue(QStringLiteral("COMMON/DUAL"), g_nDualMode);
    // These values, and those of the light test below, are written only while their test is
    // switched on.
    if (g_nMultiIRTest == 1) {
        f.setValue(QStringLiteral("COMMON/multiirbasic"), g_nMultiIRBasic);
        f.setValue(QStringLiteral("COMMON/multiirdiff"), g_nMultiIRDiff);
        f.setValue(QStringLiteral("COMMON/multiircompare"), g_nMultiIRCompare);
        f.setValue(QStringLiteral("PATH/MultiIRImgPath"), QString::fromUtf8(g_gui_szMultiIRImgPath));
    }
    if (g_nLightTest == 1) {
        f.setValue(QStringLiteral("PATH/LightImgPath"), QString::fromUtf8(g_gui_szLightImgPath));
        f.setValue(QStringLiteral("LightTest/minvaluepercent"), g_nLightMinValuePercent);
        f.setValue(QStringLiteral("LightTest/recvminangle"), g_nLightRecvMinAngle);
        f.setValue(QStringLiteral("LightTest/recvminvalue"), g_nLightRecvMinValue);
        f.setValue(QStringLiteral("LightTest/sendminangle"), g_nLightSendMinAngle);
        f.setValue(QStringLiteral("LightTest/sendminvalue"), g_nLightSendMinValue);
    }
    // Each rate is widened to double before it is written: the text carries the widened value.
    for (int i = 0; i < 8; ++i)
        f.setValue(QStringLiteral("EMIRPARAM/posrate%1").arg(i), double(g_afEM2IRPosRate[i]));
    const BOARDINFO &emir = g_stEMIRBoardInfo;
    // qstrnlen stops at the array size, so a field filled to its last byte without a closing zero
    // is still read within its bounds. The next two text fields are read the same way.
    f.setValue(QStringLiteral("EMIRPARAM/subtype"),
               QString::fromUtf8(emir.acSubType, int(qstrnlen(emir.acSubType, sizeof emir.acSubType))));
    f.setValue(QStringLiteral("EMIRPARAM/serialnum"),
               QString::fromUtf8(emir.acSerialNum, int(qstrnlen(emir.acSerialNum, sizeof emir.acSerialNum))));
    f.setValue(QStringLiteral("EMIRPARAM/bomno"),
               QString::fromUtf8(emir.acBomNo, int(qstrnlen(emir.acBomNo, sizeof emir.acBomNo))));
    f.setValue(QStringLiteral("EMIRPARAM/expresskey"), emir.nExpressKey);
    f.setValue(QStringLiteral("EMIRPARAM/lefthotkeynum"), emir.nLeftHotkeyNum);
    f.setValue(QStringLiteral("EMIRPARAM/righthotkeynum"), emir.nRightHotkeyNum);
    f.setValue(QStringLiteral("EMIRPARAM/bottomhotkeynum"), emir.nBottomHotkeyNum);
    f.setValue(QStringLiteral("EMIRPARAM/hotkeywidth"), emir.nHotkeyWidth);
    f.setValue(QStringLiteral("EMIRPARAM/hotkeyheight"), emir.nHotkeyHeight);
    f.setValue(QStringLiteral("EMIRPARAM/hotkeyinterval"), emir.nHotkeyInterval);
    // A failed write is only logged. Nothing is reported to the caller, so the quit goes on.
    if (!f.sync())
        Pub_LogMessage(LOG_GUI, "MainWindow::DealWithQuit", 3, "write %s failed", UserConfigFile().constData());
}

} // namespace

// Runs the four stop hooks in a fixed order and clears the scanning flag last. With an empty pool
// it returns at once: no hook runs and g_gui_nIsScanning keeps its value.
void DisconnectAllBrd()
{
    if (g_cPool.m_nTotalNum <= 0)
        return;
    const PoolHooks &h = poolHooks();
    Pub_LogMessage(LOG_GUI, "DisconnectAllBrd", 6, "EndSocketThread().....");
    runHook(h.endSocketThread, "EndSocketThread");
    Pub_LogMessage(LOG_GUI, "DisconnectAllBrd", 6, "DeviceScan_Stop().....");
    runHook(h.deviceScanStop, "DeviceScan_Stop");
    Pub_LogMessage(LOG_GUI, "DisconnectAllBrd", 6, "SmartPenDeviceScan_Stop.....");
    runHook(h.smartPenScanStop, "SmartPenDeviceScan_Stop");
    Pub_LogMessage(LOG_GUI, "DisconnectAllBrd", 6, "Threads_Stop().....");
    runHook(h.threadsStop, "Threads_Stop");
    g_gui_nIsScanning = 0;
}

// Picks the tray icon from the pool count alone; the two board-type values are only logged.
// Without a main window there is no icon to set and the call ends after the log line.
void Gui_UpdateMenu()
{
    Pub_LogMessage(LOG_GUI, "Gui_UpdateMenu", 6, "  m_nTotalNum:%d, supportotherbrd:%d, otherboardtype:%d",
                   int(g_cPool.m_nTotalNum), g_nSupportOtherBrd, otherboardtype);
    MainWindow *w = TheMainWindow();
    if (!w)
        return;
    if (g_cPool.m_nTotalNum > 0)
        w->SetQicon();
    else
        w->SetQiconError();
}

// The part that the real quit and the hand-over share; fn only labels the log lines. The order
// matters: the scan stops before the wait for the last pen releases, and the running state is
// saved last, after the sensitivity page and ChangeCalibrateInfo have had their turn.
void MainWindow::StopAndSave(const char *fn)
{
    // The capacitive sensitivity page keeps its value itself when it is built; until then there
    // is no page whose value could be saved.
    if (QWidget *cap = toolWindow(ToolWindow::SetCapSensitivity))
        QMetaObject::invokeMethod(cap, "SaveCapSensitivityValue");

    // The used flags are walked slot by slot, so a board that leaves meanwhile never abandons
    // the quit.
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        // In this mode the walk ends at the first used slot, so ChangeCalibrateInfo is not called
        // for any board.
        if (g_nSupportOtherBrd == 1 && otherboardtype == 1)
            break;
        const int type = g_cPool.ConInfo[seq].boardType;
        Pub_LogMessage(LOG_GUI, fn, 6, "  seq:%d, boardtype:%d", seq, type);
        if (type == 11)
            ChangeCalibrateInfo(UserConfigFile().constData());
    }

    Pub_LogMessage(LOG_GUI, fn, 6, "Quit app.  Pub_StopScan().....");
    Pub_StopScan();
    g_gui_nIsScanning = 0;
    // The readers posted their last pen releases; let them reach the desktop.
    slate::input::waitOutputIdle(kOutputIdleMs);

    SaveRunningStateAtQuit(fn);
}

// The two attribute calls bracket the write, 0 before and 1 after, and must stay paired. A failed
// save does not skip the second one, as saveRunningState only logs the failure. QuitDuringStartup
// uses this too, so nothing here may need the main window.
void SaveRunningStateAtQuit(const char *fn)
{
    Pub_LogMessage(LOG_GUI, fn, 6, "Save config start");
    SetCfgFileAttributes(g_szConfigPath, 0);
    saveRunningState();
    SetCfgFileAttributes(g_szConfigPath, 1);
}

// Does less than DealWithQuit: it does not check for burn jobs, stop the peripheral threads, set
// m_quitDone or leave the event loop.
void MainWindow::StopAndSaveForHandOver()
{
    // The application boxes and the log files stay: should the other driver not start, this
    // program goes on with them (the log files are closed on exec).
    hide();
    StopAndSave("DuzoRaruvComm::CheckBoard");
}

// Only answers and logs; it does not wait itself. A caller that gets true has to put its quit off
// and ask again later.
bool BurnJobHoldsQuit(const char *fn)
{
    const int jobs = MyThread::jobsRunning();
    if (jobs > 0)
        Pub_LogMessage(LOG_GUI, fn, 3, "  %d burn job(s) still talk to the board: waiting for them", jobs);
    return jobs > 0;
}

// May be called repeatedly. While a burn job runs, a call changes nothing but the waiting flag and
// its timer: the window stays and nothing is saved. Otherwise it goes through the whole quit in
// one pass and ends by asking the event loop to leave.
void MainWindow::DealWithQuit()
{
    const char *fn = "MainWindow::DealWithQuit";
    // A write into a board's flash is never cut off half-way: the quit (from the tray, a signal or
    // a close message) is carried out once the burn tool's job has ended.
    if (BurnJobHoldsQuit(fn)) {
        // The flag keeps a single timer chain going: a second close message during the wait finds
        // it set and starts no other timer.
        if (!m_quitWaiting) {
            m_quitWaiting = true;
            QTimer::singleShot(kBurnJobCheckMs, this, &MainWindow::QuitAfterBurnJobs);
        }
        return;
    }
    hide();
    StopAndSave(fn);
    // The peripherals' threads (NFC link, control services, panel heartbeat) end before the log
    // files close; whatever is logged after the close goes nowhere.
    StopPeripheralThreads();
    DeleteAppMessageBoxes();
    Pub_LogMessage(LOG_GUI, fn, 6, "Quit app OK!!!");
    Pub_EndLogFiles();
    // A quit asked for after the job has ended, but before the pending timer fires, gets here
    // directly. The timer then finds m_quitDone set and does not run the quit a second time.
    m_quitDone = true;
    // exit() only tells the event loop to end and then returns, so the tray icon is still hidden
    // after it.
    QCoreApplication::exit(0);
    m_trayIcon->hide();
}

void MainWindow::QuitAfterBurnJobs()
{
    // Looks again every 100 ms: a job that ends 250 ms into the wait is noticed at about 300 ms.
    // m_quitWaiting stays true across the repeats.
    if (MyThread::jobsRunning() > 0) {
        QTimer::singleShot(kBurnJobCheckMs, this, &MainWindow::QuitAfterBurnJobs);
        return;
    }
    // Cleared before DealWithQuit runs, so that a burn job begun in the meantime can start a new
    // wait there.
    m_quitWaiting = false;
    if (!m_quitDone)
        DealWithQuit();
}

// Starts the wireless set-up in order: the node timer stops, the dongle is switched, the boards
// are let go, and then the page is asked to show its first data. The result of StartSet() is only
// logged; the later steps run whatever it is.
void MainWindow::StartShowNode()
{
    if (m_showNodeTimer->isActive())
        m_showNodeTimer->stop();
    // The dongle enters its set-up mode: the scan stops, the boards are closed and its port opens.
    const int started = g_cVekWireless.StartSet();
    Pub_LogMessage(LOG_GUI, "MainWindow::StartShowNode", 6, "VekWireless::StartSet() == %d", started);
    DisconnectAllBrd();
    Pub_LogMessage(LOG_GUI, "MainWindow::StartShowNode", 6, "After DisconnectAllBrd!!");
    if (QWidget *w = toolWindow(ToolWindow::SetWireless))
        QMetaObject::invokeMethod(w, "ShowInitialNodeInfo");
}

// Answers true for each message it takes and false for foreign event types, a null message and
// unknown message numbers, which Qt then handles itself. The result pointer is not used; a
// companion's answer goes into m.reply.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    (void)result;
    const char *fn = "MainWindow::nativeEvent";
    if (eventType != kNativeEventType)
        return false;
    if (!message) {
        Pub_LogMessage(LOG_GUI, fn, 0, "pMsg == NULL");
        return false;
    }
    NativeMessage &m = *static_cast<NativeMessage *>(message);
    Pub_LogMessage(LOG_GUI, fn, 8, "Enter winEvent message process function!!!!");
    Pub_LogMessage(LOG_GUI, fn, 8, "Message ID == %d, wParam == %d, lParam == %d", int(m.message), int(m.wParam),
                   int(m.lParam));
    // Hands the message to the companion module if one is plugged in. With no route the message
    // still counts as handled and m.reply stays as it came; the bool that the route returns is not
    // used.
    const auto companion = [&m] {
        const auto &route = slate::shell::shellLinks().companionMessage;
        if (route)
            route(m, &m.reply);
    };
    // The low and high 16 bits, for the log only: an lParam of 0x04380780 gives lo 1920 and hi
    // 1080.
    const int lo = int(m.lParam & 0xFFFF), hi = int((m.lParam >> 16) & 0xFFFF);
    switch (m.message) {
    case UM_WBCOMMANDMSG:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive UM_WBCOMMANDMSG from app:%d, %d", int(m.wParam), int(m.lParam));
        companion();
        return true;
    case slate::bus::WM_COPYDATA:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive WM_COPYDATA from app");
        companion();
        return true;
    case WM_BOARD_COMM:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive WM_BOARD_COMM from app:%d, %d", int(m.wParam), int(m.lParam));
        companion();
        return true;
    case WM_BOARD_DUALPENCHK:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive WM_BOARD_DUALPENCHK from app:%d, %d", int(m.wParam), int(m.lParam));
        companion();
        return true;
    case WM_DISPLAYCHANGE:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive WM_DISPLAYCHANGE: wParam == %d, lParam == %d", int(m.wParam),
                       int(m.lParam));
        Pub_LogMessage(LOG_GUI, fn, 6, "LOWORD(lParam) == %d, HIWORD(lParam) == %d", lo, hi);
        DealWithDisplayChange(m);
        return true;
    case slate::bus::WM_CLOSE:
        Pub_LogMessage(LOG_GUI, fn, 6, "receive WM_CLOSE: wParam == %d, lParam == %d", int(m.wParam), int(m.lParam));
        Pub_LogMessage(LOG_GUI, fn, 6, "LOWORD(lParam) == %d, HIWORD(lParam) == %d", lo, hi);
        // The message counts as handled even when a burn job puts the quit off; the timer then
        // carries it out.
        DealWithQuit();
        return true;
    case WM_DEVICECHANGE:
        DealWithDeviceChange(m);
        return true;
    default:
        return false;
    }
}

void MainWindow::DealWithDeviceChange(const NativeMessage &m)
{
    const char *fn = "MainWindow::nativeEvent";
    const bool volume = m.deviceType == DBT_DEVTYP_VOLUME;
    if (m.wParam == DBT_DEVICEARRIVAL) {
        if (volume) {
            if (m.volumeFlags == 0)
                Pub_LogMessage(LOG_GUI, fn, 6, "  USBDisk insert");
            return;
        }
        // Only the step from 0 to 1 refreshes the menu. If one plug-in brings three arrivals, the
        // count goes 1, 2, 3 and Gui_UpdateMenu runs once.
        if (++g_gui_nDeviceArrivals == 1) {
            Pub_LogMessage(LOG_GUI, fn, 6, "  hid device insert, update menu");
            Gui_UpdateMenu();
        }
    } else if (m.wParam == DBT_DEVICEREMOVECOMPLETE) {
        if (volume) {
            if (m.volumeFlags == 0)
                Pub_LogMessage(LOG_GUI, fn, 6, "  USBDisk remove");
            return;
        }
        if (--g_gui_nDeviceArrivals == 0)
            Pub_LogMessage(LOG_GUI, fn, 7, "   hid device remove");
    } else if (m.wParam == DBT_DEVICETYPESPECIFIC) {
        Pub_LogMessage(LOG_GUI, fn, 7, " DBT_DEVICETYPESPECIFIC");
    }
}

// Works in three steps: refresh the screen data, swap the two board assignments if the primary
// screen moved, then set the screen area again for each used board whose serial number is in
// g_stBoardScr.
void MainWindow::DealWithDisplayChange(const NativeMessage &m)
{
    const char *fn = "MainWindow::nativeEvent";
    Pub_FreshScreenInfo();
    const int screenCount = m.screenCount;
    const int primary = m.primaryIndex;
    Pub_LogMessage(LOG_GUI, fn, 6, "  screenCount:%d, currentPriScreenIndex:%d, g_gui_nPriScreenIndex:%d", screenCount,
                   primary, g_gui_nPriScreenIndex);
    auto logTable = [fn](const char *when) {
        for (int i = 0; i < 2; ++i)
            Pub_LogMessage(LOG_GUI, fn, 6, " %s switch main sub screen, g_stBoardScr[%d], position:%d, SN:%s", when, i,
                           g_stBoardScr[i].position, g_stBoardScr[i].SN);
    };
    // Swaps only when there are exactly two screens and the primary index changed: positions 1 and
    // 2 become 2 and 1, and the reverse. Other pairs, such as 1 and 1, are left alone.
    if (screenCount == 2 && primary != g_gui_nPriScreenIndex) {
        logTable("Before");
        if (g_stBoardScr[0].position == 1 && g_stBoardScr[1].position == 2) {
            g_stBoardScr[0].position = 2;
            g_stBoardScr[1].position = 1;
        } else if (g_stBoardScr[0].position == 2 && g_stBoardScr[1].position == 1) {
            g_stBoardScr[0].position = 1;
            g_stBoardScr[1].position = 2;
        }
        logTable("After");
    }
    // Stored only after the comparison above, which needs the old index, and on each display
    // change, so that the next one compares with the present state.
    g_gui_nPriScreenIndex = primary;
    Pub_LogMessage(LOG_GUI, fn, 6, "  TotalConnetNum:%d", int(g_cPool.m_nTotalNum));

    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        // The length is bounded by the array, as SN may fill it without a closing zero. The
        // table's serial number is cut the same way before the two are compared.
        const QByteArray sn(ci.SN, int(qstrnlen(ci.SN, sizeof ci.SN)));
        for (int n = 0; n < 2; ++n) {
            if (sn != QByteArray(g_stBoardScr[n].SN, int(qstrnlen(g_stBoardScr[n].SN, sizeof g_stBoardScr[n].SN))))
                continue;
            if (g_stBoardScr[n].position == 1) {
                Pub_LogMessage(LOG_GUI, fn, 6, "  call Pub_SetScreenParm to set the Screen[%d] to MainScreen", n);
                Pub_SetScreenParm(ci.comNo, g_nMainScreenX, g_nMainScreenY, g_nMainStartX, g_nMainStartY);
            } else if (g_stBoardScr[n].position == 2 && screenCount > 1) {
                Pub_LogMessage(LOG_GUI, fn, 6, "  call Pub_SetScreenParm to set the Screen[%d] to SubScreen", n);
                Pub_SetScreenParm(ci.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
            } else if (g_stBoardScr[n].position == 2) {
                Pub_LogMessage(LOG_GUI, fn, 6,
                               "  memory to subscreen but no subscreen now, so call Pub_SetScreenParm to set the "
                               "Screen[%d] to MainScreen",
                               n);
                // The table itself changes, not just this call: the position saved at quit is then
                // 1, and the return of a second screen does not by itself restore the 2.
                g_stBoardScr[n].position = 1;
                Pub_SetScreenParm(ci.comNo, g_nMainScreenX, g_nMainScreenY, g_nMainStartX, g_nMainStartY);
            }
        }
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "WM_DISPLAYCHANGE: g_nMainScreenX == %d, g_nMainScreenY == %d", g_nMainScreenX,
                   g_nMainScreenY);
}

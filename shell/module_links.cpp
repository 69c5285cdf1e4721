#include "shell/module_links.h"

#include "boards/families/em_serial.h"
#include "boards/families/flash_requests.h"
#include "boards/families/families_init.h"
#include "boards/families/family_hooks.h"
#include "boards/families/ir_common.h"
#include "boards/families/reader_state.h"
#include "boards/hid/burn_device_links.h"
#include "boards/families/smart_pen.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/boarddata.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool_hooks.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/schema.h"
#include "core/vos_thread.h"
#include "factorytest/lineartest.h"
#include "factorytest/tube_test_dialog.h"
#include "input/calmap.h"
#include "input/companion/companion.h"
#include "input/keys.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/tuio_server.h"
#include "peripherals/peripheral_services.h"
#include "peripherals/wifi_box.h"
#include "calibration/calib_state.h"
#include "burning/burn_payload.h"
#include "calibration/complexbrd.h"
#include "calibration/hotkeycalibrate.h"
#include "factorytest/burnboardinfo.h"
#include "factorytest/burnboardinfo_links.h"
#include "factorytest/firmupgrade.h"
#include "factorytest/firmupgrade_links.h"
#include "shell/calibration_windows.h"
#include "shell/duzoraruvcomm.h"
#include "shell/setup_windows.h"
#include "shell/mainwindow.h"
#include "settingswindow/setconfig_links.h"
#include "settingswindow/setconfigdetail.h"
#include "factorytest/multiir_test.h"
#include "shell/gui_state.h"
#include "shell/shell_links.h"
#include "shell/tool_windows.h"
#include "shell/update/update_windows.h"

#include <QPointer>
#include <QProcess>
#include <cstdio>

void InstallFamilyHooks()
{
    FamilyHooks &h = familyHooks();
    h.mapToCalibrated = [](int comNo, int x, int y, int out[2]) { Pub_MapToCalibrated(comNo, x, y, out); };
    h.specialModeStylus = [](int comNo, int, const PENPOINTINFO &pt) {
        Pub_ProcessSpecialModeStylusAndEraserData(comNo, pt);
    };
    h.capSocket = [](int comNo, int, const PENPOINTINFO &pt) { Pub_ProcessCapSocketData(comNo, pt); };
    h.workPenId = [] { return int(g_nWorkPenID); };
    h.markPenDown = [](int slot, int penID) {
        if (slot >= 0 && slot < MAX_POOL_NUM && penID >= 0 && penID < PEN_IDS)
            g_nPenDownFlag[slot * PEN_IDS + penID] = 1;
    };
    h.tipsWidget = [](const QString &text, int kind) { g_pubComClass.EmitSignalTipsWidget(text, kind, nullptr); };
    h.messageWidget = [](const QString &title, const QString &text) {
        g_pubComClass.EmitSignalMessageWidget(title, text);
    };
    h.refreshMenu = [] { g_pubComClass.EmitRefreshMenu(); };
    h.mapEmToIr = [](int x, int y, int out[2]) { COM_MapXY(x, y, out); };
    h.emirPosRates = [](float rates[8]) { return ComplexBrd_GetPosRates(rates); };
    h.emirMapSuspended = [] { return g_nEMIRDoubleMode.load() != 0 || g_nBurnPageMode.load() != 0; };
    h.irPentray = IR_ProcessPentray;
    // Remote-control command 2 starts the companion application, with no option, solution or key.
    h.appStart = [] { APP_Start(-1, 0, 0); };
    h.mainScreenSize = [](int *width, int *height) {
        *width = g_nMainScreenX;
        *height = g_nMainScreenY;
    };
}

void Tuio_InstallFamilyHook()
{
    familyHooks().tuioUpdateCursors = [](const TUIOCURSORINFO *records, int count) {
        g_TuioServer.UpdateCursors(records, count);
    };
}

void InstallPeripheralHooks()
{
    familyHooks().nfcModuleFound = [](const char *portName) {
        constexpr const char *fn = "EMCOM_GetSubTypeNew";
        std::snprintf(g_szNfcComPath, sizeof g_szNfcComPath, "%s", portName);
        const int t = VOS_CreateThread(&g_NFCThreadId, NFCCOM_ProcThread, nullptr);
        Pub_LogMessage(LOG_COM, fn, 6, "create nfc thread %d", t);
        StartServiceThread();
        StartCentralCtrlSocketServiceThread();
        Pub_LogMessage(LOG_COM, fn, 6, "create nfc socket thread");
    };
    // The device scan's panel search tries each serial port with the panel handshake.
    deviceScanFamilies().PanelCOM_Scan = PanelCOM_Scan;
    // The device heartbeat announces the control services only while their settings let peers
    // beyond loopback reach them.
    peripheralLinks().controlServicesBeyondLoopback = ControlServices_AcceptBeyondLoopback;
    // The NFC link fetches the Wi-Fi record from the box (AP mode 1) or the external adapter's
    // address (mode 2), and closes the box connection when it ends.
    peripheralLinks().fetchAPInfo = [](int mode, APInfo *record) {
        return mode == 1 ? GetAPParam_Start(record) : mode == 2 ? GetExternWifiParam_Start(record) : 1;
    };
    peripheralLinks().apDisconnect = [] { AP_Disconnect(); };
}

// Smart-pen keys: key chords, the companion application, the control frames of the panel and
// the all-in-one module, the document camera and the paint program.
void InstallSmartPenHooks()
{
    FamilyHooks &h = familyHooks();
    h.keyChord = [](const int *vks, int count) { Pub_SendKeyChord(vks, count); };
    h.appRunning = [] { return IsAppRuning(); };
    h.appStartWithValue = [](int value) { APP_Start(-1, 6, value); };
    h.appSendButton = [](int comNo, int penID, int penType, int solution, int key, int posFlag, int a, int b) {
        APP_SendButtonToApp(comNo, penID, penType, solution, key, posFlag, a, b);
    };
    h.panelCtrlCmd = [](const unsigned char *frame) {
        unsigned char answer[PANEL_ANSWER_LEN] = {0};
        return SendCtrlCmdToPanel_Start(frame, answer);
    };
    h.aioCtrlCmd = [](const unsigned char *frame, int len) {
        unsigned char answer[NFC_ANSWER_LEN] = {0};
        return len == NFC_ANSWER_LEN ? SendCtrlCmdToNFC_Start(frame, answer) : -1;
    };
    h.dspZoomIn = [] { g_dspControl.ZoomIn(); };
    h.dspZoomOut = [] { g_dspControl.ZoomOut(); };
    h.startProgram = [](const QString &program) { return QProcess::startDetached(program, QStringList()); };
    PoolHooks &p = poolHooks();
    p.smartPenScanStart = [] { return SmartPenDeviceScan_Start(); };
    p.smartPenScanStop = [] { return SmartPenDeviceScan_Stop(); };
    // The notice about boards without calibration is held back during a board-information burn,
    // a remote diagnosis, and for a touch board reporting device type 2 with a support mode.
    p.burnInProgress = [] { return g_gui_nBurnMode != 0; };
    p.diagnosisWindowOpen = [] { return g_gui_nRemoteDiagnosing == 1; };
    p.handshakeDeviceType2Supported = [] { return WbHskInfo.deviceType == 2 && WbHskInfo.supportMode > 0; };
}

void InstallModuleLinks()
{
    // Input pipeline (slot resets on connect, the pool's pen release) and the companion
    // application's routing.
    slate::input::installPipelineHooks();
    // The dispatcher hands the stylus and eraser samples of boards in the special work mode to the
    // stylus logic, which sends them to the companion application as stylus frames.
    slate::input::pipelineLinks().stylusSpecialMode = [](int) { return HID_SpecialWorkMode(); };
    // The companion application's pen mode goes to the board through the IR HID reader; its answer
    // says whether the board took it.
    slate::companion::companionLinks().requestPenMode = [](int mode) {
        return SwitchPenStatus_Send(mode == 2, kPenStatusWaitMs) == 0;
    };
    // Board families: their calls into the pipeline, the hub and the peripherals, then their
    // discovery passes and reader threads in the device scan's tables.
    InstallFamilyHooks();
    InstallPeripheralHooks();
    InstallSmartPenHooks();
    BoardFamilies_Init();
    // Flash protocols: the HID device layer they talk to boards through.
    BurnLinks_InstallBoards();
    // Device layer: discovery start and stop, thread stop and the device tables of the pool.
    DeviceScan_InstallPoolHooks();
    // TUIO: touches of the HID decoders go to the TUIO sender while it runs.
    Tuio_InstallFamilyHook();
    // Tray windows of the shell: online update and remote diagnosis.
    InstallUpdateAndDiagnoseWindows();

    // The calibration windows and their tray entries.
    InstallCalibrationWindows();
    // The board set-up windows and their tray entries.
    InstallSetupWindows();

    // The main window hands the companion application's messages to their handler.
    slate::shell::shellLinks().companionMessage = [](const NativeMessage &m, int64_t *reply) {
        slate::bus::Message bm;
        bm.msg = m.message;
        bm.wParam = m.wParam;
        bm.lParam = m.lParam;
        bm.hasCopyData = m.message == slate::bus::WM_COPYDATA;
        bm.dwData = m.dwData;
        bm.copyData = m.copyData;
        bm.wantsReply = true;
        return slate::companion::handleWindowMessage(bm, reply);
    };
    slate::shell::shellLinks().firmwareDriverVersion = [] { return QString::fromLatin1(g_szInFwDrvVersion); };

    // Side actions of the settings load: the express-key solutions, the screen areas and TUIO.
    slate::settings::ReaderActions &a = slate::settings::readerActions();
    a.getXMLInfo = [](const char *path) {
        GetXMLInfo(path);
        Pub_LoadExpressKeySolutions();
    };
    a.freshScreenInfo = [] { Pub_FreshScreenInfo(); };
    a.startTuio = [](const char *ip, int port) { StartTuioServer(ip, port); };
    a.stopTuio = [] { StopTuioServer(); };
    a.setPSThresholdStart = [](int threshold, int apply) { return SetPSThreshold_Start(threshold, apply); };

    // The settings window: opened from the tray, it clears the one-tool-window flag when it closes
    // and rebuilds the tray menu after Apply. Each opening builds a new window; a closed one
    // deletes itself (after its pending burn, if any).
    RegisterToolWindow(ToolWindow::SetConfig, [](QWidget *parent) -> QWidget * {
        auto *w = new SetConfigDetail(parent);
        w->setDeleteWhenDone(true);
        return w;
    });
    // The burn tool: the firmware-upgrade entry builds a new window of the chosen-items page at
    // each opening. Closing a burn window clears the one-tool-window flag and the burn mode (the
    // shell's g_gui_nBurnMode is the burn window mode) and restarts discovery when asked to.
    RegisterToolWindow(ToolWindow::FirmUpgrade, [](QWidget *) -> QWidget * {
        auto *w = new FirmUpgrade(QStringLiteral("固件升级"), 0);
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    });
    slate::factorytest::firmUpgradeLinks().windowClosed = [] {
        g_nDialogShowing = 0;
        g_gui_nBurnMode = 0;
        if (g_nNeedConnect == 1) {
            Pub_StartScan();
            g_gui_nIsScanning = 1;
        }
    };
    // The hotkey-strip calibration brings the key totals of the edited layout in line with the
    // strips the edited board has.
    slate::calibration::calibrationLinks().burnUpdateHotkeyTotalNum = [] {
        SetHotkeyTotalNum(&g_stKeyInfo, g_stBoardInfo);
    };
    // The board-information page: one page, made when first opened (once the settings and texts
    // are read) and kept; the tray resets it before each showing. Its burn sequence opens the
    // calibration pages, and the hotkey-strip and composite calibrations move its buttons on when
    // they finish.
    static QPointer<BurnBoardInfo> boardInfoPage;
    RegisterToolWindow(ToolWindow::BurnBoardInfo, [](QWidget *) -> QWidget * {
        if (!boardInfoPage)
            boardInfoPage = new BurnBoardInfo(nullptr);
        return boardInfoPage.data();
    });
    slate::factorytest::BurnBoardInfoLinks &bl = slate::factorytest::burnBoardInfoLinks();
    bl.windowClosed = [] {
        g_nDialogShowing = 0;
        g_gui_nBurnMode = 0;
    };
    bl.reconnectBoard = [] { return ConnectHidDevice_Start(); };
    bl.setCompositeCalibration = [](int on) { g_nIREMSPECIAL = on; };
    bl.openHotkeyCalibrate = []() -> QWidget * { return OpenHotkeyCalibrate(); };
    bl.openComplexCalibrate = []() -> QWidget * { return OpenComplexBrdCalibrate(); };
    bl.rebuildKeyTable = [](const POINTXY points[6]) {
        HotkeyCalibrate::SaveHotkeyCalibrateParm(6, points);
        SetHotkeyTotalNum(&g_stKeyInfo, g_stBoardInfo);
        HotkeyCalibrate::SetHotkeyBoundInfo();
        return true;
    };
    slate::calibration::CalibrationLinks &cl = slate::calibration::calibrationLinks();
    cl.burnSetButtonEnabled = [](int button, int enabled) {
        if (boardInfoPage)
            boardInfoPage->SetButtonEnabled(button, enabled != 0);
    };
    cl.burnIsHotkeyCoordValid = [] { return boardInfoPage && boardInfoPage->IsHotkeyCoordValid() ? 1 : 0; };
    // The multi-IR frame test: one dialog, kept for the program's life and shown again.
    RegisterToolWindow(ToolWindow::MultiIRTest, [](QWidget *parent) -> QWidget * {
        static QPointer<MultiIRTest> dialog;
        if (!dialog)
            dialog = new MultiIRTest(parent);
        return dialog.data();
    });
    slate::factorytest::multiIRTestLinks().windowClosed = [] {
        g_nDialogShowing = 0;
        gui_WidgetType = -1;
    };
    // The IR tube bench dialog: a new one at each opening, deleted when it closes.
    RegisterToolWindow(ToolWindow::LightTest, [](QWidget *parent) -> QWidget * {
        auto *w = new InfraredLightTest(parent);
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    });
    slate::factorytest::tubeTestLinks().windowClosed = [] { g_nDialogShowing = 0; };
    // The linear test page of the board in gui_seqNo: a new page at each opening, sized to the
    // main screen, deleted when it closes; the board's raw samples go to it while it is open.
    RegisterToolWindow(ToolWindow::LinearTest, [](QWidget *parent) -> QWidget * {
        auto *page = new LinearTest(gui_seqNo, QSize(g_nMainScreenX, g_nMainScreenY), parent);
        page->setAttribute(Qt::WA_DeleteOnClose);
        gui_WidgetType = 5;
        QPointer<LinearTest> p(page);
        pageReceivers().linearOrigin = [p](int family, int x, int y) {
            if (p)
                p->DrawOriginPoint(family, x, y);
        };
        return page;
    });
    slate::factorytest::linearTestLinks().windowClosed = [] {
        g_nDialogShowing = 0;
        gui_WidgetType = -1;
        pageReceivers().linearOrigin = nullptr;
    };
    slate::settingswindow::SetConfigLinks &sc = slate::settingswindow::setConfigLinks();
    sc.windowClosed = [] { g_nDialogShowing = 0; };
    sc.updateMenu = [] { Gui_UpdateMenu(); };
    // Its requests to the board readers: the proximity threshold and the sleep interval burn.
    sc.setPSThreshold = [](int threshold, int apply) { return SetPSThreshold_Start(threshold, apply); };
    sc.setSleepIntervalToFlashStart = [](const int *p) { SetSleepIntervalToFlash_Start(p[0], p[1], p[2]); };
    sc.sleepIntervalToFlashStatus = [] { return SetSleepIntervalToFlash_Status(); };
    sc.smartPenScanStart = [] { return SmartPenDeviceScan_Start(); };
    sc.smartPenScanStop = [] { return SmartPenDeviceScan_Stop(); };
    // The general page's Apply in AP mode 1 reads the record from the Wi-Fi box.
    sc.getAPParam = [](APInfo *record) { return GetAPParam_Start(record); };
}

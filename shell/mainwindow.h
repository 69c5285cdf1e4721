#pragma once
// The hidden main window: the tray icon and its menu, one slot per tool window, the toggles of
// the tray, the three single-shot timers, the orderly quit and the native-message hook.

#include "shell/popups.h"
#include "shell/tool_windows.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdint>

class QAction;
class QMenu;
class QTimer;

// A message for the native-message hook (event type kNativeEventType): a window message from the
// message bus, a device notification from the device monitor or a display change. The handler
// writes its answer into reply (the message reply the sender receives).
struct NativeMessage
{
    uint32_t message = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    // WM_DEVICECHANGE: the device broadcast header's device type (2 volume) and, for a volume,
    // its flags word.
    int deviceType = 0;
    int volumeFlags = 0;
    // WM_DISPLAYCHANGE: the number of screens and the primary screen's index in the toolkit's
    // screen list.
    int screenCount = 0;
    int primaryIndex = 0;
    // WM_COPYDATA: the sender's number and bytes.
    uint64_t dwData = 0;
    QByteArray copyData;
    int64_t reply = 0;
};
constexpr char kNativeEventType[] = "slate_native_message";

constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr int64_t DBT_DEVICEARRIVAL = 0x8000;
constexpr int64_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr int64_t DBT_DEVICETYPESPECIFIC = 0x8005;
constexpr int DBT_DEVTYP_VOLUME = 2;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void CreateActions();
    void CreateTrayIcon();
    void CreateTrayIconNoBoard();
    void SetQicon();
    void SetQiconError();

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *trayMenu() const { return m_menu; }
    QAction *settingsAction() const { return m_setConfigAction; }
    QTimer *showNodeTimer() const { return m_showNodeTimer; }
    QTimer *disconnectTimer() const { return m_disconnectTimer; }
    QTimer *multiIRDisconnectTimer() const { return m_multiIRDisconnectTimer; }
    // The window a tool slot opened last (it stays set after the window closed).
    QWidget *toolWindow(ToolWindow which) const;
    MessageWidget *messageWidget() const { return m_messageWidget; }
    TipsWidget *tipsWidget() const { return m_tipsWidget; }
    // Hands a message to the native-message hook; true when it was handled (answer in m.reply).
    bool handleNativeMessage(NativeMessage &m) { return nativeEvent(QByteArray(kNativeEventType), &m, nullptr); }
    // Whether the quit finished (the event loop was asked to end).
    bool quitDone() const { return m_quitDone; }
    // The quit's stop-and-save steps before the process is replaced by a newly installed program.
    void PrepareRestart() { StopAndSaveForHandOver(); }

public slots:
    void About();
    void ProblemReport();
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void SetScreenDialog();
    void DealWithQuit();
    void HotKeytest();
    void CheckUpdate();
    void BurnBoardInfoDialog();
    void SimulateHotkeyDialog();
    void DealWithDoubleSinglePen();
    void StartShowNode();
    void SetIRParamDialog();
    void DealWithMTOptions();
    void SetLanParamDialog();
    void SetWirelessDialog();
    void PktLossTestDialog();
    void RemoteDiagnoseDialog();
    void DealWithTouchSupport();
    void SetConfigDialog();
    void DealWithLeftCalibrate();
    void DealWithRightCalibrate();
    void DealWithSetAP();
    void DealWithSetProjector();
    void DealWithCapSen();
    void DealWithNoDriverCalibrate();
    void SlotValdorBoardCalibrate();
    void SlotEnterCalibratePageDirectely(int mode);
    void MultiIRTestDialog();
    void DealWithMultiIRDisconnect();
    void LinearTestDialog();
    void LightTestDialog();
    void DealWithAutoRunCfg();
    void FirmwareUpgradeDialog();
    void DealWithDisconnect();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

    // Opens a tool window of the one-window rule: nothing while another is open; logs
    // nullLog (level 3) when the window cannot be created. Answers the window or null.
    QWidget *OpenToolWindow(ToolWindow which, const char *slot, const char *nullLog, QWidget *parent = nullptr);
    // A calibration page of the calibration entries.
    void OpenCalibratePage(const char *slot, int calibrateMode, const QRect &area);
    // The quit's stop-and-save steps: boards, scans and threads stopped and the running state
    // written.
    void StopAndSave(const char *fn);
    // The same before the process is replaced by the other driver.
    void StopAndSaveForHandOver();
    // Screen re-assignment after a display change.
    void DealWithDisplayChange(const NativeMessage &m);
    void DealWithDeviceChange(const NativeMessage &m);
    // The tray form: icon, tool tip text number, then the full or the reduced menu; the tray
    // icon is shown.
    void ShowTrayForm(const char *icon, int tipText, bool fullMenu);

    QAction *newAction(const QString &text, void (MainWindow::*slot)(), bool available = true);
    QAction *langAction(int textNo, void (MainWindow::*slot)(), bool available = true);

    QAction *m_setConfigAction = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_calibrateAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_quitAction = nullptr;
    QAction *m_hotkeyTestAction = nullptr;
    QAction *m_updateAction = nullptr;
    QAction *m_burnBoardInfoAction = nullptr;
    QAction *m_simulateHotkeyAction = nullptr;
    QAction *m_penModeAction = nullptr;
    QAction *m_irParamAction = nullptr;
    QAction *m_mtAction = nullptr;
    QAction *m_lanAction = nullptr;
    QAction *m_wirelessAction = nullptr;
    QAction *m_pktLossAction = nullptr;
    QAction *m_diagnoseAction = nullptr;
    QAction *m_touchAction = nullptr;
    QAction *m_leftCalibrateAction = nullptr;
    QAction *m_rightCalibrateAction = nullptr;
    QAction *m_apAction = nullptr;
    QAction *m_projectorAction = nullptr;
    QAction *m_capSenAction = nullptr;
    QAction *m_noDriverCalibrateAction = nullptr;
    QAction *m_firmwareUpgradeAction = nullptr;
    QAction *m_multiIRTestAction = nullptr;
    QTimer *m_multiIRDisconnectTimer = nullptr;
    QAction *m_linearTestAction = nullptr;
    QAction *m_lightTestAction = nullptr;
    QAction *m_autoRunAction = nullptr;
    int m_nMenuWidth = 0;
    int m_nMenuHeight = 0;
    QTimer *m_showNodeTimer = nullptr;
    QTimer *m_disconnectTimer = nullptr;

    QPointer<QWidget> m_toolWindows[size_t(ToolWindow::Count)];
    QPointer<MessageWidget> m_messageWidget;
    QPointer<TipsWidget> m_tipsWidget;
    bool m_quitDone = false;
    bool m_quitWaiting = false; // a quit waits for a burn job to end

private:
    // The quit that waited for a burn job, once no job runs any more.
    void QuitAfterBurnJobs();
    QList<QAction *> m_actions; // actions of the current menu build, deleted at the next
};

// Rebuilds the tray icon and menu for the current pool state.
void Gui_UpdateMenu();
// True (with a log line) while a job of the burn tool talks to a board: nothing may end the
// program under it.
bool BurnJobHoldsQuit(const char *fn);
// Frees every board for a tool that needs them: stops the companion server, the scans and all
// readers (nothing when no board is connected).
void DisconnectAllBrd();
// The one main window (null before it is created and after it is gone).
MainWindow *TheMainWindow();
// The About text of the connected boards; the red line of an unreleased build only when asked.
QString BoardAboutText(bool withReleaseLine);
// Rewrites "about.dat" in the configuration directory with the About text of the boards.
void SaveAboutInfoToFile();
// 1 when discovery found a board of the other vendor.
extern int otherboardtype;

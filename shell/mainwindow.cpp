// Main window construction, the tray icon and its two menu forms.

#include "shell/mainwindow.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "peripherals/peripheral_services.h"
#include "shell/gui_state.h"
#include "shell/resources_init.h"

#include <QAction>
#include <QIconEngine>
#include <QImageReader>
#include <QMenu>
#include <QTimer>

// The value 1 counts only together with g_nSupportOtherBrd == 1; the pair selects the other
// vendor's picture and the shorter menu.
int otherboardtype = 0;

namespace {

// Set by the constructor and reset by the destructor, so TheMainWindow() gives null before the
// window exists and after it is gone.
MainWindow *g_mainWindow = nullptr;
bool g_trayMissingLogged = false;

// Values of g_nManufacture that change the menu or the tray pictures. 22 and 23 share the
// calibration entry but have pictures of their own.
constexpr int kManufactureQuorrin = 17;
constexpr int kManufactureValdor = 22;
constexpr int kManufactureValdorRM = 23;

bool otherVendorBoard()
{
    return g_nSupportOtherBrd == 1 && otherboardtype == 1;
}

// The hook may be unset, which counts as no dongle; so does a result other than exactly 1.
bool dongleExists()
{
    const PoolHooks &h = poolHooks();
    return h.dongleExists && h.dongleExists() == 1;
}

} // namespace

MainWindow *TheMainWindow()
{
    return g_mainWindow;
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    InitShellResources();
    g_mainWindow = this;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) {
        Pub_LogMessage(LOG_GUI, "MainWindow::MainWindow", 6, "setWindowTitle to Tarnhold ");
        setWindowTitle(QStringLiteral("Tarnhold"));
    } else {
        Pub_LogMessage(LOG_GUI, "MainWindow::MainWindow", 6, "setWindowTitle to VEK-Slatework");
        setWindowTitle(QStringLiteral("VEK-Slatework"));
    }
    Pub_LogMessage(LOG_GUI, "MainWindow::MainWindow", 6, "After setWindowTitle, MainWindowTile == %s",
                   windowTitle().toUtf8().constData());

    m_trayIcon = new QSystemTrayIcon(this);
    // The menu has no parent window: it pops up on its own near the tray icon.
    m_menu = new QMenu;
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::IconActivated);
    // Starts in the no-board form. This needs the tray icon and the menu, so it must follow their
    // creation.
    SetQiconError();

    // The three timers are only prepared here. Each is single-shot, so one start leads to at most
    // one call of its slot.
    m_showNodeTimer = new QTimer(this);
    m_showNodeTimer->setSingleShot(true);
    connect(m_showNodeTimer, &QTimer::timeout, this, &MainWindow::StartShowNode);
    m_disconnectTimer = new QTimer(this);
    m_disconnectTimer->setSingleShot(true);
    connect(m_disconnectTimer, &QTimer::timeout, this, &MainWindow::DealWithDisconnect);
    m_multiIRDisconnectTimer = new QTimer(this);
    m_multiIRDisconnectTimer->setSingleShot(true);
    connect(m_multiIRDisconnectTimer, &QTimer::timeout, this, &MainWindow::DealWithMultiIRDisconnect);
}

// The menu and the actions have no parent, so Qt would not free them; the tray icon and the timers
// go as children of the window. A window that is not the registered one leaves g_mainWindow alone.
MainWindow::~MainWindow()
{
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    delete m_menu;
    qDeleteAll(m_actions);
}

// Count and larger values give null instead of indexing m_toolWindows.
QWidget *MainWindow::toolWindow(ToolWindow which) const
{
    return which < ToolWindow::Count ? m_toolWindows[size_t(which)].data() : nullptr;
}

// The action gets no parent: m_actions owns it until the next CreateActions() or the destructor.
// An unavailable action can still be put in the menu but shows disabled.
QAction *MainWindow::newAction(const QString &text, void (MainWindow::*slot)(), bool available)
{
    auto *a = new QAction(text, nullptr);
    a->setEnabled(available);
    connect(a, &QAction::triggered, this, slot);
    m_actions.append(a);
    return a;
}

// The text is looked up once, here, so a changed language reaches the menu only with the next
// rebuild.
QAction *MainWindow::langAction(int textNo, void (MainWindow::*slot)(), bool available)
{
    return newAction(GetLangStr(textNo), slot, available);
}

// Rebuilds the whole set, whichever form follows, so texts and enabled states reflect the settings
// of this moment. Pointers to earlier actions are dangling afterwards; fetch them again from the
// members.
void MainWindow::CreateActions()
{
    // The actions of the previous build go with their menu entries.
    m_menu->clear();
    // clear() deletes just what the menu itself owns, which is the separators. The parentless
    // actions are merely taken out and have to be freed here.
    qDeleteAll(m_actions);
    m_actions.clear();

    // Manufacturers 22 and 23 calibrate through their own window, the others through the screen
    // settings; the entry reads the same in both cases.
    const bool valdor = g_nManufacture == kManufactureValdor || g_nManufacture == kManufactureValdorRM;
    m_calibrateAction =
        valdor ? langAction(130, &MainWindow::SlotValdorBoardCalibrate, ToolWindowAvailable(ToolWindow::Calibrate))
               : langAction(130, &MainWindow::SetScreenDialog, ToolWindowAvailable(ToolWindow::SetScreen));
    m_hotkeyTestAction = langAction(134, &MainWindow::HotKeytest, ToolWindowAvailable(ToolWindow::HotKeyTest));
    m_aboutAction = langAction(136, &MainWindow::About);
    m_quitAction = langAction(10, &MainWindow::DealWithQuit);
    m_updateAction = langAction(299, &MainWindow::CheckUpdate, ToolWindowAvailable(ToolWindow::Update));
    m_burnBoardInfoAction =
        langAction(450, &MainWindow::BurnBoardInfoDialog, ToolWindowAvailable(ToolWindow::FirmUpgrade));
    m_simulateHotkeyAction =
        langAction(487, &MainWindow::SimulateHotkeyDialog, ToolWindowAvailable(ToolWindow::SimulateHotkey));
    // Entries that switch a setting take their text from its present value, e.g. text 212 for pen
    // mode 2 and 211 otherwise. The text stays as it is until the actions are rebuilt.
    m_penModeAction = langAction(g_nPenMode == 2 ? 212 : 211, &MainWindow::DealWithDoubleSinglePen);
    m_irParamAction = langAction(505, &MainWindow::SetIRParamDialog, ToolWindowAvailable(ToolWindow::SetIRParam));
    m_wirelessAction = langAction(515, &MainWindow::SetWirelessDialog, ToolWindowAvailable(ToolWindow::SetWireless));
    m_pktLossAction = langAction(540, &MainWindow::PktLossTestDialog, ToolWindowAvailable(ToolWindow::PktLossTest));
    m_diagnoseAction =
        langAction(593, &MainWindow::RemoteDiagnoseDialog, ToolWindowAvailable(ToolWindow::RemoteDiagnose));
    m_touchAction = langAction(g_nEnableTouch == 1 ? 604 : 603, &MainWindow::DealWithTouchSupport);
    m_setConfigAction = langAction(650, &MainWindow::SetConfigDialog, ToolWindowAvailable(ToolWindow::SetConfig));
    m_leftCalibrateAction =
        langAction(664, &MainWindow::DealWithLeftCalibrate, ToolWindowAvailable(ToolWindow::Calibrate));
    m_rightCalibrateAction =
        langAction(665, &MainWindow::DealWithRightCalibrate, ToolWindowAvailable(ToolWindow::Calibrate));
    m_apAction = langAction(710, &MainWindow::DealWithSetAP, ToolWindowAvailable(ToolWindow::SetAP));
    m_projectorAction =
        langAction(757, &MainWindow::DealWithSetProjector, ToolWindowAvailable(ToolWindow::SetProjector));
    m_capSenAction = langAction(724, &MainWindow::DealWithCapSen, ToolWindowAvailable(ToolWindow::SetCapSensitivity));
    m_noDriverCalibrateAction =
        langAction(756, &MainWindow::DealWithNoDriverCalibrate, ToolWindowAvailable(ToolWindow::Calibrate));
    m_multiIRTestAction = langAction(545, &MainWindow::MultiIRTestDialog, ToolWindowAvailable(ToolWindow::MultiIRTest));
    m_linearTestAction = langAction(570, &MainWindow::LinearTestDialog, ToolWindowAvailable(ToolWindow::LinearTest));
    m_lightTestAction = langAction(609, &MainWindow::LightTestDialog, ToolWindowAvailable(ToolWindow::LightTest));
    m_autoRunAction = langAction(g_gui_nAutoRun == 1 ? 606 : 605, &MainWindow::DealWithAutoRunCfg);
    m_mtAction = langAction(g_nEnableMT == 1 ? 501 : 500, &MainWindow::DealWithMTOptions);
    m_lanAction = langAction(507, &MainWindow::SetLanParamDialog, ToolWindowAvailable(ToolWindow::SetLanParam));
    // This text is fixed rather than looked up by number, so it does not follow the chosen
    // language.
    m_firmwareUpgradeAction = newAction(QStringLiteral("固件升级"), &MainWindow::FirmwareUpgradeDialog,
                                        ToolWindowAvailable(ToolWindow::FirmUpgrade));
}

// Fills the menu for a connected board. It only appends, so CreateActions() must have emptied the
// menu and made fresh actions just before. Optional groups bring their own separator; QMenu by
// default hides leading and doubled ones, so skipped groups leave no gaps.
void MainWindow::CreateTrayIcon()
{
    if (g_nWriteFlash == 1) {
        m_menu->addAction(m_burnBoardInfoAction);
        m_menu->addSeparator();
    }
    // In dual mode 3 the left and right sides are calibrated separately, and two entries replace
    // the single one.
    if (g_nDualMode == 3) {
        m_menu->addAction(m_leftCalibrateAction);
        m_menu->addSeparator();
        m_menu->addAction(m_rightCalibrateAction);
    } else {
        m_menu->addAction(m_calibrateAction);
    }
    if (g_nNoDriverCaliShowMenu == 1)
        m_menu->addAction(m_noDriverCalibrateAction);
    if (g_nHotkeyTestPage == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_hotkeyTestAction);
    }
    if (g_nEnableUpdate == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_updateAction);
    }
    if (g_nSimulateHotkey == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_simulateHotkeyAction);
    }

    // Survey the boards. The used flags are read slot by slot, so a board that leaves meanwhile
    // is simply not counted and the build always completes.
    bool multiIR = false, emir = false;
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (!g_cPool.IsUsed(seq))
            continue;
        // The flags add up over the slots: a type 7 board in slot 0 and a type 8 board in slot 3
        // set both emir and multiIR. Other types set neither.
        const int type = g_cPool.ConInfo[seq].boardType;
        if (type == 8 || type == 13)
            multiIR = true;
        if (type == 7 || type == 11)
            emir = true;
        if (otherVendorBoard())
            break;
    }

    if (dongleExists()) {
        m_menu->addSeparator();
        m_menu->addAction(m_wirelessAction);
        // The packet loss test needs both the dongle and the hotkey test page setting, hence the
        // nesting.
        if (g_nHotkeyTestPage == 1) {
            m_menu->addSeparator();
            m_menu->addAction(m_pktLossAction);
        }
    }
    if ((multiIR || emir) && g_nMultiIRTest == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_multiIRTestAction);
    }
    if (g_nLinearTest == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_linearTestAction);
    }
    if (g_nLightTest == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_lightTestAction);
    }
    // Manufacturer 17 gets neither the diagnosis nor the settings entry, even when their settings
    // are on.
    if (g_nManufacture != kManufactureQuorrin) {
        if (g_nRemoteDiagnose == 1) {
            m_menu->addSeparator();
            m_menu->addAction(m_diagnoseAction);
        }
        if (g_nConfig == 1) {
            m_menu->addSeparator();
            m_menu->addAction(m_setConfigAction);
        }
    }
    if (g_nIsAPNFC == 1 || g_nIsAPNFC == 2) {
        m_menu->addSeparator();
        m_menu->addAction(m_apAction);
    }
    // Only slot 0 is looked at, so a type 15 board in another slot does not bring this entry.
    // IsUsed() comes first, so that the type is read from an occupied slot only.
    if (g_cPool.IsUsed(0) && g_cPool.ConInfo[0].boardType == 15 && g_nCapSensivity == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_capSenAction);
    }
    if (devtype == 2 && g_nProjectorShowMenu == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_projectorAction);
    }
    m_menu->addSeparator();
    m_menu->addAction(m_aboutAction);
    m_menu->addAction(m_quitAction);
    // The tray icon does not take ownership of the menu; the destructor still deletes it.
    m_trayIcon->setContextMenu(m_menu);
}

// The shorter form, used without a board and also for the other vendor's board. It leaves out
// calibration, the hotkey test and simulation, the linear test and the projector. Like the full
// form it relies on a menu just emptied by CreateActions().
void MainWindow::CreateTrayIconNoBoard()
{
    if (g_nWriteFlash == 1) {
        m_menu->addAction(m_burnBoardInfoAction);
        m_menu->addSeparator();
    }
    if (g_nEnableUpdate == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_updateAction);
    }
    if (dongleExists()) {
        m_menu->addSeparator();
        m_menu->addAction(m_wirelessAction);
        if (g_nHotkeyTestPage == 1) {
            m_menu->addSeparator();
            m_menu->addAction(m_pktLossAction);
        }
    }
    if (g_nManufacture != kManufactureQuorrin && g_nRemoteDiagnose == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_diagnoseAction);
    }
    // No boards are surveyed in this form, so the setting alone decides, while the full form also
    // asks for a matching board type.
    if (g_nMultiIRTest == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_multiIRTestAction);
    }
    if (g_nLightTest == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_lightTestAction);
    }
    if (g_nManufacture != kManufactureQuorrin && g_nConfig == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_setConfigAction);
    }
    if (g_nIsAPNFC == 1 || g_nIsAPNFC == 2) {
        m_menu->addSeparator();
        m_menu->addAction(m_apAction);
    }
    // A used slot 0 is not ruled out here, because this form also serves the other vendor's board.
    if (g_cPool.IsUsed(0) && g_cPool.ConInfo[0].boardType == 15 && g_nCapSensivity == 1) {
        m_menu->addSeparator();
        m_menu->addAction(m_capSenAction);
    }
    m_menu->addSeparator();
    m_menu->addAction(m_aboutAction);
    m_menu->addAction(m_quitAction);
    m_trayIcon->setContextMenu(m_menu);
}

namespace {

// Tray pictures of a manufacturer: board connected, no board, touch switched off.
struct TrayIcons
{
    int manufacture;
    const char *connected;
    const char *noBoard;
    const char *touchOff;
};

// A manufacturer without a row gets kDefaultTrayIcons, so a new one needs a row only if its
// pictures differ.
constexpr TrayIcons kTrayIcons[] = {
    {kManufactureQuorrin, ":/images/Quorrin_OK.png", ":/images/Quorrin_Error.png", ":/images/Quorrin_Disable.png"},
    {kManufactureValdor, ":/images/ValdorBoard.png", ":/images/ValdorBoardDisconnect.png", ":/images/disable.png"},
    {kManufactureValdorRM, ":/images/ValdorBoard_RMCnt.png", ":/images/ValdorBoard_RMDisCnt.png",
     ":/images/disable.png"},
};
// The 0 is a filler: trayIcons() returns this entry without comparing its number.
constexpr TrayIcons kDefaultTrayIcons = {0, ":/images/iconok.png", ":/images/iconerror.png", ":/images/disable.png"};

const TrayIcons &trayIcons()
{
    for (const TrayIcons &t : kTrayIcons)
        if (t.manufacture == g_nManufacture)
            return t;
    return kDefaultTrayIcons;
}

// Shows the tray icon where the desktop has a tray; without one the program keeps running and
// stays reachable for Quit through the message bus.
void showTray(QSystemTrayIcon *tray)
{
    // Asked again at each change of form, so a tray that appears later gets the icon then.
    // Picture, tooltip and menu have been set by that time.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The form changes with the boards, so the flag keeps this message to one per run.
        if (!g_trayMissingLogged)
            Pub_LogMessage(LOG_GUI, "MainWindow::SetQicon", 3,
                           "no system tray on this desktop, the program keeps running without a tray icon");
        g_trayMissingLogged = true;
        return;
    }
    tray->setVisible(true);
}

// The tray pictures are PNG files: read with the PNG reader named, so that the first one does not
// make Qt load every image-format plugin to ask it about the file first. A picture the PNG reader
// cannot read goes the general way.
QIcon readTrayPicture(const QString &path)
{
    QImageReader reader(path, "png");
    // Detection has to be off as well: with it on, naming the format would not keep the reader
    // from trying others.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.isNull() ? QIcon(path) : QIcon(QPixmap::fromImage(image));
}

// A tray picture read from its file when it is first asked for (to draw it, for a size or a
// pixmap of it), not when the tray is given it: a tray draws once the event loop runs, and a
// desktop without a tray never asks.
class TrayPictureEngine : public QIconEngine
{
public:
    // Only the path is kept; the file is not touched here.
    explicit TrayPictureEngine(const QString &path) : m_path(path) {}

    // As in the other overrides, the work is passed to the real icon through picture(), so
    // whichever is called first reads the file.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        picture().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return picture().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return picture().actualSize(size, mode, state);
    }
    // The copy takes over a picture already read. One made before the first request reads the file
    // for itself.
    QIconEngine *clone() const override { return new TrayPictureEngine(*this); }
    // The id decides what data points to: a sizes argument to fill in, or a bool to set. Without
    // these two cases the base class would answer for an engine that knows nothing of the picture,
    // giving no sizes and never null.
    void virtual_hook(int id, void *data) override
    {
        switch (id) {
        case QIconEngine::AvailableSizesHook: {
            auto &arg = *static_cast<QIconEngine::AvailableSizesArgument *>(data);
            arg.sizes = picture().availableSizes(arg.mode, arg.state);
            return;
        }
        case QIconEngine::IsNullHook:
            *static_cast<bool *>(data) = picture().isNull();
            return;
        default:
            QIconEngine::virtual_hook(id, data);
        }
    }

private:
    const QIcon &picture()
    {
        // m_read is set even when reading gave nothing, so a missing file is tried once and not at
        // every repaint. Testing m_picture for null instead would lose that.
        if (!m_read) {
            m_picture = readTrayPicture(m_path);
            m_read = true;
        }
        return m_picture;
    }

    QString m_path;
    QIcon m_picture;
    bool m_read = false;
};

} // namespace

// Both tray states pass through here. CreateActions() must run before the form is filled, since it
// empties the menu and replaces the actions; showing the tray comes last, when icon, tooltip and
// menu are in place.
void MainWindow::ShowTrayForm(const char *icon, int tipText, bool fullMenu)
{
    const QString path = QString::fromLatin1(icon);
    // The QIcon takes ownership of the engine.
    m_trayIcon->setIcon(QIcon(new TrayPictureEngine(path)));
    // An icon built on an engine does not reveal its file, so the path is kept as a property on
    // the tray icon.
    m_trayIcon->setProperty("iconPath", path);
    m_trayIcon->setToolTip(GetLangStr(tipText));
    CreateActions();
    if (fullMenu)
        CreateTrayIcon();
    else
        CreateTrayIconNoBoard();
    showTray(m_trayIcon);
}

// Switched-off touch wins over the board pictures. With touch on and the other vendor's board,
// manufacturer 22 shows otherbrd.png and 17 keeps Quorrin_OK.png. The menu form depends on the
// other vendor's board alone, not on touch.
void MainWindow::SetQicon()
{
    m_menu->clear();
    const TrayIcons &icons = trayIcons();
    const char *icon = icons.touchOff;
    if (g_nEnableTouch == 1) {
        Pub_LogMessage(LOG_GUI, "MainWindow::SetQicon", 6, "  supportotherbrd:%d, boardtype:%d", g_nSupportOtherBrd,
                       otherboardtype);
        // The other vendor's picture yields only to the Quorrin one.
        icon = otherVendorBoard() && g_nManufacture != kManufactureQuorrin ? ":/images/otherbrd.png" : icons.connected;
    }
    ShowTrayForm(icon, 139, !otherVendorBoard());
}

// The touch setting plays no part here: without a board the no-board picture is shown even when
// touch is off.
void MainWindow::SetQiconError()
{
    m_menu->clear();
    ShowTrayForm(trayIcons().noBoard, 171, false);
}

// Opens the menu for plain, double and middle clicks. Other reasons are left out; for a context
// request Qt itself opens the menu given to setContextMenu().
void MainWindow::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger &&
        reason != QSystemTrayIcon::MiddleClick)
        return;
    // Shown before it is measured, so that width and height are those of the laid-out menu with
    // its current entries.
    m_menu->show();
    m_nMenuWidth = m_menu->width();
    m_nMenuHeight = m_menu->height();
    const QRect icon = m_trayIcon->geometry();
    m_menu->move(icon.topLeft());
    const int x0 = m_menu->x(), y0 = m_menu->y();
    // The menu goes 20 pixels right of and below the icon's corner, or to the other side where it
    // would cross the screen edge. With a screen from 0 to 1920 and a menu 200 wide the limit is
    // 1700: x0 = 1700 gives 1720 and ends exactly at the edge, while x0 = 1800 gives 1590, ending
    // 10 pixels left of the icon.
    int x = x0 + 20, y = y0 + 20;
    if (x0 > g_nMainStartX + g_nMainScreenX - m_nMenuWidth - 20)
        x = x0 - m_nMenuWidth - 10;
    if (y0 > g_nMainStartY + g_nMainScreenY - m_nMenuHeight - 20)
        y = y0 - m_nMenuHeight - 10;
    m_menu->move(x, y);
    // Keeps the size from which the position was worked out.
    m_menu->resize(m_nMenuWidth, m_nMenuHeight);
}

// Program entry of the whiteboard driver: brings the system up in a fixed order, lives in the
// tray and ends through the orderly quit.

#include "boards/families/families_init.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/device_scan.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/boarddata.h"
#include "input/multiir/pcbdesign.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/load.h"
#include "input/companion/companion.h"
#include "input/pen_tables.h"
#include "input/tuio_server.h"
#include "peripherals/peripheral_services.h"
#include "platform/shared_clock.h"
#include "platform/system.h"
#include "shell/duzoraruvcomm.h"
#include "shell/gui_state.h"
#include "shell/module_links.h"
#include "shell/native_sources.h"
#include "shell/shell_links.h"
#include "shell/startup_probe.h"
#include "shell/startup_quit.h"
#include "shell/unix_signals.h"
#include "shell/update/update_install.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

namespace {

// Without a display the program runs on the offscreen platform.
void chooseHeadlessPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The style sheet lies beside the program; a missing or unreadable file leaves the default look.
QString readStyleSheet()
{
    QFile f(QString::fromUtf8(g_szAppDir) + QStringLiteral("/slate_daemon.qss"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = f.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    // Run from the old program's copy during an update: waits for the new program's start.
    if (argc == 4 && qstrcmp(argv[1], "--watch-update") == 0) {
        QCoreApplication watcher(argc, argv);
        return slate::update::WatchUpdatedStart(QFile::decodeName(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    // An end-to-end test may steer the program's clock (SLATE_TEST_CLOCK): installed before any
    // thread starts, as every thread reads the clock in use.
    if (slate::installSharedClockFromEnvironment() < 0)
        return -1;
    chooseHeadlessPlatform();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM and friends quit in order from the first moment: during the start-up they end the
    // box on screen and the start-up quits at its next step; later the main window quits.
    slate::installQuitSignals([] { slate::shell::requestStartupQuit(); });
    using slate::shell::startupQuitRequested;

    InitAppDirPath();
    // One instance per machine: decided before anything is written, so a second start leaves the
    // running instance's settings and logs untouched.
    if (check_app_run() != 0)
        return 0;
    // An update whose new program never confirmed its start goes back to the old program.
    const QString identity = slate::sys::processIdentity();
    if (slate::update::FallBackFromUnconfirmedUpdate(identity))
        return 1;
    // The driver version comes first: a default settings file written without it would make
    // every later start take the version mismatch path.
    Pub_InitDriverVersion();
    CheckDefaultServerConfig();
    if (SetConfigDirPath() != 0) {
        qCritical("slate_daemon: no usable configuration directory, see the log");
        return -1;
    }
    if (startupQuitRequested())
        return slate::shell::QuitDuringStartup(false);
    InstallModuleLinks();

    GuiInit();
    CreateAppMessageBoxes();
    GetLangInfo();

    if (slate::sys::raiseProcessPriority() == 0)
        Pub_LogMessage(LOG_GUI, "main", 6, "set process priority success");
    else
        Pub_LogMessage(LOG_GUI, "main", 3, "set process priority to realtime failed");
    if (ReadCfgValue() != 0)
        return -1;
    if (startupQuitRequested())
        return slate::shell::QuitDuringStartup(true);
    Pub_LogMessage(LOG_GUI, "main", 6, "driver version %s", g_szDriverVersion);
    LogConfigDirNotes();
    AboutDatToLog();
    ReadCommPcbDat();
    ReadPcbDesignDat();

    if (!slate::shell::ShowStartupNotice())
        return slate::shell::QuitDuringStartup(true);

    ReadIRUSBDat();
    if (g_nMultiIRTest == 1) {
        ReadMultiIRDat();
        for (int i = 0; i < g_nMultiIRNum; ++i) {
            Pub_LogMessage(LOG_GUI, "main", 6, "  Num %d:", i);
            const QStringList &list = g_astMultiIRInfo[i].supportList;
            for (int j = 0; j < list.size(); ++j)
                Pub_LogMessage(LOG_GUI, "main", 6, "  supportTypeList[%d] == %s", j, list[j].toUtf8().constData());
        }
    }

    if (startupQuitRequested())
        return slate::shell::QuitDuringStartup(true);

    PubInitAll();

    DuzoRaruvComm w;
    w.setMaximumSize(0, 0);
    w.showMinimized();
    w.hide();
    NativeSources sources(&w);
    sources.registerBusWindow();
    sources.startDeviceMonitor();
    sources.watchScreens();

    g_pubComClass.ConnectSignals(&w);
    // A board key opens the settings window as the menu entry does, whatever menu is built now.
    QObject::connect(&g_pubComClass, &PUBComClass::SignalTriggered, &w, &MainWindow::SetConfigDialog);

    if (g_nWriteFlash != 1) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
    w.CheckBoard();

    app.setStyleSheet(readStyleSheet());
    // From here SIGTERM and friends end the program through the same quit as the tray's Quit; a
    // request that came while the window was being set up is carried out once the loop runs.
    const auto quit = [&w] {
        if (!w.quitDone())
            w.DealWithQuit();
    };
    slate::setQuitAction(quit);
    if (startupQuitRequested())
        QTimer::singleShot(0, &w, quit);
    // The first turn of the event loop confirms an update's good start.
    QTimer::singleShot(0, &w, [identity] { slate::update::ConfirmUpdatedStart(identity); });
    if (slate::startup::exitAtEventLoop()) {
        QTimer::singleShot(0, &w, [quit] {
            slate::startup::printEventLoopRunning();
            quit();
        });
    }
    const int rc = app.exec();
    // The peripherals' threads end with the program (the quit has stopped them already, before the
    // log files closed); they are waited for.
    StopPeripheralThreads();
    Pub_EndLogFiles();
    return rc;
}

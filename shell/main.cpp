// Program entry of the whiteboard driver.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/load.h"
#include "input/pen_tables.h"
#include "platform/system.h"
#include "shell/unix_signals.h"

#include <QApplication>

#include <cstdlib>

namespace {

// Without a display the program runs on the offscreen platform.
void chooseHeadlessPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char *argv[])
{
    chooseHeadlessPlatform();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    InitAppDirPath();
    // One instance per machine: decided before anything is written, so a second start leaves the
    // running instance's settings and logs untouched.
    if (check_app_run() != 0)
        return 0;
    // The driver version comes first: a default settings file written without it would make
    // every later start take the version mismatch path.
    Pub_InitDriverVersion();
    CheckDefaultServerConfig();
    if (SetConfigDirPath() != 0)
        return -1;
    slate::input::installPipelineHooks();

    GuiInit();
    GetLangInfo();
    if (ReadCfgValue() != 0)
        return -1;

    if (slate::sys::raiseProcessPriority() == 0)
        Pub_LogMessage(LOG_GUI, "main", 6, "set process priority success");
    else
        Pub_LogMessage(LOG_GUI, "main", 3, "set process priority to realtime failed");
    Pub_LogMessage(LOG_GUI, "main", 6, "driver version %s", g_szDriverVersion);

    AboutDatToLog();

    slate::installQuitSignals([] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    Pub_CloseLogFiles();
    return rc;
}

// Program entry of the whiteboard driver.

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/ini.h"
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
    CheckDefaultServerConfig();
    if (SetConfigDirPath() != 0)
        return -1;
    slate::input::installPipelineHooks();

    char version[16] = {0};
    Pub_GetDriverVersion(version);

    const QByteArray userFile = QByteArray(g_szConfigPath) + "/serverconfig.dat";
    const int level = GetConfigValue("COMMON/debuglevel", userFile.constData());
    g_nDebugLevel = level == -100 ? 0 : level;

    if (slate::sys::raiseProcessPriority() == 0)
        Pub_LogMessage(LOG_GUI, "main", 6, "set process priority success");
    else
        Pub_LogMessage(LOG_GUI, "main", 3, "set process priority to realtime failed");
    Pub_LogMessage(LOG_GUI, "main", 6, "driver version %s", version);

    AboutDatToLog();

    slate::installQuitSignals([] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    Pub_CloseLogFiles();
    return rc;
}

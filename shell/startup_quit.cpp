#include "shell/startup_quit.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "platform/prompts.h"
#include "shell/gui_state.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace slate::shell {

namespace {
bool g_quitRequested = false; // GUI thread only: the signal reaches it through its pipe
} // namespace

void requestStartupQuit()
{
    g_quitRequested = true;
    Pub_LogMessage(LOG_GUI, "main", 6, "quit requested during start-up");
    // A modal box of the start-up waits in its own event loop: it ends, so the start-up goes on
    // to its next step and sees the request.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        dialog->done(0);
}

bool startupQuitRequested()
{
    return g_quitRequested;
}

void resetStartupQuit()
{
    g_quitRequested = false;
}

bool ShowStartupNotice()
{
    if (g_quitRequested)
        return false;
    if (g_nDebugLevel > 0 && g_nShowLogDlg == 1)
        slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(651), QMessageBox::Ok, QMessageBox::Ok);
    return !g_quitRequested;
}

int QuitDuringStartup(bool settingsRead)
{
    const char *fn = "QuitDuringStartup";
    if (settingsRead)
        SaveRunningStateAtQuit(fn);
    DeleteAppMessageBoxes();
    Pub_LogMessage(LOG_GUI, fn, 6, "Quit app OK!!!");
    Pub_EndLogFiles();
    return 0;
}

} // namespace slate::shell

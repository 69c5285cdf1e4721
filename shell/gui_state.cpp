/*
 * Defines the shell's shared globals and manages the three application message boxes. A box serves
 * as a holder of icon, title and text: the caller fills it in, and RunAppMessageBox shows those
 * values through the prompts interface. A null box is refused, so CreateAppMessageBoxes has to run
 * first.
 */
#include "shell/gui_state.h"

#include "core/configdir.h"
#include "core/log.h"
#include "platform/prompts.h"

#include <QMessageBox>

int g_nDialogShowing = 0;
int g_gui_nBurnMode = 0;
int g_gui_nRemoteDiagnosing = 0;
int g_gui_nAutoRun = 0;
int g_nPenMode = 1;
int g_gui_nDeviceArrivals = 0;

QMessageBox *g_gui_updateMsgBox = nullptr;
QMessageBox *g_gui_aboutMsgBox = nullptr;
QMessageBox *g_gui_warningBox = nullptr;

namespace {
// Boxes whose modal run is under way (a box is never run twice at once).
QList<QMessageBox *> g_runningBoxes;
} // namespace

void CreateAppMessageBoxes()
{
    struct Box
    {
        QMessageBox **box;
        const char *name;
    };
    for (const Box &b :
         {Box{&g_gui_updateMsgBox, "g_gui_updateMsgBox == NULL"}, Box{&g_gui_aboutMsgBox, "g_gui_aboutMsgBox == NULL"},
          Box{&g_gui_warningBox, "g_gui_warningBox == NULL"}}) {
        // A box that already exists is kept, so a repeated call does no harm.
        if (!*b.box)
            *b.box = new QMessageBox;
        if (!*b.box)
            Pub_LogMessage(LOG_GUI, "GuiInit", 3, "%s", b.name);
    }
}

void DeleteAppMessageBoxes()
{
    for (QMessageBox **b : {&g_gui_updateMsgBox, &g_gui_aboutMsgBox, &g_gui_warningBox}) {
        delete *b;
        *b = nullptr;
    }
}

bool RunAppMessageBox(QMessageBox *box)
{
    // The list catches a run in progress, which isVisible misses because the box itself is not
    // shown.
    if (!box || box->isVisible() || g_runningBoxes.contains(box))
        return false;
    g_runningBoxes.append(box);
    slate::prompts().show(box->icon(), box->windowTitle(), box->text(), QMessageBox::Ok, QMessageBox::Ok);
    g_runningBoxes.removeAll(box);
    return true;
}

QByteArray UserConfigFile()
{
    return QByteArray(g_szConfigPath) + "/serverconfig.dat";
}

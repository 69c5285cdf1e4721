#include "shell/setup_windows.h"

#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "peripherals/setup/pktlosstestdlg.h"
#include "peripherals/setup/setap.h"
#include "peripherals/setup/setcapsensitivity.h"
#include "peripherals/setup/setirparam.h"
#include "peripherals/setup/setlanparam.h"
#include "peripherals/setup/setprojector.h"
#include "peripherals/setup/setup_links.h"
#include "peripherals/setup/setwirelessdlg.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "shell/tool_windows.h"

void InstallSetupWindows()
{
    RegisterToolWindow(ToolWindow::SetIRParam, [](QWidget *) -> QWidget * { return new SetIRParam; });
    RegisterToolWindow(ToolWindow::SetLanParam, [](QWidget *) -> QWidget * { return new SetLanParam; });
    // Created with its start button disabled; the shell enables it once the boards are
    // disconnected.
    RegisterToolWindow(ToolWindow::PktLossTest, [](QWidget *) -> QWidget * { return new PktLossTestDlg; });
    RegisterToolWindow(ToolWindow::SetWireless, [](QWidget *) -> QWidget * { return new SetWirelessDlg; });
    // A new projector dialog at each opening; it deletes itself when closed.
    RegisterToolWindow(ToolWindow::SetProjector, [](QWidget *) -> QWidget * { return new SetProjector; });
    // Offered by the tray in AP modes 1 and 2 only; made anew on each use.
    RegisterToolWindow(ToolWindow::SetAP, [](QWidget *) -> QWidget * { return new SetAP; });
    RegisterToolWindow(ToolWindow::SetCapSensitivity, [](QWidget *) -> QWidget * {
        auto *w = new SetCapSensitivity;
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    });
    slate::peripherals::SetupLinks &l = slate::peripherals::setupLinks();
    l.toolWindowClosed = [] { g_nDialogShowing = 0; };
    l.showWirelessDialog = [] {
        if (MainWindow *m = TheMainWindow())
            if (QWidget *w = m->toolWindow(ToolWindow::SetWireless))
                w->show();
    };
    l.restartScan = [] {
        if (g_nNeedConnect == 1) {
            Pub_StartScan();
            g_gui_nIsScanning = 1;
        }
    };
}

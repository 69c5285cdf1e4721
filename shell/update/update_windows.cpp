#include "shell/update/update_windows.h"

#include "shell/diagnose/remotediagnose.h"
#include "shell/tool_windows.h"
#include "shell/update/vekupdate.h"

void InstallUpdateAndDiagnoseWindows()
{
    // A new update dialog for every check; it goes away at whichever end its flow reaches.
    RegisterToolWindow(ToolWindow::Update, [](QWidget *parent) -> QWidget * {
        auto *u = new VekUpdate(parent);
        if (u->finishedFlow()) {
            delete u;
            return nullptr;
        }
        QObject::connect(u, &VekUpdate::updateEnded, u, &QObject::deleteLater);
        return u;
    });
    RegisterToolWindow(ToolWindow::RemoteDiagnose, [](QWidget *) -> QWidget * {
        auto *d = new RemoteDiagnose(nullptr);
        d->setAttribute(Qt::WA_DeleteOnClose);
        return d;
    });
}

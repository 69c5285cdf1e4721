/*
 * Runs the slate_images registration once, guarded by a function-local static.
 */
#include "shell/resources_init.h"

#include <QtGlobal>

void InitShellResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(slate_images);
        return true;
    }();
    (void)done;
}

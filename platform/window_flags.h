#pragma once
// Window flags of the fixed-size tool dialogs: a title bar with a close button only. A dialog
// that names its title and close hints without the customize hint, or that is a plain top-level
// window, gets minimise and maximise buttons from X11 window managers.

#include <Qt>

constexpr Qt::WindowFlags kCloseOnlyDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

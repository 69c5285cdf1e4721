#include "boards/families/family_hooks.h"

#include "boards/families/reader_state.h"
#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "input/calmap.h"
#include "input/keys.h"
#include "input/pen_tables.h"

namespace {
FamilyHooks g_hooks;
}

FamilyHooks &familyHooks()
{
    return g_hooks;
}

void resetFamilyHooks()
{
    g_hooks = FamilyHooks();
}

void installFamilyHooks()
{
    FamilyHooks &h = g_hooks;
    h.mapToCalibrated = [](int comNo, int x, int y, int out[2]) { Pub_MapToCalibrated(comNo, x, y, out); };
    h.specialModeStylus = [](int comNo, int, const PENPOINTINFO &pt) {
        Pub_ProcessSpecialModeStylusAndEraserData(comNo, pt);
    };
    h.capSocket = [](int comNo, int, const PENPOINTINFO &pt) { Pub_ProcessCapSocketData(comNo, pt); };
    h.workPenId = [] { return int(g_nWorkPenID); };
    h.markPenDown = [](int slot, int penID) {
        if (slot >= 0 && slot < MAX_POOL_NUM && penID >= 0 && penID < PEN_IDS)
            g_nPenDownFlag[slot * PEN_IDS + penID] = 1;
    };
    h.tipsWidget = [](const QString &text, int kind) { g_pubComClass.EmitSignalTipsWidget(text, kind, nullptr); };
    h.messageWidget = [](const QString &title, const QString &text) {
        g_pubComClass.EmitSignalMessageWidget(title, text);
    };
    h.refreshMenu = [] { g_pubComClass.EmitRefreshMenu(); };
    h.mapEmToIr = [](int x, int y, int out[2]) { COM_MapXY(x, y, out); };
    h.emirMapSuspended = [] { return g_nEMIRDoubleMode.load() != 0 || g_nBurnPageMode.load() != 0; };
    h.hidWorkMode = [] { return g_nWorkMode.load(); };
    h.hidSupportMode = [] { return int(WbHskInfo.supportMode); };
    h.mainScreenSize = [](int *width, int *height) {
        *width = g_nMainScreenX;
        *height = g_nMainScreenY;
    };
}

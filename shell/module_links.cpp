#include "shell/module_links.h"

#include "boards/families/families_init.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/device_scan.h"
#include "core/pool/boarddata.h"
#include "core/pool/connect.h"
#include "core/settings/schema.h"
#include "input/companion/companion.h"
#include "input/keys.h"
#include "input/pen_tables.h"
#include "input/tuio_server.h"
#include "shell/mainwindow.h"
#include "shell/shell_links.h"

void InstallModuleLinks()
{
    // Input pipeline (slot resets on connect, the pool's pen release) and the companion
    // application's routing.
    slate::input::installPipelineHooks();
    // Board families: their discovery passes and reader threads in the device scan's tables.
    BoardFamilies_Init();
    slate::companion::installCompanionLinks();
    // Device layer: discovery start and stop, thread stop and the device tables of the pool.
    DeviceScan_InstallPoolHooks();
    // TUIO: touches of the HID decoders go to the TUIO sender while it runs.
    Tuio_InstallFamilyHook();

    // The main window hands the companion application's messages to their handler.
    slate::shell::shellLinks().companionMessage = [](const NativeMessage &m, int64_t *reply) {
        slate::bus::Message bm;
        bm.msg = m.message;
        bm.wParam = m.wParam;
        bm.lParam = m.lParam;
        bm.hasCopyData = m.message == slate::bus::WM_COPYDATA;
        bm.dwData = m.dwData;
        bm.copyData = m.copyData;
        bm.wantsReply = true;
        return slate::companion::handleWindowMessage(bm, reply);
    };
    slate::shell::shellLinks().firmwareDriverVersion = [] { return QString::fromLatin1(g_szInFwDrvVersion); };

    // Side actions of the settings load: the express-key solutions, the screen areas and TUIO.
    slate::settings::ReaderActions &a = slate::settings::readerActions();
    a.getXMLInfo = [](const char *path) {
        GetXMLInfo(path);
        Pub_LoadExpressKeySolutions();
    };
    a.freshScreenInfo = [] { Pub_FreshScreenInfo(); };
    a.startTuio = [](const char *ip, int port) { StartTuioServer(ip, port); };
    a.stopTuio = [] { StopTuioServer(); };
}

/*
 * Keeps the single table of outside calls for the settings window: the constructor enters the real
 * lower-layer services, setConfigLinks() hands out the one instance and resetSetConfigLinks() puts
 * a new table in its place.
 */
#include "settingswindow/setconfig_links.h"

#include "core/pool/boarddata.h"
#include "core/pool/hub.h"
#include "core/pool/workmode.h"
#include "core/settings/lang.h"
#include "core/settings/load.h"
#include "core/settings/save.h"
#include "input/companion/companion.h"
#include "input/tuio_server.h"

namespace slate::settingswindow {

SetConfigLinks::SetConfigLinks()
    : startSocketThread(StartSocketThread), requestWorkMode(Pub_RequestWorkMode),
      noticeIfNotCalibrate(GUI_NoticeIfNotCalibrate), startTuio(StartTuioServer), stopTuio(StopTuioServer),
      saveConfigToFile(SaveConfigToFile), readDefaultConfig(ReadDefaultCfgValue), readMultiIRDat(ReadMultiIRDat),
      getLangInfo(GetLangInfo)
{
}

SetConfigLinks &setConfigLinks()
{
    static SetConfigLinks links;
    return links;
}

void resetSetConfigLinks()
{
    // Assigns in place, so references taken earlier stay valid, but entries filled from outside
    // are empty again.
    setConfigLinks() = SetConfigLinks();
}

} // namespace slate::settingswindow

#include "peripherals/peripheral_services.h"

#include "core/log.h"

ProjectorInfo::ProjectorInfo()
    : szName{}, stSerialParam{}, stPowerOff{}, stPowerOn{}, stRGBInput{}, stHDMInput{}, stStandbyNormal{},
      stStandbySaving{}, stECONormal{}, stECOECO{}
{
}
ProjectorInfo::~ProjectorInfo() = default;

namespace {

void initCamera()
{
    if (g_dspControl.Init() != 0)
        Pub_LogMessage(LOG_COM, "StartServiceThread", 3, "usb dsp control init failed");
}

} // namespace

void StartServiceThread()
{
    initCamera();
    Pub_LogMessage(LOG_COM, "StartServiceThread", 3, "application control service not available");
}

void StartCentralCtrlSocketServiceThread()
{
    initCamera();
    Pub_LogMessage(LOG_COM, "StartCentralCtrlSocketServiceThread", 3, "central control service not available");
}

#include "peripherals/peripheral_services.h"

ProjectorInfo::ProjectorInfo()
    : szName{}, stSerialParam{}, stPowerOff{}, stPowerOn{}, stRGBInput{}, stHDMInput{}, stStandbyNormal{},
      stStandbySaving{}, stECONormal{}, stECOECO{}
{
}
ProjectorInfo::~ProjectorInfo() = default;

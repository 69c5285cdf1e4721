#include "peripherals/peripheral_services.h"

#include <algorithm>
#include <chrono>

ProjectorInfo::ProjectorInfo()
    : szName{}, stSerialParam{}, stPowerOff{}, stPowerOn{}, stRGBInput{}, stHDMInput{}, stStandbyNormal{},
      stStandbySaving{}, stECONormal{}, stECOECO{}
{
}
ProjectorInfo::~ProjectorInfo() = default;

int StopPeripheralThreads(int waitMs)
{
    // One real-time bound for all: the quit does not wait longer whichever thread hangs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    const auto left = [end] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(ms.count(), 0));
    };
    // Every thread is asked first: one may wait for another (a service's exchange and the NFC
    // link share the module's port), and each gives up what it does at its own stop.
    NFCCOM_RequestStop();
    ControlServices_RequestStop();
    PanelCOM_RequestStop();
    const int nfc = NFCCOM_StopLink(left());
    const int services = StopControlServices(left());
    const int panel = PanelCOM_StopThread(left());
    return nfc == 0 && services == 0 && panel == 0 ? 0 : -1;
}

#pragma once
// What the board communication and the shell use of the peripherals: the document camera, the
// NFC module link, the control-panel link, the device heartbeat and the control services.

#include "boards/families/em_protocol.h" // devtype
#include "peripherals/control_services.h"
#include "peripherals/device_heartbeat.h"
#include "peripherals/dsp_control.h"
#include "peripherals/nfc_link.h"
#include "peripherals/panel_link.h"
#include "peripherals/projector_info.h"

// Stops the peripherals' threads at program end (the NFC link, the control services, the panel's
// heartbeat) and waits for their ends, all within waitMs of real time: 0 when all ended, else -1.
int StopPeripheralThreads(int waitMs = 1000);

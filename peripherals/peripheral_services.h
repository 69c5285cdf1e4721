#pragma once
// What the board communication and the shell use of the peripherals: the document camera, the
// NFC module link, the control-panel link, the device heartbeat and the control services.

#include "boards/families/em_protocol.h" // devtype
#include "peripherals/device_heartbeat.h"
#include "peripherals/dsp_control.h"
#include "peripherals/nfc_link.h"
#include "peripherals/panel_link.h"
#include "peripherals/projector_info.h"

// Start the application and the central-control services. Each start readies the document
// camera; the services themselves are not part of this build yet and log that they are not
// available.
void StartServiceThread();
void StartCentralCtrlSocketServiceThread();

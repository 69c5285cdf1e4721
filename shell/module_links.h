#pragma once
// The composition root: connects the modules to each other at start. Every hook a module exposes
// for another one is filled here, in one place, before the settings load runs. A lower layer never
// includes a higher one; where it must call upward it calls a hook of its own that is filled here.

void InstallModuleLinks();

// Parts of InstallModuleLinks, for tests that join only some modules.
// The board families' calls into the input pipeline, the signal hub and the HID board protocol.
void InstallFamilyHooks();
// The touch decoders' TUIO hook: their touches go to g_TuioServer.
void Tuio_InstallFamilyHook();
// The board families' calls into the peripherals: an NFC module found by a serial handshake;
// the NFC link's fetch of the Wi-Fi record and its close of the Wi-Fi box connection.
void InstallPeripheralHooks();
// The smart pens' calls: key chords, the companion application, the control frames of the panel
// and the all-in-one module, the document camera and the paint program.
void InstallSmartPenHooks();

#pragma once
// Fills the flash protocols' call-out table (burning/burn_links.h) with the HID device layer of
// the board communication.

void BurnLinks_InstallBoards();

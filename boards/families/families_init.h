#pragma once
// Joins the board families to the program at start: the discovery functions and reader threads
// go into the device scan's tables, and the families' call-outs are filled with the program's
// modules. Call once before the device scan starts.
void BoardFamilies_Init();

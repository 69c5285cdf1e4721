#pragma once
// Joins the board families to the program at start: the discovery functions and reader threads
// go into the device scan's tables. Their call-outs (family_hooks.h) are filled by the
// composition root. Call once before the device scan starts.
void BoardFamilies_Init();

#pragma once
// Express-key strips along the left, right and bottom ("level") edges of a board.

#include "core/settings/cfgvars.h"

enum { HOTKEY_LEFT = 0, HOTKEY_RIGHT = 1, HOTKEY_LEVEL = 2, HOTKEY_NONE = 3 };

// Whether the board position (x, y) lies on an express key: side (HOTKEY_*), the key's index in its
// strip (or 48 / 49 for the extra keys before and after a strip), the point's distances from the
// key's left and top edges, and the key's anchor in calibrated units.
void Pub_IsInHotkeyArea(int comNo, int x, int y, int *keyNo, int *side, int *offsetLeft, int *offsetTop, int *keyX,
                        int *keyY);
namespace slate::input {
// The strip test of Pub_IsInHotkeyAreaSeq for a slot and a hotkey flag other than 0.
void testHotkeyStrips(int seq, int flag, int x, int y, int *keyNo, int *side, int *offsetLeft, int *offsetTop,
                      int *keyX, int *keyY);
} // namespace slate::input

// The same for a slot index the caller took from the pool (-1: no slot). Inline: with the hotkey
// flag 0 (no express keys) a sample pays only the flag's test.
inline void Pub_IsInHotkeyAreaSeq(int seq, int x, int y, int *keyNo, int *side, int *offsetLeft, int *offsetTop,
                                  int *keyX, int *keyY)
{
    *side = HOTKEY_NONE;
    const int flag = g_nHotKeyFlag;
    if (seq >= 0 && flag != 0)
        slate::input::testHotkeyStrips(seq, flag, x, y, keyNo, side, offsetLeft, offsetTop, keyX, keyY);
}

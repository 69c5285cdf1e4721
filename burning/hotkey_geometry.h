#pragma once
// The express-key strip geometry of a key layout: from six measured strip points (left strip
// upper and lower key, right strip upper and lower key, bottom strip left and right key, board
// units) it derives each strip's real key size and pitch and the rectangle of its first key, and
// from those the rectangle of every used key of the layout. The hotkey-strip calibration page
// runs it on its process-wide records, the burn tool on records of its own.

#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

namespace slate::burning {

// The names the log lines give the records (the page logs its globals, the burn tool its locals).
struct HotkeyGeometryNames
{
    const char *function;  // log name of the geometry step
    const char *keysFunction; // log name of the key-rectangle step
    const char *points;    // "g_pHotkeyCalibratePoints"
    const char *geometry;  // "g_stRealHotkeyInfo"
    const char *keys;      // "g_stKeyInfo"
};

// Copies the first n points (at most six) of p into copy and derives the geometry of every strip
// that the board has and whose first point has x above 0. A side strip is scaled so that the
// nominal key pitch (height plus interval) spans the measured distance between its outer keys;
// a side strip of one key, a nominal pitch of 0 or a scale that gives no integer size has no
// scale and keeps its previous values (logged). The bottom strip keeps the nominal sizes. A strip
// not derived keeps its previous values.
void SaveHotkeyCalibrateParm(int n, const POINTXY *p, REALHOTKEYINFO *geometry, const BOARDINFO &board,
                             POINTXY *copy, const HotkeyGeometryNames &names);

// Fills X0, X1, Y0, Y1 of every used key (nSeqNo not 0) from the geometry, stepping key k of a
// strip by k times the key pitch in the direction from the first to the last measured point; a
// layout of solution 16 gets its three fixed bottom keys. Answers 0.
int SetHotkeyBoundInfo(KEYBOUNDINFO *layout, const REALHOTKEYINFO &geometry, const POINTXY *points,
                       const HotkeyGeometryNames &names);

} // namespace slate::burning

#pragma once
// The calibration map: a board position to the calibrated range 0..65535 on both axes (0, 0 top
// left of the board's screen area), from the slot's calibration; and the smoothing of each
// multi-touch pen's positions.

// Distance of (px, py) from the line through (x1, y1) and (x2, y2), in thirds of a board unit.
double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int px, int py);
// Rounds a calibrated value: truncation, plus one when the dropped fraction is 0.6 or more and
// the value is below 65535; results outside 0..65534 become 0 (below) or 65535 (above).
int Pub_RoundCalibrated(double v);
// Writes the calibrated position; leaves out untouched without a slot or without calibration.
// Each thread keeps, per slot, what depends on the calibration alone, checked against the slot's
// calibration, board type and board position on every call.
void Pub_MapToCalibrated(int comNo, int x, int y, int *out);
// The same for a slot index (the dispatcher already knows it).
void Pub_MapToCalibratedSeq(int seq, int x, int y, int *out);
// The same result as Pub_MapToCalibratedSeq. The calling thread remembers the last points it
// mapped for a slot together with what the map read (the slot's calibration, board type and
// board position): a point mapped again under the same values is not computed anew (the jump
// filter maps the pen's previous position, which was the previous sample's).
void Pub_MapToCalibratedSeqRepeat(int seq, int x, int y, int *out);
namespace slate::input {
// Two points of a slot by Pub_MapToCalibratedSeqRepeat, with one look at what the map reads (the
// jump filter maps the sample and the pen's previous position, mapped on the previous sample).
// False when the slot is free or not calibrated (the outputs are left alone).
bool mapTwoRemembered(int seq, int x1, int y1, int *out1, int x2, int y2, int *out2);
} // namespace slate::input
// Screen pixel of a board position; nothing without a slot or calibration.
void Pub_PixlMap(int comNo, int x, int y, int *out);
// Replaces the point by its smoothed value (history per multi-touch id 1..254).
void Pub_SmoothPoints(int boardType, int mtPenID, int *point);
// Clears the smoothing history of a multi-touch id (the pen left).
void Pub_ResetSmooth(int mtPenID);

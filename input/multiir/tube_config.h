#pragma once
// The tube configuration of a multi-IR frame as the recognition engine of a pool slot takes it:
// the tube summary, the emitter positions and sections, and one receiver record per receiver,
// all in logical units (0..32767 across the frame). It comes either from the board's flash (the
// HID reader parses the replies and hands the values here) or from a frame design.
//
// Sides of the frame: A the bottom edge (y = 32767), B the right edge (x = 32767), C the top edge
// (y = 0), D the left edge (x = 0). A and C hold tbsndnum emitters (tbrcvnum receivers) each,
// B and D rlsndnum (rlrcvnum).

#include "input/multiir/baseinfo.h"

#include <cstdint>

struct PcbDesignInfo;

// The tube summary in the order the engine's SetTubeNum takes it.
struct IRTUBSUMMARY
{
    int32_t tbrcvnum, rlrcvnum, tbsndnum, rlsndnum;
    float maxX, maxY;
    float offsetX, offsetY;  // from flash: the emitter pitch along x and y
    float offsetfirst[4];    // from flash: the first emitter of sides A, B, C, D along its side
};
static_assert(sizeof(IRTUBSUMMARY) == 48 && offsetof(IRTUBSUMMARY, offsetfirst) == 32);

// One receiver as the board's flash describes it.
struct IRTUBRCVREC
{
    int32_t seq;      // receiver id
    int32_t sndStart; // first visible emitter
    int32_t sndEnd;   // last visible emitter
    int32_t sndNum;
    float x, y; // position along the frame, in the frame's own units
};
static_assert(sizeof(IRTUBRCVREC) == 24);

// trunc(32767 x value / size) in single precision; 0 for a size of 0 (or a value that is not a
// number).
int MultiIR_LogicPos(float value, float size);

// The first number of side A in the numbering around the frame (0 for a start position or scan
// direction out of range).
int GetIRTubStartIndex(int startPos, int scanDir, int tb, int rl);
// The first number of any side (0 A, 1 B, 2 C, 3 D) by the same rule.
int GetIRTubSideStartIndex(int side, int startPos, int scanDir, int tb, int rl);

// Whether the counts of a summary fit the engine's tables (emitters, receivers).
bool MultiIR_TubeCountsFit(int tbrcv, int rlrcv, int tbsnd, int rlsnd);

// Emitter positions of the flash summary into the slot's engine. 0, or -1 for a bad slot.
int HID_CalcIRTubSnderLogicPosNew(int slot, int startPos, int scanDir, const IRTUBSUMMARY &summary);
// Receivers of a four-sided frame (flash records indexed by receiver number). 0, or -1.
int HID_CalcIRTubRcverLogicPos(int slot, int startPos, int scanDir, const IRTUBSUMMARY &summary,
                               const IRTUBRCVREC *records);
// Receivers of a frame with receivers on the bottom and top only. 0, or -1.
int HID_CalcIR2TubRcverLogicPos(int slot, const IRTUBSUMMARY &summary, const IRTUBRCVREC *records);

// The whole configuration of a computed frame design into the slot's engine: 0; -1 for a null
// design or a slot outside 0..7; 1 when the design does not fit the engine's tables (refused
// whole, nothing written).
int HID_GetIRTubConfigInfoFromPcbdesign(const PcbDesignInfo *design, int slot);

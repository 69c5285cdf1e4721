#pragma once
// How a board enters and leaves the running system: start-up preparation, connect (pool slot,
// calibration, screen area, fresh pipeline state), disconnect, saving a finished calibration and
// the screen areas of the boards.

#include "core/pool/pool_records.h"

#include <atomic>

// Screen geometry in desktop coordinates: the primary screen (its size and its origin, which is
// not (0, 0) when another monitor lies left of or above it) and the second screen (all 0 when
// there is none).
extern int g_nMainScreenX;
extern int g_nMainScreenY;
extern std::atomic<int> g_nMainStartX;
extern std::atomic<int> g_nMainStartY;
extern int g_nSubScreenX;
extern int g_nSubScreenY;
extern int g_nSubStartX;
extern int g_nSubStartY;
extern int g_nTwoMonitors;
extern double g_dMaxResAspect;
extern double g_dMainScreenAspect;

// PubInit, then the device layer's table reset.
void PubInitAll();
// Prepares the shared state at start and whenever a tool hands the boards back.
void PubInit();
// Registers a board identified by the device layer: 0, or -1 when the pool has no free slot.
// The caller finds the slot with g_cPool.GetSeq(comNo).
int Pub_BoardConnected(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo);
// Removes a board; called by its reader thread as its last act.
void Pub_BoardDisconnected(int comNo);
// Keeps a finished calibration of pointsNum (17) points; pos is the board side in dual mode 3.
// Answers 0 when the set is kept, -1 when nothing was kept (no such board, not a full set, or a
// set whose geometry is refused).
int Pub_SaveCalibrateParm(int comNo, int pointsNum, const POINTXY *points, int pos);
// Gives the board a screen area.
void Pub_SetScreenParm(int comNo, int width, int height, int startX, int startY);
// Whether an area starting at (startX, startY) is the primary screen's (or its left half).
bool Pub_IsMainScreenStart(int startX, int startY);
// Re-reads the screen geometry and re-assigns every connected board's screen area.
void Pub_FreshScreenInfo();
// The default calibration set of the board's family, 0..5, or -1.
int GetCalibrateSeq(const CONNECTINFO &conInfo);
// Prepares a new board's express-key record from the hotkey flag.
void Pub_SetDefaultHotkeyInfo(HOTKEYINFO *hotInfo, int boardType);

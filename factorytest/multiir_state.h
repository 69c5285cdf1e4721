#pragma once
// Process-wide state of the multi-IR frame test shared by its windows: the current frame model,
// the level scale, the abnormal-pair lists, and the view and window flags.

#include "core/pool/boarddata.h"
#include "factorytest/multiir_analysis.h"

#include <atomic>

extern MultiIRInfo g_stCurMultiIRInfo;
extern int g_nMultiIR8BitData;  // 1 when the board delivers 8-bit levels
extern int g_nMultiIRMaxLevel;  // top of the level scale: 350 with 8-bit data, else 5000
extern int g_nSendImgShowing;   // 1 while the sender view is open
extern int g_nMultiIRNormalView; // 1 Normal view, 0 Detail view
extern slate::factorytest::MultiIRErrorLists g_stMultiIRErrLists;

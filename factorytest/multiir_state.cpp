/*
 * Gives the shared test state its start values: empty model, Normal view.
 */
#include "factorytest/multiir_state.h"

MultiIRInfo g_stCurMultiIRInfo{};
int g_nMultiIR8BitData = 0;
int g_nMultiIRMaxLevel = 5000;
int g_nSendImgShowing = 0;
int g_nMultiIRNormalView = 1;
slate::factorytest::MultiIRErrorLists g_stMultiIRErrLists;

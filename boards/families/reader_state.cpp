/*
 * Defines the words that dialogs and reader threads share, each with its idle starting value, plus
 * two setters that merely store the wanted double-mode value and return 0 without touching a
 * device themselves.
 */
#include "boards/families/reader_state.h"

std::atomic<int> g_nBoardReadersRunning{0};
std::atomic<int> g_nPSThresholdRequest{0};
std::atomic<int> g_nIRPenStatusRequest{-1};
std::atomic<int> g_nIRPenStatusResult{-1};
std::atomic<int> g_nEMIRDoubleMode{0};
std::atomic<int> g_nAutoCaliSaveStatus{0};
std::atomic<int> g_nAutoCaliParm[4] = {};
std::atomic<int> g_nSleepSaveStatus{0};
std::atomic<int> g_nBulkSetIncrStatus{0};
std::atomic<int> g_com_nCapSetLMDStatus{0};
std::atomic<int> g_com_nCapSetLMDValue{0};

int EMIRHID_ChangeNormalModToDouble()
{
    g_nEMIRDoubleMode = 1;
    return 0;
}

int EMIRHID_ChangeDoubleModToNormal()
{
    g_nEMIRDoubleMode = 0;
    return 0;
}

#include "core/pool/pool_settings.h"

// Stand-ins until the settings store defines these variables; its definitions take precedence.
__attribute__((weak)) int g_nHotKeyFlag = 1;
__attribute__((weak)) FORCEKEYINFO g_strForceKey = {1, 0, 0, 0, 0, 0, 0, 0};
__attribute__((weak)) int g_nDualMode = 0;
__attribute__((weak)) int g_nThreshold = 0;
__attribute__((weak)) int g_nSmartPenScan = 0;
__attribute__((weak)) int g_nMultiIRTest = 0;

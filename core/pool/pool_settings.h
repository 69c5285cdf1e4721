#pragma once
// Settings variables read by the pool, the connect entry points and the work modes. They belong to
// the settings store; until its variables header is in place they are declared here, with weak
// definitions that the store's own definitions replace at link time.

struct FORCEKEYINFO
{
    int hotkeyFlag;
    int expressKey;
    int leftKey;
    int rightKey;
    int levelKey;
    int height;
    int width;
    int interval;
};

extern int g_nHotKeyFlag;          // "HOTKEYSET/hotkeyflag"
extern FORCEKEYINFO g_strForceKey; // "HOTKEYSET" values
extern int g_nDualMode;            // "COMMON/DUAL"
extern int g_nThreshold;           // "COMMON/threshold"
extern int g_nSmartPenScan;        // "SMARTPEN/scan"
extern int g_nMultiIRTest;         // "COMMON/multiirtest"

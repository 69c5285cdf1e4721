#include "peripherals/wifi_box.h"

// Not reachable yet: every operation reports failure and sends nothing.

int AP_Connect(const char *) { return 1; }
void AP_Disconnect() {}
std::string APParam_Get(int) { return {}; }
int APParam_Set(int, const char *value) { return value ? 1 : -1; }
int APParam_Execute(const char *script) { return script ? 1 : -1; }
int APParam_Init(APInfo *record) { return record ? 1 : -1; }
int GetAPParam_Start(APInfo *record) { return record ? 1 : -1; }
int APParam_SetChanged(const APInfo *record) { return record ? 1 : -1; }
int SetAPParam_Start(const APInfo *record) { return record ? 1 : -1; }
int AP_RunInternetScript(const char *apip) { return apip ? 1 : -1; }
int AP_CheckConnect(const void *any) { return any ? 1 : -1; }
std::string GetAPGatewayIP() { return {}; }
std::string GetAdapterIPv4() { return {}; }
std::string GetLocalAdapterIP() { return {}; }
int Pub_GetLocalIPByPrefix(char *out, const char *)
{
    if (out) {
        out[0] = '\0';
    }
    return 1;
}
int GetExternWifiParam_Start(APInfo *record) { return record ? 1 : -1; }

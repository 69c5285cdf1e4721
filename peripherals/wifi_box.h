#pragma once
// The Wi-Fi box link: in AP mode 1 the box sits behind a USB Ethernet adapter and is reached as
// that adapter's default gateway on TCP port 20143; its SSIDs and passwords are read and set with
// small 0x7E ... 0x6F frames, and "internet.sh" makes it apply them. In AP mode 2 only the
// computer's local IPv4 address is determined. Results go into an APInfo record (normally
// g_stAPInfo, written under APInfo_RecordLock()).
//
// One box operation at a time: the operations run on their caller's thread (GUI or NFC link) and
// serialise on this link's own lock.

#include "core/settings/cfgvars.h"

#include <string>

constexpr int AP_PARAM_PORT = 20143;

// Item indexes of the box's frames.
enum APParamIndex {
    AP_INDEX_SCRIPT = 1,
    AP_INDEX_SSID = 2,
    AP_INDEX_PWD = 3,
    AP_INDEX_SSID5G = 4,
    AP_INDEX_PWD5G = 5,
};

int AP_Connect(const char *apip);
void AP_Disconnect();
std::string APParam_Get(int index);
int APParam_Set(int index, const char *value);
int APParam_Execute(const char *script);
int APParam_Init(APInfo *record);
int GetAPParam_Start(APInfo *record);
int APParam_SetChanged(const APInfo *record);
int SetAPParam_Start(const APInfo *record);
int AP_RunInternetScript(const char *apip);
int AP_CheckConnect(const void *any);
std::string GetAPGatewayIP();
std::string GetAdapterIPv4();
std::string GetLocalAdapterIP();
// Writes at most 16 characters and a terminator into out (which holds at least 17 bytes).
int Pub_GetLocalIPByPrefix(char *out, const char *prefix);
int GetExternWifiParam_Start(APInfo *record);

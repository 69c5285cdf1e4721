#pragma once
// The Wi-Fi box link: in AP mode 1 the box sits behind a USB Ethernet adapter and is reached as
// that adapter's default gateway on TCP port 20143; its SSIDs and passwords are read and set with
// small 0x7E ... 0x6F frames, and "internet.sh" makes it apply them. In AP mode 2 only the
// computer's local IPv4 address is determined. Results go into an APInfo record (normally
// g_stAPInfo, written under APInfo_RecordLock()).
//
// One box operation at a time: the operations run on their caller's thread (GUI or NFC link) and
// serialise on this link's own lock. Each operation (GetAPParam_Start, SetAPParam_Start,
// AP_RunInternetScript, AP_CheckConnect) makes its own TCP client in the thread that runs it and
// closes it when it ends; a bare AP_Connect makes one for its thread until AP_Disconnect.
//
// The box is found on Linux from the kernel's own tables: the adapter is the interface named by
// the setting "AP/adapter", or else the first interface bound to the ASIX USB Ethernet driver;
// the box is that adapter's default gateway in the routing table, and only that address is ever
// contacted.

#include "core/callout_table.h"
#include "core/settings/cfgvars.h"
#include "platform/net_adapters.h"

#include <functional>
#include <string>
#include <vector>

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
// The local address on the box's network: the first that starts with the gateway's first three
// numbers and a dot ("127.0.0.1" when none does).
std::string GetLocalIPForGateway(const std::string &gateway);

// Where the link looks. The defaults are the real system; tests point them at a simulated box on
// loopback and a fake tree of kernel tables.
struct WifiBoxEnvironment
{
    int port = AP_PARAM_PORT; // the box's TCP port
    slate::net::AdapterTables tables;
    // The IPv4 addresses of the computer's own host name (empty: a host name lookup).
    std::function<std::vector<std::string>()> hostAddresses;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kWifiBoxEnvironmentEntries =
    std::make_tuple(SLATE_CALLOUT(WifiBoxEnvironment, port), SLATE_CALLOUT(WifiBoxEnvironment, tables),
                    SLATE_CALLOUT(WifiBoxEnvironment, hostAddresses));
static_assert(slate::listsWholeTable(kWifiBoxEnvironmentEntries),
              "kWifiBoxEnvironmentEntries must list every member of WifiBoxEnvironment");
WifiBoxEnvironment &wifiBoxEnvironment();
void resetWifiBoxEnvironment();

// Checks one frame taken from the box (its length as given) and, for a get reply of full length,
// copies its 36 value bytes into value: 0x20 a get reply with its value, 0x30 a set reply, 0 any
// other frame (too short, another type).
int APParam_ParseReply(const unsigned char *frame, int length, unsigned char value[36]);

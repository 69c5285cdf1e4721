#pragma once
// EM boards on the local network, behind a serial-to-Ethernet module: the module is found by a UDP
// search and a port query, then reached over TCP, where it carries the EM frames of the board.
//
// Trust: a module is taken only from answers whose inner address is the datagram's own source,
// and, once a module is configured ("LAN/IP" or "LAN/mac"), only that module; the unspecified,
// broadcast and multicast addresses are never connected to. Search sockets are bound only while a
// search runs, and a search of the device scan and one of the set-up dialog never run at once.

#include "core/pool/pool_records.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"

#include <QHostAddress>
#include <functional>
#include <mutex>
#include <type_traits>

class QTcpClientSocket;
class QUdpBroadcast;

constexpr int LAN_COMNO = 101;
constexpr int LAN_CONNECT_TYPE = 7;
constexpr int LAN_MODULE_MAX = 8;
constexpr int LAN_SEARCH_LEN = 4;
constexpr int LAN_SEARCH_ANSWER_LEN = 94;
constexpr int LAN_PORT_QUERY_LEN = 9;
constexpr int LAN_PORT_ANSWER_LEN = 128; // bytes the answer must have (its port sits in 126, 127)
constexpr int LAN_PORT_ANSWER_READ = 255;
constexpr int LAN_HB_ANSWER_LEN = 6;
// The longest EM frame the serial rule allows (L + 2 below 20): the reader's buffer.
constexpr int LAN_FRAME_MAX = 19;

// One module of the last search.
struct LANMODULEINFO
{
    int32_t port; // TCP port, 0 until the port query answered
    char IP[17];  // dotted text
    uint8_t mac[6];
};
static_assert(std::is_standard_layout_v<LANMODULEINFO> && sizeof(LANMODULEINFO) == 28 &&
              offsetof(LANMODULEINFO, IP) == 4 && offsetof(LANMODULEINFO, mac) == 21);

struct LANMODULETABLE
{
    int32_t count;
    LANMODULEINFO entries[LAN_MODULE_MAX];
};
static_assert(std::is_standard_layout_v<LANMODULETABLE> && sizeof(LANMODULETABLE) == 4 + 8 * 28);

// Where the search and the port query go. Unset addresses mean the broadcast address and any local
// address, or 127.0.0.1 for both while the loopback-only guard is on. Tests give their own ports.
struct LanEndpoints
{
    QHostAddress destination;
    QHostAddress bindAddress;
    int searchLocalPort = 10823;
    int searchPort = 11823;
    int queryLocalPort = 10822;
    int queryPort = 11822;
};
void LAN_SetEndpoints(const LanEndpoints &endpoints);
LanEndpoints LAN_GetEndpoints();

// ---- Protocol (pure functions) ------------------------------------------------------------------
// FF 04 02 05.
void LAN_BuildSearch(unsigned char *out);
// 51 09 mac sum (9 bytes).
void LAN_BuildPortQuery(const unsigned char mac[6], unsigned char *out);
// A search answer's module (port 0): true when start bytes and check byte are right.
bool LAN_ParseSearchAnswer(const unsigned char *data, int len, LANMODULEINFO *out);
// The TCP port in a port answer for the module mac; -1 when the answer is not one (another module,
// too short, wrong start, port 0).
int LAN_ParsePortAnswer(const unsigned char *data, int len, const unsigned char mac[6]);
// Checks a handshake answer (n = L + 2 bytes) and fills the record's board type and firmware major.
// 0 accepted, 1 "invalid reply data", 2 "check data sum failed".
int LAN_ParseHandshakeAnswer(const unsigned char *data, int len, unsigned char key, CONNECTINFO *info);
// Whether an address may be connected to: not unspecified, broadcast or multicast.
bool LAN_TargetAllowed(const QHostAddress &address);
// "LAN/IP" set to an address (an empty text or 0.0.0.0 means not configured).
bool LAN_IpConfigured(const char *ip);
bool LAN_MacConfigured(const unsigned char mac[6]);

// ---- Module search ------------------------------------------------------------------------------
// Held across a whole search and the choice of the module (the device scan and the set-up dialog).
std::recursive_mutex &LAN_SearchLock();
// Rebuilds the module table (search, then port query). Takes the search lock itself.
void LAN_SearchModules();
int LAN_SearchS2E21Module(QUdpBroadcast *udp);
int LAN_QueryModulePorts(QUdpBroadcast *udp);
// Picks the configured module: mode 1 by IP (fills port and MAC), mode 2 by MAC (fills port and
// IP). 0 found, 1 not found, -1 LAN off or a null record.
int LAN_GetModulePort(LANINFO *lan);
// Stores the found port (and in MAC mode the found address) in the LAN settings variables.
void LAN_StoreFound(const LANINFO &found);
// "AA-BB-CC-DD-EE-FF".
void LAN_FormatMac(const unsigned char mac[6], char *out, size_t size);
// A copy of the module table (tests, the set-up dialog).
LANMODULETABLE LAN_GetModuleTable();
// The LAN settings as the scan, the reader and the set-up dialog see them.
LANINFO LAN_GetSettings();
// Changes the LAN settings under the lock their copies are taken under (the scan may be copying
// them on its thread): every change of g_stLanInfo after start goes through here.
void LAN_UpdateSettings(const std::function<void(LANINFO &)> &change);

// ---- Board functions ----------------------------------------------------------------------------
int LAN_HandShake(QTcpClientSocket *socket, CONNECTINFO *info);
int LAN_DeviceDetect(const LANINFO *lan, int timeoutMs);
int LanDeviceDetect_Start(const LANINFO *lan, int timeoutMs);
// LAN board discovery, once per scan pass: 0 connected, 1 otherwise.
int LANDEV_Scan();
// Reader of the LAN board; the argument is the board's pool record.
unsigned EMLAN_ThreadFn(void *arg);
// Registers the LAN discovery with the device scan.
void LANEM_Init();

extern VOS_ThreadId g_EMLANThreadId;

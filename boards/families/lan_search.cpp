// The LAN module search: the UDP search and port query that fill the module table, and the choice
// of the configured module from it.

#include "boards/families/lan_em.h"

#include "boards/transport/com_utils.h"
#include "boards/transport/lan_sockets.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/netguard.h"

#include <cstdio>
#include <cstring>

namespace {

// Finds the LAN modules by UDP and picks the configured one. A first exchange sends a fixed
// request and collects checked answers for a short window; a second one, on other ports, asks for
// each module's TCP port by its MAC. Both stages fill a local table and publish it whole, so
// readers do not see a half-built one. The recursive search lock spans a whole search, while a
// second, briefly held lock guards the table, the endpoints and the LAN settings. A search must
// have run before LAN_GetModulePort can find a module, and LAN_StoreFound then writes the choice
// back to the settings.
constexpr int kSendTimeoutMs = 100;
constexpr int kSettleMs = 100;
// Counted for each call of readAnswers. The search uses one window, the port query up to one per
// module: eight silent modules take at least 8 x (100 + 300) = 3200 ms.
constexpr int kAnswerWindowMs = 300;
constexpr int kReadWaitMs = 50;
constexpr int kPollMs = 10;

std::recursive_mutex g_searchLock;
// This mutex is not recursive: code that holds it must not call LAN_GetSettings, LAN_GetEndpoints
// or the other functions here that take it. Where both locks are needed, the search lock is taken
// first.
std::mutex g_tableLock; // the table, the endpoints and the LAN settings words the search writes
LANMODULETABLE g_table{};
LanEndpoints g_endpoints;
bool g_endpointsSet = false;

QHostAddress ipv4Of(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}

bool sameMac(const unsigned char *a, const unsigned char *b)
{
    return std::memcmp(a, b, 6) == 0;
}

void macText(const unsigned char *mac, char *out, size_t size)
{
    std::snprintf(out, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Reads answers for the answer window: each datagram that arrives goes to take(), which answers
// false to end the window early.
template <typename Take>
void readAnswers(QUdpBroadcast *udp, int size, Take take)
{
    unsigned char buf[LAN_PORT_ANSWER_READ];
    const int64_t start = slate::nowMs();
    // The time is looked at only between reads, so the window can overrun by about one read and
    // one poll. The size passed in must not exceed the buffer's LAN_PORT_ANSWER_READ bytes.
    while (slate::elapsedMs(start) < kAnswerWindowMs) {
        QHostAddress source;
        const int n = udp->ReadData(buf, size, kReadWaitMs, &source);
        if (n <= 0) {
            // Waits on the socket; when nothing comes, the clock has moved on by the poll period.
            udp->WaitForData(kPollMs);
            continue;
        }
        if (!take(buf, n, ipv4Of(source)))
            return;
    }
}

// Binds the socket for one exchange; false (logged) when the local port cannot be had.
bool bindFor(QUdpBroadcast *udp, const LanEndpoints &ep, int destPort, int localPort, const char *fn)
{
    udp->SetAddresses(ep.destination, ep.bindAddress);
    if (udp->SetPorts(destPort, localPort))
        return true;
    Pub_LogMessage(LOG_COM, fn, 3, "bind local port %d failed", localPort);
    // The socket is stopped here after a failed bind, so callers can leave at once without a stop
    // of their own.
    udp->StopBroardcast();
    return false;
}

} // namespace

std::recursive_mutex &LAN_SearchLock()
{
    return g_searchLock;
}

void LAN_SetEndpoints(const LanEndpoints &endpoints)
{
    std::lock_guard<std::mutex> l(g_tableLock);
    g_endpoints = endpoints;
    g_endpointsSet = true;
}

LanEndpoints LAN_GetEndpoints()
{
    std::lock_guard<std::mutex> l(g_tableLock);
    // Null addresses are filled in on this copy only. The stored endpoints keep them null, so the
    // loopback guard is looked at afresh on each call.
    LanEndpoints ep = g_endpointsSet ? g_endpoints : LanEndpoints{};
    // While the guard is on nothing may leave loopback: the search goes to 127.0.0.1, where a
    // simulated module listens, instead of the broadcast address.
    const bool loopback = slate::net::loopbackOnly();
    if (ep.destination.isNull())
        ep.destination = loopback ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Broadcast);
    if (ep.bindAddress.isNull())
        ep.bindAddress = loopback ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    return ep;
}

void LAN_BuildSearch(unsigned char *out)
{
    const unsigned char cmd[LAN_SEARCH_LEN] = {0xFF, 0x04, 0x02, 0x05};
    std::memcpy(out, cmd, LAN_SEARCH_LEN);
}

void LAN_BuildPortQuery(const unsigned char mac[6], unsigned char *out)
{
    out[0] = 0x51;
    out[1] = 0x09;
    std::memcpy(out + 2, mac, 6);
    // The check byte is the low byte of the sum of the eight bytes before it. For the MAC
    // 00-00-00-00-00-01 that is 51 + 09 + 01 = 5B (hex).
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += out[i];
    out[8] = static_cast<unsigned char>(sum & 0xFF);
}

bool LAN_ParseSearchAnswer(const unsigned char *data, int len, LANMODULEINFO *out)
{
    if (!data || !out || len < LAN_SEARCH_ANSWER_LEN || data[0] != 0xFE || data[1] != 0x5E)
        return false;
    // Bytes 0 to 92 are summed and compared with byte 93; bytes beyond the 94th are ignored.
    unsigned sum = 0;
    for (int i = 0; i < LAN_SEARCH_ANSWER_LEN - 1; ++i)
        sum += data[i];
    if ((sum & 0xFF) != data[LAN_SEARCH_ANSWER_LEN - 1])
        return false;
    *out = LANMODULEINFO{};
    std::snprintf(out->IP, sizeof out->IP, "%d.%d.%d.%d", data[5], data[6], data[7], data[8]);
    std::memcpy(out->mac, data + 83, 6);
    return true;
}

int LAN_ParsePortAnswer(const unsigned char *data, int len, const unsigned char mac[6])
{
    if (!data || !mac || len < LAN_PORT_ANSWER_LEN || data[0] != 0x61 || data[1] != 0xFF || !sameMac(data + 2, mac))
        return -1;
    // Low byte first: 50 C3 (hex) gives C350, port 50000. The length check above guarantees that
    // index 127 exists.
    const int port = data[126] | (data[127] << 8);
    return port > 0 ? port : -1;
}

bool LAN_TargetAllowed(const QHostAddress &address)
{
    // Text that did not parse gives a null address and is refused here, as is an IPv6 address that
    // has no IPv4 form.
    const QHostAddress a = ipv4Of(address);
    if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 v = a.toIPv4Address();
    return v != 0 && v != 0xFFFFFFFFu && !a.isMulticast();
}

bool LAN_IpConfigured(const char *ip)
{
    if (!ip || !ip[0])
        return false;
    const QHostAddress a(QString::fromLatin1(ip));
    // Text that is not an address counts as not configured, just like an empty one.
    return !a.isNull() && a.toIPv4Address() != 0;
}

bool LAN_MacConfigured(const unsigned char mac[6])
{
    static const unsigned char zero[6] = {};
    return mac && !sameMac(mac, zero);
}

LANINFO LAN_GetSettings()
{
    std::lock_guard<std::mutex> l(g_tableLock);
    LANINFO lan = g_stLanInfo;
    // Ends the copied text whatever the settings held, so callers can use IP as a C string.
    lan.IP[sizeof lan.IP - 1] = 0;
    return lan;
}

void LAN_UpdateSettings(const std::function<void(LANINFO &)> &change)
{
    std::lock_guard<std::mutex> l(g_tableLock);
    // The callback runs with the table lock held. It should be short and must not call
    // LAN_GetSettings or LAN_UpdateSettings, which would wait for the same lock.
    change(g_stLanInfo);
}

LANMODULETABLE LAN_GetModuleTable()
{
    std::lock_guard<std::mutex> l(g_tableLock);
    return g_table;
}

int LAN_SearchS2E21Module(QUdpBroadcast *udp)
{
    constexpr const char *fn = "LAN_SearchS2E21Module";
    if (!udp)
        return 0;
    const LanEndpoints ep = LAN_GetEndpoints();
    // One copy serves the whole search, so all answers are judged by the same settings even if the
    // dialog changes them meanwhile.
    const LANINFO lan = LAN_GetSettings();
    LANMODULETABLE table{};
    // When the bind fails the empty table is still published below, so modules of an earlier
    // search cannot be picked as if they had just answered.
    if (bindFor(udp, ep, ep.searchPort, ep.searchLocalPort, fn)) {
        unsigned char cmd[LAN_SEARCH_LEN];
        LAN_BuildSearch(cmd);
        if (udp->SendData(cmd, LAN_SEARCH_LEN, kSendTimeoutMs) != LAN_SEARCH_LEN)
            Pub_LogMessage(LOG_COM, fn, 3, "send search (%s) failed", COM_BytesToHex(cmd, LAN_SEARCH_LEN));
        slate::sleepMs(kSettleMs);
        readAnswers(udp, LAN_SEARCH_ANSWER_LEN, [&](const unsigned char *buf, int n, const QHostAddress &source) {
            LANMODULEINFO m;
            if (!LAN_ParseSearchAnswer(buf, n, &m))
                return true;
            // The module speaks for itself only: its answer must come from the address it names,
            // and a configured module is the only one taken.
            const QHostAddress named(QString::fromLatin1(m.IP));
            if (named != source || !LAN_TargetAllowed(named)) {
                Pub_LogMessage(LOG_COM, fn, 3, "answer for ip[%s] from [%s] ignored", m.IP,
                               qPrintable(source.toString()));
                return true;
            }
            // Mode 1 filters by IP and mode 2 by MAC. While the value for the mode is not
            // configured the filter lets every module into the table, though LAN_GetModulePort
            // will then choose none of them.
            if ((lan.enableLan == 1 && LAN_IpConfigured(lan.IP) && named != QHostAddress(QString::fromLatin1(lan.IP))) ||
                (lan.enableLan == 2 && LAN_MacConfigured(lan.mac) && !sameMac(m.mac, lan.mac))) {
                Pub_LogMessage(LOG_COM, fn, 6, "module ip[%s] is not the configured one", m.IP);
                return true;
            }
            for (int i = 0; i < table.count; ++i)
                if (sameMac(table.entries[i].mac, m.mac))
                    return true; // the same module answered twice
            // A ninth module ends the window early; the eight already stored are kept.
            if (table.count >= LAN_MODULE_MAX) {
                Pub_LogMessage(LOG_COM, fn, 3, "too much lan dev, count[%d]", table.count);
                return false;
            }
            table.entries[table.count] = m;
            Pub_LogMessage(LOG_COM, fn, 6, "index[%d], ip[%s]", table.count, m.IP);
            ++table.count;
            return true;
        });
        udp->StopBroardcast();
    }
    std::lock_guard<std::mutex> l(g_tableLock);
    g_table = table;
    return table.count;
}

int LAN_QueryModulePorts(QUdpBroadcast *udp)
{
    constexpr const char *fn = "LAN_QueryModulePorts";
    LANMODULETABLE table = LAN_GetModuleTable();
    if (!udp || table.count <= 0)
        return 0;
    const LanEndpoints ep = LAN_GetEndpoints();
    if (!bindFor(udp, ep, ep.queryPort, ep.queryLocalPort, fn))
        return 0;
    int answered = 0;
    for (int i = 0; i < table.count; ++i) {
        // A reference into the local copy: the port set in the callback reaches the shared table
        // only with the assignment at the end.
        LANMODULEINFO &m = table.entries[i];
        unsigned char cmd[LAN_PORT_QUERY_LEN];
        LAN_BuildPortQuery(m.mac, cmd);
        // The query goes to the common destination, not to the module's own address; the MAC
        // inside says which module is meant. That is why the answer is checked for both MAC and
        // sender.
        if (udp->SendData(cmd, LAN_PORT_QUERY_LEN, kSendTimeoutMs) != LAN_PORT_QUERY_LEN)
            Pub_LogMessage(LOG_COM, fn, 3, "send port query (%s) failed", COM_BytesToHex(cmd, LAN_PORT_QUERY_LEN));
        slate::sleepMs(kSettleMs);
        const QHostAddress moduleIp(QString::fromLatin1(m.IP));
        readAnswers(udp, LAN_PORT_ANSWER_READ, [&](const unsigned char *buf, int n, const QHostAddress &source) {
            const int port = LAN_ParsePortAnswer(buf, n, m.mac);
            if (port < 0 || source != moduleIp)
                return true; // another module's answer, or not an answer
            m.port = port;
            ++answered;
            Pub_LogMessage(LOG_COM, fn, 6, "ip[%s], port[%d]", m.IP, port);
            // The wanted answer ends this window at once. A module that stays silent keeps port 0
            // and does not stop the others from being asked.
            return false;
        });
    }
    udp->StopBroardcast();
    std::lock_guard<std::mutex> l(g_tableLock);
    g_table = table;
    return answered;
}

void LAN_SearchModules()
{
    std::lock_guard<std::recursive_mutex> search(g_searchLock);
    QUdpBroadcast udp;
    // Both exchanges use the same socket object one after the other; with no module found the port
    // query is skipped.
    if (LAN_SearchS2E21Module(&udp) > 0)
        LAN_QueryModulePorts(&udp);
}

int LAN_GetModulePort(LANINFO *lan)
{
    if (!lan || lan->enableLan == 0)
        return -1;
    const LANMODULETABLE table = LAN_GetModuleTable();
    for (int i = 0; i < table.count; ++i) {
        const LANMODULEINFO &m = table.entries[i];
        // A port of 0 means that the port query got no answer, so there is nothing to connect to.
        if (m.port <= 0)
            continue;
        if (lan->enableLan == 1) {
            // Compared as addresses, not as text. The caller's record is changed only on a match.
            if (!LAN_IpConfigured(lan->IP) ||
                QHostAddress(QString::fromLatin1(m.IP)) != QHostAddress(QString::fromLatin1(lan->IP)))
                continue;
            lan->port = m.port;
            std::memcpy(lan->mac, m.mac, 6);
            return 0;
        }
        if (lan->enableLan == 2) {
            if (!LAN_MacConfigured(lan->mac) || !sameMac(m.mac, lan->mac))
                continue;
            lan->port = m.port;
            std::snprintf(lan->IP, sizeof lan->IP, "%s", m.IP);
            return 0;
        }
    }
    return 1;
}

// Writes what the search found for the configured module into the LAN settings variables (not
// into the file): the port, and in MAC mode the module's address.
void LAN_StoreFound(const LANINFO &found)
{
    std::lock_guard<std::mutex> l(g_tableLock);
    g_stLanInfo.port = found.port;
    // In MAC mode the module may have moved to a new address, which the reader needs. In IP mode
    // the address was what the module was chosen by and stays as configured.
    if (found.enableLan == 2)
        std::snprintf(g_stLanInfo.IP, sizeof g_stLanInfo.IP, "%s", found.IP);
}

void LAN_FormatMac(const unsigned char mac[6], char *out, size_t size)
{
    // The full text needs 18 bytes with its terminator; a smaller buffer gets a shortened text.
    macText(mac, out, size);
}

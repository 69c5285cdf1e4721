#include "peripherals/wifi_box.h"

#include "boards/transport/lan_sockets.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "core/settings/apinfo.h"
#include "core/settings/ini.h"
#include "platform/clock.h"
#include "platform/netguard.h"

#include <QHostAddress>
#include <QHostInfo>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr unsigned char kHead = 0x7E, kTail = 0x6F;
constexpr unsigned char kGetRequest = 0x02, kSetRequest = 0x03, kGetReply = 0x20, kSetReply = 0x30;
constexpr int kValueLen = 36;
constexpr int kSetFrameLen = 41;   // 7E 27 03 index value[36] 6F
constexpr int kGetReplyLen = 41;   // 7E 27 20 index value[36] 6F: bytes 4 to 39 are the value
constexpr int kConnectWaitMs = 1000;
constexpr int kGetWaitMs = 3000;
constexpr int kSetWaitMs = 2000;
constexpr int kReadStepMs = 100;
constexpr int kSetPauseMs = 10;
constexpr int kFrameCapacity = 257; // the longest frame a length byte can give
constexpr const char *kScript = "internet.sh";
constexpr const char *kLoopback = "127.0.0.1";

// The Linux driver of the ASIX AX8877x USB Ethernet adapters the box is attached through.
const std::vector<std::string> kAdapterDrivers = {"asix"};

// One connection to the box with the value buffer of its gets; it belongs to the thread that made
// it (the socket has no event loop of its own and is driven by that thread's waits).
struct BoxSession
{
    BoxSession() { client.SetEndByte(kTail); }
    QTcpClientSocket client;
    unsigned char value[kValueLen + 1] = {};
};

// The link's lock: one box operation at a time. Recursive, because an operation calls the single
// steps, which take it too when called on their own.
std::recursive_mutex g_boxLock;
// The session of the operation this thread runs, or of a bare AP_Connect of this thread.
thread_local BoxSession *t_session = nullptr;
thread_local BoxSession *t_lone = nullptr;

// Holds the link's lock and a session of this thread for the length of one operation.
class BoxOperation
{
public:
    BoxOperation() : m_lock(g_boxLock), m_previous(t_session) { t_session = &m_session; }
    ~BoxOperation()
    {
        t_session = m_previous;
        std::memset(m_session.value, 0, sizeof m_session.value);
    }
    BoxOperation(const BoxOperation &) = delete;
    BoxOperation &operator=(const BoxOperation &) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    BoxSession *m_previous;
    BoxSession m_session;
};

bool isPasswordIndex(int index)
{
    return index == AP_INDEX_PWD || index == AP_INDEX_PWD5G;
}

// The hex text of a frame for a log line. A frame of a password index (the one asked for, or the
// one the frame names: a late reply to an earlier get may come) shows only its head (start,
// length, type, index) and its end byte, the value masked.
std::string frameText(const unsigned char *frame, int length, int index)
{
    const bool secret = isPasswordIndex(index) || (length > 3 && isPasswordIndex(frame[3]));
    if (!secret || length <= 5)
        return COM_BytesToHex(frame, length) ? COM_BytesToHex(frame, length) : "";
    std::string text = COM_BytesToHex(frame, 4);
    text += "** ";
    text += COM_BytesToHex(frame + length - 1, 1);
    return text;
}

std::string adapterName()
{
    std::lock_guard<std::mutex> l(APInfo_RecordLock());
    return std::string(g_szAPAdapter, strnlen(g_szAPAdapter, sizeof g_szAPAdapter));
}

std::string boxAdapter()
{
    const std::string name = adapterName();
    const std::string iface = slate::net::findAdapter(wifiBoxEnvironment().tables, name, kAdapterDrivers);
    if (iface.empty())
        Pub_LogMessage(LOG_COM, "GetAPGatewayIP", 3, "no Wi-Fi box adapter (%s) found",
                       name.empty() ? "asix driver" : name.c_str());
    return iface;
}

bool isLoopbackText(const std::string &text)
{
    const QHostAddress a(QString::fromStdString(text));
    return !a.isNull() && a.isLoopback();
}

// Reads the box's frames, each wait at most 100 ms, until a reply of the wanted kind (a get reply
// whose value then is in the session's buffer, or a set reply naming the item set) or until waitMs
// have passed. A get reply too short to hold its value, and a set reply for another item (not the
// box taking this value), are logged and skipped. False when none came, the connection is gone or
// the calling thread is asked to stop (the NFC link at program end).
bool awaitReply(BoxSession &s, int wanted, int waitMs, int index, const char *fn)
{
    const int64_t start = slate::nowMs();
    for (;;) {
        const int64_t left = waitMs - slate::elapsedMs(start);
        if (left <= 0 || slate::sleepInterrupted())
            return false;
        unsigned char frame[kFrameCapacity] = {};
        const int n = s.client.ReadData(frame, int(sizeof frame), int(std::min<int64_t>(left, kReadStepMs)));
        if (n < 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "connection to the box lost");
            return false;
        }
        if (n == 0) {
            Pub_LogMessage(LOG_COM, fn, 7, "read data failed");
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "get data[%d](%s)", n, frameText(frame, n, index).c_str());
        const int kind = APParam_ParseReply(frame, n, wanted == kGetReply ? s.value : nullptr);
        const bool shortReply = kind == 0 && n >= 3 && frame[2] == kGetReply;
        const int item = frame[3];
        std::memset(frame, 0, sizeof frame);
        if (kind == wanted && (kind != kSetReply || item == index))
            return true;
        if (shortReply)
            Pub_LogMessage(LOG_COM, fn, 3, "reply of %d bytes too short, skipped", n);
        else if (kind == kSetReply && wanted == kSetReply)
            Pub_LogMessage(LOG_COM, fn, 3, "set reply for [%d], not [%d], skipped", item, index);
    }
}

// Sends one get request and waits for its reply; true when a whole get reply came, its value then
// in the session's buffer.
bool getValue(int index)
{
    constexpr const char *fn = "APParam_Get";
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    BoxSession *s = t_session;
    if (s)
        std::memset(s->value, 0, sizeof s->value);
    const unsigned char request[5] = {kHead, 0x03, kGetRequest, static_cast<unsigned char>(index), kTail};
    if (!s || !s->client.IsConnected() || s->client.SendData(request, int(sizeof request)) != int(sizeof request)) {
        Pub_LogMessage(LOG_COM, fn, 3, "get data(%s) failed", COM_BytesToHex(request, int(sizeof request)));
        return false;
    }
    if (awaitReply(*s, kGetReply, kGetWaitMs, index, fn))
        return true;
    Pub_LogMessage(LOG_COM, fn, 3, "no reply to get [%d]", index);
    return false;
}

// The session's value as text (up to its first zero byte).
std::string sessionValue()
{
    const BoxSession *s = t_session;
    if (!s)
        return std::string();
    return std::string(reinterpret_cast<const char *>(s->value), strnlen(reinterpret_cast<const char *>(s->value), kValueLen));
}

// Copies a record that may be g_stAPInfo: under the record lock when it is.
APInfo readRecord(const APInfo *record)
{
    if (record == &g_stAPInfo)
        return APInfo_Copy();
    return *record;
}

void fieldText(char *field, int width, const std::string &text)
{
    slate::settings::copyText(field, width, QByteArray::fromStdString(text));
}

bool fieldsDiffer(const char *a, const char *b, size_t width)
{
    return std::strncmp(a, b, width) != 0;
}

} // namespace

WifiBoxEnvironment &wifiBoxEnvironment()
{
    static WifiBoxEnvironment environment;
    return environment;
}

void resetWifiBoxEnvironment()
{
    wifiBoxEnvironment() = WifiBoxEnvironment();
}

int APParam_ParseReply(const unsigned char *frame, int length, unsigned char value[36])
{
    if (!frame || length < 4 || frame[0] != kHead)
        return 0;
    if (frame[2] == kSetReply)
        return kSetReply;
    // The value is bytes 4 to 39: a shorter reply has no whole value and is not copied from.
    if (frame[2] == kGetReply && length >= kGetReplyLen) {
        if (value)
            std::memcpy(value, frame + 4, kValueLen);
        return kGetReply;
    }
    return 0;
}

int AP_Connect(const char *apip)
{
    constexpr const char *fn = "AP_Connect";
    const int port = wifiBoxEnvironment().port;
    if (!apip || !apip[0]) {
        Pub_LogMessage(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", "", port);
        return 1;
    }
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    // Only the box itself is contacted: the default gateway of its adapter.
    const std::string gateway = GetAPGatewayIP();
    if (gateway.empty() || gateway != apip) {
        Pub_LogMessage(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed: not the box's gateway (%s)", apip, port,
                       gateway.c_str());
        return 1;
    }
    if (!t_session) {
        t_lone = new BoxSession;
        t_session = t_lone;
    }
    if (t_session->client.ConnectToServer(apip, port, kConnectWaitMs) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", apip, port);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "connect to ap OK");
    return 0;
}

void AP_Disconnect()
{
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    if (!t_session)
        return;
    if (t_session->client.IsConnected())
        t_session->client.DisconnectedByServer();
    if (t_session == t_lone) {
        delete t_lone;
        t_lone = nullptr;
        t_session = nullptr;
    }
}

std::string APParam_Get(int index)
{
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    return getValue(index) ? sessionValue() : std::string();
}

int APParam_Set(int index, const char *value)
{
    constexpr const char *fn = "APParam_Set";
    if (!value)
        return -1;
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    const int len = int(strnlen(value, kValueLen));
    if (isPasswordIndex(index))
        Pub_LogMessage(LOG_COM, fn, 6, "set [%d] value of %d bytes", index, len);
    else
        Pub_LogMessage(LOG_COM, fn, 6, "set [%d] value(%.*s) of %d bytes", index, len, value, len);

    unsigned char frame[kSetFrameLen] = {kHead, 0x27, kSetRequest, static_cast<unsigned char>(index)};
    std::memcpy(frame + 4, value, size_t(len));
    frame[kSetFrameLen - 1] = kTail;
    BoxSession *s = t_session;
    const bool sent =
        s && s->client.IsConnected() && s->client.SendData(frame, kSetFrameLen) == kSetFrameLen;
    const std::string text = frameText(frame, kSetFrameLen, index);
    std::memset(frame, 0, sizeof frame);
    if (!sent) {
        Pub_LogMessage(LOG_COM, fn, 3, "set cmd(%s) failed", text.c_str());
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set [%d]cmd(%s) OK", kSetFrameLen, text.c_str());

    if (awaitReply(*s, kSetReply, kSetWaitMs, index, fn))
        return 0;
    // Without the box's answer the value is not known to be taken: the set failed.
    Pub_LogMessage(LOG_COM, fn, 3, "no reply to set [%d]", index);
    return 1;
}

int APParam_Execute(const char *script)
{
    constexpr const char *fn = "APParam_Execute";
    if (!script)
        return -1;
    std::lock_guard<std::recursive_mutex> l(g_boxLock);
    unsigned char frame[kSetFrameLen] = {kHead, 0x27, kSetRequest, static_cast<unsigned char>(AP_INDEX_SCRIPT)};
    std::memcpy(frame + 4, script, strnlen(script, kValueLen));
    frame[kSetFrameLen - 1] = kTail;
    BoxSession *s = t_session;
    if (!s || !s->client.IsConnected() || s->client.SendData(frame, kSetFrameLen) != kSetFrameLen) {
        Pub_LogMessage(LOG_COM, fn, 3, "set cmd(%s) failed", script);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "set [%d]cmd(%s) OK", kSetFrameLen, script);
    return 0;
}

int APParam_Init(APInfo *record)
{
    constexpr const char *fn = "APParam_Init";
    if (!record)
        return -1;
    BoxOperation operation;
    std::memset(record->apip, 0, sizeof record->apip);
    const std::string gateway = GetAPGatewayIP();
    if (gateway.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "get gateway ip failed");
        return 1;
    }
    fieldText(record->apip, int(sizeof record->apip), gateway);

    std::memset(record->localip, 0, sizeof record->localip);
    fieldText(record->localip, int(sizeof record->localip), GetLocalIPForGateway(gateway));
    Pub_LogMessage(LOG_COM, fn, 6, "local ip is [%s]", record->localip);

    if (AP_Connect(record->apip) != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "connect to (%s-) failed", record->apip);
        return 1;
    }
    std::memset(record->ssid, 0, sizeof record->ssid);
    if (!getValue(AP_INDEX_SSID) || sessionValue().empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "get ssid is null");
        AP_Disconnect();
        return 1;
    }
    fieldText(record->ssid, int(sizeof record->ssid), sessionValue());
    struct Item
    {
        int index;
        char *field;
    };
    const Item rest[] = {{AP_INDEX_PWD, record->pwd}, {AP_INDEX_SSID5G, record->ssid5G}, {AP_INDEX_PWD5G, record->pwd5G}};
    for (const Item &item : rest) {
        std::memset(item.field, 0, 33);
        // A get without a reply leaves its field empty.
        if (getValue(item.index))
            fieldText(item.field, 33, sessionValue());
    }
    Pub_LogMessage(LOG_COM, fn, 6, "ssid(%s)", record->ssid);
    AP_Disconnect();
    return 0;
}

int GetAPParam_Start(APInfo *record)
{
    constexpr const char *fn = "GetAPParam_Start";
    if (!record)
        return -1;
    APInfo scratch{};
    if (APParam_Init(&scratch) != 0) {
        std::memset(&scratch, 0, sizeof scratch);
        Pub_LogMessage(LOG_COM, fn, 3, "get ap param failed");
        return 1;
    }
    {
        std::unique_lock<std::mutex> l(APInfo_RecordLock(), std::defer_lock);
        if (record == &g_stAPInfo)
            l.lock();
        // The record keeps its own NDEF text and MAC address.
        std::memcpy(scratch.ndef, record->ndef, sizeof scratch.ndef);
        std::memcpy(scratch.mac, record->mac, sizeof scratch.mac);
        scratch.reserved = record->reserved;
        *record = scratch;
    }
    std::memset(&scratch, 0, sizeof scratch);
    return 0;
}

int APParam_SetChanged(const APInfo *record)
{
    constexpr const char *fn = "APParam_SetChanged";
    if (!record)
        return -1;
    APInfo wanted = readRecord(record);
    APInfo current = APInfo_Copy();
    struct Item
    {
        int index;
        const char *now;
        const char *before;
    };
    const Item items[] = {{AP_INDEX_SSID, wanted.ssid, current.ssid},
                          {AP_INDEX_PWD, wanted.pwd, current.pwd},
                          {AP_INDEX_SSID5G, wanted.ssid5G, current.ssid5G},
                          {AP_INDEX_PWD5G, wanted.pwd5G, current.pwd5G}};
    int result = 0;
    for (const Item &item : items) {
        if (!fieldsDiffer(item.now, item.before, 33))
            continue;
        if (APParam_Set(item.index, item.now) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "set [%d] failed", item.index);
            result = 1;
            break;
        }
        if (item.index != AP_INDEX_PWD5G)
            slate::sleepMs(kSetPauseMs);
    }
    std::memset(&wanted, 0, sizeof wanted);
    std::memset(&current, 0, sizeof current);
    return result;
}

int SetAPParam_Start(const APInfo *record)
{
    constexpr const char *fn = "SetAPParam_Start";
    if (!record)
        return -1;
    BoxOperation operation;
    APInfo wanted = readRecord(record);
    int result = 1;
    if (AP_Connect(wanted.apip) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "connect to (%s-) failed", wanted.apip);
    else
        result = APParam_SetChanged(&wanted);
    AP_Disconnect();
    std::memset(&wanted, 0, sizeof wanted);
    return result;
}

int AP_RunInternetScript(const char *apip)
{
    constexpr const char *fn = "AP_RunInternetScript";
    if (!apip)
        return -1;
    BoxOperation operation;
    if (AP_Connect(apip) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "connect to (%s-) failed", apip);
        return 1;
    }
    const int result = APParam_Execute(kScript);
    AP_Disconnect();
    return result;
}

int AP_CheckConnect(const void *any)
{
    if (!any)
        return -1;
    BoxOperation operation;
    const APInfo info = APInfo_Copy();
    char apip[sizeof info.apip];
    std::memcpy(apip, info.apip, sizeof apip);
    apip[sizeof apip - 1] = '\0';
    const int result = AP_Connect(apip);
    if (result == 0)
        AP_Disconnect();
    return result;
}

std::string GetAPGatewayIP()
{
    const std::string iface = boxAdapter();
    if (iface.empty())
        return std::string();
    const std::string gateway = slate::net::defaultGateway(wifiBoxEnvironment().tables, iface);
    if (gateway.empty())
        Pub_LogMessage(LOG_COM, "GetAPGatewayIP", 3, "adapter (%s) has no default gateway", iface.c_str());
    return gateway;
}

std::string GetAdapterIPv4()
{
    const std::string iface = boxAdapter();
    return iface.empty() ? std::string() : slate::net::interfaceAddress(wifiBoxEnvironment().tables, iface);
}

std::string GetLocalAdapterIP()
{
    std::vector<std::string> addresses;
    if (wifiBoxEnvironment().hostAddresses) {
        addresses = wifiBoxEnvironment().hostAddresses();
    } else if (slate::net::loopbackOnly()) {
        // A lookup may ask a name server beyond loopback.
        Pub_LogMessage(LOG_COM, "GetLocalAdapterIP", 3, "host name lookup refused (loopback only)");
    } else {
        const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                addresses.push_back(a.toString().toStdString());
    }
    for (const std::string &a : addresses) {
        if (QHostAddress(QString::fromStdString(a)).protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        Pub_LogMessage(LOG_COM, "GetLocalAdapterIP", 6, "get local IP [%s]", a.c_str());
        return a;
    }
    return std::string();
}

int Pub_GetLocalIPByPrefix(char *out, const char *prefix)
{
    if (!out)
        return -1;
    std::string chosen = kLoopback;
    if (prefix) {
        const size_t n = std::strlen(prefix);
        for (const slate::net::InterfaceAddress &a : slate::net::interfaceAddresses(wifiBoxEnvironment().tables))
            if (a.address.compare(0, n, prefix) == 0) {
                chosen = a.address;
                break;
            }
    }
    std::memset(out, 0, 17);
    std::memcpy(out, chosen.data(), std::min<size_t>(chosen.size(), 16));
    return 0;
}

std::string GetLocalIPForGateway(const std::string &gateway)
{
    // The gateway's first three numbers and a dot: 192.168.1.1 gives "192.168.1.", which
    // 192.168.10.5 does not start with.
    const size_t lastDot = gateway.rfind('.');
    const std::string prefix = lastDot == std::string::npos ? gateway + "." : gateway.substr(0, lastDot + 1);
    char local[17] = {};
    Pub_GetLocalIPByPrefix(local, prefix.c_str());
    return local;
}

int GetExternWifiParam_Start(APInfo *record)
{
    constexpr const char *fn = "GetExternWifiParam_Start";
    if (!record)
        return -1;
    std::string local = GetAdapterIPv4();
    if (!local.empty()) {
        Pub_LogMessage(LOG_COM, fn, 6, "get IPv4 addr:%s ok", local.c_str());
    } else {
        Pub_LogMessage(LOG_COM, fn, 3, "get IPv4 addr failed");
        local = GetLocalAdapterIP();
        // Any loop-back address (Debian names its own host 127.0.1.1) is no address a phone can reach.
        if (local.empty() || isLoopbackText(local)) {
            Pub_LogMessage(LOG_COM, fn, 3, "get local IP is [127.0.0.1] or empty, return fail!");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "get local ip is [%s]", local.c_str());
    }
    {
        std::unique_lock<std::mutex> l(APInfo_RecordLock(), std::defer_lock);
        if (record == &g_stAPInfo)
            l.lock();
        fieldText(record->localip, int(sizeof record->localip), local);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "local ip is [%s]", local.c_str());
    return 0;
}

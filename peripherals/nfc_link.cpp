#include "peripherals/nfc_link.h"

#include "boards/families/em_protocol.h"
#include "boards/transport/com_device.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/apinfo.h"
#include "core/settings/ini.h"
#include "input/companion/companion.h"
#include "peripherals/device_heartbeat.h"
#include "peripherals/serial_wait.h"
#include "peripherals/worker_stop.h"
#include "platform/clock.h"

#include <QByteArray>
#include <cstring>
#include <mutex>
#include <string>

char g_szNfcComPath[256] = {};
std::atomic<int> g_com_nSaveAPInfoStatus{-1};
std::atomic<int> g_com_nSavePjtInfoStatus{-1};
ProjectorInfo g_stNfcProjectorInfo;
std::atomic<int> g_nNfcModuleType{0};
char g_szNfcCardId[32] = {};

namespace {

constexpr int kBaud = 115200;
constexpr int kAnswerDelayMs = 100;
constexpr int kPieceWaitMs = 1000;
constexpr int kEndDelayMs = 250;
constexpr int kAttempts = 2;
constexpr int kFrameMax = NFC_MAX_ITEM_DATA + 6;
constexpr int kIpNdefWidth = 42;
constexpr int kTextWidth = 32; // bytes of an SSID or password item
// How long a new link waits for the last steps of the one before it, and the stop at program end
// for the link's thread.
constexpr int kEndWaitMs = 1000;

COMDevice g_cNfcCom;
// The module's port: one exchange (a write with its answer) or one read of a piece at a time, so
// an answer is never taken by another thread's read; also guards the port's open and close.
std::mutex g_nfcPortLock;
slate::peripherals::WorkerStop g_nfcStop;

// "%02X " text of a frame for the log; the data of the password items shows as "**".
std::string frameLogText(const unsigned char *frame, int length)
{
    const bool secret = length >= 6 && (frame[4] == NFC_ITEM_PWD || frame[4] == NFC_ITEM_PWD5G);
    if (!secret)
        return COM_BytesToHex(frame, length);
    std::string text = COM_BytesToHex(frame, 5);
    for (int i = 5; i < length - 1; ++i)
        text += "** ";
    text += COM_BytesToHex(frame + length - 1, 1);
    return text;
}

// A card id the companion application may receive: printable ASCII without blanks or quotes,
// and not starting with '-', which the application would take for an option.
bool acceptableCardId(const unsigned char *id, int n)
{
    if (n <= 0 || n > NFC_CARD_ID_MAX || id[0] == '-')
        return false;
    for (int i = 0; i < n; ++i)
        if (id[i] <= 0x20 || id[i] >= 0x7F || id[i] == '"' || id[i] == '\'')
            return false;
    return true;
}

// True, with a log line, when the calling thread is asked to stop: an exchange gives up rather
// than start an attempt.
bool exchangeStopped(const char *fn)
{
    if (!slate::sleepInterrupted())
        return false;
    Pub_LogMessage(LOG_COM, fn, 6, "stop requested, exchange given up");
    return true;
}

// One item frame written with the answer check, two attempts.
int writeFrame(COMDevice *dev, const unsigned char *frame, int length, unsigned char item, const char *fn)
{
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (exchangeStopped(fn))
            return 1;
        {
            std::lock_guard<std::mutex> l(g_nfcPortLock);
            if (!dev->WriteCom(frame, length)) {
                Pub_LogMessage(LOG_COM, fn, 3, "write ssid failed");
                return 1;
            }
            Pub_LogMessage(LOG_COM, fn, 6, "write (%s) OK", frameLogText(frame, length).c_str());
            if (NFCCOM_CheckRspData(dev, item) == 0)
                return 0;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 3, "   write failed twice");
    return 1;
}

int writeAPItem(COMDevice *dev, const APInfo &record, unsigned char item)
{
    constexpr const char *fn = "NFCCOM_WriteAP";
    unsigned char data[kFrameMax] = {};
    int n = 0;
    if (item != NFC_ITEM_COMMIT) {
        bool cut = false;
        n = NFC_APItemData(record, item, data, &cut);
        if (n < 0)
            return 1;
        if (cut)
            Pub_LogMessage(LOG_COM, fn, 3, "local address and NDEF text longer than %d bytes, cut", kIpNdefWidth);
    }
    unsigned char frame[kFrameMax] = {};
    const int length = NFC_BuildFrame(item, data, n, frame);
    return writeFrame(dev, frame, length, item, fn);
}

// The projector field of an item 145 to 153.
const ProjectorCmd &projectorField(const ProjectorInfo &r, unsigned char item)
{
    switch (item) {
    case 0x91:
        return r.stSerialParam;
    case 0x92:
        return r.stPowerOn;
    case 0x93:
        return r.stPowerOff;
    case 0x94:
        return r.stRGBInput;
    case 0x95:
        return r.stHDMInput;
    case 0x96:
        return r.stStandbyNormal;
    case 0x97:
        return r.stStandbySaving;
    case 0x98:
        return r.stECONormal;
    default:
        return r.stECOECO;
    }
}

void handCardIdOn(const QByteArray &id)
{
    const auto &hook = peripheralLinks().nfcCardId;
    if (hook)
        hook(id);
    else
        NFCStartApp(id);
}

// The write requests of one kind (the Wi-Fi record, the projector record). Each request counts
// one; a write reports its result only when no newer request came while it ran, so a record put
// in during a write stays pending and is written next instead of being answered by the older
// record's result.
struct WriteRequests
{
    std::mutex lock;
    unsigned serial = 0;
    std::atomic<int> &state;
};
WriteRequests g_apRequests{{}, 0, g_com_nSaveAPInfoStatus};
WriteRequests g_pjtRequests{{}, 0, g_com_nSavePjtInfoStatus};

void requestWrite(WriteRequests &r)
{
    std::lock_guard<std::mutex> l(r.lock);
    ++r.serial;
    r.state = 1;
}

// The request a write about to start answers (taken before it copies its record).
unsigned takeRequest(WriteRequests &r)
{
    std::lock_guard<std::mutex> l(r.lock);
    return r.serial;
}

void finishWrite(WriteRequests &r, unsigned taken, int result)
{
    std::lock_guard<std::mutex> l(r.lock);
    if (r.serial == taken)
        r.state = result;
}

// Ends the link: the module is unknown again and no request stays pending.
void forgetModule(int requestState)
{
    devtype = 0;
    g_com_nSaveAPInfoStatus = requestState;
    g_com_nSavePjtInfoStatus = requestState;
}

} // namespace

int NFC_BuildFrame(unsigned char item, const unsigned char *data, int n, unsigned char *out)
{
    if (!out || n < 0 || n > NFC_MAX_ITEM_DATA || (n > 0 && !data))
        return -1;
    const int length = n + 4;
    out[0] = 0x7E;
    out[1] = static_cast<unsigned char>(length & 0xFF);
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = 0x7A;
    out[4] = item;
    if (n > 0)
        std::memcpy(out + 5, data, size_t(n));
    out[5 + n] = 0xCE;
    return n + 6;
}

int NFC_APItemData(const APInfo &r, unsigned char item, unsigned char *out, bool *cut)
{
    if (cut)
        *cut = false;
    auto text = [out](char prefix, const char *field) {
        out[0] = static_cast<unsigned char>(prefix);
        out[1] = ':';
        // The field holds at most 32 bytes and its terminator; the item carries its first 32.
        std::memset(out + 2, 0, kTextWidth);
        std::memcpy(out + 2, field, strnlen(field, kTextWidth));
        return 2 + kTextWidth;
    };
    switch (item) {
    case NFC_ITEM_SSID:
        return text('0', r.ssid);
    case NFC_ITEM_PWD:
        return text('1', r.pwd);
    case NFC_ITEM_SSID5G:
        return text('7', r.ssid5G);
    case NFC_ITEM_PWD5G:
        return text('8', r.pwd5G);
    case NFC_ITEM_IP_NDEF: {
        out[0] = '2';
        out[1] = ':';
        QByteArray joined(r.localip, int(strnlen(r.localip, sizeof r.localip)));
        joined.append(r.ndef, int(strnlen(r.ndef, sizeof r.ndef)));
        if (cut)
            *cut = joined.size() > kIpNdefWidth;
        // Cut to the item's width (at a character boundary) and zero-padded.
        char field[kIpNdefWidth + 1];
        slate::settings::copyText(field, int(sizeof field), joined);
        std::memset(out + 2, 0, kIpNdefWidth);
        std::memcpy(out + 2, field, strnlen(field, kIpNdefWidth));
        return 2 + kIpNdefWidth;
    }
    default:
        return -1;
    }
}

int NFCCOM_CheckRspData(COMDevice *dev, unsigned char item)
{
    constexpr const char *fn = "NFCCOM_CheckRspData";
    if (!dev)
        return -1;
    slate::sleepMs(kAnswerDelayMs);
    unsigned char answer[NFC_ANSWER_LEN] = {};
    if (dev->ReadCom(answer, NFC_ANSWER_LEN) != NFC_ANSWER_LEN) {
        Pub_LogMessage(LOG_COM, fn, 3, "read response data failed");
        return 1;
    }
    if (answer[4] != item) {
        Pub_LogMessage(LOG_COM, fn, 3, " Check error, cType:%02x, acRcvBuf[4]:%02x", item, answer[4]);
        return 1;
    }
    if (answer[5] == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "   return code error");
        return 1;
    }
    return 0;
}

int NFCCOM_Write(COMDevice *dev, unsigned char item, const unsigned char *data, int n)
{
    if (!dev || (n > 0 && !data) || n < 0 || n > NFC_MAX_ITEM_DATA)
        return -1;
    unsigned char frame[kFrameMax] = {};
    const int length = NFC_BuildFrame(item, data, n, frame);
    return writeFrame(dev, frame, length, item, "NFCCOM_Write");
}

int NFCCOM_WriteAP(COMDevice *dev, unsigned char item)
{
    if (!dev)
        return -1;
    if (item < NFC_ITEM_SSID || (item > NFC_ITEM_PWD5G && item != NFC_ITEM_COMMIT))
        return 1;
    return writeAPItem(dev, APInfo_Copy(), item);
}

int NFCCOM_SaveAPInfo(COMDevice *dev)
{
    constexpr const char *fn = "NFCCOM_SaveAPInfo";
    if (!dev)
        return -1;
    // The set is written from one copy, taken under the record lock.
    APInfo record = APInfo_Copy();
    const bool five = record.ssid5G[0] != 0, fivePwd = record.pwd5G[0] != 0;
    int r = 0;
    for (unsigned char item : {NFC_ITEM_SSID, NFC_ITEM_PWD, NFC_ITEM_IP_NDEF, NFC_ITEM_SSID5G, NFC_ITEM_PWD5G,
                               NFC_ITEM_COMMIT}) {
        if ((item == NFC_ITEM_SSID5G && !five) || (item == NFC_ITEM_PWD5G && !fivePwd))
            continue;
        r = writeAPItem(dev, record, item);
        if (r != 0)
            break;
    }
    std::memset(&record, 0, sizeof record); // the copy held the passwords
    if (r == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "  Save to AP info to NFC OK");
    return r;
}

int NFCCOM_SaveProjectorInfo(COMDevice *dev, const ProjectorInfo *record)
{
    constexpr const char *fn = "NFCCOM_SaveProjectorInfo";
    if (!dev || !record)
        return -1;
    Pub_LogMessage(LOG_COM, fn, 6, "NFCCOM_SaveProjectorInfo");
    for (int item = NFC_ITEM_PJT_SERIAL; item <= NFC_ITEM_PJT_LAST; ++item) {
        const ProjectorCmd &field = projectorField(*record, static_cast<unsigned char>(item));
        // A length beyond the field's 31 bytes would send bytes that are not the command.
        if (field.nLen > sizeof field.aData) {
            Pub_LogMessage(LOG_COM, fn, 3, "item %02X: length %d exceeds its %d bytes", item, field.nLen,
                           int(sizeof field.aData));
            return -1;
        }
        const int r = NFCCOM_Write(dev, static_cast<unsigned char>(item), field.aData, field.nLen);
        if (r != 0)
            return r;
    }
    const unsigned char commit[6] = {0x7E, 0x04, 0x00, 0x7A, NFC_ITEM_COMMIT, 0xCE};
    const int r = writeFrame(dev, commit, sizeof commit, NFC_ITEM_COMMIT, fn);
    if (r == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "  Save Projector info to NFC OK");
    return r;
}

int NFCCOM_Control(COMDevice *dev, const unsigned char *frame, int length, unsigned char *answer)
{
    constexpr const char *fn = "NFCCOM_Control";
    if (!dev || !frame || !answer || length < 0)
        return -1;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (exchangeStopped(fn))
            return 1;
        std::lock_guard<std::mutex> l(g_nfcPortLock);
        if (!dev->WriteCom(frame, length)) {
            Pub_LogMessage(LOG_COM, fn, 3, "write failed");
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "write (%s) OK", frameLogText(frame, length).c_str());
        slate::sleepMs(kAnswerDelayMs);
        const int n = dev->ReadCom(answer, NFC_ANSWER_LEN);
        Pub_LogMessage(LOG_COM, fn, 6, "read return %d, read data(%s)", n,
                       n > 0 ? COM_BytesToHex(answer, n) : "");
        if (n > 0) {
            Pub_LogMessage(LOG_COM, fn, 6, "  acSndBuf[4]=%02x, acRcvBuf[4]=%02X", length > 4 ? frame[4] : 0,
                           answer[4]);
            if (length > 4 && answer[4] == frame[4])
                return 0;
            Pub_LogMessage(LOG_COM, fn, 3, "check response data error");
        } else {
            Pub_LogMessage(LOG_COM, fn, 3, "read data failed");
        }
    }
    Pub_LogMessage(LOG_COM, fn, 3, "tried %d, failed", kAttempts);
    return 1;
}

int SendCtrlCmdToNFC_Start(const unsigned char *frame, unsigned char *answer)
{
    if (!frame || !answer)
        return -1;
    const int r = NFCCOM_Control(&g_cNfcCom, frame, NFC_ANSWER_LEN, answer);
    Pub_LogMessage(LOG_COM, "SendCtrlCmdToNFC_Start", r == 0 ? 6 : 3, "nfc control return %d", r);
    return r;
}

int SetAPInfoToNFC_Start()
{
    if (devtype.load() != 0) {
        requestWrite(g_apRequests);
        return 0;
    }
    g_com_nSaveAPInfoStatus = 2;
    return 1;
}

int SetAPInfoToNFC_Status()
{
    return g_com_nSaveAPInfoStatus.load();
}

int SetProjectorParamToNFC_Start(const ProjectorInfo &record)
{
    {
        std::lock_guard<std::mutex> l(APInfo_RecordLock());
        g_stNfcProjectorInfo = ProjectorInfo();
        g_stNfcProjectorInfo = record;
    }
    const int type = devtype.load();
    Pub_LogMessage(LOG_COM, "SetProjectorParamToNFC_Start", 6, "  devtype:%d", type);
    // The pending record is written first, the state last.
    if (type != 0) {
        requestWrite(g_pjtRequests);
        return 0;
    }
    g_com_nSavePjtInfoStatus = 2;
    return 1;
}

int SetProjectorParamToNFC_Status()
{
    return g_com_nSavePjtInfoStatus.load();
}

void NFCCOM_RequestStop()
{
    g_nfcStop.request();
}

int NFCCOM_StopLink(int waitMs)
{
    return g_nfcStop.stop(waitMs, "NFCCOM_StopLink", "NFCCOM_ProcThread");
}

int NFCCOM_ProcessData(COMDevice *, const unsigned char *piece, int length)
{
    constexpr const char *fn = "NFCCOM_ProcessData";
    if (!piece || length < 5)
        return -1;
    int at = 0;
    if (length >= 7 && piece[1] == 0x05 && piece[4] == 0x60) {
        g_nNfcModuleType = piece[5];
        Pub_LogMessage(LOG_COM, fn, 6, "nfc device type is %d", piece[5]);
        at = 7;
    }
    constexpr int kCardLen = 38, kIdLen = 32;
    if (length - at < kCardLen || piece[at + 1] != 0x24 || piece[at + 4] != 0x61 || g_nNfcModuleType.load() == 1)
        return 1;
    const unsigned char *id = piece + at + 5;
    const int n = int(strnlen(reinterpret_cast<const char *>(id), kIdLen));
    if (!acceptableCardId(id, n)) {
        Pub_LogMessage(LOG_COM, fn, 3, "card id refused (%d bytes: %s)", n, COM_BytesToHex(id, n));
        return 1;
    }
    std::memset(g_szNfcCardId, 0, sizeof g_szNfcCardId);
    std::memcpy(g_szNfcCardId, id, size_t(n));
    Pub_LogMessage(LOG_COM, fn, 6, "nfc get id is (%s)", COM_BytesToHex(id, n));
    handCardIdOn(QByteArray(g_szNfcCardId, n));
    return 1;
}

unsigned NFCCOM_ProcThread(void *)
{
    constexpr const char *fn = "NFCCOM_ProcThread";
    // A link found again right after the last one ended: that one's last steps come first.
    if (!g_nfcStop.begin() && !(g_nfcStop.waitEnded(kEndWaitMs) && g_nfcStop.begin())) {
        Pub_LogMessage(LOG_COM, fn, 3, "the previous link still runs");
        forgetModule(2);
        return 1;
    }
    const slate::peripherals::WorkerStop::Scope run(g_nfcStop);
    unsigned char datagram[DEVICE_HEARTBEAT_LEN];
    DeviceHeartbeat_Build(datagram, devtype.load() != 2 ? 1 : 0, "AIO-rv27");
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");

    {
        std::lock_guard<std::mutex> l(g_nfcPortLock);
        if (g_cNfcCom.OpenCom(g_szNfcComPath, kBaud, 8, '1', 'N') < 1) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]open (%s) failed", 0, g_szNfcComPath);
            g_cNfcCom.CloseCom();
            Pub_BoardDisconnected(0);
            // No link runs: the module is unknown again and no request waits for it.
            forgetModule(2);
            return 1;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]OpenCom(%s) OK.", 0, g_szNfcComPath);

    HeartbeatSocket socket;
    if (!socket.Open())
        Pub_LogMessage(LOG_COM, fn, 3, "load winsock2.0 dll failed");

    // The Wi-Fi record of the AP mode; fetched, it is written on the first pass.
    int fetched = 1;
    if ((g_nIsAPNFC == 1 || g_nIsAPNFC == 2) && peripheralLinks().fetchAPInfo) {
        APInfo record = APInfo_Copy();
        fetched = peripheralLinks().fetchAPInfo(g_nIsAPNFC, &record);
        if (fetched == 0) {
            std::lock_guard<std::mutex> l(APInfo_RecordLock());
            g_stAPInfo = record;
        }
        std::memset(&record, 0, sizeof record);
    }
    g_com_nSaveAPInfoStatus = fetched == 0 ? 1 : -1;

    int64_t lastHeartbeat = slate::nowMs();
    bool hungUp = false;
    while (g_cPool.m_nTotalNum != 0 && !g_nfcStop.requested()) {
        Pub_LogMessage(LOG_COM, fn, 7, "g_com_nSavePjtInfoStatus:%d", g_com_nSavePjtInfoStatus.load());
        if (g_com_nSaveAPInfoStatus.load() == 1) {
            const unsigned taken = takeRequest(g_apRequests);
            finishWrite(g_apRequests, taken, NFCCOM_SaveAPInfo(&g_cNfcCom) == 0 ? 0 : 2);
        }
        if (g_com_nSavePjtInfoStatus.load() == 1) {
            const unsigned taken = takeRequest(g_pjtRequests);
            ProjectorInfo record;
            {
                std::lock_guard<std::mutex> l(APInfo_RecordLock());
                record = g_stNfcProjectorInfo;
            }
            finishWrite(g_pjtRequests, taken, NFCCOM_SaveProjectorInfo(&g_cNfcCom, &record) == 0 ? 0 : 2);
        }
        if (slate::elapsedMs(lastHeartbeat) >= DEVICE_HEARTBEAT_PERIOD_MS) {
            DeviceHeartbeat_SetFlag(datagram, devtype.load() != 2 ? 1 : 0);
            const int sent = socket.Send(datagram);
            if (sent < 0)
                Pub_LogMessage(LOG_COM, fn, 3, "send to failed");
            else if (sent > 0)
                Pub_LogMessage(LOG_COM, fn, 7, "send com heartbeat");
            lastHeartbeat = slate::nowMs();
        }

        // Up to 1 s for a piece of module output, blocked on the port between looks; each look
        // holds the port alone. The stop ends the wait; so does a port that hung up (a module
        // unplugged), which ends the link so that the device scan can find the module again.
        unsigned char piece[NFC_PIECE_LEN] = {};
        int got = -1;
        const int64_t start = slate::nowMs();
        for (;;) {
            {
                std::lock_guard<std::mutex> l(g_nfcPortLock);
                got = Peripheral_WaitBytes(g_cNfcCom, piece, NFC_PIECE_LEN, 0, true);
            }
            const int64_t left = kPieceWaitMs - slate::elapsedMs(start);
            if (got == NFC_PIECE_LEN || left <= 0 || g_nfcStop.requested())
                break;
            if (g_cNfcCom.WaitForData(int(left)) < 0) {
                // Or another thread's exchange took the bytes that woke the wait.
                std::lock_guard<std::mutex> l(g_nfcPortLock);
                hungUp = g_cNfcCom.HungUp();
                if (hungUp)
                    break;
            }
        }
        if (hungUp) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]port (%s) hung up", 0, g_szNfcComPath);
            break;
        }
        if (got != NFC_PIECE_LEN)
            continue;
        Pub_LogMessage(LOG_COM, fn, 6, "[%d] Get data(%d):%02X %02X", 0, got, piece[3], piece[4]);
        if (piece[3] == 0xFA) {
            const int r = NFCCOM_ProcessData(&g_cNfcCom, piece, NFC_PIECE_LEN);
            Pub_LogMessage(LOG_COM, fn, 6, "NFCCOM_ProcessData return(%d)", r);
            Pub_LogMessage(LOG_COM, fn, 6, "[%d]end one data process circle.", 0);
        } else {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d]Data type error(%02X:%02X)", 0, piece[3], 0xFA);
        }
    }

    if (g_nfcStop.requested())
        Pub_LogMessage(LOG_COM, fn, 6, "stop requested");
    else if (!hungUp)
        Pub_LogMessage(LOG_COM, fn, 6, "no connection now");
    slate::sleepMs(kEndDelayMs);
    {
        std::lock_guard<std::mutex> l(g_nfcPortLock);
        g_cNfcCom.CloseCom();
    }
    socket.Close();
    if (peripheralLinks().apDisconnect)
        peripheralLinks().apDisconnect();
    forgetModule(-1);
    Pub_LogMessage(LOG_COM, fn, 6, "End");
    return 0;
}

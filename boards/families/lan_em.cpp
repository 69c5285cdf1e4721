// LAN EM boards: the TCP handshake through the module, the connection test of the set-up dialog,
// the discovery of the device scan and the reader.

#include "boards/families/lan_em.h"

#include "boards/families/board_connect.h"
#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/lan_sockets.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstring>

// Brings a networked EM board from discovery to a running reader. A scan pass searches for the
// configured module, connects to it, runs a keyed handshake that fills a CONNECTINFO, closes that
// connection and hands the record on with the reader function. The reader opens a connection of
// its own from the LAN settings, so the port found by the search has to be stored there first. It
// reads until its status falls below 2, the connection goes or the board stays silent too long,
// and reports the pen as gone after a short pause. The set-up dialog's test shares the search and
// connect steps but stops before the handshake.
VOS_ThreadId g_EMLANThreadId;

namespace {

constexpr int kScanConnectMs = 1000;
constexpr int kReaderConnectMs = 3000;
constexpr int kDetectConnectMs = 1000;
constexpr int kHandshakeWaitMs = 3000;
// Value of the length byte, not of the frame: start, length byte and the rest make 11 + 2 = 13
// bytes in all.
constexpr int kHandshakeAnswerL = 11;
constexpr int kHandshakeAnswerMax = 31;
constexpr int kReleaseSilentMs = 80;
// Heartbeats count as frames too, so an idle board that keeps sending them is not ended by this
// limit.
constexpr int kSilenceEndMs = 8000;
constexpr int kReadWaitMs = 100; // the reader's read period
constexpr int kSettleMs = 250;
const unsigned char kHeartbeatAnswer[LAN_HB_ANSWER_LEN] = {0x7E, 0x04, 0x00, 0x7A, 0x52, 0xCE};

// One frame from the module: the frame's length, 0 when none is complete, -1 when the connection
// is gone. Without a frame it blocks on the socket until more bytes come, at most waitMs on the
// program clock (so silences are measured there).
int takeFrame(QTcpClientSocket &socket, unsigned char *buf, int capacity, int waitMs = 1)
{
    const int64_t start = slate::nowMs();
    const int n = socket.ReadData(buf, capacity, 1);
    if (n != 0)
        return n;
    // The read itself may have waited its millisecond for bytes: that counts against waitMs.
    const int64_t left = waitMs - slate::elapsedMs(start);
    // Bytes that arrive during this wait are not read here. The call still returns 0 and the
    // caller's next call picks them up, so 0 does not mean that the socket is still empty.
    if (left > 0 && socket.WaitForData(int(left)) < 0)
        slate::sleepMs(1); // no descriptor to wait on: the connection is going
    return n;
}

// Connects to the module named by the settings; false (logged) when it cannot be reached.
bool connectModule(QTcpClientSocket &socket, const LANINFO &lan, int timeoutMs, const char *fn)
{
    const QHostAddress target(QString::fromLatin1(lan.IP));
    // The address and port are checked before the connection is tried, because the settings may
    // hold no usable address or a port that no search has filled in yet. The failures share one
    // log line, written under the caller's name.
    if (!LAN_TargetAllowed(target) || lan.port <= 0 || lan.port > 65535 ||
        socket.ConnectToServer(lan.IP, lan.port, timeoutMs) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", lan.IP, lan.port);
        return false;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "connect to IP(%s), Port(%d) OK", lan.IP, lan.port);
    return true;
}

// Searches the modules and picks the configured one: false (logged as failText) when it is not
// found; else the settings variables hold its port and *found the whole record.
bool findModule(const LANINFO &settings, LANINFO *found, const char *fn, const char *failText)
{
    // The callers hold LAN_SearchLock() around this function, so no other search can rebuild the
    // module table between this search and the choice below. The lock is recursive because
    // LAN_SearchModules takes it again.
    LAN_SearchModules();
    *found = settings;
    if (LAN_GetModulePort(found) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "%s", failText);
        return false;
    }
    // The reader later connects from the settings and not from this record, so without this step
    // it would use an old port or none.
    LAN_StoreFound(*found);
    char mac[24];
    LAN_FormatMac(found->mac, mac, sizeof mac);
    Pub_LogMessage(LOG_COM, fn, 6, "get ip[%s], mac[%s], port[%d]", found->IP, mac, found->port);
    return true;
}

} // namespace

int LAN_ParseHandshakeAnswer(const unsigned char *data, int len, unsigned char key, CONNECTINFO *info)
{
    // Two bytes are needed before the length byte can be read. This also rejects the zero length
    // that LAN_HandShake passes when nothing arrived.
    if (!data || !info || len < 2)
        return 1;
    // Only L = 11 passes, so n is 13: the six payload bytes sit at 5 to 10, the check byte at 11
    // and the end byte at 12.
    const int n = data[1] + 2;
    if (n != kHandshakeAnswerL + 2 || len < n || data[0] != EM_FRAME_START || data[n - 1] != EM_FRAME_END)
        return 1;
    // The check byte covers the payload as sent, so the sum is taken before the key is removed.
    // Payload bytes 10 20 30 40 50 60 (hex) add up to 150, and the check byte must be 50.
    unsigned sum = 0;
    for (int i = 5; i <= 10; ++i)
        sum += data[i];
    if ((sum & 0xFF) != data[n - 2])
        return 2;
    unsigned char plain[6];
    for (int i = 0; i < 6; ++i)
        plain[i] = data[5 + i] ^ key;
    Pub_LogMessage(LOG_COM, "LAN_HandShake", 7, "[%02x][%02x][%02x][%02x][%02x][%02x]", plain[0], plain[1], plain[2],
                   plain[3], plain[4], plain[5]);
    // The byte is read as signed, so FF counts as -1. The record is written only after all checks
    // have passed; a rejected answer leaves it as it was.
    info->boardType = static_cast<signed char>(plain[0]);
    info->firmwareType[1] = plain[1];
    return 0;
}

int LAN_HandShake(QTcpClientSocket *socket, CONNECTINFO *info)
{
    constexpr const char *fn = "LAN_HandShake";
    if (!socket || !info)
        return -1;
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    // The key serves this one exchange: it goes into the request and undoes the XOR on the answer,
    // and it is not kept in the record.
    const unsigned char key = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    unsigned char cmd[EM_NEW_HANDSHAKE_LEN];
    EMCOM_BuildNewHandshake(key, cmd);
    // A socket that is not connected counts as nothing sent and takes the same failure path.
    const int sent = socket->IsConnected() ? socket->SendData(cmd, EM_NEW_HANDSHAKE_LEN) : 0;
    if (sent <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "send data(%s) failed", COM_BytesToHex(cmd, EM_NEW_HANDSHAKE_LEN));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "send [%d]data(%s) OK", sent, COM_BytesToHex(cmd, EM_NEW_HANDSHAKE_LEN));
    unsigned char ans[kHandshakeAnswerMax] = {};
    int got = 0;
    const int64_t start = slate::nowMs();
    // Frames with another length byte are passed over until the right one comes or the time is up.
    // The last of them stays in ans, so after a timeout the parser sees it and rejects it.
    while (slate::elapsedMs(start) < kHandshakeWaitMs) {
        const int n = takeFrame(*socket, ans, kHandshakeAnswerMax);
        if (n < 0)
            break;
        if (n == 0)
            continue;
        got = n;
        Pub_LogMessage(LOG_COM, fn, 6, "get data(%s)", COM_BytesToHex(ans, n));
        if (ans[1] == kHandshakeAnswerL)
            break;
    }
    if (got == 0)
        Pub_LogMessage(LOG_COM, fn, 3, "read data failed");
    const int r = LAN_ParseHandshakeAnswer(ans, got, key, info);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, r == 2 ? "check data sum failed" : "invalid reply data");
        return 1;
    }
    // The answer supplies only the board type and one firmware byte. These other fields get fixed
    // values for a LAN board; comNo and nStatus are left to LANDEV_Scan.
    info->baudrate = 0;
    info->connectType = LAN_CONNECT_TYPE;
    info->subType = 0;
    info->calibrateFlag = 1;
    info->nHwParam = 1024;
    info->CalibratePoints = 50;
    info->CalibrateOffset = 50;
    info->CalibrateJump = 500;
    info->sDeviceName[0] = 0;
    info->hDevice = 0;
    Pub_LogMessage(LOG_COM, fn, 6, "LANCOM_HandShake OK!!(firmver:%d, boardType:%d, subType:%d)", info->firmwareType[1],
                   info->boardType, info->subType);
    Pub_LogMessage(LOG_COM, fn, 6, "OK");
    return 0;
}

// Opens a TCP connection and closes it again without a handshake: 0 means that the port accepted a
// connection, not that an EM board answers behind it.
int LAN_DeviceDetect(const LANINFO *lan, int timeoutMs)
{
    constexpr const char *fn = "LAN_DeviceDetect";
    if (!lan || timeoutMs <= 0 || !LAN_IpConfigured(lan->IP) || lan->port <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "input invalid parameter");
        return -1;
    }
    QTcpClientSocket socket;
    if (!connectModule(socket, *lan, timeoutMs, fn))
        return 1;
    socket.DisconnectedByServer();
    return 0;
}

int LanDeviceDetect_Start(const LANINFO *lan, int timeoutMs)
{
    constexpr const char *fn = "LanDeviceDetect_Start";
    if (!lan || timeoutMs <= 0 || lan->enableLan == 0)
        return -1;
    // Held until the return, so the device scan cannot search or connect to the module while this
    // test does.
    std::lock_guard<std::recursive_mutex> search(LAN_SearchLock());
    LANINFO found;
    if (!findModule(*lan, &found, fn, "failed to get specified port"))
        return 1;
    const int r = LAN_DeviceDetect(&found, kDetectConnectMs);
    Pub_LogMessage(LOG_COM, fn, 6, "LAN_DeviceDetect return (%d)", r);
    return 0;
}

int LANDEV_Scan()
{
    constexpr const char *fn = "LANDEV_Scan";
    const LANINFO settings = LAN_GetSettings();
    if (settings.enableLan == 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "no need to scan lan board");
        return 1;
    }
    // The module serves one connection: while its board is read, it is not searched or handshaken.
    if (g_cPool.GetSeq(LAN_COMNO) >= 0)
        return 1;
    CONNECTINFO info{};
    {
        // This block ends the lock and the socket's life before the reader is started. The reader
        // needs the module's connection for itself, and other searches need not wait for the pool
        // work.
        std::lock_guard<std::recursive_mutex> search(LAN_SearchLock());
        LANINFO found;
        if (!findModule(settings, &found, fn, "failed to get port"))
            return 1;
        QTcpClientSocket socket;
        if (!connectModule(socket, found, kScanConnectMs, fn))
            return 1;
        if (LAN_HandShake(&socket, &info) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "lan handshake failed");
            socket.DisconnectedByServer();
            return 1;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "lan handshake OK");
        socket.DisconnectedByServer(); // the reader connects again
    }
    info.comNo = LAN_COMNO;
    info.nStatus = 0;
    HOTKEYINFO hot{};
    FREQINFO freq{};
    EMCOM_SetFREQInfo(&info, &freq);
    EMCOM_SetHotkeyInfo(&info, &hot);
    EMCOM_SetSnInfo(&info);
    const BoardConnectTexts texts{"put to connect pool failed.", "getseq from pool is [%d]", "thread create failed.",
                                  "thread create success."};
    // Any result other than a started reader is reported as 1, the same as a module that was not
    // found.
    return Board_ConnectAndStartReader(fn, info, hot, freq, 0, &g_EMLANThreadId, false, EMLAN_ThreadFn, texts) ==
                   BOARD_READER_STARTED
               ? 0
               : 1;
}

unsigned EMLAN_ThreadFn(void *arg)
{
    constexpr const char *fn = "EMLAN_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info)
        return 1;
    // Taken once at the start, so the loop and the closing steps work with the same values
    // whatever happens to the record meanwhile.
    const int comNo = info->comNo;
    const int subType = info->subType;
    const int boardType = info->boardType;
    const int seq = g_cPool.GetSeq(comNo);
    FREQINFO windows{};
    // Without a valid pool index the frequency windows stay zeroed, which avoids reading outside
    // the pool's array.
    if (seq >= 0 && seq < MAX_POOL_NUM)
        windows = g_cPool.FreqInfo[seq];
    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    const LANINFO lan = LAN_GetSettings();
    QTcpClientSocket socket;
    bool connected = false;
    if (lan.enableLan == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "no need to scan lan board");
    else
        connected = connectModule(socket, lan, kReaderConnectMs, fn);
    if (!connected) {
        // The reader ends here without Board_EndReader, so the status is reset and the
        // disconnection reported on the spot.
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    // The loop below runs while the status is 2 or more; setting it lower is the request to stop,
    // noticed after at most about one read period.
    info->nStatus = 2;
    int64_t lastFrame = slate::nowMs();
    // Starts as true so that silence before the first report does not produce a pen-left event.
    bool released = true;
    unsigned char frame[LAN_FRAME_MAX];
    LogRun badFrames(LOG_COM, fn, 3, "Data type error");
    while (info->nStatus >= 2) {
        // Waits for the module's next bytes until the pen's release is due, at most one read
        // period, where the stop request is looked at.
        int64_t waitMs = kReadWaitMs;
        // With the last frame 30 ms ago the wait is 80 - 30 = 50 ms instead of 100. When the
        // release is already overdue the value is zero or negative, and takeFrame then returns
        // without waiting.
        if (!released && kReleaseSilentMs - slate::elapsedMs(lastFrame) < waitMs)
            waitMs = kReleaseSilentMs - slate::elapsedMs(lastFrame);
        const int n = takeFrame(socket, frame, LAN_FRAME_MAX, int(waitMs));
        if (n < 0) {
            // The module closed the connection: nothing more can come; the next scan pass
            // connects again.
            Pub_LogMessage(LOG_COM, fn, 3, "[%d] connection closed by the module", comNo);
            break;
        }
        if (n > 0) {
            Pub_LogMessage(LOG_COM, fn, 7, "[%d] Get data(%d):%02X %02X", comNo, n, n > 3 ? frame[3] : 0,
                           n > 4 ? frame[4] : 0);
            if (n > 4 && frame[3] == EM_DIR_FROM_BOARD) {
                badFrames.end();
                // Only frames with the board's direction byte restart the silence count; others
                // are logged as bad and leave it running.
                lastFrame = slate::nowMs();
                const int code = EMCOM_PressXYPos(comNo, frame, n, &windows, boardType);
                Pub_LogMessage(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, code);
                // A heartbeat is answered and keeps the connection alive, but it does not mark the
                // pen as present. Every other result does, so a release will follow it.
                if (code == EM_PRESS_HEARTBEAT) {
                    socket.SendData(kHeartbeatAnswer, LAN_HB_ANSWER_LEN);
                    Pub_LogMessage(LOG_COM, fn, 7, "send reply heart beat");
                } else {
                    released = false;
                }
                Pub_LogMessage(LOG_COM, fn, 8, "[%d]end one data process circle.", comNo);
            } else {
                badFrames.hit("[%d]Data type error(%02X:%02X)", comNo, n > 3 ? frame[3] : 0, n > 4 ? frame[4] : 0);
            }
            // Frames already waiting are drained first; the release and silence checks below run
            // only when a read yields no frame.
            continue;
        }
        // Sent once per pause: released stays true until the next report that is not a heartbeat.
        if (!released && slate::elapsedMs(lastFrame) >= kReleaseSilentMs) {
            Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, preTime:%lld", static_cast<long long>(lastFrame));
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            released = true;
        }
        if (slate::elapsedMs(lastFrame) >= kSilenceEndMs) {
            Pub_LogMessage(LOG_COM, fn, 3, "[%d] End(%04x), long time no receive!!", comNo, subType);
            break;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] reader ends", comNo);
    // The callback holds the local socket by reference, so it must not be run after this function
    // has returned.
    Board_EndReader(fn, info, comNo, subType, kSettleMs, "[%d] Status changed, thread exit( %04x )",
                    [&] { socket.DisconnectedByServer(); });
    return 0;
}

void LANEM_Init()
{
    deviceScanFamilies().LANDEV_Scan = LANDEV_Scan;
}
